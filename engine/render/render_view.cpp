// Frame playback: groups closed, sorted and submitted, the cache flushed once per group and the
// group's matrix and draw records drawn, into one viewport or several scissored ones.

#include "engine/render/render_view.h"

#include "display/device/device_seam.h"
#include "display/device/display_record.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "maths/matrix.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>
#include <initializer_list>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t P = kPointerWidth;

ViewportRect g_keptRects[kMaxViewportRects];
PixelRect g_pixelRects[kMaxViewportRects];

// Sorting runs of group headers: the other half of each radix pass. Longer runs are sorted
// in place by insertion, which is as stable but slower.
constexpr uint32_t kSortScratchHeaders = 4096;
RenderGroupHeader g_sortScratch[kSortScratchHeaders];

alignas(16) float g_gatheredBones[kMaxSkinnedBones * kBoneRegisters][4];
bool g_toldTooManyBones = false;

void RadixSortPass(int bytePosition, RenderGroupHeader* destination, const RenderGroupHeader* source, uint32_t count)
{
    alignas(128) uint32_t counters[256] = {};
    const int shift = 8 * bytePosition;
    for (uint32_t i = 0; i < count; ++i)
        ++counters[(source[i].key >> shift) & 0xFF];
    uint32_t start = 0;
    for (uint32_t& c : counters) {
        const uint32_t n = c;
        c = start;
        start += n;
    }
    for (uint32_t i = 0; i < count; ++i)
        destination[counters[(source[i].key >> shift) & 0xFF]++] = source[i];
}

void SortRun(RenderGroupHeader* run, uint32_t count, uint32_t flags)
{
    int bytes[4];
    int passes = 0;
    if ((flags & (kContextSortReversed | kContextSortByKey | kContextSortByItem)) != 0)
        bytes[passes++] = 0, bytes[passes++] = 1, bytes[passes++] = 2;
    if ((flags & kContextSortByLayer) != 0)
        bytes[passes++] = 3;
    if (passes == 0)
        return;
    if (count > kSortScratchHeaders) {
        uint32_t mask = 0;
        for (int i = 0; i < passes; ++i)
            mask |= 0xFFu << (8 * bytes[i]);
        for (uint32_t i = 1; i < count; ++i) {
            const RenderGroupHeader h = run[i];
            uint32_t j = i;
            for (; j > 0 && (run[j - 1].key & mask) > (h.key & mask); --j)
                run[j] = run[j - 1];
            run[j] = h;
        }
        return;
    }
    RenderGroupHeader* from = run;
    RenderGroupHeader* to = g_sortScratch;
    for (int i = 0; i < passes; ++i) {
        RadixSortPass(bytes[i], to, from, count);
        RenderGroupHeader* t = from;
        from = to;
        to = t;
    }
    if (from != run)
        std::memcpy(static_cast<void*>(run), from, count * sizeof(RenderGroupHeader));
}

const float* RecordMatrix(const RenderCommand* r, int index)
{
    return reinterpret_cast<const float*>(RecordBytes(r) + RecordU8(r, 2) + 64 * index);
}

} // namespace

// ---- RenderView ------------------------------------------------------------------------------

void RenderView::Reset()
{
    contexts = nullptr;
    contextCount = 0;
    flags = kViewUseRects;
    viewportRects = nullptr;
    viewportRectCount = 0;
    fieldOfView = secondValue = focal = 0.0f;
    furtherValues[0] = furtherValues[1] = 0.0f;
    cameraPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    for (Matrix44* m : {&projection, &viewProjection, &view, &projectionInverse, &viewInverse,
                        &viewProjectionTransposed, &viewTransposed, &projectionTransposed})
        *m = kMatrixIdentity;
}

