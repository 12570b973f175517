// A player in the arena (player_arena.h) with real physics: the life cycle under scripted input,
// the gauges, speed levels, exit targets, attach points in sight, wall passes, the let-go
// estimate, the histories, the order of messages and events, allocation-free frames, a
// bit-identical run in another process, the jointed prop and mutated designer records.

#include "player_arena.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/behaviours/trigger.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/objects/simulation_behaviour.h"
#include "engine/objects/simulation_object.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/startup/resource_types.h"
#include "engine/world/world_creation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/input/controllers.h"
#include "framework/base/framework_settings.h"
#include "game/player/physic_player.h"
#include "game/player/player_input.h"
#include "game/player/player_messages.h"
#include "game/player/player_movement.h"
#include "game/player/player_trigger_component.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/level_objects.h"
#include "game/world/level_player.h"
#include "game/world/node_kinds.h"
#include "game/world/player_triggers.h"
#include "engine/core/settings.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/designer_stream_values.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/case_random.h"
#include "support/record_in_process.h"
#include "support/package_writer.h"
#include "support/refd_writer.h"
#include "support/world_writer.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace player_arena;

class PlayerWorld : public PlayerArenaTest {};

float Distance2(const Vector4& a, const Vector4& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// The whole life: inactive until the game starts, spawned by the spawn point, hooked onto the
// point in sight (the nearer one is behind the box), turned on a circle of the rope's length,
// let go along the tangent, flying under gravity, dead in the plane, and spawned again.
TEST_F(PlayerWorld, LivesThroughSpawnOrbitFlightDeathAndRespawn)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(player_->active, 0u) << "inactive until the game starts";
    EXPECT_FLOAT_EQ(player_->nominalRopeLength, 150.0f);
    StartGame();
    EXPECT_EQ(player_->active, 1u);
    EXPECT_EQ(player_->waitingForRespawn, 1u);

    const int kHold = 40;
    // Frame 0: the spawn point spawns; frame 1: the skipped update; frame 2: action 0 down.
    input_->attach = {0, 0, kActionWentDown | kActionHeld};
    for (int i = 0; i < kHold; ++i)
        input_->attach.push_back(kActionHeld);
    input_->attach.push_back(kActionWentUp);
    // A reverse halfway round: action 1 goes down on the 21st frame on the rope.
    const int kReverseAt = 20;
    input_->reverse.assign(input_->attach.size(), 0);
    input_->reverse[size_t(3 + kReverseAt)] = kActionWentDown | kActionHeld;

    Step();
    EXPECT_EQ(player_->waitingForRespawn, 0u) << "the spawn point spawned it";
    EXPECT_EQ(player_->spawned, 1u);
    Step();
    EXPECT_EQ(player_->skipNextUpdate, 0u);
    Step();
    ASSERT_EQ(player_->attachPoint, Named("PointA")) << "the nearer point is behind the box";
    const float rope = player_->ropeLength;
    // One frame of flight after the spawn, then the hook: the rope reaches from there.
    const float fell = 686.7f * timedelta * timedelta;
    EXPECT_NEAR(rope, std::sqrt(150.0f * 150.0f + (150.0f + fell) * (150.0f + fell)), 0.01f);
    const Vector4 a = {kPointAX, kPointAY, 0.0f, 1.0f};
    float turnBefore = 0.0f;
    for (int i = 0; i < kHold; ++i) {
        Step();
        ASSERT_EQ(player_->attachPoint, Named("PointA")) << "frame " << i;
        EXPECT_NEAR(Distance2(Position(), a), player_->ropeLength, 0.01f) << "on the circle, frame " << i;
        if (i == kReverseAt - 1)
            turnBefore = player_->turnSpeed;
        if (i == kReverseAt) {
            EXPECT_LT(player_->turnSpeed * turnBefore, 0.0f) << "the reverse turned it the other way";
            EXPECT_LT(player_->chargeGauge, 0.1f) << "a reverse empties the charge";
        }
    }
    EXPECT_NE(Position().x, kSpawnX) << "it turned round the point";
    const Vector4 before = player_->velocity;
    Step();  // action 0 released
    EXPECT_EQ(player_->attachPoint, nullptr);
    // Released along the tangent: the new velocity points the way the orbit went.
    const float along = player_->velocity.x * before.x + player_->velocity.y * before.y;
    EXPECT_GT(along, 0.0f);
    // Flight under gravity until the plane below.
    float lastVy = player_->velocity.y;
    int frames = 0;
    while (player_->dying == 0 && frames < 600) {
        Step();
        if (player_->dying == 0) {
            EXPECT_LT(player_->velocity.y, lastVy) << "gravity pulls it down";
        }
        lastVy = player_->velocity.y;
        ++frames;
    }
    ASSERT_EQ(player_->dying, 1u) << "it died in the plane; at " << Position().x << ", " << Position().y;
    EXPECT_EQ(player_->lives, kPlayerStartLives - 1);
    EXPECT_EQ(player_->noFlightWhileDying, 1u);
    const Vector4 exit = Position();
    for (int i = 0; i < 12 && player_->dying != 0; ++i) {
        Step();
        if (player_->dying != 0) {
            EXPECT_FLOAT_EQ(Position().y, exit.y) << "a death zone's victim does not fly";
        }
    }
    // The countdown ends, the player waits, and the spawn point brings it back.
    for (int i = 0; i < 8 && player_->dying != 0; ++i)
        Step();
    ASSERT_EQ(player_->dying, 0u);
    EXPECT_EQ(player_->waitingForRespawn, 1u);
    for (int i = 0; i < 4 && player_->waitingForRespawn != 0; ++i)
        Step();
    EXPECT_EQ(player_->dying, 0u);
    EXPECT_EQ(player_->waitingForRespawn, 0u);
    EXPECT_NEAR(Position().x, kSpawnX, 0.01f);
    EXPECT_NEAR(Position().y, kSpawnY, 0.01f);
}

struct CanAttachCase {
    const char* name;
    float charge;
    float trick;
    float immunity;
    float stun;
    int accepted;
    int chargeFlag;
    int trickFlag;
};

class PlayerCanAttach : public PlayerWorld, public ::testing::WithParamInterface<CanAttachCase> {};

// Immune and not stunned: accepted, nothing spent; a charge of at least 1 before a full trick
// gauge; a trick gauge only when exactly full.
TEST_P(PlayerCanAttach, SpendsTheRightGauge)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    const CanAttachCase& c = GetParam();
    player_->chargeGauge = c.charge;
    player_->trickGauge = c.trick;
    player_->immunityTimer = c.immunity;
    player_->stunTimer = c.stun;
    int chargeFlag = 0;
    int trickFlag = 0;
    EXPECT_EQ(MovementOf(player_)->CanAttach(&chargeFlag, &trickFlag), c.accepted);
    EXPECT_EQ(chargeFlag, c.chargeFlag);
    EXPECT_EQ(trickFlag, c.trickFlag);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerCanAttach,
                         ::testing::Values(CanAttachCase{"BothFullSpendsCharge", 1.0f, 1.0f, 0.0f, 0.0f, 1, 1, 0},
                                           CanAttachCase{"TrickFullOnly", 0.5f, 1.0f, 0.0f, 0.0f, 1, 0, 1},
                                           CanAttachCase{"TrickNearlyFull", 0.5f, 0.999f, 0.0f, 0.0f, 0, 0, 0},
                                           CanAttachCase{"ImmuneSpendsNothing", 0.0f, 0.0f, 1.0f, 0.0f, 1, 0, 0},
                                           CanAttachCase{"ImmuneButStunned", 0.0f, 0.0f, 1.0f, 0.5f, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<CanAttachCase>& info) { return std::string(info.param.name); });

