// Visibility volumes in the plane pool: storing and chaining sets, the range tests with
// inverted sets and skip masks, and volumes from an eye through polygons, clipped to a range.

#include "engine/world/visibility_plane_sets.h"

#include "support/case_names.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// The six inward planes of the box [lo, hi].
std::array<Vector4, 6> BoxPlanes(Vector3 lo, Vector3 hi)
{
    return {{{1.0f, 0.0f, 0.0f, lo.x},
             {-1.0f, 0.0f, 0.0f, -hi.x},
             {0.0f, 1.0f, 0.0f, lo.y},
             {0.0f, -1.0f, 0.0f, -hi.y},
             {0.0f, 0.0f, 1.0f, lo.z},
             {0.0f, 0.0f, -1.0f, -hi.z}}};
}

Vector3 P(float x, float y, float z)
{
    return {x, y, z, 1.0f};
}

// A square across the view along +z from the origin, in the winding the volumes expect.
std::array<Vector3, 4> Square(float cx, float cy, float z, float half)
{
    return {{P(cx - half, cy - half, z), P(cx - half, cy + half, z), P(cx + half, cy + half, z),
             P(cx + half, cy - half, z)}};
}

TEST(VisibilityPlaneSets, ASetThatDoesNotFitLeavesThePoolAsItWas)
{
    VisibilityPlaneSets pool(11);
    const auto box = BoxPlanes(P(0, 0, 0), P(1, 1, 1));
    const PlaneRange first = pool.AddBox(box.data(), false, nullptr, 0.0f);
    ASSERT_EQ(first.total, 6);
    EXPECT_EQ(pool.used, 6);
    const PlaneRange refused = pool.AddBox(box.data(), false, nullptr, 0.0f);
    EXPECT_TRUE(refused.Empty());
    EXPECT_EQ(pool.used, 6);
    PlaneRange parent = first;
    pool.AddSet(box.data(), 6, false, &parent, 0.0f);
    EXPECT_EQ(parent.total, 6) << "a refused set joins no chain";
    EXPECT_EQ(pool.NextSet(first.first), -1);
    const PlaneRange fits = pool.AddSet(box.data(), 5, true, &parent, 0.0f);
    EXPECT_EQ(fits.first, 6);
    EXPECT_EQ(pool.used, 11);
    EXPECT_EQ(parent.total, 11);
    EXPECT_EQ(pool.LastSetOf(parent), 6);
    EXPECT_EQ(pool.links[6], 5 | kPlaneLinkInverted);
    EXPECT_EQ(pool.links[7], kPlaneLinkInverted);
    EXPECT_EQ(pool.links[0], 6 | (6 << kPlaneLinkNextShift));
    pool.Clear();
    EXPECT_EQ(pool.AddBox(box.data(), false, nullptr, 0.0f).first, 0);
}

TEST(VisibilityPlaneSets, OffsetsMoveOrdinaryPlanesOutAndInvertedPlanesIn)
{
    VisibilityPlaneSets pool(12);
    const auto box = BoxPlanes(P(0, 0, 0), P(10, 10, 10));
    const PlaneRange ordinary = pool.AddBox(box.data(), false, nullptr, 1.0f);
    const PlaneRange inverted = pool.AddBox(box.data(), true, nullptr, 1.0f);
    // A point 0.5 outside the box is inside the widened set; 0.5 inside it is outside the narrowed one.
    EXPECT_EQ(pool.ClassifySphere(P(-0.5f, 5, 5), 0.0f, ordinary), 1);
    EXPECT_EQ(pool.ClassifySphere(P(0.5f, 5, 5), 0.0f, inverted), 1) << "not inside the narrowed shadow";
    EXPECT_EQ(pool.ClassifySphere(P(5, 5, 5), 0.0f, inverted), 0);
}

TEST(VisibilityPlaneSets, AppendingChainsRangesAndEmptyRangesChangeNothing)
{
    VisibilityPlaneSets pool(kWorldVisibilityPlanes);
    const auto a = BoxPlanes(P(0, 0, 0), P(1, 1, 1));
    const auto b = BoxPlanes(P(10, 0, 0), P(11, 1, 1));
    const PlaneRange ra = pool.AddBox(a.data(), false, nullptr, 0.0f);
    const PlaneRange rb = pool.AddBox(b.data(), false, nullptr, 0.0f);

    PlaneRange range;
    pool.AppendRange(&range, rb);
    EXPECT_EQ(range.first, rb.first);
    EXPECT_EQ(range.total, rb.total);
    pool.AppendRange(&range, PlaneRange{});
    EXPECT_EQ(range.total, rb.total);
    EXPECT_EQ(pool.NextSet(rb.first), -1);

    EXPECT_EQ(pool.ClassifySphere(P(10.5f, 0.5f, 0.5f), 0.1f, ra), 0);
    PlaneRange both = ra;
    pool.AppendRange(&both, rb);
    EXPECT_EQ(both.total, 12);
    EXPECT_EQ(pool.LastSetOf(both), rb.first);
    EXPECT_EQ(pool.ClassifySphere(P(10.5f, 0.5f, 0.5f), 0.1f, both), 1) << "the second set of the chain counts";
    EXPECT_EQ(pool.ClassifySphere(P(10.5f, 0.5f, 0.5f), 0.1f, rb), 1);
}

