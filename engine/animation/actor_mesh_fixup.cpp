#include "engine/animation/actor_mesh_fixup.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "display/materials/material.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/device/display_record.h"
#include "display/shaders/shader.h"
#include "display/vertex/vertex_format.h"
#include "engine/animation/actor_data.h"
#include "engine/resources/user_properties_data.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

// Colours are 0..127 a channel; the device takes them doubled, 127 and above as full.
constexpr uint32_t kColourFull = 127;

int RealCreateFormatVertexBuffer(const char* name, bdVertexBuffer** out, uint32_t count, int format, uint32_t flags,
                                 const AllocParams* params, int preset, uint32_t size)
{
    return bdCreateVertexBuffer(name, out, count, format, flags, params, preset, size);
}

constexpr ActorMeshBufferCalls kDisplayCalls = {bdCreateVertexBufferForFormat, RealCreateFormatVertexBuffer,
                                                bdCreateIndexBuffer};
ActorMeshBufferCalls g_calls = kDisplayCalls;
uint32_t g_released = 0;

void bFreePatchList(ActorPatchList* list);

// What one resource's side records own besides the parts: groups, texture tables and patches.
struct MeshStorage {
    std::vector<std::unique_ptr<ActorMeshGroup[]>> groups;
    std::vector<std::unique_ptr<bdTexture*[]>> textures;
    std::vector<std::unique_ptr<ActorPatch[]>> patches;
    std::vector<std::unique_ptr<uint8_t[]>> patchVertices;
    std::vector<std::unique_ptr<ActorPatchList>> lists;
    std::unique_ptr<ActorMeshPart[]> parts;
    std::unique_ptr<ActorMeshPart*[]> table;

    MeshStorage() = default;
    MeshStorage(const MeshStorage&) = delete;
    MeshStorage& operator=(const MeshStorage&) = delete;
    // The prepared patches' arrays go with the records, on release and on refusal alike.
    ~MeshStorage()
    {
        for (const std::unique_ptr<ActorPatchList>& list : lists)
            bFreePatchList(list.get());
    }
};

struct SoftSkinRecord : ActorSoftSkin {
    MeshStorage storage;
};

struct NodeMeshRecord : ActorNodeMesh {
    MeshStorage storage;
};

// Offsets, counts and sizes read from the block, checked before anything is made.
struct MeshReader {
    const uint8_t* b = nullptr;
    uint32_t size = 0;
    const char* fault = nullptr;
    MeshStorage* storage = nullptr;

