// Texture records: the format codes, creation and the device textures, the package fix-up of
// 2D, cube and volume textures, level locks, frame animation, release and the passes over a
// lost device.

#include "display/resources/texture.h"

#include "display/device/display_record.h"
#include "display/states/render_state_names.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <d3d9.h>
#include <d3dx9tex.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kLastInfoCode = 131;
constexpr int kLastBitsCode = 128;
constexpr int kMaxLevels = 16;

struct FormatRow {
    uint8_t code;
    D3DFORMAT device;
    int bits;   // 0: not answered
    int block;  // 0: not answered
    int kind;   // -1: not answered
};

constexpr FormatRow kFormats[] = {
    {kTexFormatA8R8G8B8, D3DFMT_A8R8G8B8, 32, 1, 0},
    {kTexFormatA1R5G5B5, D3DFMT_A1R5G5B5, 16, 1, 0},
    {kTexFormat8Bit, D3DFMT_A8R8G8B8, 8, 1, 0},
    {kTexFormat4Bit, D3DFMT_A8R8G8B8, 4, 1, 0},
    {kTexFormatA4R4G4B4, D3DFMT_A4R4G4B4, 16, 1, 0},
    {18, D3DFMT_DXT1, 4, 8, 1},
    {19, D3DFMT_DXT2, 8, 16, 2},
    {20, D3DFMT_DXT3, 8, 16, 3},
    {21, D3DFMT_DXT4, 8, 16, 4},
    {22, D3DFMT_DXT5, 8, 16, 5},
    {kTexFormatDepth, D3DFMT_D24S8, 32, 1, 0},
    {kTexFormatL8, D3DFMT_L8, 8, 0, -1},
    {kTexFormatR16F, D3DFMT_R16F, 0, 0, 0},
    {kTexFormatR32F, D3DFMT_R32F, 32, 1, 0},
    {kTexFormatG16R16F, D3DFMT_G16R16F, 32, 1, 0},
    {kTexFormatG32R32F, D3DFMT_G32R32F, 64, 1, 0},
    {kTexFormatA16B16G16R16F, D3DFMT_A16B16G16R16F, 64, 1, 0},
    {kTexFormatA16B16G16R16FAlt, D3DFMT_A16B16G16R16F, 64, 1, 0},
    {kTexFormatA32B32G32R32F, D3DFMT_A32B32G32R32F, 128, 1, 0},
};