struct SphereCase {
    const char* name;
    Vector3 centre;
    float radius;
    int classify;  // ClassifySphere
    int test;      // TestSphere with no skip
};

void PrintTo(const SphereCase& c, std::ostream* os)
{
    *os << c.name;
}

// The chain: ordinary [0,10]^3, ordinary [20,30]x[0,10]x[0,10], inverted [2,4]^3.
class RangeSphere : public ::testing::TestWithParam<SphereCase> {
protected:
    void SetUp() override
    {
        const auto first = BoxPlanes(P(0, 0, 0), P(10, 10, 10));
        const auto second = BoxPlanes(P(20, 0, 0), P(30, 10, 10));
        const auto shadow = BoxPlanes(P(2, 2, 2), P(4, 4, 4));
        range = pool.AddBox(first.data(), false, nullptr, 0.0f);
        pool.AddBox(second.data(), false, &range, 0.0f);
        pool.AddBox(shadow.data(), true, &range, 0.0f);
    }
    VisibilityPlaneSets pool{kWorldVisibilityPlanes};
    PlaneRange range;
};

TEST_P(RangeSphere, InsideAnOrdinarySetAndNoInvertedOne)
{
    const SphereCase& c = GetParam();
    EXPECT_EQ(pool.ClassifySphere(c.centre, c.radius, range), c.classify);
    EXPECT_EQ(pool.TestSphere(c.centre, c.radius, range, 0, nullptr), c.test);
    const Vector3 half = {c.radius, c.radius, c.radius, 0.0f};
    const int box = pool.TestBox(c.centre, half, range, 0, nullptr);
    EXPECT_EQ(box == 0, c.classify == 0);
    EXPECT_EQ(pool.TestAABox(c.centre, half, range), c.test);
    EXPECT_EQ(pool.ClassifySphere(c.centre, c.radius, PlaneRange{}), 1) << "an empty range shows everything";
}

INSTANTIATE_TEST_SUITE_P(VisibilityPlaneSets, RangeSphere,
                         ::testing::Values(SphereCase{"inside_first", P(8, 8, 8), 1.0f, 1, 1},
                                           SphereCase{"inside_second", P(25, 5, 5), 1.0f, 1, 1},
                                           SphereCase{"between_the_sets", P(15, 5, 5), 1.0f, 0, 0},
                                           SphereCase{"inside_the_shadow", P(3, 3, 3), 0.5f, 0, 0},
                                           SphereCase{"across_the_shadow", P(4, 3, 3), 0.5f, 2, 1},
                                           SphereCase{"across_an_ordinary_edge", P(10, 5, 5), 1.0f, 2, 1},
                                           SphereCase{"far_away", P(-50, 5, 5), 1.0f, 0, 0}),
                         test_support::CaseNameFrom(&SphereCase::name));

TEST(VisibilityPlaneSets, SkipMasksIgnoreSetsAndReportTheSetsDecided)
{
    VisibilityPlaneSets pool(kWorldVisibilityPlanes);
    const auto first = BoxPlanes(P(0, 0, 0), P(10, 10, 10));
    const auto second = BoxPlanes(P(20, 0, 0), P(30, 10, 10));
    const auto shadow = BoxPlanes(P(-100, -100, -100), P(100, 100, 100));
    PlaneRange range = pool.AddBox(first.data(), false, nullptr, 0.0f);
    pool.AddBox(second.data(), false, &range, 0.0f);

    uint64_t mask = 0;
    EXPECT_EQ(pool.TestSphere(P(25, 5, 5), 1.0f, range, 0, &mask), 1);
    EXPECT_EQ(mask, 1u) << "the first set rejected the sphere";
    EXPECT_EQ(pool.TestSphere(P(5, 5, 5), 1.0f, range, 1, &mask), 0) << "bit 0 skips the set that holds it";
    EXPECT_EQ(mask, 3u);
    EXPECT_EQ(pool.TestBox(P(5, 5, 5), P(1, 1, 1), range, 1, nullptr), 0);

    PlaneRange hidden = range;
    pool.AddBox(shadow.data(), true, &hidden, 0.0f);
    EXPECT_EQ(pool.TestSphere(P(5, 5, 5), 1.0f, hidden, 0, nullptr), 0);
    EXPECT_EQ(pool.TestSphere(P(5, 5, 5), 1.0f, hidden, 4, nullptr), 1) << "bit 2 skips the inverted set";
}

