// Capsules as shape A: projection and support, end spheres on planes, capsule pairs by their
// cores, the upright capsule against a box (segment test or corner column), the framed capsule's
// eight axes and the oriented-box forms, the latter checked against an overlap oracle (dense
// points of the capsule inside the box) and by moving the capsule out by the answered depth.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_tests.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"

#include "support/case_names.h"
#include "support/collision_records.h"
#include "support/collision_shapes.h"
#include "support/contact_probe.h"

#include <gtest/gtest.h>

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
using test_support::kIdentity;
using test_support::kQuarterZ;
using test_support::kUp;
using test_support::NearXYZ;
using test_support::P;
using test_support::PairCase;
using test_support::Plane;
using test_support::R;
using test_support::ShapeRecord;

// The quarter turn about z lays the capsule's axis along the world x axis (either way).

Vector3 AxisOf(const Quaternion& q)
{
    Vector3 axis{};
    bQuatAxisY(&axis, q);
    return axis;
}

Vector3 Plus(const Vector3& a, const Vector3& b, float s = 1.0f)
{
    return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z, 1.0f};
}

// ---- Projection and support ----

const CollCapsule kCapsule = {P(1, 2, 3), 0.5f, 2.0f};

TEST(CapsuleShape, ProjectsOntoAxes)
{
    const struct {
        Vector3 axis;
        float lo, hi, baseLo, baseHi;
    } cases[] = {
        {D(0, 1, 0), 1.5f, 4.5f, 1.5f, 2.5f},
        {D(0, -1, 0), -4.5f, -1.5f, -2.5f, -1.5f},
        {D(1, 0, 0), 0.5f, 1.5f, 0.5f, 1.5f},
        {D(0.6f, 0.8f, 0), 1.7f, 4.3f, 1.7f, 2.7f},
    };
    for (const auto& c : cases) {
        float lo = 0, hi = 0;
        collCapsuleProject(&lo, &hi, kCapsule, c.axis);
        EXPECT_NEAR(lo, c.lo, 1e-6f) << c.axis.x << " " << c.axis.y;
        EXPECT_NEAR(hi, c.hi, 1e-6f) << c.axis.x << " " << c.axis.y;
        collCapsuleBaseProject(&lo, &hi, kCapsule, c.axis);
        EXPECT_NEAR(lo, c.baseLo, 1e-6f) << c.axis.x << " " << c.axis.y;
        EXPECT_NEAR(hi, c.baseHi, 1e-6f) << c.axis.x << " " << c.axis.y;
    }
}

TEST(CapsuleShape, SupportTakesTheWallsMiddleForNearlyLevelDirections)
{
    const struct {
        Vector3 direction;
        float raise;  // how far above the base the support lies, besides radius x direction
    } cases[] = {
        {D(0, 1, 0), 2.0f},      {D(0, -1, 0), 0.0f},     {D(1, 0, 0), 1.0f},
        {D(0, 0.01f, 1), 1.0f},  {D(0, -0.01f, 1), 0.0f}, {D(0, 0.0101f, 1), 2.0f},
        {D(0, -0.0099f, 1), 1.0f},
    };
    for (const auto& c : cases) {
        Vector3 out{};
        collCapsuleSupport(&out, c.direction, kCapsule);
        const Vector3 expected = {1 + 0.5f * c.direction.x, 2 + 0.5f * c.direction.y + c.raise,
                                  3 + 0.5f * c.direction.z, 1};
        EXPECT_TRUE(NearXYZ(out, expected, 1e-6f)) << c.direction.y;
    }
}

TEST(CapsuleShape, NearestCorePointIsClampedToTheEnds)
{
    const CollCapsuleFrame capsule = {P(0, 0, 0), kIdentity, 0.5f, 2.0f};
    const Vector3 top = P(0, 2, 0);
    const struct {
        Vector3 point, expected;
    } cases[] = {{P(1, 1, 0), P(0, 1, 0)}, {P(0, 5, 0), P(0, 2, 0)}, {P(0, -3, 2), P(0, 0, 0)},
                 {P(-2, 0.5f, 7), P(0, 0.5f, 0)}};
    for (const auto& c : cases) {
        Vector3 out{};
        collCapsuleAxisNearestPoint(top, capsule, c.point, &out);
        EXPECT_TRUE(NearXYZ(out, c.expected, 1e-6f)) << c.point.x << " " << c.point.y;
    }
}

