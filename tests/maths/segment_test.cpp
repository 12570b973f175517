#include "maths/segment.h"

#include "support/maths_compare.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::Near3;
using test_support::Near4;
using test_support::V;

TEST(Segment, ClosestPointOnSegmentClampsToTheEnds)
{
    const Vector3 a = V(0, 0, 0, 5), b = V(2, 0, 0, 6);
    Vector3 p = V(3, 1, 0, 1);
    bClosestPointOnSegment(a, b, &p);
    EXPECT_TRUE(Near4(p, b, 0.0f));
    p = V(-1, 1, 0, 1);
    bClosestPointOnSegment(a, b, &p);
    EXPECT_TRUE(Near4(p, a, 0.0f));
    p = V(0.5f, 1, 0, 1);
    bClosestPointOnSegment(a, b, &p);
    EXPECT_TRUE(Near4(p, V(0.5f, 0, 0, 1), 0.0f));

    // A zero-length segment is the point a, not 0/0.
    p = V(4, 4, 4, 1);
    bClosestPointOnSegment(a, a, &p);
    EXPECT_TRUE(Near4(p, a, 0.0f));
}

TEST(Segment, LineClosestPointIsNotClamped)
{
    const Vector3 segment[2] = {V(0, 0, 0), V(1, 0, 0)};
    Vector3 out = V(0, 0, 0, 3);
    EXPECT_FLOAT_EQ(bSegmentClosestPoint(segment, V(2, 1, 0), &out), 1.0f);
    EXPECT_TRUE(Near4(out, V(2, 0, 0, 3), 0.0f));

    bLineClosestPoint(V(1, 1, 1), V(0, 0, 0), V(5, 5, 5), &out);
    EXPECT_TRUE(Near3(out, V(1, 1, 1), 0.0f));
}

TEST(Segment, ClampedProjectionReturnsItsParameter)
{
    Vector3 out = V(9, 9, 9, 9);
    EXPECT_EQ(bVectorProjectClamped(V(1, 0, 0), V(-1, 0, 0), &out), 0.0f);
    EXPECT_TRUE(Near4(out, V(0, 0, 0, 1), 0.0f));
    EXPECT_EQ(bVectorProjectClamped(V(2, 0, 0, 7), V(5, 1, 0), &out), 1.0f);
    EXPECT_TRUE(Near4(out, V(2, 0, 0, 7), 0.0f));
    EXPECT_FLOAT_EQ(bVectorProjectClamped(V(2, 0, 0), V(0.5f, 3, 0), &out), 0.25f);
    EXPECT_TRUE(Near3(out, V(0.5f, 0, 0), 0.0f));
    // A zero direction answers 0 without dividing by zero.
    EXPECT_EQ(bVectorProjectClamped(V(0, 0, 0), V(1, 1, 1), &out), 0.0f);
    EXPECT_TRUE(Near4(out, V(0, 0, 0, 1), 0.0f));

    out = V(9, 9, 9, 9);
    EXPECT_FLOAT_EQ(bVector2ProjectClamped(V(0, 4, 100), V(3, 1, -50), &out), 0.25f);
    EXPECT_TRUE(Near4(out, V(0, 1, 9, 9), 0.0f));
    EXPECT_EQ(bVector2ProjectClamped(V(0, 0, 1), V(3, 1, 0), &out), 0.0f);
    EXPECT_TRUE(Near3(out, V(0, 0, 9), 0.0f));
}

TEST(Segment, TwoDimensionalIntersectionIncludesEndsButNotParallels)
{
    struct Case {
        float s1[4], s2[4];
        int meet;
    };
    const Case cases[] = {
        {{0, 0, 2, 2}, {0, 2, 2, 0}, 1},
        {{0, 0, 1, 0}, {1, 0, 2, 0}, 0},  // collinear and touching: parallel
        {{0, 0, 1, 1}, {1, 1, 2, 0}, 1},  // shared end
        {{0, 0, 1, 1}, {2, 0, 1.6f, 0.5f}, 0},
        {{0, 0, 4, 0}, {2, -1, 2, 1}, 1},
        {{0, 0, 4, 0}, {2, 1, 2, 3}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bSegment2DIntersect(c.s1, c.s2), c.meet) << c.s2[0] << " " << c.s2[1];
        EXPECT_EQ(bSegment2DIntersect(c.s2, c.s1), c.meet);
    }
}

