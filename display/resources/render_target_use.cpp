// Using render targets: binding a target or a cube face with its clears and viewport, the
// multisample resolve, CPU locks (colour through staging surfaces, a lockable depth buffer in
// place), binding a surface as a texture, the info queries, the package fix-up and release,
// the initial clears of the frame start, the frame's own target bound again before the present
// and the clear of some colour channels.

#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/vertex/vertex_format.h"
#include "display/views/views.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

constexpr uint8_t kHalfAlpha = 2;  // the description's alpha is 8-bit, the clear's 7-bit
constexpr int kByteFull = 255;
constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

bdMainTargetSource g_mainTarget = nullptr;

struct QuadVertex {
    float x, y, z, rhw;
    DWORD colour;
};

// Engine colour-write bit of each clear channel, red first.
constexpr int kChannelWriteBits[4] = {kColourWriteRed, kColourWriteGreen, kColourWriteBlue, kColourWriteAlpha};

// The states the channel clear pushes, in push order: no 2D object transform, no depth
// write, depth always, no blending, the channel mask (filled in), no alpha test, and no
// culling (a mirrored view would otherwise cull the quad and leave the target uncleared).
bdRenderStateListEntry g_clearStates[] = {{kRs2DObjectTransform, 0, 0}, {kRsDepthWrite, 0, 0},
                                          {kRsDepthCompare, kCompareAlways, 0}, {kRsAlphaBlend, 0, 0},
                                          {kRsColourWrite, 0, 0},          {kRsAlphaTest, kCompareAlways, 0},
                                          {kRsCullMode, 0, 0}};
constexpr int kClearStateCount = int(sizeof g_clearStates / sizeof g_clearStates[0]);
constexpr int kClearColourWriteEntry = 4;

template <class T>
void Release(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

bool IsMultisampled(const bdRenderTarget* t)
{
    return t->multisampled[0][0] != nullptr;
}

void Resolve(bdRenderTarget* t)
{
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr || !IsMultisampled(t))
        return;
    for (int i = 0; i < t->surfaceCount; ++i) {
        if (t->multisampled[i][0] != nullptr && t->colour[i][0] != nullptr)
            device->StretchRect(t->multisampled[i][0], nullptr, t->colour[i][0], nullptr, D3DTEXF_LINEAR);
    }
}

// The device surface of colour surface i of a face; the back buffer's target has only one.
IDirect3DSurface9* DrawSurface(bdRenderTarget* t, int i, int face)
{
    if (t == &bdDisplay().backBufferTarget)
        return i == 0 ? t->surface : nullptr;
    if (t->multisampled[i][0] != nullptr)
        return t->multisampled[i][0];
    return t->colour[i][face];
}

int SurfaceCount(const bdRenderTarget* t)
{
    return t->surfaceCount != 0 ? t->surfaceCount : 1;
}

void ResetStateFrom(int state)
{
    int extra = 0;
    const int value = bdGetRenderState(state, &extra);
    bdInvalidateRenderState(state);
    bdSetRenderState(state, value, extra);
}

