// Boxes as shape A: the separating-axis step, boxes resting on and swept onto planes (all
// corners with the inner-test flag), box against box by intersection, and the fifteen-axis
// tests checked against an overlap oracle (dense points of A tested inside B) and by moving A
// out along the answered normal by the answered depth.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/pair_table.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"

#include "support/case_names.h"
#include "support/collision_records.h"
#include "support/collision_shapes.h"
#include "support/contact_probe.h"
#include "support/maths_reference_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using test_support::Case;
using test_support::CheckPairCase;
using test_support::ContactProbe;
using test_support::D;
using test_support::ExpectedContact;
using test_support::Finite;
using test_support::kAllContactFields;
using test_support::kFloorPlane;
using test_support::kHalfSqrt2;
using test_support::kUp;
using test_support::NearXYZ;
using test_support::P;
using test_support::PairCase;
using test_support::Plane;
using test_support::R;
using test_support::ShapeRecord;

// ---- The separating-axis step ----

struct SatCase {
    const char* name;
    float a0, a1, b0, b1;
    float before;         // the best depth before the axis
    CollSatResult result;
    float depth;          // the best depth after it
    float sign;           // +1: the best normal is +u, -1: -u, 0: the normal from before
};

void PrintTo(const SatCase& c, std::ostream* os)
{
    *os << c.name;
}

class SatAxis : public ::testing::TestWithParam<SatCase> {};

TEST_P(SatAxis, KeepsTheSmallestCandidateWithItsSign)
{
    const SatCase& c = GetParam();
    CollSatBest best;
    if (c.before != kCollSatNoDepth) {
        best.depth = c.before;
        best.normal = {0.0f, 0.0f, 7.0f, 1.0f};  // marks the earlier axis
    }
    const Vector3 u = {0.0f, 1.0f, 0.0f, 1.0f};
    ASSERT_EQ(collSatAxis(&best, u, c.a0, c.a1, c.b0, c.b1), c.result);
    if (c.result == kCollSatSeparated)
        return;
    EXPECT_EQ(best.depth, c.depth);
    const Vector3 expected = c.sign == 0.0f ? Vector3{0.0f, 0.0f, 7.0f, 1.0f} : Vector3{0.0f, c.sign, 0.0f, 1.0f};
    EXPECT_TRUE(NearXYZ(best.normal, expected, 0.0f));
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, SatAxis,
    ::testing::Values(SatCase{"ApartAbove", 3, 4, 0, 2, kCollSatNoDepth, kCollSatSeparated, 0, 0},
                      SatCase{"ApartBelow", -4, -3, 0, 2, kCollSatNoDepth, kCollSatSeparated, 0, 0},
                      SatCase{"TouchingFromBelowOverlapsWithDepth0", -1, 0, 0, 2, kCollSatNoDepth,
                              kCollSatReplaced, 0, -1},
                      SatCase{"TouchingFromAboveOverlapsWithDepth0", 2, 3, 0, 2, kCollSatNoDepth,
                              kCollSatReplaced, 0, 1},
                      SatCase{"AStickingOutAboveLeavesUpwards", 1, 3, 0, 2, kCollSatNoDepth, kCollSatReplaced,
                              1, 1},
                      SatCase{"AStickingOutBelowLeavesDownwards", -1, 0.5f, 0, 2, kCollSatNoDepth,
                              kCollSatReplaced, 0.5f, -1},
                      SatCase{"AAroundBTakesTheShorterWay", 0, 4, 1, 2, kCollSatNoDepth, kCollSatReplaced, 2, 1},
                      SatCase{"AInsideBTakesTheShorterWay", 1.5f, 2, 0, 2, kCollSatNoDepth, kCollSatReplaced,
                              0.5f, 1},
                      SatCase{"EqualIntervalsPreferPlusU", 0, 2, 0, 2, kCollSatNoDepth, kCollSatReplaced, 2, 1},
                      SatCase{"ATieKeepsTheEarlierAxis", 1, 3, 0, 2, 1.0f, kCollSatKept, 1, 0},
                      SatCase{"ADeeperCandidateIsKept", 1, 3, 0, 2, 0.5f, kCollSatKept, 0.5f, 0},
                      SatCase{"ASmallerCandidateReplaces", 1.75f, 3, 0, 2, 0.5f, kCollSatReplaced, 0.25f, 1}),
    test_support::CaseNameFrom(&SatCase::name));

// ---- Boxes against planes ----

const AABox kUnit = {P(0, 0, 0), P(1, 1, 1)};

class BoxPlane : public ::testing::TestWithParam<PairCase> {};

TEST_P(BoxPlane, GivesTheCornersInOrOnTheWayToThePlane)
{
    CheckPairCase(GetParam());
}

