// A point moving straight up or down through triangles and meshes: the crossing in the step,
// the inside test seen from above, the normal by the side the point comes from, meshes in a
// translated frame and contacts in fraction order.

#include "engine/collision/point_segment_tests.h"

#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/contact_probe.h"
#include "support/mesh_queries.h"

#include <gtest/gtest.h>

namespace {

using test_support::ContactProbe;
using test_support::kAllContactFields;
using test_support::LoadedMesh;
using test_support::NearXYZ;
using test_support::P;

// The floor (0, 0, 0), (0, 0, 4), (4, 0, 0) facing +y.
const CollTriangle kFloorCorner = {{P(0, 0, 0), P(0, 0, 4), P(4, 0, 0)}, {0, 1, 0, 0}};

struct VerticalCase {
    const char* name;
    CollTriangle triangle;
    Vector3 start;
    float height;
    int count;
    Vector3 point, normal;
    float fraction;
};
void PrintTo(const VerticalCase& c, std::ostream* os)
{
    *os << c.name;
}
class VerticalPointTriangle : public ::testing::TestWithParam<VerticalCase> {};

TEST_P(VerticalPointTriangle, CrossesThePlaneInsideTheTriangle)
{
    const VerticalCase& c = GetParam();
    const CollPoint point = {c.start};
    const Vector3 move = {0, c.height, 0, 0};
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collVerticalPointTriangle, &point, &c.triangle, &move, kAllContactFields, 2), c.count);
    if (c.count == 0) {
        EXPECT_TRUE(probe.UntouchedFrom(0));
        return;
    }
    EXPECT_TRUE(NearXYZ(probe[0].point, c.point, 1e-6f));
    EXPECT_TRUE(NearXYZ(probe[0].normal, c.normal, 0));
    EXPECT_NEAR(probe[0].fraction, c.fraction, 1e-6f);
    EXPECT_EQ(probe[0].depth, 0.0f);
    EXPECT_TRUE(probe.UntouchedFrom(1));
}

const VerticalCase kVerticalCases[] = {
    {"falling_through", kFloorCorner, P(1, 2, 1), -4, 1, P(1, 0, 1), P(0, 1, 0), 0.5f},
    {"rising_through_from_below", kFloorCorner, P(1, -2, 1), 4, 1, P(1, 0, 1), P(0, -1, 0), 0.5f},
    {"falling_short", kFloorCorner, P(1, 2, 1), -1, 0, {}, {}, 0},
    {"starting_on_the_plane_moving_with_the_normal", kFloorCorner, P(1, 0, 1), 1, 1, P(1, 0, 1), P(0, -1, 0), 0},
    {"not_moving", kFloorCorner, P(1, 0, 1), 0, 0, {}, {}, 0},
    {"outside_seen_from_above", kFloorCorner, P(3, 2, 3), -4, 0, {}, {}, 0},
    // A record whose corners lie on one line seen from above: the point counts as inside.
    {"line_seen_from_above_counts_inside", {{P(0, 0, 0), P(1, 1, 0), P(2, 2, 0)}, {0, 1, 0, 0}}, P(0.5f, 1, 0), -2, 1,
     P(0.5f, 0, 0), P(0, 1, 0), 0.5f},
};
INSTANTIATE_TEST_SUITE_P(Cases, VerticalPointTriangle, ::testing::ValuesIn(kVerticalCases),
                         test_support::CaseNameFrom(&VerticalCase::name));

// Two floors, at 0 and at -2, in the grid and tree forms, optionally moved by a translation.
test_support::CollisionMeshDesc Floors(uint16_t form, bool moved)
{
    test_support::CollisionMeshDesc desc = test_support::MakeTriangleMesh(
        {P(0, 0, 0), P(0, 0, 4), P(4, 0, 4), P(4, 0, 0), P(0, -2, 0), P(0, -2, 4), P(4, -2, 4), P(4, -2, 0)},
        {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}});
    desc.form = form;
    if (moved) {
        desc.translation = {10, 5, 0, 1};
        desc.flags = kCollMeshTranslated;
    }
    return desc;
}

TEST(PointMeshVertical, FallsThroughBothFloorsEarliestFirst)
{
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree})
        for (bool moved : {false, true}) {
            const LoadedMesh mesh(Floors(form, moved));
            ASSERT_NE(mesh.get(), nullptr);
            const Vector3 offset = moved ? P(10, 5, 0) : P(0, 0, 0);
            const CollPoint point = {P(1 + offset.x, 2 + offset.y, 3 + offset.z)};
            ContactProbe probe;
            ASSERT_EQ(probe.Run([](const void* a, const void* b, const Vector3*, uint32_t flags, CollContact* c,
                                   int32_t maximum, CollMeshNodeCache* cache) {
                                    return collTestPointMeshVertical(a, static_cast<const CollMesh*>(b), -5, flags, c,
                                                                     maximum, cache);
                                },
                                &point, mesh.get(), nullptr, kAllContactFields, 4),
                      2)
                << form << moved;
            EXPECT_NEAR(probe[0].fraction, 0.4f, 1e-6f) << form << moved;
            EXPECT_NEAR(probe[1].fraction, 0.8f, 1e-6f) << form << moved;
            EXPECT_TRUE(NearXYZ(probe[0].point, P(1 + offset.x, offset.y, 3), 1e-5f)) << form << moved;
            EXPECT_TRUE(NearXYZ(probe[1].point, P(1 + offset.x, offset.y - 2, 3), 1e-5f)) << form << moved;
            EXPECT_TRUE(NearXYZ(probe[0].normal, P(0, 1, 0), 1e-6f)) << form << moved;
        }
}

} // namespace
