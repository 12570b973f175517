// Triangles against collision meshes: a floor cut or reached in the grid and tree forms, a mesh
// in a local frame, a placed part answering into the free room of the query, and triangles
// over a generated arena against every mesh triangle tested alone.

#include "engine/collision/pair_table.h"
#include "engine/collision/triangle_tests.h"

#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/collision_meshes.h"
#include "support/collision_shapes.h"
#include "support/contact_probe.h"
#include "support/mesh_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using test_support::CollisionMeshDesc;
using test_support::ContactProbe;
using test_support::D;
using test_support::Floor;
using test_support::kAllContactFields;
using test_support::LoadedMesh;
using test_support::NearXYZ;
using test_support::P;
using test_support::Triangle;

// An upright triangle in the plane z = 1 over triangle 1, reaching 0.5 below the floor and 1.5
// above it: it cuts the floor from x = 2.125 to x = 2.875 (where its edges cross y = 0).
const CollTriangle kUpright = Triangle(P(2, -0.5f, 1), P(3, -0.5f, 1), P(2.5f, 1.5f, 1));
// The same raised so that its lowest edge is 1 above the floor.
const CollTriangle kAbove = Triangle(P(2, 1, 1), P(3, 1, 1), P(2.5f, 2, 1));
// The upright triangle beside the floor.
const CollTriangle kBeside = Triangle(P(6, -0.5f, 1), P(7, -0.5f, 1), P(6.5f, 1.5f, 1));

struct TriangleFloorCase {
    const char* name;
    uint16_t form;
    const CollTriangle* triangle;
    bool swept;
    Vector3 displacement;
    int count;  // 0, or the number of contacts the cut gives; -1: at least one, swept
};
void PrintTo(const TriangleFloorCase& c, std::ostream* os)
{
    *os << c.name;
}
class TriangleMeshFloor : public ::testing::TestWithParam<TriangleFloorCase> {};

TEST_P(TriangleMeshFloor, MeetsTheFloorWhereTheTrianglesMeet)
{
    const TriangleFloorCase& c = GetParam();
    const LoadedMesh mesh(Floor(c.form));
    ASSERT_NE(mesh.get(), nullptr);
    ContactProbe probe;
    const int32_t count = probe.Run(collTestTriangleMesh, c.triangle, mesh.get(), c.swept ? &c.displacement : nullptr,
                                    kAllContactFields, 4);
    if (c.count == 0) {
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(probe.UntouchedFrom(0));
        return;
    }
    if (!c.swept) {
        // Both cut points lie in triangle 1: at the floor, up, as deep as the triangle reaches.
        ASSERT_EQ(count, c.count);
        const float xs[2] = {2.125f, 2.875f};
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(NearXYZ(probe[i].point, P(xs[i], 0, 1), 1e-5f)) << i;
            EXPECT_TRUE(NearXYZ(probe[i].normal, P(0, 1, 0), 1e-6f)) << i;
            EXPECT_NEAR(probe[i].depth, 0.5f, 1e-6f) << i;
            EXPECT_EQ(probe[i].fraction, 0.0f) << i;
            EXPECT_EQ(probe[i].meshB, mesh.get()) << i;
            EXPECT_EQ(probe[i].triangleB, 1) << i;
        }
    } else {
        // Falling by 2, the lowest edge reaches the floor half way; nothing is met before.
        ASSERT_GE(count, 1);
        EXPECT_NEAR(probe[0].fraction, 0.5f, 1e-6f);
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_GE(probe[i].fraction, 0.5f - 1e-6f) << i;
            EXPECT_NEAR(probe[i].point.y, 0.0f, 1e-5f) << i;
            EXPECT_EQ(probe[i].meshB, mesh.get()) << i;
        }
    }
    EXPECT_TRUE(probe.UntouchedFrom(count));
}

