// The look's material constants on a real material instance (a material fixed up from stored
// bytes, its shaders in the resource registry): the player's mirror and tint alpha, and the
// material slots writing the constant of their pass through a prop's model.

#include "player_arena.h"
#include "display/materials/material.h"
#include "display/materials/material_instance.h"
#include "display/shaders/shader.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "engine/resources/package_handler.h"
#include "engine/world/behaviour_kinds.h"
#include "game/player/rope.h"
#include "game/player/wendral_player.h"
#include "game/world/custom_user_data.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/material_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace resource_tests {
namespace {

using namespace player_arena;

const uint32_t kLookVertexShader = HashName("look material vertex");
const uint32_t kLookPixelShader = HashName("look material pixel");
const uint32_t kUvName = HashName("UVMulXYAddZW");
const uint32_t kTintName = HashName("TintColor");
const uint32_t kAddColourName = HashName("AddColor");

// The look's material: two passes, each with the UV constant in its vertex registers (after a
// first vertex constant, so that it does not sit at register 0) and the tint and the add colour
// in its pixel ones.
class LookMaterial : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        OpenArena();
        if (HasFatalFailure())
            return;
        // The registry is the world fixture's: it frees these records at its tear-down.
        AddShader(kLookVertexShader, kResourceVSHR, kConstantVertexStage, vertexDescriptors_, own_[0]);
        AddShader(kLookPixelShader, kResourcePSHR, kConstantPixelStage, pixelDescriptors_, own_[1]);
        test_support::StoredMaterial stored;
        stored.techniques.resize(1);
        stored.techniques[0].nameHash = HashName("look");
        for (int pass = 0; pass < 2; ++pass) {
            test_support::StoredMaterialPass p;
            p.vertexShader = kLookVertexShader;
            p.pixelShader = kLookPixelShader;
            p.vertexConstants = {{HashName("look scale"), 0}, {kUvName, 1}};
            p.vertexValues = {{9, 9, 9, 9}, {1, 1, 0, 0}};
            p.pixelConstants = {{kTintName, 0}, {kAddColourName, 1}};
            p.pixelValues = {{0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}};
            stored.techniques[0].passes.push_back(p);
        }
        bytes_ = test_support::WriteMaterialRecord(stored).bytes;
        material_ = bdFixupMaterial(bytes_.data(), uint32_t(bytes_.size()), HashName("look material"));
        ASSERT_NE(material_, nullptr);
        list_ = bdCreateMaterialInstanceList(&material_, 1, nullptr);
        ASSERT_NE(list_, nullptr);
        ASSERT_EQ(list_->count, 1u);
        instance_ = list_->instances[0];
    }
    void TearDown() override
    {
        if (player_ != nullptr) {
            player_->materialInstance = nullptr;
            player_->uvTransformHandle = nullptr;
            player_->tintHandle = nullptr;
        }
        if (list_ != nullptr)
            bdDeleteMaterialInstanceList(list_);
        if (material_ != nullptr) {
            bdReleaseMaterialResource(&material_->header);
            bkFreeResource(&material_->header);
        }
        bdSetVertexShader(nullptr, 0);
        bdSetPixelShader(nullptr, 0);
        PlayerArenaTest::TearDown();
    }
    void AddShader(uint32_t hash, int type, uint16_t stage, bdConstantDescriptor* d, float (*own)[4])
    {
        auto* shader = reinterpret_cast<bdShader*>(bkAllocateResource(sizeof(bdShader)));
        ASSERT_NE(shader, nullptr);
        shader->header.nameHash = hash;
        shader->header.typeIndex = uint8_t(type);
        const uint32_t names[2] = {type == kResourceVSHR ? HashName("look scale") : kTintName,
                                   type == kResourceVSHR ? kUvName : kAddColourName};
        for (int i = 0; i < 2; ++i) {
            std::memset(&d[i], 0, sizeof d[i]);
            d[i].nameHash = names[i];
            d[i].flags = stage;
            d[i].firstRegister = uint16_t(i);
            d[i].elementCount = 1;
            d[i].registersPerElement = 1;
        }
        shader->descriptors = d;
        shader->descriptorCount = 2;
        std::memset(own, 0, sizeof(float[4]) * 2);
        shader->own.storage = own;
        shader->own.count = 2;
        bkAddResource(&shader->header);
    }
    // The instance's registers of a pass: vertex register r or pixel register r.
    const float* Vertex(int pass, int r)
    {
        float(*vertex)[4] = nullptr;
        float(*pixel)[4] = nullptr;
        EXPECT_EQ(bdGetInstancePassRegisters(instance_, pass, &vertex, &pixel), 1);
        return vertex[r];
    }
    const float* Pixel(int pass, int r)
    {
        float(*vertex)[4] = nullptr;
        float(*pixel)[4] = nullptr;
        EXPECT_EQ(bdGetInstancePassRegisters(instance_, pass, &vertex, &pixel), 1);
        return pixel[r];
    }
    static void ExpectFour(const float* got, float a, float b, float c, float d, const char* what)
    {
        EXPECT_FLOAT_EQ(got[0], a) << what;
        EXPECT_FLOAT_EQ(got[1], b) << what;
        EXPECT_FLOAT_EQ(got[2], c) << what;
        EXPECT_FLOAT_EQ(got[3], d) << what;
    }

    bdConstantDescriptor vertexDescriptors_[2];
    bdConstantDescriptor pixelDescriptors_[2];
    float own_[2][2][4];
    std::vector<uint8_t> bytes_;
    bdMaterial* material_ = nullptr;
    bdMaterialInstanceList* list_ = nullptr;
    bdMaterialInstance* instance_ = nullptr;
};