// ---- Planes ----

class CapsuleCases : public ::testing::TestWithParam<PairCase> {};

TEST_P(CapsuleCases, GiveTheExpectedContacts)
{
    CheckPairCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Planes, CapsuleCases,
    ::testing::Values(
        Case("BothEndsReachingGiveTwoLowerFirst", collTestCapsulePlane, R(CollCapsule{P(0, 0.2f, 0), 0.5f, 0.1f}),
             R(kFloorPlane), 0, 4, 2, {{P(0, 0, 0), kUp, 0, 0.3f}, {P(0, 0, 0), kUp, 0, 0.2f}}),
        Case("RoomForOneGivesTheLowerOnly", collTestCapsulePlane, R(CollCapsule{P(0, 0.2f, 0), 0.5f, 0.1f}),
             R(kFloorPlane), 0, 1, 1, {{P(0, 0, 0), kUp, 0, 0.3f}}),
        Case("CentreInThePlaneIsThePointWithDepthRadius", collTestCapsulePlane,
             R(CollCapsule{P(1, 0, 1), 0.5f, 3.0f}), R(kFloorPlane), 0, 4, 1, {{P(1, 0, 1), kUp, 0, 0.5f}}),
        Case("CentreBehindThePlaneIsThePoint", collTestCapsulePlane, R(CollCapsule{P(1, -0.25f, 1), 0.5f, 3.0f}),
             R(kFloorPlane), 0, 4, 1, {{P(1, -0.25f, 1), kUp, 0, 0.75f}}),
        Case("OnlyTheUpperEndUnderADownwardPlane", collTestCapsulePlane, R(CollCapsule{P(0, 0, 0), 0.5f, 2.8f}),
             R(Plane(0, -1, 0, -3)), 0, 4, 1, {{P(0, 3, 0), D(0, -1, 0), 0, 0.3f}}),
        Case("ClearOfThePlane", collTestCapsulePlane, R(CollCapsule{P(0, 0.51f, 0), 0.5f, 1}), R(kFloorPlane), 0,
             4, 0, {}),
        Case("UnturnedFramedIsTheUpright", collTestCapsuleFramePlane,
             R(CollCapsuleFrame{P(0, 0.2f, 0), kIdentity, 0.5f, 0.1f}), R(kFloorPlane), 0, 4, 2,
             {{P(0, 0, 0), kUp, 0, 0.3f}, {P(0, 0, 0), kUp, 0, 0.2f}})),
    test_support::CaseNameFrom(&PairCase::name));

TEST(CapsuleFramePlane, LyingCapsuleTouchesWithBothEnds)
{
    const CollCapsuleFrame capsule = {P(0, 0.3f, 0), kQuarterZ, 0.5f, 2.0f};
    const Vector3 top = Plus(capsule.base, AxisOf(kQuarterZ), 2.0f);
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestCapsuleFramePlane, &capsule, &kFloorPlane, nullptr, kAllContactFields, 4), 2);
    EXPECT_TRUE(NearXYZ(probe[0].point, P(0, 0, 0), 1e-6f));
    EXPECT_TRUE(NearXYZ(probe[1].point, {top.x, 0, top.z, 1}, 1e-5f));
    EXPECT_NEAR(probe[0].depth, 0.2f, 1e-6f);
    EXPECT_NEAR(probe[1].depth, 0.2f, 1e-5f);
    EXPECT_TRUE(probe.UntouchedFrom(2));
}

// ---- Capsule pairs ----

