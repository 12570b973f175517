// The sphere row of the shape-pair table: spheres against points, segments, planes, boxes,
// cylinders, capsules and spheres, at rest and swept; the yes/no box test of the player and
// the AI; swept answers against the static tests sampled along the path; random records.

#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/sphere_tests.h"

#include "support/case_names.h"
#include "support/collision_records.h"
#include "support/collision_shapes.h"
#include "support/contact_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using test_support::BoxRecord;
using test_support::Capsule;
using test_support::CheckPairCase;
using test_support::ContactProbe;
using test_support::Cylinder;
using test_support::D;
using test_support::kAllContactFields;
using test_support::kNoMotion;
using test_support::kQuarterZ;
using test_support::NearXYZ;
using test_support::P;
using test_support::PairCase;
using test_support::PlaneRecord;
using test_support::ShapeRecord;
using test_support::Sphere;

constexpr float kRoot2 = 1.41421356f;
// The shapes below turned by kQuarterZ are laid so that either sense of it gives the same solid.

constexpr Quaternion kEighthY = {0.0f, 0.38268343f, 0.0f, 0.92387953f};

// The rim contact of a sphere 0.3 out and 0.3 past a cylinder's cap, radius 0.5.
const float kRimDepth = 0.5f - 0.3f * kRoot2;
// The capsule's top cap seen from (0, 3, 0.6): offset (0, -1, -0.6) to the top point.
const float kCapLength = std::sqrt(1.0f + 0.36f);

class SphereRowCells : public ::testing::TestWithParam<PairCase> {};

TEST_P(SphereRowCells, GiveTheirContacts)
{
    CheckPairCase(GetParam());
}

