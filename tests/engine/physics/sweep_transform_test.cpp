// The sweep transform: the swing schedule over a period (rest, turn, rest, turn back), the swing
// carried by a base transform, and timings that leave no period.

#include "engine/physics/sweep_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"
#include "support/angle_reference_values.h"
#include "support/case_names.h"

namespace {

using test_support::Radians;

// Where the transform carries a local point.
Vector3 Carry(const Transform& t, const Vector3& local)
{
    Matrix44 m;
    t.GetMatrix(&m);
    const Vector3 p = {local.x * m.m[0][0] + local.y * m.m[1][0] + local.z * m.m[2][0] + m.m[3][0],
                       local.x * m.m[0][1] + local.y * m.m[1][1] + local.z * m.m[2][1] + m.m[3][1],
                       local.x * m.m[0][2] + local.y * m.m[1][2] + local.z * m.m[2][2] + m.m[3][2], 1.0f};
    return p;
}

// The point turned about y by the swing angle in degrees, as the y-rotation matrix turns it.
Vector3 TurnedY(const Vector3& v, double degrees)
{
    Vector3 out;
    bVectorRotateY(&out, v, Radians(degrees));
    return out;
}

struct SwingCase {
    const char* name;
    float ramp, hold, angle;
    std::vector<std::pair<float, double>> times;  // time given, swing in degrees (by hand)
};
void PrintTo(const SwingCase& c, std::ostream* os)
{
    *os << c.name;
}
class SweepSchedule : public testing::TestWithParam<SwingCase> {};

TEST_P(SweepSchedule, SwingsAboutTheWorldYWithoutABase)
{
    const SwingCase& c = GetParam();
    auto* sweep = new SweepTransform();
    sweep->SetParams(c.ramp, c.hold, c.angle);
    const Vector3 probes[] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}};
    for (const auto& [t, degrees] : c.times) {
        sweep->Update(t);
        EXPECT_FLOAT_EQ(sweep->time, t);
        EXPECT_FLOAT_EQ(sweep->position.x, 0.0f) << "at the origin";
        EXPECT_FLOAT_EQ(sweep->position.y, 0.0f);
        EXPECT_FLOAT_EQ(sweep->position.z, 0.0f);
        for (const Vector3& p : probes) {
            const Vector3 got = Carry(*sweep, p);
            const Vector3 want = TurnedY(p, degrees);
            EXPECT_NEAR(got.x, want.x, 1e-5) << "t " << t;
            EXPECT_NEAR(got.y, want.y, 1e-5) << "t " << t;
            EXPECT_NEAR(got.z, want.z, 1e-5) << "t " << t;
        }
        EXPECT_TRUE(std::isfinite(sweep->rotation.w));
    }
    sweep->Release(0);
}

INSTANTIATE_TEST_SUITE_P(
    Timings, SweepSchedule,
    testing::Values(
        // Period 6: rest 1 s at -45, turn 2 s, rest 1 s at +45, turn back 2 s.
        SwingCase{"RampTwoHoldOne",
                  2.0f,
                  1.0f,
                  90.0f,
                  {{0.5f, -45.0}, {1.5f, -22.5}, {2.0f, 0.0}, {3.5f, 45.0}, {5.0f, 0.0}, {6.0f, -45.0}, {9.5f, 45.0}}},
        // The remainder keeps the sign of the time: before 0 the swing rests at its start.
        SwingCase{"NegativeTimesRestAtTheStart", 2.0f, 1.0f, 90.0f, {{-0.5f, -45.0}, {-4.0f, -45.0}}},
        SwingCase{"DefaultsSwingOneDegree", 1.0f, 1.0f, 1.0f, {{0.0f, -0.5}, {1.5f, 0.0}, {2.5f, 0.5}}},
        // No period to divide by: the swing stays at -angle/2 whatever the time.
        SwingCase{"RampAndHoldZero", 0.0f, 0.0f, 90.0f, {{0.0f, -45.0}, {0.5f, -45.0}, {7.0f, -45.0}}},
        SwingCase{"HoldOnlyJumpsBetweenTheEnds", 0.0f, 1.0f, 40.0f, {{0.5f, -20.0}, {1.5f, 20.0}, {2.5f, -20.0}}},
        // Negative timings would swing past the ends; they count as 0.
        SwingCase{"NegativeTimingsCountAsZero", -3.0f, -1.0f, 90.0f, {{0.5f, -45.0}, {3.0f, -45.0}}}),
    test_support::CaseNameFrom(&SwingCase::name));

