// The sphere against a triangle: face, edge and corner contacts, disabled edges and one-sided
// faces, swept impacts; its corner and edge helpers; the cone's cross-section built on it; the
// swept answers against the static test sampled along the path.

#include "engine/collision/pair_table.h"
#include "engine/collision/sphere_tests.h"

#include "support/case_names.h"
#include "support/collision_records.h"
#include "support/collision_shapes.h"
#include "support/contact_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using test_support::CheckPairCase;
using test_support::ContactProbe;
using test_support::D;
using test_support::ExpectedContact;
using test_support::kAllContactFields;
using test_support::kNoMotion;
using test_support::NearXYZ;
using test_support::P;
using test_support::PairCase;
using test_support::ShapeRecord;
using test_support::Sphere;
using test_support::TriangleRecord;

const float kTenth = std::sqrt(0.1f);                      // |(0.3, 0.1)|
const float kCornerDistance = std::sqrt(0.19f);            // |(-0.3, -0.3, 0.1)|
const float kCornerImpact = (2 * std::sqrt(2.0f) - 0.5f) / (3 * std::sqrt(2.0f));
const float kSlant = std::sqrt(0.05f);                     // |(0.2, 0.1)|

struct TriangleCase {
    PairCase call;
    int feature;
};
void PrintTo(const TriangleCase& c, std::ostream* os)
{
    *os << c.call.name;
}
std::string NameOf(const ::testing::TestParamInfo<TriangleCase>& info)
{
    return test_support::CaseName(info.param.call.name);
}

class SphereTriangleCells : public ::testing::TestWithParam<TriangleCase> {};

TEST_P(SphereTriangleCells, GiveOneContactWithItsFeature)
{
    const TriangleCase& c = GetParam();
    CheckPairCase(c.call);
    if (c.call.count == 0)
        return;
    ContactProbe probe;
    ASSERT_EQ(probe.Run(c.call.test, c.call.a.data(), c.call.b.data(), c.call.swept ? &c.call.displacement : nullptr,
                        kAllContactFields | c.call.options, c.call.maximum),
              1);
    EXPECT_EQ(probe[0].featureB, c.feature);
    EXPECT_EQ(probe[0].contactFlags, 0u);
    // One contact, whatever the room.
    EXPECT_TRUE(probe.UntouchedFrom(1));
}