const FormatRow* FindRow(uint8_t code)
{
    for (const FormatRow& row : kFormats) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

bool Accepted(uint8_t code)
{
    switch (code) {
    case kTexFormatA8R8G8B8:
    case kTexFormatA1R5G5B5:
    case kTexFormatA4R4G4B4:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case kTexFormatDepth:
    case kTexFormatL8:
    case kTexFormatA16B16G16R16FAlt:
        return true;
    default:
        return false;
    }
}

bool HasDeviceTextures(uint8_t code)
{
    return Accepted(code) || code == kTexFormat8Bit || code == kTexFormat4Bit;
}

bool Loadable(uint8_t code)
{
    return code == kTexFormatA8R8G8B8 || code == kTexFormatA1R5G5B5 || code == kTexFormatA4R4G4B4 ||
           (code >= kTexFormatDxt1 && code <= kTexFormatDxt5);
}

bool Compressed(uint8_t code)
{
    return code >= kTexFormatDxt1 && code <= kTexFormatDxt5;
}

template <class T>
void Release(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

uint32_t Halved(uint32_t value, int times)
{
    const uint32_t v = times >= 32 ? 0 : value >> times;
    return v < 1 ? 1 : v;
}

// D3DX reads compressed data a row of 4x4 blocks at a time.
UINT SourcePitch(uint8_t code, uint32_t width, uint32_t rowBytes)
{
    if (code == kTexFormatDxt1)
        return std::max<UINT>(width * 2, 8);
    if (Compressed(code))
        return std::max<UINT>(width * 4, 16);
    return rowBytes;
}

uint32_t MaxLevelsFor(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t largest = std::max(width, std::max(height, depth));
    uint32_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

bdTexture* AllocateRecord(int frames, const AllocParams* params)
{
    AllocParams allocation = params != nullptr ? *params : MemoryCategoryTable[kMemCategoryTexture];
    allocation.flags |= kAllocDelayed;
    const size_t size = sizeof(bdTexture) + sizeof(IDirect3DBaseTexture9*) * size_t(frames) +
                        sizeof(uint32_t) * size_t(frames);
    auto* t = static_cast<bdTexture*>(bkAlloc(size, &allocation, kAllocKindObject, alignof(bdTexture), __FILE__, __LINE__));
    if (t == nullptr)
        return nullptr;
    std::memset(t, 0, size);
    auto* tail = reinterpret_cast<uint8_t*>(t + 1);
    t->frames = reinterpret_cast<IDirect3DBaseTexture9**>(tail);
    t->durations = reinterpret_cast<uint32_t*>(tail + sizeof(IDirect3DBaseTexture9*) * size_t(frames));
    t->frameCount = uint8_t(frames);
    t->alias = t;
    t->depth = 1;
    t->blendMode = kTextureBlendNone;
    return t;
}

void ReleaseFrames(bdTexture* t)
{
    for (int i = 0; i < t->frameCount; ++i)
        Release(t->frames[i]);
    t->current = nullptr;
}

void FreeRecord(bdTexture* t)
{
    ReleaseFrames(t);
    if (bkRegistryFreesRecord(&t->header) == 0)
        bkFree(t, 1);
}

uint16_t TextureFlagsFrom(uint32_t creation)
{
    uint16_t flags = 0;
    if ((creation & 0x10) != 0)
        flags |= 0x1;
    if ((creation & 0x4) != 0)
        flags |= 0x4;
    if ((creation & 0x20) != 0)
        flags |= 0x8;
    if ((creation & 0x8) != 0)
        flags |= 0x80;
    if ((creation & 0xFFFF) != 0)
        flags |= 0x1000;
    return flags;
}

IDirect3DTexture9* Texture2D(IDirect3DBaseTexture9* base)
{
    return static_cast<IDirect3DTexture9*>(base);
}

// Loads one level of a 2D or cube face surface from package bytes.
bool LoadSurface(IDirect3DSurface9* surface, uint8_t code, const uint8_t* data, const bdTextureLevel& level)
{
    const RECT source{0, 0, LONG(level.width), LONG(level.height)};
    const HRESULT result =
        D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, data, D3DFORMAT(bdTextureFormatToD3D(code)),
                                  SourcePitch(code, level.width, level.rowBytes), nullptr, &source, D3DX_DEFAULT, 0);
    return result == D3D_OK;
}

int LoadLevels(bdTexture* t, const uint8_t* data, uint32_t width, uint32_t height, uint32_t depth)
{
    const bdDisplayRecord& d = bdDisplay();
    int w = int(width), h = int(height), dp = int(depth);
    const bool volume = (t->flags & kTextureFlagVolume) != 0;
    if (!volume && (d.flags & kDisplayFlagHalfTextures) != 0) {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        dp = std::max(1, dp / 2);
    }
    if (bdCreateTextureDevices(t, w, h, volume ? dp : 1, t->format, t->levels, t->frameCount) == 0)
        return 0;
    t->current = t->frames[0];
    t->currentFrame = 0;
    if (!Loadable(t->format))
        return 0;
    for (int frame = 0; frame < t->frameCount; ++frame) {
        for (int level = 0; level < t->levels; ++level) {
            bdTextureLevel layout{};
            bdTextureLevelLayout(t->format, width, height, volume ? depth : 1, level, &layout);
            if (volume) {
                auto* texture = static_cast<IDirect3DVolumeTexture9*>(t->frames[frame]);
                D3DLOCKED_BOX box{};
                if (texture->LockBox(UINT(level), &box, nullptr, 0) != D3D_OK)
                    return 0;
                std::memcpy(box.pBits, data, layout.size);
                texture->UnlockBox(UINT(level));
            } else {
                IDirect3DSurface9* surface = nullptr;
                if (Texture2D(t->frames[frame])->GetSurfaceLevel(UINT(level), &surface) != D3D_OK)
                    return 0;
                const bool loaded = LoadSurface(surface, t->format, data, layout);
                surface->Release();
                if (!loaded)
                    return 0;
            }
            data += layout.size;
        }
    }
    return 1;
}

int LoadCube(bdTexture* t, const uint8_t* data)
{
    if ((t->flags & kTextureFlagCube) == 0 || t->width != t->height || !Loadable(t->format))
        return 0;
    ReleaseFrames(t);
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return 0;
    IDirect3DCubeTexture9* cube = nullptr;
    if (device->CreateCubeTexture(t->width, t->levels, 0, D3DFORMAT(bdTextureFormatToD3D(t->format)), D3DPOOL_MANAGED,
                                  &cube, nullptr) != D3D_OK)
        return 0;
    t->frames[0] = cube;
    t->current = cube;
    t->frameCount = 1;
    for (int face = 0; face < kCubeFaces; ++face) {
        for (int level = 0; level < t->levels; ++level) {
            // Faces after the first lie where the package layout rule puts them.
            bdTextureLevel layout{};
            bdTextureLevelLayout(t->format, t->width, t->height, 1, level, &layout);
            IDirect3DSurface9* surface = nullptr;
            if (cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), UINT(level), &surface) != D3D_OK)
                return 0;
            const bool loaded = LoadSurface(surface, t->format, data, layout);
            surface->Release();
            if (!loaded)
                return 0;
            data += layout.size;
        }
    }
    t->alias = t;
    return 1;
}

