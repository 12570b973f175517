#include "engine/collision/segment_geometry.h"

#include "maths/quaternion.h"
#include "support/case_names.h"
#include "support/maths_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

using test_support::Near3;
using test_support::Near4;
using test_support::V;

Vector3 Pw(float x, float y, float z, float w = 1.0f)
{
    return {x, y, z, w};
}

struct ClosestCase {
    const char* name;
    CollSegment a, b;
    float maximum;
    Vector3 onA, onB;
    float distance;
};

void PrintTo(const ClosestCase& c, std::ostream* os)
{
    *os << c.name;
}

class SegmentClosestPoints : public ::testing::TestWithParam<ClosestCase> {};

TEST_P(SegmentClosestPoints, FollowTheInsideOutsideAndParallelRules)
{
    const ClosestCase& c = GetParam();
    Vector3 onA = Pw(7, 7, 7, 7), onB = Pw(7, 7, 7, 7);
    const float distance = collSegmentClosestPoints(&onA, &onB, c.a, c.b, c.maximum);
    EXPECT_NEAR(distance, c.distance, 1e-5f);
    EXPECT_TRUE(Near3(onA, c.onA, 1e-5f));
    EXPECT_TRUE(Near3(onB, c.onB, 1e-5f));
    // End points are written whole, computed points keep the out record's fourth float.
    EXPECT_EQ(onA.w, c.onA.w);
    EXPECT_EQ(onB.w, c.onB.w);
}

// Fourth floats mark which end a copied point came from; 7 is a computed point's.
const ClosestCase kClosestCases[] = {
    {"crossing", {Pw(-1, 0, 0, 2), Pw(1, 0, 0, 3)}, {Pw(0, -1, 0, 4), Pw(0, 1, 0, 5)}, 0.0f, Pw(0, 0, 0, 7),
     Pw(0, 0, 0, 7), 0.0f},
    {"skew_both_inside", {Pw(-1, 0, 0, 2), Pw(1, 0, 0, 3)}, {Pw(0.5f, -1, 2, 4), Pw(0.5f, 1, 2, 5)}, 0.0f,
     Pw(0.5f, 0, 0, 7), Pw(0.5f, 0, 2, 7), 2.0f},
    {"a_outside_b_inside", {Pw(2, 0, 0, 2), Pw(3, 0, 0, 3)}, {Pw(0, -1, 1, 4), Pw(0, 1, 1, 5)}, 0.0f, Pw(2, 0, 0, 2),
     Pw(0, 0, 1, 7), std::sqrt(5.0f)},
    {"a_outside_near_end_projected_on_b", {Pw(1, 5, 0, 2), Pw(1, 9, 0, 3)}, {Pw(0, 0, 0, 4), Pw(3, 0, 0, 5)}, 0.0f,
     Pw(1, 5, 0, 2), Pw(1, 0, 0, 7), 5.0f},
    {"a_inside_b_outside", {Pw(0, -1, 1, 2), Pw(0, 1, 1, 3)}, {Pw(2, 0, 0, 4), Pw(3, 0, 0, 5)}, 0.0f, Pw(0, 0, 1, 7),
     Pw(2, 0, 0, 4), std::sqrt(5.0f)},
    // Both outside: each point is the one of its segment nearest the other's near end.
    {"both_outside", {Pw(2, 0, 0, 2), Pw(3, 0, 0, 3)}, {Pw(0, 2, 1, 4), Pw(0, 3, 1, 5)}, 0.0f, Pw(2, 0, 0, 2),
     Pw(0, 2, 1, 4), 3.0f},
    {"parallel_overlap_middle", {Pw(0, 0, 0, 2), Pw(4, 0, 0, 3)}, {Pw(2, 1, 0, 4), Pw(6, 1, 0, 5)}, 0.0f,
     Pw(3, 0, 0, 7), Pw(3, 1, 0, 7), 1.0f},
    {"collinear_overlap", {Pw(0, 0, 0, 2), Pw(4, 0, 0, 3)}, {Pw(3, 0, 0, 4), Pw(1, 0, 0, 5)}, 0.0f, Pw(2, 0, 0, 7),
     Pw(2, 0, 0, 7), 0.0f},
    {"parallel_b_before_a", {Pw(0, 0, 0, 2), Pw(4, 0, 0, 3)}, {Pw(-3, 1, 0, 4), Pw(-1, 1, 0, 5)}, 0.0f, Pw(0, 0, 0, 2),
     Pw(-1, 1, 0, 5), std::sqrt(2.0f)},
    {"parallel_b_reversed_before_a", {Pw(0, 0, 0, 2), Pw(4, 0, 0, 3)}, {Pw(-1, 1, 0, 4), Pw(-3, 1, 0, 5)}, 0.0f,
     Pw(0, 0, 0, 2), Pw(-1, 1, 0, 4), std::sqrt(2.0f)},
    {"parallel_b_after_a", {Pw(0, 0, 0, 2), Pw(4, 0, 0, 3)}, {Pw(6, 1, 0, 4), Pw(9, 1, 0, 5)}, 0.0f, Pw(4, 0, 0, 3),
     Pw(6, 1, 0, 4), std::sqrt(5.0f)},
    {"zero_length_a", {Pw(1, 1, 1, 2), Pw(1, 1, 1, 3)}, {Pw(5, 0, 0, 4), Pw(6, 0, 0, 5)}, 0.0f, Pw(1, 1, 1, 3),
     Pw(5, 0, 0, 4), std::sqrt(18.0f)},
    {"beyond_the_maximum", {Pw(-1, 0, 0, 2), Pw(1, 0, 0, 3)}, {Pw(0.5f, -1, 2, 4), Pw(0.5f, 1, 2, 5)}, 1.5f,
     Pw(0.5f, 0, 0, 7), Pw(0.5f, 0, 2, 7), -1.0f},
    {"within_the_maximum", {Pw(-1, 0, 0, 2), Pw(1, 0, 0, 3)}, {Pw(0.5f, -1, 2, 4), Pw(0.5f, 1, 2, 5)}, 2.0f,
     Pw(0.5f, 0, 0, 7), Pw(0.5f, 0, 2, 7), 2.0f},
};

