// Cylinders and cones against boxes, cylinders, cones and capsules: hand-worked cases of each
// test, the upright and oriented forms against the framed and axis-aligned ones they stand for,
// role swaps that agree with their originals, an overlap oracle (dense points of shape A asked
// of shape B's point test) over every cell of the four rows, and degenerate records kept inside
// the room.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/cylinder_cells.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_tests.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"

#include "support/case_names.h"
#include "support/collision_shapes.h"
#include "support/contact_probe.h"
#include "support/maths_reference_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::AboutZ;
using test_support::Box;
using test_support::ContactProbe;
using test_support::D;
using test_support::Finite;
using test_support::kAllContactFields;
using test_support::kIdentity;
using test_support::kPi;
using test_support::NearXYZ;
using test_support::P;
using test_support::ShapeRecord;

Vector3 Turned(const Quaternion& q, const Vector3& v)
{
    Matrix44 m{};
    bQuatToMatrix3x3(&m, q);
    Vector3 out{};
    bMatrixRotateVector(&out, m, v);
    out.w = v.w;
    return out;
}

Vector3 UnitPoint(float x, float y, float z)
{
    const float l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l, 1};
}

// ---- Hand-worked cases, one table for every geometric test ----

struct SolidCase {
    const char* name;
    CollPairTest test;
    ShapeRecord a, b;
    int32_t count;
    Vector3 point, normal;
    float depth;
    bool checkPoint;
};

void PrintTo(const SolidCase& c, std::ostream* os)
{
    *os << c.name;
}

const float kEndCap[] = {
    // The capsule's lower sphere centre (1.2, 1.1, 0) beside the top rim of a cylinder of radius
    // 1 and height 1: axis from the top centre to it, v = (1.2, 0.1, 0).
    1.2f / std::sqrt(1.45f), 0.1f / std::sqrt(1.45f)};

