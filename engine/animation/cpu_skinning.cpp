#include "engine/animation/cpu_skinning.h"

#include "display/resources/buffers.h"
#include "display/vertex/vertex_format.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_mesh_draw.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "maths/vector.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/frame_state.h"

#include <algorithm>
#include <cstring>

namespace {

// Engine data codes of the blend elements, and the usage slot read when a format lacks one.
constexpr uint32_t kDataBlendWeights = 8;
constexpr uint32_t kDataBlendIndices = 9;
constexpr int kDefaultBlendSlot = 4;
constexpr int kInfluences = 3;
// Palette slots are stored three times over (three registers a bone).
constexpr int kIndexScale = 3;

// Elements other than position, normal and the weights are copied as stored.
constexpr uint32_t kRawMaskLow = 0xFFFFFEE0u;
constexpr uint32_t kRawMaskHigh = 0xFFFFFFFFu;

bool g_cpuSkinning = true;
struct FilledMark {
    const Actor* actor = nullptr;
    const bdVertexBuffer* buffer = nullptr;
    uint32_t frame = 0;
};
FilledMark g_filled;

const bdVertexFormat* FormatOf(const bdVertexBuffer* buffer, const bdVertexFormat* given)
{
    if (given != nullptr)
        return given;
    if (buffer->format != nullptr)
        return buffer->format;
    return bdGetVertexFormatForKind(int(buffer->kind));
}

int BlendSlot(const bdVertexFormat* format, uint32_t dataCode)
{
    int slot = kDefaultBlendSlot;
    return bdFindVertexFormatElement(format, dataCode, &slot) != 0 ? slot : kDefaultBlendSlot;
}

// Turns v (x, y, z, 1 for a point or 0 for a direction) by a 3x4 palette entry.
Vector4 ThroughBone(const float* m, const Vector4& v, float w)
{
    Vector4 r{};
    r.x = m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * w;
    r.y = m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7] * w;
    r.z = m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11] * w;
    return r;
}

} // namespace

void bInitVertexBitmap(VertexBitmap* bitmap, uint32_t vertexCount)
{
    const uint32_t capacity = (std::min(vertexCount, kVertexBitmapBits) + 7) / 8 * 8;
    bitmap->capacity = capacity;
    std::memset(bitmap->words, 0, capacity / 8);
}

bool bVertexBitmapHas(const VertexBitmap* bitmap, uint32_t vertex)
{
    return vertex < bitmap->capacity && (bitmap->words[vertex / 32] & (1u << (vertex % 32))) != 0;
}

bool bMarkVertexBitmap(VertexBitmap* bitmap, uint32_t vertex)
{
    if (vertex >= bitmap->capacity)
        return false;
    const bool had = bVertexBitmapHas(bitmap, vertex);
    bitmap->words[vertex / 32] |= 1u << (vertex % 32);
    return had;
}

