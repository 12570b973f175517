// The camera and animation actions: their table records and defaults, camera shakes on the
// current world's camera context, the active camera of a viewport, the animation mode of a
// simulated system by type, and props' models played, given defaults, meshes and anim-graph
// requests. The tracking camera is in tracking_camera_feature_test.cpp.

#include "engine/animation/playback/anim_event_actions.h"
#include "engine/features/camera/camera_features.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../engine_feature_fixture.h"
#include "engine/animation/actor.h"
#include "engine/animation/anim_resources.h"
#include "engine/animation/anim_state_actor.h"
#include "engine/animation/anim_state_playback.h"
#include "engine/animation/animated_instances.h"
#include "engine/animation/actor_fixture.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/core/camera_context.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/name_hash.h"
#include "support/actor_data_writer.h"
#include "support/actor_feature_recorder.h"
#include "support/actor_library_recorder.h"
#include "support/anim_state_children.h"
#include "support/case_names.h"
#include "support/simulation_control_recorder.h"

namespace {

using feature_test::BlockFromEngineRecord;
using feature_test::EngineAction;
using feature_test::FeatureWorld;
using feature_test::MakeEngineAction;
using feature_test::MakeEngineFeature;
using feature_test::NodeRef;

constexpr uint32_t kActorNode = 0x62000001;
constexpr uint32_t kPropNode = 0x62000002;
constexpr uint32_t kCameraNode = 0x62000003;
constexpr uint32_t kRun = 0x0badf00d;
constexpr uint32_t kWalk = 0x0badf00e;

struct RecordCase {
    const char* name;
    uint32_t hash;
};
void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}
class CameraActionRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(CameraActionRecord, IsFoundByTheHashOfItsNameAndMakesItsOwnBlock)
{
    const RecordCase& c = GetParam();
    EXPECT_EQ(c.hash, HashName(c.name));
    const std::unique_ptr<CQFunctionActionParms> block = BlockFromEngineRecord(c.name, false);
    ASSERT_NE(block, nullptr);
}
const RecordCase kRecords[] = {
    {"faCameraWobble", 0x42b08400},
    {"faSetActiveCamera", 0x230b432f},
    {"faUpdateTrackingCamera", 0x407263a1},
    {"faPlayAnim", 0x3ce4e034},
    {"faSetDefaultAnim", 0xeb267ad8},
    {"faAddAnimationToProp", 0xc7bed729},
    {"faSetAnimTreeOnProp", 0x88068eba},
    {"faSetPropMesh", 0x243342a0},
    {"faAnimGraphEvent", 0xaaff82cc},
    {"faAttachAnimGraph", 0x7fe25d1e},
    {"faDetachAnimGraph", 0xf01e4b70},
    {"faCreateAnimGraphInstance", 0xa75192a6},
    {"faDestroyAnimGraphInstance", 0x9583838c},
    {"faSetSystemAnimType", 0xa9b7cb03},
};
INSTANTIATE_TEST_SUITE_P(Engine, CameraActionRecord, testing::ValuesIn(kRecords),
                         test_support::CaseNameFrom(&RecordCase::name));

TEST(CameraActionDefaults, ResetGivesTheDesignersStartingValues)
{
    auto wobble = MakeEngineAction<faCameraWobble>(kCameraWobbleHash);
    EXPECT_EQ(wobble->params.amplitude, 50.0f);
    EXPECT_EQ(wobble->params.duration, 1.0f);
    EXPECT_EQ(wobble->params.frequency, 2.0f);
    EXPECT_EQ(wobble->params.kind, 3);
    auto tracking = MakeEngineAction<faUpdateTrackingCamera>(kUpdateTrackingCameraHash);
    EXPECT_EQ(tracking->params.speed, 1.0f);
    EXPECT_EQ(tracking->params.parametrisation, 1);
    EXPECT_EQ(tracking->params.endBehaviour, 2);
    EXPECT_EQ(tracking->params.options, 0u);
    auto defaultAnim = MakeEngineAction<faSetDefaultAnim>(kSetDefaultAnimHash);
    EXPECT_EQ(defaultAnim->params.now, 1);
    auto system = MakeEngineAction<faSetSystemAnimType>(kSetSystemAnimTypeHash);
    EXPECT_EQ(system->params.type, 1);
    EXPECT_EQ(system->params.flag, 1);
    auto play = MakeEngineAction<faPlayAnim>(kPlayAnimHash);
    EXPECT_EQ(play->params.loop, 0);
    EXPECT_EQ(play->params.blendTime, 0.0f);
}

