// The world view's gathering and predicted paths, the controller's decisions as the AI input
// component writes them, and the debug kill input.

#include "ai_arena.h"

#include "framework/users/users.h"
#include "game/objects/level_interactives.h"

#include <cmath>

namespace resource_tests {
namespace {

using namespace ai_arena;
using test_support::DesignerDataWriter;

class AIWorldViewTest : public AIArenaTest {
protected:
    void OpenView(float duration, float step, ArenaRecords records = {})
    {
        records.extraPlayers = 3;
        records.deathSphere = true;
        records.extraNodes.push_back(WorldViewNode(duration, step, {}));
        for (int i = 0; i < 3; ++i) {
            NodeRecord pick = player_arena::PlayerProp("Pick" + std::to_string(i), "CPickUp", 200.0f + 60.0f * i, 900.0f);
            pick.instance = player_arena::PlayerRecord("PickUp", "pickup data", 2,
                                                       [](DesignerDataWriter& d) { d.Int(1).Float(5.0f); });
            records.extraNodes.push_back(pick);
        }
        records.extraRecords.push_back({"pickup data", test_support::RefdWriter(HashName("PickUp"), 0)
                                                           .Field(HashName("m_Kind"), kPropInt32)
                                                           .Field(HashName("m_RespawnDelay"), kPropFloat)
                                                           .Build()});
        RegisterBehaviourClass<CPickUp>(CPickUp::kClassName, 0);
        HashBehaviourKindTable();
        OpenAI(records);
        if (HasFatalFailure())
            return;
        view = LogicOf<CAIWorldView>("AIView");
        ASSERT_NE(view, nullptr);
    }
    // The hero flying (or attached to A) at (500, 600) with the velocity; the others waiting.
    void Ready(float vx, float vy)
    {
        for (CWendralPlayer* p : players_) {
            p->active = 1;
            p->waitingForRespawn = 1;
        }
        player_->waitingForRespawn = 0;
        player_->attachPoint = nullptr;
        player_->node->TransformField()->position = {500.0f, 600.0f, 0.0f, 1.0f};
        player_->velocity = {vx, vy, 0.0f, 0.0f};
        view->gathered = 0;
    }
    CAIWorldView* view = nullptr;
};

// With a duration of 1 and a step of 0.25: the present position and four points, each the
// velocity stepped by gravity and the position by the velocity.
TEST_F(AIWorldViewTest, APathHoldsThePresentPositionAndOnePointAStep)
{
    OpenView(1.0f, 0.25f);
    if (HasFatalFailure())
        return;
    Ready(100.0f, 50.0f);
    view->Refresh();
    ASSERT_EQ(view->players.Count(), 1u) << "only the living player";
    const CQArray<Vector4>* path = view->PathOf(0);
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->Count(), 5u);
    Vector4 g;
    player_->GetGravity(&g);
    double x = 500.0, y = 600.0, vx = 100.0, vy = 50.0;
    EXPECT_FLOAT_EQ((*path)[0].x, 500.0f);
    for (uint32_t i = 1; i < 5; ++i) {
        vx += g.x * 0.25;
        vy += g.y * 0.25;
        x += vx * 0.25;
        y += vy * 0.25;
        EXPECT_NEAR((*path)[i].x, x, 1e-3) << "point " << i;
        EXPECT_NEAR((*path)[i].y, y, 1e-3) << "point " << i;
        EXPECT_EQ((*path)[i].w, 1.0f);
    }
}

struct PathCase {
    const char* name;
    float duration;
    float step;
    uint32_t points;
    int refusals;
};
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}
class AIPathLength : public AIWorldViewTest, public ::testing::WithParamInterface<PathCase> {};
const PathCase kPathCases[] = {
    {"NoDuration", 0.0f, 0.25f, 1, 0},
    {"StepOfZero", 1.0f, 0.0f, 1, 1},
    {"NegativeStep", 1.0f, -0.5f, 1, 1},
    {"NotANumberStep", 1.0f, std::numeric_limits<float>::quiet_NaN(), 1, 1},
    {"StepPastTheDuration", 0.1f, 0.25f, 2, 0},
    {"TinyStepIsCut", 1000.0f, 0.001f, 256, 0},
};
// A step that never ends the prediction is refused where it is read, once.
TEST_P(AIPathLength, HoldsItsPoints)
{
    const PathCase& c = GetParam();
    OpenView(c.duration, c.step);
    if (HasFatalFailure())
        return;
    Ready(10.0f, 0.0f);
    test_support::MessageCapture capture;
    view->Refresh();
    view->gathered = 0;
    view->Refresh();
    ASSERT_NE(view->PathOf(0), nullptr);
    EXPECT_EQ(view->PathOf(0)->Count(), c.points);
    EXPECT_EQ(capture.CountStartingWith("CAIWorldView::Refresh:"), c.refusals);
}
INSTANTIATE_TEST_SUITE_P(Cases, AIPathLength, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// An attached player's path leaves with the velocity it would let go with, not its orbit's.
TEST_F(AIWorldViewTest, AnAttachedPlayersPathStartsWithItsLettingGoVelocity)
{
    OpenView(0.25f, 0.25f);
    if (HasFatalFailure())
        return;
    Ready(-400.0f, 300.0f);
    player_->attachPoint = Named("PointA");
    PlayerMovementComponent* movement = MovementOf(player_);
    ASSERT_NE(movement, nullptr);
    player_->orbitWrite = player_->orbitOldest = 0;
    movement->PushOrbitSample(30.0f, 40.0f, float(g_elapsedGameTime) - player_->settings.m_DropSpeedLatency);
    float ex = 0.0f, ey = 0.0f;
    movement->EstimateVelocity(&ex, &ey);
    ASSERT_NE(ex, -400.0f);
    view->Refresh();
    player_->attachPoint = nullptr;
    const CQArray<Vector4>& path = *view->PathOf(0);
    ASSERT_EQ(path.Count(), 2u);
    Vector4 g;
    player_->GetGravity(&g);
    EXPECT_NEAR(path[1].x, 500.0f + (ex + g.x * 0.25f) * 0.25f, 1e-3f);
    EXPECT_NEAR(path[1].y, 600.0f + (ey + g.y * 0.25f) * 0.25f, 1e-3f);
}

// Gathered once a frame however often asked; each list as the world has it.
TEST_F(AIWorldViewTest, TheArenaIsGatheredOnceAFrame)
{
    OpenView(1.0f, 0.25f);
    if (HasFatalFailure())
        return;
    Ready(0.0f, 0.0f);
    const uint32_t before = view->gatherCount;
    view->Refresh();
    view->Refresh();
    EXPECT_EQ(view->gatherCount, before + 1);
    EXPECT_EQ(view->pickups.Count(), 3u);
    EXPECT_EQ(view->deathZones.Count(), 2u) << "the plane and the active sphere";
    EXPECT_EQ(view->attachPoints.Count(), 2u + 0u) << "PointA and PointB (the jointed prop's point has no record)";
    Step();
    EXPECT_EQ(view->gathered, 0u) << "the frame's refresh pass cleared it";
    // A taken pickup is gone until it is available and shown again; an inactive sphere too.
    auto* taken = static_cast<CPickUp*>(Named("Pick1")->GetBehaviour(kBehaviourKindProp));
    taken->availability = 0;
    Named("Pick2")->Flags() &= ~kNodeShown;
    static_cast<CWendralPlayerDeathSphereTrigger*>(Named("DeathSphere")->GetBehaviour(kBehaviourKindTrigger))->active =
        false;
    player_->waitingForRespawn = 1;
    view->Refresh();
    EXPECT_EQ(view->gatherCount, before + 2);
    EXPECT_EQ(view->pickups.Count(), 1u);
    EXPECT_EQ(view->deathZones.Count(), 1u);
    EXPECT_EQ(view->players.Count(), 0u) << "waiting players are left out";
    taken->availability = 1;
    Named("Pick2")->Flags() |= kNodeShown;
    view->gathered = 0;
    view->Refresh();
    EXPECT_EQ(view->pickups.Count(), 3u);
}

// ---- the controller through the AI input ------------------------------------------------------

// Models that answer what the test sets: constants clamped to [v, v] written per test.
class AIDecisions : public AIArenaTest {
protected:
    void OpenWith(float fly, float attach, float reverse, const ControllerRecipe& base)
    {
        ArenaRecords records;
        auto constant = [](const char* name, float v) {
            EvaluatorRecipe e;
            e.name = name;
            e.className = "AIEvalPickupCountActive";
            e.rangeMin = e.rangeMax = v;
            return e;
        };
        records.extraNodes.push_back(WorldViewNode(
            0.0f, 0.0f, {constant("FlyValue", fly), constant("AttachValue", attach), constant("ReverseValue", reverse)}));
        records.extraNodes.push_back(ModelNode(ThresholdModel("Fly", names::kPlayerAction, "FlyValue", 100.0f, 50.0f)));
        records.extraNodes.push_back(
            ModelNode(ThresholdModel("Attached", names::kPlayerAction, "AttachValue", 100.0f, 50.0f)));
        records.extraNodes.push_back(
            ModelNode(ThresholdModel("Reverse", names::kPlayerAction, "ReverseValue", 100.0f, 50.0f)));
        ControllerRecipe c = base;
        c.fly = "Fly";
        c.attach = "Attached";
        c.reverse = "Reverse";
        records.extraNodes.push_back(ControllerNode(c));
        OpenAI(records);
        if (HasFatalFailure())
            return;
        ai = AIOf(player_);
        ASSERT_NE(ai, nullptr);
        ASSERT_NE(ai->controller, nullptr);
        ASSERT_NE(ai->worldView, nullptr);
        player_->active = 1;
        player_->waitingForRespawn = 0;
        player_->dying = 0;
    }
    // One decision now.
    void Decide()
    {
        ai->accumulator = ai->Period();
        const float saved = timedelta;
        timedelta = 0.0f;
        ai->worldView->gathered = 0;
        ai->Update();
        timedelta = saved;
    }
    AIInputComponent* ai = nullptr;
};

TEST_F(AIDecisions, AnAttachDecisionWaitsForTheAttachDelay)
{
    ControllerRecipe c;
    c.attachDelay = 2.0f;
    c.verboseAttach = true;
    c.verboseFly = true;
    OpenWith(100.0f, 0.0f, 0.0f, c);
    if (HasFatalFailure())
        return;
    player_->attachPoint = nullptr;
    player_->chargeGauge = 1.0f;
    PlayerMessage_KnockedOff off;
    player_->Post(&off);
    EXPECT_EQ(ai->elapsed, 0.0f);
    test_support::MessageCapture capture;
    Decide();
    EXPECT_EQ(capture.CountStartingWith("+++ AIPlayerController -> AttachInput Failed +++"), 1);
    EXPECT_EQ(ai->actions[kActionAttach], 0) << "nothing written";
    EXPECT_EQ(capture.CountStartingWith("*** Begin AI Update -> AttachInput ***"), 1) << "the flying trace";
    EXPECT_EQ(capture.CountStartingWith("*** End AI Update -> AttachInput ***"), 1);
    ai->elapsed = 2.0f;
    Decide();
    EXPECT_EQ(capture.CountStartingWith("+++ AIPlayerController -> AttachInput Succes +++"), 1);
    EXPECT_EQ(ai->actions[kActionAttach], kActionWentDown | kActionHeld);
}

struct DetachCase {
    const char* name;
    float charge;
    float trick;
    bool lets;
};
void PrintTo(const DetachCase& c, std::ostream* os)
{
    *os << c.name;
}
class AIDetach : public AIDecisions, public ::testing::WithParamInterface<DetachCase> {};
const DetachCase kDetachCases[] = {
    {"ChargeAboveTheThreshold", 0.6f, 0.0f, true},
    {"ChargeAtTheThreshold", 0.5f, 0.0f, false},
    {"FullTrickGaugeWhateverTheCharge", 0.0f, 1.0f, true},
    {"AlmostFullTrickGauge", 0.0f, 0.99f, false},
};
TEST_P(AIDetach, LetsGoOnlyWithEnoughGauge)
{
    const DetachCase& c = GetParam();
    ControllerRecipe recipe;
    recipe.detachThreshold = 0.5f;
    OpenWith(0.0f, 100.0f, 0.0f, recipe);
    if (HasFatalFailure())
        return;
    player_->attachPoint = Named("PointA");
    player_->chargeGauge = c.charge;
    player_->trickGauge = c.trick;
    ai->actions[kActionAttach] = kActionHeld;
    Decide();
    player_->attachPoint = nullptr;
    EXPECT_EQ(ai->actions[kActionAttach], c.lets ? kActionWentUp : kActionHeld);
}
INSTANTIATE_TEST_SUITE_P(Cases, AIDetach, ::testing::ValuesIn(kDetachCases),
                         [](const ::testing::TestParamInfo<DetachCase>& info) { return info.param.name; });

// A reverse decided at every update stays held without a new down edge; not decided, it is up.
TEST_F(AIDecisions, ReversingGoesDownOnceWhileDecided)
{
    OpenWith(0.0f, 0.0f, 100.0f, {});
    if (HasFatalFailure())
        return;
    player_->attachPoint = Named("PointA");
    Decide();
    EXPECT_EQ(ai->actions[kActionReverse], kActionWentDown | kActionHeld);
    Decide();
    EXPECT_EQ(ai->actions[kActionReverse], kActionHeld);
    player_->attachPoint = nullptr;  // flying: no reverse decision
    Decide();
    EXPECT_EQ(ai->actions[kActionReverse], kActionWentUp);
}

TEST_F(AIDecisions, AWaitingPlayerNotAllowedToRespawnStaysWaiting)
{
    OpenWith(0.0f, 0.0f, 0.0f, {});
    if (HasFatalFailure())
        return;
    player_->waitingForRespawn = 1;
    ai->controller->respawnTimer = ai->controller->respawnDelay;
    player_->allowedToRespawn = 0;
    Decide();
    EXPECT_EQ(player_->waitingForRespawn, 1u);
    player_->allowedToRespawn = 1;
    Decide();
    EXPECT_EQ(player_->waitingForRespawn, 0u);
}

// Neither a spawn point nor the AI brings back a player the start door holds.
TEST_F(AIDecisions, TheSpawnPointWaitsForTheRespawnFlag)
{
    OpenWith(0.0f, 0.0f, 0.0f, {});
    if (HasFatalFailure())
        return;
    CQBehaviour* behaviour = Named("Spawn")->GetBehaviour(kBehaviourKindRefPoint);
    ASSERT_TRUE(behaviour != nullptr && behaviour->IsA(CPlayerSpawn::GetTypeId()));
    auto* spawn = static_cast<CPlayerSpawn*>(behaviour);
    player_->fields.m_IsEnemy = 0;  // a human's slot
    player_->respawnOnInput = 0;
    player_->waitingForRespawn = 1;
    player_->allowedToRespawn = 0;
    EXPECT_FALSE(player_->WaitsForSpawnPoint());
    spawn->OnSectorUpdate();
    EXPECT_EQ(player_->waitingForRespawn, 1u);
    player_->allowedToRespawn = 1;
    EXPECT_TRUE(player_->WaitsForSpawnPoint());
    spawn->OnSectorUpdate();
    EXPECT_EQ(player_->waitingForRespawn, 0u);
}

// Slot 1 has no controller here: its input writes up states only, and says so once.
TEST_F(AIDecisions, APlayerWithoutAControllerWritesUpStatesOnly)
{
    ArenaRecords records;
    records.extraPlayers = 1;
    records.extraNodes.push_back(WorldViewNode(0.0f, 0.0f, {}));
    OpenAI(records);
    if (HasFatalFailure())
        return;
    AIInputComponent* other = AIOf(players_[1]);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->controller, nullptr);
    test_support::MessageCapture capture;
    other->actions[kActionAttach] = kActionHeld;
    for (int i = 0; i < 3; ++i) {
        other->accumulator = other->Period();
        other->Update();
    }
    EXPECT_EQ(other->actions[kActionAttach], kActionWentUp);
    EXPECT_EQ(other->actions[kActionReverse], kActionWentUp);
    EXPECT_EQ(capture.CountStartingWith("AIInputComponent::Update:"), 1);
}

