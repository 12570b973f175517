#include "engine/physics/sim_body_detail.h"

#include "engine/physics/sim_body.h"

#include "support/case_names.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>

namespace {

uint32_t Bits(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

// One velocity component before an impulse, the impulse's component (scale 1, inverse mass
// 0.5) and what the component must be after it, against a rest threshold of 0.25.
struct SnapCase {
    const char* name;
    float before;
    float impulse;
    float after;
};
void PrintTo(const SnapCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr float kRest = 0.25f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kJustOutside = std::nextafter(kRest, 1.0f);
// The velocity's w: within the threshold, so that a snap of the w lane, or an impulse's w added
// to it, would show.
constexpr float kW = 0.0625f;

// A sphere of mass 2 (inverse mass 0.5) in a world whose rest threshold is 0.25.
class ImpulseSnap : public test_support::BodyTest, public ::testing::WithParamInterface<SnapCase> {
protected:
    // Destroyed by the test before its world goes.
    SimActor* BodyIn(test_support::SimTestWorld& w)
    {
        w.world.restThreshold = kRest;
        SimActor* body = Body(Sphere(1.0f, 2.0f), kSimActorDynamic);
        w.Add(body);
        return body;
    }
    // Each axis in turn holds the case's component; the other two stay well outside the threshold.
    static void Expect(const Vector3& v, int axis, float after)
    {
        const float got[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k) {
            const float want = k == axis ? after : 1.0f;
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got[k])) << "axis " << k;
            else
                EXPECT_EQ(Bits(got[k]), Bits(want)) << "axis " << k << ": " << got[k] << " for " << want;
        }
        EXPECT_EQ(Bits(v.w), Bits(kW)) << "w is not a component";
    }
};

TEST_P(ImpulseSnap, AnImpulseSnapsEachComponentWithinTheThresholdAndNoOther)
{
    const SnapCase& c = GetParam();
    test_support::SimTestWorld w;
    SimActor* body = BodyIn(w);
    for (int axis = 0; axis < 3; ++axis) {
        float v[3] = {1.0f, 1.0f, 1.0f};
        float j[3] = {0.0f, 0.0f, 0.0f};
        v[axis] = c.before;
        j[axis] = c.impulse;
        body->velocity = {v[0], v[1], v[2], kW};
        simActorApplyImpulse(body, 1.0f, {j[0], j[1], j[2], 1.0f}, nullptr);
        Expect(body->velocity, axis, c.after);
    }
    Destroy(body);
}

TEST_P(ImpulseSnap, SnappingAloneTreatsTheSumTheSameWay)
{
    const SnapCase& c = GetParam();
    test_support::SimTestWorld w;
    SimActor* body = BodyIn(w);
    for (int axis = 0; axis < 3; ++axis) {
        float v[3] = {1.0f, 1.0f, 1.0f};
        v[axis] = c.before + c.impulse * 0.5f;
        body->velocity = {v[0], v[1], v[2], kW};
        simActorSnapVelocity(body);
        Expect(body->velocity, axis, c.after);
    }
    Destroy(body);
}

INSTANTIATE_TEST_SUITE_P(
    Components, ImpulseSnap,
    ::testing::Values(SnapCase{"InsideBecomesZero", 0.375f, -0.5f, 0.0f},
                      SnapCase{"AtThePlusThresholdBecomesZero", 0.0f, 0.5f, 0.0f},
                      SnapCase{"AtTheMinusThresholdBecomesZero", 0.0f, -0.5f, 0.0f},
                      SnapCase{"JustAboveTheThresholdIsKept", kJustOutside, 0.0f, kJustOutside},
                      SnapCase{"JustBelowMinusTheThresholdIsKept", -kJustOutside, 0.0f, -kJustOutside},
                      SnapCase{"MinusZeroBecomesPlusZero", -0.0f, -0.0f, 0.0f},
                      SnapCase{"NotANumberIsKept", kNaN, 0.5f, kNaN},
                      SnapCase{"OutsideAfterTheImpulseIsTheSum", 0.5f, 1.0f, 1.0f}),
    test_support::CaseNameFrom(&SnapCase::name));

// Outside a world nothing snaps: an impulse only adds.
class ImpulseWithoutWorld : public test_support::BodyTest {};

TEST_F(ImpulseWithoutWorld, LeavesSmallComponentsAndW)
{
    SimActor* body = Body(Sphere(1.0f, 2.0f), kSimActorDynamic);
    body->velocity = {0.0f, -0.0f, 0.125f, kW};
    simActorApplyImpulse(body, 2.0f, {0.001f, -0.0f, 0.0f, 1.0f}, nullptr);
    // (0.001 * 2) * 0.5 added to x; z keeps 0.125.
    EXPECT_EQ(Bits(body->velocity.x), Bits(0.001f));
    EXPECT_EQ(Bits(body->velocity.y), Bits(-0.0f)) << "-0 + -0 stays -0 without a snap";
    EXPECT_EQ(body->velocity.z, 0.125f);
    EXPECT_EQ(body->velocity.w, kW);
}

} // namespace
