#include "engine/animation/morph_targets.h"

#include <cstring>

#include "display/resources/buffers.h"
#include "display/vertex/vertex_format.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "maths/fast_maths.h"
#include "maths/vector.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/tasks/threads.h"

namespace {

// The display's plain lock takes the copy of a double-buffered vertex buffer that this frame
// writes and draws.
constexpr uint32_t kLockThisFrame = 0;

float F32(const uint8_t* p, size_t at)
{
    return bkReadF32(p, at);
}

size_t ElementBytes(int type)
{
    return type == kMorphHalf3 ? 6 : type == kMorphFloat3 ? 12 : 0;
}

void WriteElement(uint8_t* at, int type, const float v[3])
{
    if (type == kMorphFloat3) {
        std::memcpy(at, v, 3 * sizeof(float));
    } else if (type == kMorphHalf3) {
        for (int c = 0; c < 3; ++c) {
            const uint16_t h = uint16_t(bFloatToHalf(&v[c]));
            std::memcpy(at + 2 * c, &h, sizeof(h));
        }
    }
}

bool Fits(int offset, int type, uint32_t stride)
{
    return offset >= 0 && ElementBytes(type) != 0 && size_t(offset) + ElementBytes(type) <= stride;
}

bool OnMainThread()
{
    return bGetCurrentThreadId() == bkGetMainThreadId();
}

const ActorDataNode* TrackOf(const Actor* actor, const ActorNode* node)
{
    const ActorData* data = actor->data;
    if (data == nullptr || node->dataIndex < 0 || node->dataIndex >= data->nodeCount)
        return nullptr;
    return data->nodeTable[node->dataIndex];
}

// What a node's morph writes: the morph record, its frame stamp and the part whose buffer
// takes it. With the shared-mesh flag that is the first level of the actor data's skinned
// parts, else the node's own mesh.
struct MorphSource {
    const uint8_t* morph = nullptr;
    uint32_t* stamp = nullptr;
    ActorMeshPart* part = nullptr;
};

MorphSource SourceOf(const Actor* actor, const ActorNode* node)
{
    MorphSource source;
    const ActorData* data = actor->data;
    if (data != nullptr && (data->flags & kActorDataSoftSkin) != 0) {
        const ActorSoftSkin* skin = data->softSkin;
        if (skin == nullptr || skin->levelCount == 0 || skin->levels == nullptr)
            return source;
        ActorMeshPart* part = skin->levels[0];
        if (part != nullptr) {
            source.morph = part->morph;
            source.stamp = &part->morphStamp;
            source.part = part;
        }
        return source;
    }
    const ActorDataNode* dn = TrackOf(actor, node);
    ActorNodeMesh* mesh = dn != nullptr ? dn->mesh : nullptr;
    if (mesh != nullptr) {
        source.morph = mesh->morph;
        source.stamp = &mesh->morphStamp;
        source.part = bGetMeshLodPart(mesh, 0, 0);
    }
    return source;
}

// Locks the first part's buffer and describes its position and normal elements.
bool LockDestination(ActorMeshPart* part, MorphDestination* d)
{
    bdVertexBuffer* buffer = part != nullptr ? part->vertexBuffer : nullptr;
    if (buffer == nullptr)
        return false;
    *d = MorphDestination{};
    d->normalOffset = -1;
    d->positionOffset = -1;
    if (buffer->kind == uint32_t(kVertexKindCurrent) && buffer->format != nullptr) {
        d->stride = uint32_t(bdGetVertexFormatSize(buffer->format));
        d->positionOffset = bdGetVertexElementOffset(buffer->format, 0);
        d->positionType = int(bdGetVertexElementKind(buffer->format, 0));
        d->normalOffset = bdGetVertexElementOffset(buffer->format, 1);
        d->normalType = int(bdGetVertexElementKind(buffer->format, 1));
    } else {
        int texCoord0 = -1, colour = -1, texCoord1 = -1, texCoord2 = -1, texCoord3 = -1;
        bdGetVertexFormatInfo(int(buffer->kind), &d->positionOffset, &d->normalOffset, &texCoord0, &colour,
                              &texCoord1, &texCoord2, &texCoord3);
        d->stride = uint32_t(bdGetVertexFormatStride(int(buffer->kind)));
        d->positionType = kMorphFloat3;
        d->normalType = kMorphFloat3;
    }
    d->vertexCount = buffer->count;
    d->vertices = static_cast<uint8_t*>(bdVertexBufferLock(buffer, kLockThisFrame));
    return d->vertices != nullptr;
}

size_t MorphSize(const uint8_t* morph)
{
    // The package record is bounded by its own counts; the fix-up checked them against the block.
    const uint64_t targets = bkReadU32(morph, 0);
    const uint64_t n = bkReadU32(morph, 4);
    return size_t(kMorphBlockStart + (targets + 1) * n * kMorphRecordSize);
}

// Locks the part's buffer and blends into it; nothing without a record or buffer.
void WriteSource(const MorphSource& source, int count, const uint8_t* indices, const float* weights, uint32_t flags)
{
    if (source.morph == nullptr || source.part == nullptr)
        return;
    MorphDestination d{};
    if (!LockDestination(source.part, &d))
        return;
    bBlendMorphTargets(source.morph, MorphSize(source.morph), d, count, indices, weights,
                       (flags & kMorphApplyNormals) != 0 ? kMorphBlendNormals : 0);
    bdVertexBufferUnlock(source.part->vertexBuffer);
}

bool Doubled(const MorphSource& source)
{
    return source.part != nullptr && source.part->vertexBuffer != nullptr &&
           (source.part->vertexBuffer->stateFlags & kBufferDoubled) != 0;
}

void MorphSourceWrite(const MorphSource& source, ActorNode* node, int count, const uint8_t* indices,
                      const float* weights, uint32_t flags)
{
    if (source.morph == nullptr || source.part == nullptr)
        return;
    if (bMorphWriteNeeded(&node->flags, count, Doubled(source)))
        WriteSource(source, count, indices, weights, flags);
}

void MorphOneNode(Actor* actor, ActorNode* node, int count, const uint8_t* indices, const float* weights,
                  uint32_t flags, int depth)
{
    const ActorDataNode* dn = TrackOf(actor, node);
    MorphSource own;
    if (dn != nullptr && dn->mesh != nullptr) {
        own.morph = dn->mesh->morph;
        own.stamp = &dn->mesh->morphStamp;
        own.part = bGetMeshLodPart(dn->mesh, 0, 0);
    }
    MorphSourceWrite(own, node, count, indices, weights, flags);
    // The node tree is at most 255 deep; a ring that never closes stops there.
    if ((flags & kMorphRecurse) == 0 || depth > 255)
        return;
    ActorNode* first = node->firstChild;
    ActorNode* child = first;
    for (int guard = 0; child != nullptr && guard < 256; ++guard) {
        MorphOneNode(actor, child, count, indices, weights, flags, depth + 1);
        child = child->nextSibling;
        if (child == first)
            break;
    }
}

} // namespace

