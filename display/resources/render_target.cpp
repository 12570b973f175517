// Render targets and depth buffers: the options and fit steps, creation of plain, multi and
// cube targets with their textures, multisampled surfaces and depth buffers, deletion, the
// depth buffers' sharing, and the list of all targets headed by the back buffer's.

#include "display/resources/render_target.h"

#include "display/device/display_record.h"
#include "display/device/formats.h"
#include "display/resources/texture.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kHeaderCategory[] = "Render Target Header";
constexpr char kDummyCategory[] = "Render Target Dummy";
constexpr char kDepthCategory[] = "Render Target Z";
constexpr int kBits16 = 16;
constexpr int kDepth24 = 24;
constexpr uint32_t kStencil8 = 8;

uint32_t g_extraFlags = 0;

template <class T>
void Release(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

AllocParams Params(const AllocParams* given, const char* category)
{
    AllocParams params = given != nullptr ? *given : MemoryCategoryTable[kMemCategoryRenderTarget];
    params.flags |= kAllocDelayed;
    params.category = category;
    return params;
}

template <class T>
T* AllocateCleared(const AllocParams* given, const char* category)
{
    AllocParams params = Params(given, category);
    auto* block = static_cast<T*>(bkAlloc(sizeof(T), &params, kAllocKindObject, alignof(T), __FILE__, __LINE__));
    if (block != nullptr)
        std::memset(block, 0, sizeof(T));
    return block;
}

bdRenderTarget& Head()
{
    return bdDisplay().backBufferTarget;
}

void Append(bdRenderTarget* target)
{
    bdRenderTarget& head = Head();
    if (head.next == nullptr)
        head.next = head.previous = &head;
    target->previous = head.previous;
    target->next = &head;
    head.previous->next = target;
    head.previous = target;
}

void Unlink(bdRenderTarget* target)
{
    if (target->next == nullptr)
        return;
    target->previous->next = target->next;
    target->next->previous = target->previous;
    target->next = target->previous = nullptr;
}

int FormatKind(uint32_t flags, int colourBits)
{
    if (colourBits == 0)
        return kTargetKindNone;
    if ((flags & kTargetFloat) != 0)
        return kTargetKindFloat;
    if ((flags & kTargetTwoChannelFloat) != 0)
        return kTargetKindTwoChannelFloat;
    if ((flags & kTargetNoAlpha) != 0)
        return kTargetKindNoAlpha;
    return kTargetKindDefault;
}

uint32_t NormaliseOptions(uint32_t flags, int colourBits, int* depthBits)
{
    flags |= kTargetNeverBound | g_extraFlags;
    if (colourBits == 0)
        flags &= ~(kTargetNoAlpha | kTargetFloat | kTargetTwoChannelFloat);
    if ((flags & kTargetNoDepthOption) != 0) {
        *depthBits = 0;
        flags |= kTargetOwnDepth;
    }
    return flags;
}

uint32_t Multisampling(uint32_t flags)
{
    return flags & (kTargetMultisample2 | kTargetMultisample4);
}

D3DMULTISAMPLE_TYPE Samples(uint32_t flags)
{
    if ((flags & kTargetMultisample4) != 0)
        return D3DMULTISAMPLE_4_SAMPLES;
    if ((flags & kTargetMultisample2) != 0)
        return D3DMULTISAMPLE_2_SAMPLES;
    return D3DMULTISAMPLE_NONE;
}

// The fit step: the device's largest texture, a depth buffer of its own when the
// multisampling differs from the display's, and the display's size and depth while it shares
// the back buffer's depth buffer.
void Fit(int* width, int* height, int* depthBits, uint32_t* flags)
{
    const bdDisplayRecord& d = bdDisplay();
    D3DCAPS9 caps{};
    if (d.device != nullptr && d.device->GetDeviceCaps(&caps) == D3D_OK) {
        *width = std::min(*width, int(caps.MaxTextureWidth));
        *height = std::min(*height, int(caps.MaxTextureHeight));
    }
    uint32_t displaySamples = 0;
    if ((d.flags & kDisplayFlagMultisample4) != 0)
        displaySamples = kTargetMultisample4;
    else if ((d.flags & kDisplayFlagMultisample2) != 0)
        displaySamples = kTargetMultisample2;
    if (Multisampling(*flags) != displaySamples)
        *flags |= kTargetOwnDepth;
    if ((*flags & kTargetOwnDepth) == 0) {
        *depthBits = d.depthBits;
        *width = std::min(*width, int(d.width));
        *height = std::min(*height, int(d.height));
    }
}

int MaxSurfaces()
{
    const bdDisplayRecord& d = bdDisplay();
    D3DCAPS9 caps{};
    if (d.device == nullptr || d.device->GetDeviceCaps(&caps) != D3D_OK)
        return 1;
    return std::clamp(int(caps.NumSimultaneousRTs), 1, kMaxTargetSurfaces);
}

bdTexture* MakeSurfaceTexture(int width, int height, uint8_t format, bool cube, const AllocParams* given,
                              const char* category)
{
    AllocParams params = Params(given, category);
    const size_t size = sizeof(bdTexture) + sizeof(IDirect3DBaseTexture9*) + sizeof(uint32_t);
    auto* t = static_cast<bdTexture*>(bkAlloc(size, &params, kAllocKindObject, alignof(bdTexture), __FILE__, __LINE__));
    if (t == nullptr)
        return nullptr;
    std::memset(t, 0, size);
    auto* tail = reinterpret_cast<uint8_t*>(t + 1);
    t->frames = reinterpret_cast<IDirect3DBaseTexture9**>(tail);
    t->durations = reinterpret_cast<uint32_t*>(tail + sizeof(IDirect3DBaseTexture9*));
    t->header.typeIndex = kResourceTEXR;
    t->width = uint16_t(width);
    t->height = uint16_t(height);
    t->flags = cube ? 0x3 : 0x1;
    t->levels = 1;
    t->frameCount = 1;
    t->depth = 1;
    t->format = format;
    t->blendMode = kTextureBlendNone;
    t->alias = t;
    return t;
}

bool CreateSurfaceTexture(bdRenderTarget* target, int i)
{
    IDirect3DDevice9* device = bdDevice();
    bdTexture* t = target->textures[i];
    if (device == nullptr || t == nullptr)
        return false;
    const D3DFORMAT format = D3DFORMAT(target->formats[i]);
    HRESULT result = D3D_OK;
    if ((target->flags & kTargetCube) != 0) {
        IDirect3DCubeTexture9* cube = nullptr;
        result = device->CreateCubeTexture(target->width, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &cube,
                                           nullptr);
        t->frames[0] = cube;
    } else {
        IDirect3DTexture9* texture = nullptr;
        result = device->CreateTexture(target->width, target->height, 1, D3DUSAGE_RENDERTARGET, format,
                                       D3DPOOL_DEFAULT, &texture, nullptr);
        t->frames[0] = texture;
    }
    if (result != D3D_OK) {
        t->frames[0] = nullptr;
        return false;
    }
    t->current = t->frames[0];
    return true;
}

bool CreateMultisampled(bdRenderTarget* target, int i)
{
    IDirect3DDevice9* device = bdDevice();
    return device != nullptr &&
           device->CreateRenderTarget(target->width, target->height, D3DFORMAT(target->formats[i]),
                                      Samples(target->flags), 0, FALSE, &target->multisampled[i][0], nullptr) == D3D_OK;
}

bool FetchColourSurfaces(bdRenderTarget* target, int i)
{
    bdTexture* t = target->textures[i];
    if (t == nullptr || t->frames[0] == nullptr)
        return false;
    if ((target->flags & kTargetCube) != 0) {
        for (int face = 0; face < kTargetFaces; ++face) {
            if (target->colour[i][face] != nullptr)
                continue;
            if (static_cast<IDirect3DCubeTexture9*>(t->frames[0])
                    ->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &target->colour[i][face]) != D3D_OK)
                return false;
        }
        return true;
    }
    if (target->colour[i][0] != nullptr)
        return true;
    return static_cast<IDirect3DTexture9*>(t->frames[0])->GetSurfaceLevel(0, &target->colour[i][0]) == D3D_OK;
}