    bool Fail(const char* why)
    {
        if (fault == nullptr)
            fault = why;
        return false;
    }
    bool Inside(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    uint32_t U32(size_t at) const { return bkReadU32(b, at); }
    // A record of `length` bytes at the offset stored at `at`: null for 0, else inside the block.
    bool Link(size_t at, uint64_t length, const uint8_t** out, const char* why)
    {
        const uint32_t offset = U32(at);
        *out = nullptr;
        if (offset == 0)
            return true;
        if (!Inside(offset, length))
            return Fail(why);
        *out = b + offset;
        return true;
    }
    uint32_t OffsetOf(const uint8_t* p) const { return uint32_t(p - b); }

    bool Groups(ActorMeshPart& part, size_t countAt, size_t groupsAt, size_t batchesAt, size_t batchSize)
    {
        const uint8_t* r = part.bytes;
        part.groupCount = bkReadU32(r, countAt);
        const uint8_t* groups = nullptr;
        if (!Link(OffsetOf(r) + groupsAt, uint64_t(part.groupCount) * kGroupSize, &groups,
                  "the batch groups lie outside the block"))
            return false;
        if (part.groupCount != 0 && groups == nullptr)
            return Fail("batch groups are counted but not stored");
        uint64_t batches = 0;
        for (uint32_t g = 0; g < part.groupCount; ++g)
            batches += bkReadU16(groups, g * kGroupSize + kGroupBatchCount);
        if (!Link(OffsetOf(r) + batchesAt, batches * batchSize, &part.batches, "the batches lie outside the block"))
            return false;
        if (batches != 0 && part.batches == nullptr)
            return Fail("batches are counted but not stored");
        part.batchCount = uint32_t(batches);
        for (int s = 0; s < 3; ++s) {
            part.setCounts[s] = bkReadU32(r, countAt + 12 + 4 * size_t(s));
            if (part.setCounts[s] > part.groupCount)
                return Fail("a batch set counts more groups than the part has");
        }
        if (part.groupCount == 0)
            return true;
        storage->groups.emplace_back(new (std::nothrow) ActorMeshGroup[part.groupCount]());
        part.groups = storage->groups.back().get();
        if (part.groups == nullptr)
            return Fail("no memory for the batch groups");
        const uint8_t* batch = part.batches;
        for (uint32_t g = 0; g < part.groupCount; ++g) {
            ActorMeshGroup& group = part.groups[g];
            group.bytes = groups + g * kGroupSize;
            group.batchCount = bkReadU16(group.bytes, kGroupBatchCount);
            group.textureCount = group.bytes[kGroupTextureCount];
            group.flags = group.bytes[kGroupFlags];
            group.batches = group.batchCount != 0 ? batch : nullptr;
            batch += size_t(group.batchCount) * batchSize;
            const uint8_t* names = nullptr;
            if (!Link(OffsetOf(group.bytes) + kGroupTextures, uint64_t(group.textureCount) * 4, &names,
                      "a group's texture names lie outside the block"))
                return false;
            if (names == nullptr)
                group.textureCount = 0;
            group.textureNames = names;
            if (group.textureCount != 0) {
                storage->textures.emplace_back(new (std::nothrow) bdTexture*[group.textureCount]());
                group.textures = storage->textures.back().get();
                if (group.textures == nullptr)
                    return Fail("no memory for a group's textures");
            }
        }
        if (part.skinned) {
            for (uint32_t i = 0; i < part.batchCount; ++i)
                if (part.batches[i * kSkinBatchSize + kSkinBatchBoneCount] > kSkinBatchMaxBones)
                    return Fail("a batch names more bones than it holds");
        }
        return true;
    }

    bool Shadow(ActorMeshPart& part, size_t at, int skinned)
    {
        ActorShadowVolume& s = part.shadow;
        if (!Link(OffsetOf(part.bytes) + at, skinned ? kSkinShadowSize : kRigidShadowSize, &s.bytes,
                  "the shadow record lies outside the block"))
            return false;
        if (s.bytes == nullptr)
            return true;
        s.vertexCount = bkReadU32(s.bytes, kShadowVertexCount);
        s.indexCount = bkReadU32(s.bytes, kShadowIndexCount);
        const int stride = bdGetVertexFormatStride(skinned ? kShadowFormatSkinned : kShadowFormatRigid);
        const uint8_t* data = nullptr;
        if (!Link(OffsetOf(s.bytes) + kShadowVertexData, uint64_t(s.vertexCount) * uint64_t(stride), &data,
                  "the shadow vertices lie outside the block") ||
            !Link(OffsetOf(s.bytes) + kShadowIndexData, uint64_t(s.indexCount) * 2, &data,
                  "the shadow indices lie outside the block"))
            return false;
        if (skinned != 0) {
            const uint8_t* batches = nullptr;
            if (!Link(OffsetOf(s.bytes) + kShadowBatches, 4, &batches, "the shadow batches lie outside the block"))
                return false;
            if (batches != nullptr) {
                s.batchCount = bkReadU32(batches, 0);
                if (!Inside(OffsetOf(batches) + 4, uint64_t(s.batchCount) * kShadowBatchSize))
                    return Fail("the shadow batches lie outside the block");
                s.batches = batches + 4;
            }
        }
        return true;
    }

    bool Morph(size_t at, const uint8_t** morph)
    {
        if (!Link(at, kMorphDataBlocks, morph, "the morph data lies outside the block"))
            return false;
        if (*morph == nullptr)
            return true;
        const uint64_t blocks = uint64_t(bkReadU32(*morph, kMorphDataTargets)) + 1;
        const uint64_t vertices = bkReadU32(*morph, kMorphDataVertices);
        if (!Inside(OffsetOf(*morph) + kMorphDataBlocks, blocks * vertices * kMorphDataVertexSize))
            return Fail("the morph vertex blocks lie outside the block");
        const uint32_t track = bkReadU32(*morph, kMorphDataWeightTrack);
        if ((bkReadU32(*morph, kMorphDataFlags) & kMorphDataRunTime) != 0 && track != 0 && track >= size)
            return Fail("the morph weight track lies outside the block");
        return true;
    }

    // Patches: their vertices are copied, so that the colours can be expanded without touching
    // the block; a vertex named by several control points is expanded once.
    bool Patches(size_t at, ActorPatchList** out)
    {
        *out = nullptr;
        const uint8_t* list = nullptr;
        if (!Link(at, kPatchListSize, &list, "the patch list lies outside the block"))
            return false;
        if (list == nullptr)
            return true;
        const uint32_t count = bkReadU32(list, kPatchListCount);
        const uint8_t* array = nullptr;
        if (!Link(OffsetOf(list) + kPatchListArray, uint64_t(count) * kPatchSize, &array,
                  "the patches lie outside the block"))
            return false;
        storage->lists.emplace_back(new (std::nothrow) ActorPatchList());
        ActorPatchList* record = storage->lists.back().get();
        if (record == nullptr)
            return Fail("no memory for a patch list");
        record->bytes = list;
        record->count = array != nullptr ? count : 0;
        if (record->count != 0) {
            storage->patches.emplace_back(new (std::nothrow) ActorPatch[record->count]());
            record->patches = storage->patches.back().get();
            if (record->patches == nullptr)
                return Fail("no memory for the patches");
        }
        for (uint32_t i = 0; i < record->count; ++i) {
            ActorPatch& patch = record->patches[i];
            patch.bytes = array + size_t(i) * kPatchSize;
            patch.width = bkReadU32(patch.bytes, kPatchWidth);
            patch.height = bkReadU32(patch.bytes, kPatchHeight);
            patch.format = int32_t(bkReadU32(patch.bytes, kPatchFormat));
            const int stride = patch.format >= 0 && patch.format < kVertexKindCount ? bdGetVertexFormatStride(patch.format) : 0;
            if (stride <= 0)
                return Fail("a patch names no vertex format");
            const uint64_t points = uint64_t(patch.width) * patch.height;
            if (!Link(OffsetOf(patch.bytes) + kPatchIndexData, points * 2, &patch.indices,
                      "a patch's indices lie outside the block"))
                return false;
            uint64_t vertices = points;
            if (patch.indices != nullptr) {
                vertices = 0;
                for (uint64_t p = 0; p < points; ++p)
                    vertices = std::max<uint64_t>(vertices, uint64_t(bkReadU16(patch.indices, size_t(2 * p))) + 1);
            }
            const uint8_t* source = nullptr;
            if (!Link(OffsetOf(patch.bytes) + kPatchVertexData, vertices * uint64_t(stride), &source,
                      "a patch's vertices lie outside the block"))
                return false;
            if (source == nullptr && points != 0)
                return Fail("a patch has control points but no vertices");
            patch.vertexCount = uint32_t(vertices);
            if (vertices != 0) {
                storage->patchVertices.emplace_back(new (std::nothrow) uint8_t[size_t(vertices) * size_t(stride)]);
                patch.vertices = storage->patchVertices.back().get();
                if (patch.vertices == nullptr)
                    return Fail("no memory for a patch's vertices");
                std::memcpy(patch.vertices, source, size_t(vertices) * size_t(stride));
                // The display's record reads the stored fields; its control vertices are the
                // copy, so that the block is never written and every index is checked against
                // the vertices copied.
                if (bdReadPatchMesh(&patch.mesh, patch.bytes, const_cast<uint8_t*>(b), size) == 0)
                    return Fail("a patch cannot be read");
                patch.mesh.controls = patch.vertices;
                patch.mesh.controlCount = patch.vertexCount;
                patch.mesh.flags |= kPatchOwnedStorage;
            }
        }
        *out = record;
        return true;
    }

    bool Part(ActorMeshPart& part, uint32_t offset, int skinned)
    {
        part.offset = offset;
        part.skinned = skinned;
        if (!Inside(offset, skinned ? kSkinPartSize : kMeshPartSize))
            return Fail("a part lies outside the block");
        part.bytes = b + offset;
        const uint8_t* r = part.bytes;
        // The vertex count is the stored u32, whatever the vertex format's size.
        part.vertexCount = bkReadU32(r, skinned ? kSkinVertexCount : kMeshPartVertexCount);
        part.indexCount = bkReadU32(r, skinned ? kSkinIndexCount : kMeshPartIndexCount);
        const uint32_t formatHash = bkReadU32(r, skinned ? kSkinFormatHash : kMeshPartFormatHash);
        part.format = reinterpret_cast<bdVertexFormat*>(bkFindResource(formatHash, kResourceVTXD, bkGetLanguage()));
        const uint32_t vertexData = bkReadU32(r, skinned ? kSkinVertexData : kMeshPartVertexData);
        if (vertexData != 0 && part.format == nullptr)
            return Fail("a part's vertex format is not loaded");
        const uint64_t vertexSize = part.format != nullptr ? uint64_t(bdGetVertexFormatSize(part.format)) : 0;
        if (!Link(offset + (skinned ? kSkinVertexData : kMeshPartVertexData), uint64_t(part.vertexCount) * vertexSize,
                  &part.vertexData, "a part's vertices lie outside the block") ||
            !Link(offset + (skinned ? kSkinIndexData : kMeshPartIndexData), uint64_t(part.indexCount) * 2,
                  &part.indexData, "a part's indices lie outside the block"))
            return false;
        if (skinned) {
            if (!Groups(part, kSkinGroupCount, kSkinGroups, kSkinBatches, kSkinBatchSize) ||
                !Shadow(part, kSkinShadow, 1) || !Morph(offset + kSkinMorph, &part.morph) ||
                !Patches(offset + kSkinPatches, &part.patches) ||
                !Link(offset + kSkinExtra, kSkinExtraSize, &part.link, "a part's further record lies outside the block"))
                return false;
            for (int i = 0; part.link != nullptr && i < kSkinExtraLinks; ++i) {
                const uint32_t word = bkReadU32(part.link, kSkinExtraFirstLink + 4 * size_t(i));
                if (word != 0 && word >= size)
                    return Fail("a word of the further record lies outside the block");
                part.extraLinks[i] = word != 0 ? b + word : nullptr;
            }
        } else {
            part.drawKind = r[kMeshPartDrawKind];
            if (!Groups(part, kMeshPartGroupCount, kMeshPartGroups, kMeshPartBatches, kMeshBatchSize) ||
                !Shadow(part, kMeshPartShadow, 0))
                return false;
            const uint32_t link = U32(offset + kMeshPartLink);
            if (link != 0 && link >= size)
                return Fail("a part's link lies outside the block");
            part.link = link != 0 ? b + link : nullptr;
        }
        return true;
    }

    // The unique part offsets of a level table, in table order; `slots` gets each entry's
    // index into them (-1 for a missing entry).
    static void Table(const std::vector<uint32_t>& entries, std::vector<uint32_t>* unique, std::vector<int>* slots)
    {
        std::unordered_map<uint32_t, int> seen;
        for (uint32_t entry : entries) {
            if (entry == 0) {
                slots->push_back(-1);
                continue;
            }
            const auto [at, added] = seen.emplace(entry, int(unique->size()));
            if (added)
                unique->push_back(entry);
            slots->push_back(at->second);
        }
    }
};

bdMaterial* FindMaterial(uint32_t nameHash)
{
    return reinterpret_cast<bdMaterial*>(bkFindResource(nameHash, kResourceMTRL, bkGetLanguage()));
}

AllocParams GeometryParams(const char* category)
{
    AllocParams params = MemoryCategoryTable[kMemCategoryDefault];
    params.category = category;
    return params;
}

uint8_t ExpandChannel(uint32_t value)
{
    return value < kColourFull ? uint8_t(2 * value) : uint8_t(255);
}

void ReleaseBuffer(bdVertexBuffer*& buffer)
{
    if (buffer != nullptr)
        bkReleaseResource(&buffer->header);
    buffer = nullptr;
}

void ReleaseBuffer(bdIndexBuffer*& buffer)
{
    if (buffer != nullptr)
        bkReleaseResource(&buffer->header);
    buffer = nullptr;
}

void ReleasePart(ActorMeshPart& part)
{
    if (part.bytes == nullptr)
        return;
    ReleaseBuffer(part.vertexBuffer);
    ReleaseBuffer(part.indexBuffer);
    ++g_released;
    ReleaseBuffer(part.shadow.vertexBuffer);
    ReleaseBuffer(part.shadow.indexBuffer);
}

// Textures and expanded colours of a patch list; the owner gets flag 0x20.
void bFixupPatchList(ActorPatchList* list, ActorData* owner)
{
    if (list == nullptr)
        return;
    for (uint32_t i = 0; i < list->count; ++i) {
        ActorPatch& patch = list->patches[i];
        if (patch.vertices != nullptr)
            bdPreparePatchMesh(&patch.mesh);
        patch.texture = bdFindTextureResource(bkReadU32(patch.bytes, kPatchTexture));
        if (patch.texture == nullptr)
            patch.texture = bdGetWhiteTexture();
        patch.mesh.texture = patch.texture;
        int colour = -1;
        bdGetVertexFormatInfo(patch.format, nullptr, nullptr, nullptr, &colour, nullptr, nullptr, nullptr);
        const int stride = bdGetVertexFormatStride(patch.format);
        if (colour < 0 || colour + 4 > stride || patch.vertexCount == 0)
            continue;
        std::vector<uint8_t> done(patch.vertexCount, 0);
        const uint64_t points = uint64_t(patch.width) * patch.height;
        for (uint64_t p = 0; p < points; ++p) {
            const uint32_t v = patch.indices != nullptr ? bkReadU16(patch.indices, size_t(2 * p)) : uint32_t(p);
            if (done[v] != 0)
                continue;
            done[v] = 1;
            uint8_t* word = patch.vertices + size_t(v) * size_t(stride) + size_t(colour);
            for (int c = 0; c < 4; ++c)
                word[c] = ExpandChannel(word[c]);
        }
    }
    owner->flags |= kOwnerFirstSet;
}

void bFreePatchList(ActorPatchList* list)
{
    if (list == nullptr || list->patches == nullptr)
        return;
    // Only records the display read carry the owned-storage mark; freeing one without it would
    // hand the display our array to free.
    for (uint32_t i = 0; i < list->count; ++i)
        if ((list->patches[i].mesh.flags & kPatchOwnedStorage) != 0)
            bdFreePatchMesh(&list->patches[i].mesh);
}

void SetOwnerSetFlags(ActorData* owner, const ActorMeshPart& part)
{
    const uint32_t flags[3] = {kOwnerFirstSet, kOwnerSecondSet, kOwnerBlendedSet};
    for (int s = 0; s < 3; ++s)
        if (part.setCounts[s] != 0)
            owner->flags |= flags[s];
}

// The shadow volume's buffers; the messages carry the rigid step's name for both part kinds.
bool MakeShadowBuffers(ActorMeshPart& part, int format, uint32_t flags, const AllocParams* params, const char* name)
{
    ActorShadowVolume& s = part.shadow;
    if (s.bytes == nullptr)
        return true;
    const uint8_t* block = part.bytes - part.offset;
    const uint32_t vertexData = bkReadU32(s.bytes, kShadowVertexData);
    if (vertexData != 0) {
        if (g_calls.createFormatVertexBuffer(name, &s.vertexBuffer, s.vertexCount, format, flags, params, 0, 0) == 0 ||
            s.vertexBuffer == nullptr) {
            s.vertexBuffer = nullptr;
            bkMessage("bFixupMesh: *** ERROR  Could not create vertex buffer for shadow volume ***\n");
            return false;
        }
        bdFillVertexBuffer(s.vertexBuffer, block + vertexData, s.vertexCount * uint32_t(bdGetVertexFormatStride(format)));
    }
    const uint32_t indexData = bkReadU32(s.bytes, kShadowIndexData);
    if (indexData != 0) {
        if (g_calls.createIndexBuffer(name, &s.indexBuffer, s.indexCount, 0, params) == 0 || s.indexBuffer == nullptr) {
            s.indexBuffer = nullptr;
            bkMessage("bFixupMesh: *** ERROR  Could not create index buffer for shadow volume ***\n");
            return false;
        }
        bdFillIndexBuffer(s.indexBuffer, block + indexData, 2 * s.indexCount);
    }
    return true;
}

bool MakeMainBuffers(ActorMeshPart& part, uint32_t vertexFlags, uint32_t indexFlags, const AllocParams* params,
                     const char* name, const char* vertexMessage, const char* indexMessage)
{
    part.vertexBufferFlags = vertexFlags;
    if (part.vertexData != nullptr) {
        if (g_calls.createVertexBuffer(name, &part.vertexBuffer, part.vertexCount, part.format, vertexFlags, params, 0,
                                       0) == 0 ||
            part.vertexBuffer == nullptr) {
            part.vertexBuffer = nullptr;
            bkMessage("%s", vertexMessage);
            return false;
        }
        bdFillVertexBuffer(part.vertexBuffer, part.vertexData,
                           part.vertexCount * uint32_t(bdGetVertexFormatSize(part.format)));
    }
    if (part.indexData != nullptr) {
        if (g_calls.createIndexBuffer(name, &part.indexBuffer, part.indexCount, indexFlags, params) == 0 ||
            part.indexBuffer == nullptr) {
            part.indexBuffer = nullptr;
            bkMessage("%s", indexMessage);
            return false;
        }
        bdFillIndexBuffer(part.indexBuffer, part.indexData, 2 * part.indexCount);
    }
    return true;
}

// The morph stamp one below the presented-frame count, so that the morph applies this frame.
uint32_t InvalidMorphStamp()
{
    return bkGetFrameCounter() - 1;
}

bool FixupSoftSkinPart(ActorData* owner, ActorSoftSkin* skin, ActorMeshPart& part)
{
    const AllocParams params = GeometryParams("Softskin");
    uint32_t morphFlags = 0;
    if (part.morph != nullptr) {
        part.morphStamp = InvalidMorphStamp();
        morphFlags = bkReadU32(part.morph, kMorphDataFlags);
        const uint32_t track = bkReadU32(part.morph, kMorphDataWeightTrack);
        if ((morphFlags & kMorphDataRunTime) != 0 && track != 0) {
            part.weightTrack = owner->bytes + track;
            skin->morphTrack = part.weightTrack;
        }
    }
    bFixupPatchList(part.patches, owner);
    owner->flags |= kOwnerSingleTextures;
    part.flags = bkReadU32(part.bytes, kSkinFlags) | kSkinSharedAddressing;
    for (uint32_t g = 0; g < part.groupCount; ++g) {
        ActorMeshGroup& group = part.groups[g];
        bResolveGroupMaterials(&group);
        if (group.textureCount > 1)
            owner->flags &= ~kOwnerSingleTextures;
        for (uint32_t i = 0; i < group.batchCount && (part.flags & kSkinSharedAddressing) != 0; ++i) {
            if ((group.batches[i * kSkinBatchSize + kBatchFlags] & kBatchAddressing) != 0) {
                owner->flags |= kOwnerBatchAddressing;
                part.flags &= ~kSkinSharedAddressing;
            }
        }
    }
    const uint32_t vertexFlags =
        (owner->flags & kOwnerDynamicVertices) != 0 || (morphFlags & kMorphDataRunTime) != 0 ? kMeshBufferDynamic
                                                                                               : kMeshBufferSingle;
    const uint32_t indexFlags = (owner->flags & kOwnerDynamicIndices) != 0 ? kMeshBufferDynamic : kMeshBufferSingle;
    if (!MakeMainBuffers(part, vertexFlags, indexFlags, &params, "Softskin",
                         "bFixupSoftSkin: *** ERROR  Could not create vertex buffer for soft skin vertices ***\n",
                         "bFixupSoftSkin: *** ERROR  Could not create index buffer ***\n"))
        return false;
    SetOwnerSetFlags(owner, part);
    if (!MakeShadowBuffers(part, kShadowFormatSkinned, 0, &params, "Softskin"))
        return false;
    if (part.batchCount != 0) {
        const uint8_t* first = part.batches;
        part.firstBatchFlags = first[kBatchFlags];
        const uint32_t bones = first[kSkinBatchBoneCount];
        bool consecutive = true;
        for (uint32_t i = 1; i < bones; ++i)
            consecutive = consecutive && int(first[kSkinBatchBones + i]) == int(first[kSkinBatchBones + i - 1]) + 1;
        if (consecutive)
            part.firstBatchFlags |= kBatchConsecutiveBones;
    }
    return true;
}

bool FixupMeshPart(ActorData* owner, const ActorNodeMesh* mesh, ActorMeshPart& part)
{
    const AllocParams params = GeometryParams("Mesh");
    uint32_t textured = 0;
    uint32_t multiple = 0;
    uint32_t highest = 0;
    bool shaderFound = false;
    part.flags = bkReadU32(part.bytes, kMeshPartFlags);
    for (uint32_t g = 0; g < part.groupCount; ++g) {
        ActorMeshGroup& group = part.groups[g];
        bResolveGroupMaterials(&group);
        textured += group.textureCount >= 1 ? 1 : 0;
        multiple += group.textureCount > 1 ? 1 : 0;
        group.flags |= kGroupKeepsAddressing;
        for (uint32_t i = 0; i < group.batchCount; ++i) {
            if ((group.batches[i * kMeshBatchSize + kBatchFlags] & kBatchAddressing) != 0) {
                group.flags &= ~kGroupKeepsAddressing;
                part.flags |= kMeshPartBatchAddressing;
            }
        }
        const bdMaterial* material = group.material;
        for (int t = 0; material != nullptr && t < material->techniqueCount; ++t) {
            const bdMaterialTechnique& technique = material->techniques[t];
            for (int p = 0; p < technique.passCount; ++p) {
                const bdShader* shader = technique.passes[p].vertexShader;
                if (shader == nullptr)
                    continue;
                const uint32_t token = kVertexShaderToken | uint32_t(shader->versionMajor) << 8 | shader->versionMinor;
                highest = shaderFound ? std::max(highest, token) : token;
                shaderFound = true;
            }
        }
    }
    if (textured == 0)
        part.flags |= kMeshPartNoTextures;
    else if (multiple == 0)
        part.flags |= kMeshPartSingleTextures;
    uint32_t vertexFlags = (owner->flags & kOwnerDynamicVertices) != 0 ? kMeshBufferDynamic : kMeshBufferSingle;
    if (shaderFound && highest > bdDisplay().vertexShaderVersion)
        vertexFlags |= kMeshBufferSoftware;
    if (mesh->morph != nullptr && (bkReadU32(mesh->morph, kMorphDataFlags) & kMorphDataRunTime) != 0)
        vertexFlags = kMeshBufferDynamic;
    const uint32_t indexFlags = (owner->flags & kOwnerDynamicIndices) != 0 ? kMeshBufferDynamic : kMeshBufferSingle;
    if (!MakeMainBuffers(part, vertexFlags, indexFlags, &params, "Mesh",
                         "bFixupMesh: *** ERROR  Could not create vertex buffer ***\n",
                         "bFixupMesh: *** ERROR  Could not create index buffer ***\n") ||
        !MakeShadowBuffers(part, kShadowFormatRigid, vertexFlags, &params, "Mesh"))
        return false;
    SetOwnerSetFlags(owner, part);
    return true;
}

// Reads every part a level table names, once each. `entries` holds the table's part offsets.
bool ReadParts(MeshReader& reader, MeshStorage& storage, const std::vector<uint32_t>& entries, int skinned,
               ActorMeshPart** parts, uint32_t* partCount)
{
    std::vector<uint32_t> unique;
    std::vector<int> slots;
    MeshReader::Table(entries, &unique, &slots);
    *partCount = uint32_t(unique.size());
    storage.parts.reset(new (std::nothrow) ActorMeshPart[unique.size() + 1]());
    storage.table.reset(new (std::nothrow) ActorMeshPart*[slots.size() + 1]());
    if (storage.parts == nullptr || storage.table == nullptr)
        return reader.Fail("no memory for the parts");
    *parts = storage.parts.get();
    for (size_t i = 0; i < unique.size(); ++i)
        if (!reader.Part(storage.parts[i], unique[i], skinned))
            return false;
    for (size_t i = 0; i < slots.size(); ++i)
        storage.table[i] = slots[i] >= 0 ? &storage.parts[size_t(slots[i])] : nullptr;
    return true;
}

void ReleaseParts(ActorMeshPart* parts, uint32_t count)
{
    for (uint32_t i = 0; parts != nullptr && i < count; ++i)
        ReleasePart(parts[i]);
}

} // namespace

