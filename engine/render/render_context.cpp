#include "engine/render/render_context.h"

#include "engine/render/render_view.h"

#include "display/device/display_record.h"
#include "display/resources/render_target.h"
#include "display/states/render_state_names.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t P = kPointerWidth;

// The default states: one description per engine render state kind 0 to 24.
constexpr int kDefaultDescriptions = 25;
constexpr int32_t kDefaultDescriptionValues[kDefaultDescriptions] = {0, 1, 3, 1, 0, 0, 7, 1, 0, 3, 0, 0, 0,
                                                                     0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 1, 0};

// Two bytes a pass: the record of pass i starts at byte 2i and reads its pass from byte 1.
struct PassRecordTable {
    alignas(16) uint8_t bytes[2 * kPassRecords + 2];
    constexpr PassRecordTable() : bytes{}
    {
        for (int i = 0; i < kPassRecords; ++i) {
            bytes[2 * i] = RenderCmd_SetPass;
            bytes[2 * i + 1] = uint8_t(i);
        }
    }
};
constexpr PassRecordTable kSetPassRecords;

alignas(16) uint8_t g_recordScratch[kRecordScratchSize];

// The shared default matrix list.
uint8_t* g_defaultBlock = nullptr;
RenderCommand* g_defaultRecord = nullptr;
RenderCommand* g_defaultList[1] = {nullptr};
int g_defaultReferences = 0;

void* Allocate(uint32_t size, const AllocParams* params, uint32_t alignment)
{
    return bkAlloc(size, params, kAllocKindRaw, alignment, __FILE__, __LINE__);
}

void AcquireDefaultMatrixList()
{
    if (g_defaultReferences++ > 0)
        return;
    RenderCommandWriter measure;
    WriteDefaultMatrixRecord(&measure, nullptr, nullptr);
    g_defaultBlock = static_cast<uint8_t*>(Allocate(measure.position, nullptr, 16));
    if (g_defaultBlock == nullptr)
        return;
    RenderCommandWriter writer{g_defaultBlock, measure.position, 0, 16};
    g_defaultRecord = WriteDefaultMatrixRecord(&writer, nullptr, nullptr);
    const uint32_t header = RecordU8(g_defaultRecord, 2);
    std::memcpy(RecordBytes(g_defaultRecord) + header, &kMatrixIdentity, sizeof(Matrix44));
    std::memcpy(RecordBytes(g_defaultRecord) + header + 64, &kMatrixIdentity, sizeof(Matrix44));
    g_defaultList[0] = g_defaultRecord;
}

void ReleaseDefaultMatrixList()
{
    if (g_defaultReferences == 0 || --g_defaultReferences > 0)
        return;
    bkFree(g_defaultBlock, 0);
    g_defaultBlock = nullptr;
    g_defaultRecord = nullptr;
    g_defaultList[0] = nullptr;
}

void InitList(uint8_t* list)
{
    std::memset(list, 0, RecordLayout::CallListLength(P));
    WriteCallListCommand(nullptr, 0, reinterpret_cast<RenderCommand*>(list), RecordLayout::CallListLength(P));
}

void* ListBlock(const uint8_t* list)
{
    return RecordPtr(reinterpret_cast<const RenderCommand*>(list), RecordLayout::CallListPointer(P));
}

} // namespace

RenderCommand* RenderContext::DefaultMatrixRecord()
{
    return g_defaultRecord;
}

RenderCommand** DefaultMatrixList()
{
    return g_defaultList;
}

uint8_t* RecordScratch()
{
    return g_recordScratch;
}

void ResetRecordScratch()
{
    std::memset(g_recordScratch, RenderCmd_UnderConstruction, kRecordScratchMarked);
}

const RenderCommand* RenderContext::SetPassRecord(int pass)
{
    if (pass < 0 || pass >= kPassRecords)
        return nullptr;
    return reinterpret_cast<const RenderCommand*>(kSetPassRecords.bytes + 2 * pass);
}

