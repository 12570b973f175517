// The segment against a triangle and a sphere: piercing, crossing and sweeping.

#include "engine/collision/point_segment_tests.h"

#include "support/case_names.h"
#include "support/collision_shapes.h"
#include "support/contact_probe.h"
#include "support/maths_reference_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::CheckPairCase;
using test_support::ContactProbe;
using test_support::kHalfSqrt2;
using test_support::kNoMotion;
using test_support::P;
using test_support::PairCase;
using test_support::Segment;
using test_support::ShapeRecord;
using test_support::Sphere;
using test_support::TriangleRecord;

class SegmentPierceCells : public ::testing::TestWithParam<PairCase> {};

TEST_P(SegmentPierceCells, GiveTheirContacts)
{
    CheckPairCase(GetParam());
}

// The edge candidate of the tilted swept segment: where A's line meets the edge (a1, a2), with
// the normal across both, turned against the motion.
constexpr float kTiltedEdgeFraction = (1.0f + 1.3f / 2.8f) / 4.0f;
const float kAcrossLength = std::sqrt(2 * 2 + 2 * 2 + 5.6f * 5.6f);
const Vector3 kAcrossDown = {-2 / kAcrossLength, -2 / kAcrossLength, 5.6f / kAcrossLength, 1};
const Vector3 kAcrossUp = {2 / kAcrossLength, 2 / kAcrossLength, 5.6f / kAcrossLength, 1};

