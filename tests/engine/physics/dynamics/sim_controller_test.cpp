#include "engine/physics/dynamics/sim_controller.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_actor_motion.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_world_setup.h"

#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using test_support::P;

constexpr float kTol = 1e-4f;
constexpr float kRpm = 60.0f / 6.28318530718f;

Vector3 RowOf(const Matrix44& m, int row)
{
    return {m.m[row][0], m.m[row][1], m.m[row][2], 1.0f};
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = kTol)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// --- parameter record sizes ---

struct ParamSizeCase {
    const char* name;
    uint32_t type;
    size_t atFour;
    size_t pointerFields;
};

void PrintTo(const ParamSizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimControllerParamSize : public ::testing::TestWithParam<ParamSizeCase> {};

TEST_P(SimControllerParamSize, IsOneFunctionOfPointerWidth)
{
    const ParamSizeCase& c = GetParam();
    EXPECT_EQ(simControllerParamBytes(c.type, 4), c.atFour);
    if (sizeof(void*) == 8) {
        EXPECT_EQ(simControllerParamBytes(c.type, 8), c.atFour + 4 * c.pointerFields);
    }
    EXPECT_LE(simControllerParamBytes(c.type, sizeof(void*)), sizeof(SimControllerParams));
}

INSTANTIATE_TEST_SUITE_P(
    Types, SimControllerParamSize,
    ::testing::Values(ParamSizeCase{"Aerofoil", kSimControllerAerofoil, 64, 2},
                      ParamSizeCase{"Push", kSimControllerPush, 48, 0},
                      ParamSizeCase{"WorldPush", kSimControllerWorldPush, 48, 0},
                      ParamSizeCase{"Torque", kSimControllerTorque, 48, 0},
                      ParamSizeCase{"Gearbox", kSimControllerGearbox, 176, 5},
                      ParamSizeCase{"Steering", kSimControllerSteering, 80, 8},
                      ParamSizeCase{"Brakes", kSimControllerBrakes, 120, 5},
                      ParamSizeCase{"SpeedForce", kSimControllerSpeedForce, 56, 0},
                      ParamSizeCase{"Seek", kSimControllerSeek, 64, 0},
                      ParamSizeCase{"Callback", kSimControllerCallback, 16, 2},
                      ParamSizeCase{"UnknownType", 10, 0, 0}),
    test_support::CaseNameFrom(&ParamSizeCase::name));

TEST(SimControllerLayout, PointerFieldsSitAtTheirFourByteOffsets)
{
    using Aero = SimAerofoilParamsRecord<CollPointer32>;
    using Gear = SimGearboxParamsRecord<CollPointer32>;
    using Steer = SimSteeringParamsRecord<CollPointer32>;
    using Brake = SimBrakesParamsRecord<CollPointer32>;
    using Call = SimCallbackParamsRecord<CollPointer32>;
    using Speed = SimSpeedForceParamsRecord<CollPointer32>;
    using Seek = SimSeekParamsRecord<CollPointer32>;
    EXPECT_EQ(offsetof(Aero, liftCurve), 48u);
    EXPECT_EQ(offsetof(Aero, dragCurve), 52u);
    EXPECT_EQ(offsetof(Gear, throttle), 64u);
    EXPECT_EQ(offsetof(Gear, flags), 76u);
    EXPECT_EQ(offsetof(Gear, skidLimit), 104u);
    EXPECT_EQ(offsetof(Gear, ratios), 112u);
    EXPECT_EQ(offsetof(Gear, wheels), 144u);
    EXPECT_EQ(offsetof(Gear, torqueCurve), 160u);
    EXPECT_EQ(offsetof(Steer, rate), 28u);
    EXPECT_EQ(offsetof(Steer, joints), 48u);
    EXPECT_EQ(offsetof(Steer, wheels), 64u);
    EXPECT_EQ(offsetof(Brake, cap), 84u);
    EXPECT_EQ(offsetof(Brake, wheels), 88u);
    EXPECT_EQ(offsetof(Brake, referenceBody), 104u);
    EXPECT_EQ(offsetof(Call, userValue), 4u);
    EXPECT_EQ(offsetof(Speed, power), 48u);
    EXPECT_EQ(offsetof(Seek, speed), 24u);
    EXPECT_EQ(offsetof(Seek, blend), 56u);
    EXPECT_EQ(sizeof(SimControllerParamsRecord<CollPointer32>), 176u);
}

// --- curves ---

struct CurveCase {
    const char* name;
    std::vector<float> points;
    float scale;
    float x;
    int clamp;
    float expected;
};

void PrintTo(const CurveCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimCurveEvaluate : public ::testing::TestWithParam<CurveCase> {};

TEST_P(SimCurveEvaluate, GivesTheScaledValue)
{
    const CurveCase& c = GetParam();
    SimCurve curve{};
    ASSERT_EQ(simCreateCurve(&curve, int32_t(c.points.size() / 2), c.points.data(), c.scale), &curve);
    const float value = simCurveEvaluate(&curve, c.x, c.clamp);
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_NEAR(value, c.expected, kTol);
}

const std::vector<float> kRamp = {0.0f, 0.0f, 10.0f, 100.0f, 20.0f, 50.0f};
const std::vector<float> kStepCurve = {0.0f, 5.0f, 0.0f, 7.0f, 10.0f, 7.0f};
const std::vector<float> kRise = {0.0f, 10.0f, 10.0f, 20.0f};
const std::vector<float> kDefault(kSimDefaultTorqueCurve, kSimDefaultTorqueCurve + 26);

INSTANTIATE_TEST_SUITE_P(
    Points, SimCurveEvaluate,
    ::testing::Values(CurveCase{"InsideFirstSegment", kRamp, 1.0f, 2.5f, 0, 25.0f},
                      CurveCase{"InsideSecondSegmentScaled", kRamp, 2.0f, 15.0f, 0, 150.0f},
                      CurveCase{"OnAPoint", kRamp, 1.0f, 10.0f, 0, 100.0f},
                      CurveCase{"BeforeFirstUnclamped", kRamp, 1.0f, -1.0f, 0, 0.0f},
                      CurveCase{"BeforeFirstClamped", kRise, 3.0f, -1.0f, 1, 30.0f},
                      CurveCase{"AfterLastUnclamped", kRamp, 1.0f, 30.0f, 0, 0.0f},
                      CurveCase{"AfterLastClamped", kRise, 2.0f, 30.0f, 1, 40.0f},
                      CurveCase{"ZeroWidthSegmentGivesItsValue", kStepCurve, 1.0f, 0.0f, 0, 5.0f},
                      CurveCase{"DefaultAtPeakTimesTorque", kDefault, 2.0f, 4500.0f, 0, 1100.0f},
                      CurveCase{"DefaultBetweenPoints", kDefault, 1.0f, 2500.0f, 0, 487.5f},
                      CurveCase{"DefaultAtTenThousand", kDefault, 5.0f, 10000.0f, 0, 0.0f},
                      CurveCase{"DefaultAboveTenThousand", kDefault, 5.0f, 50000.0f, 0, 0.0f},
                      CurveCase{"DefaultAtIdle", kDefault, 1.0f, 100.0f, 0, 400.0f}),
    test_support::CaseNameFrom(&CurveCase::name));

TEST(SimCurve, CreationTakesTheRangeOverAllPointsTimesTheScale)
{
    SimCurve curve{};
    ASSERT_EQ(simCreateCurve(&curve, 3, kRamp.data(), 2.0f), &curve);
    EXPECT_EQ(curve.firstX, 0.0f);
    EXPECT_EQ(curve.lastX, 20.0f);
    EXPECT_EQ(curve.smallestY, 0.0f);
    EXPECT_EQ(curve.largestY, 200.0f);
    EXPECT_EQ(curve.pointCount, 3);
    EXPECT_EQ(curve.function, nullptr);
}

float Doubled(float x, const float* points)
{
    return 2.0f * x + points[0];
}

TEST(SimCurve, AFunctionCurveCallsItsFunctionWithThePoints)
{
    const float offset[] = {3.0f};
    SimCurve curve{};
    curve.flags = kSimCurveFunction;
    curve.pointCount = 0;
    curve.function = Doubled;
    curve.points = offset;
    curve.scale = 10.0f;
    EXPECT_EQ(simCurveEvaluate(&curve, 4.0f, 0), 11.0f);
}

TEST(SimCurve, NoPointsIsRefusedWithAMessage)
{
    test_support::MessageCapture messages;
    SimCurve curve{};
    EXPECT_EQ(simCreateCurve(&curve, 0, kRamp.data(), 1.0f), nullptr);
    EXPECT_TRUE(messages.Has("simCreateCurve:"));
}

// --- the fixture ---

class SimControllerTest : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        test_support::EnsureMemorySystem();
    }
    void TearDown() override
    {
        for (SimSystemController* c : controllers_)
            simDestroyController(c);
        BodyTest::TearDown();
    }

    uint32_t Used() const { return heap_->blocksUsed; }

    // An awake dynamic sphere.
    SimActor* Ball(const Vector3& at = P(0, 0, 0), const Quaternion* turn = nullptr, float radius = 0.5f,
                   float mass = 2.0f)
    {
        SimActor* body = Body(Sphere(radius, mass), kSimActorDynamic, at, turn);
        simActorWake(body, 1);
        body->force = P(0, 0, 0);
        body->torque = P(0, 0, 0);
        return body;
    }
    // A controller in caller storage kept until the test ends (it is detached then).
    SimSystemController* Make(uint32_t type, const SimControllerParams& params, SimActor* body,
                              uint32_t flags = kSimControllerEnabled)
    {
        storage_.push_back(std::make_unique<SimSystemController>());
        SimSystemController* c = simCreateController(storage_.back().get(), type, &params, flags, nullptr);
        controllers_.push_back(c);
        if (body)
            simControllerAttach(c, body, nullptr, nullptr);
        return c;
    }
    static void Sleep(SimActor* body) { simActorSleep(body, 0, 0, 1); }
    static bool Asleep(const SimActor* body) { return (body->state & kSimStateAsleep) != 0; }

    test_support::ScopedHeap heap_{1 << 20};
    std::vector<std::unique_ptr<SimSystemController>> storage_;
    std::vector<SimSystemController*> controllers_;
};