// The let-go estimate: no history gives (0, 0); a history all older than the latency reads
// the newest sample, not the empty slot after it.
TEST_F(PlayerWorld, EstimateVelocityReadsOnlyWrittenSamples)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    PlayerMovementComponent* movement = MovementOf(player_);
    player_->orbitWrite = player_->orbitOldest = 0;
    float x = 5.0f;
    float y = 5.0f;
    movement->EstimateVelocity(&x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    g_elapsedGameTime = 10.0;
    // Poison the slot the next push would write.
    player_->orbitHistory[2] = {1e30f, 1e30f, 9.95f};
    movement->PushOrbitSample(100.0f, 0.0f, 1.0f);
    movement->PushOrbitSample(100.0f, 0.0f, 2.0f);
    movement->EstimateVelocity(&x, &y);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    EXPECT_NEAR(y, 0.0f, 1e-3f);
    EXPECT_LT(std::fabs(x), 1e6f) << "the unwritten slot takes no part";
}

// The orbit history keeps 16 samples; a push into a full ring drops the oldest.
TEST_F(PlayerWorld, OrbitHistoryKeepsTheLatestSixteen)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    PlayerMovementComponent* movement = MovementOf(player_);
    player_->orbitWrite = player_->orbitOldest = 0;
    for (int i = 0; i < 20; ++i)
        movement->PushOrbitSample(float(i), 0.0f, float(i));
    // A ring of 16 slots holds 15 samples with one slot between the newest and the oldest.
    EXPECT_EQ(movement->OrbitSampleCount(), kOrbitHistorySamples - 1);
    EXPECT_FLOAT_EQ(player_->orbitHistory[player_->orbitOldest].vx, 20.0f - float(kOrbitHistorySamples - 1));
}

// The trail samples every 0.05 s; the 601st sample overwrites the first.
TEST_F(PlayerWorld, TheTrailWrapsAfterSixHundredSamples)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    PlayerMovementComponent* movement = MovementOf(player_);
    const float saved = timedelta;
    timedelta = kTrailSampleInterval;
    for (int i = 0; i < kPlayerTrailSamples; ++i)
        movement->SampleTrail();
    EXPECT_EQ(player_->trailWrite, 0);
    player_->trail[0] = {-1, -1};
    movement->SampleTrail();
    timedelta = saved;
    EXPECT_EQ(player_->trailWrite, 1);
    EXPECT_EQ(player_->trail[0].x, int16_t(kSpawnX));
    EXPECT_EQ(player_->trail[0].y, int16_t(kSpawnY));
}

struct RefusedCase {
    const char* field;
    float value;
};

class PlayerRefusedSetting : public PlayerWorld, public ::testing::WithParamInterface<RefusedCase> {};

// A divisor at 0 or below, or any setting that is not finite, is refused where it is read, with
// one message naming the setting; the default stays.
TEST_P(PlayerRefusedSetting, KeepsTheDefaultWithOneMessage)
{
    const RefusedCase& c = GetParam();
    const WendralSimulationSettings defaults;
    ArenaRecords records;
    ReadWendralSimulationSettings(nullptr, nullptr, nullptr);  // a null output is ignored
    size_t place = kFloatSettingCount;
    for (size_t i = 0; i < kFloatSettingCount; ++i)
        if (std::string(kFloatSettings[i]) == c.field)
            place = i;
    ASSERT_LT(place, kFloatSettingCount);
    // Start from the defaults, written out in full.
    records.settings = {defaults.m_RopeAcceleration,    defaults.m_MaxAirSpeed,           defaults.m_MaxLinearSpeed,
                        defaults.m_MaxAngularSpeed,     defaults.m_SpeedLevelStep,        defaults.m_SpeedLevelThreshold,
                        defaults.m_SpeedLevelThresholdStep, defaults.m_SwingBoostAcceleration,
                        defaults.m_SwingBoostDuration, defaults.m_DropSpeedHistorySize, defaults.m_DropSpeedLatency,
                        defaults.m_DropSpeedAttenuation, defaults.m_DropSpeedBoost, defaults.m_CollideSpeedDamp,
                        defaults.m_CollideBounceDelay, defaults.m_BeamGainRate, defaults.m_BeamGainSpeedRatio,
                        defaults.m_StunDuration, defaults.m_StunnedChargeFactor, defaults.m_WaitingRespawnDuration,
                        defaults.m_OutOfScreenDeathOffset, defaults.m_DropSpeedOnDeath, defaults.m_AIUpdateRate,
                        defaults.m_WallDistanceFactor, defaults.m_OutOfScreenRopeReductionSpeed,
                        defaults.m_OutOfScreenRopeReductionDistance};
    ASSERT_EQ(records.settings.size(), kFloatSettingCount);
    const float kept = records.settings[place];
    records.settings[place] = c.value;
    OpenArena(records);
    if (HasFatalFailure())
        return;
    int refused = 0;
    for (const std::string& message : loadMessages_)
        refused += message.rfind("WendralSimulation ", 0) == 0 && message.find(c.field) != std::string::npos;
    EXPECT_EQ(refused, 1);
    EXPECT_FLOAT_EQ(player_->nominalRopeLength, 150.0f);
    WendralSimulationSettings again;
    ReadWendralSimulationSettings(DesignerRecordOf(player_->settingsNode, HashName("WendralSimulation")), "again",
                                  &again);
    const float* fields[] = {&again.m_MaxLinearSpeed, &again.m_MaxAngularSpeed, &again.m_SwingBoostDuration,
                             &again.m_DropSpeedAttenuation, &again.m_BeamGainSpeedRatio, &again.m_AIUpdateRate,
                             &again.m_RopeAcceleration, &again.m_StunnedChargeFactor};
    const char* names[] = {"m_MaxLinearSpeed",       "m_MaxAngularSpeed",    "m_SwingBoostDuration",
                           "m_DropSpeedAttenuation", "m_BeamGainSpeedRatio", "m_AIUpdateRate",
                           "m_RopeAcceleration",     "m_StunnedChargeFactor"};
    for (size_t i = 0; i < std::size(names); ++i)
        if (std::string(names[i]) == c.field) {
            EXPECT_EQ(*fields[i], kept) << c.field;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerRefusedSetting,
    ::testing::Values(RefusedCase{"m_MaxLinearSpeed", 0.0f}, RefusedCase{"m_MaxAngularSpeed", 0.0f},
                      RefusedCase{"m_SwingBoostDuration", -1.0f}, RefusedCase{"m_DropSpeedAttenuation", 0.0f},
                      RefusedCase{"m_BeamGainSpeedRatio", std::numeric_limits<float>::quiet_NaN()},
                      RefusedCase{"m_AIUpdateRate", -30.0f},
                      RefusedCase{"m_RopeAcceleration", std::numeric_limits<float>::infinity()},
                      RefusedCase{"m_StunnedChargeFactor", -std::numeric_limits<float>::infinity()}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.field).substr(2); });

