// The roller ball: the first stick pushes the ball's body with the force setting times the
// stick's magnitude, along the current camera's heading turned by the stick's direction,
// beyond a dead zone of 0.1; a system's main body is pushed only while it is in a world.

#include "engine/behaviours/roller_ball.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "maths/euler.h"
#include "maths/frustum.h"
#include "maths/quaternion.h"
#include "stock_player_fixture.h"
#include "support/angle_reference_values.h"
#include "support/case_names.h"

namespace {

using stock_test::StockTest;
using test_support::kPiDouble;

constexpr uint32_t kKeyForce = 0x1d28c8c4;

// Makes the camera the engine's current one for a test.
class ScopedCurrentCamera {
public:
    explicit ScopedCurrentCamera(CQCamera* camera) : saved_(g_currentCamera) { g_currentCamera = camera; }
    ~ScopedCurrentCamera() { g_currentCamera = saved_; }
    ScopedCurrentCamera(const ScopedCurrentCamera&) = delete;
    ScopedCurrentCamera& operator=(const ScopedCurrentCamera&) = delete;

private:
    CQCamera* saved_;
};

class RollerBallTest : public StockTest {
protected:
    RollerBallTest() { RegisterRollerBall(); }
    ~RollerBallTest() override { camera_->Release(); }

    CQBehaviourRollerBall* Make(float force)
    {
        Pad();
        CQEntityClass* settings = Settings(CQBehaviourRollerBall::kSettingsClassName);
        Put(settings, kKeyForce, force);
        node_ = Node(new Transform(0));
        object_ = Simulate(node_);
        body_ = physics_.NewBody();
        auto& o = physics_.objects[object_];
        o.physics = true;
        o.mode = kSimObjectModeBody;
        o.body = body_;
        return Attach<CQBehaviourRollerBall>(node_, settings);
    }
    const std::vector<Vector3>& Forces() { return physics_.bodies[body_].forces; }