int Bind(bdRenderTarget* target, int red, int green, int blue, int alpha, float depth, int stencil, uint32_t flags,
         int face)
{
    bdDisplayRecord& d = bdDisplay();
    IDirect3DDevice9* device = d.device;
    if (device == nullptr || d.suspended != 0)
        return 0;
    // No target: the main target of the frame (the current post-processing pipeline's), else
    // the default.
    if (target == nullptr && g_mainTarget != nullptr)
        target = g_mainTarget();
    if (target == nullptr)
        target = d.defaultTarget;
    if (target == nullptr)
        return 0;
    target = target->alias != nullptr ? target->alias : target;
    const bool cube = (target->flags & kTargetCube) != 0;
    if (target == d.currentTarget && !cube && (flags & kBindAgain) == 0)
        return 0;
    bdRenderTarget* current = d.currentTarget;
    if (current != nullptr && current != target)
        Resolve(current);
    const int newCount = SurfaceCount(target);
    if (current != nullptr) {
        for (int i = SurfaceCount(current) - 1; i >= newCount; --i)
            device->SetRenderTarget(DWORD(i), nullptr);
    }
    if (target->colourBits != 0 || target == &d.backBufferTarget) {
        for (int i = 0; i < newCount; ++i) {
            IDirect3DSurface9* surface = DrawSurface(target, i, face);
            if (surface == nullptr || device->SetRenderTarget(DWORD(i), surface) != D3D_OK)
                return 0;
        }
        target->surface = DrawSurface(target, 0, face);
    }
    if (target->depth != nullptr && target->depth->surface != nullptr &&
        device->SetDepthStencilSurface(target->depth->surface) != D3D_OK)
        return 0;
    target->lastBoundFrame = bkGetFrameCounter();
    target->flags &= ~kTargetNeverBound;
    d.currentTarget = target;
    if (target->depthBits != 0) {
        ResetStateFrom(kRsDepthCompare);
        ResetStateFrom(kRsDepthWrite);
    } else {
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        bdInvalidateRenderState(kRsDepthCompare);
        bdInvalidateRenderState(kRsDepthWrite);
    }
    if (target->colourBits != 0) {
        ResetStateFrom(kRsColourWrite);
    } else {
        bdSetColourWriteMask(0);
        bdInvalidateRenderState(kRsColourWrite);
    }
    int remembered[4];
    std::memcpy(remembered, target->requestedViewport, sizeof remembered);
    const bool keep = (target->flags & kTargetKeepViewport) != 0;
    if (keep)
        bdSetViewport(remembered[0], remembered[1], remembered[2], remembered[3]);
    else
        bdSetViewport(0, 0, target->width, target->height);
    uint32_t clear = 0;
    if ((flags & kBindClearColour) != 0)
        clear |= kClearColour;
    if ((flags & kBindClearDepth) != 0)
        clear |= kClearDepth;
    if ((flags & kBindClearStencil) != 0)
        clear |= kClearStencil;
    if (clear != 0)
        bdClear(red, green, blue, alpha, depth, stencil, clear);
    if (!keep && std::memcmp(remembered, target->requestedViewport, sizeof remembered) != 0)
        bdSetViewport(remembered[0], remembered[1], remembered[2], remembered[3]);
    return 1;
}

bool LockAllowed(const bdRenderTarget* t, int face, int surface, bool cubeFace)
{
    if (t == nullptr || surface < 0 || surface >= SurfaceCount(t) || face < 0 || face >= kTargetFaces)
        return false;
    const bool cube = (t->flags & kTargetCube) != 0;
    return cubeFace ? cube : !cube;
}

bool IsLockableDepthFormat(D3DFORMAT format)
{
    return format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
}

// Direct3D 9 copies no depth surface into system memory (GetRenderTargetData takes colour
// surfaces only), so a depth buffer is read by locking its own surface, which only the
// lockable depth formats allow; any other depth buffer gives none.
void* LockDepth(bdRenderTarget* t, int* width, int* height, int* pitch, int* bits, int* format)
{
    bdDepthBuffer* depth = t->depth;
    if (depth == nullptr || depth->texture == nullptr || depth->surface == nullptr ||
        !IsLockableDepthFormat(depth->format) || (t->flags & kTargetDepthLocked) != 0)
        return nullptr;
    D3DLOCKED_RECT locked{};
    const HRESULT result = depth->surface->LockRect(&locked, nullptr, 0);
    if (result != D3D_OK) {
        bkMessage("bdLockRenderTarget: Lock failed (%s)\n", bdErrorText(result));
        return nullptr;
    }
    t->flags |= kTargetDepthLocked;
    if (width != nullptr)
        *width = depth->width;
    if (height != nullptr)
        *height = depth->height;
    if (pitch != nullptr)
        *pitch = int(locked.Pitch);
    if (bits != nullptr)
        *bits = depth->format == D3DFMT_D16_LOCKABLE ? 16 : 32;
    if (format != nullptr)
        *format = depth->texture->format;
    return locked.pBits;
}

