// The point against every kind of fixed form: static contacts, the inverted mode and the
// crossing sweep.

#include "engine/collision/cylinder_cells.h"
#include "engine/collision/point_segment_tests.h"

#include "support/case_names.h"
#include "support/collision_shapes.h"
#include "support/contact_probe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::BoxRecord;
using test_support::Capsule;
using test_support::CheckPairCase;
using test_support::ContactProbe;
using test_support::Cylinder;
using test_support::kNoMotion;
using test_support::kQuarterZ;
using test_support::P;
using test_support::PairCase;
using test_support::PlaneRecord;
using test_support::Point;
using test_support::Segment;
using test_support::ShapeRecord;
using test_support::Sphere;
using test_support::TriangleRecord;

constexpr uint32_t kInverted = kCollInvertedShape;

class PointProbeCells : public ::testing::TestWithParam<PairCase> {};

TEST_P(PointProbeCells, GiveTheirContacts)
{
    CheckPairCase(GetParam());
}

const PairCase kPointCases[] = {
    // Plane y = 0.
    {"plane_point_on_it", collTestPointPlane, Point(3, 0, 1), PlaneRecord(0, 1, 0, 0), false, kNoMotion, 0, 1, 1,
     {{P(3, 0, 1), P(0, 1, 0), 0, 0}}},
    {"plane_point_behind", collTestPointPlane, Point(3, -2, 1), PlaneRecord(0, 1, 0, 0), false, kNoMotion, 0, 1, 1,
     {{P(3, -2, 1), P(0, 1, 0), 0, 2}}},
    {"plane_sheet_point_on_it", collTestPointPlane, Point(3, 0, 1), PlaneRecord(0, 1, 0, 0), false, kNoMotion,
     kCollSheetPlane, 1, 0, {}},
    {"plane_arrival", collTestPointPlane, Point(0, 1, 0), PlaneRecord(0, 1, 0, 0), true, {2, -2, 0, 0}, 0, 1, 1,
     {{P(1, 0, 0), P(0, 1, 0), 0.5f, 0}}},
    {"plane_arrival_at_the_end_of_the_step", collTestPointPlane, Point(0, 1, 0), PlaneRecord(0, 1, 0, 0), true,
     {0, -1, 0, 0}, 0, 1, 1, {{P(0, 0, 0), P(0, 1, 0), 1, 0}}},
    {"plane_stopping_short", collTestPointPlane, Point(0, 1, 0), PlaneRecord(0, 1, 0, 0), true, {0, -0.5f, 0, 0}, 0, 1,
     0, {}},
    {"plane_moving_away", collTestPointPlane, Point(0, 1, 0), PlaneRecord(0, 1, 0, 0), true, {0, 2, 0, 0}, 0, 1, 0, {}},
    {"plane_sheet_crossed_downwards", collTestPointPlane, Point(0, 1, 0), PlaneRecord(0, 1, 0, 0), true, {0, -2, 0, 0},
     kCollSheetPlane, 1, 1, {{P(0, 0, 0), P(0, 1, 0), 0.5f, 0}}},
    {"plane_sheet_crossed_upwards", collTestPointPlane, Point(0, -1, 0), PlaneRecord(0, 1, 0, 0), true, {0, 2, 0, 0},
     kCollSheetPlane, 1, 1, {{P(0, 0, 0), P(0, -1, 0), 0.5f, 0}}},
    {"plane_sheet_not_crossed", collTestPointPlane, Point(0, -1, 0), PlaneRecord(0, 1, 0, 0), true, {0, -2, 0, 0},
     kCollSheetPlane, 1, 0, {}},

    // Point.
    {"point_equal", collTestPointPoint, Point(1, 2, 3), Point(1, 2, 3), false, kNoMotion, 0, 1, 1,
     {{P(1, 2, 3), P(0, 0, 1), 0, 0}}},
    {"point_apart", collTestPointPoint, Point(1, 2, 3), Point(1, 2, 3.5f), false, kNoMotion, 0, 1, 0, {}},
    {"point_on_the_path", collTestPointPoint, Point(0, 0, 0), Point(1, 0, 0), true, {4, 0, 0, 0}, 0, 1, 1,
     {{P(1, 0, 0), P(-1, 0, 0), 0.25f, 0}}},
    {"point_beside_the_path", collTestPointPoint, Point(0, 0, 0), Point(1, 1, 0), true, {4, 0, 0, 0}, 0, 1, 0, {}},

    // Segment.
    {"segment_middle", collTestPointSegment, Point(1, 0, 0), Segment(P(0, 0, 0), P(2, 0, 0)), false, kNoMotion, 0, 1,
     1, {{P(1, 0, 0), P(0, -1, 0), 0, 0}}},
    // Both products are 0 at the first end: not on the segment by the relative test.
    {"segment_first_end", collTestPointSegment, Point(0, 0, 0), Segment(P(0, 0, 0), P(2, 0, 0)), false, kNoMotion, 0,
     1, 0, {}},
    {"segment_along_z", collTestPointSegment, Point(0, 0, 1), Segment(P(0, 0, 0), P(0, 0, 2)), false, kNoMotion, 0,
     1, 1, {{P(0, 0, 1), P(1, 0, 0), 0, 0}}},
    {"segment_crossed", collTestPointSegment, Point(-1, 0, 0), Segment(P(0, -1, 0), P(0, 1, 0)), true, {2, 0, 0, 0},
     0, 1, 1, {{P(0, 0, 0), P(-1, 0, 0), 0.5f, 0}}},
    {"segment_missed", collTestPointSegment, Point(-1, 2, 0), Segment(P(0, -1, 0), P(0, 1, 0)), true, {2, 0, 0, 0},
     0, 1, 0, {}},
    {"segment_of_no_length", collTestPointSegment, Point(1, 1, 1), Segment(P(1, 1, 1), P(1, 1, 1)), false, kNoMotion,
     0, 1, 1, {{P(1, 1, 1), P(0, 0, 1), 0, 0}}},

    // Triangle.
    {"triangle_just_above", collTestPointTriangle, Point(0.5f, 0.5f, 0.001f), TriangleRecord(), false, kNoMotion, 0, 1,
     1, {{P(0.5f, 0.5f, 0.001f), P(0, 0, 1), 0, 0}}},
    {"triangle_just_below", collTestPointTriangle, Point(0.5f, 0.5f, -0.0015f), TriangleRecord(), false, kNoMotion, 0,
     1, 1, {{P(0.5f, 0.5f, -0.0015f), P(0, 0, 1), 0, 0}}},
    {"triangle_above", collTestPointTriangle, Point(0.5f, 0.5f, 0.01f), TriangleRecord(), false, kNoMotion, 0, 1, 0,
     {}},
    {"triangle_within_the_margin_outside_an_edge", collTestPointTriangle, Point(-0.001f, 0.5f, 0), TriangleRecord(),
     false, kNoMotion, 0, 1, 1, {{P(-0.001f, 0.5f, 0), P(0, 0, 1), 0, 0}}},
    {"triangle_outside_an_edge", collTestPointTriangle, Point(-0.01f, 0.5f, 0), TriangleRecord(), false, kNoMotion, 0,
     1, 0, {}},
    {"triangle_known_in_its_plane", collTestPointTriangle, Point(0.5f, 0.5f, 0.5f), TriangleRecord(), false, kNoMotion,
     kCollKnownCoplanar, 1, 1, {{P(0.5f, 0.5f, 0.5f), P(0, 0, 1), 0, 0}}},
    {"triangle_passed_from_above", collTestPointTriangle, Point(0.5f, 0.5f, 1), TriangleRecord(), true, {0, 0, -2, 0},
     0, 1, 1, {{P(0.5f, 0.5f, 0), P(0, 0, 1), 0.5f, 0}}},
    {"triangle_passed_from_below", collTestPointTriangle, Point(0.5f, 0.5f, -1), TriangleRecord(), true, {0, 0, 2, 0},
     0, 1, 1, {{P(0.5f, 0.5f, 0), P(0, 0, -1), 0.5f, 0}}},
    {"triangle_moving_parallel", collTestPointTriangle, Point(-1, 0.5f, 0.0f), TriangleRecord(), true, {3, 0, 0, 0}, 0,
     1, 0, {}},
    {"triangle_path_beside", collTestPointTriangle, Point(3, 3, 1), TriangleRecord(), true, {0, 0, -2, 0}, 0, 1, 0, {}},

    // Sphere of radius 2 at the origin.
    {"sphere_inside", collTestPointSphere, Point(1, 0, 0), Sphere(2), false, kNoMotion, 0, 1, 1,
     {{P(1, 0, 0), P(1, 0, 0), 0, 1}}},
    {"sphere_centre", collTestPointSphere, Point(0, 0, 0), Sphere(2), false, kNoMotion, 0, 1, 1,
     {{P(0, 0, 0), P(0, 0, 1), 0, 2}}},
    {"sphere_inverted_outside", collTestPointSphere, Point(3, 0, 0), Sphere(2), false, kNoMotion, kInverted, 1, 1,
     {{P(3, 0, 0), P(-1, 0, 0), 0, 1}}},
    {"sphere_inverted_inside", collTestPointSphere, Point(1, 0, 0), Sphere(2), false, kNoMotion, kInverted, 1, 0, {}},
    {"sphere_swept_through", collTestPointSphere, Point(-4, 0, 0), Sphere(2), true, {8, 0, 0, 0}, 0, 2, 2,
     {{P(-2, 0, 0), P(-1, 0, 0), 0.25f, 0}, {P(2, 0, 0), P(-1, 0, 0), 0.75f, 0}}},
    {"sphere_swept_through_room_for_one", collTestPointSphere, Point(-4, 0, 0), Sphere(2), true, {8, 0, 0, 0}, 0, 1,
     1, {{P(-2, 0, 0), P(-1, 0, 0), 0.25f, 0}}},
    {"sphere_swept_past", collTestPointSphere, Point(-4, 3, 0), Sphere(2), true, {8, 0, 0, 0}, 0, 2, 0, {}},
    {"sphere_of_radius_zero_is_a_point", collTestPointSphere, Point(0, 0, 0), Sphere(0), false, kNoMotion, 0, 1, 1,
     {{P(0, 0, 0), P(0, 0, 1), 0, 0}}},

    // Axis-aligned box from (-1, -1, -1) to (1, 1, 1).
    {"box_inside", collTestPointAABox, Point(0.5f, 0, 0), BoxRecord(), false, kNoMotion, 0, 1, 1,
     {{P(0.5f, 0, 0), P(1, 0, 0), 0, 0.5f}}},
    {"box_inside_nearest_lo_z", collTestPointAABox, Point(0.2f, 0.1f, -0.9f), BoxRecord(), false, kNoMotion, 0, 1, 1,
     {{P(0.2f, 0.1f, -0.9f), P(0, 0, -1), 0, 0.1f}}},
    {"box_on_a_face", collTestPointAABox, Point(1, 0, 0), BoxRecord(), false, kNoMotion, 0, 1, 1,
     {{P(1, 0, 0), P(1, 0, 0), 0, 0}}},
    {"box_inverted_beyond_hi_x", collTestPointAABox, Point(3, 0.5f, -2), BoxRecord(), false, kNoMotion, kInverted, 1, 1,
     {{P(3, 0.5f, -2), P(-1, 0, 0), 0, 2}}},
    {"box_inverted_beyond_lo_y", collTestPointAABox, Point(0.5f, -4, 1.5f), BoxRecord(), false, kNoMotion, kInverted, 1,
     1, {{P(0.5f, -4, 1.5f), P(0, 1, 0), 0, 3}}},
    // Equally far beyond lo x and hi z: the earlier face.
    {"box_inverted_tie", collTestPointAABox, Point(-2, 0, 2), BoxRecord(), false, kNoMotion, kInverted, 1, 1,
     {{P(-2, 0, 2), P(1, 0, 0), 0, 1}}},
    {"box_swept_through", collTestPointAABox, Point(-3, 0, 0), BoxRecord(), true, {6, 0, 0, 0}, 0, 2, 2,
     {{P(-1, 0, 0), P(-1, 0, 0), 1.0f / 3, 0}, {P(1, 0, 0), P(-1, 0, 0), 2.0f / 3, 0}}},
    {"box_swept_backwards_entry_first", collTestPointAABox, Point(0, 3, 0), BoxRecord(), true, {0, -6, 0, 0}, 0, 2, 2,
     {{P(0, 1, 0), P(0, 1, 0), 1.0f / 3, 0}, {P(0, -1, 0), P(0, 1, 0), 2.0f / 3, 0}}},

    // Oriented box: half extents (2, 0.5, 0.5) turned a quarter about z, so it reaches 2 along y.
    {"oriented_box_inside", collTestPointOrientedBox, Point(0, 1.8f, 0),
     ShapeRecord::Of(OrientedBox{P(0, 0, 0), kQuarterZ, P(2, 0.5f, 0.5f)}), false, kNoMotion, 0, 1, 1,
     {{P(0, 1.8f, 0), P(0, 1, 0), 0, 0.2f}}},
    {"oriented_box_inside_narrow_side", collTestPointOrientedBox, Point(5.4f, 0, 0),
     ShapeRecord::Of(OrientedBox{P(5, 0, 0), kQuarterZ, P(2, 0.5f, 0.5f)}), false, kNoMotion, 0, 1, 1,
     {{P(5.4f, 0, 0), P(1, 0, 0), 0, 0.1f}}},
    {"oriented_box_swept", collTestPointOrientedBox, Point(3, 0, 0),
     ShapeRecord::Of(OrientedBox{P(0, 0, 0), kQuarterZ, P(2, 0.5f, 0.5f)}), true, {-6, 0, 0, 0}, 0, 2, 2,
     {{P(0.5f, 0, 0), P(1, 0, 0), 2.5f / 6, 0}, {P(-0.5f, 0, 0), P(1, 0, 0), 3.5f / 6, 0}}},

    // Upright cylinder: radius 1, height 4.
    {"cylinder_near_the_side", collTestPointCylinder, Point(0.8f, 2, 0), Cylinder(), false, kNoMotion, 0, 1, 1,
     {{P(0.8f, 2, 0), P(1, 0, 0), 0, 0.2f}}},
    {"cylinder_near_the_base", collTestPointCylinder, Point(0, 0.1f, 0), Cylinder(), false, kNoMotion, 0, 1, 1,
     {{P(0, 0.1f, 0), P(0, -1, 0), 0, 0.1f}}},
    {"cylinder_near_the_top", collTestPointCylinder, Point(0.3f, 3.9f, 0), Cylinder(), false, kNoMotion, 0, 1, 1,
     {{P(0.3f, 3.9f, 0), P(0, 1, 0), 0, 0.1f}}},
    {"cylinder_on_the_axis", collTestPointCylinder, Point(0, 2, 0), Cylinder(), false, kNoMotion, 0, 1, 1,
     {{P(0, 2, 0), P(0, 0, 1), 0, 1}}},
    {"cylinder_inverted_beside", collTestPointCylinder, Point(0, 2, -3), Cylinder(), false, kNoMotion, kInverted, 1, 1,
     {{P(0, 2, -3), P(0, 0, 1), 0, 2}}},
    {"cylinder_inverted_above", collTestPointCylinder, Point(0, 6, 0), Cylinder(), false, kNoMotion, kInverted, 1, 1,
     {{P(0, 6, 0), P(0, -1, 0), 0, 2}}},
    {"cylinder_inverted_below", collTestPointCylinder, Point(3, -1, 0), Cylinder(), false, kNoMotion, kInverted, 1, 1,
     {{P(3, -1, 0), P(0, 1, 0), 0, 1}}},
    {"cylinder_swept_across", collTestPointCylinder, Point(-3, 2, 0), Cylinder(), true, {6, 0, 0, 0}, 0, 2, 2,
     {{P(-1, 2, 0), P(-1, 0, 0), 1.0f / 3, 0}, {P(1, 2, 0), P(-1, 0, 0), 2.0f / 3, 0}}},
    {"cylinder_swept_through_both_caps", collTestPointCylinder, Point(0.5f, -1, 0), Cylinder(), true, {0, 6, 0, 0}, 0,
     2, 2, {{P(0.5f, 0, 0), P(0, -1, 0), 1.0f / 6, 0}, {P(0.5f, 4, 0), P(0, -1, 0), 5.0f / 6, 0}}},
    // The cone of radius 1 and height 4: its side's outward normal is (4, 1) / sqrt(17) across
    // and up; at height 3.5 it is 0.125 wide, so a point that its cylinder holds lies outside.
    {"cone_outside_the_slant", collTestPointCone, Point(0.95f, 3.5f, 0), Cylinder(), false, kNoMotion, 0, 1, 0, {}},
    {"cone_inside_by_the_slant", collTestPointCone, Point(0.5f, 1, 0), Cylinder(), false, kNoMotion, 0, 1, 1,
     {{P(0.5f, 1, 0), P(0.9701425f, 0.2425356f, 0), 0, 0.2425356f}}},
    {"cone_inside_by_the_base", collTestPointCone, Point(0.1f, 0.1f, 0.1f), Cylinder(), false, kNoMotion, 0, 1, 1,
     {{P(0.1f, 0.1f, 0.1f), P(0, -1, 0), 0, 0.1f}}},
    {"cone_inverted_beside_the_slant", collTestPointCone, Point(0.95f, 3.5f, 0), Cylinder(), false, kNoMotion,
     kInverted, 1, 1, {{P(0.95f, 3.5f, 0), P(-0.9701425f, -0.2425356f, 0), 0, 0.8003408f}}},
    {"cone_swept_across_the_narrow_top", collTestPointCone, Point(0.95f, 3.5f, 0), Cylinder(), true,
     {-1.9f, 0, 0, 0}, 0, 2, 2,
     {{P(0.125f, 3.5f, 0), P(0.9701425f, 0.2425356f, 0), 0.4342105f, 0},
      {P(-0.125f, 3.5f, 0), P(0.9701425f, -0.2425356f, 0), 0.5657895f, 0}}},

    // Upright capsule: radius 1, core height 2.
    {"capsule_on_the_axis", collTestPointCapsule, Point(0, 1, 0), Capsule(), false, kNoMotion, 0, 1, 1,
     {{P(0, 1, 0), P(0, 0, 1), 0, 1}}},
    {"capsule_beside_the_axis", collTestPointCapsule, Point(0.5f, 1, 0), Capsule(), false, kNoMotion, 0, 1, 1,
     {{P(0.5f, 1, 0), P(1, 0, 0), 0, 0.5f}}},
    {"capsule_in_the_top_cap", collTestPointCapsule, Point(0, 2.5f, 0), Capsule(), false, kNoMotion, 0, 1, 1,
     {{P(0, 2.5f, 0), P(0, 1, 0), 0, 0.5f}}},
    {"capsule_in_the_bottom_cap", collTestPointCapsule, Point(0, -0.3f, 0.4f), Capsule(), false, kNoMotion, 0, 1, 1,
     {{P(0, -0.3f, 0.4f), P(0, -0.6f, 0.8f), 0, 0.5f}}},
    {"capsule_beyond_the_cap_inside_its_box", collTestPointCapsule, Point(0.9f, 2.9f, 0), Capsule(), false, kNoMotion,
     0, 1, 0, {}},
    {"capsule_inverted_above", collTestPointCapsule, Point(0, 4, 0), Capsule(), false, kNoMotion, kInverted, 1, 1,
     {{P(0, 4, 0), P(0, -1, 0), 0, 1}}},
    {"capsule_inverted_beside", collTestPointCapsule, Point(0, 1, 3), Capsule(), false, kNoMotion, kInverted, 1, 1,
     {{P(0, 1, 3), P(0, 0, -1), 0, 2}}},
    {"capsule_swept_across", collTestPointCapsule, Point(-3, 1, 0), Capsule(), true, {6, 0, 0, 0}, 0, 2, 2,
     {{P(-1, 1, 0), P(-1, 0, 0), 1.0f / 3, 0}, {P(1, 1, 0), P(-1, 0, 0), 2.0f / 3, 0}}},
    {"capsule_swept_along_the_axis", collTestPointCapsule, Point(0, -3, 0), Capsule(), true, {0, 8, 0, 0}, 0, 2, 2,
     {{P(0, -1, 0), P(0, -1, 0), 0.25f, 0}, {P(0, 3, 0), P(0, -1, 0), 0.75f, 0}}},

    // The framed forms: the same shapes turned a quarter about z, so their axis runs along +x.
    {"cylinder_frame_beside_the_axis", collTestPointCylinderFrame, Point(3, 0.5f, 0),
     ShapeRecord::Of(CollCylinderFrame{P(1, 0, 0), kQuarterZ, 1, 4}), false, kNoMotion, 0, 1, 1,
     {{P(3, 0.5f, 0), P(0, 1, 0), 0, 0.5f}}},
    {"cylinder_frame_swept_across", collTestPointCylinderFrame, Point(3, 3, 0),
     ShapeRecord::Of(CollCylinderFrame{P(1, 0, 0), kQuarterZ, 1, 4}), true, {0, -6, 0, 0}, 0, 2, 2,
     {{P(3, 1, 0), P(0, 1, 0), 1.0f / 3, 0}, {P(3, -1, 0), P(0, 1, 0), 2.0f / 3, 0}}},
    // Along +x from x = 1 to the apex at x = 5, the cone is 0.025 wide at x = 4.9.
    {"cone_frame_beside_the_apex", collTestPointConeFrame, Point(4.9f, 0.2f, 0),
     ShapeRecord::Of(CollConeFrame{P(1, 0, 0), kQuarterZ, 1, 4}), false, kNoMotion, 0, 1, 0, {}},
    {"cone_frame_inside_by_the_base", collTestPointConeFrame, Point(1.1f, 0.2f, 0),
     ShapeRecord::Of(CollConeFrame{P(1, 0, 0), kQuarterZ, 1, 4}), false, kNoMotion, 0, 1, 1,
     {{P(1.1f, 0.2f, 0), P(-1, 0, 0), 0, 0.1f}}},
    {"capsule_frame_in_the_far_cap", collTestPointCapsuleFrame, Point(2.5f, 0, 0),
     ShapeRecord::Of(CollCapsuleFrame{P(0, 0, 0), kQuarterZ, 1, 2}), false, kNoMotion, 0, 1, 1,
     {{P(2.5f, 0, 0), P(1, 0, 0), 0, 0.5f}}},
    {"capsule_frame_swept_along", collTestPointCapsuleFrame, Point(-3, 0, 0),
     ShapeRecord::Of(CollCapsuleFrame{P(0, 0, 0), kQuarterZ, 1, 2}), true, {8, 0, 0, 0}, 0, 2, 2,
     {{P(-1, 0, 0), P(-1, 0, 0), 0.25f, 0}, {P(3, 0, 0), P(-1, 0, 0), 0.75f, 0}}},

    // The framed cylinder moving onto a point: the point row's test with the roles exchanged.
    // The contact lies at the point; the normal points from it back towards the cylinder.
    {"cylinder_frame_onto_a_point", collTestCylinderFramePoint,
     ShapeRecord::Of(CollCylinderFrame{P(0, 0, 0), kQuarterZ, 1, 4}), Point(2, 2, 0), true, {0, 3, 0, 0}, 0, 1, 1,
     {{P(2, 2, 0), P(0, -1, 0), 1.0f / 3, 0}}},
    {"cylinder_frame_over_a_point_at_rest", collTestCylinderFramePoint,
     ShapeRecord::Of(CollCylinderFrame{P(0, 0, 0), kQuarterZ, 1, 4}), Point(2, 0.5f, 0), false, kNoMotion, 0, 1, 1,
     {{P(2, 0.5f, 0), P(0, -1, 0), 0, 0.5f}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PointProbeCells, ::testing::ValuesIn(kPointCases),
                         test_support::CaseNameFrom(&PairCase::name));

// The static pattern leaves contactFlags as the caller set it and writes only what is asked.
TEST(PointProbeFields, StaticPatternWritesOnlyTheAskedFields)
{
    const CollSphere sphere = {P(0, 0, 0), 2};
    const CollPoint point = {P(1, 0, 0)};
    for (uint32_t flags : {kCollPairPoint, kCollPairNormal, kCollPairDepth, kCollPairFraction}) {
        ContactProbe probe;
        probe.array()[0].contactFlags = 0x55;
        ASSERT_EQ(probe.Run(collTestPointSphere, &point, &sphere, nullptr, flags, 2), 1);
        EXPECT_EQ(probe[0].contactFlags, 0x55u);
        EXPECT_EQ(probe.FieldUntouched(0, &CollContact::point), !(flags & kCollPairPoint));
        EXPECT_EQ(probe.FieldUntouched(0, &CollContact::normal), !(flags & kCollPairNormal));
        EXPECT_EQ(probe.FieldUntouched(0, &CollContact::depth), !(flags & kCollPairDepth));
        EXPECT_EQ(probe.FieldUntouched(0, &CollContact::fraction), !(flags & kCollPairFraction));
        EXPECT_TRUE(probe.UntouchedFrom(1));
    }
}

// With the raw-normal flag the built normals keep their length.
TEST(PointProbeFields, RawNormalsKeepTheirLength)
{
    const CollPoint inside = {P(0.5f, 2, 0)};
    const CollCylinder cylinder = {P(0, 0, 0), 1, 4};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestPointCylinder, &inside, &cylinder, nullptr, kCollPairNormal | kCollPairRawNormal, 1),
              1);
    EXPECT_TRUE(test_support::NearXYZ(probe[0].normal, P(0.5f, 0, 0), 1e-6f));
    const CollSphere sphere = {P(0, 0, 0), 2};
    const CollPoint at = {P(0, 1.5f, 0)};
    ContactProbe second;
    ASSERT_EQ(second.Run(collTestPointSphere, &at, &sphere, nullptr, kCollPairNormal | kCollPairRawNormal, 1), 1);
    EXPECT_TRUE(test_support::NearXYZ(second[0].normal, P(0, 1.5f, 0), 1e-6f));
    // A capsule end region left raw writes no depth.
    const CollCapsule capsule = {P(0, 0, 0), 1, 2};
    const CollPoint above = {P(0, 2.5f, 0)};
    ContactProbe third;
    ASSERT_EQ(third.Run(collTestPointCapsule, &above, &capsule, nullptr,
                        kCollPairNormal | kCollPairRawNormal | kCollPairPoint, 1),
              1);
    EXPECT_TRUE(test_support::NearXYZ(third[0].normal, P(0, 0.5f, 0), 1e-6f));
    EXPECT_TRUE(third.FieldUntouched(0, &CollContact::depth));
}

} // namespace