void RenderView::SetCamera(const Matrix44& viewMatrix, const Matrix44& projectionMatrix, float fov, float second,
                           float further0, float further1, float depthBias, int flag)
{
    projection = projectionMatrix;
    projection.m[3][2] += depthBias;
    view = viewMatrix;
    bMatrixInverseAffineUnchecked(&viewInverse, view);
    cameraPosition = {viewInverse.m[3][0], viewInverse.m[3][1], viewInverse.m[3][2], viewInverse.m[3][3]};
    bMatrixMultiply(&viewProjection, projection, view);
    bMatrixInverse(&projectionInverse, projection);
    bMatrixTranspose(&viewProjectionTransposed, viewProjection);
    bMatrixTranspose(&viewTransposed, view);
    bMatrixTranspose(&projectionTransposed, projection);
    flags = uint16_t((flags & ~kViewCameraFlag) | (flag != 0 ? kViewCameraFlag : 0));
    fieldOfView = fov;
    secondValue = second;
    focal = 1.0f / std::tan(fov * 0.5f);
    furtherValues[0] = further0;
    furtherValues[1] = further1;
}

int RenderView::SetContextCount(int count, const AllocParams* params)
{
    if (count < 0 || count > 255)
        return 0;
    if (count == contextCount)
        return 1;
    FreeContexts();
    if (count == 0)
        return 1;
    contextBlock = bkAlloc(size_t(count) * sizeof(RenderContext), params, kAllocKindRaw, alignof(RenderContext),
                           __FILE__, __LINE__);
    if (contextBlock == nullptr)
        return 0;
    contexts = static_cast<RenderContext*>(contextBlock);
    for (int i = 0; i < count; ++i)
        new (&contexts[i]) RenderContext(this);
    contextCount = uint8_t(count);
    return 1;
}

void RenderView::FreeContexts()
{
    for (int i = 0; i < contextCount; ++i)
        contexts[i].~RenderContext();
    bkFree(contextBlock, 0);
    contextBlock = nullptr;
    contexts = nullptr;
    contextCount = 0;
}

void RenderView::Render()
{
    if (contextCount == 0)
        return;
    if (RenderCommand* record = RenderContext::DefaultMatrixRecord())
        std::memcpy(RecordBytes(record) + RecordU8(record, 2), &viewProjectionTransposed, sizeof(Matrix44));
    auto plain = [](RenderContext& c) {
        c.viewportRects = nullptr;
        c.pixelRects = nullptr;
        c.viewportRectCount = 0;
        c.callback = RenderContext::Callback::Single;
        c.Render();
    };
    if (viewportRectCount != 0 && viewportRects != nullptr && (flags & kViewUseRects) != 0) {
        const ViewportRect whole = {0.0f, 0.0f, 1.0f, 1.0f};
        int kept = 0;
        for (int i = 0; i < viewportRectCount && kept < kMaxViewportRects; ++i) {
            const ViewportRect r = ViewportRect::Intersect(viewportRects[i], whole);
            if (r.width > 0.0f && r.height > 0.0f)
                g_keptRects[kept++] = r;
        }
        if (kept == 1 && g_keptRects[0].width * g_keptRects[0].height >= 1.0f) {
            for (int i = 0; i < contextCount; ++i)
                plain(contexts[i]);
        } else if (kept > 0) {
            for (int i = 0; i < contextCount; ++i) {
                RenderContext& c = contexts[i];
                if ((c.flags & kContextMultiViewport) == 0) {
                    plain(c);
                    continue;
                }
                c.device = bdDevice();
                c.SetScissorEnable(true);
                c.viewportRects = g_keptRects;
                c.pixelRects = g_pixelRects;
                c.viewportRectCount = uint8_t(kept);
                c.callback = kept == 1 ? RenderContext::Callback::Single : RenderContext::Callback::Multi;
                c.Render();
                c.SetScissorEnable(false);
                c.viewportRects = nullptr;
                c.pixelRects = nullptr;
                c.viewportRectCount = 0;
            }
        }
    } else {
        for (int i = 0; i < contextCount; ++i)
            plain(contexts[i]);
    }
    RenderContext& last = contexts[contextCount - 1];
    last.cache.ApplyStateBlock({last.device, nullptr});
    last.targets.sentTarget = nullptr;
}

