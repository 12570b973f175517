// The prop: designer data read value by value in its order (mesh entries, light-map split,
// part records, locators, collision names), the model class chosen by slot count and kind,
// creation records, activation, copies and the release of what it holds.

#include "engine/behaviours/prop_behaviour.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "../features/feature_fixture.h"
#include "../resources/model_fixture.h"
#include "engine/animation/actor_parts.h"
#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/world/node_attachments.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/test_world.h"
#include "support/world_writer.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::DesignerDataWriter;
using test_support::TestWorld;

constexpr int32_t kPropSentinel = 0x5EED;

using MeshEntry = test_support::PropMeshRecord;
using PropStream = test_support::PropRecord;
using PropPartRecord = test_support::PropPartRecord;

class PropTest : public model_tests::ModelTest {
protected:
    PropTest() : fixture_(128) { RegisterLogicBehaviours(); }
    void TearDown() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        nodes_.clear();
        model_tests::ModelTest::TearDown();
    }

    CQWorldNode* PlacedNode()
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(0);
        transform->SetScale(1.0f, 2.0f, 3.0f);
        node->TransformField() = transform;
        nodes_.push_back(node);
        return node;
    }
    CQBehaviourProp* MakeProp(CQWorldNode* node)
    {
        CQBehaviour* made = CQBehaviour::Create(HashName(CQBehaviourProp::kClassName), node, "Unknown", nullptr, nullptr);
        EXPECT_NE(made, nullptr);
        node->AddBehaviour(made);
        return static_cast<CQBehaviourProp*>(made);
    }
    // A prop read from the stream; the value after its data must come next.
    CQBehaviourProp* ReadProp(const PropStream& stream)
    {
        DesignerDataWriter w(true);
        test_support::WritePropData(w, stream);
        w.Int(kPropSentinel);
        bytes_ = w.Bytes();
        world_.reader = feature_test::ReaderOver(bytes_);
        CQBehaviourProp* prop = MakeProp(PlacedNode());
        prop->ReadData(&world_);
        EXPECT_EQ(world_.reader.ReadInt(), kPropSentinel) << "the prop read out of step";
        return prop;
    }

    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<uint8_t> bytes_;
};

struct MeshCase {
    const char* name;
    int32_t split;
    int32_t slots;
    int32_t modelKind;
    std::vector<MeshEntry> meshes;
    const char* modelMesh;     // level 0 of the model; null: no model
    const char* lightMapMesh;  // level 0 of the light-map model; null: none
    int levels;
    uint32_t instanceKind;
};
void PrintTo(const MeshCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropMeshes : public PropTest, public testing::WithParamInterface<MeshCase> {};

TEST_P(PropMeshes, MakeTheModelOfTheRightClassWithItsLevels)
{
    const MeshCase& c = GetParam();
    PropStream stream;
    stream.split = c.split;
    stream.slots = c.slots;
    stream.modelKind = c.modelKind;
    stream.meshes = c.meshes;
    stream.parts = {{"part", "", {0, 0, 0}, {1, 1, 1}, 0}};
    stream.modelFlag = 1;
    stream.remapPairs = 2;
    test_support::MessageCapture messages;
    CQBehaviourProp* prop = ReadProp(stream);
    // An entry beyond the five levels is read (the sentinel follows) and refused with a message.
    EXPECT_EQ(messages.CountStartingWith("CQActorInstance::AddLodLevel:"), c.meshes.size() > 5 ? 1 : 0);
    CQWorldNode* node = prop->node;
    if (c.modelMesh == nullptr) {
        EXPECT_EQ(prop->model, nullptr);
        EXPECT_EQ(prop->propFlags & (kPropRefreshBounds | kPropRefreshCallbacks), 0u);
        EXPECT_EQ(node->StateFlags() & kNodeStateCullTest, 0u) << "no parts without a model";
    } else {
        ASSERT_NE(prop->model, nullptr);
        EXPECT_EQ(prop->model->meshHashes[0], HashName(c.modelMesh));
        EXPECT_EQ(prop->model->levelCount, c.levels);
        EXPECT_EQ(prop->model->kind, c.instanceKind);
        const uint32_t expected = c.slots == 0 ? kPropStaticModelFlags : kPropAnimatedModelFlags;
        const uint32_t distinguishing = 0x40000u | 0x14u | 0x8u;
        EXPECT_EQ(prop->model->stateFlags & distinguishing, expected & distinguishing);
        EXPECT_EQ((node->Flags() & kNodeDynamicBounds) != 0, c.slots != 0);
        EXPECT_EQ(prop->model->transform, node->TransformField());
        EXPECT_EQ(prop->model->worldNode, node);
        EXPECT_NE(prop->model->stateFlags & kInstActorNoScale, 0u);
        EXPECT_EQ(prop->propFlags & (kPropRefreshBounds | kPropRefreshCallbacks),
                  kPropRefreshBounds | kPropRefreshCallbacks);
    }
    if (c.lightMapMesh == nullptr) {
        EXPECT_EQ(prop->lightMapModel, nullptr);
    } else {
        ASSERT_NE(prop->lightMapModel, nullptr);
        EXPECT_EQ(prop->lightMapModel->meshHashes[0], HashName(c.lightMapMesh));
        EXPECT_EQ(prop->lightMapModel->levelCount, c.levels);
    }
}

const MeshCase kMeshCases[] = {
    {"EveryMeshNone", 0, 0, 3, {{"<nomesh>"}, {"<nomesh>"}}, nullptr, nullptr, 0, kInstanceKindPlain},
    {"StaticTwoLevels", 0, 0, 3, {{"crate"}, {"<nomesh>"}, {"crate_low", 40}}, "crate", nullptr, 2,
     kInstanceKindPlain},
    {"SplitMakesLightMapModel", 1, 0, 3, {{"crate.lmp"}}, "crate", "crate.lmp", 1, kInstanceKindPlain},
    {"NoSplitKeepsTheWholeName", 0, 0, 3, {{"crate.lmp"}}, "crate.lmp", nullptr, 1, kInstanceKindPlain},
    {"SixEntriesKeepFive", 0, 0, 3, {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}}, "a", nullptr, 5,
     kInstanceKindPlain},
    {"AnimGraphKind", 0, 2, 1, {{"robot"}}, "robot", nullptr, 1, kInstanceKindAnimGraph},
    {"PlaybackKind", 0, 1, 2, {{"robot"}}, "robot", nullptr, 1, kInstanceKindPlayback},
    {"AnimTreeKind", 0, 1, 3, {{"robot"}}, "robot", nullptr, 1, kInstanceKindAnimTree},
};
INSTANTIATE_TEST_SUITE_P(Props, PropMeshes, testing::ValuesIn(kMeshCases),
                         [](const testing::TestParamInfo<MeshCase>& info) { return std::string(info.param.name); });