void bResolveGroupMaterials(ActorMeshGroup* group)
{
    const uint32_t materialHash = bkReadU32(group->bytes, kGroupMaterial);
    group->material = nullptr;
    if (materialHash != 0) {
        group->material = FindMaterial(materialHash);
        if (group->material == nullptr)
            group->material = FindMaterial(HashNameExact(kMissingBatchTextureMaterial));
    } else if (group->textureCount != 0) {
        group->material = FindMaterial(kTexturedGroupMaterial);
    }
    bdTexture* white = bdGetWhiteTexture();
    for (uint32_t t = 0; t < group->textureCount; ++t) {
        bdTexture* texture = bdFindTextureResource(bkReadU32(group->textureNames, 4 * size_t(t)));
        if (texture == nullptr)
            texture = white;
        group->textures[t] = texture;
        if (texture == white && group->material == nullptr)
            group->material = FindMaterial(HashNameExact(kMissingBatchTextureMaterial));
    }
}

ActorMeshBufferCalls bSetActorMeshBufferCalls(const ActorMeshBufferCalls* calls)
{
    const ActorMeshBufferCalls previous = g_calls;
    g_calls = calls != nullptr ? *calls : kDisplayCalls;
    if (g_calls.createVertexBuffer == nullptr)
        g_calls.createVertexBuffer = kDisplayCalls.createVertexBuffer;
    if (g_calls.createFormatVertexBuffer == nullptr)
        g_calls.createFormatVertexBuffer = kDisplayCalls.createFormatVertexBuffer;
    if (g_calls.createIndexBuffer == nullptr)
        g_calls.createIndexBuffer = kDisplayCalls.createIndexBuffer;
    return previous;
}