const SolidCase kSolidCases[] = {
    // A framed cylinder without a turn whose base sits 0.05 inside the top of a box: its own
    // axis wins, and the point is the box point under it on the top face.
    {"FramedCylinderSinksIntoBoxTop", collTestCylinderFrameAABox,
     ShapeRecord::Of(CollCylinderFrame{P(0, -0.05f, 0), kIdentity, 0.5f, 1}),
     ShapeRecord::Of(Box(-2, -1, -2, 2, 0, 2)), 1, P(0, 0, 0), P(0, 1, 0), 0.05f, true},
    // The same as an upright cylinder: the framed test without a turn.
    {"UprightCylinderSinksIntoBoxTop", collTestCylinderAABox, ShapeRecord::Of(CollCylinder{P(0, -0.05f, 0), 0.5f, 1}),
     ShapeRecord::Of(Box(-2, -1, -2, 2, 0, 2)), 1, P(0, 0, 0), P(0, 1, 0), 0.05f, true},
    // Resting exactly on the top face: touching intervals overlap with depth 0.
    {"CylinderTouchesBoxTop", collTestCylinderAABox, ShapeRecord::Of(CollCylinder{P(0, 0, 0), 0.5f, 1}),
     ShapeRecord::Of(Box(-2, -1, -2, 2, 0, 2)), 1, P(0, 0, 0), P(0, 1, 0), 0, true},
    {"CylinderAboveBoxTop", collTestCylinderAABox, ShapeRecord::Of(CollCylinder{P(0, 0.001f, 0), 0.5f, 1}),
     ShapeRecord::Of(Box(-2, -1, -2, 2, 0, 2)), 0, {}, {}, 0, false},
    // A cylinder lying along x (a quarter turn about z) 0.1 into the box top: the cross axis
    // a x x is left out, the world y axis wins with depth 0.1. Its point comes from the lying
    // cylinder's side: a box face won.
    {"LyingCylinderOnBoxTop", collTestCylinderFrameAABox,
     ShapeRecord::Of(CollCylinderFrame{P(-1, 0.4f, 0), AboutZ(-kPi / 2), 0.5f, 2}),
     ShapeRecord::Of(Box(-3, -1, -2, 3, 0, 2)), 1, P(0, -0.1f, 0), P(0, 1, 0), 0.1f, false},
    // Beside the box's x face, 0.2 in: the cross axis a x z = x gives the normal -x before the
    // box face ties with it, so neither the cylinder's cap nor a box face decides the point: it
    // is the middle of the box's face point (-2) and the cylinder's rim point (-1.8), at the
    // height the first rounds settled on (the middle of the cylinder).
    {"CylinderPressesBoxSide", collTestCylinderAABox, ShapeRecord::Of(CollCylinder{P(-2.3f, 0, 0), 0.5f, 1}),
     ShapeRecord::Of(Box(-2, -1, -2, 2, 2, 2)), 1, P(-1.9f, 0.5f, 0), P(-1, 0, 0), 0.2f, true},
    // Under the box's bottom face, 0.1 in, well inside its edges: the cylinder's own axis wins,
    // so the point is the box's, J on the bottom face. The rounds start halfway between the box
    // centre (0, 0.5, 0) and the cylinder's middle (0.5, -1.9, 0.5), which lies over the cap:
    // they keep x and z 0.25.
    {"CylinderPushesUpIntoBox", collTestCylinderAABox, ShapeRecord::Of(CollCylinder{P(0.5f, -2.9f, 0.5f), 0.5f, 2}),
     ShapeRecord::Of(Box(-2, -1, -2, 2, 2, 2)), 1, P(0.25f, -1, 0.25f), P(0, -1, 0), 0.1f, true},
    // A cone standing 0.05 into the box top: its point is its deepest point, the base centre.
    {"ConeSinksIntoBoxTop", collTestConeAABox, ShapeRecord::Of(CollCone{P(0, -0.05f, 0), 0.5f, 1}),
     ShapeRecord::Of(Box(-2, -1, -2, 2, 0, 2)), 1, P(0, -0.05f, 0), P(0, 1, 0), 0.05f, true},
    // A cone turned upside down (half turn about z) with its apex 0.1 into the box top.
    {"ConeApexIntoBoxTop", collTestConeFrameAABox,
     ShapeRecord::Of(CollConeFrame{P(0.5f, 0.9f, 0.5f), AboutZ(kPi), 0.5f, 1}),
     ShapeRecord::Of(Box(-2, -1, -2, 2, 0, 2)), 1, P(0.5f, -0.1f, 0.5f), P(0, 1, 0), 0.1f, true},
    // Upright cylinders whose centre lines are exactly rA + rB apart: touching, depth 0.
    {"UprightCylindersTouchSideBySide", collTestUprightCylinders, ShapeRecord::Of(CollCylinder{P(0, 0, 0), 1, 2}),
     ShapeRecord::Of(CollCylinder{P(1.5f, 0.5f, 0), 0.5f, 1}), 1, P(0.75f, 0.25f, 0), P(-1, 0, 0), 0, true},
    {"UprightCylindersApart", collTestUprightCylinders, ShapeRecord::Of(CollCylinder{P(0, 0, 0), 1, 2}),
     ShapeRecord::Of(CollCylinder{P(1.501f, 0.5f, 0), 0.5f, 1}), 0, {}, {}, 0, false},
    // Coaxial and overlapping by 0.1 in height: the vertical axis.
    {"CoaxialCylindersByTheVertical", collTestUprightCylinders, ShapeRecord::Of(CollCylinder{P(2, 0.9f, 3), 1, 1}),
     ShapeRecord::Of(CollCylinder{P(2, 0, 3), 0.5f, 1}), 1, P(2, 0.45f, 3), P(0, 1, 0), 0.1f, true},
    // Coaxial and thinner together than the overlap: the axis (1, 0, 0) with depth rA + rB.
    {"ThinCoaxialCylindersByX", collTestUprightCylinders, ShapeRecord::Of(CollCylinder{P(2, 0.9f, 3), 0.02f, 1}),
     ShapeRecord::Of(CollCylinder{P(2, 0, 3), 0.03f, 1}), 1, P(2, 0.45f, 3), P(1, 0, 0), 0.05f, true},
    // Upright against framed without a turn: the horizontal of step 3 is skipped (the axis is
    // vertical), the line between the two axes separates the side-by-side cylinders by 0.5.
    {"UprightAgainstVerticalFramedCylinder", collTestCylinderCylinderFrame,
     ShapeRecord::Of(CollCylinder{P(0, 0, 0), 1, 2}),
     ShapeRecord::Of(CollCylinderFrame{P(1, 0.5f, 0), kIdentity, 0.5f, 1}), 1, P(0.5f, 0, 0), P(-1, 0, 0), 0.5f,
     false},
    // A capsule standing on the cylinder's top (its lower sphere centre above the top): the
    // vertical wins (depth 0.1), the point lies halfway from the top centre to that centre.
    {"CapsuleStandingOnCylinder", collTestCylinderCapsule, ShapeRecord::Of(CollCylinder{P(0, 0, 0), 1, 1}),
     ShapeRecord::Of(CollCapsule{P(0.3f, 1.2f, 0), 0.3f, 1}), 1, P(0.15f, 1.1f, 0), P(0, -1, 0), 0.1f, true},
    // The cylinder above the capsule's top sphere centre: the end-cap axis runs from the
    // cylinder's base centre to that centre, the point halfway; the vertical wins (0.1).
    {"CylinderStandingOnCapsule", collTestCylinderCapsule, ShapeRecord::Of(CollCylinder{P(0, 2, 0), 1, 1}),
     ShapeRecord::Of(CollCapsule{P(0.3f, 0, 0), 0.3f, 1.8f}), 1, P(0.15f, 1.9f, 0), P(0, 1, 0), 0.1f, true},
    // Beside the rim: the end-cap axis from the top centre to the sphere centre wins.
    {"CapsuleOverTheRimByTheEndCap", collTestCylinderCapsule, ShapeRecord::Of(CollCylinder{P(0, 0, 0), 1, 1}),
     ShapeRecord::Of(CollCapsule{P(1.2f, 1.1f, 0), 0.3f, 1}), 1, P(0.6f, 1.05f, 0), P(-kEndCap[0], -kEndCap[1], 0),
     // Cylinder on the axis reaches e + c = (0.1 / 1.2042) + (1.2 / 1.2042); the capsule starts
     // at (1.2 * 1.2 + 1.1 * 0.1) / 1.2042 - 0.3.
     (0.1f + 1.2f) / std::sqrt(1.45f) - ((1.2f * 1.2f + 1.1f * 0.1f) / std::sqrt(1.45f) - 0.3f), true},
    // A capsule beside the cylinder within its height: no end cap, the point on A's side at the
    // middle of the shared heights.
    {"CapsuleBesideCylinder", collTestCylinderCapsule, ShapeRecord::Of(CollCylinder{P(0, 0, 0), 1, 2}),
     ShapeRecord::Of(CollCapsule{P(0, 0.5f, 1.2f), 0.3f, 2}), 1, P(0, 1.25f, 1), P(0, 0, -1), 0.1f, true},
};

