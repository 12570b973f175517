// Command execution: records change requested values in the context's state cache, marking
// only what differs from what the device holds; targets, resolves, clears, viewports and
// scissor rectangles go to the device at once.

#include "engine/render/render_context.h"

#include "display/device/device_seam.h"
#include "display/resources/render_target.h"
#include "platform/kernel/base/frame_state.h"

#include <cstring>

namespace {

constexpr uint32_t P = kPointerWidth;

template <typename T, typename Group>
void RequestSampler(Group& g, int stage, const T& value)
{
    const uint32_t bit = 1u << stage;
    g.requested[stage] = value;
    if (value != g.applied[stage])
        g.setMask |= bit;
    else
        g.setMask &= ~bit;
    g.keptMask |= bit;
}

void RequestBlock(bdShaderBlocks& blocks, uint32_t slot, bdConstantBlockHeader* block)
{
    const uint8_t bit = uint8_t(1u << slot);
    blocks.requested[slot] = block;
    if (block != blocks.applied[slot])
        blocks.setMask |= bit;
    else
        blocks.setMask &= uint8_t(~bit);
    blocks.newShaderMask |= bit;
}

int ColourSurfaces(const bdRenderTarget* t)
{
    if (t->surfaceCount > 0)
        return t->surfaceCount;
    return t->surface != nullptr ? 1 : 0;
}

IDirect3DSurface9* ColourSurface(const bdRenderTarget* t, int i)
{
    IDirect3DSurface9* s = t->colour[i][0];
    return s == nullptr && i == 0 ? t->surface : s;
}

bool Multisampled(const bdRenderTarget* t)
{
    return (t->flags & (kTargetMultisample2 | kTargetMultisample4)) != 0;
}

int32_t Truncate(float v)
{
    return int32_t(v);  // toward zero
}

} // namespace

void RenderContext::PlayTextureStates(const RenderCommand* r)
{
    const TextureStatesView v(r);
    auto stage = [](uint8_t s) { return int(s & 15u); };  // a stage byte never indexes past the cache
    if (v.samplers) {
        for (uint32_t i = 0; i < v.a; ++i)
            RequestSampler(cache.addressing, stage(v.stagesA[i]), v.valuesA[i]);
        for (uint32_t i = 0; i < v.f; ++i) {
            bdFilter filter;
            std::memcpy(&filter, v.valuesF + 3 * i, 3);
            RequestSampler(cache.filter, stage(v.stagesF[i]), filter);
        }
        for (uint32_t i = 0; i < v.l; ++i)
            RequestSampler(cache.bias, stage(v.stagesL[i]), RecordU32(r, v.wordsL + 4 * i));
        for (uint32_t i = 0; i < v.b; ++i)
            RequestSampler(cache.border, stage(v.stagesB[i]), RecordU32(r, v.wordsB + 4 * i));
        for (uint32_t i = 0; i < v.x; ++i)
            RequestSampler(cache.anisotropy, stage(v.stagesX[i]), v.valuesX[i]);
    }
    for (uint32_t i = 0; i < v.t; ++i) {
        const int s = stage(v.stagesT[i]);
        auto* texture = RecordPtr<IDirect3DBaseTexture9>(r, v.words + i * P);
        cache.requestedTextures[s] = texture;
        if (texture != cache.appliedTextures[s])
            cache.textureSetMask |= 1u << s;
        else
            cache.textureSetMask &= ~(1u << s);
    }
}