const PairCase kPierceCases[] = {
    // Triangle.
    {"triangle_pierced_well_inside", collTestSegmentTriangle, Segment(P(0.5f, 0.5f, 1), P(0.5f, 0.5f, -0.2f)),
     TriangleRecord(), false, kNoMotion, 0, 1, 1, {{P(0.5f, 0.5f, 0), P(0, 0, 1), 0, 0.2f}}},
    {"triangle_pierced_upwards", collTestSegmentTriangle, Segment(P(0.5f, 0.5f, -1), P(0.5f, 0.5f, 0.3f)),
     TriangleRecord(), false, kNoMotion, 0, 1, 1, {{P(0.5f, 0.5f, 0), P(0, 0, -1), 0, 0.3f}}},
    // Both ends far from the plane: out past the nearest edge (x = 0).
    {"triangle_pierced_next_to_an_edge", collTestSegmentTriangle, Segment(P(0.05f, 1, 3), P(0.05f, 1, -3)),
     TriangleRecord(), false, kNoMotion, 0, 1, 1, {{P(0.05f, 1, 0), P(-1, 0, 0), 0, 0.05f}}},
    {"triangle_face_normal_only", collTestSegmentTriangle, Segment(P(0.05f, 1, 3), P(0.05f, 1, -2)), TriangleRecord(),
     false, kNoMotion, kCollCrossingMode, 1, 1, {{P(0.05f, 1, 0), P(0, 0, 1), 0, 2}}},
    {"triangle_face_normal_only_near_end_above", collTestSegmentTriangle, Segment(P(0.05f, 1, 1), P(0.05f, 1, -2)),
     TriangleRecord(), false, kNoMotion, kCollCrossingMode, 1, 1, {{P(0.05f, 1, 0), P(0, 0, -1), 0, 1}}},
    {"triangle_end_touching_the_plane", collTestSegmentTriangle, Segment(P(0.5f, 0.5f, 0), P(0.5f, 0.5f, 1)),
     TriangleRecord(), false, kNoMotion, 0, 1, 1, {{P(0.5f, 0.5f, 0), P(0, 0, 1), 0, 0}}},
    {"triangle_segment_in_its_plane", collTestSegmentTriangle, Segment(P(0.2f, 0.2f, 0), P(1, 0.2f, 0)),
     TriangleRecord(), false, kNoMotion, 0, 1, 0, {}},
    {"triangle_pierced_within_the_margin", collTestSegmentTriangle, Segment(P(-0.001f, 1, 1), P(-0.001f, 1, -1)),
     TriangleRecord(), false, kNoMotion, kCollCrossingMode, 1, 1, {{P(-0.001f, 1, 0), P(0, 0, -1), 0, 1}}},
    {"triangle_plane_pierced_outside", collTestSegmentTriangle, Segment(P(3, 3, 1), P(3, 3, -1)), TriangleRecord(),
     false, kNoMotion, 0, 1, 0, {}},
    // Swept down: the first end arrives first, then the edge (a1, a2).
    {"triangle_swept_candidates_in_order", collTestSegmentTriangle, Segment(P(0.2f, 0.5f, 1), P(3, 0.5f, 2)),
     TriangleRecord(), true, {0, 0, -4, 0}, 0, 4, 2,
     {{P(0.2f, 0.5f, 0), P(0, 0, 1), 0.25f, 0}, {P(1.5f, 0.5f, 0), kAcrossDown, kTiltedEdgeFraction, 0}}},
    {"triangle_swept_room_for_one", collTestSegmentTriangle, Segment(P(0.2f, 0.5f, 1), P(3, 0.5f, 2)), TriangleRecord(),
     true, {0, 0, -4, 0}, 0, 1, 1, {{P(0.2f, 0.5f, 0), P(0, 0, 1), 0.25f, 0}}},
    // Reversed, the edge comes first and the end point after it.
    {"triangle_swept_edge_first", collTestSegmentTriangle, Segment(P(3, 0.5f, 2), P(0.2f, 0.5f, 3)), TriangleRecord(),
     true, {0, 0, -4, 0}, 0, 4, 2,
     {{P(1.5f, 0.5f, 0), kAcrossUp, (2.0f + 1.5f / 2.8f) / 4.0f, 0}, {P(0.2f, 0.5f, 0), P(0, 0, 1), 0.75f, 0}}},
    {"triangle_swept_past", collTestSegmentTriangle, Segment(P(3, 3, 1), P(4, 3, 1)), TriangleRecord(), true,
     {0, 0, -4, 0}, 0, 4, 0, {}},

    // Sphere of radius 1 at the origin, closest approach.
    {"sphere_through_the_centre", collTestSegmentSphere, Segment(P(-2, 0, 0), P(2, 0, 0)), Sphere(1), false,
     kNoMotion, 0, 1, 1, {{P(0, 0, 0), P(0, 0, -1), 0, 1}}},
    {"sphere_beside_the_centre", collTestSegmentSphere, Segment(P(-2, 0.5f, 0), P(2, 0.5f, 0)), Sphere(1), false,
     kNoMotion, 0, 1, 1, {{P(0, 0.5f, 0), P(0, 1, 0), 0, 0.5f}}},
    {"sphere_first_end_inside", collTestSegmentSphere, Segment(P(0.6f, 0, 0.6f), P(3, 0, 3)), Sphere(1), false,
     kNoMotion, 0, 1, 1, {{P(0.6f, 0, 0.6f), P(kHalfSqrt2, 0, kHalfSqrt2), 0, 1 - 0.6f * 1.41421356f}}},
    {"sphere_last_end_inside", collTestSegmentSphere, Segment(P(3, 0, 3), P(0.6f, 0, 0.6f)), Sphere(1), false,
     kNoMotion, 0, 1, 1, {{P(0.6f, 0, 0.6f), P(kHalfSqrt2, 0, kHalfSqrt2), 0, 1 - 0.6f * 1.41421356f}}},
    {"sphere_missed", collTestSegmentSphere, Segment(P(-2, 1.5f, 0), P(2, 1.5f, 0)), Sphere(1), false, kNoMotion, 0,
     1, 0, {}},
    // Crossing mode.
    {"sphere_crossed_through", collTestSegmentSphere, Segment(P(-2, 0, 0), P(2, 0, 0)), Sphere(1), false, kNoMotion,
     kCollCrossingMode, 2, 2, {{P(1, 0, 0), P(1, 0, 0), 0, 1}, {P(-1, 0, 0), P(-1, 0, 0), 0, 1}}},
    {"sphere_crossed_room_for_one", collTestSegmentSphere, Segment(P(-2, 0, 0), P(2, 0, 0)), Sphere(1), false,
     kNoMotion, kCollCrossingMode, 1, 1, {{P(1, 0, 0), P(1, 0, 0), 0, 1}}},
    {"sphere_crossed_from_inside", collTestSegmentSphere, Segment(P(0.5f, 0, 0), P(3, 0, 0)), Sphere(1), false,
     kNoMotion, kCollCrossingMode, 2, 1, {{P(1, 0, 0), P(1, 0, 0), 0, 0.5f}}},
    {"sphere_wholly_inside", collTestSegmentSphere, Segment(P(-0.2f, 0.3f, 0), P(0.2f, 0.3f, 0)), Sphere(1), false,
     kNoMotion, kCollCrossingMode, 2, 1, {{P(0, 0.3f, 0), P(0, 1, 0), 0, 0.7f}}},
    {"sphere_tangent", collTestSegmentSphere, Segment(P(-2, 1, 0), P(2, 1, 0)), Sphere(1), false, kNoMotion,
     kCollCrossingMode, 2, 1, {{P(0, 1, 0), P(0, 1, 0), 0, 0}}},
    {"sphere_of_radius_zero_is_a_point", collTestSegmentSphere, Segment(P(-2, 0, 0), P(2, 0, 0)), Sphere(0), false,
     kNoMotion, 0, 1, 1, {{P(0, 0, 0), P(0, -1, 0), 0, 0}}},
    {"sphere_segment_of_no_length_is_a_point", collTestSegmentSphere, Segment(P(0.5f, 0, 0), P(0.5f, 0, 0)),
     Sphere(1), false, kNoMotion, 0, 1, 1, {{P(0.5f, 0, 0), P(1, 0, 0), 0, 0.5f}}},
    // Swept: the side reaches the centre; the point is moved onto the sphere.
    {"sphere_swept_sideways", collTestSegmentSphere, Segment(P(-3, 3, 0), P(3, 3, 0)), Sphere(1), true,
     {0, -4, 0, 0}, 0, 3, 1, {{P(0, 1, 0), P(0, 1, 0), 0.5f, 0}}},
    // Along its own line: the leading end arrives, the trailing end at the end of the step.
    {"sphere_swept_end_first", collTestSegmentSphere, Segment(P(0, 3, 0), P(0, 5, 0)), Sphere(1), true,
     {0, -4, 0, 0}, 0, 3, 2, {{P(0, 1, 0), P(0, 1, 0), 0.5f, 0}, {P(0, 1, 0), P(0, 1, 0), 1.0f, 0}}},
    {"sphere_swept_end_first_room_for_one", collTestSegmentSphere, Segment(P(0, 5, 0), P(0, 3, 0)), Sphere(1), true,
     {0, -4, 0, 0}, 0, 1, 1, {{P(0, 1, 0), P(0, 1, 0), 0.5f, 0}}},
    {"sphere_swept_past", collTestSegmentSphere, Segment(P(-3, 3, 0), P(3, 3, 0)), Sphere(1), true, {0, 1, 0, 0}, 0,
     3, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SegmentPierceCells, ::testing::ValuesIn(kPierceCases),
                         test_support::CaseNameFrom(&PairCase::name));

} // namespace