// ---- RenderContext playback ------------------------------------------------------------------

void RenderContext::SetViewConstants()
{
    bdFrameViewRecord& r = constants.record;
    std::memcpy(r.projection, &view->projectionTransposed, sizeof r.projection);
    std::memcpy(r.view, &view->viewTransposed, sizeof r.view);
    std::memcpy(r.unused, &view->view, sizeof r.unused);
    Matrix44 inverse, transposed;
    bMatrixInverse(&inverse, view->projection);
    bMatrixTranspose(&transposed, inverse);
    std::memcpy(r.projectionInverse, &transposed, sizeof r.projectionInverse);
    bMatrixInverseAffineUnchecked(&inverse, view->view);
    bMatrixTranspose(&transposed, inverse);
    std::memcpy(r.viewInverse, &transposed, sizeof r.viewInverse);
    r.cameraPosition[0] = view->cameraPosition.x;
    r.cameraPosition[1] = view->cameraPosition.y;
    r.cameraPosition[2] = view->cameraPosition.z;
    r.cameraPosition[3] = 1.0f;
    bdGetTimeVector(r.time);
    r.frame = bkGetFrameCounter();
    constants.cache = &cache;
}

RenderGroupHeader* RenderContext::BeginRender()
{
    const uint32_t pending = flags & kContextPendingMask;
    if ((pending & kContextPendingState) != 0 || (pending & kContextPendingDraw) == 0)
        current->key = kBarrierKey;
    ResetRecordScratch();
    RenderGroupHeader* headers =
        groupCount > 0 ? reinterpret_cast<RenderGroupHeader*>(buffer + capacity - headerBytes) : nullptr;
    if (groupCount > 1 && (flags & kContextSortFlags) != 0)
        SortGroups();
    IDirect3DBaseTexture9* white = bdGetWhiteTextureDevice();
    for (int i = 0; i < kCacheSamplers; ++i) {
        cache.requestedTextures[i] = cache.defaultTextures[i];
        if (cache.defaultTextures[i] != white)
            cache.textureSetMask |= 1u << i;
    }
    if (viewSet != nullptr && viewSet->count > 0 && viewSet->targets != nullptr) {
        targets.sentTarget = viewSet->targets[viewSet->current % viewSet->count];
        std::memcpy(targets.sentViewport, viewRect, sizeof viewRect);
    }
    // Nothing more can be added while playing.
    const uint32_t headerSize = RecordLayout::GroupHeaderSize(P);
    current = &spare;
    if (capacity >= headerSize) {
        writePosition = capacity - headerSize;
        headerBytes = headerSize;
    }
    flags &= ~kContextPendingMask;
    const bool noItems = headers == nullptr || (groupCount == 1 && headers[0].alternativeCount + headers[0].mainCount +
                                                                          headers[0].matrixCount +
                                                                          headers[0].drawCount ==
                                                                      0);
    if (noItems) {
        const bool lists = RecordU16(reinterpret_cast<const RenderCommand*>(preRender), 2) != 0 ||
                           RecordU16(reinterpret_cast<const RenderCommand*>(postRender), 2) != 0;
        if (!lists) {
            groupCount = 0;
            return nullptr;
        }
        headers = nullptr;
        groupCount = 0;
    }
    passTable = nullptr;
    passIndex = 0;
    SetViewConstants();
    UpdateTargetSize();
    if (RecordU16(reinterpret_cast<const RenderCommand*>(preRender), 2) != 0)
        ExecuteCommand(reinterpret_cast<const RenderCommand*>(preRender));
    if (headers == nullptr)
        EndRender();
    return headers;
}

void RenderContext::EndRender()
{
    if (RecordU16(reinterpret_cast<const RenderCommand*>(postRender), 2) != 0)
        ExecuteCommand(reinterpret_cast<const RenderCommand*>(postRender));
}