int bBlendMorphTargets(const uint8_t* morph, size_t morphSize, const MorphDestination& d, int count,
                       const uint8_t* indices, const float* weights, uint32_t flags)
{
    if (morph == nullptr || morphSize < kMorphBlockStart || d.vertices == nullptr)
        return 0;
    const uint32_t targets = bkReadU32(morph, 0);
    const uint32_t n = bkReadU32(morph, 4);
    const uint64_t need = kMorphBlockStart + (uint64_t(targets) + 1) * n * kMorphRecordSize;
    if (need > morphSize) {
        bkMessage("bBlendMorphTargets: %u targets of %u vertices do not fit %u bytes\n", targets, n,
                  unsigned(morphSize));
        return 0;
    }
    const bool position = Fits(d.positionOffset, d.positionType, d.stride);
    const bool normals = (flags & kMorphBlendNormals) != 0 && Fits(d.normalOffset, d.normalType, d.stride);
    if (!position && !normals)
        return 0;
    if (count > kMorphSlots)
        count = kMorphSlots;
    const size_t blockBytes = size_t(n) * kMorphRecordSize;
    int written = 0;
    for (uint32_t v = 0; v < n; ++v) {
        const uint8_t* base = morph + kMorphBlockStart + size_t(v) * kMorphRecordSize;
        const int32_t index = int32_t(bkReadU32(base, kMorphRecordVertex));
        if (index < 0 || uint32_t(index) >= d.vertexCount)
            continue;
        float p[3] = {F32(base, 0), F32(base, 4), F32(base, 8)};
        float q[3] = {F32(base, kMorphRecordNormal), F32(base, kMorphRecordNormal + 4),
                      F32(base, kMorphRecordNormal + 8)};
        for (int s = 0; s < count; ++s) {
            const uint32_t t = indices[s];
            if (t == 0 || t > targets)
                continue;
            const uint8_t* r = morph + kMorphBlockStart + t * blockBytes + size_t(v) * kMorphRecordSize;
            const float w = weights[s];
            for (int c = 0; c < 3; ++c) {
                p[c] += w * F32(r, size_t(4 * c));
                q[c] += w * F32(r, kMorphRecordNormal + size_t(4 * c));
            }
        }
        uint8_t* out = d.vertices + size_t(d.stride) * uint32_t(index);
        if (position)
            WriteElement(out + d.positionOffset, d.positionType, p);
        if (normals) {
            Vector3 nv;
            bVectorNormaliseFast(&nv, Vector3{q[0], q[1], q[2], 0.0f});
            const float u[3] = {nv.x, nv.y, nv.z};
            WriteElement(out + d.normalOffset, d.normalType, u);
        }
        ++written;
    }
    return written;
}

int bMorphSlotCount(int count, const uint8_t* indices, float* weights)
{
    if (count > kMorphSlots)
        count = kMorphSlots;
    int last = 0;
    for (int s = 0; s < count; ++s) {
        if (indices[s] == 0)
            weights[s] = 0.0f;
        if (weights[s] != 0.0f)
            last = s + 1;
    }
    return last;
}

