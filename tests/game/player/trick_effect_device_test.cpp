// The trick effect on the device: its sprite is the texture its player's look names through
// its interface resource, drawn as a square at each live point through the world's vertex
// array; nothing while the player is dying. And the effect base's placing hook restarts it.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/texture.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/core/current_world.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/effects/effect_behaviour.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/player/trick_effect.h"
#include "game/player/wendral_player.h"
#include "game/startup/game_type_module.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/texture_release.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/pixel_channels.h"
#include "support/refd_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using test_support::Channel;

constexpr int kSpriteWindow = 64;
constexpr float kSpriteDistance = 100.0f;
constexpr float kSpriteFov = 1.0f;

int SpriteColumn(float x)
{
    const double half = std::tan(kSpriteFov / 2.0) * kSpriteDistance;
    return int(std::lround(kSpriteWindow / 2.0 + x / half * kSpriteWindow / 2.0));
}
int SpriteRow(float y)
{
    const double half = std::tan(kSpriteFov / 2.0) * kSpriteDistance;
    return int(std::lround(kSpriteWindow / 2.0 - y / half * kSpriteWindow / 2.0));
}

bool SpriteRed(uint32_t pixel)
{
    return Channel(pixel, 16) >= 200 && Channel(pixel, 8) <= 40 && Channel(pixel, 0) <= 40;
}
bool SpriteDark(uint32_t pixel)
{
    return (pixel & 0xFFFFFF) == 0;
}

template <class T>
T* FieldIn(CQEntityClass* record, const char* name)
{
    PropertyRef ref = PropertyRef::Init();
    if (record == nullptr || record->FindProperty(HashName(name), &ref) == 0 || ref.address == nullptr ||
        ref.type.size < sizeof(T))
        return nullptr;
    return static_cast<T*>(ref.address);
}

// A drawing world seen from 100 before the origin along +z, a player whose look names an
// interface node, and that node's record (a "Trail" record: a material asset left empty, then
// the texture).
class SpriteScene {
public:
    SpriteScene() : fixture_(16), world_("TrickSprites")
    {
        sector_ = world_.MakeSector("World", 7);
        sector_->sectorFlags |= kSectorActive;
        const Matrix44 view = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -kSpriteDistance, 1}}};
        bdSetCameraMatrix(view);
        bdSetNearFarPlanes(1.0f, 1000.0f);
        bdSetFieldOfView(kSpriteFov, kSpriteFov);
        bdSetRenderMode(kRenderMode3D, 1);
        PushCurrentWorld(&world_);
        playerNode_ = test_support::AddPlacedNode(sector_);
        guiNode_ = test_support::AddPlacedNode(sector_);
        effectNode_ = test_support::AddPlacedNode(sector_);
        player = new CWendralPlayer(playerNode_);
        effect = new CTrickEffect(effectNode_);
        const uint32_t resourcesClass = HashName("PlayerResources");
        const uint32_t trailClass = HashName("Trail");
        lookRecord_ = std::make_unique<test_support::TestEntityClassResource>(
            test_support::RefdWriter(resourcesClass, 0).Field(HashName("m_GuiResource"), kPropNode).Build(),
            HashName("look record"));
        guiRecord_ = std::make_unique<test_support::TestEntityClassResource>(
            test_support::RefdWriter(trailClass, 0)
                .Field(HashName("m_Material"), kPropAsset)
                .Field(HashName("m_Texture"), kPropAsset)
                .Build(),
            HashName("interface record"));
        const TypeDescriptor* resources = FindTypeDescriptor(resourcesClass, nullptr);
        const TypeDescriptor* trail = FindTypeDescriptor(trailClass, nullptr);
        EXPECT_TRUE(resources != nullptr && trail != nullptr);
        if (resources == nullptr || trail == nullptr)
            return;
        look_ = lookRecord_->NewInstance(*resources);
        gui_ = guiRecord_->NewInstance(*trail);
        EXPECT_TRUE(look_ != nullptr && gui_ != nullptr);
        if (look_ == nullptr || gui_ == nullptr)
            return;
        guiNode_->EntityInstance() = gui_;
        gui = FieldIn<NodeValue>(look_, "m_GuiResource");
        texture = FieldIn<AssetValue>(gui_, "m_Texture");
        EXPECT_TRUE(gui != nullptr && texture != nullptr);
        if (gui != nullptr)
            PointNodeValueAt(gui, guiNode_);
        player->look = look_;
    }
    ~SpriteScene()
    {
        player->look = nullptr;
        guiNode_->EntityInstance() = nullptr;
        if (gui_ != nullptr)
            gui_->Release();
        if (look_ != nullptr)
            look_->Release();
        delete effect;
        delete player;
        PopCurrentWorld();
        for (CQWorldNode* n : {effectNode_, guiNode_, playerNode_})
            n->Release();
    }
    SpriteScene(const SpriteScene&) = delete;
    SpriteScene& operator=(const SpriteScene&) = delete;

    // The effect's stage 2 drawn over a black screen, read back.
    test_support::BackBufferPixels Draw()
    {
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        EXPECT_EQ(bdBeginFrame(), 1);
        effect->DrawStage2(nullptr);
        bdEndFrame();
        return test_support::ReadBackBuffer();
    }
    CQMode_World& World() { return world_; }

    CWendralPlayer* player = nullptr;
    CTrickEffect* effect = nullptr;
    NodeValue* gui = nullptr;
    AssetValue* texture = nullptr;

