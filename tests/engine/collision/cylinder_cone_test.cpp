// Cylinder and cone geometry: projections, extreme points, the closest point of the solid
// cylinder with and without push-out, and the bounds of the four kinds; then both shapes
// against one triangle: resting and dipping bases, the face snap of the cylinder only, inner
// edges and the one-sided face, the framed forms, and a sampled-overlap oracle.

#include "engine/collision/cylinder_cells.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/triangle_tests.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

#include "support/collision_records.h"
#include "support/collision_shapes.h"
#include "support/contact_probe.h"
#include "support/maths_reference_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using test_support::ContactProbe;
using test_support::D;
using test_support::kAllContactFields;
using test_support::kFloorTriangle;
using test_support::kPi;
using test_support::NearXYZ;
using test_support::P;
using test_support::Triangle;

Vector3 Unit(float x, float y, float z)
{
    const float l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l, 0.0f};
}

// ---- Projection ----

TEST(CylinderConeProject, IntervalsByHand)
{
    const CollCylinder shape = {P(1, 2, 3), 2.0f, 4.0f};
    const float s = std::sqrt(0.5f);
    const struct {
        const char* name;
        Vector3 axis;
        float cylMin, cylMax, coneMin, coneMax;
    } cases[] = {
        // Up: base to top for both; the cone's apex is its top.
        {"Up", Unit(0, 1, 0), 2, 6, 2, 6},
        {"Down", Unit(0, -1, 0), -6, -2, -6, -2},
        // Sideways: the radius either side of the axis, the cone's apex on the axis.
        {"AlongX", Unit(1, 0, 0), -1, 3, -1, 3},
        // 45 degrees up in x: the cylinder's top rim reaches (1 + 2 + 4) s further; the cone
        // tops out at its apex (1 + 6) s, beyond the base rim (3 + 2) s.
        {"UpAndX", {s, s, 0, 0}, (1 + 2 - 2) * s, (1 + 2 + 4 + 2) * s, (1 + 2 - 2) * s, (1 + 6) * s},
        // 45 degrees down in x: the apex lies below the base rim's lowest point.
        {"DownAndX", {s, -s, 0, 0}, (1 - 6 - 2) * s, (1 - 2 + 2) * s, (1 - 6) * s, (1 - 2 + 2) * s},
    };
    for (const auto& c : cases) {
        float lo = 0, hi = 0;
        collCylinderProject(&lo, &hi, shape, c.axis);
        EXPECT_NEAR(lo, c.cylMin, 1e-5f) << c.name;
        EXPECT_NEAR(hi, c.cylMax, 1e-5f) << c.name;
        collConeProject(&lo, &hi, shape, c.axis);
        EXPECT_NEAR(lo, c.coneMin, 1e-5f) << c.name;
        EXPECT_NEAR(hi, c.coneMax, 1e-5f) << c.name;
        // The framed cone without a turn is the upright one.
        const CollConeFrame framed = {shape.base, {0, 0, 0, 1}, shape.radius, shape.height};
        collConeFrameProject(&lo, &hi, framed, c.axis);
        EXPECT_NEAR(lo, c.coneMin, 1e-5f) << c.name;
        EXPECT_NEAR(hi, c.coneMax, 1e-5f) << c.name;
    }
}

TEST(CylinderConeProject, TurnedConeLiesAlongItsTurnedAxis)
{
    // A quarter turn about z takes the cone's +y axis to -x or +x; whichever, the apex is 3
    // away from the base along x and the base disc spans the radius in y.
    Quaternion q{};
    bQuatFromRotationZ(&q, kPi / 2);
    const CollConeFrame cone = {P(0, 0, 0), q, 1.0f, 3.0f};
    Vector3 apex{};
    collConeFrameSupport(&apex, D(0, 0, 0), cone);  // no direction: the base centre
    EXPECT_TRUE(NearXYZ(apex, P(0, 0, 0), 1e-5f));
    float lo = 0, hi = 0;
    collConeFrameProject(&lo, &hi, cone, Unit(0, 1, 0));
    EXPECT_NEAR(lo, -1, 1e-5f);
    EXPECT_NEAR(hi, 1, 1e-5f);
    collConeFrameProject(&lo, &hi, cone, Unit(1, 0, 0));
    EXPECT_NEAR(hi - lo, 3, 1e-5f);
    EXPECT_TRUE(std::fabs(lo) < 1e-5f || std::fabs(hi) < 1e-5f);
    // Along the side the apex points to, the support is the apex.
    const Vector3 side = hi > 1.0f ? Unit(1, 0, 0) : Unit(-1, 0, 0);
    collConeFrameSupport(&apex, side, cone);
    EXPECT_TRUE(NearXYZ(apex, P(side.x * 3, 0, 0), 1e-5f));
}

