// The triangle row: role swaps with their feature codes, the triangle against a plane and the
// plane against a triangle, the triangle's bounds, and the operations other rows use.

#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/triangle_tests.h"

#include "support/case_names.h"
#include "support/collision_shapes.h"
#include "support/collision_records.h"
#include "support/contact_probe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::CheckPairCase;
using test_support::ContactProbe;
using test_support::D;
using test_support::kAllContactFields;
using test_support::kNoMotion;
using test_support::NearXYZ;
using test_support::P;
using test_support::PairCase;
using test_support::ShapeRecord;

CollTriangle TriFacing(Vector3 a, Vector3 b, Vector3 c, Vector3 n = {0, 0, 1, 0})
{
    return {{a, b, c}, n};
}
// (0, 0, 0), (2, 0, 0), (0, 2, 0): normal +z.
const CollTriangle kZFloor = TriFacing(P(0, 0, 0), P(2, 0, 0), P(0, 2, 0));
const ShapeRecord kGround = ShapeRecord::Of(CollPlane{{0, 1, 0}, 0});

class TriangleRowCells : public ::testing::TestWithParam<PairCase> {};

TEST_P(TriangleRowCells, GiveTheirContacts)
{
    CheckPairCase(GetParam());
}

const PairCase kTriangleRowCases[] = {
    // Against the ground plane y = 0.
    {"plane_wholly_behind_three_corners", collTestTrianglePlane,
     ShapeRecord::Of(TriFacing(P(0, -1, 0), P(1, -2, 0), P(0, -3, 1))), kGround, false, kNoMotion, 0, 3, 3,
     {{P(0, -1, 0), P(0, 1, 0), 0, 1}, {P(1, -2, 0), P(0, 1, 0), 0, 2}, {P(0, -3, 1), P(0, 1, 0), 0, 3}}},
    {"plane_wholly_behind_room_for_two", collTestTrianglePlane,
     ShapeRecord::Of(TriFacing(P(0, -1, 0), P(1, -2, 0), P(0, -3, 1))), kGround, false, kNoMotion, 0, 2, 2,
     {{P(0, -1, 0), P(0, 1, 0), 0, 1}, {P(1, -2, 0), P(0, 1, 0), 0, 2}}},
    {"plane_one_corner_behind", collTestTrianglePlane,
     ShapeRecord::Of(TriFacing(P(0, 1, 0), P(1, -0.5f, 0), P(0, 2, 1))), kGround, true, D(0, -5, 0), 0, 3, 1,
     {{P(1, -0.5f, 0), P(0, 1, 0), 0, 0.5f}}},
    {"plane_lowest_corner_arrives", collTestTrianglePlane,
     ShapeRecord::Of(TriFacing(P(0, 2, 0), P(1, 1, 0), P(0, 3, 1))), kGround, true, D(0, -2, 0), 0, 3, 1,
     {{P(1, 0, 0), P(0, 1, 0), 0.5f, 0}}},
    {"plane_equal_lowest_corners_later_wins", collTestTrianglePlane,
     ShapeRecord::Of(TriFacing(P(0, 1, 0), P(1, 2, 0), P(0, 1, 1))), kGround, true, D(0, -2, 0), 0, 3, 1,
     {{P(0, 0, 1), P(0, 1, 0), 0.5f, 0}}},
    {"plane_moving_away", collTestTrianglePlane, ShapeRecord::Of(TriFacing(P(0, 2, 0), P(1, 1, 0), P(0, 3, 1))),
     kGround, true, D(0, 2, 0), 0, 3, 0, {}},
    {"plane_falling_short", collTestTrianglePlane, ShapeRecord::Of(TriFacing(P(0, 2, 0), P(1, 1, 0), P(0, 3, 1))),
     kGround, true, D(0, -0.5f, 0), 0, 3, 0, {}},
    // Role swaps: the triangle is the one that moves.
    {"sphere_resting_on_the_face", collTestTriangleSphere, ShapeRecord::Of(kZFloor),
     ShapeRecord::Of(CollSphere{P(0.5f, 0.5f, 0.3f), 0.5f}), false, kNoMotion, 0, 1, 1,
     {{P(0.5f, 0.5f, 0), P(0, 0, -1), 0, 0.2f}}},
    {"sphere_met_by_falling_triangle", collTestTriangleSphere, ShapeRecord::Of(kZFloor),
     ShapeRecord::Of(CollSphere{P(0.5f, 0.5f, -1), 0.5f}), true, D(0, 0, -3), 0, 1, 1,
     {{P(0.5f, 0.5f, -0.5f), P(0, 0, 1), 1.0f / 6, 0}}},
    {"point_met_by_falling_triangle", collTestTrianglePoint, ShapeRecord::Of(kZFloor),
     ShapeRecord::Of(CollPoint{P(0.5f, 0.5f, -1)}), true, D(0, 0, -2), 0, 1, 1,
     {{P(0.5f, 0.5f, -1), P(0, 0, 1), 0.5f, 0}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, TriangleRowCells, ::testing::ValuesIn(kTriangleRowCases),
                         test_support::CaseNameFrom(&PairCase::name));

// A swapped contact carries the triangle's feature in featureA and the partner's code 8 in
// featureB; a point-sized sphere answers as the point.
TEST(TriangleRowSwaps, FeatureCodesMoveToTheTriangleSide)
{
    const CollSphere sphere = {P(0.5f, 0.5f, 0.3f), 0.5f};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestTriangleSphere, &kZFloor, &sphere, nullptr, kAllContactFields, 2), 1);
    EXPECT_EQ(probe[0].featureA, kCollFeatureFace);
    EXPECT_EQ(probe[0].featureB, kCollFeatureSwappedPartner);

    const CollSphere dot = {P(0.5f, 0.5f, -1), 0};
    const CollPoint point = {dot.centre};
    const Vector3 d = D(0, 0, -2);
    ContactProbe asSphere, asPoint;
    const int32_t count = asSphere.Run(collTestTriangleSphere, &kZFloor, &dot, &d, kAllContactFields, 2);
    ASSERT_EQ(count, asPoint.Run(collTestTrianglePoint, &kZFloor, &point, &d, kAllContactFields, 2));
    ASSERT_EQ(count, 1);
    EXPECT_TRUE(NearXYZ(asSphere[0].point, asPoint[0].point, 0));
    EXPECT_TRUE(NearXYZ(asSphere[0].normal, asPoint[0].normal, 0));
    EXPECT_EQ(asSphere[0].fraction, asPoint[0].fraction);
    EXPECT_EQ(asSphere[0].featureA, asPoint[0].featureA);
    EXPECT_EQ(asSphere[0].featureB, kCollFeatureSwappedPartner);
}