const TriangleFloorCase kTriangleFloorCases[] = {
    {"grid_cutting", kCollMeshGrid, &kUpright, false, {}, 2},
    {"tree_cutting", kCollMeshTree, &kUpright, false, {}, 2},
    {"grid_falling", kCollMeshGrid, &kAbove, true, D(0, -2, 0), -1},
    {"tree_falling", kCollMeshTree, &kAbove, true, D(0, -2, 0), -1},
    {"tree_falling_short", kCollMeshTree, &kAbove, true, D(0, -0.9f, 0), 0},
    {"tree_above_at_rest", kCollMeshTree, &kAbove, false, {}, 0},
    {"grid_beside", kCollMeshGrid, &kBeside, false, {}, 0},
    {"tree_beside_moving_along", kCollMeshTree, &kBeside, true, D(3, 0, 0), 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, TriangleMeshFloor, ::testing::ValuesIn(kTriangleFloorCases),
                         test_support::CaseNameFrom(&TriangleFloorCase::name));

// The pair table's triangle row answers a mesh partner with this test.
TEST(TriangleMesh, IsTheTriangleRowsMeshCell)
{
    const LoadedMesh mesh(Floor(kCollMeshTree));
    ASSERT_NE(mesh.get(), nullptr);
    CollContact contacts[4];
    EXPECT_EQ(CollidePair(kCollKindTriangle, &kUpright, kCollKindMesh, mesh.get(), nullptr, kAllContactFields,
                          contacts, 4, nullptr),
              2);
    EXPECT_TRUE(NearXYZ(contacts[0].point, P(2.125f, 0, 1), 1e-5f));
}

// A mesh placed by a half turn about x and a translation by (10, 5, 0): local (x, y, z) lies at
// (x + 10, 5 - y, -z). The upright triangle carried there cuts the placed floor, and the
// contacts come back in the world.
TEST(TriangleMesh, LocalFrameAnswersInTheWorld)
{
    CollisionMeshDesc desc = Floor(kCollMeshTree);
    desc.translation = {10, 5, 0, 1};
    desc.orientation = {1, 0, 0, 0};
    desc.flags = kCollMeshTranslated | kCollMeshRotated;
    const LoadedMesh mesh(desc);
    ASSERT_NE(mesh.get(), nullptr);
    auto place = [](const Vector3& v) { return P(v.x + 10, 5 - v.y, -v.z); };
    const CollTriangle placed = Triangle(place(kUpright.vertex[0]), place(kUpright.vertex[1]),
                                         place(kUpright.vertex[2]));
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestTriangleMesh, &placed, mesh.get(), nullptr, kAllContactFields, 4), 2);
    const float xs[2] = {12.125f, 12.875f};
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(NearXYZ(probe[i].point, P(xs[i], 5, -1), 1e-5f)) << i;
        EXPECT_TRUE(NearXYZ(probe[i].normal, P(0, -1, 0), 1e-5f)) << i;
        EXPECT_NEAR(probe[i].depth, 0.5f, 1e-5f) << i;
    }
    // The unplaced triangle is nowhere near the placed floor.
    ContactProbe none;
    EXPECT_EQ(none.Run(collTestTriangleMesh, &kUpright, mesh.get(), nullptr, kAllContactFields, 4), 0);
}

// A part placed 20 above the origin answers into the room after the contacts already gathered,
// in the world, and tells the walk to stop once the room is full.
TEST(TriangleMeshInstance, AnswersIntoTheFreeRoomInTheWorld)
{
    const LoadedMesh part(Floor(kCollMeshTree));
    ASSERT_NE(part.get(), nullptr);
    Matrix44 placement = {};
    placement.m[0][0] = placement.m[1][1] = placement.m[2][2] = placement.m[3][3] = 1.0f;
    placement.m[3][1] = 20.0f;
    const CollTriangle raised = Triangle(P(2, 19.5f, 1), P(3, 19.5f, 1), P(2.5f, 21.5f, 1));
    for (int32_t maximum : {2, 4}) {
        std::vector<CollContact> contacts(static_cast<size_t>(maximum));
        contacts[0].depth = -7.0f;
        CollMeshQuery query = {};
        query.shape = &raised;
        query.flags = kAllContactFields;
        query.contacts = contacts.data();
        query.maximum = maximum;
        query.count = 1;
        const int full = collTriangleMeshInstance(placement, part.get(), nullptr, &query);
        const int32_t added = maximum == 2 ? 1 : 2;
        EXPECT_EQ(query.count, 1 + added) << maximum;
        EXPECT_EQ(full, query.count == maximum ? 1 : 0) << maximum;
        EXPECT_EQ(contacts[0].depth, -7.0f) << maximum;
        for (int32_t i = 1; i <= added; ++i) {
            EXPECT_NEAR(contacts[size_t(i)].point.y, 20.0f, 1e-5f) << maximum;
            EXPECT_TRUE(NearXYZ(contacts[size_t(i)].normal, P(0, 1, 0), 1e-6f)) << maximum;
        }
    }
}

// Triangles thrown over a generated arena meet the mesh exactly when one of its triangles alone
// meets them, and a moving one first where the earliest of those does, in both index forms and
// through the node cache.
struct TriangleThrow {
    CollTriangle triangle;
    Vector3 d;
};

std::vector<TriangleThrow> TriangleThrows(uint32_t seed, int count)
{
    std::mt19937 random(seed);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    std::vector<TriangleThrow> throws;
    for (int i = 0; i < count; ++i) {
        // The floor lies between heights 9 and 18.
        const Vector3 at = P(value(3, 37), value(10, 22), value(3, 37));
        auto corner = [&] { return P(at.x + value(-1.5f, 1.5f), at.y + value(-1.5f, 1.5f), at.z + value(-1.5f, 1.5f)); };
        const Vector3 a = corner(), b = corner(), c = corner();
        throws.push_back({Triangle(a, b, c), D(value(-3, 3), value(-10, 1), value(-3, 3))});
    }
    return throws;
}