uint32_t bActorMeshReleasedCount()
{
    return g_released;
}

ActorMeshPart* bGetMeshLodPart(const ActorNodeMesh* mesh, uint32_t part, uint32_t level)
{
    if (mesh == nullptr || mesh->levelCount == 0 || mesh->partsPerLevel == 0)
        return nullptr;
    level = std::min(level, mesh->levelCount - 1);
    part = std::min(part, mesh->partsPerLevel - 1);
    return mesh->table[size_t(level) * mesh->partsPerLevel + part];
}

int bFixupMesh(ActorData* data, ActorDataNode* node)
{
    if (data == nullptr || node == nullptr)
        return 0;
    node->mesh = nullptr;
    const uint32_t offset = bkReadU32(node->bytes, kNodeMeshBlocks);
    if (offset == 0)
        return 1;
    // A mesh named by several nodes is fixed up once and shared.
    for (int32_t i = 0; i < data->nodeCount; ++i) {
        ActorNodeMesh* other = data->nodes[i].mesh;
        if (other != nullptr && other->offset == offset) {
            ++other->useCount;
            node->mesh = other;
            return 1;
        }
    }
    std::unique_ptr<NodeMeshRecord> mesh(new (std::nothrow) NodeMeshRecord());
    if (mesh == nullptr) {
        bkMessage("bFixupMesh: no memory for the mesh of %08x\n", data->nameHash);
        return 0;
    }
    MeshReader reader;
    reader.b = data->bytes;
    reader.size = data->size;
    reader.storage = &mesh->storage;
    mesh->offset = offset;
    mesh->useCount = 1;
    bool read = reader.Inside(offset, kMeshRecordSize) || reader.Fail("the mesh lies outside the block");
    std::vector<uint32_t> entries;
    if (read) {
        mesh->bytes = data->bytes + offset;
        mesh->levelCount = bkReadU32(mesh->bytes, kMeshLevelCount);
        mesh->partsPerLevel = bkReadU32(mesh->bytes, kMeshPartsPerLevel);
        const uint8_t* levels = nullptr;
        // Every slot is a stored word, so a real table never has more slots than the block bytes.
        read = reader.Link(offset + kMeshLevelTable, uint64_t(mesh->levelCount) * 4, &levels,
                           "the level table lies outside the block") &&
               (uint64_t(mesh->levelCount) * mesh->partsPerLevel <= data->size ||
                reader.Fail("the mesh counts more parts than the block holds")) &&
               reader.Morph(offset + kMeshMorph, &mesh->morph) && reader.Patches(offset + kMeshPatches, &mesh->patches);
        if (levels == nullptr)
            mesh->levelCount = 0;
        for (uint32_t level = 0; read && level < mesh->levelCount; ++level) {
            const uint32_t table = bkReadU32(levels, 4 * size_t(level));
            if (table != 0 && !reader.Inside(table, uint64_t(mesh->partsPerLevel) * 4)) {
                read = reader.Fail("a part table lies outside the block");
                break;
            }
            for (uint32_t part = 0; part < mesh->partsPerLevel; ++part)
                entries.push_back(table != 0 ? bkReadU32(data->bytes, table + 4 * size_t(part)) : 0);
        }
    }
    read = read && ReadParts(reader, mesh->storage, entries, 0, &mesh->parts, &mesh->partCount);
    if (!read) {
        bkMessage("bFixupMesh: the mesh of node %u of %08x is refused: %s\n", node->index, data->nameHash, reader.fault);
        return 0;
    }
    mesh->table = mesh->storage.table.get();
    if (mesh->morph != nullptr)
        mesh->morphStamp = InvalidMorphStamp();
    bFixupPatchList(mesh->patches, data);
    for (uint32_t i = 0; i < mesh->partCount; ++i) {
        if (!FixupMeshPart(data, mesh.get(), mesh->parts[i])) {
            ReleaseParts(mesh->parts, i + 1);
            return 0;
        }
    }
    node->mesh = mesh.release();
    return 1;
}