// ---- debug kill input -----------------------------------------------------------------------

TEST(AIDesignerLayout, AtWidthFourTheRecordsAreTheToolsFigures)
{
    struct Case {
        const char* designerClass;
        uint32_t size;
        std::vector<std::pair<const char*, int32_t>> offsets;
    } cases[] = {
        {"AIPlayerController",
         64,
         {{"m_PlayerIndex", 0},
          {"m_PlayerOnFlyInput", 4},
          {"m_VerboseOnFlyInput", 16},
          {"m_PlayerOnAttachInput", 20},
          {"m_VerboseOnAttachInput", 32},
          {"m_PlayerInverseRotationInput", 36},
          {"m_VerboseInverseRotation", 48},
          {"m_DefaultDifficulty", 52},
          {"m_AttachDelay", 56},
          {"m_DetachGaugeThreshold", 60}}},
        {"AIStartLevelDoor", 32, {{"m_StartSpawnDelay", 0}, {"m_SpawnInterval", 4}, {"m_WallPassTrigger", 8},
                                  {"m_PassageTrigger", 20}}},
        {"AIWorldView", 8, {{"m_TrajectoryPredictionStep", 4}}},
        {"FuzzyModel", 4, {{"m_InferenceOperation", 0}}},
        {"FuzzyVariableBase", 12, {{"m_RangeMax", 8}}},
        {"FuzzyVariableInput", 24, {{"m_InputNode", 12}}},
        {"FuzzyVariableOutput", 16, {{"m_CompositionOperation", 12}}},
        {"FuzzyVariableSetBase", 4, {{"m_SetName", 0}}},
        {"FuzzyVariableSetSingleton", 8, {{"m_Value", 4}}},
        {"FuzzyVariableSetTriangle", 52, {{"m_Point1", 4}, {"m_Point2", 20}, {"m_Point3", 36}}},
        {"FuzzyVariableSetTrapeze", 68, {{"m_Point4", 52}}},
        {"FuzzyRulesTable1Input", 8, {{"m_RulesTables", 0}, {"m_RulesSetName", 4}}},
        {"FuzzyRulesTable3Input", 8, {{"m_RulesSetName", 4}}},
        {"FuzzyRule1Input", 16, {{"m_OutputVariable", 8}, {"m_OutputSet", 12}}},
        {"FuzzyRule2Input", 24, {{"m_InputSet2", 12}, {"m_OutputSet", 20}}},
        {"FuzzyRule3Input", 32, {{"m_InputSet3", 20}, {"m_OutputVariable", 24}, {"m_OutputSet", 28}}},
        {"AIFixedInput", 8, {{"m_RangeMax", 4}}},
        {"AIEvalTrajectoryDeathZoneDistanceDelta", 12, {{"m_TrajectoryPredictionDuration", 8}}},
        {"AIEvalTrajectoryAttachPointWithEnemy", 12, {{"m_Tolerance", 8}}},
        {"AIEvalTrajectoryAttachPointWithPickup", 16, {{"m_Tolerance", 8}, {"m_Radius", 12}}},
        {"AIEvalPickupCountActive", 8, {{"m_RangeMin", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.designerClass);
        const AIDesignerClass* designerClass = FindAIDesignerClass(c.designerClass);
        ASSERT_NE(designerClass, nullptr);
        EXPECT_EQ(AIDesignerClassSize(*designerClass, 4), c.size);
        for (const auto& [field, offset] : c.offsets)
            EXPECT_EQ(AIDesignerFieldOffset(*designerClass, field, 4), offset) << field;
        // Node and DataTable values grow at the program's width, the others keep their places.
        EXPECT_GE(AIDesignerClassSize(*designerClass, 8), c.size);
    }
    const AIDesignerClass* controller = FindAIDesignerClass("AIPlayerController");
    EXPECT_EQ(AIDesignerClassSize(*controller, 8), 88u);
    EXPECT_EQ(AIDesignerFieldOffset(*controller, "m_PlayerOnAttachInput", 8), 32);
    EXPECT_EQ(AIDesignerFieldOffset(*controller, "m_Nothing", 4), -1);
}

// A controller whose channel 2 or 3 is pressed kills the slot the sign names; its own slot dies
// without a killer.
class AIDebugKill : public AIArenaTest {};

class PressedChannel : public korvex::framework::controller::CController {
public:
    float GetChannelAnalogue(int channel, int) const override { return channel == this->channel ? value : 0.0f; }
    bool IsChannelActive(int channel, int) const override { return channel == this->channel; }
    int channel = -1;
    float value = 0.0f;
};

TEST_F(AIDebugKill, ChannelsTwoAndThreeKillTheSlotsTheirSignNames)
{
    ArenaRecords records;
    records.extraPlayers = 3;
    NodeRecord debug = player_arena::PlayerProp("DebugKill", CDebugDeathInput::kClassName, 3000.0f, 3000.0f);
    records.extraNodes.push_back(debug);
    OpenAI(records);
    if (HasFatalFailure())
        return;
    CQBehaviour* prop = Named("DebugKill")->GetBehaviour(kBehaviourKindProp);
    ASSERT_TRUE(prop != nullptr && prop->IsA(CDebugDeathInput::GetTypeId()));
    auto* input = static_cast<CDebugDeathInput*>(prop);
    input->OnSectorUpdate();  // gathers the players
    ASSERT_TRUE(input->gathered);
    struct Case {
        int killerSlot;
        int channel;
        float value;
        int victim;
    } cases[] = {{1, 2, -1.0f, 0}, {1, 2, 0.5f, 2}, {3, 3, 1.0f, 1}, {0, 3, -1.0f, 3}, {2, 2, 1.0f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.killerSlot << " channel " << c.channel << " " << c.value);
        for (int i = 0; i < 4; ++i) {
            input->players[i]->active = i == c.killerSlot ? 1 : 0;
            input->players[i]->dying = 0;
            input->players[i]->waitingForRespawn = 0;
        }
        PressedChannel controller;
        controller.channel = c.channel;
        controller.value = c.value;
        // The killer's own user holds the controller.
        korvex::framework::user::CUserLocal user;
        user.controllerA = &controller;
        user.SetFlag(CUser::kFlagActive, true);
        CWendralPlayer* killerPlayer = input->players[c.killerSlot];
        CUser* savedUser = killerPlayer->localUser;
        killerPlayer->localUser = &user;
        CWendralPlayer* victim = input->players[c.victim];
        CWendralPlayer* killer = nullptr;
        struct Listener {
            static void OnDied(const Delegate* message, void* context)
            {
                *static_cast<CWendralPlayer**>(context) = static_cast<const PlayerMessage_Died*>(message)->killer;
            }
        };
        CMessageDispatcher died(nullptr, 1);
        CWendralPlayer* seen = reinterpret_cast<CWendralPlayer*>(uintptr_t(1));
        died.AddHandler(PlayerMessage_Died::TypeId(), &Listener::OnDied, &seen);
        victim->hub->AddListener(&died, 0);
        input->OnSectorUpdate();
        killerPlayer->localUser = savedUser;
        victim->hub->RemoveListener(&died);
        killer = c.victim != c.killerSlot ? input->players[c.killerSlot] : nullptr;
        EXPECT_EQ(victim->dying, 1u);
        EXPECT_EQ(seen, killer);
        const int32_t lives = victim->lives;
        killerPlayer->localUser = &user;
        input->OnSectorUpdate();
        killerPlayer->localUser = savedUser;
        EXPECT_EQ(victim->lives, lives) << "a dying player is not killed again while the channel is held";
    }
}

} // namespace
} // namespace resource_tests