void RenderContext::SortGroups()
{
    auto* headers = reinterpret_cast<RenderGroupHeader*>(buffer + capacity - headerBytes);
    uint32_t runStart = 0;
    for (uint32_t i = 0; i <= groupCount; ++i) {
        if (i == groupCount || headers[i].key == kBarrierKey) {
            if (i - runStart >= 2)
                SortRun(headers + runStart, i - runStart, flags);
            runStart = i + 1;
        }
    }
}

void RenderContext::Render()
{
    RenderGroupHeader* headers = BeginRender();
    if (headers == nullptr)
        return;
    RenderCommand** defaults = DefaultMatrixList();
    for (uint32_t g = groupCount; g-- > 0;) {
        const RenderGroupHeader& h = headers[g];
        passIndex = 0;
        passTable = nullptr;
        groupDrawn = h.drawCount == 0 ? 1 : 0;
        firstDraw = h.items + h.mainCount;
        endDraw = firstDraw + h.drawCount;
        firstMatrix = defaults;
        endMatrix = defaults + (defaults[0] != nullptr ? 1 : 0);
        if (h.alternative != nullptr) {
            if (h.alternativeCount > 0)
                SubmitItems(h.alternative, h.alternative + h.alternativeCount);
            firstMatrix = h.alternative + h.alternativeCount;
            endMatrix = firstMatrix + h.matrixCount;
        } else if (h.matrixCount > 0) {
            firstMatrix = h.items + h.mainCount + h.drawCount;
            endMatrix = firstMatrix + h.matrixCount;
        }
        SubmitItems(h.items, h.items + h.mainCount);
        if (groupDrawn == 0) {
            cache.Flush({device, &constants.record});
            targets.sentInput = targets.requestedInput;
            targets.inputChanged = 0;
            if (callback == Callback::Multi)
                DrawMultiViewport();
            else
                DrawSingleViewport();
            groupDrawn = 1;
        }
    }
    EndRender();
}

void RenderContext::PlayPassEntry(const RenderCommand* entry)
{
    if (entry != nullptr && RecordU8(entry, 1) > 0)
        PlayCommands(RecordAt(entry, RecordLayout::PassEntryHeader(P)), RecordU8(entry, 1));
}

void RenderContext::PlayOverride(const RenderCommand* material, const RenderCommand* entry)
{
    if (material == nullptr || entry == nullptr)
        return;
    const uint8_t* base = RecordPtr<const uint8_t>(material, RecordLayout::MaterialOverrideData(P));
    const RenderCommand* owner = material;
    if (passTable != nullptr) {
        const uint32_t pairs = RecordU16(passTable, 2);
        const uint32_t at = RecordLayout::PassTablePairs(P, RecordU16(passTable, 4));
        for (uint32_t i = 0; i < pairs; ++i) {
            if (RecordPtr<const RenderCommand>(passTable, at + 2 * P * i + P) != material)
                continue;
            const RenderCommand* item = RecordPtr<const RenderCommand>(passTable, at + 2 * P * i);
            base = RecordBytes(item) + RecordLayout::DrawItemHeader(P);
            owner = RecordPtr<const RenderCommand>(item, RecordLayout::DrawItemMaterial(P));
            break;
        }
    }
    const uint32_t entries = RecordU8(owner, 3);
    const uint32_t table = 4u * RecordU16(owner, 4);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t at = table + i * RecordLayout::OverrideEntry(P);
        if (RecordPtr<const RenderCommand>(owner, at) == entry) {
            PlayStateBlock(reinterpret_cast<const RenderCommand*>(base + RecordU32(owner, at + P)));
            return;
        }
    }
}

void RenderContext::PlayPassStateTable(const RenderCommand* item)
{
    if (passTable == nullptr)
        return;
    const uint32_t slots = RecordU16(passTable, 4);
    const uint32_t slot = RecordU16(item, 6);
    if (slot >= slots)
        return;
    const RenderCommand* table =
        RecordPtr<const RenderCommand>(passTable, RecordLayout::PassTableSlots(P) + slot * P);
    if (table == nullptr || passIndex >= RecordU8(table, 1))
        return;
    const RenderCommand* block = RecordPtr<const RenderCommand>(
        table, RecordLayout::PassStateBlocks(P) + uint32_t(passIndex) * RecordU8(table, 0) * P);
    if (block != nullptr)
        PlayStateBlock(block);
}