class CylinderSolidCases : public ::testing::TestWithParam<SolidCase> {};

TEST_P(CylinderSolidCases, GiveTheWorkedContact)
{
    const SolidCase& c = GetParam();
    for (int32_t maximum : {1, 3}) {
        ContactProbe probe;
        const int32_t count = probe.Run(c.test, c.a.data(), c.b.data(), nullptr, kAllContactFields, maximum);
        ASSERT_EQ(count, c.count) << "room " << maximum;
        // The pair tests may clear the first record's flag word before they know the answer.
        EXPECT_TRUE(probe.UntouchedFrom(count > 0 ? count : 1));
        if (!count)
            continue;
        EXPECT_TRUE(NearXYZ(probe[0].normal, c.normal, 1e-4f));
        EXPECT_NEAR(probe[0].depth, c.depth, 1e-4f);
        EXPECT_EQ(probe[0].fraction, 0.0f);
        EXPECT_TRUE(Finite(probe[0].point));
        if (c.checkPoint) {
            EXPECT_TRUE(NearXYZ(probe[0].point, c.point, 1e-4f));
        }
    }
    // Asked for nothing, a test still answers whether the shapes touch and writes no field.
    ContactProbe quiet;
    EXPECT_EQ(quiet.Run(c.test, c.a.data(), c.b.data(), nullptr, 0, 1), c.count);
    EXPECT_TRUE(quiet.FieldUntouched(0, &CollContact::point));
    EXPECT_TRUE(quiet.FieldUntouched(0, &CollContact::normal));
    EXPECT_TRUE(quiet.FieldUntouched(0, &CollContact::depth));
}

INSTANTIATE_TEST_SUITE_P(Cases, CylinderSolidCases, ::testing::ValuesIn(kSolidCases),
                         test_support::CaseNameFrom(&SolidCase::name));

// Two upright cones side by side, 1.6 r apart with the second's base at the first one's
// mid-height, do not touch (each is r/2 wide there): the cone cell parts them by the first
// one's slope, where the cylinders of the same records overlap.
TEST(CylinderConePairs, UprightConesAreMetAsCones)
{
    const CollCone first = {P(0, 0, 0), 1, 2};
    const CollCone second = {P(1.6f, 1, 0), 1, 2};
    CollContact contact{};
    EXPECT_EQ(CollidePair(kCollKindCone, &first, kCollKindCone, &second, nullptr, kAllContactFields, &contact, 1,
                          nullptr),
              0);
    EXPECT_EQ(CollidePair(kCollKindCylinder, &first, kCollKindCylinder, &second, nullptr, kAllContactFields, &contact,
                          1, nullptr),
              1);
}

// A cone lying along +x just above an upright cone's apex: as cones the line between their
// axes separates them; a cylinder in place of either cone overlaps the other, except that the
// lying cylinder still passes above the upright cone's narrow top.
TEST(CylinderConePairs, ConeCellsSeparateConesByTheirSlopes)
{
    const CollCone upright = {P(0, 0, 0), 1, 2};
    const Quaternion alongX = AboutZ(kPi / 2);
    ASSERT_TRUE(NearXYZ(Turned(alongX, D(0, 1, 0)), P(1, 0, 0), 1e-6f));
    const CollConeFrame lying = {P(0.5f, 2.3f, 0), alongX, 0.5f, 2};
    const CollConeFrame uprightFramed = {upright.base, kIdentity, upright.radius, upright.height};
    CollContact contacts[2];
    const struct {
        int32_t rowKind;
        const void* a;
        int32_t columnKind;
        int32_t count;
    } cells[] = {
        {kCollKindCone, &upright, kCollKindConeFrame, 0},
        {kCollKindConeFrame, &lying, kCollKindCone, 0},
        {kCollKindConeFrame, &uprightFramed, kCollKindConeFrame, 0},
        {kCollKindCylinder, &upright, kCollKindConeFrame, 1},
        {kCollKindCone, &upright, kCollKindCylinderFrame, 0},
        {kCollKindCylinderFrame, &lying, kCollKindCone, 0},
        {kCollKindCylinder, &upright, kCollKindCylinderFrame, 1},
        {kCollKindCylinderFrame, &uprightFramed, kCollKindConeFrame, 1},
    };
    for (const auto& c : cells) {
        const void* b = c.a == &lying ? static_cast<const void*>(&upright) : &lying;
        EXPECT_EQ(CollidePair(c.rowKind, c.a, c.columnKind, b, nullptr, kAllContactFields, contacts, 2, nullptr),
                  c.count)
            << c.rowKind << " against " << c.columnKind;
    }
}