void* Lock(bdRenderTarget* t, int face, int* width, int* height, int* pitch, int* bits, int* format, uint32_t flags,
           int surface)
{
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return nullptr;
    if ((flags & kTargetLockDepth) != 0)
        return LockDepth(t, width, height, pitch, bits, format);
    Resolve(t);
    IDirect3DSurface9* source = t->colour[surface][face];
    const bdTexture* texture = t->textures[surface];
    const D3DFORMAT deviceFormat = D3DFORMAT(t->formats[surface]);
    if (source == nullptr || texture == nullptr)
        return nullptr;
    IDirect3DSurface9*& staging = t->staging[surface][face];
    Release(staging);
    if (device->CreateOffscreenPlainSurface(texture->width, texture->height, deviceFormat, D3DPOOL_SYSTEMMEM, &staging,
                                            nullptr) != D3D_OK) {
        staging = nullptr;
        return nullptr;
    }
    if (device->GetRenderTargetData(source, staging) != D3D_OK) {
        Release(staging);
        return nullptr;
    }
    D3DLOCKED_RECT locked{};
    const HRESULT result = staging->LockRect(&locked, nullptr, 0);
    if (result != D3D_OK) {
        bkMessage("bdLockRenderTarget: Lock failed (%s)\n", bdErrorText(result));
        Release(staging);
        return nullptr;
    }
    if (width != nullptr)
        *width = texture->width;
    if (height != nullptr)
        *height = texture->height;
    if (pitch != nullptr)
        *pitch = int(locked.Pitch);
    if (bits != nullptr)
        bdGetTextureFormatInfo(texture->format, bits, nullptr, nullptr, nullptr);
    if (format != nullptr)
        *format = texture->format;
    return locked.pBits;
}

void Unlock(bdRenderTarget* t, uint32_t flags, int face, int surface)
{
    IDirect3DSurface9*& staging = t->staging[surface][face];
    if (staging == nullptr) {
        if ((t->flags & kTargetDepthLocked) == 0)
            return;
        // The depth surface itself was locked: what was written is already in place.
        t->flags &= ~kTargetDepthLocked;
        if (t->depth != nullptr && t->depth->surface != nullptr) {
            const HRESULT result = t->depth->surface->UnlockRect();
            if (result != D3D_OK)
                bkMessage("bdLockRenderTarget: Unlock failed (%s)\n", bdErrorText(result));
        }
        return;
    }
    HRESULT result = staging->UnlockRect();
    if (result != D3D_OK)
        bkMessage("bdLockRenderTarget: Unlock failed (%s)\n", bdErrorText(result));
    if ((flags & kTargetUnlockWriteBack) != 0) {
        IDirect3DSurface9* destination = t->colour[surface][face];
        IDirect3DDevice9* device = bdDevice();
        if (device != nullptr && destination != nullptr) {
            result = device->UpdateSurface(staging, nullptr, destination, nullptr);
            if (result != D3D_OK)
                bkMessage("bdLockRenderTarget: StretchRect failed (%s)\n", bdErrorText(result));
        }
    }
    Release(staging);
}

} // namespace

int bdSetRenderTarget(bdRenderTarget* target, int red, int green, int blue, int alpha, float depth, int stencil,
                      uint32_t flags)
{
    if (target != nullptr && (target->alias != nullptr ? target->alias : target)->flags & kTargetCube)
        return 0;
    return Bind(target, red, green, blue, alpha, depth, stencil, flags, 0);
}

int bdSetRenderTargetFace(bdRenderTarget* target, int red, int green, int blue, int alpha, float depth, int stencil,
                          uint32_t flags, int face)
{
    if (face < 0 || face >= kTargetFaces)
        return 0;
    return Bind(target, red, green, blue, alpha, depth, stencil, flags, face);
}

bdRenderTarget* bdGetCurrentRenderTarget()
{
    return bdDisplay().currentTarget;
}