const TriangleCase kSphereTriangleCases[] = {
    {{"face_from_above", collTestSphereTriangle, Sphere(P(0.5f, 0.5f, 0.3f), 0.5f), TriangleRecord(), false, kNoMotion,
      0, 3, 1, {{P(0.5f, 0.5f, 0), P(0, 0, 1), 0, 0.2f}}},
     kCollFeatureFace},
    {{"face_from_below", collTestSphereTriangle, Sphere(P(0.5f, 0.5f, -0.3f), 0.5f), TriangleRecord(), false, kNoMotion,
      0, 3, 1, {{P(0.5f, 0.5f, 0), P(0, 0, -1), 0, 0.2f}}},
     kCollFeatureFace},
    {{"one_sided_face_from_below", collTestSphereTriangle, Sphere(P(0.5f, 0.5f, -0.3f), 0.5f), TriangleRecord(), false,
      kNoMotion, kCollPairOneSided, 1, 1, {{P(0.5f, 0.5f, 0), P(0, 0, 1), 0, 0.8f}}},
     kCollFeatureFace},
    {{"face_within_the_inside_tolerance", collTestSphereTriangle, Sphere(P(-0.001f, 0.5f, 0.3f), 0.5f),
      TriangleRecord(), false, kNoMotion, 0, 1, 1, {{P(-0.001f, 0.5f, 0), P(0, 0, 1), 0, 0.2f}}},
     kCollFeatureFace},
    {{"corner_0", collTestSphereTriangle, Sphere(P(-0.3f, -0.3f, 0.1f), 0.5f), TriangleRecord(), false, kNoMotion,
      0, 1, 1,
      {{P(0, 0, 0), P(-0.3f / kCornerDistance, -0.3f / kCornerDistance, 0.1f / kCornerDistance), 0,
        0.5f - kCornerDistance}}},
     kCollFeatureCorner0},
    {{"corner_0_with_one_edge_off", collTestSphereTriangle, Sphere(P(-0.3f, -0.3f, 0.1f), 0.5f), TriangleRecord(),
      false, kNoMotion, kCollPairNoEdge01, 1, 1,
      {{P(0, 0, 0), P(-0.3f / kCornerDistance, -0.3f / kCornerDistance, 0.1f / kCornerDistance), 0,
        0.5f - kCornerDistance}}},
     kCollFeatureCorner0},
    {{"corner_0_skipped_with_both_edges_off", collTestSphereTriangle, Sphere(P(-0.3f, -0.3f, 0.1f), 0.5f),
      TriangleRecord(), false, kNoMotion, kCollPairNoEdge01 | kCollPairNoEdge20, 1, 0, {}},
     0},
    {{"edge_01", collTestSphereTriangle, Sphere(P(1, -0.3f, 0.1f), 0.5f), TriangleRecord(), false, kNoMotion, 0, 1, 1,
      {{P(1, 0, 0), P(0, -0.3f / kTenth, 0.1f / kTenth), 0, 0.5f - kTenth}}},
     kCollFeatureEdge01},
    {{"edge_01_off", collTestSphereTriangle, Sphere(P(1, -0.3f, 0.1f), 0.5f), TriangleRecord(), false, kNoMotion,
      kCollPairNoEdge01, 1, 0, {}},
     0},
    {{"edge_12", collTestSphereTriangle, Sphere(P(1.2f, 1.2f, 0.1f), 0.5f), TriangleRecord(), false, kNoMotion, 0, 1, 1,
      {{P(1, 1, 0), P(2.0f / 3, 2.0f / 3, 1.0f / 3), 0, 0.2f}}},
     kCollFeatureEdge12},
    {{"edge_20", collTestSphereTriangle, Sphere(P(-0.3f, 1, 0.1f), 0.5f), TriangleRecord(), false, kNoMotion, 0, 1, 1,
      {{P(0, 1, 0), P(-0.3f / kTenth, 0, 0.1f / kTenth), 0, 0.5f - kTenth}}},
     kCollFeatureEdge20},
    {{"all_edges_off_leaves_only_faces", collTestSphereTriangle, Sphere(P(1.2f, 1.2f, 0.1f), 0.5f), TriangleRecord(),
      false, kNoMotion, kCollPairNoEdge01 | kCollPairNoEdge12 | kCollPairNoEdge20, 1, 0, {}},
     0},
    {{"all_edges_off_face_still_touches", collTestSphereTriangle, Sphere(P(0.5f, 0.5f, 0.3f), 0.5f), TriangleRecord(),
      false, kNoMotion, kCollPairNoEdge01 | kCollPairNoEdge12 | kCollPairNoEdge20, 1, 1,
      {{P(0.5f, 0.5f, 0), P(0, 0, 1), 0, 0.2f}}},
     kCollFeatureFace},
    // Swept.
    {{"falling_onto_the_face", collTestSphereTriangle, Sphere(P(0.5f, 0.5f, 2), 0.5f), TriangleRecord(), true,
      D(0, 0, -3), 0, 2, 1, {{P(0.5f, 0.5f, 0), P(0, 0, 1), 0.5f, 0}}},
     kCollFeatureFace},
    {{"rising_onto_the_face_from_below", collTestSphereTriangle, Sphere(P(0.5f, 0.5f, -2), 0.5f), TriangleRecord(),
      true, D(0, 0, 3), 0, 1, 1, {{P(0.5f, 0.5f, 0), P(0, 0, -1), 0.5f, 0}}},
     kCollFeatureFace},
    {{"moving_parallel_clear_of_the_plane", collTestSphereTriangle, Sphere(P(0.5f, 0.5f, 1), 0.5f), TriangleRecord(),
      true, D(3, 0, 0), 0, 1, 0, {}},
     0},
    {{"sliding_into_edge_01", collTestSphereTriangle, Sphere(P(1, -2, 0), 0.5f), TriangleRecord(), true, D(0, 3, 0), 0,
      1, 1, {{P(1, 0, 0), P(0, -1, 0), 0.5f, 0}}},
     kCollFeatureEdge01},
    {{"sliding_into_edge_01_off", collTestSphereTriangle, Sphere(P(1, -2, 0), 0.5f), TriangleRecord(), true, D(0, 3, 0),
      kCollPairNoEdge01, 1, 0, {}},
     0},
    {{"sliding_into_corner_0", collTestSphereTriangle, Sphere(P(-2, -2, 0), 0.5f), TriangleRecord(), true, D(3, 3, 0),
      0, 1, 1, {{P(0, 0, 0), P(-0.70710678f, -0.70710678f, 0), kCornerImpact, 0}}},
     kCollFeatureCorner0},
    // Cones: base (0, 0, 0), radius 1, height 2; the cross-section through the centre.
    {{"cone_slanted_side", collTestSphereCone, Sphere(P(1, 0.5f, 0), 0.5f),
      ShapeRecord::Of(CollCone{P(0, 0, 0), 1, 2}), false, kNoMotion, 0, 1, 1,
      {{P(0.8f, 0.4f, 0), P(0.2f / kSlant, 0.1f / kSlant, 0), 0, 0.5f - kSlant}}},
     kCollFeatureEdge20},
    {{"cone_apex_from_the_axis", collTestSphereCone, Sphere(P(0, 2.3f, 0), 0.5f),
      ShapeRecord::Of(CollCone{P(0, 0, 0), 1, 2}), false, kNoMotion, 0, 1, 1, {{P(0, 2, 0), P(0, 1, 0), 0, 0.2f}}},
     kCollFeatureCorner2},
    {{"cone_apart", collTestSphereCone, Sphere(P(1.2f, 1.5f, 0), 0.5f), ShapeRecord::Of(CollCone{P(0, 0, 0), 1, 2}),
      false, kNoMotion, 0, 1, 0, {}},
     0},
};