// An upright shape against an oriented box answers as the framed one without a turn, and an
// oriented box without a turn as the axis-aligned box it covers.
TEST(CylinderConeBoxes, OrientedAndUprightFormsAgree)
{
    std::mt19937 random(4242u);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    int touching = 0;
    for (int round = 0; round < 200; ++round) {
        const CollCylinder upright = {P(value(-1, 1), value(-2, 1), value(-1, 1)), value(0.1f, 1), value(0.1f, 2)};
        const CollCylinderFrame framed = {upright.base, kIdentity, upright.radius, upright.height};
        Quaternion q = {value(-1, 1), value(-1, 1), value(-1, 1), value(-1, 1)};
        bQuatNormalise(&q, q);
        const Vector3 centre = P(value(-0.5f, 0.5f), value(-0.5f, 0.5f), value(-0.5f, 0.5f));
        const Vector3 half = D(value(0.2f, 1), value(0.2f, 1), value(0.2f, 1));
        const OrientedBox turned = {centre, q, half};
        const OrientedBox plain = {centre, kIdentity, half};
        const AABox box = {P(centre.x - half.x, centre.y - half.y, centre.z - half.z),
                           P(centre.x + half.x, centre.y + half.y, centre.z + half.z)};
        for (bool cone : {false, true}) {
            const CollPairTest uprightOriented = cone ? collTestConeOrientedBox : collTestCylinderOrientedBox;
            const CollPairTest framedOriented = cone ? collTestConeFrameOrientedBox : collTestCylinderFrameOrientedBox;
            const CollPairTest uprightBox = cone ? collTestConeAABox : collTestCylinderAABox;
            const CollPairTest framedBox = cone ? collTestConeFrameAABox : collTestCylinderFrameAABox;
            ContactProbe u, f, ub, fb, plainBox;
            const int32_t n = u.Run(uprightOriented, &upright, &turned, nullptr, kAllContactFields, 3);
            ASSERT_EQ(f.Run(framedOriented, &framed, &turned, nullptr, kAllContactFields, 3), n) << round;
            ASSERT_LE(n, 1);
            EXPECT_TRUE(u.UntouchedFrom(1));
            // Without a turn the upright test is the framed one, bit for bit.
            const int32_t m = ub.Run(uprightBox, &upright, &box, nullptr, kAllContactFields, 3);
            ASSERT_EQ(fb.Run(framedBox, &framed, &box, nullptr, kAllContactFields, 3), m);
            if (m) {
                EXPECT_EQ(std::memcmp(&ub[0], &fb[0], sizeof(CollContact)), 0) << round;
            }
            // An oriented box without a turn is the axis-aligned box.
            ASSERT_EQ(plainBox.Run(uprightOriented, &upright, &plain, nullptr, kAllContactFields, 3), m) << round;
            if (m) {
                EXPECT_NEAR(plainBox[0].depth, ub[0].depth, 1e-4f);
                EXPECT_TRUE(NearXYZ(plainBox[0].normal, ub[0].normal, 1e-4f));
                EXPECT_TRUE(NearXYZ(plainBox[0].point, ub[0].point, 1e-3f));
            }
            if (!n)
                continue;
            ++touching;
            EXPECT_NEAR(u[0].depth, f[0].depth, 1e-3f) << round;
            EXPECT_TRUE(NearXYZ(u[0].normal, f[0].normal, 1e-3f)) << round;
            EXPECT_TRUE(NearXYZ(u[0].point, f[0].point, 1e-2f)) << round;
        }
    }
    EXPECT_GT(touching, 60);
}

// A role-swapped cell given a displacement keeps a static contact's point where the test it
// calls put it; its normal is that test's negated.
TEST(CylinderConePairs, RoleSwapWithADisplacementKeepsStaticPoints)
{
    const CollCylinderFrame framed = {P(0.5f, 0.2f, 0), AboutZ(0.4f), 0.6f, 1.5f};
    const CollCylinder upright = {P(0, 0, 0), 1, 1};
    const Vector3 d = D(1, 0, 0);
    for (auto swap : {std::make_pair(collTestCylinderFrameCylinder, collTestCylinderCylinderFrame),
                      std::make_pair(collTestConeFrameCone, collTestConeConeFrame)}) {
        ContactProbe swapped, original;
        ASSERT_EQ(swapped.Run(swap.first, &framed, &upright, &d, kAllContactFields, 2), 1);
        ASSERT_EQ(original.Run(swap.second, &upright, &framed, nullptr, kAllContactFields, 2), 1);
        EXPECT_TRUE(NearXYZ(swapped[0].point, original[0].point, 0));
        EXPECT_TRUE(NearXYZ(swapped[0].normal, P(-original[0].normal.x, -original[0].normal.y,
                                                 -original[0].normal.z),
                            0));
        EXPECT_EQ(swapped[0].depth, original[0].depth);
        EXPECT_EQ(swapped[0].fraction, 0.0f);
        EXPECT_TRUE(swapped.UntouchedFrom(1));
    }
}