struct AttachPointCase {
    const char* name;
    std::vector<const char*> points;  // "" attaches without a point
    uint8_t slots;
    bool preparedOnlyOnScreen;
};
void PrintTo(const AttachPointCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropAttachPoints : public PropTest, public testing::WithParamInterface<AttachPointCase> {};

TEST_P(PropAttachPoints, ANodeAtANamedPointKeepsTheModelPreparedOffScreen)
{
    const AttachPointCase& c = GetParam();
    ASSERT_NE(world_.CreateAttachmentPool(8), nullptr);
    CQBehaviourProp* prop = MakeProp(PlacedNode());
    prop->slotCount = c.slots;
    std::vector<CQWorldNode*> attached;
    for (const char* point : c.points) {
        CQWorldNode* follower = PlacedNode();
        follower->AttachToNode(prop->node, point[0] != 0 ? HashName(point) : 0, kAttachAll, nullptr, 0);
        ASSERT_NE(follower->Attachment(), nullptr);
        attached.push_back(follower);
    }
    CQActorInstance* model = prop->CreateModel(0, "crate");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ((model->stateFlags & kInstPrepareOnScreen) != 0, c.preparedOnlyOnScreen);
    const uint32_t rest = (c.slots == 0 ? kPropStaticModelFlags : kPropAnimatedModelFlags) & ~kInstPrepareOnScreen;
    EXPECT_EQ(model->stateFlags & rest, rest) << "the other creation flags stay";
    model->Release();
    for (CQWorldNode* follower : attached)
        follower->DetachFromNode();
}

INSTANTIATE_TEST_SUITE_P(Props, PropAttachPoints,
                         testing::Values(AttachPointCase{"nothing_attached", {}, 0, true},
                                         AttachPointCase{"attached_without_a_point", {""}, 0, true},
                                         AttachPointCase{"one_of_two_at_a_point", {"", "hand"}, 0, false},
                                         AttachPointCase{"animated_model_at_a_point", {"hand"}, 1, false}),
                         test_support::CaseNameFrom(&AttachPointCase::name));

TEST_F(PropTest, PartRecordsGiveTheModelOneMoreRecordAndAskForTheCullTest)
{
    PropStream stream;
    stream.meshes = {{"yard"}};
    stream.remapPairs = 3;
    stream.parts = {{"fence", "fence_b", {1, 2, 3}, {2, 5, 4}, 2}, {"gate", "gate_b", {4, 5, 6}, {1, 1, 1}, 0}};
    CQBehaviourProp* prop = ReadProp(stream);
    CQActorInstance* model = prop->model;
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->partCount, 3);
    EXPECT_NE(prop->node->StateFlags() & kNodeStateCullTest, 0u);
    const ActorPart& fence = model->parts[0];
    EXPECT_EQ(fence.meshHash, HashName("fence"));
    EXPECT_EQ(fence.key, HashName("fence_b"));
    EXPECT_EQ(fence.position.y, 2.0f);
    EXPECT_EQ(fence.position.w, 1.0f);
    EXPECT_EQ(fence.scale.y, 5.0f);
    EXPECT_EQ(fence.radiusScale, 5.0f);
    ASSERT_EQ(fence.shapeCount, 2);
    ASSERT_NE(fence.shapes, nullptr);
    EXPECT_EQ(fence.shapes[5].y, 21.0f);  // the 22nd float written
    ASSERT_NE(fence.shapeBox, nullptr);
    EXPECT_EQ(fence.shapeBox[4], 27.0f);   // second vector of the pair, after the spare word
    ASSERT_NE(fence.remap, nullptr);
    EXPECT_EQ(fence.remap->counts[0], 1);
    EXPECT_EQ(model->parts[1].shapes, nullptr);
    // The model's own record takes its remap table; the model keeps none.
    EXPECT_EQ(model->remap, nullptr);
    ASSERT_NE(model->parts[2].remap, nullptr);
    EXPECT_EQ(model->parts[2].remap->counts[0], 3);
    EXPECT_EQ(model->parts[2].scale.z, 3.0f);
}