// --- shakes ---------------------------------------------------------------------------------------

// The world current with a camera context of its own for the test.
class CameraWorld : public testing::Test {
protected:
    CameraWorld()
    {
        w_.world.cameraContext = &context_;
        PushCurrentWorld(&w_.world);
        actor_ = w_.Node(kActorNode, {0, 0, 0, 1});
    }
    ~CameraWorld() override
    {
        PopCurrentWorld();
        for (int n = 0; n < kWorldViewportCount; ++n)
            w_.world.viewports[n].camera = nullptr;
        w_.world.cameraContext = nullptr;
    }
    // A wobble fired as an action-list step (its flags as given).
    void Wobble(float amplitude, float duration, float frequency, int32_t kind, uint32_t flags = 0)
    {
        auto wobble = MakeEngineAction<faCameraWobble>(kCameraWobbleHash);
        wobble->params = {amplitude, duration, frequency, kind};
        wobble->flags |= flags;
        CQActionContext context(actor_, nullptr, &w_.world);
        wobble->context = &context;
        wobble->feature->execute(wobble.get());
    }

    CQCameraContext context_;
    FeatureWorld w_;
    CQWorldNode* actor_ = nullptr;
};

struct ShakeCase {
    const char* name;
    float amplitude, duration, frequency;
    int32_t kind;
    uint32_t flags;
    float decay;  // amplitude lost per second, by hand
};
void PrintTo(const ShakeCase& c, std::ostream* os)
{
    *os << c.name;
}
class CameraShake : public CameraWorld, public testing::WithParamInterface<ShakeCase> {};

TEST_P(CameraShake, StartsOnTheCurrentWorldsContextWithItsKindFrequencyAndDecay)
{
    const ShakeCase& c = GetParam();
    Wobble(c.amplitude, c.duration, c.frequency, c.kind, c.flags);
    EXPECT_EQ(context_.shakeKind, c.kind);
    EXPECT_EQ(context_.shakeAmplitude, 40.0f);
    EXPECT_EQ(context_.shakeFrequency, c.frequency);
    EXPECT_FLOAT_EQ(context_.shakeDecay, c.decay);
}
const ShakeCase kShakes[] = {
    {"Horizontal", 40.0f, 2.0f, 3.0f, 1, 0, 20.0f},
    {"Vertical", 40.0f, 4.0f, 0.5f, 2, 0, 10.0f},
    {"RandomNegativeAmplitude", -40.0f, 8.0f, 2.0f, 3, 0, 5.0f},
    {"NoDuration", 40.0f, 0.0f, 2.0f, 1, 0, 0.0f},
    {"OnePassRunNeverDecays", 40.0f, 2.0f, 2.0f, 2, kActionExecutingOnePass, 0.0f},
};
INSTANTIATE_TEST_SUITE_P(Engine, CameraShake, testing::ValuesIn(kShakes), test_support::CaseNameFrom(&ShakeCase::name));

TEST_F(CameraWorld, AShakeWithoutDurationKeepsItsAmplitudeUntilAnotherReplacesIt)
{
    const float saved = timedelta;
    timedelta = 0.5f;
    Wobble(30.0f, 0.0f, 1.0f, kWobbleRandom);
    for (int frame = 0; frame < 20; ++frame)
        context_.Update(timedelta);
    EXPECT_EQ(context_.shakeKind, kWobbleRandom);
    EXPECT_EQ(context_.shakeAmplitude, 30.0f);
    Wobble(10.0f, 2.0f, 1.0f, kWobbleHorizontal);
    context_.Update(timedelta);
    EXPECT_EQ(context_.shakeKind, kWobbleHorizontal);
    EXPECT_EQ(context_.shakeAmplitude, 7.5f) << "10 less a quarter of it for half a second";
    timedelta = saved;
}

