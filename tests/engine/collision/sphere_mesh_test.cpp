// Spheres against collision meshes: floors in the grid and tree forms, a mesh in a local frame,
// one-sided triangles and the large-sphere rule, contacts in fraction order, swept spheres over
// a generated arena against every triangle tested alone, two threads at once, and the ray test
// that culls the tree's nodes.

#include "engine/collision/pair_table.h"
#include "engine/collision/ray.h"
#include "engine/collision/sphere_tests.h"


#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/collision_meshes.h"
#include "support/contact_probe.h"
#include "support/mesh_queries.h"
#include "support/two_threads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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
using test_support::TwoFloors;

struct MeshCase {
    const char* name;
    uint16_t form;
    CollSphere sphere;
    bool swept;
    Vector3 displacement;
    Vector3 point, normal;
    float fraction, depth;
};
void PrintTo(const MeshCase& c, std::ostream* os)
{
    *os << c.name;
}
class SphereMeshFloor : public ::testing::TestWithParam<MeshCase> {};

TEST_P(SphereMeshFloor, GivesTheFaceContact)
{
    const MeshCase& c = GetParam();
    const LoadedMesh mesh(Floor(c.form, 0));
    ASSERT_NE(mesh.get(), nullptr);
    ContactProbe probe;
    const int32_t count =
        probe.Run(collTestSphereMesh, &c.sphere, mesh.get(), c.swept ? &c.displacement : nullptr, kAllContactFields, 4);
    ASSERT_EQ(count, 1);
    EXPECT_TRUE(NearXYZ(probe[0].point, c.point, 1e-5f));
    EXPECT_TRUE(NearXYZ(probe[0].normal, c.normal, 1e-5f));
    EXPECT_NEAR(probe[0].fraction, c.fraction, 1e-5f);
    EXPECT_NEAR(probe[0].depth, c.depth, 1e-5f);
    EXPECT_EQ(probe[0].featureB, kCollFeatureFace);
    EXPECT_EQ(probe[0].meshB, mesh.get());
    EXPECT_TRUE(probe.UntouchedFrom(4));
}

const MeshCase kSphereFloorCases[] = {
    {"grid_resting", kCollMeshGrid, {P(1, 0.3f, 3), 0.5f}, false, {}, P(1, 0, 3), P(0, 1, 0), 0, 0.2f},
    {"tree_resting", kCollMeshTree, {P(1, 0.3f, 3), 0.5f}, false, {}, P(1, 0, 3), P(0, 1, 0), 0, 0.2f},
    {"grid_falling", kCollMeshGrid, {P(3, 2, 1), 0.5f}, true, D(0, -3, 0), P(3, 0, 1), P(0, 1, 0), 0.5f, 0},
    {"tree_falling", kCollMeshTree, {P(3, 2, 1), 0.5f}, true, D(0, -3, 0), P(3, 0, 1), P(0, 1, 0), 0.5f, 0},
    {"tree_falling_at_a_slant", kCollMeshTree, {P(3.5f, 4.5f, 0.5f), 0.5f}, true, D(-1, -8, 0.5f), P(3, 0, 0.75f),
     P(0, 1, 0), 0.5f, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, SphereMeshFloor, ::testing::ValuesIn(kSphereFloorCases),
                         test_support::CaseNameFrom(&MeshCase::name));

// A mesh placed by a half turn about x and a translation: its floor faces down at y = 5 over
// x in [10, 14], z in [-4, 0]. Points and normals come back in the world.
TEST(SphereMesh, LocalFrameAnswersInTheWorld)
{
    CollisionMeshDesc desc = Floor(kCollMeshTree, 0);
    desc.translation = {10, 5, 0, 1};
    desc.orientation = {1, 0, 0, 0};
    desc.flags = kCollMeshTranslated | kCollMeshRotated;
    const LoadedMesh mesh(desc);
    ASSERT_NE(mesh.get(), nullptr);
    const CollSphere sphere = {P(11, 3, -3), 0.5f};
    const Vector3 d = D(0, 2, 0);
    ContactProbe probe;
    ASSERT_EQ(probe.Run(collTestSphereMesh, &sphere, mesh.get(), &d, kAllContactFields, 2), 1);
    EXPECT_TRUE(NearXYZ(probe[0].point, P(11, 5, -3), 1e-5f));
    EXPECT_TRUE(NearXYZ(probe[0].normal, P(0, -1, 0), 1e-5f));
    EXPECT_NEAR(probe[0].fraction, 0.75f, 1e-5f);
    // The same sphere beside the placed floor misses it.
    const CollSphere beside = {P(11, 3, 1), 0.5f};
    ContactProbe none;
    EXPECT_EQ(none.Run(collTestSphereMesh, &beside, mesh.get(), &d, kAllContactFields, 2), 0);
}

// One-sided triangles keep their normal for a small sphere behind them; a sphere of radius 25
// or more meets them as two-sided.
TEST(SphereMesh, LargeSpheresMeetOneSidedTrianglesFromEitherSide)
{
    const LoadedMesh mesh(Floor(kCollMeshTree, 0, 0x80));
    ASSERT_NE(mesh.get(), nullptr);
    const struct {
        const char* name;
        CollSphere sphere;
        Vector3 normal;
        float depth;
    } cases[] = {
        {"small", {P(1, -0.3f, 3), 0.5f}, P(0, 1, 0), 0.8f},
        {"large", {P(1, -29.7f, 3), 30.0f}, P(0, -1, 0), 0.3f},
    };
    for (const auto& c : cases) {
        ContactProbe probe;
        const int32_t count = probe.Run(collTestSphereMesh, &c.sphere, mesh.get(), nullptr, kAllContactFields, 4);
        int faces = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (probe[i].featureB != kCollFeatureFace)
                continue;
            ++faces;
            EXPECT_TRUE(NearXYZ(probe[i].normal, c.normal, 1e-5f)) << c.name;
            EXPECT_NEAR(probe[i].depth, c.depth, 1e-4f) << c.name;
        }
        EXPECT_EQ(faces, 1) << c.name;
    }
}

