// Points and segments against collision meshes: a floor met in the grid and tree forms, a
// placed mesh answering in the world, the straight fall through the vertical query, parts of an
// actor-bound mesh filling the room and stopping, contacts in fraction or walk order, probes
// over a generated arena against every triangle tested alone, two threads at once, and the ray
// tests that cull.

#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_mesh.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/ray.h"
#include "engine/collision/triangle_tests.h"


#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/collision_meshes.h"
#include "support/collision_shapes.h"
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
using test_support::StackedParts;
using test_support::Triangle;
using test_support::TwoFloors;

struct FloorCase {
    const char* name;
    uint16_t form;
    bool segment;  // else a point at `start`
    Vector3 start, end;
    bool swept;
    Vector3 displacement;
    int count;
    Vector3 point, normal;
    float fraction;
};
void PrintTo(const FloorCase& c, std::ostream* os)
{
    *os << c.name;
}
class ProbeMeshFloor : public ::testing::TestWithParam<FloorCase> {};

TEST_P(ProbeMeshFloor, MeetsTheFloorWhereItsTriangleIs)
{
    const FloorCase& c = GetParam();
    const LoadedMesh mesh(Floor(c.form));
    ASSERT_NE(mesh.get(), nullptr);
    const CollPoint point = {c.start};
    const CollSegment segment = {c.start, c.end};
    const Vector3* d = c.swept ? &c.displacement : nullptr;
    const int row = c.segment ? kCollKindSegment : kCollKindPoint;
    // The cell of the table is the mesh test itself.
    const CollPairTest test = collPairTable().pair[row][kCollKindMesh];
    ASSERT_EQ(test, c.segment ? &collTestSegmentMesh : &collTestPointMesh);
    ContactProbe probe;
    ASSERT_EQ(probe.Run(test, c.segment ? static_cast<const void*>(&segment) : &point, mesh.get(), d,
                        kAllContactFields, 4),
              c.count);
    if (c.count == 0) {
        EXPECT_TRUE(probe.UntouchedFrom(0));
        return;
    }
    EXPECT_TRUE(NearXYZ(probe[0].point, c.point, 1e-5f));
    EXPECT_NEAR(probe[0].fraction, c.fraction, 1e-6f);
    if (c.segment) {
        // A segment's normal is the one its own triangle test gives (the floor triangle holding
        // the points with z > x).
        const CollTriangle floor = Triangle(P(0, 0, 0), P(0, 0, 4), P(4, 0, 4));
        ContactProbe alone;
        ASSERT_EQ(alone.Run(collTestSegmentTriangle, &segment, &floor, d, kAllContactFields, 4), 1);
        EXPECT_TRUE(NearXYZ(probe[0].normal, alone[0].normal, 1e-6f));
    } else {
        EXPECT_TRUE(NearXYZ(probe[0].normal, c.normal, 1e-6f));
    }
    EXPECT_EQ(probe[0].meshB, mesh.get());
    EXPECT_TRUE(probe.UntouchedFrom(c.count));
}

