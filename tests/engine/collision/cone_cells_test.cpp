// A cone meets every shape as a cone: beside the cone's narrow top, where the cylinder of the
// same record reaches, a partner is missed; lower down, by the cone's wide base, it is met, and
// leaving along the normal by the depth parts the pair. Each cell is asked with the cone as
// shape A and as shape B; the cylinder of the same record is asked through its own cells.

#include "engine/collision/pair_table.h"

#include "support/case_names.h"
#include "support/contact_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

using test_support::ContactProbe;
using test_support::D;
using test_support::kAllContactFields;
using test_support::P;
using test_support::ShapeRecord;

constexpr Quaternion kUnturned = {0, 0, 0, 1};

// A shape of the kind at a base point (a box's minimum corner, a sphere's centre) with a radius
// (a box's half side) and a height.
ShapeRecord SolidAt(int32_t kind, const Vector3& at, float radius, float height)
{
    switch (kind) {
    case kCollKindCylinder:
    case kCollKindCone:
        return ShapeRecord::Of(CollCylinder{at, radius, height});
    case kCollKindCylinderFrame:
    case kCollKindConeFrame:
        return ShapeRecord::Of(CollCylinderFrame{at, kUnturned, radius, height});
    case kCollKindCapsule:
        return ShapeRecord::Of(CollCapsule{at, radius, height});
    case kCollKindCapsuleFrame:
        return ShapeRecord::Of(CollCapsuleFrame{at, kUnturned, radius, height});
    case kCollKindAABox:
        return ShapeRecord::Of(AABox{at, P(at.x + 2 * radius, at.y + 2 * radius, at.z + 2 * radius)});
    case kCollKindOrientedBox:
        return ShapeRecord::Of(
            OrientedBox{P(at.x + radius, at.y + radius, at.z + radius), kUnturned, D(radius, radius, radius)});
    default:
        return ShapeRecord::Of(CollSphere{at, radius});
    }
}

// The same shape moved by an offset.
ShapeRecord Moved(int32_t kind, ShapeRecord record, const Vector3& by)
{
    auto* v = reinterpret_cast<Vector3*>(record.bytes);
    const int vectors = kind == kCollKindAABox ? 2 : 1;
    for (int i = 0; i < vectors; ++i)
        v[i] = P(v[i].x + by.x, v[i].y + by.y, v[i].z + by.z);
    return record;
}

// The cylinder kind of the same record layout.
int32_t AsCylinder(int32_t kind)
{
    return kind == kCollKindCone ? int32_t(kCollKindCylinder)
                                 : kind == kCollKindConeFrame ? int32_t(kCollKindCylinderFrame) : kind;
}

struct ConeCellCase {
    const char* name;
    int32_t cone;     // 15 or 16
    int32_t partner;  // the other kind
    // The partner beside the cone's top (missed) and by its base (met).
    Vector3 beside, below;
    float radius, height;
};
void PrintTo(const ConeCellCase& c, std::ostream* os)
{
    *os << c.name;
}