// With the fraction flag the contacts of a sphere falling through two floors come earliest
// first, whatever order the walk met them in.
TEST(SphereMesh, FractionFlagOrdersTheContacts)
{
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        const LoadedMesh mesh(TwoFloors(form));
        ASSERT_NE(mesh.get(), nullptr);
        const CollSphere sphere = {P(1, 3, 3), 0.5f};
        const Vector3 d = D(0, -6, 0);
        ContactProbe probe;
        const int32_t count = probe.Run(collTestSphereMesh, &sphere, mesh.get(), &d,
                                        kCollPairFraction | kCollPairPoint | kCollPairNormal, 4);
        ASSERT_EQ(count, 2) << form;
        EXPECT_NEAR(probe[0].fraction, 2.5f / 6, 1e-5f) << form;
        EXPECT_NEAR(probe[1].fraction, 4.5f / 6, 1e-5f) << form;
        EXPECT_NEAR(probe[0].point.y, 0, 1e-5f) << form;
        EXPECT_NEAR(probe[1].point.y, -2, 1e-5f) << form;
    }
}

// The earliest contact of a swept sphere over a generated arena is the earliest of the sphere
// against every triangle alone, with the node filter, the grid and the node cache alike.
struct ArenaSweep {
    CollSphere sphere;
    Vector3 d;
};

std::vector<ArenaSweep> ArenaSweeps(uint32_t seed, int count)
{
    std::mt19937 random(seed);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    std::vector<ArenaSweep> sweeps;
    for (int i = 0; i < count; ++i) {
        // The floor lies between heights 9 and 18.
        const CollSphere sphere = {P(value(2, 38), value(14, 24), value(2, 38)), value(0.3f, 1.2f)};
        sweeps.push_back({sphere, D(value(-3, 3), value(-12, 1), value(-3, 3))});
    }
    return sweeps;
}