TEST(Segment, LineLineClosestApproach)
{
    float distance = 0, s = 9, t = 9;
    EXPECT_EQ(bSegmentSegmentClosest(V(0, 0, 0), V(1, 0, 0), V(0, 1, 1), V(0, 1, 2), &distance, &s, &t), 1);
    EXPECT_FLOAT_EQ(distance, 1.0f);
    EXPECT_FLOAT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(t, -1.0f);

    // Skew lines with both parameters inside.
    EXPECT_EQ(bSegmentSegmentClosest(V(0, 0, 0), V(4, 0, 0), V(1, -1, 3), V(1, 1, 3), &distance, &s, &t), 1);
    EXPECT_FLOAT_EQ(distance, 3.0f);
    EXPECT_FLOAT_EQ(s, 0.25f);
    EXPECT_FLOAT_EQ(t, 0.5f);

    // Parallel: the distance of q0 from the first line, result 0.
    EXPECT_EQ(bSegmentSegmentClosest(V(0, 0, 0), V(1, 0, 0), V(5, 3, 4), V(7, 3, 4), &distance, nullptr, nullptr),
              0);
    EXPECT_FLOAT_EQ(distance, 5.0f);
    EXPECT_EQ(bSegmentSegmentClosest(V(0, 0, 0), V(1, 0, 0), V(5, 3, 4), V(7, 3, 4), nullptr, nullptr, nullptr), 0);
}

TEST(Segment, PointSegmentAndLineDistances)
{
    const Vector3 a = V(0, 0, 0, 5), b = V(1, 0, 0, 6);
    Vector3 out;
    EXPECT_FLOAT_EQ(bPointSegmentDistance(a, b, V(0.5f, 1, 0), &out), 1.0f);
    EXPECT_TRUE(Near3(out, V(0.5f, 0, 0), 0.0f));
    EXPECT_FLOAT_EQ(bPointSegmentDistance(a, b, V(2, 0, 0), &out), 1.0f);
    EXPECT_TRUE(Near4(out, b, 0.0f));
    EXPECT_FLOAT_EQ(bPointSegmentDistance(a, b, V(-3, 4, 0), &out), 5.0f);
    EXPECT_TRUE(Near4(out, a, 0.0f));
    EXPECT_FLOAT_EQ(bPointSegmentDistance(a, b, V(0.25f, 0, 0), nullptr), 0.0f);

    EXPECT_FLOAT_EQ(bPointLineDistance(a, b, V(-3, 4, 0), &out), 4.0f);
    EXPECT_TRUE(Near3(out, V(-3, 0, 0), 0.0f));

    // A zero-length segment measures from a.
    EXPECT_FLOAT_EQ(bPointSegmentDistance(a, a, V(3, 4, 0), &out), 5.0f);
    EXPECT_TRUE(Near4(out, a, 0.0f));
    EXPECT_FLOAT_EQ(bPointLineDistance(a, a, V(3, 4, 0), nullptr), 5.0f);
}

TEST(Segment, PointPlaneDistanceIsSignedAlongTheNormal)
{
    Vector3 out = V(0, 0, 0, 8);
    EXPECT_FLOAT_EQ(bPointPlaneDistance(V(0, 1, 0), V(3, 2, 1), V(7, 5, -4), &out), 3.0f);
    EXPECT_TRUE(Near4(out, V(7, 2, -4, 8), 0.0f));
    EXPECT_FLOAT_EQ(bPointPlaneDistance(V(0, 1, 0), V(3, 2, 1), V(7, -1, -4), nullptr), -3.0f);
}

TEST(Segment, PlaneFromPointsAndItsFallbacks)
{
    Vector4 plane;
    EXPECT_FLOAT_EQ(bPlaneFromPoints(&plane, V(0, 0, 5), V(1, 0, 5), V(0, 2, 5)), 0.0f);
    EXPECT_TRUE(Near4(plane, V(0, 0, 1, 5), 0.0f));
    EXPECT_FLOAT_EQ(bPlaneFromPoints(&plane, V(0, 0, 0), V(1, 0, 0), V(1, 1, 0)), 0.5f);

    // Collinear along x: u x (0, 1, 0).
    EXPECT_FLOAT_EQ(bPlaneFromPoints(&plane, V(0, 0, 0), V(1, 0, 0), V(2, 0, 0)), 1.0f);
    EXPECT_TRUE(Near4(plane, V(0, 0, 1, 0), 0.0f));
    // Collinear along y: u x (1, 0, 0).
    EXPECT_FLOAT_EQ(bPlaneFromPoints(&plane, V(0, 1, 0), V(0, 2, 0), V(0, 3, 0)), 1.0f);
    EXPECT_TRUE(Near4(plane, V(0, 0, -1, 0), 0.0f));
    // All three the same: the up plane through a.
    EXPECT_FLOAT_EQ(bPlaneFromPoints(&plane, V(2, 3, 4), V(2, 3, 4), V(2, 3, 4)), 1.0f);
    EXPECT_TRUE(Near4(plane, V(0, 1, 0, 3), 0.0f));
}

} // namespace
