#include "engine/collision/mesh.h"

#include "platform/kernel/base/frame_state.h"

#include "support/collision_mesh_writer.h"
#include "support/collision_shapes.h"
#include "support/mesh_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using test_support::Box;
using test_support::CollisionMeshDesc;
using test_support::LoadedMesh;
using test_support::MakeArena;
using test_support::MakeQuery;
using test_support::TriangleLog;
using test_support::TrianglesOverlapping;

CollisionMeshDesc Arena(uint32_t flags = 0, Vector3 translation = {0, 0, 0, 1})
{
    CollisionMeshDesc d = MakeArena(32, 1280.0f, 5);
    d.form = kCollMeshTree;
    d.flags = flags;
    d.translation = translation;
    return d;
}

// A player-sized box standing at (x, z).
AABox Player(float x, float z)
{
    return Box(x, -20.0f, z, x + 30.0f, 40.0f, z + 30.0f);
}

bool WithinCache(const AABox& box, const CollMeshNodeCache& cache)
{
    return box.min.x >= cache.boxMin.x && box.min.y >= cache.boxMin.y && box.min.z >= cache.boxMin.z &&
           box.max.x <= cache.boxMax.x && box.max.y <= cache.boxMax.y && box.max.z <= cache.boxMax.z;
}

std::vector<int> Visit(const CollisionMeshDesc& d, const CollMesh* mesh, const AABox& box, CollMeshNodeCache* cache)
{
    TriangleLog log(d);
    std::vector<CollContact> contacts;
    CollMeshQuery q = MakeQuery(box, kCollPairFraction, &contacts, 4, nullptr, cache);
    collMeshWalkTree(mesh, nullptr, &TriangleLog::Test, &q);
    std::vector<int> out = log.Triangles();
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CollMeshNodeCache, HoldsEveryTriangleThatABoxInsideTheCacheBoxCanTouch)
{
    const CollisionMeshDesc d = Arena();
    const LoadedMesh mesh(d);
    ASSERT_NE(mesh.get(), nullptr);
    std::mt19937 random(21);
    std::uniform_real_distribution<float> along(0.0f, 1250.0f);
    std::uniform_real_distribution<float> step(-25.0f, 25.0f);
    for (int trial = 0; trial < 12; ++trial) {
        CollMeshNodeCache cache{};
        const AABox start = Player(along(random), along(random));
        SCOPED_TRACE(::testing::Message() << "start " << start.min.x << ", " << start.min.z);
        const int32_t count = collMeshBuildNodeCache(mesh.get(), start, &cache, 0);
        EXPECT_EQ(count, cache.count);
        EXPECT_GE(count, 1);
        EXPECT_LE(count, kCollCacheEntries);
        EXPECT_EQ(cache.mesh, mesh.get());
        EXPECT_TRUE(WithinCache(start, cache));
        // Boxes moved a little but still inside the cache box miss nothing through the cache.
        for (int move = 0; move < 20; ++move) {
            const float dx = step(random), dz = step(random);
            const AABox moved = Player(start.min.x + dx, start.min.z + dz);
            if (!WithinCache(moved, cache))
                continue;
            const std::vector<int> seen = Visit(d, mesh.get(), moved, &cache);
            for (int must : TrianglesOverlapping(d, moved))
                EXPECT_TRUE(std::binary_search(seen.begin(), seen.end(), must)) << "missed triangle " << must;
        }
    }
}

TEST(CollMeshNodeCache, StampsTheFrameOfItsLastRefinement)
{
    const LoadedMesh mesh(Arena());
    ASSERT_NE(mesh.get(), nullptr);
    CollMeshNodeCache cache{};
    // Frames are stepped in pairs: other code reads the counter's parity, and this test leaves
    // it as it found it.
    const uint32_t start = bkGetFrameCounter();
    bkAdvanceFrameCounter();
    bkAdvanceFrameCounter();
    collMeshBuildNodeCache(mesh.get(), Player(100, 100), &cache, 0);
    EXPECT_EQ(cache.frame, start + 2);
    bkAdvanceFrameCounter();
    bkAdvanceFrameCounter();
    collMeshBuildNodeCache(mesh.get(), Player(101, 100), &cache, 0);
    EXPECT_EQ(cache.frame, start + 4);
}

