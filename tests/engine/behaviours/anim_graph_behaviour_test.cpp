// The anim-graph behaviours on a real anim graph instance: the add-on starts the prop's graph
// when its model has loaded (root flag from the model's transform), the character starts its
// own model's graph when the model loads and stops it on unloading or deactivation, asks for a
// physics character and picks leg IK from the skeleton's bone names; the simple character
// writes the "Move" word as the integer 1 or 0 from the "PlayerController" stick and sends
// "TriggerJump" in every update the jump channel is down while its graph runs; the movement
// test turns both sticks into a camera-relative direction and speed for its value groups, sends
// the speed-state events its graph's state calls for, turns the node beyond the turn threshold
// and toggles between its two cameras.

#include "engine/behaviours/anim_graph_behaviour.h"
#include "engine/behaviours/anim_graph_movement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/animation/actor.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/animated_instances.h"
#include "engine/animation/playback/anim_graph_instance.h"
#include "engine/animation/playback/anim_graph_runtime.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/behaviours/player_animation_seam.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "maths/euler.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/anim_graph_data_writer.h"
#include "support/case_names.h"
#include "support/frame_step.h"
#include "support/value_designer_nodes.h"

#include "engine/animation/actor_fixture.h"
#include "stock_player_fixture.h"

#include "anim_graph_fixture.h"

