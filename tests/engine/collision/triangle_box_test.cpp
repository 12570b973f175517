// Triangles against boxes: the contact of each winning axis (box face, triangle face with its
// corner method, edge pair), disabled edges, the march of a moving triangle with its step count
// and deepest contacts, compared with the static test sampled finely, and the oriented box as
// the same scene turned.

#include "engine/collision/pair_table.h"
#include "engine/collision/triangle_tests.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

#include "support/case_names.h"
#include "support/collision_shapes.h"
#include "support/contact_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using test_support::ContactProbe;
using test_support::D;
using test_support::kAllContactFields;
using test_support::NearXYZ;
using test_support::P;
using test_support::Triangle;

const AABox kBox = {P(0, 0, 0), P(2, 2, 2)};
// The top corners of kBox in the order the corner method visits the box's corners.
const Vector3 kTopCorners[4] = {P(2, 2, 0), P(0, 2, 0), P(2, 2, 2), P(0, 2, 2)};

// A large triangle over the whole top face in the plane at height y + slope x + slopeZ z,
// facing up.
CollTriangle Lid(float y, float slope, float slopeZ = 0.0f)
{
    return Triangle(P(-2, y - 2 * slope - 2 * slopeZ, -2), P(-2, y - 2 * slope + 8 * slopeZ, 8),
                    P(8, y + 8 * slope - 2 * slopeZ, -2));
}

// A face contact, at rest, with room for 4: every top corner above the triangle's plane, with
// its own height above the plane as depth and the triangle's normal.
TEST(TriangleAABox, FaceContactGivesEveryBoxCornerUnderTheTriangle)
{
    for (float slope : {0.0f, 0.05f}) {
        const CollTriangle lid = Lid(1.8f, slope);
        ContactProbe probe;
        ASSERT_EQ(probe.Run(collTestTriangleAABox, &lid, &kBox, nullptr, kAllContactFields, 4), 4) << slope;
        for (int i = 0; i < 4; ++i) {
            const Vector3& corner = kTopCorners[i];
            const float height = bVector3Dot(lid.normal, corner) - bVector3Dot(lid.normal, lid.vertex[0]);
            EXPECT_TRUE(NearXYZ(probe[i].point, corner, 0)) << slope << " " << i;
            EXPECT_TRUE(NearXYZ(probe[i].normal, lid.normal, 1e-6f)) << slope << " " << i;
            EXPECT_NEAR(probe[i].depth, height, 1e-5f) << slope << " " << i;
            EXPECT_EQ(probe[i].fraction, 0.0f);
            EXPECT_EQ(probe[i].featureA, kCollFeatureFace);
        }
        EXPECT_TRUE(probe.UntouchedFrom(4));
    }
}

// Room for fewer contacts: the corner method gives as many as there is room for from 4 up;
// below 4, one contact at the clipped region's corner along the normal.
TEST(TriangleAABox, FaceContactWithLittleRoomGivesTheRegionsCorner)
{
    const CollTriangle lid = Lid(1.8f, 0.0f);
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestTriangleAABox, &lid, &kBox, nullptr, kAllContactFields, 1), 1);
    // The part of the lid inside the box spans x, z in [0, 2] at height 1.8.
    EXPECT_TRUE(NearXYZ(probe[0].point, P(2, 1.8f, 2), 1e-5f));
    EXPECT_TRUE(NearXYZ(probe[0].normal, P(0, 1, 0), 1e-6f));
    EXPECT_NEAR(probe[0].depth, 0.2f, 1e-5f);
    EXPECT_EQ(probe[0].featureA, kCollFeatureFace);
    EXPECT_TRUE(probe.UntouchedFrom(1));
}

// A triangle at height y + slope x over the box's top, its corners given by (x, z), facing up.
CollTriangle Over(float y, float slope, const float (&xz)[3][2])
{
    auto at = [&](int k) { return P(xz[k][0], y + slope * xz[k][0], xz[k][1]); };
    return Triangle(at(0), at(1), at(2));
}

