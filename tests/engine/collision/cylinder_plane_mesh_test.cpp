// Cylinders and cones against planes (resting, dipping, tilted, facing down, turned), the sphere
// cells' point form for tiny spheres, and the mesh cells: floors in the grid and tree forms, a
// translated and a turned mesh, the depth order of the contacts, actor-bound parts that fill the
// room and ignore the mesh record's own placement, and a generated arena against every triangle
// tested alone.

#include "engine/collision/cylinder_cells.h"
#include "engine/collision/mesh.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/triangle_tests.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"

#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/collision_meshes.h"
#include "support/collision_shapes.h"
#include "support/contact_probe.h"
#include "support/maths_reference_values.h"
#include "support/mesh_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

using test_support::AboutZ;
using test_support::CollisionMeshDesc;
using test_support::ContactProbe;
using test_support::D;
using test_support::Finite;
using test_support::Floor;
using test_support::kAllContactFields;
using test_support::kIdentity;
using test_support::kPi;
using test_support::LoadedMesh;
using test_support::NearXYZ;
using test_support::P;
using test_support::Plane;
using test_support::ShapeRecord;
using test_support::StackedParts;

// ---- Planes ----

struct PlaneCase {
    const char* name;
    CollPairTest test;
    ShapeRecord shape;
    CollPlane plane;
    int32_t count;
    Vector3 point;
    float depth;
};

void PrintTo(const PlaneCase& c, std::ostream* os)
{
    *os << c.name;
}

const PlaneCase kPlaneCases[] = {
    // The base exactly in the plane: lo = d does not reach it.
    {"CylinderBaseInThePlane", collTestCylinderPlane, ShapeRecord::Of(CollCylinder{P(1, 0, 2), 1, 2}),
     Plane(0, 1, 0, 0), 0, {}, 0},
    // Lowered by 0.01: depth 0.01 at the base centre (the lowest point against a vertical n).
    {"CylinderLowered", collTestCylinderPlane, ShapeRecord::Of(CollCylinder{P(1, -0.01f, 2), 1, 2}),
     Plane(0, 1, 0, 0), 1, P(1, -0.01f, 2), 0.01f},
    // A tilted plane n = (0.6, 0.8, 0): the lowest rim point (-1 along x from the base) lies
    // 0.6 + 0.008 deep.
    {"CylinderOnATiltedPlane", collTestCylinderPlane, ShapeRecord::Of(CollCylinder{P(0, -0.01f, 0), 1, 2}),
     Plane(0.6f, 0.8f, 0, 0), 1, P(-1, -0.01f, 0), 0.608f},
    {"ConeLowered", collTestConePlane, ShapeRecord::Of(CollCone{P(1, -0.01f, 2), 1, 2}), Plane(0, 1, 0, 0), 1,
     P(1, -0.01f, 2), 0.01f},
    // A plane facing down whose solid side (y above 1.99) holds the apex: the apex is the point.
    {"ConeApexAboveADownwardPlane", collTestConePlane, ShapeRecord::Of(CollCone{P(1, 0, 2), 1, 2}),
     Plane(0, -1, 0, -1.99f), 1, P(1, 2, 2), 0.01f},
    {"ConeApexBelowADownwardPlane", collTestConePlane, ShapeRecord::Of(CollCone{P(1, 0, 2), 1, 2}),
     Plane(0, -1, 0, -2.01f), 0, {}, 0},
    {"FramedConeApexAboveADownwardPlane", collTestConeFramePlane,
     ShapeRecord::Of(CollConeFrame{P(1, 0, 2), kIdentity, 1, 2}), Plane(0, -1, 0, -1.99f), 1, P(1, 2, 2), 0.01f},
    // A cone turned upside down by a half turn about z stands on its apex, 0.1 into the floor.
    {"FramedConeOnItsApex", collTestConeFramePlane, ShapeRecord::Of(CollConeFrame{P(3, 1.9f, 0), AboutZ(kPi), 1, 2}),
     Plane(0, 1, 0, 0), 1, P(3, -0.1f, 0), 0.1f},
    // A cylinder nearly lying on its side, its axis rising 0.1 radians from +x (AboutZ(a) turns
    // +y to (sin a, cos a, 0)): its lowest point is on the base rim, r (sin 0.1, -cos 0.1, 0)
    // from the base centre.
    {"FramedCylinderLyingInTheFloor", collTestCylinderFramePlane,
     ShapeRecord::Of(CollCylinderFrame{P(0, 0.4f, 0), AboutZ(kPi / 2 - 0.1f), 0.5f, 2}), Plane(0, 1, 0, 0), 1,
     P(0.5f * std::sin(0.1f), 0.4f - 0.5f * std::cos(0.1f), 0), 0.5f * std::cos(0.1f) - 0.4f},
    {"FramedCylinderAboveTheFloor", collTestCylinderFramePlane,
     ShapeRecord::Of(CollCylinderFrame{P(0, 0.51f, 0), AboutZ(kPi / 2 - 0.1f), 0.5f, 2}), Plane(0, 1, 0, 0), 0, {},
     0},
};

