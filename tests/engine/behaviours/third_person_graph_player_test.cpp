// The anim-graph third-person player on a real anim graph instance: binding the graph's named
// nodes, the MoveSpeed weights from the smoothed speed, walk and run starting on the shared
// phase, idle variants drawn from the engine's generator every 5 s, the state rules that send
// "Jump", "Land", "EndJump", "EndLand", "Throw" and "UseObject", the thrown ball's launch, the
// ceiling mark of the contact callback, the jump speed from the world's downward gravity, and
// every missing piece meaning no input or no effect.

#include "engine/behaviours/third_person_graph_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "anim_graph_fixture.h"
#include "engine/animation/playback/anim_graph_instance.h"
#include "engine/collision/contact.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/world/sim_actor_motion.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_contact.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "support/case_names.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"
#include "support/test_world.h"
#include "support/value_designer_nodes.h"

namespace {

using namespace anim_graph_test;
using Player = CQBehaviourPlayer3rdPersonGraph;
using stock_test::kKeyJumpHeight;
using stock_test::kKeyMaxSpeed;

constexpr char kSettingsClass[] = "KorvexRobot3rdPersonByGraph";

constexpr uint32_t kPlayerGraphHash = 0x96A9C020;
constexpr uint32_t kPlayerLayerHash = 0x1A7EC020;
constexpr uint32_t kTopless = 0x96A9C021;
constexpr uint32_t kToplessLayer = 0x1A7EC021;
constexpr uint32_t kLandless = 0x96A9C022;
constexpr uint32_t kLandlessLayer = 0x1A7EC022;
constexpr uint32_t kFootless = 0x96A9C023;
constexpr uint32_t kFootlessLayer = 0x1A7EC023;

constexpr float kMaxSpeed = 300.0f;
constexpr float kWalkSeconds = 1.2f;
constexpr float kRunSeconds = 0.6f;
constexpr double kTolerance = 1e-4;
constexpr int kUseChannel = 6;
constexpr int kOtherUseChannel = 8;
constexpr int kJumpChannel = 7;
constexpr uint32_t kUnnamedPad = 0x0BAD0BAD;
constexpr int32_t kAttachments = 4;

const char* const kPlayerNodeNames[] = {"TopLevel",  "MoveAndLook", "Movement", "Turn",     "MoveSpeed",
                                        "Idle",      "Walk",        "Run",      "Look",     "LookUp",
                                        "LookDown",  "LookLeft",    "LookRight", "JumpSequence", "Jump",
                                        "Land",      "Object",      "FootIK",   "ObjectRef"};

// Every node hangs below "root"; Walk, Run and JumpSequence have room for their third word.
std::vector<uint8_t> PlayerLayer(uint32_t resourceId, const char* leaveOut)
{
    test_support::AnimGraphDataWriter writer;
    writer.ResourceId(resourceId);
    std::vector<const char*> names;
    for (const char* name : kPlayerNodeNames)
        if (leaveOut == nullptr || std::strcmp(name, leaveOut) != 0)
            names.push_back(name);
    std::vector<int32_t> children;
    for (int32_t i = 0; i < int32_t(names.size()); ++i)
        children.push_back(2 + i);
    writer.Node(GraphNode(0x10, "graph", {1})).Node(GraphNode(0x11, "root", children));
    for (int32_t i = 0; i < int32_t(names.size()); ++i) {
        test_support::GraphNodeDesc node = GraphNode(0x40 + uint32_t(i), names[i], {});
        if (std::strcmp(names[i], "Walk") == 0 || std::strcmp(names[i], "Run") == 0 ||
            std::strcmp(names[i], "JumpSequence") == 0)
            node.typeHash = test_support::WideValueNodeHash();
        writer.Node(node);
    }
    return writer.Bytes();
}

int32_t IntOf(const float* block)
{
    int32_t v = 0;
    std::memcpy(&v, block, sizeof v);
    return v;
}

uint32_t ThirdWord(const float* block)
{
    uint32_t v = 0;
    std::memcpy(&v, block + 2, sizeof v);
    return v;
}

float ThirdFloat(const float* block)
{
    return block[2];
}

// The engine's generator as written down: x <- x * 214013 + 2531011, bits 16-30 over 32767.
float NextDraw(uint32_t* x)
{
    *x = *x * 214013u + 2531011u;
    return float((*x >> 16) & 0x7FFFu) / 32767.0f;
}

class GraphPlayerTest : public AnimGraphTest {
protected:
    GraphPlayerTest()
    {
        RegisterThirdPersonGraphPlayer();
        world_.CreateAttachmentPool(kAttachments);
        resources_->Add(kPlayerLayerHash, PlayerLayer(kPlayerLayerHash, nullptr));
        resources_->Add(kPlayerGraphHash, test_support::ValueGraph(kPlayerLayerHash));
        resources_->Add(kToplessLayer, PlayerLayer(kToplessLayer, "TopLevel"));
        resources_->Add(kTopless, test_support::ValueGraph(kToplessLayer));
        resources_->Add(kLandlessLayer, PlayerLayer(kLandlessLayer, "Land"));
        resources_->Add(kLandless, test_support::ValueGraph(kLandlessLayer));
        resources_->Add(kFootlessLayer, PlayerLayer(kFootlessLayer, "FootIK"));
        resources_->Add(kFootless, test_support::ValueGraph(kFootlessLayer));
        test_support::ValueLog().SetClipLength("Walk", kWalkSeconds);
        test_support::ValueLog().SetClipLength("Run", kRunSeconds);
    }
    ~GraphPlayerTest() override { bkRandomSeed = savedSeed_; }