TEST_F(LookMaterial, MirrorAndTintAlphaWriteTheLooksConstantsForPassZero)
{
    if (HasFatalFailure())
        return;
    ASSERT_NE(player_, nullptr);
    const bdMaterialConstant* uv = bdFindMaterialVertexConstant(material_, 0, 0, kUvName);
    const bdMaterialConstant* tint = bdFindMaterialPixelConstant(material_, 0, 0, kTintName);
    ASSERT_NE(uv, nullptr);
    ASSERT_NE(tint, nullptr);
    player_->materialInstance = instance_;
    player_->tintHandle = const_cast<bdMaterialConstant*>(tint);
    player_->mirror = 0;
    player_->SetMirror(1, 0);
    EXPECT_EQ(player_->mirror, 0u) << "no UV constant: nothing changes";
    ExpectFour(Vertex(0, 1), 1, 1, 0, 0, "no UV constant: nothing written");
    player_->uvTransformHandle = const_cast<bdMaterialConstant*>(uv);
    player_->SetMirror(1, 0);
    EXPECT_EQ(player_->mirror, 1u);
    ExpectFour(Vertex(0, 1), -1, 1, 0, 0, "mirrored horizontally");
    ExpectFour(Vertex(0, 0), 9, 9, 9, 9, "the constant before it");
    player_->SetMirror(0, 1);
    ExpectFour(Vertex(0, 1), 1, -1, 0, 0, "mirrored vertically");
    ExpectFour(Vertex(1, 1), 1, 1, 0, 0, "pass 1 untouched");
    player_->SetTintAlpha(0.6f);
    ExpectFour(Pixel(0, 0), 0.5f, 0.5f, 0.5f, 0.3f, "tint alpha halved");
    ExpectFour(Pixel(1, 0), 0.5f, 0.5f, 0.5f, 0.5f, "pass 1 untouched");
    EXPECT_FLOAT_EQ(player_->tintColour.w, 0.3f);
}

TEST_F(LookMaterial, MaterialSlotsReadAndWriteTheConstantOfTheirPassOnThePropsModel)
{
    if (HasFatalFailure())
        return;
    CQWorldNode* node = Named("PointB");
    ASSERT_NE(node, nullptr);
    auto* prop = static_cast<PropBehaviourBase*>(node->GetBehaviour(kBehaviourKindProp));
    ASSERT_NE(prop, nullptr);
    CQActorInstance model(0, "look model", 0, 0, 0);
    model.materialInstances = list_;
    CQActorInstance* savedModel = prop->model;
    prop->model = &model;

    WendralCustomUserData data;
    data.Init();
    EXPECT_FLOAT_EQ(data.materials.GetTintAlpha(kMaterialSlotTintAlpha), 1.0f) << "no node yet";
    WendralMaterialSlot* tint = data.materials.Begin(kMaterialSlotTintAlpha);
    ASSERT_NE(tint, nullptr);
    tint->node = node;
    tint->pass = 1;
    tint->duration = 1.0f;
    tint->values[0] = 0.0f;
    tint->values[1] = 1.0f;
    EXPECT_FLOAT_EQ(data.materials.GetTintAlpha(kMaterialSlotTintAlpha), 0.5f) << "the pixel constant's alpha";
    data.materials.Update(0.25f);
    ExpectFour(Pixel(1, 0), 0.5f, 0.5f, 0.5f, 0.25f, "pass 1's tint");
    ExpectFour(Pixel(0, 0), 0.5f, 0.5f, 0.5f, 0.5f, "pass 0 untouched");
    EXPECT_FLOAT_EQ(data.materials.GetTintAlpha(kMaterialSlotTintAlpha), 0.25f);

    WendralMaterialSlot* uv = data.materials.Begin(kMaterialSlotUvOffset);
    ASSERT_NE(uv, nullptr);
    uv->node = node;
    uv->pass = 0;
    uv->duration = 2.0f;
    uv->values[0] = 0.0f;
    uv->values[1] = 0.0f;
    uv->values[2] = 1.0f;
    uv->values[3] = -2.0f;
    data.materials.Update(1.0f);
    ExpectFour(Vertex(0, 1), 1, 1, 0.5f, -1.0f, "the UV offset half way, its scale kept");
    ExpectFour(Vertex(0, 0), 9, 9, 9, 9, "the constant before it");
    EXPECT_FALSE(data.materials.IsActive(kMaterialSlotTintAlpha)) << "the tint reached its end";
    ExpectFour(Pixel(1, 0), 0.5f, 0.5f, 0.5f, 1.0f, "pass 1's tint at its end");

    prop->model = savedModel;
    model.materialInstances = nullptr;
}

