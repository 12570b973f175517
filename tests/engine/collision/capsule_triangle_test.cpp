// Capsules against one triangle: the sphere case above the triangle, the flat form with the
// one-sided rule, a vertical wall, the face snap, inner edges that only separate, the framed
// capsule turned into its frame, and an overlap oracle (the triangle sampled densely, each
// sample's distance to the core) on random placements.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/sphere_tests.h"
#include "engine/collision/triangle_tests.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

#include "support/collision_shapes.h"
#include "support/contact_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using test_support::ContactProbe;
using test_support::D;
using test_support::kAllContactFields;
using test_support::kFloorTriangle;
using test_support::NearXYZ;
using test_support::P;
using test_support::Triangle;

// A wall in the plane x = 0 facing +x, highest at corner 1.
const CollTriangle kWall = Triangle(P(0, -1, -5), P(0, 5, 0), P(0, -1, 5));

TEST(CapsuleTriangle, StandingAboveTheTriangleIsTheLowerSphere)
{
    const Vector3 fall = D(0.5f, -3, 0);
    const struct {
        const char* name;
        CollCapsule capsule;
        bool swept;
    } cases[] = {
        {"RestingSphere", {P(0, 0.3f, 0), 0.5f, 2}, false},
        {"BaseAtTheHighestCorner", {P(1, 0, 1), 0.5f, 2}, false},
        {"SweptOntoTheFloor", {P(0, 2, 0), 0.5f, 2}, true},
        {"ClearAbove", {P(0, 0.6f, 0), 0.5f, 2}, false},
    };
    for (const auto& c : cases) {
        const CollSphere sphere = {c.capsule.base, c.capsule.radius};
        ContactProbe viaCapsule, viaSphere;
        const Vector3* d = c.swept ? &fall : nullptr;
        const int32_t count =
            viaCapsule.Run(collTestCapsuleTriangle, &c.capsule, &kFloorTriangle, d, kAllContactFields, 2);
        ASSERT_EQ(count, viaSphere.Run(collTestSphereTriangle, &sphere, &kFloorTriangle, d, kAllContactFields, 2))
            << c.name;
        ASSERT_LE(count, 1) << c.name;
        if (!count)
            continue;
        EXPECT_TRUE(NearXYZ(viaCapsule[0].point, viaSphere[0].point, 0.0f)) << c.name;
        EXPECT_TRUE(NearXYZ(viaCapsule[0].normal, viaSphere[0].normal, 0.0f)) << c.name;
        EXPECT_EQ(viaCapsule[0].depth, viaSphere[0].depth) << c.name;
        EXPECT_EQ(viaCapsule[0].fraction, viaSphere[0].fraction) << c.name;
        EXPECT_EQ(viaCapsule[0].featureB, viaSphere[0].featureB) << c.name;
    }
}

TEST(CapsuleTriangle, SunkIntoAFloorGoesThroughTheFlatForm)
{
    const struct {
        const char* name;
        CollCapsule capsule;
        uint32_t options;
        Vector3 normal;
        float depth;
    } cases[] = {
        {"ShallowOutUpwards", {P(0, -0.2f, 0), 0.5f, 2}, 0, D(0, 1, 0), 0.7f},
        {"MostlyBelowLeavesDownwards", {P(0, -2.2f, 0), 0.5f, 2}, 0, D(0, -1, 0), 0.3f},
        // One-sided: the floor's own normal, the depth of the shorter push.
        {"OneSidedKeepsTheFront", {P(0, -2.2f, 0), 0.5f, 2}, kCollPairOneSided, D(0, 1, 0), 0.3f},
    };
    for (const auto& c : cases) {
        ContactProbe probe, flat;
        ASSERT_EQ(
            probe.Run(collTestCapsuleTriangle, &c.capsule, &kFloorTriangle, nullptr, kAllContactFields | c.options, 1),
            1)
            << c.name;
        EXPECT_TRUE(NearXYZ(probe[0].normal, c.normal, 0.0f)) << c.name;
        EXPECT_NEAR(probe[0].depth, c.depth, 1e-6f) << c.name;
        EXPECT_TRUE(NearXYZ(probe[0].point, P(0, 0, 0), 1e-6f)) << c.name;
        EXPECT_EQ(probe[0].featureB, kCollFeatureFace) << c.name;
        EXPECT_EQ(probe[0].fraction, 0.0f) << c.name;
        ASSERT_EQ(flat.Run(collTestCapsuleFlatTriangle, &c.capsule, &kFloorTriangle, nullptr,
                           kAllContactFields | c.options, 1),
                  1);
        EXPECT_EQ(flat[0].depth, probe[0].depth) << c.name;
    }
}