// A latency far beyond the samples (here negative, so the estimate's time lies after every
// sample) gives the newest sample's velocity, not a product past the float range.
TEST_F(PlayerWorld, AnEstimateBeyondTheSamplesTakesTheNearestOne)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    PlayerMovementComponent* movement = MovementOf(player_);
    player_->settings.m_DropSpeedLatency = -1e30f;
    player_->orbitWrite = player_->orbitOldest = 0;
    g_elapsedGameTime = 10.0;
    movement->PushOrbitSample(1e5f, -2e5f, 9.99f);
    float x = 0.0f;
    float y = 0.0f;
    movement->EstimateVelocity(&x, &y);
    EXPECT_FLOAT_EQ(x, 1.2f * 1e5f);
    EXPECT_FLOAT_EQ(y, 1.2f * -2e5f);
}

// A recording of the player's messages and the game events it posts, in arrival order.
struct OrderLog {
    std::vector<std::string> entries;
};

template <class M>
void RecordMessage(const Delegate*, void* context);

#define PLAYER_ORDER_NAME(M)                                                                                           \
    template <>                                                                                                        \
    void RecordMessage<M>(const Delegate*, void* context)                                                              \
    {                                                                                                                  \
        static_cast<OrderLog*>(context)->entries.push_back(#M + 14);                                                   \
    }
PLAYER_ORDER_NAME(PlayerMessage_Reset)
PLAYER_ORDER_NAME(PlayerMessage_Spawned)
PLAYER_ORDER_NAME(PlayerMessage_Detached)
PLAYER_ORDER_NAME(PlayerMessage_SpawnAnim)
PLAYER_ORDER_NAME(PlayerMessage_Died)
PLAYER_ORDER_NAME(PlayerMessage_Fragged)
PLAYER_ORDER_NAME(PlayerMessage_ActiveChanged)
PLAYER_ORDER_NAME(PlayerMessage_AttachChanged)
PLAYER_ORDER_NAME(PlayerMessage_AttachAnim)
PLAYER_ORDER_NAME(PlayerMessage_AttachAnim2)
PLAYER_ORDER_NAME(PlayerMessage_ChargeSpent)
PLAYER_ORDER_NAME(PlayerMessage_KilledByTrigger)
PLAYER_ORDER_NAME(PlayerMessage_Sliding)
PLAYER_ORDER_NAME(PlayerMessage_KnockedOff)
PLAYER_ORDER_NAME(PlayerMessage_KnockedOffDone)
#undef PLAYER_ORDER_NAME

void RecordEvent(const char* eventName, const char*, const void* data, void* context)
{
    static_cast<OrderLog*>(context)->entries.push_back(std::string(eventName) + (data != nullptr ? "" : " (no data)"));
}

class RecordingDispatcher {
public:
    RecordingDispatcher(CWendralPlayer* player, OrderLog* log) : player_(player), dispatcher_(nullptr, 1)
    {
        Add<PlayerMessage_Reset>(log);
        Add<PlayerMessage_Spawned>(log);
        Add<PlayerMessage_Detached>(log);
        Add<PlayerMessage_SpawnAnim>(log);
        Add<PlayerMessage_Died>(log);
        Add<PlayerMessage_Fragged>(log);
        Add<PlayerMessage_ActiveChanged>(log);
        Add<PlayerMessage_AttachChanged>(log);
        Add<PlayerMessage_AttachAnim>(log);
        Add<PlayerMessage_AttachAnim2>(log);
        Add<PlayerMessage_ChargeSpent>(log);
        Add<PlayerMessage_KilledByTrigger>(log);
        Add<PlayerMessage_Sliding>(log);
        Add<PlayerMessage_KnockedOff>(log);
        Add<PlayerMessage_KnockedOffDone>(log);
        player_->hub->AddListener(&dispatcher_, 0);
        const char* events[] = {"OnPlayerSpawn", "OnPlayerDeath", "OnPlayerAttach", "OnPlayerWaitForRespawn",
                                "OnPlayerScoreUpdate"};
        for (size_t i = 0; i < std::size(events); ++i)
            SubscribeGameEvent(events[i], &subscriptions_[i], &RecordEvent, log);
    }
    ~RecordingDispatcher() { player_->hub->RemoveListener(&dispatcher_); }

private:
    template <class M>
    void Add(OrderLog* log)
    {
        dispatcher_.AddHandler(M::TypeId(), &RecordMessage<M>, log);
    }
    CWendralPlayer* player_;
    CMessageDispatcher dispatcher_;
    GameEventSubscription subscriptions_[5];
};

// Spawn, death and attach post their events and messages in their fixed orders; the wait for
// respawn is posted by the next update, once.
TEST_F(PlayerWorld, MessagesAndEventsArriveInTheirOrder)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    OrderLog log;
    RecordingDispatcher recorder(player_, &log);
    player_->SetActive(1, 0);
    player_->Spawn();
    const std::vector<std::string> spawned = {"ActiveChanged", "Reset",    "OnPlayerSpawn",
                                              "Spawned",       "Detached", "SpawnAnim"};
    EXPECT_EQ(log.entries, spawned);
    log.entries.clear();
    Step();  // the skipped update
    Step();  // free flight
    player_->chargeGauge = 1.0f;
    input_->attach = {0, 0, kActionWentDown | kActionHeld};
    Step();
    ASSERT_NE(player_->attachPoint, nullptr);
    const std::vector<std::string> attached = {"ChargeSpent", "OnPlayerAttach", "AttachChanged", "AttachAnim",
                                               "AttachAnim2"};
    EXPECT_EQ(log.entries, attached);
    log.entries.clear();
    player_->Die();
    const std::vector<std::string> died = {"OnPlayerDeath", "Died", "OnPlayerScoreUpdate"};
    EXPECT_EQ(log.entries, died) << "no killer: no Fragged";
    EXPECT_EQ(player_->suicide, 1u);
    log.entries.clear();
    player_->WaitForRespawn();
    EXPECT_TRUE(log.entries.empty()) << "not by the call itself";
    player_->dying = 0;
    Step();
    Step();
    int waits = 0;
    for (const std::string& entry : log.entries)
        waits += entry == "OnPlayerWaitForRespawn" ? 1 : 0;
    EXPECT_EQ(waits, 1);
}

// Lives are a plain counter: they go below 0.
TEST_F(PlayerWorld, LivesGoBelowZero)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    for (int i = 0; i < kPlayerStartLives + 2; ++i)
        player_->Die();
    EXPECT_EQ(player_->lives, -2);
}

