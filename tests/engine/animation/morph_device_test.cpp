// Morphs written into a vertex buffer of Wine's Direct3D 9 device and read back by locking:
// a node's mesh with a built-in vertex format, the weights left on its actor node, one
// application a presented frame, restoring the base values and skipping bad indices.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/vertex/vertex_format.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/animation/morph_targets.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/tasks/threads.h"
#include "support/display_session.h"
#include "support/morph_data_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace test_support;

constexpr uint32_t kMeshVertices = 4;

// The first built-in kind with a position and a normal of three floats.
int KindWithNormals(int* position, int* normal)
{
    for (int kind = 0; kind < kVertexKindCount; ++kind) {
        int t0 = -1, colour = -1, t1 = -1, t2 = -1, t3 = -1;
        *position = -1;
        *normal = -1;
        if (bdGetVertexFormatInfo(kind, position, normal, &t0, &colour, &t1, &t2, &t3) == 0)
            continue;
        if (*position >= 0 && *normal >= 0 && bdGetVertexFormatStride(kind) >= *normal + 12 &&
            bdGetVertexFormatStride(kind) >= *position + 12)
            return kind;
    }
    return -1;
}

TEST(MorphDevice, WeightsOnTheActorNodeMoveTheMeshVerticesOnceAFrame)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        const bool threads = bkGetMainThreadId() == 0;
        if (threads) {
            ASSERT_EQ(bkInitThreads(), 1);
        }
        ASSERT_EQ(bkGetMainThreadId(), bGetCurrentThreadId());
        int position = -1;
        int normal = -1;
        const int kind = KindWithNormals(&position, &normal);
        ASSERT_GE(kind, 0);
        const uint32_t stride = uint32_t(bdGetVertexFormatStride(kind));
        bdVertexBuffer* buffer = nullptr;
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &buffer, kMeshVertices, kind, kVertexBufferSingle, nullptr, 0, 0), 1);
        std::vector<uint8_t> zeros(kMeshVertices * stride, 0);
        ASSERT_NE(bdFillVertexBuffer(buffer, zeros.data(), uint32_t(zeros.size())), 0u);

        // Two targets over buffer vertices 2 and 0.
        MorphDataDesc desc;
        desc.blocks = {{{{1, 2, 3}, 2, {0, 0, 1}}, {{5, 5, 5}, 0, {1, 0, 0}}},
                       {{{10, 0, 0}, 2, {0, 0, 0}}, {{10, 0, 0}, 0, {0, 0, 0}}},
                       {{{0, 8, 0}, 2, {0, 4, -1}}, {{0, 8, 0}, 0, {-1, 1, 0}}}};
        const std::vector<uint8_t> morph = WriteMorphData(desc);
        ActorMeshPart part{};
        part.vertexBuffer = buffer;
        ActorMeshPart* table[1] = {&part};
        ActorNodeMesh mesh{};
        mesh.levelCount = 1;
        mesh.partsPerLevel = 1;
        mesh.table = table;
        mesh.parts = &part;
        mesh.partCount = 1;
        mesh.morph = morph.data();
        ActorDataNode track{};
        track.mesh = &mesh;
        ActorDataNode* tracks[1] = {&track};
        ActorData data{};
        data.nodeCount = 1;
        data.nodeTable = tracks;
        ActorNode node{};
        node.subtreeCount = 1;
        node.flags = kNodeMorphApplied | kNodeMorphMode;
        node.morphTargets[0] = 2;
        node.morphWeights[0] = 0.5f;
        node.morphTargets[1] = 0;
        node.morphWeights[1] = 0.9f;  // an empty slot: ignored
        Actor actor{};
        actor.data = &data;
        actor.nodes = &node;

        auto readBack = [&] {
            std::vector<uint8_t> bytes(kMeshVertices * stride);
            const void* locked = bdVertexBufferLock(buffer, kBufferLockReadOnly);
            if (locked != nullptr) {
                std::memcpy(bytes.data(), locked, bytes.size());
                bdVertexBufferUnlock(buffer);
            }
            return bytes;
        };
        bInvalidateMorphStamp(&mesh.morphStamp);
        bApplyActorMorphs(&actor, 1);
        std::vector<uint8_t> v = readBack();
        // Vertex 2: (1, 2, 3) + 0.5 (0, 8, 0); normal (0, 0, 1) + 0.5 (0, 4, -1) = (0, 2, 0.5).
        EXPECT_FLOAT_EQ(bkReadF32(v.data(), 2 * stride + size_t(position)), 1.0f);
        EXPECT_FLOAT_EQ(bkReadF32(v.data(), 2 * stride + size_t(position) + 4), 6.0f);
        EXPECT_FLOAT_EQ(bkReadF32(v.data(), 2 * stride + size_t(position) + 8), 3.0f);
        const float len = std::sqrt(4.0f + 0.25f);
        EXPECT_NEAR(bkReadF32(v.data(), 2 * stride + size_t(normal) + 4), 2.0f / len, 1e-3f);
        EXPECT_NEAR(bkReadF32(v.data(), 2 * stride + size_t(normal) + 8), 0.5f / len, 1e-3f);
        // Vertex 0: (5, 5, 5) + 0.5 (0, 8, 0).
        EXPECT_FLOAT_EQ(bkReadF32(v.data(), size_t(position) + 4), 9.0f);
        // Vertices 1 and 3 are not morphed.
        EXPECT_EQ(std::memcmp(v.data() + stride, zeros.data(), stride), 0);
        EXPECT_EQ(std::memcmp(v.data() + 3 * stride, zeros.data(), stride), 0);
        EXPECT_NE(node.flags & kNodeMorphed, 0u);

        // Again in the same presented frame: a deferred request finds it done.
        node.morphWeights[0] = 1.0f;
        bApplyActorMorphs(&actor, 1);
        EXPECT_EQ(readBack(), v);

        // A new frame whose only weight names a target past the record: the base values.
        bInvalidateMorphStamp(&mesh.morphStamp);
        node.morphTargets[0] = 9;
        bApplyActorMorphs(&actor, 1);
        v = readBack();
        EXPECT_FLOAT_EQ(bkReadF32(v.data(), 2 * stride + size_t(position) + 4), 2.0f);
        EXPECT_FLOAT_EQ(bkReadF32(v.data(), size_t(position) + 4), 5.0f);
        EXPECT_EQ(bMaxMorphTargets(&actor, nullptr), 2u);

        // The same record as the actor data's shared skinned mesh: any node drives it.
        part.morph = morph.data();
        ActorMeshPart* levels[1] = {&part};
        ActorSoftSkin skin{};
        skin.levelCount = 1;
        skin.partsPerLevel = 1;
        skin.levels = levels;
        skin.parts = &part;
        skin.partCount = 1;
        data.flags = kActorDataSoftSkin;
        data.softSkin = &skin;
        track.mesh = nullptr;
        node.dataIndex = -1;
        node.morphTargets[0] = 1;
        node.morphWeights[0] = 1.0f;
        bInvalidateMorphStamp(&part.morphStamp);
        bApplyActorMorphs(&actor, 1);
        v = readBack();
        EXPECT_FLOAT_EQ(bkReadF32(v.data(), 2 * stride + size_t(position)), 11.0f);
        EXPECT_FLOAT_EQ(bkReadF32(v.data(), size_t(position)), 15.0f);
        EXPECT_EQ(bMaxMorphTargets(&actor, nullptr), 2u);

        bkReleaseResource(&buffer->header);
        if (threads)
            bkShutdownThreads();
    });
}