// A triangle over only part of the box's top face: the top corners under its outline come
// first, in the corner order, then the other corners of the part of the face under it (where
// the face crosses its edges, and its own corners within the face) while there is room. Each
// point lies on the box, is past the triangle's plane and has its own height above it as
// depth.
struct PartCase {
    const char* name;
    CollTriangle triangle;
    int32_t maximum;
    std::vector<Vector3> corners;  // in the order given
    std::vector<Vector3> others;   // in any order
    int32_t count;
};
void PrintTo(const PartCase& c, std::ostream* os)
{
    *os << c.name;
}
class TriangleAABoxFacePart : public ::testing::TestWithParam<PartCase> {};

TEST_P(TriangleAABoxFacePart, GivesTheCornersOfThePartUnderTheTriangle)
{
    const PartCase& c = GetParam();
    const CollTriangle& t = c.triangle;
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestTriangleAABox, &t, &kBox, nullptr, kAllContactFields, c.maximum), c.count);
    std::vector<bool> used(c.others.size(), false);
    for (int32_t i = 0; i < c.count; ++i) {
        SCOPED_TRACE(testing::Message() << "contact " << i);
        const Vector3& point = probe[i].point;
        if (size_t(i) < c.corners.size()) {
            EXPECT_TRUE(NearXYZ(point, c.corners[size_t(i)], 0));
        } else {
            bool found = false;
            for (size_t k = 0; k < c.others.size() && !found; ++k)
                if (!used[k] && NearXYZ(point, c.others[k], 1e-4f))
                    used[k] = found = true;
            EXPECT_TRUE(found) << point.x << " " << point.y << " " << point.z;
        }
        const float height = bVector3Dot(t.normal, point) - bVector3Dot(t.normal, t.vertex[0]);
        EXPECT_GT(height, 0.0f);
        EXPECT_NEAR(probe[i].depth, height, 1e-5f);
        EXPECT_TRUE(NearXYZ(probe[i].normal, t.normal, 1e-6f));
        EXPECT_EQ(probe[i].fraction, 0.0f);
        EXPECT_EQ(probe[i].featureA, kCollFeatureFace);
    }
    EXPECT_TRUE(probe.UntouchedFrom(c.count));
}

// Covers x <= 1 of the top.
const float kHalfTop[3][2] = {{1, -10}, {-20, 0}, {1, 10}};
// Covers the top's corners at x = 0 and reaches in to (1.5, 1): the part under it is a
// pentagon with two crossings at x = 5 / 12 on z = 0 and z = 2.
const float kWedge[3][2] = {{-5, -5}, {-5, 7}, {1.5f, 1}};
// Lies wholly within the top.
const float kSmall[3][2] = {{0.5f, 0.5f}, {0.5f, 1.5f}, {1.5f, 0.5f}};
const float kWedgeCross = 5.0f / 12.0f;

const PartCase kPartCases[] = {
    {"reaching_past_an_edge", Over(1.8f, 0, kHalfTop), 4, {P(0, 2, 0), P(0, 2, 2)}, {P(1, 2, 0), P(1, 2, 2)}, 4},
    {"triangle_within_the_face", Over(1.8f, 0, kSmall), 4, {},
     {P(0.5f, 2, 0.5f), P(0.5f, 2, 1.5f), P(1.5f, 2, 0.5f)}, 3},
    {"pentagon_with_room", Over(1.8f, 0, kWedge), 6, {P(0, 2, 0), P(0, 2, 2)},
     {P(kWedgeCross, 2, 0), P(kWedgeCross, 2, 2), P(1.5f, 2, 1)}, 5},
    // The corners come first; the room takes only two of the other three.
    {"pentagon_with_room_for_four", Over(1.8f, 0, kWedge), 4, {P(0, 2, 0), P(0, 2, 2)},
     {P(kWedgeCross, 2, 0), P(kWedgeCross, 2, 2), P(1.5f, 2, 1)}, 4},
    // Tilted up towards +x, the plane passes over the top at x = 2 / 3: the crossings at x = 1
    // lie under it and are left out.
    {"crossings_short_of_the_plane", Over(1.9f, 0.15f, kHalfTop), 4, {P(0, 2, 0), P(0, 2, 2)}, {}, 2},
};
INSTANTIATE_TEST_SUITE_P(Cases, TriangleAABoxFacePart, ::testing::ValuesIn(kPartCases),
                         test_support::CaseNameFrom(&PartCase::name));