const AABox kLifted = {P(0, 1, 0), P(1, 2, 1)};
const AABox kSunk = {P(0, -1, 0), P(1, 1, 1)};

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxPlane,
    ::testing::Values(
        Case("DeepestCornerExactlyInThePlaneHasDepth0", collTestAABoxPlane, R(kUnit), R(kFloorPlane), false, {}, 0, 4,
             1, {{P(0, 0, 0), kUp, 0, 0}}),
        Case("SunkBoxGivesItsDeepestCorner", collTestAABoxPlane, R(AABox{P(-1, -0.5f, -1), P(1, 1, 1)}), R(kFloorPlane),
             false, {}, 0, 4, 1, {{P(-1, -0.5f, -1), kUp, 0, 0.5f}}),
        Case("DownwardPlaneTakesTheTopCorner", collTestAABoxPlane, R(kLifted), R(Plane(0, -1, 0, 0)), false, {}, 0,
             4, 1, {{P(0, 2, 0), D(0, -1, 0), 0, 2}}),
        Case("TiltedPlaneTakesTheCornerAgainstItsNormal", collTestAABoxPlane, R(kUnit),
             R(Plane(kHalfSqrt2, 0, -kHalfSqrt2, 0.25f)), false, {}, 0, 4, 1,
             {{P(0, 0, 1), D(kHalfSqrt2, 0, -kHalfSqrt2), 0, 0.25f + kHalfSqrt2}}),
        Case("InFrontWithoutDisplacementIsNoContact", collTestAABoxPlane, R(kLifted), R(kFloorPlane), false, {}, 0, 4,
             0, {}),
        Case("SweptHalfWay", collTestAABoxPlane, R(kLifted), R(kFloorPlane), true, D(0, -2, 0), 0, 4, 1,
             {{P(0, 0, 0), kUp, 0.5f, 0}}),
        Case("SweptReachingThePlaneAtTheEndHasFraction1", collTestAABoxPlane, R(kLifted), R(kFloorPlane), true,
             D(0.5f, -1, 0), 0, 4, 1, {{P(0.5f, 0, 0), kUp, 1, 0}}),
        Case("SweptFallingShortIsNoContact", collTestAABoxPlane, R(kLifted), R(kFloorPlane), true, D(0, -0.5f, 0), 0, 4,
             0, {}),
        Case("SweptParallelIsNoContact", collTestAABoxPlane, R(kLifted), R(kFloorPlane), true, D(3, 0, 0), 0, 4, 0, {}),
        Case("SweptAwayIsNoContact", collTestAABoxPlane, R(kLifted), R(kFloorPlane), true, D(0, 3, 0), 0, 4, 0, {}),
        Case("RestingBoxIgnoresTheDisplacement", collTestAABoxPlane, R(kSunk), R(kFloorPlane), true, D(0, 5, 0), 0, 4,
             1, {{P(0, -1, 0), kUp, 0, 1}}),
        Case("InnerTestGivesCornersInCornerOrder", collTestAABoxPlane, R(kUnit), R(kFloorPlane), false, {},
             kCollPairInnerTest, 3, 3,
             {{P(0, 0, 0), kUp, 0, 0}, {P(1, 0, 0), kUp, 0, 0}, {P(0, 0, 1), kUp, 0, 0}}),
        Case("InnerTestStopsAtTheRoom", collTestAABoxPlane, R(kSunk), R(kFloorPlane), false, {}, kCollPairInnerTest, 2,
             2, {{P(0, -1, 0), kUp, 0, 1}, {P(1, -1, 0), kUp, 0, 1}}),
        // Corners 2 and 3 of the order lie in front of the plane.
        Case("InnerTestOfATiltedPlaneSkipsCornersInFront", collTestAABoxPlane, R(kUnit),
             R(Plane(0.6f, 0.8f, 0, 0.7f)), false, {}, kCollPairInnerTest, 3, 3,
             {{P(0, 0, 0), D(0.6f, 0.8f, 0), 0, 0.7f},
              {P(1, 0, 0), D(0.6f, 0.8f, 0), 0, 0.1f},
              {P(0, 0, 1), D(0.6f, 0.8f, 0), 0, 0.7f}}),
        // The identity-turned box behaves as the axis-aligned one, swept hit included.
        Case("OrientedIdentitySweptKeepsItsFraction", collTestOrientedBoxPlane,
             R(OrientedBox{P(0.5f, 1.5f, 0.5f), {0, 0, 0, 1}, D(0.5f, 0.5f, 0.5f)}), R(kFloorPlane), true, D(0, -4, 0),
             0, 4, 1, {{P(0, 0, 0), kUp, 0.25f, 0}}),
        Case("OrientedIdentityResting", collTestOrientedBoxPlane,
             R(OrientedBox{P(0.5f, 0.5f, 0.5f), {0, 0, 0, 1}, D(0.5f, 0.5f, 0.5f)}), R(Plane(0, 1, 0, 0.25f)),
             false, {}, 0, 4, 1, {{P(0, 0, 0), kUp, 0, 0.25f}})),
    test_support::CaseNameFrom(&PairCase::name));

// With room to spare the inner test reports the four corners of the face in the plane and
// writes nothing after them.
TEST(AABoxPlane, InnerTestReportsEveryCornerInThePlaneAndNoMore)
{
    const AABox box = {P(0, 0.5f, 0), P(1, 1, 1)};
    const CollPlane plane = Plane(0, 1, 0, 0.5f);
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestAABoxPlane, &box, &plane, nullptr, kAllContactFields | kCollPairInnerTest, 6), 4);
    const Vector3 expected[4] = {P(0, 0.5f, 0), P(1, 0.5f, 0), P(0, 0.5f, 1), P(1, 0.5f, 1)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(NearXYZ(probe[i].point, expected[i], 0.0f)) << i;
        EXPECT_EQ(probe[i].depth, 0.0f) << i;
    }
    EXPECT_TRUE(probe.UntouchedFrom(4));
    // Without the flag only the deepest corner is reported, however much room there is.
    ContactProbe single;
    ASSERT_EQ(single.Run(collTestAABoxPlane, &box, &plane, nullptr, kAllContactFields, 6), 1);
    EXPECT_TRUE(single.UntouchedFrom(1));
}