// The surface the device draws into for face 0.
void RefreshDrawSurface(bdRenderTarget* target)
{
    target->surface = target->multisampled[0][0] != nullptr ? target->multisampled[0][0] : target->colour[0][0];
}

D3DFORMAT DepthFormat(int depthBits, uint32_t flags, bool cube, uint32_t* stencil, int* bits)
{
    if (depthBits == kBits16) {
        *stencil = 0;
        *bits = kBits16;
        return !cube && (flags & kDepthLockable) != 0 ? D3DFMT_D16_LOCKABLE : D3DFMT_D16;
    }
    *stencil = kStencil8;
    *bits = kDepth24;
    return D3DFMT_D24S8;
}

bool CreateDepthSurface(bdDepthBuffer* depth, D3DMULTISAMPLE_TYPE samples)
{
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return false;
    if (device->CreateDepthStencilSurface(depth->width, depth->height, depth->format, samples, 0, FALSE,
                                          &depth->surface, nullptr) == D3D_OK)
        return true;
    depth->surface = nullptr;
    if (depth->format != D3DFMT_D16_LOCKABLE)
        return false;
    depth->format = D3DFMT_D16;
    if (device->CreateDepthStencilSurface(depth->width, depth->height, depth->format, samples, 0, FALSE,
                                          &depth->surface, nullptr) == D3D_OK)
        return true;
    depth->surface = nullptr;
    return false;
}

