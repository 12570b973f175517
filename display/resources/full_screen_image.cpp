#include "display/resources/full_screen_image.h"

#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/device/target_record.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/memory/memory.h"

#include <d3d9.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kMaxDepthValue = 16777215.0f;
constexpr int kBytesPerGrabPixel = 3;

// Vertex kind 0: position, normal, packed colour, one texture set.
struct Vertex0 {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Vertex0) == 36, "kind 0 vertices are 36 bytes");

uint32_t PackColour(int red, int green, int blue, int alpha)
{
    const bdDisplayRecord& d = bdDisplay();
    auto index = [](int c) { return size_t(std::clamp(c, 0, kColourTableSize - 1)); };
    return d.redTable[index(red)] | d.greenTable[index(green)] | d.blueTable[index(blue)] | d.alphaTable[index(alpha)];
}

} // namespace

void bdFullScreenImageSize(const bdTiledImage* image, int mode, float* width, float* height)
{
    const bdDisplayRecord& d = bdDisplay();
    const float dw = float(d.width);
    const float dh = float(d.height);
    const float imageAspect = float(image->width) / float(image->height);
    const float displayAspect = dw / dh;
    float w = float(image->width);
    float h = float(image->height);
    if (mode == kImageStretch) {
        w = dw;
        h = dh;
    } else if (mode == kImageFit || mode == kImageFill) {
        const bool narrower = imageAspect < displayAspect;
        if (narrower == (mode == kImageFit)) {
            w = imageAspect / displayAspect * dw;
            h = dh;
        } else {
            w = dw;
            h = displayAspect / imageAspect * dh;
        }
    }
    *width = w;
    *height = h;
}

void bdDrawFullScreenImage(const bdTiledImage* image, int x, int y, int mode, int red, int green, int blue, int alpha)
{
    if (image == nullptr || image->width == 0 || image->height == 0 || image->tileWidth == 0 ||
        image->tileHeight == 0 || image->textures == nullptr)
        return;
    const uint32_t across = (image->width + image->tileWidth - 1) / image->tileWidth;
    const uint32_t down = (image->height + image->tileHeight - 1) / image->tileHeight;
    if (uint64_t(across) * down > image->textureCount)
        return;
    for (uint32_t i = 0; i < across * down; ++i) {
        if (image->textures[i] == nullptr)
            return;
    }
    const bool began = bdInScene() == 0;
    if (began && bdBeginFrame() == 0)
        return;
    const bdDisplayRecord& d = bdDisplay();
    float w = 0.0f;
    float h = 0.0f;
    bdFullScreenImageSize(image, mode, &w, &h);
    float left = -w / 2.0f;
    float top = h / 2.0f;
    if (x != -1) {
        left = float(x) - float(d.width) / 2.0f;
        top = float(d.height) / 2.0f - float(y);
    }
    bdSetTextureStageState(0, kSamplerAddress, 3, 0);
    bdPushRenderMode(0, 0);
    bdResetObjectMatrix();
    bdPushRenderState(kRsDepthCompare, kCompareAlways, 0);
    bdPushRenderState(kRsLighting, 0, 0);
    bdPushRenderState(kRsCullMode, 0, 0);
    const uint32_t colour = PackColour(red, green, blue, alpha);
    float rowTop = top;
    for (uint32_t row = 0; row < down; ++row) {
        float at = left;
        float quadHeight = 0.0f;
        for (uint32_t column = 0; column < across; ++column) {
            bdTexture* tile = image->textures[row * across + column];
            const float quadWidth = float(tile->width) * w / float(image->width);
            quadHeight = float(tile->height) * h / float(image->height);
            const Vertex0 quad[4] = {{at, rowTop, 1.0f, 0, 0, 0, colour, 0.0f, 0.0f},
                                     {at, rowTop - quadHeight, 1.0f, 0, 0, 0, colour, 0.0f, 1.0f},
                                     {at + quadWidth, rowTop, 1.0f, 0, 0, 0, colour, 1.0f, 0.0f},
                                     {at + quadWidth, rowTop - quadHeight, 1.0f, 0, 0, 0, colour, 1.0f, 1.0f}};
            bdSetTexture(0, tile);
            bdDrawPrimitive(kPrimitiveTriangleStrip, quad, 4, 0);
            at += quadWidth;
        }
        rowTop -= quadHeight;
    }
    bdPopRenderMode();
    bdPopRenderState(kRsDepthCompare);
    bdPopRenderState(kRsLighting);
    bdPopRenderState(kRsCullMode);
    if (began)
        bdEndFrame();
}

void bdDepthToGrey(uint8_t* pixels, int count)
{
    for (int i = 0; i < count; ++i) {
        uint8_t* p = pixels + size_t(i) * kBytesPerGrabPixel;
        const uint32_t v = bkReadU24(p, 0);
        const float level = (1.0f - float(v) / kMaxDepthValue) * 255.0f;
        const uint8_t grey = uint8_t(std::clamp(int(level), 0, 255));
        p[0] = p[1] = p[2] = grey;
    }
}

uint8_t* bdGrabBackBuffer(int* width, int* height, int source, int)
{
    const bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr)
        return nullptr;
    const bool grey = source == kGrabDepthAsGrey;
    if (grey)
        source = kGrabMainDepth;
    IDirect3DSurface9* surface = nullptr;
    if (source == kGrabBackBuffer)
        surface = d.backBufferSurface;
    else if (source == kGrabMainDepth)
        surface = d.backBufferDepth.surface;
    if (surface == nullptr)
        return nullptr;
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    IDirect3DSurface9* copy = surface;
    bool ownCopy = false;
    if (source == kGrabBackBuffer) {
        if (d.device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                  nullptr) != D3D_OK)
            return nullptr;
        ownCopy = true;
        if (d.device->GetRenderTargetData(surface, copy) != D3D_OK) {
            copy->Release();
            return nullptr;
        }
    }
    D3DLOCKED_RECT locked{};
    if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) {
        if (ownCopy)
            copy->Release();
        return nullptr;
    }
    AllocParams params = MemoryCategoryTable[kMemCategoryScreenshot];
    const size_t count = size_t(desc.Width) * desc.Height;
    auto* pixels = static_cast<uint8_t*>(bkAlloc(count * kBytesPerGrabPixel, &params, kAllocKindRaw, 4, __FILE__, __LINE__));
    if (pixels != nullptr) {
        for (UINT row = 0; row < desc.Height; ++row) {
            const auto* from = static_cast<const uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch);
            uint8_t* to = pixels + size_t(row) * desc.Width * kBytesPerGrabPixel;
            for (UINT column = 0; column < desc.Width; ++column) {
                uint32_t value = 0;
                if (desc.Format == D3DFMT_D16_LOCKABLE || desc.Format == D3DFMT_D16) {
                    uint16_t depth16 = 0;
                    std::memcpy(&depth16, from + column * 2, sizeof depth16);
                    value = uint32_t(depth16) << 8;  // 16 depth bits as the top of 24
                } else {
                    std::memcpy(&value, from + column * 4, sizeof value);
                }
                to[column * 3 + 0] = uint8_t(value);
                to[column * 3 + 1] = uint8_t(value >> 8);
                to[column * 3 + 2] = uint8_t(value >> 16);
            }
        }
    }
    copy->UnlockRect();
    if (ownCopy)
        copy->Release();
    if (pixels == nullptr)
        return nullptr;
    if (grey)
        bdDepthToGrey(pixels, int(count));
    if (width != nullptr)
        *width = int(desc.Width);
    if (height != nullptr)
        *height = int(desc.Height);
    return pixels;
}