void RenderContext::PlayStateBlock(const RenderCommand* block)
{
    const uint8_t blockFlags = RecordU8(block, 1);
    const uint32_t slot = RecordU32(block, RecordLayout::BlockSlot) & 3u;
    uint32_t at = RecordLayout::BlockHeader(P);
    if ((blockFlags & kStateBlockTextures) != 0) {
        const RenderCommand* textures = RecordAt(block, at);
        PlayTextureStates(textures);
        at += 4u * RecordU8(textures, 7);
    }
    if ((blockFlags & kStateBlockVertexConstants) != 0) {
        auto* constants = reinterpret_cast<bdConstantBlockHeader*>(RecordBytes(RecordAt(block, at)));
        RequestBlock(cache.vertexBlocks, slot, constants);
        at += RecordLayout::ConstLength(P, constants->registerCount);
    }
    if ((blockFlags & kStateBlockPixelConstants) != 0) {
        auto* constants = reinterpret_cast<bdConstantBlockHeader*>(RecordBytes(RecordAt(block, at)));
        RequestBlock(cache.pixelBlocks, slot, constants);
    }
    const RenderCommand* list = RecordPtr<const RenderCommand>(block, RecordLayout::BlockList(P));
    if (list != nullptr)
        ExecuteCommand(list);
}

void RenderContext::BindTargets(RenderTargetSet* set)
{
    // A set of no targets binds nothing.
    if (set == nullptr || set->count == 0 || set->targets == nullptr)
        return;
    const uint8_t index = uint8_t(bkGetFrameCounter() % set->count);
    set->current = index;
    bdRenderTarget* target = set->targets[index];
    targets.requestedTarget = target;
    if (target == targets.sentTarget || target == nullptr)
        return;
    const bdDeviceSeam& seam = bdGetDeviceSeam();
    const int surfaces = ColourSurfaces(target);
    for (int i = 0; i < surfaces; ++i)
        seam.setRenderTarget(device, DWORD(i), Multisampled(target) ? target->multisampled[i][0] : ColourSurface(target, i));
    if (target->depth != nullptr)
        seam.setDepthStencilSurface(device, target->depth->surface);
    targets.sentTarget = target;
}

void RenderContext::ResolveTarget()
{
    const bdRenderTarget* target = targets.sentTarget;
    if (target == nullptr)
        return;  // nothing bound, nothing to resolve
    const bdDeviceSeam& seam = bdGetDeviceSeam();
    const int surfaces = ColourSurfaces(target);
    if (Multisampled(target)) {
        for (int i = 0; i < surfaces; ++i)
            seam.stretchRect(device, target->multisampled[i][0], nullptr, ColourSurface(target, i), nullptr,
                             D3DTEXF_LINEAR);
    }
    for (int i = 1; i < surfaces; ++i)
        seam.setRenderTarget(device, DWORD(i), nullptr);
}

void RenderContext::SetScissorEnable(bool on)
{
    uint32_t& height = targets.requestedScissor[3];
    height = on ? height | kScissorEnableBit : height & ~kScissorEnableBit;
    if ((height ^ targets.sentScissor[3]) & kScissorEnableBit)
        targets.scissorChanged |= kScissorEnable;
    if (((targets.scissorChanged | targets.scissorForced) & kScissorEnable) == 0)
        return;
    bdGetDeviceSeam().setRenderState(device, D3DRS_SCISSORTESTENABLE, on ? TRUE : FALSE);
    targets.sentScissor[3] = (targets.sentScissor[3] & ~kScissorEnableBit) | (height & kScissorEnableBit);
    targets.scissorChanged &= uint8_t(~kScissorEnable);
    targets.scissorForced &= uint8_t(~kScissorEnable);
}