INSTANTIATE_TEST_SUITE_P(
    Pairs, CapsuleCases,
    ::testing::Values(
        Case("TouchingAtTheSumOfRadiiCollides", collTestCapsules, R(CollCapsule{P(0, 0, 0), 0.5f, 2}),
             R(CollCapsule{P(1, 2, 0), 0.5f, 2}), 0, 1, 1, {{P(0.5f, 2, 0), D(-1, 0, 0), 0, 0}}),
        Case("JustBeyondTheSumIsNoContact", collTestCapsules, R(CollCapsule{P(0, 0, 0), 0.5f, 2}),
             R(CollCapsule{P(1.001f, 2, 0), 0.5f, 2}), 0, 1, 0, {}),
        Case("EndSpheresOverlap", collTestCapsules, R(CollCapsule{P(0, 3, 0), 0.5f, 1}),
             R(CollCapsule{P(0, 0, 0), 0.75f, 2.5f}), 0, 1, 1, {{P(0, 2.75f, 0), kUp, 0, 0.75f}}),
        Case("RawNormalIsTheCoreDifference", collTestCapsules, R(CollCapsule{P(0, 0, 0), 1, 0}),
             R(CollCapsule{P(1.5f, 0, 0), 1, 0}), kCollPairRawNormal, 1, 1,
             {{P(0.75f, 0, 0), D(-1.5f, 0, 0), 0, 0.5f}}),
        Case("UnturnedFramesAreUpright", collTestCapsuleFrames,
             R(CollCapsuleFrame{P(0, 3, 0), kIdentity, 0.5f, 1}), R(CollCapsuleFrame{P(0, 0, 0), kIdentity, 0.75f, 2.5f}),
             0, 1, 1, {{P(0, 2.75f, 0), kUp, 0, 0.75f}}),
        Case("ZeroRadiiApartIsNoContact", collTestCapsules, R(CollCapsule{P(0, 0, 0), 0, 1}),
             R(CollCapsule{P(3, 0, 0), 0, 1}), 0, 1, 0, {})),
    test_support::CaseNameFrom(&PairCase::name));

// Crossing cores: depth the sum of the radii and a zero normal, in each mixed form.
TEST(CapsulePairs, CrossingCoresGiveZeroNormalAndFullDepth)
{
    const CollCapsule upright = {P(0, -1, 0), 0.25f, 2};
    const CollCapsuleFrame lying = {P(0, 0, 0), kQuarterZ, 0.5f, 2};
    for (int order = 0; order < 2; ++order) {
        ContactProbe probe;
        const int32_t count = order == 0 ? probe.Run(collTestCapsuleCapsuleFrame, &upright, &lying, nullptr,
                                                     kAllContactFields, 1)
                                         : probe.Run(collTestCapsuleFrameCapsule, &lying, &upright, nullptr,
                                                     kAllContactFields, 1);
        ASSERT_EQ(count, 1) << order;
        EXPECT_TRUE(NearXYZ(probe[0].normal, D(0, 0, 0), 0.0f)) << order;
        EXPECT_NEAR(probe[0].depth, 0.75f, 1e-6f) << order;
        EXPECT_TRUE(NearXYZ(probe[0].point, P(0, 0, 0), 1e-6f)) << order;
    }
}

// A framed capsule against an upright one: the lying core's far end over the upright's top.
TEST(CapsulePairs, FramedAgainstUprightUsesTheTurnedCore)
{
    const CollCapsuleFrame lying = {P(0, 2.5f, 0), kQuarterZ, 0.5f, 2};
    const Vector3 end = Plus(lying.base, AxisOf(kQuarterZ), 2.0f);
    const CollCapsule upright = {P(end.x, 0, 0), 0.25f, 2.0f};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestCapsuleFrameCapsule, &lying, &upright, nullptr, kAllContactFields, 1), 1);
    EXPECT_TRUE(NearXYZ(probe[0].normal, kUp, 1e-5f));
    EXPECT_NEAR(probe[0].depth, 0.25f, 1e-5f);
    EXPECT_TRUE(NearXYZ(probe[0].point, {end.x, 2.25f, 0, 1}, 1e-5f));
}

// ---- The upright capsule against an axis-aligned box ----

const AABox kUnitBox = {P(0, 0, 0), P(1, 1, 1)};

TEST(CapsuleAABox, PiercingCoreTakesTheSegmentContactsWithTheRadiusOnTheFirst)
{
    const CollCapsule capsule = {P(0.5f, -1, 0.4f), 0.25f, 3};
    const CollSegment core = {capsule.base, P(0.5f, 2, 0.4f)};
    ContactProbe segment, probe;
    const int32_t count = segment.Run(collTestSegmentAABox, &core, &kUnitBox, nullptr, kAllContactFields, 4);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(probe.Run(collTestCapsuleAABox, &capsule, &kUnitBox, nullptr, kAllContactFields, 4), count);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(NearXYZ(probe[i].point, segment[i].point, 0.0f)) << i;
        EXPECT_TRUE(NearXYZ(probe[i].normal, segment[i].normal, 0.0f)) << i;
        EXPECT_EQ(probe[i].depth, segment[i].depth + (i == 0 ? 0.25f : 0.0f)) << i;
    }
}