// The plane as shape A: the normal turns round and the codes go the other way.
TEST(PlaneTriangle, SwapsTheTrianglePlaneTest)
{
    const CollPlane ground = {{0, 1, 0}, 0};
    const CollTriangle t = TriFacing(P(0, 1, 0), P(1, -0.5f, 0), P(0, 2, 1));
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestPlaneTriangle, &ground, &t, nullptr, kAllContactFields, 3), 1);
    EXPECT_TRUE(NearXYZ(probe[0].normal, P(0, -1, 0), 0));
    EXPECT_NEAR(probe[0].depth, 0.5f, 1e-6f);
    EXPECT_EQ(probe[0].featureA, kCollFeatureSwappedPartner);
    EXPECT_EQ(probe[0].featureB, kCollFeatureNone);
}

TEST(TriangleBounds, BoxOfTheCornersGrownByTheDisplacement)
{
    const CollTriangle t = TriFacing(P(1, 5, -2), P(3, 0, 4), P(-1, 2, 0));
    AABox box;
    ASSERT_EQ(CollShapeBounds(kCollKindTriangle, &t, &box), 1);
    EXPECT_TRUE(NearXYZ(box.min, P(-1, 0, -2), 0));
    EXPECT_TRUE(NearXYZ(box.max, P(3, 5, 4), 0));
    const Vector3 d = D(1, -2, 0);
    ASSERT_EQ(CollShapeSweptBounds(kCollKindTriangle, &t, &box, &d), 1);
    EXPECT_TRUE(NearXYZ(box.min, P(-1, -2, -2), 0));
    EXPECT_TRUE(NearXYZ(box.max, P(4, 5, 4), 0));
    float lo, hi;
    collTriangleProjectInterval(&lo, &hi, t, D(1, 0, 0));
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 3.0f);
    collTriangleProjectInterval(&lo, &hi, t, D(0, 0.5f, 0.5f));
    EXPECT_EQ(lo, 1.0f);   // (-1, 2, 0)
    EXPECT_EQ(hi, 2.0f);   // (3, 0, 4)
}

// Corners of projections p0, p1, p2 along x: the winner and the ties' rule.
struct SupportCase {
    const char* name;
    float p[3];
    int expected;
};
void PrintTo(const SupportCase& c, std::ostream* os)
{
    *os << c.name;
}
class TriangleSupportVertex : public ::testing::TestWithParam<SupportCase> {};

TEST_P(TriangleSupportVertex, PicksTheFarthestCorner)
{
    const SupportCase& c = GetParam();
    const CollTriangle t = TriFacing(P(c.p[0], 0, 0), P(c.p[1], 1, 0), P(c.p[2], 0, 1));
    Vector3 vertex;
    EXPECT_EQ(collTriangleSupportVertex(&vertex, D(1, 0, 0), t), c.expected);
    EXPECT_TRUE(NearXYZ(vertex, t.vertex[c.expected], 0));
}