bool LockAllowed(const bdTexture* t, int frame, int level, bool volume)
{
    if (t == nullptr || frame < 0 || frame >= t->frameCount || level < 0 || level >= t->levels ||
        t->frames[frame] == nullptr)
        return false;
    const bool cube = (t->flags & kTextureFlagCube) != 0;
    const bool isVolume = (t->flags & kTextureFlagVolume) != 0;
    if (cube && isVolume)
        return false;
    return volume ? isVolume : (!cube && !isVolume);
}

} // namespace

int bdTextureLevelLayout(uint8_t format, uint32_t width, uint32_t height, uint32_t depth, int level,
                         bdTextureLevel* out)
{
    int bits = 0;
    int block = 0;
    if (bdGetTextureFormatInfo(format, &bits, &block, nullptr, nullptr) == 0 || out == nullptr)
        return 0;
    out->width = Halved(width, level);
    out->height = Halved(height, level);
    out->depth = Halved(depth, level);
    out->rowBytes = uint32_t(uint64_t(out->width) * uint32_t(bits) / 8);
    const uint64_t size = uint64_t(out->depth) * out->height * out->rowBytes;
    out->size = uint32_t(std::max<uint64_t>(size, uint32_t(block)));
    return 1;
}

int bdGetTextureFormatInfo(uint8_t code, int* bitsPerPixel, int* bytesPerBlock, int* flag, int* compressedKind)
{
    if (code == 0 || code > kLastInfoCode)
        return 0;
    const FormatRow* row = FindRow(code);
    // Codes without a row of their own are other platforms' formats: 16 bits, plain blocks.
    const int bits = row != nullptr ? row->bits : 16;
    const int block = row != nullptr ? row->block : 1;
    const int kind = row != nullptr ? row->kind : 0;
    int answered = 1;
    if (bitsPerPixel != nullptr) {
        if (bits == 0 || code > kLastBitsCode)
            answered = 0;
        else
            *bitsPerPixel = bits;
    }
    if (bytesPerBlock != nullptr) {
        if (block == 0)
            answered = 0;
        else
            *bytesPerBlock = block;
    }
    if (compressedKind != nullptr) {
        if (kind < 0)
            answered = 0;
        else
            *compressedKind = kind;
    }
    if (flag != nullptr)
        *flag = 0;
    return answered;
}

uint32_t bdTextureFormatToD3D(uint8_t code)
{
    const FormatRow* row = FindRow(code);
    return row != nullptr ? uint32_t(row->device) : 0;
}

uint8_t bdTextureFormatFromD3D(uint32_t format)
{
    switch (D3DFORMAT(format)) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // A 32-bit target without alpha is still 32 bits a pixel: the code of 16-bit pixels
        // would break the equal-bits check of multi targets and every read of its pixels.
        return kTexFormatA8R8G8B8;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return kTexFormatA1R5G5B5;
    case D3DFMT_A4R4G4B4:
        return kTexFormatA4R4G4B4;
    case D3DFMT_R16F:
        return kTexFormatR16F;
    case D3DFMT_R32F:
        return kTexFormatR32F;
    case D3DFMT_G16R16F:
        return kTexFormatG16R16F;
    case D3DFMT_G32R32F:
        return kTexFormatG32R32F;
    case D3DFMT_A16B16G16R16F:
        return kTexFormatA16B16G16R16F;
    case D3DFMT_A32B32G32R32F:
        return kTexFormatA32B32G32R32F;
    case D3DFMT_DXT1:
        return 18;
    case D3DFMT_DXT2:
        return 19;
    case D3DFMT_DXT3:
        return 20;
    case D3DFMT_DXT4:
        return 21;
    case D3DFMT_DXT5:
        return 22;
    default:
        return 0;
    }
}