// ---- Support ----

TEST(CylinderConeSupport, ExtremePointsByHand)
{
    const CollCylinder shape = {P(1, 2, 3), 2.0f, 4.0f};
    const struct {
        const char* name;
        Vector3 direction;
        Vector3 cylinder, cone;
    } cases[] = {
        // x^2 + z^2 = 0.0001 is still the axis for the cylinder; the cone is steep: apex.
        {"NearlyUp", D(0.01f, 1, 0), P(1, 6, 3), P(1, 6, 3)},
        {"NearlyDown", D(0.01f, -1, 0), P(1, 2, 3), P(3, 2, 3)},
        // Horizontal: the bottom rim for both.
        {"Horizontal", D(0, 0, -2), P(1, 2, 1), P(1, 2, 1)},
        // Up and out: the top rim of the cylinder; the cone's rim projection 2 * 1 is below
        // the apex's 4 * 1, so the apex.
        {"UpAndOut", D(1, 1, 0), P(3, 6, 3), P(1, 6, 3)},
        // Rim and apex tie (2 * 1 = 0.5 * 4): the rim.
        {"RimTiesApex", D(1, 0.5f, 0), P(3, 6, 3), P(3, 2, 3)},
        {"Zero", D(0, 0, 0), P(1, 2, 3), P(1, 2, 3)},
        {"StraightUp", D(0, 1, 0), P(1, 6, 3), P(1, 6, 3)},
    };
    for (const auto& c : cases) {
        Vector3 p = P(-9, -9, -9);
        collCylinderSupport(&p, c.direction, shape);
        EXPECT_TRUE(NearXYZ(p, c.cylinder, 1e-5f)) << c.name;
        p = P(-9, -9, -9);
        collConeSupport(&p, c.direction, shape);
        EXPECT_TRUE(NearXYZ(p, c.cone, 1e-5f)) << c.name;
    }
}

// ---- Closest point ----

TEST(CylinderClampPoint, ClosestPointOfTheSolid)
{
    const CollCylinder shape = {P(0, 1, 0), 2.0f, 4.0f};  // y from 1 to 5
    const struct {
        const char* name;
        Vector3 point;
        bool pushOut;
        Vector3 expected;
        bool inside;
    } cases[] = {
        {"AxisMidHeightPushed", P(0, 3, 0), true, P(0, 3, 0), true},
        {"BelowTheBase", P(1, -2, 0), true, P(1, 1, 0), false},
        {"AboveAndOutside", P(0, 9, 4), false, P(0, 5, 2), false},
        {"BesideTheWall", P(3, 2, 0), true, P(2, 2, 0), false},
        {"InsideKept", P(1, 2, 0), false, P(1, 2, 0), true},
        // Inside near the wall (0.5 away, 1.5 above the base, 2.5 below the top): the wall.
        {"PushedToTheWall", P(0, 2.5f, 1.5f), true, P(0, 2.5f, 2), true},
        // Near the bottom (0.25 above the base, the wall 1 away): the bottom disc.
        {"PushedToTheBottom", P(1, 1.25f, 0), true, P(1, 1, 0), true},
        // Near the top (0.5 below, the wall 1.5 away): the top disc.
        {"PushedToTheTop", P(0.5f, 4.5f, 0), true, P(0.5f, 5, 0), true},
    };
    for (const auto& c : cases) {
        Vector3 p = c.point;
        EXPECT_EQ(collCylinderClampPoint(shape, &p, c.pushOut), c.inside) << c.name;
        EXPECT_TRUE(NearXYZ(p, c.expected, 1e-5f)) << c.name;
    }
}