// A countdown that reaches exactly 0 keeps the player dying for that frame.
TEST_F(PlayerWorld, ACountdownOfExactlyZeroStillDies)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    player_->SetActive(1, 0);
    player_->Spawn();
    player_->skipNextUpdate = 0;
    PlayerMovementComponent* movement = MovementOf(player_);
    player_->dying = 1;
    player_->deathCountdown = timedelta;
    movement->Update();
    EXPECT_EQ(player_->deathCountdown, 0.0f);
    EXPECT_EQ(player_->dying, 1u);
    movement->Update();
    EXPECT_EQ(player_->dying, 0u);
    EXPECT_EQ(player_->waitingForRespawn, 1u);
    EXPECT_FALSE(player_->node->IsVisible()) << "hidden once the countdown ran out";
}

struct SpeedLevelCase {
    const char* name;
    const char* setting;  // null: no key
    int32_t levelBefore;
    float velocityX;  // the player below the point: x is tangential, y radial
    float velocityY;
    int32_t levelAfter;
};

class PlayerSpeedLevels : public PlayerWorld, public ::testing::WithParamInterface<SpeedLevelCase> {};

TEST_P(PlayerSpeedLevels, RiseOnlyWithTheSettingAndAWellAlignedAttach)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    const SpeedLevelCase& c = GetParam();
    CQSettings store;
    if (c.setting != nullptr)
        store.Set("AddAcceleration", c.setting, 1);
    CQSettings* saved = g_settings;
    g_settings = &store;
    // Straight below the point: the tangent is x.
    Transform* at = player_->node->TransformField();
    at->SetPositionXYZ(kPointAX, kPointAY - 200.0f, 0.0f);
    player_->attachPoint = Named("PointA");
    player_->speedLevel = c.levelBefore;
    player_->velocity = {c.velocityX, c.velocityY, 0.0f, 0.0f};
    MovementOf(player_)->OnAttachSpeedLevel();
    g_settings = saved;
    player_->attachPoint = nullptr;
    EXPECT_EQ(player_->speedLevel, c.levelAfter);
    EXPECT_FLOAT_EQ(player_->orbitSpeedCap, 900.0f + 60.0f * float(c.levelAfter));
    EXPECT_FLOAT_EQ(player_->turnSpeedCap, player_->orbitSpeedCap / 150.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerSpeedLevels,
    ::testing::Values(SpeedLevelCase{"NoKeyResets", nullptr, 3, 100.0f, 0.0f, 0},
                      SpeedLevelCase{"OtherValueResets", "0", 3, 100.0f, 0.0f, 0},
                      SpeedLevelCase{"TangentialRises", "1", 0, 100.0f, 0.0f, 1},
                      SpeedLevelCase{"AlignedRises", "1", 0, 90.0f, 43.589f, 1},  // alignment 0.9
                      SpeedLevelCase{"BelowLevelThresholdResets", "1", 1, 82.0f, 57.236f, 0},  // 0.82 < 0.84
                      SpeedLevelCase{"CappedAtFive", "1", 5, -100.0f, 0.0f, 5},
                      SpeedLevelCase{"RadialResets", "1", 4, 0.0f, 100.0f, 0}),
    [](const ::testing::TestParamInfo<SpeedLevelCase>& info) { return std::string(info.param.name); });

// A crossed floor sends the player 25 below the view's bottom edge, a ceiling 25 above its top,
// a side plane exactly to the side edge; then the offset along the normal. Without a camera the
// view stands 1000 in front of the player with the default field of view.
TEST_F(PlayerWorld, DeathExitTargetsLieBeyondTheViewsEdges)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    PlayerTriggerComponent* triggers = TriggersOf(player_);
    ASSERT_NE(triggers, nullptr);
    const float half = std::tan(70.0f * 0.5f * 3.14159265f / 180.0f) * 1000.0f;
    struct ExitCase {
        Vector4 normal;
        float x;
        float y;
    };
    const ExitCase cases[] = {
        {{0.0f, 1.0f, 0.0f, 0.0f}, kSpawnX, kSpawnY - half - 25.0f + 100.0f},
        {{0.0f, -1.0f, 0.0f, 0.0f}, kSpawnX, kSpawnY + half + 25.0f - 100.0f},
        {{1.0f, 0.0f, 0.0f, 0.0f}, kSpawnX - half + 100.0f, kSpawnY},
        {{-1.0f, 0.0f, 0.0f, 0.0f}, kSpawnX + half - 100.0f, kSpawnY},
    };
    for (const ExitCase& c : cases) {
        const Vector4 target = triggers->ComputeDeathExitTarget(c.normal);
        EXPECT_NEAR(target.x, c.x, 0.01f) << c.normal.x << ", " << c.normal.y;
        EXPECT_NEAR(target.y, c.y, 0.01f) << c.normal.x << ", " << c.normal.y;
        EXPECT_EQ(target.z, 0.0f);
    }
}

// The nearest usable point wins: the nearer one behind the box only once the box is gone; a
// switched-off or disabled point never.
TEST_F(PlayerWorld, TheNearestAttachPointInSightWins)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    PlayerTriggerComponent* triggers = TriggersOf(player_);
    EXPECT_EQ(triggers->FindNearestAttachPoint(), Named("PointA")) << "B is nearer but behind the box";
    CQWorldNode* blocker = Named("Blocker");
    blocker->SetActive(0, 0, 0, 1);
    Frames(1);
    EXPECT_EQ(triggers->FindNearestAttachPoint(), Named("PointB")) << "nothing in the way now";
    Named("PointB")->Enable(0, 0);
    EXPECT_EQ(triggers->FindNearestAttachPoint(), Named("PointA")) << "a disabled point is skipped";
    Named("PointA")->Enable(0, 0);
    EXPECT_EQ(triggers->FindNearestAttachPoint(), nullptr);
}

// A wall pass serves only its own player number; one whose reference names no node lets nothing
// through and the search goes on to the next.
TEST_F(PlayerWorld, WallPassesServeTheirPlayerNumber)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    PlayerTriggerComponent* triggers = TriggersOf(player_);
    CQWorldNode* wall = Named("Blocker");
    CQWorldNode* out = wall;
    EXPECT_EQ(triggers->FindIgnoredWall(&out), 0) << "every pass starts closed";
    EXPECT_EQ(out, nullptr);
    for (const char* name : {"PassOne", "PassNowhere", "PassZero"}) {
        CQBehaviour* trigger = Named(name)->GetBehaviour(kBehaviourKindTrigger);
        ASSERT_TRUE(trigger != nullptr && trigger->IsA(CWendralPlayerIgnoreWallCollisionTrigger::GetTypeId())) << name;
        static_cast<CWendralPlayerIgnoreWallCollisionTrigger*>(trigger)->active = true;
    }
    test_support::MessageCapture messages;
    out = wall;
    EXPECT_EQ(triggers->FindIgnoredWall(&out), 0) << "player 1's pass is not player 0's, the other names nothing";
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(messages.CountStartingWith("PlayerTriggerComponent::FindIgnoredWall:"), 1);
    Named("Hero")->TransformField()->SetPositionXYZ(kSpawnX + 300.0f, kSpawnY, 0.0f);
    EXPECT_EQ(triggers->FindIgnoredWall(&out), 1);
    EXPECT_EQ(out, wall) << "player 0's own pass";
    Named("Hero")->TransformField()->SetPositionXYZ(kSpawnX + 600.0f, kSpawnY, 0.0f);
    EXPECT_EQ(triggers->FindIgnoredWall(&out), 0) << "outside every pass";
    EXPECT_EQ(out, nullptr);
}

