#include "engine/collision/planar.h"

#include "support/case_names.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <random>
#include <vector>

namespace {

constexpr float kPiF = 3.1415927f;
constexpr uint32_t kAll = kCollPlanarFraction | kCollPlanarPoint | kCollPlanarNormal | kCollPlanarPivot |
                          kCollPlanarDepth;
// What a test leaves in a field it was not asked to write.
constexpr float kUntouched = -777.0f;

std::vector<CollPlanarContact> Records(int n)
{
    CollPlanarContact r{};
    r.point = {kUntouched, kUntouched, kUntouched, kUntouched};
    r.normal = r.point;
    r.pivotPosition = r.point;
    r.fraction = kUntouched;
    r.depth = kUntouched;
    r.status = 0xFFu;
    return std::vector<CollPlanarContact>(size_t(n), r);
}

::testing::AssertionResult Near2(const Vector3& v, float x, float y, float tolerance = 1e-4f)
{
    if (std::fabs(v.x - x) <= tolerance && std::fabs(v.y - y) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << v.x << ", " << v.y << ") is not (" << x << ", " << y << ")";
}

TEST(CollPlanarMotion, PointsTurnAboutThePivotAndThenMove)
{
    const float pivot[2] = {1, 0};
    const float d[2] = {0, 4};
    struct {
        const char* name;
        const float* displacement;
        float angle;
        const float* pivot;
        float fraction;
        float x, y;
    } cases[] = {
        {"quarter turn", nullptr, kPiF / 2, pivot, 1.0f, 1.0f, 1.0f},
        {"half of a quarter turn and a move", d, kPiF / 2, pivot, 0.5f, 1.0f + std::sqrt(0.5f), std::sqrt(0.5f) + 2},
        {"no pivot: only the move", d, kPiF / 2, nullptr, 0.25f, 2.0f, 1.0f},
        {"start of the step", d, kPiF / 2, pivot, 0.0f, 2.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float in[2] = {2, 0};
        float out[2];
        collPlanarMovePoint(out, in, c.displacement, c.angle, c.pivot, c.fraction);
        EXPECT_NEAR(out[0], c.x, 1e-5f);
        EXPECT_NEAR(out[1], c.y, 1e-5f);
    }
}

// The AI's path check: a segment against a circle of radius 80, static, flag 0x2, two records.
struct PathCase {
    const char* name;
    float segment[4];
    std::vector<std::array<float, 2>> points;  // in the order given
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

class CollSweepQueryPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(CollSweepQueryPath, AnswersWhereTheBoundaryCrossesThePathNearerTheEndFirst)
{
    const PathCase& c = GetParam();
    const float circle[4] = {0, 0, 80, 0};
    std::vector<CollPlanarContact> records = Records(2);
    const int32_t n = collSweepQuery(c.segment, circle, nullptr, 0.0f, nullptr, kCollPlanarPoint, records.data(), 2);
    ASSERT_EQ(n, int32_t(c.points.size()));
    EXPECT_EQ(records[0].status, 0u);
    for (size_t i = 0; i < c.points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Near2(records[i].point, c.points[i][0], c.points[i][1], 1e-3f));
        EXPECT_EQ(records[i].fraction, kUntouched);  // only the point was asked for
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CollSweepQueryPath,
    ::testing::Values(PathCase{"through the circle", {-200, 0, 200, 0}, {{80, 0}, {-80, 0}}},
                      PathCase{"through it the other way", {200, 0, -200, 0}, {{-80, 0}, {80, 0}}},
                      PathCase{"leaving it", {0, 0, 200, 0}, {{80, 0}}},
                      PathCase{"wholly inside", {-10, 5, 10, 5}, {}},
                      PathCase{"passing by", {-200, 100, 200, 100}, {}},
                      PathCase{"tangent", {-200, 80, 200, 80}, {{0, 80}}},
                      PathCase{"ending short of it", {-200, 0, -90, 0}, {}},
                      PathCase{"no length, on the boundary", {80, 0, 80, 0}, {{80, 0}}},
                      PathCase{"no length, inside", {10, 0, 10, 0}, {}}),
    test_support::CaseNameFrom(&PathCase::name));

TEST(CollSweepQuery, ContainmentCountsOnlyWhenAsked)
{
    const float circle[4] = {0, 0, 10, 0};
    const float inside[4] = {-2, 3, 2, 3};
    std::vector<CollPlanarContact> records = Records(2);
    EXPECT_EQ(collSweepQuery(inside, circle, nullptr, 0.0f, nullptr, kAll, records.data(), 2), 0);
    records = Records(2);
    ASSERT_EQ(collSweepQuery(inside, circle, nullptr, 0.0f, nullptr, kAll | kCollPlanarContains, records.data(), 2), 1);
    EXPECT_TRUE(Near2(records[0].point, 0, 3));
    EXPECT_TRUE(Near2(records[0].normal, 0, 1));
    EXPECT_NEAR(records[0].depth, 7.0f, 1e-5f);  // r - the distance from the centre to the segment
    EXPECT_EQ(records[0].status, 0u);             // a static test
}

TEST(CollSweepPointCircle, TheBoundaryToleranceAndTheStartStatus)
{
    const float circle[4] = {0, 0, 5, 0};
    const float move[2] = {1, 0};
    struct {
        const char* name;
        float x;
        const float* displacement;
        uint32_t flags;
        int32_t count;
        uint32_t status;
        bool written;
    } cases[] = {
        {"just outside, static", 5.0015f, nullptr, kAll, 1, 0, true},
        {"outside, static", 5.003f, nullptr, kAll, 0, 0, false},
        {"just inside, moving", 4.999f, move, kAll, 1, 1, true},
        {"moving, stop at the start", 5.001f, move, kAll | kCollPlanarStopAtStart, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float point[2] = {c.x, 0};
        std::vector<CollPlanarContact> records = Records(1);
        EXPECT_EQ(collSweepPointCircle(point, circle, c.displacement, 0.0f, nullptr, c.flags, records.data(), 1),
                  c.count);
        EXPECT_EQ(records[0].status, c.status);
        if (c.written) {
            EXPECT_EQ(records[0].fraction, 0.0f);
            EXPECT_TRUE(Near2(records[0].normal, 1, 0));
        } else {
            EXPECT_EQ(records[0].point.x, kUntouched);
        }
    }
}

TEST(CollSweepPointCircle, ContainmentSetsTheStatusEvenWhenStatic)
{
    const float circle[4] = {0, 0, 5, 0};
    const float inside[2] = {0, 3}, outside[2] = {0, 8};
    std::vector<CollPlanarContact> records = Records(1);
    ASSERT_EQ(collSweepPointCircle(inside, circle, nullptr, 0.0f, nullptr, kAll | kCollPlanarContains, records.data(), 1),
              1);
    EXPECT_EQ(records[0].status, 1u);
    EXPECT_TRUE(Near2(records[0].normal, 0, 1));
    EXPECT_NEAR(records[0].depth, 2.0f, 1e-5f);
    records = Records(1);
    const uint32_t container = kAll | kCollPlanarContains | kCollPlanarContainer;
    EXPECT_EQ(collSweepPointCircle(inside, circle, nullptr, 0.0f, nullptr, container, records.data(), 1), 0);
    ASSERT_EQ(collSweepPointCircle(outside, circle, nullptr, 0.0f, nullptr, container, records.data(), 1), 1);
    EXPECT_TRUE(Near2(records[0].normal, 0, -1));  // back into the container
    EXPECT_NEAR(records[0].depth, 3.0f, 1e-5f);
}

TEST(CollSweepPointCircle, AMovingPointMeetsTheNearerCrossingAtItsFraction)
{
    const float circle[4] = {0, 0, 1, 0};
    const float point[2] = {-5, 0};
    const float move[2] = {10, 0};
    std::vector<CollPlanarContact> records = Records(2);
    ASSERT_EQ(collSweepPointCircle(point, circle, move, 0.0f, nullptr, kAll, records.data(), 2), 2);
    EXPECT_NEAR(records[0].fraction, 0.4f, 1e-6f);
    EXPECT_TRUE(Near2(records[0].point, -1, 0));
    EXPECT_TRUE(Near2(records[0].normal, -1, 0));  // against the motion
    EXPECT_TRUE(Near2(records[0].pivotPosition, -1, 0));
    EXPECT_NEAR(records[1].fraction, 0.6f, 1e-6f);
    EXPECT_TRUE(Near2(records[1].normal, -1, 0));
}

TEST(CollSweepPointSegment, AMovingPointHitsTheSegmentFacingItsMotion)
{
    const float segment[4] = {-1, 0, 1, 0};
    const float point[2] = {0.5f, 1};
    const float down[2] = {0, -2};
    std::vector<CollPlanarContact> records = Records(1);
    ASSERT_EQ(collSweepPointSegment(point, segment, down, 0.0f, nullptr, kAll, records.data(), 1), 1);
    EXPECT_NEAR(records[0].fraction, 0.5f, 1e-6f);
    EXPECT_TRUE(Near2(records[0].point, 0.5f, 0));
    EXPECT_TRUE(Near2(records[0].normal, 0, 1));
    EXPECT_TRUE(Near2(records[0].pivotPosition, 0.5f, 0));
    // Along the segment's own line the path never crosses it.
    const float onLine[2] = {-3, 0};
    const float along[2] = {5, 0};
    EXPECT_EQ(collSweepPointSegment(onLine, segment, along, 0.0f, nullptr, kAll, records.data(), 1), 0);
    // A static point across a horizontal segment touches only exactly on it.
    const float above[2] = {0, 1e-6f}, on[2] = {0, 0};
    EXPECT_EQ(collSweepPointSegment(above, segment, nullptr, 0.0f, nullptr, kAll, records.data(), 1), 0);
    EXPECT_EQ(collSweepPointSegment(on, segment, nullptr, 0.0f, nullptr, kAll, records.data(), 1), 1);
}

TEST(CollSweepPointSegment, TurnsBeyondAFullTurnMeetTheCrossingsAgain)
{
    // A point at radius 2 about the origin crosses y = 1 at 30 and 150 degrees.
    const float segment[4] = {-5, 1, 5, 1};
    const float point[2] = {2, 0};
    const float pivot[2] = {0, 0};
    struct {
        const char* name;
        float angle;
        int32_t room;
        std::vector<float> fractions;
    } cases[] = {
        {"half turn", kPiF, 2, {1.0f / 6, 5.0f / 6}},
        {"half turn, one record", kPiF, 1, {1.0f / 6}},
        {"two turns", 4 * kPiF, 4, {1.0f / 24, 5.0f / 24, 13.0f / 24, 17.0f / 24}},
        {"a twentieth of a turn", kPiF / 10, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CollPlanarContact> records = Records(c.room);
        const int32_t n = collSweepPointSegment(point, segment, nullptr, c.angle, pivot, kAll, records.data(), c.room);
        ASSERT_EQ(n, int32_t(c.fractions.size()));
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(records[size_t(i)].fraction, c.fractions[size_t(i)], 1e-4f) << i;
            EXPECT_NEAR(records[size_t(i)].point.y, 1.0f, 1e-4f);
            // At 30 degrees the point comes up from below the segment, at 150 back down from above.
            EXPECT_TRUE(Near2(records[size_t(i)].normal, 0, i % 2 == 0 ? -1.0f : 1.0f));
        }
    }
}

TEST(CollSweepPointSegment, APointOnItsPivotNeverMovesByTurning)
{
    const float segment[4] = {-5, 1, 5, 1};
    const float point[2] = {0, 0};
    std::vector<CollPlanarContact> records = Records(2);
    EXPECT_EQ(collSweepPointSegment(point, segment, nullptr, 2.0f, point, kAll, records.data(), 2), 0);
    const float circle[4] = {0, 3, 1, 0};
    EXPECT_EQ(collSweepPointCircle(point, circle, nullptr, 2.0f, point, kAll, records.data(), 2), 0);
    EXPECT_EQ(records[0].fraction, kUntouched);
}

TEST(CollSweepPointSegment, TurningAndMovingFractionsNeverExceedOne)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(-3.0f, 3.0f);
    int hits = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const float point[2] = {spread(random), spread(random)};
        const float pivot[2] = {spread(random), spread(random)};
        const float move[2] = {spread(random), spread(random)};
        const float segment[4] = {spread(random), spread(random), spread(random), spread(random)};
        const float circle[4] = {spread(random), spread(random), 1.0f, 0};
        std::vector<CollPlanarContact> records = Records(2);
        int32_t n = collSweepPointSegment(point, segment, move, spread(random), pivot, kAll, records.data(), 2);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_GE(records[size_t(i)].fraction, 0.0f);
            EXPECT_LE(records[size_t(i)].fraction, 1.0f);
        }
        hits += n;
        records = Records(2);
        n = collSweepPointCircle(point, circle, move, spread(random), pivot, kAll, records.data(), 2);
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_GE(records[size_t(i)].fraction, 0.0f);
            EXPECT_LE(records[size_t(i)].fraction, 1.0f);
            EXPECT_FALSE(std::isnan(records[size_t(i)].point.x));
        }
        hits += n;
    }
    EXPECT_GT(hits, 30);
}

TEST(CollSweepSegmentSegment, CrossingSegmentsTouchAtTheirCrossing)
{
    const float a[4] = {-1, -1, 1, 3};
    const float b[4] = {-2, 0, 2, 0};
    std::vector<CollPlanarContact> records = Records(1);
    ASSERT_EQ(collSweepSegmentSegment(a, b, nullptr, 0.0f, nullptr, kAll, records.data(), 1), 1);
    EXPECT_TRUE(Near2(records[0].point, -0.5f, 0));
    EXPECT_TRUE(Near2(records[0].normal, 0, 1));  // toward A's end farther from B's line
    EXPECT_NEAR(records[0].depth, 1.0f, 1e-5f);
    EXPECT_EQ(records[0].fraction, 0.0f);
    // Parallel segments never cross at the start.
    const float parallel[4] = {-1, 0, 1, 0};
    EXPECT_EQ(collSweepSegmentSegment(parallel, b, nullptr, 0.0f, nullptr, kAll, records.data(), 1), 0);
}

TEST(CollSweepSegmentSegment, HitsAreCollectedByFractionEqualOnesInTheOrderFound)
{
    const float a[4] = {0, 2, 1, 2};
    const float b[4] = {-5, 0, 5, 0};
    const float down[2] = {0, -4};
    std::vector<CollPlanarContact> records = Records(2);
    ASSERT_EQ(collSweepSegmentSegment(a, b, down, 0.0f, nullptr, kAll, records.data(), 2), 2);
    EXPECT_NEAR(records[0].fraction, 0.5f, 1e-6f);
    EXPECT_TRUE(Near2(records[0].point, 0, 0));  // P0 first
    EXPECT_NEAR(records[1].fraction, 0.5f, 1e-6f);
    EXPECT_TRUE(Near2(records[1].point, 1, 0));
    EXPECT_EQ(records[1].status, 0u);
    // B's end reaching a moving A: a short B ahead of A's middle.
    const float shortB[4] = {0.5f, -1, 0.5f, 0};
    records = Records(1);
    ASSERT_EQ(collSweepSegmentSegment(a, shortB, down, 0.0f, nullptr, kAll, records.data(), 1), 1);
    EXPECT_NEAR(records[0].fraction, 0.5f, 1e-6f);
    EXPECT_TRUE(Near2(records[0].point, 0.5f, 0));  // where A is at that time
    EXPECT_TRUE(Near2(records[0].normal, 0, 1));     // from B toward A
}

TEST(CollSweepCircleCircle, TheCrossingsOfTwoOutlinesAndTheirDepth)
{
    const float a[4] = {2, 0, 2, 0};
    const float b[4] = {0, 0, 1, 0};
    std::vector<CollPlanarContact> records = Records(2);
    ASSERT_EQ(collSweepCircleCircle(a, b, nullptr, 0.0f, nullptr, kCollPlanarRing | kAll, records.data(), 2), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Vector3& p = records[size_t(i)].point;
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0f, 1e-5f);             // on B's outline
        EXPECT_NEAR(std::hypot(p.x - 2, p.y), 2.0f, 1e-5f);         // and on A's
        EXPECT_NEAR(records[size_t(i)].depth, 1.0f, 1e-6f);
    }
    EXPECT_NE(records[0].point.y, records[1].point.y);
}