// ---- Bounds ----

void ExpectBox(const AABox& box, const Vector3& min, const Vector3& max, const char* name)
{
    EXPECT_TRUE(NearXYZ(box.min, min, 1e-5f)) << name;
    EXPECT_TRUE(NearXYZ(box.max, max, 1e-5f)) << name;
}

TEST(CylinderConeBounds, BoxesOfTheFourKinds)
{
    const CollCylinder upright = {P(1, 2, 3), 2.0f, 4.0f};
    const Vector3 none = D(0, 0, 0), moved = D(-1, 2, 0);
    AABox box{};
    for (int kind : {int(kCollKindCylinder), int(kCollKindCone)}) {
        ASSERT_EQ(CollShapeBounds(kind, &upright, &box), 1);
        ExpectBox(box, P(-1, 2, 1), P(3, 6, 5), "Upright");
        ASSERT_EQ(CollShapeSweptBounds(kind, &upright, &box, &none), 1);
        ExpectBox(box, P(-1, 2, 1), P(3, 6, 5), "UprightStill");
        ASSERT_EQ(CollShapeSweptBounds(kind, &upright, &box, &moved), 1);
        ExpectBox(box, P(-2, 2, 1), P(3, 8, 5), "UprightMoved");
    }
    // The cubes any turn stays within: sqrt(3^2 + 4^2) = 5 and max(2, 1) = 2.
    Quaternion q{};
    bQuatFromRotationZ(&q, 0.7f);
    const CollCylinderFrame cylinder = {P(1, 1, 1), q, 3.0f, 4.0f};
    ASSERT_EQ(CollShapeSweptBounds(kCollKindCylinderFrame, &cylinder, &box, &none), 1);
    ExpectBox(box, P(-4, -4, -4), P(6, 6, 6), "FramedCylinderCube");
    ASSERT_EQ(CollShapeSweptBounds(kCollKindCylinderFrame, &cylinder, &box, &moved), 1);
    ExpectBox(box, P(-5, -4, -4), P(6, 8, 6), "FramedCylinderCubeMoved");
    const CollConeFrame cone = {P(1, 1, 1), q, 2.0f, 1.0f};
    ASSERT_EQ(CollShapeSweptBounds(kCollKindConeFrame, &cone, &box, nullptr), 1);
    ExpectBox(box, P(-1, -1, -1), P(3, 3, 3), "FramedConeCube");
}

TEST(CylinderConeBounds, FramedBoxesFollowTheTurn)
{
    // A quarter turn about z lays the axis along x (one way or the other).
    Quaternion q{};
    bQuatFromRotationZ(&q, kPi / 2);
    const CollCylinderFrame cylinder = {P(1, 1, 1), q, 1.0f, 2.0f};
    AABox box{};
    ASSERT_EQ(CollShapeBounds(kCollKindCylinderFrame, &cylinder, &box), 1);
    EXPECT_NEAR(box.min.y, 0, 1e-5f);
    EXPECT_NEAR(box.max.y, 2, 1e-5f);
    EXPECT_NEAR(box.min.z, 0, 1e-5f);
    EXPECT_NEAR(box.max.z, 2, 1e-5f);
    EXPECT_NEAR(box.max.x - box.min.x, 2, 1e-5f);
    EXPECT_TRUE(std::fabs(box.min.x - 1) < 1e-5f || std::fabs(box.max.x - 1) < 1e-5f);
    // The cone's box holds its base square and apex: the same here.
    AABox coneBox{};
    ASSERT_EQ(CollShapeBounds(kCollKindConeFrame, &cylinder, &coneBox), 1);
    ExpectBox(coneBox, box.min, box.max, "ConeSameAsCylinder");
    // Without a turn: the upright box; the cone's top is only the apex.
    const CollCylinderFrame still = {P(1, 1, 1), {0, 0, 0, 1}, 1.0f, 2.0f};
    ASSERT_EQ(CollShapeBounds(kCollKindCylinderFrame, &still, &box), 1);
    ExpectBox(box, P(0, 1, 0), P(2, 3, 2), "StillCylinder");
    ASSERT_EQ(CollShapeBounds(kCollKindConeFrame, &still, &box), 1);
    ExpectBox(box, P(0, 1, 0), P(2, 3, 2), "StillCone");
}

