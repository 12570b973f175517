// The segment against a plane, a point and a segment, and the bounds of both probe kinds.

#include "engine/collision/pair_table.h"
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
using test_support::PlaneRecord;
using test_support::Point;
using test_support::Segment;
using test_support::ShapeRecord;

class SegmentProbeCells : public ::testing::TestWithParam<PairCase> {};

TEST_P(SegmentProbeCells, GiveTheirContacts)
{
    CheckPairCase(GetParam());
}

const PairCase kSegmentProbeCases[] = {
    // Against the plane y = 0 (solid below).
    {"plane_both_ends_behind", collTestSegmentPlane, Segment(P(0, -1, 0), P(1, -3, 0)), PlaneRecord(0, 1, 0, 0), false,
     kNoMotion, 0, 4, 2, {{P(0, -1, 0), P(0, 1, 0), 0, 1}, {P(1, -3, 0), P(0, 1, 0), 0, 3}}},
    {"plane_both_ends_behind_room_for_one", collTestSegmentPlane, Segment(P(0, -1, 0), P(1, -3, 0)),
     PlaneRecord(0, 1, 0, 0), false, kNoMotion, 0, 1, 1, {{P(0, -1, 0), P(0, 1, 0), 0, 1}}},
    {"plane_end_behind", collTestSegmentPlane, Segment(P(0, 2, 0), P(0, -0.5f, 0)), PlaneRecord(0, 1, 0, 0), false,
     kNoMotion, 0, 4, 1, {{P(0, -0.5f, 0), P(0, 1, 0), 0, 0.5f}}},
    {"plane_offset_and_tilted", collTestSegmentPlane, Segment(P(0, 0, 0), P(2, 0, 0)),
     PlaneRecord(kHalfSqrt2, 0, kHalfSqrt2, 2), false, kNoMotion, 0, 4, 2,
     {{P(0, 0, 0), P(kHalfSqrt2, 0, kHalfSqrt2), 0, 2},
      {P(2, 0, 0), P(kHalfSqrt2, 0, kHalfSqrt2), 0, 2 - 2 * kHalfSqrt2}}},
    {"plane_tilted_far_end_in_front", collTestSegmentPlane, Segment(P(0, 0, 0), P(4, 0, 0)),
     PlaneRecord(kHalfSqrt2, 0, kHalfSqrt2, 2), false, kNoMotion, 0, 4, 1,
     {{P(0, 0, 0), P(kHalfSqrt2, 0, kHalfSqrt2), 0, 2}}},
    {"plane_in_front_moving_onto_it", collTestSegmentPlane, Segment(P(0, 2, 0), P(1, 3, 0)), PlaneRecord(0, 1, 0, 0),
     true, {0, -4, 0, 0}, 0, 4, 1, {{P(0, 0, 0), P(0, 1, 0), 0.5f, 0}}},
    {"plane_equal_heights_take_the_end", collTestSegmentPlane, Segment(P(0, 2, 0), P(4, 2, 0)), PlaneRecord(0, 1, 0, 0),
     true, {0, -4, 0, 0}, 0, 4, 1, {{P(4, 0, 0), P(0, 1, 0), 0.5f, 0}}},
    {"plane_reached_at_the_end_of_the_step", collTestSegmentPlane, Segment(P(0, 2, 0), P(1, 3, 0)),
     PlaneRecord(0, 1, 0, 0), true, {0, -2, 0, 0}, 0, 4, 1, {{P(0, 0, 0), P(0, 1, 0), 1, 0}}},
    {"plane_stopping_short", collTestSegmentPlane, Segment(P(0, 2, 0), P(1, 3, 0)), PlaneRecord(0, 1, 0, 0), true,
     {0, -1, 0, 0}, 0, 4, 0, {}},
    {"plane_moving_away", collTestSegmentPlane, Segment(P(0, 2, 0), P(1, 3, 0)), PlaneRecord(0, 1, 0, 0), true,
     {0, 1, 0, 0}, 0, 4, 0, {}},
    {"plane_moving_parallel", collTestSegmentPlane, Segment(P(0, 2, 0), P(1, 3, 0)), PlaneRecord(0, 1, 0, 0), true,
     {5, 0, 0, 0}, 0, 4, 0, {}},

    // Against a point.
    {"point_in_the_middle", collTestSegmentPoint, Segment(P(0, 0, 0), P(2, 0, 0)), Point(1, 0, 0), false, kNoMotion,
     0, 2, 1, {{P(1, 0, 0), P(0, -1, 0), 0, 0}}},
    {"point_at_the_first_end", collTestSegmentPoint, Segment(P(0, 0, 0), P(2, 0, 0)), Point(0, 0, 0), false,
     kNoMotion, 0, 2, 1, {{P(0, 0, 0), P(0, -1, 0), 0, 0}}},
    {"point_on_a_segment_along_z", collTestSegmentPoint, Segment(P(0, 0, 0), P(0, 0, 2)), Point(0, 0, 1), false,
     kNoMotion, 0, 2, 1, {{P(0, 0, 1), P(1, 0, 0), 0, 0}}},
    {"point_on_the_line_beyond_the_end", collTestSegmentPoint, Segment(P(0, 0, 0), P(2, 0, 0)), Point(3, 0, 0),
     false, kNoMotion, 0, 2, 0, {}},
    {"point_in_the_box_off_the_line", collTestSegmentPoint, Segment(P(0, 0, 0), P(2, 2, 0)), Point(1.5f, 0.5f, 0),
     false, kNoMotion, 0, 2, 0, {}},
    // The segment sweeps across the point: the contact is where the point is, the normal
    // from the point back towards the segment.
    {"point_swept_over", collTestSegmentPoint, Segment(P(0, -1, 0), P(0, 1, 0)), Point(1, 0, 0), true,
     {2, 0, 0, 0}, 0, 2, 1, {{P(1, 0, 0), P(-1, 0, 0), 0.5f, 0}}},
    {"point_swept_past", collTestSegmentPoint, Segment(P(0, -1, 0), P(0, 1, 0)), Point(1, 3, 0), true,
     {2, 0, 0, 0}, 0, 2, 0, {}},

    // Against a segment.
    {"segment_crossing", collTestSegmentSegment, Segment(P(-1, 0, 0), P(1, 0, 0)), Segment(P(0, -1, 0), P(0, 1, 0)),
     false, kNoMotion, 0, 1, 1, {{P(0, 0, 0), P(0, 0, 1), 0, 0}}},
    {"segment_coplanar_apart", collTestSegmentSegment, Segment(P(-1, 0, 0), P(1, 0, 0)),
     Segment(P(3, -1, 0), P(3, 1, 0)), false, kNoMotion, 0, 1, 0, {}},
    {"segment_skew_within_tolerance_apart", collTestSegmentSegment, Segment(P(-1, 0, 0), P(1, 0, 0)),
     Segment(P(3, -1, 0.001f), P(3, 1, 0.001f)), false, kNoMotion, 0, 1, 0, {}},
    // In a tilted plane the point is rebuilt on the plane through A.
    {"segment_crossing_in_a_tilted_plane", collTestSegmentSegment, Segment(P(0, 0, 0), P(2, 0, 2)),
     Segment(P(1, -1, 1), P(1, 1, 1)), false, kNoMotion, 0, 1, 1,
     {{P(1, 0, 1), P(-kHalfSqrt2, 0, kHalfSqrt2), 0, 0}}},
    {"segment_swept_onto", collTestSegmentSegment, Segment(P(-1, 0, 0), P(1, 0, 0)), Segment(P(0, -1, 1), P(0, 1, 1)),
     true, {0, 0, 2, 0}, 0, 1, 1, {{P(0, 0, 1), P(0, 0, -1), 0.5f, 0}}},
    {"segment_swept_apart", collTestSegmentSegment, Segment(P(-1, 0, 0), P(1, 0, 0)), Segment(P(0, -1, 1), P(0, 1, 1)),
     true, {0, 0, -2, 0}, 0, 1, 0, {}},
    {"segment_swept_short", collTestSegmentSegment, Segment(P(-1, 0, 0), P(1, 0, 0)), Segment(P(0, -1, 1), P(0, 1, 1)),
     true, {0, 0, 0.5f, 0}, 0, 1, 0, {}},
    {"segment_swept_beside", collTestSegmentSegment, Segment(P(-1, 0, 0), P(1, 0, 0)), Segment(P(3, -1, 1), P(3, 1, 1)),
     true, {0, 0, 2, 0}, 0, 1, 0, {}},
    {"segment_b_of_no_length_is_a_point", collTestSegmentSegment, Segment(P(0, 0, 0), P(2, 0, 0)),
     Segment(P(0.5f, 0, 0), P(0.5f, 0.000005f, 0)), false, kNoMotion, 0, 1, 1, {{P(0.5f, 0, 0), P(0, -1, 0), 0, 0}}},
    {"segment_a_of_no_length_is_a_point", collTestSegmentSegment, Segment(P(1, 0, 0), P(1, 0, 0)),
     Segment(P(0, 0, 0), P(2, 0, 0)), false, kNoMotion, 0, 1, 1, {{P(1, 0, 0), P(0, -1, 0), 0, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SegmentProbeCells, ::testing::ValuesIn(kSegmentProbeCases),
                         test_support::CaseNameFrom(&PairCase::name));

// A field is written only when its flag asks for it.
TEST(SegmentProbeFields, OnlyTheAskedFieldsAreWritten)
{
    const CollSegment s = {P(0, 2, 0), P(1, 3, 0)};
    const CollPlane plane = {{0, 1, 0}, 0};
    const Vector3 d = {0, -4, 0, 0};
    struct Case {
        uint32_t flags;
        bool fraction, point, normal, depth;
    } cases[] = {
        {kCollPairNormal, false, false, true, false},
        {kCollPairDepth, false, false, false, true},
        // The arrival's fraction comes with the point that needs it.
        {kCollPairPoint, true, true, false, false},
        {kCollPairFraction, true, false, false, false},
    };
    for (const Case& c : cases) {
        ContactProbe probe;
        ASSERT_EQ(probe.Run(collTestSegmentPlane, &s, &plane, &d, c.flags, 2), 1);
        EXPECT_EQ(probe.FieldUntouched(0, &CollContact::fraction), !c.fraction) << c.flags;
        EXPECT_EQ(probe.FieldUntouched(0, &CollContact::point), !c.point) << c.flags;
        EXPECT_EQ(probe.FieldUntouched(0, &CollContact::normal), !c.normal) << c.flags;
        EXPECT_EQ(probe.FieldUntouched(0, &CollContact::depth), !c.depth) << c.flags;
        EXPECT_EQ(probe[0].contactFlags, 0u);
        EXPECT_TRUE(probe.UntouchedFrom(1));
    }
}

// A plane contact carries the whole plane record as its normal, the constant in the fourth
// float, and a copied end point all four of its floats.
TEST(SegmentProbeFields, RecordsAndEndsAreCopiedWhole)
{
    const CollSegment s = {{0, -1, 0, 5}, {1, -3, 0, 6}};
    const CollPlane plane = {{0, 1, 0}, 0.25f};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestSegmentPlane, &s, &plane, nullptr, test_support::kAllContactFields, 2), 2);
    EXPECT_EQ(probe[0].normal.w, 0.25f);
    EXPECT_EQ(probe[0].point.w, 5.0f);
    EXPECT_EQ(probe[1].point.w, 6.0f);
    EXPECT_EQ(probe[1].contactFlags, 0u);
}

TEST(ProbeBounds, PointAndSegmentBoxesGrowByTheDisplacementOnItsSide)
{
    const CollPoint point = {{1, 2, 3, 1}};
    const CollSegment segment = {{4, -1, 0, 1}, {-2, 3, 0.5f, 1}};
    const Vector3 d = {-1, 0, 2, 0};
    AABox box;
    ASSERT_EQ(CollShapeBounds(kCollKindPoint, &point, &box), 1);
    EXPECT_TRUE(test_support::NearXYZ(box.min, P(1, 2, 3), 0));
    EXPECT_TRUE(test_support::NearXYZ(box.max, P(1, 2, 3), 0));
    ASSERT_EQ(CollShapeSweptBounds(kCollKindPoint, &point, &box, &d), 1);
    EXPECT_TRUE(test_support::NearXYZ(box.min, P(0, 2, 3), 0));
    EXPECT_TRUE(test_support::NearXYZ(box.max, P(1, 2, 5), 0));
    ASSERT_EQ(CollShapeBounds(kCollKindSegment, &segment, &box), 1);
    EXPECT_TRUE(test_support::NearXYZ(box.min, P(-2, -1, 0), 0));
    EXPECT_TRUE(test_support::NearXYZ(box.max, P(4, 3, 0.5f), 0));
    ASSERT_EQ(CollShapeSweptBounds(kCollKindSegment, &segment, &box, &d), 1);
    EXPECT_TRUE(test_support::NearXYZ(box.min, P(-3, -1, 0), 0));
    EXPECT_TRUE(test_support::NearXYZ(box.max, P(4, 3, 2.5f), 0));
    ASSERT_EQ(CollShapeSweptBounds(kCollKindSegment, &segment, &box, nullptr), 1);
    EXPECT_TRUE(test_support::NearXYZ(box.max, P(4, 3, 0.5f), 0));
}

} // namespace