TEST(CollSweepCircleCircle, ContainmentAndTheStartOverlap)
{
    const float small[4] = {1, 0, 1, 0};
    const float big[4] = {0, 0, 5, 0};
    std::vector<CollPlanarContact> records = Records(1);
    EXPECT_EQ(collSweepCircleCircle(small, big, nullptr, 0.0f, nullptr, kAll, records.data(), 1), 0);
    ASSERT_EQ(collSweepCircleCircle(small, big, nullptr, 0.0f, nullptr, kAll | kCollPlanarContains, records.data(), 1),
              1);
    EXPECT_NEAR(records[0].depth, 5.0f, 1e-6f);  // 6 - the distance between the centres
    EXPECT_TRUE(Near2(records[0].point, 1, 0));

    const float touching[4] = {5.5f, 0, 1, 0};
    const float move[2] = {1, 0};
    records = Records(1);
    EXPECT_EQ(collSweepCircleCircle(touching, big, move, 0.0f, nullptr, kAll | kCollPlanarStopAtStart, records.data(), 1),
              1);
    EXPECT_EQ(records[0].status, 1u);
    EXPECT_EQ(records[0].point.x, kUntouched);
}

TEST(CollSweepCircleCircle, AMovingCircleMeetsTheOtherOnItsOutline)
{
    const float a[4] = {-5, 0, 1, 0};
    const float b[4] = {0, 0, 1, 0};
    const float move[2] = {10, 0};
    std::vector<CollPlanarContact> records = Records(1);
    ASSERT_EQ(collSweepCircleCircle(a, b, move, 0.0f, nullptr, kAll, records.data(), 1), 1);
    EXPECT_NEAR(records[0].fraction, 0.3f, 1e-6f);
    EXPECT_TRUE(Near2(records[0].point, -1, 0));
    EXPECT_TRUE(Near2(records[0].normal, -1, 0));
}