// ---- Against a triangle ----

TEST(CylinderConeTriangle, OnAndAboveAFloor)
{
    const struct {
        const char* name;
        float baseY;
        int32_t hits;
        float depth;
    } cases[] = {
        {"BaseInThePlane", 0.0f, 1, 0.0f},
        {"BaseDipsATenth", -0.1f, 1, 0.1f},
        {"Hovering", 0.001f, 0, 0.0f},
    };
    // The vertical axis gives the best (with v1, the highest of level corners by the order of
    // comparison); the cylinder then snaps to the face, the cone keeps the corner.
    const struct {
        CollPairTest test;
        uint16_t feature;
    } shapes[] = {{&collTestCylinderTriangle, kCollFeatureFace}, {&collTestConeTriangle, kCollFeatureCorner1}};
    for (const auto& shapeCase : shapes) {
        const CollPairTest test = shapeCase.test;
        for (const auto& c : cases) {
            const CollCylinder shape = {P(0.5f, c.baseY, 0.5f), 1.0f, 1.0f};
            ContactProbe probe;
            ASSERT_EQ(probe.Run(test, &shape, &kFloorTriangle, nullptr, kAllContactFields, 3), c.hits) << c.name;
            if (!c.hits) {
                EXPECT_TRUE(probe.UntouchedFrom(0)) << c.name;
                continue;
            }
            EXPECT_TRUE(probe.UntouchedFrom(1)) << c.name;
            EXPECT_NEAR(probe[0].depth, c.depth, 1e-6f) << c.name;
            EXPECT_TRUE(NearXYZ(probe[0].normal, D(0, 1, 0), 1e-6f)) << c.name;
            EXPECT_EQ(probe[0].featureB, shapeCase.feature) << c.name;
            EXPECT_EQ(probe[0].fraction, 0.0f) << c.name;
        }
    }
    // The cylinder's point is the base centre moved onto the triangle.
    const CollCylinder dipping = {P(0.5f, -0.1f, 0.5f), 1.0f, 1.0f};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestCylinderTriangle, &dipping, &kFloorTriangle, nullptr, kAllContactFields, 1), 1);
    EXPECT_TRUE(NearXYZ(probe[0].point, P(0.5f, 0, 0.5f), 1e-6f));
}

// A small triangle tilted by the angle about x, facing up; a wide cylinder or cone sits on
// it, its base 0.05 below the triangle's top corner: the vertical axis is the shallowest.
struct TiltCase {
    const char* name;
    float degrees;
    bool cylinderSnaps;
};

TEST(CylinderConeTriangle, FaceSnapWithinAboutTenDegrees)
{
    const TiltCase cases[] = {{"NineDegrees", 9.0f, true}, {"ElevenDegrees", 11.0f, false}};
    for (const auto& c : cases) {
        const float t = std::tan(c.degrees * kPi / 180.0f);
        const CollTriangle tilted =
            Triangle(P(-0.5f, 0.3f * t, -0.3f), P(0, -0.5f * t, 0.5f), P(0.5f, 0.3f * t, -0.3f));
        ASSERT_GT(tilted.normal.y, 0.9f) << c.name;
        const float top = 0.3f * t;
        const CollCylinder shape = {P(0, top - 0.05f, 0), 5.0f, 2.0f};
        ContactProbe cyl, cone;
        ASSERT_EQ(cyl.Run(collTestCylinderTriangle, &shape, &tilted, nullptr, kAllContactFields, 1), 1);
        ASSERT_EQ(cone.Run(collTestConeTriangle, &shape, &tilted, nullptr, kAllContactFields, 1), 1);
        // Depth is the vertical one either way.
        EXPECT_NEAR(cyl[0].depth, 0.05f, 1e-5f) << c.name;
        EXPECT_NEAR(cone[0].depth, 0.05f, 1e-5f) << c.name;
        // The highest corners are 0 and 2 (equal): v0 is kept as highest unless v2 is above.
        if (c.cylinderSnaps) {
            EXPECT_TRUE(NearXYZ(cyl[0].normal, tilted.normal, 1e-6f)) << c.name;
            EXPECT_EQ(cyl[0].featureB, kCollFeatureFace) << c.name;
        } else {
            EXPECT_TRUE(NearXYZ(cyl[0].normal, D(0, 1, 0), 1e-6f)) << c.name;
            EXPECT_EQ(cyl[0].featureB, kCollFeatureCorner0) << c.name;
        }
        EXPECT_TRUE(NearXYZ(cone[0].normal, D(0, 1, 0), 1e-6f)) << c.name;
        EXPECT_EQ(cone[0].featureB, kCollFeatureCorner0) << c.name;
    }
}

