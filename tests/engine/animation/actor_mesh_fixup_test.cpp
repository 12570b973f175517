// The mesh step of actor data on Wine's Direct3D 9: skinned parts and node meshes written by
// our mesh writer become device buffers holding the stored bytes (read back by locking), with
// the flags, materials, textures and marks the step decides; damaged records and failed buffer
// creations are refused with one message and leave no buffer behind. Actors packed by the
// package writer go through the package code the same way.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/materials/material.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/vertex/vertex_format.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/actor_mesh_writer.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/material_packages.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace test_support;

constexpr uint32_t kFormatHash = 0x5EED0001;
// Kind 0 vertices: position, normal, colour, one texture coordinate set.
constexpr size_t kVertexSize = 12 + 12 + 4 + 8;
constexpr size_t kColourOffset = 24;
constexpr size_t kSkinShadowStride = 72;
constexpr size_t kRigidShadowStride = 24;
constexpr uint32_t kActorHash = 0x1234;

// Every buffer the step makes, through its creation seam; a chosen creation fails.
struct BufferLog {
    static BufferLog* current;
    int failAt = -1;  // 0-based creation number that fails
    int creations = 0;
    std::vector<bkResource*> made;

    static bool Fails()
    {
        return current->creations++ == current->failAt;
    }
    static int Vertex(const char* name, bdVertexBuffer** out, uint32_t count, bdVertexFormat* format, uint32_t flags,
                      const AllocParams* params, int preset, uint32_t size)
    {
        if (Fails()) {
            *out = nullptr;
            return 0;
        }
        const int made = bdCreateVertexBufferForFormat(name, out, count, format, flags, params, preset, size);
        if (made != 0)
            current->made.push_back(&(*out)->header);
        return made;
    }
    static int FormatVertex(const char* name, bdVertexBuffer** out, uint32_t count, int format, uint32_t flags,
                            const AllocParams* params, int preset, uint32_t size)
    {
        if (Fails()) {
            *out = nullptr;
            return 0;
        }
        const int made = bdCreateVertexBuffer(name, out, count, format, flags, params, preset, size);
        if (made != 0)
            current->made.push_back(&(*out)->header);
        return made;
    }
    static int Index(const char* name, bdIndexBuffer** out, uint32_t count, uint32_t flags, const AllocParams* params)
    {
        if (Fails()) {
            *out = nullptr;
            return 0;
        }
        const int made = bdCreateIndexBuffer(name, out, count, flags, params);
        if (made != 0)
            current->made.push_back(&(*out)->header);
        return made;
    }
    int Live() const
    {
        int live = 0;
        for (bkResource* r : made)
            live += bkIsResourceRegistered(r);
        return live;
    }
    BufferLog()
    {
        current = this;
        const ActorMeshBufferCalls calls{Vertex, FormatVertex, Index};
        previous = bSetActorMeshBufferCalls(&calls);
    }
    ~BufferLog()
    {
        bSetActorMeshBufferCalls(&previous);
        current = nullptr;
    }
    BufferLog(const BufferLog&) = delete;
    BufferLog& operator=(const BufferLog&) = delete;
    ActorMeshBufferCalls previous{};
};
BufferLog* BufferLog::current = nullptr;

// A vertex format resource of the given built-in kind under a name hash, for the scope.
class NamedFormat {
public:
    NamedFormat(uint32_t hash, int kind)
    {
        format_ = bdCreateVertexFormatResource(bdGetBuiltInVertexDesc(kind), uint32_t(kind), 0, nullptr);
        if (format_ != nullptr) {
            format_->header.nameHash = hash;
            format_->header.typeIndex = kResourceVTXD;
            bkAddResource(&format_->header);
        }
    }
    ~NamedFormat()
    {
        if (format_ != nullptr)
            bkReleaseResource(&format_->header);
    }
    NamedFormat(const NamedFormat&) = delete;
    NamedFormat& operator=(const NamedFormat&) = delete;
    bdVertexFormat* get() const { return format_; }

private:
    bdVertexFormat* format_ = nullptr;
};

// The step's entries in the call table for the scope.
class MeshStep {
public:
    MeshStep()
    {
        EnsureMemorySystem();
        previous_ = bGetActorMeshServices();
        bSetActorMeshServices(nullptr);
        bInstallActorMeshFixup();
        bClearEventNodeTable();
    }
    ~MeshStep()
    {
        bSetActorMeshServices(&previous_);
        bClearEventNodeTable();
    }
    MeshStep(const MeshStep&) = delete;
    MeshStep& operator=(const MeshStep&) = delete;

private:
    ActorMeshServices previous_{};
};

// Runs the body with the display open, the registry with the display's handlers (packages the
// body loads go there too) and the named format.
void OnFixupDevice(const std::function<void(DisplayPackages& packages)>& body)
{
    MeshStep step;
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed), 1);
        DisplayPackages packages;
        NamedFormat format(kFormatHash, 0);
        ASSERT_NE(format.get(), nullptr);
        body(packages);
    });
}

// Fixes the block up (a copy: the step must never write the caller's bytes).
ActorData* Fix(const std::vector<uint8_t>& bytes)
{
    bkResource* r = bFixupActor(nullptr, nullptr, kActorHash, nullptr, const_cast<uint8_t*>(bytes.data()),
                                uint32_t(bytes.size()));
    return r != nullptr ? bActorDataOf(r) : nullptr;
}

void Release(ActorData* data)
{
    if (data == nullptr)
        return;
    bReleaseActor(&data->header);
    bkFreeResource(&data->header);
}

// Messages other than the display's report of a patch it cannot draw (the data is still fixed
// up; such a patch draws nothing).
size_t StepMessages(const MessageCapture& messages)
{
    size_t count = 0;
    for (const std::string& m : messages.Messages())
        count += m.rfind("bdPreparePatchMesh:", 0) == 0 ? 0 : 1;
    return count;
}

std::vector<uint8_t> ReadVertices(bdVertexBuffer* buffer, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    const void* p = bdVertexBufferLock(buffer, kBufferLockReadOnly);
    if (p != nullptr)
        std::memcpy(out.data(), p, bytes);
    bdVertexBufferUnlock(buffer);
    return out;
}

std::vector<uint8_t> ReadIndices(bdIndexBuffer* buffer, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    const void* p = bdIndexBufferLock(buffer, kBufferLockReadOnly);
    if (p != nullptr)
        std::memcpy(out.data(), p, bytes);
    bdIndexBufferUnlock(buffer);
    return out;
}

std::vector<uint8_t> IndexBytes(const std::vector<uint16_t>& indices)
{
    std::vector<uint8_t> out(indices.size() * 2);
    for (size_t i = 0; i < indices.size(); ++i) {
        out[2 * i] = uint8_t(indices[i]);
        out[2 * i + 1] = uint8_t(indices[i] >> 8);
    }
    return out;
}

// A root, a bone and a mesh node (index 2).
ActorDataDesc MeshActorDesc(uint32_t flags = 0)
{
    ActorDataDesc desc;
    desc.flags = flags;
    desc.nodes.resize(3);
    desc.nodes[0].name = "root";
    desc.nodes[1].name = "bone";
    desc.nodes[1].parent = 0;
    desc.nodes[1].kind = 1;
    desc.nodes[2].name = "prop";
    desc.nodes[2].parent = 0;
    desc.nodes[2].kind = 2;
    return desc;
}

MeshPartDesc Part(uint32_t vertices, uint8_t seed)
{
    MeshPartDesc part;
    part.formatHash = kFormatHash;
    part.vertexCount = vertices;
    part.vertices = PatternBytes(vertices, kVertexSize, seed);
    for (uint32_t i = 0; i < vertices * 2; ++i)
        part.indices.push_back(uint16_t((i * 5) % vertices));
    MeshGroupDesc group;
    group.batches.resize(2);
    group.batches[0].bones = {1, 2};
    group.batches[1].bones = {3};
    part.groups = {group};
    part.setCounts = {1, 0, 0};
    return part;
}