// Steady frames of orbit and flight allocate nothing: the passes, the segment tests and the
// trail all work in place.
TEST_F(PlayerWorld, AFrameOfThePassesAllocatesNothing)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    StartGame();
    input_->attach = {0, 0, kActionWentDown | kActionHeld};
    for (int i = 0; i < 40; ++i)
        input_->attach.push_back(kActionHeld);
    for (int i = 0; i < 4; ++i)
        Step();
    ASSERT_NE(player_->attachPoint, nullptr);
    auto frame = [&] {
        player_->components.ForEachPassA();
        player_->components.ForEachPassB();
        player_->components.ForEachPassC();
        player_->components.ForEachPassD();
    };
    {
        test_support::ScopedHeap counted(1u << 20);
        test_support::RedirectDefaultHeap redirect(counted.get());
        const uint32_t blocks = counted->blocksUsed;
        for (int i = 0; i < 20; ++i)
            frame();
        EXPECT_NE(player_->attachPoint, nullptr) << "the frames were orbit frames";
        EXPECT_EQ(counted->blocksUsed, blocks) << "orbit frames allocate nothing";
    }
    input_->attach.clear();  // released: flight from here
    frame();
    ASSERT_EQ(player_->attachPoint, nullptr);
    {
        test_support::ScopedHeap counted(1u << 20);
        test_support::RedirectDefaultHeap redirect(counted.get());
        const uint32_t blocks = counted->blocksUsed;
        for (int i = 0; i < 20; ++i)
            frame();
        EXPECT_EQ(counted->blocksUsed, blocks) << "flight frames allocate nothing";
    }
}

constexpr char kPlayerRecordVariable[] = "PLAYER_RUN_RECORD_FILE";

// 600 scripted frames: hook on, hold, reverse, let go, fly, die, come back, over and over.
std::vector<uint8_t> ScriptedRun(PlayerWorld& test, CWendralPlayer*& player, ScriptedInput*& input)
{
    std::vector<uint8_t> record;
    const int kFrames = 600;
    for (int frame = 0; frame < kFrames; ++frame) {
        const int phase = frame % 90;
        input->attach.push_back(phase == 3 ? kActionWentDown | kActionHeld
                                : phase > 3 && phase < 45 ? kActionHeld
                                : phase == 45 ? kActionWentUp : 0);
        input->reverse.push_back(phase == 25 ? kActionWentDown | kActionHeld : 0);
    }
    for (int frame = 0; frame < kFrames; ++frame) {
        test.StepFrame();
        const Vector4 at = player->WorldPosition();
        const float values[6] = {at.x, at.y, player->velocity.x, player->velocity.y, player->ropeLength,
                                 player->chargeGauge};
        const auto* bytes = reinterpret_cast<const uint8_t*>(values);
        record.insert(record.end(), bytes, bytes + sizeof values);
    }
    return record;
}

TEST_F(PlayerWorld, AScriptedRunIsBitIdenticalInAnotherProcess)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    StartGame();
    const std::vector<uint8_t> here = ScriptedRun(*this, player_, input_);
    bool finite = true;
    for (size_t i = 0; i + 4 <= here.size(); i += 4) {
        float v;
        std::memcpy(&v, &here[i], 4);
        finite = finite && std::isfinite(v);
    }
    EXPECT_TRUE(finite);
    test_support::ExpectSameRecordFromAnotherProcess(
        here, "game_tests.exe", "PlayerWorld.DISABLED_WritesItsRunForAnotherProcess", kPlayerRecordVariable);
}

TEST_F(PlayerWorld, DISABLED_WritesItsRunForAnotherProcess)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    StartGame();
    test_support::WriteRecordForAnotherProcess(kPlayerRecordVariable, ScriptedRun(*this, player_, input_));
}

// Button 10 of the controller, held or not.
class HeldButtonController : public korvex::framework::controller::CController {
public:
    int32_t GetChannelDigital(int channel, int pass) const override
    {
        return channel == kPhysicPlayerButton && pass == 0 && held ? 1 : 0;
    }
    bool held = false;
};

// Pressing ties the body to its point once, however long the button is held; releasing takes the
// joint out and destroys it; without a user's controller it never ties.
TEST_F(PlayerWorld, TheJointedPropTiesWhileTheButtonIsHeld)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    CQBehaviour* prop = Named("Swinger")->GetBehaviour(kBehaviourKindProp);
    ASSERT_TRUE(prop != nullptr && prop->IsA(CWendralPhysicPlayer::GetTypeId()));
    auto* swinger = static_cast<CWendralPhysicPlayer*>(prop);
    EXPECT_EQ(swinger->controller, nullptr) << "no user system here: no user, no controller";
    ASSERT_NE(swinger->physicsWorld, nullptr);
    Frames(2);
    EXPECT_EQ(swinger->joint, nullptr) << "never ties without a controller";

    HeldButtonController controller;
    swinger->controller = &controller;
    controller.held = true;
    Frames(1);
    SimJoint* tied = swinger->joint;
    ASSERT_NE(tied, nullptr);
    Frames(3);
    EXPECT_EQ(swinger->joint, tied) << "holding ties once";
    controller.held = false;
    Frames(1);
    EXPECT_EQ(swinger->joint, nullptr);
    Frames(1);
    EXPECT_EQ(swinger->joint, nullptr) << "a release without a joint does nothing";
    controller.held = true;
    Frames(1);
    EXPECT_NE(swinger->joint, nullptr) << "tied again";
    swinger->controller = nullptr;
    swinger->RemoveJoint();
}

// Designer records as outside input: settings of 0, negative, denormal, huge, not a number and
// infinite, player indices and looks outside their ranges, attach-point switches of any byte.
// Each arena runs 300 frames of scripted input: nothing crashes, the positions and velocities
// stay finite, and a player with a bad index builds nothing.
class PlayerRecordFuzz : public PlayerWorld, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PlayerRecordFuzz, MutatedRecordsRunThreeHundredFrames)
{
    std::mt19937 random(GetParam());
    const ArenaRecords records = MutatedArenaRecords(random);
    OpenArena(records);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(RunMutatedArena(records, *this), "");
}

