// The first-person player: looking with the second stick (turn speed in degrees a second,
// pitch stopping at a quarter turn, angles read back from the node only away from the poles),
// walking through the moving transform without physics, and with physics the character's
// move velocity, the jump speed from the world's gravity, jumping within eight ground frames
// and the land and jump action lists, frame by frame.

#include "engine/behaviours/first_person_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/features/feature_fixture.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "stock_player_fixture.h"
#include "support/angle_reference_values.h"
#include "support/case_names.h"

namespace {

using stock_test::StockTest;
using stock_test::kKeyJumpHeight;
using stock_test::kKeyLandActions;
using test_support::ScopedTimeDelta;
using test_support::kPiDouble;

constexpr uint32_t kKeyTurnSpeed = 0x745e2db3;
constexpr uint32_t kKeyMoveSpeed = 0xc15de9ec;
constexpr uint32_t kKeyJumpActions = 0x9625fe7b;
constexpr uint32_t kKeyJumpChannel = 0x873f90b3;
constexpr int32_t kLandTag = 1;
constexpr int32_t kJumpTag = 2;

double Share(const CQController* pad, int channel)
{
    return double(pad->Channel(channel)->value) / double(pad->Channel(channel)->maximum);
}

class FirstPersonTest : public StockTest {
protected:
    FirstPersonTest() { RegisterFirstPersonPlayer(); }

    CQBehaviourPlayer1stPerson* Make(float turnSpeed = 90.0f, float moveSpeed = 120.0f, float jumpHeight = 500.0f)
    {
        Pad();
        settings_ = Settings(CQBehaviourPlayer1stPerson::kSettingsClassName);
        Put(settings_, kKeyTurnSpeed, turnSpeed);
        Put(settings_, kKeyMoveSpeed, moveSpeed);
        Put(settings_, kKeyJumpHeight, jumpHeight);
        Put(settings_, kKeyJumpChannel, int32_t(stock_test::kJump));
        node_ = Node(new MovingTransform(0));
        return Attach<CQBehaviourPlayer1stPerson>(node_, settings_);
    }
    Transform* Place() const { return node_->TransformField(); }
    // A simulation object in mode 1 whose body stands in a world with gravity -980 on y.
    SimActor* Physical(CQBehaviourPlayer1stPerson* player)
    {
        SimulationObjectBase* object = Simulate(node_);
        SimActor* body = physics_.NewBody();
        auto& o = physics_.objects[object];
        o.physics = true;
        o.mode = kSimObjectModeBody;
        o.body = body;
        o.firstBody = body;
        player->Notify(&world_, 9);
        return body;
    }