int bdCreateTextureDevices(bdTexture* t, int width, int height, int depth, uint8_t format, int levels, int frames)
{
    IDirect3DDevice9* device = bdDevice();
    if (t == nullptr || device == nullptr || !HasDeviceTextures(format) || bdTextureFormatToD3D(format) == 0)
        return 0;
    const D3DFORMAT deviceFormat = D3DFORMAT(bdTextureFormatToD3D(format));
    const bool depthStencil = format == kTexFormatDepth;
    const DWORD usage = depthStencil ? D3DUSAGE_DEPTHSTENCIL : 0;
    const D3DPOOL pool = depthStencil ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    for (int frame = 0; frame < frames; ++frame) {
        HRESULT result = D3D_OK;
        if (depth < 2) {
            IDirect3DTexture9* texture = nullptr;
            result = device->CreateTexture(UINT(width), UINT(height), UINT(levels), usage, deviceFormat, pool, &texture,
                                           nullptr);
            t->frames[frame] = texture;
        } else {
            IDirect3DVolumeTexture9* texture = nullptr;
            result = device->CreateVolumeTexture(UINT(width), UINT(height), UINT(depth), UINT(levels), usage,
                                                 deviceFormat, pool, &texture, nullptr);
            t->frames[frame] = texture;
        }
        if (result != D3D_OK) {
            t->frames[frame] = nullptr;
            return 0;
        }
    }
    return 1;
}

bdTexture* bdCreateTexture(const char* name, int width, int height, int levels, int frames, uint32_t flags,
                           uint8_t format, const AllocParams* params)
{
    if (!Accepted(format) || width < 1 || height < 1 || levels < 1 || levels > kMaxLevels || frames < 1 ||
        frames > UINT8_MAX)
        return nullptr;
    bdTexture* t = AllocateRecord(frames, params);
    if (t == nullptr)
        return nullptr;
    t->header.typeIndex = kResourceTEXR;
    t->format = format;
    t->width = uint16_t(width);
    t->height = uint16_t(height);
    t->flags = TextureFlagsFrom(flags);
    t->levels = uint8_t(levels);
    if (bdCreateTextureDevices(t, width, height, 1, format, levels, frames) == 0) {
        FreeRecord(t);
        return nullptr;
    }
    t->current = t->frames[0];
    t->currentFrame = 0;
    if ((flags & kTextureCreateClear) != 0 && format != kTexFormatDepth) {
        int bits = 0;
        bdGetTextureFormatInfo(format, &bits, nullptr, nullptr, nullptr);
        for (int frame = 0; frame < frames; ++frame) {
            for (int level = 0; level < levels; ++level) {
                D3DLOCKED_RECT locked{};
                if (Texture2D(t->frames[frame])->LockRect(UINT(level), &locked, nullptr, 0) != D3D_OK) {
                    bkMessage("bdCreateTexture: Could not lock texture surface\n");
                    FreeRecord(t);
                    return nullptr;
                }
                const uint32_t w = Halved(uint32_t(width), level);
                const uint32_t h = Halved(uint32_t(height), level);
                auto* rows = static_cast<uint8_t*>(locked.pBits);
                // Compressed levels are rows of 4x4 blocks.
                const uint32_t rowCount = Compressed(format) ? (h + 3) / 4 : h;
                const uint32_t rowBytes = Compressed(format) ? std::max<uint32_t>((w + 3) / 4, 1) *
                                                                   (format == kTexFormatDxt1 ? 8 : 16)
                                                             : w * uint32_t(bits) / 8;
                for (uint32_t row = 0; row < rowCount; ++row)
                    std::memset(rows + size_t(row) * size_t(locked.Pitch), 0, rowBytes);
                Texture2D(t->frames[frame])->UnlockRect(UINT(level));
                t->changed = 1;
            }
        }
    }
    if (name != nullptr) {
        std::strncpy(t->name, name, kTextureNameSize - 1);
        t->header.nameHash = HashNameExact(name);
    }
    bkAddResource(&t->header);
    return t;
}

