// The cells of the box and capsule rows that answer through another row's test with the roles
// exchanged: every such cell agrees with its partner's test turned back (normal negated, point
// moved by its fraction of the displacement, no feature exchanged), a normal not asked for is
// left alone, the box rows' triangle cells move the triangle's feature to shape B, and a
// vanishing sphere is tested as a point.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/cylinder_cells.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/sphere_tests.h"
#include "engine/collision/triangle_tests.h"

#include "support/case_names.h"
#include "support/collision_records.h"
#include "support/contact_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using test_support::ContactProbe;
using test_support::D;
using test_support::kAllContactFields;
using test_support::P;
using test_support::RecordMaker;
using test_support::ShapeRecord;

// The same float, NaN matching NaN.
bool Same(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// A record of the kind within reach of the solids near the origin: points and segments inside
// a small cube, the solids themselves of real sizes.
ShapeRecord NearOrigin(int32_t kind, std::mt19937& random)
{
    auto value = [&](float reach) { return std::uniform_real_distribution<float>(-reach, reach)(random); };
    if (kind == kCollKindPoint)
        return ShapeRecord::Of(CollPoint{P(value(1.5f), value(1.5f), value(1.5f))});
    if (kind == kCollKindSegment)
        return ShapeRecord::Of(
            CollSegment{P(value(2.5f), value(2.5f), value(2.5f)), P(value(2.5f), value(2.5f), value(2.5f))});
    return test_support::SolidNearOrigin(kind, random);
}

struct SwapCase {
    const char* name;
    int32_t row, column;
    CollPairTest partner;  // the test of (column, row)
    bool triangle;         // the triangle's feature moves to shape B
};
void PrintTo(const SwapCase& c, std::ostream* os)
{
    *os << c.name;
}

const SwapCase kSwapCases[] = {
    {"aabox_point", kCollKindAABox, kCollKindPoint, &collTestPointAABox, false},
    {"oriented_box_point", kCollKindOrientedBox, kCollKindPoint, &collTestPointOrientedBox, false},
    {"capsule_point", kCollKindCapsule, kCollKindPoint, &collTestPointCapsule, false},
    {"capsule_frame_point", kCollKindCapsuleFrame, kCollKindPoint, &collTestPointCapsuleFrame, false},
    {"aabox_segment", kCollKindAABox, kCollKindSegment, &collTestSegmentAABox, false},
    {"oriented_box_segment", kCollKindOrientedBox, kCollKindSegment, &collTestSegmentOrientedBox, false},
    {"capsule_segment", kCollKindCapsule, kCollKindSegment, &collTestSegmentCapsule, false},
    {"capsule_frame_segment", kCollKindCapsuleFrame, kCollKindSegment, &collTestSegmentCapsuleFrame, false},
    {"aabox_triangle", kCollKindAABox, kCollKindTriangle, &collTestTriangleAABox, true},
    {"oriented_box_triangle", kCollKindOrientedBox, kCollKindTriangle, &collTestTriangleOrientedBox, true},
    {"aabox_sphere", kCollKindAABox, kCollKindSphere, &collTestSphereAABox, false},
    {"oriented_box_sphere", kCollKindOrientedBox, kCollKindSphere, &collTestSphereOrientedBox, false},
    {"capsule_sphere", kCollKindCapsule, kCollKindSphere, &collTestSphereCapsule, false},
    {"capsule_frame_sphere", kCollKindCapsuleFrame, kCollKindSphere, &collTestSphereCapsuleFrame, false},
    {"aabox_capsule", kCollKindAABox, kCollKindCapsule, &collTestCapsuleAABox, false},
    {"oriented_box_capsule", kCollKindOrientedBox, kCollKindCapsule, &collTestCapsuleOrientedBox, false},
    {"aabox_capsule_frame", kCollKindAABox, kCollKindCapsuleFrame, &collTestCapsuleFrameAABox, false},
    {"oriented_box_capsule_frame", kCollKindOrientedBox, kCollKindCapsuleFrame, &collTestCapsuleFrameOrientedBox,
     false},
    {"aabox_cylinder", kCollKindAABox, kCollKindCylinder, &collTestCylinderAABox, false},
    {"oriented_box_cylinder", kCollKindOrientedBox, kCollKindCylinder, &collTestCylinderOrientedBox, false},
    {"capsule_cylinder", kCollKindCapsule, kCollKindCylinder, &collTestCylinderCapsule, false},
    {"capsule_frame_cylinder", kCollKindCapsuleFrame, kCollKindCylinder, &collTestCylinderCapsuleFrame, false},
    {"aabox_cylinder_frame", kCollKindAABox, kCollKindCylinderFrame, &collTestCylinderFrameAABox, false},
    {"oriented_box_cylinder_frame", kCollKindOrientedBox, kCollKindCylinderFrame, &collTestCylinderFrameOrientedBox,
     false},
    {"capsule_cylinder_frame", kCollKindCapsule, kCollKindCylinderFrame, &collTestCylinderFrameCapsule, false},
    {"capsule_frame_cylinder_frame", kCollKindCapsuleFrame, kCollKindCylinderFrame,
     &collTestCylinderFrameCapsuleFrame, false},
    {"aabox_cone", kCollKindAABox, kCollKindCone, &collTestConeAABox, false},
    {"oriented_box_cone", kCollKindOrientedBox, kCollKindCone, &collTestConeOrientedBox, false},
    {"aabox_cone_frame", kCollKindAABox, kCollKindConeFrame, &collTestConeFrameAABox, false},
    {"oriented_box_cone_frame", kCollKindOrientedBox, kCollKindConeFrame, &collTestConeFrameOrientedBox, false},
};

class BoxCapsuleSwapCell : public ::testing::TestWithParam<SwapCase> {};

// Pairs that must touch for a case to have shown anything: a turned cone's tip reaches few of
// the random boxes, so its cases ask for fewer.
int EnoughTouching(const SwapCase& c, int usual)
{
    return c.column == kCollKindConeFrame ? usual / 3 : usual;
}

// Random pairs (degenerate ones among them), still and moving, with every field asked for:
// the cell's answer is the partner's turned back.
TEST_P(BoxCapsuleSwapCell, AgreesWithThePartnersTestTurnedBack)
{
    const SwapCase& c = GetParam();
    const CollPairTest cell = collPairTable().pair[c.row][c.column];
    ASSERT_NE(cell, nullptr);
    RecordMaker maker(uint32_t(1000 + c.row * 32 + c.column));
    std::mt19937 random(uint32_t(c.row * 32 + c.column));
    int touching = 0, moved = 0;
    for (int i = 0; i < 600; ++i) {
        // Half the pairs from odd records, half within reach of each other.
        const bool near = (i / 2) % 2 == 1;
        const ShapeRecord a = near ? test_support::SolidNearOrigin(c.row, random) : maker.Make(c.row);
        const ShapeRecord b = near ? NearOrigin(c.column, random) : maker.Make(c.column);
        const bool swept = i % 2 == 1;
        const Vector3 d = D(maker.Value(), maker.Value(), maker.Value());
        const Vector3 back = D(-d.x, -d.y, -d.z);
        const uint32_t flags = kAllContactFields | (random() % 4 == 0 ? kCollPairInnerTest : 0u);
        ContactProbe viaCell, direct;
        const int32_t count = viaCell.Run(cell, a.data(), b.data(), swept ? &d : nullptr, flags, 4);
        if (c.column == kCollKindSphere && reinterpret_cast<const CollSphere*>(b.bytes)->radius < 0.00001f)
            continue;  // the point cell answers: checked apart
        const int32_t expected = direct.Run(c.partner, b.data(), a.data(), swept ? &back : nullptr, flags, 4);
        ASSERT_EQ(count, expected) << c.name << " pair " << i;
        for (int32_t k = 0; k < count; ++k) {
            const CollContact& got = viaCell[k];
            const CollContact& want = direct[k];
            EXPECT_TRUE(Same(got.fraction, want.fraction)) << i;
            EXPECT_TRUE(Same(got.depth, want.depth)) << i;
            EXPECT_TRUE(Same(got.normal.x, -want.normal.x) && Same(got.normal.y, -want.normal.y) &&
                        Same(got.normal.z, -want.normal.z))
                << i;
            const float f = want.fraction;
            const Vector3 shift = swept ? D(f * d.x, f * d.y, f * d.z) : D(0, 0, 0);
            EXPECT_TRUE(Same(got.point.x, want.point.x + shift.x) && Same(got.point.y, want.point.y + shift.y) &&
                        Same(got.point.z, want.point.z + shift.z))
                << i;
            if (c.triangle) {
                EXPECT_EQ(got.featureB, want.featureA) << i;
                EXPECT_GE(got.featureB, kCollFeatureCorner0) << i;
                EXPECT_LE(got.featureB, kCollFeatureFace) << i;
                EXPECT_EQ(got.featureA, kCollFeatureSwappedPartner) << i;
            } else {
                EXPECT_EQ(got.featureA, want.featureA) << i;
                EXPECT_EQ(got.featureB, want.featureB) << i;
            }
            moved += swept && f > 0.0f;
        }
        // Beyond the contacts the cell leaves what the partner left.
        EXPECT_EQ(std::memcmp(viaCell.array() + count, direct.array() + count,
                              sizeof(CollContact) * size_t(ContactProbe::kRoom + 1 - count)),
                  0)
            << i;
        touching += count > 0;
    }
    EXPECT_GT(touching, EnoughTouching(c, 20)) << c.name;
    if (c.column == kCollKindPoint || c.column == kCollKindSphere) {
        EXPECT_GT(moved, 0) << c.name;  // a swept partner moved some points
    }
}

// Without the normal flag the cell does not touch the normal: it stays as the partner's test
// left it (most leave it unwritten), not negated.
TEST_P(BoxCapsuleSwapCell, NormalNotAskedForIsLeftAlone)
{
    const SwapCase& c = GetParam();
    const CollPairTest cell = collPairTable().pair[c.row][c.column];
    RecordMaker maker(uint32_t(77 + c.row * 32 + c.column));
    std::mt19937 random(uint32_t(c.row * 32 + c.column));
    int touching = 0;
    const uint32_t flags = kCollPairFraction | kCollPairPoint | kCollPairDepth;
    for (int i = 0; i < 400; ++i) {
        const bool near = (i / 2) % 2 == 1;
        const ShapeRecord a = near ? test_support::SolidNearOrigin(c.row, random) : maker.Make(c.row);
        const ShapeRecord b = near ? NearOrigin(c.column, random) : maker.Make(c.column);
        const Vector3 d = D(maker.Value(), maker.Value(), maker.Value());
        const Vector3 back = D(-d.x, -d.y, -d.z);
        ContactProbe probe, direct;
        const int32_t count = probe.Run(cell, a.data(), b.data(), i % 2 ? &d : nullptr, flags, 4);
        if (c.column == kCollKindSphere && reinterpret_cast<const CollSphere*>(b.bytes)->radius < 0.00001f)
            continue;
        ASSERT_EQ(count, direct.Run(c.partner, b.data(), a.data(), i % 2 ? &back : nullptr, flags, 4));
        for (int32_t k = 0; k < count; ++k)
            EXPECT_EQ(std::memcmp(&probe[k].normal, &direct[k].normal, sizeof(Vector3)), 0) << c.name << " pair " << i;
        touching += count > 0;
    }
    EXPECT_GT(touching, EnoughTouching(c, 10)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cells, BoxCapsuleSwapCell, ::testing::ValuesIn(kSwapCases),
                         test_support::CaseNameFrom(&SwapCase::name));

// A hand case of the swap: the box [-1, 1]^3 rising by (0, 4, 0) meets the point (0, 3, 0) half
// way, at the point itself (the point stays still), with the normal from the point towards the
// box, -y.
TEST(BoxCapsuleSwapCell, BoxRisingIntoAPointByHand)
{
    const AABox box = {P(-1, -1, -1), P(1, 1, 1)};
    const CollPoint point = {P(0, 3, 0)};
    const Vector3 up = D(0, 4, 0);
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collPairTable().pair[kCollKindAABox][kCollKindPoint], &box, &point, &up,
                        kAllContactFields, 2),
              1);
    EXPECT_NEAR(probe[0].fraction, 0.5f, 1e-6f);
    EXPECT_TRUE(test_support::NearXYZ(probe[0].point, P(0, 3, 0), 1e-5f));
    EXPECT_TRUE(test_support::NearXYZ(probe[0].normal, P(0, -1, 0), 1e-6f));
}