    feature_test::ScopedTestFeatures features_;
    CQEntityClass* settings_ = nullptr;
    CQWorldNode* node_ = nullptr;
};

struct LookCase {
    const char* name;
    float lookX, lookY;  // shares of full scale
    float turnSpeed;     // degrees a second
    float dt;
    float startYaw;
};
void PrintTo(const LookCase& c, std::ostream* os)
{
    *os << c.name;
}
class FirstPersonLook : public FirstPersonTest, public testing::WithParamInterface<LookCase> {};

TEST_P(FirstPersonLook, TurnsByTheTurnSpeedTimesTheStickShare)
{
    const LookCase& c = GetParam();
    ScopedTimeDelta step(c.dt);
    CQBehaviourPlayer1stPerson* player = Make(c.turnSpeed);
    player->yaw = c.startYaw;
    Place()->SetEulerAngles(0.0f, c.startYaw, 0.0f);
    Input(0.0f, 0.0f, c.lookX, c.lookY);
    player->OnSectorUpdate();
    const double turn = double(c.turnSpeed) * kPiDouble / 180.0 * double(c.dt);
    const double pitch = -Share(pad_, stock_test::kLookY) * turn;
    double yaw = double(c.startYaw) - Share(pad_, stock_test::kLookX) * turn;
    if (yaw < 0.0)
        yaw += 2.0 * kPiDouble;
    if (yaw > 2.0 * kPiDouble)
        yaw -= 2.0 * kPiDouble;
    EXPECT_NEAR(player->pitch, pitch, 1e-5);
    EXPECT_NEAR(player->yaw, yaw, 1e-5);
    Quaternion shown;
    bQuatFromEulerAngles(&shown, float(pitch), float(yaw), 0.0f);
    EXPECT_GT(bQuatDotAbs(Place()->rotation, shown), 0.99999f);
}

INSTANTIATE_TEST_SUITE_P(
    Stick, FirstPersonLook,
    testing::Values(LookCase{"FullRightTurnsDownAndWrapsBelowZero", 1.0f, 0.0f, 90.0f, 0.5f, 0.0f},
                    LookCase{"HalfLeftTurnsUpAtHalfTheRate", -0.5f, 0.0f, 90.0f, 0.5f, 1.0f},
                    LookCase{"FullLeftPastATurnWrapsAbove", -1.0f, 0.0f, 180.0f, 0.25f, 6.0f},
                    LookCase{"PushingUpLowersThePitchValue", 0.0f, 1.0f, 60.0f, 0.5f, 2.0f},
                    LookCase{"PullingDownRaisesIt", 0.0f, -0.25f, 60.0f, 0.5f, 2.0f},
                    LookCase{"NoTimeNoTurn", 1.0f, 1.0f, 90.0f, 0.0f, 3.0f}),
    test_support::CaseNameFrom(&LookCase::name));

TEST_F(FirstPersonTest, PitchStopsAtAQuarterTurnAndIsNoLongerReadBackThere)
{
    ScopedTimeDelta step(0.5f);
    CQBehaviourPlayer1stPerson* player = Make(90.0f);
    Input(0.0f, 0.0f, 0.0f, -1.0f);
    for (int frame = 0; frame < 4; ++frame)
        player->OnSectorUpdate();
    EXPECT_EQ(player->pitch, 1.5707964f) << "exactly a quarter turn";

    // Near the pole the node's own angles are not taken back: the kept ones stand.
    const float yaw = player->yaw;
    Place()->SetEulerAngles(0.2f, 1.0f, 0.0f);
    Input(0.0f, 0.0f, 0.0f, 0.0f);
    player->OnSectorUpdate();
    EXPECT_EQ(player->pitch, 1.5707964f);
    EXPECT_EQ(player->yaw, yaw);

    // Away from it they are.
    player->pitch = 0.0f;
    Place()->SetEulerAngles(0.3f, 1.2f, 0.0f);
    player->OnSectorUpdate();
    EXPECT_NEAR(player->pitch, 0.3, 1e-5);
    EXPECT_NEAR(player->yaw, 1.2, 1e-5);
}

TEST_F(FirstPersonTest, WithoutPhysicsAFullStickSetsMoveSpeedOverSixtyAlongTheBaseForward)
{
    ScopedTimeDelta step(1.0f / 60.0f);
    CQBehaviourPlayer1stPerson* player = Make(90.0f, 120.0f);
    auto* base = new Transform(0);
    base->SetEulerAngles(0.0f, 0.7f, 0.0f);
    node_->SetExtraTransform(base);
    base->Release(0);
    Input(0.6f, -0.8f, 0.0f, 0.0f);
    player->OnSectorUpdate();
    const double m = pad_->Stick(0).magnitude;
    EXPECT_NEAR(m, 1.0, 1e-3);
    Vector3 expected;
    bQuatRotateVector(&expected, node_->BaseTransform()->rotation,
                      Vector3{0.0f, 0.0f, float(-120.0 * m / 60.0), 1.0f});
    const Vector3& v = static_cast<MovingTransform*>(Place())->positionA;
    EXPECT_NEAR(v.x, expected.x, 1e-5);
    EXPECT_NEAR(v.z, expected.z, 1e-5);
    EXPECT_NEAR(std::sqrt(double(v.x) * v.x + double(v.z) * v.z), 2.0 * m, 1e-4);
    EXPECT_NE(Place()->flags & kTransformChanged, 0u);
    EXPECT_NE(node_->BaseTransform()->flags & kTransformChanged, 0u);
}

struct JumpSpeedCase {
    const char* name;
    bool simulated;
    bool inWorld;
    float gravityY;
    float jumpHeight;
    double jumpSpeed;  // by hand
    int characterCalls;
};
void PrintTo(const JumpSpeedCase& c, std::ostream* os)
{
    *os << c.name;
}
class FirstPersonJumpSpeed : public FirstPersonTest, public testing::WithParamInterface<JumpSpeedCase> {};

TEST_P(FirstPersonJumpSpeed, StageNineGivesTheCharacterAndTheLaunchSpeed)
{
    const JumpSpeedCase& c = GetParam();
    CQBehaviourPlayer1stPerson* player = Make(90.0f, 100.0f, c.jumpHeight);
    if (c.simulated) {
        SimulationObjectBase* object = Simulate(node_);
        SimActor* body = physics_.NewBody();
        physics_.bodies[body].inWorld = c.inWorld;
        physics_.bodies[body].gravity = {0.0f, c.gravityY, 0.0f, 1.0f};
        physics_.objects[object].firstBody = body;
    }
    player->Notify(&world_, 8);
    EXPECT_EQ(player->jumpSpeed, 0.0f) << "not before stage 9";
    player->Notify(&world_, 9);
    EXPECT_NEAR(player->jumpSpeed, c.jumpSpeed, 1e-3);
    EXPECT_EQ(int(physics_.calls.size()), c.characterCalls);
    if (c.characterCalls > 0) {
        EXPECT_EQ(physics_.calls[0], "CreateCharacter 1 1 1 1");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stage, FirstPersonJumpSpeed,
    testing::Values(JumpSpeedCase{"FromTheWorldsGravity", true, true, -980.0f, 500.0f, 989.94949, 1},
                    JumpSpeedCase{"LowGravity", true, true, -8.0f, 4.0f, 8.0, 1},
                    JumpSpeedCase{"BodyInNoWorldKeepsZero", true, false, -980.0f, 500.0f, 0.0, 1},
                    JumpSpeedCase{"NoSimulationObjectMakesNoCharacter", false, true, -980.0f, 500.0f, 0.0, 0},
                    // Designer values that would need the root of a negative number: no jump.
                    JumpSpeedCase{"NegativeHeightHasNoJump", true, true, -980.0f, -20.0f, 0.0, 1},
                    JumpSpeedCase{"UpwardGravityHasNoJump", true, true, 980.0f, 500.0f, 0.0, 1}),
    test_support::CaseNameFrom(&JumpSpeedCase::name));

struct GroundCase {
    const char* name;
    bool hasSupport;
    float normalY;
    uint32_t state;
    bool standing;
};
void PrintTo(const GroundCase& c, std::ostream* os)
{
    *os << c.name;
}
class FirstPersonGround : public FirstPersonTest, public testing::WithParamInterface<GroundCase> {};

TEST_P(FirstPersonGround, StandingLandsAndAllowsAJump)
{
    const GroundCase& c = GetParam();
    ScopedTimeDelta step(1.0f / 60.0f);
    CQBehaviourPlayer1stPerson* player = Make();
    PutList(settings_, kKeyLandActions, feature_test::MakeRecordList({kLandTag}));
    SimActor* body = Physical(player);
    physics_.bodies[body].hasSupport = c.hasSupport;
    physics_.bodies[body].supportNormal = {0.0f, c.normalY, std::sqrt(1.0f - c.normalY * c.normalY), 1.0f};
    physics_.bodies[body].state = c.state;
    Input(0.0f, 0.0f, 0.0f, 0.0f);
    player->OnSectorUpdate();
    EXPECT_EQ(player->groundFrames, c.standing ? 8 : 0);
    EXPECT_EQ(feature_test::TheLog().calls, std::vector<std::string>(c.standing ? 1 : 0, "fire 1"));
}

INSTANTIATE_TEST_SUITE_P(Contact, FirstPersonGround,
                         testing::Values(GroundCase{"FlatSupport", true, 1.0f, 0, true},
                                         GroundCase{"GentleSlope", true, 0.75f, 0, true},
                                         // A steep contact is a wall, whatever the resting bit says.
                                         GroundCase{"SteepContactIsAWall", true, 0.65f, 0x80, false},
                                         GroundCase{"RestingBitWithoutContact", false, 0.0f, 0x80, true},
                                         GroundCase{"OtherBitsWithoutContact", false, 0.0f, 0x7f, false}),
                         test_support::CaseNameFrom(&GroundCase::name));

// One update of a jump scenario: whether the body stands and the jump channel is pressed, and
// what follows by hand from eight ground frames counted down once an update.
struct Beat {
    bool standing;
    bool jump;
    int groundFramesAfter;
    std::vector<std::string> fired;  // land "fire 1", jump "fire 2"
    bool launched;
};
struct JumpCase {
    const char* name;
    std::vector<Beat> beats;
};
void PrintTo(const JumpCase& c, std::ostream* os)
{
    *os << c.name;
}
class FirstPersonJump : public FirstPersonTest, public testing::WithParamInterface<JumpCase> {};

TEST_P(FirstPersonJump, FollowsTheGroundFramesUpdateByUpdate)
{
    ScopedTimeDelta step(1.0f / 60.0f);
    CQBehaviourPlayer1stPerson* player = Make(90.0f, 120.0f, 500.0f);
    PutList(settings_, kKeyLandActions, feature_test::MakeRecordList({kLandTag}));
    PutList(settings_, kKeyJumpActions, feature_test::MakeRecordList({kJumpTag}));
    SimActor* body = Physical(player);
    SimCharacter* character = physics_.objects[AsSimulationObject(node_->SimulationObject())].character;
    ASSERT_NE(character, nullptr);
    const double jumpSpeed = std::sqrt(980.0 * 500.0 * 2.0);
    size_t launches = 0;
    int frame = 0;
    for (const Beat& beat : GetParam().beats) {
        ++frame;
        physics_.bodies[body].state = beat.standing ? kSimBodyStateResting : 0;
        feature_test::TheLog().calls.clear();
        Input(0.0f, -1.0f, 0.0f, 0.0f, beat.jump);
        player->OnSectorUpdate();
        EXPECT_EQ(player->groundFrames, beat.groundFramesAfter) << "update " << frame;
        EXPECT_EQ(feature_test::TheLog().calls, beat.fired) << "update " << frame;
        const auto& record = physics_.Of(character);
        if (beat.launched) {
            ++launches;
            ASSERT_EQ(record.velocities.size(), launches) << "update " << frame;
            EXPECT_EQ(record.velocities.back().velocity.x, 0.0f);
            EXPECT_NEAR(record.velocities.back().velocity.y, jumpSpeed, 1e-2);
            EXPECT_EQ(record.velocities.back().add, 1);
            EXPECT_EQ(record.velocities.back().store, 0);
        }
        EXPECT_EQ(record.velocities.size(), launches) << "update " << frame;
        EXPECT_EQ(record.moves.size(), size_t(frame)) << "a move velocity every update";
    }
}

std::vector<JumpCase> JumpCases()
{
    const std::vector<std::string> none;
    const std::vector<std::string> land = {"fire 1"};
    const std::vector<std::string> jump = {"fire 2"};
    const std::vector<std::string> landAndJump = {"fire 1", "fire 2"};
    std::vector<JumpCase> cases;
    // Off a ledge: the standing update and seven more still jump.
    JumpCase late{"SeventhUpdateOffALedgeStillJumps", {{true, false, 8, land, false}}};
    for (int k = 1; k <= 6; ++k)
        late.beats.push_back({false, false, 8 - k, none, false});
    late.beats.push_back({false, true, 0, jump, true});
    late.beats.push_back({true, false, 8, land, false});
    cases.push_back(late);
    JumpCase tooLate{"EighthUpdateOffALedgeDoesNot", {{true, false, 8, land, false}}};
    for (int k = 1; k <= 7; ++k)
        tooLate.beats.push_back({false, false, 8 - k, none, false});
    tooLate.beats.push_back({false, true, 0, none, false});
    tooLate.beats.push_back({false, true, 0, none, false});
    tooLate.beats.push_back({true, false, 8, land, false});
    cases.push_back(tooLate);
    // A jump empties the count, so the next update that still touches the ground lands again.
    cases.push_back({"JumpingWhileStandingLandsAgainAtOnce",
                     {{true, true, 0, landAndJump, true}, {true, true, 0, landAndJump, true}, {true, false, 8, land, false},
                      {true, false, 8, none, false}}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenario, FirstPersonJump, testing::ValuesIn(JumpCases()),
                         test_support::CaseNameFrom(&JumpCase::name));

TEST_F(FirstPersonTest, WithPhysicsTheCharacterWalksAlongTheStickInTheHeading)
{
    ScopedTimeDelta step(1.0f / 60.0f);
    CQBehaviourPlayer1stPerson* player = Make(90.0f, 150.0f);
    Physical(player);
    player->yaw = 0.5f;
    Place()->SetEulerAngles(0.0f, 0.5f, 0.0f);
    Input(1.0f, 0.0f, 0.0f, 0.0f);
    player->OnSectorUpdate();
    SimCharacter* character = physics_.objects[AsSimulationObject(node_->SimulationObject())].character;
    const auto& moves = physics_.Of(character).moves;
    ASSERT_EQ(moves.size(), 1u);
    const ControllerStick& stick = pad_->Stick(0);
    EXPECT_NEAR(stick.direction, kPiDouble / 2.0, 1e-3) << "the stick pushed right";
    Quaternion heading;
    bQuatFromEulerAngles(&heading, 0.0f, 0.5f + stick.direction, 0.0f);
    Vector3 expected;
    bQuatRotateVector(&expected, heading, Vector3{0.0f, 0.0f, -150.0f * stick.magnitude, 1.0f});
    EXPECT_NEAR(moves[0].x, expected.x, 1e-3);
    EXPECT_NEAR(moves[0].y, 0.0f, 1e-4);
    EXPECT_NEAR(moves[0].z, expected.z, 1e-3);
    EXPECT_NEAR(std::sqrt(moves[0].x * moves[0].x + moves[0].z * moves[0].z), 150.0, 0.2);
    EXPECT_EQ(physics_.calls.back(), "SetMoveVelocity 0");
}

} // namespace