void bBlendSkinnedVertex(Vector4* position, Vector4* normal, const float* blendIndices, const float* blendWeights,
                         int count, const uint8_t* batch, const Actor* actor)
{
    const Vector4 p = {position->x, position->y, position->z, 1.0f};
    const Vector4 n = {normal->x, normal->y, normal->z, 1.0f};
    Vector4 sumP{0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 sumN{0.0f, 0.0f, 0.0f, 0.0f};
    float sumW = 0.0f;
    const uint32_t bones = std::min<uint32_t>(batch[kSkinBatchBoneCount], kSkinBatchMaxBones);
    const uint32_t palette = actor->data != nullptr ? actor->data->paletteCount : 0;
    for (int i = 0; i < count; ++i) {
        const float w = blendWeights[i];
        if (w == 0.0f)
            continue;
        // A negative or too large index names no slot (the cast would be undefined).
        if (!(blendIndices[i] >= 0.0f && blendIndices[i] < float(kIndexScale * kSkinBatchMaxBones)))
            continue;
        const uint32_t slot = uint32_t(int(blendIndices[i]) / kIndexScale);
        if (slot >= bones)
            continue;
        const uint8_t bone = batch[kSkinBatchBones + slot];
        if (bone >= palette || actor->palette == nullptr)
            continue;
        const float* m = actor->palette + size_t(bone) * kPaletteRowFloats;
        const Vector4 tp = ThroughBone(m, p, 1.0f);
        const Vector4 tn = ThroughBone(m, n, 0.0f);
        sumP.x += w * tp.x;
        sumP.y += w * tp.y;
        sumP.z += w * tp.z;
        sumN.x += w * tn.x;
        sumN.y += w * tn.y;
        sumN.z += w * tn.z;
        sumW += w;
    }
    if (sumW != 0.0f) {
        sumP.x /= sumW;
        sumP.y /= sumW;
        sumP.z /= sumW;
    }
    *position = {sumP.x, sumP.y, sumP.z, 1.0f};
    sumN.w = 0.0f;
    bVectorNormalise(normal, sumN);
    normal->w = 0.0f;
}

int bSkinActorOnCpu(Actor* actor, bdVertexBuffer* destination, int byPosition)
{
    if (actor == nullptr || destination == nullptr || actor->data == nullptr)
        return 0;
    const ActorSoftSkin* skin = actor->data->softSkin;
    if (skin == nullptr || skin->levelCount == 0 || skin->levels == nullptr || skin->levels[0] == nullptr)
        return 0;
    const ActorMeshPart& part = *skin->levels[0];
    bdVertexBuffer* source = part.vertexBuffer;
    bdIndexBuffer* indexBuffer = part.indexBuffer;
    if (source == nullptr || indexBuffer == nullptr || indexBuffer->indexSize != 2)
        return 0;
    const bdVertexFormat* sourceFormat = FormatOf(source, part.format);
    const bdVertexFormat* destinationFormat = FormatOf(destination, nullptr);
    if (sourceFormat == nullptr || destinationFormat == nullptr || source->stride == 0 || destination->stride == 0)
        return 0;

    auto* out = static_cast<uint8_t*>(bdVertexBufferLock(destination, 0));
    const auto* in = static_cast<const uint8_t*>(bdVertexBufferLock(source, kBufferLockReadOnly));
    const auto* indices = static_cast<const uint16_t*>(bdIndexBufferLock(indexBuffer, kBufferLockReadOnly));
    int written = 0;
    if (out != nullptr && in != nullptr && indices != nullptr) {
        VertexBitmap bitmap;
        bInitVertexBitmap(&bitmap, byPosition != 0 ? 0 : destination->count);
        const int weightSlot = BlendSlot(sourceFormat, kDataBlendWeights);
        const int indexSlot = BlendSlot(sourceFormat, kDataBlendIndices);
        const bdVertexReader reader{sourceFormat, source->stride, in};
        float values[kVertexUsageSlots][4];
        for (uint32_t g = 0; g < part.groupCount; ++g) {
            const ActorMeshGroup& group = part.groups[g];
            for (uint32_t b = 0; b < group.batchCount; ++b) {
                const uint8_t* batch = group.batches + size_t(b) * kSkinBatchSize;
                const uint32_t start = bkReadU32(batch, kSkinBatchStart);
                const uint32_t end = std::min<uint64_t>(uint64_t(start) + bkReadU16(batch, kSkinBatchIndexCount),
                                                        indexBuffer->count);
                for (uint32_t k = start; k < end; ++k) {
                    const uint32_t v = indices[k];
                    const uint32_t target = byPosition != 0 ? k : v;
                    if (v >= source->count || target >= destination->count)
                        continue;
                    if (byPosition == 0 && bMarkVertexBitmap(&bitmap, v))
                        continue;  // written already in this call
                    if (k + 1 < end)
                        __builtin_prefetch(in + size_t(indices[k + 1]) * source->stride);
                    bdUnpackVertex(&reader, v, values, kRawMaskLow, kRawMaskHigh);
                    Vector4 position = {values[kUsagePosition][0], values[kUsagePosition][1],
                                        values[kUsagePosition][2], 1.0f};
                    Vector4 normal = {values[kUsageNormal][0], values[kUsageNormal][1], values[kUsageNormal][2],
                                      1.0f};
                    bBlendSkinnedVertex(&position, &normal, values[indexSlot], values[weightSlot], kInfluences, batch,
                                        actor);
                    const float p[4] = {position.x, position.y, position.z, 1.0f};
                    const float n[4] = {normal.x, normal.y, normal.z, 0.0f};
                    std::memcpy(values[kUsagePosition], p, sizeof p);
                    std::memcpy(values[kUsageNormal], n, sizeof n);
                    bdVertexWriter writer{destinationFormat, values, destination->stride, 0,
                                          out + size_t(target) * destination->stride};
                    bdPackVertex(&writer, kRawMaskLow, kRawMaskHigh);
                    ++written;
                }
            }
        }
    }
    if (indices != nullptr)
        bdIndexBufferUnlock(indexBuffer);
    if (in != nullptr)
        bdVertexBufferUnlock(source);
    if (out != nullptr)
        bdVertexBufferUnlock(destination);
    return written;
}

void bSetCpuSkinning(int on)
{
    g_cpuSkinning = on != 0;
}

int bCpuSkinningOn()
{
    return g_cpuSkinning ? 1 : 0;
}

int bCpuSkinningFilled(const Actor* actor, const bdVertexBuffer* buffer)
{
    return actor != nullptr && buffer != nullptr && g_filled.actor == actor && g_filled.buffer == buffer &&
                   g_filled.frame == bkGetFrameCounter()
               ? 1
               : 0;
}

int bSkinActorOnCpuOnceInto(Actor* actor, bdVertexBuffer* buffer)
{
    if (!g_cpuSkinning || actor == nullptr || buffer == nullptr || bCpuSkinningFilled(actor, buffer))
        return 0;
    bSkinActorOnCpu(actor, buffer, 0);
    g_filled.actor = actor;
    g_filled.buffer = buffer;
    g_filled.frame = bkGetFrameCounter();
    return 1;
}

void bSkinActorOnCpuOnce(Actor* actor)
{
    bSkinActorOnCpuOnceInto(actor, bGetCpuSkinningBuffer());
}

void bInstallCpuSkinningHook()
{
    ActorMeshDrawHooks hooks = bActorMeshDrawHooks();
    hooks.skinActorOnCpuOnce = bSkinActorOnCpuOnce;
    bSetActorMeshDrawHooks(&hooks);
}

void bRemoveCpuSkinningHook()
{
    const ActorMeshDrawHooks current = bActorMeshDrawHooks();
    bSetActorMeshDrawHooks(nullptr);
    ActorMeshDrawHooks hooks = current;
    hooks.skinActorOnCpuOnce = bActorMeshDrawHooks().skinActorOnCpuOnce;
    bSetActorMeshDrawHooks(&hooks);
}

void bResetCpuSkinning()
{
    g_cpuSkinning = true;
    g_filled = FilledMark{};
}