float SphereEarliestOverEveryTriangle(const CollisionMeshDesc& desc, const ArenaSweep& s, bool* any)
{
    *any = false;
    float earliest = 2.0f;
    for (const auto& t : desc.triangles) {
        CollTriangle tri = {{desc.vertices[t.corner[0]], desc.vertices[t.corner[1]], desc.vertices[t.corner[2]]},
                            {}};
        const Vector3& a = tri.vertex[0];
        const Vector3& b = tri.vertex[1];
        const Vector3& c = tri.vertex[2];
        const Vector3 e1 = {b.x - a.x, b.y - a.y, b.z - a.z, 0};
        const Vector3 e2 = {c.x - b.x, c.y - b.y, c.z - b.z, 0};
        Vector3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x, 0};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        tri.normal = {n.x / length, n.y / length, n.z / length, 1};
        CollContact contact;
        if (collTestSphereTriangle(&s.sphere, &tri, &s.d, kCollPairFraction, &contact, 1, nullptr) > 0) {
            *any = true;
            earliest = std::fmin(earliest, contact.fraction);
        }
    }
    return earliest;
}

TEST(SphereMeshArena, EarliestContactIsTheEarliestOfEveryTriangle)
{
    CollisionMeshDesc desc = test_support::MakeArena(12, 40, 7);
    int touched = 0;
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        desc.form = form;
        if (form == kCollMeshGrid) {
            desc.cellCount[0] = desc.cellCount[2] = 6;
            desc.cellSize[0] = desc.cellSize[2] = 40.0f / 6;
        }
        const LoadedMesh mesh(desc);
        ASSERT_NE(mesh.get(), nullptr);
        CollMeshNodeCache cache{};
        for (const ArenaSweep& s : ArenaSweeps(5, 150)) {
            bool any = false;
            const float earliest = SphereEarliestOverEveryTriangle(desc, s, &any);
            CollMeshNodeCache* useCache = nullptr;
            if (form == kCollMeshTree) {
                AABox box;
                collSphereSweptBounds(&s.sphere, &box, &s.d);
                const AABox room = {{box.min.x - 2, box.min.y - 2, box.min.z - 2, 1},
                                    {box.max.x + 2, box.max.y + 2, box.max.z + 2, 1}};
                collMeshBuildNodeCache(mesh.get(), room, &cache, 1);
                useCache = &cache;
            }
            CollContact contacts[4];
            const int32_t count = collTestSphereMesh(&s.sphere, mesh.get(), &s.d, kCollPairFraction | kCollPairNormal,
                                                     contacts, 4, useCache);
            ASSERT_EQ(count > 0, any) << form;
            if (any) {
                EXPECT_NEAR(contacts[0].fraction, earliest, 1e-6f) << form;
                ++touched;
            }
        }
    }
    EXPECT_GT(touched, 60);
}

// Two threads asking the same sphere questions of one mesh at once, each with its own contact
// arrays and node cache, get the answers of one thread alone.
// The fields a contact of the sphere query answers with; the mesh walk copies whole records,
// whose other fields hold whatever its scratch held.
struct SphereAnswer {
    int32_t count;
    float fraction, depth;
    float point[3], normal[3];
    uint16_t triangle, feature;
    bool operator==(const SphereAnswer&) const = default;
};

void AskSweeps(const CollMesh* mesh, const std::vector<ArenaSweep>& sweeps, std::vector<SphereAnswer>* answers)
{
    answers->clear();
    CollMeshNodeCache cache{};
    for (const ArenaSweep& s : sweeps) {
        AABox box;
        collSphereSweptBounds(&s.sphere, &box, &s.d);
        collMeshBuildNodeCache(mesh, box, &cache, 1);
        CollContact contacts[2];
        const int32_t count = collTestSphereMesh(&s.sphere, mesh, &s.d, kAllContactFields, contacts, 2, &cache);
        for (int32_t i = 0; i < count; ++i) {
            const CollContact& c = contacts[i];
            answers->push_back({count, c.fraction, c.depth, {c.point.x, c.point.y, c.point.z},
                                {c.normal.x, c.normal.y, c.normal.z}, c.triangleB, c.featureB});
        }
        if (count == 0)
            answers->push_back({0, 0, 0, {0, 0, 0}, {0, 0, 0}, 0, 0});
    }
}