// The single-contact kinds, by the axis that separates least.
struct StaticCase {
    const char* name;
    CollTriangle triangle;
    uint32_t flags;  // edge bits added to all fields
    int count;
    Vector3 point, normal;
    float depth;
    uint16_t feature;
};
void PrintTo(const StaticCase& c, std::ostream* os)
{
    *os << c.name;
}
class TriangleAABoxStatic : public ::testing::TestWithParam<StaticCase> {};

TEST_P(TriangleAABoxStatic, ContactOfTheWinningAxis)
{
    const StaticCase& c = GetParam();
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestTriangleAABox, &c.triangle, &kBox, nullptr, kAllContactFields | c.flags, 4), c.count);
    if (c.count == 0) {
        EXPECT_TRUE(probe.UntouchedFrom(0));
        return;
    }
    EXPECT_TRUE(NearXYZ(probe[0].point, c.point, 1e-4f));
    EXPECT_TRUE(NearXYZ(probe[0].normal, c.normal, 1e-4f));
    EXPECT_NEAR(probe[0].depth, c.depth, 1e-4f);
    EXPECT_EQ(probe[0].fraction, 0.0f);
    EXPECT_EQ(probe[0].featureA, c.feature);
    EXPECT_TRUE(probe.UntouchedFrom(1));
}

// A flat triangle whose corner 0 reaches 0.2 into the face z = 0: the box axis z wins.
const CollTriangle kPoking = Triangle(P(1, 1, 0.2f), P(-3, 1, -4), P(5, 1, -4));
// An upright triangle in the plane x = 1 whose edge V0 - V1 (on y + z = 3.8) cuts 0.2 off the
// box's edge along x at y = z = 2: the edge pair's axis wins, by 0.2 / sqrt 2; the contact lies
// half way between (1, 2, 2) on the box edge and (1, 1.9, 1.9) on the triangle's.
const CollTriangle kKnife = Triangle(P(1, 1.2f, 2.6f), P(1, 2.6f, 1.2f), P(1, 4, 4));
const float kHalfRoot = std::sqrt(0.5f);

const StaticCase kStaticCases[] = {
    {"box_face_wins_with_the_deepest_corner", kPoking, 0, 1, P(1, 1, 0.2f), D(0, 0, -1), 0.2f, kCollFeatureCorner0},
    {"edge_pair_wins", kKnife, 0, 1, P(1, 1.95f, 1.95f), D(0, kHalfRoot, kHalfRoot), 0.2f * kHalfRoot,
     kCollFeatureEdge01},
    // Disabled, the edge cannot win: the box face y (0.8 deep) does, with the corner lowest on
    // y clamped into the part of the triangle inside the box.
    {"disabled_edge_gives_way_to_a_box_face", kKnife, kCollPairNoEdge01, 1, P(1, 1.8f, 2), D(0, 1, 0), 0.8f,
     kCollFeatureCorner0},
    // Another edge disabled leaves the winning edge alone.
    {"other_edge_disabled", kKnife, kCollPairNoEdge12 | kCollPairNoEdge20, 1, P(1, 1.95f, 1.95f),
     D(0, kHalfRoot, kHalfRoot), 0.2f * kHalfRoot, kCollFeatureEdge01},
    {"beside_the_box", Triangle(P(3, 1, 1), P(5, 1, 1), P(4, 1, 3)), 0, 0, {}, {}, 0, 0},
    // Within the clip's margin above the box, the box's axis y still separates.
    {"just_above_the_top", Lid(2.05f, 0.0f), 0, 0, {}, {}, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, TriangleAABoxStatic, ::testing::ValuesIn(kStaticCases),
                         test_support::CaseNameFrom(&StaticCase::name));

// The number of march steps the box and displacement call for: a third of the box per axis.
int MarchSteps(const AABox& box, const Vector3& d)
{
    float largest = 0.0f;
    for (int a = 0; a < 3; ++a)
        largest = std::fmax(largest, 3.0f * std::fabs((&d.x)[a]) / ((&box.max.x)[a] - (&box.min.x)[a]));
    const float steps = std::ceil(largest);
    return steps <= 1.0f ? 1 : (steps >= 100.0f ? 100 : int(steps));
}

CollTriangle Moved(const CollTriangle& t, const Vector3& d, float f)
{
    CollTriangle out = t;
    for (Vector3& v : out.vertex) {
        v.x += f * d.x;
        v.y += f * d.y;
        v.z += f * d.z;
    }
    return out;
}

struct MarchCase {
    const char* name;
    CollTriangle triangle;
    AABox box;
    Vector3 displacement;
    int count;
    float fraction;
};
void PrintTo(const MarchCase& c, std::ostream* os)
{
    *os << c.name;
}
class TriangleAABoxMarch : public ::testing::TestWithParam<MarchCase> {};

TEST_P(TriangleAABoxMarch, FirstStepThatHitsGivesItsFraction)
{
    const MarchCase& c = GetParam();
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestTriangleAABox, &c.triangle, &c.box, &c.displacement, kAllContactFields, 4), c.count);
    for (int i = 0; i < c.count; ++i) {
        EXPECT_NEAR(probe[i].fraction, c.fraction, 1e-5f) << i;
        EXPECT_EQ(probe[i].depth, probe[0].depth) << i;
    }
    EXPECT_TRUE(probe.UntouchedFrom(c.count));
}

