// The model instance: binding its level-of-detail meshes and its actor, the change serial,
// vertex-buffer lookups, the level choice, frame skipping, copies and the texture override
// set it carries.

#include "../resources/model_fixture.h"

#include <cstring>

#include "engine/animation/texture_override_set.h"
#include "engine/core/display_seam.h"
#include "engine/resources/small_resources.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/message_capture.h"

namespace model_tests {
namespace {

using test_support::RecordingActorLibrary;

class ActorInstanceTest : public ModelTest {};

TEST_F(ActorInstanceTest, ConstructionSetsTheDefaultsAndEveryBindAndUnbindRenewsTheSerial)
{
    AddModel("crate");
    CQActorInstance instance(0, "crate", 0, 0, 0);
    EXPECT_EQ(instance.type, kResourceTypeActor);
    EXPECT_EQ(instance.kind, kInstanceKindPlain);
    EXPECT_EQ(instance.skipCounter, 99);
    EXPECT_EQ(instance.options & kOptNoActor, kOptNoActor);
    EXPECT_EQ(instance.stateFlags & (kInstFirstFrame | kInstMaterialsByTime), kInstFirstFrame | kInstMaterialsByTime);
    const uint8_t intervals[kMaxLodLevels] = {0, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(instance.updateIntervals, intervals, sizeof(intervals)), 0);
    // The texture-set serial is the counter's next value after the change serial.
    EXPECT_EQ(instance.textureSetSerial, instance.changeSerial + 1);

    const uint32_t constructed = instance.changeSerial;
    ASSERT_EQ(Bind(instance), 1);
    const uint32_t bound = instance.changeSerial;
    EXPECT_GT(bound, constructed);
    instance.Unload();
    EXPECT_GT(instance.changeSerial, bound);
}

struct LodCase {
    const char* name;
    float given;
    float stored;
};

void PrintTo(const LodCase& c, std::ostream* out)
{
    *out << c.name;
}

class LodDistance : public ActorInstanceTest, public ::testing::WithParamInterface<LodCase> {};

TEST_P(LodDistance, DistancesAboveOneAreStoredSquaredAndFractionsAsGiven)
{
    CQActorInstance instance(0, "crate", 0, 0, 0);
    ASSERT_EQ(instance.AddLodLevel("crate", GetParam().given, nullptr), 1);
    EXPECT_EQ(instance.switchDistances[0], GetParam().stored);
    EXPECT_EQ(instance.meshHashes[0], HashName("crate"));
    EXPECT_EQ(instance.levelCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Distances, LodDistance,
                         ::testing::Values(LodCase{"thirty", 30.0f, 900.0f}, LodCase{"half", 0.5f, 0.5f},
                                           LodCase{"one", 1.0f, 1.0f}, LodCase{"one_and_a_half", 1.5f, 2.25f}),
                         test_support::CaseNameFrom(&LodCase::name));

TEST_F(ActorInstanceTest, ASixthLevelIsRefusedWithAMessageAndWritesNothing)
{
    CQActorInstance instance(0, "crate", 0, 0, 0);
    const char* names[] = {"l0", "l1", "l2", "l3", "l4"};
    for (int i = 0; i < kMaxLodLevels; ++i)
        ASSERT_EQ(instance.AddLodLevel(names[i], float(10 * (i + 2)), nullptr), 1);
    const uint32_t slotCountBefore = uint32_t(instance.slotCount);
    test_support::MessageCapture messages;
    EXPECT_EQ(instance.AddLodLevel("l5", 99.0f, nullptr), 0);
    EXPECT_TRUE(messages.Has("CQActorInstance::AddLodLevel:"));
    EXPECT_EQ(instance.levelCount, kMaxLodLevels);
    EXPECT_EQ(instance.meshHashes[4], HashName("l4"));
    EXPECT_EQ(instance.switchDistances[4], 3600.0f);
    // The fields behind the tables are untouched.
    EXPECT_EQ(uint32_t(instance.slotCount), slotCountBefore);
    EXPECT_EQ(instance.vertexBuffers.modelNameHash, 0u);
}

TEST_F(ActorInstanceTest, MeshesAreFoundByHashTypeAndTheCurrentLanguage)
{
    ModelDescription english;
    english.name = "sign";
    english.language = 1;
    english.radius = 1.0f;
    ModelDescription french = english;
    french.language = 2;
    french.radius = 2.0f;
    AddModel(english);
    AddModel(french);
    // A record of another type under the same name does not count.
    shelf_->AddRecord(HashName("post"), kResourceVTXB);

    bkSetLanguage(2);
    CQActorInstance instance(0, "crate", 0, 0, 0);
    ASSERT_EQ(instance.AddLodLevel("sign", 0.0f, nullptr), 1);
    ASSERT_EQ(instance.AddLodLevel("post", 100.0f, nullptr), 1);
    ASSERT_EQ(Bind(instance), 1);
    ASSERT_NE(instance.meshes[0], nullptr);
    EXPECT_EQ(static_cast<const TestModel*>(instance.meshes[0])->info.radius, 2.0f);
    EXPECT_EQ(instance.meshes[1], nullptr);
    EXPECT_EQ(instance.GetData(), instance.meshes[0]);
    bkSetLanguage(1);
}

TEST_F(ActorInstanceTest, WithoutLevelsTheInstancesOwnNameIsTheMeshAndWithoutAMeshItStaysUnbound)
{
    AddModel("barrel");
    CQActorInstance named(0, "barrel", 0, 0, 0);
    named.currentLevel = 2;
    ASSERT_EQ(Bind(named), 1);
    EXPECT_NE(named.GetData(), nullptr);
    EXPECT_EQ(named.currentLevel, 0);

    CQActorInstance missing(0, "nothing", 0, 0, 0);
    EXPECT_EQ(missing.Fixup(nullptr), 0);
    EXPECT_EQ(missing.GetData(), nullptr);
    EXPECT_EQ(missing.actor, nullptr);
    EXPECT_EQ(actors_.CountCalls("CreateActor"), 0);
}

struct ActorCase {
    const char* name;
    uint32_t modelFlags;
    int nodes;
    int16_t slots;
    uint32_t state;
    uint32_t options;
    const char* creation;  // the CreateActor call, or null for none
};

void PrintTo(const ActorCase& c, std::ostream* out)
{
    *out << c.name;
}

class ActorCreation : public ActorInstanceTest, public ::testing::WithParamInterface<ActorCase> {};

TEST_P(ActorCreation, AnActorIsMadeOnlyForSkinnedOrManyNodedMeshesOrAskedSlots)
{
    const ActorCase& c = GetParam();
    ModelDescription description;
    description.name = "figure";
    description.flags = kModelDrawable | c.modelFlags;
    description.nodes.clear();
    for (int i = 0; i < c.nodes; ++i)
        description.nodes.push_back("node" + std::to_string(i));
    AddModel(description);
    CQActorInstance instance(0, "figure", c.slots, c.state, c.options);
    ASSERT_EQ(Bind(instance), 1);
    if (c.creation == nullptr) {
        EXPECT_EQ(instance.actor, nullptr);
        EXPECT_EQ(instance.options & kOptNoActor, kOptNoActor);
        EXPECT_EQ(actors_.CountCalls("CreateActor"), 0);
        return;
    }
    ASSERT_NE(instance.actor, nullptr);
    EXPECT_EQ(instance.options & kOptNoActor, 0u);
    ASSERT_EQ(actors_.Calls("CreateActor").size(), 1u);
    EXPECT_EQ(actors_.Calls("CreateActor")[0], c.creation);
    EXPECT_EQ(RecordingActorLibrary::Of(instance.actor)->owner, &instance);
    EXPECT_EQ(RecordingActorLibrary::Of(instance.actor)->onScreen, 0);
    instance.Unload();
    EXPECT_EQ(instance.actor, nullptr);
    EXPECT_EQ(actors_.liveActors, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, ActorCreation,
    ::testing::Values(
        ActorCase{"one_plain_node", 0, 1, 0, 0, 0, nullptr},
        ActorCase{"skinned", kModelSkinned, 1, 0, 0, 0, "CreateActor(figure,0,4,0,Unknown)"},
        ActorCase{"needs_actor_flag", kModelNeedsActor, 1, 0, 0, 0, "CreateActor(figure,0,4,0,Unknown)"},
        ActorCase{"two_nodes", 0, 2, 0, 0, 0, "CreateActor(figure,0,4,0,Unknown)"},
        ActorCase{"slots_asked", 0, 1, 3, 0, 0, "CreateActor(figure,3,4,0,Unknown)"},
        ActorCase{"skinned_but_never", kModelSkinned, 1, 0, 0, kOptNeverActor, nullptr},
        ActorCase{"creation_flags", 0, 2, 0, kInstActorNoScale, kOptAnimGraph | kOptActorNoPalette | kOptActorNoNodes,
                  "CreateActor(figure,0,4,4148,Unknown)"}),
    test_support::CaseNameFrom(&ActorCase::name));

TEST_F(ActorInstanceTest, VertexBuffersOfACopiedSetAreFoundByModelNameNodeAndStream)
{
    ModelDescription description;
    description.name = "cart";
    description.nodes = {"body", "wheel"};
    description.streams = 2;
    AddModel(description);
    ModelDescription skin = description;
    skin.name = "rider";
    skin.flags |= kModelSkinned;
    AddModel(skin);
    auto expect = [&](const char* text) { return shelf_->AddRecord(HashName(text), kResourceVTXB); };
    const bkResource* cart[2][2] = {{expect("cart.body.0.vb"), expect("cart.wheel.0.vb")},
                                    {expect("cart.body.1.vb"), expect("cart.wheel.1.vb")}};
    const bkResource* rider[2] = {expect("rider.[skin].0.vb"), expect("rider.[skin].1.vb")};

    CQActorInstance plain(0, "cart", 0, 0, 0);
    VertexBufferSet set{};
    set.modelNameHash = HashName("cart");
    plain.CopyVertexBufferSet(set);
    ASSERT_EQ(Bind(plain), 1);
    for (int stream = 0; stream < 2; ++stream) {
        ASSERT_EQ(plain.vertexBuffers.counts[stream], 2u);
        for (int node = 0; node < 2; ++node)
            EXPECT_EQ(plain.vertexBuffers.streams[stream][node], cart[stream][node]) << stream << node;
    }
    EXPECT_EQ(plain.levelBuffers[0], plain.vertexBuffers.streams[0]);

    CQActorInstance skinned(0, "rider", 0, 0, 0);
    set.modelNameHash = HashName("rider");
    skinned.CopyVertexBufferSet(set);
    ASSERT_EQ(Bind(skinned), 1);
    for (int stream = 0; stream < 2; ++stream) {
        ASSERT_EQ(skinned.vertexBuffers.counts[stream], 1u);
        EXPECT_EQ(skinned.vertexBuffers.streams[stream][0], rider[stream]);
    }

    // A level added by name clears the set: nothing is looked up.
    CQActorInstance levels(0, "cart", 0, 0, 0);
    levels.CopyVertexBufferSet(set);
    levels.AddLodLevel("cart", 0.0f, "anything");
    ASSERT_EQ(Bind(levels), 1);
    EXPECT_EQ(levels.vertexBufferTable, nullptr);
}

struct ChoiceCase {
    const char* name;
    float distanceSquared;
    float lastDistance;  // the distance the previous choice remembered
    int8_t current;
    int expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* out)
{
    *out << c.name;
}

class LodChoice : public ActorInstanceTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Level 1 beyond 30 units, level 2 when the model's radius (2) covers less than 0.05 of the
// screen: 2 / sqrt(d2) < 0.05 beyond 40 units (projection scale 1).
TEST_P(LodChoice, LevelsAreChosenByDistanceOrScreenSizeAndKeptWithin50)
{
    AddModel("near", kModelDrawable, 2.0f);
    AddModel("mid", kModelDrawable, 2.0f);
    AddModel("far", kModelDrawable, 2.0f);
    CQActorInstance instance(0, "near", 0, 0, 0);
    instance.AddLodLevel("near", 0.0f, nullptr);
    instance.AddLodLevel("mid", 30.0f, nullptr);
    instance.AddLodLevel("far", 0.05f, nullptr);
    ASSERT_EQ(Bind(instance), 1);
    const ChoiceCase& c = GetParam();
    instance.currentLevel = c.current;
    instance.lastLodDistance = c.lastDistance;
    EXPECT_EQ(instance.ChooseLodForDistance(c.distanceSquared), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Distances, LodChoice,
    ::testing::Values(ChoiceCase{"close", 100.0f, 1e30f, 2, 0}, ChoiceCase{"beyond_thirty", 1000.0f, 1e30f, 0, 1},
                      ChoiceCase{"at_thirty_exactly", 900.0f, 1e30f, 2, 0},
                      ChoiceCase{"small_on_screen", 1700.0f, 1e30f, 0, 2},
                      ChoiceCase{"within_fifty_keeps", 1040.0f, 1000.0f, 0, 0},
                      ChoiceCase{"beyond_fifty_moves", 1060.0f, 1000.0f, 0, 1},
                      ChoiceCase{"zero_keeps", 0.0f, 1e30f, 2, 2}),
    test_support::CaseNameFrom(&ChoiceCase::name));

TEST_F(ActorInstanceTest, ALevelChangeGivesTheActorTheMeshAndTellsTheCallback)
{
    ModelDescription description;
    description.name = "hero";
    description.nodes = {"hips", "head"};
    AddModel(description);
    description.name = "hero_low";
    AddModel(description);
    CQActorInstance instance(0, "hero", 0, 0, 0);
    instance.AddLodLevel("hero", 0.0f, nullptr);
    instance.AddLodLevel("hero_low", 20.0f, nullptr);
    struct Heard {
        int level;
        int old;
        uintptr_t user;
    } heard{-1, -1, 0};
    instance.lodChange = [](CQActorInstance*, int level, int old, uintptr_t user) {
        auto* into = reinterpret_cast<Heard*>(user);
        *into = Heard{level, old, user};
    };
    instance.lodChangeUser = reinterpret_cast<uintptr_t>(&heard);
    instance.lodSelect = [](CQActorInstance*, uintptr_t) { return 1; };
    Transform* transform = MakeTransform(0.0f, 0.0f, 0.0f);
    instance.SetTransform(transform);
    transform->Release(0);
    ASSERT_EQ(Bind(instance), 1);
    instance.stateFlags &= ~(kInstPoseDirtyOnce | kInstTransformDirtyOnce);

    EXPECT_EQ(instance.UpdateLod(), 1);
    EXPECT_EQ(instance.currentLevel, 1);
    EXPECT_EQ(heard.level, 1);
    EXPECT_EQ(heard.old, 0);
    EXPECT_EQ(heard.user, reinterpret_cast<uintptr_t>(&heard));
    EXPECT_EQ(actors_.Calls("SetActorModel").back(), "SetActorModel(hero_low)");
    EXPECT_EQ(instance.stateFlags & (kInstPoseDirtyOnce | kInstTransformDirtyOnce),
              kInstPoseDirtyOnce | kInstTransformDirtyOnce);
    // Out of range or without a mesh: no switch.
    EXPECT_EQ(instance.SetLod(3), 0);
    EXPECT_EQ(instance.SetLod(-1), 0);
    EXPECT_EQ(instance.currentLevel, 1);
}

TEST_F(ActorInstanceTest, ALevelOfAnotherNodeCountIsNotGivenToTheActor)
{
    ModelDescription description;
    description.name = "tree";
    description.nodes = {"trunk", "crown"};
    AddModel(description);
    description.name = "tree_low";
    description.nodes = {"trunk"};
    AddModel(description);
    CQActorInstance instance(0, "tree", 0, 0, 0);
    instance.AddLodLevel("tree", 0.0f, nullptr);
    instance.AddLodLevel("tree_low", 20.0f, nullptr);
    ASSERT_EQ(Bind(instance), 1);
    ASSERT_NE(instance.actor, nullptr);
    test_support::MessageCapture messages;
    EXPECT_EQ(instance.SetLod(1), 0);
    EXPECT_TRUE(messages.Has("CQActorInstance::SetLod:"));
    EXPECT_EQ(instance.currentLevel, 0);
    EXPECT_EQ(actors_.CountCalls("SetActorModel"), 0);
}

// One frame as the world runs it: the actor is animated (when its turn has come), then the
// schedule decides whether it is prepared.
int RunFrame(CQActorInstance& instance, float step)
{
    instance.AnimateActor(step);
    const int prepare = instance.ScheduleUpdate(step);
    if (prepare != 0)
        instance.PrepareActor(0, 0);
    return prepare;
}

CQActorInstance* AnimatedFigure(int16_t slots, uint32_t state)
{
    auto* instance = new CQActorInstance(0, "walker", slots, state, 0);
    Transform* transform = MakeTransform(0.0f, 0.0f, 0.0f);
    instance->SetTransform(transform);
    transform->Release(0);
    return instance;
}

TEST_F(ActorInstanceTest, TheFirstFrameUpdatesAtOnceThenTheSkipPhaseComesFromTheSharedGenerator)
{
    ModelDescription description;
    description.name = "walker";
    description.nodes = {"hips", "legs"};
    AddModel(description);
    std::unique_ptr<CQActorInstance> instance(AnimatedFigure(1, 0));
    ASSERT_EQ(Bind(*instance), 1);
    bkRandomSeed = 12345;
    EXPECT_EQ(RunFrame(*instance, 0.01f), 1);
    EXPECT_EQ(instance->stateFlags & kInstFirstFrame, 0u);
    const uint32_t next = 12345u * 214013u + 2531011u;
    EXPECT_EQ(bkRandomSeed, next);
    EXPECT_EQ(instance->skipCounter, ((next >> 16) & 0x7fff) % 5);
    EXPECT_EQ(actors_.CountCalls("PrepActorNodes"), 1);
}

TEST_F(ActorInstanceTest, AtLevelTwoTheActorIsUpdatedEveryThirdFrameWithTheSkippedTime)
{
    ModelDescription description;
    description.name = "walker";
    description.nodes = {"hips", "legs"};
    AddModel(description);
    std::unique_ptr<CQActorInstance> instance(AnimatedFigure(1, 0));
    ASSERT_EQ(Bind(*instance), 1);
    instance->stateFlags &= ~kInstFirstFrame;
    // An animated pose: every update prepares the actor again.
    instance->stateFlags |= kInstAnimating | kInstPoseDirty;
    instance->currentLevel = 2;
    instance->skipCounter = 0;
    test_support::FakeActor* actor = RecordingActorLibrary::Of(instance->actor);
    std::vector<int> prepared;
    for (int frame = 0; frame < 9; ++frame)
        prepared.push_back(RunFrame(*instance, 0.01f));
    EXPECT_EQ(prepared, (std::vector<int>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(actor->animateCalls, 3);
    EXPECT_FLOAT_EQ(actor->lastStep, 0.03f);

    // Every frame: the counter stands past every interval after each update.
    instance->stateFlags |= kInstEveryFrame;
    instance->skipCounter = 5;
    actor->animateCalls = 0;
    prepared.clear();
    for (int frame = 0; frame < 4; ++frame)
        prepared.push_back(RunFrame(*instance, 0.01f));
    EXPECT_EQ(prepared, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(actor->animateCalls, 4);
    EXPECT_FLOAT_EQ(actor->lastStep, 0.01f);
}

TEST_F(ActorInstanceTest, CloneCopiesTheLevelsAndSharesTheTransformAndTheTextureSet)
{
    CQActorInstance source(0, "crate", 2, 0, kOptNeverActor);
    source.AddLodLevel("crate", 0.0f, nullptr);
    source.AddLodLevel("crate_low", 40.0f, nullptr);
    source.updateIntervals[1] = 7;
    source.fade = 0.25f;
    Transform* transform = MakeTransform(1.0f, 2.0f, 3.0f);
    source.SetTransform(transform);
    auto* set = new TextureOverrideSet();
    source.SetTextureSet(set);
    set->Release();
    source.options &= ~kOptNoActor;

    auto* copy = static_cast<CQActorInstance*>(source.Clone(nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->levelCount, 2);
    EXPECT_EQ(copy->meshHashes[1], HashName("crate_low"));
    EXPECT_EQ(copy->switchDistances[1], 1600.0f);
    EXPECT_EQ(copy->updateIntervals[1], 7);
    EXPECT_EQ(copy->fade, 0.25f);
    EXPECT_EQ(copy->options & kOptNoActor, 0u);
    EXPECT_EQ(copy->transform, transform);
    EXPECT_EQ(copy->textureSet, set);
    EXPECT_EQ(transform->ReferenceCount(), 3);
    EXPECT_EQ(set->referenceCount, 2);
    copy->Release();
    EXPECT_EQ(transform->ReferenceCount(), 2);
    EXPECT_EQ(set->referenceCount, 1);
    transform->Release(0);
}

TEST_F(ActorInstanceTest, PosesAreCopiedNodeByNodeOrByNameWhenTheCountsDiffer)
{
    ModelDescription four;
    four.name = "four";
    four.nodes = {"a", "b", "c", "d"};
    AddModel(four);
    ModelDescription shuffled;
    shuffled.name = "shuffled";
    shuffled.nodes = {"d", "c", "b", "a"};
    AddModel(shuffled);
    ModelDescription three;
    three.name = "three";
    three.nodes = {"c", "x", "a"};
    AddModel(three);
    CQActorInstance target(0, "four", 0, 0, 0);
    CQActorInstance same(0, "shuffled", 0, 0, 0);
    CQActorInstance fewer(0, "three", 0, 0, 0);
    ASSERT_EQ(Bind(target), 1);
    ASSERT_EQ(Bind(same), 1);
    ASSERT_EQ(Bind(fewer), 1);
    test_support::FakeActor* actor = RecordingActorLibrary::Of(target.actor);

    target.CopyPoseFrom(&same, 0, 1);
    EXPECT_EQ(actor->poseFrom, (std::vector<int>{0, 1, 2, 3}));
    target.CopyPoseFrom(&same, 1, 1);
    EXPECT_EQ(actor->poseFrom, (std::vector<int>{3, 2, 1, 0}));
    actor->poseFrom.assign(4, -1);
    target.CopyPoseFrom(&fewer, 0, 1);
    EXPECT_EQ(actor->poseFrom, (std::vector<int>{2, -1, 0, -1}));
    EXPECT_EQ(target.stateFlags & kInstPoseDirtyOnce, kInstPoseDirtyOnce);
    actor->poseFrom.assign(4, -1);
    target.CopyPoseFrom(&fewer, 0, 0);
    EXPECT_EQ(actor->poseFrom, (std::vector<int>(4, -1)));
}

TEST_F(ActorInstanceTest, MaterialInstancingFollowsTheSettingOrTheOption)
{
    ModelDescription description;
    description.name = "shiny";
    description.nodes = {"a", "b"};
    description.materials = {0x20, 0x20, 0x40};
    AddModel(description);
    struct Case {
        const char* setting;
        uint32_t options;
        bool made;
    } cases[] = {{"fmi=0", 0, false}, {"fmi=0", kOptMaterialInstancing, true}, {"fmi=1", 0, true},
                 {"fmi=-1", kOptMaterialInstancing, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + (c.options != 0 ? " with the option" : ""));
        test_support::ScopedSettingsStore store({c.setting});
        CQActorInstance instance(0, "shiny", 0, 0, c.options);
        ASSERT_EQ(Bind(instance), 1);
        EXPECT_EQ(services_.materialLists, c.made ? 1 : 0);
        if (c.made) {
            // The actor's model and level 0 are the same mesh: its three materials twice.
            EXPECT_EQ(services_.lastMaterialListCount, 6);
        }
        instance.Unload();
        EXPECT_EQ(services_.materialLists, 0);
    }
}

TEST_F(ActorInstanceTest, TheWorldNodeRefreshesItsPropAndTakesTheModelsFadeRange)
{
    ModelDescription description;
    description.name = "lamp";
    description.nearFade = 100.0f;
    description.farFade = 400.0f;
    AddModel(description);
    FakeWorldNode node;
    node.renderData = true;
    CQActorInstance instance(0, "lamp", 0, 0, 0);
    instance.worldNode = test_support::ModelInstanceServices::AsNode(node);
    ASSERT_EQ(Bind(instance), 1);
    EXPECT_EQ(node.boundsRefreshes, 1);
    EXPECT_EQ(node.fadeNear, 100.0f);
    EXPECT_EQ(node.fadeFar, 400.0f);
}

TEST_F(ActorInstanceTest, AttachmentsResolveTheirNodesAtBindAndLoseThemAtUnbind)
{
    ModelDescription description;
    description.name = "knight";
    description.nodes = {"hips", "hand"};
    AddModel(description);
    CQActorInstance instance(0, "knight", 0, 0, 0);
    ActorAttachment* hand = instance.AddAttachment(HashName("hand"), 5);
    ActorAttachment* none = instance.AddAttachment(HashName("tail"), 6);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->node, nullptr);
    ASSERT_EQ(Bind(instance), 1);
    EXPECT_EQ(hand->node, instance.FindActorNode(HashName("hand")));
    EXPECT_NE(hand->node, nullptr);
    EXPECT_EQ(none->node, nullptr);
    instance.Unload();
    EXPECT_EQ(hand->node, nullptr);
}

// Texture override sets.

TEST_F(ActorInstanceTest, ASetOfOneEntrySetsSlotZeroAndClearsTheOthers)
{
    ModelDescription description;
    description.name = "banner";
    description.nodes = {"pole", "cloth"};
    AddModel(description);
    CQActorInstance instance(0, "banner", 0, 0, 0);
    ASSERT_EQ(Bind(instance), 1);
    test_support::FakeActor* actor = RecordingActorLibrary::Of(instance.actor);
    // Without a set the actor's slot 0 takes 1 and the others 0.
    EXPECT_EQ(actor->callbackValues[0], 1u);
    auto* set = new TextureOverrideSet();
    set->entryCount = 1;
    set->modes[0] = 3;
    actor->callbackValues[1] = actor->callbackValues[2] = 9;
    instance.SetTextureSet(set);
    EXPECT_EQ(actor->callbackValues[0], 3u);
    EXPECT_EQ(actor->callbackData[0], set->blocks[0]);
    EXPECT_EQ(actor->callbackValues[1], 0u);
    EXPECT_EQ(actor->callbackData[1], nullptr);
    EXPECT_EQ(actor->callbackValues[2], 0u);
    set->Release();
}

TEST_F(ActorInstanceTest, TexturesAreRefreshedOncePerFrameAndOnlyWhenAsked)
{
    uint32_t first = 0;
    uint32_t second = 0;
    services_.textures[HashName("flag")] = &first;
    auto* set = new TextureOverrideSet();
    set->entryCount = 1;
    set->textures[0] = new CQTextureResource(0, HashName("flag"));
    ASSERT_EQ(set->textures[0]->Fixup(nullptr), 1);
    set->blocks[0][0] = 77;

    set->Refresh();
    EXPECT_EQ(set->blocks[0][0], 77u) << "refresh is off";
    set->refresh = 1;
    set->Refresh();
    EXPECT_EQ(set->blocks[0][0], reinterpret_cast<uintptr_t>(&first));
    // The texture changes, but the frame has not.
    set->textures[0]->texture = &second;
    set->Refresh();
    EXPECT_EQ(set->blocks[0][0], reinterpret_cast<uintptr_t>(&first));
    bkAdvanceFrameCounter();
    set->Refresh();
    EXPECT_EQ(set->blocks[0][0], reinterpret_cast<uintptr_t>(&second));
    set->textures[0]->texture = nullptr;
    set->Release();
}

TEST_F(ActorInstanceTest, ASetIsAppliedAgainWhenItsSerialChangesAndReleasedWithItsLastHolder)
{
    ModelDescription description;
    description.name = "banner";
    description.nodes = {"pole", "cloth"};
    AddModel(description);
    CQActorInstance instance(0, "banner", 0, 0, 0);
    ASSERT_EQ(Bind(instance), 1);
    test_support::FakeActor* actor = RecordingActorLibrary::Of(instance.actor);
    actor->onScreen = 1;
    auto* set = new TextureOverrideSet();
    set->entryCount = 2;
    set->modes[0] = 1;
    set->modes[1] = 2;
    struct Companion : CQRefCounted {
        explicit Companion(int* gone) : gone_(gone) {}
        ~Companion() override { ++*gone_; }
        int* gone_;
    };
    int companionsGone = 0;
    set->companions[0] = new Companion(&companionsGone);
    instance.SetTextureSet(set);
    set->Release();
    instance.textureSetSerial = set->changeSerial;

    const int applied = actors_.CountCalls("SetActorCallback");
    instance.DrawFirstSet(0.0f, 0);
    EXPECT_EQ(actors_.CountCalls("SetActorCallback"), applied) << "unchanged: not applied again";
    set->modes[0] = 5;
    set->MarkChanged();
    instance.DrawFirstSet(0.0f, 0);
    EXPECT_EQ(instance.textureSetSerial, set->changeSerial);
    EXPECT_EQ(actor->callbackValues[0], 5u);

    instance.SetTextureSet(nullptr);
    EXPECT_EQ(companionsGone, 1);
}

// The main road: a model placed in a package is bound, seen and drawn through its instance.

class PlacedModel : public PackageModelTest {};

TEST_F(PlacedModel, AnInstanceBindsFromItsPackageAndIsDrawn)
{
    ModelDescription statue;
    statue.name = "statue";
    statue.nodes = {"base", "figure"};
    statue.radius = 2.0f;
    loader_->files["plaza"] = ModelPackage({statue});
    auto* instance = new CQActorInstance(0, "statue", 0, 0, 0);
    ASSERT_EQ(CQResource::Register(instance, kAnyPackage, 0, 4, 0, 0), instance);
    Transform* transform = MakeTransform(0.0f, 0.0f, 10.0f);
    instance->SetTransform(transform);
    transform->Release(0);
    PackageRecord* record = Request("plaza");
    ASSERT_NE(record, nullptr);
    Pump();
    ASSERT_EQ(record->state, kPackageLoaded);
    ASSERT_TRUE(instance->IsBound());
    ASSERT_NE(instance->actor, nullptr);

    instance->SyncTransform(1, 1);
    EXPECT_EQ(actors_.Calls("SetActorPose").back(), "SetActorPose(0,0,10)");
    const Vector3 camera = {0.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(instance->TestVisibility(0, 0.0f, camera, nullptr, nullptr, 1.0f), 1);
    RecordingActorLibrary::Of(instance->actor)->onScreen = 1;
    instance->RenderPrimary(0.0f, 0);
    EXPECT_EQ(actors_.Calls("DrawActor").back(), "DrawActor(actor,statue,flags=4,set=1,level=0)");

    // The package goes: the instance unbinds and its actor with it.
    ASSERT_NE(handler_->RequestPackage("plaza", 0, nullptr, 1, 0, nullptr), nullptr);
    EXPECT_FALSE(instance->IsBound());
    EXPECT_EQ(instance->actor, nullptr);
    EXPECT_EQ(actors_.liveActors, 0);
    instance->Release();
}

TEST_F(PlacedModel, ReplacingTheCurrentMeshKeepsTheActorForTheSameNodeCountAndRebindsOtherwise)
{
    ModelDescription first;
    first.name = "door";
    first.nodes = {"frame", "leaf"};
    ModelDescription same = first;
    same.name = "door_open";
    ModelDescription other = first;
    other.name = "door_broken";
    other.nodes = {"frame", "leaf", "splinter"};
    loader_->files["house"] = ModelPackage({first, same, other});
    auto* instance = new CQActorInstance(0, "door", 0, 0, 0);
    ASSERT_EQ(CQResource::Register(instance, kAnyPackage, 0, 4, 0, 0), instance);
    PackageRecord* record = Request("house");
    ASSERT_NE(record, nullptr);
    Pump();
    ASSERT_TRUE(instance->IsBound());
    bActor* const actor = instance->actor;
    ASSERT_NE(actor, nullptr);
    const void* open = bkFindResource(HashName("door_open"), kResourceTypeActor, 0);
    const void* broken = bkFindResource(HashName("door_broken"), kResourceTypeActor, 0);
    ASSERT_NE(open, nullptr);
    ASSERT_NE(broken, nullptr);

    instance->SetLodMesh(open, 0, 0);
    EXPECT_EQ(instance->actor, actor);
    EXPECT_EQ(instance->meshes[0], open);
    EXPECT_EQ(actors_.CountCalls("CreateActor"), 1);
    EXPECT_EQ(actors_.Calls("SetActorModel").back(), "SetActorModel(door_open)");

    instance->SetLodMesh(broken, 0, 0);
    EXPECT_TRUE(instance->IsBound());
    EXPECT_EQ(actors_.CountCalls("FreeActor"), 1);
    EXPECT_EQ(actors_.CountCalls("CreateActor"), 2);
    EXPECT_EQ(actors_.Calls("CreateActor").back(), "CreateActor(door_broken,0,4,0,Unknown)");
    EXPECT_EQ(instance->meshes[0], broken);
    EXPECT_EQ(instance->options & kOptMeshesSupplied, 0u);
    instance->Release();
}

} // namespace
} // namespace model_tests