TEST_F(CameraWorld, AnUnknownShakeKindOrNoCurrentWorldChangesNothing)
{
    for (int32_t kind : {0, 4, -1}) {
        Wobble(40.0f, 1.0f, 2.0f, kind);
        EXPECT_EQ(context_.shakeKind, kShakeNone) << kind;
        EXPECT_EQ(context_.shakeAmplitude, 0.0f) << kind;
    }
    PushCurrentWorld(nullptr);
    Wobble(40.0f, 1.0f, 2.0f, kWobbleVertical);
    PopCurrentWorld();
    EXPECT_EQ(context_.shakeKind, kShakeNone);
    w_.world.cameraContext = nullptr;
    Wobble(40.0f, 1.0f, 2.0f, kWobbleVertical);
    w_.world.cameraContext = &context_;
    EXPECT_EQ(context_.shakeKind, kShakeNone);
}

// --- the active camera ------------------------------------------------------------------------

TEST_F(CameraWorld, TheNodesCameraBecomesTheViewportsCamera)
{
    CQWorldNode* node = w_.Node(kCameraNode, {0, 0, 0, 1});
    auto* camera = new CQBehaviourCamera(node);
    node->AddBehaviour(camera);
    auto set = MakeEngineAction<faSetActiveCamera>(kSetActiveCameraHash);
    set->params.camera = NodeRef(kCameraNode);
    set->params.viewport = 2;
    w_.Fire(set.get(), actor_);
    EXPECT_EQ(w_.world.viewports[2].camera, camera);
    EXPECT_EQ(w_.world.viewports[0].camera, nullptr);

    // A viewport beyond the world's and a node without a camera change nothing.
    set->params.viewport = kWorldViewportCount;
    w_.Fire(set.get(), actor_);
    set->params.viewport = 1;
    set->params.camera = NodeRef(kActorNode);
    w_.Fire(set.get(), actor_);
    EXPECT_EQ(w_.world.viewports[1].camera, nullptr);
    PushCurrentWorld(nullptr);
    set->params.camera = NodeRef(kCameraNode);
    w_.Fire(set.get(), actor_);
    PopCurrentWorld();
    EXPECT_EQ(w_.world.viewports[1].camera, nullptr) << "no current world";
    node->RemoveBehaviour(camera, 0, 1);
}

// --- system animation types -----------------------------------------------------------------------

struct SystemTypeCase {
    const char* name;
    int32_t type;
    bool flag;
    uint32_t flagsAfter;  // from 0x3F0, by the table of types
    int32_t mode, argument;
};
void PrintTo(const SystemTypeCase& c, std::ostream* os)
{
    *os << c.name;
}
class SystemAnimType : public testing::TestWithParam<SystemTypeCase> {};

TEST_P(SystemAnimType, SetsTheSystemsFlagsAndModeByType)
{
    const SystemTypeCase& c = GetParam();
    FeatureWorld w;
    test_support::RecordingSimulationControl simulation;
    CQWorldNode* node = w.Node(kPropNode, {0, 0, 0, 1});
    test_support::RecordedSystem& system = simulation.AddSystem(node, 0x3F0);
    auto set = MakeEngineAction<faSetSystemAnimType>(kSetSystemAnimTypeHash);
    set->params.node = NodeRef(kPropNode);
    set->params.type = c.type;
    set->params.flag = c.flag ? 1 : 0;
    w.Fire(set.get(), w.Node(kActorNode, {0, 0, 0, 1}));
    EXPECT_EQ(system.flags, c.flagsAfter);
    EXPECT_EQ(system.mode, c.mode);
    EXPECT_EQ(system.argument, c.argument);
}
const SystemTypeCase kSystemTypes[] = {
    {"Type0", 0, false, 0x0F0, 0, 0},
    {"Type0Flagged", 0, true, 0x2F0, 0, 0},
    {"Type1", 1, false, 0x1F0, 1, 0},
    {"Type1FlaggedKeepsBit200", 1, true, 0x3F0, 1, 0},
    {"Type2", 2, false, 0x2F0, 6, 1},
    {"Type6IsType2", 6, true, 0x2F0, 6, 1},
    {"Type3KeepsFlags", 3, false, 0x3F0, 3, 1},
    {"Type5KeepsFlags", 5, true, 0x3F0, 5, 1},
    {"Type7Unknown", 7, false, 0x3F0, -1, -1},
    {"NegativeUnknown", -1, true, 0x3F0, -1, -1},
};
INSTANTIATE_TEST_SUITE_P(Engine, SystemAnimType, testing::ValuesIn(kSystemTypes),
                         test_support::CaseNameFrom(&SystemTypeCase::name));