class CylinderConePlane : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(CylinderConePlane, DeepestPointAndDepth)
{
    const PlaneCase& c = GetParam();
    ContactProbe probe;
    const Vector3 d = D(0, -5, 0);
    // The plane tests are static: a displacement changes nothing.
    for (const Vector3* displacement : {static_cast<const Vector3*>(nullptr), &d}) {
        const int32_t count = probe.Run(c.test, c.shape.data(), &c.plane, displacement, kAllContactFields, 2);
        ASSERT_EQ(count, c.count);
        EXPECT_TRUE(probe.UntouchedFrom(count));
        if (!count)
            continue;
        EXPECT_TRUE(NearXYZ(probe[0].point, c.point, 1e-5f));
        EXPECT_NEAR(probe[0].depth, c.depth, 1e-5f);
        EXPECT_EQ(probe[0].fraction, 0.0f);
        // The normal slot holds the whole plane record.
        EXPECT_TRUE(NearXYZ(probe[0].normal, P(c.plane.normal[0], c.plane.normal[1], c.plane.normal[2]), 1e-6f));
        // (The framed cylinder's plane was turned about its base: its offset is that frame's.)
        if (c.test != collTestCylinderFramePlane) {
            EXPECT_NEAR(probe[0].normal.w, c.plane.d, 1e-5f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CylinderConePlane, ::testing::ValuesIn(kPlaneCases),
                         test_support::CaseNameFrom(&PlaneCase::name));

// The framed cylinder turned with the plane turned alike gives the same depth, and its point
// turned alike.
TEST(CylinderFramePlane, TurnsWithThePlane)
{
    std::mt19937 random(31u);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    int touching = 0;
    for (int round = 0; round < 200; ++round) {
        Quaternion q = {value(-1, 1), value(-1, 1), value(-1, 1), value(-1, 1)};
        bQuatNormalise(&q, q);
        Matrix44 m{};
        bQuatToMatrix3x3(&m, q);
        const CollCylinder upright = {P(value(-1, 1), value(-1, 1), value(-1, 1)), value(0.1f, 1), value(0.1f, 2)};
        const CollPlane plane = Plane(0, 1, 0, value(-1, 1));
        ContactProbe plain, turned;
        const int32_t n = plain.Run(collTestCylinderPlane, &upright, &plane, nullptr, kAllContactFields, 1);
        // Turn both about the world origin.
        CollCylinderFrame framed{};
        bMatrixRotateVector(&framed.position, m, upright.base);
        framed.position.w = 1;
        framed.orientation = q;
        framed.radius = upright.radius;
        framed.height = upright.height;
        Vector3 normal{};
        bMatrixRotateVector(&normal, m, D(0, 1, 0));
        const CollPlane turnedPlane = Plane(normal.x, normal.y, normal.z, plane.d);
        const int32_t k = turned.Run(collTestCylinderFramePlane, &framed, &turnedPlane, nullptr, kAllContactFields, 1);
        // Near-touching placements may fall either way by rounding.
        if (n != k) {
            EXPECT_LT(std::fabs(upright.base.y - plane.d), 1e-4f) << round;
            continue;
        }
        if (!n)
            continue;
        ++touching;
        EXPECT_NEAR(turned[0].depth, plain[0].depth, 1e-4f) << round;
        Vector3 point{};
        bMatrixRotateVector(&point, m, plain[0].point);
        EXPECT_TRUE(NearXYZ(turned[0].point, point, 1e-4f)) << round;
        EXPECT_TRUE(NearXYZ(turned[0].normal, normal, 1e-4f)) << round;
    }
    EXPECT_GT(touching, 40);
}

// ---- Sphere cells ----

// A sphere whose centre lies 0.000007 outside the cylinder's side overlaps it at radius 0.00001
// (the sphere row's test); just below that radius it is a point, which lies outside.
TEST(CylinderConeSphereCells, TinySpheresAreTestedAsPoints)
{
    const CollCylinder upright = {P(0, 0, 0), 1, 2};
    const CollCylinderFrame framed = {P(0, 0, 0), kIdentity, 1, 2};
    const struct {
        const char* name;
        int32_t kind;
        const void* shape;
    } shapes[] = {{"cylinder", kCollKindCylinder, &upright},
                  {"cone", kCollKindCone, &upright},
                  {"framed cylinder", kCollKindCylinderFrame, &framed},
                  {"framed cone", kCollKindConeFrame, &framed}};
    for (const auto& s : shapes) {
        // For the cones, beside the base rim.
        const Vector3 centre = P(1.000007f, 0.000001f, 0);
        for (const auto& c : {std::make_pair(0.0000099f, 0), std::make_pair(0.00001f, 1)}) {
            const CollSphere sphere = {centre, c.first};
            ContactProbe probe;
            EXPECT_EQ(probe.Run(collPairTable().pair[s.kind][kCollKindSphere], s.shape, &sphere, nullptr,
                                kAllContactFields, 2),
                      c.second)
                << s.name << " radius " << c.first;
        }
        // Inside, the tiny sphere is the point test's answer, field for field.
        const CollSphere inside = {P(0.5f, 0.25f, 0), 0.000005f};
        const CollPoint point = {inside.centre};
        ContactProbe asSphere, asPoint;
        ASSERT_EQ(asSphere.Run(collPairTable().pair[s.kind][kCollKindSphere], s.shape, &inside, nullptr,
                               kAllContactFields, 2),
                  asPoint.Run(collPairTable().pair[s.kind][kCollKindPoint], s.shape, &point, nullptr,
                              kAllContactFields, 2))
            << s.name;
        EXPECT_TRUE(NearXYZ(asSphere[0].point, asPoint[0].point, 0)) << s.name;
        EXPECT_TRUE(NearXYZ(asSphere[0].normal, asPoint[0].normal, 0)) << s.name;
        EXPECT_EQ(asSphere[0].depth, asPoint[0].depth) << s.name;
    }
}

// ---- Meshes ----

struct MeshKind {
    const char* name;
    int32_t kind;
    bool cone;
};

const MeshKind kMeshKinds[] = {
    {"Cylinder", kCollKindCylinder, false},
    {"Cone", kCollKindCone, true},
    {"CylinderFrame", kCollKindCylinderFrame, false},
    {"ConeFrame", kCollKindConeFrame, true},
};

void PrintTo(const MeshKind& k, std::ostream* os)
{
    *os << k.name;
}

// The shape of a kind at a base, without a turn.
ShapeRecord ShapeOf(int32_t kind, const Vector3& base, float radius, float height)
{
    if (kind == kCollKindCylinder || kind == kCollKindCone)
        return ShapeRecord::Of(CollCylinder{base, radius, height});
    return ShapeRecord::Of(CollCylinderFrame{base, kIdentity, radius, height});
}

class CylinderMeshKinds : public ::testing::TestWithParam<MeshKind> {};

// Standing 0.1 deep in a floor, off the diagonal seam: one contact, the face's normal. The
// cylinder's point is its base centre moved onto the floor; the cone's its base centre.
TEST_P(CylinderMeshKinds, FloorInBothFormsGivesTheFaceContact)
{
    const MeshKind& k = GetParam();
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        const LoadedMesh mesh(Floor(form, 0));
        ASSERT_NE(mesh.get(), nullptr);
        const ShapeRecord shape = ShapeOf(k.kind, P(1, -0.1f, 3), 0.5f, 1);
        ContactProbe probe;
        ASSERT_EQ(CollidePair(k.kind, shape.data(), kCollKindMesh, mesh.get(), nullptr, kAllContactFields,
                              probe.array(), 3, nullptr),
                  1)
            << form;
        EXPECT_TRUE(NearXYZ(probe[0].normal, P(0, 1, 0), 1e-5f));
        EXPECT_NEAR(probe[0].depth, 0.1f, 1e-5f);
        EXPECT_TRUE(NearXYZ(probe[0].point, k.cone ? P(1, -0.1f, 3) : P(1, 0, 3), 1e-5f));
        // Above the floor: nothing.
        const ShapeRecord above = ShapeOf(k.kind, P(1, 0.01f, 3), 0.5f, 1);
        ContactProbe none;
        EXPECT_EQ(CollidePair(k.kind, above.data(), kCollKindMesh, mesh.get(), nullptr, kAllContactFields,
                              none.array(), 3, nullptr),
                  0);
    }
}

// A translated mesh answers in the world with the offset added once; a turned one (half a turn
// about x: the floor faces down at y 5 over z in [-4, 0]) through the framed test.
TEST_P(CylinderMeshKinds, PlacedMeshesAnswerInTheWorld)
{
    const MeshKind& k = GetParam();
    CollisionMeshDesc moved = Floor(kCollMeshTree, 0);
    moved.translation = {10, 5, 0, 1};
    moved.flags = kCollMeshTranslated;
    const LoadedMesh translated(moved);
    ASSERT_NE(translated.get(), nullptr);
    const ShapeRecord standing = ShapeOf(k.kind, P(11, 4.9f, 3), 0.5f, 1);
    ContactProbe probe;
    ASSERT_EQ(CollidePair(k.kind, standing.data(), kCollKindMesh, translated.get(), nullptr, kAllContactFields,
                          probe.array(), 3, nullptr),
              1);
    EXPECT_TRUE(NearXYZ(probe[0].point, k.cone ? P(11, 4.9f, 3) : P(11, 5, 3), 1e-5f));
    EXPECT_NEAR(probe[0].depth, 0.1f, 1e-5f);

    CollisionMeshDesc flipped = Floor(kCollMeshTree, 0);
    flipped.translation = {10, 5, 0, 1};
    flipped.orientation = {1, 0, 0, 0};
    flipped.flags = kCollMeshTranslated | kCollMeshRotated;
    const LoadedMesh turned(flipped);
    ASSERT_NE(turned.get(), nullptr);
    // Hanging below the downward floor with its top 0.1 above it.
    const ShapeRecord hanging = ShapeOf(k.kind, P(11, 4.1f, -3), k.cone ? 2.0f : 0.5f, 1);
    ContactProbe below;
    ASSERT_EQ(CollidePair(k.kind, hanging.data(), kCollKindMesh, turned.get(), nullptr, kAllContactFields,
                          below.array(), 3, nullptr),
              1);
    EXPECT_TRUE(NearXYZ(below[0].normal, P(0, -1, 0), 1e-5f));
    EXPECT_NEAR(below[0].depth, 0.1f, 1e-5f);
    EXPECT_NEAR(below[0].point.y, k.cone ? 5.1f : 5.0f, 1e-5f);
    // Beside the turned floor (z above 0 in the world) it misses.
    const ShapeRecord beside = ShapeOf(k.kind, P(11, 4.1f, 1), 0.5f, 1);
    ContactProbe none;
    EXPECT_EQ(CollidePair(k.kind, beside.data(), kCollKindMesh, turned.get(), nullptr, kAllContactFields,
                          none.array(), 3, nullptr),
              0);
}

// Three separate plates under one wide shape, found in the walk's order: with the depth flag
// the contacts come deepest first, whole records moved, equal depths in the order found.
TEST_P(CylinderMeshKinds, DepthFlagSortsDeepestFirstKeepingTheOrderOfEqualDepths)
{
    const MeshKind& k = GetParam();
    // Plates at heights 0, 0.2 and 0: depths 0.1, 0.3, 0.1 under a base at -0.1, in some order.
    for (const std::array<float, 3>& heights :
         {std::array<float, 3>{0, 0, 0.2f}, std::array<float, 3>{0.2f, 0, 0}, std::array<float, 3>{0, 0.2f, 0}}) {
        std::vector<Vector3> corners;
        std::vector<std::vector<uint16_t>> triangles;
        for (int i = 0; i < 3; ++i) {
            const float x = -1.2f + 0.9f * float(i), y = heights[i];
            const uint16_t first = uint16_t(corners.size());
            corners.insert(corners.end(), {P(x, y, -0.3f), P(x, y, 0.3f), P(x + 0.5f, y, 0.3f)});
            triangles.push_back({first, uint16_t(first + 1), uint16_t(first + 2)});
        }
        CollisionMeshDesc desc = test_support::MakeTriangleMesh(corners, triangles);
        desc.form = kCollMeshGrid;
        const LoadedMesh mesh(desc);
        ASSERT_NE(mesh.get(), nullptr);
        const ShapeRecord shape = ShapeOf(k.kind, P(0, -0.1f, 0), 6, 1);
        // Found order: asked without depths.
        ContactProbe found, sorted;
        ASSERT_EQ(CollidePair(k.kind, shape.data(), kCollKindMesh, mesh.get(), nullptr,
                              kCollPairPoint | kCollPairNormal, found.array(), 4, nullptr),
                  3);
        ASSERT_EQ(CollidePair(k.kind, shape.data(), kCollKindMesh, mesh.get(), nullptr, kAllContactFields,
                              sorted.array(), 4, nullptr),
                  3);
        std::vector<int> order = {found[0].triangleB, found[1].triangleB, found[2].triangleB};
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return heights[size_t(a)] > heights[size_t(b)]; });
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(sorted[i].triangleB, order[size_t(i)]) << i;
            EXPECT_NEAR(sorted[i].depth, heights[sorted[i].triangleB] + 0.1f, 1e-5f);
            EXPECT_EQ(sorted[i].meshB, mesh.get());
        }
    }
}