void bReleaseMeshParts(ActorData*, ActorDataNode* node)
{
    if (node == nullptr || node->mesh == nullptr)
        return;
    auto* mesh = static_cast<NodeMeshRecord*>(node->mesh);
    node->mesh = nullptr;
    if (--mesh->useCount != 0)
        return;
    ReleaseParts(mesh->parts, mesh->partCount);
    delete mesh;
}

int bFixupSoftSkinLods(ActorData* data)
{
    if (data == nullptr)
        return 0;
    data->softSkin = nullptr;
    const uint32_t list = bkReadU32(data->bytes, kActrSoftSkinList);
    if (list == 0)
        return 1;
    std::unique_ptr<SoftSkinRecord> skin(new (std::nothrow) SoftSkinRecord());
    if (skin == nullptr) {
        bkMessage("bFixupSoftSkin: no memory for the soft skin of %08x\n", data->nameHash);
        return 0;
    }
    MeshReader reader;
    reader.b = data->bytes;
    reader.size = data->size;
    reader.storage = &skin->storage;
    skin->levelCount = data->bytes[kActrPartCount];
    skin->partsPerLevel = data->bytes[kActrLodCount];
    std::vector<uint32_t> entries;
    bool read = reader.Inside(list, uint64_t(skin->levelCount) * 4) || reader.Fail("the level table lies outside the block");
    for (uint32_t level = 0; read && level < skin->levelCount; ++level)
        entries.push_back(bkReadU32(data->bytes, list + 4 * size_t(level)));
    read = read && ReadParts(reader, skin->storage, entries, 1, &skin->parts, &skin->partCount);
    if (!read) {
        bkMessage("bFixupSoftSkin: the soft skin of %08x is refused: %s\n", data->nameHash, reader.fault);
        return 0;
    }
    skin->levels = skin->storage.table.get();
    // Each stored part once, however many variants or levels name it.
    for (uint32_t i = 0; i < skin->partCount; ++i) {
        if (!FixupSoftSkinPart(data, skin.get(), skin->parts[i])) {
            ReleaseParts(skin->parts, i + 1);
            return 0;
        }
    }
    for (uint32_t level = 1; level < skin->levelCount; ++level)
        bShareSkinBuffers(data, skin.get(), level);
    data->softSkin = skin.release();
    return 1;
}