MeshPartDesc ShadowedPart(uint32_t vertices, uint8_t seed, bool skinned)
{
    MeshPartDesc part = Part(vertices, seed);
    part.hasShadow = true;
    part.shadow.vertexCount = 4;
    part.shadow.indexCount = 9;
    part.shadow.batchCount = skinned ? 2 : 0;
    return part;
}

TEST(ActorMeshFixup, SkinnedPartBuffersHoldTheStoredBytesAndGoWithTheData)
{
    OnFixupDevice([](DisplayPackages&) {
        ActorMeshDesc meshes;
        meshes.skinParts = {ShadowedPart(5, 0x11, true)};
        meshes.skinParts[0].setCounts = {1, 0, 1};
        ActorMeshLayout layout;
        const std::vector<uint8_t> bytes = WriteActorMeshData(MeshActorDesc(), meshes, &layout);
        const std::vector<uint8_t> before = bytes;
        BufferLog log;
        ActorData* data = Fix(bytes);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(bytes, before);  // the caller's bytes are never written
        ASSERT_NE(data->softSkin, nullptr);
        ASSERT_EQ(data->softSkin->partCount, 1u);
        ActorMeshPart& part = data->softSkin->parts[0];
        ASSERT_NE(part.vertexBuffer, nullptr);
        ASSERT_NE(part.indexBuffer, nullptr);
        EXPECT_EQ(part.vertexBuffer->count, 5u);
        EXPECT_EQ(ReadVertices(part.vertexBuffer, 5 * kVertexSize), meshes.skinParts[0].vertices);
        EXPECT_EQ(ReadIndices(part.indexBuffer, 20), IndexBytes(meshes.skinParts[0].indices));
        ASSERT_NE(part.shadow.vertexBuffer, nullptr);
        ASSERT_NE(part.shadow.indexBuffer, nullptr);
        EXPECT_EQ(part.shadow.vertexBuffer->stride, kSkinShadowStride);
        EXPECT_EQ(ReadVertices(part.shadow.vertexBuffer, 4 * kSkinShadowStride),
                  PatternBytes(4, kSkinShadowStride, 0x40));
        EXPECT_EQ(ReadIndices(part.shadow.indexBuffer, 18), IndexBytes({0, 1, 2, 3, 0, 1, 2, 3, 0}));
        EXPECT_EQ(part.shadow.batchCount, 2u);
        // Sets 1 and 3 present; the part's one group has no texture.
        EXPECT_EQ(data->flags & (0x20 | 0x40 | 0x80), 0x20u | 0x80u);
        EXPECT_EQ(data->flags & 0x10, 0x10u);
        EXPECT_EQ(log.Live(), 4);
        const uint32_t released = bActorMeshReleasedCount();
        Release(data);
        EXPECT_EQ(log.Live(), 0);
        EXPECT_EQ(bActorMeshReleasedCount(), released + 1);
    });
}

struct FlagCase {
    const char* name;
    uint32_t ownerFlags;
    bool morph;
    uint32_t morphFlags;
    uint32_t vertexFlags;
    uint32_t indexFlags;
};

void PrintTo(const FlagCase& c, std::ostream* os)
{
    *os << c.name;
}

class SkinnedBufferFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(SkinnedBufferFlags, DynamicForTheOwnerOrARunTimeMorph)
{
    const FlagCase& c = GetParam();
    OnFixupDevice([&](DisplayPackages&) {
        ActorMeshDesc meshes;
        meshes.skinParts = {Part(3, 0x22)};
        meshes.skinParts[0].hasMorph = c.morph;
        meshes.skinParts[0].morph.flags = c.morphFlags;
        const std::vector<uint8_t> bytes = WriteActorMeshData(MeshActorDesc(c.ownerFlags), meshes);
        ActorData* data = Fix(bytes);
        ASSERT_NE(data, nullptr);
        const ActorMeshPart& part = data->softSkin->parts[0];
        EXPECT_EQ(part.vertexBufferFlags, c.vertexFlags);
        EXPECT_EQ(part.vertexBuffer->creationFlags & 0x3, c.vertexFlags);
        EXPECT_EQ(part.indexBuffer->creationFlags & 0x3, c.indexFlags);
        Release(data);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, SkinnedBufferFlags,
                         ::testing::Values(FlagCase{"Plain", 0, false, 0, 1, 1},
                                           FlagCase{"OwnerDynamicVertices", 0x400000, false, 0, 2, 1},
                                           FlagCase{"OwnerDynamicIndices", 0x800000, false, 0, 1, 2},
                                           FlagCase{"RunTimeMorph", 0, true, 0x2, 2, 1},
                                           FlagCase{"StoredMorphOnly", 0, true, 0x8, 1, 1}),
                         CaseNameFrom(&FlagCase::name));

struct BoneCase {
    const char* name;
    std::vector<uint8_t> bones;
    bool consecutive;
};

void PrintTo(const BoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class FirstBatchBones : public ::testing::TestWithParam<BoneCase> {};

TEST_P(FirstBatchBones, ConsecutiveBonesMarkTheFirstBatch)
{
    const BoneCase& c = GetParam();
    OnFixupDevice([&](DisplayPackages&) {
        ActorMeshDesc meshes;
        meshes.skinParts = {Part(3, 0x33)};
        meshes.skinParts[0].groups[0].batches[0].bones = c.bones;
        meshes.skinParts[0].groups[0].batches[0].flags = 0x4;
        ActorData* data = Fix(WriteActorMeshData(MeshActorDesc(), meshes));
        ASSERT_NE(data, nullptr);
        const uint8_t expected = uint8_t(0x4 | (c.consecutive ? 0x8 : 0));
        EXPECT_EQ(data->softSkin->parts[0].firstBatchFlags, expected);
        Release(data);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstBatchBones,
                         ::testing::Values(BoneCase{"FourFiveSix", {4, 5, 6}, true},
                                           BoneCase{"FourSix", {4, 6}, false},
                                           BoneCase{"OneBone", {9}, true},
                                           BoneCase{"Descending", {5, 4}, false},
                                           BoneCase{"WrapsAtTheByte", {255, 0}, false}),
                         CaseNameFrom(&BoneCase::name));

TEST(ActorMeshFixup, MaterialsAndTexturesFallBack)
{
    OnFixupDevice([](DisplayPackages& packages) {
        StoredMaterial stored;
        stored.techniques.resize(1);
        stored.techniques[0].passes.resize(1);
        bdMaterial* missing = LoadMaterial(packages, stored, kMissingBatchTextureMaterial);
        bdMaterial* named = LoadMaterial(packages, stored, "plain batch material");
        ASSERT_NE(missing, nullptr);
        ASSERT_NE(named, nullptr);
        ActorMeshDesc meshes;
        meshes.skinParts = {Part(3, 0x44)};
        std::vector<MeshGroupDesc>& groups = meshes.skinParts[0].groups;
        groups.resize(4);
        groups[0].material = HashName("plain batch material");
        groups[1].material = HashName("no such material");
        groups[2].textures = {HashName("no such texture"), HashName("nor this one")};
        groups[3].material = HashName("plain batch material");
        groups[3].textures = {HashName("no such texture")};
        ActorData* data = Fix(WriteActorMeshData(MeshActorDesc(), meshes));
        ASSERT_NE(data, nullptr);
        const ActorMeshPart& part = data->softSkin->parts[0];
        ASSERT_EQ(part.groupCount, 4u);
        bdTexture* white = bdGetWhiteTexture();
        ASSERT_NE(white, nullptr);
        EXPECT_EQ(part.groups[0].material, named);
        EXPECT_EQ(part.groups[1].material, missing);
        EXPECT_EQ(part.groups[2].material, missing);
        EXPECT_EQ(part.groups[2].textures[0], white);
        EXPECT_EQ(part.groups[2].textures[1], white);
        EXPECT_EQ(part.groups[3].material, named);  // a named material stays
        EXPECT_EQ(part.groups[3].textures[0], white);
        // A group with two textures clears the owner's single-texture flag.
        EXPECT_EQ(data->flags & 0x10, 0u);
        Release(data);
    });
}

TEST(ActorMeshFixup, TexturedGroupsWithoutAMaterialTakeTheTexturedGroupsMaterialFirst)
{
    OnFixupDevice([](DisplayPackages& packages) {
        StoredMaterial stored;
        stored.techniques.resize(1);
        stored.techniques[0].passes.resize(1);
        bdMaterial* missing = LoadMaterial(packages, stored, kMissingBatchTextureMaterial);
        ASSERT_NE(missing, nullptr);
        const std::vector<uint8_t> record = WriteMaterialRecord(stored).bytes;
        bdMaterial* textured = bdFixupMaterial(record.data(), uint32_t(record.size()), 0xE035FED4);
        ASSERT_NE(textured, nullptr);
        textured->header.nameHash = 0xE035FED4;
        bkRegisterResource(&textured->header, nullptr, kResourceMTRL);
        ActorMeshDesc meshes;
        meshes.skinParts = {Part(3, 0x45)};
        std::vector<MeshGroupDesc>& groups = meshes.skinParts[0].groups;
        groups.resize(2);
        groups[0].textures = {HashName("no such texture")};  // white, but it has a material by then
        groups[1].material = 0;                                // no textures: no material
        ActorData* data = Fix(WriteActorMeshData(MeshActorDesc(), meshes));
        ASSERT_NE(data, nullptr);
        const ActorMeshPart& part = data->softSkin->parts[0];
        EXPECT_EQ(part.groups[0].material, textured);
        EXPECT_EQ(part.groups[0].textures[0], bdGetWhiteTexture());
        EXPECT_EQ(part.groups[1].material, nullptr);
        Release(data);
    });
}

TEST(ActorMeshFixup, BatchAddressingClearsThePartsSharedAddressingOnce)
{
    OnFixupDevice([](DisplayPackages&) {
        ActorMeshDesc meshes;
        meshes.skinParts = {Part(3, 0x55), Part(3, 0x56)};
        meshes.skinParts[0].groups[0].batches[1].flags = 0x2;
        ActorData* data = Fix(WriteActorMeshData(MeshActorDesc(), meshes));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->softSkin->parts[0].flags & 0x1, 0u);
        EXPECT_EQ(data->softSkin->parts[1].flags & 0x1, 0x1u);
        EXPECT_EQ(data->flags & 0x400, 0x400u);
        Release(data);
    });
}

TEST(ActorMeshFixup, MorphStampIsOneBelowTheFrameCounterAndTheWeightTrackIsHandedOver)
{
    OnFixupDevice([](DisplayPackages&) {
        ActorMeshDesc meshes;
        meshes.skinParts = {Part(3, 0x66)};
        meshes.skinParts[0].hasMorph = true;
        meshes.skinParts[0].morph.flags = 0x2;
        meshes.skinParts[0].morph.targets = 1;
        meshes.skinParts[0].morph.vertices = 2;
        ActorMeshLayout layout;
        ActorData* data = Fix(WriteActorMeshData(MeshActorDesc(), meshes, &layout));
        ASSERT_NE(data, nullptr);
        const ActorMeshPart& part = data->softSkin->parts[0];
        EXPECT_EQ(part.morphStamp, bkGetFrameCounter() - 1);
        const uint32_t track = bkReadU32(data->bytes, layout.morphs[0] + 16);
        EXPECT_EQ(part.weightTrack, data->bytes + track);
        EXPECT_EQ(data->softSkin->morphTrack, data->bytes + track);
        Release(data);
    });
}

TEST(ActorMeshFixup, PatchColoursAreExpandedOnceInTheListsOwnCopy)
{
    OnFixupDevice([](DisplayPackages&) {
        ActorMeshDesc meshes;
        meshes.skinParts = {Part(3, 0x77)};
        MeshPatchDesc patch;
        patch.width = 2;
        patch.height = 2;
        patch.format = 0;
        patch.indices = {0, 0, 1, 1};  // two control points share each vertex
        patch.vertices = PatternBytes(2, kVertexSize, 0);
        const uint8_t colours[2][4] = {{0x10, 0x7E, 0x7F, 0xC0}, {0x00, 0x01, 0x3F, 0x40}};
        for (int v = 0; v < 2; ++v)
            std::memcpy(&patch.vertices[v * kVertexSize + kColourOffset], colours[v], 4);
        patch.texture = HashName("no such patch texture");
        meshes.skinParts[0].patches = {patch};
        meshes.skinParts[0].setCounts = {0, 0, 0};
        const std::vector<uint8_t> bytes = WriteActorMeshData(MeshActorDesc(), meshes);
        const std::vector<uint8_t> before = bytes;
        ActorData* data = Fix(bytes);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(bytes, before);
        const ActorPatchList* list = data->softSkin->parts[0].patches;
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count, 1u);
        const ActorPatch& p = list->patches[0];
        EXPECT_EQ(p.texture, bdGetWhiteTexture());
        ASSERT_EQ(p.vertexCount, 2u);
        // v < 127 doubles, 127 and above is full.
        const uint8_t expanded[2][4] = {{0x20, 0xFC, 0xFF, 0xFF}, {0x00, 0x02, 0x7E, 0x80}};
        for (int v = 0; v < 2; ++v)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(p.vertices[v * kVertexSize + kColourOffset + size_t(c)], expanded[v][c]) << v << " " << c;
        EXPECT_EQ(data->flags & 0x20, 0x20u);
        Release(data);
    });
}

TEST(ActorMeshFixup, RigidMeshPartsGetBuffersFlagsAndAShadowOfFormat32)
{
    OnFixupDevice([](DisplayPackages&) {
        ActorMeshDesc meshes;
        NodeMeshDesc mesh;
        mesh.node = 2;
        mesh.levelCount = 2;
        mesh.partsPerLevel = 1;
        mesh.parts = {ShadowedPart(4, 0x88, false), Part(3, 0x89)};
        mesh.parts[0].setCounts = {0, 1, 0};
        mesh.parts[0].groups[0].textures = {HashName("t")};
        mesh.parts[0].groups[0].batches[0].flags = 0x1;
        mesh.parts[1].groups[0].textures = {HashName("t"), HashName("u")};
        meshes.meshes = {mesh};
        BufferLog log;
        ActorData* data = Fix(WriteActorMeshData(MeshActorDesc(0x400000), meshes));
        ASSERT_NE(data, nullptr);
        const ActorNodeMesh* m = data->nodeTable[2]->mesh;
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->partCount, 2u);
        ActorMeshPart* first = bGetMeshLodPart(m, 0, 0);
        ActorMeshPart* second = bGetMeshLodPart(m, 5, 9);  // both clamped to the last
        ASSERT_EQ(first, &m->parts[0]);
        ASSERT_EQ(second, &m->parts[1]);
        EXPECT_EQ(ReadVertices(first->vertexBuffer, 4 * kVertexSize), mesh.parts[0].vertices);
        EXPECT_EQ(ReadIndices(first->indexBuffer, 16), IndexBytes(mesh.parts[0].indices));
        EXPECT_EQ(first->vertexBufferFlags, 2u);
        EXPECT_EQ(first->shadow.vertexBuffer->stride, kRigidShadowStride);
        EXPECT_EQ(first->shadow.vertexBuffer->creationFlags & 0x3, 2u);
        EXPECT_EQ(ReadVertices(first->shadow.vertexBuffer, 4 * kRigidShadowStride),
                  PatternBytes(4, kRigidShadowStride, 0x40));
        // One textured group: single textures; its batch with addressing clears the group's mark.
        EXPECT_EQ(first->flags & 0x7, 0x1u | 0x2u);
        EXPECT_EQ(first->groups[0].flags & 0x1, 0u);
        EXPECT_EQ(second->flags & 0x7, 0u);
        EXPECT_EQ(second->groups[0].flags & 0x1, 0x1u);
        EXPECT_EQ(data->flags & (0x20 | 0x40 | 0x80), 0x20u | 0x40u);
        EXPECT_EQ(log.Live(), 6);
        const uint32_t released = bActorMeshReleasedCount();
        Release(data);
        EXPECT_EQ(log.Live(), 0);
        EXPECT_EQ(bActorMeshReleasedCount(), released + 2);
    });
}

TEST(ActorMeshFixup, SharedRecordsAreFixedOnce)
{
    OnFixupDevice([](DisplayPackages&) {
        ActorDataDesc actor = MeshActorDesc();
        actor.nodes.push_back(actor.nodes[2]);
        actor.nodes[3].name = "second prop";
        ActorMeshDesc meshes;
        meshes.skinParts = {Part(3, 0x91)};
        meshes.skinLevels = {0, 0, 0};  // three levels name one part
        meshes.partsPerLevel = 2;
        NodeMeshDesc mesh;
        mesh.node = 2;
        mesh.levelCount = 2;
        mesh.partsPerLevel = 2;
        mesh.slots = {0, 0, 0, -1};
        mesh.parts = {Part(3, 0x92)};
        NodeMeshDesc same;
        same.node = 3;
        same.sameAsNode = 0;
        meshes.meshes = {mesh, same};
        BufferLog log;
        ActorData* data = Fix(WriteActorMeshData(actor, meshes));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->softSkin->partCount, 1u);
        EXPECT_EQ(data->softSkin->levels[2], &data->softSkin->parts[0]);
        ASSERT_EQ(data->nodeTable[2]->mesh, data->nodeTable[3]->mesh);
        const ActorNodeMesh* m = data->nodeTable[2]->mesh;
        EXPECT_EQ(m->useCount, 2u);
        EXPECT_EQ(m->partCount, 1u);
        EXPECT_EQ(bGetMeshLodPart(m, 1, 1), nullptr);
        EXPECT_EQ(bGetMeshLodPart(m, 1, 0), &m->parts[0]);
        EXPECT_EQ(log.creations, 4);  // one vertex and one index buffer per stored part
        Release(data);
        EXPECT_EQ(log.Live(), 0);
    });
}

struct LevelBufferCase {
    const char* name;
    uint32_t dataFlags;
    int liveAfterFixup;
};

void PrintTo(const LevelBufferCase& c, std::ostream* os)
{
    *os << c.name;
}

class LevelBuffers : public ::testing::TestWithParam<LevelBufferCase> {};

// Four levels over three stored parts, levels 1 and 2 naming the same one.
TEST_P(LevelBuffers, LevelsOfReworkedVerticesDrawFromTheFirstLevelsBuffers)
{
    const LevelBufferCase& c = GetParam();
    OnFixupDevice([&c](DisplayPackages&) {
        ActorDataDesc actor = MeshActorDesc();
        actor.flags |= c.dataFlags;
        ActorMeshDesc meshes;
        meshes.skinParts = {Part(3, 0x31), Part(4, 0x32), Part(5, 0x33)};
        meshes.skinLevels = {0, 1, 1, 2};
        BufferLog log;
        ActorData* data = Fix(WriteActorMeshData(actor, meshes));
        ASSERT_NE(data, nullptr);
        const ActorSoftSkin* skin = data->softSkin;
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(skin->levelCount, 4u);
        EXPECT_EQ(log.creations, 6);
        EXPECT_EQ(log.Live(), c.liveAfterFixup);
        const bool shared = (c.dataFlags & kActorDataPrepNeeded) != 0;
        for (uint32_t level = 1; level < 4; ++level) {
            EXPECT_EQ(skin->levels[level]->vertexBuffer == skin->levels[0]->vertexBuffer, shared) << level;
            EXPECT_EQ(skin->levels[level]->indexBuffer == skin->levels[0]->indexBuffer, shared) << level;
        }
        EXPECT_EQ(ReadVertices(skin->levels[0]->vertexBuffer, 3 * kVertexSize), meshes.skinParts[0].vertices);
        Release(data);
        EXPECT_EQ(log.Live(), 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelBuffers,
                         ::testing::Values(LevelBufferCase{"ReworkedVerticesShare", kActorDataPrepNeeded, 2},
                                           LevelBufferCase{"OthersKeepTheirOwn", 0, 6}),
                         test_support::CaseNameFrom(&LevelBufferCase::name));

struct ShaderVersionCase {
    const char* name;
    uint32_t deviceVersion;
    uint32_t vertexFlags;
};

void PrintTo(const ShaderVersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class RigidShaderVersion : public ::testing::TestWithParam<ShaderVersionCase> {};

TEST_P(RigidShaderVersion, APassAboveTheDevicesVersionAsksForSoftwareVertices)
{
    const ShaderVersionCase& c = GetParam();
    OnFixupDevice([&](DisplayPackages& packages) {
        NamedShaderRecord vs;
        vs.vertex = true;
        vs.record.name = "version vs";
        vs.record.bytecode = AssembleShader("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
        const std::vector<bdShader*> shaders = LoadShaders(packages, {vs}, "version shaders.pc");
        ASSERT_EQ(shaders.size(), 1u);
        ASSERT_NE(shaders[0], nullptr);
        StoredMaterial stored;
        stored.techniques.resize(1);
        stored.techniques[0].passes.resize(1);
        stored.techniques[0].passes[0].vertexShader = shaders[0]->header.nameHash;
        ASSERT_NE(LoadMaterial(packages, stored, "versioned material"), nullptr);
        ActorMeshDesc meshes;
        NodeMeshDesc mesh;
        mesh.node = 2;
        mesh.parts = {Part(3, 0xA1)};
        mesh.parts[0].groups[0].material = HashName("versioned material");
        meshes.meshes = {mesh};
        const uint32_t saved = bdDisplay().vertexShaderVersion;
        bdDisplay().vertexShaderVersion = c.deviceVersion;
        ActorData* data = Fix(WriteActorMeshData(MeshActorDesc(), meshes));
        bdDisplay().vertexShaderVersion = saved;
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->nodeTable[2]->mesh->parts[0].vertexBufferFlags, c.vertexFlags);
        Release(data);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, RigidShaderVersion,
                         ::testing::Values(ShaderVersionCase{"DeviceBelow", 0xFFFE0101, 0x21},
                                           ShaderVersionCase{"DeviceEqual", 0xFFFE0200, 0x1},
                                           ShaderVersionCase{"DeviceAbove", 0xFFFE0300, 0x1}),
                         CaseNameFrom(&ShaderVersionCase::name));

struct FailedCreationCase {
    const char* name;
    bool rigid;
    int failAt;
    const char* message;
    bool undrawablePatch = false;  // the part's patch list holds one the display cannot draw
};

void PrintTo(const FailedCreationCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedCreation : public ::testing::TestWithParam<FailedCreationCase> {};

TEST_P(FailedCreation, PrintsItsMessageAndLeavesNothingMade)
{
    const FailedCreationCase& c = GetParam();
    OnFixupDevice([&](DisplayPackages&) {
        ActorMeshDesc meshes;
        std::vector<MeshPatchDesc> patches;
        if (c.undrawablePatch) {
            patches.resize(1);
            patches[0].width = 2;
            patches[0].height = 1;
            patches[0].vertices = PatternBytes(2, kVertexSize, 5);
        }
        if (c.rigid) {
            NodeMeshDesc mesh;
            mesh.node = 2;
            mesh.parts = {ShadowedPart(3, 0xB1, false)};
            mesh.patches = patches;
            meshes.meshes = {mesh};
        } else {
            meshes.skinParts = {ShadowedPart(3, 0xB2, true)};
            meshes.skinParts[0].patches = patches;
        }
        BufferLog log;
        log.failAt = c.failAt;
        MessageCapture messages;
        ActorData* data = Fix(WriteActorMeshData(MeshActorDesc(), meshes));
        EXPECT_EQ(data, nullptr);
        Release(data);
        // The display's note of the patch it cannot draw comes first and refuses nothing: the
        // refusal itself is one message.
        ASSERT_EQ(messages.Messages().size(), c.undrawablePatch ? 2u : 1u);
        EXPECT_EQ(StepMessages(messages), 1u);
        EXPECT_EQ(messages.CountStartingWith("bdPreparePatchMesh:"), c.undrawablePatch ? 1 : 0);
        EXPECT_EQ(messages.Messages().back(), c.message);
        EXPECT_EQ(log.Live(), 0);
        EXPECT_EQ(int(log.made.size()), c.failAt);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedCreation,
    ::testing::Values(
        FailedCreationCase{"SkinVertices", false, 0,
                     "bFixupSoftSkin: *** ERROR  Could not create vertex buffer for soft skin vertices ***\n"},
        FailedCreationCase{"SkinIndices", false, 1, "bFixupSoftSkin: *** ERROR  Could not create index buffer ***\n"},
        FailedCreationCase{"SkinShadowVertices", false, 2,
                     "bFixupMesh: *** ERROR  Could not create vertex buffer for shadow volume ***\n"},
        FailedCreationCase{"SkinShadowIndices", false, 3,
                     "bFixupMesh: *** ERROR  Could not create index buffer for shadow volume ***\n"},
        FailedCreationCase{"MeshVertices", true, 0, "bFixupMesh: *** ERROR  Could not create vertex buffer ***\n"},
        FailedCreationCase{"MeshIndices", true, 1, "bFixupMesh: *** ERROR  Could not create index buffer ***\n"},
        FailedCreationCase{"MeshShadowVertices", true, 2,
                     "bFixupMesh: *** ERROR  Could not create vertex buffer for shadow volume ***\n"},
        FailedCreationCase{"MeshShadowIndices", true, 3,
                     "bFixupMesh: *** ERROR  Could not create index buffer for shadow volume ***\n"},
        FailedCreationCase{"SkinIndicesAfterAPatchNote", false, 1,
                     "bFixupSoftSkin: *** ERROR  Could not create index buffer ***\n", true},
        FailedCreationCase{"MeshShadowVerticesAfterAPatchNote", true, 2,
                     "bFixupMesh: *** ERROR  Could not create vertex buffer for shadow volume ***\n", true}),
    CaseNameFrom(&FailedCreationCase::name));

// A damage to a valid block: the word at an offset the layout gives, and what it becomes.
struct DamageCase {
    const char* name;
    bool rigid;
    std::function<uint32_t(const ActorMeshLayout&)> at;
    uint32_t value;
    const char* prefix;
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedRecord : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedRecord, IsRefusedWithOneMessageAndNoBuffer)
{
    const DamageCase& c = GetParam();
    OnFixupDevice([&](DisplayPackages&) {
        ActorMeshDesc meshes;
        MeshPatchDesc patch;
        patch.width = 2;
        patch.height = 1;
        patch.vertices = PatternBytes(2, kVertexSize, 1);
        if (c.rigid) {
            NodeMeshDesc mesh;
            mesh.node = 2;
            mesh.parts = {ShadowedPart(3, 0xC1, false)};
            mesh.patches = {patch};
            meshes.meshes = {mesh};
        } else {
            meshes.skinParts = {ShadowedPart(3, 0xC2, true)};
            meshes.skinParts[0].patches = {patch};
            meshes.skinParts[0].hasMorph = true;
            meshes.skinParts[0].morph.vertices = 2;
            meshes.skinParts[0].hasExtra = true;
        }
        ActorMeshLayout layout;
        std::vector<uint8_t> bytes = WriteActorMeshData(MeshActorDesc(), meshes, &layout);
        {
            // Undamaged, it fixes up: the damage alone refuses it.
            ActorData* fine = Fix(bytes);
            ASSERT_NE(fine, nullptr);
            Release(fine);
        }
        bkWriteU32(bytes.data(), c.at(layout), c.value);
        BufferLog log;
        MessageCapture messages;
        ActorData* data = Fix(bytes);
        EXPECT_EQ(data, nullptr);
        Release(data);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].rfind(c.prefix, 0), 0u) << messages.Messages()[0];
        EXPECT_NE(messages.Messages()[0].find("00001234"), std::string::npos) << messages.Messages()[0];
        EXPECT_EQ(log.creations, 0);
    });
}

const uint32_t kFar = 0x7FFFFFF0;

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedRecord,
    ::testing::Values(
        // 3 vertices stored; a count read as 16 bits would see 3 again.
        DamageCase{"SkinVertexCountAboveSixteenBits", false, [](const ActorMeshLayout& l) { return l.skinParts[0]; },
                   0x10003, "bFixupSoftSkin:"},
        DamageCase{"SkinVertexData", false, [](const ActorMeshLayout& l) { return l.skinParts[0] + 4; }, kFar,
                   "bFixupSoftSkin:"},
        DamageCase{"SkinGroupCount", false, [](const ActorMeshLayout& l) { return l.skinParts[0] + 8; }, 0x01000000,
                   "bFixupSoftSkin:"},
        DamageCase{"SkinBatches", false, [](const ActorMeshLayout& l) { return l.skinParts[0] + 16; }, kFar,
                   "bFixupSoftSkin:"},
        DamageCase{"SkinSetCount", false, [](const ActorMeshLayout& l) { return l.skinParts[0] + 28; }, 7,
                   "bFixupSoftSkin:"},
        DamageCase{"SkinIndexCount", false, [](const ActorMeshLayout& l) { return l.skinParts[0] + 80; }, 0x40000000,
                   "bFixupSoftSkin:"},
        DamageCase{"SkinShadowIndexCount", false, [](const ActorMeshLayout& l) { return l.shadows[0] + 12; },
                   0x20000000, "bFixupSoftSkin:"},
        DamageCase{"SkinShadowBatches", false,
                   [](const ActorMeshLayout& l) { return l.shadows[0] + 16; }, kFar, "bFixupSoftSkin:"},
        DamageCase{"SkinMorphVertices", false, [](const ActorMeshLayout& l) { return l.morphs[0] + 4; }, 0x00100000,
                   "bFixupSoftSkin:"},
        DamageCase{"SkinFurtherRecord", false, [](const ActorMeshLayout& l) {
                       return l.skinParts[0] + 92;
                   },
                   kFar, "bFixupSoftSkin:"},
        DamageCase{"SkinPatchCount", false, [](const ActorMeshLayout& l) { return l.patchLists[0]; }, 0x00100000,
                   "bFixupSoftSkin:"},
        DamageCase{"SkinPatchWidth", false, [](const ActorMeshLayout& l) { return l.patches[0] + 8; }, 0x1000,
                   "bFixupSoftSkin:"},
        DamageCase{"SkinPatchFormat", false, [](const ActorMeshLayout& l) { return l.patches[0] + 16; }, 200,
                   "bFixupSoftSkin:"},
        DamageCase{"SkinFormatMissing", false, [](const ActorMeshLayout& l) { return l.skinParts[0] + 96; },
                   0xBADF0000, "bFixupSoftSkin:"},
        DamageCase{"SkinBoneCount", false, [](const ActorMeshLayout& l) { return l.batches[0] + 4; }, 61,
                   "bFixupSoftSkin:"},
        DamageCase{"MeshLevelCount", true, [](const ActorMeshLayout& l) { return l.meshes[0] + 184; }, 0x01000000,
                   "bFixupMesh:"},
        DamageCase{"MeshPartsPerLevel", true, [](const ActorMeshLayout& l) { return l.meshes[0] + 180; }, 0x00100000,
                   "bFixupMesh:"},
        DamageCase{"MeshLevelTable", true, [](const ActorMeshLayout& l) { return l.meshes[0] + 176; }, kFar,
                   "bFixupMesh:"},
        DamageCase{"MeshVertexCount", true, [](const ActorMeshLayout& l) { return l.meshParts[0]; }, 0x10003,
                   "bFixupMesh:"},
        DamageCase{"MeshGroupTextureTable", true, [](const ActorMeshLayout& l) { return l.groups[0] + 16; }, kFar,
                   "bFixupMesh:"},
        DamageCase{"MeshShadowVertexCount", true, [](const ActorMeshLayout& l) { return l.shadows[0] + 8; },
                   0x08000000, "bFixupMesh:"},
        DamageCase{"MeshPatchVertices", true, [](const ActorMeshLayout& l) { return l.patches[0] + 24; }, kFar,
                   "bFixupMesh:"}),
    CaseNameFrom(&DamageCase::name));

// Fixed seeds: random words of the mesh records are replaced. Every block ends fixed up or
// refused with one message, and no buffer outlives the data.
TEST(ActorMeshFixupFuzz, MutatedMeshRecordsEndFixedOrRefusedWithoutLeftovers)
{
    OnFixupDevice([](DisplayPackages&) {
        ActorMeshDesc meshes;
        meshes.skinParts = {ShadowedPart(4, 0xD1, true)};
        meshes.skinParts[0].hasMorph = true;
        meshes.skinParts[0].morph.vertices = 2;
        meshes.skinParts[0].hasExtra = true;
        MeshPatchDesc patch;
        patch.width = 2;
        patch.height = 2;
        patch.indices = {0, 1, 1, 0};
        patch.vertices = PatternBytes(2, kVertexSize, 3);
        meshes.skinParts[0].patches = {patch};
        NodeMeshDesc mesh;
        mesh.node = 2;
        mesh.levelCount = 2;
        mesh.parts = {ShadowedPart(3, 0xD2, false), Part(3, 0xD3)};
        mesh.patches = {patch};
        meshes.meshes = {mesh};
        ActorMeshLayout layout;
        const std::vector<uint8_t> clean = WriteActorMeshData(MeshActorDesc(), meshes, &layout);
        // The mesh records start at the first skinned part.
        const uint32_t from = layout.skinParts[0];
        std::mt19937 random(0x5EED);
        const uint32_t released = bActorMeshReleasedCount();
        int fixed = 0;
        int refused = 0;
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bytes = clean;
            const int words = 1 + int(random() % 3);
            for (int w = 0; w < words; ++w) {
                const uint32_t at = (from + uint32_t(random() % (bytes.size() - from - 4))) & ~3u;
                const uint32_t kinds[4] = {uint32_t(random()), uint32_t(random() % 256), uint32_t(bytes.size() + random() % 64),
                                           0};
                bkWriteU32(bytes.data(), at, kinds[random() % 4]);
            }
            BufferLog log;
            MessageCapture messages;
            ActorData* data = Fix(bytes);
            if (data != nullptr) {
                ++fixed;
                EXPECT_EQ(StepMessages(messages), 0u) << "round " << round;
            } else {
                ++refused;
                EXPECT_EQ(StepMessages(messages), 1u) << "round " << round << ": " << messages.Messages().back();
            }
            Release(data);
            EXPECT_EQ(log.Live(), 0) << "round " << round;
        }
        EXPECT_GT(fixed, 0);
        EXPECT_GT(refused, 0);
        EXPECT_GE(bActorMeshReleasedCount(), released);
    });
}

struct PropertySetCase {
    const char* name;
    uint32_t count;
    bool entriesInside;
    bool dataInside;
    bool fixed;
};

void PrintTo(const PropertySetCase& c, std::ostream* os)
{
    *os << c.name;
}

class NodePropertySet : public ::testing::TestWithParam<PropertySetCase> {};

// A node's property set is checked against the block: one message and no data when it is not
// inside.
TEST_P(NodePropertySet, IsTakenOnlyWhenItsEntriesAndDataLieInsideTheBlock)
{
    const PropertySetCase& c = GetParam();
    MeshStep step;
    ActorDataDesc actor = MeshActorDesc();
    actor.nodes[1].hasUserProperties = true;
    ActorDataLayout layout;
    std::vector<uint8_t> bytes = WriteActorData(actor, &layout);
    const uint32_t set = bkReadU32(bytes.data(), layout.nodes[1] + 248);
    ASSERT_NE(set, 0u);
    const uint32_t entries = uint32_t(bytes.size());
    bytes.resize(bytes.size() + 8 * 2 + 4, 0);
    bkWriteU32(bytes.data(), set + 4, c.count);
    bkWriteU32(bytes.data(), set + 8, c.entriesInside ? entries : uint32_t(bytes.size()));
    for (uint32_t e = 0; e < 2; ++e) {
        bkWriteU32(bytes.data(), entries + 8 * e, 0xABC0 + e);
        bkWriteU32(bytes.data(), entries + 8 * e + 4, c.dataInside ? entries + 16 : uint32_t(bytes.size()));
    }
    MessageCapture messages;
    ActorData* data = Fix(bytes);
    EXPECT_EQ(data != nullptr, c.fixed);
    EXPECT_EQ(messages.CountStartingWith("bFixupNodeUserProperties: "), c.fixed ? 0 : 1);
    EXPECT_EQ(int(messages.Messages().size()), c.fixed ? 0 : 1);
    Release(data);
}

INSTANTIATE_TEST_SUITE_P(Cases, NodePropertySet,
                         ::testing::Values(PropertySetCase{"Empty", 0, true, true, true},
                                           PropertySetCase{"TwoEntries", 2, true, true, true},
                                           PropertySetCase{"EntriesPastTheEnd", 2, false, true, false},
                                           PropertySetCase{"DataPastTheEnd", 2, true, false, false},
                                           PropertySetCase{"CountPastTheEnd", 3, true, true, false}),
                         CaseNameFrom(&PropertySetCase::name));

struct FacialCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool fixed;
};

void PrintTo(const FacialCase& c, std::ostream* os)
{
    *os << c.name;
}

class FacialAnimation : public ::testing::TestWithParam<FacialCase> {};

TEST_P(FacialAnimation, EntriesResolveInsideTheRecordsCopyOrTheRecordIsRefused)
{
    const FacialCase& c = GetParam();
    EnsureMemorySystem();
    // Header {0, 2 entries, entries at 12}; entry 0 names bytes 36..; entry 1 names nothing.
    std::vector<uint8_t> bytes(48, 0);
    bkWriteU32(bytes.data(), 4, 2);
    bkWriteU32(bytes.data(), 8, 12);
    bkWriteU32(bytes.data(), 12 + 8, 36);
    bkWriteU32(bytes.data(), 36, 0xFACE);
    c.damage(bytes);
    const std::vector<uint8_t> before = bytes;
    MessageCapture messages;
    bkResource* r = bFixupFacialAnimation(nullptr, nullptr, 0xF00D, nullptr, bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(bytes, before);
    if (!c.fixed) {
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(messages.CountStartingWith("bFixupFacialAnimation: "), 1);
        return;
    }
    ASSERT_NE(r, nullptr);
    auto* data = reinterpret_cast<FacialAnimationData*>(r);
    ASSERT_EQ(data->entryCount, 2u);
    ASSERT_NE(data->entries[0].target, nullptr);
    EXPECT_EQ(bkReadU32(data->entries[0].target, 0), 0xFACEu);
    EXPECT_NE(data->entries[0].target, bytes.data() + 36);  // the record's own copy
    EXPECT_EQ(data->entries[1].target, nullptr);
    bReleaseFacialAnimation(r);
    bkFreeResource(r);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FacialAnimation,
    ::testing::Values(FacialCase{"Whole", [](std::vector<uint8_t>&) {}, true},
                      FacialCase{"CountBeyondTheRecord", [](std::vector<uint8_t>& b) { bkWriteU32(b.data(), 4, 4); },
                                 false},
                      FacialCase{"CountWrapsTheOffset",
                                 [](std::vector<uint8_t>& b) { bkWriteU32(b.data(), 4, 0x15555556); }, false},
                      FacialCase{"EntryLinkOutside",
                                 [](std::vector<uint8_t>& b) { bkWriteU32(b.data(), 12 + 12 + 8, 48); }, false},
                      FacialCase{"ShortHeader", [](std::vector<uint8_t>& b) { b.resize(8); }, false}),
    CaseNameFrom(&FacialCase::name));


// The actor type's load and release handlers in the registry for the scope.
class ActorTypeHandlers {
public:
    ActorTypeHandlers() { bRegisterActorResourceType(); }
    ~ActorTypeHandlers()
    {
        bkSetResourceFixup(kActrResourceType, nullptr);
        bkSetResourceRelease(kActrResourceType, nullptr);
    }
    ActorTypeHandlers(const ActorTypeHandlers&) = delete;
    ActorTypeHandlers& operator=(const ActorTypeHandlers&) = delete;
};

ActorData* FindPacked(const std::string& name)
{
    bkResource* r = bkFindResource(PackedNameHash(name), kActrResourceType, 0);
    return r != nullptr ? bActorDataOf(r) : nullptr;
}

// Skinned parts with shadows, morph and a patch list; a mesh node whose mesh has two levels,
// a shadowed part and its own patch list.
ActorMeshDesc PackedMeshes(uint8_t seed)
{
    ActorMeshDesc meshes;
    meshes.skinParts = {ShadowedPart(5, seed, true), Part(4, uint8_t(seed + 1))};
    meshes.skinParts[0].hasMorph = true;
    meshes.skinParts[0].morph.vertices = 2;
    // One bicubic patch over three vertices.
    MeshPatchDesc patch;
    patch.width = 4;
    patch.height = 4;
    for (uint16_t p = 0; p < 16; ++p)
        patch.indices.push_back(uint16_t(p % 3));
    patch.vertices = PatternBytes(3, kVertexSize, uint8_t(seed + 2));
    meshes.skinParts[0].patches = {patch};
    NodeMeshDesc mesh;
    mesh.node = 2;
    mesh.levelCount = 2;
    mesh.parts = {ShadowedPart(3, uint8_t(seed + 3), false), Part(6, uint8_t(seed + 4))};
    mesh.patches = {patch};
    meshes.meshes = {mesh};
    return meshes;
}

// Two actors packed by the package writer, loaded by the package code into the registry: each
// gets device buffers holding its own stored bytes, the package's bytes stay as written, and
// releasing the package releases every buffer and the memory the step took.
TEST(ActorMeshPackage, PackedActorsBecomeBuffersAndGoWithTheirPackage)
{
    OnFixupDevice([](DisplayPackages& packages) {
        ActorTypeHandlers handlers;
        const ActorMeshDesc first = PackedMeshes(0x61);
        const ActorMeshDesc second = PackedMeshes(0x91);
        const std::vector<uint8_t> firstBytes = WriteActorMeshData(MeshActorDesc(), first);
        const std::vector<uint8_t> secondBytes = WriteActorMeshData(MeshActorDesc(), second);
        PackageWriter writer;
        writer.Add("ropes\\first", "ACTR", firstBytes);
        writer.Add("ropes\\second", "ACTR", secondBytes);
        const Bytes image = writer.Build();
        PackageTestHeap heap;
        const uint32_t blocks = heap.LiveBlocks();
        const uint32_t released = bActorMeshReleasedCount();
        BufferLog log;
        MessageCapture messages;
        Package* package = packages.Load(image, "ropes.pc");
        ASSERT_NE(package, nullptr);
        EXPECT_TRUE(messages.Messages().empty()) << messages.Messages()[0];
        const ActorMeshDesc* descs[2] = {&first, &second};
        const char* names[2] = {"ropes\\first", "ropes\\second"};
        for (int a = 0; a < 2; ++a) {
            SCOPED_TRACE(names[a]);
            const ActorMeshDesc& desc = *descs[a];
            ActorData* data = FindPacked(names[a]);
            ASSERT_NE(data, nullptr);
            ASSERT_NE(data->softSkin, nullptr);
            ASSERT_EQ(data->softSkin->partCount, 2u);
            for (uint32_t p = 0; p < 2; ++p) {
                const ActorMeshPart& part = data->softSkin->parts[p];
                const MeshPartDesc& stored = desc.skinParts[p];
                ASSERT_NE(part.vertexBuffer, nullptr);
                ASSERT_NE(part.indexBuffer, nullptr);
                EXPECT_EQ(ReadVertices(part.vertexBuffer, stored.vertices.size()), stored.vertices);
                EXPECT_EQ(ReadIndices(part.indexBuffer, stored.indices.size() * 2), IndexBytes(stored.indices));
            }
            EXPECT_NE(data->softSkin->parts[0].shadow.vertexBuffer, nullptr);
            EXPECT_NE(data->softSkin->parts[0].shadow.indexBuffer, nullptr);
            ASSERT_NE(data->softSkin->parts[0].patches, nullptr);
            EXPECT_EQ(data->softSkin->parts[0].patches->count, 1u);
            ASSERT_NE(data->nodes, nullptr);
            const ActorNodeMesh* mesh = data->nodes[2].mesh;
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->partCount, 2u);
            for (uint32_t p = 0; p < 2; ++p) {
                const ActorMeshPart& part = mesh->parts[p];
                const MeshPartDesc& stored = desc.meshes[0].parts[p];
                ASSERT_NE(part.vertexBuffer, nullptr);
                EXPECT_EQ(ReadVertices(part.vertexBuffer, stored.vertices.size()), stored.vertices);
                EXPECT_EQ(ReadIndices(part.indexBuffer, stored.indices.size() * 2), IndexBytes(stored.indices));
            }
            EXPECT_NE(mesh->parts[0].shadow.vertexBuffer, nullptr);
            ASSERT_NE(mesh->patches, nullptr);
            ASSERT_EQ(mesh->patches->count, 1u);
            EXPECT_EQ(mesh->patches->patches[0].mesh.patchesAcross, 1u);
            EXPECT_EQ(data->softSkin->parts[0].patches->patches[0].mesh.patchesDown, 1u);
        }
        // Per actor: two skinned parts with a shadow on one, two rigid parts with a shadow on one.
        EXPECT_EQ(log.Live(), 2 * (4 + 2 + 4 + 2));
        // The package's copy of each record is as the writer made it.
        bool firstSeen = false;
        bool secondSeen = false;
        for (uint32_t i = 0; i < 2; ++i) {
            const PackageEntry entry = bkPackageEntry(package, i);
            const auto* stored = static_cast<const uint8_t*>(package->state[i].data);
            ASSERT_NE(stored, nullptr);
            const std::vector<uint8_t> now(stored, stored + entry.dataSize);
            firstSeen = firstSeen || now == firstBytes;
            secondSeen = secondSeen || now == secondBytes;
        }
        EXPECT_TRUE(firstSeen);
        EXPECT_TRUE(secondSeen);
        packages.Release(package);
        EXPECT_EQ(FindPacked(names[0]), nullptr);
        EXPECT_EQ(log.Live(), 0);
        EXPECT_EQ(bActorMeshReleasedCount(), released + 2 * 4);
        EXPECT_EQ(heap.LiveBlocks(), blocks);
    });
}

// Fixed seeds: words of the mesh, shadow, morph and patch records of a packed actor are
// replaced. Through the package code every case ends fixed with no message or refused with
// one; releasing the package leaves no buffer, no block of its memory, and the released count
// follows the parts that were made.
TEST(ActorMeshPackageFuzz, MutatedPackedActorsEndFixedOrRefusedWithoutLeftovers)
{
    OnFixupDevice([](DisplayPackages& packages) {
        ActorTypeHandlers handlers;
        ActorMeshLayout layout;
        const std::vector<uint8_t> clean = WriteActorMeshData(MeshActorDesc(), PackedMeshes(0x21), &layout);
        const uint32_t from = layout.skinParts[0];
        std::mt19937 random(0x53F);
        PackageTestHeap heap;
        int fixed = 0;
        int refused = 0;
        for (int round = 0; round < 120; ++round) {
            std::vector<uint8_t> bytes = clean;
            const int words = 1 + int(random() % 3);
            for (int w = 0; w < words; ++w) {
                const uint32_t at = (from + uint32_t(random() % (bytes.size() - from - 4))) & ~3u;
                const uint32_t kinds[4] = {uint32_t(random()), uint32_t(random() % 256),
                                           uint32_t(bytes.size() + random() % 64), 0};
                bkWriteU32(bytes.data(), at, kinds[random() % 4]);
            }
            PackageWriter writer;
            writer.Add("damaged", "ACTR", bytes);
            const Bytes image = writer.Build();
            const uint32_t blocks = heap.LiveBlocks();
            const uint32_t released = bActorMeshReleasedCount();
            BufferLog log;
            MessageCapture messages;
            Package* package = packages.Load(image, "damaged.pc");
            ASSERT_NE(package, nullptr) << "round " << round;
            ActorData* data = FindPacked("damaged");
            uint32_t parts = 0;
            if (data != nullptr) {
                ++fixed;
                EXPECT_EQ(StepMessages(messages), 0u) << "round " << round;
                parts = data->softSkin != nullptr ? data->softSkin->partCount : 0;
                for (int32_t n = 0; n < data->nodeCount; ++n)
                    if (data->nodes[n].mesh != nullptr)
                        parts += data->nodes[n].mesh->partCount;
            } else {
                ++refused;
                EXPECT_EQ(StepMessages(messages), 1u) << "round " << round;
                EXPECT_EQ(log.Live(), 0) << "round " << round;
            }
            packages.Release(package);
            EXPECT_EQ(log.Live(), 0) << "round " << round;
            if (data != nullptr) {
                EXPECT_EQ(bActorMeshReleasedCount(), released + parts) << "round " << round;
            }
            EXPECT_EQ(heap.LiveBlocks(), blocks) << "round " << round;
        }
        EXPECT_GT(fixed, 0);
        EXPECT_GT(refused, 0);
    });
}

struct PatchPrepareCase {
    const char* name;
    uint32_t width;
    uint32_t height;
    bool indexed;      // control points through an index array (reversed order)
    uint32_t across;   // bicubic patches sharing borders: (n - 1) / 3 each way when n = 3k + 1
    uint32_t down;
};

void PrintTo(const PatchPrepareCase& c, std::ostream* os)
{
    *os << c.name;
}

class PatchPreparation : public ::testing::TestWithParam<PatchPrepareCase> {};

// Control vertex i of a grid at (column, row, i) with a colour to expand.
std::vector<uint8_t> ControlVertices(uint32_t count)
{
    std::vector<uint8_t> out(count * kVertexSize, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const float position[3] = {float(i % 8), float(i / 8), float(i)};
        std::memcpy(&out[i * kVertexSize], position, sizeof position);
        const uint8_t colour[4] = {0x10, 0x20, 0x30, 0x80};
        std::memcpy(&out[i * kVertexSize + kColourOffset], colour, 4);
    }
    return out;
}

// The fix-up hands each patch to the display prepared for the current levels: its control
// vertices are the list's copy (colours expanded), its texture the resolved one, and the first
// update tessellates corners onto the first and last control points.
TEST_P(PatchPreparation, PatchesArePreparedOverTheListsCopyAndFreedWithTheData)
{
    const PatchPrepareCase& c = GetParam();
    OnFixupDevice([&](DisplayPackages&) {
        const uint32_t points = c.width * c.height;
        MeshPatchDesc patch;
        patch.width = c.width;
        patch.height = c.height;
        patch.vertices = ControlVertices(points);
        if (c.indexed)
            for (uint32_t p = 0; p < points; ++p)
                patch.indices.push_back(uint16_t(points - 1 - p));
        ActorMeshDesc meshes;
        meshes.skinParts = {Part(3, 0x5A)};
        meshes.skinParts[0].patches = {patch};
        NodeMeshDesc mesh;
        mesh.node = 2;
        mesh.parts = {Part(3, 0x5B)};
        mesh.patches = {patch};
        meshes.meshes = {mesh};
        const std::vector<uint8_t> bytes = WriteActorMeshData(MeshActorDesc(), meshes);
        const std::vector<uint8_t> before = bytes;
        ActorData* data = Fix(bytes);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(bytes, before);
        const ActorPatchList* lists[2] = {data->softSkin->parts[0].patches, data->nodes[2].mesh->patches};
        for (const ActorPatchList* list : lists) {
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->count, 1u);
            const ActorPatch& p = list->patches[0];
            const bdPatchMesh& m = p.mesh;
            EXPECT_EQ(m.controls, p.vertices);
            EXPECT_EQ(m.controlCount, points);
            EXPECT_EQ(m.width, c.width);
            EXPECT_EQ(m.height, c.height);
            EXPECT_EQ(m.texture, bdGetWhiteTexture());
            EXPECT_EQ(m.patchesAcross, c.across);
            EXPECT_EQ(m.patchesDown, c.down);
            EXPECT_EQ(m.sizedU, uint8_t(bdGetPatchTessellationLevelU()));
            EXPECT_EQ(m.sizedV, uint8_t(bdGetPatchTessellationLevelV()));
            EXPECT_EQ(p.vertices[kColourOffset + 3], 0xFF);  // 0x80 expands to full
            if (c.across == 0) {
                EXPECT_EQ(m.grid, nullptr);
                continue;
            }
            ASSERT_NE(m.grid, nullptr);
            ASSERT_NE(m.strips, nullptr);
            bdPatchMesh live = m;  // tessellating writes the arrays, not the record's fields we check
            ASSERT_EQ(bdUpdatePatchMesh(&live), 1);
            const uint32_t first = c.indexed ? points - 1 : 0;
            const uint32_t last = c.indexed ? 0 : points - 1;
            const size_t gridCount = size_t(bdGetPatchTessellationLevelU() * c.across + 1) *
                                     size_t(bdGetPatchTessellationLevelV() * c.down + 1);
            EXPECT_FLOAT_EQ(live.grid[0].z, float(first));
            EXPECT_FLOAT_EQ(live.grid[gridCount - 1].z, float(last));
        }
        Release(data);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchPreparation,
                         ::testing::Values(PatchPrepareCase{"OneBicubic", 4, 4, false, 1, 1},
                                           PatchPrepareCase{"TwoAcrossIndexed", 7, 4, true, 2, 1},
                                           PatchPrepareCase{"TwoDown", 4, 7, false, 1, 2},
                                           PatchPrepareCase{"TooSmallDrawsNothing", 2, 2, false, 0, 0},
                                           PatchPrepareCase{"NotSharedBordersDrawsNothing", 5, 4, false, 0, 0}),
                         CaseNameFrom(&PatchPrepareCase::name));

} // namespace