// A tall thin shape through the stack meets every part, as many as the room holds; the part
// walk stops as soon as the room is full.
TEST_P(CylinderMeshKinds, StackedPartsFillTheRoomAndStopTheWalk)
{
    const MeshKind& k = GetParam();
    const LoadedMesh mesh(StackedParts());
    ASSERT_NE(mesh.get(), nullptr);
    const ShapeRecord shape = ShapeOf(k.kind, P(0.25f, -2.5f, 0.75f), 0.1f, 3);
    for (int32_t maximum : {1, 2, 3, 4}) {
        ContactProbe probe;
        const int32_t count = CollidePair(k.kind, shape.data(), kCollKindMesh, mesh.get(), nullptr,
                                          kAllContactFields, probe.array(), maximum, nullptr);
        ASSERT_EQ(count, std::min(maximum, 3)) << maximum;
        EXPECT_TRUE(probe.UntouchedFrom(maximum));
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_TRUE(Finite(probe[i].point));
            EXPECT_GE(probe[i].point.y, -2.6f);
            EXPECT_LE(probe[i].point.y, 0.5f);
        }
    }
    // The part callback of the framed kind asks each part with the room left and says stop
    // once full.
    const CollCylinderFrame framed = {P(0.25f, -2.5f, 0.75f), kIdentity, 0.1f, 3};
    for (int32_t maximum : {1, 2, 3, 4}) {
        std::vector<CollContact> storage;
        CollMeshQuery query = test_support::MakeQuery({P(-1, -3, -1), P(2, 2, 2)}, kAllContactFields, &storage,
                                                      maximum);
        query.shape = &framed;
        const int stopped =
            collMeshWalkActorNodes(mesh.get(), nullptr, k.cone ? &collConeFrameMeshNode : &collCylinderFrameMeshNode,
                                   &query);
        EXPECT_EQ(query.count, std::min(maximum, 3)) << maximum;
        EXPECT_EQ(stopped, maximum <= 3 ? 1 : 0) << maximum;
    }
}

