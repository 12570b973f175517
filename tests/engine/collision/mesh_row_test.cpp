// The mesh as shape A: the swapped cells answer as the partner's mesh test flipped (points moved
// by their fraction of the displacement, features exchanged), the triangle takes its own normal,
// a vanishing sphere is a point; a mesh against a plane by its vertices, placed or swept; two
// convex meshes by their support vertices; a grid or tree mesh against any mesh triangle by
// triangle, deepest first; an actor mesh A not bound to its actor gives nothing.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/mesh_row.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_mesh.h"
#include "engine/collision/sphere_tests.h"
#include "engine/collision/triangle_tests.h"
#include "maths/quaternion.h"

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
using test_support::ShapeRecord;
using test_support::Uniform;

CollisionMeshDesc RowArena(uint16_t form)
{
    CollisionMeshDesc desc = test_support::MakeArena(8, 16, 5);
    desc.form = form;
    if (form == kCollMeshGrid) {
        desc.cellCount[0] = desc.cellCount[2] = 4;
        desc.cellSize[0] = desc.cellSize[2] = 4;
    }
    return desc;
}

ShapeRecord RowShapeAt(int32_t kind, const Vector3& c, std::mt19937& random)
{
    const float a = Uniform(random, 0.3f, 1.5f), b = Uniform(random, 0.3f, 1.5f);
    Quaternion q = {Uniform(random, -1, 1), Uniform(random, -1, 1), Uniform(random, -1, 1), Uniform(random, -1, 1)};
    bQuatNormalise(&q, q);
    switch (kind) {
    case kCollKindPoint:
        return ShapeRecord::Of(CollPoint{c});
    case kCollKindSegment:
        return ShapeRecord::Of(CollSegment{P(c.x, c.y + a, c.z), P(c.x + b, c.y - 2 * a, c.z - b)});
    case kCollKindTriangle: {
        CollTriangle t = {{P(c.x - a, c.y, c.z), P(c.x, c.y + b, c.z + a), P(c.x + b, c.y - a, c.z)}, {}};
        collTriangleComputeNormal(&t);
        return ShapeRecord::Of(t);
    }
    case kCollKindAABox:
        return ShapeRecord::Of(AABox{P(c.x - a, c.y - b, c.z - a), P(c.x + a, c.y + b, c.z + b)});
    case kCollKindOrientedBox:
        return ShapeRecord::Of(OrientedBox{c, q, D(a, b, a)});
    case kCollKindSphere:
        return ShapeRecord::Of(CollSphere{c, a});
    case kCollKindCapsule:
        return ShapeRecord::Of(CollCapsule{P(c.x, c.y - b, c.z), a * 0.5f, 2 * b});
    default:
        return ShapeRecord::Of(CollCapsuleFrame{c, q, a * 0.5f, 2 * b});
    }
}

struct SwappedCase {
    const char* name;
    int32_t column;
};
void PrintTo(const SwappedCase& c, std::ostream* os)
{
    *os << c.name;
}
class MeshRowSwapped : public ::testing::TestWithParam<SwappedCase> {};