TEST(CapsuleTriangle, BesideAWallTakesTheFaceAndTheWallsMiddle)
{
    const CollCapsule capsule = {P(0.3f, 0, 0), 0.5f, 1};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestCapsuleTriangle, &capsule, &kWall, nullptr, kAllContactFields, 1), 1);
    EXPECT_TRUE(NearXYZ(probe[0].normal, D(1, 0, 0), 1e-6f));
    EXPECT_NEAR(probe[0].depth, 0.2f, 1e-6f);
    EXPECT_EQ(probe[0].featureB, kCollFeatureFace);
    // The capsule's support against the normal is level: the middle of its wall, on the face.
    EXPECT_TRUE(NearXYZ(probe[0].point, P(0, 0.5f, 0), 1e-5f));

    const CollCapsule away = {P(0.51f, 0, 0), 0.5f, 1};
    ContactProbe none;
    EXPECT_EQ(none.Run(collTestCapsuleTriangle, &away, &kWall, nullptr, kAllContactFields, 1), 0);
    EXPECT_TRUE(none.UntouchedFrom(0));
}

// Random capsules about a tilted triangle.
struct PairPlacement {
    CollCapsule capsule;
    CollTriangle triangle;
};

PairPlacement RandomPlacement(std::mt19937& random)
{
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    const CollTriangle t = Triangle(P(value(-1.5f, -0.5f), value(-0.8f, 0.8f), value(-1.5f, -0.5f)),
                                    P(value(-1.5f, -0.5f), value(-0.8f, 0.8f), value(0.5f, 1.5f)),
                                    P(value(0.5f, 1.5f), value(-0.8f, 0.8f), value(-1, 1)));
    const CollCapsule c = {P(value(-2, 2), value(-3, 1.5f), value(-2, 2)), value(0.1f, 0.8f), value(0, 2)};
    return {c, t};
}