const PairCase kSphereRowCases[] = {
    // Sphere against sphere.
    {"sphere_same_centre", collTestSphereSphere, Sphere(P(0, 0, 0), 1), Sphere(P(0, 0, 0), 0.5f), false, kNoMotion,
     0, 1, 1, {{P(0, 0, 0), P(0, 0, 1), 0, 1.5f}}},
    {"sphere_overlapping", collTestSphereSphere, Sphere(P(0, 0, 0), 1), Sphere(P(1.5f, 0, 0), 1), false, kNoMotion,
     0, 2, 1, {{P(1, 0, 0), P(-1, 0, 0), 0, 0.5f}}},
    {"sphere_exactly_touching_at_rest", collTestSphereSphere, Sphere(P(0, 0, 0), 1), Sphere(P(2, 0, 0), 1), false,
     kNoMotion, 0, 2, 0, {}},
    {"sphere_swept_through_entry_then_exit", collTestSphereSphere, Sphere(P(-5, 0, 0), 1), Sphere(P(0, 0, 0), 1),
     true, D(10, 0, 0), 0, 2, 2, {{P(-1, 0, 0), P(-1, 0, 0), 0.3f, 0}, {P(1, 0, 0), P(-1, 0, 0), 0.7f, 0}}},
    {"sphere_swept_through_room_for_one", collTestSphereSphere, Sphere(P(-5, 0, 0), 1), Sphere(P(0, 0, 0), 1), true,
     D(10, 0, 0), 0, 1, 1, {{P(-1, 0, 0), P(-1, 0, 0), 0.3f, 0}}},
    // B of radius 2 and A of 1: B's own surface is two thirds of the way out from its centre.
    {"sphere_swept_into_larger_sphere", collTestSphereSphere, Sphere(P(0, 6, 0), 1), Sphere(P(0, 0, 0), 2), true,
     D(0, -4, 0), 0, 1, 1, {{P(0, 2, 0), P(0, 1, 0), 0.75f, 0}}},
    {"sphere_swept_falling_short", collTestSphereSphere, Sphere(P(-5, 0, 0), 1), Sphere(P(0, 0, 0), 1), true,
     D(2, 0, 0), 0, 2, 0, {}},
    {"sphere_swept_passing_by", collTestSphereSphere, Sphere(P(-5, 0, 0), 1), Sphere(P(0, 2.5f, 0), 1), true,
     D(10, 0, 0), 0, 2, 0, {}},
    // Sphere against plane (the plane y = 0, and z = 2).
    {"plane_resting_on_it", collTestSpherePlane, Sphere(P(0, 1, 0), 1), PlaneRecord(0, 1, 0, 0), false, kNoMotion, 0, 1,
     1, {{P(0, 0, 0), P(0, 1, 0), 0, 0}}},
    {"plane_sunk_into_it", collTestSpherePlane, Sphere(P(2, 0.5f, 1), 1), PlaneRecord(0, 1, 0, 0), false, kNoMotion, 0,
     1, 1, {{P(2, -0.5f, 1), P(0, 1, 0), 0, 0.5f}}},
    {"plane_above_at_rest", collTestSpherePlane, Sphere(P(0, 1.5f, 0), 1), PlaneRecord(0, 1, 0, 0), false, kNoMotion, 0,
     1, 0, {}},
    {"plane_falling_onto_it", collTestSpherePlane, Sphere(P(0, 3, 0), 1), PlaneRecord(0, 1, 0, 0), true, D(1, -4, 0), 0,
     1, 1, {{P(0.5f, 0, 0), P(0, 1, 0), 0.5f, 0}}},
    {"plane_falling_short", collTestSpherePlane, Sphere(P(0, 3, 0), 1), PlaneRecord(0, 1, 0, 0), true, D(0, -1, 0), 0,
     1, 0, {}},
    {"plane_moving_parallel", collTestSpherePlane, Sphere(P(0, 3, 0), 1), PlaneRecord(0, 1, 0, 0), true, D(4, 0, 0), 0,
     1, 0, {}},
    {"plane_moving_away", collTestSpherePlane, Sphere(P(0, 3, 0), 1), PlaneRecord(0, 1, 0, 0), true, D(0, 4, 0), 0, 1,
     0, {}},
    {"plane_offset_along_z", collTestSpherePlane, Sphere(P(0, 0, 5), 1), PlaneRecord(0, 0, 1, 2), true, D(0, 0, -4), 0,
     1, 1, {{P(0, 0, 2), P(0, 0, 1), 0.5f, 0}}},
    // Sphere against the box (-1, -1, -1)..(1, 1, 1), and centres inside other boxes.
    {"box_face", collTestSphereAABox, Sphere(P(2, 0, 0), 1.5f), BoxRecord(P(-1, -1, -1), P(1, 1, 1)), false, kNoMotion,
     0, 1, 1, {{P(1, 0, 0), P(1, 0, 0), 0, 0.5f}}},
    {"box_edge", collTestSphereAABox, Sphere(P(2, 2, 0), 1.5f), BoxRecord(P(-1, -1, -1), P(1, 1, 1)), false, kNoMotion,
     0, 1, 1, {{P(1, 1, 0), P(1 / kRoot2, 1 / kRoot2, 0), 0, 1.5f - kRoot2}}},
    {"box_near_edge_but_apart", collTestSphereAABox, Sphere(P(2, 2, 0), 1.2f), BoxRecord(P(-1, -1, -1), P(1, 1, 1)),
     false, kNoMotion, 0, 1, 0, {}},
    {"box_centre_inside_nearest_low_y", collTestSphereAABox, Sphere(P(1, 1, 3), 0.5f),
     BoxRecord(P(0, 0, 0), P(4, 4, 6)), false, kNoMotion, 0, 1, 1, {{P(1, 1, 3), P(0, -1, 0), 0, 1.5f}}},
    {"box_centre_midway_on_chosen_axis", collTestSphereAABox, Sphere(P(1, 1, 2), 0.5f),
     BoxRecord(P(0, 0, 0), P(2, 2, 4)), false, kNoMotion, 0, 1, 1, {{P(1, 1, 2), P(0, 1, 0), 0, 1.5f}}},
    {"box_centre_inside_nearest_low_z", collTestSphereAABox, Sphere(P(1.5f, 2, 0.8f), 0.5f),
     BoxRecord(P(0, 0, 0), P(4, 6, 2)), false, kNoMotion, 0, 1, 1, {{P(1.5f, 2, 0.8f), P(0, 0, -1), 0, 1.3f}}},
    {"box_swept_onto_face", collTestSphereAABox, Sphere(P(-5, 0, 0), 1), BoxRecord(P(-1, -1, -1), P(1, 1, 1)), true,
     D(10, 0, 0), 0, 1, 1, {{P(-1, 0, 0), P(-1, 0, 0), 0.3f, 0}}},
    {"box_swept_past", collTestSphereAABox, Sphere(P(-5, 3, 0), 1), BoxRecord(P(-1, -1, -1), P(1, 1, 1)), true,
     D(10, 0, 0), 0, 1, 0, {}},
    // A box turned a quarter about z: half extents 0.5 along x once turned.
    {"oriented_box_turned", collTestSphereOrientedBox, Sphere(P(1, 0, 0), 0.75f),
     ShapeRecord::Of(OrientedBox{P(0, 0, 0), kQuarterZ, D(2, 0.5f, 0.5f)}), false, kNoMotion, 0, 1, 1,
     {{P(0.5f, 0, 0), P(1, 0, 0), 0, 0.25f}}},
    {"oriented_box_swept", collTestSphereOrientedBox, Sphere(P(3, 0.2f, 0), 0.5f),
     ShapeRecord::Of(OrientedBox{P(0, 0, 0), kQuarterZ, D(2, 0.5f, 0.5f)}), true, D(-4, 0, 0), 0, 1, 1,
     {{P(0.5f, 0.2f, 0), P(1, 0, 0), 0.5f, 0}}},
    // Cylinder: base (0, 0, 0), radius 1, height 2.
    {"cylinder_side", collTestSphereCylinder, Sphere(P(1.5f, 1, 0), 1), Cylinder(P(0, 0, 0), 1, 2), false, kNoMotion,
     0, 1, 1, {{P(1, 1, 0), P(1, 0, 0), 0, 0.5f}}},
    {"cylinder_bottom_rim", collTestSphereCylinder, Sphere(P(1.3f, -0.3f, 0), 0.5f), Cylinder(P(0, 0, 0), 1, 2),
     false, kNoMotion, 0, 1, 1, {{P(1, 0, 0), P(1 / kRoot2, -1 / kRoot2, 0), 0, kRimDepth}}},
    {"cylinder_top_rim", collTestSphereCylinder, Sphere(P(0, 2.3f, 1.3f), 0.5f), Cylinder(P(0, 0, 0), 1, 2), false,
     kNoMotion, 0, 1, 1, {{P(0, 2, 1), P(0, 1 / kRoot2, 1 / kRoot2), 0, kRimDepth}}},
    {"cylinder_rim_apart", collTestSphereCylinder, Sphere(P(1.4f, -0.4f, 0), 0.5f), Cylinder(P(0, 0, 0), 1, 2),
     false, kNoMotion, 0, 1, 0, {}},
    {"cylinder_under_the_base", collTestSphereCylinder, Sphere(P(0.5f, -0.2f, 0), 0.5f), Cylinder(P(0, 0, 0), 1, 2),
     false, kNoMotion, 0, 1, 1, {{P(0.5f, 0, 0), P(0, -1, 0), 0, 0.3f}}},
    {"cylinder_over_the_top", collTestSphereCylinder, Sphere(P(0.2f, 2.4f, 0), 0.5f), Cylinder(P(0, 0, 0), 1, 2),
     false, kNoMotion, 0, 1, 1, {{P(0.2f, 2, 0), P(0, 1, 0), 0, 0.1f}}},
    {"cylinder_inside_out_the_side", collTestSphereCylinder, Sphere(P(0.8f, 1, 0), 0.5f), Cylinder(P(0, 0, 0), 1, 2),
     false, kNoMotion, 0, 1, 1, {{P(1, 1, 0), P(1, 0, 0), 0, 0.7f}}},
    {"cylinder_inside_out_the_bottom", collTestSphereCylinder, Sphere(P(0, 0.3f, 0), 0.5f),
     Cylinder(P(0, 0, 0), 1, 2), false, kNoMotion, 0, 1, 1, {{P(0, 0, 0), P(0, -1, 0), 0, 0.8f}}},
    {"cylinder_inside_out_the_top", collTestSphereCylinder, Sphere(P(0, 1.8f, 0), 0.5f), Cylinder(P(0, 0, 0), 1, 2),
     false, kNoMotion, 0, 1, 1, {{P(0, 2, 0), P(0, 1, 0), 0, 0.7f}}},
    {"cylinder_inside_three_way_tie_goes_to_top", collTestSphereCylinder, Sphere(P(0, 1, 0), 0.5f),
     Cylinder(P(0, 0, 0), 1, 2), false, kNoMotion, 0, 1, 1, {{P(0, 2, 0), P(0, 1, 0), 0, 1.5f}}},
    {"cylinder_inside_on_the_axis_out_the_side", collTestSphereCylinder, Sphere(P(0, 2, 0), 0.5f),
     Cylinder(P(0, 0, 0), 0.5f, 4), false, kNoMotion, 0, 1, 1, {{P(0, 2, 0), P(0, 0, 1), 0, 1}}},
    // Static only: the sphere is tested where it starts.
    {"cylinder_moving_is_tested_at_the_start", collTestSphereCylinder, Sphere(P(3, 1, 0), 1),
     Cylinder(P(0, 0, 0), 1, 2), true, D(-3, 0, 0), 0, 1, 0, {}},
    {"cylinder_frame_turned", collTestSphereCylinderFrame, Sphere(P(0, 1.5f, 0), 1),
     ShapeRecord::Of(CollCylinderFrame{P(0, 0, 0), kQuarterZ, 1, 2}), false, kNoMotion, 0, 1, 1,
     {{P(0, 1, 0), P(0, 1, 0), 0, 0.5f}}},
    // Capsule: base (0, 0, 0), radius 0.5, height 2.
    {"capsule_side", collTestSphereCapsule, Sphere(P(1, 1, 0), 1), Capsule(P(0, 0, 0), 0.5f, 2), false, kNoMotion, 0,
     1, 1, {{P(0, 1, 0), P(1, 0, 0), 0, 0.5f}}},
    {"capsule_top_cap", collTestSphereCapsule, Sphere(P(0, 3, 0.6f), 1), Capsule(P(0, 0, 0), 0.5f, 2), false,
     kNoMotion, 0, 1, 1,
     {{P(0, 3 - 1 / kCapLength, 0.6f - 0.6f / kCapLength), P(0, 1 / kCapLength, 0.6f / kCapLength), 0,
       1.5f - kCapLength}}},
    {"capsule_under_the_base", collTestSphereCapsule, Sphere(P(0, -1, 0), 0.8f), Capsule(P(0, 0, 0), 0.5f, 2), false,
     kNoMotion, 0, 1, 1, {{P(0, -0.2f, 0), P(0, -1, 0), 0, 0.3f}}},
    {"capsule_centre_on_the_axis", collTestSphereCapsule, Sphere(P(0, 1, 0), 0.3f), Capsule(P(0, 0, 0), 0.5f, 2),
     false, kNoMotion, 0, 1, 1, {{P(0, 1, 0), P(0, -1, 0), 0, 0.8f}}},
    {"capsule_apart", collTestSphereCapsule, Sphere(P(1.6f, 1, 0), 1), Capsule(P(0, 0, 0), 0.5f, 2), false,
     kNoMotion, 0, 1, 0, {}},
    {"capsule_swept_reports_one", collTestSphereCapsule, Sphere(P(3, 1, 0), 0.5f), Capsule(P(0, 0, 0), 0.5f, 2),
     true, D(-4, 0, 0), 0, 2, 1, {{P(0.5f, 1, 0), P(1, 0, 0), 0.5f, 0}}},
    {"capsule_frame_turned", collTestSphereCapsuleFrame, Sphere(P(0, 1, 0), 1),
     ShapeRecord::Of(CollCapsuleFrame{P(0, 0, 0), kQuarterZ, 0.5f, 2}), false, kNoMotion, 0, 1, 1,
     {{P(0, 0, 0), P(0, 1, 0), 0, 0.5f}}},
    // Role swaps: the partner stands still, the sphere moves onto it.
    {"point_met_by_moving_sphere", collTestSpherePoint, Sphere(P(-3, 0, 0), 1), ShapeRecord::Of(CollPoint{P(0, 0, 0)}),
     true, D(4, 0, 0), 0, 1, 1, {{P(0, 0, 0), P(-1, 0, 0), 0.5f, 0}}},
    {"segment_met_by_falling_sphere", collTestSphereSegment, Sphere(P(0, 3, 0), 1),
     ShapeRecord::Of(CollSegment{P(-2, 0, 0), P(2, 0, 0)}), true, D(0, -4, 0), 0, 1, 1,
     {{P(0, 0, 0), P(0, 1, 0), 0.5f, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SphereRowCells, ::testing::ValuesIn(kSphereRowCases),
                         test_support::CaseNameFrom(&PairCase::name));

// The player's and the AI's question: no displacement, flags 0, a box turned an eighth about
// y (its corners reach sqrt 2 along x and z). Nothing but the answer is written.
struct YesNoCase {
    const char* name;
    Vector3 centre;
    float radius;
    bool touching;
};
void PrintTo(const YesNoCase& c, std::ostream* os)
{
    *os << c.name;
}
class SphereOrientedBoxYesNo : public ::testing::TestWithParam<YesNoCase> {};

TEST_P(SphereOrientedBoxYesNo, AnswersWithoutWritingTheContact)
{
    const YesNoCase& c = GetParam();
    const CollSphere sphere = {c.centre, c.radius};
    const OrientedBox box = {P(0, 0, 0), kEighthY, D(1, 1, 1)};
    ContactProbe probe;
    EXPECT_EQ(probe.Run(collTestSphereOrientedBox, &sphere, &box, nullptr, 0, 4), c.touching ? 1 : 0);
    EXPECT_EQ(probe[0].contactFlags, 0u);
    EXPECT_TRUE(probe.FieldUntouched(0, &CollContact::point));
    EXPECT_TRUE(probe.FieldUntouched(0, &CollContact::normal));
    EXPECT_TRUE(probe.FieldUntouched(0, &CollContact::depth));
    EXPECT_TRUE(probe.FieldUntouched(0, &CollContact::fraction));
    EXPECT_TRUE(probe.UntouchedFrom(1));
}

const YesNoCase kYesNoCases[] = {
    {"reaching_the_corner", P(1.8f, 0, 0), 0.5f, true},
    {"short_of_the_corner", P(2.0f, 0, 0), 0.5f, false},
    {"reaching_the_face", P(1.0f, 0.3f, 1.0f), 0.5f, true},
    {"short_of_the_face", P(1.2f, 0.3f, 1.2f), 0.5f, false},
    {"centre_inside", P(0.2f, -0.4f, 0.1f), 0.1f, true},
    {"above_the_top", P(0, 1.6f, 0), 0.5f, false},
    {"grazing_the_top", P(0.3f, 1.4f, 0), 0.5f, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, SphereOrientedBoxYesNo, ::testing::ValuesIn(kYesNoCases),
                         test_support::CaseNameFrom(&YesNoCase::name));

// The static box test with flags 0 answers without writing, also with the centre inside.
TEST(SphereAABoxStatic, FlagsZeroWriteOnlyTheContactFlags)
{
    const AABox box = {P(-1, -1, -1), P(1, 1, 1)};
    for (const CollSphere sphere : {CollSphere{P(0, 0, 0), 0.5f}, CollSphere{P(1.2f, 0, 0), 0.5f}}) {
        ContactProbe probe;
        EXPECT_EQ(probe.Run(collTestSphereAABoxStatic, &sphere, &box, nullptr, 0, 1), 1);
        EXPECT_EQ(probe[0].contactFlags, 0u);
        EXPECT_TRUE(probe.FieldUntouched(0, &CollContact::point));
        EXPECT_TRUE(probe.FieldUntouched(0, &CollContact::normal));
        EXPECT_TRUE(probe.FieldUntouched(0, &CollContact::depth));
        EXPECT_TRUE(probe.UntouchedFrom(1));
    }
}

// The plane contact's normal is the plane record whole: its fourth float is the distance.
TEST(SpherePlane, NormalCarriesThePlaneDistance)
{
    const CollSphere sphere = {P(0, 0, 2.5f), 1};
    const CollPlane plane = {{0, 0, 1}, 2};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestSpherePlane, &sphere, &plane, nullptr, kAllContactFields, 1), 1);
    EXPECT_EQ(probe[0].normal.w, 2.0f);
    EXPECT_NEAR(probe[0].depth, 0.5f, 1e-6f);
}

// Without the fraction flag, the two crossings of a sphere swept through another come in the
// segment test's order; with it, entry first. Either way both oppose the motion.
TEST(SphereSphere, CrossingOrderFollowsTheFractionFlag)
{
    const CollSphere a = {P(-5, 0, 0), 1};
    const CollSphere b = {P(0, 0, 0), 1};
    const Vector3 d = D(10, 0, 0);
    ContactProbe ordered;
    ASSERT_EQ(ordered.Run(collTestSphereSphere, &a, &b, &d, kCollPairPoint | kCollPairNormal | kCollPairFraction, 2),
              2);
    EXPECT_LT(ordered[0].fraction, ordered[1].fraction);
    ContactProbe unordered;
    ASSERT_EQ(unordered.Run(collTestSphereSphere, &a, &b, &d, kCollPairPoint | kCollPairNormal, 2), 2);
    EXPECT_TRUE(unordered.FieldUntouched(0, &CollContact::fraction));
    for (int i = 0; i < 2; ++i) {
        EXPECT_LT(unordered[i].normal.x, 0.0f);
        EXPECT_NEAR(std::fabs(unordered[i].point.x), 1.0f, 1e-5f);
    }
    // Unordered, the segment test's order stands: the far crossing (the exit) first.
    EXPECT_TRUE(NearXYZ(unordered[0].point, ordered[1].point, 1e-5f));
    EXPECT_TRUE(NearXYZ(unordered[1].point, ordered[0].point, 1e-5f));
}

// A sphere below the degenerate radius is a point: against a point the point-point test, and a
// point-sized B makes the sphere-point test.
TEST(SphereSphere, DegenerateRadiiAnswerAsPoints)
{
    struct Case {
        const char* name;
        CollSphere a, b;
        bool swept;
        int expected;
    } cases[] = {
        {"two_points_together", {P(1, 1, 1), 0}, {P(1, 1, 1), 0.000001f}, false, 1},
        {"two_points_apart", {P(1, 1, 1), 0}, {P(1, 2, 1), 0}, false, 0},
        {"point_b_inside_a", {P(0, 0, 0), 1}, {P(0.5f, 0, 0), 0}, false, 1},
        {"point_b_passed_through_by_a", {P(-3, 0, 0), 1}, {P(0, 0, 0), 0}, true, 2},
        {"point_a_inside_b", {P(0.2f, 0, 0), 0}, {P(0, 0, 0), 1}, false, 1},
    };
    const Vector3 d = D(5, 0, 0);
    for (const Case& c : cases) {
        ContactProbe sphere;
        const int32_t count =
            sphere.Run(collTestSphereSphere, &c.a, &c.b, c.swept ? &d : nullptr, kAllContactFields, 2);
        EXPECT_EQ(count, c.expected) << c.name;
        if (c.b.radius >= kCollDegenerateExtent)
            continue;
        const CollPoint pb = {c.b.centre};
        const CollPoint pa = {c.a.centre};
        ContactProbe inner;
        const int32_t innerCount =
            c.a.radius < kCollDegenerateExtent
                ? inner.Run(collTestPointPoint, &pa, &pb, c.swept ? &d : nullptr, kAllContactFields, 2)
                : inner.Run(collTestSpherePoint, &c.a, &pb, c.swept ? &d : nullptr, kAllContactFields, 2);
        ASSERT_EQ(count, innerCount) << c.name;
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_TRUE(NearXYZ(sphere[i].point, inner[i].point, 0)) << c.name;
            EXPECT_TRUE(NearXYZ(sphere[i].normal, inner[i].normal, 0)) << c.name;
            EXPECT_EQ(sphere[i].depth, inner[i].depth) << c.name;
        }
    }
}

TEST(SphereBounds, BoxOfTheSphereGrownByTheDisplacement)
{
    const CollSphere sphere = {P(1, 2, 3), 0.5f};
    AABox box;
    ASSERT_EQ(CollShapeBounds(kCollKindSphere, &sphere, &box), 1);
    EXPECT_TRUE(NearXYZ(box.min, P(0.5f, 1.5f, 2.5f), 0));
    EXPECT_TRUE(NearXYZ(box.max, P(1.5f, 2.5f, 3.5f), 0));
    const Vector3 d = D(2, -1, 0);
    ASSERT_EQ(CollShapeSweptBounds(kCollKindSphere, &sphere, &box, &d), 1);
    EXPECT_TRUE(NearXYZ(box.min, P(0.5f, 0.5f, 2.5f), 0));
    EXPECT_TRUE(NearXYZ(box.max, P(3.5f, 2.5f, 3.5f), 0));
}

// A swept sphere's earliest contact agrees with the static test sampled along its path: first
// touching within a sample or so of the reported fraction, never touching when none is
// reported. (The cylinder is static only and is left out; the box's faces and edges come in
// the order the box procedure visits them, so the earliest is looked for.)
bool SphereTouchesAt(int32_t column, const CollSphere& a, const ShapeRecord& b, const Vector3& d, float t)
{
    CollSphere moved = a;
    moved.centre.x += t * d.x;
    moved.centre.y += t * d.y;
    moved.centre.z += t * d.z;
    CollContact contacts[4];
    return CollidePair(kCollKindSphere, &moved, column, b.data(), nullptr, 0, contacts, 4, nullptr) > 0;
}

TEST(SphereRowSweep, SweptContactsMatchTheStaticTestAlongThePath)
{
    const int32_t columns[] = {kCollKindPlane,  kCollKindAABox,   kCollKindOrientedBox, kCollKindSphere,
                               kCollKindCapsule, kCollKindCapsuleFrame};
    constexpr int kSamples = 2000;
    std::mt19937 random(91);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    int hits = 0, misses = 0;
    for (int32_t column : columns) {
        for (int round = 0; round < 60; ++round) {
            const ShapeRecord b = test_support::SolidNearOrigin(column, random);
            const CollSphere a = {{value(-4, 4), value(-4, 4), value(-4, 4), 1}, value(0.1f, 1.0f)};
            const Vector3 target = {value(-2, 2), value(-2, 2), value(-2, 2), 0};
            const float reach = value(0.3f, 2.0f);
            const Vector3 d = {(target.x - a.centre.x) * reach, (target.y - a.centre.y) * reach,
                               (target.z - a.centre.z) * reach, 0};
            if (SphereTouchesAt(column, a, b, d, 0.0f))
                continue;
            CollContact contacts[4];
            const int32_t count = CollidePair(kCollKindSphere, &a, column, b.data(), &d,
                                              kCollPairFraction | kCollPairPoint | kCollPairNormal, contacts, 4,
                                              nullptr);
            int first = -1;
            for (int k = 1; k <= kSamples && first < 0; ++k)
                if (SphereTouchesAt(column, a, b, d, float(k) / kSamples))
                    first = k;
            if (count == 0) {
                EXPECT_EQ(first, -1) << column << " round " << round;
                ++misses;
                continue;
            }
            ++hits;
            float reported = contacts[0].fraction;
            for (int32_t i = 1; i < count; ++i)
                reported = std::fmin(reported, contacts[i].fraction);
            ASSERT_GE(first, 0) << column << " round " << round << " fraction " << reported;
            EXPECT_NEAR(float(first) / kSamples, reported, 2.5f / kSamples) << column << " round " << round;
        }
    }
    EXPECT_GT(hits, 80);
    EXPECT_GT(misses, 60);
}

// Random and degenerate records, displacements, flags and maxima through every cell of the
// row: counts within the room, nothing written past it, nothing non-finite.
TEST(SphereRowFuzz, EveryCellStaysInsideTheRoomAndFinite)
{
    const int32_t columns[] = {0, 1, 3, 6, 7, 8, 9, 10, 11, 12};
    int touching = 0;
    for (uint32_t seed : {21u, 22u, 23u}) {
        test_support::RecordMaker make(seed);
        for (int round = 0; round < 60; ++round)
            for (int32_t column : columns) {
                const ShapeRecord a = make.Make(kCollKindSphere);
                const ShapeRecord b = make.Make(column);
                const int32_t maximum = make.Below(5);
                Vector3 d = {make.Value(), make.Value(), make.Value(), 0};
                if (make.Below(4) == 0)
                    d = {0, 0, 0, 0};
                if (make.Below(8) == 0)
                    d = {1e7f, -3e6f, 2e7f, 0};
                const bool swept = make.Below(3) != 0;
                const uint32_t flags =
                    (kAllContactFields & uint32_t(make.Below(32))) | (make.Below(4) == 0 ? kCollPairRawNormal : 0u);
                ContactProbe probe;
                const int32_t count = probe.Run(collPairTable().pair[kCollKindSphere][column], a.data(), b.data(),
                                                swept ? &d : nullptr, flags | kAllContactFields, maximum);
                ASSERT_GE(count, 0);
                ASSERT_LE(count, maximum);
                ASSERT_TRUE(probe.UntouchedFrom(maximum)) << column << " seed " << seed;
                for (int32_t i = 0; i < count; ++i) {
                    const CollContact& c = probe[i];
                    EXPECT_TRUE(std::isfinite(c.fraction) && std::isfinite(c.depth) &&
                                test_support::Finite(c.point) && test_support::Finite(c.normal))
                        << column << " seed " << seed << " round " << round;
                }
                touching += count > 0;
            }
    }
    EXPECT_GT(touching, 100);
}

} // namespace
