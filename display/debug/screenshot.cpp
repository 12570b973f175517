#include "display/debug/screenshot.h"

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/target_record.h"
#include "display/resources/render_target.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/base/system_services.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <d3d9.h>

#include <cstring>

namespace {

constexpr int kOutBytesPerPixel = 3;
constexpr float kMaxDepthValue = 16777215.0f;
constexpr int kDumpNameSize = 64;
constexpr int kCubeFaceCount = 6;
constexpr const char* kCubeFaceNames[kCubeFaceCount] = {"XPos", "XNeg", "YPos", "YNeg", "ZPos", "ZNeg"};
constexpr uint8_t kBmpSignature[2] = {66, 77};  // "BM"
constexpr uint16_t kBmpPlanes = 1;
constexpr uint32_t kBmpRowAlignment = 4;

// One surface pixel as blue, green, red; false when the source cannot be read in this form.
struct PixelForm {
    int bits;
    bool is555;
    bool floatDepth;
    int source;
};

bool Convertible(const PixelForm& f)
{
    switch (f.bits) {
    case 16:
        return f.source == kScreenshotColour || (f.source == kScreenshotDepth && !f.floatDepth);
    case 24:
        return f.source == kScreenshotColour || f.source == kScreenshotDepth;
    case 32:
        if (f.floatDepth)
            return f.source == kScreenshotDepth;
        return f.source == kScreenshotColour || f.source == kScreenshotDepth || f.source == kScreenshotAlpha ||
               f.source == kScreenshotDepthTopByte;
    default:
        return false;
    }
}

void ConvertPixel(const PixelForm& f, const uint8_t* in, uint8_t* out)
{
    if (f.bits == 16) {
        const uint32_t v = bkReadU16(in, 0);
        if (f.source == kScreenshotDepth) {
            // The 16-bit depth as the top two bytes of a 24-bit value.
            out[0] = 0;
            out[1] = in[0];
            out[2] = in[1];
        } else if (f.is555) {
            out[0] = uint8_t((v & 0x1F) * 8);
            out[1] = uint8_t((v >> 5 & 0x1F) * 8);
            out[2] = uint8_t((v >> 10 & 0x1F) * 8);
        } else {
            out[0] = uint8_t((v & 0x1F) * 8);
            out[1] = uint8_t((v >> 5 & 0x3F) * 4);
            out[2] = uint8_t((v >> 11 & 0x1F) * 8);
        }
        return;
    }
    if (f.bits == 24) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        return;
    }
    if (f.floatDepth) {
        float depth = 0.0f;
        std::memcpy(&depth, in, sizeof depth);
        // Depths outside 0..1 (or not a number) would not convert: they are held to the range.
        if (!(depth > 0.0f))
            depth = 0.0f;
        if (depth > 1.0f)
            depth = 1.0f;
        const uint32_t v = uint32_t(depth * kMaxDepthValue);
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v >> 16);
        return;
    }
    if (f.source == kScreenshotAlpha || f.source == kScreenshotDepthTopByte) {
        out[0] = out[1] = out[2] = in[3];
        return;
    }
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

// The full path of a name: inside the file root unless it carries a drive. False when it
// does not fit; a path is never cut.
bool ComposePath(const char* name, char* out, int size)
{
    const char* root = bkGetFileRoot();
    if (bPathHasDrive(name) != 0 || root == nullptr || root[0] == 0)
        return bkSnprintf(out, size, "%s", name) >= 0;
    return bkSnprintf(out, size, "%s%s", root, name) >= 0;
}

// The file with its rows read `pitch` bytes apart: locked surfaces have rows longer than
// their pixels.
int WriteBmp(const char* path, const uint8_t* pixels, int pitch, int width, int height, int bitsPerPixel, int flip)
{
    if (pixels == nullptr || path == nullptr)
        return 0;
    const uint32_t w = uint16_t(width);
    const uint32_t h = uint16_t(height);
    const uint32_t bytesPerPixel = uint32_t(bitsPerPixel) / 8;
    const uint32_t rowBytes = w * bytesPerPixel;
    const uint32_t paddedRow = (rowBytes + kBmpRowAlignment - 1) / kBmpRowAlignment * kBmpRowAlignment;

    char full[kPathBufferSize];
    FILE* file = nullptr;
    if (!ComposePath(path, full, sizeof full) || bFileOpenWrite(full, &file, 0, 0) == 0) {
        bkMessage("bdScreenshot: Could not write file '%s'\n", path);
        return 0;
    }
    bkMessage("Saving screenshot to %s\n", path);

    uint8_t header[kBmpHeaderBytes] = {};
    header[0] = kBmpSignature[0];
    header[1] = kBmpSignature[1];
    bkWriteU32(header, 2, kBmpHeaderBytes + h * paddedRow);
    bkWriteU32(header, 10, kBmpHeaderBytes);
    bkWriteU32(header, 14, kBmpInfoHeaderBytes);
    bkWriteU32(header, 18, w);
    bkWriteU32(header, 22, h);
    bkWriteU16(header, 26, kBmpPlanes);
    bkWriteU16(header, 28, uint16_t(bitsPerPixel));
    // Compression, image size, resolutions and colour counts stay 0: no palette follows.
    bool written = bFileWrite(file, header, sizeof header) == sizeof header;
    const uint8_t padding[kBmpRowAlignment] = {};
    for (uint32_t i = 0; written && i < h; ++i) {
        const uint32_t row = flip != 0 ? h - 1 - i : i;
        const uint8_t* from = pixels + size_t(row) * size_t(pitch);
        written = bFileWrite(file, from, rowBytes) == rowBytes || rowBytes == 0;
        if (written && paddedRow > rowBytes)
            written = bFileWrite(file, padding, paddedRow - rowBytes) == paddedRow - rowBytes;
    }
    // A write the disk refused is a failed screenshot, not a short file that looks whole.
    written = bFileFlush(file) == 0 && written;
    written = bFileClose(file) == 0 && written;
    if (!written) {
        bDeleteFile(full);
        bkMessage("bdScreenshot: Could not write file '%s'\n", path);
        return 0;
    }
    return 1;
}