    struct Options {
        bool pad = true;
        bool physics = true;
        bool character = true;
        bool ball = true;
        uint32_t graph = kPlayerGraphHash;
    };
    // A loaded player, its graph bound, on a node at the origin.
    Player* Make(const Options& o)
    {
        Pad();
        if (o.ball) {
            ball_ = OwnNode();
            world_.Name(ball_, HashName(Player::kBallName));
            ballObject_ = Simulate(ball_);
            ballBody_ = physics_.NewBody();
            auto& b = physics_.objects[ballObject_];
            b.physics = true;
            b.mode = kSimObjectModeBody;
            b.body = ballBody_;
            b.firstBody = ballBody_;
        }
        node_ = OwnNode();
        CQEntityClass* settings = Settings(kSettingsClass);
        Put(settings, kKeyAnimGraph, o.graph);
        // A pad nobody names: its presses reach nothing.
        if (!o.pad)
            Put(settings, stock_test::kKeyController, NodeValue{kUnnamedPad, 0, nullptr});
        Put(settings, kKeyMaxSpeed, kMaxSpeed);
        Put(settings, kKeyJumpHeight, 100.0f);
        auto* player = Attach<Player>(node_, settings);
        if (o.physics) {
            object_ = Simulate(node_);
            body_ = physics_.NewBody();
            auto& r = physics_.objects[object_];
            r.physics = true;
            r.mode = kSimObjectModeBody;
            r.body = body_;
            r.firstBody = body_;
            r.makesCharacter = o.character;
            player->Notify(&world_, 9);
            character_ = r.character;
        }
        player->model = NewModel(node_);
        // What CreateModel does with a model the prop has made.
        player->model->AddCallback(&player->modelCallback, &Player::OnModelEvent, reinterpret_cast<uintptr_t>(player));
        ModelOf(player)->Load();
        return player;
    }
    // One frame step, then one update of the graph, which hands the root the names posted.
    static void Step(Player* player)
    {
        test_support::ValueLog().ClearNames();
        player->OnSectorUpdate();
        if (CQAnimGraphInstance* graph = player->Graph()) {
            graph->PreUpdate();
            graph->Update(1.0f / 60.0f);
        }
    }
    void MoveBy(float dx, float dz)
    {
        Transform* t = node_->TransformField();
        t->position.x += dx;
        t->position.z += dz;
    }
    void States(Player* player, const char* top, const char* movement, const char* object, const char* jump)
    {
        auto set = [&](const char* node, const char* state) {
            ASSERT_TRUE(test_support::SetNodeState(*player->Graph(), node, state != nullptr ? HashName(state) : 0));
        };
        set("TopLevel", top);
        set("Movement", movement);
        set("Object", object);
        set("JumpSequence", jump);
    }
    // Channel state words of this update.
    void Press(int channel, int32_t edge)
    {
        pad_->Channel(channel)->edgeCode = edge;
        pad_->Channel(channel)->value = edge != kEdgeNone ? 1 : 0;
    }
    static void WriteIdle(Player* player, int32_t variant) { std::memcpy(player->idleParam, &variant, sizeof variant); }
    float Weight(Player* player, int input) const
    {
        return test_support::NodeCalls(*player->Graph(), "MoveSpeed").weights[input];
    }
    static std::vector<std::string> Events() { return test_support::ValueLog().NamesSeen(); }

    uint32_t savedSeed_ = bkRandomSeed;
    test_support::ScopedTimeDelta step_{1.0f / 60.0f};
    CQWorldNode* node_ = nullptr;
    CQWorldNode* ball_ = nullptr;
    SimulationObjectBase* object_ = nullptr;
    SimulationObjectBase* ballObject_ = nullptr;
    SimActor* body_ = nullptr;
    SimActor* ballBody_ = nullptr;
    SimCharacter* character_ = nullptr;
};

// ---- binding ----

TEST_F(GraphPlayerTest, BindingFindsTheNamedNodesAndStartsTheIdleClock)
{
    Player* player = Make({});
    ASSERT_TRUE(player->Graph() != nullptr && player->Graph()->Running());
    EXPECT_EQ(player->graphBound, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(player->moveSpeedWeights[i], nullptr) << i;
    EXPECT_NE(player->jumpParam, nullptr);
    EXPECT_NE(player->landParam, nullptr);
    EXPECT_NE(player->idleParam, nullptr);
    EXPECT_NE(player->jumpSequenceNode, nullptr);
    EXPECT_NE(player->movementNode, nullptr);
    EXPECT_NE(player->objectNode, nullptr);
    EXPECT_FLOAT_EQ(player->walkLength, kWalkSeconds);
    EXPECT_FLOAT_EQ(player->runLength, kRunSeconds);
    const test_support::ValueNodeCalls foot = test_support::NodeCalls(*player->Graph(), "FootIK");
    ASSERT_NE(foot.bones, nullptr);
    ASSERT_EQ(foot.bones->count, 2);
    EXPECT_STREQ(foot.bones->names[0], "RToes");
    EXPECT_STREQ(foot.bones->names[1], "LToes");
    EXPECT_EQ(player->Ball(), ball_);
    EXPECT_EQ(player->handHash, HashName("RWrist"));
    EXPECT_EQ(player->holding, 0);
    EXPECT_FLOAT_EQ(player->idleTimer, 5.0f);
    EXPECT_FLOAT_EQ(player->idleThresholds[0], 0.6f);
    EXPECT_FLOAT_EQ(player->idleThresholds[1], 0.8f);
    EXPECT_FLOAT_EQ(player->previousStep, 1.0f);
    EXPECT_TRUE(player->IsA(HashName("CQBehaviourPlayer3rdPersonGraph")));
    EXPECT_TRUE(player->IsA(HashName("CQBehaviourPlayer3rdPerson")));
    EXPECT_TRUE(player->IsA(HashName("CQBehaviourProp")));
    EXPECT_EQ(player->kind, kBehaviourKindProp);
}

TEST_F(GraphPlayerTest, TheFirstModelMadeListensForTheGraphAndALaterOneDoesNot)
{
    node_ = OwnNode();
    CQEntityClass* settings = Settings(kSettingsClass);
    Put(settings, kKeyAnimGraph, kPlayerGraphHash);
    auto* player = Attach<Player>(node_, settings);
    player->modelKind = kInstanceKindPlayback;
    player->slotCount = 1;
    CQActorInstance* made = player->CreateModel(0, "hero");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->callbacks, &player->modelCallback);
    EXPECT_EQ(player->modelCallback.function, &Player::OnModelEvent);
    CQActorInstance* second = player->CreateModel(0, "lightmap");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->callbacks, nullptr);
    EXPECT_EQ(made->callbacks->next, nullptr) << "linked once";
    made->RemoveCallback(&player->modelCallback, 0);
    made->Release();
    second->Release();
}