// (mesh, X) is (X, mesh) flipped: same count, fraction and depth, normal negated (the
// triangle's own normal for a triangle), point moved by fraction x D, and the mesh's fields
// on side A.
TEST_P(MeshRowSwapped, AnswersAsThePartnersMeshTestFlipped)
{
    const SwappedCase& c = GetParam();
    const CollPairTest cell = collPairTable().pair[kCollKindMesh][c.column];
    ASSERT_NE(cell, nullptr);
    std::mt19937 random(uint32_t(c.column + 300));
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        const CollisionMeshDesc desc = RowArena(form);
        const LoadedMesh mesh(desc);
        ASSERT_NE(mesh.get(), nullptr);
        int touched = 0;
        for (int i = 0; i < 100; ++i) {
            const Vector3& v = desc.vertices[random() % desc.vertices.size()];
            const ShapeRecord shape =
                RowShapeAt(c.column, P(v.x + Uniform(random, -1, 1), v.y + Uniform(random, -1, 1),
                                       v.z + Uniform(random, -1, 1)),
                           random);
            const Vector3 d = D(Uniform(random, -1, 1), Uniform(random, -1, 1), Uniform(random, -1, 1));
            const Vector3 back = D(-d.x, -d.y, -d.z);
            const bool swept = i % 2 == 1;
            ContactProbe swapped, direct;
            const int32_t n =
                swapped.Run(cell, mesh.get(), shape.data(), swept ? &d : nullptr, kAllContactFields, 4);
            ASSERT_EQ(n, direct.Run(collPairTable().pair[c.column][kCollKindMesh], shape.data(), mesh.get(),
                                    swept ? &back : nullptr, kAllContactFields, 4))
                << c.name << form << i;
            for (int32_t k = 0; k < n; ++k) {
                const CollContact& got = swapped[k];
                const CollContact& want = direct[k];
                EXPECT_EQ(got.fraction, want.fraction);
                EXPECT_EQ(got.depth, want.depth);
                if (c.column == kCollKindTriangle) {
                    const Vector3& normal = reinterpret_cast<const CollTriangle*>(shape.bytes)->normal;
                    EXPECT_TRUE(NearXYZ(got.normal, normal, 0)) << i;
                    EXPECT_EQ(got.normal.w, normal.w) << i;
                } else {
                    EXPECT_TRUE(NearXYZ(got.normal, D(-want.normal.x, -want.normal.y, -want.normal.z), 0)) << i;
                }
                const float f = swept ? want.fraction : 0.0f;
                EXPECT_TRUE(NearXYZ(got.point, P(want.point.x + f * d.x, want.point.y + f * d.y,
                                                 want.point.z + f * d.z), 0))
                    << i;
                EXPECT_EQ(got.meshA, mesh.get());
                EXPECT_EQ(got.triangleA, want.triangleB);
            }
            touched += n > 0;
        }
        EXPECT_GE(touched, 5) << c.name << form;
    }
}

const SwappedCase kSwappedCases[] = {
    {"point", kCollKindPoint},          {"segment", kCollKindSegment},
    {"triangle", kCollKindTriangle},    {"aabox", kCollKindAABox},
    {"oriented_box", kCollKindOrientedBox}, {"sphere", kCollKindSphere},
    {"capsule", kCollKindCapsule},      {"capsule_frame", kCollKindCapsuleFrame},
};
INSTANTIATE_TEST_SUITE_P(Cells, MeshRowSwapped, ::testing::ValuesIn(kSwappedCases),
                         test_support::CaseNameFrom(&SwappedCase::name));

// A sphere of radius 0.000001 is the point at its centre: the contacts of (point, mesh) flipped.
TEST(MeshRow, VanishingSphereIsThePointAtItsCentre)
{
    const LoadedMesh mesh(Floor(kCollMeshTree));
    ASSERT_NE(mesh.get(), nullptr);
    const CollSphere sphere = {P(1, 2, 3), 0.000001f};
    const CollPoint point = {sphere.centre};
    const Vector3 up = D(0.1f, 4, 0);
    const Vector3 back = D(-0.1f, -4, 0);
    ContactProbe viaSphere, viaPoint;
    const CollPairTest cell = collPairTable().pair[kCollKindMesh][kCollKindSphere];
    ASSERT_EQ(viaSphere.Run(cell, mesh.get(), &sphere, &up, kAllContactFields, 4), 1);
    ASSERT_EQ(viaPoint.Run(&collTestPointMesh, &point, mesh.get(), &back, kAllContactFields, 4), 1);
    EXPECT_EQ(viaSphere[0].fraction, viaPoint[0].fraction);
    // The mesh rising by (0.1, 4, 0) into the still point meets it half way: the point of
    // contact where the point is, the normal from the point towards the mesh, -y.
    EXPECT_NEAR(viaSphere[0].fraction, 0.5f, 1e-6f);
    EXPECT_TRUE(NearXYZ(viaSphere[0].point, P(1, 2, 3), 1e-5f));
    EXPECT_TRUE(NearXYZ(viaSphere[0].normal, P(0, -1, 0), 1e-6f));
    EXPECT_EQ(viaSphere[0].meshA, mesh.get());
}

struct MeshPlaneCase {
    const char* name;
    std::vector<Vector3> vertices;
    Vector3 plane;  // normal and constant
    bool swept;
    Vector3 displacement;
    int32_t maximum;
    int32_t count;
    float fraction;
    Vector3 point;  // of the first contact
    float depth;
};
void PrintTo(const MeshPlaneCase& c, std::ostream* os)
{
    *os << c.name;
}
class MeshVsPlane : public ::testing::TestWithParam<MeshPlaneCase> {};