// --- creation, parameters and destruction ---

TEST_F(SimControllerTest, CreationGivesNoBodyIdentityPlacementAndTheParameters)
{
    SimControllerParams p{};
    p.push.axis = P(0, 1, 0);
    p.push.power = 7.0f;
    SimSystemController* c = Make(kSimControllerPush, p, nullptr, kSimControllerEnabled);
    EXPECT_EQ(c->type, kSimControllerPush);
    EXPECT_EQ(c->body, nullptr);
    EXPECT_EQ(c->next, nullptr);
    ExpectNear(c->localPosition, P(0, 0, 0));
    EXPECT_EQ(c->localOrientation.w, 1.0f);
    EXPECT_EQ(c->params.push.power, 7.0f);
    EXPECT_TRUE(c->flags & kSimControllerEnabled);
}

TEST_F(SimControllerTest, AerofoilPressureFactorIsHalfTheProductOfItsFactors)
{
    SimControllerParams p{};
    p.aerofoil.factorA = 3.0f;
    p.aerofoil.factorB = 4.0f;
    p.aerofoil.pressureFactor = 99.0f;
    SimSystemController* c = Make(kSimControllerAerofoil, p, nullptr);
    EXPECT_EQ(c->params.aerofoil.pressureFactor, 6.0f);
}

TEST_F(SimControllerTest, GearboxParametersAlwaysDriveAllFourWheelsAndClearTheWakeMark)
{
    SimControllerParams p{};
    p.gearbox.flags = kSimGearboxAutomatic;
    SimSystemController* c = Make(kSimControllerGearbox, p, nullptr);
    EXPECT_EQ(c->params.gearbox.flags, kSimGearboxAutomatic | kSimGearboxFrontPair | kSimGearboxAllWheels);
    c->params.gearbox.flags |= kSimGearboxWheelsWoken;  // as the gearbox marks it
    simControllerSetParams(c, &p);
    EXPECT_EQ(c->params.gearbox.flags, kSimGearboxAutomatic | kSimGearboxFrontPair | kSimGearboxAllWheels);
    c->params.gearbox.flags |= kSimGearboxWheelsWoken;
    simControllerSetParams(c, nullptr);
    EXPECT_EQ(c->params.gearbox.flags, kSimGearboxFrontPair | kSimGearboxAllWheels);
    EXPECT_EQ(c->params.gearbox.throttle, 0.0f);
}