TEST_F(GraphPlayerTest, UnloadingStopsTheGraphAndClearsTheBindingAndTheNextLoadBindsAgain)
{
    Player* player = Make({});
    ModelOf(player)->Unload();
    EXPECT_FALSE(player->Graph()->Running());
    EXPECT_EQ(player->graphBound, 0);
    EXPECT_EQ(player->topLevelNode, nullptr);
    EXPECT_EQ(player->landParam, nullptr);
    EXPECT_EQ(player->Ball(), nullptr);
    EXPECT_EQ(player->idleTimer, 0.0f);
    EXPECT_EQ(player->speedBlend.Count(), 0);
    Step(player);  // unbound: nothing is written, nothing breaks
    ModelOf(player)->Load();
    EXPECT_TRUE(player->Graph()->Running());
    EXPECT_EQ(player->graphBound, 1);
    EXPECT_EQ(player->speedBlend.Count(), 3);
    EXPECT_EQ(player->Ball(), ball_);
}

TEST_F(GraphPlayerTest, AGraphWithoutTopLevelIsStoppedOnUnloadingToo)
{
    Options o;
    o.graph = kTopless;
    Player* player = Make(o);
    ASSERT_TRUE(player->Graph()->Running());
    EXPECT_EQ(player->graphBound, 0);
    ModelOf(player)->Unload();
    EXPECT_FALSE(player->Graph()->Running());
}

// ---- speed, weights and phase ----

// Frames at one 60th moving at full speed, then standing: m by hand from the smoother
// (0.005, 0.11, 0.315, 0.62, 1, then 1 held, 0.995, 0.89, 0.685, 0.38, 0) and the blend.
TEST_F(GraphPlayerTest, MoveSpeedWeightsFollowTheSmoothedSpeedUpAndDown)
{
    Player* player = Make({});
    const float full = kMaxSpeed / 60.0f;  // a frame's move at top speed
    const struct {
        float move;
        float idle, walk, run;
    } frames[] = {
        {full, -1, -1, -1},              // m = 0.005: on the snap threshold, not checked
        {full, 0.78f, 0.22f, 0.0f},      // 0.11
        {full, 0.37f, 0.63f, 0.0f},      // 0.315
        {full, 0.0f, 0.76f, 0.24f},      // 0.62
        {full, 0.0f, 0.0f, 1.0f},        // 1
        {full, 0.0f, 0.0f, 1.0f},        // 1 held
        {0.0f, -1, -1, -1},              // 0.995: on the snap threshold, not checked
        {0.0f, 0.0f, 0.22f, 0.78f},      // 0.89
        {0.0f, 0.0f, 0.63f, 0.37f},      // 0.685
        {0.0f, 0.24f, 0.76f, 0.0f},      // 0.38
        {0.0f, 1.0f, 0.0f, 0.0f},        // 0
    };
    int n = 0;
    for (const auto& f : frames) {
        MoveBy(f.move, 0.0f);
        Step(player);
        ++n;
        if (f.idle < 0.0f)
            continue;
        EXPECT_NEAR(Weight(player, 0), f.idle, kTolerance) << "frame " << n;
        EXPECT_NEAR(Weight(player, 1), f.walk, kTolerance) << "frame " << n;
        EXPECT_NEAR(Weight(player, 2), f.run, kTolerance) << "frame " << n;
    }
}

struct ShareCase {
    const char* name;
    float dx, dz;  // the frame's move
    float jump;    // Jump value when jumping in that frame: 1 beyond half speed
};
void PrintTo(const ShareCase& c, std::ostream* os)
{
    *os << c.name;
}
class GraphPlayerShare : public GraphPlayerTest, public testing::WithParamInterface<ShareCase> {};

TEST_P(GraphPlayerShare, AJumpIsFarOnlyBeyondHalfTheTopSpeed)
{
    const ShareCase& c = GetParam();
    Player* player = Make({});
    States(player, "Movement", "MoveAndLook", nullptr, nullptr);
    physics_.Of(character_).onGround = 1;
    Press(kJumpChannel, kEdgePress);
    MoveBy(c.dx, c.dz);
    Step(player);
    EXPECT_EQ(Events(), std::vector<std::string>{"Jump"});
    EXPECT_EQ(IntOf(player->jumpParam), int32_t(c.jump));
}

// Top speed 300 a second: 5 units a 60th is full speed; the measure is across the ground.
INSTANTIATE_TEST_SUITE_P(
    Speed, GraphPlayerShare,
    testing::Values(ShareCase{"StandingJumpsNear", 0.0f, 0.0f, 0.0f}, ShareCase{"FullSpeedJumpsFar", 5.0f, 0.0f, 1.0f},
                    ShareCase{"DiagonalFullSpeedJumpsFar", 3.0f, 4.0f, 1.0f},
                    ShareCase{"HalfSpeedJumpsNear", 0.0f, 2.5f, 0.0f},
                    ShareCase{"JustOverHalfJumpsFar", 2.6f, 0.0f, 1.0f},
                    ShareCase{"BeyondTopSpeedCountsAsFull", 50.0f, 0.0f, 1.0f}),
    test_support::CaseNameFrom(&ShareCase::name));

// At two 60ths a frame: m = 0.01, 0.22, 0.63; the walk cycle (1.2 s) alone advances the phase
// by 2 / (2 x 72) until the run weight rises, then L = 0.26 x 0.6 + 0.74 x 1.2 = 1.044 s.
TEST_F(GraphPlayerTest, WalkAndRunTakeTheSharedPhaseWhenTheirWeightRisesFromZero)
{
    test_support::ScopedTimeDelta twoSixtieths(2.0f / 60.0f);
    Player* player = Make({});
    const double walkStep = 1.0 / 72.0;
    MoveBy(5.0f, 0.0f);  // full speed over the binding's step of one 60th
    Step(player);
    EXPECT_NEAR(ThirdFloat(player->walkParam), walkStep, kTolerance);
    EXPECT_EQ(ThirdFloat(player->runParam), 0.0f);
    EXPECT_NEAR(test_support::NodeCalls(*player->Graph(), "Walk").lastPhase, walkStep, kTolerance);
    EXPECT_NEAR(test_support::NodeCalls(*player->Graph(), "Run").lastPhase, walkStep, kTolerance);

    MoveBy(10.0f, 0.0f);
    Step(player);  // walk already playing: its word stays
    EXPECT_NEAR(ThirdFloat(player->walkParam), walkStep, kTolerance);
    EXPECT_EQ(ThirdFloat(player->runParam), 0.0f);

    MoveBy(10.0f, 0.0f);
    Step(player);  // the run starts
    const double phase = 2.0 * walkStep + 1.0 / (60.0 * (0.26 * 0.6 + 0.74 * 1.2));
    EXPECT_NEAR(player->phase.Phase(), phase, kTolerance);
    EXPECT_NEAR(ThirdFloat(player->runParam), phase, kTolerance);
    EXPECT_NEAR(ThirdFloat(player->walkParam), walkStep, kTolerance);
    EXPECT_NEAR(test_support::NodeCalls(*player->Graph(), "Run").lastPhase, phase, kTolerance);
}