namespace {

using namespace anim_graph_test;

// ---- the character ----

using AnimGraphCharacterTest = AnimGraphTest;

TEST_F(AnimGraphCharacterTest, LoadingTheModelStartsTheNamedGraphAndUnloadingStopsIt)
{
    auto* character = Character<CQBehaviourAnimGraphCharacter>("DefaultAnimGraphCharacter", kGraphHash);
    TestModel* model = ModelOf(character);
    CQAnimGraphInstance* graph = model->Graph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(character->started, 0);
    EXPECT_FALSE(graph->Running());

    model->Load();
    EXPECT_EQ(character->started, 1);
    EXPECT_TRUE(graph->Running());
    EXPECT_EQ(graph->BoundActor(), actor_) << "the graph is attached to the model's actor";
    EXPECT_EQ(model->IsAnimating(), 1);
    EXPECT_EQ(graph->RecorderMode(), 0) << "build flag clear: no recording";

    model->Unload();
    EXPECT_EQ(character->started, 0);
    EXPECT_FALSE(graph->Running());
    EXPECT_EQ(graph->BoundActor(), nullptr) << "detached";

    model->Load();
    EXPECT_TRUE(graph->Running()) << "a second load starts it again";
}

TEST_F(AnimGraphCharacterTest, TheFirstReportsOfLoadingAndUnloadingStartAndStop)
{
    // Unlike the add-on, the character does not wait for the dependencies (event 4) nor for
    // the end of the unload (event 5).
    auto* character = Character<CQBehaviourAnimGraphCharacter>("DefaultAnimGraphCharacter", kGraphHash);
    TestModel* model = ModelOf(character);
    model->flags |= kResBound;
    model->Report(kBound);
    EXPECT_EQ(character->started, 1);
    EXPECT_TRUE(model->Graph()->Running());
    model->Report(kBindComplete);
    model->Report(kUnbinding);
    EXPECT_EQ(character->started, 0);
    EXPECT_FALSE(model->Graph()->Running());
    model->Report(kUnbindComplete);
    EXPECT_FALSE(model->Graph()->Running());
    model->flags &= ~kResBound;
}

TEST_F(AnimGraphCharacterTest, TheBuildFlagGoesToTheBuild)
{
    auto* character = Character<CQBehaviourAnimGraphCharacter>("DefaultAnimGraphCharacter", kGraphHash, true);
    ModelOf(character)->Load();
    ASSERT_TRUE(ModelOf(character)->Graph()->Running());
    EXPECT_EQ(ModelOf(character)->Graph()->RecorderMode(), kRecorderRecording);
}

struct NoGraphCase {
    const char* name;
    const char* className;  // null: no entity instance
    uint32_t graph;
};
void PrintTo(const NoGraphCase& c, std::ostream* os)
{
    *os << c.name;
}
class AnimGraphCharacterNoGraph : public AnimGraphTest, public testing::WithParamInterface<NoGraphCase> {};

TEST_P(AnimGraphCharacterNoGraph, NothingRunsAndNothingIsAttached)
{
    const NoGraphCase& c = GetParam();
    CQWorldNode* node = OwnNode();
    CQEntityClass* settings = nullptr;
    if (c.className != nullptr && std::strcmp(c.className, "DefaultAnimGraphCharacter") == 0)
        settings = GraphSettings(c.className, c.graph);
    else if (c.className != nullptr)
        settings = Settings(c.className);
    auto* character = Attach<CQBehaviourAnimGraphCharacter>(node, settings);
    TestModel* model = NewModel(node);
    character->model = model;
    character->AddModelCallback();
    model->Load();
    EXPECT_EQ(character->started, 0);
    EXPECT_FALSE(model->Graph()->Running());
    EXPECT_EQ(model->Graph()->BoundActor(), nullptr);
    model->Unload();
    EXPECT_EQ(character->started, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Missing, AnimGraphCharacterNoGraph,
    testing::Values(NoGraphCase{"GraphNameZero", "DefaultAnimGraphCharacter", 0},
                    NoGraphCase{"GraphNotLoaded", "DefaultAnimGraphCharacter", kMissingGraphHash},
                    NoGraphCase{"NoEntityInstance", nullptr, kGraphHash},
                    NoGraphCase{"EntityOfAnotherClass", "DefaultStrellPlayer3rdPerson", kGraphHash}),
    test_support::CaseNameFrom(&NoGraphCase::name));

TEST_F(AnimGraphCharacterTest, DeactivationRemovesTheCallbackAndStopsTheGraph)
{
    auto* character = Character<CQBehaviourAnimGraphCharacter>("DefaultAnimGraphCharacter", kGraphHash);
    TestModel* model = ModelOf(character);
    model->Load();
    ASSERT_TRUE(model->Graph()->Running());
    character->Deactivate();
    EXPECT_EQ(character->started, 0);
    EXPECT_FALSE(model->Graph()->Running());
    EXPECT_EQ(model->Listeners(), 0);
    model->Report(kBound);
    EXPECT_FALSE(model->Graph()->Running()) << "no longer listening";
}

TEST_F(AnimGraphCharacterTest, TheFirstModelMadeGetsTheCallbackLaterOnesDoNot)
{
    CQWorldNode* node = OwnNode();
    auto* character = Attach<CQBehaviourAnimGraphCharacter>(
        node, GraphSettings("DefaultAnimGraphCharacter", kGraphHash));
    character->modelKind = kInstanceKindPlayback;
    character->slotCount = 1;
    CQActorInstance* made = character->CreateModel(0, "hero");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, kInstanceKindPlayback);
    EXPECT_EQ(character->model, made);
    EXPECT_EQ(made->callbacks, &character->modelCallback);
    EXPECT_EQ(character->modelCallback.function, &CQBehaviourAnimGraphCharacter::OnModelEvent);

    CQActorInstance* second = character->CreateModel(0, "lightmap");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(character->model, made) << "a second model (the light-map one) does not replace the first";
    EXPECT_EQ(second->callbacks, nullptr);
    EXPECT_EQ(made->callbacks, &character->modelCallback);
    EXPECT_EQ(made->callbacks->next, nullptr) << "linked once";
    second->Release();
}

TEST_F(AnimGraphCharacterTest, DestroyingTheCharacterLeavesNoRecordInALiveModel)
{
    auto* character = Character<CQBehaviourAnimGraphCharacterSimple>("AnimGraphCharacterSimple", kGraphHash);
    TestModel* model = ModelOf(character);
    Hold(model);
    model->Load();
    ASSERT_TRUE(model->Graph()->Running());
    ReleaseNode(character->node);
    EXPECT_EQ(model->Listeners(), 0);
    EXPECT_FALSE(model->Graph()->Running()) << "unlinking a loaded model stops its graph";
    // A later start of the graph must not call back into the destroyed behaviour.
    model->AttachPlayback();
    EXPECT_NE(model->Graph()->Start(bkFindResource(kGraphHash, kResourceANMG, 0), 0), 0u);
    EXPECT_EQ(MoveWord(model->Graph()), 0) << "nobody wrote the Move word";
    model->Graph()->Stop();
    model->DetachPlayback();
}

struct PhysicsCase {
    const char* name;
    bool asked;
    bool simulated;
    int calls;  // CreateCharacter calls expected
};
void PrintTo(const PhysicsCase& c, std::ostream* os)
{
    *os << c.name;
}
class AnimGraphCharacterPhysics : public AnimGraphTest, public testing::WithParamInterface<PhysicsCase> {};

TEST_P(AnimGraphCharacterPhysics, StageNineMakesThePhysicsCharacterWhenAskedFor)
{
    const PhysicsCase& c = GetParam();
    auto* character =
        Character<CQBehaviourAnimGraphCharacter>("DefaultAnimGraphCharacter", kGraphHash, false, c.asked);
    SimulationObjectBase* object = c.simulated ? Simulate(character->node) : nullptr;
    character->Notify(&world_, 8);
    EXPECT_TRUE(physics_.calls.empty()) << "only stage 9";
    character->Notify(&world_, 9);
    if (c.calls == 0) {
        EXPECT_TRUE(physics_.calls.empty());
        return;
    }
    ASSERT_EQ(physics_.calls.size(), 1u);
    EXPECT_EQ(physics_.calls[0], "CreateCharacter 1 1 1 1");
    EXPECT_EQ(physics_.objects[object].characterCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(Stage, AnimGraphCharacterPhysics,
                         testing::Values(PhysicsCase{"AskedWithASimulationObject", true, true, 1},
                                         PhysicsCase{"NotAsked", false, true, 0},
                                         PhysicsCase{"AskedWithoutASimulationObject", true, false, 0}),
                         test_support::CaseNameFrom(&PhysicsCase::name));

// ---- leg IK ----

struct LegCase {
    const char* name;
    std::vector<std::string> bones;
    uint32_t kind;  // 0: no set
    std::vector<std::string> ends, middles, uppers;
};
void PrintTo(const LegCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnimGraphLegs : public AnimGraphTest {
protected:
    CQBehaviourAnimGraphCharacter* MakePhysical(bool asked = true, bool withCharacter = true)
    {
        auto* character =
            Character<CQBehaviourAnimGraphCharacter>("DefaultAnimGraphCharacter", kGraphHash, false, asked);
        object_ = Simulate(character->node);
        physics_.objects[object_].makesCharacter = withCharacter;
        character->Notify(&world_, 9);
        character_ = physics_.objects[object_].character;
        return character;
    }
    SimulationObjectBase* object_ = nullptr;
    SimCharacter* character_ = nullptr;
};
class AnimGraphLegSets : public AnimGraphLegs, public testing::WithParamInterface<LegCase> {};

TEST_P(AnimGraphLegSets, TheFirstBoneSetTheSkeletonHoldsChoosesTheChains)
{
    const LegCase& c = GetParam();
    Bones(c.bones);
    CQBehaviourAnimGraphCharacter* character = MakePhysical();
    ASSERT_NE(character_, nullptr);
    SimLegIK* made = character->SetupLegIK();
    const auto& setups = physics_.Of(character_).legSetups;
    if (c.kind == 0) {
        EXPECT_EQ(made, nullptr);
        EXPECT_TRUE(setups.empty());
        return;
    }
    EXPECT_NE(made, nullptr);
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].skeletonKind, c.kind);
    auto hashes = [](const std::vector<std::string>& names) {
        std::vector<uint32_t> out;
        for (const std::string& n : names)
            out.push_back(HashName(n.c_str()));
        return out;
    };
    EXPECT_EQ(setups[0].feet, hashes(c.ends));
    EXPECT_EQ(setups[0].knees, hashes(c.middles));
    EXPECT_EQ(setups[0].hips, hashes(c.uppers));
}

INSTANTIATE_TEST_SUITE_P(
    Skeleton, AnimGraphLegSets,
    testing::Values(LegCase{"FourLimbs",
                            {"root", "lrearpaw", "lankle", "lknee"},
                            0xCBEF8CF1,
                            {"lrearpaw", "rrearpaw", "lwrist", "rwrist"},
                            {"lankle", "rankle", "lelbow", "relbow"},
                            {"lknee", "rknee", "lshoulder", "rshoulder"}},
                    LegCase{"TwoLegsWithoutRearPaw",
                            {"root", "lankle", "lknee", "lhip"},
                            0xCBEF8CF1,
                            {"lankle", "rankle"},
                            {"lknee", "rknee"},
                            {"lhip", "rhip"}},
                    LegCase{"TwoLegsSecondNaming",
                            {"root", "lf_foot", "lf_knee", "lf_thigh"},
                            0x5C11C590,
                            {"lf_foot", "rt_foot"},
                            {"lf_knee", "rt_knee"},
                            {"lf_thigh", "rt_thigh"}},
                    LegCase{"KneeInOtherLetterCase",
                            {"root", "lankle", "LKnee", "lhip"},
                            0xCBEF8CF1,
                            {"lankle", "rankle"},
                            {"lknee", "rknee"},
                            {"lhip", "rhip"}},
                    LegCase{"NoHip", {"root", "lankle", "lknee"}, 0, {}, {}, {}},
                    LegCase{"UnknownSkeleton", {"root", "spine", "neck"}, 0, {}, {}, {}}),
    test_support::CaseNameFrom(&LegCase::name));

TEST_F(AnimGraphLegs, ASecondSetupOnTheSameCharacterAnswersNone)
{
    Bones({"root", "lankle", "lknee", "lhip"});
    CQBehaviourAnimGraphCharacter* character = MakePhysical();
    EXPECT_NE(character->SetupLegIK(), nullptr);
    EXPECT_EQ(character->SetupLegIK(), nullptr);
    EXPECT_EQ(physics_.Of(character_).legSetups.size(), 1u);
}

struct LegMissingCase {
    const char* name;
    bool asked;
    bool withCharacter;
    bool withActor;
};
void PrintTo(const LegMissingCase& c, std::ostream* os)
{
    *os << c.name;
}
class AnimGraphLegsMissing : public AnimGraphLegs, public testing::WithParamInterface<LegMissingCase> {};

TEST_P(AnimGraphLegsMissing, AMissingPieceGivesNoLegIK)
{
    const LegMissingCase& c = GetParam();
    Bones({"root", "lankle", "lknee", "lhip"});
    CQBehaviourAnimGraphCharacter* character = MakePhysical(c.asked, c.withCharacter);
    if (!c.withActor)
        character->model->actor = nullptr;
    EXPECT_EQ(character->SetupLegIK(), nullptr);
    for (const auto& [handle, record] : physics_.characters)
        EXPECT_TRUE(record.legSetups.empty());
}

INSTANTIATE_TEST_SUITE_P(Piece, AnimGraphLegsMissing,
                         testing::Values(LegMissingCase{"NotAskedForAPhysicsCharacter", false, true, true},
                                         LegMissingCase{"NoCharacter", true, false, true},
                                         LegMissingCase{"NoActorRecord", true, true, false}),
                         test_support::CaseNameFrom(&LegMissingCase::name));

// ---- the add-on ----

class AnimGraphAddOnTest : public AnimGraphTest {
protected:
    // A node with a prop whose model has loaded (when asked), and the add-on beside it.
    CQBehaviourAnimGraph* AddOn(uint16_t transformFlags = 0, bool loaded = true, bool withModel = true)
    {
        CQWorldNode* node = OwnNode(transformFlags);
        prop_ = Attach<CQBehaviourProp>(node, nullptr);
        if (withModel) {
            model_ = NewModel(node);
            prop_->model = model_;
            if (loaded)
                model_->Load();
        }
        return Attach<CQBehaviourAnimGraph>(node, GraphSettings("AnimGraphCharacterBehaviour", kGraphHash));
    }
    CQBehaviourProp* prop_ = nullptr;
    TestModel* model_ = nullptr;
};

TEST_F(AnimGraphAddOnTest, StageTwoStartsTheGraphOfThePropsLoadedModel)
{
    CQBehaviourAnimGraph* addOn = AddOn();
    EXPECT_TRUE(addOn->AllowsKindBehaviour());
    EXPECT_EQ(addOn->kind, 1);
    addOn->Notify(&world_, 1);
    EXPECT_EQ(addOn->model, nullptr) << "only stage 2 listens";
    addOn->Notify(&world_, 2);
    EXPECT_EQ(addOn->model, model_);
    EXPECT_EQ(addOn->graph, model_->Graph());
    EXPECT_EQ(addOn->started, 1);
    EXPECT_TRUE(model_->Graph()->Running());
    EXPECT_EQ(model_->Graph()->BoundActor(), actor_);
}

TEST_F(AnimGraphAddOnTest, UnloadingStopsAndDetachesAndTheNextLoadStartsAgain)
{
    CQBehaviourAnimGraph* addOn = AddOn(0, false);
    addOn->Notify(&world_, 2);
    EXPECT_EQ(addOn->started, 0) << "not loaded yet";
    model_->Report(kBound);
    EXPECT_EQ(addOn->started, 0) << "the add-on waits for the dependencies too";
    model_->Report(kBindComplete);
    EXPECT_EQ(addOn->started, 1);
    model_->Report(kUnbinding);
    EXPECT_EQ(addOn->started, 1) << "the add-on stops when the unload is complete";
    model_->Report(kUnbindComplete);
    EXPECT_EQ(addOn->started, 0);
    EXPECT_FALSE(model_->Graph()->Running());
    EXPECT_EQ(model_->Graph()->BoundActor(), nullptr);
    model_->Report(kBindComplete);
    EXPECT_TRUE(model_->Graph()->Running());
}

struct RootCase {
    const char* name;
    uint16_t transformFlags;
    int32_t rootMotion;
};
void PrintTo(const RootCase& c, std::ostream* os)
{
    *os << c.name;
}
class AnimGraphAddOnRoot : public AnimGraphAddOnTest, public testing::WithParamInterface<RootCase> {};

TEST_P(AnimGraphAddOnRoot, TheRootFlagFollowsTheModelsTransform)
{
    const RootCase& c = GetParam();
    CQBehaviourAnimGraph* addOn = AddOn(c.transformFlags);
    addOn->Notify(&world_, 2);
    ASSERT_TRUE(model_->Graph()->Running());
    ASSERT_NE(model_->Graph()->Context(), nullptr);
    EXPECT_EQ(model_->Graph()->Context()->rootMotion, c.rootMotion);
}

INSTANTIATE_TEST_SUITE_P(Transform, AnimGraphAddOnRoot,
                         testing::Values(RootCase{"FlagSet", kRootMotionFlag, 1},
                                         RootCase{"FlagSetAmongOthers", uint16_t(kRootMotionFlag | 0x3), 1},
                                         RootCase{"FlagClear", 0, 0},
                                         RootCase{"OtherFlagsOnly", 0x3, 0}),
                         test_support::CaseNameFrom(&RootCase::name));

TEST_F(AnimGraphAddOnTest, WithoutAPropModelNothingListens)
{
    CQBehaviourAnimGraph* noModel = AddOn(0, true, false);
    noModel->Notify(&world_, 2);
    EXPECT_EQ(noModel->model, nullptr);

    CQWorldNode* bare = OwnNode();
    auto* alone = Attach<CQBehaviourAnimGraph>(bare, GraphSettings("AnimGraphCharacterBehaviour", kGraphHash));
    alone->Notify(&world_, 2);
    EXPECT_EQ(alone->model, nullptr) << "no prop on the node";

    CQWorldNode* other = OwnNode();
    auto* prop = Attach<CQBehaviourProp>(other, nullptr);
    prop->model = new CQAnimTreeActorInstance(0, "tree", 1, 0, 0);
    auto* beside = Attach<CQBehaviourAnimGraph>(other, GraphSettings("AnimGraphCharacterBehaviour", kGraphHash));
    beside->Notify(&world_, 2);
    EXPECT_EQ(beside->model, nullptr) << "a model of another kind has no graph";
    EXPECT_EQ(prop->model->callbacks, nullptr);
}

TEST_F(AnimGraphAddOnTest, ListeningTwiceLinksTheRecordOnce)
{
    CQBehaviourAnimGraph* addOn = AddOn();
    addOn->Notify(&world_, 2);
    addOn->Notify(&world_, 2);
    EXPECT_EQ(model_->Listeners(), 1);
}

TEST_F(AnimGraphAddOnTest, ThePropLettingGoOfItsModelFirstLeavesTheAddOnSafe)
{
    CQBehaviourAnimGraph* addOn = AddOn();
    addOn->Notify(&world_, 2);
    TestModel* model = model_;
    Hold(model);
    // The prop goes first and lets its model go; the add-on still holds it.
    model->Release();
    prop_->model = nullptr;
    ASSERT_EQ(model->Listeners(), 1);
    ReleaseNode(addOn->node);
    EXPECT_EQ(model->Listeners(), 0) << "the record left the model before the add-on's storage was freed";
    EXPECT_EQ(model->refCount, 1) << "the add-on let its reference go";
    EXPECT_FALSE(model->Graph()->Running());
}

// ---- the simple character ----

class AnimGraphSimpleTest : public AnimGraphTest {
protected:
    CQBehaviourAnimGraphCharacterSimple* Simple(uint32_t graph = kGraphHash)
    {
        return Character<CQBehaviourAnimGraphCharacterSimple>("AnimGraphCharacterSimple", graph);
    }
    // The first stick's x channel at value / range, nothing else down.
    void Stick(int32_t value, int32_t range)
    {
        InputChannel* x = pad_->Channel(pad_->Stick(0).xChannel);
        x->maximum = range;
        x->value = value;
    }
    void Jump(int32_t edge) { pad_->Channel(7)->edgeCode = edge; }
};

struct MoveCase {
    const char* name;
    int32_t value, range;
    int32_t moving;
};
void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.name;
}
class AnimGraphSimpleMove : public AnimGraphSimpleTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(AnimGraphSimpleMove, TheMoveWordIsTheIntegerOneOrZero)
{
    const MoveCase& c = GetParam();
    PlayerController();
    CQBehaviourAnimGraphCharacterSimple* simple = Simple();
    ModelOf(simple)->Load();
    ASSERT_NE(simple->moveValue, nullptr);
    // Start from the opposite value so a write that does not happen shows.
    simple->moving = 1 - c.moving;
    simple->ApplyGraphInputs();
    Stick(c.value, c.range);
    simple->OnSectorUpdate();
    EXPECT_EQ(simple->moving, c.moving);
    uint32_t bits = 0;
    EXPECT_EQ(MoveWord(simple->Graph(), &bits), c.moving);
    EXPECT_EQ(bits, uint32_t(c.moving)) << "an integer word, not a float";
}

INSTANTIATE_TEST_SUITE_P(Stick, AnimGraphSimpleMove,
                         testing::Values(MoveCase{"OneOnARangeOf32760Moves", 1, 32760, 1},
                                         MoveCase{"FullDeflectionMoves", 32760, 32760, 1},
                                         MoveCase{"LeftMoves", -200, 32760, 1},
                                         MoveCase{"CentredStands", 0, 32760, 0},
                                         MoveCase{"EmptyRangeStands", 5, 0, 0}),
                         test_support::CaseNameFrom(&MoveCase::name));

TEST_F(AnimGraphSimpleTest, MoveIsBoundAtEveryBuildWithTheCurrentFlagAndClearedAtStop)
{
    CQBehaviourAnimGraphCharacterSimple* simple = Simple();
    TestModel* model = ModelOf(simple);
    simple->moving = 1;
    model->Load();
    ASSERT_NE(simple->moveValue, nullptr);
    EXPECT_EQ(MoveWord(simple->Graph()), 1) << "the flag is written at binding";
    model->Unload();
    EXPECT_EQ(simple->moveValue, nullptr);
    simple->moving = 0;
    model->Load();
    ASSERT_NE(simple->moveValue, nullptr) << "bound again after the next build";
    EXPECT_EQ(MoveWord(simple->Graph()), 0);
}

TEST_F(AnimGraphSimpleTest, AGraphWithoutAMoveNodeIsNeverWritten)
{
    PlayerController();
    CQBehaviourAnimGraphCharacterSimple* simple = Simple(kMovelessGraphHash);
    ModelOf(simple)->Load();
    ASSERT_TRUE(simple->Graph()->Running());
    EXPECT_EQ(simple->moveValue, nullptr);
    Stick(100, 200);
    simple->OnSectorUpdate();
    EXPECT_EQ(simple->moving, 1);
    EXPECT_EQ(simple->moveValue, nullptr);
}

TEST_F(AnimGraphSimpleTest, TriggerJumpIsSentInEveryUpdateTheJumpChannelIsDownWhileStarted)
{
    PlayerController();
    CQBehaviourAnimGraphCharacterSimple* simple = Simple();
    TestModel* model = ModelOf(simple);

    Jump(kEdgePress);
    Update(simple);
    EXPECT_EQ(test_support::ValueLog().nameCount, 0) << "not started: nothing sent";

    model->Load();
    const struct {
        int32_t edge;
        int total;  // TriggerJump names the root has seen, by hand
    } frames[] = {{kEdgePress, 1}, {kEdgeRepeat, 2}, {kEdgeRepeat, 3}, {kEdgeNone, 3}, {kEdgePress, 4}};
    for (const auto& frame : frames) {
        Jump(frame.edge);
        Update(simple);
        EXPECT_EQ(CountOf(test_support::ValueLog().NamesSeen(), "TriggerJump"), frame.total)
            << "edge " << frame.edge;
    }
    model->Unload();
    Jump(kEdgePress);
    Update(simple);
    EXPECT_EQ(CountOf(test_support::ValueLog().NamesSeen(), "TriggerJump"), 4) << "stopped: nothing more";
}

struct NoInputCase {
    const char* name;
    bool named;
    bool withBehaviour;
    bool withController;
};
void PrintTo(const NoInputCase& c, std::ostream* os)
{
    *os << c.name;
}
class AnimGraphSimpleNoInput : public AnimGraphSimpleTest, public testing::WithParamInterface<NoInputCase> {};

TEST_P(AnimGraphSimpleNoInput, MovingKeepsItsLastValueAndNoEventIsSent)
{
    const NoInputCase& c = GetParam();
    CQController* pad = Pad(c.withBehaviour, c.withController);
    if (c.named)
        world_.Name(nodes_.back(), HashName("PlayerController"));
    if (pad != nullptr) {
        pad->Channel(7)->edgeCode = kEdgePress;
        pad->Channel(pad->Stick(0).xChannel)->value = 0;
    }
    CQBehaviourAnimGraphCharacterSimple* simple = Simple();
    ModelOf(simple)->Load();
    simple->moving = 1;
    Update(simple);
    EXPECT_EQ(simple->moving, 1);
    EXPECT_EQ(MoveWord(simple->Graph()), 1) << "the kept value still reaches the graph";
    EXPECT_EQ(CountOf(test_support::ValueLog().NamesSeen(), "TriggerJump"), 0);
}

INSTANTIATE_TEST_SUITE_P(Piece, AnimGraphSimpleNoInput,
                         testing::Values(NoInputCase{"PadNodeNotNamedPlayerController", false, true, true},
                                         NoInputCase{"NoControllerBehaviour", true, false, false},
                                         NoInputCase{"NoController", true, true, false}),
                         test_support::CaseNameFrom(&NoInputCase::name));

TEST_F(AnimGraphSimpleTest, TheClassesAnswerForTheirBases)
{
    CQBehaviourAnimGraphCharacterSimple* simple = Simple();
    EXPECT_TRUE(simple->IsA(HashName("CQBehaviourAnimGraphCharacterSimple")));
    EXPECT_TRUE(simple->IsA(HashName("CQBehaviourAnimGraphCharacter")));
    EXPECT_TRUE(simple->IsA(HashName("CQBehaviourProp")));
    EXPECT_TRUE(simple->IsA(HashName("CQBehaviour")));
    EXPECT_FALSE(simple->IsA(HashName("CQBehaviourAnimGraph")));
    EXPECT_FALSE(simple->AllowsKindBehaviour());
    EXPECT_EQ(simple->kind, kBehaviourKindProp);
}


// ---- the movement test ----

constexpr uint32_t kMovementGraphHash = 0x96A9C010;
constexpr uint32_t kMovementLayerHash = 0x1A7EC010;
constexpr uint32_t kLookingGraphHash = 0x96A9C011;
constexpr uint32_t kLookingLayerHash = 0x1A7EC011;
constexpr double kRadians = 3.14159265358979323846 / 180.0;
constexpr double kAngleTolerance = 0.01;  // degrees
constexpr int kCameraToggleChannel = 6;

// The graph node names the movement test binds, all hung below "root".
const char* const kMovementNodeNames[] = {"SpeedStates", "Walk",          "Run",          "BreatheToWalk",
                                          "BreatheToRun", "RunToBreathe", "DirectionF",   "Move",
                                          "BreatheToMove", "MoveToBreathe", "SpeedD",     "HeadLookAt",
                                          "FootIK",        "Sprint",        "WalkOrientation", "RunOrientation",
                                          "Breathe"};
const char* const kDirectionNodes[] = {"Walk", "Run", "BreatheToWalk", "BreatheToRun", "RunToBreathe", "DirectionF"};
const char* const kSpeedNodes[] = {"Move", "BreatheToMove", "MoveToBreathe", "SpeedD"};
const char* const kOrientationNodes[] = {"Sprint", "WalkOrientation", "RunOrientation", "Breathe"};

// wideHead: the head's value block has room for the look-at target.
std::vector<uint8_t> MovementLayer(uint32_t resourceId, bool wideHead)
{
    test_support::AnimGraphDataWriter writer;
    writer.ResourceId(resourceId);
    std::vector<int32_t> children;
    const int32_t first = 2;
    for (int32_t i = 0; i < int32_t(std::size(kMovementNodeNames)); ++i)
        children.push_back(first + i);
    writer.Node(GraphNode(0x10, "graph", {1})).Node(GraphNode(0x11, "root", children));
    for (int32_t i = 0; i < int32_t(std::size(kMovementNodeNames)); ++i) {
        test_support::GraphNodeDesc node = GraphNode(0x20 + uint32_t(i), kMovementNodeNames[i], {});
        if (wideHead && std::strcmp(kMovementNodeNames[i], "HeadLookAt") == 0)
            node.typeHash = test_support::WideValueNodeHash();
        writer.Node(node);
    }
    return writer.Bytes();
}

float YawOfNode(CQWorldNode* node)
{
    float a = 0.0f, b = 0.0f, c = 0.0f;
    bQuatToEulerAngles2(node->TransformField()->rotation, &a, &b, &c);
    return b;
}

Quaternion YawRotation(float yaw)
{
    Quaternion q;
    bQuatFromEulerAngles(&q, 0.0f, yaw, 0.0f);
    return q;
}

class AnimGraphMovementTest : public AnimGraphTest {
protected:
    AnimGraphMovementTest()
    {
        RegisterAnimGraphMovementTest();
        RegisterCameraBehaviours();
        resources_->Add(kMovementLayerHash, MovementLayer(kMovementLayerHash, false));
        resources_->Add(kMovementGraphHash, test_support::ValueGraph(kMovementLayerHash));
        resources_->Add(kLookingLayerHash, MovementLayer(kLookingLayerHash, true));
        resources_->Add(kLookingGraphHash, test_support::ValueGraph(kLookingLayerHash));
        // The view is taken as up to date: the rotation the tests set is the one looked through.
        engineCamera_->flags &= ~kCameraViewDirty;
        engineCamera_->rotation = YawRotation(0.0f);
        g_currentCamera = engineCamera_;
    }
    ~AnimGraphMovementTest() override
    {
        g_currentCamera = savedCamera_;
        engineCamera_->Release();
    }
    // A loaded movement test with the "PlayerController" pad, its graph bound.
    CQBehaviourAnimGraphMovementTest* Mover(bool withPad = true, bool physics = false,
                                            uint32_t graph = kMovementGraphHash)
    {
        if (withPad)
            PlayerController();
        auto* mover = Character<CQBehaviourAnimGraphMovementTest>("AnimGraphMovementTest", graph, false, physics);
        ModelOf(mover)->Load();
        EXPECT_TRUE(mover->Graph() != nullptr && mover->Graph()->Running());
        return mover;
    }
    void State(CQBehaviourAnimGraphMovementTest* mover, const char* state)
    {
        ASSERT_TRUE(test_support::SetNodeState(*mover->Graph(), "SpeedStates", state != nullptr ? HashName(state) : 0));
    }
    // One frame step, then one graph update that hands the root the names posted in it.
    static void Step(CQBehaviourAnimGraphMovementTest* mover)
    {
        mover->OnSectorUpdate();
        mover->Graph()->PreUpdate();
        mover->Graph()->Update(kStep);
    }
    // A camera behaviour on a node of that name, its camera turned to the yaw.
    CQBehaviourCamera* CameraNode(const char* name, float yaw)
    {
        CQWorldNode* node = OwnNode();
        world_.Name(node, HashName(name));
        auto* camera = static_cast<CQBehaviourCamera*>(
            CQBehaviour::Create(CQBehaviourCamera::GetTypeId(), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(camera, nullptr);
        node->AddBehaviour(camera);
        if (camera->camera == nullptr)
            camera->camera = new CQCamera();
        camera->camera->rotation = YawRotation(yaw);
        camera->camera->flags &= ~kCameraViewDirty;
        return camera;
    }
    static float Value(CQBehaviourAnimGraphMovementTest* mover, const char* name)
    {
        return test_support::NodeValue(*mover->Graph(), name);
    }
    // Every node of the group holds the value.
    template <size_t N>
    static void ExpectGroup(CQBehaviourAnimGraphMovementTest* mover, const char* const (&names)[N], double value,
                            const char* what)
    {
        for (const char* name : names)
            EXPECT_NEAR(Value(mover, name), value, kAngleTolerance) << what << " node " << name;
    }

    CQCamera* engineCamera_ = new CQCamera();
    CQCamera* savedCamera_ = g_currentCamera;
    test_support::ScopedTimeDelta step_{kStep};
};

struct StickCase {
    const char* name;
    float moveX, moveY;  // stick 0: the heading
    float wayX, wayY;    // stick 1: the movement direction
    float cameraYaw, nodeYaw;  // radians
    double direction, speed, turn;  // degrees, share, degrees: by hand from the stick angles
    double yawAfter;                // radians
};
void PrintTo(const StickCase& c, std::ostream* os)
{
    *os << c.name;
}
class AnimGraphMovementSticks : public AnimGraphMovementTest, public testing::WithParamInterface<StickCase> {};

TEST_P(AnimGraphMovementSticks, DirectionSpeedAndTurnReachTheirValueGroups)
{
    const StickCase& c = GetParam();
    CQBehaviourAnimGraphMovementTest* mover = Mover();
    engineCamera_->rotation = YawRotation(c.cameraYaw);
    mover->node->TransformField()->SetRotation(YawRotation(c.nodeYaw));
    Input(c.moveX, c.moveY, c.wayX, c.wayY);
    Step(mover);
    ExpectGroup(mover, kDirectionNodes, c.direction, "direction");
    ExpectGroup(mover, kSpeedNodes, c.speed, "speed");
    ExpectGroup(mover, kOrientationNodes, c.turn, "turn");
    EXPECT_NEAR(mover->angle, c.direction, kAngleTolerance);
    EXPECT_NEAR(mover->speed, c.speed, 1e-3);
    EXPECT_NEAR(YawOfNode(mover->node), c.yawAfter, 1e-4);
}

// Stick angles are atan2(x, y): up 0, right 90, left -90 degrees. Direction = camera yaw +
// stick angle against the node's yaw, negated; turning beyond 45 degrees moves 5 % of the way.
INSTANTIATE_TEST_SUITE_P(
    Stick, AnimGraphMovementSticks,
    testing::Values(StickCase{"BothCentred", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                    StickCase{"WayUpIsStraightOn", 0, 0, 0, 1, 0, 0, 0, 1, 0, 0},
                    StickCase{"WayRightIsMinus90", 0, 0, 1, 0, 0, 0, -90, 1, 0, 0},
                    StickCase{"WayLeftIsPlus90", 0, 0, -1, 0, 0, 0, 90, 1, 0, 0},
                    StickCase{"HalfWayUpIsHalfSpeed", 0, 0, 0, 0.5f, 0, 0, 0, 0.5, 0, 0},
                    StickCase{"CameraTurnedAQuarterMakesUpMinus90", 0, 0, 0, 1, float(90 * kRadians), 0, -90, 1,
                              0, 0},
                    StickCase{"NodeTurnedLikeTheStickIsStraightOn", 0, 0, 1, 0, 0, float(90 * kRadians), 0, 1, 0,
                              90 * kRadians},
                    StickCase{"HeadingRightWhileGoingStraightReportsMinus90", 1, 0, 0, 0, 0, 0, 0, 0, -90, 0},
                    StickCase{"HeadingLeftWhileGoingStraightReportsPlus90", -1, 0, 0, 1, 0, 0, 0, 1, 90, 0},
                    StickCase{"HeadingRightWhileGoingRightTurnsFivePercent", 1, 0, 1, 0, 0, 0, -90, 1, 0,
                              0.05 * 90 * kRadians},
                    StickCase{"HeadingLeftWhileGoingLeftTurnsFivePercent", -1, 0, -1, 0, 0, 0, 90, 1, 0,
                              -0.05 * 90 * kRadians},
                    StickCase{"DiagonalWayIsMinus45AndReportsTheTurn", 1, 0, 0.70710678f, 0.70710678f, 0, 0, -45,
                              1, -90, 0}),
    test_support::CaseNameFrom(&StickCase::name));

TEST_F(AnimGraphMovementTest, AtThirtyFramesASecondTheNodeTurnsNineAndThreeQuarterPercent)
{
    CQBehaviourAnimGraphMovementTest* mover = Mover();
    step_.Set(2.0f / 60.0f);
    Input(1, 0, 1, 0);
    Step(mover);
    const double share = 1.0 - 0.95 * 0.95;
    EXPECT_NEAR(YawOfNode(mover->node), share * 90 * kRadians, 1e-4);
    Step(mover);
    const double second = share * 90 * kRadians + share * (90 * kRadians - share * 90 * kRadians);
    EXPECT_NEAR(YawOfNode(mover->node), second, 1e-4) << "the share is of the yaw still remaining";
}

struct EventCase {
    const char* name;
    const char* state;  // null: a state the table does not know
    float way;          // stick 1 up
    bool sprint;
    std::vector<std::string> events;
};
void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.name;
}
class AnimGraphMovementEvents : public AnimGraphMovementTest, public testing::WithParamInterface<EventCase> {};

TEST_P(AnimGraphMovementEvents, TheSpeedStateChoosesTheEventsInOrder)
{
    const EventCase& c = GetParam();
    CQBehaviourAnimGraphMovementTest* mover = Mover();
    if (c.state != nullptr)
        State(mover, c.state);
    else
        State(mover, "Walking");
    test_support::ValueLog().ClearNames();
    Input(0, 0, 0, c.way, c.sprint);
    Step(mover);
    EXPECT_EQ(test_support::ValueLog().NamesSeen(), c.events);
}

INSTANTIATE_TEST_SUITE_P(
    State, AnimGraphMovementEvents,
    testing::Values(EventCase{"BreatheStickUp", "Breathe", 1, false, {"ToMove"}},
                    EventCase{"BreatheStickUpSprinting", "Breathe", 1, true, {"ToSprint", "ToMove"}},
                    EventCase{"BreatheStill", "Breathe", 0, false, {}},
                    EventCase{"MoveStill", "Move", 0, false, {"ToBreathe"}},
                    EventCase{"MoveSprinting", "Move", 1, true, {"ToSprint"}},
                    EventCase{"SprintHeld", "Sprint", 1, true, {}},
                    EventCase{"SprintLetGoStill", "Sprint", 0, false, {"ToBreathe"}},
                    EventCase{"SprintLetGoMoving", "Sprint", 1, false, {"ToMove"}},
                    EventCase{"BreatheToMoveStill", "BreatheToMove", 0, false, {"ToBreathe"}},
                    EventCase{"MoveToBreatheMoving", "MoveToBreathe", 1, false, {"ToMove"}},
                    EventCase{"BreatheToSprintLetGoMoving", "BreatheToSprint", 1, false, {"ToMove"}},
                    EventCase{"SprintToBreatheSprinting", "SprintToBreathe", 0, true, {"ToSprint"}},
                    EventCase{"MoveToSprintLetGoStill", "MoveToSprint", 0, false, {"ToBreathe"}},
                    EventCase{"SprintToMoveStillSprinting", "SprintToMove", 0, true, {"ToSprint", "ToBreathe"}},
                    EventCase{"UnknownStateSendsNothing", nullptr, 1, true, {}}),
    test_support::CaseNameFrom(&EventCase::name));

TEST_F(AnimGraphMovementTest, LettingGoInMoveSendsWhatWasSentTwoUpdatesEarlierUntilBreathing)
{
    CQBehaviourAnimGraphMovementTest* mover = Mover();
    State(mover, "Move");
    const struct {
        const char* state;
        float wayX, wayY;
        double direction, speed;  // sent, by hand
    } frames[] = {
        {"Move", 1, 0, -90, 1},          // going right
        {"Move", 0, 0.5f, 0, 0.5},       // half up
        {"Move", 0, 0, -90, 1},          // let go: the values of two updates earlier
        {"MoveToBreathe", 0, 0, -90, 1}, // held through the transition
        {"MoveToBreathe", 0, 0, -90, 1},
        {"Breathe", 0, 0, 0, 0},         // out of it: nothing held
    };
    for (const auto& frame : frames) {
        State(mover, frame.state);
        Input(0, 0, frame.wayX, frame.wayY);
        Step(mover);
        EXPECT_NEAR(Value(mover, "DirectionF"), frame.direction, kAngleTolerance) << frame.state;
        EXPECT_NEAR(Value(mover, "SpeedD"), frame.speed, 1e-3) << frame.state;
    }
    EXPECT_NEAR(mover->savedAngle, -90, kAngleTolerance);
    EXPECT_NEAR(mover->savedSpeed, 1, 1e-3);
}

TEST_F(AnimGraphMovementTest, BreatheToSprintLetGoSavesStraightOnAtFullSpeed)
{
    CQBehaviourAnimGraphMovementTest* mover = Mover();
    State(mover, "BreatheToSprint");
    test_support::ValueLog().ClearNames();
    Input(0, 0, 1, 0);
    Step(mover);
    EXPECT_EQ(CountOf(test_support::ValueLog().NamesSeen(), "ToMove"), 1);
    EXPECT_EQ(mover->savedAngle, 0.0f);
    EXPECT_EQ(mover->savedSpeed, 1.0f);
    State(mover, "MoveToBreathe");
    Input(0, 0, 0, 0);
    Step(mover);
    EXPECT_NEAR(Value(mover, "DirectionF"), 0, kAngleTolerance);
    EXPECT_NEAR(Value(mover, "SpeedD"), 1, 1e-6) << "the saved sprint speed is sent";
}

TEST_F(AnimGraphMovementTest, TheCameraChannelTogglesBetweenTheCamerasAndTwicePressedReturns)
{
    CQBehaviourCamera* fixed = CameraNode("CameraFixed", 0.0f);
    CQBehaviourCamera* follow = CameraNode("CameraFollow", float(90 * kRadians));
    CQBehaviourAnimGraphMovementTest* mover = Mover();
    ASSERT_EQ(mover->fixedCamera, fixed);
    ASSERT_EQ(mover->followCamera, follow);
    EXPECT_EQ(mover->currentCamera, fixed);

    Input(0, 0, 0, 1);
    pad_->Channel(kCameraToggleChannel)->edgeCode = kEdgePress;
    Step(mover);
    EXPECT_EQ(mover->cameraMode, 1);
    EXPECT_EQ(mover->currentCamera, follow);
    // The next update looks through the follow camera: up on the stick is a quarter turn.
    pad_->Channel(kCameraToggleChannel)->edgeCode = kEdgeNone;
    Step(mover);
    EXPECT_NEAR(Value(mover, "DirectionF"), -90, kAngleTolerance);

    pad_->Channel(kCameraToggleChannel)->edgeCode = kEdgeRepeat;
    Step(mover);
    EXPECT_EQ(mover->cameraMode, 0);
    EXPECT_EQ(mover->currentCamera, fixed);
    pad_->Channel(kCameraToggleChannel)->edgeCode = kEdgeNone;
    Step(mover);
    EXPECT_NEAR(Value(mover, "DirectionF"), 0, kAngleTolerance);
}

TEST_F(AnimGraphMovementTest, WithoutCameraNodesTheToggleFlipsTheModeOnly)
{
    CQBehaviourAnimGraphMovementTest* mover = Mover();
    EXPECT_EQ(mover->currentCamera, nullptr);
    engineCamera_->rotation = YawRotation(float(-90 * kRadians));
    Input(0, 0, 0, 1);
    pad_->Channel(kCameraToggleChannel)->edgeCode = kEdgePress;
    Step(mover);
    EXPECT_EQ(mover->cameraMode, 1);
    EXPECT_EQ(mover->currentCamera, nullptr);
    EXPECT_NEAR(Value(mover, "DirectionF"), 90, kAngleTolerance) << "the engine's camera gives the yaw";
}

struct MissingInputCase {
    const char* name;
    bool named, withBehaviour, withController;
};
void PrintTo(const MissingInputCase& c, std::ostream* os)
{
    *os << c.name;
}
class AnimGraphMovementNoInput : public AnimGraphMovementTest,
                                 public testing::WithParamInterface<MissingInputCase> {};

TEST_P(AnimGraphMovementNoInput, NothingIsSentAndTheValuesAreZero)
{
    const MissingInputCase& c = GetParam();
    CQController* pad = Pad(c.withBehaviour, c.withController);
    if (c.named)
        world_.Name(nodes_.back(), HashName("PlayerController"));
    if (pad != nullptr)
        Input(1, 0, 1, 0, true);
    CQBehaviourAnimGraphMovementTest* mover = Mover(false);
    State(mover, "Breathe");
    test_support::ValueLog().ClearNames();
    Step(mover);
    ExpectGroup(mover, kDirectionNodes, 0, "direction");
    ExpectGroup(mover, kSpeedNodes, 0, "speed");
    ExpectGroup(mover, kOrientationNodes, 0, "turn");
    EXPECT_TRUE(test_support::ValueLog().NamesSeen().empty());
    EXPECT_NEAR(YawOfNode(mover->node), 0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Piece, AnimGraphMovementNoInput,
                         testing::Values(MissingInputCase{"PadNodeNotNamedPlayerController", false, true, true},
                                         MissingInputCase{"NoControllerBehaviour", true, false, false},
                                         MissingInputCase{"NoController", true, true, false}),
                         test_support::CaseNameFrom(&MissingInputCase::name));

TEST_F(AnimGraphMovementTest, BindingGivesTheHeadBonesAndTheSwitchFollowsUpdateAndRefresh)
{
    CQBehaviourAnimGraphMovementTest* mover = Mover();
    const CQAnimGraphInstance& graph = *mover->Graph();
    ASSERT_NE(mover->speedStatesNode, nullptr);
    for (const char* name : {"HeadLookAt", "FootIK"}) {
        const test_support::ValueNodeCalls calls = test_support::NodeCalls(graph, name);
        ASSERT_NE(calls.bones, nullptr) << name;
        ASSERT_EQ(calls.bones->count, 1) << name;
        EXPECT_STREQ(calls.bones->names[0], "Head") << name;
        EXPECT_EQ(calls.lastSwitch, 0) << name << ": switched off at binding";
    }
    mover->OnSectorRefresh();
    EXPECT_EQ(test_support::NodeCalls(graph, "HeadLookAt").lastSwitch, 1);
    EXPECT_EQ(test_support::NodeCalls(graph, "FootIK").lastSwitch, 0) << "only the head is switched by a refresh";
    Step(mover);
    EXPECT_EQ(test_support::NodeCalls(graph, "HeadLookAt").lastSwitch, 0);
    EXPECT_EQ(test_support::NodeCalls(graph, "FootIK").lastSwitch, 0);
    EXPECT_EQ(test_support::NodeCalls(graph, "Walk").switches, 0) << "other nodes are left alone";
}

TEST_F(AnimGraphMovementTest, ALookAtValueWithoutRoomForTheTargetIsNotWrittenPast)
{
    CQWorldNode* ballNode = OwnNode();
    world_.Name(ballNode, HashName("o_stock_KorvexBall"));
    ballNode->TransformField()->SetPosition(Vector3{3.0f, 4.0f, 5.0f, 1.0f});
    CQBehaviourAnimGraphMovementTest* mover = Mover();
    ASSERT_NE(mover->headLookAtValue, nullptr);
    EXPECT_EQ(mover->ball, ballNode);
    // The test's nodes keep a single float: the neighbours' values stay as they were.
    const float footBefore = Value(mover, "FootIK");
    const float sprintBefore = Value(mover, "Sprint");
    mover->OnSectorRefresh();
    EXPECT_EQ(Value(mover, "HeadLookAt"), 0.0f);
    EXPECT_EQ(Value(mover, "FootIK"), footBefore);
    EXPECT_EQ(Value(mover, "Sprint"), sprintBefore);
}

TEST_F(AnimGraphMovementTest, TheHeadLooksAtTheBallAtBindingAndAtEveryRefresh)
{
    CQWorldNode* ballNode = OwnNode();
    world_.Name(ballNode, HashName("o_stock_KorvexBall"));
    ballNode->TransformField()->SetPosition(Vector3{3.0f, 4.0f, 5.0f, 1.0f});
    CQBehaviourAnimGraphMovementTest* mover = Mover(true, false, kLookingGraphHash);
    ASSERT_NE(mover->headLookAtValue, nullptr);
    const float* target = mover->headLookAtValue + 4;
    EXPECT_EQ(target[0], 3.0f);
    EXPECT_EQ(target[1], 4.0f);
    EXPECT_EQ(target[2], 5.0f);
    ballNode->TransformField()->SetPosition(Vector3{-7.0f, 0.5f, 2.0f, 1.0f});
    mover->OnSectorRefresh();
    EXPECT_EQ(target[0], -7.0f);
    EXPECT_EQ(target[1], 0.5f);
    EXPECT_EQ(target[2], 2.0f);
    EXPECT_EQ(mover->headLookAtValue[0], 0.0f) << "the first vector is not the target";
}

TEST_F(AnimGraphMovementTest, WithoutABallTheTargetStays)
{
    CQBehaviourAnimGraphMovementTest* mover = Mover(true, false, kLookingGraphHash);
    ASSERT_NE(mover->headLookAtValue, nullptr);
    EXPECT_EQ(mover->ball, nullptr);
    mover->headLookAtValue[4] = 9.0f;
    mover->OnSectorRefresh();
    EXPECT_EQ(mover->headLookAtValue[4], 9.0f);
    EXPECT_EQ(test_support::NodeCalls(*mover->Graph(), "HeadLookAt").lastSwitch, 1) << "switched all the same";
}

TEST_F(AnimGraphMovementTest, StoppingResetsTheMovementAndTheNextBuildBindsAgain)
{
    CQBehaviourCamera* fixed = CameraNode("CameraFixed", 0.0f);
    CQBehaviourAnimGraphMovementTest* mover = Mover();
    Input(0, 0, 1, 0);
    pad_->Channel(kCameraToggleChannel)->edgeCode = kEdgePress;
    Step(mover);
    EXPECT_EQ(mover->cameraMode, 1);
    ModelOf(mover)->Unload();
    EXPECT_EQ(mover->cameraMode, 0);
    EXPECT_EQ(mover->angle, 0.0f);
    EXPECT_EQ(mover->speed, 0.0f);
    EXPECT_EQ(mover->directionValues[0], nullptr);
    EXPECT_EQ(mover->speedStatesNode, nullptr);
    EXPECT_EQ(mover->fixedCamera, nullptr);
    ModelOf(mover)->Load();
    EXPECT_NE(mover->directionValues[5], nullptr);
    EXPECT_NE(mover->orientationValues[3], nullptr);
    EXPECT_EQ(mover->currentCamera, fixed);
    EXPECT_EQ(Value(mover, "DirectionF"), 0.0f) << "cleared at binding";
}

TEST_F(AnimGraphMovementTest, TheClassAnswersForItsBases)
{
    CQBehaviourAnimGraphMovementTest* mover = Mover();
    EXPECT_TRUE(mover->IsA(HashName("CQBehaviourAnimGraphMovementTest")));
    EXPECT_TRUE(mover->IsA(HashName("CQBehaviourAnimGraphCharacter")));
    EXPECT_TRUE(mover->IsA(HashName("CQBehaviourProp")));
    EXPECT_FALSE(mover->IsA(HashName("CQBehaviourAnimGraphCharacterSimple")));
    EXPECT_FALSE(mover->AllowsKindBehaviour());
    EXPECT_EQ(mover->kind, kBehaviourKindProp);
}

// The model's root displacement and step, as the animation layer would report them.
class RootMotionAnimation : public PlayerAnimationPort {
public:
    RootMotionAnimation() : previous_(SetPlayerAnimationPort(this)) {}
    ~RootMotionAnimation() override { SetPlayerAnimationPort(previous_); }
    bool RootMotion(CQActorInstance*, Vector3* displacement, float* step) override
    {
        *displacement = moved;
        *step = sixtieths;
        return reports;
    }
    bool reports = true;
    Vector3 moved{0.0f, 0.0f, 0.0f, 1.0f};
    float sixtieths = 1.0f;

private:
    PlayerAnimationPort* previous_;
};

struct RootMotionCase {
    const char* name;
    bool reports;
    float sixtieths;
    bool physics;          // a character whose physics exists
    uint16_t moving;       // 0: a plain transform, else MovingTransform flags (kTransformMoving added)
    Vector3 velocity;      // expected, by hand: displacement x 60 / step (per second)
    bool characterMoved;   // the character was handed the velocity
    Vector3 perSixtieth;   // expected transform velocity: velocity / 60
};
void PrintTo(const RootMotionCase& c, std::ostream* os)
{
    *os << c.name;
}
class AnimGraphMovementRoot : public AnimGraphMovementTest, public testing::WithParamInterface<RootMotionCase> {};

TEST_P(AnimGraphMovementRoot, TheRootMotionMovesTheCharacterOrTheTransform)
{
    const RootMotionCase& c = GetParam();
    RootMotionAnimation animation;
    animation.reports = c.reports;
    animation.sixtieths = c.sixtieths;
    animation.moved = {1.0f, 2.0f, 3.0f, 1.0f};
    CQBehaviourAnimGraphMovementTest* mover = Mover(true, c.physics);
    if (c.moving != 0) {
        auto* transform = new MovingTransform(c.moving);
        mover->node->SetTransform(transform, 0);
        transform->Release(0);
    }
    SimulationObjectBase* object = nullptr;
    if (c.physics) {
        object = Simulate(mover->node);
        physics_.objects[object].physics = true;
        mover->Notify(&world_, 9);
        ASSERT_NE(physics_.objects[object].character, nullptr);
    }
    Input(0, 0, 0, 0);
    Step(mover);
    if (c.physics) {
        const auto& moves = physics_.CharacterOf(object).moves;
        ASSERT_EQ(moves.size(), c.characterMoved ? 1u : 0u);
        if (c.characterMoved) {
            EXPECT_FLOAT_EQ(moves[0].x, c.velocity.x);
            EXPECT_FLOAT_EQ(moves[0].y, c.velocity.y);
            EXPECT_FLOAT_EQ(moves[0].z, c.velocity.z);
        }
    }
    if (c.moving != 0) {
        const Vector3& v = static_cast<MovingTransform*>(mover->node->TransformField())->positionA;
        EXPECT_NEAR(v.x, c.perSixtieth.x, 1e-5);
        EXPECT_NEAR(v.y, c.perSixtieth.y, 1e-5);
        EXPECT_NEAR(v.z, c.perSixtieth.z, 1e-5);
    }
}

// Displacement (1, 2, 3) over the step: x 60 / step per second, and that / 60 per 60th.
INSTANTIATE_TEST_SUITE_P(
    Motion, AnimGraphMovementRoot,
    testing::Values(
        RootMotionCase{"HalfASixtiethToTheCharacter", true, 0.5f, true, 0, {120, 240, 360, 1}, true, {}},
        RootMotionCase{"NoReportGivesTheCharacterNothingToDo", false, 1.0f, true, 0, {0, 0, 0, 1}, true, {}},
        RootMotionCase{"AZeroStepGivesTheCharacterNothingToDo", true, 0.0f, true, 0, {0, 0, 0, 1}, true, {}},
        RootMotionCase{"TwoSixtiethsToAMovingTransform", true, 2.0f, false, kTransformMoving, {}, false,
                  {0.5f, 1.0f, 1.5f, 0}},
        RootMotionCase{"ATransformMovingByItselfIsLeftAlone", true, 2.0f, false,
                  uint16_t(kTransformMoving | kMovingIntegrateAlways), {}, false, {0, 0, 0, 0}}),
    test_support::CaseNameFrom(&RootMotionCase::name));

} // namespace