TEST(SystemAnimTypeTargets, ANodeWithoutASystemOrNoNodeChangesNothing)
{
    FeatureWorld w;
    test_support::RecordingSimulationControl simulation;
    CQWorldNode* actor = w.Node(kActorNode, {0, 0, 0, 1});
    CQWorldNode* other = w.Node(kPropNode, {0, 0, 0, 1});
    test_support::RecordedSystem& system = simulation.AddSystem(other, 0);
    auto set = MakeEngineAction<faSetSystemAnimType>(kSetSystemAnimTypeHash);
    set->params.type = 2;
    set->params.node = NodeRef(kActorNode);
    w.Fire(set.get(), actor);
    set->params.node = NodeRef(HashName("Nowhere"));
    w.Fire(set.get(), actor);
    EXPECT_EQ(system.flagCalls + system.modeCalls, 0);
}

// --- props ------------------------------------------------------------------------------------------

// A prop on its own node holding the model the test makes; the model is the test's.
class PropActions : public testing::Test {
protected:
    PropActions() { actor_ = w_.Node(kActorNode, {0, 0, 0, 1}); }
    ~PropActions() override
    {
        if (prop_ != nullptr)
            prop_->model = nullptr;
        delete model_;
    }
    template <class Instance>
    Instance* Prop(uint32_t stateFlags, uint32_t options, int16_t slots = 2)
    {
        CQWorldNode* node = w_.Node(kPropNode, {0, 0, 0, 1});
        prop_ = new CQBehaviourProp(node);
        node->AddBehaviour(prop_);
        auto* model = new Instance(0, "hero", slots, stateFlags, options);
        model_ = model;
        prop_->model = model;
        return model;
    }
    template <class Action>
    std::unique_ptr<Action> Aimed(uint32_t hash)
    {
        auto action = MakeEngineAction<Action>(hash);
        action->params.prop = NodeRef(kPropNode);
        return action;
    }

    FeatureWorld w_;
    CQWorldNode* actor_ = nullptr;
    CQBehaviourProp* prop_ = nullptr;
    CQActorInstance* model_ = nullptr;
};

TEST_F(PropActions, ADefaultAnimationGoesOnlyToAnAnimatedModel)
{
    auto* model = Prop<CQAnimTreeActorInstance>(0, kOptAnimated);
    model->stateFlags |= kInstDefaultByIndex;
    auto set = Aimed<faSetDefaultAnim>(kSetDefaultAnimHash);
    set->params.animation = {0x1234, kRun};
    w_.Fire(set.get(), actor_);
    EXPECT_EQ(model->defaultAnimation, kRun) << "the attribute word is the animation's key";
    EXPECT_EQ(model->stateFlags & kInstDefaultByIndex, 0u) << "a key, not an index";

    model->options &= ~kOptAnimated;
    set->params.animation = {0x1234, kWalk};
    w_.Fire(set.get(), actor_);
    EXPECT_EQ(model->defaultAnimation, kRun) << "a model not marked animated is left alone";
}

TEST_F(PropActions, PlayingQueuesOnAModelNotYetBoundAndAppendsOnlyWhenAsked)
{
    auto* model = Prop<CQAnimTreeActorInstance>(kInstQueueRequests, kOptAnimated, 3);
    auto play = Aimed<faPlayAnim>(kPlayAnimHash);
    play->params.animation = {0, kRun};
    play->params.loop = 1;
    play->params.blendTime = 0.25f;
    w_.Fire(play.get(), actor_);
    play->params.animation = {0, kWalk};
    play->params.loop = 0;
    w_.Fire(play.get(), actor_);
    ASSERT_EQ(model->requestCount, 1) << "a request without append empties the queue first";
    EXPECT_EQ(model->queue[0].animation, kWalk);
    EXPECT_EQ(model->queue[0].playType, kPlayTypeOnce);
    play->params.animation = {0, kRun};
    play->params.loop = 1;
    play->params.append = 1;
    w_.Fire(play.get(), actor_);
    ASSERT_EQ(model->requestCount, 2);
    EXPECT_EQ(model->queue[1].animation, kRun);
    EXPECT_EQ(model->queue[1].playType, kPlayTypeLoop);
    EXPECT_EQ(model->queue[1].flags, kAnimContinueSlots);
    EXPECT_EQ(model->queue[1].variantIndex, -1);
}

