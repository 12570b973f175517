// The fifteen trick detectors on a real player, each row a scripted path that completes its
// trick or a near miss that must not; the bounce, hit and cut detectors through the events and
// messages the collision response sends; a mask reduced to one trick; and random paths that
// keep every detector inside its buffers, its phases and finite.

#include "trick_rig.h"
#include "game/player/contact_messages.h"
#include "game/player/player_statistics.h"
#include "game/player/trick_detectors.h"
#include "game/world/contact_tracking.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace resource_tests {
namespace {

using namespace trick_rig;

// A loop round the corners, counter-clockwise round their middle: at each corner the player
// takes the point 40 degrees before the outward direction, turns 80 degrees, lets go and flies
// to the next; at the end it flies back to where it took the first corner and on round it.
RigScript DetectorLoop(const std::vector<int32_t>& corners, bool cutThroughTheMiddle = false)
{
    const float radius = 100.0f;
    Vector4 middle = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t c : corners) {
        middle.x += RigPointPosition(c).x / float(corners.size());
        middle.y += RigPointPosition(c).y / float(corners.size());
    }
    std::vector<float> outward;
    for (int32_t c : corners) {
        const Vector4 at = RigPointPosition(c);
        outward.push_back(std::atan2(at.y - middle.y, at.x - middle.x) / kRigDegree);
    }
    RigScript s;
    const Vector4 start = OnCircle(corners[0], radius, outward[0] - 40.0f);
    FlyTo(s, start, 8, OnCircle(corners[0], 3.0f * radius, outward[0] - 40.0f));
    for (size_t i = 0; i < corners.size(); ++i) {
        if (i > 0)
            FlyTo(s, OnCircle(corners[i], radius, outward[i] - 40.0f), 16);
        Orbit(s, corners[i], radius, outward[i] - 40.0f, outward[i] + 40.0f, 12);
    }
    if (cutThroughTheMiddle) {
        const Vector4 a = RigPointPosition(corners[0]);
        const Vector4 b = RigPointPosition(corners[1]);
        FlyTo(s, {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f - 50.0f, 0.0f, 1.0f}, 16);
    }
    FlyTo(s, start, 16);
    // On round the first corner the same way, past where the loop may have been moved to
    // start (the crossing of the first side's line behind the corner).
    FlyTo(s, OnCircle(corners[0], radius, outward[0] - 10.0f), 6);
    FlyTo(s, OnCircle(corners[0], radius, outward[0] + 20.0f), 6);
    FlyTo(s, OnCircle(corners[0], 3.0f * radius, outward[0] + 20.0f), 8);
    return s;
}

// Round the first point one way, the second the other way, and back round the first the first
// way, ending at the angle given.
RigScript DetectorWendral(bool secondTurnsBack, bool thirdTurnsOn, float endAngle)
{
    RigScript s;
    FlyTo(s, OnCircle(12, 100.0f, 270.0f), 8, OnCircle(12, 300.0f, 270.0f));
    Orbit(s, 12, 100.0f, 270.0f, 300.0f, 8);
    FlyTo(s, OnCircle(14, 100.0f, 200.0f), 12);
    if (secondTurnsBack)
        Orbit(s, 14, 100.0f, 200.0f, 170.0f, 8);
    else
        Orbit(s, 14, 100.0f, 200.0f, 230.0f, 8);
    FlyTo(s, OnCircle(12, 100.0f, 200.0f), 12);
    if (thirdTurnsOn)
        Orbit(s, 12, 100.0f, 200.0f, endAngle, 12);
    else
        Orbit(s, 12, 100.0f, 200.0f, 200.0f - (endAngle - 200.0f), 12);
    return s;
}

