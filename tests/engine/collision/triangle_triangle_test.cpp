// A triangle against a triangle: where A cuts B's plane inside B at rest, and the earliest
// edge and corner meetings in order of fraction when A moves.

#include "engine/collision/triangle_tests.h"

#include "support/case_names.h"
#include "support/collision_shapes.h"
#include "support/contact_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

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

// A triangle with its own normal worked out.
CollTriangle Tri(Vector3 a, Vector3 b, Vector3 c)
{
    CollTriangle t = {{a, b, c}, {0, 0, 0, 0}};
    collTriangleComputeNormal(&t);
    return t;
}
// (0, 0, 0), (2, 0, 0), (0, 2, 0): normal +z.
const CollTriangle kFloor = Tri(P(0, 0, 0), P(2, 0, 0), P(0, 2, 0));
// A larger floor around the origin.
const CollTriangle kWideFloor = Tri(P(-4, -4, 0), P(6, -4, 0), P(-4, 6, 0));
// Upright through the wide floor, mostly above it: cuts at (1/3, 0, 0) and (0, 1/3, 0).
const CollTriangle kSpikeUp = Tri(P(0, 0, -1), P(1, 0, 2), P(0, 1, 2));
// Mostly below it, with the same cuts.
const CollTriangle kSpikeDown = Tri(P(0, 0, 1), P(1, 0, -2), P(0, 1, -2));

class TriangleTriangleStatic : public ::testing::TestWithParam<PairCase> {};

TEST_P(TriangleTriangleStatic, GiveTheCutsInsideB)
{
    CheckPairCase(GetParam());
}