TEST(CylinderConeTriangle, InnerEdgeOnlySeparates)
{
    // Pressing sideways 0.3 past edge v0-v1 (x = -5), half below the floor: the edge axis is
    // the shallowest, unless the edge is inner.
    const CollCylinder shape = {P(-5.7f, -0.5f, 0), 1.0f, 1.0f};
    ContactProbe open, inner, cone;
    ASSERT_EQ(open.Run(collTestCylinderTriangle, &shape, &kFloorTriangle, nullptr, kAllContactFields, 1), 1);
    EXPECT_EQ(open[0].featureB, kCollFeatureEdge01);
    EXPECT_NEAR(open[0].depth, 0.3f, 1e-5f);
    EXPECT_TRUE(NearXYZ(open[0].normal, D(-1, 0, 0), 1e-6f));
    ASSERT_EQ(
        inner.Run(collTestCylinderTriangle, &shape, &kFloorTriangle, nullptr, kAllContactFields | kCollPairNoEdge01, 1),
        1);
    EXPECT_NE(inner[0].featureB, kCollFeatureEdge01);
    EXPECT_GT(inner[0].depth, 0.3f + 1e-4f);
    EXPECT_FALSE(NearXYZ(inner[0].normal, D(-1, 0, 0), 1e-3f));
    // The cone reads no edge bits: the same edge as without them.
    ASSERT_EQ(
        cone.Run(collTestConeTriangle, &shape, &kFloorTriangle, nullptr, kAllContactFields | kCollPairNoEdge01, 1),
        1);
    EXPECT_EQ(cone[0].featureB, kCollFeatureEdge01);
    EXPECT_NEAR(cone[0].depth, 0.3f, 1e-5f);
}

TEST(CylinderConeTriangle, OneSidedFaceTurnsABackContactToTheFront)
{
    // A large wall; the shape stands behind it, reaching 0.2 through.
    const CollTriangle wall = Triangle(P(0, -5, -5), P(0, 5, 0), P(0, -5, 5));
    const Vector3& n = wall.normal;
    const CollCylinder shape = {P(-0.8f * n.x, 0, 0), 1.0f, 1.0f};
    const struct {
        const char* name;
        CollPairTest test;
        uint32_t extra;
        bool front;
    } cases[] = {
        {"CylinderTwoSided", &collTestCylinderTriangle, 0, false},
        {"CylinderOneSided", &collTestCylinderTriangle, kCollPairOneSided, true},
        {"ConeOneSided", &collTestConeTriangle, kCollPairOneSided, false},
    };
    for (const auto& c : cases) {
        ContactProbe probe;
        ASSERT_EQ(probe.Run(c.test, &shape, &wall, nullptr, kAllContactFields | c.extra, 1), 1) << c.name;
        EXPECT_EQ(probe[0].featureB, kCollFeatureFace) << c.name;
        EXPECT_NEAR(probe[0].depth, 0.2f, 1e-5f) << c.name;
        const Vector3 expected = c.front ? D(n.x, n.y, n.z) : D(-n.x, -n.y, -n.z);
        EXPECT_TRUE(NearXYZ(probe[0].normal, expected, 1e-6f)) << c.name;
    }
}

// Random triangles near a shape at the origin, fixed seed.
CollTriangle RandomTriangle(std::mt19937* rng)
{
    std::uniform_real_distribution<float> coord(-2.5f, 2.5f);
    for (;;) {
        const CollTriangle t = Triangle(P(coord(*rng), coord(*rng) + 1, coord(*rng)),
                                        P(coord(*rng), coord(*rng) + 1, coord(*rng)),
                                        P(coord(*rng), coord(*rng) + 1, coord(*rng)));
        const float l = std::sqrt(t.normal.x * t.normal.x + t.normal.y * t.normal.y + t.normal.z * t.normal.z);
        if (std::fabs(l - 1.0f) < 1e-3f)
            return t;
    }
}