ViewportRect ViewportRect::Intersect(const ViewportRect& a, const ViewportRect& b)
{
    ViewportRect r;
    r.x = std::max(a.x, b.x);
    r.y = std::max(a.y, b.y);
    r.width = std::min(a.x + a.width, b.x + b.width) - r.x;
    r.height = std::min(a.y + a.height, b.y + b.height) - r.y;
    return r;
}

RenderContext::RenderContext(RenderView* owner) : view(owner)
{
    current = &spare;
    spare.key = kNewGroupKey;
    InitList(preRender);
    InitList(postRender);
    cache.Init();
    cache.textureForcedMask = kAllSamplers;
    cache.addressing.forcedMask = cache.filter.forcedMask = cache.bias.forcedMask = cache.border.forcedMask =
        cache.anisotropy.forcedMask = kAllSamplers;
    cache.streamForcedMask = uint16_t(kAllSamplers);
    targets.inputChanged = 1;
    // The render-state defaults are what the display's translation makes of its default
    // descriptions.
    for (int kind = 0; kind < kDefaultDescriptions; ++kind) {
        const bdRenderStateDescription description = {kDefaultDescriptionValues[kind], 0, kind};
        bdCacheSlotValue pairs[4];
        const int n = bdTranslateBlendMode(&description, pairs, 4);
        for (int i = 0; i < n; ++i)
            cache.states.defaults[pairs[i].slot] = pairs[i].value;
    }
    RenderStateCache::InitStateTables(cache.states.requested, cache.states.applied, cache.states.defaults,
                                      kCacheRenderStates);
    cache.states.forcedMask = kAllCacheRenderStates;
    AcquireDefaultMatrixList();
}

RenderContext::~RenderContext()
{
    Destroy();
}

void RenderContext::Destroy()
{
    if (view == nullptr)
        return;
    bkFree(ListBlock(preRender), 0);
    bkFree(ListBlock(postRender), 0);
    InitList(preRender);
    InitList(postRender);
    bkFree(buffer, 0);
    buffer = nullptr;
    capacity = 0;
    bkFree(frameStart, 0);
    frameStart = frameEnd = frameCursor = nullptr;
    frameSize = 0;
    current = &spare;
    ReleaseDefaultMatrixList();
    view = nullptr;
}

void RenderContext::Reset()
{
    if (requestedCapacity != capacity) {
        bkFree(buffer, 0);
        buffer = nullptr;
        if (requestedCapacity != 0)
            buffer = static_cast<uint8_t*>(Allocate(requestedCapacity + 4, nullptr, kItemBufferAlignment));
        capacity = buffer != nullptr ? requestedCapacity : 0;
    }
    writePosition = 0;
    headerBytes = 0;
    groupCount = 0;
    flags &= ~kContextPendingMask;
    spare = RenderGroupHeader{};
    spare.key = kNewGroupKey;
    current = &spare;
    if (capacity > RecordLayout::GroupHeaderSize(P))
        OpenGroup();
    device = bdDevice();
    // A context made before the display opened has no white texture yet.
    if (IDirect3DBaseTexture9* white = bdGetWhiteTextureDevice())
        for (IDirect3DBaseTexture9*& texture : cache.defaultTextures)
            texture = white;
    cache.Invalidate();
    targets.scissorForced = kScissorEnable | kScissorRect;
    targets.sentTarget = nullptr;
    targets.boneList = targets.bonePalette = nullptr;
    targets.boneCount = 0;
    for (uint32_t& v : targets.sentViewport)
        v = 0xFFFFFFFFu;  // unknown: the first viewport is sent
    if (requestedFrameSize != frameSize) {
        bkFree(frameStart, 0);
        frameStart = nullptr;
        if (requestedFrameSize > 0)
            frameStart = static_cast<uint8_t*>(Allocate(requestedFrameSize + kFrameAreaSlack, nullptr, 16));
        frameSize = frameStart != nullptr ? requestedFrameSize : 0;
        frameEnd = frameStart != nullptr ? frameStart + frameSize : nullptr;
    }
    frameCursor = frameStart;
}