void RenderContext::ClearTarget(const RenderCommand* r, uint32_t at, bool scissorHandling)
{
    const uint32_t clearFlags = RecordU32(r, at + RecordLayout::ClearFlags - 4);
    DWORD deviceFlags = 0;
    if ((clearFlags & kClearColourBits) != 0)
        deviceFlags |= D3DCLEAR_TARGET;
    if ((clearFlags & kClearDepthBit) != 0)
        deviceFlags |= D3DCLEAR_ZBUFFER;
    if ((clearFlags & kClearStencilBit) != 0)
        deviceFlags |= D3DCLEAR_STENCIL;
    // Nothing to clear, or no target to clear it on.
    if (deviceFlags == 0 || targets.sentTarget == nullptr)
        return;
    const int32_t x = int32_t(RecordU32(r, at + RecordLayout::ClearX - 4));
    const int32_t y = int32_t(RecordU32(r, at + RecordLayout::ClearY - 4));
    const D3DRECT rect = {x, y, x + int32_t(RecordU32(r, at + RecordLayout::ClearWidth - 4)),
                          y + int32_t(RecordU32(r, at + RecordLayout::ClearHeight - 4))};
    const D3DCOLOR colour = RecordU32(r, at + RecordLayout::ClearColour - 4);
    const float depth = RecordF32(r, at + RecordLayout::ClearDepth - 4);
    const DWORD stencil = RecordU32(r, at + RecordLayout::ClearStencil - 4);
    const bdDeviceSeam& seam = bdGetDeviceSeam();
    const bool scissorOn = (targets.sentScissor[3] & kScissorEnableBit) != 0;
    if (!(scissorHandling && scissorOn && (clearFlags & kClearWithoutScissor) != 0)) {
        seam.clear(device, 1, &rect, deviceFlags, colour, depth, stencil);
        return;
    }
    uint32_t remembered[4];
    std::memcpy(remembered, targets.requestedScissor, sizeof remembered);
    SetScissorEnable(false);
    seam.clear(device, 1, &rect, deviceFlags, colour, depth, stencil);
    if (std::memcmp(remembered, targets.requestedScissor, sizeof remembered) != 0 &&
        ((remembered[0] ^ targets.requestedScissor[0]) | (remembered[1] ^ targets.requestedScissor[1]) |
         (remembered[2] ^ targets.requestedScissor[2]) |
         ((remembered[3] ^ targets.requestedScissor[3]) & ~kScissorEnableBit)) != 0)
        targets.scissorChanged |= kScissorRect;
    std::memcpy(targets.requestedScissor, remembered, sizeof remembered);
    SetScissorEnable(true);
    if ((targets.scissorChanged & kScissorRect) != 0 && (targets.sentScissor[3] & kScissorEnableBit) != 0) {
        const uint32_t* q = targets.requestedScissor;
        const RECT r2 = {LONG(q[0]), LONG(q[1]), LONG(q[0] + q[2]), LONG(q[1] + (q[3] & ~kScissorEnableBit))};
        seam.setScissorRect(device, &r2);
        for (int i = 0; i < 3; ++i)
            targets.sentScissor[i] = q[i];
        targets.sentScissor[3] = (targets.sentScissor[3] & kScissorEnableBit) | (q[3] & ~kScissorEnableBit);
        targets.scissorChanged &= uint8_t(~kScissorRect);
        targets.scissorForced &= uint8_t(~kScissorRect);
    }
}

void RenderContext::SetViewportRecord(const RenderCommand* r)
{
    const bdDeviceSeam& seam = bdGetDeviceSeam();
    uint32_t* requested = targets.requestedViewport;
    for (int i = 0; i < 4; ++i)
        requested[i] = RecordU32(r, 4 + 4 * uint32_t(i));
    if (std::memcmp(requested, targets.sentViewport, sizeof targets.sentViewport) != 0) {
        const D3DVIEWPORT9 viewport = {requested[0], requested[1], requested[2], requested[3], 0.0f, 1.0f};
        seam.setViewport(device, &viewport);
        std::memcpy(targets.sentViewport, requested, sizeof targets.sentViewport);
    }
    if (viewportRectCount >= 1 && viewportRects != nullptr && pixelRects != nullptr) {
        const float w = float(requested[2]);
        const float h = float(requested[3]);
        for (int i = 0; i < viewportRectCount; ++i) {
            const ViewportRect& n = viewportRects[i];
            PixelRect& p = pixelRects[i];
            p.x = Truncate(w * n.x);
            p.y = Truncate(h * n.y);
            p.width = Truncate(w * (n.x + n.width)) - p.x;
            p.height = Truncate(h * (n.y + n.height)) - p.y;
        }
        if (viewportRectCount == 1) {
            const PixelRect& p = pixelRects[0];
            uint32_t* q = targets.requestedScissor;
            const uint32_t wanted[4] = {uint32_t(p.x), uint32_t(p.y), uint32_t(p.width),
                                        (uint32_t(p.height) & ~kScissorEnableBit) | (q[3] & kScissorEnableBit)};
            if (std::memcmp(q, wanted, sizeof wanted) != 0) {
                std::memcpy(q, wanted, sizeof wanted);
                targets.scissorChanged |= kScissorRect;
            }
            if (((targets.scissorChanged | targets.scissorForced) & kScissorRect) != 0 &&
                (targets.sentScissor[3] & kScissorEnableBit) != 0) {
                const RECT rect = {p.x, p.y, p.x + p.width, p.y + p.height};
                seam.setScissorRect(device, &rect);
                for (int i = 0; i < 3; ++i)
                    targets.sentScissor[i] = q[i];
                targets.sentScissor[3] = (targets.sentScissor[3] & kScissorEnableBit) | (q[3] & ~kScissorEnableBit);
                targets.scissorChanged &= uint8_t(~kScissorRect);
                targets.scissorForced &= uint8_t(~kScissorRect);
            }
        }
    }
    UpdateTargetSize();
}