bdTexture* bdCreateTextureResource(const char* name, int width, int height, int levels, int frames, uint32_t flags,
                                   uint8_t format, const AllocParams* params)
{
    bdTexture* t = bdCreateTexture(name, width, height, levels, frames, flags, format, params);
    if (t == nullptr)
        return nullptr;
    t->header.useCount = 1;
    const bool point = (flags & kTextureCreatePoint) != 0;
    t->filter = point ? 1 : (levels < 2 ? 2 : 5);
    t->addressing = point ? 7 : 0;
    t->border = 0;
    t->bias = 0.0f;
    return t;
}

bdTexture* bdFixupTexture(Package*, uint32_t nameHash, const void* data, uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kTextureRecordFrameTable) {
        bkMessage("bdFixupTexture: %08x has %u bytes, fewer than a record\n", nameHash, dataSize);
        return nullptr;
    }
    const uint8_t format = bytes[kTextureRecordFormat];
    const uint32_t width = bkReadU16(bytes, kTextureRecordWidth);
    const uint32_t height = bkReadU16(bytes, kTextureRecordHeight);
    const uint16_t flags = bkReadU16(bytes, kTextureRecordFlags);
    const uint32_t levels = bytes[kTextureRecordLevels];
    const uint32_t storedFrames = bytes[kTextureRecordFrames];
    const bool cube = (flags & kTextureFlagCube) != 0;
    const bool volume = (flags & kTextureFlagVolume) != 0;
    uint32_t depth = bkReadU16(bytes, kTextureRecordDepth);
    if (!volume || depth == 0)
        depth = 1;
    // The record comes from a file: its format, sizes and counts are checked against the block
    // before anything is made from them.
    const char* bad = nullptr;
    const uint32_t tableFrames = cube ? kCubeFaces : storedFrames;
    const uint64_t dataAt = kTextureRecordFrameTable + uint64_t(tableFrames) * (kStoredFrameEntrySize + 4);
    if (!Loadable(format))
        bad = "format code";
    else if (width == 0 || height == 0)
        bad = "size";
    else if (storedFrames == 0)
        bad = "frame count 0";
    else if (levels == 0 || levels > MaxLevelsFor(width, height, depth))
        bad = "level count";
    else if (cube && volume)
        bad = "both cube and volume";
    else if (cube && width != height)
        bad = "cube faces not square";
    else if (dataAt > dataSize)
        bad = "frame table outside the block";
    uint64_t pixelBytes = 0;
    if (bad == nullptr) {
        uint64_t perFrame = 0;
        for (uint32_t level = 0; level < levels; ++level) {
            bdTextureLevel layout{};
            bdTextureLevelLayout(format, width, height, depth, int(level), &layout);
            perFrame += layout.size;
        }
        pixelBytes = perFrame * (cube ? kCubeFaces : storedFrames);
        if (dataAt + pixelBytes > dataSize)
            bad = "pixel data past the block's end";
    }
    if (bad != nullptr) {
        bkMessage("bdFixupTexture: %08x refused: %s\n", nameHash, bad);
        return nullptr;
    }
    const int frames = cube ? 1 : int(storedFrames);
    bdTexture* t = AllocateRecord(cube ? kCubeFaces : frames, nullptr);
    if (t == nullptr)
        return nullptr;
    t->header.typeIndex = kResourceTEXR;
    t->header.nameHash = nameHash;
    t->format = format;
    t->width = uint16_t(width);
    t->height = uint16_t(height);
    t->flags = flags;
    t->levels = uint8_t(levels);
    t->frameCount = uint8_t(frames);
    t->depth = uint16_t(depth);
    t->addressing = bytes[kTextureRecordAddressing];
    t->filter = bytes[kTextureRecordFilter];
    t->border = bkReadU32(bytes, kTextureRecordBorder);
    std::memcpy(&t->bias, bytes + kTextureRecordBias, sizeof(float));
    const uint8_t* durations = bytes + kTextureRecordFrameTable + size_t(tableFrames) * kStoredFrameEntrySize;
    uint64_t total = 0;
    for (int i = 0; i < frames; ++i) {
        t->durations[i] = bkReadU32(durations, size_t(i) * 4);
        total += t->durations[i];
    }
    t->totalDuration = uint32_t(std::min<uint64_t>(total, UINT32_MAX));
    const uint8_t* pixels = bytes + dataAt;
    const int loaded = cube ? LoadCube(t, pixels) : LoadLevels(t, pixels, width, height, depth);
    if (loaded == 0) {
        bkMessage("bdFixupTexture: %08x: the device textures were not made or loaded\n", nameHash);
        FreeRecord(t);
        return nullptr;
    }
    return t;
}

