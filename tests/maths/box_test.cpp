#include "maths/box.h"

#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "support/maths_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using test_support::Near3;
using test_support::V;

const AABox kUnit = {V(0, 0, 0), V(1, 1, 1)};

TEST(Box, ContainmentIsStrictForPointsAndInclusiveForBoxes)
{
    struct Case {
        Vector3 point;
        int inside;
    };
    const Case cases[] = {
        {V(0.5f, 0.5f, 0.5f), 1}, {V(1, 0.5f, 0.5f), 0}, {V(0.5f, 0, 0.5f), 0},
        {V(0.5f, 0.5f, 1.01f), 0}, {V(-0.1f, 0.5f, 0.5f), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bAABoxContainsPoint(c.point, kUnit), c.inside) << c.point.x << " " << c.point.y << " " << c.point.z;

    EXPECT_EQ(bAABoxContains(kUnit, kUnit), 1);
    EXPECT_EQ(bAABoxContains({V(0.2f, 0, 0.2f), V(0.8f, 1, 0.8f)}, kUnit), 1);
    EXPECT_EQ(bAABoxContains({V(0.2f, 0, 0.2f), V(0.8f, 1.1f, 0.8f)}, kUnit), 0);
    EXPECT_EQ(bAABoxContains({V(-2, -2, -2), V(2, 2, 2)}, kUnit), 0);
}

TEST(Box, TouchingBoxesDoNotOverlap)
{
    EXPECT_EQ(bAABoxOverlap(kUnit, {V(1, 0, 0), V(2, 1, 1)}), 0);
    EXPECT_EQ(bAABoxOverlap(kUnit, {V(0.99f, 0.5f, 0.5f), V(2, 1, 1)}), 1);
    EXPECT_EQ(bAABoxOverlap(kUnit, {V(0.5f, 0.5f, 1.5f), V(2, 2, 2)}), 0);
    EXPECT_EQ(bAABoxOverlap(kUnit, {V(-1, -1, -1), V(3, 3, 3)}), 1);
    EXPECT_EQ(bAABoxOverlap({V(-1, -1, -1), V(3, 3, 3)}, kUnit), 1);
}

TEST(Box, OrientedBoundsOfAQuarterTurnSwapExtents)
{
    OrientedBox box;
    box.centre = V(10, 20, 30);
    bQuatFromAxisAngle(&box.rotation, V(0, 1, 0), 3.1415927f / 2.0f);
    box.halfExtents = V(1, 2, 3);
    AABox out;
    bOrientedBoxBounds(box, &out);
    EXPECT_TRUE(Near3(out.min, V(7, 18, 29), 1e-5f));
    EXPECT_TRUE(Near3(out.max, V(13, 22, 31), 1e-5f));

    // An eighth turn about Z: x and y each reach (1 + 2)/sqrt(2).
    bQuatFromAxisAngle(&box.rotation, V(0, 0, 1), 3.1415927f / 4.0f);
    bOrientedBoxBounds(box, &out);
    const float reach = 3.0f / std::sqrt(2.0f);
    EXPECT_TRUE(Near3(out.max, V(10 + reach, 20 + reach, 33), 1e-5f));
}

// The bounds are the columns of the transposed rotation matrix dotted with the half extents:
// the same products and sums in the same order, so every bit agrees, for unit and non-unit
// turns, signed zeros and large values alike (the physics step's results depend on it).
TEST(Box, OrientedBoundsAreTheTransposedMatrixRouteBitForBit)
{
    const Quaternion turns[] = {
        {0, 0, 0, 1}, {-0.0f, 0, -0.0f, 1}, {0.3f, -0.5f, 0.1f, 0.8f}, {0.7071068f, 0, 0, 0.7071068f},
        {1.5f, -2.0f, 0.25f, 3.0f}, {1e-20f, -3e-19f, 2e-21f, 1}, {-0.2f, 0.9f, -0.3f, -0.1f},
    };
    const Vector3 halves[] = {V(1, 2, 3), V(0.5f, 1e-7f, 4e6f), V(-0.0f, 7.25f, 0.125f)};
    for (const Quaternion& q : turns) {
        for (const Vector3& h : halves) {
            OrientedBox box;
            box.centre = V(1e5f, -3.5f, 0.1f);
            box.rotation = q;
            box.halfExtents = h;
            AABox out;
            bOrientedBoxBounds(box, &out);

            Matrix44 columns;
            bQuatToMatrix3x3Transposed(&columns, q);
            float reach[3];
            for (int i = 0; i < 3; ++i)
                reach[i] = std::fabs(columns.m[i][0]) * h.x + std::fabs(columns.m[i][1]) * h.y +
                           std::fabs(columns.m[i][2]) * h.z;
            const float want[6] = {box.centre.x - reach[0], box.centre.y - reach[1], box.centre.z - reach[2],
                                   box.centre.x + reach[0], box.centre.y + reach[1], box.centre.z + reach[2]};
            const float got[6] = {out.min.x, out.min.y, out.min.z, out.max.x, out.max.y, out.max.z};
            EXPECT_EQ(std::memcmp(got, want, sizeof(got)), 0)
                << "turn " << q.x << " " << q.y << " " << q.z << " " << q.w << ", halves " << h.x << " " << h.y << " "
                << h.z;
        }
    }
}

TEST(Box, TransformedBoxEnclosesTheTurnedCorners)
{
    Matrix44 rotation, centreMatrix, extentMatrix;
    bMatrixRotationY(&rotation, 0.6f);
    bMatrixSetTranslation(&centreMatrix, 5, 0, -2, rotation);
    bMatrix3x3Transpose(&extentMatrix, centreMatrix);

    const AABox box = {V(-1, 0, 2), V(3, 1, 4)};
    AABox out;
    bAABoxTransform(&out, box, extentMatrix, centreMatrix);

    // Reference: the bounds of the eight transformed corners.
    Vector3 lo = V(1e9f, 1e9f, 1e9f), hi = V(-1e9f, -1e9f, -1e9f);
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 p = V(corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                            corner & 4 ? box.max.z : box.min.z, 1);
        const Vector3 q = test_support::ReferenceTransform(centreMatrix, p);
        lo = V(std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z));
        hi = V(std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z));
    }
    EXPECT_TRUE(Near3(out.min, lo, 1e-5f));
    EXPECT_TRUE(Near3(out.max, hi, 1e-5f));
}

} // namespace
