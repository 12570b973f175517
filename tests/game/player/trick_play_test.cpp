// Tricks through the real path: the rig's players in its arena of grid points, driven by
// scripted attach presses through the real input, movement and physics step. The player falls
// from its spawn at (960, 500) and presses attach after a number of frames; the rows' outcomes
// follow from the fall's geometry (gravity 686.7 down, 64 frames a second, so after n frames
// the player is 0.0838 n (n + 1) lower and falls at 10.73 n a second) and the points in reach:
// point 14 at (860, 500) level with the spawn (point 15 hides inside the arena's box), point 5
// at (1050, 300) once the player is below about 390; the death plane lies at y = 0.

#include "player_contacts_arena.h"
#include "trick_rig.h"
#include "game/player/contact_messages.h"
#include "game/player/rope.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace trick_rig;

struct TrickPlayRow {
    const char* name;
    int fallFrames;  // frames before the press
    int32_t point;   // the grid point the press takes
    int getIt;
    int risky;
    // The trick list's mask, 0 to leave every trick on.
    uint32_t mask = 0;
};

void PrintTo(const TrickPlayRow& row, std::ostream* os)
{
    *os << row.name;
}

const TrickPlayRow kTrickPlayRows[] = {
    // Falling straight down, level with the point: the rope is at right angles to the fall.
    {"GetItLevelWithThePoint", 3, 14, 1, 0},
    // 17.6 below the point, 100 beside it: |cross| = 100 / sqrt(100^2 + 17.6^2) = 0.985.
    {"GetItJustBelowThePoint", 14, 14, 1, 0},
    // 25.7 below: 0.969, short of 0.98.
    {"GetItMissJustTooFarBelow", 17, 14, 0, 0},
    // 35 below: 0.943.
    {"GetItMissTooFarBelow", 20, 14, 0, 0},
    // At y = 129 (inside 150 of the plane) falling at 708: the rope to point 5 is steep, no GetIt.
    {"RiskyNearTheDeathPlane", 66, 5, 0, 1},
    // At y = 242, outside 150 of the plane.
    {"RiskyMissTooHigh", 55, 5, 0, 0},
    // Each press again with the mask reduced to the other trick.
    {"GetItMissMaskedOut", 3, 14, 0, 0, TrickRisky.bitMask},
    {"RiskyMissMaskedOut", 66, 5, 0, 0, TrickGetIt.bitMask},
};

class TrickPlayRows : public TrickRig, public ::testing::WithParamInterface<TrickPlayRow> {};

TEST_P(TrickPlayRows, TheFallAndThePressDecideTheTrick)
{
    const TrickPlayRow& row = GetParam();
    OpenRig();
    if (HasFatalFailure())
        return;
    StartGame();
    if (row.mask != 0)
        list_->enabledMask = row.mask;
    input_->attach.assign(size_t(row.fallFrames), 0);
    input_->attach.push_back(kActionWentDown | kActionHeld);
    // Held on past the press: one hold is one attachment, however long.
    input_->attach.insert(input_->attach.end(), 20, kActionHeld);
    CQWorldNode* taken = nullptr;
    for (size_t frame = 0; frame < input_->attach.size(); ++frame) {
        Step();
        if (taken == nullptr)
            taken = player_->attachPoint;
    }
    ASSERT_EQ(taken, points_[row.point]) << "the press takes the point the geometry says";
    EXPECT_EQ(player_->attachPoint, taken) << "still held";
    std::string performed;
    for (const std::string& entry : log_)
        performed += entry + " ";
    EXPECT_EQ(Count("GetIt"), row.getIt) << "performed: " << performed;
    EXPECT_EQ(Count("Risky"), row.risky) << "performed: " << performed;
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickPlayRows, ::testing::ValuesIn(kTrickPlayRows),
                         test_support::CaseNameFrom(&TrickPlayRow::name));

// Bounce through the real physics step: the player drops 20 onto a bounce floor (top at 200)
// well away from the grid, its centre meeting the face at 250 after a fall of 20 (165.7 a
// second, which the floor's 0.75 damping leaves below the floor's least 300), so it leaves at
// 300 and rises 300^2 / (2 x 686.7) = 65.5, its top to 365.5. A second wall whose face is
// 340 is met 40 up, 0.16 s later (a new node within the second: Bounce); one whose face is
// 400 is never met, and the player comes down on the floor again (the same node: no Bounce);
// a killing wall at 340 resets the count instead, though the player lives through it.
constexpr float kBounceWallX = 2300.0f;
constexpr float kBounceFloorTop = 200.0f;
constexpr float kBounceStartY = kBounceFloorTop + player_contacts::kBodyRadius + 20.0f;

struct TrickBounceRow {
    const char* name;
    float secondFace;  // the lower face of the wall above the floor
    int32_t kill;
    int bounce;
    bool secondMet;
};

void PrintTo(const TrickBounceRow& row, std::ostream* os)
{
    *os << row.name;
}

const TrickBounceRow kTrickBounceRows[] = {
    {"BounceFloorThenWallAbove", 340.0f, 0, 1, true},
    {"BounceMissTheSameFloorTwice", 400.0f, 0, 0, false},
    {"BounceMissTheWallAboveKills", 340.0f, 1, 0, true},
};

class TrickBounceRows : public TrickRig, public ::testing::WithParamInterface<TrickBounceRow> {};