void RenderContext::SubmitItems(RenderCommand* const* first, RenderCommand* const* end)
{
    for (RenderCommand* const* it = first; it != end; ++it) {
        const RenderCommand* item = *it;
        switch (RecordOpcode(item)) {
        case RenderCmd_SetPassTable:
            passTable = item;
            break;
        case RenderCmd_CompiledMaterial: {
            if (passIndex >= RecordU8(item, 1))
                break;  // no technique for this pass
            const RenderCommand* entry =
                RecordPtr<const RenderCommand>(item, RecordLayout::MaterialTechnique(P, passIndex));
            PlayPassEntry(entry);
            if (RecordU8(item, 3) > 0 || passTable != nullptr)
                PlayOverride(item, entry);
            break;
        }
        case RenderCmd_SlotItemOverrides:
        case RenderCmd_SlotItem:
        case RenderCmd_SlotItemTextures: {
            const uint8_t kind = RecordOpcode(item);
            const RenderCommand* material = RecordPtr<const RenderCommand>(item, RecordLayout::SlotMaterial(P));
            if (kind == RenderCmd_SlotItemTextures) {
                const RenderCommand* textures =
                    RecordPtr<const RenderCommand>(item, RecordLayout::SlotTextureStates(P, passIndex));
                if (textures != nullptr)
                    PlayTextureStates(textures);
            }
            const RenderCommand* entry =
                RecordPtr<const RenderCommand>(item, RecordLayout::SlotPassEntry(P, passIndex));
            PlayPassEntry(entry);
            PlayPassStateTable(item);
            if (kind == RenderCmd_SlotItemOverrides ||
                (kind == RenderCmd_SlotItemTextures && material != nullptr && RecordU8(material, 3) > 0))
                PlayOverride(material, entry);
            break;
        }
        default:
            ExecuteCommand(item);
            break;
        }
    }
}

void RenderContext::UploadObjectMatrix(const float* product, const float* object)
{
    const bdDeviceSeam& seam = bdGetDeviceSeam();
    seam.setVertexShaderConstantF(device, kImplicitWvpRegister, product, 4);
    seam.setVertexShaderConstantF(device, kImplicitObjectRegister, object, 4);
}

bool RenderContext::UploadBones(const RenderCommand* draw, const void* palette)
{
    const uint32_t count = uint32_t(RecordU8(draw, 1)) + 1;
    if (count > uint32_t(RenderMaxSkinnedBones())) {
        if (!g_toldTooManyBones) {
            g_toldTooManyBones = true;
            bkMessage("UploadBones: a skinned draw of %u bones is skipped; the device takes %d\n", count,
                      RenderMaxSkinnedBones());
        }
        return false;
    }
    const uint8_t* list = RecordPtr<const uint8_t>(draw, RecordLayout::SkinnedList(P));
    const bool consecutive = (RecordU8(draw, 3) & kSkinnedConsecutive) != 0;
    // A single bone is remembered by its index, a list by its address.
    const void* key = count == 1 ? reinterpret_cast<const void*>(uintptr_t(list[0])) : list;
    if (palette == targets.bonePalette && count == targets.boneCount && key == targets.boneList)
        return true;
    targets.bonePalette = palette;
    targets.boneCount = count;
    targets.boneList = key;
    if (palette == nullptr)
        return true;
    const auto* rows = static_cast<const float(*)[4]>(palette);
    const float* data;
    if (consecutive) {
        data = rows[kBoneRegisters * list[0]];
    } else {
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(g_gatheredBones[kBoneRegisters * i], rows[kBoneRegisters * list[i]], kBoneRegisters * 16);
        data = g_gatheredBones[0];
    }
    bdGetDeviceSeam().setVertexShaderConstantF(device, kImplicitBoneRegister, data, kBoneRegisters * count);
    return true;
}