// The world-file fuzz program's case 357 of seed 11 (a negative linear speed, a negative
// latency, a stun factor and a gain ratio that are not finite): once a position went infinite.
TEST_F(PlayerWorld, TheFuzzCaseOfSeed11Index357StaysFinite)
{
    std::mt19937 random = test_support::CaseRandom(11, 357);
    const ArenaRecords records = MutatedArenaRecords(random);
    OpenArena(records);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(RunMutatedArena(records, *this), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, PlayerRecordFuzz, ::testing::Range(1u, 17u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

// The "Global" world: a resource group of 16 node references to looks Look0 to Look15, whose
// records carry their own number.
std::vector<uint8_t> GlobalFile()
{
    test_support::WorldWriter writer(true);
    writer.Header().World({});
    test_support::SectorRecord sector;
    sector.name = "World";
    sector.intFlags[0] = 1;
    NodeRecord group;
    group.kind = "refpoint";
    group.name = "Resources";
    group.transformKind = 1;
    group.instance = PlayerRecord("PlayerRessourceGroup", "group data", 17, [](DesignerDataWriter& d) {
        for (int k = 0; k < 16; ++k)
            d.Hash(HashName(("Look" + std::to_string(k)).c_str())).Int(0);
        d.Int(0);
    });
    sector.nodes.push_back(group);
    for (int k = 0; k < 16; ++k) {
        NodeRecord look;
        look.kind = "refpoint";
        look.name = "Look" + std::to_string(k);
        look.transformKind = 1;
        look.instance = PlayerRecord("PlayerResources", "look data", 1, [k](DesignerDataWriter& d) { d.Int(k); });
        sector.nodes.push_back(look);
    }
    writer.Sector(sector).End();
    return writer.Bytes();
}

std::vector<uint8_t> GlobalReferences()
{
    test_support::PackageWriter refs;
    RefdWriter group(HashName("PlayerRessourceGroup"), 0);
    for (int k = 0; k < 16; ++k)
        group.Field(HashName(("m_Resource" + std::to_string(k)).c_str()), kPropNode);
    group.Field(HashName("m_Shared"), kPropInt32);
    refs.Add("group data", "REFD", group.Build());
    refs.Add("look data", "REFD", RefdWriter(HashName("PlayerResources"), 0).Field(HashName("m_HudResource"), kPropInt32).Build());
    return refs.Build();
}

// Without a "Global" world the player has no look, said once; the rest of the player is built.
TEST_F(PlayerWorld, WithoutAGlobalWorldThereIsNoLook)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(player_->HasLook());
    int said = 0;
    for (const std::string& message : loadMessages_)
        said += message.rfind("CWendralPlayer::Notify:", 0) == 0 ? 1 : 0;
    EXPECT_EQ(said, 1);
    EXPECT_NE(MovementOf(player_), nullptr);
}

struct LookPick {
    int32_t variant;
    int32_t group;
    const char* look;  // null: none
};

// The character selection's variant and group pick reference 4 x row + group (rows 1, 0, 3, 2);
// a group outside 0-3 picks none.
TEST_F(PlayerWorld, TheLookComesFromTheGlobalResourceGroup)
{
    AddWorldFile("global", GlobalFile());
    loader_->files[test_support::WorldReferencePackageName("", "global")] = GlobalReferences();
    test_support::MessageCapture messages;
    CQMode_World* global = OpenWorld(nullptr, 0, "Global", nullptr, kWorldOpenBootSetting);
    ASSERT_NE(global, nullptr);
    const bool running = RunUntil([&] { return global->LoadState() == kWorldLoadRunning; });
    if (!running)
        for (const std::string& message : messages.Messages())
            ADD_FAILURE() << message;
    ASSERT_TRUE(running);
    const GameSetupTables savedSetup = GameSetup;
    const LookPick picks[] = {{1, 2, "Look2"}, {0, 0, "Look4"}, {2, 3, "Look15"}, {3, 1, "Look9"}, {0, 5, nullptr}};
    for (const LookPick& pick : picks) {
        GameSetup.lookVariant[0] = pick.variant;
        GameSetup.lookGroup[0] = pick.group;
        OpenArena();
        if (HasFatalFailure())
            break;
        if (pick.look != nullptr) {
            CQWorldNode* expected = global->FindNodeByHash(HashName(pick.look));
            ASSERT_NE(expected, nullptr);
            EXPECT_EQ(player_->look, expected->EntityInstance()) << pick.variant << ", " << pick.group;
            if (player_->look == nullptr)
                for (const std::string& message : loadMessages_)
                    ADD_FAILURE() << message;
            EXPECT_EQ(player_->resourceGroup, global->FindNodeByHash(HashName("Resources")));
        } else {
            EXPECT_EQ(player_->look, nullptr) << "group " << pick.group;
        }
        Remove(world_);
        world_ = nullptr;
        player_ = nullptr;
    }
    GameSetup = savedSetup;
    Remove(global);
}

// The game's events: a solo start takes the players below its count and gives each its team; a
// multiplayer start takes a player only when a user or the computer plays its slot; the end
// writes the score into the player's row and deactivates; a round change deactivates, then
// resets and reactivates.
TEST_F(PlayerWorld, GameEventsStartEndAndChangeRounds)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    const GameSetupTables savedSetup = GameSetup;
    GameStartRecord start;
    start.playerCount = 1;
    start.teams[0] = 7;
    start.teams[1] = 3;
    GameType = kGameTypeSolo;
    PostGameEvent("OnGameStart", nullptr, &start);
    EXPECT_EQ(player_->team, 7);
    EXPECT_EQ(player_->active, 1u);
    EXPECT_EQ(player_->waitingForRespawn, 1u);

    player_->SetActive(0, 0);
    player_->waitingForRespawn = 0;
    start.playerCount = 0;  // no players in a solo game
    PostGameEvent("OnGameStart", nullptr, &start);
    EXPECT_EQ(player_->active, 0u);

    GameType = kGameTypeMulti;
    ResetGameSetup();
    start.playerCount = 4;
    PostGameEvent("OnGameStart", nullptr, &start);
    EXPECT_EQ(player_->active, 0u) << "nobody plays slot 0";
    const FrameworkDebugSettings savedDebug = *GetFrameworkDebugSettings();
    GetFrameworkDebugSettings()->switches |= kDebugSwitchSkipFrontEnd;
    PostGameEvent("OnGameStart", nullptr, &start);
    EXPECT_EQ(player_->active, 1u) << "a skipped front end takes the players below the count";
    *GetFrameworkDebugSettings() = savedDebug;
    player_->SetActive(0, 0);
    SetComputerPlayer(0, true);
    PostGameEvent("OnGameStart", nullptr, &start);
    EXPECT_EQ(player_->active, 1u) << "the computer plays slot 0";

    player_->score = 42;
    int32_t results[17] = {};
    PostGameEvent("OnGameEnd", nullptr, results);
    EXPECT_EQ(results[1], 42) << "player 0's row starts at word 1";
    EXPECT_EQ(results[5], 0) << "player 1's row is not player 0's";
    EXPECT_EQ(player_->active, 0u);

    player_->SetActive(1, 0);
    PostGameEvent("OnRoundChangeStart", nullptr, nullptr);
    EXPECT_EQ(player_->active, 0u);
    player_->chargeGauge = 0.25f;
    player_->lives = 2;
    PostGameEvent("OnRoundChangeEnd", nullptr, nullptr);
    EXPECT_EQ(player_->active, 1u);
    EXPECT_EQ(player_->chargeGauge, 1.0f) << "reset";
    EXPECT_EQ(player_->lives, 2) << "a reset keeps the lives";
    GameSetup = savedSetup;
}

struct ChargeCase {
    const char* name;
    float speed;
    int32_t bonus;
    float stun;
    uint8_t useSpeed;
    float factor;  // expected fill factor of the frame, times rate x dt
};

class PlayerChargeFill : public PlayerWorld, public ::testing::WithParamInterface<ChargeCase> {};

// The charge fills at the rate, doubled by the comeback bonus, scaled up by the speed (never
// down), and slowed while stunned.
TEST_P(PlayerChargeFill, FillsByRateBonusSpeedAndStun)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    const ChargeCase& c = GetParam();
    player_->SetActive(1, 0);
    player_->Spawn();
    player_->skipNextUpdate = 0;
    player_->settings.m_BeamUseGainSpeed = c.useSpeed;
    player_->chargeGauge = 0.0f;
    player_->chargeBonus = c.bonus;
    player_->stunTimer = c.stun;
    player_->velocity = {c.speed, 0.0f, 0.0f, 0.0f};
    MovementOf(player_)->Update();
    EXPECT_NEAR(player_->chargeGauge, 0.7f * timedelta * c.factor, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerChargeFill,
    ::testing::Values(ChargeCase{"Slow", 100.0f, 0, 0.0f, 1, 1.0f}, ChargeCase{"TwiceTheRatio", 900.0f, 0, 0.0f, 1, 2.0f},
                      ChargeCase{"SpeedNotUsed", 900.0f, 0, 0.0f, 0, 1.0f},
                      ChargeCase{"ComebackBonus", 100.0f, 1, 0.0f, 1, 2.0f},
                      ChargeCase{"Stunned", 100.0f, 0, 0.5f, 1, 0.55f}),
    [](const ::testing::TestParamInfo<ChargeCase>& info) { return std::string(info.param.name); });

// While immune the body blinks five times a second: tint alpha = w^3 / 2 with w = 2 max(f, 1 - f)
// - 1 and f the fraction of the timer x 5; at the end alpha is whole again.
TEST_F(PlayerWorld, ImmunityBlinksWithACubicFade)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    player_->SetActive(1, 0);
    player_->Spawn();
    player_->skipNextUpdate = 0;
    const float timers[] = {1.0f, 0.53f, 0.31f, 0.1f};
    for (float start : timers) {
        player_->immunityTimer = start;
        MovementOf(player_)->Update();
        const float left = start - timedelta;
        const float f = left * 5.0f - std::floor(left * 5.0f);
        const float w = 2.0f * std::max(f, 1.0f - f) - 1.0f;
        EXPECT_NEAR(player_->tintColour.w, 0.5f * w * w * w, 1e-5f) << start;
    }
    player_->immunityTimer = timedelta * 0.5f;
    MovementOf(player_)->Update();
    EXPECT_EQ(player_->immunityTimer, 0.0f);
    EXPECT_FLOAT_EQ(player_->tintColour.w, 0.5f);
}