void RenderContext::SetView(RenderTargetSet* set, const uint32_t rect[4])
{
    viewSet = set;
    for (int i = 0; i < 4; ++i)
        viewRect[i] = rect != nullptr ? rect[i] : 0;
}

void RenderContext::SetSortMode(bool byLayer, bool reversed, bool byKey, bool byItem)
{
    flags &= ~kContextSortFlags;
    if (byLayer)
        flags |= kContextSortByLayer;
    if (reversed && !byKey)
        flags |= kContextSortReversed;
    if (byKey)
        flags |= kContextSortByKey;
    if (byItem && !reversed && !byKey)
        flags |= kContextSortByItem;
}

void RenderContext::OpenGroup()
{
    const uint32_t size = RecordLayout::GroupHeaderSize(P);
    const uint32_t bytes = headerBytes + size;
    if (bytes > capacity || writePosition > capacity - bytes) {
        spare = RenderGroupHeader{};
        spare.key = kNewGroupKey;
        current = &spare;
        writePosition = capacity - headerBytes;
        return;
    }
    auto* header = reinterpret_cast<RenderGroupHeader*>(buffer + capacity - bytes);
    *header = RenderGroupHeader{};
    header->key = kNewGroupKey;
    header->items = reinterpret_cast<RenderCommand**>(buffer + writePosition);
    current = header;
    headerBytes = bytes;
    ++groupCount;
}

void RenderContext::EmptyGroup()
{
    RenderGroupHeader* g = current;
    writePosition -= P * (uint32_t(g->alternativeCount) + g->mainCount + g->matrixCount + g->drawCount);
    g->alternativeCount = g->mainCount = g->matrixCount = g->drawCount = 0;
    g->key = kNewGroupKey;
    flags &= ~kContextPendingMask;
}

void RenderContext::Overflow()
{
    if (current == &spare)
        return;
    // The group being filled is dropped with everything after it this frame.
    --groupCount;
    headerBytes -= RecordLayout::GroupHeaderSize(P);
    spare = RenderGroupHeader{};
    spare.key = kNewGroupKey;
    current = &spare;
    writePosition = capacity - headerBytes;
}

// countIndex: 1 main, 2 matrix, 3 draw.
bool RenderContext::Store(const RenderCommand* record, int countIndex)
{
    if (capacity < headerBytes + P || writePosition > capacity - headerBytes - P) {
        Overflow();
        return false;
    }
    std::memcpy(buffer + writePosition, &record, P);
    writePosition += P;
    switch (countIndex) {
    case 1: ++current->mainCount; break;
    case 2: ++current->matrixCount; break;
    default: ++current->drawCount; break;
    }
    return true;
}

void RenderContext::AddItem(const RenderCommand* record)
{
    const uint32_t pending = flags & kContextPendingMask;
    if (pending == 1 || pending == 3) {
        flags &= ~kContextPendingMask;
        OpenGroup();
    } else if (pending == 2) {
        EmptyGroup();
    } else if (pending == 4) {
        if (RecordOpcode(record) != RenderCmd_Callback) {
            current->key = kBarrierKey;
            flags &= ~kContextPendingMask;
            OpenGroup();
        }
    }
    if ((flags & kContextSortByItem) != 0)
        current->key = (current->key & ~kKeyMask) | uint32_t((reinterpret_cast<uintptr_t>(record) >> 3) & kKeyMask);
    Store(record, 1);
}

void RenderContext::AddPostItem(const RenderCommand* record)
{
    flags |= kContextPendingDraw;
    Store(record, 3);
}

void RenderContext::AddPreItem(const RenderCommand* record)
{
    flags |= kContextPendingMatrix;
    Store(record, 2);
}

void RenderContext::AddStateItem(const RenderCommand* record)
{
    const uint32_t pending = flags & kContextPendingMask;
    if (pending == 0) {
        const RenderGroupHeader* g = current;
        if (g->alternativeCount + g->mainCount + g->matrixCount + g->drawCount > 0) {
            current->key = kBarrierKey;
            OpenGroup();
        }
    } else if (pending == 1 || pending == 3) {
        flags &= ~kContextPendingMask;
        OpenGroup();
    } else if (pending == 2) {
        EmptyGroup();
    }
    flags |= kContextPendingState;
    Store(record, 1);
}