// Round the first point one way, then back the other way (which restarts the first turn's
// start at about 300 degrees), round the second the first way, and back on the first the
// second way from 340 to 320: within 45 degrees of the restarted start, not of the first one.
RigScript DetectorWendralReversed()
{
    RigScript s;
    FlyTo(s, OnCircle(12, 100.0f, 270.0f), 8, OnCircle(12, 300.0f, 270.0f));
    Orbit(s, 12, 100.0f, 270.0f, 300.0f, 8);
    Orbit(s, 12, 100.0f, 300.0f, 290.0f, 4);
    FlyTo(s, OnCircle(14, 100.0f, 200.0f), 12);
    Orbit(s, 14, 100.0f, 200.0f, 230.0f, 8);
    FlyTo(s, OnCircle(12, 100.0f, 340.0f), 12);
    Orbit(s, 12, 100.0f, 340.0f, 320.0f, 8);
    return s;
}

// Three spans over points 11, 12 and 13 (95 apart from the rope's end to the next point), the
// player under the first and the last; the middle span under or over its point; the third span
// left out when asked.
RigScript DetectorBridge(bool middleOver, bool third)
{
    const float r = 95.0f;
    RigScript s;
    FlyTo(s, OnCircle(11, r, 185.0f), 6, OnCircle(11, 3.0f * r, 185.0f));
    Orbit(s, 11, r, 185.0f, 355.0f, 24);
    FlyTo(s, OnCircle(12, r, 185.0f), 2);
    if (middleOver)
        Orbit(s, 12, r, 185.0f, -5.0f, 24);
    else
        Orbit(s, 12, r, 185.0f, 355.0f, 24);
    if (third) {
        FlyTo(s, OnCircle(13, r, 185.0f), 2);
        Orbit(s, 13, r, 185.0f, 355.0f, 24);
    }
    FlyTo(s, {800.0f, 800.0f, 0.0f, 1.0f}, 8);
    return s;
}

// Hangs under point 12, lets go straight up and falls back along the gravity line, then takes
// the point again: `up` and `down` flight frames; `sideways` tilts the flight by 30 degrees.
RigScript DetectorPancake(int up, int down, bool sideways, int32_t catchPoint)
{
    RigScript s;
    Orbit(s, 12, 100.0f, 200.0f, 270.0f, 10);
    const Vector4 low = OnCircle(12, 100.0f, 270.0f);
    const Vector4 high = {low.x + (sideways ? 87.0f : 0.0f), low.y + 150.0f, 0.0f, 1.0f};
    FlyTo(s, high, up);
    FlyTo(s, low, down);
    Hold(s, catchPoint, catchPoint == 12 ? 100.0f : 50.0f, 270.0f, 4);
    return s;
}

// Points 11, 12 and 13 from left to right (or the third above the second), taken from below-left,
// left and above, all turned counter-clockwise; the second turned clockwise when asked.
RigScript DetectorM(int32_t third, bool secondClockwise)
{
    RigScript s;
    FlyTo(s, OnCircle(11, 100.0f, 250.0f), 8, OnCircle(11, 300.0f, 250.0f));
    Orbit(s, 11, 100.0f, 250.0f, 300.0f, 8);
    FlyTo(s, OnCircle(12, 100.0f, 200.0f), 12);
    Orbit(s, 12, 100.0f, 200.0f, secondClockwise ? 150.0f : 250.0f, 8);
    FlyTo(s, OnCircle(third, 100.0f, 100.0f), 12);
    Orbit(s, third, 100.0f, 100.0f, 200.0f, 20);
    return s;
}

struct DetectorRow {
    const char* name;
    std::function<RigScript()> script;
    const TrickDefinition* trick;
    int expected;
    // Other tricks that must have been performed this many times.
    std::vector<std::pair<const TrickDefinition*, int>> others;
};

void PrintTo(const DetectorRow& row, std::ostream* os)
{
    *os << row.name;
}

// GetIt: into the rope at 90, 80 (|sin| 0.985) and 75 degrees (0.966) and along it.
RigScript DetectorGetIt(float degreesFromRope)
{
    RigScript s;
    const Vector4 at = OnCircle(12, 100.0f, 270.0f);
    const float a = (270.0f + degreesFromRope) * kRigDegree;
    const Vector4 from = {at.x - 200.0f * std::cos(a), at.y - 200.0f * std::sin(a), 0.0f, 1.0f};
    FlyTo(s, at, 12, from);
    const Vector4 v = s.back().velocity;
    Hold(s, 12, 100.0f, 270.0f, 3, v);
    return s;
}