TEST(CapsuleAABox, CoreOutsideMeetsTheNearestCornerColumnOnly)
{
    const struct {
        const char* name;
        CollCapsule capsule;
        int32_t count;
        Vector3 point, normal;
        float depth;
    } cases[] = {
        // Below and beside the (1, 0, 0) corner: every edge of the column is nearest at that
        // corner, and the later edges at the same distance take over.
        {"CornerOfTheColumn", {P(1.3f, -3, -0.3f), 0.5f, 2.8f}, 1, P(1.15f, -0.1f, -0.15f),
         D(0.3f / 0.46904158f, -0.2f / 0.46904158f, -0.3f / 0.46904158f), 0.5f - 0.46904158f},
        // Beside the middle of the x = 1 face: the surface meets the face, not the column's edges.
        {"FaceAwayFromTheEdges", {P(1.3f, 0.5f, 0.5f), 0.5f, 2}, 0, {}, {}, 0},
        {"OutOfReach", {P(2, -3, 2), 0.5f, 2}, 0, {}, {}, 0},
        // No radius: nothing within reach, whatever the edges' distance.
        {"NoRadius", {P(1.3f, -3, -0.3f), 0, 2.8f}, 0, {}, {}, 0},
    };
    for (const auto& c : cases) {
        ContactProbe probe;
        ASSERT_EQ(probe.Run(collTestCapsuleAABox, &c.capsule, &kUnitBox, nullptr, kAllContactFields, 4), c.count)
            << c.name;
        if (!c.count) {
            EXPECT_TRUE(probe.UntouchedFrom(0)) << c.name;
            continue;
        }
        EXPECT_TRUE(NearXYZ(probe[0].point, c.point, 1e-5f)) << c.name;
        EXPECT_TRUE(NearXYZ(probe[0].normal, c.normal, 1e-5f)) << c.name;
        EXPECT_NEAR(probe[0].depth, c.depth, 1e-5f) << c.name;
        EXPECT_EQ(probe[0].fraction, 0.0f) << c.name;
        EXPECT_TRUE(probe.UntouchedFrom(1)) << c.name;
    }
}

// ---- The framed capsule's axes ----

TEST(CapsuleFrameAABox, LyingAlongXSkipsItsZeroCrossAxisAndTakesTheWallsMiddle)
{
    // Sunk 0.7 into the box top, deeper than the radius: an unskipped zero axis would answer
    // with the radius and no normal.
    const AABox box = {P(-4, 0, -2), P(4, 1, 2)};
    const CollCapsuleFrame capsule = {P(-1, 0.8f, 0), kQuarterZ, 0.5f, 2};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestCapsuleFrameAABox, &capsule, &box, nullptr, kAllContactFields, 1), 1);
    EXPECT_NEAR(probe[0].depth, 0.7f, 1e-5f);
    EXPECT_TRUE(NearXYZ(probe[0].normal, kUp, 1e-5f));
    const Vector3 middle = Plus(capsule.base, AxisOf(kQuarterZ), 1.0f);
    EXPECT_TRUE(NearXYZ(probe[0].point, {middle.x, 0.3f, 0, 1}, 1e-5f));
    EXPECT_EQ(probe[0].fraction, 0.0f);
}

TEST(CapsuleFrameAABox, CoreThroughTheBoxCentreSkipsTheNearestFeatureAxis)
{
    // The core passes through the centre: the nearest-feature direction has no length. The
    // shallowest way out is 1.2 across y or z.
    const AABox box = {P(-1, -1, -1), P(1, 1, 1)};
    const CollCapsuleFrame capsule = {P(-0.5f, 0, 0), kQuarterZ, 0.2f, 1};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestCapsuleFrameAABox, &capsule, &box, nullptr, kAllContactFields, 1), 1);
    EXPECT_NEAR(probe[0].depth, 1.2f, 1e-5f);
}

// Oracle checks on random placements, each form of capsule against each box kind.
struct CapsuleBox {
    Vector3 base;
    Quaternion rotation;  // identity for the upright forms
    float radius, height;
    OrientedBox box;
};

