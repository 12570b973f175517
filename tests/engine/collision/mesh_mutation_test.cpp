#include "engine/collision/mesh.h"

#include "support/case_random.h"
#include "support/collision_mesh_writer.h"
#include "support/memory_system.h"
#include "support/mesh_queries.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using test_support::CollisionMeshDesc;
using test_support::CollisionMeshLayout;
using test_support::DamageMesh;
using test_support::ExerciseMesh;
using test_support::MeshBytes;
using test_support::MessageCapture;
using test_support::RandomMesh;
using test_support::ScopedHeap;
using test_support::WriteCollisionMesh;

// Stored meshes of every form, damaged: each is refused with one message or walked, and every
// block the reader took is given back.
TEST(CollMeshMutation, DamagedMeshesAreRefusedWithOneMessageOrWalkedAndNothingStays)
{
    ScopedHeap heap(8 << 20);
    const AllocParams params{heap.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    int accepted[3] = {0, 0, 0}, refused[3] = {0, 0, 0};
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        for (int trial = 0; trial < 150; ++trial) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << trial);
            const CollisionMeshDesc desc = RandomMesh(random);
            CollisionMeshLayout layout;
            std::vector<uint8_t> raw = WriteCollisionMesh(desc, &layout);
            DamageMesh(&raw, layout, random);
            const MeshBytes bytes(raw);
            const uint32_t before = heap->blocksUsed;
            MessageCapture messages;
            CollMesh* mesh = collMeshRead(bytes.data(), bytes.size(), 0, &params);
            if (!mesh) {
                ++refused[desc.form];
                EXPECT_EQ(messages.CountStartingWith("collMeshRead:"), 1);
                EXPECT_EQ(messages.Messages().size(), 1u);
            } else {
                ++accepted[desc.form];
                EXPECT_TRUE(messages.Messages().empty());
                EXPECT_GE(ExerciseMesh(mesh, random), 0);
                collMeshRelease(mesh);
            }
            EXPECT_EQ(heap->blocksUsed, before);
        }
    }
    // Both outcomes are met for every form, so the damage reaches the checks and the walks.
    for (int form = 0; form < 3; ++form) {
        EXPECT_GT(accepted[form], 10) << "form " << form;
        EXPECT_GT(refused[form], 10) << "form " << form;
    }
}

// Cases of the collision mesh fuzz program whose mesh was read and then answered a sphere
// query with a field that is not finite: each is refused.
// - seed 20241218 case 91589: the damage moved the normals block onto bytes of another block,
//   read as finite normals of length up to 2e38; a contact lay at minus infinity.
// - seed 1 case 2821: the vertices block moved onto other bytes, which put corners at -1.3e20
//   against a box of 0 to 62; an edge's length squared overflowed and gave a NaN contact.
TEST(CollMeshMutation, FuzzCasesWithValuesReadFromAnotherBlockAreRefused)
{
    const struct {
        uint32_t seed;
        uint64_t index;
        const char* message;
    } cases[] = {
        {20241218, 91589, "collMeshRead: a triangle's normal is longer than a unit vector"},
        {1, 2821, "collMeshRead: a triangle's corner lies far outside the mesh's box"},
    };
    ScopedHeap heap(8 << 20);
    const AllocParams params{heap.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.seed << " case " << c.index);
        std::mt19937 random = test_support::CaseRandom(c.seed, c.index);
        CollisionMeshLayout layout;
        std::vector<uint8_t> raw = WriteCollisionMesh(RandomMesh(random), &layout);
        DamageMesh(&raw, layout, random);
        const MeshBytes bytes(raw);
        const uint32_t before = heap->blocksUsed;
        MessageCapture messages;
        CollMesh* mesh = collMeshRead(bytes.data(), bytes.size(), 0, &params);
        EXPECT_EQ(mesh, nullptr);
        if (mesh != nullptr) {
            EXPECT_GE(ExerciseMesh(mesh, random), 0);
            collMeshRelease(mesh);
        }
        EXPECT_EQ(messages.CountStartingWith(c.message), 1);
        EXPECT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(heap->blocksUsed, before);
    }
}

} // namespace