bdDepthBuffer* MakeDepthBuffer(int width, int height, int depthBits, uint32_t flags, const AllocParams* given,
                               bool cube)
{
    bdDepthBuffer* depth = AllocateCleared<bdDepthBuffer>(given, kDepthCategory);
    if (depth == nullptr)
        return nullptr;
    if ((flags & kTargetDepthWithoutTexture) == 0) {
        depth->texture = MakeSurfaceTexture(width, height, kTexFormatDepth, false, given, kDepthCategory);
        if (depth->texture != nullptr && !cube)
            depth->texture->header.nameHash = HashName(kDepthCategory);
    }
    int bits = 0;
    depth->width = uint16_t(width);
    depth->height = uint16_t(height);
    depth->format = DepthFormat(depthBits, flags, cube, &depth->stencilBits, &bits);
    depth->depthBits = uint8_t(bits);
    if (!CreateDepthSurface(depth, cube ? D3DMULTISAMPLE_NONE : Samples(flags))) {
        bkFree(depth->texture, 1);
        bkFree(depth, 1);
        return nullptr;
    }
    depth->creationFlags = cube ? 0 : flags;
    depth->references = 1;
    return depth;
}

void FreeSurfaceTexture(bdTexture*& t)
{
    if (t == nullptr)
        return;
    bdUnbindTextureEverywhere(t);
    Release(t->frames[0]);
    t->current = nullptr;
    bkFree(t, 1);
    t = nullptr;
}

void ReleaseSurfaces(bdRenderTarget* target)
{
    for (int i = 0; i < kMaxTargetSurfaces; ++i) {
        for (int face = 0; face < kTargetFaces; ++face) {
            Release(target->multisampled[i][face]);
            Release(target->colour[i][face]);
            Release(target->staging[i][face]);
        }
    }
    target->surface = nullptr;
}