// A box turned a quarter about z (so its long x side stands up) with offsets in the box and the
// plane: the inner test gives the four bottom corners, the swept test its time of impact.
TEST(OrientedBoxPlane, TurnedBoxGivesItsWorldCornersAndFraction)
{
    const float s = std::sqrt(0.5f);
    const OrientedBox box = {P(2, 1.8f, -1), {0, 0, s, s}, D(1, 0.5f, 0.5f)};
    const CollPlane plane = Plane(0, 1, 0, 1);
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestOrientedBoxPlane, &box, &plane, nullptr, kAllContactFields | kCollPairInnerTest, 6),
              4);
    std::vector<std::pair<float, float>> corners;
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(probe[i].point.y, 0.8f, 1e-5f);
        EXPECT_NEAR(probe[i].depth, 0.2f, 1e-5f);
        EXPECT_NEAR(probe[i].fraction, 0.0f, 0.0f);
        EXPECT_TRUE(NearXYZ(probe[i].normal, kUp, 1e-6f));
        corners.push_back({std::round(probe[i].point.x * 2) / 2, std::round(probe[i].point.z * 2) / 2});
    }
    std::sort(corners.begin(), corners.end());
    const std::vector<std::pair<float, float>> expected = {{1.5f, -1.5f}, {1.5f, -0.5f}, {2.5f, -1.5f}, {2.5f, -0.5f}};
    EXPECT_EQ(corners, expected);
    EXPECT_TRUE(probe.UntouchedFrom(4));

    // Lifted to a bottom at 3 and moved down by 4: it reaches y = 1 at half the step.
    OrientedBox high = box;
    high.centre.y = 4.0f;
    const Vector3 down = D(0, -4, 0);
    ContactProbe swept;
    ASSERT_EQ(swept.Run(collTestOrientedBoxPlane, &high, &plane, &down, kAllContactFields, 4), 1);
    EXPECT_NEAR(swept[0].fraction, 0.5f, 1e-6f);
    EXPECT_NEAR(swept[0].point.y, 1.0f, 1e-5f);
    EXPECT_NEAR(swept[0].depth, 0.0f, 0.0f);
    EXPECT_TRUE(NearXYZ(swept[0].normal, kUp, 1e-6f));
}

// ---- Axis-aligned boxes ----

class AABoxes : public ::testing::TestWithParam<PairCase> {};

TEST_P(AABoxes, GiveTheIntersectionBox)
{
    CheckPairCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AABoxes,
    ::testing::Values(
        Case("FaceToFaceTouchHasDepth0", collTestAABoxes, R(kUnit), R(AABox{P(1, 0, 0), P(2, 1, 1)}), false, {}, 0,
             1, 1, {{P(1, 0.5f, 0.5f), D(-1, 0, 0), 0, 0}}),
        Case("InsideGivesZeroNormalAndSmallestExtent", collTestAABoxes,
             R(AABox{P(0.25f, 0.25f, 0.5f), P(0.75f, 0.5f, 0.75f)}), R(kUnit), false, {}, 0, 1, 1,
             {{P(0.5f, 0.375f, 0.625f), D(0, 0, 0), 0, 0.25f}}),
        Case("AroundGivesZeroNormalToo", collTestAABoxes, R(AABox{P(-1, -1, -1), P(3, 3, 3)}), R(kUnit), false, {},
             0, 1, 1, {{P(0.5f, 0.5f, 0.5f), D(0, 0, 0), 0, 1}}),
        Case("CornerRegionGivesTwoNonZeroComponents", collTestAABoxes, R(AABox{P(0.5f, 0.5f, 0), P(1.5f, 1.5f, 1)}),
             R(kUnit), false, {}, 0, 1, 1, {{P(0.75f, 0.75f, 0.5f), D(1, 1, 0), 0, 0.5f}}),
        Case("BelowOnOneAxis", collTestAABoxes, R(AABox{P(0.2f, -0.5f, 0.2f), P(0.8f, 0.1f, 0.8f)}), R(kUnit),
             false, {}, 0, 1, 1, {{P(0.5f, 0.05f, 0.5f), D(0, -1, 0), 0, 0.1f}}),
        Case("ApartOnOneAxisIsNoContact", collTestAABoxes, R(AABox{P(0, 0, 1.01f), P(1, 1, 2)}), R(kUnit), false,
             {}, 0, 1, 0, {}),
        Case("IdentityOrientedBoxBelowAnAABoxIsAFaceOfA", collTestAABoxOrientedBox, R(kUnit),
             R(OrientedBox{P(0.5f, -0.4f, 0.5f), {0, 0, 0, 1}, D(0.25f, 0.5f, 0.25f)}), false, {}, 0, 1, 1,
             // B sticks out below: A leaves upwards by 0.1; B's corner farthest up (and +x, +z).
             {{P(0.75f, 0.1f, 0.75f), D(0, 1, 0), 0, 0.1f}}),
        Case("TurnedBoxEdgeDippingIntoTheTopFace", collTestAABoxOrientedBox, R(kUnit),
             R(OrientedBox{P(0.5f, 1.0f + kHalfSqrt2 - 0.1f, 0.5f), {0, 0, 0.38268343f, 0.92387953f},
                           D(0.5f, 0.5f, 0.5f)}),
             false, {}, 0, 1, 1, {{P(0.5f, 0.9f, 1.0f), D(0, -1, 0), 0, 0.1f}}),
        Case("TurnedBoxBesideIsNoContact", collTestAABoxOrientedBox, R(kUnit),
             R(OrientedBox{P(0.5f, 1.0f + kHalfSqrt2 + 0.01f, 0.5f), {0, 0, 0.38268343f, 0.92387953f},
                           D(0.5f, 0.5f, 0.5f)}),
             false, {}, 0, 1, 0, {})),
    test_support::CaseNameFrom(&PairCase::name));

// ---- Oracle checks of the separating-axis tests on random pairs ----

struct OrientedFrame {
    Matrix44 m{};
    explicit OrientedFrame(const Quaternion& q) { bQuatToMatrix3x3(&m, q); }
    // World vector into the box's axes: the dot products with the rows.
    Vector3 Into(const Vector3& v) const
    {
        Vector3 out{};
        for (int i = 0; i < 3; ++i)
            (&out.x)[i] = v.x * m.m[i][0] + v.y * m.m[i][1] + v.z * m.m[i][2];
        return out;
    }
    Vector3 Out(const Vector3& v) const
    {
        return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 1.0f};
    }
};