// Turning both shapes together about the origin turns the contact with them: the frame moves
// of the framed pairs depend only on the two shapes' relative placement.
TEST(CylinderConePairs, TurningBothShapesTurnsTheContact)
{
    std::mt19937 random(8080u);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto unit = [&]() {
        Quaternion q = {value(-1, 1), value(-1, 1), value(-1, 1), value(-1, 1)};
        bQuatNormalise(&q, q);
        return q;
    };
    const struct {
        const char* name;
        CollPairTest test;
    } cells[] = {{"CylinderFrames", collTestCylinderFrames},
                 {"ConeFrames", collTestConeFrames},
                 {"CylinderFrameCapsuleFrame", collTestCylinderFrameCapsuleFrame},  // B as a capsule
                 {"ConeFrameCylinderFrame", collTestConeSolids<kCollKindConeFrame, kCollKindCylinderFrame>},
                 {"ConeFrameCapsuleFrame", collTestConeSolids<kCollKindConeFrame, kCollKindCapsuleFrame>}};
    for (const auto& cell : cells) {
        int touching = 0;
        for (int round = 0; round < 200; ++round) {
            const CollCylinderFrame a = {P(value(-0.8f, 0.8f), value(-0.8f, 0.8f), value(-0.8f, 0.8f)), unit(),
                                         value(0.2f, 0.8f), value(0.2f, 1.8f)};
            const CollCylinderFrame b = {P(value(-0.5f, 0.5f), value(-0.5f, 0.5f), value(-0.5f, 0.5f)), unit(),
                                         value(0.2f, 0.8f), value(0.2f, 1.8f)};
            const Quaternion turn = unit();
            CollCylinderFrame ta = a, tb = b;
            ta.position = Turned(turn, a.position);
            tb.position = Turned(turn, b.position);
            bQuatMultiply(&ta.orientation, a.orientation, turn);
            bQuatMultiply(&tb.orientation, b.orientation, turn);
            // Only compare the turned axes when the turn composes as expected.
            if (!NearXYZ(Turned(ta.orientation, D(0, 1, 0)), Turned(turn, Turned(a.orientation, D(0, 1, 0))), 1e-4f))
                FAIL() << "quaternion products do not compose as frames";
            ContactProbe plain, turned;
            const int32_t n = plain.Run(cell.test, &a, &b, nullptr, kAllContactFields, 2);
            const int32_t m = turned.Run(cell.test, &ta, &tb, nullptr, kAllContactFields, 2);
            ASSERT_LE(n, 1);
            if (n != m) {
                // Only a pair on the edge of touching may fall either way by rounding.
                const ContactProbe& hit = n ? plain : turned;
                EXPECT_LT(hit[0].depth, 1e-3f) << cell.name << " round " << round;
                continue;
            }
            if (!n)
                continue;
            ++touching;
            EXPECT_NEAR(turned[0].depth, plain[0].depth, 2e-3f) << cell.name << " round " << round;
            if (std::fabs(turned[0].depth - plain[0].depth) > 2e-3f)
                continue;  // a near tie between two axes may pick the other one
            EXPECT_TRUE(NearXYZ(turned[0].normal, Turned(turn, plain[0].normal), 2e-3f)) << cell.name << round;
            EXPECT_TRUE(NearXYZ(turned[0].point, Turned(turn, plain[0].point), 2e-3f)) << cell.name << round;
        }
        EXPECT_GT(touching, 50) << cell.name;
    }
}

// ---- Overlap oracle over every cell of the four rows against the solids ----

// A solid of a kind with its record and the frame it stands in.
struct Solid {
    int32_t kind;
    ShapeRecord record;
    Vector3 base;
    Quaternion turn;
    float radius, height;
    OrientedBox box;  // for the box kinds
};

bool IsCone(int32_t kind)
{
    return kind == kCollKindCone || kind == kCollKindConeFrame;
}
bool IsFramed(int32_t kind)
{
    return kind == kCollKindCylinderFrame || kind == kCollKindConeFrame || kind == kCollKindCapsuleFrame ||
           kind == kCollKindOrientedBox;
}