RenderCommand* RenderContext::RecordSetRenderTargets(const RenderTargetSet* set)
{
    return RecordFrameCommand([&](RenderCommand* out, uint32_t room) {
        return WriteSetRenderTargetsCommand(set, out, room);
    });
}

RenderCommand* RenderContext::RecordDraw(int kind, uint32_t startVertex, uint16_t primitives)
{
    return RecordFrameCommand([&](RenderCommand* out, uint32_t room) {
        return WriteDrawCommand(kind, startVertex, primitives, out, room);
    });
}

RenderCommand* RenderContext::AllocateFrameRecord(uint32_t size)
{
    uint8_t* at = frameCursor;
    if (at != nullptr) {
        at = frameStart + AlignUp(uint32_t(at - frameStart), P);
        if (size <= uint32_t(frameEnd - at)) {
            frameCursor = at + size;
            return reinterpret_cast<RenderCommand*>(at);
        }
    }
    const uint32_t offset = uint32_t(reinterpret_cast<uintptr_t>(frameCursor)) & 15u & ~(P - 1);
    if (size > kRecordScratchSize - offset)
        return nullptr;
    return reinterpret_cast<RenderCommand*>(g_recordScratch + offset);
}

void RenderContext::ReplaceList(uint8_t* list, uint8_t* block, uint16_t count)
{
    bkFree(ListBlock(list), 0);
    WriteCallListCommand(reinterpret_cast<RenderCommand*>(block), count, reinterpret_cast<RenderCommand*>(list),
                         RecordLayout::CallListLength(P));
}

void RenderContext::SetTargetsAndClear(RenderTargetSet* set, uint32_t clearFlags, uint32_t colour, float depth,
                                       uint32_t stencil, const AllocParams* params)
{
    const bdRenderTarget* target = nullptr;
    if (set != nullptr && set->count > 0 && set->targets != nullptr)
        target = set->targets[set->current % set->count];
    else
        set = nullptr;  // a set without targets binds nothing
    if (target == nullptr || (target->surfaceCount == 0 && target->surface == nullptr))
        clearFlags &= ~kClearColourBits;
    if (target == nullptr || target->depth == nullptr)
        clearFlags &= ~kClearDepthBit;
    if (target == nullptr || target->depth == nullptr || target->depth->stencilBits == 0)
        clearFlags &= ~kClearStencilBit;
    // Without a target there is no rectangle to clear.
    if (set == nullptr)
        clearFlags = 0;
    depth = std::clamp(depth, 0.0f, 1.0f);
    const bool clear = (clearFlags & kClearAnyBits) != 0;
    uint32_t size = 0;
    uint16_t count = 0;
    if (set != nullptr) {
        size += WriteSetRenderTargetsCommand(set, nullptr, 0) + WriteViewportCommand(0, 0, 0, 0, nullptr, 0);
        count += 2;
    }
    if (clear) {
        size += WriteClearCommand(0, 0, 0, 0, 0, 0.0f, 0, 0, nullptr, 0);
        ++count;
    }
    if (count == 0) {
        ReplaceList(preRender, nullptr, 0);
        return;
    }
    auto* block = static_cast<uint8_t*>(Allocate(size, params, P));
    if (block == nullptr) {
        ReplaceList(preRender, nullptr, 0);
        return;
    }
    uint8_t* at = block;
    auto room = [&]() { return size - uint32_t(at - block); };
    if (set != nullptr) {
        at += WriteSetRenderTargetsCommand(set, reinterpret_cast<RenderCommand*>(at), room());
        // A set whose target the display refused binds nothing and gives an empty viewport.
        const uint32_t width = target != nullptr ? target->width : 0;
        const uint32_t height = target != nullptr ? target->height : 0;
        at += WriteViewportCommand(0, 0, width, height, reinterpret_cast<RenderCommand*>(at), room());
    }
    if (clear)
        at += WriteClearCommand(0, 0, target->width, target->height, colour, depth, stencil, clearFlags,
                                reinterpret_cast<RenderCommand*>(at), room());
    ReplaceList(preRender, block, count);
}