bool bMorphWriteNeeded(uint32_t* nodeFlags, int count, bool doubleBuffered)
{
    if (count > 0) {
        *nodeFlags = (*nodeFlags | kNodeMorphed) & ~kNodeMorphRestoreHalf;
        return true;
    }
    if ((*nodeFlags & kNodeMorphed) == 0)
        return false;
    if (doubleBuffered && (*nodeFlags & kNodeMorphRestoreHalf) == 0)
        *nodeFlags |= kNodeMorphRestoreHalf;
    else
        *nodeFlags &= ~kNodeMorphed;
    return true;
}

int bMorphStampDone(uint32_t* stamp)
{
    const uint32_t now = bkGetFrameCounter();
    if (*stamp == now)
        return 1;
    *stamp = now;
    return 0;
}

void bInvalidateMorphStamp(uint32_t* stamp)
{
    if (stamp != nullptr)
        *stamp = bkGetFrameCounter() - 1;
}

int bApplyNodeMorph(Actor* actor, ActorNode* node, int slotCount, const uint8_t* indices, float* weights,
                    uint32_t flags)
{
    if (actor == nullptr || node == nullptr)
        return 0;
    const MorphSource source = SourceOf(actor, node);
    const bool main = OnMainThread();
    uint32_t spare = 0;
    uint32_t* stamp = source.stamp != nullptr ? source.stamp : &spare;
    if ((flags & kMorphApplyThreadAware) != 0) {
        if (!main) {
            if ((flags & kMorphApplyDefer) != 0)
                actor->flags |= kActorMorphPending;
            return 0;
        }
        if ((flags & kMorphApplyDefer) != 0 && bMorphStampDone(stamp))
            return 0;
    } else {
        if (!main)
            return 0;
        if (bMorphStampDone(stamp))
            return 1;
    }
    const int count = bMorphSlotCount(slotCount, indices, weights);
    MorphSourceWrite(source, node, count, indices, weights, flags);
    return 1;
}

void bApplyActorMorphs(Actor* actor, int deferred)
{
    if (actor == nullptr || actor->nodes == nullptr)
        return;
    const int count = int(actor->nodes[0].subtreeCount);
    for (int i = 0; i < count; ++i) {
        ActorNode& node = actor->nodes[i];
        if ((node.flags & kNodeMorphApplied) == 0)
            continue;
        uint32_t flags = deferred != 0 ? kMorphApplyThreadAware | kMorphApplyDefer : kMorphApplyThreadAware;
        if ((node.flags & kNodeMorphMode) != 0)
            flags |= kMorphApplyNormals;
        bApplyNodeMorph(actor, &node, kMorphSlots, node.morphTargets, node.morphWeights, flags);
    }
}

void bMorphNodeMesh(Actor* actor, ActorNode* node, int count, const uint8_t* indices, const float* weights,
                    uint32_t flags)
{
    if (actor == nullptr || actor->nodes == nullptr)
        return;
    if (node != nullptr) {
        MorphOneNode(actor, node, count, indices, weights, flags, 0);
        return;
    }
    ActorNode* first = actor->nodes;
    ActorNode* at = first;
    for (int guard = 0; at != nullptr && guard < 256; ++guard) {
        MorphOneNode(actor, at, count, indices, weights, flags, 0);
        at = at->nextSibling;
        if (at == first)
            break;
    }
}

void bMorphSharedMesh(Actor* actor, int count, const uint8_t* indices, const float* weights, uint32_t flags)
{
    if (actor == nullptr || actor->data == nullptr || (actor->data->flags & kActorDataSoftSkin) == 0)
        return;
    WriteSource(SourceOf(actor, actor->nodes), count, indices, weights, flags);
}

uint32_t bMaxMorphTargets(const Actor* actor, const ActorNode* node)
{
    if (actor == nullptr || actor->nodes == nullptr)
        return 0;
    if (actor->data != nullptr && (actor->data->flags & kActorDataSoftSkin) != 0) {
        const MorphSource source = SourceOf(actor, node != nullptr ? node : actor->nodes);
        return source.morph != nullptr ? bkReadU32(source.morph, 0) : 0;
    }
    const ActorNode* first = node != nullptr ? node : actor->nodes;
    const int total = int(actor->nodes[0].subtreeCount);
    const int from = int(first - actor->nodes);
    const int span = int(first->subtreeCount > 0 ? first->subtreeCount : 1);
    uint32_t best = 0;
    for (int i = from; i < from + span && i < total; ++i) {
        const ActorDataNode* dn = TrackOf(actor, &actor->nodes[i]);
        if (dn != nullptr && dn->mesh != nullptr && dn->mesh->morph != nullptr) {
            const uint32_t t = bkReadU32(dn->mesh->morph, 0);
            best = t > best ? t : best;
        }
    }
    return best;
}