TEST(CylinderConeTriangle, FramedTestIsTheUprightOneTurned)
{
    std::mt19937 rng(551);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    const Vector3 base = P(0.3f, -0.2f, 0.1f);
    int hits = 0, samePoint = 0;
    for (int i = 0; i < 200; ++i) {
        const CollTriangle t = RandomTriangle(&rng);
        Quaternion q{};
        bQuatFromAxisAngle(&q, Unit(angle(rng), angle(rng), angle(rng)), angle(rng));
        Matrix44 turn = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        bQuatToMatrix3x3(&turn, q);
        CollTriangle turned = t;
        for (int k = 0; k < 3; ++k)
            bVectorRotateAbout(&turned.vertex[k], t.vertex[k], base, turn);
        bMatrixRotateVector(&turned.normal, turn, t.normal);
        const CollCylinder upright = {base, 1.2f, 2.0f};
        const CollCylinderFrame framed = {base, q, 1.2f, 2.0f};
        const struct {
            CollPairTest upright, framed;
        } pairs[] = {{&collTestCylinderTriangle, &collTestCylinderFrameTriangle},
                     {&collTestConeTriangle, &collTestConeFrameTriangle}};
        for (const auto& p : pairs) {
            ContactProbe a, b;
            const Vector3 d = D(1, 2, 3);  // ignored by both
            const int32_t expected = a.Run(p.upright, &upright, &t, nullptr, kAllContactFields, 1);
            ASSERT_EQ(b.Run(p.framed, &framed, &turned, &d, kAllContactFields, 1), expected) << i;
            if (!expected)
                continue;
            ++hits;
            Vector3 point{}, normal{};
            bVectorRotateAbout(&point, a[0].point, base, turn);
            bMatrixRotateVector(&normal, turn, a[0].normal);
            // Two axes of equal depth may leave a different point by rounding (the corner
            // directions and the edge directions coincide for some placements): nearly all agree.
            if (NearXYZ(b[0].point, point, 2e-4f))
                ++samePoint;
            EXPECT_TRUE(NearXYZ(b[0].normal, normal, 2e-4f)) << i;
            EXPECT_NEAR(b[0].depth, a[0].depth, 2e-4f) << i;
            EXPECT_EQ(b[0].featureB, a[0].featureB) << i;
            EXPECT_EQ(b[0].fraction, 0.0f) << i;
        }
    }
    EXPECT_GT(hits, 40);
    EXPECT_GE(samePoint * 100, hits * 95);
}

// Whether a point lies inside the upright shape by more than the margin.
bool DeepInside(const CollCylinder& s, const Vector3& p, bool cone, float margin)
{
    const float dx = p.x - s.base.x, dz = p.z - s.base.z, a = p.y - s.base.y;
    if (a < margin || a > s.height - margin)
        return false;
    const float reach = cone ? s.radius * (1.0f - a / s.height) : s.radius;
    return std::sqrt(dx * dx + dz * dz) < reach - margin;
}