// Risky: taken at 120 (or 200) above the death plane at the speed given, along the rope.
RigScript DetectorRisky(float radius, float speed)
{
    RigScript s;
    const Vector4 at = OnCircle(2, radius, 270.0f);
    FlyTo(s, at, 12, {at.x, at.y + speed * 12.0f * kRigStep, 0.0f, 1.0f});
    Hold(s, 2, radius, 270.0f, 3, {0.0f, -speed, 0.0f, 0.0f});
    return s;
}

// ShowOff: standing above point 12; `tiltAt` puts one frame 30 degrees off; `flightAt` flies
// off and back in between.
RigScript DetectorShowOff(int frames, int tiltAt, int flightAt)
{
    RigScript s;
    for (int i = 0; i < frames; ++i) {
        if (i == flightAt) {
            FlyTo(s, OnCircle(12, 300.0f, 90.0f), 4);
            FlyTo(s, OnCircle(12, 100.0f, 90.0f), 4);
        }
        Hold(s, 12, 100.0f, i == tiltAt ? 60.0f : 90.0f, 1);
    }
    return s;
}

const DetectorRow kDetectorRows[] = {
    {"GetItAtRightAngles", [] { return DetectorGetIt(90.0f); }, &TrickGetIt, 1, {}},
    {"GetItAt80Degrees", [] { return DetectorGetIt(80.0f); }, &TrickGetIt, 1, {}},
    {"GetItMissAt75Degrees", [] { return DetectorGetIt(75.0f); }, &TrickGetIt, 0, {}},
    {"GetItMissAlongTheRope", [] { return DetectorGetIt(0.0f); }, &TrickGetIt, 0, {}},
    {"RiskyLowAndFast", [] { return DetectorRisky(180.0f, 250.0f); }, &TrickRisky, 1, {}},
    {"RiskyMissTooSlow", [] { return DetectorRisky(180.0f, 150.0f); }, &TrickRisky, 0, {}},
    {"RiskyMissTooHigh", [] { return DetectorRisky(100.0f, 250.0f); }, &TrickRisky, 0, {}},
    {"ShowOffOncePerHold", [] { return DetectorShowOff(150, -1, -1); }, &TrickShowOff, 1, {}},
    {"ShowOffMissTiltedBetween", [] { return DetectorShowOff(90, 45, -1); }, &TrickShowOff, 0, {}},
    {"ShowOffAgainAfterFlight", [] { return DetectorShowOff(140, -1, 70); }, &TrickShowOff, 2, {}},
    {"Big0", [] { return DetectorLoop({13, 15}); }, &TrickBig0, 1, {}},
    {"Big0MissCrossingTheSegment", [] { return DetectorLoop({13, 15}, true); }, &TrickBig0, 0, {}},
    {"Triangle", [] { return DetectorLoop({2, 4, 23}); }, &TrickTriangle, 1, {{&TrickBig0, 0}}},
    {"Square", [] { return DetectorLoop({2, 4, 24, 22}); }, &TrickSquare, 1,
     {{&TrickSponge, 0}, {&TrickTriangle, 0}, {&TrickBig0, 0}}},
    {"SpongeBeforeSquareInTheSameFrame", [] { return DetectorLoop({2, 4, 25, 21}); }, &TrickSponge, 1,
     {{&TrickSquare, 0}, {&TrickBig0, 0}}},
    {"SquareMissFifthCorner", [] { return DetectorLoop({2, 4, 24, 22, 21}); }, &TrickSquare, 0, {}},
    {"Wendral", [] { return DetectorWendral(true, true, 240.0f); }, &TrickWendral, 1, {{&TrickBig0, 0}}},
    {"WendralMissSameWayOnTheSecond", [] { return DetectorWendral(false, true, 240.0f); }, &TrickWendral, 0, {}},
    {"WendralMissOtherWayOnTheThird", [] { return DetectorWendral(true, false, 240.0f); }, &TrickWendral, 0, {}},
    {"WendralReversingOnTheFirstRestartsItsStart", [] { return DetectorWendralReversed(); }, &TrickWendral, 1, {}},
    {"WendralMissNotBackWithin45", [] { return DetectorWendral(true, true, 220.0f); }, &TrickWendral, 0, {}},
    {"RopeBridge", [] { return DetectorBridge(false, true); }, &TrickRopeBridge, 1, {{&TrickCentipede, 0}}},
    {"RopeBridgeMissTwoSpans", [] { return DetectorBridge(false, false); }, &TrickRopeBridge, 0, {}},
    {"Centipede", [] { return DetectorBridge(true, true); }, &TrickCentipede, 1, {{&TrickRopeBridge, 0}}},
    {"Pancake", [] { return DetectorPancake(17, 17, false, 12); }, &TrickPancake, 1, {}},
    {"PancakeMissExactlyHalfASecond", [] { return DetectorPancake(17, 16, false, 12); }, &TrickPancake, 0, {}},
    {"PancakeMissTilted", [] { return DetectorPancake(17, 17, true, 12); }, &TrickPancake, 0, {}},
    {"PancakeMissAnotherPoint", [] { return DetectorPancake(17, 17, false, 2); }, &TrickPancake, 0, {}},
    {"MShape", [] { return DetectorM(13, false); }, &TrickMShape, 1, {}},
    {"MShapeMissEqualX", [] { return DetectorM(22, false); }, &TrickMShape, 0, {}},
    {"MShapeMissTurningBack", [] { return DetectorM(13, true); }, &TrickMShape, 0, {}},
};