INSTANTIATE_TEST_SUITE_P(Cases, SphereTriangleCells, ::testing::ValuesIn(kSphereTriangleCases), NameOf);

// A centre on the corner or on the edge's line has no direction of its own: it leaves along
// the normal it is given, finite, with the full radius as depth.
TEST(SphereTriangleHelpers, CentreOnTheFeatureLeavesAlongTheGivenNormal)
{
    const Vector3 up = {0, 0, 1, 1};
    const Vector3 down = {0, 0, -1, 1};
    ContactProbe corner;
    const CollSphere onCorner = {P(2, 0, 0), 0.5f};
    ASSERT_EQ(collSphereVertexOverlap(onCorner, P(2, 0, 0), kAllContactFields, corner.array(), down), 1);
    EXPECT_TRUE(NearXYZ(corner[0].normal, down, 0));
    EXPECT_EQ(corner[0].depth, 0.5f);
    ContactProbe edge;
    const CollSphere onLine = {P(5, 0, 0), 0.5f};
    ASSERT_EQ(collSphereEdgeOverlap(onLine, P(0, 0, 0), P(2, 0, 0), kAllContactFields, edge.array(), up), 1);
    EXPECT_TRUE(NearXYZ(edge[0].normal, up, 0));
    EXPECT_TRUE(NearXYZ(edge[0].point, P(5, 0, 0), 0));
    EXPECT_EQ(edge[0].depth, 0.5f);
}