TEST(CollSweepCircleSegment, ADiscTouchesTheSegmentItsEndsAndAPointLikeSegment)
{
    const float segment[4] = {-2, 0, 2, 0};
    const float point[4] = {1, 0, 1, 0};
    struct {
        const char* name;
        float circle[4];
        const float* segment;
        bool touches;
        float px, py, nx, ny, depth;
    } cases[] = {
        {"across the middle", {0, 0.5f, 1, 0}, segment, true, 0, 0, 0, 1, 0.5f},
        {"below the middle", {0, -0.5f, 1, 0}, segment, true, 0, 0, 0, -1, 0.5f},
        {"beyond the end", {2.3f, 0.4f, 1, 0}, segment, true, 2, 0, 0.6f, 0.8f, 0.5f},
        {"at the reach of the end", {3, 0, 1, 0}, segment, true, 2, 0, 1, 0, 0},
        {"too far", {3.2f, 0, 1, 0}, segment, false, 0, 0, 0, 0, 0},
        {"a segment of no length", {0, 0, 2, 0}, point, true, 1, 0, -1, 0, 1},
        {"a segment of no length in a thin disc", {0.8f, 0, 0.5f, 0}, point, true, 1, 0, -1, 0, 0.3f},
        {"a segment of no length outside a thin disc", {0.2f, 0, 0.5f, 0}, point, false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CollPlanarContact> records = Records(1);
        const int32_t n = collSweepCircleSegment(c.circle, c.segment, nullptr, 0.0f, nullptr, kAll, records.data(), 1);
        ASSERT_EQ(n, c.touches ? 1 : 0);
        if (!c.touches)
            continue;
        EXPECT_TRUE(Near2(records[0].point, c.px, c.py));
        EXPECT_TRUE(Near2(records[0].normal, c.nx, c.ny));
        EXPECT_NEAR(records[0].depth, c.depth, 1e-5f);
    }
}

} // namespace