// The cone: radius 1, height 2, base centre at the origin; at height y it is 1 - y/2 wide.
const ConeCellCase kConeCells[] = {
    {"ConeCylinder", 15, 6, P(1.5f, 1.5f, 0), P(1.5f, -0.5f, 0), 0.8f, 1},
    {"ConeCylinderFrame", 15, 7, P(1.5f, 1.5f, 0), P(1.5f, -0.5f, 0), 0.8f, 1},
    {"ConeFrameCylinder", 16, 6, P(1.5f, 1.5f, 0), P(1.5f, -0.5f, 0), 0.8f, 1},
    {"ConeFrameCylinderFrame", 16, 7, P(1.5f, 1.5f, 0), P(1.5f, -0.5f, 0), 0.8f, 1},
    {"ConeCapsule", 15, 11, P(1.5f, 1.8f, 0), P(1.4f, 0.2f, 0), 0.6f, 0.6f},
    {"ConeCapsuleFrame", 15, 12, P(1.5f, 1.8f, 0), P(1.4f, 0.2f, 0), 0.6f, 0.6f},
    {"ConeFrameCapsule", 16, 11, P(1.5f, 1.8f, 0), P(1.4f, 0.2f, 0), 0.6f, 0.6f},
    {"ConeFrameCapsuleFrame", 16, 12, P(1.5f, 1.8f, 0), P(1.4f, 0.2f, 0), 0.6f, 0.6f},
    // Two upright cones of one size, the second's base level with the first one's middle.
    {"ConeCone", 15, 15, P(1.6f, 1, 0), P(1.2f, -1, 0), 1, 2},
    {"ConeAABox", 15, 8, P(0.7f, 1.5f, -0.5f), P(0.7f, -0.5f, -0.5f), 0.5f, 0},
    {"ConeOrientedBox", 15, 9, P(0.7f, 1.5f, -0.5f), P(0.7f, -0.5f, -0.5f), 0.5f, 0},
    {"ConeFrameAABox", 16, 8, P(0.7f, 1.5f, -0.5f), P(0.7f, -0.5f, -0.5f), 0.5f, 0},
    {"ConeFrameOrientedBox", 16, 9, P(0.7f, 1.5f, -0.5f), P(0.7f, -0.5f, -0.5f), 0.5f, 0},
    {"ConeSphere", 15, 10, P(1.2f, 1.7f, 0), P(1.2f, 0.3f, 0), 0.5f, 0},
    {"ConeFrameSphere", 16, 10, P(1.2f, 1.7f, 0), P(1.2f, 0.3f, 0), 0.5f, 0},
};

class ConeCells : public ::testing::TestWithParam<ConeCellCase> {};

int32_t Touches(int32_t kindA, const ShapeRecord& a, int32_t kindB, const ShapeRecord& b, ContactProbe* probe)
{
    return CollidePair(kindA, a.data(), kindB, b.data(), nullptr, kAllContactFields, probe->array(), 2, nullptr);
}