// Whether any triangle of the mesh alone meets the throw, and the earliest fraction.
float TriangleEarliestOverEveryTriangle(const CollisionMeshDesc& desc, const TriangleThrow& t, const Vector3* d,
                                        bool* any)
{
    *any = false;
    float earliest = 2.0f;
    for (const auto& stored : desc.triangles) {
        const CollTriangle mesh = Triangle(desc.vertices[stored.corner[0]], desc.vertices[stored.corner[1]],
                                           desc.vertices[stored.corner[2]]);
        CollContact contacts[16];
        const int32_t count = collTestTriangleTriangle(&t.triangle, &mesh, d, kCollPairFraction, contacts, 16, nullptr);
        for (int32_t i = 0; i < count; ++i)
            earliest = std::fmin(earliest, contacts[i].fraction);
        *any = *any || count > 0;
    }
    return earliest;
}

TEST(TriangleMeshArena, MeetsTheMeshWhereItsTrianglesAloneMeetIt)
{
    CollisionMeshDesc desc = test_support::MakeArena(10, 40, 11);
    int touchedAtRest = 0, touchedMoving = 0;
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        desc.form = form;
        if (form == kCollMeshGrid) {
            desc.cellCount[0] = desc.cellCount[2] = 5;
            desc.cellSize[0] = desc.cellSize[2] = 8.0f;
        }
        const LoadedMesh mesh(desc);
        ASSERT_NE(mesh.get(), nullptr);
        CollMeshNodeCache cache{};
        for (const TriangleThrow& t : TriangleThrows(21, 150))
            for (const Vector3* d : {static_cast<const Vector3*>(nullptr), &t.d}) {
                bool any = false;
                const float earliest = TriangleEarliestOverEveryTriangle(desc, t, d, &any);
                CollMeshNodeCache* useCache = nullptr;
                if (form == kCollMeshTree) {
                    AABox box;
                    collTriangleSweptBounds(&t.triangle, &box, d);
                    collMeshBuildNodeCache(mesh.get(), box, &cache, 1);
                    useCache = &cache;
                }
                CollContact contacts[32];
                const int32_t count = collTestTriangleMesh(&t.triangle, mesh.get(), d,
                                                           kCollPairFraction | kCollPairNormal, contacts, 32, useCache);
                ASSERT_EQ(count > 0, any) << form << (d ? " moving" : " at rest");
                if (!any)
                    continue;
                if (d) {
                    EXPECT_NEAR(contacts[0].fraction, earliest, 1e-6f) << form;
                    ++touchedMoving;
                } else {
                    ++touchedAtRest;
                }
            }
    }
    EXPECT_GT(touchedAtRest, 20);
    EXPECT_GT(touchedMoving, 60);
}

// Triangles with no area, huge ones and huge or zero displacements over the arena answer within
// the room with finite fields.
TEST(TriangleMeshArena, DegenerateAndHugeInputGivesFiniteAnswers)
{
    CollisionMeshDesc desc = test_support::MakeArena(8, 40, 4);
    desc.form = kCollMeshTree;
    const LoadedMesh mesh(desc);
    ASSERT_NE(mesh.get(), nullptr);
    const CollTriangle point = {{P(20, 12, 20), P(20, 12, 20), P(20, 12, 20)}, {0, 1, 0, 1}};
    const CollTriangle line = {{P(18, 12, 20), P(20, 12, 20), P(22, 12, 20)}, {0, 1, 0, 1}};
    const CollTriangle huge = Triangle(P(-1e6f, 12, -1e6f), P(-1e6f, 14, 2e6f), P(2e6f, 10, -1e6f));
    const Vector3 moves[] = {D(0, 0, 0), D(0, -30, 0), D(3e7f, -1e7f, 2e6f)};
    int touched = 0;
    for (const CollTriangle* t : {&point, &line, &huge})
        for (int m = -1; m < 3; ++m) {
            CollContact contacts[4];
            const int32_t count = collTestTriangleMesh(t, mesh.get(), m < 0 ? nullptr : &moves[m],
                                                       kAllContactFields, contacts, 4, nullptr);
            ASSERT_GE(count, 0);
            ASSERT_LE(count, 4);
            touched += count > 0;
            for (int32_t i = 0; i < count; ++i) {
                const CollContact& c = contacts[i];
                for (float v : {c.fraction, c.depth, c.point.x, c.point.y, c.point.z, c.normal.x, c.normal.y,
                                c.normal.z})
                    EXPECT_TRUE(std::isfinite(v)) << m;
            }
        }
    EXPECT_GT(touched, 0);
}

} // namespace