TEST_F(PropTest, WithoutAModelNoPartRecordsAreReadWhateverTheCount)
{
    PropStream stream;
    stream.meshes = {{"<nomesh>"}};
    stream.declaredParts = 4;
    stream.remapPairs = 2;
    stream.modelFlag = 1;
    CQBehaviourProp* prop = ReadProp(stream);
    EXPECT_EQ(prop->model, nullptr);
}

TEST_F(PropTest, AShapeCountBeyondTheDataEndsTheReadWithoutShapes)
{
    PropStream stream;
    stream.meshes = {{"yard"}};
    PropPartRecord fence;
    fence.node = "fence";
    fence.declaredShapes = 0x10000000;
    stream.parts = {fence};
    DesignerDataWriter w(true);
    test_support::WritePropData(w, stream);
    bytes_ = w.Bytes();
    world_.reader = feature_test::ReaderOver(bytes_);
    CQBehaviourProp* prop = MakeProp(PlacedNode());
    test_support::MessageCapture messages;
    prop->ReadData(&world_);
    EXPECT_TRUE(world_.reader.RanOut());
    EXPECT_TRUE(messages.Has("CQBehaviourProp::ReadData:"));
    ASSERT_NE(prop->model, nullptr);
    ASSERT_EQ(prop->model->partCount, 2);
    EXPECT_EQ(prop->model->parts[0].shapes, nullptr);
    EXPECT_EQ(prop->model->parts[0].shapeCount, 0);
    EXPECT_EQ(prop->model->parts[0].shapeBox, nullptr);
    EXPECT_EQ(prop->partBlocks, nullptr) << "nothing allocated for shapes that are not there";
}

TEST_F(PropTest, EachNameHasItsOwnMarkerForNone)
{
    PropStream stream;
    stream.meshes = {{"door"}};
    CQBehaviourProp* none = ReadProp(stream);
    EXPECT_EQ(none->animDataName, 0u);
    EXPECT_EQ(none->shadowModelName, 0u);
    EXPECT_EQ(none->animTreeName, 0u) << "\"<noanimtree>\" names no anim tree";
    // The anim tree's marker is its own: the mesh marker there is a name like any other.
    stream.animTree = "<nomesh>";
    stream.animData = "<noanimtree>";
    CQBehaviourProp* swapped = ReadProp(stream);
    EXPECT_EQ(swapped->animTreeName, HashName("<nomesh>"));
    EXPECT_EQ(swapped->animDataName, HashName("<noanimtree>"));
}