void RenderContext::DrawGroup(bool multi)
{
    const bdDeviceSeam& seam = bdGetDeviceSeam();
    const bdVertexBuffer* stream0 = cache.appliedStreams[0];
    const UINT vertexCount = stream0 != nullptr ? UINT(uint16_t(stream0->count)) : 0;
    for (RenderCommand* const* m = firstMatrix; m != endMatrix; ++m) {
        const RenderCommand* matrix = *m;
        switch (RecordOpcode(matrix)) {
        case RenderCmd_ObjectMatrix: {
            Matrix44 object, product;
            std::memcpy(&object, RecordMatrix(matrix, 0), sizeof object);
            bMatrixMultiply(&product, object, view->viewProjectionTransposed);
            UploadObjectMatrix(&product.m[0][0], RecordMatrix(matrix, 0));
            break;
        }
        case RenderCmd_WorldViewProjection:
            UploadObjectMatrix(RecordMatrix(matrix, 0),
                               RecordPtr<const float>(matrix, RecordLayout::MatrixPointer(P)));
            break;
        case RenderCmd_WorldAndWorldViewProjection:
            seam.setVertexShaderConstantF(device, kImplicitWvpRegister, RecordMatrix(matrix, 0), 8);
            break;
        default:
            groupDrawn = 1;
            return;
        }
        const void* palette = RecordPtr(matrix, RecordLayout::MatrixPalette(P));
        for (RenderCommand* const* d = firstDraw; d != endDraw; ++d) {
            const RenderCommand* draw = *d;
            const uint8_t op = RecordOpcode(draw);
            if (op != RenderCmd_Draw && op != RenderCmd_DrawIndexed && op != RenderCmd_DrawSkinned) {
                groupDrawn = 1;
                return;
            }
            if (op == RenderCmd_DrawSkinned && !UploadBones(draw, palette))
                continue;
            const int passes = multi ? viewportRectCount : 1;
            for (int v = 0; v < passes; ++v) {
                if (multi) {
                    const PixelRect& p = pixelRects[v];
                    uint32_t* q = targets.requestedScissor;
                    q[0] = uint32_t(p.x), q[1] = uint32_t(p.y), q[2] = uint32_t(p.width);
                    q[3] = (uint32_t(p.height) & ~kScissorEnableBit) | (q[3] & kScissorEnableBit);
                    const RECT rect = {p.x, p.y, p.x + p.width, p.y + p.height};
                    seam.setScissorRect(device, &rect);
                    std::memcpy(targets.sentScissor, q, 12);
                    targets.sentScissor[3] = (targets.sentScissor[3] & kScissorEnableBit) | (q[3] & ~kScissorEnableBit);
                }
                switch (op) {
                case RenderCmd_Draw:
                    seam.drawPrimitive(device, D3DPRIMITIVETYPE(RecordU8(draw, 1)), RecordU32(draw, 4),
                                       RecordU16(draw, 2));
                    break;
                case RenderCmd_DrawIndexed:
                    seam.drawIndexedPrimitive(device, D3DPRIMITIVETYPE(RecordU8(draw, 1)), RecordU16(draw, 2), 0,
                                              vertexCount, RecordU32(draw, 8), RecordU16(draw, 4));
                    break;
                default:
                    seam.drawIndexedPrimitive(device, D3DPRIMITIVETYPE(RecordU8(draw, RecordLayout::SkinnedType(P))),
                                              0, 0, vertexCount, RecordU32(draw, RecordLayout::SkinnedStart(P)),
                                              RecordU16(draw, RecordLayout::SkinnedPrimitives(P)));
                    break;
                }
            }
        }
    }
}

void RenderContext::DrawSingleViewport()
{
    DrawGroup(false);
}

void RenderContext::DrawMultiViewport()
{
    DrawGroup(true);
}