const FloorCase kFloorCases[] = {
    {"point_grid_falling_straight", kCollMeshGrid, false, P(1, 2, 3), {}, true, D(0, -4, 0), 1, P(1, 0, 3),
     P(0, 1, 0), 0.5f},
    {"point_tree_falling_straight", kCollMeshTree, false, P(1, 2, 3), {}, true, D(0, -4, 0), 1, P(1, 0, 3),
     P(0, 1, 0), 0.5f},
    {"point_grid_falling_at_a_slant", kCollMeshGrid, false, P(1, 2, 1), {}, true, D(2, -4, 1), 1, P(2, 0, 1.5f),
     P(0, 1, 0), 0.5f},
    {"point_tree_falling_at_a_slant", kCollMeshTree, false, P(1, 2, 1), {}, true, D(2, -4, 1), 1, P(2, 0, 1.5f),
     P(0, 1, 0), 0.5f},
    {"point_tree_rising_from_below", kCollMeshTree, false, P(3, -1, 1), {}, true, D(0.5f, 4, 0), 1,
     P(3.125f, 0, 1), P(0, -1, 0), 0.25f},
    {"point_tree_passing_beside", kCollMeshTree, false, P(5, 2, 1), {}, true, D(1, -4, 0), 0, {}, {}, 0},
    {"point_tree_falling_short", kCollMeshTree, false, P(1, 2, 1), {}, true, D(1, -1, 0), 0, {}, {}, 0},
    {"segment_grid_piercing", kCollMeshGrid, true, P(1, 2, 3), P(1, -2, 3), false, {}, 1, P(1, 0, 3), {}, 0},
    {"segment_tree_piercing", kCollMeshTree, true, P(1, 2, 3), P(1, -2, 3), false, {}, 1, P(1, 0, 3), {}, 0},
    {"segment_tree_slanted_piercing", kCollMeshTree, true, P(0.5f, 2, 2), P(1.5f, -2, 4), false, {}, 1,
     P(1, 0, 3), {}, 0},
    {"segment_tree_above", kCollMeshTree, true, P(1, 2, 3), P(1, 0.5f, 3), false, {}, 0, {}, {}, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, ProbeMeshFloor, ::testing::ValuesIn(kFloorCases),
                         test_support::CaseNameFrom(&FloorCase::name));

// A mesh placed by a half turn about x and a translation: its floor faces down at y = 5 over
// x in [10, 14], z in [-4, 0]. A straight rise meets it through the general walk, since the
// mesh turns; points and normals come back in the world.
TEST(ProbeMesh, PlacedMeshAnswersInTheWorld)
{
    CollisionMeshDesc desc = Floor(kCollMeshTree);
    desc.translation = {10, 5, 0, 1};
    desc.orientation = {1, 0, 0, 0};
    desc.flags = kCollMeshTranslated | kCollMeshRotated;
    const LoadedMesh mesh(desc);
    ASSERT_NE(mesh.get(), nullptr);
    const CollPoint point = {P(11, 3, -3)};
    const Vector3 up = D(0, 4, 0);
    ContactProbe rising;
    ASSERT_EQ(rising.Run(collTestPointMesh, &point, mesh.get(), &up, kAllContactFields, 2), 1);
    EXPECT_TRUE(NearXYZ(rising[0].point, P(11, 5, -3), 1e-5f));
    EXPECT_TRUE(NearXYZ(rising[0].normal, P(0, -1, 0), 1e-5f));
    EXPECT_NEAR(rising[0].fraction, 0.5f, 1e-6f);

    const CollSegment segment = {P(11, 3, -3), P(11, 7, -3)};
    ContactProbe pierced;
    ASSERT_EQ(pierced.Run(collTestSegmentMesh, &segment, mesh.get(), nullptr, kAllContactFields, 2), 1);
    EXPECT_TRUE(NearXYZ(pierced[0].point, P(11, 5, -3), 1e-5f));
    // The mesh triangle under the segment, placed in the world and tested alone.
    const CollTriangle placed = Triangle(P(10, 5, 0), P(10, 5, -4), P(14, 5, -4));
    ContactProbe alone;
    ASSERT_EQ(alone.Run(collTestSegmentTriangle, &segment, &placed, nullptr, kAllContactFields, 2), 1);
    EXPECT_TRUE(NearXYZ(pierced[0].normal, alone[0].normal, 1e-5f));

    // The same probes beside the placed floor (where the unplaced floor lies) miss it.
    const CollPoint beside = {P(1, 3, 1)};
    const CollSegment besideSegment = {P(1, -1, 1), P(1, 7, 1)};
    ContactProbe none;
    EXPECT_EQ(none.Run(collTestPointMesh, &beside, mesh.get(), &up, kAllContactFields, 2), 0);
    EXPECT_EQ(none.Run(collTestSegmentMesh, &besideSegment, mesh.get(), nullptr, kAllContactFields, 2), 0);
}

// With the fraction flag a point's contacts come earliest first.
TEST(ProbeMesh, PointContactsComeInFractionOrder)
{
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        const LoadedMesh mesh(TwoFloors(form));
        ASSERT_NE(mesh.get(), nullptr);
        const CollPoint point = {P(1, 3, 1)};
        const Vector3 d = D(1.2f, -6, 1.8f);
        ContactProbe probe;
        ASSERT_EQ(probe.Run(collTestPointMesh, &point, mesh.get(), &d, kAllContactFields, 4), 2) << form;
        EXPECT_NEAR(probe[0].fraction, 0.5f, 1e-6f) << form;
        EXPECT_NEAR(probe[1].fraction, 5.0f / 6, 1e-6f) << form;
        EXPECT_TRUE(NearXYZ(probe[0].point, P(1.6f, 0, 1.9f), 1e-5f)) << form;
        EXPECT_TRUE(NearXYZ(probe[1].point, P(2, -2, 2.5f), 1e-5f)) << form;
    }
}