void RenderContext::AllocateResolveCommand(uint32_t resolveFlags, const AllocParams* params)
{
    const uint32_t size = WriteResolveCommand(resolveFlags, nullptr, 0);
    uint8_t* block = size > 0 ? static_cast<uint8_t*>(Allocate(size, params, P)) : nullptr;
    if (block == nullptr) {
        ReplaceList(postRender, nullptr, 0);
        return;
    }
    WriteResolveCommand(resolveFlags, reinterpret_cast<RenderCommand*>(block), size);
    ReplaceList(postRender, block, 1);
}

void RenderContext::UpdateTargetSize()
{
    const float w = float(targets.sentViewport[2]);
    const float h = float(targets.sentViewport[3]);
    float* s = constants.targetSize;
    s[0] = w;
    s[1] = h;
    s[2] = w != 0.0f ? 1.0f / w : 0.0f;
    s[3] = h != 0.0f ? 1.0f / h : 0.0f;
    // The display's automatic kinds 57 and 58 read the size and its reciprocal.
    constants.record.kind57[0] = s[0], constants.record.kind57[1] = s[1];
    constants.record.kind58[0] = s[2], constants.record.kind58[1] = s[3];
}

void RenderContext::SettleBeforeMeshGroups()
{
    const uint32_t pending = flags & kContextPendingMask;
    if (pending == 0 || pending == kContextPendingMatrix) {
        if (current == &spare)
            return;
        EmptyGroup();
        --groupCount;
        headerBytes -= RecordLayout::GroupHeaderSize(P);
        current = &spare;
    } else if ((pending & kContextPendingState) != 0) {
        current->key = kBarrierKey;
    }
}

bool RenderContext::AddMeshGroups(const MeshPart& part, const RenderCommand* matrix,
                                  const RenderCommand* const* extras, uint32_t extraCount, uint8_t layer,
                                  uint32_t key, bool combinedKey)
{
    const uint32_t passes = passMask & part.passMask;
    const uint32_t headerSize = RecordLayout::GroupHeaderSize(P);
    for (int pass = 0; pass < kMeshPasses; ++pass) {
        if ((passes & (1u << pass)) == 0 || part.entries[pass] == nullptr)
            continue;
        const uint32_t n = part.entryCounts[pass];
        const uint32_t listBytes = (extraCount + 1) * P;
        const uint64_t need = uint64_t(n) * headerSize + uint64_t(n) * listBytes;
        if (capacity < headerBytes || need > uint64_t(capacity - headerBytes) - writePosition) {
            // No room for this pass's groups: the frame records nothing more.
            spare = RenderGroupHeader{};
            spare.key = kNewGroupKey;
            current = &spare;
            writePosition = capacity - headerBytes;
            return false;
        }
        const uint32_t firstHeader = capacity - headerBytes - headerSize;  // the highest of the n
        headerBytes += n * headerSize;
        for (uint32_t i = 0; i < n; ++i) {
            const MeshDrawEntry& entry = part.entries[pass][i];
            auto* header = reinterpret_cast<RenderGroupHeader*>(buffer + firstHeader - i * headerSize);
            auto** list = reinterpret_cast<RenderCommand**>(buffer + writePosition);
            for (uint32_t e = 0; e < extraCount; ++e)
                list[e] = const_cast<RenderCommand*>(extras[e]);
            list[extraCount] = const_cast<RenderCommand*>(matrix);
            writePosition += listBytes;
            header->items = entry.items;
            header->alternative = list;
            header->alternativeCount = extraCount > 0 ? uint8_t(extraCount) : entry.counts[0];
            header->mainCount = entry.counts[1];
            header->matrixCount = entry.counts[2];
            header->drawCount = entry.counts[3];
            if (combinedKey || (flags & (kContextSortByLayer | kContextSortReversed | kContextSortByKey)) != 0) {
                uint32_t low;
                if ((flags & kContextSortReversed) != 0)
                    low = kKeyMask - std::min(key, kKeyMask);
                else if ((flags & kContextSortByKey) != 0)
                    low = std::min(key, kKeyMask);
                else
                    low = entry.key & kKeyMask;
                header->key = low | uint32_t(layer) << 24 | 1u;
            } else {
                header->key = entry.key;
            }
            ++groupCount;
            current = header;
        }
    }
    flags = (flags & ~kContextPendingMask) | kContextPendingDraw | kContextPendingMatrix;
    return true;
}