class TrickDetectorPaths : public TrickRig, public ::testing::WithParamInterface<DetectorRow> {};

TEST_P(TrickDetectorPaths, CompleteOrMissAsTheScriptGoes)
{
    OpenRig();
    if (HasFatalFailure())
        return;
    const DetectorRow& row = GetParam();
    Play(row.script());
    std::string performed;
    for (const std::string& entry : log_)
        performed += entry + " ";
    EXPECT_EQ(Count(TrickName(row.trick)), row.expected) << "performed: " << performed;
    for (const auto& [trick, count] : row.others)
        EXPECT_EQ(Count(TrickName(trick)), count) << TrickName(trick) << "; performed: " << performed;
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickDetectorPaths, ::testing::ValuesIn(kDetectorRows),
                         [](const ::testing::TestParamInfo<DetectorRow>& info) { return std::string(info.param.name); });

// With the list's mask reduced to GetIt, the loop that makes a Big0 makes none, and the other
// detectors are reset every frame.
TEST_F(TrickRig, AMaskOfOneTrickResetsEveryOther)
{
    OpenRig();
    if (HasFatalFailure())
        return;
    list_->enabledMask = TrickGetIt.bitMask;
    Play(DetectorLoop({13, 15}));
    EXPECT_EQ(Count("Big0"), 0);
    EXPECT_GE(Count("GetIt"), 1) << "the one enabled detector still works";
    auto* big0 = static_cast<CTrickBig0*>(list_->FindById(TrickBig0.id));
    ASSERT_NE(big0, nullptr);
    EXPECT_EQ(big0->last, -1);
}

// Frames of every detector and of the statistics, through loops that complete tricks, take
// nothing from the heap.
TEST_F(TrickRig, FramesOfTheDetectorsAndTheStatisticsAllocateNothing)
{
    OpenRig();
    if (HasFatalFailure())
        return;
    const RigScript square = DetectorLoop({2, 4, 24, 22});
    const RigScript wendral = DetectorWendral(true, true, 240.0f);
    Play(square);
    log_.reserve(log_.size() + 64);
    const size_t before = log_.size();
    PlayerStatistics* statistics = StatisticsOf(player_);
    ASSERT_NE(statistics, nullptr);
    {
        test_support::ScopedHeap counted(1u << 20);
        test_support::RedirectDefaultHeap redirect(counted.get());
        const uint32_t blocks = counted->blocksUsed;
        for (const RigScript* script : {&square, &wendral})
            for (const RigFrame& f : *script) {
                Frame(f);
                statistics->Update(kRigStep);
            }
        EXPECT_EQ(counted->blocksUsed, blocks) << "trick frames allocate nothing";
    }
    EXPECT_GE(log_.size() - before, 2u) << "the frames performed tricks";
}

