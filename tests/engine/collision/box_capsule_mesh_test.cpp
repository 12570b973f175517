// Boxes and capsules against collision meshes: over a generated arena in the grid and tree
// forms they meet the mesh exactly where its triangles tested alone meet them; placed meshes
// answer as the same triangles written in place; the axis-aligned box on a turning mesh is the
// oriented box without a turn; large capsules see both sides; upright framed capsules take the
// upright triangle test; contacts come deepest first; actor-bound parts fill the room and stop;
// a tree of one triangle is walked.

#include "engine/collision/box_capsule_tests.h"
#include "engine/collision/contact_ops.h"
#include "engine/collision/mesh_query.h"
#include "engine/collision/mesh_resource.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/sphere_tests.h"
#include "engine/collision/triangle_tests.h"
#include "maths/quaternion.h"

#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/collision_meshes.h"
#include "support/collision_records.h"
#include "support/collision_shapes.h"
#include "support/contact_probe.h"
#include "support/mesh_queries.h"
#include "support/two_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using test_support::CollisionMeshDesc;
using test_support::ContactProbe;
using test_support::D;
using test_support::kAllContactFields;
using test_support::LoadedMesh;
using test_support::NearXYZ;
using test_support::P;
using test_support::Piece;
using test_support::ShapeRecord;
using test_support::StackedParts;
using test_support::Uniform;

const int32_t kKinds[] = {kCollKindAABox, kCollKindOrientedBox, kCollKindCapsule, kCollKindCapsuleFrame};

const char* KindName(int32_t kind)
{
    switch (kind) {
    case kCollKindAABox:
        return "aabox";
    case kCollKindOrientedBox:
        return "oriented_box";
    case kCollKindCapsule:
        return "capsule";
    default:
        return "capsule_frame";
    }
}

Quaternion RandomTurn(std::mt19937& random)
{
    Quaternion q = {Uniform(random, -1, 1), Uniform(random, -1, 1), Uniform(random, -1, 1), Uniform(random, -1, 1)};
    bQuatNormalise(&q, q);
    return q;
}

// A shape of the kind about `centre`, of a player's size or so.
ShapeRecord ShapeAt(int32_t kind, const Vector3& centre, std::mt19937& random)
{
    const float a = Uniform(random, 0.3f, 2.0f), b = Uniform(random, 0.3f, 2.0f), c = Uniform(random, 0.3f, 2.0f);
    switch (kind) {
    case kCollKindAABox:
        return ShapeRecord::Of(AABox{P(centre.x - a, centre.y - b, centre.z - c), P(centre.x + a, centre.y + b,
                                                                                      centre.z + c)});
    case kCollKindOrientedBox:
        return ShapeRecord::Of(OrientedBox{centre, RandomTurn(random), D(a, b, c)});
    case kCollKindCapsule:
        return ShapeRecord::Of(CollCapsule{P(centre.x, centre.y - b, centre.z), a * 0.5f, 2 * b});
    default:
        return ShapeRecord::Of(CollCapsuleFrame{centre, RandomTurn(random), a * 0.5f, 2 * b});
    }
}

CollPairTest MeshCell(int32_t kind)
{
    return collPairTable().pair[kind][kCollKindMesh];
}

// The fields a pair test writes, compared exactly (the walks copy records whose padding is
// not theirs).
bool SameContact(const CollContact& a, const CollContact& b)
{
    return a.fraction == b.fraction && a.depth == b.depth && NearXYZ(a.point, b.point, 0) &&
           NearXYZ(a.normal, b.normal, 0) && a.meshB == b.meshB && a.triangleB == b.triangleB &&
           a.featureA == b.featureA && a.featureB == b.featureB && a.materialB == b.materialB;
}

// The point lies in the box holding both the shape's swept box and the triangle (a contact may
// sit on the triangle's corner or edge, or on the shape's corner beside it). The box-triangle
// test's edge points may stray a few hundredths beyond both; a mesh offset counted wrongly would
// put them whole units away.
::testing::AssertionResult NearShapeOrTriangle(int32_t kind, const void* shape, const Vector3* d,
                                               const CollTriangle& triangle, const Vector3& point)
{
    AABox box;
    CollShapeSweptBounds(kind, shape, &box, d);
    AABox corners;
    collTriangleBounds(&triangle, &corners);
    const float slack = 0.1f;
    if (point.x >= std::min(box.min.x, corners.min.x) - slack &&
        point.y >= std::min(box.min.y, corners.min.y) - slack &&
        point.z >= std::min(box.min.z, corners.min.z) - slack &&
        point.x <= std::max(box.max.x, corners.max.x) + slack &&
        point.y <= std::max(box.max.y, corners.max.y) + slack && point.z <= std::max(box.max.z, corners.max.z) + slack)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << point.x << ", " << point.y << ", " << point.z
                                         << ") away from the shape and the triangle";
}

struct Alone {
    int triangle;
    float depth;
    Vector3 point;
};