// A doubled buffer over presented frames: the morph lands in the frame's copy; when the
// weights drop to zero the base values are written into each copy once, on two frames, and
// after that the buffer is left alone.
TEST(MorphDevice, ADoubledBufferGetsItsBaseValuesBackInBothCopiesOverTwoFrames)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        const bool threads = bkGetMainThreadId() == 0;
        if (threads) {
            ASSERT_EQ(bkInitThreads(), 1);
        }
        int position = -1;
        int normal = -1;
        const int kind = KindWithNormals(&position, &normal);
        ASSERT_GE(kind, 0);
        const uint32_t stride = uint32_t(bdGetVertexFormatStride(kind));
        bdVertexBuffer* buffer = nullptr;
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &buffer, kMeshVertices, kind, 0, nullptr, 0, 0), 1);
        ASSERT_NE(buffer->stateFlags & kBufferDoubled, 0u);
        std::vector<uint8_t> zeros(kMeshVertices * stride, 0);
        ASSERT_NE(bdFillVertexBuffer(buffer, zeros.data(), uint32_t(zeros.size())), 0u);
        // Vertex 2: base (1, 2, 3), target 1 adds (0, 8, 0).
        MorphDataDesc desc;
        desc.blocks = {{{{1, 2, 3}, 2, {0, 0, 1}}}, {{{0, 8, 0}, 2, {0, 0, 0}}}};
        const std::vector<uint8_t> morph = WriteMorphData(desc);
        ActorMeshPart part{};
        part.vertexBuffer = buffer;
        ActorMeshPart* table[1] = {&part};
        ActorNodeMesh mesh{};
        mesh.levelCount = 1;
        mesh.partsPerLevel = 1;
        mesh.table = table;
        mesh.parts = &part;
        mesh.partCount = 1;
        mesh.morph = morph.data();
        ActorDataNode track{};
        track.mesh = &mesh;
        ActorDataNode* tracks[1] = {&track};
        ActorData data{};
        data.nodeCount = 1;
        data.nodeTable = tracks;
        ActorNode node{};
        node.subtreeCount = 1;
        node.flags = kNodeMorphApplied;
        node.morphTargets[0] = 1;
        node.morphWeights[0] = 0.5f;
        Actor actor{};
        actor.data = &data;
        actor.nodes = &node;

        // Vertex 2's y in copy c.
        auto y = [&](int c) {
            float value = -1.0f;
            const auto* locked = static_cast<const uint8_t*>(
                bdVertexBufferLock(buffer, kBufferLockReadOnly | (c == 0 ? kVertexLockCopy0 : kVertexLockCopy1)));
            if (locked != nullptr) {
                std::memcpy(&value, locked + 2 * stride + size_t(position) + 4, sizeof value);
                bdVertexBufferUnlock(buffer);
            }
            return value;
        };
        auto present = [] { ASSERT_EQ(bdPresentFrame(0, 0, 0, 127, 0), 1); };

        const int first = bdVertexBufferFrameCopy(buffer);
        const int second = 1 - first;
        bInvalidateMorphStamp(&mesh.morphStamp);
        bApplyActorMorphs(&actor, 1);
        EXPECT_FLOAT_EQ(y(first), 6.0f);  // 2 + 0.5 x 8
        EXPECT_FLOAT_EQ(y(second), 0.0f);

        // Weights at zero: the other copy gets the base values on the next frame...
        node.morphWeights[0] = 0.0f;
        present();
        ASSERT_EQ(bdVertexBufferFrameCopy(buffer), second);
        bApplyActorMorphs(&actor, 1);
        EXPECT_FLOAT_EQ(y(second), 2.0f);
        EXPECT_FLOAT_EQ(y(first), 6.0f);
        EXPECT_NE(node.flags & kNodeMorphed, 0u) << "one copy still holds the morph";

        // ...and the morphed copy on the frame after.
        present();
        ASSERT_EQ(bdVertexBufferFrameCopy(buffer), first);
        bApplyActorMorphs(&actor, 1);
        EXPECT_FLOAT_EQ(y(first), 2.0f);
        EXPECT_FLOAT_EQ(y(second), 2.0f);
        EXPECT_EQ(node.flags & kNodeMorphed, 0u);

        // Then the buffer is left alone: a value put into the frame's copy stays.
        present();
        const int now = bdVertexBufferFrameCopy(buffer);
        if (auto* locked = static_cast<uint8_t*>(
                bdVertexBufferLock(buffer, now == 0 ? kVertexLockCopy0 : kVertexLockCopy1))) {
            const float marker = 42.0f;
            std::memcpy(locked + 2 * stride + size_t(position) + 4, &marker, sizeof marker);
            bdVertexBufferUnlock(buffer);
        }
        bApplyActorMorphs(&actor, 1);
        EXPECT_FLOAT_EQ(y(now), 42.0f);

        bkReleaseResource(&buffer->header);
        if (threads)
            bkShutdownThreads();
    });
}