// Playing an animation prepares the model for the look: an animation-driven model drops what it
// played or queued, takes the actor resource and queues the animation; every model finds the
// look's constants on its first material's instance again, the tint starts from half grey for
// pass 0, the node is shown, and the model is filed under the look's package.
TEST_F(LookMaterial, PlayAnimPreparesTheModelAndFindsTheLooksConstants)
{
    if (HasFatalFailure())
        return;
    ASSERT_NE(player_, nullptr);
    const uint32_t kActor = HashName("look actor");
    const uint32_t kAnimation = HashName("look swing");
    struct Case {
        const char* name;
        bool animated;
    };
    for (const Case& c : {Case{"animation-driven", true}, Case{"plain", false}}) {
        SCOPED_TRACE(c.name);
        CQAnimTreeActorInstance driven(7, "look model", 2, kInstQueueRequests, kOptAnimated);
        CQActorInstance plain(7, "look model", 0, 0, 0);
        CQActorInstance* model = c.animated ? static_cast<CQActorInstance*>(&driven) : &plain;
        model->materialInstances = list_;
        // A model of package 7 (made at run time, it would stand in any package).
        model->flags &= ~kResAnyPackage;
        model->packageId = 7;
        if (c.animated) {
            ASSERT_EQ(driven.QueueAnim(HashName("earlier"), 1, 0, 0.3f, 1.0f, 0.0f, nullptr), 1);
            ASSERT_EQ(driven.requestCount, 1);
        }
        PackageRecord lookPackage;
        lookPackage.id = 0x5151;
        CQActorInstance* savedModel = player_->model;
        void* savedPackage = player_->lookPackage;
        player_->model = model;
        player_->lookPackage = &lookPackage;
        player_->SetTintAlpha(0.2f);
        ExpectFour(Pixel(0, 0), 0.5f, 0.5f, 0.5f, 0.5f, "no handles yet: nothing written");
        player_->node->Show(0, 0);
        player_->materialInstance = nullptr;

        player_->PlayAnim(kActor, kAnimation);

        EXPECT_EQ(player_->materialInstance, instance_);
        EXPECT_EQ(player_->uvTransformHandle, bdFindMaterialVertexConstant(material_, 0, 0, kUvName));
        EXPECT_EQ(player_->tintHandle, bdFindMaterialPixelConstant(material_, 0, 0, kTintName));
        EXPECT_NE(player_->tintHandle, nullptr);
        EXPECT_FLOAT_EQ(player_->tintColour.w, 0.5f);
        ExpectFour(Pixel(0, 0), 0.5f, 0.5f, 0.5f, 0.5f, "the tint written for pass 0");
        player_->SetTintAlpha(0.2f);
        ExpectFour(Pixel(0, 0), 0.5f, 0.5f, 0.5f, 0.1f, "the handle found: the alpha goes through");
        ExpectFour(Pixel(1, 0), 0.5f, 0.5f, 0.5f, 0.5f, "pass 1 untouched");
        EXPECT_NE(player_->node->Flags() & kNodeShown, 0u) << "shown";
        EXPECT_EQ(model->packageId, 0x5151) << "filed under the look's package";
        if (c.animated) {
            ASSERT_NE(driven.animData, nullptr);
            EXPECT_EQ(driven.animData->nameHash, kActor);
            ASSERT_EQ(driven.requestCount, 1) << "the earlier request dropped, the new one queued";
            EXPECT_EQ(driven.queue[0].animation, kAnimation);
            EXPECT_EQ(driven.queue[0].playType, 0);
            EXPECT_FLOAT_EQ(driven.queue[0].speed, 1.0f);
            driven.SetAnimData(nullptr);
        }
        // The constants go back to pass 0's defaults for the next case.
        const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        bdSetMaterialInstanceConstant(instance_, 0, bdFindMaterialPixelConstant(material_, 0, 0, kTintName), half);
        player_->materialInstance = nullptr;
        player_->uvTransformHandle = nullptr;
        player_->tintHandle = nullptr;
        player_->model = savedModel;
        player_->lookPackage = savedPackage;
        model->materialInstances = nullptr;
    }
}