// The kind's triangle cell run on every triangle of the mesh by itself, with the triangle's
// flag byte as the walk gives it.
std::vector<Alone> EveryTriangle(int32_t kind, const void* shape, const CollMesh* mesh, const Vector3* d,
                                 uint32_t flags)
{
    std::vector<Alone> found;
    const CollPairTest test = collPairTable().triangleColumn[kind];
    for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
        CollTriangle triangle;
        collMeshTriangleLocal(mesh, t, &triangle);
        CollContact contacts[4];
        const uint32_t triangleFlags = flags | (uint32_t(mesh->triangles[t].flagByte) << 24);
        const int32_t n = test(shape, &triangle, d, triangleFlags, contacts, 4, nullptr);
        for (int32_t k = 0; k < n; ++k)
            found.push_back({int(t), contacts[k].depth, contacts[k].point});
    }
    return found;
}

CollisionMeshDesc BoxCapsuleArena(uint16_t form)
{
    CollisionMeshDesc desc = test_support::MakeArena(12, 40, 7);
    desc.form = form;
    if (form == kCollMeshGrid) {
        desc.cellCount[0] = desc.cellCount[2] = 5;
        desc.cellSize[0] = desc.cellSize[2] = 8;
    }
    return desc;
}

struct ArenaCase {
    const char* name;
    int32_t kind;
    uint16_t form;
};
void PrintTo(const ArenaCase& c, std::ostream* os)
{
    *os << c.name;
}
class BoxCapsuleMeshArena : public ::testing::TestWithParam<ArenaCase> {};

// Shapes dropped about the arena's surface, still and moving: the mesh cell touches exactly when
// some triangle alone does, every contact it keeps is one a triangle alone gives (same triangle,
// same depth), and with the depth flag they come deepest first.
TEST_P(BoxCapsuleMeshArena, MeetsTheMeshWhereItsTrianglesAloneMeetIt)
{
    const ArenaCase& c = GetParam();
    const CollisionMeshDesc desc = BoxCapsuleArena(c.form);
    const LoadedMesh mesh(desc);
    ASSERT_NE(mesh.get(), nullptr);
    std::mt19937 random(uint32_t(c.kind * 10 + c.form));
    int touched = 0, missed = 0;
    for (int i = 0; i < 150; ++i) {
        const Vector3& corner = desc.vertices[random() % desc.vertices.size()];
        const Vector3 centre = P(corner.x + Uniform(random, -1.5f, 1.5f), corner.y + Uniform(random, -1.5f, 1.5f),
                                 corner.z + Uniform(random, -1.5f, 1.5f));
        const ShapeRecord shape = ShapeAt(c.kind, centre, random);
        const Vector3 d = D(Uniform(random, -1, 1), Uniform(random, -2, 1), Uniform(random, -1, 1));
        const Vector3* move = i % 2 ? &d : nullptr;
        ContactProbe probe;
        const int32_t count = probe.Run(MeshCell(c.kind), shape.data(), mesh.get(), move, kAllContactFields, 4);
        const std::vector<Alone> alone = EveryTriangle(c.kind, shape.data(), mesh.get(), move, kAllContactFields);
        ASSERT_EQ(count > 0, !alone.empty()) << c.name << " drop " << i;
        for (int32_t k = 0; k < count; ++k) {
            EXPECT_EQ(probe[k].meshB, mesh.get());
            const bool known = std::any_of(alone.begin(), alone.end(), [&](const Alone& a) {
                return a.triangle == probe[k].triangleB && a.depth == probe[k].depth &&
                       NearXYZ(a.point, probe[k].point, 0);
            });
            EXPECT_TRUE(known) << c.name << " drop " << i << " contact " << k;
            if (k > 0) {
                EXPECT_GE(probe[k - 1].depth, probe[k].depth) << c.name << " drop " << i;
            }
        }
        EXPECT_TRUE(probe.UntouchedFrom(4));
        touched += count > 0;
        missed += count == 0;
    }
    EXPECT_GT(touched, 30) << c.name;
    EXPECT_GT(missed, 10) << c.name;
}

std::vector<ArenaCase> ArenaCases()
{
    static const char* const kNames[4][2] = {{"aabox_grid", "aabox_tree"},
                                             {"oriented_box_grid", "oriented_box_tree"},
                                             {"capsule_grid", "capsule_tree"},
                                             {"capsule_frame_grid", "capsule_frame_tree"}};
    std::vector<ArenaCase> cases;
    for (int k = 0; k < 4; ++k)
        for (uint16_t form : {kCollMeshGrid, kCollMeshTree})
            cases.push_back({kNames[k][form], kKinds[k], form});
    return cases;
}
INSTANTIATE_TEST_SUITE_P(Cases, BoxCapsuleMeshArena, ::testing::ValuesIn(ArenaCases()),
                         test_support::CaseNameFrom(&ArenaCase::name));