bdRenderTarget* Build(int width, int height, int colourBits, int depthBits, uint32_t flags, const uint32_t* perSurface,
                      int surfaces, const AllocParams* given, int kind, bool cube)
{
    const bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr)
        return nullptr;
    if ((flags & kTargetNoDepth) != 0) {
        flags |= kTargetOwnDepth;
        depthBits = 0;
    }
    if (cube) {
        if (Multisampling(flags) != 0) {
            bkMessage("bdCreateCubeRenderTarget: cube targets are not multisampled\n");
            return nullptr;
        }
        flags |= kTargetCube | kTargetOwnDepth;
        D3DCAPS9 caps{};
        if (d.device->GetDeviceCaps(&caps) == D3D_OK)
            width = height = std::min(width, int(caps.MaxTextureWidth));
    } else {
        Fit(&width, &height, &depthBits, &flags);
    }
    if (width < 1 || height < 1 || surfaces < 1 || surfaces > MaxSurfaces()) {
        bkMessage("bdCreateRenderTarget: %d surfaces refused (1 to %d)\n", surfaces, MaxSurfaces());
        return nullptr;
    }
    bdRenderTarget* target = AllocateCleared<bdRenderTarget>(given, kHeaderCategory);
    if (target == nullptr)
        return nullptr;
    target->header.typeIndex = kResourceRNDT;
    target->width = uint16_t(width);
    target->height = uint16_t(height);
    target->flags = flags;
    target->formatKind = uint8_t(kind);
    int bits = 0;
    if (colourBits != 0) {
        for (int i = 0; i < surfaces; ++i) {
            const uint32_t own = perSurface != nullptr ? perSurface[i] : flags;
            const int surfaceKind = perSurface != nullptr ? FormatKind(own, colourBits) : kind;
            const D3DFORMAT format = bdChooseRenderTargetFormat(colourBits, surfaceKind, own | (flags & kTargetCube));
            if (bdRenderTargetFormatAcceptable(format, own) == 0) {
                bkMessage("bdCreateRenderTarget: no acceptable format for %d bits\n", colourBits);
                bkFree(target, 1);
                return nullptr;
            }
            const uint8_t code = bdTextureFormatFromD3D(uint32_t(format));
            int codeBits = 0;
            bdGetTextureFormatInfo(code, &codeBits, nullptr, nullptr, nullptr);
            if (i > 0 && codeBits != bits) {
                bkMessage("bdCreateRenderTargetMulti: surfaces of %d and %d bits\n", bits, codeBits);
                bkFree(target, 1);
                return nullptr;
            }
            bits = codeBits;
            target->formats[i] = uint32_t(format);
            target->surfaceFlags[i] = own;
        }
    }
    target->colourBits = uint8_t(bits);
    target->depthBits = uint8_t(depthBits);
    target->surfaceCount = uint8_t(surfaces);
    bool failed = false;
    if (bits != 0) {
        for (int i = 0; i < surfaces && !failed; ++i) {
            const uint8_t code = bdTextureFormatFromD3D(target->formats[i]);
            target->textures[i] = MakeSurfaceTexture(width, height, code, cube, given, kDummyCategory);
            failed = target->textures[i] == nullptr;
        }
    }
    if (!failed && Multisampling(flags) != 0 && bits != 0) {
        for (int i = 0; i < surfaces && !failed; ++i)
            failed = !CreateMultisampled(target, i);
    }
    if (!failed && bits != 0) {
        for (int i = 0; i < surfaces && !failed; ++i)
            failed = !CreateSurfaceTexture(target, i);
    }
    if (!failed) {
        if ((flags & kTargetOwnDepth) == 0) {
            bdDisplayRecord& display = bdDisplay();
            if (bdSetRenderTargetDepthBuffer(target, &display.backBufferDepth) == 0)
                target->depthBits = 0;  // the back buffer's depth is smaller: none
        } else if (depthBits != 0) {
            bdDepthBuffer* depth = MakeDepthBuffer(width, height, depthBits, flags, given, cube);
            if (depth == nullptr) {
                failed = true;
            } else {
                bdSetRenderTargetDepthBuffer(target, depth);
                depth->references = 1;  // the target's reference is the creation's
            }
        }
    }
    if (!failed && bits != 0) {
        for (int i = 0; i < surfaces && !failed; ++i)
            failed = !FetchColourSurfaces(target, i);
    }
    target->alias = target;
    target->requestedViewport[2] = target->actualViewport[2] = width;
    target->requestedViewport[3] = target->actualViewport[3] = height;
    RefreshDrawSurface(target);
    Append(target);
    if (failed) {
        bkMessage("bdCreateRenderTarget: the device surfaces of %d x %d were not made\n", width, height);
        bdDeleteRenderTarget(target);
        return nullptr;
    }
    return target;
}

} // namespace