    CQCamera* camera_ = new CQCamera();
    ScopedCurrentCamera current_{camera_};
    CQWorldNode* node_ = nullptr;
    SimulationObjectBase* object_ = nullptr;
    SimActor* body_ = nullptr;
};

struct PushCase {
    const char* name;
    float cameraYaw;
    float stickX, stickY;
    bool pushes;
};
void PrintTo(const PushCase& c, std::ostream* os)
{
    *os << c.name;
}
class RollerBallPush : public RollerBallTest, public testing::WithParamInterface<PushCase> {};

TEST_P(RollerBallPush, PushesAlongTheCameraHeadingTurnedByTheStick)
{
    const PushCase& c = GetParam();
    CQBehaviourRollerBall* ball = Make(250.0f);
    Quaternion view;
    bQuatFromEulerAngles(&view, 0.0f, c.cameraYaw, 0.0f);
    camera_->GetTransform()->SetRotation(view);
    camera_->rotation = view;
    Input(c.stickX, c.stickY, 0.0f, 0.0f);
    ball->OnSectorUpdate();
    if (!c.pushes) {
        EXPECT_TRUE(Forces().empty());
        return;
    }
    ASSERT_EQ(Forces().size(), 1u);
    EXPECT_EQ(physics_.calls.back(), "AddForceAtPoint centre") << "at the centre of mass: no torque";
    const ControllerStick& stick = pad_->Stick(0);
    // The heading the push takes, by hand: the camera's plus the stick's angle from straight up.
    const double heading = double(c.cameraYaw) + std::atan2(double(c.stickX), double(c.stickY));
    EXPECT_NEAR(stick.direction, std::atan2(double(c.stickX), double(c.stickY)), 1e-4);
    Quaternion turn;
    bQuatFromEulerAngles(&turn, 0.0f, float(heading), 0.0f);
    Vector3 expected;
    bQuatRotateVector(&expected, turn, Vector3{0.0f, 0.0f, -250.0f * stick.magnitude, 1.0f});
    const Vector3& f = Forces()[0];
    EXPECT_NEAR(f.x, expected.x, 1e-2);
    EXPECT_NEAR(f.y, 0.0, 1e-3);
    EXPECT_NEAR(f.z, expected.z, 1e-2);
    EXPECT_NEAR(std::sqrt(double(f.x) * f.x + double(f.z) * f.z), 250.0 * stick.magnitude, 1e-2);
}

INSTANTIATE_TEST_SUITE_P(
    Stick, RollerBallPush,
    testing::Values(PushCase{"StraightUpPushesAwayAlongMinusZ", 0.0f, 0.0f, 1.0f, true},
                    PushCase{"CameraTurnedAQuarterTurnsThePush", float(kPiDouble / 2.0), 0.0f, 1.0f, true},
                    PushCase{"StickRightAddsAQuarterTurn", 0.0f, 1.0f, 0.0f, true},
                    PushCase{"BothTurnedAddUp", 1.0f, -0.6f, 0.8f, true},
                    PushCase{"JustBeyondTheDeadZone", 0.0f, 0.0f, 0.11f, true},
                    PushCase{"InsideTheDeadZone", 0.0f, 0.05f, 0.05f, false},
                    PushCase{"StickAtRest", 0.0f, 0.0f, 0.0f, false}),
    test_support::CaseNameFrom(&PushCase::name));

TEST_F(RollerBallTest, StraightUpWithTheCameraAlongMinusZPushesByTheWholeForce)
{
    CQBehaviourRollerBall* ball = Make(100.0f);
    camera_->rotation = ::kQuatIdentity;
    Input(0.0f, 1.0f, 0.0f, 0.0f);
    ball->OnSectorUpdate();
    ASSERT_EQ(Forces().size(), 1u);
    EXPECT_NEAR(Forces()[0].x, 0.0, 1e-3);
    EXPECT_NEAR(Forces()[0].z, -100.0, 0.1);
}

struct DeadZoneCase {
    const char* name;
    float magnitude;
    bool pushes;
};
void PrintTo(const DeadZoneCase& c, std::ostream* os)
{
    *os << c.name;
}
class RollerBallDeadZone : public RollerBallTest, public testing::WithParamInterface<DeadZoneCase> {};

TEST_P(RollerBallDeadZone, OnlyAMagnitudeAboveATenthPushes)
{
    const DeadZoneCase& c = GetParam();
    CQBehaviourRollerBall* ball = Make(100.0f);
    // A full push from rest through a stick smoothed by s gives a magnitude of exactly s.
    pad_->SetStick(0, stock_test::kWalkX, stock_test::kWalkY, c.magnitude);
    Input(0.0f, 1.0f, 0.0f, 0.0f);
    ASSERT_EQ(pad_->Stick(0).magnitude, c.magnitude);
    ball->OnSectorUpdate();
    ASSERT_EQ(Forces().size(), c.pushes ? 1u : 0u);
    if (c.pushes) {
        EXPECT_NEAR(Forces()[0].z, -100.0 * double(c.magnitude), 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(Magnitude, RollerBallDeadZone,
                         testing::Values(DeadZoneCase{"ExactlyATenthPushesNothing", 0.1f, false},
                                         DeadZoneCase{"ElevenHundredthsPushesThatShare", 0.11f, true},
                                         DeadZoneCase{"BelowATenthPushesNothing", 0.05f, false}),
                         test_support::CaseNameFrom(&DeadZoneCase::name));

TEST_F(RollerBallTest, ACameraMarkedOutOfDateIsBroughtUpToDateFirst)
{
    CQBehaviourRollerBall* ball = Make(100.0f);
    auto* transform = new Transform(0);
    transform->SetEulerAngles(0.0f, float(kPiDouble / 2.0), 0.0f);
    camera_->SetTransform(transform);
    transform->Release(0);
    camera_->rotation = ::kQuatIdentity;
    camera_->flags |= kCameraViewDirty;
    Input(0.0f, 1.0f, 0.0f, 0.0f);
    ball->OnSectorUpdate();
    EXPECT_EQ(camera_->flags & kCameraViewDirty, 0u);
    ASSERT_EQ(Forces().size(), 1u);
    Vector3 expected;
    bQuatRotateVector(&expected, transform->rotation, Vector3{0.0f, 0.0f, -100.0f * pad_->Stick(0).magnitude, 1.0f});
    EXPECT_NEAR(Forces()[0].x, expected.x, 1e-2);
    EXPECT_NEAR(Forces()[0].z, expected.z, 1e-2);
    EXPECT_GT(std::fabs(Forces()[0].x), 99.0f) << "the transform's heading, not the stale one";
}

struct SystemCase {
    const char* name;
    bool mainInWorld;
    bool pushes;
};
void PrintTo(const SystemCase& c, std::ostream* os)
{
    *os << c.name;
}
class RollerBallSystem : public RollerBallTest, public testing::WithParamInterface<SystemCase> {};

TEST_P(RollerBallSystem, ASystemPushesItsMainBodyOnlyInAWorld)
{
    CQBehaviourRollerBall* ball = Make(100.0f);
    SimActor* main = physics_.NewBody();
    physics_.bodies[main].inWorld = GetParam().mainInWorld;
    physics_.objects[object_].mode = kSimObjectModeSystem;
    physics_.objects[object_].mainBody = main;
    Input(0.0f, 1.0f, 0.0f, 0.0f);
    ball->OnSectorUpdate();
    EXPECT_TRUE(Forces().empty()) << "the single body is not the system's";
    EXPECT_EQ(physics_.bodies[main].forces.size(), GetParam().pushes ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Mode, RollerBallSystem,
                         testing::Values(SystemCase{"MainBodyInAWorld", true, true},
                                         SystemCase{"MainBodyInNoWorld", false, false}),
                         test_support::CaseNameFrom(&SystemCase::name));

} // namespace