TEST_F(PropActions, PlayingOnAModelThatIsNotAnimatedDoesNothing)
{
    auto* model = Prop<CQAnimTreeActorInstance>(kInstQueueRequests, 0, 3);
    model->options &= ~kOptAnimated;  // the animated kinds mark themselves animated when made
    auto play = Aimed<faPlayAnim>(kPlayAnimHash);
    play->params.animation = {0, kRun};
    w_.Fire(play.get(), actor_);
    play->params.alternative = 1;
    w_.Fire(play.get(), actor_);
    EXPECT_EQ(model->requestCount, 0);
    play->params.prop = NodeRef(kActorNode);  // no prop at all
    w_.Fire(play.get(), actor_);
    EXPECT_EQ(model->requestCount, 0);
}

TEST_F(PropActions, PlayingThroughATreeFadesEveryActiveNodeOutOverTheBlendTime)
{
    test_support::RecordingActorLibrary library;
    auto* model = Prop<CQAnimGraphActorInstance>(0, kOptAnimated);
    model->actor = library.CreateActor(nullptr, 1, 0, 0, "hero");
    ASSERT_NE(model->actor, nullptr);
    auto play = Aimed<faPlayAnim>(kPlayAnimHash);
    play->params.animation = {0, kRun};
    play->params.blendTime = 0.25f;
    w_.Fire(play.get(), actor_);
    play->params.alternative = 1;
    play->params.blendTime = 0.5f;
    w_.Fire(play.get(), actor_);
    EXPECT_EQ(library.Calls("FadeOutActiveNodes"),
              (std::vector<std::string>{"FadeOutActiveNodes(0.25)", "FadeOutActiveNodes(0.5)"}));

    // A queue-driven model of the same prop fades nothing: it has no tree.
    model->options &= ~kOptAnimGraph;
    w_.Fire(play.get(), actor_);
    EXPECT_EQ(library.CountCalls("FadeOutActiveNodes"), 2);
    library.FreeActor(model->actor);
    model->actor = nullptr;
}

// A two-bone model whose "wave" moves the second bone along x over ten frames, with "rest"
// beside it, for an anim-graph model on the engine's own actor library.
test_support::ActorDataDesc WavingDesc()
{
    test_support::ActorDataDesc desc = test_support::ChainActorDesc(2, 0);
    desc.nodes[1].flags = kDataNodePositionKeys;
    for (const char* name : {"wave", "rest"}) {
        test_support::ActorAnimDesc anim;
        anim.name = name;
        anim.lastFrame = KeyTimeOfFrame(10);
        test_support::ActorChannelDesc keys;
        keys.positionTimes = {0, 10};
        keys.positions = {{0, 0, 0}, {uint16_t(name[0] == 'w' ? 4 : 0), 0, 0}};
        anim.channelNodes.push_back(1);
        anim.channels.push_back(keys);
        desc.anims.push_back(anim);
    }
    return desc;
}