TEST(VisibilityPlaneSets, AVolumeFromThEyeHoldsWhatLiesBehindThePolygon)
{
    VisibilityPlaneSets pool(kWorldVisibilityPlanes);
    const Vector3 eye = P(0, 0, 0);
    const auto square = Square(0, 0, 10, 1);
    const PlaneRange view = pool.AddFromPoint(eye, square.data(), 4, false, nullptr, nullptr);
    ASSERT_EQ(view.total, 5);
    EXPECT_EQ(pool.TestSphere(P(0, 0, 30), 0.5f, view, 0, nullptr), 1);
    EXPECT_EQ(pool.TestSphere(P(10, 0, 30), 0.5f, view, 0, nullptr), 0) << "beside the opening";
    EXPECT_EQ(pool.TestSphere(P(0, 0, 5), 0.1f, view, 0, nullptr), 0) << "between eye and opening";

    const auto occluder = Square(0, 0, 20, 2);
    PlaneRange withShadow = view;
    const PlaneRange shadow = pool.AddFromPoint(eye, occluder.data(), 4, true, &withShadow, &view);
    ASSERT_EQ(shadow.total, 5);
    EXPECT_TRUE(pool.SetInverted(shadow.first));
    EXPECT_EQ(pool.TestSphere(P(0, 0, 40), 0.5f, withShadow, 0, nullptr), 0) << "in the occluder's shadow";
    EXPECT_EQ(pool.TestSphere(P(0, 0, 15), 0.5f, withShadow, 0, nullptr), 1) << "in front of the occluder";

    // An occluder the clip range hides is not added.
    const auto aside = Square(50, 0, 20, 2);
    PlaneRange unchanged = view;
    EXPECT_TRUE(pool.AddFromPoint(eye, aside.data(), 4, true, &unchanged, &view).Empty());
    EXPECT_EQ(unchanged.total, view.total);
}

TEST(VisibilityPlaneSets, EveryPieceOfACutPolygonCounts)
{
    // Two openings side by side; a wide portal behind both is cut into two pieces.
    VisibilityPlaneSets pool(kWorldVisibilityPlanes);
    const Vector3 eye = P(0, 0, 0);
    const auto left = Square(-3, 0, 10, 1);
    const auto right = Square(3, 0, 10, 1);
    PlaneRange through = pool.AddFromPoint(eye, left.data(), 4, false, nullptr, nullptr);
    pool.AppendRange(&through, pool.AddFromPoint(eye, right.data(), 4, false, nullptr, nullptr));

    const std::array<Vector3, 4> wide = {{P(-10, -1, 20), P(-10, 1, 20), P(10, 1, 20), P(10, -1, 20)}};
    const PlaneRange beyond = pool.AddFromPoint(eye, wide.data(), 4, false, nullptr, &through);
    ASSERT_FALSE(beyond.Empty());
    EXPECT_EQ(pool.TestSphere(P(-6, 0, 40), 0.2f, beyond, 0, nullptr), 1) << "seen through the first piece";
    EXPECT_EQ(pool.TestSphere(P(6, 0, 40), 0.2f, beyond, 0, nullptr), 1) << "seen through the second piece";
    EXPECT_EQ(pool.TestSphere(P(0, 0, 40), 0.2f, beyond, 0, nullptr), 0) << "between the openings";
    EXPECT_NE(pool.NextSet(beyond.first), -1);
}