TEST(CylinderConeTriangle, SampledOverlapOracle)
{
    std::mt19937 rng(5531);
    const CollCylinder shape = {P(0, 0, 0), 1.0f, 2.0f};
    int overlapping = 0, separatedAfterMove = 0;
    for (int i = 0; i < 400; ++i) {
        const CollTriangle t = RandomTriangle(&rng);
        for (bool cone : {false, true}) {
            bool any = false;
            constexpr int kSteps = 40;
            for (int u = 0; u <= kSteps && !any; ++u)
                for (int v = 0; u + v <= kSteps && !any; ++v) {
                    const float a = float(u) / kSteps, b = float(v) / kSteps, c = 1.0f - a - b;
                    const Vector3 p = P(a * t.vertex[0].x + b * t.vertex[1].x + c * t.vertex[2].x,
                                        a * t.vertex[0].y + b * t.vertex[1].y + c * t.vertex[2].y,
                                        a * t.vertex[0].z + b * t.vertex[1].z + c * t.vertex[2].z);
                    any = DeepInside(shape, p, cone, 1e-3f);
                }
            ContactProbe probe;
            const int32_t hit = probe.Run(cone ? &collTestConeTriangle : &collTestCylinderTriangle, &shape, &t,
                                          nullptr, kAllContactFields, 1);
            if (any) {
                ++overlapping;
                EXPECT_EQ(hit, 1) << i << (cone ? " cone" : " cylinder");
            }
            if (!hit || !cone)
                continue;
            // The cone never snaps: moving it out along its normal by the depth separates it.
            const float step = probe[0].depth + 0.002f;
            const CollCylinder moved = {P(probe[0].normal.x * step, probe[0].normal.y * step,
                                          probe[0].normal.z * step),
                                        shape.radius, shape.height};
            ContactProbe after;
            EXPECT_EQ(after.Run(collTestConeTriangle, &moved, &t, nullptr, kAllContactFields, 1), 0) << i;
            ++separatedAfterMove;
        }
    }
    EXPECT_GT(overlapping, 60);
    EXPECT_GT(separatedAfterMove, 60);
}

TEST(CylinderConeTriangle, PairTableCellsAndTriangleColumn)
{
    const CollisionPairTable& table = collPairTable();
    EXPECT_EQ(table.pair[kCollKindCylinder][kCollKindTriangle], &collTestCylinderTriangle);
    EXPECT_EQ(table.pair[kCollKindCone][kCollKindTriangle], &collTestConeTriangle);
    EXPECT_EQ(table.pair[kCollKindCylinderFrame][kCollKindTriangle], &collTestCylinderFrameTriangle);
    EXPECT_EQ(table.pair[kCollKindConeFrame][kCollKindTriangle], &collTestConeFrameTriangle);
    EXPECT_EQ(table.triangleColumn[kCollKindCone], &collTestConeTriangle);
    // Through CollidePair: the cylinder on the floor.
    const CollCylinder shape = {P(0.5f, -0.1f, 0.5f), 1.0f, 1.0f};
    CollContact contacts[2]{};
    ASSERT_EQ(CollidePair(kCollKindCylinder, &shape, kCollKindTriangle, &kFloorTriangle, nullptr, kAllContactFields,
                          contacts, 2, nullptr),
              1);
    EXPECT_NEAR(contacts[0].depth, 0.1f, 1e-6f);
}

// Degenerate records (zero and tiny sizes, zero-area triangles, repeated corners) with rooms
// 0..4 between guard records: nothing written past the room, nothing NaN.
TEST(CylinderConeTriangle, DegenerateRecordsGiveFiniteContactsOrNone)
{
    test_support::RecordMaker maker(1355u);
    const struct {
        CollPairTest test;
        int32_t kindA;
    } cells[] = {
        {&collTestCylinderTriangle, kCollKindCylinder},
        {&collTestConeTriangle, kCollKindCone},
        {&collTestCylinderFrameTriangle, kCollKindCylinderFrame},
        {&collTestConeFrameTriangle, kCollKindConeFrame},
    };
    for (const auto& cell : cells)
        for (int round = 0; round < 500; ++round) {
            const test_support::ShapeRecord a = maker.Make(cell.kindA);
            const test_support::ShapeRecord b = maker.Make(kCollKindTriangle);
            const int32_t maximum = maker.Below(5);
            const uint32_t bits = uint32_t(maker.Below(16)) << 28;
            ContactProbe probe;
            const int32_t count =
                probe.Run(cell.test, a.data(), b.data(), nullptr, kAllContactFields | bits, maximum);
            ASSERT_GE(count, 0);
            ASSERT_LE(count, maximum > 0 ? 1 : 0);
            for (int32_t i = 0; i < count; ++i) {
                const CollContact& c = probe[i];
                EXPECT_TRUE(test_support::Finite(c.point)) << round;
                EXPECT_TRUE(test_support::Finite(c.normal)) << round;
                EXPECT_TRUE(std::isfinite(c.depth) && c.fraction == 0.0f) << round;
            }
            EXPECT_TRUE(probe.UntouchedFrom(count)) << round;
        }
}

} // namespace