// The rope's model carries the look's material: at world stage 0 the rope finds its first
// material's instance and the two constants of pass 0; each placement writes the texture
// repeat for the line's length and the add colour of the flash there, and nothing elsewhere.
TEST_F(LookMaterial, TheRopeWritesItsTextureRepeatAndAddColourIntoItsModelsInstance)
{
    if (HasFatalFailure())
        return;
    ASSERT_NE(player_, nullptr);
    CQWorldNode* point = Named("PointA");
    ASSERT_NE(point, nullptr);
    CQWorldNode* ropeNode = test_support::AddPlacedNode(player_->node->Sector());
    ASSERT_NE(ropeNode, nullptr);
    auto* rope = new CWendralRope(ropeNode);
    ropeNode->AddBehaviour(rope);
    CQActorInstance model(0, "rope model", 0, 0, 0);
    model.materialInstances = list_;
    rope->model = &model;
    rope->JoinPlayer(player_);
    CQWorldNode* savedPoint = player_->attachPoint;
    player_->attachPoint = point;

    rope->PlaceAlongLine();
    ExpectFour(Vertex(0, 1), 1, 1, 0, 0, "no handles before stage 0: nothing written");
    rope->OnWorldStage(0);
    EXPECT_EQ(rope->materialInstance, instance_);
    EXPECT_EQ(rope->uvHandle, bdFindMaterialVertexConstant(material_, 0, 0, kUvName));
    EXPECT_EQ(rope->addColourHandle, bdFindMaterialPixelConstant(material_, 0, 0, kAddColourName));

    const Vector3& a = point->TransformField()->position;
    const Vector3& p = player_->node->TransformField()->position;
    const double length = std::sqrt(double(p.x - a.x) * (p.x - a.x) + double(p.y - a.y) * (p.y - a.y) +
                                    double(p.z - a.z) * (p.z - a.z));
    ASSERT_GT(length, 1.0);
    rope->PlaceAlongLine();
    const float* uv = Vertex(0, 1);
    EXPECT_FLOAT_EQ(uv[0], 1.0f);
    EXPECT_NEAR(uv[1], length / 64.0, 1e-4 * length) << "the texture repeats every 64 units";
    EXPECT_FLOAT_EQ(uv[2], 0.0f);
    EXPECT_FLOAT_EQ(uv[3], 0.0f);
    ExpectFour(Pixel(0, 1), 0, 0, 0, 0, "no flash: no add colour");
    ExpectFour(Vertex(0, 0), 9, 9, 9, 9, "the constant before it");
    ExpectFour(Pixel(0, 0), 0.5f, 0.5f, 0.5f, 0.5f, "the tint beside it");

    rope->flashTimer = 0.375f;
    rope->PlaceAlongLine();
    ExpectFour(Pixel(0, 1), 0.5f, 0.5f, 0.5f, 0, "half the flash's time");
    ExpectFour(Vertex(1, 1), 1, 1, 0, 0, "pass 1's texture constant untouched");
    ExpectFour(Pixel(1, 1), 0, 0, 0, 0, "pass 1's add colour untouched");

    // A model without material instances: no handles, and a placement writes nothing.
    model.materialInstances = nullptr;
    rope->OnWorldStage(0);
    EXPECT_EQ(rope->materialInstance, nullptr);
    EXPECT_EQ(rope->uvHandle, nullptr);
    EXPECT_EQ(rope->addColourHandle, nullptr);
    rope->flashTimer = 0.75f;
    rope->PlaceAlongLine();
    ExpectFour(Pixel(0, 1), 0.5f, 0.5f, 0.5f, 0, "the instance no longer the rope's");

    player_->attachPoint = savedPoint;
    rope->LeavePlayer();
    rope->model = nullptr;
    ropeNode->Release();
}

} // namespace
} // namespace resource_tests