bkResource* bdFixupTextureResource(Package* package, const char*, uint32_t nameHash, int*, void* data,
                                   uint32_t dataSize)
{
    bdTexture* t = bdFixupTexture(package, nameHash, data, dataSize);
    return t != nullptr ? &t->header : nullptr;
}

void bdReleaseTextureDevices(bdTexture* texture)
{
    if (texture != nullptr)
        ReleaseFrames(texture);
}

int bdReleaseTextureResource(bkResource* resource)
{
    auto* t = reinterpret_cast<bdTexture*>(resource);
    if (t == nullptr)
        return 1;
    if (t->shareCount >= 2) {
        --t->shareCount;
        return 1;
    }
    t->shareCount = 0;
    bdUnbindTextureEverywhere(t);
    bkFree(t->attached, 1);
    t->attached = nullptr;
    FreeRecord(t);
    return 1;
}

void* bdLockTextureLevel(bdTexture* t, int frame, int* width, int* height, int* rowBytes, int* format, int level)
{
    if (!LockAllowed(t, frame, level, false))
        return nullptr;
    D3DLOCKED_RECT locked{};
    if (Texture2D(t->frames[frame])->LockRect(UINT(level), &locked, nullptr, 0) != D3D_OK)
        return nullptr;
    bdTextureLevel layout{};
    bdTextureLevelLayout(t->format, t->width, t->height, 1, level, &layout);
    if (width != nullptr)
        *width = int(layout.width);
    if (height != nullptr)
        *height = int(layout.height);
    if (rowBytes != nullptr)
        *rowBytes = int(layout.rowBytes);
    if (format != nullptr)
        *format = t->format;
    return locked.pBits;
}

void bdUnlockTextureLevel(bdTexture* t, int frame, int changed, int level)
{
    if (!LockAllowed(t, frame, level, false))
        return;
    Texture2D(t->frames[frame])->UnlockRect(UINT(level));
    if ((changed & 0x3) != 0)
        t->changed = 1;
}

void* bdLockVolumeTextureLevel(bdTexture* t, int frame, int* width, int* height, int* depth, int* rowBytes,
                               int* format, int level)
{
    if (!LockAllowed(t, frame, level, true))
        return nullptr;
    D3DLOCKED_BOX box{};
    if (static_cast<IDirect3DVolumeTexture9*>(t->frames[frame])->LockBox(UINT(level), &box, nullptr, 0) != D3D_OK)
        return nullptr;
    bdTextureLevel layout{};
    bdTextureLevelLayout(t->format, t->width, t->height, t->depth, level, &layout);
    if (width != nullptr)
        *width = int(layout.width);
    if (height != nullptr)
        *height = int(layout.height);
    if (depth != nullptr)
        *depth = int(layout.depth);
    if (rowBytes != nullptr)
        *rowBytes = int(layout.rowBytes);
    if (format != nullptr)
        *format = t->format;
    return box.pBits;
}

void bdUnlockVolumeTextureLevel(bdTexture* t, int frame, int changed, int level)
{
    if (!LockAllowed(t, frame, level, true))
        return;
    static_cast<IDirect3DVolumeTexture9*>(t->frames[frame])->UnlockBox(UINT(level));
    if ((changed & 0x3) != 0)
        t->changed = 1;
}

IDirect3DSurface9* bdGetCubeTextureFace(bdTexture* t, int level, int face)
{
    if (t == nullptr || (t->flags & kTextureFlagCube) == 0 || t->frames[0] == nullptr || face < 0 ||
        face >= kCubeFaces || level < 0 || level >= t->levels)
        return nullptr;
    IDirect3DSurface9* surface = nullptr;
    if (static_cast<IDirect3DCubeTexture9*>(t->frames[0])->GetCubeMapSurface(D3DCUBEMAP_FACES(face), UINT(level),
                                                                               &surface) != D3D_OK)
        return nullptr;
    return surface;
}