bdRenderTarget* bdGetBackBufferTarget()
{
    bdDisplayRecord& d = bdDisplay();
    return d.device != nullptr ? &d.backBufferTarget : nullptr;
}

void* bdLockRenderTargetSurface(bdRenderTarget* target, int* width, int* height, int* pitch, int* bitsPerPixel,
                                int* format, uint32_t flags, int surface)
{
    if (!LockAllowed(target, 0, surface, false))
        return nullptr;
    return Lock(target, 0, width, height, pitch, bitsPerPixel, format, flags, surface);
}

void* bdLockRenderTargetFace(bdRenderTarget* target, int face, int* width, int* pitch, int* bitsPerPixel, int* format,
                             uint32_t flags, int surface)
{
    if (!LockAllowed(target, face, surface, true))
        return nullptr;
    return Lock(target, face, width, nullptr, pitch, bitsPerPixel, format, flags, surface);
}

void bdUnlockRenderTargetSurface(bdRenderTarget* target, uint32_t flags, int surface)
{
    if (!LockAllowed(target, 0, surface, false))
        return;
    Unlock(target, flags, 0, surface);
    if ((flags & kTargetUnlockWriteBack) != 0)
        target->flags &= ~kTargetNeverBound;
}

void bdUnlockRenderTargetFace(bdRenderTarget* target, uint32_t flags, int face, int surface)
{
    if (LockAllowed(target, face, surface, true))
        Unlock(target, flags, face, surface);
}

int bdSetRenderTargetTexture(bdRenderTarget* target, int stage, uint32_t flags)
{
    if (target == nullptr || stage < 0 || stage >= kTextureStages || bdIsTextureStageEnabled(stage) == 0)
        return 0;
    if ((flags & kTargetTextureDepth) != 0)
        return bdSetTexture(stage, target->depth != nullptr ? target->depth->texture : nullptr);
    const uint32_t index = flags & kTargetTextureSurfaceMask;
    bdTexture* texture = index < uint32_t(kMaxTargetSurfaces) ? target->textures[index] : nullptr;
    if (texture == nullptr || texture->current == nullptr)
        return bdSetTexture(stage, nullptr);
    Resolve(target);
    IDirect3DDevice9* device = bdDevice();
    const DWORD sampler = stage < kPixelTextureStages ? DWORD(stage) : DWORD(D3DVERTEXTEXTURESAMPLER0 + stage - 16);
    if (device == nullptr || device->SetTexture(sampler, texture->current) != D3D_OK)
        return 0;
    bdRecordStageTexture(stage, texture);
    return 1;
}

int bdRenderTargetHasColour(const bdRenderTarget* target)
{
    return target != nullptr && target->colourBits != 0 ? 1 : 0;
}

int bdRenderTargetHasDepth(const bdRenderTarget* target)
{
    return target != nullptr && target->depthBits != 0 && target->depth != nullptr ? 1 : 0;
}

int bdRenderTargetHasStencil(const bdRenderTarget* target)
{
    return target != nullptr && target->depth != nullptr && target->depth->stencilBits != 0 ? 1 : 0;
}

void bdGetRenderTargetInfo(const bdRenderTarget* target, int* width, int* height, int* colourBits, int* depthBits,
                           int* logicalWidth, int* logicalHeight)
{
    const bdDisplayRecord& d = bdDisplay();
    if (target == nullptr)
        target = d.currentTarget;
    if (target != nullptr && target->alias != nullptr)
        target = target->alias;
    const bool display = target == nullptr || target->width == 0 || target->height == 0;
    if (width != nullptr)
        *width = display ? d.width : target->width;
    if (height != nullptr)
        *height = display ? d.height : target->height;
    if (colourBits != nullptr)
        *colourBits = display ? d.colourBits : target->colourBits;
    if (depthBits != nullptr)
        *depthBits = display ? d.depthBits : target->depthBits;
    const bool logicalDisplay = display || target == d.defaultTarget;
    if (logicalWidth != nullptr)
        *logicalWidth = logicalDisplay ? d.width : target->width;
    if (logicalHeight != nullptr)
        *logicalHeight = logicalDisplay ? d.height : target->height;
}