TEST_F(PropTest, LocatorsCollisionNamesAndSwitchesAreReadInOrder)
{
    PropStream stream;
    stream.meshes = {{"door"}};
    stream.collision = "<merged>";
    stream.secondCollision = "door_hull";
    stream.shadows = 1;
    stream.ownLights = 1;
    stream.lightCapacity = 6;
    stream.animTree = "door_tree";
    stream.shadowModel = "door_shadow";
    stream.defaultAnimation = 0xABCD;
    stream.locators[0] = {{"hinge", "hinge_b", {1, 2, 3}}};
    stream.locators[1] = {{"a", "a2", {4, 5, 6}}, {"b", "b2", {7, 8, 9}}};
    CQBehaviourProp* prop = ReadProp(stream);
    EXPECT_NE(prop->propFlags & kPropMergedCollision, 0u);
    EXPECT_EQ(prop->collision[0], nullptr);
    ASSERT_NE(prop->collision[1], nullptr);
    EXPECT_EQ(prop->collision[1]->nameHash, HashName("door_hull"));
    EXPECT_EQ(prop->collision[1]->type, kResourceTypeCollisionMesh);
    EXPECT_EQ(prop->collisionPackageMode, 4);
    EXPECT_EQ(prop->animTreeName, HashName("door_tree"));
    EXPECT_EQ(prop->shadowModelName, HashName("door_shadow"));
    EXPECT_EQ(prop->defaultAnimation, 0xABCDu);
    EXPECT_EQ(prop->lightCapacity, 6);
    EXPECT_NE(prop->propFlags & kPropCastsShadows, 0u);
    EXPECT_NE(prop->propFlags & kPropOwnLights, 0u);
    EXPECT_NE(prop->node->StateFlags() & 0x20u, 0u) << "third draw stage";
    EXPECT_NE(prop->node->StateFlags() & 0x800u, 0u) << "render submission";
    ASSERT_EQ(prop->locatorCounts[0], 1);
    ASSERT_EQ(prop->locatorCounts[1], 2);
    EXPECT_EQ(prop->locators[0][0].nameHash, HashName("hinge"));
    EXPECT_EQ(prop->locators[1][1].secondNameHash, HashName("b2"));
    EXPECT_EQ(prop->locators[1][1].position[2], 9.0f);
    EXPECT_EQ(prop->locators[1][1].position[3], 1.0f);
    EXPECT_EQ(prop->locators[1][1].orientation[3], 1.0f);
}

TEST_F(PropTest, TheDrawDistanceIsStoredSquaredAndPartsStopTheFade)
{
    PropStream stream;
    stream.meshes = {{"tree"}};
    stream.drawDistance = 30;
    stream.fadeStart = 0.25f;
    stream.fadeEnd = 0.125f;
    CQBehaviourProp* faded = ReadProp(stream);
    NodeRenderItem* item = faded->node->RenderItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->maxDistance, 900.0f);
    EXPECT_EQ(item->fadeStart, 0.25f);
    EXPECT_NE(item->fadeFactor, 0.0f);

    stream.parts = {{"branch", "", {0, 0, 0}, {1, 1, 1}, 0}};
    CQBehaviourProp* parted = ReadProp(stream);
    EXPECT_EQ(parted->node->RenderItem()->fadeFactor, 0.0f) << "part-wise models do not fade";
}

TEST_F(PropTest, AShadowThatIsTheModelIsReleasedOnce)
{
    PropStream stream;
    stream.meshes = {{"barrel"}};
    stream.shadows = 1;
    CQBehaviourProp* prop = ReadProp(stream);
    prop->Activate(&world_, 7, 7);
    CQActorInstance* model = prop->model;
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(prop->shadowModel, model);
    // Two references of the test's own show how many the prop lets go of.
    model->AddRef();
    const uint16_t held = model->AddRef();
    prop->node->RemoveBehaviour(prop, 0, 1);
    EXPECT_EQ(model->refCount, held - 1);
    model->Release();
    model->Release();
}

TEST_F(PropTest, ActivationRegistersCollisionAndAShadowModelOfItsOwn)
{
    PropStream stream;
    stream.meshes = {{"barrel"}};
    stream.shadows = 1;
    stream.shadowModel = "barrel_shadow";
    stream.collision = "barrel_hull";
    stream.animTree = "barrel_tree";
    CQBehaviourProp* prop = ReadProp(stream);
    prop->Activate(&world_, 7, 9);
    ASSERT_NE(prop->shadowModel, nullptr);
    EXPECT_NE(prop->shadowModel, prop->model);
    EXPECT_EQ(prop->shadowModel->nameHash, HashName("barrel_shadow"));
    EXPECT_EQ(prop->shadowModel->stateFlags & 0x4003Cu, kPropShadowModelFlags);
    ASSERT_NE(prop->collision[0], nullptr);
    EXPECT_NE(prop->collision[0]->flags & kResRegistered, 0u);
    EXPECT_NE(prop->model->flags & kResRegistered, 0u);
    ASSERT_NE(prop->animTree, nullptr);
    EXPECT_EQ(prop->animTree->nameHash, HashName("barrel_tree"));
}