// An actor-bound mesh's parts carry world matrices, so the mesh record's own placement is not
// applied on top: with a translation-only (or a turning) placement left in its record it answers
// exactly as without one, and never gets its offset twice.
TEST_P(CylinderMeshKinds, PartsIgnoreTheMeshRecordsOwnPlacement)
{
    const MeshKind& k = GetParam();
    const LoadedMesh plain(StackedParts());
    ASSERT_NE(plain.get(), nullptr);
    const ShapeRecord shape = ShapeOf(k.kind, P(0.25f, -2.5f, 0.75f), 0.1f, 3);
    ContactProbe a;
    const int32_t n = CollidePair(k.kind, shape.data(), kCollKindMesh, plain.get(), nullptr, kAllContactFields,
                                  a.array(), 4, nullptr);
    ASSERT_EQ(n, 3);
    const Vector3 offset = P(10, 3, -2);
    for (bool turned : {false, true}) {
        const LoadedMesh moved(StackedParts());
        ASSERT_NE(moved.get(), nullptr);
        moved->flags |= kCollMeshTranslated | (turned ? kCollMeshRotated : 0u);
        moved->translation = offset;
        bMatrixTranslation(&moved->localToParent, offset);
        bMatrixTranslation(&moved->parentToLocal, P(-offset.x, -offset.y, -offset.z));
        if (turned) {
            moved->orientation = {1, 0, 0, 0};
            moved->localToParent.m[1][1] = moved->localToParent.m[2][2] = -1;
            moved->parentToLocal.m[1][1] = moved->parentToLocal.m[2][2] = -1;
        }
        ContactProbe b;
        ASSERT_EQ(CollidePair(k.kind, shape.data(), kCollKindMesh, moved.get(), nullptr, kAllContactFields,
                              b.array(), 4, nullptr),
                  n)
            << turned;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_TRUE(NearXYZ(b[i].point, a[i].point, 0)) << turned << i;
            EXPECT_TRUE(NearXYZ(b[i].normal, a[i].normal, 0)) << turned << i;
            EXPECT_EQ(b[i].depth, a[i].depth) << turned << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CylinderMeshKinds, ::testing::ValuesIn(kMeshKinds),
                         test_support::CaseNameFrom(&MeshKind::name));

// Over a generated arena, in both forms and placed or not, a shape touches the mesh exactly
// when it touches one of its triangles alone; the contacts come deepest first, each with the
// depth of its triangle tested alone.
TEST(CylinderMeshArena, ContactsAreThoseOfTheTrianglesAlone)
{
    CollisionMeshDesc desc = test_support::MakeArena(12, 40, 11);
    std::vector<CollTriangle> world;
    for (const auto& t : desc.triangles) {
        CollTriangle tri = {{desc.vertices[t.corner[0]], desc.vertices[t.corner[1]], desc.vertices[t.corner[2]]}, {}};
        collTriangleComputeNormal(&tri);
        world.push_back(tri);
    }
    std::mt19937 random(23u);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    int touched = 0;
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        desc.form = form;
        if (form == kCollMeshGrid) {
            desc.cellCount[0] = desc.cellCount[2] = 6;
            desc.cellSize[0] = desc.cellSize[2] = 40.0f / 6;
        }
        const LoadedMesh mesh(desc);
        ASSERT_NE(mesh.get(), nullptr);
        for (int round = 0; round < 120; ++round) {
            const MeshKind& k = kMeshKinds[round % 4];
            Quaternion q = kIdentity;
            if (k.kind == kCollKindCylinderFrame || k.kind == kCollKindConeFrame) {
                q = {value(-1, 1), value(-1, 1), value(-1, 1), value(-1, 1)};
                bQuatNormalise(&q, q);
            }
            // The arena's floor lies between heights 9 and 18.
            const Vector3 base = P(value(3, 37), value(8, 19), value(3, 37));
            const float r = value(0.3f, 1.5f), h = value(0.3f, 2.5f);
            ShapeRecord shape = ShapeOf(k.kind, base, r, h);
            if (k.kind == kCollKindCylinderFrame || k.kind == kCollKindConeFrame)
                shape = ShapeRecord::Of(CollCylinderFrame{base, q, r, h});
            const CollPairTest alone = collPairTable().triangleColumn[k.kind];
            std::vector<float> depths;
            for (size_t i = 0; i < world.size(); ++i) {
                // The mesh hands each triangle its flag byte in the top bits of the flags.
                const uint32_t byte = uint32_t(desc.triangles[i].flagByte) << 24;
                CollContact contact{};
                if (alone(shape.data(), &world[i], nullptr, kCollPairDepth | byte, &contact, 1, nullptr) > 0)
                    depths.push_back(contact.depth);
            }
            CollContact contacts[8];
            const int32_t count = CollidePair(k.kind, shape.data(), kCollKindMesh, mesh.get(), nullptr,
                                              kCollPairDepth | kCollPairNormal, contacts, 8, nullptr);
            ASSERT_EQ(count > 0, !depths.empty()) << form << " round " << round;
            if (!count)
                continue;
            ++touched;
            for (int32_t i = 0; i < count; ++i) {
                if (i > 0) {
                    EXPECT_GE(contacts[i - 1].depth, contacts[i].depth);
                }
                bool matched = false;
                for (float d : depths)
                    matched = matched || std::fabs(d - contacts[i].depth) <= 1e-5f;
                EXPECT_TRUE(matched) << form << " round " << round << " contact " << i;
            }
        }
    }
    EXPECT_GT(touched, 40);
}