bkResource* bdFixupRenderTargetResource(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kTargetDescSize) {
        bkMessage("bdFixupRenderTargetResource: %08x has %u bytes, fewer than a description\n", nameHash, dataSize);
        return nullptr;
    }
    const bdDisplayRecord& d = bdDisplay();
    const uint32_t flags = bkReadU32(bytes, kTargetDescFlags);
    const uint32_t sizeFlags = bkReadU32(bytes, kTargetDescSizeFlags);
    int width = bkReadU16(bytes, kTargetDescWidth);
    int height = bkReadU16(bytes, kTargetDescHeight);
    int colourBits = bytes[kTargetDescColourBits];
    int depthBits = bytes[kTargetDescDepthBits];
    const int surfaces = bytes[kTargetDescSurfaces];
    const int kind = bytes[kTargetDescKind];
    if ((sizeFlags & kTargetSizeRelative) != 0) {
        const int fx = width < 1 ? 1 : width;
        const int fy = height < 1 ? 1 : height;
        if ((sizeFlags & kTargetSizeMultiply) != 0) {
            width = d.width * fx;
            height = d.height * fy;
        } else {
            width = d.width / fx;
            height = d.height / fy;
        }
    }
    if ((sizeFlags & kTargetSizeColourFromDisplay) != 0)
        colourBits = d.colourBits;
    if ((sizeFlags & kTargetSizeDepthFromDisplay) != 0)
        depthBits = d.depthBits;
    if (width < 1 || height < 1 || kind > kTargetKindDefault) {
        bkMessage("bdFixupRenderTargetResource: %08x refused: size or format kind\n", nameHash);
        return nullptr;
    }
    bdRenderTarget* target = bdCreateRenderTargetWithKind(width, height, colourBits != 0 ? kind : kTargetKindNone,
                                                          colourBits, depthBits, flags, surfaces, nullptr);
    if (target == nullptr)
        return nullptr;
    target->flags |= kTargetFromPackage;
    target->header.nameHash = nameHash;
    const uint32_t clearFlags = bkReadU32(bytes, kTargetDescClearFlags);
    if (clearFlags != 0) {
        target->flags |= kTargetInitialClear;
        target->clearFlags = clearFlags;
        target->clearRed = bytes[kTargetDescClearRed];
        target->clearGreen = bytes[kTargetDescClearRed + 1];
        target->clearBlue = bytes[kTargetDescClearRed + 2];
        target->clearAlpha = bytes[kTargetDescClearRed + 3] / kHalfAlpha;
        std::memcpy(&target->clearDepth, bytes + kTargetDescClearDepth, sizeof(float));
        target->clearStencil = bytes[kTargetDescClearStencil];
    }
    return &target->header;
}

int bdReleaseRenderTargetResource(bkResource* resource)
{
    auto* target = reinterpret_cast<bdRenderTarget*>(resource);
    if (target == nullptr)
        return 1;
    bdCancelFrameStartClear(target);
    bdDeleteRenderTarget(target);
    return 1;
}

bdRenderTarget* bdGetFrameStartClear()
{
    // Found in the list each time rather than remembered: a deleted target can then never be
    // left behind as the first one.
    bdRenderTarget& head = bdDisplay().backBufferTarget;
    if (head.next == nullptr)
        return nullptr;
    for (bdRenderTarget* t = head.next; t != &head; t = t->next) {
        if ((t->flags & kTargetInitialClear) != 0)
            return t;
    }
    return nullptr;
}

bdRenderTarget* bdRequestFrameStartClear(bdRenderTarget* target)
{
    if (target != nullptr)
        target->flags |= kTargetInitialClear;
    return bdGetFrameStartClear();
}