// A straight fall over a mesh that does not turn, in place or translated, gets exactly the
// answers of the vertical query.
TEST(ProbeMesh, StraightFallIsTheVerticalQuery)
{
    std::mt19937 random(21);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    CollisionMeshDesc desc = test_support::MakeArena(10, 40, 4);
    int touched = 0;
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree})
        for (bool moved : {false, true}) {
            desc.form = form;
            if (form == kCollMeshGrid) {
                desc.cellCount[0] = desc.cellCount[2] = 5;
                desc.cellSize[0] = desc.cellSize[2] = 8;
            }
            desc.translation = moved ? P(-7, 3, 2) : P(0, 0, 0);
            desc.flags = moved ? kCollMeshTranslated : 0;
            const LoadedMesh mesh(desc);
            ASSERT_NE(mesh.get(), nullptr);
            for (int i = 0; i < 60; ++i) {
                const CollPoint point = {P(value(-5, 40), value(14, 26), value(-5, 40))};
                const float h = value(-20, 2);
                const Vector3 d = D(0, h, 0);
                CollContact viaMesh[4], vertical[4];
                std::memset(static_cast<void*>(viaMesh), 0, sizeof viaMesh);
                std::memset(static_cast<void*>(vertical), 0, sizeof vertical);
                const int32_t count = collTestPointMesh(&point, mesh.get(), &d, kAllContactFields, viaMesh, 4, nullptr);
                ASSERT_EQ(count, collTestPointMeshVertical(&point, mesh.get(), h, kAllContactFields, vertical, 4,
                                                           nullptr));
                for (int32_t k = 0; k < count; ++k) {
                    EXPECT_EQ(viaMesh[k].fraction, vertical[k].fraction);
                    EXPECT_TRUE(NearXYZ(viaMesh[k].point, vertical[k].point, 0));
                    EXPECT_TRUE(NearXYZ(viaMesh[k].normal, vertical[k].normal, 0));
                    EXPECT_EQ(viaMesh[k].triangleB, vertical[k].triangleB);
                }
                touched += count > 0;
            }
        }
    EXPECT_GT(touched, 60);
}

// A point falling through the stacked parts meets each, straight (through the vertical query)
// or at a slant, earliest first; with less room the walk stops once the room is full.
TEST(ProbeMeshParts, FallThroughEveryPartUntilTheRoomIsFull)
{
    const LoadedMesh mesh(StackedParts());
    ASSERT_NE(mesh.get(), nullptr);
    const CollPoint point = {P(0.25f, 1, 0.75f)};
    const struct {
        const char* name;
        Vector3 d;
        float fractions[3];
    } falls[] = {
        {"straight", D(0, -4, 0), {0.25f, 0.5f, 0.75f}},
        {"slanted", D(0.1f, -4, 0.1f), {0.25f, 0.5f, 0.75f}},
    };
    for (const auto& fall : falls)
        for (int32_t maximum : {2, 3, 4}) {
            ContactProbe probe;
            const int32_t count = probe.Run(collTestPointMesh, &point, mesh.get(), &fall.d, kAllContactFields, maximum);
            const int32_t expected = maximum < 3 ? maximum : 3;
            ASSERT_EQ(count, expected) << fall.name << maximum;
            for (int32_t i = 0; i < count; ++i) {
                EXPECT_NEAR(probe[i].fraction, fall.fractions[i], 1e-6f) << fall.name << maximum;
                EXPECT_NEAR(probe[i].point.y, -float(i), 1e-5f) << fall.name << maximum;
                EXPECT_TRUE(NearXYZ(probe[i].normal, P(0, 1, 0), 1e-6f)) << fall.name << maximum;
            }
            EXPECT_TRUE(probe.UntouchedFrom(count)) << fall.name << maximum;
        }
    // The vertical query itself walks the parts.
    ContactProbe vertical;
    EXPECT_EQ(collTestPointMeshVertical(&point, mesh.get(), -4, kAllContactFields, vertical.array(), 4, nullptr), 3);
    EXPECT_NEAR(vertical[2].point.y, -2, 1e-5f);
    // A segment through the stack meets every part.
    const CollSegment segment = {P(0.25f, 1, 0.75f), P(0.25f, -3, 0.75f)};
    ContactProbe pierced;
    EXPECT_EQ(pierced.Run(collTestSegmentMesh, &segment, mesh.get(), nullptr, kAllContactFields, 4), 3);
    EXPECT_TRUE(pierced.UntouchedFrom(3));
}