TEST_P(MeshVsPlane, VerticesBelowThePlaneOrTheFirstToReachIt)
{
    const MeshPlaneCase& c = GetParam();
    const LoadedMesh mesh(test_support::MakeTriangleMesh(c.vertices, {{0, 1, 2}}));
    ASSERT_NE(mesh.get(), nullptr);
    const CollPlane plane = {{c.plane.x, c.plane.y, c.plane.z}, c.plane.w};
    ContactProbe probe;
    const int32_t n = probe.Run(collPairTable().pair[kCollKindMesh][kCollKindPlane], mesh.get(), &plane,
                                c.swept ? &c.displacement : nullptr, kAllContactFields, c.maximum);
    ASSERT_EQ(n, c.count);
    // (The first record's contact flags are cleared whatever is found.)
    EXPECT_TRUE(probe.UntouchedFrom(n > 0 ? n : 1));
    if (n == 0)
        return;
    EXPECT_NEAR(probe[0].fraction, c.fraction, 1e-6f);
    EXPECT_TRUE(NearXYZ(probe[0].point, c.point, 1e-5f));
    EXPECT_NEAR(probe[0].depth, c.depth, 1e-6f);
    EXPECT_TRUE(NearXYZ(probe[0].normal, c.plane, 0));
    EXPECT_EQ(probe[0].normal.w, c.plane.w);
    EXPECT_EQ(probe[0].meshA, mesh.get());
    EXPECT_EQ(probe[0].triangleA, 0);
}

const MeshPlaneCase kMeshPlaneCases[] = {
    {"swept_half_way", {P(0, 1.5f, 0), P(1, 2, 0), P(0, 3, 1)}, {0, 1, 0, 0}, true, D(0, -3, 0), 4, 1, 0.5f,
     P(0, 0, 0), 0},
    {"swept_at_a_slant", {P(0, 2, 0), P(1, 2.5f, 0), P(0, 3, 1)}, {0, 1, 0, 1}, true, D(2, -4, 0), 4, 1, 0.25f,
     P(0.5f, 1, 0), 0},
    {"swept_short", {P(0, 1.5f, 0), P(1, 2, 0), P(0, 3, 1)}, {0, 1, 0, 0}, true, D(0, -1, 0), 4, 0, 0, {}, 0},
    {"swept_away", {P(0, 1.5f, 0), P(1, 2, 0), P(0, 3, 1)}, {0, 1, 0, 0}, true, D(0, 1, 0), 4, 0, 0, {}, 0},
    {"still_above", {P(0, 1.5f, 0), P(1, 2, 0), P(0, 3, 1)}, {0, 1, 0, 0}, false, {}, 4, 0, 0, {}, 0},
    {"two_below", {P(0, -0.5f, 0), P(1, 2, 0), P(0, -1, 1)}, {0, 1, 0, 0}, false, {}, 4, 2, 0, P(0, -0.5f, 0), 0.5f},
    {"two_below_room_one", {P(0, -0.5f, 0), P(1, 2, 0), P(0, -1, 1)}, {0, 1, 0, 0}, false, {}, 1, 1, 0,
     P(0, -0.5f, 0), 0.5f},
    {"on_the_plane", {P(0, 0, 0), P(1, 2, 0), P(0, 3, 1)}, {0, 1, 0, 0}, true, D(0, -3, 0), 4, 1, 0, P(0, 0, 0), 0},
    {"facing_x", {P(2, 0, 0), P(3, 1, 0), P(2.5f, 0, 1)}, {-1, 0, 0, -2.5f}, false, {}, 4, 2, 0, P(3, 1, 0),
     0.5f},
};
INSTANTIATE_TEST_SUITE_P(Cases, MeshVsPlane, ::testing::ValuesIn(kMeshPlaneCases),
                         test_support::CaseNameFrom(&MeshPlaneCase::name));