// A small hilly patch written once in place and once about the origin, placed by a translation
// alone or by a turn and a translation: the placed mesh answers as the one written in place.
// A box lying on a ledge's top (y = 0 for x <= 0) with a fifth of it past the edge down the
// side (x = 0): the top holds the box's bottom at its two corners inside and where the bottom
// crosses the edge, and the side, which the box only grazes, gives nothing.
TEST(BoxCapsuleMesh, BoxOverALedgeIsHeldOutToTheEdge)
{
    for (const uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        SCOPED_TRACE(form);
        CollisionMeshDesc desc = test_support::MakeTriangleMesh(
            {P(-10, 0, -10), P(-10, 0, 10), P(0, 0, 10), P(0, 0, -10), P(0, -4, 10), P(0, -4, -10)},
            {{0, 1, 2}, {0, 2, 3}, {3, 2, 4}, {3, 4, 5}});
        desc.form = form;
        const LoadedMesh ledge(desc);
        ASSERT_NE(ledge.get(), nullptr);
        const float sunk = 0.02f;
        const CollOrientedBox box = {P(-0.3f, 0.5f - sunk, 0), {0, 0, 0, 1}, D(0.5f, 0.5f, 0.5f)};
        CollContact contacts[8];
        const int32_t count =
            collTestOrientedBoxMesh(&box, ledge.get(), nullptr, kAllContactFields, contacts, 8, nullptr);
        ASSERT_EQ(count, 4);
        const Vector3 expected[4] = {P(-0.8f, -sunk, -0.5f), P(-0.8f, -sunk, 0.5f), P(0, -sunk, -0.5f),
                                     P(0, -sunk, 0.5f)};
        for (const Vector3& e : expected) {
            int matches = 0;
            for (int32_t i = 0; i < count; ++i)
                matches += NearXYZ(contacts[i].point, e, 1e-5f) ? 1 : 0;
            EXPECT_EQ(matches, 1) << e.x << " " << e.z;
        }
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_LT(contacts[i].triangleB, 2) << i;
            EXPECT_TRUE(NearXYZ(contacts[i].normal, D(0, 1, 0), 1e-6f)) << i;
            EXPECT_NEAR(contacts[i].depth, sunk, 1e-5f) << i;
        }
    }
}

TEST(BoxCapsuleMesh, PlacedMeshAnswersAsTheMeshWrittenInPlace)
{
    CollisionMeshDesc local = test_support::MakeArena(6, 12, 3);
    const struct {
        const char* name;
        Quaternion turn;
        uint32_t flags;
    } placements[] = {
        {"translated", {0, 0, 0, 1}, kCollMeshTranslated},
        {"turned", {0.2f, 0.5f, -0.1f, 0.8f}, kCollMeshTranslated | kCollMeshRotated},
    };
    const Vector3 offset = P(30, -4, 7);
    for (const auto& placement : placements) {
        Quaternion q;
        bQuatNormalise(&q, placement.turn);
        Matrix44 m;
        bQuatToMatrix(&m, q);
        CollisionMeshDesc moved = local;
        for (Vector3& v : moved.vertices) {
            Vector3 w;
            bMatrixTransformVector4(&w, m, v);
            v = P(w.x + offset.x, w.y + offset.y, w.z + offset.z);
        }
        moved.form = local.form = kCollMeshTree;
        CollisionMeshDesc placedDesc = local;
        placedDesc.translation = offset;
        placedDesc.orientation = q;
        placedDesc.flags = placement.flags;
        const LoadedMesh inPlace(moved), placed(placedDesc);
        ASSERT_NE(inPlace.get(), nullptr);
        ASSERT_NE(placed.get(), nullptr);
        std::mt19937 random(61);
        for (int32_t kind : kKinds) {
            int touched = 0, differ = 0;
            for (int i = 0; i < 120; ++i) {
                const Vector3& corner = moved.vertices[random() % moved.vertices.size()];
                const Vector3 centre = P(corner.x + Uniform(random, -1, 1), corner.y + Uniform(random, -1, 1),
                                         corner.z + Uniform(random, -1, 1));
                const ShapeRecord shape = ShapeAt(kind, centre, random);
                const Vector3 d = D(Uniform(random, -1, 1), Uniform(random, -1, 1), Uniform(random, -1, 1));
                ContactProbe a, b;
                const int32_t na = a.Run(MeshCell(kind), shape.data(), inPlace.get(), i % 2 ? &d : nullptr,
                                         kAllContactFields, 4);
                const int32_t nb = b.Run(MeshCell(kind), shape.data(), placed.get(), i % 2 ? &d : nullptr,
                                         kAllContactFields, 4);
                touched += na > 0;
                // The placed mesh's points are in the world: by the shape or its triangle there.
                for (int32_t k = 0; k < nb; ++k) {
                    ASSERT_LT(b[k].triangleB, moved.triangles.size());
                    const auto& corner = moved.triangles[b[k].triangleB].corner;
                    const CollTriangle there = {
                        {moved.vertices[corner[0]], moved.vertices[corner[1]], moved.vertices[corner[2]]}, {}};
                    EXPECT_TRUE(NearShapeOrTriangle(kind, shape.data(), i % 2 ? &d : nullptr, there, b[k].point))
                        << placement.name << " " << KindName(kind) << i;
                }
                // Rounding may tip a grazing contact either way; the deepest contact agrees.
                if ((na > 0) != (nb > 0) || (na > 0 && std::fabs(a[0].depth - b[0].depth) > 2e-3f)) {
                    ++differ;
                    continue;
                }
                // (The point may lie elsewhere on the same touching patch: a box turned into the
                // mesh's frame picks its corners in another order.)
                if (na > 0 && a[0].depth > 0.01f) {
                    EXPECT_TRUE(NearXYZ(a[0].normal, b[0].normal, 2e-3f)) << placement.name << KindName(kind) << i;
                }
            }
            EXPECT_GT(touched, 30) << placement.name << " " << KindName(kind);
            EXPECT_LE(differ, 6) << placement.name << " " << KindName(kind);
        }
    }
}