const PairCase kTriangleStaticCases[] = {
    {"parallel_planes_apart", collTestTriangleTriangle,
     ShapeRecord::Of(Tri(P(0.2f, 0.2f, 1), P(1, 0.2f, 1), P(0.2f, 1, 1))), ShapeRecord::Of(kFloor), false, kNoMotion,
     0, 3, 0, {}},
    {"piercing_the_middle_gives_both_cuts", collTestTriangleTriangle, ShapeRecord::Of(kSpikeUp),
     ShapeRecord::Of(kWideFloor), false, kNoMotion, 0, 3, 2,
     {{P(1.0f / 3, 0, 0), P(0, 0, 1), 0, 1}, {P(0, 1.0f / 3, 0), P(0, 0, 1), 0, 1}}},
    {"piercing_with_room_for_one", collTestTriangleTriangle, ShapeRecord::Of(kSpikeUp),
     ShapeRecord::Of(kWideFloor), false, kNoMotion, 0, 1, 1, {{P(1.0f / 3, 0, 0), P(0, 0, 1), 0, 1}}},
    {"mostly_below_turns_the_normal", collTestTriangleTriangle, ShapeRecord::Of(kSpikeDown),
     ShapeRecord::Of(kWideFloor), false, kNoMotion, 0, 3, 2,
     {{P(1.0f / 3, 0, 0), P(0, 0, -1), 0, 1}, {P(0, 1.0f / 3, 0), P(0, 0, -1), 0, 1}}},
    // Cuts at (0.25, 0.5, 0) inside and (-0.25, 0.5, 0) outside: the cut meets B's edge x = 0.
    {"across_an_edge_gives_the_edge_crossing", collTestTriangleTriangle,
     ShapeRecord::Of(Tri(P(-0.5f, 0.5f, -1), P(1, 0.5f, 1), P(0.5f, 0.5f, 3))), ShapeRecord::Of(kFloor), false,
     kNoMotion, 0, 3, 2, {{P(0.25f, 0.5f, 0), P(0, 0, 1), 0, 1}, {P(0, 0.5f, 0), P(0, 0, 1), 0, 1}}},
    {"corner_resting_on_the_plane_is_no_cut", collTestTriangleTriangle,
     ShapeRecord::Of(Tri(P(0.5f, 0.5f, 0), P(1, 0.5f, 1), P(0.5f, 1, 1))), ShapeRecord::Of(kFloor), false, kNoMotion,
     0, 3, 0, {}},
    {"cut_wholly_outside", collTestTriangleTriangle,
     ShapeRecord::Of(Tri(P(3, 3, -1), P(4, 3, 1), P(3, 4, 1))), ShapeRecord::Of(kFloor), false, kNoMotion, 0, 3, 0,
     {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, TriangleTriangleStatic, ::testing::ValuesIn(kTriangleStaticCases),
                         test_support::CaseNameFrom(&PairCase::name));

// A moving triangle and what its sweep must give, earliest first.
struct SweepCase {
    const char* name;
    CollTriangle a, b;
    Vector3 displacement;
    int32_t maximum;
    int32_t count;
    float fraction[3];
    Vector3 point[3];
    bool cutsAfterwards;  // just past the first fraction A cuts B's plane inside B
};

void PrintTo(const SweepCase& c, std::ostream* os)
{
    *os << c.name;
}

class TriangleTriangleSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(TriangleTriangleSweep, EarliestFirstAndNothingBefore)
{
    const SweepCase& c = GetParam();
    ContactProbe probe;
    const int32_t count = probe.Run(collTestTriangleTriangle, &c.a, &c.b, &c.displacement, kAllContactFields,
                                    c.maximum);
    ASSERT_EQ(count, c.count);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_NEAR(probe[i].fraction, c.fraction[i], 1e-4f) << i;
        EXPECT_TRUE(NearXYZ(probe[i].point, c.point[i], 1e-4f)) << i;
        // Normals stand against the motion.
        EXPECT_LE(probe[i].normal.x * c.displacement.x + probe[i].normal.y * c.displacement.y +
                      probe[i].normal.z * c.displacement.z,
                  0.0f)
            << i;
        EXPECT_EQ(probe[i].depth, 0.0f) << i;
        if (i > 0) {
            EXPECT_LE(probe[i - 1].fraction, probe[i].fraction) << i;
        }
    }
    EXPECT_TRUE(probe.UntouchedFrom(c.maximum));
    if (count == 0)
        return;

    // The static test agrees: nothing cut a little before the first contact, a cut just after.
    const auto movedBy = [&](float t) {
        CollTriangle moved = c.a;
        for (Vector3& v : moved.vertex) {
            v.x += c.displacement.x * t;
            v.y += c.displacement.y * t;
            v.z += c.displacement.z * t;
        }
        return moved;
    };
    const float first = probe[0].fraction;
    ContactProbe before, after;
    const CollTriangle early = movedBy(first - 0.01f), late = movedBy(first + 0.01f);
    EXPECT_EQ(before.Run(collTestTriangleTriangle, &early, &c.b, nullptr, kAllContactFields, 3), 0);
    if (c.cutsAfterwards) {
        EXPECT_GT(after.Run(collTestTriangleTriangle, &late, &c.b, nullptr, kAllContactFields, 3), 0);
    }
}

const SweepCase kSweepCases[] = {
    {"flat_triangle_lands_on_its_three_corners", Tri(P(0.2f, 0.2f, 1), P(0.6f, 0.2f, 1), P(0.2f, 0.6f, 1)), kFloor,
     D(0, 0, -2), 3, 3, {0.5f, 0.5f, 0.5f}, {P(0.2f, 0.2f, 0), P(0.6f, 0.2f, 0), P(0.2f, 0.6f, 0)}, false},
    {"tilted_triangle_lowest_corner_first", Tri(P(0.5f, 0.5f, 1), P(1, 0.5f, 2), P(0.5f, 1, 2)), kFloor,
     D(0, 0, -4), 3, 3, {0.25f, 0.5f, 0.5f}, {P(0.5f, 0.5f, 0), P(1, 0.5f, 0), P(0.5f, 1, 0)}, true},
    {"tilted_triangle_room_for_one_keeps_the_earliest", Tri(P(0.5f, 0.5f, 1), P(1, 0.5f, 2), P(0.5f, 1, 2)), kFloor,
     D(0, 0, -4), 1, 1, {0.25f}, {P(0.5f, 0.5f, 0)}, true},
    // Upright at y = 0.5, its two lower edges cut z = 0 at x = -1.25 and -1.5 and slide into
    // B's edge x = 0.
    {"upright_triangle_slides_into_an_edge", Tri(P(-1.5f, 0.5f, -1), P(-1, 0.5f, 1), P(-1.5f, 0.5f, 1)), kFloor,
     D(2, 0, 0), 3, 2, {0.625f, 0.75f}, {P(0, 0.5f, 0), P(0, 0.5f, 0)}, true},
    {"moving_away_meets_nothing", Tri(P(0.5f, 0.5f, 1), P(1, 0.5f, 2), P(0.5f, 1, 2)), kFloor, D(0, 0, 4), 3, 0,
     {}, {}, false},
    {"falling_short_meets_nothing", Tri(P(0.5f, 0.5f, 1), P(1, 0.5f, 2), P(0.5f, 1, 2)), kFloor, D(0, 0, -0.5f), 3,
     0, {}, {}, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, TriangleTriangleSweep, ::testing::ValuesIn(kSweepCases),
                         test_support::CaseNameFrom(&SweepCase::name));

// A corner of B met by A's face comes from the swapped point test: the contact is B's corner.
TEST(TriangleTriangleSweep, CornerOfBMetByTheFace)
{
    // B stands upright with its top corner at (0.5, 0.5, 0); A falls on it flat from above.
    const CollTriangle b = Tri(P(0.5f, 0.5f, 0), P(0.4f, 0.5f, -1), P(0.6f, 0.5f, -1));
    const CollTriangle a = Tri(P(0, 0, 1), P(2, 0, 1), P(0, 2, 1));
    const Vector3 d = D(0, 0, -2);
    ContactProbe probe;
    ASSERT_GE(probe.Run(collTestTriangleTriangle, &a, &b, &d, kAllContactFields, 3), 1);
    EXPECT_NEAR(probe[0].fraction, 0.5f, 1e-5f);
    EXPECT_TRUE(NearXYZ(probe[0].point, P(0.5f, 0.5f, 0), 1e-4f));
    EXPECT_EQ(probe[0].featureB, kCollFeatureSwappedPartner);
}

// Degenerate and far-flung records keep every field finite and the count within the room.
TEST(TriangleTriangleBadInput, DegenerateAndHugeStayFinite)
{
    const CollTriangle point = {{P(0.5f, 0.5f, 0), P(0.5f, 0.5f, 0), P(0.5f, 0.5f, 0)}, {0, 0, 1, 0}};
    const CollTriangle line = {{P(0, 0, -1), P(0.5f, 0.5f, 0), P(1, 1, 1)}, {0, 0, 1, 0}};
    const CollTriangle records[] = {point, line, kFloor, kSpikeUp};
    const Vector3 motions[] = {D(0, 0, 0), D(0, 0, -1e30f), D(1e-30f, 0, 0), D(3, -2, -1)};
    for (const CollTriangle& a : records)
        for (const CollTriangle& b : records)
            for (const Vector3& d : motions)
                for (int32_t maximum : {1, 3}) {
                    ContactProbe probe;
                    const int32_t count = probe.Run(collTestTriangleTriangle, &a, &b, &d, kAllContactFields, maximum);
                    ASSERT_GE(count, 0);
                    ASSERT_LE(count, maximum);
                    for (int32_t i = 0; i < count; ++i) {
                        EXPECT_TRUE(std::isfinite(probe[i].fraction));
                        EXPECT_TRUE(std::isfinite(probe[i].point.x) && std::isfinite(probe[i].point.y) &&
                                    std::isfinite(probe[i].point.z));
                        EXPECT_TRUE(std::isfinite(probe[i].normal.x) && std::isfinite(probe[i].normal.y) &&
                                    std::isfinite(probe[i].normal.z));
                    }
                    EXPECT_TRUE(probe.UntouchedFrom(maximum));
                }
}

} // namespace