// The point in the box's own axes.
Vector3 LocalOf(const OrientedBox& box, const Vector3& p)
{
    return OrientedFrame(box.rotation).Into({p.x - box.centre.x, p.y - box.centre.y, p.z - box.centre.z, 1});
}

// Within the box grown by the margin on every side.
bool WithinOriented(const OrientedBox& box, const Vector3& p, float margin)
{
    const Vector3 local = LocalOf(box, p);
    return std::fabs(local.x) <= box.halfExtents.x + margin && std::fabs(local.y) <= box.halfExtents.y + margin &&
           std::fabs(local.z) <= box.halfExtents.z + margin;
}

// On the box's surface: within it, and at one of its faces.
bool OnSurface(const OrientedBox& box, const Vector3& p, float margin)
{
    const Vector3 local = LocalOf(box, p);
    return WithinOriented(box, p, margin) && (std::fabs(std::fabs(local.x) - box.halfExtents.x) <= margin ||
                                              std::fabs(std::fabs(local.y) - box.halfExtents.y) <= margin ||
                                              std::fabs(std::fabs(local.z) - box.halfExtents.z) <= margin);
}

// How far the point travels along the unit direction to reach the face of the box that the
// direction leaves through, when the direction is one of the box's axes; -1 when it is none.
float DistanceToFace(const OrientedBox& box, const Vector3& p, const Vector3& direction)
{
    const Vector3 local = LocalOf(box, p);
    const Vector3 d = OrientedFrame(box.rotation).Into(direction);
    for (int i = 0; i < 3; ++i) {
        const float v = (&d.x)[i];
        if (std::fabs(v) > 1.0f - 1e-4f)
            return (&box.halfExtents.x)[i] - (v > 0 ? 1.0f : -1.0f) * (&local.x)[i];
    }
    return -1.0f;
}

bool InsideOriented(const OrientedBox& box, const Vector3& p, float margin)
{
    const Vector3 local = OrientedFrame(box.rotation).Into({p.x - box.centre.x, p.y - box.centre.y, p.z - box.centre.z, 1});
    return std::fabs(local.x) < box.halfExtents.x - margin && std::fabs(local.y) < box.halfExtents.y - margin &&
           std::fabs(local.z) < box.halfExtents.z - margin;
}

// Dense points of box A (a grid through its volume, faces included).
std::vector<Vector3> GridOf(const OrientedBox& box)
{
    constexpr int kSteps = 8;
    const OrientedFrame frame(box.rotation);
    std::vector<Vector3> points;
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j)
            for (int k = 0; k <= kSteps; ++k) {
                const Vector3 local = {box.halfExtents.x * (2.0f * i / kSteps - 1),
                                       box.halfExtents.y * (2.0f * j / kSteps - 1),
                                       box.halfExtents.z * (2.0f * k / kSteps - 1), 1};
                const Vector3 w = frame.Out(local);
                points.push_back({w.x + box.centre.x, w.y + box.centre.y, w.z + box.centre.z, 1});
            }
    return points;
}

OrientedBox RandomOriented(std::mt19937& random, bool turned)
{
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    Quaternion q = {0, 0, 0, 1};
    if (turned) {
        q = {value(-1, 1), value(-1, 1), value(-1, 1), value(-1, 1)};
        bQuatNormalise(&q, q);
    }
    return {{value(-1.2f, 1.2f), value(-1.2f, 1.2f), value(-1.2f, 1.2f), 1}, q,
            {value(0.2f, 1.0f), value(0.2f, 1.0f), value(0.2f, 1.0f), 0}};
}

AABox AsAABox(const OrientedBox& b)
{
    const Vector3& c = b.centre;
    const Vector3& h = b.halfExtents;
    return {P(c.x - h.x, c.y - h.y, c.z - h.z), P(c.x + h.x, c.y + h.y, c.z + h.z)};
}

// One answer of a box test: the count, and A moved along the normal by the depth and a little
// more gets no contact, by a little less still one. With room for one the depth is the overlap
// on the winning axis; the same pair asked with room for four gives its contact set.
struct Answer {
    int32_t count = 0;
    Vector3 normal{};
    float depth = 0;
    int32_t setCount = 0;
    Vector3 points[4]{};
    Vector3 normals[4]{};
    float depths[4]{};
};

using BoxTest = Answer (*)(const OrientedBox& a, const OrientedBox& b);

Answer AskBoxes(CollPairTest test, const void* a, const void* b)
{
    ContactProbe probe;
    Answer answer;
    answer.count = probe.Run(test, a, b, nullptr, kAllContactFields, 1);
    if (answer.count) {
        answer.normal = probe[0].normal;
        answer.depth = probe[0].depth;
        EXPECT_TRUE(Finite(probe[0].point));
        EXPECT_TRUE(probe.UntouchedFrom(1));
    }
    ContactProbe set;
    answer.setCount = set.Run(test, a, b, nullptr, kAllContactFields, 4);
    for (int32_t k = 0; k < answer.setCount && k < 4; ++k) {
        answer.points[k] = set[k].point;
        answer.normals[k] = set[k].normal;
        answer.depths[k] = set[k].depth;
        EXPECT_TRUE(Finite(set[k].point));
    }
    EXPECT_TRUE(set.UntouchedFrom(answer.setCount));
    return answer;
}

Answer AskAABoxOriented(const OrientedBox& a, const OrientedBox& b)
{
    const AABox plain = AsAABox(a);
    return AskBoxes(collTestAABoxOrientedBox, &plain, &b);
}
Answer AskOrientedAABox(const OrientedBox& a, const OrientedBox& b)
{
    const AABox plain = AsAABox(b);
    return AskBoxes(collTestOrientedBoxAABox, &a, &plain);
}
Answer AskOrientedBoxes(const OrientedBox& a, const OrientedBox& b)
{
    return AskBoxes(collTestOrientedBoxes, &a, &b);
}