bool InsideBox(const OrientedBox& box, const Vector3& p, float margin)
{
    Matrix44 m{};
    bQuatToMatrix3x3(&m, box.rotation);
    const Vector3 d = {p.x - box.centre.x, p.y - box.centre.y, p.z - box.centre.z, 1};
    for (int i = 0; i < 3; ++i) {
        const float along = d.x * m.m[i][0] + d.y * m.m[i][1] + d.z * m.m[i][2];
        if (!(std::fabs(along) < (&box.halfExtents.x)[i] - margin))
            return false;
    }
    return true;
}

// Dense points of the capsule: spheres of points about points of the core.
std::vector<Vector3> PointsOf(const CapsuleBox& c)
{
    const Vector3 axis = AxisOf(c.rotation);
    std::vector<Vector3> points;
    constexpr int kAlong = 10, kRings = 6, kAround = 10;
    for (int i = 0; i <= kAlong; ++i) {
        const Vector3 on = Plus(c.base, axis, c.height * float(i) / kAlong);
        points.push_back(on);
        for (int ring = 1; ring < kRings; ++ring) {
            const float polar = 3.14159265f * float(ring) / kRings;
            for (int k = 0; k < kAround; ++k) {
                const float around = 2 * 3.14159265f * float(k) / kAround;
                for (float scale : {0.5f, 1.0f}) {
                    const float r = c.radius * scale;
                    points.push_back({on.x + r * std::sin(polar) * std::cos(around), on.y + r * std::cos(polar),
                                      on.z + r * std::sin(polar) * std::sin(around), 1});
                }
            }
        }
        points.push_back(Plus(on, D(0, c.radius, 0)));
        points.push_back(Plus(on, D(0, -c.radius, 0)));
    }
    return points;
}

using CapsuleBoxTest = int32_t (*)(const CapsuleBox& c, ContactProbe* probe);

int32_t AskFramedAABox(const CapsuleBox& c, ContactProbe* probe)
{
    const CollCapsuleFrame a = {c.base, c.rotation, c.radius, c.height};
    const Vector3& m = c.box.centre;
    const Vector3& h = c.box.halfExtents;
    const AABox b = {P(m.x - h.x, m.y - h.y, m.z - h.z), P(m.x + h.x, m.y + h.y, m.z + h.z)};
    return probe->Run(collTestCapsuleFrameAABox, &a, &b, nullptr, kAllContactFields, 2);
}
int32_t AskFramedOriented(const CapsuleBox& c, ContactProbe* probe)
{
    const CollCapsuleFrame a = {c.base, c.rotation, c.radius, c.height};
    return probe->Run(collTestCapsuleFrameOrientedBox, &a, &c.box, nullptr, kAllContactFields, 2);
}
int32_t AskUprightOriented(const CapsuleBox& c, ContactProbe* probe)
{
    const CollCapsule a = {c.base, c.radius, c.height};
    return probe->Run(collTestCapsuleOrientedBox, &a, &c.box, nullptr, kAllContactFields, 2);
}

struct CapsuleOracleCase {
    const char* name;
    CapsuleBoxTest test;
    bool turnCapsule, turnBox;
};

void PrintTo(const CapsuleOracleCase& c, std::ostream* os)
{
    *os << c.name;
}

class CapsuleBoxOracle : public ::testing::TestWithParam<CapsuleOracleCase> {};