private:
    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_ = nullptr;
    CQWorldNode* playerNode_ = nullptr;
    CQWorldNode* guiNode_ = nullptr;
    CQWorldNode* effectNode_ = nullptr;
    std::unique_ptr<test_support::TestEntityClassResource> lookRecord_;
    std::unique_ptr<test_support::TestEntityClassResource> guiRecord_;
    CQEntityClass* look_ = nullptr;
    CQEntityClass* gui_ = nullptr;
};

void OnSpriteDevice(const std::function<void()>& body)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSpriteWindow, kSpriteWindow, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        RegisterGameTypeModule();
        body();
        ClearTypeModules();
    });
}

TEST(TrickEffectOnDevice, EachLivePointShowsThePlayersSpriteAndNothingWhileItDies)
{
    OnSpriteDevice([] {
        SpriteScene scene;
        ASSERT_FALSE(HasFailure());
        test_support::ScopedTimeDelta still(0.0f);  // no spin: each square a diamond
        ASSERT_EQ(scene.World().vertexArrays[1].Init(0, 64), 1);
        const uint32_t red[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
        bdTexture* art = test_support::MakeTexture2x2(red);
        ASSERT_NE(art, nullptr);
        CQTextureResource handle(0, HashName("trick sprite"));
        handle.texture = art;
        scene.texture->handle = &handle;
        EXPECT_EQ(TrickSpriteOf(scene.player), nullptr) << "not loaded yet";
        handle.flags |= kResBound;
        ASSERT_EQ(TrickSpriteOf(scene.player), art) << "the first texture among the interface node's assets";

        CTrickEffect& effect = *scene.effect;
        effect.player = scene.player;
        effect.sprite = TrickSpriteOf(scene.player);
        // Two live points at rest and one dead between them.
        effect.points[0] = TrickEffectPoint{-20.0f, 10.0f, -20.0f, 10.0f, 1, 0.0f, 0.0f, 0.75f};
        effect.points[1] = TrickEffectPoint{0.0f, 10.0f, 0.0f, 10.0f, 0, 0.0f, 0.0f, 0.75f};
        effect.points[2] = TrickEffectPoint{20.0f, -15.0f, 20.0f, -15.0f, 1, 0.0f, 0.0f, 0.75f};
        effect.pointCount = 3;
        effect.liveCount = 2;
        test_support::BackBufferPixels p = scene.Draw();
        ASSERT_FALSE(p.pixels.empty());
        const uint32_t first = p.At(SpriteColumn(-20.0f), SpriteRow(10.0f));
        EXPECT_TRUE(SpriteRed(first)) << "the sprite's red at the first point: " << std::hex << first;
        EXPECT_TRUE(SpriteRed(p.At(SpriteColumn(20.0f), SpriteRow(-15.0f))));
        EXPECT_TRUE(SpriteDark(p.At(SpriteColumn(0.0f), SpriteRow(10.0f)))) << "the dead point";
        EXPECT_TRUE(SpriteDark(p.At(SpriteColumn(-20.0f), SpriteRow(-15.0f)))) << "between the points";
        // 8 x 0.75 = 6 units from the centre to each corner: 12 units off is outside.
        EXPECT_TRUE(SpriteDark(p.At(SpriteColumn(-32.0f), SpriteRow(10.0f))));

        scene.player->dying = 1;
        p = scene.Draw();
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_TRUE(SpriteDark(p.At(SpriteColumn(-20.0f), SpriteRow(10.0f)))) << "nothing while the player dies";
        scene.player->dying = 0;
        scene.texture->handle = nullptr;
        EXPECT_EQ(TrickSpriteOf(scene.player), nullptr) << "no texture among the assets";
        handle.texture = nullptr;
        test_support::ReleaseTexture(art);
    });
}

// Placed while shown with its prewarm-on-place flag, the effect restarts (its points go) and
// its prewarm falls due; hidden, or without the flag, placing changes nothing.
TEST(TrickEffectPlacing, APlacedShownEffectThatPrewarmsOnPlacingRestarts)
{
    test_support::EnsureMemorySystem();
    test_support::BehaviourFixture fixture(16);
    test_support::TestWorld world("TrickPlacing");
    CQSector* sector = world.MakeSector("World", 7);
    CQWorldNode* node = test_support::AddPlacedNode(sector);
    {
        CTrickEffect effect(node);
        const auto give = [&] {
            effect.pointCount = 3;
            effect.liveCount = 3;
            effect.effectTime = 2.0f;
            effect.EffectFlags &= ~kEffectPrewarmPending;
        };
        give();
        node->Show(1, 0);
        effect.OnNodeMoved();
        EXPECT_EQ(effect.pointCount, 3) << "without the flag";
        effect.EffectFlags |= kEffectPrewarmOnPlace;
        node->Show(0, 0);
        effect.OnNodeMoved();
        EXPECT_EQ(effect.pointCount, 3) << "hidden";
        EXPECT_EQ(effect.EffectFlags & kEffectPrewarmPending, 0u);
        node->Show(1, 0);
        effect.OnNodeMoved();
        EXPECT_EQ(effect.pointCount, 0) << "restarted";
        EXPECT_EQ(effect.liveCount, 0);
        EXPECT_FLOAT_EQ(effect.effectTime, 0.0f);
        EXPECT_NE(effect.EffectFlags & kEffectPrewarmPending, 0u);
    }
    node->Release();
}

} // namespace