// On a turning mesh the axis-aligned box is the oriented box of the same corners without a
// turn, contact for contact.
TEST(BoxCapsuleMesh, AxisAlignedBoxOnATurningMeshIsTheOrientedBox)
{
    CollisionMeshDesc desc = test_support::MakeArena(6, 12, 3);
    desc.form = kCollMeshTree;
    desc.translation = P(3, 1, -2);
    Quaternion q = {0.1f, 0.3f, 0.2f, 0.9f};
    bQuatNormalise(&desc.orientation, q);
    desc.flags = kCollMeshTranslated | kCollMeshRotated;
    const LoadedMesh mesh(desc);
    ASSERT_NE(mesh.get(), nullptr);
    std::mt19937 random(8);
    int touched = 0;
    for (int i = 0; i < 200; ++i) {
        const Vector3 lo = P(Uniform(random, 0, 14), Uniform(random, -8, 10), Uniform(random, -4, 10));
        const AABox box = {lo, P(lo.x + Uniform(random, 0.2f, 3), lo.y + Uniform(random, 0.2f, 3),
                                 lo.z + Uniform(random, 0.2f, 3))};
        const OrientedBox turned = {P((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                                      (box.min.z + box.max.z) * 0.5f),
                                    {0, 0, 0, 1},
                                    D((box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f,
                                      (box.max.z - box.min.z) * 0.5f)};
        ContactProbe a, b;
        const int32_t na = a.Run(&collTestAABoxMesh, &box, mesh.get(), nullptr, kAllContactFields, 4);
        ASSERT_EQ(na, b.Run(&collTestOrientedBoxMesh, &turned, mesh.get(), nullptr, kAllContactFields, 4));
        for (int32_t k = 0; k < na; ++k)
            EXPECT_TRUE(SameContact(a[k], b[k])) << i;
        touched += na > 0;
    }
    EXPECT_GT(touched, 20);
}

// Which of the capsules' triangle entries the walk called, and with which flags.
struct TriangleCall {
    int upright = 0, framed = 0;
    uint32_t flags = 0;
};
thread_local TriangleCall tCalls;

int32_t RecordUpright(const void*, const void*, const Vector3*, uint32_t flags, CollContact*, int32_t,
                      CollMeshNodeCache*)
{
    ++tCalls.upright;
    tCalls.flags = flags;
    return 0;
}

int32_t RecordFramed(const void*, const void*, const Vector3*, uint32_t flags, CollContact*, int32_t,
                     CollMeshNodeCache*)
{
    ++tCalls.framed;
    tCalls.flags = flags;
    return 0;
}

// Installs a table whose capsule triangle entries record their calls; the program's table comes
// back when it goes.
class RecordingTable {
public:
    RecordingTable() : table_(collBuiltPairTable())
    {
        table_.triangleColumn[kCollKindCapsule] = &RecordUpright;
        table_.triangleColumn[kCollKindCapsuleFrame] = &RecordFramed;
        previous_ = collInstallPairTable(&table_);
        tCalls = {};
    }
    ~RecordingTable() { collInstallPairTable(previous_); }
    RecordingTable(const RecordingTable&) = delete;
    RecordingTable& operator=(const RecordingTable&) = delete;

private:
    CollisionPairTable table_;
    const CollisionPairTable* previous_;
};

// A floor of two one-sided triangles facing +y over x, z in [0, 4] at height 0.
CollisionMeshDesc OneSidedFloor(uint16_t form)
{
    CollisionMeshDesc desc =
        test_support::MakeTriangleMesh({P(0, 0, 0), P(0, 0, 4), P(4, 0, 4), P(4, 0, 0)}, {{0, 1, 2}, {0, 2, 3}});
    for (auto& t : desc.triangles)
        t.flagByte = 0x80;
    desc.form = form;
    return desc;
}

struct RadiusCase {
    const char* name;
    int32_t kind;
    float radius;
    bool bothSides;
};
void PrintTo(const RadiusCase& c, std::ostream* os)
{
    *os << c.name;
}
class CapsuleMeshRadius : public ::testing::TestWithParam<RadiusCase> {};

// From a radius of 25 on, the walk is told to meet one-sided triangles from both sides: the
// triangle entry sees the one-sided bit cleared.
TEST_P(CapsuleMeshRadius, LargeCapsulesMeetBothSides)
{
    const RadiusCase& c = GetParam();
    const LoadedMesh mesh(OneSidedFloor(kCollMeshTree));
    ASSERT_NE(mesh.get(), nullptr);
    const RecordingTable recording;
    const CollCapsule upright = {P(2, -c.radius + 0.5f, 1.5f), c.radius, 1};
    const CollCapsuleFrame framed = {upright.base, {0.70710678f, 0, 0, 0.70710678f}, c.radius, 1};
    ContactProbe probe;
    probe.Run(MeshCell(c.kind), c.kind == kCollKindCapsule ? static_cast<const void*>(&upright) : &framed,
              mesh.get(), nullptr, kAllContactFields, 4);
    ASSERT_GT(tCalls.upright + tCalls.framed, 0);
    EXPECT_EQ((tCalls.flags & kCollPairOneSided) == 0, c.bothSides);
    EXPECT_EQ((tCalls.flags & kCollPairBothSides) != 0, c.bothSides);
}

const RadiusCase kRadiusCases[] = {
    {"upright_25", kCollKindCapsule, 25.0f, true},
    {"upright_24_9", kCollKindCapsule, 24.9f, false},
    {"framed_25", kCollKindCapsuleFrame, 25.0f, true},
    {"framed_24_9", kCollKindCapsuleFrame, 24.9f, false},
    {"framed_40", kCollKindCapsuleFrame, 40.0f, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, CapsuleMeshRadius, ::testing::ValuesIn(kRadiusCases),
                         test_support::CaseNameFrom(&RadiusCase::name));

struct UprightCase {
    const char* name;
    float angle;  // the capsule's tilt about z, radians
    bool upright;
};
void PrintTo(const UprightCase& c, std::ostream* os)
{
    *os << c.name;
}
class CapsuleFrameMeshUpright : public ::testing::TestWithParam<UprightCase> {};

// A framed capsule whose turned y axis has y above 0.9999 meets the triangles through the
// upright capsule's entry, in the grid and tree forms; tilted further or upside down it keeps
// the framed entry.
TEST_P(CapsuleFrameMeshUpright, UprightCapsuleTakesTheUprightTriangleTest)
{
    const UprightCase& c = GetParam();
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        const LoadedMesh mesh(OneSidedFloor(form));
        ASSERT_NE(mesh.get(), nullptr);
        const RecordingTable recording;
        const CollCapsuleFrame capsule = {P(2, -0.2f, 1.5f), {0, 0, std::sin(c.angle / 2), std::cos(c.angle / 2)},
                                          0.5f, 1};
        ContactProbe probe;
        probe.Run(MeshCell(kCollKindCapsuleFrame), &capsule, mesh.get(), nullptr, kAllContactFields, 4);
        EXPECT_EQ(tCalls.upright > 0, c.upright) << form;
        EXPECT_EQ(tCalls.framed > 0, !c.upright) << form;
    }
}

// cos(0.0126) = 0.99992 and cos(0.0159) = 0.99987 on either side of the limit.
const UprightCase kUprightCases[] = {
    {"straight_up", 0.0f, true},
    {"tilted_0_0126", 0.0126f, true},
    {"tilted_0_0159", 0.0159f, false},
    {"quarter_turn", 1.5707964f, false},
    {"upside_down", 3.1415927f, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, CapsuleFrameMeshUpright, ::testing::ValuesIn(kUprightCases),
                         test_support::CaseNameFrom(&UprightCase::name));

struct SortCase {
    const char* name;
    std::vector<float> depths;
    std::vector<int> order;  // the found positions, deepest first
};
void PrintTo(const SortCase& c, std::ostream* os)
{
    *os << c.name;
}
class MeshDepthSort : public ::testing::TestWithParam<SortCase> {};

// The sort moves whole records (each keeps its own marks) into decreasing depth.
TEST_P(MeshDepthSort, OrdersWholeRecordsDeepestFirst)
{
    const SortCase& c = GetParam();
    std::vector<CollContact> contacts(c.depths.size());
    for (size_t i = 0; i < contacts.size(); ++i) {
        const float mark = float(i + 1);
        contacts[i] = {};
        contacts[i].depth = c.depths[i];
        contacts[i].fraction = mark;
        contacts[i].point = P(mark, 2 * mark, 3 * mark);
        contacts[i].normal = P(-mark, 0, mark);
        contacts[i].triangleB = uint16_t(i);
        contacts[i].featureA = uint16_t(10 + i);
        contacts[i].materialB = int32_t(100 + i);
    }
    const std::vector<CollContact> before = contacts;
    collContactsSortByDepth(contacts.data(), int32_t(contacts.size()));
    ASSERT_EQ(c.order.size(), contacts.size());
    for (size_t i = 0; i < contacts.size(); ++i)
        EXPECT_TRUE(SameContact(contacts[i], before[size_t(c.order[i])])) << i;
}

const SortCase kSortCases[] = {
    {"equal_pair_then_deeper", {0.1f, 0.1f, 0.3f}, {2, 1, 0}},
    {"already_ordered", {0.5f, 0.3f, 0.1f}, {0, 1, 2}},
    {"reversed_four", {0.1f, 0.2f, 0.3f, 0.4f}, {3, 2, 1, 0}},
    {"deepest_in_the_middle", {0.2f, 0.9f, 0.2f}, {1, 0, 2}},
    {"one", {0.7f}, {0}},
    {"negative_depths", {-0.5f, 0.0f, -0.1f}, {1, 2, 0}},
};
INSTANTIATE_TEST_SUITE_P(Cases, MeshDepthSort, ::testing::ValuesIn(kSortCases),
                         test_support::CaseNameFrom(&SortCase::name));

// Shapes reaching through the stack: one touching the parts at 0 and -1 with small depths, and
// the walk asked with rooms 1 to 4 stops at the part that fills the room.
TEST(BoxCapsuleMeshParts, EveryKindMeetsThePartsUntilTheRoomIsFull)
{
    const LoadedMesh mesh(StackedParts());
    ASSERT_NE(mesh.get(), nullptr);
    const AABox box = {P(0.3f, -2.2f, 0.2f), P(0.6f, 0.1f, 0.4f)};
    const OrientedBox oriented = {P(0.45f, -1.05f, 0.3f), {0, 0, 0, 1}, D(0.15f, 1.15f, 0.1f)};
    const CollCapsule capsule = {P(0.45f, -2.0f, 0.3f), 0.1f, 2.0f};
    const CollCapsuleFrame framed = {P(0.45f, -2.0f, 0.3f), {0, 0, 0, 1}, 0.1f, 2.0f};
    const void* shapes[] = {&box, &oriented, &capsule, &framed};
    for (int k = 0; k < 4; ++k) {
        ContactProbe all;
        const int32_t total = all.Run(MeshCell(kKinds[k]), shapes[k], mesh.get(), nullptr, kAllContactFields, 6);
        // Each part gives at least one contact.
        ASSERT_GE(total, 3) << KindName(kKinds[k]);
        for (int32_t i = 1; i < total; ++i)
            EXPECT_GE(all[i - 1].depth, all[i].depth) << KindName(kKinds[k]);
        for (int32_t room = 1; room <= 3; ++room) {
            ContactProbe probe;
            EXPECT_EQ(probe.Run(MeshCell(kKinds[k]), shapes[k], mesh.get(), nullptr, kAllContactFields, room), room)
                << KindName(kKinds[k]);
            EXPECT_TRUE(probe.UntouchedFrom(room));
        }
    }
    // The part callbacks say "stop" once the room is full.
    const CollCapsuleFrame* framedShape = &framed;
    const OrientedBox* orientedShape = &oriented;
    for (int32_t room = 1; room <= 6; ++room)
        for (bool isBox : {true, false}) {
            std::vector<CollContact> storage;
            CollMeshQuery query = test_support::MakeQuery({P(-1, -3, -1), P(2, 2, 2)}, kAllContactFields, &storage,
                                                          room);
            query.shape = isBox ? static_cast<const void*>(orientedShape) : framedShape;
            const int stopped = collMeshWalkActorNodes(
                mesh.get(), nullptr, isBox ? &collOrientedBoxMeshChild : &collCapsuleFrameMeshChild, &query);
            EXPECT_LE(query.count, room);
            EXPECT_EQ(stopped, query.count == room ? 1 : 0) << room << isBox;
        }
}

// The parts of an actor-bound mesh are placed by their own matrices: a translation left in the
// mesh record changes nothing, neither the shape handed to the parts nor the contacts.
TEST(BoxCapsuleMeshParts, PartsIgnoreTheMeshRecordsOwnPlacement)
{
    const LoadedMesh plain(StackedParts()), flagged(StackedParts(kCollMeshTranslated));
    ASSERT_NE(plain.get(), nullptr);
    ASSERT_NE(flagged.get(), nullptr);
    const AABox box = {P(0.3f, -2.2f, 0.2f), P(0.6f, 0.1f, 0.4f)};
    const CollCapsule capsule = {P(0.45f, -2.0f, 0.3f), 0.1f, 2.0f};
    const CollSphere sphere = {P(0.5f, -0.95f, 0.5f), 0.1f};
    const struct {
        int32_t kind;
        const void* shape;
    } asks[] = {{kCollKindAABox, &box}, {kCollKindCapsule, &capsule}, {kCollKindSphere, &sphere}};
    for (const auto& ask : asks) {
        ContactProbe a, b;
        const int32_t n = a.Run(MeshCell(ask.kind), ask.shape, plain.get(), nullptr, kAllContactFields, 6);
        ASSERT_GT(n, 0) << ask.kind;
        ASSERT_EQ(n, b.Run(MeshCell(ask.kind), ask.shape, flagged.get(), nullptr, kAllContactFields, 6));
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_TRUE(NearXYZ(a[i].point, b[i].point, 0)) << ask.kind;
            EXPECT_EQ(a[i].depth, b[i].depth) << ask.kind;
        }
    }
}

// A part placed by a half turn about x and a lift of 20 (its floor, facing +y over x, z in
// [0, 1] at y = 0, lies at y = 20 facing down over z in [-1, 0]) answers into the room after
// the contacts already gathered, in the world: a box and a capsule reaching up into it from
// below meet it with the normal down.
TEST(BoxCapsuleMeshParts, PartAnswersIntoTheFreeRoomInTheWorld)
{
    const LoadedMesh part(Piece(0));
    ASSERT_NE(part.get(), nullptr);
    Matrix44 placement;
    bQuatToMatrix(&placement, Quaternion{1, 0, 0, 0});
    placement.m[3][1] = 20.0f;
    const OrientedBox box = {P(0.4f, 19.8f, -0.6f), {0, 0, 0, 1}, D(0.2f, 0.3f, 0.2f)};
    const CollCapsuleFrame capsule = {P(0.4f, 18.9f, -0.6f), {0, 0, 0, 1}, 0.2f, 1.0f};
    for (bool isBox : {true, false}) {
        std::vector<CollContact> contacts(4);
        contacts[0].depth = -7.0f;
        CollMeshQuery query = {};
        query.shape = isBox ? static_cast<const void*>(&box) : &capsule;
        query.flags = kAllContactFields;
        query.contacts = contacts.data();
        query.maximum = 4;
        query.count = 1;
        const int full = isBox ? collOrientedBoxMeshChild(placement, part.get(), nullptr, &query)
                               : collCapsuleFrameMeshChild(placement, part.get(), nullptr, &query);
        ASSERT_GT(query.count, 1) << isBox;
        EXPECT_EQ(full, query.count == 4 ? 1 : 0);
        EXPECT_EQ(contacts[0].depth, -7.0f);
        for (int32_t i = 1; i < query.count; ++i) {
            const CollContact& c = contacts[size_t(i)];
            EXPECT_TRUE(NearXYZ(c.normal, P(0, -1, 0), 1e-5f)) << isBox;
            // The box's top reaches 0.1 above the floor, the capsule's 0.1 too.
            EXPECT_NEAR(c.depth, 0.1f, 1e-4f) << isBox;
            EXPECT_NEAR(c.point.y, 20.0f, 0.11f) << isBox;
            EXPECT_GE(c.point.z, -1.0001f);
            EXPECT_LE(c.point.z, 0.0001f);
        }
    }
}

// A tree over a single triangle has no node: the walk tests the triangle itself, for every
// shape that asks, through the node cache too.
TEST(MeshTreeOneTriangle, TheLoneTriangleIsWalked)
{
    CollisionMeshDesc desc = test_support::MakeTriangleMesh({P(0, 0, 0), P(0, 0, 4), P(4, 0, 0)}, {{0, 1, 2}});
    desc.form = kCollMeshTree;
    const LoadedMesh mesh(desc);
    ASSERT_NE(mesh.get(), nullptr);
    const CollSphere sphere = {P(1, 0.2f, 1), 0.5f};
    const AABox box = {P(0.5f, -0.2f, 0.5f), P(1.5f, 0.3f, 1.5f)};
    const CollCapsule capsule = {P(1, -0.2f, 1), 0.3f, 1};
    const CollSphere far = {P(1, 3, 1), 0.5f};
    const struct {
        const char* name;
        int32_t kind;
        const void* shape;
        int32_t count;
    } asks[] = {{"sphere", kCollKindSphere, &sphere, 1},
                {"box", kCollKindAABox, &box, 4},
                {"capsule", kCollKindCapsule, &capsule, 1},
                {"far_sphere", kCollKindSphere, &far, 0}};
    for (const auto& ask : asks) {
        ContactProbe probe;
        EXPECT_EQ(probe.Run(MeshCell(ask.kind), ask.shape, mesh.get(), nullptr, kAllContactFields, 4), ask.count)
            << ask.name;
        if (ask.count > 0) {
            EXPECT_EQ(probe[0].triangleB, 0) << ask.name;
            EXPECT_TRUE(NearXYZ(probe[0].normal, P(0, 1, 0), 1e-5f)) << ask.name;
        }
    }
    // Through a node cache built for a box about the triangle.
    CollMeshNodeCache cache{};
    const AABox around = {P(-1, -1, -1), P(5, 1, 5)};
    collMeshBuildNodeCache(mesh.get(), around, &cache, 0);
    ContactProbe cached;
    EXPECT_EQ(collTestSphereMesh(&sphere, mesh.get(), nullptr, kAllContactFields, cached.array(), 4, &cache), 1);
}

// The box and capsule rows against a mesh, the mesh row against them, asked on two threads at
// once, give the answers of one thread: the written fields of every contact compare equal.
struct MeshAnswer {
    int32_t count;
    float fraction, depth, point[3], normal[3];
    uint16_t triangle;
    bool operator==(const MeshAnswer&) const = default;
};

struct MeshQuestion {
    int32_t kindA, kindB;
    const void* a;
    const void* b;
    bool swept;
};

void AskMesh(const std::vector<MeshQuestion>& questions, std::vector<MeshAnswer>* answers)
{
    answers->clear();
    const Vector3 step = D(0.3f, -0.8f, 0.2f);
    for (const MeshQuestion& q : questions) {
        CollContact contacts[4];
        const int32_t n = CollidePair(q.kindA, q.a, q.kindB, q.b, q.swept ? &step : nullptr, kAllContactFields,
                                      contacts, 4, nullptr);
        answers->push_back({n, 0, 0, {0, 0, 0}, {0, 0, 0}, 0});
        for (int32_t i = 0; i < n; ++i) {
            const CollContact& c = contacts[i];
            answers->push_back({n, c.fraction, c.depth, {c.point.x, c.point.y, c.point.z},
                                {c.normal.x, c.normal.y, c.normal.z},
                                q.kindA == kCollKindMesh ? c.triangleA : c.triangleB});
        }
    }
}

TEST(BoxCapsuleMeshThreads, TwoThreadsGetTheSingleThreadedAnswers)
{
    const CollisionMeshDesc desc = BoxCapsuleArena(kCollMeshTree);
    const LoadedMesh mesh(desc);
    ASSERT_NE(mesh.get(), nullptr);
    CollisionMeshDesc cubeDesc = test_support::MakeTriangleMesh(
        {P(10, 2, 10), P(12, 2, 10), P(10, 2, 12), P(11, -30, 11)}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}});
    cubeDesc.form = kCollMeshGrid;
    const LoadedMesh spike(cubeDesc);
    ASSERT_NE(spike.get(), nullptr);
    std::mt19937 random(404);
    std::vector<ShapeRecord> shapes;
    std::vector<MeshQuestion> questions;
    shapes.reserve(200);
    for (int i = 0; i < 40; ++i)
        for (int32_t kind : kKinds) {
            const Vector3& v = desc.vertices[random() % desc.vertices.size()];
            shapes.push_back(ShapeAt(kind, P(v.x, v.y + Uniform(random, -1, 1), v.z), random));
            questions.push_back({kind, kCollKindMesh, shapes.back().data(), mesh.get(), i % 2 == 0});
            questions.push_back({kCollKindMesh, kind, mesh.get(), shapes.back().data(), i % 2 == 1});
        }
    questions.push_back({kCollKindMesh, kCollKindMesh, spike.get(), mesh.get(), false});
    std::vector<MeshAnswer> expected;
    AskMesh(questions, &expected);
    int touching = 0;
    for (const MeshAnswer& a : expected)
        touching += a.count > 0;
    ASSERT_GT(touching, 60);
    const test_support::TwoThreadRun run = test_support::RunOnTwoThreads(
        [&] {
            std::vector<MeshAnswer> answers;
            AskMesh(questions, &answers);
            return answers == expected;
        },
        30, "Box Mesh Thread");
    ASSERT_TRUE(run.started && run.finished);
    EXPECT_EQ(run.mainMismatches, 0);
    EXPECT_EQ(run.secondMismatches, 0);
}