// ---- idle variants ----

struct IdleCase {
    const char* name;
    uint32_t seed;
};
void PrintTo(const IdleCase& c, std::ostream* os)
{
    *os << c.name;
}
class GraphPlayerIdle : public GraphPlayerTest, public testing::WithParamInterface<IdleCase> {};

TEST_P(GraphPlayerIdle, AfterFiveSecondsAVariantIsDrawnFromTheSharedGenerator)
{
    const IdleCase& c = GetParam();
    test_support::ScopedTimeDelta halfSecond(0.5f);
    Player* player = Make({});
    bkRandomSeed = c.seed;
    uint32_t x = c.seed;
    const float r = NextDraw(&x);
    const int32_t expected = r < 0.6f ? 0 : (r < 0.8f ? 1 : 2);
    WriteIdle(player, -1);
    for (int i = 0; i < 9; ++i)
        Step(player);
    EXPECT_EQ(IntOf(player->idleParam), -1) << "drawn before 5 s";
    EXPECT_EQ(bkRandomSeed, c.seed);
    Step(player);
    EXPECT_EQ(IntOf(player->idleParam), expected) << "r = " << r;
    EXPECT_EQ(bkRandomSeed, x);
    EXPECT_FLOAT_EQ(player->idleTimer, 5.0f);
}

INSTANTIATE_TEST_SUITE_P(Draw, GraphPlayerIdle,
                         testing::Values(IdleCase{"FourTenthsGivesTheFirst", 0x1007},
                                         IdleCase{"SixtyThreeHundredthsGivesTheSecond", 0x4007},
                                         IdleCase{"EightyTwoHundredthsGivesTheThird", 0x2007}),
                         test_support::CaseNameFrom(&IdleCase::name));

TEST_F(GraphPlayerTest, IdleVariantsComeSixTwoAndTwoTenthsOfTheTime)
{
    test_support::ScopedTimeDelta fiveSeconds(5.0f);
    Player* player = Make({});
    bkRandomSeed = 12345;
    int counts[3] = {};
    constexpr int kDraws = 3000;
    for (int i = 0; i < kDraws; ++i) {
        player->OnSectorUpdate();
        const int32_t v = IntOf(player->idleParam);
        ASSERT_TRUE(v >= 0 && v <= 2) << v;
        ++counts[v];
    }
    EXPECT_NEAR(counts[0] / double(kDraws), 0.6, 0.03);
    EXPECT_NEAR(counts[1] / double(kDraws), 0.2, 0.03);
    EXPECT_NEAR(counts[2] / double(kDraws), 0.2, 0.03);
}

// ---- the state rules ----

struct RuleCase {
    const char* name;
    const char* top;
    const char* movement;
    const char* object;
    const char* jump;
    int32_t jumpEdge;  // channel 7's state word
    int32_t useEdge;   // channel 6's
    int32_t onGround;
    uint32_t characterFlags;
    uint32_t bodyState;
    bool support;
    float vy;
    bool ceiling;
    bool landChanged;  // the graph set Land since the last update
    std::vector<std::string> events;
    const char* sequenceState;  // JumpSequence's third word afterwards (null: untouched)
};
void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}
class GraphPlayerRules : public GraphPlayerTest, public testing::WithParamInterface<RuleCase> {};

TEST_P(GraphPlayerRules, TheGraphsStatesChooseTheRulesAndTheFirstThatActsEndsTheRow)
{
    const RuleCase& c = GetParam();
    Player* player = Make({});
    States(player, c.top, c.movement, c.object, c.jump);
    Press(kJumpChannel, c.jumpEdge);
    Press(kUseChannel, c.useEdge);
    auto& character = physics_.Of(character_);
    character.onGround = c.onGround;
    character.flags = c.characterFlags;
    physics_.bodies[body_].state = c.bodyState;
    physics_.bodies[body_].hasSupport = c.support;
    physics_.bodies[body_].velocity = {0.0f, c.vy, 0.0f, 1.0f};
    player->hitCeiling = c.ceiling ? 1 : 0;
    if (c.landChanged) {
        const int32_t one = 1;
        std::memcpy(player->landParam, &one, sizeof one);
    }
    player->idleTimer = 2.0f;
    Step(player);

    EXPECT_EQ(Events(), c.events);
    const bool jumped = !c.events.empty() && c.events[0] == "Jump" && c.sequenceState != nullptr &&
                        std::strcmp(c.sequenceState, "Jump") == 0;
    // sqrt(1 x 980 x 100 x 2) straight up, added to what the character keeps, not stored.
    ASSERT_EQ(character.velocities.size(), jumped ? 1u : 0u);
    if (jumped) {
        EXPECT_NEAR(character.velocities[0].velocity.y, std::sqrt(196000.0), 1e-2);
        EXPECT_EQ(character.velocities[0].add, 1);
        EXPECT_EQ(character.velocities[0].store, 0);
    }
    EXPECT_EQ(ThirdWord(player->jumpSequenceParam), c.sequenceState != nullptr ? HashName(c.sequenceState) : 0u);
    const bool variantReset = !c.events.empty() && (c.events[0] == "Throw" || c.events[0] == "EndLand");
    EXPECT_FLOAT_EQ(player->idleTimer, variantReset ? 5.0f : 2.0f - 1.0f / 60.0f);
    EXPECT_EQ(IntOf(player->landParam), 0) << "Land is cleared every update";
    EXPECT_EQ(player->hitCeiling, 0) << "the mark lasts one update";
}