void bdGetTextureInfo(const bdTexture* texture, int* width, int* height, int* format, int* frames,
                      int* currentFrame, int* levels)
{
    if (texture == nullptr)
        return;
    const bdTexture* t = texture->alias != nullptr ? texture->alias : texture;
    if (width != nullptr)
        *width = t->width;
    if (height != nullptr)
        *height = t->height;
    if (format != nullptr)
        *format = t->format;
    if (frames != nullptr)
        *frames = t->frameCount;
    if (currentFrame != nullptr)
        *currentFrame = t->currentFrame;
    if (levels != nullptr)
        *levels = t->levels;
}

bdTexture* bdSetTextureAlias(bdTexture* texture, bdTexture* other)
{
    if (texture == nullptr)
        return nullptr;
    texture->alias = other != nullptr ? other : texture;
    return texture->alias;
}

int bdSetTextureBlendMode(bdTexture* texture, int mode)
{
    if (texture == nullptr || !(mode == kTextureBlendNone || (mode >= 0 && mode < kBlendModeCount)))
        return 0;
    texture->blendMode = uint8_t(mode);
    return 1;
}

int bdGetTextureBlendMode(const bdTexture* texture)
{
    return texture != nullptr ? texture->blendMode : kTextureBlendNone;
}

int bdSetTextureFrame(bdTexture* t, int frame, int force)
{
    if (t == nullptr || t->frameCount == 0)
        return 0;
    const int count = t->frameCount;
    int selected = frame % count;
    if (selected < 0)
        selected += count;
    if (selected != t->currentFrame || force != 0) {
        t->current = t->frames[selected];
        t->currentFrame = uint8_t(selected);
        t->changed = 1;
        for (int stage = 0; stage < kTextureStages; ++stage) {
            if (bdGetStageTexture(stage) == t)
                bdRebindTexture(stage, t);
        }
    }
    return selected;
}

int bdGetTextureFrameAtTime(const bdTexture* t, int time)
{
    if (t == nullptr || t->totalDuration == 0 || t->frameCount < 2)
        return 0;
    const int64_t total = t->totalDuration;
    int64_t at = int64_t(time) % total;
    if (at < 0)
        at += total;
    int64_t sum = 0;
    for (int i = 0; i < t->frameCount; ++i) {
        sum += t->durations[i];
        if (at < sum)
            return i;
    }
    return t->currentFrame;
}

int bdSetTextureFrameByTime(bdTexture* t, int time)
{
    if (t == nullptr || t->frameCount < 2)
        return 0;
    return bdSetTextureFrame(t, bdGetTextureFrameAtTime(t, time), 0);
}

bdTexture* bdFindTextureResource(uint32_t nameHash)
{
    if (nameHash == 0)
        return nullptr;
    bkResource* found = bkFindResource(nameHash, kResourceTEXR, bkGetLanguage());
    if (found == nullptr)
        found = bkFindResource(bkHashNameInLanguage(nameHash), kResourceTEXR, 0);
    return reinterpret_cast<bdTexture*>(found);
}

void bdSuspendTextures()
{
    int cursor = 0;
    for (bkResource* r = bkNextResourceOfType(kResourceTEXR, nullptr, &cursor); r != nullptr;
         r = bkNextResourceOfType(kResourceTEXR, r, &cursor)) {
        auto* t = reinterpret_cast<bdTexture*>(r);
        for (int frame = 0; frame < t->frameCount; ++frame) {
            if (t->frames[frame] != nullptr && (t->flags & (kTextureFlagCube | kTextureFlagVolume)) == 0) {
                D3DSURFACE_DESC desc{};
                Texture2D(t->frames[frame])->GetLevelDesc(0, &desc);
            }
        }
        t->current = nullptr;
    }
}

void bdResumeTextures()
{
    int cursor = 0;
    for (bkResource* r = bkNextResourceOfType(kResourceTEXR, nullptr, &cursor); r != nullptr;
         r = bkNextResourceOfType(kResourceTEXR, r, &cursor)) {
        auto* t = reinterpret_cast<bdTexture*>(r);
        bdSetTextureFrame(t, t->currentFrame, 1);
    }
}