// The part walk stops at the part that fills the room: with room for one contact only the
// first part is asked, and the walk answers that it was stopped.
TEST(ProbeMeshParts, TheWalkStopsWhenTheRoomIsFull)
{
    const LoadedMesh mesh(StackedParts());
    ASSERT_NE(mesh.get(), nullptr);
    const CollPoint point = {P(0.25f, 1, 0.75f)};
    const Vector3 d = D(0.1f, -4, 0.1f);
    const CollSegment segment = {P(0.25f, 1, 0.75f), P(0.25f, -3, 0.75f)};
    const struct {
        const char* name;
        const void* shape;
        const Vector3* d;
        CollMeshPartCallback callback;
    } probes[] = {
        {"point", &point, &d, &collPointMeshChild},
        {"segment", &segment, nullptr, &collSegmentMeshChild},
    };
    for (const auto& p : probes)
        for (int32_t maximum : {1, 2, 3, 4}) {
            std::vector<CollContact> storage;
            CollMeshQuery query = test_support::MakeQuery({P(-1, -3, -1), P(2, 2, 2)}, kAllContactFields, &storage,
                                                          maximum, p.d);
            query.shape = p.shape;
            const int stopped = collMeshWalkActorNodes(mesh.get(), nullptr, p.callback, &query);
            EXPECT_EQ(query.count, maximum < 3 ? maximum : 3) << p.name << maximum;
            EXPECT_EQ(stopped, maximum <= 3 ? 1 : 0) << p.name << maximum;
        }
}

// A part placed 20 above the origin answers into the room after the contacts already gathered,
// in the world, and says when the room is full.
TEST(ProbeMeshParts, PartAnswersIntoTheFreeRoomInTheWorld)
{
    const LoadedMesh part(TwoFloors(kCollMeshTree));
    ASSERT_NE(part.get(), nullptr);
    Matrix44 placement = {};
    placement.m[0][0] = placement.m[1][1] = placement.m[2][2] = placement.m[3][3] = 1.0f;
    placement.m[3][0] = 5.0f;
    placement.m[3][1] = 20.0f;
    // Off the floors' diagonal edges, so that each floor gives one contact.
    const CollPoint point = {P(6, 23, 3)};
    const Vector3 d = D(1, -6, 0.5f);
    const CollSegment segment = {P(6, 23, 3), P(6, 17, 3)};
    for (bool isSegment : {false, true})
        for (int32_t maximum : {2, 4}) {
            std::vector<CollContact> contacts(static_cast<size_t>(maximum));
            contacts[0].depth = -7.0f;
            CollMeshQuery query = {};
            query.shape = isSegment ? static_cast<const void*>(&segment) : &point;
            query.displacement = isSegment ? nullptr : &d;
            query.flags = kAllContactFields;
            query.contacts = contacts.data();
            query.maximum = maximum;
            query.count = 1;
            const int full = isSegment ? collSegmentMeshChild(placement, part.get(), nullptr, &query)
                                       : collPointMeshChild(placement, part.get(), nullptr, &query);
            const int32_t added = maximum == 2 ? 1 : 2;
            EXPECT_EQ(query.count, 1 + added) << isSegment << maximum;
            EXPECT_EQ(full, query.count == maximum ? 1 : 0) << isSegment << maximum;
            EXPECT_EQ(contacts[0].depth, -7.0f) << isSegment << maximum;
            // The floors lie at 20 and 18 in the world; a moving point meets the upper one first.
            for (int32_t i = 1; i <= added; ++i) {
                const float y = contacts[size_t(i)].point.y;
                EXPECT_TRUE(std::fabs(y - 20.0f) < 1e-4f || std::fabs(y - 18.0f) < 1e-4f) << y;
                EXPECT_GE(contacts[size_t(i)].point.x, 5.0f) << isSegment << maximum;
            }
            if (!isSegment) {
                EXPECT_NEAR(contacts[1].point.y, 20.0f, 1e-4f) << maximum;
            }
        }
}

// Probes thrown over a generated arena meet the mesh exactly when one of its triangles alone
// meets them, a moving point first where the earliest of those does; in both index forms, so
// the tree's ray filter drops no node a path reaches.
struct Throw {
    Vector3 start, end, d;
};