TEST_F(PropTest, ACopyClonesTheModelAndSharesNothingItReleases)
{
    PropStream stream;
    stream.meshes = {{"crate"}, {"crate_low", 40}};
    stream.shadows = 1;
    stream.collision = "crate_hull";
    stream.lightCapacity = 5;
    CQBehaviourProp* source = ReadProp(stream);
    CQWorldNode* targetNode = PlacedNode();
    CQBehaviourProp* copy = MakeProp(targetNode);
    source->CopyTo(copy, sector_, targetNode, nullptr);
    ASSERT_NE(copy->model, nullptr);
    EXPECT_NE(copy->model, source->model);
    EXPECT_EQ(copy->model->levelCount, 2);
    EXPECT_EQ(copy->model->meshHashes[1], HashName("crate_low"));
    EXPECT_EQ(copy->model->transform, targetNode->TransformField());
    EXPECT_EQ(copy->model->worldNode, targetNode);
    EXPECT_EQ(copy->lightCapacity, 5);
    EXPECT_EQ(copy->propFlags, source->propFlags);
    ASSERT_NE(copy->collision[0], nullptr);
    EXPECT_NE(copy->collision[0], source->collision[0]);
    EXPECT_EQ(copy->collision[0]->nameHash, HashName("crate_hull"));
}

TEST_F(PropTest, CopiedSettingsTakeTheSourcesLevelsAndLightsIntoTheModelItHas)
{
    PropStream big;
    big.meshes = {{"statue"}, {"statue_mid", 20}, {"statue_low", 60}};
    big.ownLights = 1;
    big.lightCapacity = 4;
    CQBehaviourProp* source = ReadProp(big);
    PropStream small;
    small.meshes = {{"pebble"}};
    CQBehaviourProp* prop = ReadProp(small);
    prop->propFlags &= ~(kPropRefreshBounds | kPropRefreshCallbacks);
    prop->CopySettings(source);
    ASSERT_NE(prop->model, nullptr);
    EXPECT_EQ(prop->model->levelCount, 3);
    EXPECT_EQ(prop->model->meshHashes[2], HashName("statue_low"));
    EXPECT_NE(prop->propFlags & kPropOwnLights, 0u);
    EXPECT_EQ(prop->lightCapacity, 4);
    EXPECT_EQ(prop->propFlags & (kPropRefreshBounds | kPropRefreshCallbacks),
              kPropRefreshBounds | kPropRefreshCallbacks);

    CQBehaviourProp* empty = MakeProp(PlacedNode());
    empty->CopySettings(source);
    ASSERT_NE(empty->model, nullptr);
    EXPECT_EQ(empty->model->meshHashes[1], HashName("statue_mid"));
    EXPECT_EQ(empty->model->worldNode, empty->node);
}

TEST_F(PropTest, ACreationRecordMakesTheModelAndCollisionWithoutTheMergedBit)
{
    PropCreationRecord record;
    record.modelName = "lamp";
    record.collisionName = "lamp_hull";
    record.propFlags = kPropMergedCollision | kPropCastsShadows | kPropLit;
    record.slotCount = 0;
    record.modelFlag = 1;
    record.collisionPackageMode = 3;
    record.defaultAnimation = 0x77;
    CQBehaviourProp* prop = MakeProp(PlacedNode());
    prop->ReadEntityData(&record, 0);
    ASSERT_NE(prop->model, nullptr);
    EXPECT_EQ(prop->model->meshHashes[0], HashName("lamp"));
    EXPECT_EQ(prop->model->kind, kInstanceKindPlain);
    EXPECT_NE(prop->model->stateFlags & kInstActorNoScale, 0u);
    EXPECT_EQ(prop->propFlags & kPropMergedCollision, 0u);
    EXPECT_NE(prop->propFlags & kPropLit, 0u);
    EXPECT_NE(prop->node->StateFlags() & 0x20u, 0u);
    ASSERT_NE(prop->collision[0], nullptr);
    EXPECT_EQ(prop->collisionPackageMode, 3);
    EXPECT_EQ(prop->defaultAnimation, 0x77u);
}

} // namespace