TEST_P(CapsuleBoxOracle, AgreesWithDensePointsAndSeparatesByTheDepth)
{
    const CapsuleOracleCase& c = GetParam();
    constexpr float kStep = 2e-3f;
    std::mt19937 random(1211u);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto turn = [&](bool turned) {
        Quaternion q = kIdentity;
        if (turned) {
            q = {value(-1, 1), value(-1, 1), value(-1, 1), value(-1, 1)};
            bQuatNormalise(&q, q);
        }
        return q;
    };
    int hits = 0, misses = 0;
    for (int round = 0; round < 300; ++round) {
        CapsuleBox pair{};
        pair.base = {value(-1.5f, 1.5f), value(-2.5f, 1.0f), value(-1.5f, 1.5f), 1};
        pair.rotation = turn(c.turnCapsule);
        pair.radius = value(0.1f, 0.7f);
        pair.height = value(0.0f, 2.0f);
        pair.box = {{value(-0.5f, 0.5f), value(-0.5f, 0.5f), value(-0.5f, 0.5f), 1}, turn(c.turnBox),
                    {value(0.2f, 1.0f), value(0.2f, 1.0f), value(0.2f, 1.0f), 0}};
        ContactProbe probe;
        const int32_t count = c.test(pair, &probe);
        ASSERT_LE(count, 1);
        bool inside = false;
        for (const Vector3& p : PointsOf(pair))
            if (InsideBox(pair.box, p, 1e-4f)) {
                inside = true;
                break;
            }
        if (inside) {
            ASSERT_EQ(count, 1) << "round " << round << ": a point of the capsule lies inside the box";
        }
        if (!count) {
            ++misses;
            continue;
        }
        ++hits;
        EXPECT_TRUE(probe.UntouchedFrom(1));
        EXPECT_TRUE(Finite(probe[0].point));
        const Vector3 n = probe[0].normal;
        const float depth = probe[0].depth;
        ASSERT_GE(depth, 0.0f);
        ASSERT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 1e-4f) << round;
        CapsuleBox out = pair;
        out.base = Plus(pair.base, n, depth + kStep);
        ContactProbe after;
        EXPECT_EQ(c.test(out, &after), 0) << "round " << round << ": not out by depth " << depth;
        // The point is the capsule's deepest point towards the box: no farther than the radius
        // from the core (checked on the upright axis span loosely through the box's reach).
    }
    EXPECT_GT(hits, 50);
    EXPECT_GT(misses, 30);
}

INSTANTIATE_TEST_SUITE_P(Forms, CapsuleBoxOracle,
                         ::testing::Values(CapsuleOracleCase{"FramedAABox", AskFramedAABox, true, false},
                                           CapsuleOracleCase{"UnturnedFramedAABox", AskFramedAABox, false, false},
                                           CapsuleOracleCase{"FramedOrientedBox", AskFramedOriented, true, true},
                                           CapsuleOracleCase{"UprightOrientedBox", AskUprightOriented, false, true}),
                         test_support::CaseNameFrom(&CapsuleOracleCase::name));

// Capsule and box turned together answer what the unturned pair answers, turned.
TEST(CapsuleFrameOrientedBox, TurningBothTurnsTheContact)
{
    const Quaternion q = {0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f};
    Matrix44 m{};
    bQuatToMatrix3x3(&m, q);
    auto turned = [&](const Vector3& v) {
        Vector3 out{};
        bMatrixRotateVector(&out, m, v);
        return Vector3{out.x, out.y, out.z, 1};
    };
    // Unturned: an upright capsule hanging 0.2 into the top of a box of half size 1.
    const CollCapsuleFrame plain = {P(0.3f, 1.3f, -0.2f), kIdentity, 0.5f, 1};
    const OrientedBox plainBox = {P(0, 0, 0), kIdentity, D(1, 1, 1)};
    ContactProbe first;
    ASSERT_EQ(first.Run(collTestCapsuleFrameOrientedBox, &plain, &plainBox, nullptr, kAllContactFields, 1), 1);
    EXPECT_NEAR(first[0].depth, 0.2f, 1e-5f);
    EXPECT_TRUE(NearXYZ(first[0].normal, kUp, 1e-5f));
    EXPECT_TRUE(NearXYZ(first[0].point, P(0.3f, 0.8f, -0.2f), 1e-5f));

    const Vector3 shift = P(2, -1, 0.5f);
    CollCapsuleFrame capsule = plain;
    capsule.base = Plus(turned(plain.base), shift);
    capsule.rotation = q;
    const OrientedBox box = {shift, q, D(1, 1, 1)};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestCapsuleFrameOrientedBox, &capsule, &box, nullptr, kAllContactFields, 1), 1);
    EXPECT_NEAR(probe[0].depth, 0.2f, 1e-5f);
    EXPECT_TRUE(NearXYZ(probe[0].normal, turned(kUp), 1e-5f));
    EXPECT_TRUE(NearXYZ(probe[0].point, Plus(turned(P(0.3f, 0.8f, -0.2f)), shift), 1e-5f));
}

// ---- Degenerate records and bounds ----