Solid MakeSolid(int32_t kind, std::mt19937& random, const Vector3& around)
{
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    Solid s{};
    s.kind = kind;
    s.base = P(around.x + value(-1, 1), around.y + value(-1, 1), around.z + value(-1, 1));
    s.turn = kIdentity;
    if (IsFramed(kind)) {
        s.turn = {value(-1, 1), value(-1, 1), value(-1, 1), value(-1, 1)};
        bQuatNormalise(&s.turn, s.turn);
    }
    s.radius = value(0.15f, 0.8f);
    s.height = value(0.1f, 1.8f);
    switch (kind) {
    case kCollKindCylinder:
    case kCollKindCone:
        s.record = ShapeRecord::Of(CollCylinder{s.base, s.radius, s.height});
        break;
    case kCollKindCylinderFrame:
    case kCollKindConeFrame:
        s.record = ShapeRecord::Of(CollCylinderFrame{s.base, s.turn, s.radius, s.height});
        break;
    case kCollKindCapsule:
        s.record = ShapeRecord::Of(CollCapsule{s.base, s.radius, s.height});
        break;
    case kCollKindCapsuleFrame:
        s.record = ShapeRecord::Of(CollCapsuleFrame{s.base, s.turn, s.radius, s.height});
        break;
    case kCollKindAABox:
    case kCollKindOrientedBox: {
        s.box = {s.base, s.turn, D(value(0.2f, 1), value(0.2f, 1), value(0.2f, 1))};
        if (kind == kCollKindOrientedBox) {
            s.record = ShapeRecord::Of(s.box);
        } else {
            const Vector3& c = s.box.centre;
            const Vector3& h = s.box.halfExtents;
            s.record = ShapeRecord::Of(Box(c.x - h.x, c.y - h.y, c.z - h.z, c.x + h.x, c.y + h.y, c.z + h.z));
        }
        break;
    }
    case kCollKindSphere:
        s.record = ShapeRecord::Of(CollSphere{s.base, s.radius});
        break;
    default:
        break;
    }
    return s;
}

// Dense points of a cylinder or cone (the cone narrowing to its apex), slightly inside it.
std::vector<Vector3> SolidPoints(const Solid& s)
{
    std::vector<Vector3> points;
    constexpr int kHeights = 10, kRings = 3, kAround = 12;
    const float inset = 0.995f;
    for (int i = 0; i <= kHeights; ++i) {
        const float t = s.height * (0.0025f + 0.995f * float(i) / kHeights);
        const float r = s.radius * inset * (IsCone(s.kind) ? 1.0f - t / s.height : 1.0f);
        points.push_back(Turned(s.turn, D(0, t, 0)));
        for (int ring = 1; ring <= kRings; ++ring)
            for (int k = 0; k < kAround; ++k) {
                const float around = 2 * kPi * float(k) / kAround;
                const float rr = r * float(ring) / kRings;
                points.push_back(Turned(s.turn, D(rr * std::cos(around), t, rr * std::sin(around))));
            }
    }
    for (Vector3& p : points)
        p = P(p.x + s.base.x, p.y + s.base.y, p.z + s.base.z);
    return points;
}

// Whether a point lies in solid b: its kind's point test, except for cones, which are asked here
// by their own shape.
bool Inside(const Solid& b, const Vector3& p)
{
    if (IsCone(b.kind)) {
        Quaternion back = {-b.turn.x, -b.turn.y, -b.turn.z, b.turn.w};
        const Vector3 local = Turned(back, D(p.x - b.base.x, p.y - b.base.y, p.z - b.base.z));
        if (local.y < 0 || local.y > b.height)
            return false;
        return std::sqrt(local.x * local.x + local.z * local.z) <= b.radius * (1 - local.y / b.height);
    }
    const CollPoint point = {p};
    CollContact contact{};
    return CollidePair(kCollKindPoint, &point, b.kind, b.record.data(), nullptr, 0, &contact, 1, nullptr) > 0;
}

struct OracleCell {
    int32_t row, column;
};

void PrintTo(const OracleCell& c, std::ostream* os)
{
    *os << c.row << "_" << c.column;
}

std::vector<OracleCell> OracleCells()
{
    std::vector<OracleCell> cells;
    for (int32_t row : {6, 7, 15, 16})
        for (int32_t column : {6, 7, 8, 9, 10, 11, 12, 15, 16})
            cells.push_back({row, column});
    return cells;
}

class CylinderRowOracle : public ::testing::TestWithParam<OracleCell> {};

// A point of A inside B means a contact; moving A out along the normal by the depth and a
// little more leaves no point of A inside B.
TEST_P(CylinderRowOracle, DensePointsAgreeAndTheDepthSeparates)
{
    const OracleCell& cell = GetParam();
    std::mt19937 random(uint32_t(9000 + cell.row * 100 + cell.column));
    int hits = 0, misses = 0;
    for (int round = 0; round < 120; ++round) {
        const Solid a = MakeSolid(cell.row, random, P(0, 0, 0));
        const Solid b = MakeSolid(cell.column, random, P(0, 0, 0));
        ContactProbe probe;
        const int32_t count = CollidePair(a.kind, a.record.data(), b.kind, b.record.data(), nullptr,
                                          kAllContactFields, probe.array(), 2, nullptr);
        ASSERT_LE(count, 1);
        EXPECT_TRUE(probe.UntouchedFrom(2));
        const std::vector<Vector3> points = SolidPoints(a);
        bool inside = false;
        for (const Vector3& p : points)
            if (Inside(b, p)) {
                inside = true;
                break;
            }
        if (inside) {
            ASSERT_EQ(count, 1) << "round " << round << ": a point of A lies inside B";
        }
        if (!count) {
            ++misses;
            continue;
        }
        ++hits;
        // The sphere row meets a cone through its cross-section, a triangle: a sphere whose centre
        // lies in the cone leaves that triangle's face by its radius, which need not take it out
        // of the cone. Only the overlap half of the check applies there.
        if (IsCone(a.kind) && b.kind == kCollKindSphere)
            continue;
        const Vector3 n = probe[0].normal;
        ASSERT_TRUE(Finite(probe[0].point)) << round;
        ASSERT_GE(probe[0].depth, 0.0f) << round;
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        ASSERT_NEAR(length, 1.0f, 1e-3f) << round;
        const float out = probe[0].depth + 2e-3f;
        for (const Vector3& p : points) {
            const Vector3 moved = P(p.x + n.x * out, p.y + n.y * out, p.z + n.z * out);
            ASSERT_FALSE(Inside(b, moved)) << "round " << round << ": still inside after leaving by the depth";
        }
    }
    EXPECT_GT(hits, 10);
    EXPECT_GT(misses, 10);
}