// A placed mesh meets the plane where its placed vertices are: a triangle about the origin,
// turned a quarter about z and lifted by 5, falls onto the floor plane or dips into a higher one.
TEST(MeshVsPlane, PlacedMeshMeetsThePlaneWithItsPlacedVertices)
{
    CollisionMeshDesc desc = test_support::MakeTriangleMesh({P(1, 0, 0), P(2, 0, 0), P(1, 0, 1)}, {{0, 1, 2}});
    desc.translation = P(0, 5, 0);
    desc.orientation = {0, 0, 0.70710678f, 0.70710678f};
    desc.flags = kCollMeshTranslated | kCollMeshRotated;
    const LoadedMesh mesh(desc);
    ASSERT_NE(mesh.get(), nullptr);
    // The quarter turn about z takes x to -y: the vertices are at heights 4, 3 and 4.
    const CollPlane floor = {{0, 1, 0}, 2};
    const Vector3 down = D(0, -8, 0);
    ContactProbe probe;
    ASSERT_EQ(probe.Run(&collMeshVsPlane, mesh.get(), &floor, &down, kAllContactFields, 4), 1);
    EXPECT_NEAR(probe[0].fraction, 0.125f, 1e-5f);
    EXPECT_TRUE(NearXYZ(probe[0].point, P(0, 2, 0), 1e-4f));
    ContactProbe still;
    const CollPlane high = {{0, 1, 0}, 3.5f};
    ASSERT_EQ(still.Run(&collMeshVsPlane, mesh.get(), &high, nullptr, kAllContactFields, 4), 1);
    EXPECT_NEAR(still[0].depth, 0.5f, 1e-4f);
    EXPECT_TRUE(NearXYZ(still[0].point, P(0, 3, 0), 1e-4f));
}