INSTANTIATE_TEST_SUITE_P(Cases, SegmentClosestPoints, ::testing::ValuesIn(kClosestCases),
                         test_support::CaseNameFrom(&ClosestCase::name));

// Where both closest points lie inside their segments the answer is the true closest pair:
// no sampled pair of points is nearer.
TEST(SegmentClosestPointsSampled, InnerAnswersAreTheTrueMinimum)
{
    uint32_t state = 12345u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) * 4.0f - 2.0f;
    };
    int checked = 0;
    for (int round = 0; round < 200; ++round) {
        const CollSegment a = {Pw(next(), next(), next()), Pw(next(), next(), next())};
        const CollSegment b = {Pw(next(), next(), next()), Pw(next(), next(), next())};
        Vector3 onA, onB;
        const float distance = collSegmentClosestPoints(&onA, &onB, a, b, 0.0f);
        float best = 1e30f;
        for (int i = 0; i <= 100; ++i)
            for (int j = 0; j <= 100; ++j) {
                const float s = i / 100.0f, t = j / 100.0f;
                const float dx = a.start.x + s * (a.end.x - a.start.x) - b.start.x - t * (b.end.x - b.start.x);
                const float dy = a.start.y + s * (a.end.y - a.start.y) - b.start.y - t * (b.end.y - b.start.y);
                const float dz = a.start.z + s * (a.end.z - a.start.z) - b.start.z - t * (b.end.z - b.start.z);
                best = std::fmin(best, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
        // Every answer is an actual pair of points of the two segments' span, so never below
        // the minimum; exact ones reach it.
        EXPECT_GE(distance, best - 0.08f) << round;
        const bool onSegments = std::fabs(distance - std::sqrt((onA.x - onB.x) * (onA.x - onB.x) +
                                                               (onA.y - onB.y) * (onA.y - onB.y) +
                                                               (onA.z - onB.z) * (onA.z - onB.z))) < 1e-4f;
        EXPECT_TRUE(onSegments) << round;
        float s = 0, t = 0;
        Vector3 da = {a.end.x - a.start.x, a.end.y - a.start.y, a.end.z - a.start.z, 0};
        Vector3 db = {b.end.x - b.start.x, b.end.y - b.start.y, b.end.z - b.start.z, 0};
        s = collProjectionParameter(da, {onA.x - a.start.x, onA.y - a.start.y, onA.z - a.start.z, 0});
        t = collProjectionParameter(db, {onB.x - b.start.x, onB.y - b.start.y, onB.z - b.start.z, 0});
        if (s > 0.01f && s < 0.99f && t > 0.01f && t < 0.99f) {
            EXPECT_LE(distance, best + 1e-4f) << round;
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}

TEST(SegmentGeometry, ProjectionParameterIsUnclampedAndZeroForNoDirection)
{
    EXPECT_FLOAT_EQ(collProjectionParameter(V(2, 0, 0), V(6, 5, 0)), 3.0f);
    EXPECT_FLOAT_EQ(collProjectionParameter(V(0, 0, 2), V(1, 1, -1)), -0.5f);
    EXPECT_EQ(collProjectionParameter(V(0, 0, 0), V(1, 2, 3)), 0.0f);
}

TEST(SegmentGeometry, LineDistanceIsAlongTheCommonPerpendicularAndZeroWhenParallel)
{
    const struct {
        CollSegment a, b;
        float expected;
    } cases[] = {
        {{Pw(0, 0, 0), Pw(1, 0, 0)}, {Pw(5, -1, 3), Pw(5, 1, 3)}, 3.0f},
        {{Pw(0, 0, 0), Pw(1, 0, 0)}, {Pw(5, 2, -1), Pw(5, 2, 1)}, 2.0f},
        {{Pw(0, 0, 0), Pw(1, 0, 0)}, {Pw(0, 4, 0), Pw(3, 4, 0)}, 0.0f},
        {{Pw(2, 2, 2), Pw(2, 2, 2)}, {Pw(0, 4, 0), Pw(0, 4, 1)}, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(collLineLineDistance(c.a, c.b), c.expected, 1e-6f);
}

TEST(SegmentGeometry, FramedRecordAroundASegmentTurnsItsAxisOntoTheSegment)
{
    const CollSegment segments[] = {
        {Pw(1, 2, 3, 1), Pw(1, 5, 3, 1)}, {Pw(0, 0, 0, 1), Pw(2, 0, 0, 1)}, {Pw(0, 0, 0, 1), Pw(0, 0, -3, 1)},
        {Pw(-1, 1, 0, 1), Pw(1, -1, 2, 1)}, {Pw(0, 0, 0, 1), Pw(0, -2, 0, 1)},
    };
    for (const CollSegment& s : segments) {
        CollCylinderFrame frame;
        collCapsuleFromSegment(&frame, s, 0.5f);
        const Vector3 d = {s.end.x - s.start.x, s.end.y - s.start.y, s.end.z - s.start.z, 0};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        EXPECT_FLOAT_EQ(frame.height, length);
        EXPECT_EQ(frame.radius, 0.5f);
        EXPECT_TRUE(Near4(frame.position, s.start, 0.0f));
        Vector3 axis;
        bQuatRotateVector(&axis, frame.orientation, V(0, 1, 0));
        EXPECT_TRUE(Near3(axis, V(d.x / length, d.y / length, d.z / length), 1e-5f))
            << s.end.x << " " << s.end.y << " " << s.end.z;
    }
}

TEST(SegmentGeometry, BoxClampAndPushOut)
{
    const AABox box = {Pw(-1, -2, -3), Pw(1, 2, 3)};
    Vector3 p = Pw(5, -9, 0.5f, 4);
    collBoxClampPoint(box, &p);
    EXPECT_TRUE(Near4(p, Pw(1, -2, 0.5f, 4), 0.0f));

    const struct {
        AABox box;
        Vector3 point;
        int push;
        int inside;
        Vector3 expected;
    } cases[] = {
        // A cube's centre ties on every face: the maximum x face wins.
        {{Pw(-1, -1, -1), Pw(1, 1, 1)}, Pw(0, 0, 0), 1, 1, Pw(1, 0, 0)},
        {{Pw(-1, -1, -1), Pw(1, 1, 1)}, Pw(0.2f, 0.9f, 0), 1, 1, Pw(0.2f, 1, 0)},
        {{Pw(-1, -1, -1), Pw(1, 1, 1)}, Pw(0.2f, 0, -0.95f), 1, 1, Pw(0.2f, 0, -1)},
        // A tie between the minimum y face and the maximum z face keeps the lower axis.
        {{Pw(-1, -1, -1), Pw(1, 1, 1)}, Pw(0, -0.5f, 0.5f), 1, 1, Pw(0, -1, 0.5f)},
        {{Pw(-1, -1, -1), Pw(1, 1, 1)}, Pw(0.2f, 0.9f, 0), 0, 1, Pw(0.2f, 0.9f, 0)},
        // On a face is not strictly inside: clamped, 0.
        {{Pw(-1, -1, -1), Pw(1, 1, 1)}, Pw(1, 0, 0), 1, 0, Pw(1, 0, 0)},
        {{Pw(-1, -1, -1), Pw(1, 1, 1)}, Pw(3, 0, -4), 1, 0, Pw(1, 0, -1)},
    };
    for (const auto& c : cases) {
        Vector3 q = c.point;
        EXPECT_EQ(collBoxPushOut(c.box, &q, c.push), c.inside);
        EXPECT_TRUE(Near3(q, c.expected, 0.0f)) << c.point.x << " " << c.point.y << " " << c.point.z;
    }
}

TEST(SegmentGeometry, BoxIntervalsOnAnAxis)
{
    const AABox box = {Pw(1, 2, 3), Pw(3, 6, 5)};
    const Vector3 axes[] = {V(1, 0, 0), V(0, -1, 0), V(0.6f, 0, 0.8f), V(1, 1, 1)};
    for (const Vector3& axis : axes) {
        float lo, hi, clo, chi;
        collBoxIntervalOnAxis(&lo, &hi, box, axis);
        collCentredBoxIntervalOnAxis(&clo, &chi, axis, V(1, 2, 1), Pw(2, 4, 4));
        // The interval's ends are the smallest and largest projections of the corners.
        float expectLo = 1e30f, expectHi = -1e30f;
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 p = {corner & 1 ? 3.0f : 1.0f, corner & 2 ? 6.0f : 2.0f, corner & 4 ? 5.0f : 3.0f, 1};
            const float d = p.x * axis.x + p.y * axis.y + p.z * axis.z;
            expectLo = std::fmin(expectLo, d);
            expectHi = std::fmax(expectHi, d);
        }
        EXPECT_NEAR(lo, expectLo, 1e-5f);
        EXPECT_NEAR(hi, expectHi, 1e-5f);
        EXPECT_NEAR(clo, expectLo, 1e-5f);
        EXPECT_NEAR(chi, expectHi, 1e-5f);
    }
}

} // namespace