INSTANTIATE_TEST_SUITE_P(Cells, CylinderRowOracle, ::testing::ValuesIn(OracleCells()),
                         [](const ::testing::TestParamInfo<OracleCell>& info) {
                             return "Row" + std::to_string(info.param.row) + "Column" +
                                    std::to_string(info.param.column);
                         });

// ---- Swapped cells agree with the cells they exchange ----

struct SwapCell {
    const char* name;
    int32_t row, column;
    bool sphereFromRow;  // the partner is a sphere (the sphere row answers)
};

void PrintTo(const SwapCell& c, std::ostream* os)
{
    *os << c.name;
}

const SwapCell kSwapCells[] = {
    {"CylinderPoint", 6, 0, false},          {"ConePoint", 15, 0, false},
    {"CylinderFramePoint", 7, 0, false},     {"ConeFramePoint", 16, 0, false},
    {"CylinderSegment", 6, 1, false},        {"ConeSegment", 15, 1, false},
    {"CylinderFrameSegment", 7, 1, false},   {"ConeFrameSegment", 16, 1, false},
    {"CylinderSphere", 6, 10, true},         {"ConeSphere", 15, 10, true},
    {"CylinderFrameSphere", 7, 10, true},    {"ConeFrameSphere", 16, 10, true},
    {"CylinderFrameCylinder", 7, 6, false},  {"ConeFrameCone", 16, 15, false},
    {"ConeFrameCylinder", 16, 6, false},     {"CylinderFrameCone", 7, 15, false},
    {"ConeCylinderFrame", 15, 7, false},     {"ConeCapsule", 15, 11, false},
    {"ConeFrameCapsuleFrame", 16, 12, false}, {"CapsuleConeFrame", 11, 16, false},
};

class CylinderRowSwaps : public ::testing::TestWithParam<SwapCell> {};

// Cell (row, column) answers as (column, row) does: the same count, depth and fraction, the
// normal negated, the point moved by fraction x displacement; the feature fields stay.
TEST_P(CylinderRowSwaps, AgreeWithTheCellTheyExchange)
{
    const SwapCell& c = GetParam();
    std::mt19937 random(uint32_t(500 + c.row * 100 + c.column));
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    int touching = 0;
    for (int round = 0; round < 150; ++round) {
        const Solid a = MakeSolid(c.row, random, P(0, 0, 0));
        ShapeRecord b{};
        if (c.column == kCollKindPoint) {
            b = ShapeRecord::Of(CollPoint{P(a.base.x + value(-0.8f, 0.8f), a.base.y + value(-0.5f, 1.5f),
                                            a.base.z + value(-0.8f, 0.8f))});
        } else if (c.column == kCollKindSegment) {
            b = ShapeRecord::Of(CollSegment{P(value(-1.5f, 1.5f), value(-1, 2.5f), value(-1.5f, 1.5f)),
                                            P(value(-1.5f, 1.5f), value(-1, 2.5f), value(-1.5f, 1.5f))});
        } else {
            b = MakeSolid(c.column, random, P(0, 0, 0)).record;
        }
        const bool swept = c.column <= kCollKindSegment && round % 2 == 1;
        const Vector3 d = D(value(-1, 1), value(-1, 1), value(-1, 1));
        const Vector3 back = D(-d.x, -d.y, -d.z);
        ContactProbe here, there;
        const int32_t n = CollidePair(c.row, a.record.data(), c.column, b.data(), swept ? &d : nullptr,
                                      kAllContactFields, here.array(), 2, nullptr);
        const int32_t m = CollidePair(c.column, b.data(), c.row, a.record.data(), swept ? &back : nullptr,
                                      kAllContactFields, there.array(), 2, nullptr);
        ASSERT_EQ(n, m) << round;
        EXPECT_TRUE(here.UntouchedFrom(2));
        touching += n > 0;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(here[i].depth, there[i].depth) << round;
            EXPECT_EQ(here[i].fraction, there[i].fraction) << round;
            EXPECT_TRUE(NearXYZ(here[i].normal, P(-there[i].normal.x, -there[i].normal.y, -there[i].normal.z), 0))
                << round;
            const float f = swept ? there[i].fraction : 0.0f;
            EXPECT_TRUE(NearXYZ(here[i].point, P(there[i].point.x + f * d.x, there[i].point.y + f * d.y,
                                                 there[i].point.z + f * d.z),
                                1e-6f))
                << round;
            EXPECT_EQ(here[i].featureA, there[i].featureA);
            EXPECT_EQ(here[i].featureB, there[i].featureB);
        }
    }
    // A cone holds less than its cylinder of the points and segments drawn about it.
    EXPECT_GT(touching, c.row == kCollKindCone || c.row == kCollKindConeFrame ? 5 : 10);
}