struct OracleCase {
    const char* name;
    BoxTest test;
    bool turnA, turnB;
};

void PrintTo(const OracleCase& c, std::ostream* os)
{
    *os << c.name;
}

class BoxOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(BoxOracle, AgreesWithDensePointsAndSeparatesByTheDepth)
{
    const OracleCase& c = GetParam();
    constexpr float kMargin = 1e-4f;
    constexpr float kStep = 2e-3f;
    constexpr float kSurface = 2e-4f;
    std::mt19937 random(551u);
    int hits = 0, misses = 0, sets = 0;
    for (int round = 0; round < 300; ++round) {
        const OrientedBox a = RandomOriented(random, c.turnA);
        const OrientedBox b = RandomOriented(random, c.turnB);
        const Answer answer = c.test(a, b);
        bool pointInside = false;
        for (const Vector3& p : GridOf(a))
            if (InsideOriented(b, p, kMargin)) {
                pointInside = true;
                break;
            }
        if (pointInside) {
            ASSERT_EQ(answer.count, 1) << "round " << round << ": a point of A lies inside B";
        }
        if (!answer.count) {
            ++misses;
            continue;
        }
        ++hits;
        ASSERT_GE(answer.depth, 0.0f) << round;
        const float length = std::sqrt(answer.normal.x * answer.normal.x + answer.normal.y * answer.normal.y +
                                       answer.normal.z * answer.normal.z);
        ASSERT_NEAR(length, 1.0f, 1e-4f) << round;
        auto moved = [&](float by) {
            OrientedBox m = a;
            m.centre = {a.centre.x + answer.normal.x * by, a.centre.y + answer.normal.y * by,
                        a.centre.z + answer.normal.z * by, 1};
            return c.test(m, b).count;
        };
        EXPECT_EQ(moved(answer.depth + kStep), 0) << "round " << round << ": not out by depth " << answer.depth;
        if (answer.depth > 2 * kStep) {
            EXPECT_EQ(moved(answer.depth - kStep), 1) << "round " << round << ": depth " << answer.depth;
        }

        // The contact set: one normal, deepest first, no point deeper than the overlap. Several
        // points answer a face: each lies on one box's surface within the other, and its depth
        // is how far it must travel along the normal to leave the other box through the face.
        ASSERT_GE(answer.setCount, 1) << round;
        ASSERT_LE(answer.setCount, 4) << round;
        if (answer.setCount > 1)
            ++sets;
        for (int32_t k = 0; k < answer.setCount; ++k) {
            const Vector3& p = answer.points[k];
            const float d = answer.depths[k];
            EXPECT_TRUE(NearXYZ(answer.normals[k], answer.normal, 0.0f)) << "round " << round << " point " << k;
            EXPECT_GE(d, 0.0f) << "round " << round << " point " << k;
            EXPECT_LE(d, answer.depth + kSurface) << "round " << round << " point " << k;
            if (k > 0) {
                EXPECT_LE(d, answer.depths[k - 1]) << "round " << round << " point " << k;
            }
            if (answer.setCount == 1)
                continue;
            EXPECT_TRUE(WithinOriented(a, p, kSurface)) << "round " << round << " point " << k;
            EXPECT_TRUE(WithinOriented(b, p, kSurface)) << "round " << round << " point " << k;
            const bool onA = OnSurface(a, p, kSurface), onB = OnSurface(b, p, kSurface);
            ASSERT_TRUE(onA || onB) << "round " << round << " point " << k;
            const Vector3 n = answer.normal;
            const float throughA = DistanceToFace(a, p, {-n.x, -n.y, -n.z, 1});
            const float throughB = DistanceToFace(b, p, n);
            const bool matches = (onB && std::fabs(throughA - d) <= 2 * kSurface) ||
                                 (onA && std::fabs(throughB - d) <= 2 * kSurface);
            EXPECT_TRUE(matches) << "round " << round << " point " << k << ": depth " << d << ", through A "
                                 << throughA << ", through B " << throughB;
        }
    }
    // The placements must give both answers plenty of times for the checks to mean anything.
    EXPECT_GT(hits, 50);
    EXPECT_GT(misses, 50);
    EXPECT_GT(sets, 20);
}

INSTANTIATE_TEST_SUITE_P(Pairs, BoxOracle,
                         ::testing::Values(OracleCase{"AABoxOrientedBox", AskAABoxOriented, false, true},
                                           OracleCase{"OrientedBoxAABox", AskOrientedAABox, true, false},
                                           OracleCase{"OrientedBoxes", AskOrientedBoxes, true, true},
                                           OracleCase{"OrientedBoxesUnturned", AskOrientedBoxes, false, false}),
                         test_support::CaseNameFrom(&OracleCase::name));

// The role-swapped cell answers what the original does, normal negated.
TEST(OrientedBoxAABox, IsTheSwappedAABoxOrientedBox)
{
    std::mt19937 random(90u);
    for (int round = 0; round < 100; ++round) {
        const OrientedBox a = RandomOriented(random, true);
        const AABox b = AsAABox(RandomOriented(random, false));
        ContactProbe swapped, original;
        const int32_t n = swapped.Run(collTestOrientedBoxAABox, &a, &b, nullptr, kAllContactFields, 2);
        ASSERT_EQ(n, original.Run(collTestAABoxOrientedBox, &b, &a, nullptr, kAllContactFields, 2)) << round;
        if (!n)
            continue;
        const Vector3& k = original[0].normal;
        EXPECT_TRUE(NearXYZ(swapped[0].normal, {-k.x, -k.y, -k.z, 1}, 0.0f)) << round;
        EXPECT_EQ(swapped[0].depth, original[0].depth) << round;
        EXPECT_TRUE(NearXYZ(swapped[0].point, original[0].point, 0.0f)) << round;
    }
}