// ---- With the real movement --------------------------------------------------------------

// Counts the updates in which its player is seen just attached and just let go.
class DetectorEdgeProbe : public CTrick {
public:
    explicit DetectorEdgeProbe(CWendralPlayer* owner) : CTrick(owner) {}
    const TrickDefinition* GetDefinition() const override { return &TrickHit; }
    void Update() override
    {
        attached += TrickJustAttached(player) ? 1 : 0;
        letGo += TrickJustLetGo(player) ? 1 : 0;
    }
    void Complete() override {}
    int attached = 0;
    int letGo = 0;
};

CTrick* MakeDetectorEdgeProbe(CWendralPlayer* player)
{
    return new DetectorEdgeProbe(player);
}

class TrickDetectorsInPlay : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        saved_ = SetTrickCreator(kTrickDetectorCount - 1, &MakeDetectorEdgeProbe);
    }
    void TearDown() override
    {
        SetTrickCreator(kTrickDetectorCount - 1, saved_);
        PlayerArenaTest::TearDown();
    }
    TrickCreator saved_ = nullptr;
};

// The player spawns, hooks onto its point through its input and the movement, turns, lets go
// and flies: the detectors see the attachment in exactly one update and the letting go in
// exactly one, and Wendral's phase follows (1 on the point, 2 once let go).
TEST_F(TrickDetectorsInPlay, TheMovementShowsEachAttachAndLetGoOnce)
{
    OpenArena();
    if (HasFatalFailure())
        return;
    CTrickList* list = TrickListOf(player_);
    ASSERT_NE(list, nullptr);
    auto* probe = static_cast<DetectorEdgeProbe*>(list->slots[kTrickDetectorCount - 1]);
    CTrick* wendral = list->FindById(TrickWendral.id);
    ASSERT_TRUE(probe != nullptr && wendral != nullptr);
    StartGame();
    input_->attach = {0, 0, kActionWentDown | kActionHeld};
    for (int i = 0; i < 30; ++i)
        input_->attach.push_back(kActionHeld);
    input_->attach.push_back(kActionWentUp);
    for (int frame = 0; frame < 3; ++frame)
        Step();
    ASSERT_EQ(player_->attachPoint, Named("PointA"));
    EXPECT_EQ(probe->attached, 1);
    EXPECT_EQ(wendral->Phase(), 1);
    for (int frame = 0; frame < 30; ++frame)
        Step();
    EXPECT_EQ(probe->attached, 1) << "held on the same point";
    EXPECT_EQ(probe->letGo, 0);
    Step();
    ASSERT_EQ(player_->attachPoint, nullptr);
    for (int frame = 0; frame < 5; ++frame)
        Step();
    EXPECT_EQ(probe->letGo, 1);
    EXPECT_EQ(wendral->Phase(), 2);
}

// ---- Bounce -------------------------------------------------------------------------------------

std::vector<uint8_t> DetectorWallRecord()
{
    return RefdWriter(HashName("Wall"), 0)
        .Field(HashName("m_Kill"), kPropByteBool)
        .Field(HashName("m_Spare"), kPropUInt8)
        .Field(HashName("m_Bounces"), kPropByteBool)
        .Field(HashName("m_CheckEnds"), kPropByteBool)
        .Field(HashName("m_BounceCoef"), kPropFloat)
        .Field(HashName("m_JumpSpeed"), kPropFloat)
        .Field(HashName("m_SlideSpeed"), kPropFloat)
        .Build();
}

