// The segment against boxes, cylinders, cones and capsules, upright and in a frame.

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
using test_support::Segment;
using test_support::ShapeRecord;

constexpr Vector3 kIgnored = {5, -7, 3, 0};

class SegmentSolidCells : public ::testing::TestWithParam<PairCase> {};

TEST_P(SegmentSolidCells, GiveTheirContacts)
{
    CheckPairCase(GetParam());
}

const PairCase kSegmentSolidCases[] = {
    // Box from (-1, -1, -1) to (1, 1, 1).
    {"box_wholly_inside", collTestSegmentAABox, Segment(P(0.2f, 0.5f, 0), P(0.6f, 0.7f, 0)), BoxRecord(), false,
     kNoMotion, 0, 2, 1, {{P(0.4f, 0.6f, 0), P(0, 1, 0), 0, 0.4f}}},
    // Equally near the hi and lo x faces: the hi face.
    {"box_inside_tie_takes_the_hi_face", collTestSegmentAABox, Segment(P(0, 0.2f, 0.1f), P(0, -0.2f, -0.1f)),
     BoxRecord(), false, kNoMotion, 0, 2, 1, {{P(0, 0, 0), P(1, 0, 0), 0, 1}}},
    {"box_inside_with_an_end_on_a_face", collTestSegmentAABox, Segment(P(0, 0, 0), P(1, 0, 0)), BoxRecord(), false,
     kNoMotion, 0, 2, 0, {}},
    {"box_through_two_faces", collTestSegmentAABox, Segment(P(-3, 0.5f, 0), P(3, 0.5f, 0)), BoxRecord(), false,
     kNoMotion, 0, 4, 2, {{P(-1, 0.5f, 0), P(-1, 0, 0), 0, 4}, {P(1, 0.5f, 0), P(1, 0, 0), 0, 4}}},
    {"box_through_two_faces_room_for_one", collTestSegmentAABox, Segment(P(-3, 0.5f, 0), P(3, 0.5f, 0)), BoxRecord(),
     true, kIgnored, 0, 1, 1, {{P(-1, 0.5f, 0), P(-1, 0, 0), 0, 4}}},
    {"box_one_end_inside", collTestSegmentAABox, Segment(P(0, 0, 0.5f), P(0, 0, 3)), BoxRecord(), false, kNoMotion, 0,
     4, 1, {{P(0, 0, 1), P(0, 0, 1), 0, 0.5f}}},
    // Through a corner: three face planes are crossed on the box.
    {"box_through_a_corner", collTestSegmentAABox, Segment(P(0, 0, 0), P(2, 2, 2)), BoxRecord(), false, kNoMotion, 0, 4,
     3, {{P(1, 1, 1), P(1, 0, 0), 0, 1}, {P(1, 1, 1), P(0, 1, 0), 0, 1}, {P(1, 1, 1), P(0, 0, 1), 0, 1}}},
    {"box_missed", collTestSegmentAABox, Segment(P(-3, 2, 0), P(3, 2, 0)), BoxRecord(), false, kNoMotion, 0, 4, 0, {}},
    {"oriented_box_turned_back", collTestSegmentOrientedBox, Segment(P(0, -3, 0), P(0, 3, 0)),
     ShapeRecord::Of(OrientedBox{P(0, 0, 0), kQuarterZ, P(2, 0.5f, 0.5f)}), true, kIgnored, 0, 4, 2,
     {{P(0, 2, 0), P(0, 1, 0), 0, 5}, {P(0, -2, 0), P(0, -1, 0), 0, 5}}},

    // Cylinder: radius 1, height 4 from the origin.
    {"cylinder_vertical_through_both_caps", collTestSegmentCylinder, Segment(P(0.25f, -1, 0), P(0.25f, 5, 0)),
     Cylinder(), false, kNoMotion, 0, 4, 1, {{P(0.25f, 2, 0), P(1, 0, 0), 0, 0.75f}}},
    {"cylinder_slanted_through_both_caps", collTestSegmentCylinder, Segment(P(-0.5f, -1, 0), P(0.5f, 5, 0)),
     Cylinder(), false, kNoMotion, 0, 4, 1, {{P(0, 2, 0), P(0, 0, -1), 0, 1}}},
    // A cylinder thinner than the segment's plan tolerance: still one contact.
    {"cylinder_thin_vertical_through_both_caps", collTestSegmentCylinder, Segment(P(0.25f, -1, 0), P(0.25f, 5, 0)),
     ShapeRecord::Of(CollCylinder{P(0, 0, 0), 0.5f, 4}), false, kNoMotion, 0, 4, 1,
     {{P(0.25f, 2, 0), P(1, 0, 0), 0, 0.25f}}},
    {"cylinder_both_caps_in_crossing_mode", collTestSegmentCylinder, Segment(P(0.25f, -1, 0), P(0.25f, 5, 0)),
     Cylinder(), false, kNoMotion, kCollCrossingMode, 4, 2,
     {{P(0.25f, 4, 0), P(0, 1, 0), 0, 5}, {P(0.25f, 0, 0), P(0, -1, 0), 0, 5}}},
    {"cylinder_both_caps_room_for_one", collTestSegmentCylinder, Segment(P(0.25f, -1, 0), P(0.25f, 5, 0)),
     Cylinder(), false, kNoMotion, 0, 1, 1, {{P(0.25f, 4, 0), P(0, 1, 0), 0, 5}}},
    // Through the top cap only: the cap, no wall, depth the inside end's distance below it.
    {"cylinder_vertical_through_one_cap", collTestSegmentCylinder, Segment(P(0.25f, 3, 0), P(0.25f, 6, 0)),
     Cylinder(), false, kNoMotion, 0, 4, 1, {{P(0.25f, 4, 0), P(0, 1, 0), 0, 1}}},
    {"cylinder_through_the_base", collTestSegmentCylinder, Segment(P(0.25f, -2, 0), P(0.25f, 0.5f, 0)), Cylinder(),
     false, kNoMotion, 0, 4, 1, {{P(0.25f, 0, 0), P(0, -1, 0), 0, 0.5f}}},
    {"cylinder_across", collTestSegmentCylinder, Segment(P(-3, 2, 0), P(3, 2, 0)), Cylinder(), false, kNoMotion, 0, 4,
     2, {{P(1, 2, 0), P(1, 0, 0), 0, 1}, {P(-1, 2, 0), P(-1, 0, 0), 0, 1}}},
    {"cylinder_across_above_the_top", collTestSegmentCylinder, Segment(P(-3, 5, 0), P(3, 5, 0)), Cylinder(), false,
     kNoMotion, 0, 4, 0, {}},
    {"cylinder_across_wall_only", collTestSegmentCylinder, Segment(P(-3, 3, 0), P(3, 5, 0)), Cylinder(), false,
     kNoMotion, kCollWallOnly, 4, 1, {{P(-1, 3 + 4.0f / 6, 0), P(-1, 0, 0), 0, 1}}},
    {"cylinder_vertical_inside", collTestSegmentCylinder, Segment(P(0.25f, 1, 0), P(0.25f, 3, 0)), Cylinder(), false,
     kNoMotion, 0, 4, 0, {}},
    {"cylinder_frame_across", collTestSegmentCylinderFrame, Segment(P(3, -3, 0), P(3, 3, 0)),
     ShapeRecord::Of(CollCylinderFrame{P(1, 0, 0), kQuarterZ, 1, 4}), true, kIgnored, 0, 4, 2,
     {{P(3, 1, 0), P(0, 1, 0), 0, 1}, {P(3, -1, 0), P(0, -1, 0), 0, 1}}},
    // The cone lies along +x from its base at x = 1 to its apex at x = 5: half as wide at x = 3,
    // its side's normal (1, 4) / sqrt(17) along and out; the segment's ends both lie outside.
    {"cone_frame_across", collTestSegmentConeFrame, Segment(P(3, -3, 0), P(3, 3, 0)),
     ShapeRecord::Of(CollConeFrame{P(1, 0, 0), kQuarterZ, 1, 4}), false, kNoMotion, 0, 4, 2,
     {{P(3, -0.5f, 0), P(0.2425356f, -0.9701425f, 0), 0, 0}, {P(3, 0.5f, 0), P(0.2425356f, 0.9701425f, 0), 0, 0}}},

    // Capsule, closest approach.
    {"capsule_touching_the_axis", collTestSegmentCapsule, Segment(P(-3, 1, 0), P(3, 1, 0)), Capsule(), false,
     kNoMotion, 0, 4, 1, {{P(0, 1, 0), P(0, 0, 1), 0, 1}}},
    {"capsule_along_the_axis", collTestSegmentCapsule, Segment(P(0, 0.5f, 0), P(0, 1.5f, 0)), Capsule(), false,
     kNoMotion, 0, 4, 1, {{P(0, 1, 0), P(1, 0, 0), 0, 1}}},
    {"capsule_beside_the_axis", collTestSegmentCapsule, Segment(P(-3, 1, 0.5f), P(3, 1, 0.5f)), Capsule(), false,
     kNoMotion, 0, 4, 1, {{P(0, 1, 0.25f), P(0, 0, 1), 0, 0.5f}}},
    {"capsule_over_the_top", collTestSegmentCapsule, Segment(P(-3, 2.5f, 0), P(3, 2.5f, 0)), Capsule(), false,
     kNoMotion, 0, 4, 1, {{P(0, 2.25f, 0), P(0, 1, 0), 0, 0.5f}}},
    {"capsule_missed", collTestSegmentCapsule, Segment(P(-3, 1, 2), P(3, 1, 2)), Capsule(), false, kNoMotion, 0, 4, 0,
     {}},
    // A radius of 0 is no cut-off for the closest points: the distance still decides.
    {"capsule_of_radius_zero_missed", collTestSegmentCapsule, Segment(P(-3, 1, 2), P(3, 1, 2)),
     ShapeRecord::Of(CollCapsule{P(0, 0, 0), 0, 2}), false, kNoMotion, 0, 4, 0, {}},
    {"capsule_of_radius_zero_crossing_the_axis", collTestSegmentCapsule, Segment(P(-3, 1, 0), P(3, 1, 0)),
     ShapeRecord::Of(CollCapsule{P(0, 0, 0), 0, 2}), false, kNoMotion, 0, 4, 1, {{P(0, 1, 0), P(0, 0, 1), 0, 0}}},
    // Crossing variant: the end spheres keep only their crossings beyond the wall's heights.
    {"capsule_crossing_through_the_bottom_sphere", collTestSegmentCapsuleCrossing,
     Segment(P(-3, -0.5f, 0), P(3, -0.5f, 0)), Capsule(), false, kNoMotion, 0, 4, 2,
     {{P(0.8660254f, -0.5f, 0), P(0.8660254f, -0.5f, 0), 0, 0.5f},
      {P(-0.8660254f, -0.5f, 0), P(-0.8660254f, -0.5f, 0), 0, 0.5f}}},
    {"capsule_crossing_through_the_side", collTestSegmentCapsuleCrossing, Segment(P(-3, 1, 0), P(3, 1, 0)), Capsule(),
     false, kNoMotion, 0, 4, 2, {{P(1, 1, 0), P(1, 0, 0), 0, 1}, {P(-1, 1, 0), P(-1, 0, 0), 0, 1}}},
    // Both end spheres are crossed beyond the wall's heights: each sphere's kept crossing is
    // found even when the room left is one.
    {"capsule_crossing_both_end_spheres", collTestSegmentCapsuleCrossing, Segment(P(0, 4, 0.5f), P(0, -3, 0.5f)),
     Capsule(), false, kNoMotion, 0, 2, 2,
     {{P(0, -0.8660254f, 0.5f), P(0, -0.8660254f, 0.5f), 0, 0.5f}, {P(0, 2.8660254f, 0.5f), P(0, 0.8660254f, 0.5f), 0, 0.5f}}},
    {"capsule_crossing_along_the_axis", collTestSegmentCapsuleCrossing, Segment(P(0, -3, 0), P(0, 5, 0)), Capsule(),
     false, kNoMotion, 0, 4, 2, {{P(0, -1, 0), P(0, -1, 0), 0, 1}, {P(0, 3, 0), P(0, 1, 0), 0, 1}}},
    {"capsule_frame_closest", collTestSegmentCapsuleFrame, Segment(P(1, -3, 0.5f), P(1, 3, 0.5f)),
     ShapeRecord::Of(CollCapsuleFrame{P(0, 0, 0), kQuarterZ, 1, 2}), true, kIgnored, 0, 4, 1,
     {{P(1, 0, 0.25f), P(0, 0, 1), 0, 0.5f}}},
    {"capsule_frame_crossing", collTestSegmentCapsuleFrame, Segment(P(1, -3, 0), P(1, 3, 0)),
     ShapeRecord::Of(CollCapsuleFrame{P(0, 0, 0), kQuarterZ, 1, 2}), false, kNoMotion, kCollCrossingMode, 4, 2,
     {{P(1, 1, 0), P(0, 1, 0), 0, 1}, {P(1, -1, 0), P(0, -1, 0), 0, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SegmentSolidCells, ::testing::ValuesIn(kSegmentSolidCases),
                         test_support::CaseNameFrom(&PairCase::name));

// A displacement changes nothing.
TEST(SegmentSolidCells, DisplacementChangesNothing)
{
    const CollSegment s = {P(-3, 2, 0.2f), P(3, 2.5f, -0.1f)};
    const CollCylinder cylinder = {P(0, 0, 0), 1, 4};
    const Vector3 d = {0, -9, 0, 0};
    ContactProbe still, moving;
    const int32_t a = still.Run(collTestSegmentCylinder, &s, &cylinder, nullptr, test_support::kAllContactFields, 4);
    const int32_t b = moving.Run(collTestSegmentCylinder, &s, &cylinder, &d, test_support::kAllContactFields, 4);
    ASSERT_EQ(a, 2);
    ASSERT_EQ(b, a);
    for (int i = 0; i < a; ++i) {
        EXPECT_TRUE(test_support::NearXYZ(still[i].point, moving[i].point, 0));
        EXPECT_EQ(still[i].fraction, 0.0f);
    }
}

// A box inside test writes its one contact whatever the flags.
TEST(SegmentSolidCells, InsideBoxContactIsWrittenWhateverTheFlags)
{
    const CollSegment s = {P(0.2f, 0.5f, 0), P(0.6f, 0.7f, 0)};
    const AABox box = {P(-1, -1, -1), P(1, 1, 1)};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestSegmentAABox, &s, &box, nullptr, 0, 1), 1);
    EXPECT_TRUE(test_support::NearXYZ(probe[0].point, P(0.4f, 0.6f, 0), 1e-6f));
    EXPECT_TRUE(test_support::NearXYZ(probe[0].normal, P(0, 1, 0), 1e-6f));
    EXPECT_NEAR(probe[0].depth, 0.4f, 1e-6f);
}

} // namespace