// Letting go follows the frame after the hook (the point is then the last update's); a press
// while hooked makes no second hook.
TEST_F(PlayerWorld, ReleasingAndPressingAgainWhileHooked)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    player_->SetActive(1, 0);
    player_->Spawn();
    player_->skipNextUpdate = 0;
    input_->attach = {kActionWentDown | kActionHeld, kActionWentUp, 0, kActionWentDown | kActionHeld, kActionHeld,
                      kActionWentDown | kActionHeld, kActionHeld};
    OrderLog log;
    RecordingDispatcher recorder(player_, &log);
    auto attaches = [&] {
        int count = 0;
        for (const std::string& entry : log.entries)
            count += entry == "OnPlayerAttach" ? 1 : 0;
        return count;
    };
    const bool expectedAttached[] = {true, false, false, true, true, true, true};
    const int expectedAttaches[] = {1, 1, 1, 2, 2, 2, 2};
    for (int frame = 0; frame < 7; ++frame) {
        player_->chargeGauge = 1.0f;  // every press may be paid for
        Step();
        EXPECT_EQ(player_->attachPoint != nullptr, expectedAttached[frame]) << "frame " << frame;
        EXPECT_EQ(attaches(), expectedAttaches[frame]) << "frame " << frame;
    }
}

void CountAcceptedAttempt(const Delegate* message, void* context)
{
    if (static_cast<const AttachPointAttachAttemptMessage*>(message)->accepted != 0)
        ++*static_cast<int*>(context);
}

// A press on the very frame after a let-go hooks on again: the charge it spends, the point's
// "accepted" and the attach messages all belong to a real hook, and the point holds the player.
TEST_F(PlayerWorld, APressTheFrameAfterALetGoHooksOn)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    player_->SetActive(1, 0);
    player_->Spawn();
    player_->skipNextUpdate = 0;
    input_->attach = {kActionWentDown | kActionHeld, kActionWentUp, kActionWentDown | kActionHeld, kActionHeld};
    player_->chargeGauge = 1.0f;
    Step();
    CQWorldNode* first = player_->attachPoint;
    ASSERT_NE(first, nullptr);
    CQBehaviour* behaviour = first->GetBehaviour(kBehaviourKindProp);
    ASSERT_TRUE(behaviour != nullptr && behaviour->IsA(CAttachPoint::GetTypeId()));
    auto* point = static_cast<CAttachPoint*>(behaviour);
    int accepted = 0;
    CMessageDispatcher attempts(nullptr, 1);
    attempts.AddHandler(AttachPointAttachAttemptMessage::TypeId(), &CountAcceptedAttempt, &accepted);
    point->hub.AddListener(&attempts, 0);
    Step();
    ASSERT_EQ(player_->attachPoint, nullptr) << "let go";
    ASSERT_EQ(point->Occupant(player_->PlayerIndex()), nullptr);
    player_->chargeGauge = 1.0f;
    OrderLog log;
    {
        RecordingDispatcher recorder(player_, &log);
        Step();
    }
    point->hub.RemoveListener(&attempts);
    EXPECT_EQ(player_->attachPoint, first) << "the same point, a frame's flight away";
    EXPECT_EQ(point->Occupant(player_->PlayerIndex()), player_);
    EXPECT_EQ(accepted, 1);
    const std::vector<std::string> hooked = {"ChargeSpent", "OnPlayerAttach", "AttachChanged", "AttachAnim",
                                             "AttachAnim2"};
    EXPECT_EQ(log.entries, hooked);
    const Vector4 a = first->TransformField()->position;
    const float rope = Distance2(a, Position());
    Step();
    EXPECT_EQ(player_->attachPoint, first) << "held on";
    EXPECT_NEAR(Distance2(a, Position()), rope, 1.0f) << "turning on the rope it hooked with";
}