void bdInitRenderTargetList()
{
    bdRenderTarget& head = Head();
    std::memset(&head, 0, sizeof head);
    head.alias = &head;
    head.next = head.previous = &head;
    head.surfaceCount = 1;
    bdDisplayRecord& d = bdDisplay();
    d.currentTarget = d.defaultTarget = &head;
}

bdRenderTarget* bdCreateRenderTargetWithKind(int width, int height, int kind, int colourBits, int depthBits,
                                             uint32_t flags, int surfaces, const AllocParams* params)
{
    flags = NormaliseOptions(flags, colourBits, &depthBits);
    if (colourBits == 0)
        kind = kTargetKindNone;
    return Build(width, height, colourBits, depthBits, flags, nullptr, surfaces, params, kind, false);
}

bdRenderTarget* bdCreateRenderTarget(int width, int height, int colourBits, int depthBits, uint32_t flags,
                                     int surfaces, const AllocParams* params)
{
    return bdCreateRenderTargetWithKind(width, height, FormatKind(flags, colourBits), colourBits, depthBits, flags,
                                        surfaces, params);
}

bdRenderTarget* bdCreateRenderTargetMulti(int width, int height, int colourBits, int depthBits, uint32_t flags,
                                          const uint32_t* surfaceFlags, int surfaces, const AllocParams* params)
{
    if (surfaceFlags == nullptr || surfaces < 1 || surfaces > kMaxTargetSurfaces)
        return nullptr;
    uint32_t own[kMaxTargetSurfaces] = {};
    for (int i = 0; i < surfaces; ++i) {
        int unused = depthBits;
        own[i] = NormaliseOptions(surfaceFlags[i], colourBits, &unused);
    }
    flags = NormaliseOptions(flags, colourBits, &depthBits);
    return Build(width, height, colourBits, depthBits, flags, own, surfaces, params, FormatKind(flags, colourBits),
                 false);
}

bdRenderTarget* bdCreateCubeRenderTarget(int edge, int kind, int colourBits, int depthBits, uint32_t flags,
                                         int surfaces, const AllocParams* params)
{
    flags = NormaliseOptions(flags, colourBits, &depthBits);
    if (colourBits == 0)
        kind = kTargetKindNone;
    return Build(edge, edge, colourBits, depthBits, flags, nullptr, surfaces, params, kind, true);
}

int bdDeleteRenderTarget(bdRenderTarget* target)
{
    if (target == nullptr || target == &Head())
        return 0;
    bdDisplayRecord& d = bdDisplay();
    if (d.currentTarget == target)
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
    if (d.currentTarget == target)
        d.currentTarget = d.defaultTarget;
    Unlink(target);
    ReleaseSurfaces(target);
    for (bdTexture*& t : target->textures)
        FreeSurfaceTexture(t);
    if (target->depth != nullptr) {
        bdDepthBuffer* depth = target->depth;
        target->depth = nullptr;
        bdReleaseDepthBuffer(depth);
    }
    if (bkRegistryFreesRecord(&target->header) == 0)
        bkFree(target, 1);
    return 1;
}

void bdDeleteAllRenderTargets()
{
    bdRenderTarget& head = Head();
    if (head.next == nullptr)
        return;
    while (head.next != &head) {
        bdRenderTarget* target = head.next;
        if ((target->header.flags & kResourceRegistered) != 0) {
            // A registered target goes with its resource; here it only leaves the device.
            Unlink(target);
            ReleaseSurfaces(target);
            continue;
        }
        bdDeleteRenderTarget(target);
    }
}