// The smallest distance from the core to points of the triangle sampled densely: never less
// than the true distance.
float SampledDistance(const PairPlacement& p)
{
    constexpr int kSteps = 60;
    const Vector3* v = p.triangle.vertex;
    float nearest = 1e30f;
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; i + j <= kSteps; ++j) {
            const float a = float(i) / kSteps, b = float(j) / kSteps, c = 1 - a - b;
            const Vector3 s = {a * v[0].x + b * v[1].x + c * v[2].x, a * v[0].y + b * v[1].y + c * v[2].y,
                               a * v[0].z + b * v[1].z + c * v[2].z, 1};
            float y = s.y;
            const float lo = p.capsule.base.y, hi = lo + p.capsule.height;
            y = y < lo ? lo : (y > hi ? hi : y);
            const float dx = s.x - p.capsule.base.x, dy = s.y - y, dz = s.z - p.capsule.base.z;
            nearest = std::fmin(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
    return nearest;
}

TEST(CapsuleTriangle, AgreesWithTheSampledDistance)
{
    std::mt19937 random(122u);
    int hits = 0, misses = 0;
    for (int round = 0; round < 400; ++round) {
        const PairPlacement p = RandomPlacement(random);
        const float distance = SampledDistance(p);
        ContactProbe probe;
        const int32_t count = probe.Run(collTestCapsuleTriangle, &p.capsule, &p.triangle, nullptr, kAllContactFields, 3);
        ASSERT_LE(count, 1);
        EXPECT_TRUE(probe.UntouchedFrom(1));
        if (distance < p.capsule.radius - 1e-4f) {
            EXPECT_EQ(count, 1) << "round " << round << ": the core passes within " << distance;
        }
        if (count) {
            ++hits;
            // The samples lie at most a sample spacing (about 0.06) from any point of the triangle.
            EXPECT_LE(distance, p.capsule.radius + 0.08f) << "round " << round;
            EXPECT_GE(probe[0].depth, 0.0f) << round;
            EXPECT_GE(probe[0].featureB, kCollFeatureCorner0) << round;
            EXPECT_LE(probe[0].featureB, kCollFeatureFace) << round;
        } else {
            ++misses;
        }
    }
    EXPECT_GT(hits, 40);
    EXPECT_GT(misses, 60);
}

// Normals within the snap cone of the face normal are the face normal exactly (or its
// opposite), with the face as feature; inner edges never give an edge or corner feature
// unless the vertical axis chose a corner.
TEST(CapsuleTriangle, SnapsToTheFaceAndKeepsInnerEdgesFromWinning)
{
    std::mt19937 random(9u);
    const uint32_t inner = kCollPairNoEdge01 | kCollPairNoEdge12 | kCollPairNoEdge20;
    int edgeFeatures = 0, innerContacts = 0;
    for (int round = 0; round < 600; ++round) {
        const PairPlacement p = RandomPlacement(random);
        const Vector3& n = p.triangle.normal;
        // A triangle facing straight up answers through its vertical axis, which is not snapped.
        if (n.y > 0.9999f)
            continue;
        for (uint32_t options : {0u, inner}) {
            ContactProbe probe;
            if (!probe.Run(collTestCapsuleTriangle, &p.capsule, &p.triangle, nullptr, kAllContactFields | options, 1))
                continue;
            if (p.capsule.base.y >= std::fmax(p.triangle.vertex[0].y,
                                              std::fmax(p.triangle.vertex[1].y, p.triangle.vertex[2].y)))
                continue;  // the sphere case has rules of its own
            const Vector3& k = probe[0].normal;
            const float c = bVector3Dot(k, n);
            if (c > 0.985f) {
                EXPECT_TRUE(NearXYZ(k, n, 0.0f)) << round;
            }
            if (c < -0.985f) {
                EXPECT_TRUE(NearXYZ(k, {-n.x, -n.y, -n.z, 1}, 0.0f)) << round;
            }
            if (std::fabs(c) > 0.985f) {
                EXPECT_EQ(probe[0].featureB, kCollFeatureFace) << round;
            }
            const uint16_t f = probe[0].featureB;
            if (options == 0) {
                edgeFeatures += f >= kCollFeatureEdge01 && f <= kCollFeatureEdge20;
                continue;
            }
            ++innerContacts;
            EXPECT_FALSE(f >= kCollFeatureEdge01 && f <= kCollFeatureEdge20) << round;
            if (f != kCollFeatureFace) {
                // A corner only through the vertical axis: the normal is then straight up or down.
                EXPECT_TRUE(NearXYZ(k, D(0, 1, 0), 0.0f) || NearXYZ(k, D(0, -1, 0), 0.0f)) << round;
            }
        }
    }
    EXPECT_GT(edgeFeatures, 5);
    EXPECT_GT(innerContacts, 50);
}

// The framed capsule answers as the upright capsule in its frame, turned back, and never sweeps.
TEST(CapsuleFrameTriangle, IsTheUprightTestInTheCapsulesFrame)
{
    const Quaternion q = {0.1825742f, 0.3651484f, 0.5477226f, 0.7302967f};
    Matrix44 m{};
    bQuatToMatrix3x3(&m, q);
    const Vector3 base = P(0.4f, -0.3f, 0.2f);
    // Turns a point given about the base in the capsule's frame into the world.
    auto out = [&](const Vector3& p) {
        Vector3 r{};
        bMatrixRotateVector(&r, m, {p.x - base.x, p.y - base.y, p.z - base.z, 1});
        return Vector3{r.x + base.x, r.y + base.y, r.z + base.z, 1};
    };
    std::mt19937 random(31u);
    int hits = 0;
    for (int round = 0; round < 200; ++round) {
        PairPlacement p = RandomPlacement(random);
        p.capsule.base = base;
        CollTriangle world = p.triangle;
        for (auto& v : world.vertex)
            v = out(v);
        collTriangleComputeNormal(&world);
        const CollCapsuleFrame framed = {base, q, p.capsule.radius, p.capsule.height};
        const Vector3 step = D(0, -5, 0);
        ContactProbe upright, turned;
        const int32_t count = upright.Run(collTestCapsuleTriangle, &p.capsule, &p.triangle, nullptr, kAllContactFields, 1);
        ASSERT_EQ(turned.Run(collTestCapsuleFrameTriangle, &framed, &world, &step, kAllContactFields, 1), count)
            << round;
        if (!count)
            continue;
        ++hits;
        Vector3 n{};
        bMatrixRotateVector(&n, m, upright[0].normal);
        EXPECT_TRUE(NearXYZ(turned[0].normal, n, 1e-4f)) << round;
        // At an edge, its horizontal normal and the direction from the core to it are the same
        // axis but for rounding, and the two give their points differently: the point is
        // compared where the face won.
        if (upright[0].featureB == kCollFeatureFace) {
            EXPECT_TRUE(NearXYZ(turned[0].point, out(upright[0].point), 1e-4f)) << round;
        }
        EXPECT_NEAR(turned[0].depth, upright[0].depth, 1e-4f) << round;
        EXPECT_EQ(turned[0].fraction, 0.0f) << round;
        EXPECT_EQ(turned[0].featureB, upright[0].featureB) << round;
    }
    EXPECT_GT(hits, 20);
}

} // namespace