TEST_P(TrickBounceRows, TheRiseDecidesWhetherASecondWallIsMet)
{
    const TrickBounceRow& row = GetParam();
    ArenaRecords records;
    records.attachments = 8;
    player_contacts::WallValues floor;
    player_contacts::WallValues above;
    above.kill = row.kill;
    const float half = player_contacts::kHalf;
    records.extraNodes.push_back(player_contacts::WallNode("BounceFloor", kBounceWallX, kBounceFloorTop - half, floor));
    records.extraNodes.push_back(player_contacts::WallNode("BounceAbove", kBounceWallX, row.secondFace + half, above));
    records.extraRecords.push_back({"wall data", player_contacts::WallReference()});
    OpenRig(records);
    if (HasFatalFailure())
        return;
    StartGame();
    player_contacts::PutPlayer(player_, kBounceWallX, kBounceStartY, 0.0f, 0.0f);
    ASSERT_FLOAT_EQ(player_->chargeGauge, 1.0f);
    player_contacts::MessageCounter shields(player_, {PlayerMessage_ChargeShield::TypeId()});
    // Until the player comes down on the floor a second time (or dies): one rise and its fall.
    float highest = -1e9f;
    bool rose = false;
    for (int frame = 0; frame < 150; ++frame) {
        const float before = player_->velocity.y;
        Step();
        if (player_->dying != 0)
            break;
        highest = std::max(highest, Position().y);
        if (!rose && player_->velocity.y > 0.0f)
            rose = true;
        else if (rose && before < 0.0f && player_->velocity.y > 0.0f)
            break;  // the floor again
    }
    ASSERT_TRUE(rose) << "the floor turned the fall";
    std::string performed;
    for (const std::string& entry : log_)
        performed += entry + " ";
    EXPECT_EQ(Count("Bounce"), row.bounce) << "performed: " << performed;
    if (row.secondMet) {
        EXPECT_LT(highest, row.secondFace - player_contacts::kBodyRadius + 5.0f) << "stopped at the wall above";
    } else {
        // The free rise: 65.5 above the bounce point, within a frame's step either way.
        EXPECT_NEAR(highest, kBounceFloorTop + player_contacts::kBodyRadius + 65.5f, 5.0f);
    }
    // The spawn's full charge gauge shields the player once: spent on the killing wall, which
    // it survives, so no death resets the count in its place.
    EXPECT_EQ(player_->dying, 0u);
    EXPECT_EQ(shields.Of<PlayerMessage_ChargeShield>(), row.kill != 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickBounceRows, ::testing::ValuesIn(kTrickBounceRows),
                         test_support::CaseNameFrom(&TrickBounceRow::name));

// Pancake through the real path: the player falls from its spawn, takes point 14 level with it
// at the press of frame 1 (the rope horizontal, so the swing's velocity is straight down) and
// lets go at frame 2, leaving at 1.2 times that velocity, on the gravity line. It falls on that
// line, ever faster, and is on it for each frame after the let-go (2) and before the catch:
// a catch at frame 36 follows 33 such frames (0.516 s, more than half a second), one at frame
// 35 follows 32 (exactly 0.5 s, not more). By frame 36 it has fallen some 117, about 155 from
// point 14, within 200 of where it let go and on the same side; points 4 (860, 300) and 5
// (1050, 300) are nearer there, so they are switched off, and with them on the press takes
// point 5: another point, no Pancake. Caught at frame 52, some 240 below, it is too far.
struct TrickPancakeRow {
    const char* name;
    int catchFrame;
    bool pointsBelowOff;
    int32_t caught;  // the grid point the catch takes
    bool within;     // within 200 of where it let go
    int pancake;
};

void PrintTo(const TrickPancakeRow& row, std::ostream* os)
{
    *os << row.name;
}

const TrickPancakeRow kTrickPancakeRows[] = {
    {"PancakeCaughtAfterMoreThanHalfASecond", 36, true, 14, true, 1},
    {"PancakeMissCaughtAtExactlyHalfASecond", 35, true, 14, true, 0},
    {"PancakeMissAnotherPointCaught", 36, false, 5, true, 0},
    // At frame 52 it has fallen about 240 (0.78 s at 1.2 x 32 and gravity).
    {"PancakeMissCaughtTooFarBelow", 52, true, 14, false, 0},
};

class TrickPancakeRows : public TrickRig, public ::testing::WithParamInterface<TrickPancakeRow> {};

TEST_P(TrickPancakeRows, TheStraightFallAndThePointCaughtDecideIt)
{
    const TrickPancakeRow& row = GetParam();
    OpenRig();
    if (HasFatalFailure())
        return;
    StartGame();
    if (row.pointsBelowOff) {
        points_[4]->Enable(0, 0);
        points_[5]->Enable(0, 0);
    }
    constexpr int kPressFrame = 1;
    constexpr int kLetGoFrame = 2;
    input_->attach.assign(size_t(row.catchFrame), 0);
    input_->attach[kPressFrame] = kActionWentDown | kActionHeld;
    input_->attach.push_back(kActionWentDown | kActionHeld);
    input_->attach.insert(input_->attach.end(), 10, kActionHeld);
    Vector4 release = {};
    Vector4 releaseVelocity = {};
    CQWorldNode* first = nullptr;
    CQWorldNode* caught = nullptr;
    for (int frame = 0; frame < int(input_->attach.size()); ++frame) {
        Step();
        if (frame == kPressFrame)
            first = player_->attachPoint;
        if (frame == kLetGoFrame) {
            ASSERT_EQ(player_->attachPoint, nullptr) << "let go";
            release = Position();
            releaseVelocity = player_->velocity;
            // The first catch spent the spawn's full charge, which takes seconds to fill again:
            // filled here, so that the second press may catch.
            player_->chargeGauge = 1.0f;
        }
        if (frame == row.catchFrame)
            caught = player_->attachPoint;
    }
    ASSERT_EQ(first, points_[14]) << "the first press takes the point level with the player";
    // Straight down: within the line's 0.965 by far.
    ASSERT_LT(releaseVelocity.y, 0.0f);
    EXPECT_LT(std::fabs(releaseVelocity.x), 0.05f * std::fabs(releaseVelocity.y));
    ASSERT_EQ(caught, points_[row.caught]) << "the catch takes the point the geometry says";
    const Vector4 at = Position();
    EXPECT_EQ(std::hypot(at.x - release.x, at.y - release.y) < 200.0f, row.within);
    std::string performed;
    for (const std::string& entry : log_)
        performed += entry + " ";
    EXPECT_EQ(Count("Pancake"), row.pancake) << "performed: " << performed;
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickPancakeRows, ::testing::ValuesIn(kTrickPancakeRows),
                         test_support::CaseNameFrom(&TrickPancakeRow::name));

// Hit through the real physics step: the two players meet head-on in flight at 900 (two
// hundred above the grid's top row). The one whose trick gauge is fuller hits. With equal
// gauges their masses are equal (1 + 10 g^2), so the collision exchanges their velocities
// along the line between them: the player that came at 450 leaves at the other's 150, and the
// other, now the faster, hits.
struct TrickHitRow {
    const char* name;
    float ownGauge, otherGauge;
    float ownSpeed, otherSpeed;
    int ownHit, otherHit;
};

void PrintTo(const TrickHitRow& row, std::ostream* os)
{
    *os << row.name;
}

const TrickHitRow kTrickHitRows[] = {
    {"HitWithTheFullerGauge", 0.5f, 0.25f, 450.0f, 450.0f, 1, 0},
    {"HitMissTheOtherGaugeFuller", 0.25f, 0.5f, 450.0f, 450.0f, 0, 1},
    {"HitMissEqualGaugesTheOtherLeavesFaster", 0.0f, 0.0f, 450.0f, 150.0f, 0, 1},
};

class TrickHitRows : public TrickRig, public ::testing::WithParamInterface<TrickHitRow> {};

TEST_P(TrickHitRows, TheGaugesThenTheSpeedsAfterTheMeetingDecideIt)
{
    const TrickHitRow& row = GetParam();
    OpenRig();
    if (HasFatalFailure())
        return;
    StartGame();
    constexpr float kMeetY = 900.0f;
    player_contacts::PutPlayer(player_, 1000.0f, kMeetY, row.ownSpeed, 0.0f);
    player_contacts::PutPlayer(other_, 1000.0f + 2.0f * player_contacts::kBodyRadius + 10.0f, kMeetY, -row.otherSpeed,
                               0.0f);
    player_->trickGauge = row.ownGauge;
    other_->trickGauge = row.otherGauge;
    int met = -1;
    for (int frame = 0; frame < 20 && met < 0; ++frame) {
        Step();
        if (player_->velocity.x < 0.0f)
            met = frame;
    }
    ASSERT_GE(met, 0) << "never met";
    for (int frame = 0; frame < 5; ++frame)
        Step();
    std::string performed;
    for (const std::string& entry : log_)
        performed += entry + " ";
    EXPECT_EQ(Count("Hit"), row.ownHit) << "performed: " << performed;
    EXPECT_EQ(Count("other:Hit"), row.otherHit) << "performed: " << performed;
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickHitRows, ::testing::ValuesIn(kTrickHitRows),
                         test_support::CaseNameFrom(&TrickHitRow::name));

// The frames of a swing through the real rope movement, seen after each step: the point the
// player hangs on, where it is, its velocity and how many tricks the log holds by then.
struct SwingSample {
    CQWorldNode* point;
    Vector4 at;
    Vector4 velocity;
    size_t performed;
};

class TrickSwingRig : public TrickRig {
protected:
    // Steps the world through the scripts already given to the input, and a few frames more.
    std::vector<SwingSample> Swing(size_t frames)
    {
        std::vector<SwingSample> samples;
        for (size_t frame = 0; frame < frames; ++frame) {
            Step();
            samples.push_back({player_->attachPoint, Position(), player_->velocity, log_.size()});
        }
        return samples;
    }
    // The frame at which the named trick first entered the log, -1 when it never did.
    int FirstFrameOf(const std::vector<SwingSample>& samples, const std::string& name) const
    {
        for (size_t i = 0; i < log_.size(); ++i) {
            if (log_[i] != name)
                continue;
            for (size_t frame = 0; frame < samples.size(); ++frame)
                if (samples[frame].performed > i)
                    return int(frame);
        }
        return -1;
    }
    // Switches off every attach point but the grid points given.
    void KeepOnlyPoints(std::initializer_list<int32_t> kept)
    {
        for (int32_t i = 0; i < kRigPoints; ++i)
            if (std::find(kept.begin(), kept.end(), i) == kept.end())
                points_[i]->Enable(0, 0);
        Named("PointA")->Enable(0, 0);
        Named("PointB")->Enable(0, 0);
    }
    std::string Performed() const
    {
        std::string performed;
        for (const std::string& entry : log_)
            performed += entry + " ";
        return performed;
    }
};

// Presses and holds attach from the frame on, until the frame of the let-go (none when < 0).
inline void HoldAttach(std::vector<uint8_t>& script, size_t from, int until = -1)
{
    const size_t end = until < 0 ? script.size() : size_t(until);
    if (script.size() < end)
        script.resize(end, 0);
    for (size_t frame = from; frame < end; ++frame)
        script[frame] = frame == from ? kActionWentDown | kActionHeld : kActionHeld;
}

// ShowOff through the real rope movement: the player is put at rest on a circle of 150 round
// point 27 (1430, 700), the given angle off the vertical above it, and takes the point at the
// first frame it moves (frame 1: putting it spends frame 0). Balanced over the point it
// topples as an inverted pendulum, theta = theta0 cosh(k t) with k = sqrt(686.7 / 150) = 2.14
// a second, and leaves the 22.5 degrees above the point after acosh(22.5 / theta0) / k: from
// 1 degree after 1.78 s (114 frames), so the hold passes 0.8 s once, at its 52nd frame in the
// cone (0.8 s is 51.2 frames), and lasts past twice that; from 10 degrees after 0.68 s (43
// frames), short of 0.8 s. A reverse at frame 30 (0.45 s after the catch, the player 15.1
// degrees out) sends it back up with too little speed to cross the top: it stops at 10
// degrees 0.45 s later and topples from there again (0.68 s), some 1.58 s in the cone (101
// frames). The reverse resets the tricks that do not survive one; ShowOff does.
constexpr int32_t kShowOffPoint = 27;
constexpr float kShowOffRope = 150.0f;
constexpr int kShowOffCatchFrame = 1;
constexpr int kShowOffFramesToComplete = 52;

struct TrickShowOffRow {
    const char* name;
    float startDegrees;
    int reverseFrame;  // -1: none
    int framesInCone;  // from the pendulum's law, counted from the catch
    int showOff;
};

void PrintTo(const TrickShowOffRow& row, std::ostream* os)
{
    *os << row.name;
}

const TrickShowOffRow kTrickShowOffRows[] = {
    {"ShowOffOnceInAHoldOfTwiceTheTime", 1.0f, -1, 114, 1},
    {"ShowOffMissToppledBeforeTheTime", 10.0f, -1, 43, 0},
    {"ShowOffHeldOnThroughAReverse", 10.0f, 30, 101, 1},
};

class TrickShowOffRows : public TrickSwingRig, public ::testing::WithParamInterface<TrickShowOffRow> {};

TEST_P(TrickShowOffRows, TheTimeBalancedAboveThePointDecidesIt)
{
    const TrickShowOffRow& row = GetParam();
    OpenRig();
    if (HasFatalFailure())
        return;
    StartGame();
    const Vector4 point = RigPointPosition(kShowOffPoint);
    const float start = row.startDegrees * kRigDegree;
    player_contacts::PutPlayer(player_, point.x + kShowOffRope * std::sin(start), point.y + kShowOffRope * std::cos(start),
                               0.0f, 0.0f);
    constexpr size_t kFrames = 160;
    input_->attach.assign(kFrames, 0);
    HoldAttach(input_->attach, kShowOffCatchFrame);
    if (row.reverseFrame >= 0) {
        input_->reverse.assign(size_t(row.reverseFrame) + 1, 0);
        input_->reverse[size_t(row.reverseFrame)] = kActionWentDown | kActionHeld;
    }
    const std::vector<SwingSample> samples = Swing(kFrames);
    ASSERT_EQ(samples[kShowOffCatchFrame].point, points_[kShowOffPoint]) << "the press takes the point below";
    // The first frame after the catch at which the player is out of the 22.5 degrees.
    int left = -1;
    for (int frame = kShowOffCatchFrame + 1; frame < int(kFrames) && left < 0; ++frame) {
        const SwingSample& s = samples[size_t(frame)];
        ASSERT_EQ(s.point, points_[kShowOffPoint]) << "held at frame " << frame;
        const float height = (s.at.y - point.y) / std::hypot(s.at.x - point.x, s.at.y - point.y);
        if (height < kShowOffCosine)
            left = frame;
    }
    ASSERT_GT(left, 0) << "never toppled";
    // The pendulum's law within a few frames: the rope's own acceleration and the angle's sine
    // part from it a little.
    EXPECT_NEAR(left - kShowOffCatchFrame - 1, row.framesInCone, 4);
    EXPECT_EQ(Count("ShowOff"), row.showOff) << "performed: " << Performed();
    if (row.showOff != 0) {
        EXPECT_EQ(FirstFrameOf(samples, "ShowOff"), kShowOffCatchFrame + kShowOffFramesToComplete);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickShowOffRows, ::testing::ValuesIn(kTrickShowOffRows),
                         test_support::CaseNameFrom(&TrickShowOffRow::name));

// The way the player turns round its point: 2 counter-clockwise (the angle growing), 1 the
// other way, from the radius and the velocity alone.
inline int32_t TurnOf(const SwingSample& s)
{
    const Vector4 c = s.point != nullptr ? s.point->TransformField()->position : Vector4{};
    return (s.at.x - c.x) * s.velocity.y - (s.at.y - c.y) * s.velocity.x > 0.0f ? 2 : 1;
}

// The player's angle round its point, in degrees.
inline float DegreesOf(const SwingSample& s)
{
    const Vector4 c = s.point->TransformField()->position;
    return std::atan2(s.at.y - c.y, s.at.x - c.x) / kRigDegree;
}

// Wendral through the real rope movement. The player is put 150 above point 21 (290, 700)
// moving left at 900 and takes it at frame 1, at the top of its circle (95 degrees), turning
// counter-clockwise. At 900 on a rope of 150 the rope's own pull (0.0015 x 900^2 = 1215 a
// second squared) beats gravity's 686.7, so it circles at that speed, 5.4 degrees a frame.
// Each row lets go, catches a second point, lets go and catches point 21 again at the frames
// given; the turns and angles at each catch are checked as the row says before the trick:
// - over 22 and back: let go at frame 53 rising on the right of 21 (9 degrees), it takes 22
//   (480, 700) at frame 55 from above its left (120 degrees) moving right, turning clockwise,
//   and goes on round it; let go at frame 108 on its left (201 degrees) rising to the left, it
//   comes over 21 moving left and takes it at frame 120 at the top (90 degrees), turning
//   counter-clockwise again, a few degrees from the first catch's 95: Wendral.
// - the same flight taken back at frame 111, on the right of 21 (358 degrees), some 97 degrees
//   from the first catch: none.
// - let go sooner and lower (frame 41, 305 degrees), it takes 22 at frame 47 from below (268
//   degrees) moving right: counter-clockwise, the first point's way, so the catch back at frame
//   92 (69 degrees, counter-clockwise) completes nothing.
// - let go lower still (frame 38, 289 degrees), it takes point 11 (290, 500) at frame 40 from
//   above its right (32 degrees) moving down, turning clockwise; let go at frame 88 rising from
//   its upper left (140 degrees), it comes over 21 moving right and takes it at frame 100 (110
//   degrees), turning clockwise as on point 11, not the first point's way: none.
// Each catch spends the charge, which is filled again at each let-go.
constexpr int32_t kWendralFirst = 21;

struct TrickWendralRow {
    const char* name;
    int releaseFirst, catchSecond, releaseSecond, catchBack;
    int32_t second;     // the point the second catch takes
    int32_t secondTurn; // 1 clockwise, 2 counter-clockwise, through the second hold
    int32_t backTurn;   // on point 21 again
    bool backWithin;    // back within 45 degrees of the first catch's angle
    int wendral;
};

void PrintTo(const TrickWendralRow& row, std::ostream* os)
{
    *os << row.name;
}

const TrickWendralRow kTrickWendralRows[] = {
    {"WendralOverTheNextPointAndBack", 53, 55, 108, 120, 22, 1, 2, true, 1},
    {"WendralMissBackTooFarFromTheStart", 53, 55, 108, 111, 22, 1, 2, false, 0},
    {"WendralMissSecondTurnedTheSameWay", 41, 47, 81, 92, 22, 2, 2, true, 0},
    {"WendralMissBackTurnedTheOtherWay", 38, 40, 88, 100, 11, 1, 1, true, 0},
};

class TrickWendralRows : public TrickSwingRig, public ::testing::WithParamInterface<TrickWendralRow> {};

TEST_P(TrickWendralRows, TheTurnsOnTheTwoPointsAndTheReturnDecideIt)
{
    const TrickWendralRow& row = GetParam();
    OpenRig();
    if (HasFatalFailure())
        return;
    StartGame();
    const Vector4 first = RigPointPosition(kWendralFirst);
    player_contacts::PutPlayer(player_, first.x, first.y + 150.0f, -900.0f, 0.0f);
    const size_t frames = size_t(row.catchBack) + 3;
    input_->attach.assign(frames, 0);
    HoldAttach(input_->attach, 1, row.releaseFirst);
    HoldAttach(input_->attach, size_t(row.catchSecond), row.releaseSecond);
    HoldAttach(input_->attach, size_t(row.catchBack));
    std::vector<SwingSample> samples;
    for (size_t frame = 0; frame < frames; ++frame) {
        Step();
        samples.push_back({player_->attachPoint, Position(), player_->velocity, log_.size()});
        if (int(frame) == row.releaseFirst || int(frame) == row.releaseSecond)
            player_->chargeGauge = 1.0f;
    }
    ASSERT_EQ(samples[1].point, points_[kWendralFirst]);
    EXPECT_EQ(TurnOf(samples[1]), 2) << "counter-clockwise over the top";
    for (int frame = 2; frame < row.releaseFirst; ++frame)
        ASSERT_EQ(samples[size_t(frame)].point, points_[kWendralFirst]) << "held at frame " << frame;
    ASSERT_EQ(samples[size_t(row.releaseFirst)].point, nullptr) << "let go";
    ASSERT_EQ(samples[size_t(row.catchSecond)].point, points_[row.second]) << "the second catch";
    for (int frame = row.catchSecond + 1; frame < row.releaseSecond; ++frame) {
        ASSERT_EQ(samples[size_t(frame)].point, points_[row.second]) << "held at frame " << frame;
        ASSERT_EQ(TurnOf(samples[size_t(frame)]), row.secondTurn) << "at frame " << frame;
    }
    ASSERT_EQ(samples[size_t(row.releaseSecond)].point, nullptr) << "let go";
    const SwingSample& back = samples[size_t(row.catchBack) + 1];
    ASSERT_EQ(samples[size_t(row.catchBack)].point, points_[kWendralFirst]) << "the catch back";
    ASSERT_EQ(back.point, points_[kWendralFirst]);
    EXPECT_EQ(TurnOf(back), row.backTurn);
    float apart = std::fabs(DegreesOf(back) - DegreesOf(samples[1]));
    apart = std::min(apart, 360.0f - apart);
    EXPECT_EQ(apart <= 45.0f, row.backWithin) << apart << " degrees from the first catch";
    EXPECT_EQ(Count("Wendral"), row.wendral) << "performed: " << Performed();
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickWendralRows, ::testing::ValuesIn(kTrickWendralRows),
                         test_support::CaseNameFrom(&TrickWendralRow::name));

// RopeBridge and Centipede through the real rope movement, with only points 21, 22 and 23
// (290, 480 and 670 on the line y = 700) switched on. The player is put at rest 150 to the
// left of 21, level with it, takes it at frame 1 (armed from the next frame, the rope level)
// and swings down, under and up its right side. Each row lets go, takes 22, lets go and takes
// 23 at the frames given, the rope near the level (within 44 degrees of it) at each catch and
// each let-go, on the far side of the point from where it was taken:
// - under all three: let go at frame 71 (342 degrees), it takes 22 at frame 73 below its left
//   (220 degrees), swings under it, lets go at frame 132 on its right (315 degrees), takes 23
//   at frame 142 on its left (200 degrees), nearly at rest, and swings under it to its right:
//   the third crossing, at 318 degrees: RopeBridge. Under 22 it hangs more than 44 degrees
//   below the point, which Centipede's middle span forbids.
// - over the middle one: let go at frame 73 (345 degrees), it takes 22 at frame 75 on its left
//   (200 degrees) rising, goes over its top, lets go at frame 107 on its right (33 degrees),
//   takes 23 at frame 117 on its left (200 degrees) and swings under it to 318 degrees:
//   Centipede. Over 22 it stands more than 44 degrees above the point, which RopeBridge forbids
//   on every span.
// - under all three again, but let go of 23 at frame 168, hanging straight below it (262
//   degrees), short of its far side and far from the level: two crossings only, none.
// The charge that each catch spends is filled at each let-go.
struct TrickBridgeRow {
    const char* name;
    int releaseFirst, catchSecond, releaseSecond, catchThird, releaseThird;  // -1: held on
    bool overTheMiddle;  // over 22 rather than under it
    int ropeBridge, centipede;
};

void PrintTo(const TrickBridgeRow& row, std::ostream* os)
{
    *os << row.name;
}

const TrickBridgeRow kTrickBridgeRows[] = {
    {"RopeBridgeUnderThreePoints", 71, 73, 132, 142, -1, false, 1, 0},
    {"CentipedeOverTheMiddlePoint", 73, 75, 107, 117, -1, true, 0, 1},
    {"RopeBridgeMissLetGoBeforeTheThirdCrossing", 71, 73, 132, 142, 168, false, 0, 0},
};

class TrickBridgeRows : public TrickSwingRig, public ::testing::WithParamInterface<TrickBridgeRow> {};

TEST_P(TrickBridgeRows, TheSpansAndTheSidesOfTheMiddleOneDecideIt)
{
    const TrickBridgeRow& row = GetParam();
    OpenRig();
    if (HasFatalFailure())
        return;
    StartGame();
    KeepOnlyPoints({21, 22, 23});
    const Vector4 first = RigPointPosition(21);
    player_contacts::PutPlayer(player_, first.x - 150.0f, first.y, 0.0f, 0.0f);
    constexpr size_t kFrames = 200;
    input_->attach.assign(kFrames, 0);
    HoldAttach(input_->attach, 1, row.releaseFirst);
    HoldAttach(input_->attach, size_t(row.catchSecond), row.releaseSecond);
    HoldAttach(input_->attach, size_t(row.catchThird), row.releaseThird);
    std::vector<SwingSample> samples;
    for (size_t frame = 0; frame < kFrames; ++frame) {
        Step();
        samples.push_back({player_->attachPoint, Position(), player_->velocity, log_.size()});
        if (int(frame) == row.releaseFirst || int(frame) == row.releaseSecond)
            player_->chargeGauge = 1.0f;
    }
    // The height of the rope's far end over its point, as the sine of its angle to the level.
    auto rise = [](const SwingSample& s) {
        const Vector4 c = s.point->TransformField()->position;
        return (s.at.y - c.y) / std::hypot(s.at.x - c.x, s.at.y - c.y);
    };
    ASSERT_EQ(samples[1].point, points_[21]);
    ASSERT_EQ(samples[size_t(row.catchSecond)].point, points_[22]);
    ASSERT_EQ(samples[size_t(row.catchThird)].point, points_[23]);
    float lowest = 1.0f;
    float highest = -1.0f;
    for (int frame = row.catchSecond; frame < row.releaseSecond; ++frame) {
        ASSERT_EQ(samples[size_t(frame)].point, points_[22]) << "held at frame " << frame;
        lowest = std::min(lowest, rise(samples[size_t(frame)]));
        highest = std::max(highest, rise(samples[size_t(frame)]));
    }
    if (row.overTheMiddle) {
        EXPECT_GT(highest, 0.7f) << "over the top of 22";
        EXPECT_GT(lowest, -0.7f);
    } else {
        EXPECT_LT(lowest, -0.7f) << "under 22";
        EXPECT_LT(highest, 0.7f);
    }
    EXPECT_EQ(Count("RopeBridge"), row.ropeBridge) << "performed: " << Performed();
    EXPECT_EQ(Count("Centipede"), row.centipede) << "performed: " << Performed();
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickBridgeRows, ::testing::ValuesIn(kTrickBridgeRows),
                         test_support::CaseNameFrom(&TrickBridgeRow::name));

// MShape through the real rope movement, with only the three points of the row switched on.
// The player is put 150 below the first point moving right and takes it at frame 1, hanging
// under it and turning counter-clockwise; it turns that way on every point, as the shape asks:
// - 11, 12 and 13 (290, 480 and 670 on the line y = 500) at 600: let go at once (frame 3), it
//   flies right and takes 12 at frame 10 below its left (242 degrees), swings under it, up its
//   right side and on towards its top, lets go at 42 degrees rising to the left (frame 48),
//   takes 13 at frame 50 above its left (119 degrees), nearly at rest, and falls down its left
//   side past the level: MShape, at the frame it passes 188 degrees (97).
// - 11, 21 and 22 (21 straight above 11) at 900: it swings up the right of 11 and over its top,
//   lets go at 55 degrees rising to the left (frame 28), takes 21 at frame 36 above its left
//   (118 degrees), goes down its left, under it and up its right, lets go at frame 76 (328
//   degrees), takes 22 at frame 101 on its left (169 degrees), nearly at rest, and falls past
//   the level as before; but the second point is not to the right of the first: none.
struct TrickMShapeRow {
    const char* name;
    int32_t first, second, third;
    float speed;
    int releaseFirst, catchSecond, releaseSecond, catchThird;
    int mShape;
};

void PrintTo(const TrickMShapeRow& row, std::ostream* os)
{
    *os << row.name;
}

const TrickMShapeRow kTrickMShapeRows[] = {
    {"MShapeThreePointsLeftToRight", 11, 12, 13, 600.0f, 3, 10, 48, 50, 1},
    {"MShapeMissSecondPointStraightAboveTheFirst", 11, 21, 22, 900.0f, 28, 36, 76, 101, 0},
};

class TrickMShapeRows : public TrickSwingRig, public ::testing::WithParamInterface<TrickMShapeRow> {};

TEST_P(TrickMShapeRows, TheThreeCatchesLeftToRightDecideIt)
{
    const TrickMShapeRow& row = GetParam();
    OpenRig();
    if (HasFatalFailure())
        return;
    StartGame();
    KeepOnlyPoints({row.first, row.second, row.third});
    const Vector4 first = RigPointPosition(row.first);
    player_contacts::PutPlayer(player_, first.x, first.y - 150.0f, row.speed, 0.0f);
    const size_t frames = size_t(row.catchThird) + 60;
    input_->attach.assign(frames, 0);
    HoldAttach(input_->attach, 1, row.releaseFirst);
    HoldAttach(input_->attach, size_t(row.catchSecond), row.releaseSecond);
    HoldAttach(input_->attach, size_t(row.catchThird));
    std::vector<SwingSample> samples;
    for (size_t frame = 0; frame < frames; ++frame) {
        Step();
        samples.push_back({player_->attachPoint, Position(), player_->velocity, log_.size()});
        if (int(frame) == row.releaseFirst || int(frame) == row.releaseSecond)
            player_->chargeGauge = 1.0f;
    }
    // Angles from 0 to 360.
    auto degrees = [](const SwingSample& s) {
        const float a = DegreesOf(s);
        return a < 0.0f ? a + 360.0f : a;
    };
    ASSERT_EQ(samples[1].point, points_[row.first]);
    EXPECT_NEAR(degrees(samples[1]), 270.0f, 10.0f) << "hanging under the first point";
    const SwingSample& second = samples[size_t(row.catchSecond)];
    ASSERT_EQ(second.point, points_[row.second]);
    EXPECT_GT(degrees(second), 98.2f) << "on the left of the second point";
    EXPECT_LT(degrees(second), 261.8f);
    const SwingSample& third = samples[size_t(row.catchThird)];
    ASSERT_EQ(third.point, points_[row.third]);
    EXPECT_GT(degrees(third), 8.2f) << "above the third point";
    EXPECT_LT(degrees(third), 171.8f);
    int fell = -1;
    for (size_t frame = 1; frame < frames; ++frame) {
        const SwingSample& s = samples[frame];
        if (s.point != nullptr) {
            ASSERT_EQ(TurnOf(s), 2) << "counter-clockwise at frame " << frame;
        }
        if (fell < 0 && s.point == points_[row.third] && degrees(s) > 188.2f)
            fell = int(frame);
    }
    ASSERT_GT(fell, 0) << "fell past the level on the third point";
    EXPECT_EQ(Count("MShape"), row.mShape) << "performed: " << Performed();
    if (row.mShape != 0) {
        EXPECT_EQ(FirstFrameOf(samples, "MShape"), fell);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickMShapeRows, ::testing::ValuesIn(kTrickMShapeRows),
                         test_support::CaseNameFrom(&TrickMShapeRow::name));

// The loop tricks through the real rope movement. The player is put 150 above point 21 (290,
// 700) moving left at 900, takes it at frame 1 at its top and circles it counter-clockwise;
// each row switches on only its points and lets go and catches at the frames given:
// - Big0, points 21 and 22 (480, 700): down the left of 21, under it and up its right, let go
//   at frame 42 (310 degrees) rising to the right, it takes 22 at frame 53 below its right (337
//   degrees) and goes up its right side and over its top; let go there at frame 76 (96
//   degrees) moving left, it flies over 21 and comes down above its upper left, where the loop
//   began, its way round both points never crossing the line between them: Big0, and with two
//   corners none of the longer loops.
// - the same, held on round 22 to frame 88 (160 degrees): it lets go falling to the left and
//   crosses the line between the two points, so the loop is broken and never closed: none.
// - Triangle, points 21, 12 (480, 500) and 22: let go at frame 26 on the left of 21 (224
//   degrees) falling to the right, it takes 12 at frame 34 on its left (190 degrees), swings
//   under it and up its right, lets go at frame 79 (346 degrees) rising, takes 22 at frame 91
//   far below its right (348 degrees, a rope of about 300), goes up round its right and over
//   its top, lets go at frame 130 at the top (89 degrees) moving left and flies back over 21 to
//   above its upper left: Triangle; Big0's loop of two corners is broken by the third.
// The loop starts from the newest history slot at the catch of 21; at frame 1 this life has
// written none yet, so the slot holds where the life began, straight above 21, and a loop
// that is not moved on by crossing the line behind 21 closes at the first frame of the flight
// back that comes within 300 of that place and within 20 degrees (cos 0.94) of its direction
// from 21.
// - Square, points 21, 11 (290, 500), 12 (480, 500) and 22: let go at frame 17 level on the
//   left of 21 (176 degrees) falling, it takes 11 at frame 24 above its left (157 degrees, a
//   rope of 204) and swings under it; let go at frame 55 just past its bottom (276 degrees)
//   moving right, it takes 12 at frame 60 below its left (251 degrees, 227) and swings up its
//   right; let go at frame 93 level on its right (5 degrees) rising, it takes 22 at frame 98
//   below its right (340 degrees, 251) and goes up and over its top; let go at frame 136 (99
//   degrees) moving left, it flies back over 21 and closes the loop at frame 139, 71 degrees
//   round 21 and 127 from where it began: Square. Its sides are equal: no Sponge.
// - the same, held on round 22 to frame 158: it passes over 21 still on the rope and lets go
//   beyond 21's left (153 degrees round 21), within 300 of the start but 63 degrees off its
//   direction, and falls away to the left: none.
// - Sponge, points 21, 11, 12 and 23 (670, 700): as Square to 12, let go at frame 82 (326
//   degrees) rising to the right, it takes 23 at frame 89 below its right (291 degrees, 256),
//   goes up and over its top, lets go at frame 143 (97 degrees) moving left and flies back
//   over 22's place and 21, closing the loop at frame 158 (71 degrees round 21, 113 from the
//   start). Its top, 21 to 23, and its bottom, 11 to 12, are level, and the top is 380 long,
//   twice the bottom: Sponge. Square, later in the list, would close on the same frame; the
//   Sponge resets it first, and with the list's mask reduced to Square alone, Square lands.
struct TrickLoopRow {
    const char* name;
    std::vector<int32_t> points;  // switched on; the first is taken at frame 1
    std::vector<int> releases;    // one per point taken
    std::vector<int> catches;     // of the points after the first, in order
    int big0, triangle;
    bool fallsBetween;            // the last flight falls through the line y = 700 between 21 and 22
    int square = 0, sponge = 0;
    int lands = -1;     // the frame the loop closes, checked when given
    uint32_t mask = 0;  // the trick list's mask, 0 to leave every trick on
};

void PrintTo(const TrickLoopRow& row, std::ostream* os)
{
    *os << row.name;
}

const TrickLoopRow kTrickLoopRows[] = {
    {"Big0RoundBothPoints", {21, 22}, {42, 76}, {53}, 1, 0, false},
    {"Big0MissFallenBetweenThePoints", {21, 22}, {42, 88}, {53}, 0, 0, true},
    {"TriangleRoundThreePoints", {21, 12, 22}, {26, 79, 130}, {34, 91}, 0, 1, false},
    {"SquareRoundFourPoints", {21, 11, 12, 22}, {17, 55, 93, 136}, {24, 60, 98}, 0, 0, false, 1, 0, 139},
    {"SquareMissLetGoPastTheStart", {21, 11, 12, 22}, {17, 55, 93, 158}, {24, 60, 98}, 0, 0, false, 0, 0},
    {"SpongeRoundATrapezium", {21, 11, 12, 23}, {17, 55, 82, 143}, {24, 60, 89}, 0, 0, false, 0, 1, 158},
    {"SpongeLoopWithOnlySquareOn", {21, 11, 12, 23}, {17, 55, 82, 143}, {24, 60, 89}, 0, 0, false, 1, 0, 158,
     TrickSquare.bitMask},
};

class TrickLoopRows : public TrickSwingRig, public ::testing::WithParamInterface<TrickLoopRow> {};

TEST_P(TrickLoopRows, TheWayRoundThePointsDecidesIt)
{
    const TrickLoopRow& row = GetParam();
    OpenRig();
    if (HasFatalFailure())
        return;
    StartGame();
    if (row.mask != 0)
        list_->enabledMask = row.mask;
    for (int32_t i = 0; i < kRigPoints; ++i)
        if (std::find(row.points.begin(), row.points.end(), i) == row.points.end())
            points_[i]->Enable(0, 0);
    Named("PointA")->Enable(0, 0);
    Named("PointB")->Enable(0, 0);
    const Vector4 first = RigPointPosition(21);
    player_contacts::PutPlayer(player_, first.x, first.y + 150.0f, -900.0f, 0.0f);
    const size_t frames = size_t(row.releases.back()) + 60;
    input_->attach.assign(frames, 0);
    for (size_t i = 0; i < row.releases.size(); ++i)
        HoldAttach(input_->attach, i == 0 ? 1 : size_t(row.catches[i - 1]), row.releases[i]);
    std::vector<SwingSample> samples;
    for (size_t frame = 0; frame < frames; ++frame) {
        Step();
        samples.push_back({player_->attachPoint, Position(), player_->velocity, log_.size()});
        if (std::find(row.releases.begin(), row.releases.end(), int(frame)) != row.releases.end())
            player_->chargeGauge = 1.0f;
    }
    ASSERT_EQ(samples[1].point, points_[row.points[0]]);
    for (size_t i = 0; i < row.catches.size(); ++i)
        ASSERT_EQ(samples[size_t(row.catches[i])].point, points_[row.points[i + 1]]) << "catch " << i + 1;
    for (size_t frame = 1; frame < frames; ++frame)
        if (samples[frame].point != nullptr) {
            ASSERT_EQ(TurnOf(samples[frame]), 2) << "counter-clockwise at frame " << frame;
        }
    ASSERT_EQ(samples[size_t(row.releases.back())].point, nullptr);
    // Where the last flight meets the line y = 700 going down, if it does.
    float crossedAt = -1.0f;
    for (size_t frame = size_t(row.releases.back()) + 1; frame < frames && crossedAt < 0.0f; ++frame)
        if (samples[frame - 1].at.y >= first.y && samples[frame].at.y < first.y)
            crossedAt = samples[frame].at.x;
    EXPECT_EQ(crossedAt > first.x && crossedAt < RigPointPosition(22).x, row.fallsBetween) << crossedAt;
    EXPECT_EQ(Count("Big0"), row.big0) << "performed: " << Performed();
    EXPECT_EQ(Count("Triangle"), row.triangle) << "performed: " << Performed();
    EXPECT_EQ(Count("Square"), row.square) << "performed: " << Performed();
    EXPECT_EQ(Count("Sponge"), row.sponge) << "performed: " << Performed();
    if (row.lands >= 0) {
        EXPECT_EQ(FirstFrameOf(samples, row.square != 0 ? "Square" : "Sponge"), row.lands);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickLoopRows, ::testing::ValuesIn(kTrickLoopRows),
                         test_support::CaseNameFrom(&TrickLoopRow::name));

// The loop rows catch their first point in the first update of the player's life (frame 1,
// after the spawn's skipped one), before the life's first history sample, so the loop starts
// from a history slot the life has not written yet: the slot must hold where the life began.
// Here the Square row comes after a life of 2000 frames hanging still 150 below point 12, at
// (480, 350), more than the 30 seconds the history holds, and a death. What that life left in
// the slot lies 61 degrees below the level on the right of 21, where the flight back never
// comes; from where this life began, 150 above 21, the loop closes as the row's does, at the
// frame the flight back comes within 20 degrees of straight above 21 (139).
class TrickAfterALife : public TrickSwingRig {};

TEST_F(TrickAfterALife, ALoopFromTheFirstUpdateStartsWhereTheNewLifeBegan)
{
    OpenRig();
    if (HasFatalFailure())
        return;
    StartGame();
    const std::vector<int32_t> corners = {21, 11, 12, 22};
    KeepOnlyPoints({21, 11, 12, 22});
    const Vector4 first = RigPointPosition(21);
    const Vector4 hang = RigPointPosition(12);
    // One script for both lives: the input counts its frames on through the death.
    constexpr size_t kEarlierLife = 2000;
    const std::vector<int> releases = {17, 55, 93, 136};
    const std::vector<int> catches = {24, 60, 98};
    constexpr int kLands = 139;
    const size_t frames = size_t(releases.back()) + 60;
    input_->attach.assign(kEarlierLife + frames, 0);
    HoldAttach(input_->attach, 1, int(kEarlierLife));
    for (size_t i = 0; i < releases.size(); ++i)
        HoldAttach(input_->attach, kEarlierLife + (i == 0 ? 1 : size_t(catches[i - 1])),
                   int(kEarlierLife) + releases[i]);
    player_contacts::PutPlayer(player_, hang.x, hang.y - 150.0f, 0.0f, 0.0f);
    for (size_t frame = 0; frame < kEarlierLife; ++frame)
        Step();
    ASSERT_EQ(player_->attachPoint, points_[12]) << "hung there all its life";
    ASSERT_EQ(player_->trailCount, kPlayerTrailSamples);
    const Vector4 hung = Position();
    ASSERT_NEAR(hung.x, hang.x, 1.0f);
    ASSERT_NEAR(hung.y, hang.y - 150.0f, 1.0f);
    player_->Die();
    log_.clear();
    player_contacts::PutPlayer(player_, first.x, first.y + 150.0f, -900.0f, 0.0f);
    std::vector<SwingSample> samples;
    int32_t historyAtCatch = -1;
    for (size_t frame = 0; frame < frames; ++frame) {
        Step();
        if (frame == 1)
            historyAtCatch = player_->trailCount;
        samples.push_back({player_->attachPoint, Position(), player_->velocity, log_.size()});
        if (std::find(releases.begin(), releases.end(), int(frame)) != releases.end())
            player_->chargeGauge = 1.0f;
    }
    ASSERT_EQ(samples[1].point, points_[21]) << "caught in the first update";
    EXPECT_EQ(historyAtCatch, 0) << "before the life's first sample";
    for (size_t i = 0; i < catches.size(); ++i) {
        ASSERT_EQ(samples[size_t(catches[i])].point, points_[corners[i + 1]]) << "catch " << i + 1;
        ASSERT_EQ(samples[size_t(releases[i])].point, nullptr) << "let go " << i + 1;
    }
    for (size_t frame = 1; frame < frames; ++frame)
        if (samples[frame].point != nullptr) {
            ASSERT_EQ(TurnOf(samples[frame]), 2) << "counter-clockwise at frame " << frame;
        }
    EXPECT_EQ(Count("Square"), 1) << "performed: " << Performed();
    EXPECT_EQ(FirstFrameOf(samples, "Square"), kLands);
}

// Cut through the real physics step: the rival (Hero1) hangs still on its own rope from point
// 27 (1430, 700), the only point on, 300 straight below it; its rope's framed capsule runs from
// the point down the line, less the rival body's reach of 50: from 700 to 450, 5 thick. The
// player flies across that line from 200 to its left at 500 a second: n frames into the flight
// it is 7.8 n to the right and 0.0838 n (n + 1) lower, so it passes the line in the 26th frame,
// 58.8 lower. Its body, 50 round it, touches the capsule within 55 of the line segment. A
// rival's rope touched cuts it: the rival lets go and the player performs Cut, once.
// - from 650, across at 591, the middle of the rope: Cut;
// - from 805, over the point: it comes within 41 of the capsule's top end (the 28th frame, at
//   (1449, 737)), 14 less than a touch: Cut;
// - from 831, over the point: its nearest to the capsule's top end is 63 (the 30th frame, at
//   (1464, 753), falling past it), 8 more than a touch: the rope is missed and nothing happens;
// - from 650 across the middle of a team-mate's rope: touched but not cut.
struct TrickCutRow {
    const char* name;
    float startY;  // 200 to the left of the rope
    bool sameTeam;
    bool touched;  // the player's body meets the rope's capsule
    int cut;
};

void PrintTo(const TrickCutRow& row, std::ostream* os)
{
    *os << row.name;
}

const TrickCutRow kTrickCutRows[] = {
    {"CutAcrossTheMiddleOfARivalsRope", 650.0f, false, true, 1},
    {"CutOverThePointTouchingTheRopesEnd", 805.0f, false, true, 1},
    {"CutMissPassesJustOverThePoint", 831.0f, false, false, 0},
    {"CutMissATeamMatesRope", 650.0f, true, true, 0},
};

constexpr int32_t kTrickCutPoint = 27;
constexpr float kTrickCutRope = 300.0f;
constexpr float kTrickCutSpeed = 500.0f;

class TrickCutRows : public TrickSwingRig, public ::testing::WithParamInterface<TrickCutRow> {
protected:
    void SetUp() override
    {
        TrickSwingRig::SetUp();
        RegisterBehaviourClass<CWendralRope>(CWendralRope::kClassName, 0);
        HashBehaviourKindTable();
    }
    // The rival's rope: a framed capsule on a node of the rope class naming Hero1.
    static ArenaRecords RivalRopeArena()
    {
        ArenaRecords records;
        NodeRecord rope = PlayerProp("RivalRope", "CWendralRope", 0.0f, 0.0f);
        rope.simulationKind = 1;
        rope.simulationData = [](DesignerDataWriter& w) {
            w.EntityInstance("SimBodyCapsule", test_support::kModeNew, 0, 0, 0).Int(0);
        };
        rope.instance = PlayerRecord("Rope", "rival rope data", 1,
                                     [](DesignerDataWriter& d) { d.Hash(HashName("Hero1")).Int(0); });
        records.extraNodes.push_back(rope);
        records.extraRecords.push_back(
            {"rival rope data", RefdWriter(HashName("Rope"), 0).Field(HashName("m_Player"), kPropNode).Build()});
        return records;
    }
};

TEST_P(TrickCutRows, TheFlightAcrossARivalsRopeDecidesIt)
{
    const TrickCutRow& row = GetParam();
    OpenRig(RivalRopeArena());
    if (HasFatalFailure())
        return;
    CQBehaviour* prop = Named("RivalRope")->GetBehaviour(kBehaviourKindProp);
    ASSERT_TRUE(prop != nullptr && prop->IsA(CWendralRope::GetTypeId()));
    auto* rope = static_cast<CWendralRope*>(prop);
    ASSERT_EQ(rope->owner, other_);
    ScriptedInput* rivalInput = InstallScriptedInput(other_);
    ASSERT_NE(rivalInput, nullptr);
    GameStartRecord start;
    start.playerCount = 2;
    start.teams[0] = 1;
    start.teams[1] = row.sameTeam ? 1 : 2;
    PostGameEvent("OnGameStart", nullptr, &start);
    KeepOnlyPoints({kTrickCutPoint});
    const Vector4 point = RigPointPosition(kTrickCutPoint);
    player_contacts::PutPlayer(other_, point.x, point.y - kTrickCutRope, 0.0f, 0.0f);
    player_contacts::PutPlayer(player_, point.x - 200.0f, row.startY, kTrickCutSpeed, 0.0f);
    constexpr size_t kFrames = 40;
    rivalInput->attach.assign(kFrames, 0);
    HoldAttach(rivalInput->attach, 1);
    CMessageDispatcher touches(nullptr, 1);
    int touchedRope = 0;
    touches.AddHandler(PlayerMessage_RopeContact::TypeId(),
                       [](const Delegate*, void* context) { ++*static_cast<int*>(context); }, &touchedRope);
    player_->hub->AddListener(&touches, 0);
    int cutAt = -1;
    float crossedY = 0.0f;
    float ropeTop = 0.0f;
    float ropeLength = 0.0f;
    for (size_t frame = 0; frame < kFrames; ++frame) {
        const float before = Position().x;
        if (frame >= 2 && cutAt < 0) {
            ropeTop = Named("RivalRope")->TransformField()->position.y;
            ropeLength = rope->shapeLength;
        }
        Step();
        if (before < point.x && Position().x >= point.x)
            crossedY = Position().y;
        if (cutAt < 0 && Count("Cut") > 0)
            cutAt = int(frame);
    }
    player_->hub->RemoveListener(&touches);
    EXPECT_NEAR(ropeTop, point.y, 0.01f) << "the rope starts at the point";
    EXPECT_NEAR(ropeLength, kTrickCutRope - player_contacts::kBodyRadius, 0.5f);
    EXPECT_NEAR(crossedY, row.startY - 0.0838f * 26.0f * 27.0f, 0.5f) << "the fall over the 200";
    EXPECT_EQ(touchedRope > 0, row.touched) << touchedRope << " touches";
    EXPECT_EQ(Count("Cut"), row.cut) << "performed: " << Performed();
    EXPECT_EQ(Count("other:Cut"), 0);
    EXPECT_EQ(other_->attachPoint == nullptr, row.cut != 0) << "a cut rope lets its player go";
}

INSTANTIATE_TEST_SUITE_P(Rows, TrickCutRows, ::testing::ValuesIn(kTrickCutRows),
                         test_support::CaseNameFrom(&TrickCutRow::name));

} // namespace
} // namespace resource_tests