const MarchCase kMarchCases[] = {
    // Moving less than a third of the box: tested at the start and the end only.
    {"short_move_tested_at_its_end", Lid(2.3f, 0), kBox, D(0, -0.6f, 0), 4, 1.0f},
    // Two steps: the first, half way, is already 0.3 deep.
    {"two_steps", Lid(2.3f, 0), kBox, D(0, -1.2f, 0), 4, 0.5f},
    // A long fall onto a box 1 high takes 100 steps of 1: the lid 0.5 into the box at step 50.
    {"long_fall_in_a_hundred_steps", Lid(50.5f, 0), {P(0, 0, 0), P(2, 1, 2)}, D(0, -100, 0), 4, 0.5f},
    // A box 0.3 high calls for 1000 steps; held to 100, the steps land 0.6 above it and 0.4
    // below it, and the march passes through.
    {"thin_box_stepped_over", Lid(50.6f, 0), {P(0, 0, 0), P(2, 0.3f, 2)}, D(0, -100, 0), 0, 0},
    // Tilted on x only, the two corners at x = 0 are the deepest and both are kept.
    {"lid_tilted_on_x_keeps_two", Lid(2.3f, 0.05f), kBox, D(0, -1.2f, 0), 2, 0.5f},
    // Tilted on x and z, every corner has its own depth: only the deepest is kept.
    {"lid_tilted_twice_keeps_one", Lid(2.3f, 0.05f, 0.03f), kBox, D(0, -1.2f, 0), 1, 0.5f},
    {"moving_away", Lid(2.3f, 0), kBox, D(0, 3, 0), 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, TriangleAABoxMarch, ::testing::ValuesIn(kMarchCases),
                         test_support::CaseNameFrom(&MarchCase::name));

// The deepest corner of the tilted lid's step is the one its plane lies lowest under.
TEST(TriangleAABoxMarchDepth, KeepsTheCornerFurthestAboveThePlane)
{
    const CollTriangle lid = Lid(2.3f, 0.05f, 0.03f);
    const Vector3 d = D(0, -1.2f, 0);
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestTriangleAABox, &lid, &kBox, &d, kAllContactFields, 4), 1);
    const CollTriangle there = Moved(lid, d, 0.5f);
    float deepest = -1.0f;
    Vector3 corner{};
    for (const Vector3& c : kTopCorners) {
        const float height = bVector3Dot(there.normal, c) - bVector3Dot(there.normal, there.vertex[0]);
        if (height > deepest) {
            deepest = height;
            corner = c;
        }
    }
    EXPECT_TRUE(NearXYZ(probe[0].point, corner, 0));
    EXPECT_NEAR(probe[0].depth, deepest, 1e-5f);
    // Without the depth asked for, the same contact is kept and no depth written.
    ContactProbe bare;
    ASSERT_EQ(bare.Run(collTestTriangleAABox, &lid, &kBox, &d, kCollPairPoint | kCollPairFraction, 4), 1);
    EXPECT_TRUE(NearXYZ(bare[0].point, corner, 0));
    EXPECT_TRUE(bare.FieldUntouched(0, &CollContact::depth));
}