// Without motion there is no time of impact: the swept helpers answer nothing.
TEST(SphereTriangleHelpers, ZeroDisplacementGivesNoSweptContact)
{
    const CollSphere sphere = {P(-1, 0, 0), 0.5f};
    ContactProbe probe;
    EXPECT_EQ(collSphereSweptVertex(sphere, P(0, 0, 0), kNoMotion, kAllContactFields, probe.array()), 0);
    EXPECT_EQ(collSphereSweptEdge(sphere, P(0, -1, 0), P(0, 1, 0), kNoMotion, kAllContactFields, probe.array(), 1, 2,
                                  4),
              0);
    EXPECT_TRUE(probe.UntouchedFrom(0));
    // The same helpers with motion find the impact at x = -0.5.
    const Vector3 d = D(2, 0, 0);
    ASSERT_EQ(collSphereSweptVertex(sphere, P(0, 0, 0), d, kAllContactFields, probe.array()), 1);
    EXPECT_NEAR(probe[0].fraction, 0.25f, 1e-6f);
    ASSERT_EQ(collSphereSweptEdge(sphere, P(0, -1, 0), P(0, 1, 0), d, kAllContactFields, probe.array(), 1, 2, 4), 4);
    EXPECT_NEAR(probe[0].fraction, 0.25f, 1e-6f);
    EXPECT_TRUE(NearXYZ(probe[0].normal, P(-1, 0, 0), 1e-6f));
}