// Two mesh nodes, parent and child, each with its own morph over one buffer: the child is
// reached only with flag 0x1, and a null node walks the first node's sibling ring.
TEST(MorphDevice, NodeMeshesRecurseIntoChildrenOnlyWhenAsked)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        int position = -1;
        int normal = -1;
        const int kind = KindWithNormals(&position, &normal);
        ASSERT_GE(kind, 0);
        const uint32_t stride = uint32_t(bdGetVertexFormatStride(kind));
        bdVertexBuffer* buffer = nullptr;
        ASSERT_EQ(bdCreateVertexBuffer(nullptr, &buffer, kMeshVertices, kind, kVertexBufferSingle, nullptr, 0, 0), 1);
        std::vector<uint8_t> zeros(kMeshVertices * stride, 0);
        ASSERT_NE(bdFillVertexBuffer(buffer, zeros.data(), uint32_t(zeros.size())), 0u);
        MorphDataDesc first;
        first.blocks = {{{{1, 0, 0}, 0, {}}}, {{{1, 0, 0}, 0, {}}}};
        MorphDataDesc second;
        second.blocks = {{{{2, 0, 0}, 1, {}}}, {{{2, 0, 0}, 1, {}}}};
        const std::vector<uint8_t> morphs[2] = {WriteMorphData(first), WriteMorphData(second)};
        ActorMeshPart part{};
        part.vertexBuffer = buffer;
        ActorMeshPart* table[1] = {&part};
        ActorNodeMesh meshes[2]{};
        ActorDataNode tracks[2]{};
        ActorDataNode* trackTable[2] = {&tracks[0], &tracks[1]};
        for (int m = 0; m < 2; ++m) {
            meshes[m].levelCount = 1;
            meshes[m].partsPerLevel = 1;
            meshes[m].table = table;
            meshes[m].morph = morphs[m].data();
            tracks[m].mesh = &meshes[m];
        }
        ActorData data{};
        data.nodeCount = 2;
        data.nodeTable = trackTable;
        ActorNode nodes[2]{};
        nodes[0].subtreeCount = 2;
        nodes[0].dataIndex = 0;
        nodes[0].firstChild = &nodes[1];
        nodes[0].nextSibling = &nodes[0];
        nodes[1].dataIndex = 1;
        nodes[1].nextSibling = &nodes[1];
        Actor actor{};
        actor.data = &data;
        actor.nodes = nodes;
        const uint8_t indices[6] = {1};
        const float weights[6] = {1.0f};
        auto xAt = [&](uint32_t vertex) {
            float x = -1.0f;
            const auto* locked = static_cast<const uint8_t*>(bdVertexBufferLock(buffer, kBufferLockReadOnly));
            if (locked != nullptr) {
                std::memcpy(&x, locked + vertex * stride + uint32_t(position), sizeof(x));
                bdVertexBufferUnlock(buffer);
            }
            return x;
        };
        bMorphNodeMesh(&actor, &nodes[0], 1, indices, weights, 0);
        EXPECT_FLOAT_EQ(xAt(0), 2.0f);
        EXPECT_FLOAT_EQ(xAt(1), 0.0f);
        bMorphNodeMesh(&actor, nullptr, 1, indices, weights, kMorphRecurse);
        EXPECT_FLOAT_EQ(xAt(1), 4.0f);
        EXPECT_NE(nodes[1].flags & kNodeMorphed, 0u);
        // No weights: both meshes get their base values back.
        bMorphNodeMesh(&actor, &nodes[0], 0, indices, weights, kMorphRecurse);
        EXPECT_FLOAT_EQ(xAt(0), 1.0f);
        EXPECT_FLOAT_EQ(xAt(1), 2.0f);
        EXPECT_EQ(nodes[0].flags & kNodeMorphed, 0u);
        bkReleaseResource(&buffer->header);
    });
}

} // namespace