TEST_P(ConeCells, TheNarrowTopMissesWhatItsCylinderWouldMeetAndTheBaseMeets)
{
    const ConeCellCase& c = GetParam();
    const ShapeRecord cone = SolidAt(c.cone, P(0, 0, 0), 1, 2);
    const ShapeRecord beside = SolidAt(c.partner, c.beside, c.radius, c.height);
    const ShapeRecord below = SolidAt(c.partner, c.below, c.radius, c.height);
    for (bool coneFirst : {true, false}) {
        SCOPED_TRACE(coneFirst ? "cone as shape A" : "cone as shape B");
        const int32_t kindA = coneFirst ? c.cone : c.partner;
        const int32_t kindB = coneFirst ? c.partner : c.cone;
        auto a = [&](const ShapeRecord& partner) { return coneFirst ? cone : partner; };
        auto b = [&](const ShapeRecord& partner) { return coneFirst ? partner : cone; };

        ContactProbe cylinders;
        EXPECT_EQ(Touches(AsCylinder(kindA), a(beside), AsCylinder(kindB), b(beside), &cylinders), 1)
            << "the cylinders of the same records overlap";
        ContactProbe missed;
        EXPECT_EQ(Touches(kindA, a(beside), kindB, b(beside), &missed), 0);
        EXPECT_TRUE(missed.UntouchedFrom(2)) << "nothing written past the flags CollidePair clears";

        ContactProbe met;
        ASSERT_EQ(Touches(kindA, a(below), kindB, b(below), &met), 1);
        const Vector3 n = met[0].normal;
        EXPECT_GT(met[0].depth, 0.0f);
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f);
        // Shape A leaves shape B along the normal.
        const float out = met[0].depth + 1e-3f;
        const ShapeRecord left = Moved(kindA, a(below), D(n.x * out, n.y * out, n.z * out));
        ContactProbe apart;
        EXPECT_EQ(Touches(kindA, left, kindB, b(below), &apart), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, ConeCells, ::testing::ValuesIn(kConeCells),
                         test_support::CaseNameFrom(&ConeCellCase::name));

// A point and a segment meet a cone as a cone too: beside the narrow top, inside the cylinder of
// the same record, a point is outside and a segment crosses nothing; by the base a point is
// inside and a segment crosses the side where the cone is as wide as its height there leaves it.
struct ConeProbeCase {
    const char* name;
    int32_t cone;
    int32_t probe;  // 0 point, 1 segment
};
void PrintTo(const ConeProbeCase& c, std::ostream* os)
{
    *os << c.name;
}

const ConeProbeCase kConeProbes[] = {
    {"ConePoint", 15, 0}, {"ConeFramePoint", 16, 0}, {"ConeSegment", 15, 1}, {"ConeFrameSegment", 16, 1}};

class ConeProbeCells : public ::testing::TestWithParam<ConeProbeCase> {};

ShapeRecord ProbeAt(int32_t kind, float x, float y)
{
    if (kind == kCollKindPoint)
        return ShapeRecord::Of(CollPoint{P(x, y, 0)});
    return ShapeRecord::Of(CollSegment{P(x, y, -2), P(x, y, 2)});
}

TEST_P(ConeProbeCells, TheNarrowTopHoldsNothingItsCylinderHoldsAndTheBaseIsMet)
{
    const ConeProbeCase& c = GetParam();
    const ShapeRecord cone = SolidAt(c.cone, P(0, 0, 0), 1, 2);
    const ShapeRecord beside = ProbeAt(c.probe, 0.6f, 1.5f);  // the cone is 0.25 wide at y = 1.5
    const ShapeRecord below = ProbeAt(c.probe, 0.3f, 0.3f);   // and 0.85 wide at y = 0.3
    for (bool coneFirst : {true, false}) {
        SCOPED_TRACE(coneFirst ? "cone as shape A" : "cone as shape B");
        const int32_t kindA = coneFirst ? c.cone : c.probe;
        const int32_t kindB = coneFirst ? c.probe : c.cone;
        auto a = [&](const ShapeRecord& probe) { return coneFirst ? cone : probe; };
        auto b = [&](const ShapeRecord& probe) { return coneFirst ? probe : cone; };
        ContactProbe cylinder;
        EXPECT_GE(Touches(AsCylinder(kindA), a(beside), AsCylinder(kindB), b(beside), &cylinder), 1);
        ContactProbe missed;
        EXPECT_EQ(Touches(kindA, a(beside), kindB, b(beside), &missed), 0);
        ContactProbe met;
        const int32_t n = Touches(kindA, a(below), kindB, b(below), &met);
        ASSERT_EQ(n, c.probe == kCollKindPoint ? 1 : 2);
        for (int32_t i = 0; i < n; ++i) {
            const Vector3& x = met[i].point;
            const Vector3 n3 = met[i].normal;
            EXPECT_NEAR(n3.x * n3.x + n3.y * n3.y + n3.z * n3.z, 1.0f, 1e-4f);
            if (c.probe == kCollKindSegment) {
                // On the side, 1 - y / 2 from the axis, the normal (2, 1) / sqrt(5) across and up
                // (away from shape A).
                EXPECT_NEAR(std::sqrt(x.x * x.x + x.z * x.z), 1.0f - x.y / 2.0f, 1e-5f) << i;
                const float out = (x.x * n3.x + x.z * n3.z) / std::sqrt(x.x * x.x + x.z * x.z);
                EXPECT_NEAR(std::fabs(out), 2.0f / std::sqrt(5.0f), 1e-5f) << i;
                EXPECT_NEAR(std::fabs(n3.y), 1.0f / std::sqrt(5.0f), 1e-5f) << i;
            } else {
                // Nearer the base (0.3 below it) than the side (0.49 in): out through the base.
                EXPECT_NEAR(met[i].depth, 0.3f, 1e-5f);
                EXPECT_NEAR(std::fabs(n3.y), 1.0f, 1e-6f);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, ConeProbeCells, ::testing::ValuesIn(kConeProbes),
                         test_support::CaseNameFrom(&ConeProbeCase::name));

} // namespace