// On the library's real tree: a play adds a node that plays the animation under the group the
// StringCrc names (under the root when it names none), fades every top-level node out, plays
// for ever when looping and once otherwise, and the evaluated tree moves the bone.
TEST_F(PropActions, PlayingThroughARealTreeAddsAPlayingNodeUnderTheNamedGroup)
{
    animation_test::FixedActorData data(WavingDesc());
    ASSERT_NE(data.get(), nullptr);
    auto* model = Prop<CQAnimGraphActorInstance>(0, kOptAnimated, 4);
    ActorLibrary& library = GetActorLibrary();
    model->actor = library.CreateActor(data.get(), 4, 0, kCreateAnimGraph, "hero");
    ASSERT_NE(model->actor, nullptr);
    auto* animations = new CQAnimDataResource(0, HashName("hero"));
    animations->data = data.get();
    animations->flags |= kResBound;
    model->animData = animations;
    Actor* actor = library.ActorRecord(model->actor);
    AnimStateTree* tree = bActorStateTree(actor);
    ASSERT_NE(tree, nullptr);
    AnimStateNode* upper = reinterpret_cast<AnimStateNode*>(library.CreateAnimState(model->actor, nullptr));
    ASSERT_NE(upper, nullptr);
    const uint32_t upperKey = HashName("upper");
    bStartNodeGroup(tree, upper, reinterpret_cast<const void*>(uintptr_t(upperKey)), 0);
    bSetNodeBlend(upper, 1.0f, 0.0f, -1.0f, 0);

    auto play = Aimed<faPlayAnim>(kPlayAnimHash);
    play->params.animation = {0, HashName("wave")};
    play->params.treeNode = upperKey;
    play->params.loop = 1;
    play->params.alternative = 1;
    play->params.blendTime = 0.5f;
    w_.Fire(play.get(), actor_);
    std::vector<AnimStateNode*> under = test_support::StateChildren(upper);
    ASSERT_EQ(under.size(), 1u) << "a new node under the named group";
    EXPECT_EQ(under[0]->mode, kAnimStateAnimation);
    EXPECT_EQ(under[0]->animation, &data->anims[0]);
    EXPECT_EQ(under[0]->loopsLeft, -1) << "a looping play runs for ever";
    EXPECT_EQ(under[0]->targetWeight, 1.0f);
    EXPECT_GT(under[0]->weightStep, 0.0f) << "faded in over the blend time";
    EXPECT_EQ(upper->targetWeight, 0.0f) << "every top-level node fades out first";
    EXPECT_NE(upper->flags & kAnimStateReleaseFaded, 0u);

    // A name no group carries plays under the root, once.
    play->params.animation = {0, HashName("rest")};
    play->params.treeNode = HashName("nowhere");
    play->params.loop = 0;
    play->params.alternative = 0;
    w_.Fire(play.get(), actor_);
    std::vector<AnimStateNode*> top = test_support::StateChildren(tree->root);
    ASSERT_EQ(top.size(), 2u);
    AnimStateNode* rest = top[0] == upper ? top[1] : top[0];
    EXPECT_EQ(rest->animation, &data->anims[1]);
    EXPECT_EQ(rest->loopsLeft, 1);
    EXPECT_EQ(library.ActiveNodeCount(model->actor), 2);

    // The tree poses the bone: half way through, the waving leaf's weight has it part way out.
    const float before = actor->nodes[1].position.x;
    for (int i = 0; i < 15; ++i)
        library.AnimateActor(model->actor, 1.0f);
    EXPECT_GT(actor->nodes[1].position.x, before + 0.01f);

    model->animData = nullptr;
    animations->Release();
    library.FreeActor(model->actor);
    model->actor = nullptr;
}

TEST_F(PropActions, ANewMeshMarksThePropForRefreshAndRenamesTheModelsFirstLevel)
{
    auto* model = Prop<CQActorInstance>(0, 0);
    prop_->propFlags &= ~(kPropRefreshBounds | kPropRefreshCallbacks);
    auto mesh = Aimed<faSetPropMesh>(kSetPropMeshHash);
    mesh->params.model.nameHash = HashName("boulder");
    w_.Fire(mesh.get(), actor_);
    EXPECT_EQ(prop_->propFlags & (kPropRefreshBounds | kPropRefreshCallbacks),
              kPropRefreshBounds | kPropRefreshCallbacks);
    EXPECT_EQ(model->meshHashes[0], HashName("boulder"));
}

TEST_F(PropActions, AnAnimatedModelTakesTheNewMeshToo)
{
    auto* model = Prop<CQAnimTreeActorInstance>(0, kOptAnimated);
    auto mesh = Aimed<faSetPropMesh>(kSetPropMeshHash);
    mesh->params.model.nameHash = HashName("statue");
    mesh->params.animData.nameHash = HashName("statue_anims");  // not loaded: the data stays
    mesh->params.attribute = {0, kRun};
    w_.Fire(mesh.get(), actor_);
    EXPECT_EQ(model->meshHashes[0], HashName("statue"));
    EXPECT_EQ(model->animData, nullptr);
    EXPECT_EQ(model->defaultAnimation, 0u) << "the key goes with data that was found";
}

TEST_F(PropActions, AnAnimTreeGoesOnlyToAModelThatPlaysThroughOne)
{
    auto* model = Prop<CQAnimGraphActorInstance>(0, kOptAnimated);
    model->options &= ~kOptAnimGraph;  // the kind marks itself as playing through a tree when made
    auto set = Aimed<faSetAnimTreeOnProp>(kSetAnimTreeOnPropHash);
    CQGenericResource graph(0, "graph", kResourceTypeAnimGraph);
    set->params.graph.handle = &graph;
    set->params.weight = 0.75f;
    w_.Fire(set.get(), actor_);
    EXPECT_EQ(model->graphWeight, 0.0f) << "the model does not say it plays through a tree";
    model->options |= kOptAnimGraph;
    w_.Fire(set.get(), actor_);
    EXPECT_EQ(model->graphWeight, 0.75f);
}