const RuleCase kRuleCases[] = {
    {"MoveAndLookPressOnGroundJumps", "Movement", "MoveAndLook", nullptr, nullptr, kEdgePress, 0, 1, 0, 0, false, 0.0f,
     false, false, {"Jump"}, "Jump"},
    {"MoveAndLookHeldJumpDoesNothing", "Movement", "MoveAndLook", nullptr, nullptr, kEdgeRepeat, 0, 1, 0, 0, false,
     0.0f, false, false, {}, nullptr},
    {"MoveAndLookFlaggedBodyCountsAsGround", "Movement", "MoveAndLook", nullptr, nullptr, kEdgePress, 0, 0, 0, 0x1,
     false, 0.0f, false, false, {"Jump"}, "Jump"},
    {"MoveAndLookNoJumpOffTheGround", "Movement", "MoveAndLook", nullptr, nullptr, kEdgePress, 0, 0, 0, 0, false,
     0.0f, false, false, {}, nullptr},
    {"MoveAndLookNoJumpWhileJumping", "Movement", "MoveAndLook", nullptr, nullptr, kEdgePress, 0, 1, 0x20, 0, false,
     0.0f, false, false, {}, nullptr},
    {"MoveAndLookFallingFastGoesInAir", "Movement", "MoveAndLook", nullptr, nullptr, 0, 0, 0, 0, 0, false, -150.0f,
     false, false, {"Jump"}, "InAir"},
    {"MoveAndLookFallingAtAHundredIsNoFall", "Movement", "MoveAndLook", nullptr, nullptr, 0, 0, 0, 0, 0, false,
     -100.0f, false, false, {}, nullptr},
    {"MoveAndLookFallingOnGroundIsNoFall", "Movement", "MoveAndLook", nullptr, nullptr, 0, 0, 1, 0, 0, false, -500.0f,
     false, false, {}, nullptr},
    {"MoveAndLookUsePicksUp", "Movement", "MoveAndLook", nullptr, nullptr, 0, kEdgePress, 1, 0, 0, false, 0.0f, false,
     false, {"UseObject"}, nullptr},
    {"MoveAndLookJumpComesBeforeUse", "Movement", "MoveAndLook", nullptr, nullptr, kEdgePress, kEdgePress, 1, 0, 0,
     false, 0.0f, false, false, {"Jump"}, "Jump"},
    {"CarryUseThrows", "Movement", "Object", "Carry", nullptr, 0, kEdgePress, 1, 0, 0, false, 0.0f, false, false,
     {"Throw"}, nullptr},
    {"CarryFallingComesBeforeThrow", "Movement", "Object", "Carry", nullptr, 0, kEdgePress, 0, 0, 0, false, -200.0f,
     false, false, {"Jump"}, "InAir"},
    {"CarryJumpDoesNothing", "Movement", "Object", "Carry", nullptr, kEdgePress, 0, 1, 0, 0, false, 0.0f, false, false,
     {}, nullptr},
    {"ThrowingUseDoesNothing", "Movement", "Object", "Throw", nullptr, 0, kEdgePress, 1, 0, 0, false, 0.0f, false,
     false, {}, nullptr},
    {"ThrowingFallingGoesInAir", "Movement", "Object", "Throw", nullptr, 0, 0, 0, 0, 0, false, -101.0f, false, false,
     {"Jump"}, "InAir"},
    {"JumpWithSupportLands", "JumpSequence", nullptr, nullptr, "Jump", 0, 0, 0, 0, 0, true, 0.0f, true, false,
     {"Land"}, nullptr},
    {"JumpIntoACeilingEndsTheJump", "JumpSequence", nullptr, nullptr, "Jump", 0, 0, 0, 0, 0, false, 0.0f, true, false,
     {"EndJump"}, nullptr},
    {"JumpInTheOpenSendsNothing", "JumpSequence", nullptr, nullptr, "Jump", kEdgePress, 0, 1, 0, 0, false, 0.0f,
     false, false, {}, nullptr},
    {"InAirFlaggedBodyLands", "JumpSequence", nullptr, nullptr, "InAir", 0, 0, 0, 0, 0x1, false, 0.0f, false, false,
     {"Land"}, nullptr},
    {"InAirCeilingSendsNothing", "JumpSequence", nullptr, nullptr, "InAir", 0, 0, 0, 0, 0, false, 0.0f, true, false,
     {}, nullptr},
    {"LandingJumpsAgainOnAPress", "JumpSequence", nullptr, nullptr, "Land", kEdgePress, 0, 1, 0, 0, false, 0.0f, false,
     true, {"Jump"}, "Jump"},
    {"LandingEndsWhenTheGraphSetsLand", "JumpSequence", nullptr, nullptr, "Land", 0, 0, 1, 0, 0, false, 0.0f, false,
     true, {"EndLand"}, nullptr},
    {"LandingWaitsWhileLandIsUnchanged", "JumpSequence", nullptr, nullptr, "Land", 0, 0, 1, 0, 0, false, 0.0f, false,
     false, {}, nullptr},
    {"AnUnknownTopStateSendsNothing", "Dancing", "MoveAndLook", nullptr, "Jump", kEdgePress, kEdgePress, 1, 0, 0,
     true, -500.0f, true, true, {}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(State, GraphPlayerRules, testing::ValuesIn(kRuleCases),
                         test_support::CaseNameFrom(&RuleCase::name));

TEST_F(GraphPlayerTest, EitherUseChannelThrows)
{
    Player* player = Make({});
    States(player, "Movement", "Object", "Carry", nullptr);
    Press(kOtherUseChannel, kEdgeRepeat);
    Step(player);
    EXPECT_EQ(Events(), std::vector<std::string>{"Throw"});
    EXPECT_EQ(IntOf(player->idleParam), 0);
}

// ---- the ball ----

TEST_F(GraphPlayerTest, UsingTheBallAttachesItToTheRightWrist)
{
    Player* player = Make({});
    States(player, "Movement", "MoveAndLook", nullptr, nullptr);
    Press(kUseChannel, kEdgePress);
    Step(player);
    EXPECT_EQ(Events(), std::vector<std::string>{"UseObject"});
    EXPECT_EQ(player->holding, 1);
    EXPECT_NE(ball_->Attachment(), nullptr);
    EXPECT_TRUE(physics_.bodies[ballBody_].velocitiesSet.empty()) << "not thrown while held";
    ASSERT_NE(player->carryOffset, nullptr);
    EXPECT_FLOAT_EQ(player->carryOffset->position.x, -7.41f);
    EXPECT_FLOAT_EQ(player->carryOffset->position.y, -6.722f);
    EXPECT_FLOAT_EQ(player->carryOffset->position.z, 1.329f);
}

TEST_F(GraphPlayerTest, ABallTheWorldCannotAttachIsNeitherHeldNorThrown)
{
    world_.ReleaseAttachmentPools();
    Player* player = Make({});
    States(player, "Movement", "MoveAndLook", nullptr, nullptr);
    Press(kUseChannel, kEdgePress);
    Step(player);
    EXPECT_EQ(Events(), std::vector<std::string>{"UseObject"});
    EXPECT_EQ(ball_->Attachment(), nullptr);
    EXPECT_EQ(player->holding, 0);
    Step(player);
    EXPECT_TRUE(physics_.bodies[ballBody_].velocitiesSet.empty());
}

struct ThrowCase {
    const char* name;
    double yaw;  // the player's heading, radians
};
void PrintTo(const ThrowCase& c, std::ostream* os)
{
    *os << c.name;
}
class GraphPlayerThrow : public GraphPlayerTest, public testing::WithParamInterface<ThrowCase> {};

TEST_P(GraphPlayerThrow, ReleasedFromTheHandTheBallFliesUpAndForwardInThePlayersFrame)
{
    const ThrowCase& c = GetParam();
    Player* player = Make({});
    States(player, "Movement", "MoveAndLook", nullptr, nullptr);
    Press(kUseChannel, kEdgePress);
    Step(player);
    ASSERT_EQ(player->holding, 1);
    Press(kUseChannel, kEdgeNone);
    Quaternion q;
    bQuatFromEulerAngles(&q, 0.0f, float(c.yaw), 0.0f);
    node_->TransformField()->SetRotation(q);
    ball_->DetachFromNode();
    Step(player);
    EXPECT_EQ(player->holding, 0);
    const auto& set = physics_.bodies[ballBody_].velocitiesSet;
    ASSERT_EQ(set.size(), 1u);
    // (0, 750, -600) in the player's frame: a direction times the rows of its placement matrix.
    Matrix44 m;
    node_->TransformField()->GetMatrix(&m);
    const double v[3] = {0.0, 750.0, -600.0};
    double expected[3];
    for (int i = 0; i < 3; ++i)
        expected[i] = v[0] * m.m[0][i] + v[1] * m.m[1][i] + v[2] * m.m[2][i];
    EXPECT_NEAR(set[0].x, expected[0], 1e-2);
    EXPECT_NEAR(set[0].y, expected[1], 1e-2);
    EXPECT_NEAR(set[0].z, expected[2], 1e-2);
    // Only the heading turns it: the launch keeps its 750 up and 600 across.
    EXPECT_NEAR(set[0].y, 750.0, 1e-2);
    EXPECT_NEAR(std::hypot(set[0].x, set[0].z), 600.0, 1e-2);
    EXPECT_NEAR(std::fabs(set[0].x), 600.0 * std::fabs(std::sin(c.yaw)), 1e-2);
    Step(player);
    EXPECT_EQ(set.size(), 1u) << "thrown once";
}

INSTANTIATE_TEST_SUITE_P(Heading, GraphPlayerThrow,
                         testing::Values(ThrowCase{"FacingOn", 0.0}, ThrowCase{"QuarterTurnLeft", 1.5707963267948966},
                                         ThrowCase{"HalfTurn", 3.141592653589793},
                                         ThrowCase{"EighthTurnRight", -0.7853981633974483}),
                         test_support::CaseNameFrom(&ThrowCase::name));

// ---- physics ----

TEST_F(GraphPlayerTest, TheFirstUpdateWithABodyInstallsTheContactAndIntegrationStepsOnce)
{
    Player* player = Make({});
    Step(player);
    Step(player);
    EXPECT_EQ(physics_.objects[object_].contactCalls, 1);
    EXPECT_EQ(physics_.objects[object_].contact, &Player::OnContact);
    EXPECT_EQ(physics_.bodies[body_].integrateCalls, 1);
    EXPECT_EQ(physics_.bodies[body_].integrate, &Player::IntegrateActor);
    EXPECT_EQ(physics_.bodies[body_].node, node_);
}

TEST_F(GraphPlayerTest, JumpSpeedComesFromTheWorldsDownwardGravity)
{
    Player* player = Make({});
    physics_.bodies[body_].gravity = {0.0f, -600.0f, -800.0f, 1.0f};
    physics_.bodies[body_].gravityFactor = 0.5f;
    Step(player);
    // sqrt(0.5 x 600 x 100 x 2), the sideways part left out.
    EXPECT_NEAR(player->jumpSpeed, std::sqrt(60000.0), 1e-2);
    EXPECT_EQ(physics_.bodies[body_].flagValues & 0x20u, 0x20u);
}

TEST_F(GraphPlayerTest, GravityPointingUpGivesNoJump)
{
    Player* player = Make({});
    physics_.bodies[body_].gravity = {0.0f, 980.0f, 0.0f, 1.0f};
    Step(player);
    EXPECT_EQ(player->jumpSpeed, 0.0f);
}

struct ContactCase {
    const char* name;
    float normalY;
    bool graphPlayer;  // the body's node carries a graph player (else a plain prop)
    bool marked;
};
void PrintTo(const ContactCase& c, std::ostream* os)
{
    *os << c.name;
}
class GraphPlayerContact : public GraphPlayerTest, public testing::WithParamInterface<ContactCase> {};

TEST_P(GraphPlayerContact, ADownwardNormalMarksTheBodysPlayerAsUnderACeiling)
{
    const ContactCase& c = GetParam();
    CQBehaviourProp* prop = nullptr;
    if (c.graphPlayer) {
        prop = Make({});
    } else {
        node_ = OwnNode();
        prop = Attach<CQBehaviourProp>(node_, nullptr);
    }
    ASSERT_NE(node_->StateFlags() & kNodeStateProp, 0u);
    SimActor* body = physics_.NewBody();
    physics_.bodies[body].node = node_;
    SimContact contact{};
    contact.contact.normal = {0.0f, c.normalY, 0.0f, 0.0f};
    EXPECT_EQ(Player::OnContact(nullptr, body, nullptr, &contact, 1, 0), 1);
    if (c.graphPlayer) {
        EXPECT_EQ(static_cast<Player*>(prop)->hitCeiling, c.marked ? 1 : 0);
    }
    EXPECT_EQ(Player::OnContact(nullptr, body, nullptr, nullptr, 0, 0), 1) << "no record: accepted, nothing read";
}

INSTANTIATE_TEST_SUITE_P(Normal, GraphPlayerContact,
                         testing::Values(ContactCase{"CeilingAbove", -1.0f, true, true},
                                         ContactCase{"SlopingCeiling", -0.2f, true, true},
                                         ContactCase{"Floor", 1.0f, true, false}, ContactCase{"Wall", 0.0f, true, false},
                                         ContactCase{"APlainPropIsNotWritten", -1.0f, false, false}),
                         test_support::CaseNameFrom(&ContactCase::name));

// The world's integration step on real bodies: plane lock 1 keeps x and y, so the world's
// damping factors are (1, 1, 0).
struct IntegrateCase {
    const char* name;
    const char* nodeName;  // null: a body without a node
    bool keepsVelocity;
};
void PrintTo(const IntegrateCase& c, std::ostream* os)
{
    *os << c.name;
}
class GraphPlayerIntegrate : public test_support::BodyTest, public testing::WithParamInterface<IntegrateCase> {
protected:
    ~GraphPlayerIntegrate() override
    {
        if (node_ != nullptr)
            node_->Release();
    }
    test_support::BehaviourFixture fixture_{64};
    test_support::TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    test_support::SimTestWorld sim_;
    CQWorldNode* node_ = nullptr;
};

TEST_P(GraphPlayerIntegrate, OnlyTheBallKeepsItsVelocityUndamped)
{
    const IntegrateCase& c = GetParam();
    SimActor* body = Body(Sphere(0.5f, 2.0f), kSimActorDynamic);
    ASSERT_NE(body, nullptr);
    sim_.Add(body);
    if (c.nodeName != nullptr) {
        node_ = test_support::AddTopLevelNode(sector_, kNodeEnabled);
        node_->NameHashField() = HashName(c.nodeName);
        body->worldNode = node_;
    }
    SimWorld& world = sim_.world;
    world.planeLock = 1;
    world.flags |= kSimWorldZeroGravity;
    simWorldSetIntegrator(&world, &Player::IntegrateActor);
    body->velocity = {2.0f, 4.0f, 6.0f, 1.0f};
    const float dt = 0.5f;
    simActorPredictAndRestStep(&world, body, dt);
    const float z = c.keepsVelocity ? 6.0f : 0.0f;
    EXPECT_EQ(body->velocity.x, 2.0f);
    EXPECT_EQ(body->velocity.y, 4.0f);
    EXPECT_EQ(body->velocity.z, z);
    EXPECT_FLOAT_EQ(body->targetPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(body->targetPosition.z, z * dt);
    EXPECT_EQ(world.velocityMask.z, 0.0f) << "the world's factors are put back";
}

INSTANTIATE_TEST_SUITE_P(Body, GraphPlayerIntegrate,
                         testing::Values(IntegrateCase{"TheBall", "o_stock_KorvexBall", true},
                                         IntegrateCase{"AnotherNode", "o_stock_KorvexCrate", false},
                                         IntegrateCase{"NoNode", nullptr, false}),
                         test_support::CaseNameFrom(&IntegrateCase::name));

// ---- what the graph is given ----

TEST_F(GraphPlayerTest, TheGraphPlaysInSmallPoolsAndTopLevelLearnsTheBoneCount)
{
    Bones({"root", "pelvis", "lhip", "lknee", "lankle"});
    Player* player = Make({});
    CQAnimGraphInstance* graph = player->Graph();
    ASSERT_TRUE(graph != nullptr && graph->Running());
    EXPECT_EQ(graph->Config().nodeSlots, 40);
    EXPECT_EQ(graph->Config().nodeSlotBytes, 1024);
    EXPECT_EQ(graph->Config().poseBuffers, 8);
    const test_support::ValueNodeCalls top = test_support::NodeCalls(*graph, "TopLevel");
    EXPECT_EQ(top.settings, 1);
    EXPECT_EQ(top.lastSetting, 3);
    EXPECT_EQ(top.lastSettingValue, 5) << "the five bones of the skeleton";
    EXPECT_EQ(test_support::NodeCalls(*graph, "FootIK").settings, 0) << "only TopLevel is told";
}

TEST_F(GraphPlayerTest, EachUpdatePostsThePlacementItStartedFromAndEveryNodeReceivesItOnce)
{
    Player* player = Make({});
    CQAnimGraphInstance* graph = player->Graph();
    ASSERT_TRUE(graph != nullptr && graph->Running());
    Transform* t = node_->TransformField();
    t->position = {12.0f, -3.0f, 40.0f, 1.0f};
    t->scale = {2.0f, 2.0f, 2.0f, 1.0f};
    // A quarter turn about y: sin and cos of 45 degrees.
    const float h = std::sqrt(0.5f);
    t->rotation = {0.0f, h, 0.0f, h};
    // The prop's animation step at the end of the update runs the graph, which hands it out.
    player->OnSectorUpdate();
    for (const char* name : {"TopLevel", "Walk", "FootIK"}) {
        const test_support::ValueNodeCalls calls = test_support::NodeCalls(*graph, name);
        EXPECT_EQ(calls.transforms, 1) << name;
        EXPECT_EQ(calls.lastTransform.position.x, 12.0f) << name;
        EXPECT_EQ(calls.lastTransform.position.y, -3.0f) << name;
        EXPECT_EQ(calls.lastTransform.position.z, 40.0f) << name;
        EXPECT_NEAR(calls.lastTransform.orientation.y, h, kTolerance) << name;
        EXPECT_NEAR(calls.lastTransform.orientation.w, h, kTolerance) << name;
        EXPECT_EQ(calls.lastTransform.scale.x, 2.0f) << name;
        EXPECT_EQ(calls.lastTransform.scale.z, 2.0f) << name;
    }
    // An update of the graph without a player update in between delivers nothing again.
    graph->PreUpdate();
    graph->Update(1.0f / 60.0f);
    EXPECT_EQ(test_support::NodeCalls(*graph, "TopLevel").transforms, 1);
    // A stopped graph is posted nothing.
    ModelOf(player)->Unload();
    player->OnSectorUpdate();
    ModelOf(player)->Load();
    EXPECT_EQ(test_support::NodeCalls(*graph, "TopLevel").transforms, 0) << "the new graph's nodes heard nothing";
}

struct GraphLegCase {
    const char* name;
    std::vector<std::string> bones;
    uint32_t graph;
    bool record;       // the legs get a leg IK record
    bool givenToNode;  // ... whose requests go to the FootIK node's list
};
void PrintTo(const GraphLegCase& c, std::ostream* os)
{
    *os << c.name;
}
class GraphPlayerLegs : public GraphPlayerTest, public testing::WithParamInterface<GraphLegCase> {};

TEST_P(GraphPlayerLegs, TheLegIKRecordWritesItsRequestsIntoTheFootIKNode)
{
    const GraphLegCase& c = GetParam();
    Bones(c.bones);
    Options o;
    o.graph = c.graph;
    Player* player = Make(o);
    ASSERT_NE(character_, nullptr);
    Step(player);
    Step(player);
    SimLegIK* record = physics_.characters[character_].legIK;
    EXPECT_EQ(record != nullptr, c.record);
    if (!c.record) {
        EXPECT_TRUE(physics_.legIKSources.empty());
        return;
    }
    if (!c.givenToNode) {
        EXPECT_EQ(physics_.legIKSources.count(record), 0u) << "no node: the actor keeps the requests";
        return;
    }
    ASSERT_EQ(physics_.legIKSources.count(record), 1u);
    FootPlacementPoseSource* list = test_support::NodeCalls(*player->Graph(), "FootIK").requestList;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(physics_.legIKSources[record], list);
    EXPECT_EQ(physics_.legIKSources.size(), 1u) << "given once, with the record";
    // The list goes with the graph: the record no longer points into it.
    ModelOf(player)->Unload();
    EXPECT_EQ(physics_.legIKSources[record], nullptr);
}

const std::vector<std::string> kBipedBones = {"root", "lhip", "lknee", "lankle", "rhip", "rknee", "rankle"};
INSTANTIATE_TEST_SUITE_P(
    Skeleton, GraphPlayerLegs,
    testing::Values(GraphLegCase{"BipedGivesTheNodeTheRecord", kBipedBones, kPlayerGraphHash, true, true},
                    GraphLegCase{"GraphWithoutFootIKLeavesTheRecordToTheActor", kBipedBones, kFootless, true, false},
                    GraphLegCase{"UnknownSkeletonHasNoRecord", {"root", "spine", "neck"}, kPlayerGraphHash, false,
                                 false}),
    test_support::CaseNameFrom(&GraphLegCase::name));

// ---- missing pieces ----

enum class Piece { kGraphName, kTopLevel, kBall, kCharacter, kPhysics, kPad, kLand };
struct PieceCase {
    const char* name;
    Piece piece;
    std::vector<std::string> events;  // for a use press in MoveAndLook, then a Land state with Land set
    int32_t holding;
};
void PrintTo(const PieceCase& c, std::ostream* os)
{
    *os << c.name;
}
class GraphPlayerMissing : public GraphPlayerTest, public testing::WithParamInterface<PieceCase> {};

TEST_P(GraphPlayerMissing, AMissingPieceMeansNoInputOrNoEffect)
{
    const PieceCase& c = GetParam();
    Options o;
    o.ball = c.piece != Piece::kBall;
    o.character = c.piece != Piece::kCharacter;
    o.physics = c.piece != Piece::kPhysics;
    o.pad = c.piece != Piece::kPad;
    if (c.piece == Piece::kGraphName)
        o.graph = 0;
    else if (c.piece == Piece::kTopLevel)
        o.graph = kTopless;
    else if (c.piece == Piece::kLand)
        o.graph = kLandless;
    Player* player = Make(o);
    CQAnimGraphInstance* graph = player->Graph();
    const bool running = graph != nullptr && graph->Running();
    EXPECT_EQ(running, c.piece != Piece::kGraphName);
    if (running) {
        test_support::SetNodeState(*graph, "TopLevel", HashName("Movement"));
        test_support::SetNodeState(*graph, "Movement", HashName("MoveAndLook"));
    }
    Press(kUseChannel, kEdgePress);
    MoveBy(5.0f, 0.0f);
    Step(player);
    std::vector<std::string> seen = Events();
    if (running) {
        test_support::SetNodeState(*graph, "TopLevel", HashName("JumpSequence"));
        test_support::SetNodeState(*graph, "JumpSequence", HashName("Land"));
    }
    if (player->landParam != nullptr) {
        const int32_t one = 1;
        std::memcpy(player->landParam, &one, sizeof one);
    }
    Press(kUseChannel, kEdgeNone);
    Step(player);
    for (const std::string& each : Events())
        seen.push_back(each);
    EXPECT_EQ(seen, c.events);
    EXPECT_EQ(player->holding, c.holding);
    if (c.piece == Piece::kTopLevel || c.piece == Piece::kGraphName) {
        EXPECT_EQ(player->graphBound, 0);
        EXPECT_EQ(player->idleParam, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Piece, GraphPlayerMissing,
    testing::Values(PieceCase{"NoGraphNameRunsNoGraph", Piece::kGraphName, {}, 0},
                    PieceCase{"NoTopLevelBindsNothing", Piece::kTopLevel, {}, 0},
                    PieceCase{"NoBallStillSendsUseObjectButHoldsNothing", Piece::kBall, {"UseObject", "EndLand"}, 0},
                    PieceCase{"NoCharacterUsesNothing", Piece::kCharacter, {"EndLand"}, 0},
                    PieceCase{"NoPhysicsRunsNoRules", Piece::kPhysics, {}, 0},
                    PieceCase{"NoPadUsesNothing", Piece::kPad, {"EndLand"}, 0},
                    PieceCase{"NoLandNodeNeverEndsALanding", Piece::kLand, {"UseObject"}, 1}),
    test_support::CaseNameFrom(&PieceCase::name));

} // namespace