TEST(CollMeshNodeCache, KeepsItsEntriesWhileTheBoxStaysInsideAndRestartsOtherwise)
{
    const LoadedMesh mesh(Arena());
    const LoadedMesh other(Arena());
    ASSERT_NE(mesh.get(), nullptr);
    ASSERT_NE(other.get(), nullptr);
    struct {
        const char* name;
        const CollMesh* mesh;
        AABox box;
        bool kept;
    } cases[] = {
        {"same box", mesh.get(), Player(600, 600), true},
        {"box outside the cache box", mesh.get(), Player(50, 1200), false},
        {"another mesh", other.get(), Player(600, 600), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollMeshNodeCache cache{};
        collMeshBuildNodeCache(mesh.get(), Player(600, 600), &cache, 0);
        ASSERT_GE(cache.count, 1);
        // Marks that only the entries themselves carry: a restart replaces them from node 1.
        for (int32_t i = 0; i < cache.count; ++i)
            cache.entries[i].depth = uint8_t(cache.entries[i].depth + 100);
        collMeshBuildNodeCache(c.mesh, c.box, &cache, 0);
        for (int32_t i = 0; i < cache.count; ++i)
            EXPECT_EQ(cache.entries[i].depth >= 100, c.kept) << "entry " << i;
        EXPECT_EQ(cache.mesh, c.mesh);
    }
}

TEST(CollMeshNodeCache, TheLeafParentFlagStopsAboveTheLeaves)
{
    const LoadedMesh mesh(Arena());
    ASSERT_NE(mesh.get(), nullptr);
    for (int leafParents : {0, 1}) {
        SCOPED_TRACE(leafParents);
        CollMeshNodeCache cache{};
        // A box over a single quad of the floor.
        collMeshBuildNodeCache(mesh.get(), Box(405, -30, 405, 410, 30, 410), &cache, leafParents);
        bool leaves = false;
        for (int32_t i = 0; i < cache.count; ++i) {
            const auto& e = cache.entries[i];
            leaves = leaves || (e.flags & kCollCacheLeaf) != 0;
            if (leafParents) {
                EXPECT_EQ(e.flags & kCollCacheLeaf, 0u);
            }
        }
        if (!leafParents) {
            EXPECT_TRUE(leaves);
        }
    }
}

TEST(CollMeshNodeCache, APlacedMeshTakesTheBoxInItsParentFrame)
{
    const Vector3 shift = {1000, 0, -500, 1};
    const LoadedMesh still(Arena());
    const LoadedMesh moved(Arena(kCollMeshTranslated, shift));
    const LoadedMesh turned(Arena(kCollMeshTranslated | kCollMeshRotated, shift));
    ASSERT_NE(still.get(), nullptr);
    ASSERT_NE(moved.get(), nullptr);
    ASSERT_NE(turned.get(), nullptr);
    const AABox local = Player(300, 700);
    const AABox parent = Box(local.min.x + shift.x, local.min.y, local.min.z + shift.z, local.max.x + shift.x,
                             local.max.y, local.max.z + shift.z);
    CollMeshNodeCache a{}, b{}, c{};
    collMeshBuildNodeCache(still.get(), local, &a, 0);
    collMeshBuildNodeCache(moved.get(), parent, &b, 0);
    collMeshBuildNodeCache(turned.get(), parent, &c, 0);  // identity orientation
    for (const CollMeshNodeCache* other : {&b, &c}) {
        ASSERT_EQ(other->count, a.count);
        for (int32_t i = 0; i < a.count; ++i) {
            EXPECT_EQ(other->entries[i].flags, a.entries[i].flags);
            EXPECT_EQ(other->entries[i].depth, a.entries[i].depth);
        }
        EXPECT_EQ(other->boxMin.x, a.boxMin.x);
        EXPECT_EQ(other->boxMax.z, a.boxMax.z);
    }
}

TEST(CollMeshNodeCache, ACacheOfAnotherMeshIsPassedOver)
{
    const CollisionMeshDesc d = Arena();
    const LoadedMesh mesh(d);
    CollisionMeshDesc small = MakeArena(4, 160.0f, 9);
    small.form = kCollMeshTree;
    const LoadedMesh other(small);
    ASSERT_NE(mesh.get(), nullptr);
    ASSERT_NE(other.get(), nullptr);
    const AABox box = Player(60, 60);
    CollMeshNodeCache cache{};
    collMeshBuildNodeCache(other.get(), box, &cache, 0);
    EXPECT_EQ(Visit(d, mesh.get(), box, &cache), Visit(d, mesh.get(), box, nullptr));
}

} // namespace