// Damaged and random meshes (the fuzz corpus of the mesh reader) put through the cylinder and
// cone mesh cells keep the room; the corpus's own sweep asks them too.
TEST(CylinderMeshFuzz, DegenerateShapesAgainstAFloorKeepTheRoom)
{
    const LoadedMesh floor(Floor(kCollMeshTree, 0));
    ASSERT_NE(floor.get(), nullptr);
    std::mt19937 random(5u);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (int round = 0; round < 400; ++round) {
        const MeshKind& k = kMeshKinds[round % 4];
        const float sizes[] = {0.0f, -0.5f, 1e-7f, 3.0f, 1e5f};
        const float r = sizes[random() % 5], h = sizes[random() % 5];
        const Quaternion turns[] = {kIdentity, {0, 0, 0, 0}, {2, -1, 0.5f, 3}};
        ShapeRecord shape = ShapeOf(k.kind, P(value(-1, 5), value(-1, 1), value(-1, 5)), r, h);
        if (k.kind == kCollKindCylinderFrame || k.kind == kCollKindConeFrame)
            shape = ShapeRecord::Of(
                CollCylinderFrame{P(value(-1, 5), value(-1, 1), value(-1, 5)), turns[random() % 3], r, h});
        const int32_t maximum = int32_t(random() % 5);
        const Vector3 d = D(value(-2, 2), value(-2, 2), value(-2, 2));
        ContactProbe probe;
        const int32_t count = probe.Run(collPairTable().pair[k.kind][kCollKindMesh], shape.data(), floor.get(),
                                        round % 2 ? &d : nullptr, kAllContactFields, maximum);
        ASSERT_GE(count, 0);
        ASSERT_LE(count, maximum);
        ASSERT_TRUE(probe.UntouchedFrom(maximum)) << round;
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_TRUE(Finite(probe[i].point)) << round;
            ASSERT_TRUE(std::isfinite(probe[i].depth)) << round;
        }
    }
}

} // namespace