// Random triangles thrown at a box: the march's fraction is a step at which the static test
// hits, the step before misses, and the static test sampled finely first hits within the step
// before it. A march that finds nothing leaves at most a gap of one step where the fine samples
// hit.
TEST(TriangleAABoxMarchSampling, AgreesWithTheStaticTestSampledFinely)
{
    std::mt19937 random(17);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    const AABox box = {P(-1, -0.5f, -1.5f), P(1, 0.5f, 1.5f)};
    int hits = 0;
    for (int k = 0; k < 300; ++k) {
        const Vector3 at = P(value(-4, 4), value(-4, 4), value(-4, 4));
        auto corner = [&] { return P(at.x + value(-2, 2), at.y + value(-2, 2), at.z + value(-2, 2)); };
        const CollTriangle t = Triangle(corner(), corner(), corner());
        const Vector3 d = D(-at.x + value(-1, 1), -at.y + value(-1, 1), -at.z + value(-1, 1));
        CollContact scratch[4];
        if (collTestTriangleAABox(&t, &box, nullptr, 0, scratch, 4, nullptr) > 0)
            continue;  // touching at the start: no march
        CollContact contacts[4];
        const int32_t count = collTestTriangleAABox(&t, &box, &d, kCollPairFraction, contacts, 4, nullptr);
        const int steps = MarchSteps(box, d);
        const float step = 1.0f / float(steps);
        constexpr int kSamplesPerStep = 20;
        float firstSample = 2.0f, lastSample = -1.0f;
        for (int s = 0; s <= steps * kSamplesPerStep; ++s) {
            const float f = float(s) / float(steps * kSamplesPerStep);
            const CollTriangle moved = Moved(t, d, f);
            if (collTestTriangleAABox(&moved, &box, nullptr, 0, scratch, 4, nullptr) > 0) {
                firstSample = std::fmin(firstSample, f);
                lastSample = std::fmax(lastSample, f);
            }
        }
        if (count == 0) {
            if (firstSample <= 1.0f) {
                EXPECT_LT(lastSample - firstSample, step) << k;
            }
            continue;
        }
        ++hits;
        const float f = contacts[0].fraction;
        const CollTriangle there = Moved(t, d, f);
        EXPECT_GT(collTestTriangleAABox(&there, &box, nullptr, 0, scratch, 4, nullptr), 0) << k;
        const CollTriangle before = Moved(t, d, f - step);
        EXPECT_EQ(collTestTriangleAABox(&before, &box, nullptr, 0, scratch, 4, nullptr), 0) << k;
        EXPECT_LE(firstSample, f + 1e-5f) << k;
        EXPECT_GT(firstSample, f - step - 1e-5f) << k;
    }
    EXPECT_GT(hits, 30);
}

// The oriented box is the axis-aligned test of the same scene turned about the box's centre:
// points and normals turn with it, depths and fractions stay.
struct TurnCase {
    const char* name;
    CollTriangle triangle;
    bool swept;
    Vector3 displacement;
};
void PrintTo(const TurnCase& c, std::ostream* os)
{
    *os << c.name;
}
class TriangleOrientedBox : public ::testing::TestWithParam<TurnCase> {};

TEST_P(TriangleOrientedBox, IsTheAxisAlignedSceneTurned)
{
    const TurnCase& c = GetParam();
    const Vector3 centre = P(1, 1, 1);
    Quaternion q = {0.2f, 0.5f, -0.3f, 0.8f};
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    q = {q.x / length, q.y / length, q.z / length, q.w / length};
    Matrix44 turn = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    bQuatToMatrix3x3(&turn, q);
    auto turnPoint = [&](const Vector3& p) {
        Vector3 out;
        bVectorRotateAbout(&out, p, centre, turn);
        out.w = 1;
        return out;
    };
    auto turnDirection = [&](const Vector3& v) {
        Vector3 out;
        bMatrixRotateVector(&out, turn, v);
        out.w = v.w;
        return out;
    };
    const CollTriangle turned = {{turnPoint(c.triangle.vertex[0]), turnPoint(c.triangle.vertex[1]),
                                  turnPoint(c.triangle.vertex[2])},
                                 turnDirection(c.triangle.normal)};
    const CollOrientedBox box = {centre, q, D(1, 1, 1)};
    const Vector3 d = turnDirection(c.displacement);

    ContactProbe plain, oriented;
    const int32_t count =
        plain.Run(collTestTriangleAABox, &c.triangle, &kBox, c.swept ? &c.displacement : nullptr, kAllContactFields, 4);
    ASSERT_GT(count, 0);
    ASSERT_EQ(oriented.Run(collTestTriangleOrientedBox, &turned, &box, c.swept ? &d : nullptr, kAllContactFields, 4),
              count);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_TRUE(NearXYZ(oriented[i].point, turnPoint(plain[i].point), 1e-4f)) << i;
        EXPECT_TRUE(NearXYZ(oriented[i].normal, turnDirection(plain[i].normal), 1e-4f)) << i;
        EXPECT_NEAR(oriented[i].depth, plain[i].depth, 1e-4f) << i;
        EXPECT_NEAR(oriented[i].fraction, plain[i].fraction, 1e-5f) << i;
        EXPECT_EQ(oriented[i].featureA, plain[i].featureA) << i;
    }
    EXPECT_TRUE(oriented.UntouchedFrom(count));
}