void RenderContext::AddMeshPart(const MeshPartSet* set, const MeshInstance* instance,
                                const RenderCommand* const* extras, uint32_t extraCount, uint32_t part, uint8_t layer,
                                uint32_t key)
{
    if (set == nullptr || instance == nullptr || part >= set->partCount || set->parts == nullptr)
        return;
    const MeshPart& meshPart = set->parts[part];
    if ((passMask & meshPart.passMask) == 0)
        return;
    SettleBeforeMeshGroups();
    const uint32_t header = RecordLayout::MatrixPointer(P) + P;
    RenderCommand* record = AllocateFrameRecord(header + 64);
    if (record == nullptr)
        return;
    PutU8(record, 0, RenderCmd_WorldViewProjection);
    PutU8(record, 1, (header + 64) / 4);
    PutU8(record, 2, header);
    PutU8(record, 3, 0);
    PutPtr(record, RecordLayout::MatrixOwner(P), instance->skin);
    const void* palette = instance->skin != nullptr && instance->skin->palette != nullptr ? instance->skin->palette
                                                                                          : instance->palette;
    PutPtr(record, RecordLayout::MatrixPalette(P), palette);
    PutPtr(record, RecordLayout::MatrixPointer(P), instance->objectMatrix);
    Matrix44 product;
    bMatrixMultiply(&product, instance->objectMatrix != nullptr ? *instance->objectMatrix : kMatrixIdentity,
                    view->viewProjectionTransposed);
    std::memcpy(RecordBytes(record) + header, &product, sizeof product);
    AddMeshGroups(meshPart, record, extras, extraCount, layer, key, false);
}

void RenderContext::AddMaterialItems(const MeshPartSet* drawList, const RenderCommand* matrixCommand, uint8_t fade,
                                     uint32_t sortDepth)
{
    AddMaterialItems(drawList, matrixCommand, nullptr, 0, fade, sortDepth);
}

void RenderContext::AddMaterialItems(const MeshPartSet* drawList, const RenderCommand* matrixCommand,
                                     const RenderCommand* const* extras, uint32_t extraCount, uint8_t fade,
                                     uint32_t sortDepth)
{
    if (drawList == nullptr || drawList->parts == nullptr || matrixCommand == nullptr)
        return;
    bool settled = false;
    for (uint32_t p = 0; p < drawList->partCount; ++p) {
        const MeshPart& part = drawList->parts[p];
        if ((passMask & part.passMask) == 0)
            continue;
        if (!settled) {
            SettleBeforeMeshGroups();
            settled = true;
        }
        if (!AddMeshGroups(part, matrixCommand, extras, extraCount, fade, sortDepth, false))
            return;
    }
}