bdRenderTarget* bdCancelFrameStartClear(bdRenderTarget* target)
{
    if (target != nullptr)
        target->flags &= ~kTargetInitialClear;
    return bdGetFrameStartClear();
}

void bdRunFrameStartClears()
{
    bdRenderTarget& head = bdDisplay().backBufferTarget;
    if (head.next == nullptr)
        return;
    bdRenderTarget* before = bdDisplay().currentTarget;
    for (bdRenderTarget* t = head.next; t != &head; t = t->next) {
        if ((t->flags & kTargetInitialClear) == 0)
            continue;
        t->flags &= ~kTargetInitialClear;
        Bind(t, int(t->clearRed), int(t->clearGreen), int(t->clearBlue), int(t->clearAlpha), t->clearDepth,
             int(t->clearStencil), t->clearFlags | kBindAgain, 0);
    }
    if (before != nullptr && before != bdDisplay().currentTarget)
        Bind(before, 0, 0, 0, 0, 1.0f, 0, kBindAgain, 0);
}

void bdSetMainTargetSource(bdMainTargetSource source)
{
    g_mainTarget = source;
}

void bdBindDefaultTargetForPresent()
{
    bdDisplayRecord& d = bdDisplay();
    // The frame's own target comes back whole: its depth buffer, no further surfaces, and a
    // multisampled target left behind resolved.
    if (d.currentTarget != d.defaultTarget && d.defaultTarget != nullptr &&
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0) == 0) {
        d.device->SetRenderTarget(0, d.defaultTarget->surface);
        d.currentTarget = d.defaultTarget;
    }
}

void bdClearChannelsByQuad(int red, int green, int blue, int alpha, uint32_t flags)
{
    bdDisplayRecord& d = bdDisplay();
    IDirect3DDevice9* device = d.device;
    int mask = 0;
    for (int channel = 0; channel < 4; ++channel) {
        if ((flags & (1u << channel)) != 0)
            mask |= kChannelWriteBits[channel];
    }
    const int width = d.currentTarget != nullptr ? d.currentTarget->width : d.width;
    const int height = d.currentTarget != nullptr ? d.currentTarget->height : d.height;
    auto index = [](int value) { return value < 0 ? 0 : value > kByteFull ? kByteFull : value; };
    const DWORD colour = d.redTable[index(red) / 2] | d.greenTable[index(green) / 2] | d.blueTable[index(blue) / 2] |
                         d.alphaTable[index(alpha)];
    // Pixel centres sit half a pixel in: the quad covers every pixel of the target once.
    const float left = -0.5f;
    const float top = -0.5f;
    const float right = float(width) - 0.5f;
    const float bottom = float(height) - 0.5f;
    const QuadVertex quad[4] = {{left, top, 0.0f, 1.0f, colour},
                                {right, top, 0.0f, 1.0f, colour},
                                {left, bottom, 0.0f, 1.0f, colour},
                                {right, bottom, 0.0f, 1.0f, colour}};

    g_clearStates[kClearColourWriteEntry].value = mask;
    bdPushRenderStateListStrict(g_clearStates, kClearStateCount);
    device->SetTexture(0, nullptr);
    // The quad's colour comes from its vertices alone, whatever stage 0 was set to.
    DWORD colourOp = 0, colourArg = 0, alphaOp = 0, alphaArg = 0;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &colourOp);
    device->GetTextureStageState(0, D3DTSS_COLORARG1, &colourArg);
    device->GetTextureStageState(0, D3DTSS_ALPHAOP, &alphaOp);
    device->GetTextureStageState(0, D3DTSS_ALPHAARG1, &alphaArg);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // The quad leaves the device without shaders or declaration: the next draw sets them again.
    bdForgetDeviceShaders();
    bdForgetVertexDeclaration();
    device->SetFVF(kQuadFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
    device->SetTextureStageState(0, D3DTSS_COLOROP, colourOp);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, colourArg);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, alphaArg);
    bdPopRenderStateList(g_clearStates, kClearStateCount);
}