NodeRecord DetectorWall(const char* name, int32_t kill)
{
    NodeRecord node;
    node.kind = "refpoint";
    node.name = name;
    node.transformKind = 1;
    node.instance = PlayerRecord("Wall", "bounce wall data", 7, [kill](DesignerDataWriter& d) {
        d.Int(kill).Int(0).Int(1).Int(1).Float(1.0f).Float(500.0f).Float(200.0f);
    });
    return node;
}

struct BounceTouch {
    int frame;
    const char* wall;
    bool isNew;
};
struct BounceRow {
    const char* name;
    std::vector<BounceTouch> touches;
    bool attached;
    int expected;
};

void PrintTo(const BounceRow& row, std::ostream* os)
{
    *os << row.name;
}

const BounceRow kBounceRows[] = {
    {"TwoWallsWithinASecond", {{2, "WallOne", true}, {30, "WallTwo", true}}, false, 1},
    {"TheSameWallTwiceCountsOnce", {{2, "WallOne", true}, {30, "WallOne", true}}, false, 0},
    {"AKillingWallResets", {{2, "WallOne", true}, {10, "KillWall", true}, {30, "WallTwo", true}}, false, 0},
    {"MoreThanASecondApart", {{2, "WallOne", true}, {70, "WallTwo", true}}, false, 0},
    {"AnOldContactIsNoBounce", {{2, "WallOne", true}, {30, "WallTwo", false}}, false, 0},
    {"EveryFurtherObstacleMakesAnother", {{2, "WallOne", true}, {20, "WallTwo", true}, {40, "WallOne", true}}, false,
     2},
    {"NotOnTheRope", {{2, "WallOne", true}, {30, "WallTwo", true}}, true, 0},
    {"NotAWall", {{2, "WallOne", true}, {30, "Point5", true}}, false, 0},
};

class TrickDetectorBounces : public TrickRig, public ::testing::WithParamInterface<BounceRow> {};