struct SphereCellCase {
    const char* name;
    int32_t row;
    float radius;
    bool asPoint;
};
void PrintTo(const SphereCellCase& c, std::ostream* os)
{
    *os << c.name;
}
class BoxCapsuleSphereCell : public ::testing::TestWithParam<SphereCellCase> {};

// A sphere below 0.00001 is the point at its centre: the row's point cell gives exactly its
// answer; one of 0.00001 goes to the sphere row.
TEST_P(BoxCapsuleSphereCell, VanishingSphereIsAPoint)
{
    const SphereCellCase& c = GetParam();
    RecordMaker maker(uint32_t(c.row * 7 + (c.asPoint ? 1 : 0)));
    std::mt19937 random(uint32_t(c.row));
    const CollPairTest cell = collPairTable().pair[c.row][kCollKindSphere];
    const CollPairTest pointCell = collPairTable().pair[c.row][kCollKindPoint];
    int touching = 0, differing = 0;
    for (int i = 0; i < 400; ++i) {
        const ShapeRecord a = test_support::SolidNearOrigin(c.row, random);
        const CollSphere sphere = {
            reinterpret_cast<const CollPoint*>(NearOrigin(kCollKindPoint, random).bytes)->position, c.radius};
        const CollPoint point = {sphere.centre};
        const Vector3 d = D(maker.Value(), maker.Value(), maker.Value());
        ContactProbe viaSphere, viaPoint;
        const int32_t count =
            viaSphere.Run(cell, a.data(), &sphere, i % 2 ? &d : nullptr, kAllContactFields, 4);
        const int32_t pointCount =
            viaPoint.Run(pointCell, a.data(), &point, i % 2 ? &d : nullptr, kAllContactFields, 4);
        const bool same = count == pointCount &&
                          std::memcmp(viaSphere.array(), viaPoint.array(), sizeof(CollContact) * size_t(count)) == 0;
        if (c.asPoint) {
            EXPECT_TRUE(same) << c.name << " pair " << i;
        }
        differing += !same;
        touching += count > 0;
    }
    EXPECT_GT(touching, 10);
    if (!c.asPoint) {
        EXPECT_GT(differing, 0);  // the sphere test answers in its own way
    }
}

