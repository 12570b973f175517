#include "maths/two_bone_reach.h"

#include "maths/vector.h"
#include "support/maths_compare.h"
#include "support/maths_reference_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using test_support::Near3;
using test_support::V;
using test_support::kPi;

TEST(TwoBoneReach, BendsAStraightLimbOntoTheTarget)
{
    const Vector4 plane = V(0, 0, 1, 0);
    Vector3 middle, end;
    const float bend = bSolveTwoBoneReach(V(0, 0, 0), V(1, 0, 0), V(2, 0, 0), V(1, 1, 0), &middle, &end, &plane);
    EXPECT_NEAR(bend, kPi / 2.0f, 1e-5f);
    EXPECT_TRUE(Near3(end, V(1, 1, 0), 1e-5f));
    EXPECT_NEAR(bVectorDistance(V(0, 0, 0), middle), 1.0f, 1e-5f);
    EXPECT_NEAR(bVectorDistance(middle, end), 1.0f, 1e-5f);
}

TEST(TwoBoneReach, ReachableTargetsInTheLimbPlaneAreMet)
{
    // A bent limb of lengths 2 and 1.5 in the plane z = 0 (its own plane is used).
    const Vector3 root = V(0, 0, 0), middle = V(2, 0, 0), end = V(2, 1.5f, 0);
    const Vector3 targets[] = {V(3, 1, 0), V(0.5f, 1, 0), V(-2, 2, 0), V(1, -3, 0), V(3.4f, 0.2f, 0)};
    for (const Vector3& target : targets) {
        Vector3 newMiddle, newEnd;
        bSolveTwoBoneReach(root, middle, end, target, &newMiddle, &newEnd, nullptr);
        EXPECT_TRUE(Near3(newEnd, target, 1e-4f)) << target.x << " " << target.y;
        EXPECT_NEAR(bVectorDistance(root, newMiddle), 2.0f, 1e-4f);
        EXPECT_NEAR(bVectorDistance(newMiddle, newEnd), 1.5f, 1e-4f);
        EXPECT_NEAR(newMiddle.z, 0.0f, 1e-5f);
    }
}

TEST(TwoBoneReach, OutOfReachTargetsStraightenTheLimbTowardThem)
{
    const Vector3 root = V(0, 0, 0), middle = V(0, 1, 0), end = V(1, 1, 0);
    Vector3 newMiddle, newEnd;
    const float bend = bSolveTwoBoneReach(root, middle, end, V(0, 0, 10), &newMiddle, &newEnd, nullptr);
    EXPECT_NEAR(bend, 0.0f, 1e-6f);
    EXPECT_TRUE(Near3(newMiddle, V(0, 0, 1), 1e-5f));
    EXPECT_TRUE(Near3(newEnd, V(0, 0, 2), 1e-5f));
}

TEST(TwoBoneReach, DegenerateLimbsGiveFiniteAnswers)
{
    // Everything at one point, and a target on the root: no NaN reaches the joints.
    Vector3 newMiddle, newEnd;
    bSolveTwoBoneReach(V(1, 1, 1), V(1, 1, 1), V(1, 1, 1), V(1, 1, 1), &newMiddle, &newEnd, nullptr);
    EXPECT_TRUE(std::isfinite(newMiddle.x) && std::isfinite(newMiddle.y) && std::isfinite(newMiddle.z));
    EXPECT_TRUE(std::isfinite(newEnd.x) && std::isfinite(newEnd.y) && std::isfinite(newEnd.z));
    bSolveTwoBoneReach(V(0, 0, 0), V(1, 0, 0), V(2, 0, 0), V(0, 0, 0), &newMiddle, &newEnd, nullptr);
    EXPECT_TRUE(std::isfinite(newEnd.x) && std::isfinite(newEnd.y) && std::isfinite(newEnd.z));
    EXPECT_NEAR(bVectorDistance(newMiddle, newEnd), 1.0f, 1e-5f);
}

} // namespace