// Two boxes turned together answer what the unturned pair answers, turned.
TEST(OrientedBoxes, TurningBothBoxesTurnsTheContact)
{
    const Quaternion q = {0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f};  // (1, 2, 3, 4) normalised
    const OrientedBox a = {P(0, 0, 0), {0, 0, 0, 1}, D(1, 1, 1)};
    const OrientedBox b = {P(0, 1.4f, 0), {0, 0, 0, 1}, D(0.5f, 0.5f, 0.5f)};
    OrientedFrame frame(q);
    const Vector3 shift = P(3, -1, 2);
    const Vector3 c = frame.Out(b.centre);
    const OrientedBox ta = {shift, q, a.halfExtents};
    const OrientedBox tb = {P(c.x + shift.x, c.y + shift.y, c.z + shift.z), q, b.halfExtents};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestOrientedBoxes, &ta, &tb, nullptr, kAllContactFields, 1), 1);
    // Unturned: B sticks out above by 0.9 - 1 = -0.1, so A leaves downwards by 0.1 and the
    // point is B's corner farthest down (and +x, +z).
    const Vector3 n = frame.Out({0, -1, 0, 1});
    const Vector3 p = frame.Out({0.5f, 0.9f, 0.5f, 1});
    EXPECT_TRUE(NearXYZ(probe[0].normal, n, 1e-5f));
    EXPECT_TRUE(NearXYZ(probe[0].point, {p.x + shift.x, p.y + shift.y, p.z + shift.z, 1}, 1e-5f));
    EXPECT_NEAR(probe[0].depth, 0.1f, 1e-5f);
    EXPECT_EQ(probe[0].fraction, 0.0f);
}

// A small box sunk into the top of a much larger one: the faces lie parallel, so every top
// corner of the large box is as deep as any other, and the contact must stay where the small
// box is, whichever of the two is A.
TEST(OrientedBoxes, ASmallBoxOnALargeOnesFaceTouchesWhereTheSmallBoxIs)
{
    const OrientedBox small = {P(1, 0.2116f, -1), {0, 0, 0, 1}, D(0.5f, 0.25f, 0.5f)};
    const OrientedBox floor = {P(0, -0.5f, 0), {0, 0, 0, 1}, D(20, 0.5f, 20)};
    for (const bool smallIsA : {true, false}) {
        ContactProbe probe;
        ASSERT_EQ(probe.Run(collTestOrientedBoxes, smallIsA ? &small : &floor, smallIsA ? &floor : &small, nullptr,
                            kAllContactFields, 1),
                  1);
        const Vector3& p = probe[0].point;
        EXPECT_LE(std::fabs(p.x - 1.0f), 0.5f) << smallIsA;
        EXPECT_LE(std::fabs(p.z + 1.0f), 0.5f) << smallIsA;
        EXPECT_GE(p.y, -0.0385f) << "within the overlap of the two, " << smallIsA;
        EXPECT_LE(p.y, 0.0f) << smallIsA;
        EXPECT_NEAR(probe[0].depth, 0.0384f, 1e-4f);
        EXPECT_NEAR(std::fabs(probe[0].normal.y), 1.0f, 1e-5f);
    }
}

// ---- Contact sets of face contacts, worked out by hand ----

struct SetCase {
    const char* name;
    CollPairTest test;
    ShapeRecord a, b;
    Vector3 normal;
    // Expected points with their depths, deepest first; points of equal depth in any order.
    std::vector<std::pair<Vector3, float>> expected;
};

void PrintTo(const SetCase& c, std::ostream* os)
{
    *os << c.name;
}

class BoxContactSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(BoxContactSet, GivesThePointsThatSupportTheFaceEachWithItsDepth)
{
    const SetCase& c = GetParam();
    ContactProbe probe;
    const int32_t count = probe.Run(c.test, c.a.data(), c.b.data(), nullptr, kAllContactFields, 4);
    ASSERT_EQ(count, int32_t(c.expected.size()));
    EXPECT_TRUE(probe.UntouchedFrom(count));
    std::vector<bool> matched(c.expected.size(), false);
    for (int32_t k = 0; k < count; ++k) {
        EXPECT_TRUE(NearXYZ(probe[k].normal, c.normal, 1e-6f)) << k;
        EXPECT_EQ(probe[k].fraction, 0.0f) << k;
        if (k > 0) {
            EXPECT_LE(probe[k].depth, probe[k - 1].depth) << "deepest first, " << k;
        }
        bool found = false;
        for (size_t e = 0; e < c.expected.size() && !found; ++e) {
            if (matched[e] || !NearXYZ(probe[k].point, c.expected[e].first, 2e-5f))
                continue;
            EXPECT_NEAR(probe[k].depth, c.expected[e].second, 2e-5f) << k;
            matched[e] = found = true;
        }
        EXPECT_TRUE(found) << "point " << k << " (" << probe[k].point.x << ", " << probe[k].point.y << ", "
                           << probe[k].point.z << ") is none of the expected";
    }
}

// A box turned about z by the angle whose sine is 0.05: its x axis becomes (c, -s, 0), its y axis
// (s, c, 0). Its bottom corners at x = +0.4 lie 0.8 s = 0.04 lower than those at x = -0.4.
constexpr float kTiltSine = 0.05f;
const float kTiltCosine = std::sqrt(1.0f - kTiltSine * kTiltSine);
const Quaternion kTilt = {0, 0, std::sqrt((1.0f - kTiltCosine) * 0.5f), std::sqrt((1.0f + kTiltCosine) * 0.5f)};