const SphereCellCase kSphereCellCases[] = {
    {"aabox_radius_0_000005", kCollKindAABox, 0.000005f, true},
    {"aabox_radius_0_00001", kCollKindAABox, 0.00001f, false},
    {"oriented_box_radius_0_000005", kCollKindOrientedBox, 0.000005f, true},
    {"oriented_box_radius_0_00001", kCollKindOrientedBox, 0.00001f, false},
    {"capsule_radius_0_000005", kCollKindCapsule, 0.000005f, true},
    {"capsule_radius_0_00001", kCollKindCapsule, 0.00001f, false},
    {"capsule_frame_radius_0_000005", kCollKindCapsuleFrame, 0.000005f, true},
    {"capsule_frame_radius_0_00001", kCollKindCapsuleFrame, 0.00001f, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, BoxCapsuleSphereCell, ::testing::ValuesIn(kSphereCellCases),
                         test_support::CaseNameFrom(&SphereCellCase::name));

// A capsule meets a cone as a cone: the capsule row's cone cells answer as the cone row's
// capsule cells with the roles exchanged, record for record, the normal negated.
TEST(BoxCapsuleCells, CapsuleMeetsAConeAsTheConeRowsCellExchanged)
{
    RecordMaker maker(515u);
    for (int32_t row : {int32_t(kCollKindCapsule), int32_t(kCollKindCapsuleFrame)})
        for (int32_t cone : {int32_t(kCollKindCone), int32_t(kCollKindConeFrame)}) {
            const int32_t cylinder = cone == kCollKindCone ? kCollKindCylinder : kCollKindCylinderFrame;
            EXPECT_NE(collPairTable().pair[row][cone], collPairTable().pair[row][cylinder]) << row << cone;
            int touching = 0;
            for (int i = 0; i < 100; ++i) {
                const ShapeRecord a = maker.Make(row);
                const ShapeRecord b = maker.Make(cone);
                ContactProbe here, there;
                const int32_t n = CollidePair(row, a.data(), cone, b.data(), nullptr, kAllContactFields,
                                              here.array(), 4, nullptr);
                ASSERT_EQ(n, CollidePair(cone, b.data(), row, a.data(), nullptr, kAllContactFields, there.array(),
                                         4, nullptr));
                touching += n;
                for (int32_t k = 0; k < n; ++k) {
                    EXPECT_EQ(here[k].depth, there[k].depth);
                    EXPECT_EQ(std::memcmp(&here[k].point, &there[k].point, sizeof(Vector3)), 0);
                    EXPECT_EQ(here[k].normal.x, -there[k].normal.x);
                    EXPECT_EQ(here[k].normal.y, -there[k].normal.y);
                    EXPECT_EQ(here[k].normal.z, -there[k].normal.z);
                }
            }
            EXPECT_GT(touching, 0) << row << cone;
        }
}

} // namespace