TEST_P(TrickDetectorBounces, CountDifferentObstaclesInFlight)
{
    ArenaRecords records;
    records.extraNodes = {DetectorWall("WallOne", 0), DetectorWall("WallTwo", 0), DetectorWall("KillWall", 1)};
    records.extraRecords = {{"bounce wall data", DetectorWallRecord()}};
    OpenRig(records);
    if (HasFatalFailure())
        return;
    const BounceRow& row = GetParam();
    RigScript s;
    if (row.attached)
        Orbit(s, 12, 100.0f, 200.0f, 300.0f, 80);
    else
        FlyTo(s, {1500.0f, 900.0f, 0.0f, 1.0f}, 80, {300.0f, 900.0f, 0.0f, 1.0f});
    size_t next = 0;
    for (int frame = 0; frame < int(s.size()); ++frame) {
        Frame(s[size_t(frame)]);
        while (next < row.touches.size() && row.touches[next].frame == frame) {
            ContactRecord contact;
            contact.isNew = row.touches[next].isNew ? 1 : 0;
            PlayerCollideEventData event;
            event.playerNode = player_->node;
            event.touchedNode = CheckedHandleOf(Named(row.touches[next].wall));
            event.contact = &contact;
            PostGameEvent("OnPlayerCollide", nullptr, &event);
            ++next;
        }
    }
    EXPECT_EQ(Count("Bounce"), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickDetectorBounces, ::testing::ValuesIn(kBounceRows),
                         [](const ::testing::TestParamInfo<BounceRow>& info) { return std::string(info.param.name); });

// Two bounces, then the player dies: the next single bounce starts over.
TEST_F(TrickRig, DeathAndAttachingResetTheBounceCount)
{
    ArenaRecords records;
    records.extraNodes = {DetectorWall("WallOne", 0), DetectorWall("WallTwo", 0)};
    records.extraRecords = {{"bounce wall data", DetectorWallRecord()}};
    OpenRig(records);
    if (HasFatalFailure())
        return;
    auto touch = [&](const char* wall) {
        ContactRecord contact;
        contact.isNew = 1;
        PlayerCollideEventData event{player_->node, CheckedHandleOf(Named(wall)), &contact};
        PostGameEvent("OnPlayerCollide", nullptr, &event);
    };
    RigScript s;
    FlyTo(s, {1500.0f, 900.0f, 0.0f, 1.0f}, 20, {300.0f, 900.0f, 0.0f, 1.0f});
    for (const char* reset : {"OnPlayerDeath", "OnPlayerAttach"}) {
        Play(s);
        touch("WallOne");
        PlayerAttachEventRecord record{player_->node, points_[3]};
        PostGameEvent(reset, nullptr, &record);
        touch("WallTwo");
        Play(s);
        EXPECT_EQ(Count("Bounce"), 0) << reset;
    }
}

// ---- Hit and Cut --------------------------------------------------------------------------------

struct HitRow {
    const char* name;
    float ownGauge;
    float otherGauge;
    float ownSpeed;
    float otherSpeed;
    int own;
    int other;
};

void PrintTo(const HitRow& row, std::ostream* os)
{
    *os << row.name;
}

const HitRow kHitRows[] = {
    {"TheFullerGaugeWins", 0.5f, 0.2f, 100.0f, 400.0f, 1, 0},
    {"TheEmptierGaugeLoses", 0.2f, 0.5f, 400.0f, 100.0f, 0, 1},
    {"EqualGaugesTheFasterWins", 0.3f, 0.3f, 300.0f, 200.0f, 1, 0},
    {"EqualGaugesAndSpeedsBothWin", 0.3f, 0.3f, 250.0f, 250.0f, 1, 1},
};

class TrickDetectorHits : public TrickRig, public ::testing::WithParamInterface<HitRow> {};

TEST_P(TrickDetectorHits, TheBetterTrickPlayerPerformsHit)
{
    OpenRig();
    if (HasFatalFailure())
        return;
    const HitRow& row = GetParam();
    player_->trickGauge = row.ownGauge;
    other_->trickGauge = row.otherGauge;
    player_->velocity = {row.ownSpeed, 0.0f, 0.0f, 0.0f};
    other_->velocity = {0.0f, -row.otherSpeed, 0.0f, 0.0f};
    // As the collision response sends it: to each side, naming the other.
    PlayerMessage_HitPlayer toOwn;
    toOwn.other = other_;
    player_->Post(&toOwn);
    PlayerMessage_HitPlayer toOther;
    toOther.other = player_;
    other_->Post(&toOther);
    EXPECT_EQ(Count("Hit"), row.own);
    EXPECT_EQ(Count("other:Hit"), row.other);
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickDetectorHits, ::testing::ValuesIn(kHitRows),
                         [](const ::testing::TestParamInfo<HitRow>& info) { return std::string(info.param.name); });

TEST_F(TrickRig, CuttingARopePerformsCutAndKeepsTheOthers)
{
    OpenRig();
    if (HasFatalFailure())
        return;
    RigScript s;
    FlyTo(s, OnCircle(13, 100.0f, 140.0f), 8, OnCircle(13, 300.0f, 140.0f));
    Orbit(s, 13, 100.0f, 140.0f, 220.0f, 12);
    Play(s);
    auto* big0 = static_cast<CTrickBig0*>(list_->FindById(TrickBig0.id));
    ASSERT_NE(big0, nullptr);
    ASSERT_EQ(big0->last, 0) << "the loop has its first corner";
    PlayerMessage_CutRope cut;
    cut.owner = other_;
    player_->Post(&cut);
    EXPECT_EQ(Count("Cut"), 1);
    EXPECT_EQ(big0->last, 0) << "Cut keeps the other detectors";
    EXPECT_EQ(Count("other:Cut"), 0);
}

// ---- Random paths -------------------------------------------------------------------------------

// Random attach, let-go, position and velocity sequences on fixed seeds (positions partly far
// outside the arena, velocities zero or huge): every detector keeps its path inside its 100
// entries and its history indices inside the 600 samples, raises only its listed phases, and
// every float it keeps stays finite.
class TrickDetectorFuzz : public TrickRig, public ::testing::WithParamInterface<uint32_t> {};

std::string DetectorFault(CTrickList* list)
{
    for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot) {
        CTrick* trick = list->slots[slot];
        if (trick == nullptr)
            return "slot " + std::to_string(slot) + " is empty";
        const std::string name = TrickName(trick->GetDefinition());
        if (trick->pathCount < 0 || trick->pathCount > kTrickPathLength)
            return name + ": path count " + std::to_string(trick->pathCount);
        for (int32_t i = 0; i < trick->pathCount; ++i)
            if (trick->path[i] < kTrickPathBreak || trick->path[i] >= kPlayerTrailSamples)
                return name + ": path entry " + std::to_string(trick->path[i]);
        const int phase = trick->Phase();
        const TrickDefinition* d = trick->GetDefinition();
        const bool phaseOk = d == &TrickMShape         ? phase <= 5
                             : d == &TrickShowOff      ? phase <= 1
                             : d == &TrickWendral      ? phase <= 6
                             : d == &TrickRopeBridge || d == &TrickCentipede ? phase <= 2
                                                                            : phase == 0;
        if (!phaseOk)
            return name + ": phase " + std::to_string(phase);
        if (!std::isfinite(trick->Gauge()) || !std::isfinite(trick->lastEntryTime))
            return name + ": a float is not finite";
        if (auto* loop = dynamic_cast<CTrickBig0*>(trick)) {
            if (loop->last < -1 || loop->last > loop->corners)
                return name + ": corner index " + std::to_string(loop->last);
            for (int16_t h : loop->cornerHistory)
                if (h < 0 || h >= kPlayerTrailSamples)
                    return name + ": corner history " + std::to_string(h);
        }
        if (auto* show = dynamic_cast<CTrickShowOff*>(trick); show != nullptr && !std::isfinite(show->timeHeld))
            return name + ": time held";
        if (auto* pancake = dynamic_cast<CTrickPancake*>(trick);
            pancake != nullptr && (!std::isfinite(pancake->straightTime) || !std::isfinite(pancake->releaseSpeed)))
            return name + ": pancake times";
        if (auto* bridge = dynamic_cast<CTrickRopeBridge*>(trick); bridge != nullptr && (bridge->crossings < 0 || bridge->crossings > 2))
            return name + ": crossings " + std::to_string(bridge->crossings);
        if (auto* m = dynamic_cast<CTrickMShape*>(trick); m != nullptr && (m->state < 0 || m->state > 3))
            return name + ": state " + std::to_string(m->state);
        if (auto* w = dynamic_cast<CTrickWendral*>(trick); w != nullptr && (w->step < 0 || w->step > 3))
            return name + ": step " + std::to_string(w->step);
    }
    return "";
}

TEST_P(TrickDetectorFuzz, RandomPathsStayInsideTheDetectorsBounds)
{
    OpenRig();
    if (HasFatalFailure())
        return;
    std::mt19937 random(GetParam());
    const float extremes[] = {0.0f, 1e-30f, 1e6f, -1e6f, 32767.0f, -32768.0f};
    int32_t point = -1;
    for (int frame = 0; frame < 1500; ++frame) {
        if (random() % 12 == 0)
            point = random() % 3 == 0 ? -1 : int32_t(random() % kRigPoints);
        auto value = [&](float range) {
            return random() % 25 == 0 ? extremes[random() % std::size(extremes)]
                                      : float(int32_t(random() % 2001) - 1000) / 1000.0f * range;
        };
        RigFrame f;
        f.position = {960.0f + value(1200.0f), 540.0f + value(800.0f), 0.0f, 1.0f};
        f.velocity = {value(900.0f), value(900.0f), 0.0f, 0.0f};
        f.point = point;
        Frame(f);
        const std::string fault = DetectorFault(list_);
        ASSERT_EQ(fault, "") << "seed " << GetParam() << " frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, TrickDetectorFuzz, ::testing::Range(1u, 9u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

} // namespace
} // namespace resource_tests