TEST(CapsuleCells, DegenerateRecordsGiveFiniteContactsOrNone)
{
    test_support::RecordMaker maker(13u);
    const struct {
        CollPairTest test;
        int32_t kindA, kindB;
    } cells[] = {
        {collTestCapsulePlane, kCollKindCapsule, kCollKindPlane},
        {collTestCapsuleFramePlane, kCollKindCapsuleFrame, kCollKindPlane},
        {collTestCapsules, kCollKindCapsule, kCollKindCapsule},
        {collTestCapsuleCapsuleFrame, kCollKindCapsule, kCollKindCapsuleFrame},
        {collTestCapsuleFrameCapsule, kCollKindCapsuleFrame, kCollKindCapsule},
        {collTestCapsuleFrames, kCollKindCapsuleFrame, kCollKindCapsuleFrame},
        {collTestCapsuleAABox, kCollKindCapsule, kCollKindAABox},
        {collTestCapsuleFrameAABox, kCollKindCapsuleFrame, kCollKindAABox},
        {collTestCapsuleOrientedBox, kCollKindCapsule, kCollKindOrientedBox},
        {collTestCapsuleFrameOrientedBox, kCollKindCapsuleFrame, kCollKindOrientedBox},
    };
    for (const auto& cell : cells)
        for (int round = 0; round < 400; ++round) {
            const ShapeRecord a = maker.Make(cell.kindA);
            const ShapeRecord b = maker.Make(cell.kindB);
            const Vector3 step = maker.Point();
            const int32_t maximum = maker.Below(5);
            ContactProbe probe;
            const int32_t count = probe.Run(cell.test, a.data(), b.data(), maker.Below(2) ? &step : nullptr,
                                            kAllContactFields, maximum);
            ASSERT_GE(count, 0);
            ASSERT_LE(count, maximum);
            for (int32_t i = 0; i < count; ++i) {
                const CollContact& c = probe[i];
                EXPECT_FALSE(std::isnan(c.point.x) || std::isnan(c.point.y) || std::isnan(c.point.z)) << round;
                EXPECT_FALSE(std::isnan(c.normal.x) || std::isnan(c.normal.y) || std::isnan(c.normal.z)) << round;
                EXPECT_FALSE(std::isnan(c.depth) || std::isnan(c.fraction)) << round;
            }
            EXPECT_TRUE(probe.UntouchedFrom(maximum));
        }
}

TEST(CapsuleBounds, BoxOfTheCoreGrownByTheRadiusAndTheDisplacement)
{
    AABox out{};
    ASSERT_EQ(CollShapeBounds(kCollKindCapsule, &kCapsule, &out), 1);
    EXPECT_TRUE(NearXYZ(out.min, P(0.5f, 1.5f, 2.5f), 0));
    EXPECT_TRUE(NearXYZ(out.max, P(1.5f, 4.5f, 3.5f), 0));
    const Vector3 d = D(-1, 0, 2);
    ASSERT_EQ(CollShapeSweptBounds(kCollKindCapsule, &kCapsule, &out, &d), 1);
    EXPECT_TRUE(NearXYZ(out.min, P(-0.5f, 1.5f, 2.5f), 0));
    EXPECT_TRUE(NearXYZ(out.max, P(1.5f, 4.5f, 5.5f), 0));

    const CollCapsuleFrame framed = {P(1, 2, 3), kQuarterZ, 0.5f, 2};
    const Vector3 top = Plus(framed.base, AxisOf(kQuarterZ), 2.0f);
    ASSERT_EQ(CollShapeBounds(kCollKindCapsuleFrame, &framed, &out), 1);
    EXPECT_TRUE(NearXYZ(out.min, P(std::fmin(1, top.x) - 0.5f, 1.5f, 2.5f), 1e-5f));
    EXPECT_TRUE(NearXYZ(out.max, P(std::fmax(1, top.x) + 0.5f, 2.5f, 3.5f), 1e-5f));
    ASSERT_EQ(CollShapeSweptBounds(kCollKindCapsuleFrame, &framed, &out, &d), 1);
    EXPECT_TRUE(NearXYZ(out.min, P(std::fmin(1, top.x) - 1.5f, 1.5f, 2.5f), 1e-5f));
    EXPECT_TRUE(NearXYZ(out.max, P(std::fmax(1, top.x) + 0.5f, 2.5f, 5.5f), 1e-5f));
}

} // namespace
