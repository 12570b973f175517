// Format facts and the surface lock: bits per pixel of the back-buffer formats, the choice of
// a render-target format, and the read-only lock of a whole surface.

#include "display/device/device_internal.h"
#include "display/device/display.h"
#include "display/device/formats.h"
#include "platform/kernel/log/messages.h"

#include <d3dx9tex.h>

namespace {

constexpr int kBits16 = 16;
constexpr int kBits32 = 32;
constexpr int kBits64 = 64;
constexpr int kBits128 = 128;

} // namespace

int bdFormatBitDepth(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R8G8B8:
        return 24;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return 16;
    default:
        return 0;
    }
}

D3DFORMAT bdChooseRenderTargetFormat(int bitsPerPixel, int kind, uint32_t flags)
{
    const bool noAlpha = kind == kTargetKindNoAlpha || (flags & kTargetFlagNoAlpha) != 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    switch (bitsPerPixel) {
    case kBits16:
        format = kind == kTargetKindFloat ? D3DFMT_R16F : noAlpha ? D3DFMT_X1R5G5B5 : D3DFMT_A1R5G5B5;
        break;
    case kBits32:
        format = kind == kTargetKindFloat               ? D3DFMT_R32F
                 : kind == kTargetKindTwoChannelFloat ? D3DFMT_G16R16F
                 : noAlpha                            ? D3DFMT_X8R8G8B8
                                                      : D3DFMT_A8R8G8B8;
        break;
    case kBits64:
        format = kind == kTargetKindTwoChannelFloat ? D3DFMT_G32R32F : D3DFMT_A16B16G16R16F;
        break;
    case kBits128:
        format = D3DFMT_A32B32G32R32F;
        break;
    default:
        return D3DFMT_UNKNOWN;
    }
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return format;
    if ((flags & kTargetFlagCube) != 0)
        D3DXCheckCubeTextureRequirements(device, nullptr, nullptr, D3DUSAGE_RENDERTARGET, &format, D3DPOOL_DEFAULT);
    else
        D3DXCheckTextureRequirements(device, nullptr, nullptr, nullptr, D3DUSAGE_RENDERTARGET, &format,
                                     D3DPOOL_DEFAULT);
    return format;
}

int bdRenderTargetFormatAcceptable(D3DFORMAT format, uint32_t flags)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A1R5G5B5:
        return (flags & kTargetFlagNoAlpha) == 0 ? 1 : 0;
    case D3DFMT_R16F:
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F:
        return 1;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_X1R5G5B5:
        return (flags & kTargetFlagAlphaRequired) == 0 ? 1 : 0;
    default:
        return 0;
    }
}

void* bLockSurface(IDirect3DSurface9* surface, int* width, int* height, int* pitch, int* bitsPerPixel, int* is555,
                   int* isFloatDepth)
{
    if (surface == nullptr)
        return nullptr;
    D3DSURFACE_DESC desc{};
    HRESULT result = surface->GetDesc(&desc);
    if (result != D3D_OK) {
        bkMessage("bLockSurface: GetDesc failed (%s)\n", bdErrorText(result));
        return nullptr;
    }
    D3DLOCKED_RECT locked{};
    result = surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (result != D3D_OK) {
        bkMessage("bLockSurface: Lock failed (%s)\n", bdErrorText(result));
        return nullptr;
    }
    if (width != nullptr)
        *width = int(desc.Width);
    if (height != nullptr)
        *height = int(desc.Height);
    if (pitch != nullptr)
        *pitch = int(locked.Pitch);
    if (is555 != nullptr)
        *is555 = 0;
    if (isFloatDepth != nullptr)
        *isFloatDepth = 0;
    int bits = -1;
    switch (desc.Format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_D24S8:
        bits = 24;
        break;
    case D3DFMT_R5G6B5:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16:
        bits = 16;
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        bits = 16;
        if (is555 != nullptr)
            *is555 = 1;
        break;
    case D3DFMT_D32F_LOCKABLE:
        bits = 32;
        if (isFloatDepth != nullptr)
            *isFloatDepth = 1;
        break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D32:
        bits = 32;
        break;
    default:
        break;  // other formats leave the bits untouched
    }
    if (bits > 0 && bitsPerPixel != nullptr)
        *bitsPerPixel = bits;
    return locked.pBits;
}

void bUnlockSurface(IDirect3DSurface9* surface)
{
    if (surface == nullptr)
        return;
    const HRESULT result = surface->UnlockRect();
    if (result != D3D_OK)
        bkMessage("bUnlockSurface: *** Unlock surface FAILED (%s) ***\n", bdErrorText(result));
}