// The distance from a point to a triangle, by the closest point in the triangle's regions:
// the exact answer the swept test is held to.
float DistanceToTriangle(const Vector3& p, const CollTriangle& t)
{
    auto sub = [](const Vector3& u, const Vector3& v) { return Vector3{u.x - v.x, u.y - v.y, u.z - v.z, 0}; };
    auto dot = [](const Vector3& u, const Vector3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    auto along = [](const Vector3& u, const Vector3& v, float s) {
        return Vector3{u.x + s * v.x, u.y + s * v.y, u.z + s * v.z, 0};
    };
    const Vector3 &a = t.vertex[0], &b = t.vertex[1], &c = t.vertex[2];
    const Vector3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    Vector3 q;
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    const Vector3 bp = sub(p, b), cp = sub(p, c);
    const float d3 = dot(ab, bp), d4 = dot(ac, bp), d5 = dot(ab, cp), d6 = dot(ac, cp);
    const float vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    if (d1 <= 0 && d2 <= 0)
        q = a;
    else if (d3 >= 0 && d4 <= d3)
        q = b;
    else if (vc <= 0 && d1 >= 0 && d3 <= 0)
        q = along(a, ab, d1 / (d1 - d3));
    else if (d6 >= 0 && d5 <= d6)
        q = c;
    else if (vb <= 0 && d2 >= 0 && d6 <= 0)
        q = along(a, ac, d2 / (d2 - d6));
    else if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        q = along(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    else
        q = along(along(a, ab, vb / (va + vb + vc)), ac, vc / (va + vb + vc));
    const Vector3 e = sub(p, q);
    return std::sqrt(dot(e, e));
}

// A swept sphere's contact lies between the first touch of the static test sampled along the
// path (which counts a centre within the inside margin of the face as touching, so it may
// touch a little early) and the first touch by the exact distance; a miss never touches
// exactly. Random triangles with every edge on.
TEST(SphereTriangleSweep, SweptContactsMatchTheStaticTestAlongThePath)
{
    constexpr int kSamples = 2000;
    constexpr float kSlack = 1.5f / kSamples;
    std::mt19937 random(53);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    int hits = 0, misses = 0;
    for (int round = 0; round < 300; ++round) {
        const ShapeRecord b = test_support::SolidNearOrigin(kCollKindTriangle, random);
        const auto& triangle = *reinterpret_cast<const CollTriangle*>(b.data());
        const CollSphere a = {{value(-4, 4), value(-4, 4), value(-4, 4), 1}, value(0.1f, 1.0f)};
        const Vector3 target = {value(-1.5f, 1.5f), value(-1.5f, 1.5f), value(-1.5f, 1.5f), 0};
        const float reach = value(0.3f, 2.0f);
        const Vector3 d = {(target.x - a.centre.x) * reach, (target.y - a.centre.y) * reach,
                           (target.z - a.centre.z) * reach, 0};
        auto centreAt = [&](float t) {
            return Vector3{a.centre.x + t * d.x, a.centre.y + t * d.y, a.centre.z + t * d.z, 1};
        };
        auto staticTouchAt = [&](float t) {
            const CollSphere moved = {centreAt(t), a.radius};
            CollContact contact;
            return collTestSphereTriangle(&moved, &triangle, nullptr, kCollPairDepth, &contact, 1, nullptr) > 0;
        };
        auto exactTouchAt = [&](float t) { return DistanceToTriangle(centreAt(t), triangle) <= a.radius; };
        if (staticTouchAt(0.0f) || exactTouchAt(0.0f))
            continue;
        CollContact contact;
        const int32_t count =
            collTestSphereTriangle(&a, &triangle, &d, kCollPairFraction | kCollPairNormal, &contact, 1, nullptr);
        int staticFirst = -1, exactFirst = -1;
        for (int k = 1; k <= kSamples && exactFirst < 0; ++k) {
            const float t = float(k) / kSamples;
            if (staticFirst < 0 && staticTouchAt(t))
                staticFirst = k;
            if (exactTouchAt(t))
                exactFirst = k;
        }
        if (count == 0) {
            EXPECT_EQ(exactFirst, -1) << "round " << round;
            ++misses;
            continue;
        }
        ++hits;
        ASSERT_GE(staticFirst, 0) << "round " << round << " fraction " << contact.fraction;
        EXPECT_GE(contact.fraction, float(staticFirst) / kSamples - kSlack) << "round " << round;
        if (exactFirst >= 0) {
            EXPECT_LE(contact.fraction, float(exactFirst) / kSamples + kSlack) << "round " << round;
        }
    }
    EXPECT_GT(hits, 40);
    EXPECT_GT(misses, 40);
}

// Degenerate triangles, zero radii and huge displacements give finite fields and one contact
// at most.
TEST(SphereTriangleFuzz, RandomRecordsGiveFiniteFieldsWithinTheRoom)
{
    const uint32_t options[] = {0, kCollPairOneSided, kCollPairNoEdge01, kCollPairNoEdge01 | kCollPairNoEdge20,
                                kCollPairNoEdge01 | kCollPairNoEdge12 | kCollPairNoEdge20, kCollPairRawNormal};
    int touching = 0;
    for (uint32_t seed : {31u, 32u}) {
        test_support::RecordMaker make(seed);
        for (int round = 0; round < 400; ++round) {
            const ShapeRecord a = make.Make(kCollKindSphere);
            const ShapeRecord b = make.Make(kCollKindTriangle);
            Vector3 d = {make.Value(), make.Value(), make.Value(), 0};
            if (make.Below(4) == 0)
                d = {0, 0, 0, 0};
            if (make.Below(8) == 0)
                d = {3e7f, 1e6f, -2e7f, 0};
            const bool swept = make.Below(3) != 0;
            const uint32_t flags = kAllContactFields | options[make.Below(6)];
            const int32_t maximum = make.Below(4);
            ContactProbe probe;
            const int32_t count =
                probe.Run(collTestSphereTriangle, a.data(), b.data(), swept ? &d : nullptr, flags, maximum);
            ASSERT_LE(count, maximum < 1 ? 0 : 1);
            ASSERT_TRUE(probe.UntouchedFrom(count > 0 ? 1 : 0)) << "seed " << seed << " round " << round;
            if (count == 1) {
                const CollContact& c = probe[0];
                EXPECT_TRUE(std::isfinite(c.fraction) && std::isfinite(c.depth) && test_support::Finite(c.point) &&
                            test_support::Finite(c.normal))
                    << "seed " << seed << " round " << round;
                EXPECT_GE(c.featureB, 1);
                EXPECT_LE(c.featureB, 7);
                ++touching;
            }
        }
    }
    EXPECT_GT(touching, 30);
}

} // namespace