uint32_t RenderContext::ExecuteCommand(const RenderCommand* r)
{
    switch (RecordOpcode(r)) {
    case RenderCmd_SetPass:
        passIndex = RecordU8(r, 1);
        return RecordLayout::SetPassLength(P);
    case RenderCmd_DrawItem:
    case RenderCmd_CompiledMaterial:
    case RenderCmd_CompiledMaterialMultiPass:
    case RenderCmd_SlotItemOverrides:
    case RenderCmd_SlotItemSomeOverrides:
    case RenderCmd_SlotItem:
    case RenderCmd_SlotItemTextures:
    case RenderCmd_SlotItemSomeTextures:
    case RenderCmd_SlotItemMultiPass:
        return ExecuteDrawItem(r);
    case RenderCmd_TextureStates:
        PlayTextureStates(r);
        return 4u * RecordU8(r, 7);
    case RenderCmd_SetRenderStates:
    case RenderCmd_SetDefaultRenderStates: {
        const uint32_t n = RecordU8(r, 1) & kRenderStatePairCountMask;
        auto& s = cache.states;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t value = RecordU32(r, RecordLayout::StatePairs + 8 * i);
            const uint32_t index = RecordU32(r, RecordLayout::StatePairs + 8 * i + 4);
            if (index >= uint32_t(kEngineRenderStates))
                continue;  // never past the state tables
            const uint32_t bit = 1u << index;
            if (RecordOpcode(r) == RenderCmd_SetRenderStates) {
                s.requested[index] = value;
                if (value != s.applied[index])
                    s.setMask |= bit;
                else
                    s.setMask &= ~bit;
                s.keptMask |= bit;
            } else if (value != s.defaults[index]) {
                s.defaults[index] = value;
                if (s.applied[index] != value)
                    s.differsMask |= bit;
                else
                    s.differsMask &= ~bit;
            }
        }
        return RecordLayout::StatesLength(P, n);
    }
    case RenderCmd_SetShaders:
        cache.requestedVertexShader = RecordPtr<bdShader>(r, RecordLayout::ShadersVertex(P));
        cache.requestedPixelShader = RecordPtr<bdShader>(r, RecordLayout::ShadersPixel(P));
        return RecordLayout::ShadersLength(P);
    case RenderCmd_SetStreams:
    case RenderCmd_SetStreamsAndIndices: {
        const uint32_t first = RecordU8(r, 1);
        const uint32_t n = RecordU8(r, 2);
        for (uint32_t i = 0; i < n && first + i < uint32_t(kCacheStreams); ++i) {
            const uint32_t slot = first + i;
            auto* buffer = RecordPtr<bdVertexBuffer>(r, RecordLayout::StreamsBuffer(P, i));
            cache.requestedStreams[slot] = buffer;
            if (buffer != cache.appliedStreams[slot])
                cache.streamSetMask |= uint16_t(1u << slot);
            else
                cache.streamSetMask &= uint16_t(~(1u << slot));
        }
        cache.requestedDeclaration = RecordPtr<bdVertexFormat>(r, RecordLayout::StreamsFormat(P));
        if (RecordOpcode(r) == RenderCmd_SetStreams)
            return RecordLayout::StreamsLength(P, n);
        cache.requestedIndices = RecordPtr<bdIndexBuffer>(r, RecordLayout::StreamsIndices(P, n));
        return RecordLayout::StreamsAndIndicesLength(P, n);
    }
    case RenderCmd_SetVertexFormat:
        targets.requestedInput = RecordU32(r, RecordLayout::VertexFormatWord);
        targets.inputChanged = targets.requestedInput != targets.sentInput ? 1 : 0;
        cache.requestedDeclaration = RecordPtr<bdVertexFormat>(r, RecordLayout::VertexFormatDeclaration(P));
        return RecordLayout::VertexFormatLength(P);
    case RenderCmd_StateBlock:
        PlayStateBlock(r);
        return 4u * RecordU16(r, 2);
    case RenderCmd_CallList:
        PlayCommands(RecordPtr<const RenderCommand>(r, RecordLayout::CallListPointer(P)), RecordU16(r, 2));
        return RecordLayout::CallListLength(P);
    case RenderCmd_InlineList: {
        const uint32_t start = 4u + RecordU8(r, 1);
        return start + PlayCommands(RecordAt(r, start), RecordU16(r, 2));
    }
    case RenderCmd_Clear:
        ClearTarget(r, 4, true);
        return RecordLayout::ClearLength(P);
    case RenderCmd_SetRenderTargets:
        BindTargets(RecordPtr<RenderTargetSet>(r, RecordLayout::TargetsSet(P)));
        return RecordLayout::TargetsLength(P);
    case RenderCmd_Resolve:
        ResolveTarget();
        return RecordLayout::ResolveLength(P);
    case RenderCmd_SetRenderTargetsAndClear:
        ResolveTarget();
        BindTargets(RecordPtr<RenderTargetSet>(r, RecordLayout::TargetsClearSet(P)));
        ClearTarget(r, 4, false);
        return RecordLayout::TargetsClearLength(P);
    case RenderCmd_Viewport:
        SetViewportRecord(r);
        return RecordLayout::ViewportLength(P);
    case RenderCmd_Callback: {
        const uint16_t length = RecordU16(r, 2);
        void* fn = RecordPtr(r, RecordLayout::CallbackFunction(P));
        const RenderCallback callback = reinterpret_cast<RenderCallback>(fn);
        if (callback != nullptr)
            callback(&cache, length > 0 ? RecordBytes(r) + RecordLayout::CallbackPayload(P) : nullptr);
        return RecordLayout::CallbackLength(P, length);
    }
    default:
        // Unknown here (the draw-item kinds 2, 4, 7, 10 and 11 included): the group is not drawn.
        groupDrawn = 1;
        return 0;
    }
}

uint32_t RenderContext::PlayCommands(const RenderCommand* first, uint16_t count)
{
    uint32_t total = 0;
    const RenderCommand* r = first;
    // A count of 0 plays nothing.
    for (uint32_t left = count; left > 0 && r != nullptr; --left) {
        uint32_t length;
        if (RecordOpcode(r) == RenderCmd_SetShaders) {
            cache.requestedVertexShader = RecordPtr<bdShader>(r, RecordLayout::ShadersVertex(P));
            cache.requestedPixelShader = RecordPtr<bdShader>(r, RecordLayout::ShadersPixel(P));
            length = RecordLayout::ShadersLength(P);
        } else if (RecordOpcode(r) == RenderCmd_StateBlock) {
            PlayStateBlock(r);
            length = 4u * RecordU16(r, 2);
        } else {
            length = ExecuteCommand(r);
        }
        total += length;
        r = RecordAt(r, length);
    }
    return total;
}