void RenderContext::AddMeshPartWorld(const MeshPartSet* set, const Matrix44& objectMatrix, const MeshInstance* skinned,
                                     const RenderCommand* const* extras, uint32_t extraCount, uint32_t part,
                                     uint8_t layer, uint32_t key)
{
    if (set == nullptr || set->parts == nullptr || set->columns == 0 || part >= set->columns)
        return;
    bool settled = false;
    for (const MeshInstance* instance = skinned; instance != nullptr; instance = instance->next) {
        if ((instance->flags & kMeshInstanceHidden) != 0)
            continue;
        const uint32_t index = uint32_t(instance->row) * set->columns + part;
        if (index >= set->partCount)
            continue;
        const MeshPart& meshPart = set->parts[index];
        if ((passMask & meshPart.passMask) == 0)
            continue;
        if (!settled) {
            SettleBeforeMeshGroups();
            settled = true;
        }
        const uint32_t header = RecordLayout::MatrixHeader(P);
        RenderCommand* record = AllocateFrameRecord(header + 128);
        if (record == nullptr)
            return;
        PutU8(record, 0, RenderCmd_WorldAndWorldViewProjection);
        PutU8(record, 1, (header + 128) / 4);
        PutU8(record, 2, header);
        PutU8(record, 3, 0);
        PutPtr(record, RecordLayout::MatrixOwner(P), nullptr);
        PutPtr(record, RecordLayout::MatrixPalette(P), nullptr);
        Matrix44 world = objectMatrix;
        if (instance->node != nullptr)
            bTransformPointQuatPos(&world, objectMatrix, instance->node->matrix, instance->node->scale);
        Matrix44 second, first;
        bMatrixTranspose(&second, world);
        bMatrixMultiply(&first, second, view->viewProjectionTransposed);
        std::memcpy(RecordBytes(record) + header, &first, sizeof first);
        std::memcpy(RecordBytes(record) + header + 64, &second, sizeof second);
        if (!AddMeshGroups(meshPart, record, extras, extraCount, layer, key, true))
            return;
    }
}

void RenderContext::AddMeshPartsOfCommand(const MeshPartSet* set, const RenderCommand* matrixCommand,
                                          const MeshInstance* skinned, const RenderCommand* const* extras,
                                          uint32_t extraCount, uint8_t layer, uint32_t key)
{
    if (set == nullptr || matrixCommand == nullptr)
        return;
    const auto& held = *reinterpret_cast<const Matrix44*>(RecordBytes(matrixCommand) + RecordU8(matrixCommand, 2));
    if (set->kind < 2) {
        MeshInstance instance{};
        instance.objectMatrix = &held;
        // A skinned part's bones: the palette the command names.
        instance.palette = RecordPtr<const void>(matrixCommand, RecordLayout::MatrixPalette(P));
        for (uint32_t p = 0; p < set->partCount; ++p)
            AddMeshPart(set, &instance, extras, extraCount, p, layer, key);
        return;
    }
    // The world form transposes what it is given: it takes the matrix as it places.
    Matrix44 world;
    bMatrixTranspose(&world, held);
    for (uint32_t p = 0; p < set->columns; ++p)
        AddMeshPartWorld(set, world, skinned, extras, extraCount, p, layer, key);
}

void RenderContext::AddMeshPartForPass(uint8_t pass, const MeshPartSet* set, const MeshInstance* instance,
                                       const RenderCommand* const* extras, uint8_t extraCount, uint16_t part,
                                       uint8_t layer, uint32_t key)
{
    if (pass >= kPassRecords) {
        bkMessage("AddMeshPartForPass: pass %u has no pass record (0 to %d)\n", unsigned(pass), kPassRecords - 1);
        return;
    }
    const RenderCommand* withPass[256];
    uint32_t count = extraCount;
    if (pass != 0 && count == 255) {
        bkMessage("AddMeshPartForPass: 255 extra items leave no room for the pass record\n");
        return;
    }
    if (pass != 0) {
        withPass[0] = SetPassRecord(pass);
        for (uint32_t i = 0; i < count; ++i)
            withPass[i + 1] = extras[i];
        extras = withPass;
        ++count;
    }
    if (set == nullptr || instance == nullptr)
        return;
    if (set->kind < 2)
        AddMeshPart(set, instance, extras, count, part, layer, key);
    else if (instance->objectMatrix != nullptr)
        AddMeshPartWorld(set, *instance->objectMatrix, instance->skinned, extras, count, part, layer, key);
}

int RenderMaxSkinnedBones()
{
    return kMaxSkinnedBones;
}