std::vector<Throw> Throws(uint32_t seed, int count)
{
    std::mt19937 random(seed);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    std::vector<Throw> throws;
    for (int i = 0; i < count; ++i) {
        // The floor lies between heights 9 and 18.
        const Vector3 start = P(value(2, 38), value(10, 24), value(2, 38));
        const Vector3 end = P(start.x + value(-3, 3), start.y + value(-8, 2), start.z + value(-3, 3));
        throws.push_back({start, end, D(value(-4, 4), value(-12, 1), value(-4, 4))});
    }
    return throws;
}

// Whether any triangle alone meets the probe, and the earliest fraction.
float EarliestOverEveryTriangle(const CollisionMeshDesc& desc, CollPairTest test, const void* probe,
                                const Vector3* d, bool* any)
{
    *any = false;
    float earliest = 2.0f;
    for (const auto& stored : desc.triangles) {
        const CollTriangle t = Triangle(desc.vertices[stored.corner[0]], desc.vertices[stored.corner[1]],
                                        desc.vertices[stored.corner[2]]);
        CollContact contacts[8];
        const int32_t count = test(probe, &t, d, kCollPairFraction, contacts, 8, nullptr);
        for (int32_t i = 0; i < count; ++i)
            earliest = std::fmin(earliest, contacts[i].fraction);
        *any = *any || count > 0;
    }
    return earliest;
}

TEST(ProbeMeshArena, MeetsTheMeshWhereItsTrianglesAloneMeetIt)
{
    CollisionMeshDesc desc = test_support::MakeArena(12, 40, 7);
    int touched[3] = {0, 0, 0};
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        desc.form = form;
        if (form == kCollMeshGrid) {
            desc.cellCount[0] = desc.cellCount[2] = 6;
            desc.cellSize[0] = desc.cellSize[2] = 40.0f / 6;
        }
        const LoadedMesh mesh(desc);
        ASSERT_NE(mesh.get(), nullptr);
        for (const Throw& t : Throws(31, 150)) {
            const CollPoint point = {t.start};
            const CollSegment segment = {t.start, t.end};
            const struct {
                const char* name;
                CollPairTest meshTest, alone;
                const void* probe;
                const Vector3* d;
            } asks[] = {
                {"moving_point", &collTestPointMesh, &collTestPointTriangle, &point, &t.d},
                {"segment", &collTestSegmentMesh, &collTestSegmentTriangle, &segment, nullptr},
                {"moving_segment", &collTestSegmentMesh, &collTestSegmentTriangle, &segment, &t.d},
            };
            for (int a = 0; a < 3; ++a) {
                const auto& ask = asks[a];
                bool any = false;
                const float earliest = EarliestOverEveryTriangle(desc, ask.alone, ask.probe, ask.d, &any);
                CollContact contacts[8];
                const int32_t count =
                    ask.meshTest(ask.probe, mesh.get(), ask.d, kCollPairFraction, contacts, 8, nullptr);
                ASSERT_EQ(count > 0, any) << ask.name << " " << form;
                if (!any)
                    continue;
                ++touched[a];
                float first = 2.0f;
                for (int32_t i = 0; i < count; ++i)
                    first = std::fmin(first, contacts[i].fraction);
                EXPECT_NEAR(first, earliest, 1e-6f) << ask.name << " " << form;
                if (a == 0) {
                    EXPECT_EQ(contacts[0].fraction, first) << form;
                }
            }
        }
    }
    for (int a = 0; a < 3; ++a)
        EXPECT_GT(touched[a], 40) << a;

}