TEST(SphereMeshThreads, TwoThreadsGetTheSingleThreadedAnswers)
{
    CollisionMeshDesc desc = test_support::MakeArena(10, 40, 3);
    desc.form = kCollMeshTree;
    const LoadedMesh mesh(desc);
    ASSERT_NE(mesh.get(), nullptr);
    const std::vector<ArenaSweep> sweeps = ArenaSweeps(9, 60);
    std::vector<SphereAnswer> expected;
    AskSweeps(mesh.get(), sweeps, &expected);
    int touching = 0;
    for (const SphereAnswer& a : expected)
        touching += a.count > 0;
    ASSERT_GT(touching, 10);
    const test_support::TwoThreadRun run = test_support::RunOnTwoThreads(
        [&] {
            std::vector<SphereAnswer> answers;
            AskSweeps(mesh.get(), sweeps, &answers);
            return answers == expected;
        },
        20, "Sphere Mesh Thread");
    ASSERT_TRUE(run.started && run.finished);
    EXPECT_EQ(run.mainMismatches, 0);
    EXPECT_EQ(run.secondMismatches, 0);
}

// The ray against boxes: strict bounds overlap, an origin strictly inside, the slab test over
// the axes the ray moves along.
struct RayCase {
    const char* name;
    Vector3 origin, displacement;
    bool overlaps;
};
void PrintTo(const RayCase& c, std::ostream* os)
{
    *os << c.name;
}
class RayOverlapsBox : public ::testing::TestWithParam<RayCase> {};

TEST_P(RayOverlapsBox, AgreesWithTheBox)
{
    const RayCase& c = GetParam();
    const AABox box = {P(0, 0, 0), P(2, 2, 2)};
    CollRay ray;
    std::memset(ray.queryWords, 0x5A, sizeof ray.queryWords);
    collRayFromDisplacement(&ray, c.origin, c.displacement);
    EXPECT_EQ(collRayOverlapsBox(ray, box), c.overlaps);
    for (uint32_t word : ray.queryWords)
        EXPECT_EQ(word, 0x5A5A5A5Au);
}

const RayCase kRayCases[] = {
    {"through_the_middle", P(-1, 1, 1), D(4, 0, 0), true},
    {"ending_inside", P(-1, 1, 1), D(1.5f, 0, 0), true},
    {"ending_short", P(-1, 1, 1), D(0.9f, 0, 0), false},
    {"pointing_away", P(-1, 1, 1), D(-4, 0, 0), false},
    {"origin_inside_pointing_away", P(1, 1, 1), D(5, 5, 5), true},
    {"diagonal_through", P(-1, -1, -1), D(4, 4, 4), true},
    {"diagonal_past_a_corner", P(-1, 1.5f, 1), D(2, 2, 0), false},
    {"diagonal_clipping_a_corner", P(-1, 0.5f, 1), D(2, 2, 0), true},
    {"parallel_beside_the_box", P(-1, 3, 1), D(4, 0, 0), false},
    {"touching_a_face_only", P(-1, 2, 1), D(4, 0, 0), false},
    {"straight_down_onto_it", P(1, 5, 1), D(0, -4, 0), true},
};
INSTANTIATE_TEST_SUITE_P(Cases, RayOverlapsBox, ::testing::ValuesIn(kRayCases),
                         test_support::CaseNameFrom(&RayCase::name));

TEST(CollSortComponents, SmallerToTheMinimumPerAxis)
{
    Vector3 lo, hi;
    collSortComponents(&lo, &hi, P(3, -1, 2), P(1, 4, 2));
    EXPECT_TRUE(NearXYZ(lo, P(1, -1, 2), 0));
    EXPECT_TRUE(NearXYZ(hi, P(3, 4, 2), 0));
}

// The node filter keeps every node a sphere's centre path comes within the radius of, and
// skips one it passes by farther off.
TEST(SweptSphereNodeFilter, GrowsTheNodeByTheRadius)
{
    const CollSphere sphere = {P(-3, 2.4f, 1), 0.5f};
    const Vector3 d = D(6, 0, 0);
    CollMeshQuery query = {};
    query.shape = &sphere;
    query.displacement = &d;
    const AABox near = {P(0, 0, 0), P(2, 2, 2)};
    const AABox far = {P(0, -2, 0), P(2, 1.8f, 2)};
    EXPECT_EQ(collSweptSphereNodeFilter(near, &query), 0);
    EXPECT_EQ(collSweptSphereNodeFilter(far, &query), 1);
}

} // namespace