const TurnCase kTurnCases[] = {
    {"face_contact", Lid(1.8f, 0.05f), false, {}},
    {"face_part_past_an_edge", Over(1.8f, 0.05f, kHalfTop), false, {}},
    {"edge_pair", kKnife, false, {}},
    {"box_face", kPoking, false, {}},
    // Tilted twice, so that one corner is deepest however the turn rounds the depths.
    {"marching", Lid(2.3f, 0.05f, 0.03f), true, D(0, -1.2f, 0)},
};
INSTANTIATE_TEST_SUITE_P(Cases, TriangleOrientedBox, ::testing::ValuesIn(kTurnCases),
                         test_support::CaseNameFrom(&TurnCase::name));

// A box wholly on one side of the triangle's plane meets nothing, however the triangle's
// outline lies.
TEST(TriangleOrientedBoxSide, BoxOnOneSideOfThePlaneIsLetGo)
{
    const CollOrientedBox box = {P(1, 1, 1), {0, 0, 0, 1}, D(1, 1, 1)};
    const CollTriangle above = Lid(2.5f, 0);
    ContactProbe probe;
    EXPECT_EQ(probe.Run(collTestTriangleOrientedBox, &above, &box, nullptr, kAllContactFields, 4), 0);
    EXPECT_TRUE(probe.UntouchedFrom(0));
}

// The triangle row's box cells are these tests.
TEST(TriangleAABox, IsTheTriangleRowsBoxCell)
{
    CollContact contacts[4];
    const CollTriangle lid = Lid(1.8f, 0);
    EXPECT_EQ(CollidePair(kCollKindTriangle, &lid, kCollKindAABox, &kBox, nullptr, kAllContactFields, contacts, 4,
                          nullptr),
              4);
}

// Triangles with no area, huge ones, boxes with no extent and huge displacements answer within
// the room with finite fields.
TEST(TriangleAABoxBadInput, DegenerateInputGivesFiniteAnswersWithinTheRoom)
{
    const CollTriangle triangles[] = {
        {{P(1, 1, 1), P(1, 1, 1), P(1, 1, 1)}, {0, 0, 0, 1}},
        {{P(0, 1, 1), P(1, 1, 1), P(2, 1, 1)}, {0, 0, 0, 1}},
        Triangle(P(-1e7f, 1, -1e7f), P(-1e7f, 1.5f, 2e7f), P(2e7f, 0.5f, -1e7f)),
        kKnife,
    };
    const AABox boxes[] = {kBox, {P(0, 1, 0), P(2, 1, 2)}, {P(1, 1, 1), P(1, 1, 1)}};
    const Vector3 moves[] = {D(0, 0, 0), D(0, -3, 0), D(3e7f, -1e7f, 2e6f), D(0, 1e-30f, 0)};
    for (const CollTriangle& t : triangles)
        for (const AABox& box : boxes)
            for (int m = -1; m < 4; ++m)
                for (int32_t room : {1, 4}) {
                    CollContact contacts[4];
                    const int32_t count = collTestTriangleAABox(&t, &box, m < 0 ? nullptr : &moves[m],
                                                                kAllContactFields, contacts, room, nullptr);
                    ASSERT_GE(count, 0);
                    ASSERT_LE(count, room);
                    for (int32_t i = 0; i < count; ++i)
                        for (float v : {contacts[i].fraction, contacts[i].depth, contacts[i].point.x,
                                        contacts[i].point.y, contacts[i].point.z, contacts[i].normal.x,
                                        contacts[i].normal.y, contacts[i].normal.z})
                            EXPECT_TRUE(std::isfinite(v)) << m << " " << room;
                }
}

} // namespace