const SupportCase kSupportCases[] = {
    {"corner_0", {3, 1, 2}, 0},           {"corner_2_over_0", {3, 1, 4}, 2}, {"corner_1", {1, 3, 2}, 1},
    {"corner_2_over_1", {1, 3, 5}, 2},    {"tie_1_over_0", {2, 2, 1}, 1},    {"tie_1_over_2", {1, 2, 2}, 1},
    {"tie_0_over_2", {2, 1, 2}, 0},       {"three_way_tie_to_1", {2, 2, 2}, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, TriangleSupportVertex, ::testing::ValuesIn(kSupportCases),
                         test_support::CaseNameFrom(&SupportCase::name));

TEST(TriangleComputeNormal, CrossOfTheEdgesNormalisedKeepingTheFourthFloat)
{
    CollTriangle t = TriFacing(P(0, 0, 0), P(2, 0, 0), P(0, 2, 0), {5, 5, 5, 7});
    collTriangleComputeNormal(&t);
    EXPECT_TRUE(NearXYZ(t.normal, P(0, 0, 1), 1e-6f));
    EXPECT_EQ(t.normal.w, 7.0f);
    CollTriangle u = TriFacing(P(0, 0, 0), P(0, 0, 3), P(3, 0, 3));
    collTriangleComputeNormal(&u);
    EXPECT_TRUE(NearXYZ(u.normal, P(0, 1, 0), 1e-6f));
}

// Closest points: the foot inside, else the one edge the coefficients pick.
struct TriangleClosestCase {
    const char* name;
    CollTriangle triangle;
    Vector3 point, expected;
};
void PrintTo(const TriangleClosestCase& c, std::ostream* os)
{
    *os << c.name;
}
class TriangleClosestPoint : public ::testing::TestWithParam<TriangleClosestCase> {};

TEST_P(TriangleClosestPoint, IsTheNearestPointOfTheTriangle)
{
    const TriangleClosestCase& c = GetParam();
    Vector3 p = c.point;
    collTriangleClosestPoint(c.triangle, &p);
    EXPECT_TRUE(NearXYZ(p, c.expected, 1e-5f));
}

const TriangleClosestCase kTriangleClosestCases[] = {
    {"foot_above_the_middle", kZFloor, P(0.5f, 0.5f, 3), P(0.5f, 0.5f, 0)},
    {"beyond_edge_01", kZFloor, P(1, -1, 1), P(1, 0, 0)},
    {"beyond_edge_12", kZFloor, P(2, 2, 0), P(1, 1, 0)},
    // Both coefficients negative: the edge from vertex 0 towards vertex 2, not vertex 0 itself.
    {"beyond_corner_0_takes_edge_02", TriFacing(P(0, 0, 0), P(2, 0, 0), P(-1, 2, 0)), P(-1.5f, -0.5f, 0),
     P(-0.1f, 0.2f, 0)},
    // Edges exchanged for the elimination (normal -z): the first edge is vertex 0 to vertex 2.
    {"exchanged_edges", TriFacing(P(0, 0, 0), P(0, 2, 0), P(2, 0, 0), {0, 0, -1, 0}), P(1, -1, 0), P(1, 0, 0)},
};
INSTANTIATE_TEST_SUITE_P(Cases, TriangleClosestPoint, ::testing::ValuesIn(kTriangleClosestCases),
                         test_support::CaseNameFrom(&TriangleClosestCase::name));

// Random and degenerate records through the row's cells: counts within the room, nothing
// written past it, finite fields.
TEST(TriangleRowFuzz, EveryCellStaysInsideTheRoomAndFinite)
{
    const int32_t columns[] = {kCollKindPoint, kCollKindSegment, kCollKindPlane, kCollKindSphere};
    int touching = 0;
    for (uint32_t seed : {41u, 42u}) {
        test_support::RecordMaker make(seed);
        for (int round = 0; round < 120; ++round)
            for (int32_t column : columns) {
                const ShapeRecord a = make.Make(kCollKindTriangle);
                const ShapeRecord b = make.Make(column);
                const int32_t maximum = make.Below(5);
                Vector3 d = {make.Value(), make.Value(), make.Value(), 0};
                if (make.Below(8) == 0)
                    d = {2e7f, -1e7f, 3e6f, 0};
                const bool swept = make.Below(3) != 0;
                ContactProbe probe;
                const int32_t count = probe.Run(collPairTable().pair[kCollKindTriangle][column], a.data(), b.data(),
                                                swept ? &d : nullptr, kAllContactFields, maximum);
                ASSERT_GE(count, 0);
                ASSERT_LE(count, maximum);
                ASSERT_TRUE(probe.UntouchedFrom(maximum)) << column << " seed " << seed;
                for (int32_t i = 0; i < count; ++i) {
                    const CollContact& c = probe[i];
                    EXPECT_TRUE(std::isfinite(c.fraction) && std::isfinite(c.depth) &&
                                test_support::Finite(c.point) && test_support::Finite(c.normal))
                        << column << " seed " << seed << " round " << round;
                    if (column != kCollKindPlane) {
                        EXPECT_EQ(c.featureB, uint16_t(kCollFeatureSwappedPartner));
                    }
                }
                touching += count > 0;
            }
    }
    EXPECT_GT(touching, 50);
}

} // namespace