TEST(SweepTransform, TheSwingIsTurnedThenCarriedByTheBase)
{
    auto* base = new Transform(0);
    base->SetPositionXYZ(5.0f, 6.0f, 7.0f);
    Quaternion tilt;
    bQuatFromAxisAngle(&tilt, Vector3{1.0f, 0.0f, 0.0f, 0.0f}, 0.4f);
    base->SetRotation(tilt);
    base->SetScale(2.0f, 2.0f, 2.0f);

    auto* sweep = new SweepTransform();
    sweep->SetParams(2.0f, 1.0f, 90.0f);
    sweep->SetBase(base);
    sweep->Update(3.5f);
    // A local point turned by +45 about the base's own y, then scaled, tilted and moved.
    const Vector3 local = {1.0f, 2.0f, 3.0f, 1.0f};
    const Vector3 turned = TurnedY(local, 45.0);
    Vector3 tilted;
    bQuatRotateVector(&tilted, tilt, Vector3{2.0f * turned.x, 2.0f * turned.y, 2.0f * turned.z, 0.0f});
    const Vector3 got = Carry(*sweep, local);
    EXPECT_NEAR(got.x, tilted.x + 5.0f, 1e-4);
    EXPECT_NEAR(got.y, tilted.y + 6.0f, 1e-4);
    EXPECT_NEAR(got.z, tilted.z + 7.0f, 1e-4);

    // The base moving shows at the next update.
    base->SetPositionXYZ(-5.0f, 0.0f, 0.0f);
    sweep->Update(3.5f);
    EXPECT_NEAR(Carry(*sweep, local).x, tilted.x - 5.0f, 1e-4);
    sweep->Release(0);
    base->Release(0);
}

TEST(SweepTransform, HoldsOneReferenceOnItsBaseAndDropsItWhenReplacedOrGone)
{
    auto* base = new Transform(0);
    auto* other = new Transform(0);
    auto* sweep = new SweepTransform();
    sweep->SetBase(base);
    EXPECT_EQ(base->ReferenceCount(), 2);
    EXPECT_EQ(sweep->Base(), base);
    sweep->SetBase(other);
    EXPECT_EQ(base->ReferenceCount(), 1) << "the old base is released";
    EXPECT_EQ(other->ReferenceCount(), 2);
    sweep->SetBase(sweep->Base());
    EXPECT_EQ(other->ReferenceCount(), 2) << "the same base again keeps one reference";
    sweep->Release(0);
    EXPECT_EQ(other->ReferenceCount(), 1) << "the destructor releases the base";
    base->Release(0);
    other->Release(0);
}

TEST(SweepTransform, NewParametersTakeEffectAtTheLastTime)
{
    auto* sweep = new SweepTransform();
    sweep->Update(0.5f);
    sweep->SetParams(2.0f, 1.0f, 90.0f);
    const Vector3 got = Carry(*sweep, Vector3{1.0f, 0.0f, 0.0f, 1.0f});
    const Vector3 want = TurnedY(Vector3{1.0f, 0.0f, 0.0f, 1.0f}, -45.0);
    EXPECT_NEAR(got.x, want.x, 1e-5);
    EXPECT_NEAR(got.z, want.z, 1e-5);
    EXPECT_NE(sweep->flags & kTransformChanged, 0);
    sweep->Release(0);
}

} // namespace