// A segment's contacts come back as the walk gathered them: the same records, in the same
// order, as walking the mesh with the segment's triangle test by hand. The arena is doubled, a
// copy 3 below the first, so that steep segments cross it more than once.
TEST(ProbeMeshArena, SegmentContactsStayInWalkOrder)
{
    CollisionMeshDesc desc = test_support::MakeArena(12, 40, 7);
    const size_t corners = desc.vertices.size(), triangles = desc.triangles.size();
    for (size_t i = 0; i < corners; ++i) {
        const Vector3 v = desc.vertices[i];
        desc.vertices.push_back(P(v.x, v.y - 3, v.z));
    }
    for (size_t i = 0; i < triangles; ++i) {
        auto t = desc.triangles[i];
        for (auto& corner : t.corner)
            corner = uint16_t(corner + corners);
        desc.triangles.push_back(t);
    }
    std::mt19937 random(41);
    auto value = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    int several = 0;
    for (uint16_t form : {kCollMeshGrid, kCollMeshTree}) {
        desc.form = form;
        if (form == kCollMeshGrid) {
            desc.cellCount[0] = desc.cellCount[2] = 6;
            desc.cellSize[0] = desc.cellSize[2] = 40.0f / 6;
        }
        const LoadedMesh mesh(desc);
        ASSERT_NE(mesh.get(), nullptr);
        for (int i = 0; i < 100; ++i) {
            const Vector3 start = P(value(3, 37), value(19, 24), value(3, 37));
            const CollSegment segment = {start, P(start.x + value(-3, 3), value(0, 5), start.z + value(-3, 3))};
            const uint32_t flags = kCollPairFraction | kCollPairPoint | kCollPairNormal;
            CollContact viaMesh[8];
            const int32_t count = collTestSegmentMesh(&segment, mesh.get(), nullptr, flags, viaMesh, 8, nullptr);
            AABox box;
            collSegmentSweptBounds(&segment, &box, nullptr);
            std::vector<CollContact> storage;
            CollMeshQuery query = test_support::MakeQuery(box, flags, &storage, 8);
            query.shape = &segment;
            if (form == kCollMeshGrid)
                collMeshWalkGrid(mesh.get(), &collTestSegmentTriangle, &query);
            else
                collMeshWalkTree(mesh.get(), nullptr, &collTestSegmentTriangle, &query);
            ASSERT_EQ(count, query.count) << form;
            for (int32_t k = 0; k < count; ++k) {
                EXPECT_EQ(viaMesh[k].triangleB, storage[size_t(k)].triangleB) << form << k;
                EXPECT_TRUE(NearXYZ(viaMesh[k].point, storage[size_t(k)].point, 0)) << form << k;
            }
            several += count > 1;
        }
    }
    EXPECT_GT(several, 100);
}

// Two threads asking the same point and segment questions of one mesh at once, each with its
// own contact arrays, get the answers of one thread alone.
struct ProbeAnswer {
    int32_t count;
    float fraction, point[3], normal[3];
    uint16_t triangle;
    bool operator==(const ProbeAnswer&) const = default;
};

void AskThrows(const CollMesh* mesh, const std::vector<Throw>& throws, std::vector<ProbeAnswer>* answers)
{
    answers->clear();
    const uint32_t flags = kCollPairFraction | kCollPairPoint | kCollPairNormal;
    for (const Throw& t : throws) {
        const CollPoint point = {t.start};
        const CollSegment segment = {t.start, t.end};
        const Vector3 straight = D(0, t.d.y, 0);
        CollContact contacts[3][4];
        const int32_t counts[3] = {
            collTestPointMesh(&point, mesh, &t.d, flags, contacts[0], 4, nullptr),
            collTestPointMesh(&point, mesh, &straight, flags, contacts[1], 4, nullptr),
            collTestSegmentMesh(&segment, mesh, nullptr, flags, contacts[2], 4, nullptr),
        };
        for (int k = 0; k < 3; ++k) {
            answers->push_back({counts[k], 0, {0, 0, 0}, {0, 0, 0}, 0});
            for (int32_t i = 0; i < counts[k]; ++i) {
                const CollContact& c = contacts[k][i];
                answers->push_back({counts[k], c.fraction, {c.point.x, c.point.y, c.point.z},
                                    {c.normal.x, c.normal.y, c.normal.z}, c.triangleB});
            }
        }
    }
}

TEST(ProbeMeshThreads, TwoThreadsGetTheSingleThreadedAnswers)
{
    CollisionMeshDesc desc = test_support::MakeArena(10, 40, 7);
    desc.form = kCollMeshTree;
    const LoadedMesh mesh(desc);
    ASSERT_NE(mesh.get(), nullptr);
    const std::vector<Throw> throws = Throws(43, 60);
    std::vector<ProbeAnswer> expected;
    AskThrows(mesh.get(), throws, &expected);
    int touching = 0;
    for (const ProbeAnswer& a : expected)
        touching += a.count > 0;
    ASSERT_GT(touching, 20);
    const test_support::TwoThreadRun run = test_support::RunOnTwoThreads(
        [&] {
            std::vector<ProbeAnswer> answers;
            AskThrows(mesh.get(), throws, &answers);
            return answers == expected;
        },
        20, "Probe Mesh Thread");
    ASSERT_TRUE(run.started && run.finished);
    EXPECT_EQ(run.mainMismatches, 0);
    EXPECT_EQ(run.secondMismatches, 0);
}