// Degenerate records of rows 5 to 16 (inside-out boxes, zero sizes, repeated corners, odd
// turns) against every kind a row holds, with maxima 0 to 4 between guard records: nothing is
// written outside the room and no written field of a counted contact is NaN.
TEST(BoxCapsuleMeshDegenerate, RowsFiveToSixteenStayInsideAndFinite)
{
    const LoadedMesh mesh(BoxCapsuleArena(kCollMeshTree));
    const LoadedMesh grid(BoxCapsuleArena(kCollMeshGrid));
    ASSERT_NE(mesh.get(), nullptr);
    test_support::RecordMaker maker(5150u);
    const int32_t partners[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16};
    int touching = 0;
    for (int32_t row = 5; row <= 16; ++row) {
        if (row == kCollKindCompound || row == kCollKindTriList || row == 13 || row == 14)
            continue;
        for (int32_t column : partners)
            for (int i = 0; i < 25; ++i) {
                const ShapeRecord a = maker.Make(row);
                const ShapeRecord b = maker.Make(column);
                const void* dataA = row == kCollKindMesh ? static_cast<const void*>(i % 2 ? mesh.get() : grid.get())
                                                         : a.data();
                const void* dataB = column == kCollKindMesh ? static_cast<const void*>(mesh.get()) : b.data();
                const int32_t maximum = maker.Below(5);
                const Vector3 d = D(maker.Value(), maker.Value(), maker.Value());
                ContactProbe probe;
                const int32_t n = CollidePair(row, dataA, column, dataB, maker.Below(2) ? &d : nullptr,
                                              kAllContactFields, probe.array(), maximum, nullptr);
                ASSERT_GE(n, 0);
                ASSERT_LE(n, maximum);
                EXPECT_TRUE(probe.UntouchedFrom(maximum)) << row << ", " << column << " pair " << i;
                for (int32_t k = 0; k < n; ++k) {
                    EXPECT_FALSE(std::isnan(probe[k].fraction) || std::isnan(probe[k].depth) ||
                                 std::isnan(probe[k].point.x) || std::isnan(probe[k].point.y) ||
                                 std::isnan(probe[k].point.z) || std::isnan(probe[k].normal.x) ||
                                 std::isnan(probe[k].normal.y) || std::isnan(probe[k].normal.z))
                        << row << ", " << column << " pair " << i;
                }
                touching += n > 0;
            }
    }
    EXPECT_GT(touching, 100);
}

} // namespace