void bReleaseSoftSkinLods(ActorData* data)
{
    if (data == nullptr || data->softSkin == nullptr)
        return;
    auto* skin = static_cast<SoftSkinRecord*>(data->softSkin);
    data->softSkin = nullptr;
    for (uint32_t level = 1; level < skin->levelCount; ++level)
        bClearSkinBuffers(data, skin, level);
    ReleaseParts(skin->parts, skin->partCount);
    delete skin;
}

namespace {

// The part of a level above the first and the first level's part, when the data's vertices are
// reworked before each node update and the two are different records; else null.
ActorMeshPart* SharingLevel(const ActorData* data, const ActorSoftSkin* skin, uint32_t level, ActorMeshPart** first)
{
    if (data == nullptr || skin == nullptr || (data->flags & kActorDataPrepNeeded) == 0 || level == 0 ||
        level >= skin->levelCount || skin->levels == nullptr)
        return nullptr;
    *first = skin->levels[0];
    ActorMeshPart* part = skin->levels[level];
    return *first != nullptr && part != nullptr && part != *first ? part : nullptr;
}

} // namespace

void bShareSkinBuffers(const ActorData* data, ActorSoftSkin* skin, uint32_t level)
{
    ActorMeshPart* first = nullptr;
    ActorMeshPart* part = SharingLevel(data, skin, level, &first);
    // A record several levels name shares once: giving back what it took would free the first
    // level's buffers.
    if (part == nullptr || (part->vertexBuffer == first->vertexBuffer && part->indexBuffer == first->indexBuffer))
        return;
    ReleaseBuffer(part->vertexBuffer);
    ReleaseBuffer(part->indexBuffer);
    part->vertexBuffer = first->vertexBuffer;
    part->indexBuffer = first->indexBuffer;
}