TEST_F(SimControllerTest, ParametersCopyOnlyTheBytesTheTypeUses)
{
    SimControllerParams p{};
    p.push.power = 3.0f;
    SimSystemController* c = Make(kSimControllerPush, p, nullptr);
    std::memset(static_cast<void*>(&c->params), 0x5A, sizeof c->params);
    simControllerSetParams(c, &p);
    const size_t used = simControllerParamBytes(kSimControllerPush, sizeof(void*));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&c->params);
    EXPECT_EQ(c->params.push.power, 3.0f);
    EXPECT_EQ(bytes[used], 0x5A);
    EXPECT_EQ(bytes[sizeof(SimControllerParams) - 1], 0x5A);

    // A type above 9 copies nothing.
    SimControllerParams other{};
    other.push.power = 9.0f;
    c->type = 12;
    simControllerSetParams(c, &other);
    EXPECT_EQ(c->params.push.power, 3.0f);
}

TEST_F(SimControllerTest, DestroyFreesOwnedCurvesAndAnAllocatedRecord)
{
    test_support::RedirectDefaultHeap redirect(heap_.get());
    const uint32_t before = Used();
    for (uint32_t type : {kSimControllerAerofoil, kSimControllerGearbox}) {
        SimControllerParams p{};
        if (type == kSimControllerAerofoil) {
            p.aerofoil.liftCurve = simCreateCurve(nullptr, 3, kRamp.data(), 1.0f);
            p.aerofoil.dragCurve = simCreateCurve(nullptr, 3, kRamp.data(), 1.0f);
        } else {
            p.gearbox.torqueCurve = simCreateCurve(nullptr, 3, kRamp.data(), 1.0f);
        }
        SimSystemController* c = simCreateController(nullptr, type, &p, kSimControllerOwnsCurves, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_GT(Used(), before);
        simDestroyController(c);
        EXPECT_EQ(Used(), before) << "type " << type;
    }
}

TEST_F(SimControllerTest, DestroyKeepsCurvesItDoesNotOwnAndCallerStorage)
{
    SimActor* body = Ball();
    test_support::RedirectDefaultHeap redirect(heap_.get());
    const uint32_t before = Used();
    SimCurve* curve = simCreateCurve(nullptr, 3, kRamp.data(), 1.0f);
    SimControllerParams p{};
    p.gearbox.torqueCurve = curve;
    SimSystemController storage{};
    SimSystemController* c = simCreateController(&storage, kSimControllerGearbox, &p, kSimControllerEnabled, nullptr);
    ASSERT_EQ(c, &storage);
    simControllerAttach(c, body, nullptr, nullptr);
    simDestroyController(c);
    EXPECT_EQ(body->controllers, nullptr) << "destroyed while attached: detached first";
    EXPECT_EQ(storage.type, kSimControllerGearbox) << "caller storage is left in place";
    EXPECT_EQ(Used(), before + 1) << "the curve stays";
    bkFree(curve, 1);
    EXPECT_EQ(Used(), before);
}

// --- attach and detach ---

TEST_F(SimControllerTest, AttachPutsTheControllerAtTheHeadWithItsPlacementAndWakesTheBody)
{
    SimActor* body = Ball();
    SimSystemController* first = Make(kSimControllerPush, {}, body);
    Sleep(body);
    SimSystemController* second = Make(kSimControllerPush, {}, nullptr);
    const Vector3 at = P(1, 2, 3);
    const Quaternion turn = test_support::kQuarterTurnY;
    simControllerAttach(second, body, &at, &turn);
    EXPECT_FALSE(Asleep(body));
    EXPECT_EQ(body->controllers, second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(second->body, body);
    ExpectNear(second->localPosition, at);
    EXPECT_EQ(second->localOrientation.y, turn.y);

    // Attached again to the same body: only the body is recorded, the placement stays.
    simControllerAttach(second, body, nullptr, nullptr);
    EXPECT_EQ(body->controllers, second);
    EXPECT_EQ(second->next, first);
    ExpectNear(second->localPosition, at);
}

TEST_F(SimControllerTest, AttachingToAnotherBodyLeavesTheFirstList)
{
    SimActor* a = Ball();
    SimActor* b = Ball(P(5, 0, 0));
    SimSystemController* c = Make(kSimControllerPush, {}, a);
    simControllerAttach(c, b, nullptr, nullptr);
    EXPECT_EQ(a->controllers, nullptr);
    EXPECT_EQ(b->controllers, c);
    EXPECT_EQ(c->body, b);
}

TEST_F(SimControllerTest, DetachTakesAControllerOutOfTheMiddleAndWakesTheBody)
{
    SimActor* body = Ball();
    SimSystemController* c1 = Make(kSimControllerPush, {}, body);
    SimSystemController* c2 = Make(kSimControllerPush, {}, body);
    SimSystemController* c3 = Make(kSimControllerPush, {}, body);
    ASSERT_EQ(body->controllers, c3);
    Sleep(body);
    simControllerDetach(c2);
    EXPECT_FALSE(Asleep(body));
    EXPECT_EQ(body->controllers, c3);
    EXPECT_EQ(c3->next, c1);
    EXPECT_EQ(c2->body, nullptr);
    EXPECT_EQ(c2->next, nullptr);
    simControllerDetach(c2);  // no body: nothing
    EXPECT_EQ(c3->next, c1);
}

// --- power ---

struct PowerCase {
    const char* name;
    uint32_t type;
    bool stored;
};

void PrintTo(const PowerCase& c, std::ostream* os)
{
    *os << c.name;
}

float PowerField(const SimSystemController* c)
{
    switch (c->type) {
    case kSimControllerPush:
    case kSimControllerWorldPush:
    case kSimControllerTorque:
        return c->params.push.power;
    case kSimControllerGearbox:
        return c->params.gearbox.throttle;
    case kSimControllerSteering:
        return c->params.steering.input;
    case kSimControllerBrakes:
        return c->params.brakes.power;
    case kSimControllerSpeedForce:
        return c->params.speedForce.power;
    default:
        return 0.0f;
    }
}

class ControllerPower : public SimControllerTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(ControllerPower, SetsTheTypesValueAndWakesOnlyOnAChange)
{
    const PowerCase& c = GetParam();
    SimActor* body = Ball();
    SimSystemController* controller = Make(c.type, {}, body);
    SimControllerParams before = controller->params;
    Sleep(body);
    simControllerSetPower(controller, 0.0f);
    EXPECT_TRUE(Asleep(body)) << "the same value wakes nothing";
    simControllerSetPower(controller, 2.5f);
    if (c.stored) {
        EXPECT_EQ(PowerField(controller), 2.5f);
        EXPECT_FALSE(Asleep(body));
    } else {
        EXPECT_EQ(std::memcmp(&before, &controller->params, sizeof before), 0);
        EXPECT_TRUE(Asleep(body));
    }
}

INSTANTIATE_TEST_SUITE_P(Types, ControllerPower,
                         ::testing::Values(PowerCase{"Aerofoil", kSimControllerAerofoil, false},
                                           PowerCase{"Push", kSimControllerPush, true},
                                           PowerCase{"WorldPush", kSimControllerWorldPush, true},
                                           PowerCase{"Torque", kSimControllerTorque, true},
                                           PowerCase{"GearboxThrottle", kSimControllerGearbox, true},
                                           PowerCase{"SteeringInput", kSimControllerSteering, true},
                                           PowerCase{"Brakes", kSimControllerBrakes, true},
                                           PowerCase{"SpeedForce", kSimControllerSpeedForce, true},
                                           PowerCase{"Seek", kSimControllerSeek, false},
                                           PowerCase{"Callback", kSimControllerCallback, false}),
                         test_support::CaseNameFrom(&PowerCase::name));

TEST_F(SimControllerTest, SteeringInputWakesWhileTheAngleHasNotReachedItsTarget)
{
    SimActor* body = Ball();
    SimControllerParams p{};
    p.steering.input = 1.0f;
    p.steering.currentAngle = 0.2f;
    p.steering.targetAngle = 1.0f;
    SimSystemController* c = Make(kSimControllerSteering, p, body);
    Sleep(body);
    simControllerSetPower(c, 1.0f);
    EXPECT_FALSE(Asleep(body));
}

// --- constant power: push, world push, torque ---

struct PushCase {
    const char* name;
    uint32_t type;
    bool turned;          // the body a quarter turn about y
    Vector3 velocity;     // world; angular for the torque type
    float power;
    float expected;       // along the axis (world axis for the world push, turned axis otherwise)
};

void PrintTo(const PushCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConstantPower : public SimControllerTest, public ::testing::WithParamInterface<PushCase> {};

TEST_P(ConstantPower, DividesThePowerByTheSpeedAlongTheAxisAtLeastOne)
{
    const PushCase& c = GetParam();
    const Quaternion turn = test_support::kQuarterTurnY;
    SimActor* body = Ball(P(0, 0, 0), c.turned ? &turn : nullptr);
    SimControllerParams p{};
    p.push.axis = c.type == kSimControllerTorque ? P(0, 1, 0) : P(1, 0, 0);
    p.push.power = c.power;
    SimSystemController* controller = Make(c.type, p, body);
    if (c.turned) {
        // The quarter turn carries the body's x axis onto world +z.
        ASSERT_NEAR(body->rotation.m[0][2], 1.0f, kTol);
    }
    if (c.type == kSimControllerTorque)
        body->angularVelocity = c.velocity;
    else
        body->velocity = c.velocity;
    simControllerUpdate(controller, 0.01f);
    // The axis in world axes: turned with the body except for the world push.
    const Vector3 axis = c.type == kSimControllerWorldPush ? P(1, 0, 0)
                         : c.type == kSimControllerTorque  ? RowOf(body->rotation, 1)
                                                           : RowOf(body->rotation, 0);
    const Vector3 expected = {axis.x * c.expected, axis.y * c.expected, axis.z * c.expected, 1.0f};
    ExpectNear(c.type == kSimControllerTorque ? body->torque : body->force, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ConstantPower,
    ::testing::Values(PushCase{"PushSlowDivisorAtLeastOne", kSimControllerPush, false, P(0.5f, 0, 0), 100.0f, 100.0f},
                      PushCase{"PushAtTen", kSimControllerPush, false, P(10, 0, 0), 100.0f, 10.0f},
                      PushCase{"PushAtRest", kSimControllerPush, false, P(0, 0, 0), 50.0f, 50.0f},
                      PushCase{"PushNegativePowerBackwards", kSimControllerPush, false, P(-10, 0, 0), -100.0f,
                               -10.0f},
                      PushCase{"PushInBodyAxes", kSimControllerPush, true, P(0, 0, 10), 100.0f, 10.0f},
                      PushCase{"WorldPushIgnoresTheTurn", kSimControllerWorldPush, true, P(4, 0, 0), 100.0f, 25.0f},
                      PushCase{"TorqueSlow", kSimControllerTorque, false, P(0, 0.5f, 0), 100.0f, 100.0f},
                      PushCase{"TorqueAtTen", kSimControllerTorque, false, P(0, 10, 0), 100.0f, 10.0f},
                      PushCase{"TorqueNegative", kSimControllerTorque, false, P(0, -20, 0), -100.0f, -5.0f}),
    test_support::CaseNameFrom(&PushCase::name));

// --- aerofoil ---

TEST_F(SimControllerTest, AerofoilAtRestAppliesNothing)
{
    const std::vector<float> one = {-2.0f, 1.0f, 2.0f, 1.0f};
    SimCurve lift{};
    simCreateCurve(&lift, 2, one.data(), 1.0f);
    SimActor* body = Ball();
    SimControllerParams p{};
    p.aerofoil.factorA = p.aerofoil.factorB = 1.0f;
    p.aerofoil.chordAxis = P(0, 1, 0);
    p.aerofoil.pressureAxis = P(0, 0, 1);
    p.aerofoil.liftCurve = &lift;
    SimSystemController* c = Make(kSimControllerAerofoil, p, body);
    simControllerUpdate(c, 0.01f);
    ExpectNear(body->force, P(0, 0, 0));
    EXPECT_TRUE(std::isfinite(body->force.x));
}

TEST_F(SimControllerTest, AerofoilLiftsAcrossTheFlowAndDragsAlongIt)
{
    // Flow along +z through a wing whose chord is y: angle 0, lift (w × c) × w = +y.
    const std::vector<float> one = {-2.0f, 1.0f, 2.0f, 1.0f};
    const std::vector<float> half = {-2.0f, 0.5f, 2.0f, 0.5f};
    SimCurve lift{};
    SimCurve drag{};
    simCreateCurve(&lift, 2, one.data(), 1.0f);
    simCreateCurve(&drag, 2, half.data(), 1.0f);
    SimActor* body = Ball();
    SimControllerParams p{};
    p.aerofoil.factorA = 1.0f;
    p.aerofoil.factorB = 1.0f;  // k = 0.5
    p.aerofoil.chordAxis = P(0, 1, 0);
    p.aerofoil.pressureAxis = P(0, 0, 1);
    p.aerofoil.liftCurve = &lift;
    p.aerofoil.dragCurve = &drag;
    SimSystemController* c = Make(kSimControllerAerofoil, p, body);
    body->velocity = P(0, 0, -10);
    simControllerUpdate(c, 0.01f);
    // q = 0.5 × 10² = 50: lift 50 × 1 up, drag 50 × 0.5 along the flow (+z).
    ExpectNear(body->force, P(0, 50, 25));
}

// --- speed force ---

struct SpeedForceCase {
    const char* name;
    uint32_t flags;
    Vector3 velocity;
    float expectedF;   // before power and mass
};

void PrintTo(const SpeedForceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpeedForce : public SimControllerTest, public ::testing::WithParamInterface<SpeedForceCase> {};

TEST_P(SpeedForce, BlendsTheForceBySpeedTimesPowerAndMass)
{
    const SpeedForceCase& c = GetParam();
    const float mass = 2.0f;
    SimActor* body = Ball(P(0, 0, 0), nullptr, 0.5f, mass);
    SimControllerParams p{};
    p.speedForce.forceDirection = P(0, 1, 0);
    p.speedForce.speedAxis = P(1, 0, 0);
    p.speedForce.forceAtLowSpeed = 2.0f;
    p.speedForce.forceAtHighSpeed = 4.0f;
    p.speedForce.lowSpeed = 1.0f;
    p.speedForce.highSpeed = 3.0f;
    p.speedForce.power = 1.5f;
    p.speedForce.flags = c.flags;
    SimSystemController* controller = Make(kSimControllerSpeedForce, p, body);
    body->velocity = c.velocity;
    simControllerUpdate(controller, 0.01f);
    ExpectNear(body->force, P(0, c.expectedF * 1.5f * mass, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, SpeedForce,
    ::testing::Values(SpeedForceCase{"BelowLow", 0, P(0.5f, 0, 0), 2.0f},
                      SpeedForceCase{"Between", 0, P(2, 0, 0), 3.0f},
                      SpeedForceCase{"BackwardsCountsBySize", 0, P(-2.5f, 0, 0), 3.5f},
                      SpeedForceCase{"AboveHigh", 0, P(9, 0, 0), 4.0f},
                      SpeedForceCase{"AcrossTheAxis", kSimSpeedForceAcrossAxis, P(7, 0, 2), 3.0f},
                      SpeedForceCase{"WorldAxes", kSimSpeedForceWorldAxes, P(2, 0, 0), 3.0f}),
    test_support::CaseNameFrom(&SpeedForceCase::name));

// --- seek ---

struct SeekCase {
    const char* name;
    uint32_t flags;
    Vector3 start;
    Vector3 velocity;
    float speed;
    Vector3 expectedPosition;
    Vector3 expectedVelocity;
};

void PrintTo(const SeekCase& c, std::ostream* os)
{
    *os << c.name;
}

class Seek : public SimControllerTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(Seek, HeadsForTheTargetOrLandsOnIt)
{
    const SeekCase& c = GetParam();
    SimActor* body = Ball(c.start);
    body->velocity = c.velocity;
    SimControllerParams p{};
    p.seek.target = P(10, 0, 0);
    p.seek.speed = c.speed;
    p.seek.flags = c.flags;
    p.seek.blend = 1.0f;
    SimSystemController* controller = Make(kSimControllerSeek, p, body);
    simControllerUpdate(controller, 0.1f);
    ExpectNear(body->position, c.expectedPosition);
    ExpectNear(body->velocity, c.expectedVelocity);
    EXPECT_TRUE(std::isfinite(body->velocity.x) && std::isfinite(body->position.x));
}

constexpr uint32_t kActive = kSimSeekActive;
constexpr uint32_t kFlat = kSimSeekActive | kSimSeekHorizontal;

INSTANTIATE_TEST_SUITE_P(
    Cases, Seek,
    ::testing::Values(SeekCase{"FarAwayTakesTheSpeed", kActive, P(0, 0, 0), P(0, 0, 0), 5, P(0, 0, 0), P(5, 0, 0)},
                      SeekCase{"WithinOneStepLandsAndStops", kActive, P(9.8f, 0, 0), P(3, 1, 0), 5, P(10, 0, 0),
                               P(0, 0, 0)},
                      SeekCase{"HorizontalKeepsHeightAndFall", kFlat, P(9.8f, 3, 0), P(1, -2, 1), 5, P(10, 3, 0),
                               P(0, -2, 0)},
                      SeekCase{"AtTheTargetWithSpeedZeroStops", kActive, P(10, 0, 0), P(1, 0, 0), 0, P(10, 0, 0),
                               P(0, 0, 0)},
                      SeekCase{"InactiveDoesNothing", 0, P(9.8f, 0, 0), P(3, 0, 0), 5, P(9.8f, 0, 0), P(3, 0, 0)}),
    test_support::CaseNameFrom(&SeekCase::name));

// --- callback ---

struct CallbackRecord {
    SimActor* body = nullptr;
    float dt = 0.0f;
    int calls = 0;
};

void Record(SimActor* body, float dt, void* user)
{
    auto* record = static_cast<CallbackRecord*>(user);
    record->body = body;
    record->dt = dt;
    ++record->calls;
}

TEST_F(SimControllerTest, CallbackGetsTheBodyTheStepAndItsValueOnlyWhileEnabled)
{
    CallbackRecord record;
    SimActor* body = Ball();
    SimControllerParams p{};
    p.callback.function = Record;
    p.callback.userValue = &record;
    SimSystemController* c = Make(kSimControllerCallback, p, body);
    simControllerUpdate(c, 0.25f);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.body, body);
    EXPECT_EQ(record.dt, 0.25f);
    c->flags &= ~kSimControllerEnabled;
    simControllerUpdate(c, 0.25f);
    EXPECT_EQ(record.calls, 1);
}

// --- brakes ---

struct BrakeCase {
    const char* name;
    int32_t mode;
    float power;
    float cap;
    float wheelSpin;      // about x
    float referenceSpin;  // about x; 0: no reference body
    float expectedSpin;   // mode 0
    float expectedTorque; // mode 1
};

void PrintTo(const BrakeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Brakes : public SimControllerTest, public ::testing::WithParamInterface<BrakeCase> {};

TEST_P(Brakes, SlowTheWheelByPowerGainAndCap)
{
    const BrakeCase& c = GetParam();
    SimActor* chassis = Ball();
    SimActor* wheel = Ball(P(2, 0, 0));
    SimActor* reference = c.referenceSpin != 0.0f ? Ball(P(-2, 0, 0)) : nullptr;
    wheel->angularVelocity = P(c.wheelSpin, 0, 0);
    if (reference)
        reference->angularVelocity = P(c.referenceSpin, 0, 0);
    SimControllerParams p{};
    p.brakes.axles[0] = P(1, 0, 0);
    p.brakes.power = c.power;
    p.brakes.wheelCount = 1;
    p.brakes.mode = c.mode;
    p.brakes.gain = 1.0f;
    p.brakes.cap = c.cap;
    p.brakes.wheels[0] = wheel;
    p.brakes.referenceBody = reference;
    SimSystemController* controller = Make(kSimControllerBrakes, p, chassis);
    simControllerUpdate(controller, 0.01f);
    EXPECT_NEAR(wheel->angularVelocity.x, c.expectedSpin, kTol);
    EXPECT_NEAR(wheel->torque.x, c.expectedTorque, kTol);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Brakes,
    ::testing::Values(BrakeCase{"CapFiveForARawEight", 0, 1.0f, 5.0f, 8.0f, 0.0f, 3.0f, 0.0f},
                      BrakeCase{"NoCapStopsTheWheel", 0, 1.0f, 0.0f, 8.0f, 0.0f, 0.0f, 0.0f},
                      BrakeCase{"CapHoldsBackwardsToo", 0, 1.0f, 5.0f, -8.0f, 0.0f, -3.0f, 0.0f},
                      BrakeCase{"RelativeToTheReference", 0, 1.0f, 0.0f, 8.0f, 2.0f, 2.0f, 0.0f},
                      BrakeCase{"TorqueMode", 1, 0.5f, 0.0f, 8.0f, 0.0f, 8.0f, -4.0f},
                      BrakeCase{"TorqueModeCapped", 1, 1.0f, 5.0f, 8.0f, 0.0f, 8.0f, -5.0f},
                      BrakeCase{"NoPowerNoBrake", 0, 0.0f, 0.0f, 8.0f, 0.0f, 8.0f, 0.0f}),
    test_support::CaseNameFrom(&BrakeCase::name));

// --- steering ---

TEST_F(SimControllerTest, RateLimitedSteeringMovesAtMostRateTimesStep)
{
    SimActor* body = Ball();
    SimControllerParams p{};
    p.steering.flags = kSimSteeringRateLimited;
    p.steering.gain = 1.0f;
    p.steering.rate = 2.0f;
    SimSystemController* c = Make(kSimControllerSteering, p, body);
    simControllerSetPower(c, 1.0f);
    simControllerUpdate(c, 0.1f);
    EXPECT_NEAR(c->params.steering.currentAngle, 0.2f, kTol);
    EXPECT_NEAR(c->params.steering.targetAngle, 1.0f, kTol);
    for (int i = 0; i < 10; ++i)
        simControllerUpdate(c, 0.1f);
    EXPECT_NEAR(c->params.steering.currentAngle, 1.0f, kTol) << "stops on the target";
}

TEST_F(SimControllerTest, SteeringTurnsItsWheelsAboutTheirUpAxisAndKeepsTheirRoll)
{
    SimActor* body = Ball();
    SimActor* wheel = Ball(P(1, 0, 1));
    wheel->angularVelocity = P(3, 4, 5);
    SimControllerParams p{};
    p.steering.gain = 0.5f;
    p.steering.offset = 0.1f;
    p.steering.wheelCount = 1;
    p.steering.wheels[0] = wheel;
    SimSystemController* c = Make(kSimControllerSteering, p, body);
    simControllerSetPower(c, 0.6f);
    simControllerUpdate(c, 0.1f);
    const float angle = 0.6f * 0.5f + 0.1f;
    EXPECT_NEAR(c->params.steering.currentAngle, angle, kTol);
    const Vector3 d = P(std::cos(angle), 0, -std::sin(angle));
    ExpectNear(RowOf(wheel->rotation, 0), d);
    ExpectNear(RowOf(wheel->rotation, 1), P(0, 1, 0));
    ExpectNear(RowOf(wheel->rotation, 2), P(std::sin(angle), 0, std::cos(angle)));
    const float along = 3 * d.x + 5 * d.z;
    ExpectNear(wheel->angularVelocity, P(along * d.x, 0, along * d.z));
}

// --- gearbox ---

class Gearbox : public SimControllerTest {
protected:
    void SetUp() override
    {
        SimControllerTest::SetUp();
        simCreateCurve(&flat_, 2, kFlat, 1.0f);
        chassis_ = Ball();
        for (int i = 0; i < 4; ++i)
            wheels_[i] = Ball(P(float(i) * 2.0f + 2.0f, 0, 0));
    }
    // A gearbox of one to four wheels on axle x, ratios 3, 3, 2, 1, final ratio 3, a flat
    // torque curve of 100.
    SimControllerParams Params(int wheels, int32_t layout, int32_t gear, float throttle, uint32_t flags = 0)
    {
        SimControllerParams p{};
        for (int i = 0; i < wheels; ++i) {
            p.gearbox.axles[i] = P(1, 0, 0);
            p.gearbox.wheels[i] = wheels_[i];
        }
        p.gearbox.throttle = throttle;
        p.gearbox.gearCount = 4;
        p.gearbox.currentGear = gear;
        p.gearbox.flags = flags;
        p.gearbox.finalRatio = 3.0f;
        p.gearbox.upShiftSpeed = 500.0f;
        p.gearbox.downShiftSpeed = 100.0f;
        p.gearbox.differential = 2.0f;
        p.gearbox.driveLayout = layout;
        const float ratios[4] = {3.0f, 3.0f, 2.0f, 1.0f};
        for (int i = 0; i < 4; ++i)
            p.gearbox.ratios[i] = ratios[i];
        p.gearbox.torqueCurve = &flat_;
        return p;
    }
    void Spin(int wheel, float x) { wheels_[wheel]->angularVelocity = P(x, 0, 0); }

    static constexpr float kFlat[4] = {0.0f, 100.0f, 100000.0f, 100.0f};
    SimCurve flat_{};
    SimActor* chassis_ = nullptr;
    SimActor* wheels_[4] = {};
};

TEST_F(Gearbox, DrivesWheelZeroByCurveThrottleAndRatios)
{
    Spin(0, 10.0f);
    SimSystemController* c = Make(kSimControllerGearbox, Params(1, 1, 1, 0.5f), chassis_);
    simControllerUpdate(c, 0.01f);
    EXPECT_NEAR(c->params.gearbox.engineSpeed, 10.0f * 3.0f * 3.0f * kRpm, 1e-2f);
    EXPECT_NEAR(wheels_[0]->torque.x, 100.0f * 0.5f * 3.0f * 3.0f, kTol);
}

TEST_F(Gearbox, AWheelSpinningBackwardsInAForwardGearMeasuresAHundredth)
{
    Spin(0, -5.0f);
    SimSystemController* c = Make(kSimControllerGearbox, Params(1, 1, 1, 0.5f), chassis_);
    simControllerUpdate(c, 0.01f);
    EXPECT_NEAR(c->params.gearbox.engineSpeed, 0.01f * 3.0f * 3.0f * kRpm, 1e-4f);
}

TEST_F(Gearbox, GearZeroNegatesTheSpinAndTheTorque)
{
    Spin(0, -10.0f);
    SimSystemController* c = Make(kSimControllerGearbox, Params(1, 1, 0, 1.0f, kSimGearboxAutomatic), chassis_);
    simControllerUpdate(c, 0.01f);
    EXPECT_NEAR(c->params.gearbox.engineSpeed, 10.0f * 3.0f * 3.0f * kRpm, 1e-2f);
    EXPECT_EQ(c->params.gearbox.currentGear, 0) << "no automatic change out of gear 0";
    EXPECT_NEAR(wheels_[0]->torque.x, -100.0f * 3.0f * 3.0f, kTol);
}

TEST_F(Gearbox, EngineSpeedFromTheBodysSpeedWithFlag4)
{
    chassis_->velocity = P(0, 0, 3.14159265f);  // one turn a second of a wheel of radius 0.5
    SimSystemController* c = Make(kSimControllerGearbox, Params(1, 1, 2, 1.0f, kSimGearboxSpeedFromBody), chassis_);
    simControllerUpdate(c, 0.01f);
    EXPECT_NEAR(c->params.gearbox.engineSpeed, 1.0f * 2.0f * 3.0f * 60.0f, 1e-2f);
}

struct ShiftCase {
    const char* name;
    int32_t startGear;
    float spin;
    int32_t expectedGear;
};

void PrintTo(const ShiftCase& c, std::ostream* os)
{
    *os << c.name;
}

class GearboxShift : public Gearbox, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(GearboxShift, StaysWithinOneAndTheTopGear)
{
    const ShiftCase& c = GetParam();
    Spin(0, c.spin);
    SimSystemController* gb = Make(kSimControllerGearbox, Params(1, 1, c.startGear, 1.0f, kSimGearboxAutomatic),
                                   chassis_);
    simControllerUpdate(gb, 0.01f);
    EXPECT_EQ(gb->params.gearbox.currentGear, c.expectedGear);
}

// Up above 500 rpm, down below 100; ratios 3, 3, 2, 1 × final 3 × 9.549 rpm per rad/s.
INSTANTIATE_TEST_SUITE_P(Spins, GearboxShift,
                         ::testing::Values(ShiftCase{"FastClimbsToTheTopAndStops", 1, 100.0f, 3},
                                           ShiftCase{"MediumClimbsOne", 1, 8.0f, 2},
                                           ShiftCase{"SlowFallsToOneNotZero", 3, 0.5f, 1},
                                           ShiftCase{"InBandStays", 2, 5.0f, 2},
                                           ShiftCase{"GearZeroNeverChanges", 0, -100.0f, 0}),
                         test_support::CaseNameFrom(&ShiftCase::name));

TEST_F(Gearbox, ThrottleZeroWakesTheDrivenWheelsOnce)
{
    SimSystemController* c = Make(kSimControllerGearbox, Params(4, 4, 1, 0.0f), chassis_);
    for (SimActor* wheel : wheels_)
        Sleep(wheel);
    simControllerUpdate(c, 0.01f);
    EXPECT_TRUE(c->params.gearbox.flags & kSimGearboxWheelsWoken);
    for (SimActor* wheel : wheels_) {
        EXPECT_FALSE(Asleep(wheel));
        EXPECT_NEAR(wheel->torque.x, 0.0f, kTol);
    }
    for (SimActor* wheel : wheels_)
        Sleep(wheel);
    simControllerUpdate(c, 0.01f);
    for (SimActor* wheel : wheels_)
        EXPECT_TRUE(Asleep(wheel)) << "woken only once";
}

struct DriveCase {
    const char* name;
    int32_t layout;
    uint32_t flags;          // before the parameters add 0x20 and 0x40
    bool clearFront;         // take 0x20 off after the parameters
    bool clearAll;           // take 0x40 off after the parameters
    float differential;
    float expected[4];       // multiples of the drive torque
};

void PrintTo(const DriveCase& c, std::ostream* os)
{
    *os << c.name;
}

class GearboxDrive : public Gearbox, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(GearboxDrive, SplitsTheTorqueOverTheDrivenWheels)
{
    const DriveCase& c = GetParam();
    // Wheels 2 and 3 spin faster than the mean.
    const float spins[4] = {10.0f, 10.0f, 20.0f, 20.0f};
    for (int i = 0; i < 4; ++i)
        Spin(i, spins[i]);
    SimControllerParams p = Params(4, c.layout, 1, 1.0f, c.flags);
    p.gearbox.differential = c.differential;
    SimSystemController* gb = Make(kSimControllerGearbox, p, chassis_);
    if (c.clearFront)
        gb->params.gearbox.flags &= ~kSimGearboxFrontPair;
    if (c.clearAll)
        gb->params.gearbox.flags &= ~kSimGearboxAllWheels;
    simControllerUpdate(gb, 0.01f);
    const float tau = 100.0f * 3.0f * 3.0f;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(wheels_[i]->torque.x, c.expected[i] * tau, 1e-2f) << "wheel " << i;
        EXPECT_TRUE(std::isfinite(wheels_[i]->torque.x));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, GearboxDrive,
    ::testing::Values(DriveCase{"LayoutOneWheelZero", 1, 0, false, false, 2.0f, {1, 0, 0, 0}},
                      DriveCase{"LayoutTwoEvenly", 2, 0, false, false, 2.0f, {1, 1, 0, 0}},
                      DriveCase{"LayoutThreeEvenly", 3, 0, false, false, 2.0f, {1, 1, 1, 0}},
                      DriveCase{"LayoutFourAllWheels", 4, 0, false, false, 2.0f, {1, 1, 1, 1}},
                      DriveCase{"LayoutFourFrontPair", 4, 0, false, true, 2.0f, {1, 1, 0, 0}},
                      DriveCase{"LayoutFourRearPair", 4, 0, true, true, 2.0f, {0, 0, 1, 1}},
                      DriveCase{"DifferentialFavoursTheSlowerWheels", 4, kSimGearboxDifferential, false, false, 2.0f,
                                {2, 2, 0.5f, 0.5f}},
                      DriveCase{"DifferentialOfZeroIsNone", 4, kSimGearboxDifferential, false, false, 0.0f,
                                {1, 1, 1, 1}},
                      DriveCase{"NegativeDifferentialIsNone", 4, kSimGearboxDifferential, false, false, -1.0f,
                                {1, 1, 1, 1}}),
    test_support::CaseNameFrom(&DriveCase::name));

TEST_F(Gearbox, NoDriveToAnAwakeWheelInTheAirOrOneThatSkids)
{
    Spin(0, 10.0f);
    Spin(1, 10.0f);
    SimContact skid{};
    skid.relativeVelocity = P(3, 0, 4);  // 5 long
    SimContact grip{};
    grip.relativeVelocity = P(0.3f, 0, 0.4f);
    SimSystemController* gb =
        Make(kSimControllerGearbox, Params(2, 2, 1, 1.0f, kSimGearboxNoDriveInAir | kSimGearboxNoDriveSkidding),
             chassis_);
    gb->params.gearbox.skidLimit = 1.0f;
    wheels_[0]->supportContact = &grip;
    wheels_[1]->supportContact = nullptr;
    simControllerUpdate(gb, 0.01f);
    EXPECT_GT(wheels_[0]->torque.x, 0.0f);
    EXPECT_EQ(wheels_[1]->torque.x, 0.0f) << "in the air";
    wheels_[0]->torque = P(0, 0, 0);
    wheels_[0]->supportContact = &skid;
    simControllerUpdate(gb, 0.01f);
    EXPECT_EQ(wheels_[0]->torque.x, 0.0f) << "skidding";
    wheels_[0]->supportContact = nullptr;
    wheels_[1]->supportContact = nullptr;
}

TEST_F(Gearbox, NoWheelZeroDoesNothing)
{
    SimControllerParams p = Params(2, 2, 1, 1.0f);
    p.gearbox.wheels[0] = nullptr;
    SimSystemController* gb = Make(kSimControllerGearbox, p, chassis_);
    Spin(1, 10.0f);
    simControllerUpdate(gb, 0.01f);
    EXPECT_EQ(wheels_[1]->torque.x, 0.0f);
    EXPECT_EQ(gb->params.gearbox.engineSpeed, 0.0f);
}

TEST_F(Gearbox, AGearOutsideTheRatioTableIsIdle)
{
    SimSystemController* gb = Make(kSimControllerGearbox, Params(1, 1, 9, 1.0f), chassis_);
    Spin(0, 10.0f);
    simControllerUpdate(gb, 0.01f);
    EXPECT_EQ(wheels_[0]->torque.x, 0.0f);
}

// --- the force stage ---

TEST_F(SimControllerTest, TheForceStageRunsEveryEnabledControllerOfTheBody)
{
    auto world = std::make_unique<SimWorld>();
    world->flags = kSimWorldZeroGravity;
    SimActor* body = Ball();
    SimControllerParams p{};
    p.push.axis = P(0, 0, 1);
    p.push.power = 4.0f;
    Make(kSimControllerWorldPush, p, body);
    Make(kSimControllerWorldPush, p, body);
    Make(kSimControllerWorldPush, p, body, 0);  // disabled
    simDefaultForceCallback(world.get(), body, 0.01f);
    ExpectNear(body->force, P(0, 0, 8));
}

} // namespace