INSTANTIATE_TEST_SUITE_P(Cells, CylinderRowSwaps, ::testing::ValuesIn(kSwapCells),
                         test_support::CaseNameFrom(&SwapCell::name));

// ---- Degenerate records: contacts finite or none, nothing written beyond the room ----

TEST(CylinderRowsDegenerate, DegenerateRecordsGiveFiniteContactsOrNone)
{
    std::mt19937 random(77u);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    auto size = [&]() {
        switch (random() % 5) {
        case 0: return 0.0f;
        case 1: return -value(0, 1);
        case 2: return 1e-7f;
        case 3: return value(1000, 100000);
        default: return value(0, 2);
        }
    };
    auto turn = [&]() {
        switch (random() % 4) {
        case 0: return Quaternion{0, 0, 0, 0};
        case 1: return Quaternion{value(-3, 3), value(-3, 3), value(-3, 3), value(-3, 3)};  // not unit
        default: return kIdentity;
        }
    };
    auto where = [&]() { return P(value(-1, 1), value(-1, 1), value(-1, 1)); };
    const int32_t rows[] = {6, 7, 15, 16};
    const int32_t columns[] = {0, 1, 3, 6, 7, 8, 9, 10, 11, 12, 15, 16};
    for (int round = 0; round < 400; ++round)
        for (int32_t row : rows)
            for (int32_t column : columns) {
                ShapeRecord a{}, b{};
                if (row == 6 || row == 15)
                    a = ShapeRecord::Of(CollCylinder{where(), size(), size()});
                else
                    a = ShapeRecord::Of(CollCylinderFrame{where(), turn(), size(), size()});
                switch (column) {
                case 0: b = ShapeRecord::Of(CollPoint{where()}); break;
                case 1: b = ShapeRecord::Of(CollSegment{where(), random() % 2 ? where() : P(0, 0, 0)}); break;
                case 3: {
                    CollPlane plane{};
                    const Vector3 n = random() % 3 ? UnitPoint(value(-1, 1), value(-1, 1), value(-1, 1)) : D(0, 0, 0);
                    plane.normal[0] = n.x;
                    plane.normal[1] = n.y;
                    plane.normal[2] = n.z;
                    plane.d = value(-1, 1);
                    b = ShapeRecord::Of(plane);
                    break;
                }
                case 8: {
                    // Boxes with the minimum above the maximum, or of no extent.
                    const Vector3 lo = where();
                    b = ShapeRecord::Of(AABox{lo, P(lo.x + size(), lo.y + size(), lo.z + size())});
                    break;
                }
                case 9: b = ShapeRecord::Of(OrientedBox{where(), turn(), D(size(), size(), size())}); break;
                case 10: b = ShapeRecord::Of(CollSphere{where(), size()}); break;
                case 6:
                case 11:
                case 15: b = ShapeRecord::Of(CollCylinder{where(), size(), size()}); break;
                default: b = ShapeRecord::Of(CollCylinderFrame{where(), turn(), size(), size()}); break;
                }
                const int32_t maximum = int32_t(random() % 5);
                const bool swept = random() % 2;
                const Vector3 d = D(value(-1, 1), value(-1, 1), value(-1, 1));
                const CollPairTest test = collPairTable().pair[row][column];
                ASSERT_NE(test, nullptr) << row << ", " << column;
                ContactProbe probe;
                const int32_t count = probe.Run(test, a.data(), b.data(), swept ? &d : nullptr,
                                                kAllContactFields, maximum);
                ASSERT_GE(count, 0);
                ASSERT_LE(count, maximum) << row << ", " << column;
                ASSERT_TRUE(probe.UntouchedFrom(maximum)) << row << ", " << column;
                for (int32_t i = 0; i < count; ++i) {
                    ASSERT_TRUE(Finite(probe[i].point)) << row << ", " << column << " round " << round;
                    ASSERT_TRUE(std::isfinite(probe[i].normal.x) && std::isfinite(probe[i].normal.y) &&
                                std::isfinite(probe[i].normal.z))
                        << row << ", " << column << " round " << round;
                    ASSERT_TRUE(std::isfinite(probe[i].depth)) << row << ", " << column << " round " << round;
                    ASSERT_TRUE(std::isfinite(probe[i].fraction)) << row << ", " << column;
                }
            }
}

} // namespace