void bClearSkinBuffers(const ActorData* data, ActorSoftSkin* skin, uint32_t level)
{
    ActorMeshPart* first = nullptr;
    ActorMeshPart* part = SharingLevel(data, skin, level, &first);
    if (part == nullptr)
        return;
    if (part->vertexBuffer == first->vertexBuffer)
        part->vertexBuffer = nullptr;
    if (part->indexBuffer == first->indexBuffer)
        part->indexBuffer = nullptr;
}

int bFixupNodeUserProperties(ActorData* data, ActorDataNode* node)
{
    if (data == nullptr || node == nullptr)
        return 0;
    const uint32_t at = bkReadU32(node->bytes, kNodeUserProperties);
    if (at == 0)
        return 1;
    MeshReader reader;
    reader.b = data->bytes;
    reader.size = data->size;
    bool fine = reader.Inside(at, kUserPropertiesHeaderSize);
    if (fine) {
        const uint32_t count = bkReadU32(data->bytes, at + kUserPropertiesEntryCount);
        const uint32_t entries = bkReadU32(data->bytes, at + kUserPropertiesEntriesOffset);
        fine = count == 0 || (entries != 0 && reader.Inside(entries, uint64_t(count) * kUserPropertiesEntrySize));
        // Unused entries (hash 0) name no data.
        for (uint32_t i = 0; fine && i < count; ++i) {
            const uint32_t entry = entries + i * kUserPropertiesEntrySize;
            fine = bkReadU32(data->bytes, entry + kUserPropertiesEntryHash) == 0 ||
                   bkReadU32(data->bytes, entry + kUserPropertiesEntryData) < data->size;
        }
    }
    if (!fine)
        bkMessage("bFixupNodeUserProperties: the property set of node %u of %08x lies outside the block\n",
                  node->index, data->nameHash);
    return fine ? 1 : 0;
}