bdDepthBuffer* bdCreateDepthBuffer(bdRenderTarget*, int width, int height, int depthBits, uint32_t flags,
                                   const AllocParams* params)
{
    return MakeDepthBuffer(width, height, depthBits, flags, params, false);
}

int bdSetRenderTargetDepthBuffer(bdRenderTarget* target, bdDepthBuffer* depth)
{
    if (target == nullptr)
        return 0;
    if (depth != nullptr && (depth->width < target->width || depth->height < target->height))
        return 0;
    if (depth != target->depth) {
        bdDepthBuffer* old = target->depth;
        target->depth = depth;
        if (old != nullptr)
            bdReleaseDepthBuffer(old);
        if (depth != nullptr)
            ++depth->references;
    }
    target->depthBits = depth != nullptr ? depth->depthBits : 0;
    return 1;
}

void bdReleaseDepthBuffer(bdDepthBuffer* depth)
{
    if (depth == nullptr || depth->references == 0)
        return;
    if (--depth->references != 0)
        return;
    bdDisplayRecord& d = bdDisplay();
    // The back buffer's depth buffer belongs to the device, not to the targets sharing it.
    if (depth == &d.backBufferDepth)
        return;
    FreeSurfaceTexture(depth->texture);
    Release(depth->surface);
    bkFree(depth, 1);
}

void bdSuspendRenderTargets()
{
    bdRenderTarget& head = Head();
    if (head.next == nullptr)
        return;
    for (bdRenderTarget* t = head.next; t != &head; t = t->next) {
        if ((t->flags & kTargetOwnDepth) != 0 && t->depth != nullptr && t->depth != &bdDisplay().backBufferDepth)
            Release(t->depth->surface);
        ReleaseSurfaces(t);
        for (bdTexture* texture : t->textures) {
            if (texture != nullptr) {
                bdUnbindTextureEverywhere(texture);
                Release(texture->frames[0]);
                texture->current = nullptr;
            }
        }
    }
}

void bdResumeRenderTargets()
{
    bdRenderTarget& head = Head();
    if (head.next == nullptr)
        return;
    for (bdRenderTarget* t = head.next; t != &head; t = t->next) {
        bool complete = true;
        for (int i = 0; i < t->surfaceCount; ++i) {
            if (t->textures[i] != nullptr && t->textures[i]->frames[0] == nullptr)
                complete = CreateSurfaceTexture(t, i) && complete;
            if (Multisampling(t->flags) != 0 && t->colourBits != 0 && t->multisampled[i][0] == nullptr)
                complete = CreateMultisampled(t, i) && complete;
        }
        bdDepthBuffer* depth = t->depth;
        if (depth != nullptr && depth != &bdDisplay().backBufferDepth && depth->surface == nullptr)
            complete = CreateDepthSurface(depth, (t->flags & kTargetCube) != 0 ? D3DMULTISAMPLE_NONE : Samples(t->flags)) &&
                       complete;
        if (!complete)
            continue;  // left for a later resume
        for (int i = 0; i < t->surfaceCount; ++i) {
            if (t->textures[i] != nullptr)
                FetchColourSurfaces(t, i);
        }
        RefreshDrawSurface(t);
    }
}

void bdSetColourWriteMask(uint32_t channels)
{
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return;
    DWORD mask = 0;
    if ((channels & 0x1) != 0)
        mask = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA;
    if ((channels & 0x2) != 0)
        mask |= D3DCOLORWRITEENABLE_RED;
    if ((channels & 0x4) != 0)
        mask |= D3DCOLORWRITEENABLE_GREEN;
    if ((channels & 0x8) != 0)
        mask |= D3DCOLORWRITEENABLE_BLUE;
    if ((channels & 0x10) != 0)
        mask |= D3DCOLORWRITEENABLE_ALPHA;
    device->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
    device->SetRenderState(D3DRS_COLORWRITEENABLE1, mask);
    device->SetRenderState(D3DRS_COLORWRITEENABLE2, mask);
    device->SetRenderState(D3DRS_COLORWRITEENABLE3, mask);
}