TEST(VisibilityPlaneSets, ClippingStopsAtThePieceThatDoesNotFit)
{
    VisibilityPlaneSets pool(kWorldVisibilityPlanes);
    const auto box = BoxPlanes(P(-100, -100, -100), P(100, 100, 100));
    PlaneRange range;
    for (int i = 0; i < 4; ++i)
        pool.AddBox(box.data(), false, &range, 0.0f);
    std::vector<Vector4> polygon;
    for (int i = 0; i < 24; ++i) {
        const float a = 6.2831855f * float(i) / 24.0f;
        polygon.push_back(P(10.0f * std::cos(a), 10.0f * std::sin(a), 0));
    }
    std::array<Vector4, kPlaneSetClipTotalMax + 8> out{};
    std::array<uint8_t, kPlaneSetClipTotalMax + 8> starts{};
    const int written = pool.ClipPolygon(polygon.data(), int(polygon.size()), out.data(), kPlaneSetClipTotalMax,
                                         starts.data(), &range);
    EXPECT_EQ(written, 3 * kPlaneSetClipPieceMax) << "pieces of 20 points, three fit in 64";
    for (int i = 0; i < written; ++i)
        EXPECT_EQ(starts[i], i % kPlaneSetClipPieceMax == 0) << i;
    EXPECT_EQ(out[written].x, 0.0f) << "nothing past the pieces";
    EXPECT_EQ(pool.ClipPolygon(polygon.data(), 4, out.data(), kPlaneSetClipTotalMax, starts.data(), nullptr), 4);
}

TEST(VisibilityPlaneSets, LongPolygonsAreCutAndLongSetsTestedOnTheirFirstFifteenPlanes)
{
    VisibilityPlaneSets pool(kWorldVisibilityPlanes);
    std::vector<Vector3> polygon;
    for (int i = 0; i < 40; ++i) {
        const float a = -6.2831855f * float(i) / 40.0f;
        polygon.push_back(P(std::cos(a), std::sin(a), 10));
    }
    const PlaneRange view = pool.AddFromPoint(P(0, 0, 0), polygon.data(), 40, false, nullptr, nullptr);
    EXPECT_EQ(view.total, kPlaneSetMaxPolygonPoints + 1);
    EXPECT_EQ(pool.SetCount(view.first), kPlaneSetTestedPlanes);

    std::vector<Vector4> planes(16, Vector4{0.0f, 0.0f, 1.0f, -100.0f});
    planes[15] = Vector4{0.0f, 0.0f, 1.0f, 100.0f};  // rejects everything near the origin
    const PlaneRange longSet = pool.AddSet(planes.data(), 16, false, nullptr, 0.0f);
    EXPECT_EQ(pool.ClassifySphere(P(0, 0, 0), 1.0f, longSet), 1);
}

TEST(VisibilityPlaneSets, PolygonsAreClassifiedByTheFirstOrdinarySetThatTakesThem)
{
    VisibilityPlaneSets pool(kWorldVisibilityPlanes);
    const auto a = BoxPlanes(P(0, 0, 0), P(10, 10, 10));
    const auto shadow = BoxPlanes(P(2, 2, 2), P(8, 8, 8));
    PlaneRange range = pool.AddBox(a.data(), false, nullptr, 0.0f);
    const std::array<Vector4, 3> inside = {{P(1, 1, 1), P(1, 9, 1), P(9, 9, 1)}};
    const std::array<Vector4, 3> across = {{P(1, 1, 1), P(1, 9, 1), P(19, 9, 1)}};
    const std::array<Vector4, 3> outside = {{P(11, 1, 1), P(11, 9, 1), P(19, 9, 1)}};
    const std::array<Vector4, 3> shaded = {{P(3, 3, 3), P(3, 7, 3), P(7, 7, 3)}};
    EXPECT_EQ(pool.TestPolygon(inside.data(), 3, range), 1);
    EXPECT_EQ(pool.TestPolygon(across.data(), 3, range), 2);
    EXPECT_EQ(pool.TestPolygon(outside.data(), 3, range), 0);
    pool.AddBox(shadow.data(), true, &range, 0.0f);
    EXPECT_EQ(pool.TestPolygon(shaded.data(), 3, range), 0);
    EXPECT_EQ(pool.TestPolygon(outside.data(), 3, PlaneRange{}), 1);
}

TEST(VisibilityPlaneSets, LentStorageIsNeitherReplacedNorFreed)
{
    std::array<Vector4, 8> planes{};
    std::array<uint16_t, 8> links{};
    {
        VisibilityPlaneSets pool;
        pool.planes = planes.data();
        pool.links = links.data();
        pool.capacity = 8;
        pool.flags = kPlaneSetsNotOwned;
        pool.Reserve(100);
        EXPECT_EQ(pool.planes, planes.data());
        EXPECT_EQ(pool.capacity, 8);
        const auto box = BoxPlanes(P(0, 0, 0), P(1, 1, 1));
        EXPECT_EQ(pool.AddBox(box.data(), false, nullptr, 0.0f).total, 6);
    }
    EXPECT_EQ(links[0], 6);
}

} // namespace