// The node filter of a moving point keeps the boxes its path reaches, always the one it starts
// in, and skips the others; a point standing still skips nothing.
struct FilterCase {
    const char* name;
    Vector3 point;
    bool moving;
    Vector3 d;
    int skip;
};
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}
class RayBoxFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(RayBoxFilter, SkipsTheBoxesThePathMisses)
{
    const FilterCase& c = GetParam();
    const AABox box = {P(0, 0, 0), P(2, 2, 2)};
    const CollPoint point = {c.point};
    CollMeshQuery query = {};
    query.shape = &point;
    query.displacement = c.moving ? &c.d : nullptr;
    EXPECT_EQ(collRayBoxFilter(box, &query), c.skip);
}

const FilterCase kFilterCases[] = {
    {"path_through", P(-1, 1, 1), true, D(4, 0.5f, 0), 0},
    {"path_ending_short", P(-1, 1, 1), true, D(0.5f, 0, 0.2f), 1},
    {"path_passing_above", P(-1, 3, 1), true, D(4, 0.5f, 0), 1},
    {"starting_inside_moving_away", P(1, 1, 1), true, D(5, 6, 7), 0},
    {"parallel_to_two_axes_beside", P(3, 1, 1), true, D(0, -4, 0), 1},
    {"parallel_to_two_axes_over_it", P(1, 3, 1), true, D(0, -4, 0), 0},
    {"standing_still_far_off", P(9, 9, 9), false, {}, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, RayBoxFilter, ::testing::ValuesIn(kFilterCases),
                         test_support::CaseNameFrom(&FilterCase::name));

// The ray against a sphere: an origin inside passes whatever the direction; a sphere behind
// the origin or off the line fails; one beyond the ray's end passes only when the end lies in
// it.
struct NearSphereCase {
    const char* name;
    Vector3 origin, displacement, centre;
    float radius;
    bool near;
};
void PrintTo(const NearSphereCase& c, std::ostream* os)
{
    *os << c.name;
}
class RayNearSphere : public ::testing::TestWithParam<NearSphereCase> {};

TEST_P(RayNearSphere, AgreesWithTheSphere)
{
    const NearSphereCase& c = GetParam();
    CollRay ray;
    collRayFromDisplacement(&ray, c.origin, c.displacement);
    EXPECT_EQ(collRayNearSphere(ray, c.centre, c.radius * c.radius), c.near);
}

const NearSphereCase kNearSphereCases[] = {
    {"origin_inside_pointing_away", P(0.5f, 0, 0), D(10, 0, 0), P(0, 0, 0), 1, true},
    {"ahead_on_the_line", P(-5, 0, 0), D(10, 0, 0), P(0, 0, 0), 1, true},
    {"ahead_grazing_within", P(-5, 0.9f, 0), D(10, 0, 0), P(0, 0, 0), 1, true},
    {"ahead_off_the_line", P(-5, 1.1f, 0), D(10, 0, 0), P(0, 0, 0), 1, false},
    {"behind_the_origin", P(5, 0, 0), D(10, 0, 0), P(0, 0, 0), 1, false},
    {"ending_inside_short_of_the_centre", P(-5, 0, 0), D(4.5f, 0, 0), P(0, 0, 0), 1, true},
    {"ending_short_of_the_sphere", P(-5, 0, 0), D(3.5f, 0, 0), P(0, 0, 0), 1, false},
    // The end (-1.5, 0.6, 0) lies 1.616 from the centre: outside, though the line passes within.
    {"ending_short_beside_the_line", P(-5, 0.6f, 0), D(3.5f, 0, 0), P(0, 0, 0), 1, false},
    // The end (-0.4, 0.6, 0) lies 0.72 from the centre: inside.
    {"ending_inside_beside_the_line", P(-5, 0.6f, 0), D(4.6f, 0, 0), P(0, 0, 0), 1, true},
    {"diagonal_ahead", P(-3, -3, -3), D(6, 6, 6), P(1, 1, 1.5f), 1, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, RayNearSphere, ::testing::ValuesIn(kNearSphereCases),
                         test_support::CaseNameFrom(&NearSphereCase::name));

} // namespace