INSTANTIATE_TEST_SUITE_P(
    Faces, BoxContactSet,
    ::testing::Values(
        // The small box's face decides: the floor's top clipped to it gives its footprint's
        // corners on the floor, 0.05 under the small box's bottom.
        SetCase{"SmallBoxOnAFloorGivesItsFootprint", collTestOrientedBoxes,
                R(OrientedBox{P(1, 0.2f, -1), {0, 0, 0, 1}, D(0.5f, 0.25f, 0.5f)}),
                R(OrientedBox{P(0, -0.5f, 0), {0, 0, 0, 1}, D(20, 0.5f, 20)}), D(0, 1, 0),
                {{P(0.5f, 0, -1.5f), 0.05f}, {P(1.5f, 0, -1.5f), 0.05f}, {P(0.5f, 0, -0.5f), 0.05f},
                 {P(1.5f, 0, -0.5f), 0.05f}}},
        // The same pair the other way round: the floor's face decides, the small box's bottom
        // corners are the points.
        SetCase{"FloorUnderASmallBoxGivesTheSmallBoxsCorners", collTestOrientedBoxes,
                R(OrientedBox{P(0, -0.5f, 0), {0, 0, 0, 1}, D(20, 0.5f, 20)}),
                R(OrientedBox{P(1, 0.2f, -1), {0, 0, 0, 1}, D(0.5f, 0.25f, 0.5f)}), D(0, -1, 0),
                {{P(0.5f, -0.05f, -1.5f), 0.05f}, {P(1.5f, -0.05f, -1.5f), 0.05f},
                 {P(0.5f, -0.05f, -0.5f), 0.05f}, {P(1.5f, -0.05f, -0.5f), 0.05f}}},
        // Equal cubes, the upper one moved by (0.3, 0.95, 0.2): the corners of the overlap of the
        // two squares, x in [-0.2, 0.5] and z in [-0.3, 0.5], on the lower cube's top.
        SetCase{"OffsetCubesGiveTheCornersOfTheirOverlap", collTestOrientedBoxes,
                R(OrientedBox{P(0.3f, 0.95f, 0.2f), {0, 0, 0, 1}, D(0.5f, 0.5f, 0.5f)}),
                R(OrientedBox{P(0, 0, 0), {0, 0, 0, 1}, D(0.5f, 0.5f, 0.5f)}), D(0, 1, 0),
                {{P(-0.2f, 0.5f, -0.3f), 0.05f}, {P(0.5f, 0.5f, -0.3f), 0.05f}, {P(0.5f, 0.5f, 0.5f), 0.05f},
                 {P(-0.2f, 0.5f, 0.5f), 0.05f}}},
        // A cube turned 45 degrees about z with its lowest edge (x = 0.5, y = 0.9) 0.1 into the
        // unit box's top: the two ends of that edge; the rest of its face stays above the top.
        SetCase{"AnEdgeLyingInAFaceGivesItsTwoEnds", collTestAABoxOrientedBox, R(kUnit),
                R(OrientedBox{P(0.5f, 1.0f + kHalfSqrt2 - 0.1f, 0.5f), {0, 0, 0.38268343f, 0.92387953f},
                              D(0.5f, 0.5f, 0.5f)}),
                D(0, -1, 0), {{P(0.5f, 0.9f, 0), 0.1f}, {P(0.5f, 0.9f, 1), 0.1f}}},
        // A flat box (halves 0.4, 0.1, 0.4) tilted by kTilt over the unit box, its centre placed so
        // that its low corners are 0.05 deep and its high ones 0.01: each corner its own depth.
        SetCase{"ATiltedFaceGivesEachCornerItsOwnDepth", collTestAABoxOrientedBox, R(kUnit),
                R(OrientedBox{P(0.5f, 0.97f + 0.1f * kTiltCosine, 0.5f), kTilt, D(0.4f, 0.1f, 0.4f)}),
                D(0, -1, 0),
                {{P(0.5f + 0.4f * kTiltCosine - 0.1f * kTiltSine, 0.95f, 0.1f), 0.05f},
                 {P(0.5f + 0.4f * kTiltCosine - 0.1f * kTiltSine, 0.95f, 0.9f), 0.05f},
                 {P(0.5f - 0.4f * kTiltCosine - 0.1f * kTiltSine, 0.99f, 0.1f), 0.01f},
                 {P(0.5f - 0.4f * kTiltCosine - 0.1f * kTiltSine, 0.99f, 0.9f), 0.01f}}}),
    test_support::CaseNameFrom(&SetCase::name));

// A square turned 45 degrees on a square of the same size meets it in an octagon of eight
// corners: the four kept are corners of it, spread around it rather than bunched on one side.
TEST(BoxContactSet, AnOctagonOfContactIsAnsweredByFourOfItsCornersSpreadAround)
{
    const AABox a = {P(-1, 0, -1), P(1, 1, 1)};
    const float s = std::sin(0.39269908f), c = std::cos(0.39269908f);  // an eighth of a turn about y
    const OrientedBox b = {P(0, 1.45f, 0), {0, s, 0, c}, D(1, 0.5f, 1)};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestAABoxOrientedBox, &a, &b, nullptr, kAllContactFields, 4), 4);
    // The octagon's corners: where each side of one square crosses the other, at 1 and
    // sqrt(2) - 1 from the middle along the sides.
    const float t = std::sqrt(2.0f) - 1.0f;
    const float corners[8][2] = {{1, t}, {t, 1}, {-t, 1}, {-1, t}, {-1, -t}, {-t, -1}, {t, -1}, {1, -t}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(probe[k].point.y, 0.95f, 1e-5f) << k;
        EXPECT_NEAR(probe[k].depth, 0.05f, 1e-5f) << k;
        bool corner = false;
        for (const auto& q : corners)
            corner = corner || (std::fabs(probe[k].point.x - q[0]) < 1e-4f && std::fabs(probe[k].point.z - q[1]) < 1e-4f);
        EXPECT_TRUE(corner) << "point " << k << " (" << probe[k].point.x << ", " << probe[k].point.z << ")";
        for (int j = 0; j < k; ++j) {
            const float dx = probe[k].point.x - probe[j].point.x, dz = probe[k].point.z - probe[j].point.z;
            // Neighbouring corners are 2t = 0.83 apart; four spread ones are at least that.
            EXPECT_GT(std::sqrt(dx * dx + dz * dz), 0.8f) << j << " and " << k;
        }
    }
}