void DumpSurface(const char* name, const void* pixels, int pitch, int width, int height, int bits)
{
    if (pixels != nullptr && bits > 0 && bits % 8 == 0)
        WriteBmp(name, static_cast<const uint8_t*>(pixels), pitch, width, height, bits, 1);
}

} // namespace

uint8_t* bScreenshotToBuffer(int* width, int* height, int source)
{
    if (bdIsDisplayOpen() == 0)
        return nullptr;
    const bdDisplayRecord& d = bdDisplay();
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* made = nullptr;
    switch (source) {
    case kScreenshotColour:
    case kScreenshotAlpha:
        surface = d.backBufferSurface;
        // A multisampled back buffer cannot be locked: the front buffer is copied instead.
        if ((d.flags & (kDisplayFlagMultisample2 | kDisplayFlagMultisample4)) != 0 && d.device != nullptr) {
            if (d.device->CreateOffscreenPlainSurface(d.width, d.height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &made,
                                                      nullptr) != D3D_OK)
                made = nullptr;
            if (made != nullptr)
                d.device->GetFrontBufferData(0, made);
            surface = made;
        }
        break;
    case kScreenshotDepth:
    case kScreenshotDepthTopByte:
        if ((d.flags & kDisplayFlagLockableDepth) != 0)
            surface = d.backBufferDepth.surface;
        break;
    default:
        break;
    }
    if (surface == nullptr)
        return nullptr;

    int w = 0, h = 0, pitch = 0, bits = 0, is555 = 0, floatDepth = 0;
    const auto* locked =
        static_cast<const uint8_t*>(bLockSurface(surface, &w, &h, &pitch, &bits, &is555, &floatDepth));
    if (locked == nullptr) {
        bkMessage("bScreenshotToBuffer: Could not lock/describe buffer\n");
        if (made != nullptr)
            made->Release();
        return nullptr;
    }
    const PixelForm form{bits, is555 != 0, floatDepth != 0, source};
    uint8_t* pixels = nullptr;
    if (Convertible(form) && w > 0 && h > 0) {
        AllocParams params = MemoryCategoryTable[kMemCategoryScreenshot];
        pixels = static_cast<uint8_t*>(
            bkAlloc(size_t(w) * size_t(h) * kOutBytesPerPixel, &params, kAllocKindRaw, 4, __FILE__, __LINE__));
    }
    if (pixels != nullptr) {
        const int inBytes = bits / 8;
        for (int row = 0; row < h; ++row) {
            const uint8_t* from = locked + size_t(h - 1 - row) * size_t(pitch);
            uint8_t* to = pixels + size_t(row) * size_t(w) * kOutBytesPerPixel;
            for (int column = 0; column < w; ++column)
                ConvertPixel(form, from + size_t(column) * size_t(inBytes), to + size_t(column) * kOutBytesPerPixel);
        }
    }
    bUnlockSurface(surface);
    if (made != nullptr)
        made->Release();
    if (pixels != nullptr) {
        if (width != nullptr)
            *width = w;
        if (height != nullptr)
            *height = h;
    }
    return pixels;
}

int bdScreenshot(const char* path, const void* pixels, int width, int height, int bitsPerPixel, int, int flip)
{
    const int pitch = int(uint16_t(width)) * (bitsPerPixel / 8);
    return WriteBmp(path, static_cast<const uint8_t*>(pixels), pitch, width, height, bitsPerPixel, flip);
}

void bdDumpRenderTargets(bdRenderTarget* target)
{
    if (target == nullptr)
        return;
    char name[kDumpNameSize];
    const bool cube = (target->flags & kTargetCube) != 0;
    for (int i = 0; i < int(target->surfaceCount); ++i) {
        if (cube) {
            for (int face = 0; face < kCubeFaceCount; ++face) {
                int size = 0, pitch = 0, bits = 0, format = 0;
                void* pixels = bdLockRenderTargetFace(target, face, &size, &pitch, &bits, &format, 0, i);
                if (pixels == nullptr)
                    continue;
                bkSnprintf(name, sizeof name, "Cube_%u_%s.bmp", unsigned(i), kCubeFaceNames[face]);
                DumpSurface(name, pixels, pitch, size, size, bits);
                bdUnlockRenderTargetFace(target, 0, face, i);
            }
            continue;
        }
        int w = 0, h = 0, pitch = 0, bits = 0, format = 0;
        void* pixels = bdLockRenderTargetSurface(target, &w, &h, &pitch, &bits, &format, 0, i);
        if (pixels == nullptr)
            continue;
        bkSnprintf(name, sizeof name, "RenderTarget_%u.bmp", unsigned(i));
        DumpSurface(name, pixels, pitch, w, h, bits);
        bdUnlockRenderTargetSurface(target, 0, i);
    }
}