// A cube of side 2 about the origin, convex, placed at `at`.
CollisionMeshDesc Cube(const Vector3& at)
{
    std::vector<Vector3> v;
    for (int i = 0; i < 8; ++i)
        v.push_back(P(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    CollisionMeshDesc desc = test_support::MakeTriangleMesh(
        v, {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7}, {0, 4, 2},
            {2, 4, 6}, {1, 3, 5}, {3, 7, 5}});
    desc.form = kCollMeshTree;
    desc.flags = kCollMeshConvex | kCollMeshTranslated;
    desc.translation = at;
    return desc;
}

// Two convex cubes: apart along the line between them they answer 0; overlapping by 0.5 along
// x they answer one contact with the normal from B towards A, the depth of the overlap and the
// point midway between the support vertices.
TEST(MeshVsMeshConvex, SupportVerticesGiveTheContact)
{
    const LoadedMesh a(Cube(P(0, 0, 0))), apart(Cube(P(2.5f, 0, 0))), touching(Cube(P(1.5f, 0, 0)));
    ASSERT_NE(a.get(), nullptr);
    ContactProbe none;
    EXPECT_EQ(none.Run(collPairTable().pair[kCollKindMesh][kCollKindMesh], a.get(), apart.get(), nullptr,
                       kAllContactFields, 4),
              0);
    EXPECT_TRUE(none.UntouchedFrom(0));
    ContactProbe probe;
    ASSERT_EQ(probe.Run(&collMeshVsMesh, a.get(), touching.get(), nullptr, kAllContactFields, 4), 1);
    EXPECT_TRUE(NearXYZ(probe[0].normal, P(-1, 0, 0), 1e-6f));
    EXPECT_NEAR(probe[0].depth, 0.5f, 1e-6f);
    EXPECT_EQ(probe[0].fraction, 0.0f);
    // A's farthest vertex along +x is its first with x = 1, (1, -1, -1); B's farthest along -x
    // its first with x = -1, placed at (0.5, -1, -1).
    EXPECT_TRUE(NearXYZ(probe[0].point, P(0.75f, -1, -1), 1e-6f));
    EXPECT_EQ(probe[0].meshA, a.get());
    EXPECT_EQ(probe[0].meshB, touching.get());
    EXPECT_TRUE(probe.UntouchedFrom(1));

    // Offset along the diagonal (1, 1, 0): A's support vertex along it is (1, 1, -1), B's
    // against it (-1, -1, -1) placed at (0, 0, -1); the walk keeps the diagonal, the depth is
    // A's reach sqrt(2) less B's 0, the point midway between the two vertices.
    const LoadedMesh diagonal(Cube(P(1, 1, 0)));
    ContactProbe slanted;
    ASSERT_EQ(slanted.Run(&collMeshVsMesh, a.get(), diagonal.get(), nullptr, kAllContactFields, 4), 1);
    EXPECT_TRUE(NearXYZ(slanted[0].normal, P(-0.70710678f, -0.70710678f, 0), 1e-6f));
    EXPECT_NEAR(slanted[0].depth, 1.41421356f, 1e-5f);
    EXPECT_TRUE(NearXYZ(slanted[0].point, P(0.5f, 0.5f, -1), 1e-6f));
}

// A mesh whose triangles live in its parts has no vertices of its own to put against a plane,
// and a convex pair needs vertices on both sides: both answer nothing and read nothing.
TEST(MeshRow, ActorBoundMeshHasNoVerticesOfItsOwn)
{
    CollisionMeshDesc desc;
    desc.form = kCollMeshParts;
    desc.boxFromVertices = false;
    desc.flags = kCollMeshConvex;
    CollisionMeshDesc part = Floor(kCollMeshTree);
    desc.parts = {part};
    const LoadedMesh parts(desc);
    ASSERT_NE(parts.get(), nullptr);
    const LoadedMesh cube(Cube(P(0, 0, 0)));
    const CollPlane high = {{0, 1, 0}, 10};
    ContactProbe probe;
    EXPECT_EQ(probe.Run(collPairTable().pair[kCollKindMesh][kCollKindPlane], parts.get(), &high, nullptr,
                        kAllContactFields, 4),
              0);
    EXPECT_EQ(probe.Run(&collMeshVsMesh, parts.get(), cube.get(), nullptr, kAllContactFields, 4), 0);
    EXPECT_EQ(probe.Run(&collMeshVsMesh, cube.get(), parts.get(), nullptr, kAllContactFields, 4), 0);
}

// A mesh A against a mesh B in each index form: the contacts of A's triangles, each as the
// triangle's own mesh test gives them, with A's side filled in, deepest first; A in tree form
// gives the same contacts as A in grid form.
TEST(MeshVsMesh, MeshAMeetsAnyMeshTriangleByTriangleWhateverItsIndex)
{
    CollisionMeshDesc slab = test_support::MakeTriangleMesh(
        {P(1, -0.3f, 1), P(1, -0.2f, 3), P(3, -0.1f, 3), P(3, -0.4f, 1)}, {{0, 1, 2}, {0, 2, 3}});
    slab.triangles[1].material = 9;
    CollisionMeshDesc wall = test_support::MakeTriangleMesh(
        {P(2, -2, 0), P(2, 2, 0), P(2, 2, 4), P(2, -2, 4)}, {{0, 1, 2}, {0, 2, 3}});
    std::vector<CollContact> gridContacts;
    for (uint16_t formA : {kCollMeshGrid, kCollMeshTree}) {
        slab.form = formA;
        const LoadedMesh a(slab);
        ASSERT_NE(a.get(), nullptr);
        for (uint16_t formB : {kCollMeshGrid, kCollMeshTree}) {
            wall.form = formB;
            const LoadedMesh b(wall);
            ASSERT_NE(b.get(), nullptr);
            ContactProbe probe;
            const int32_t n = probe.Run(&collMeshVsMesh, a.get(), b.get(), nullptr, kAllContactFields, 6);
            ASSERT_GT(n, 0) << formA << " " << formB;
            int32_t expected = 0;
            for (uint32_t t = 0; t < 2; ++t) {
                CollTriangle triangle;
                collMeshTriangleLocal(a.get(), t, &triangle);
                ContactProbe alone;
                expected += alone.Run(&collTestTriangleMesh, &triangle, b.get(), nullptr, kAllContactFields, 6);
            }
            EXPECT_EQ(n, expected) << formA << " " << formB;
            for (int32_t k = 0; k < n; ++k) {
                EXPECT_EQ(probe[k].meshA, a.get());
                EXPECT_EQ(probe[k].meshB, b.get());
                EXPECT_EQ(probe[k].materialA, probe[k].triangleA == 1 ? 9 : 0);
                if (k > 0) {
                    EXPECT_GE(probe[k - 1].depth, probe[k].depth);
                }
            }
            if (formB != kCollMeshGrid)
                continue;
            if (formA == kCollMeshGrid) {
                gridContacts.assign(&probe[0], &probe[0] + n);
                continue;
            }
            ASSERT_EQ(size_t(n), gridContacts.size()) << "the tree form answers as the grid form";
            for (int32_t k = 0; k < n; ++k) {
                EXPECT_EQ(probe[k].triangleA, gridContacts[k].triangleA) << k;
                EXPECT_EQ(probe[k].triangleB, gridContacts[k].triangleB) << k;
                EXPECT_TRUE(NearXYZ(probe[k].point, gridContacts[k].point, 0.0f)) << k;
                EXPECT_TRUE(NearXYZ(probe[k].normal, gridContacts[k].normal, 0.0f)) << k;
                EXPECT_EQ(probe[k].depth, gridContacts[k].depth) << k;
            }
        }
    }
}

} // namespace