// Identity-turned B: the edge axes x × b0, y × b1, z × b2 are skipped, and the others duplicate
// face axes, which win ties: the answer is the face answer of the axis-aligned pair.
TEST(AABoxOrientedBox, IdentityTurnedBoxAnswersByFaces)
{
    const AABox a = {P(0, 0, 0), P(2, 1, 1)};
    const OrientedBox b = {P(2.2f, 0.5f, 0.5f), {0, 0, 0, 1}, D(0.5f, 0.25f, 0.25f)};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestAABoxOrientedBox, &a, &b, nullptr, kAllContactFields, 1), 1);
    EXPECT_TRUE(NearXYZ(probe[0].normal, D(-1, 0, 0), 0.0f));
    EXPECT_NEAR(probe[0].depth, 0.3f, 1e-6f);
    // B sticks out on +x: its corner farthest along -x (and +y, +z).
    EXPECT_TRUE(NearXYZ(probe[0].point, P(1.7f, 0.75f, 0.75f), 1e-6f));
}

// Degenerate records (inside-out boxes, zero and negative extents) give finite answers or none.
TEST(BoxCells, DegenerateRecordsGiveFiniteContactsOrNone)
{
    test_support::RecordMaker maker(7u);
    const struct {
        CollPairTest test;
        int32_t kindA, kindB;
    } cells[] = {
        {collTestAABoxPlane, kCollKindAABox, kCollKindPlane},
        {collTestAABoxes, kCollKindAABox, kCollKindAABox},
        {collTestAABoxOrientedBox, kCollKindAABox, kCollKindOrientedBox},
        {collTestOrientedBoxPlane, kCollKindOrientedBox, kCollKindPlane},
        {collTestOrientedBoxAABox, kCollKindOrientedBox, kCollKindAABox},
        {collTestOrientedBoxes, kCollKindOrientedBox, kCollKindOrientedBox},
    };
    for (const auto& cell : cells)
        for (int round = 0; round < 400; ++round) {
            ShapeRecord a = maker.Make(cell.kindA);
            ShapeRecord b = maker.Make(cell.kindB);
            if (cell.kindA == kCollKindOrientedBox && maker.Below(4) == 0) {
                auto* box = reinterpret_cast<OrientedBox*>(a.bytes);
                box->halfExtents.y = -box->halfExtents.y;
            }
            const Vector3 step = maker.Point();
            const int32_t maximum = maker.Below(5);
            ContactProbe probe;
            const int32_t count = probe.Run(cell.test, a.data(), b.data(), maker.Below(2) ? &step : nullptr,
                                            kAllContactFields | (maker.Below(2) ? kCollPairInnerTest : 0u), maximum);
            ASSERT_GE(count, 0);
            ASSERT_LE(count, maximum);
            for (int32_t i = 0; i < count; ++i) {
                EXPECT_FALSE(std::isnan(probe[i].normal.x) || std::isnan(probe[i].normal.y) ||
                             std::isnan(probe[i].normal.z));
                EXPECT_FALSE(std::isnan(probe[i].point.x) || std::isnan(probe[i].point.y) ||
                             std::isnan(probe[i].point.z));
                EXPECT_FALSE(std::isnan(probe[i].depth) || std::isnan(probe[i].fraction));
            }
            EXPECT_TRUE(probe.UntouchedFrom(maximum));
        }
}

// ---- Bounds ----

TEST(BoxBounds, CopyTurnAndGrowByTheDisplacement)
{
    const AABox box = {P(0, 0, 0), P(2, 1, 1)};
    const Vector3 d = D(1, -2, 0);
    AABox out{};
    ASSERT_EQ(CollShapeBounds(kCollKindAABox, &box, &out), 1);
    EXPECT_TRUE(NearXYZ(out.min, box.min, 0) && NearXYZ(out.max, box.max, 0));
    ASSERT_EQ(CollShapeSweptBounds(kCollKindAABox, &box, &out, &d), 1);
    EXPECT_TRUE(NearXYZ(out.min, P(0, -2, 0), 0));
    EXPECT_TRUE(NearXYZ(out.max, P(3, 1, 1), 0));

    const float s = std::sqrt(0.5f);
    const OrientedBox turned = {P(1, 1, 1), {0, 0, s, s}, D(1, 0.5f, 0.25f)};
    ASSERT_EQ(CollShapeBounds(kCollKindOrientedBox, &turned, &out), 1);
    EXPECT_TRUE(NearXYZ(out.min, P(0.5f, 0, 0.75f), 1e-6f));
    EXPECT_TRUE(NearXYZ(out.max, P(1.5f, 2, 1.25f), 1e-6f));
    const Vector3 back = D(0, 0, -3);
    ASSERT_EQ(CollShapeSweptBounds(kCollKindOrientedBox, &turned, &out, &back), 1);
    EXPECT_TRUE(NearXYZ(out.min, P(0.5f, 0, -2.25f), 1e-6f));
    EXPECT_TRUE(NearXYZ(out.max, P(1.5f, 2, 1.25f), 1e-6f));
}

} // namespace