void bInstallActorMeshFixup()
{
    ActorMeshServices services = bGetActorMeshServices();
    services.fixupMesh = bFixupMesh;
    services.releaseMesh = bReleaseMeshParts;
    services.fixupSoftSkin = bFixupSoftSkinLods;
    services.releaseSoftSkin = bReleaseSoftSkinLods;
    services.fixupUserProperties = bFixupNodeUserProperties;
    bSetActorMeshServices(&services);
}

void bRemoveActorMeshFixup()
{
    ActorMeshServices services = bGetActorMeshServices();
    const ActorMeshServices defaults = [] {
        const ActorMeshServices current = bSetActorMeshServices(nullptr);
        const ActorMeshServices base = bGetActorMeshServices();
        bSetActorMeshServices(&current);
        return base;
    }();
    services.fixupMesh = defaults.fixupMesh;
    services.releaseMesh = defaults.releaseMesh;
    services.fixupSoftSkin = defaults.fixupSoftSkin;
    services.releaseSoftSkin = defaults.releaseSoftSkin;
    services.fixupUserProperties = defaults.fixupUserProperties;
    bSetActorMeshServices(&services);
}

bkResource* bFixupFacialAnimation(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kFacialHeaderSize) {
        bkMessage("bFixupFacialAnimation: %08x has no header in %u bytes\n", nameHash, dataSize);
        return nullptr;
    }
    const uint32_t count = bkReadU32(bytes, kFacialEntryCount);
    const uint32_t entriesAt = bkReadU32(bytes, kFacialEntries);
    if (uint64_t(entriesAt) + uint64_t(count) * kFacialEntrySize > dataSize || (count != 0 && entriesAt == 0)) {
        bkMessage("bFixupFacialAnimation: %08x claims %u entries at %u in %u bytes\n", nameHash, count, entriesAt,
                  dataSize);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (bkReadU32(bytes, entriesAt + size_t(i) * kFacialEntrySize + kFacialEntryLink) >= dataSize) {
            bkMessage("bFixupFacialAnimation: entry %u of %08x lies outside its data\n", i, nameHash);
            return nullptr;
        }
    }
    auto* record = reinterpret_cast<FacialAnimationData*>(
        bkAllocateResource(sizeof(FacialAnimationData) + sizeof(FacialAnimationEntry) * count + dataSize));
    if (record == nullptr) {
        bkMessage("bFixupFacialAnimation: no memory for %08x\n", nameHash);
        return nullptr;
    }
    auto* entries = reinterpret_cast<FacialAnimationEntry*>(record + 1);
    auto* copy = reinterpret_cast<uint8_t*>(entries + count);
    std::memcpy(copy, bytes, dataSize);
    record->entryCount = count;
    record->entries = count != 0 ? entries : nullptr;
    record->bytes = copy;
    record->size = dataSize;
    for (uint32_t i = 0; i < count; ++i) {
        entries[i].bytes = copy + entriesAt + size_t(i) * kFacialEntrySize;
        const uint32_t link = bkReadU32(entries[i].bytes, kFacialEntryLink);
        entries[i].target = link != 0 ? copy + link : nullptr;
    }
    return &record->header;
}

int bReleaseFacialAnimation(bkResource*)
{
    return 1;  // the entries and the copy live in the resource's own block
}