// --- anim graphs -------------------------------------------------------------------------------------

class AnimGraphActions : public PropActions {
protected:
    AnimGraphActions()
    {
        graphModel_ = Prop<CQPlaybackActorInstance>(0, kOptAnimated);
        // The library's own playback gives way to the recorder's.
        graphModel_->DestroyPlayback();
        graphModel_->playback = graphs_.Graph("hero");
        graphs_.NameResource(&resource_, "wave");
        graphs_.NameResource(&other_, "anim-data");
    }
    ~AnimGraphActions() override { graphModel_->playback = nullptr; }

    test_support::RecordingActorFeatures graphs_;
    CQPlaybackActorInstance* graphModel_ = nullptr;
    CQGenericResource resource_{0, "wave", kResourceTypeAnimGraph};
    CQGenericResource other_{0, "anims", kResourceTypeAnimData};
};

struct GraphCase {
    const char* name;
    uint32_t hash;
    const char* expected;
};
void PrintTo(const GraphCase& c, std::ostream* os)
{
    *os << c.name;
}
class AnimGraphRequest : public AnimGraphActions, public testing::WithParamInterface<GraphCase> {};

TEST_P(AnimGraphRequest, ReachesThePropsGraphWithTheResourceAndName)
{
    const GraphCase& c = GetParam();
    std::unique_ptr<CQActionListEntry> action(MakeEngineFeature<CQActionListEntry>(EngineAction(c.hash)));
    auto& params = static_cast<faAttachAnimGraph*>(action.get())->params;
    params.prop = NodeRef(kPropNode);
    params.graph.handle = &resource_;
    std::snprintf(params.name, sizeof params.name, "%s", "upper");
    w_.Fire(action.get(), actor_);
    EXPECT_EQ(graphs_.calls, std::vector<std::string>{c.expected});

    // A resource of another type, a node without a prop and no action node do nothing.
    graphs_.calls.clear();
    params.graph.handle = &other_;
    w_.Fire(action.get(), actor_);
    params.graph.handle = &resource_;
    params.prop = NodeRef(kActorNode);
    w_.Fire(action.get(), actor_);
    params.prop = NodeRef(kPropNode);
    CQActionContext empty(nullptr, nullptr, nullptr);
    action->context = &empty;
    action->feature->execute(action.get());
    action->context = nullptr;
    EXPECT_TRUE(graphs_.calls.empty()) << testing::PrintToString(graphs_.calls);
}
const GraphCase kGraphCases[] = {
    {"Attach", kAttachAnimGraphHash, "attach hero upper wave"},
    {"Detach", kDetachAnimGraphHash, "detach hero upper wave"},
    {"Create", kCreateAnimGraphInstanceHash, "create hero wave upper"},
    {"DestroyIgnoresTheName", kDestroyAnimGraphInstanceHash, "destroy hero wave"},
};
INSTANTIATE_TEST_SUITE_P(Engine, AnimGraphRequest, testing::ValuesIn(kGraphCases),
                         test_support::CaseNameFrom(&GraphCase::name));

TEST_F(AnimGraphActions, AnEventGoesToTheNamedPropOrToTheActionsOwnNode)
{
    auto event = MakeEngineAction<faAnimGraphEvent>(kAnimGraphEventHash);
    std::snprintf(event->params.event, sizeof event->params.event, "%s", "Jump");
    event->params.prop = NodeRef(kPropNode);
    w_.Fire(event.get(), actor_);
    event->params.prop = NodeRef(0);
    CQWorldNode* propNode = prop_->node;
    w_.Fire(event.get(), propNode);
    w_.Fire(event.get(), actor_);  // its own node has no prop
    EXPECT_EQ(graphs_.calls, (std::vector<std::string>{"event hero Jump", "event hero Jump"}));
}

TEST_F(AnimGraphActions, AnEventNameFillingItsFieldIsCutAtItsEnd)
{
    auto event = MakeEngineAction<faAnimGraphEvent>(kAnimGraphEventHash);
    std::memset(event->params.event, 'x', sizeof event->params.event);
    w_.Fire(event.get(), prop_->node);
    ASSERT_EQ(graphs_.calls.size(), 1u);
    EXPECT_EQ(graphs_.calls[0], "event hero " + std::string(kAnimGraphEventNameSize, 'x'));
}

} // namespace