// Hooking on from the point itself starts the rope at its shortest, 0.001, never at 0, and the
// next orbit step stays finite.
TEST_F(PlayerWorld, AnAttachOnThePointStartsTheRopeAtItsShortest)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    player_->SetActive(1, 0);
    player_->Spawn();
    player_->node->TransformField()->SetPositionXYZ(kPointAX, kPointAY, 0.0f);
    CQBehaviour* prop = Named("PointA")->GetBehaviour(kBehaviourKindProp);
    ASSERT_TRUE(prop != nullptr && prop->IsA(CAttachPoint::GetTypeId()));
    MovementOf(player_)->AttachTo(static_cast<CAttachPoint*>(prop));
    EXPECT_EQ(player_->ropeLength, kMinRopeLength);
    MovementOf(player_)->Orbit();
    const Vector4 at = Position();
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y));
    EXPECT_TRUE(std::isfinite(player_->velocity.x) && std::isfinite(player_->turnSpeed));
}

// A knock-off lets go of the point between its two messages and sets the let-go flag.
TEST_F(PlayerWorld, AKnockOffLetsGoBetweenItsMessages)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    player_->SetActive(1, 0);
    player_->Spawn();
    player_->skipNextUpdate = 0;
    input_->attach = {kActionWentDown | kActionHeld, kActionHeld};
    Step();
    ASSERT_NE(player_->attachPoint, nullptr);
    OrderLog log;
    RecordingDispatcher recorder(player_, &log);
    player_->KnockOff();
    EXPECT_EQ(player_->attachPoint, nullptr);
    EXPECT_EQ(player_->letGo, 1u);
    const std::vector<std::string> expected = {"KnockedOff", "AttachChanged", "Detached", "KnockedOffDone"};
    EXPECT_EQ(log.entries, expected);
}

struct WallJumpCase {
    const char* name;
    float slideSpeed;
    int32_t kind;  // 1 slides off (adds the old velocity), 2 jumps off
};

class PlayerWallJump : public PlayerWorld, public ::testing::WithParamInterface<WallJumpCase> {};

// Off a wall: v = velocity + n s while sliding, else n s; the node moves out along n by
// 1.1 (r - r x the wall distance factor).
TEST_P(PlayerWallJump, LeavesAlongTheWallNormal)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    const WallJumpCase& c = GetParam();
    player_->SetActive(1, 0);
    player_->Spawn();
    player_->skipNextUpdate = 0;
    player_->onWall = 1;
    player_->slideSpeed = c.slideSpeed;
    player_->slideDirection = {0.0f, 0.0f, 0.0f, 1.0f};
    player_->wallNormal = {1.0f, 0.0f, 0.0f, 1.0f};
    player_->jumpOffSpeed = 300.0f;
    player_->velocity = {0.0f, 50.0f, 0.0f, 0.0f};
    const Vector4 before = Position();
    const float r = player_->node->Radius();
    input_->attach = {kActionWentDown | kActionHeld};
    player_->components.ForEachPassA();
    EXPECT_EQ(player_->onWall, 0u);
    const float vy = c.kind == 1 ? 50.0f : 0.0f;
    // The flight step of the same update follows the jump.
    const float dt = timedelta;
    EXPECT_NEAR(player_->velocity.x, 300.0f, 1e-3f);
    EXPECT_NEAR(player_->velocity.y, vy - 686.7f * dt, 1e-3f);
    const float push = 1.1f * (r - r * 0.75f);
    EXPECT_NEAR(Position().x, before.x + push + 300.0f * dt, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerWallJump,
                         ::testing::Values(WallJumpCase{"SlidingAddsItsVelocity", 10.0f, 1},
                                           WallJumpCase{"StuckJumpsOff", 0.0f, 2}),
                         [](const ::testing::TestParamInfo<WallJumpCase>& info) {
                             return std::string(info.param.name);
                         });

// A player exactly on a death plane lives, one below it dies unless it hangs on a point; an
// active death sphere kills even a hanging player, a switched-off one nobody.
TEST_F(PlayerWorld, DeathPlanesAndSpheres)
{
    ArenaRecords records;
    records.deathSphere = true;
    OpenArena(records);
    if (HasFatalFailure())
        return;
    PlayerTriggerComponent* triggers = TriggersOf(player_);
    Transform* at = player_->node->TransformField();
    at->SetPositionXYZ(kSpawnX, 0.0f, 0.0f);
    EXPECT_EQ(triggers->CheckDeathTriggers(0), 0) << "on the plane";
    at->SetPositionXYZ(kSpawnX, -0.5f, 0.0f);
    EXPECT_EQ(triggers->CheckDeathTriggers(1), 0) << "hanging behind the plane";
    EXPECT_EQ(triggers->CheckDeathTriggers(0), 1);
    EXPECT_EQ(triggers->deathByPlane, 1u);
    EXPECT_NEAR(triggers->deathNormal.y, 1.0f, 1e-6f);
    at->SetPositionXYZ(1800.0f, 1020.0f, 0.0f);
    EXPECT_EQ(triggers->CheckDeathTriggers(1), 1) << "inside the sphere";
    EXPECT_EQ(triggers->deathByPlane, 0u);
    CQBehaviour* sphere = Named("DeathSphere")->GetBehaviour(kBehaviourKindTrigger);
    ASSERT_TRUE(sphere != nullptr && sphere->IsA(CWendralPlayerDeathSphereTrigger::GetTypeId()));
    static_cast<CWendralPlayerDeathSphereTrigger*>(sphere)->active = false;
    EXPECT_EQ(triggers->CheckDeathTriggers(1), 0) << "switched off";
    at->SetPositionXYZ(1800.0f, 1060.0f, 0.0f);
    static_cast<CWendralPlayerDeathSphereTrigger*>(sphere)->active = true;
    EXPECT_EQ(triggers->CheckDeathTriggers(1), 0) << "outside the sphere";
}

// The spawn point with real players through the game's port: each frame it brings back the
// lowest-index player that waits for it, one a frame, and a player that respawns on its own input
// is not one of them.
TEST_F(PlayerWorld, TheSpawnPointBringsBackTheLowestWaitingPlayerEachFrame)
{
    ArenaRecords records;
    records.extraPlayers = 3;
    OpenArena(records);
    if (HasFatalFailure())
        return;
    CWendralPlayer* players[4] = {player_};
    for (int i = 1; i < 4; ++i) {
        CQBehaviour* prop = Named(("Hero" + std::to_string(i)).c_str())->GetBehaviour(kBehaviourKindProp);
        ASSERT_TRUE(prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId())) << i;
        players[i] = static_cast<CWendralPlayer*>(prop);
        ASSERT_EQ(port_.PlayerAt(i), static_cast<LevelPlayer*>(players[i]));
    }
    for (CWendralPlayer* player : {players[3], players[1], players[2], players[0]}) {
        player->SetActive(1, 0);
        player->WaitForRespawn();
    }
    players[1]->respawnOnInput = 1;  // waits for its own button, not for the point
    const int order[] = {0, 2, 3};
    for (int expected : order) {
        Step();
        for (int i = 0; i < 4; ++i) {
            const bool shouldWait = i == 1 || i > expected ||
                                    (i == 3 && expected < 3) || (i == 2 && expected < 2);
            EXPECT_EQ(players[i]->waitingForRespawn != 0, shouldWait) << "player " << i << " after " << expected;
        }
    }
    Step();
    EXPECT_NE(players[1]->waitingForRespawn, 0u) << "still waiting for its input";
}

} // namespace
} // namespace resource_tests
