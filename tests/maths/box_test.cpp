#include "maths/box.h"

#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "support/maths_compare.h"

#include <gtest/gtest.h>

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
