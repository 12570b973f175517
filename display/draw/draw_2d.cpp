#include "display/draw/draw_2d.h"

#include "display/device/target_record.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "maths/fast_maths.h"
#include "platform/app/window_settings.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kQuadVertexKind = 0;
constexpr int kSpriteVertexKind = 1;
constexpr int kBlendSourceOneDestinationZero = 4;
constexpr float kColourScale = 127.0f;

void* g_buffers[2] = {};

// The 2D defaults every quad draws with unless the caller keeps its own.
constexpr bdRenderStateListEntry kQuadStates[] = {
    {kRsColourWrite, kColourWriteAll, 0}, {kRsLighting, 0, 0},
    {kRsAlphaBlend, 0, 0},                {kRsBlendMode, kBlendSourceOneDestinationZero, 0},
    {kRsDepthCompare, kCompareAlways, 0}, {kRsCullMode, 0, 0},
};
constexpr int kQuadStateCount = int(sizeof kQuadStates / sizeof kQuadStates[0]);

void DisplaySize(float* width, float* height)
{
    int w = 0, h = 0;
    bdGetDisplayMode(&w, &h, nullptr, nullptr);
    *width = float(w);
    *height = float(h);
}

bool TargetSize(float* width, float* height)
{
    const bdRenderTarget* target = bdGetCurrentRenderTarget();
    if (target == nullptr)
        return false;
    int w = 0, h = 0;
    bdGetRenderTargetInfo(target, &w, &h, nullptr, nullptr, nullptr, nullptr);
    if (w <= 0 || h <= 0)
        return false;
    *width = float(w);
    *height = float(h);
    return true;
}

bdQuadVertex Vertex(float x, float y, float z, uint32_t colour, float u, float v)
{
    return {x, y, z, 0.0f, 0.0f, 0.0f, colour, u, v};
}

void BindUnlessKept(bdTexture* texture)
{
    if (texture != bdKeepStageTexture())
        bdSetTexture(0, texture);
}

} // namespace

void bdCreate2DBuffers()
{
    AllocParams params{};
    params.category = "2D Buffers";
    for (void*& buffer : g_buffers) {
        if (buffer == nullptr)
            buffer = bkAlloc(k2DBufferBytes, &params, kAllocKindRaw, 16, __FILE__, __LINE__);
    }
}

void bdRelease2DBuffers()
{
    for (void*& buffer : g_buffers) {
        bkFree(buffer, 1);
        buffer = nullptr;
    }
}

void* bdGet2DBuffer(int index)
{
    return index >= 0 && index < 2 ? g_buffers[index] : nullptr;
}

void bdHalfPixelOffset(float* x, float* y)
{
    *x = 0.0f;
    *y = 0.0f;
    float tw, th, dw, dh;
    if (!TargetSize(&tw, &th))
        return;
    DisplaySize(&dw, &dh);
    *x = -0.5f * dw / tw;
    *y = 0.5f * dh / th;
}

int bdBuildQuad2D(float u, float v, float z, uint32_t flags, uint32_t colour, bdQuadVertex* out)
{
    float w, h;
    DisplaySize(&w, &h);
    float left = -w / 2.0f;
    float top = h / 2.0f;
    if ((flags & kQuadNoHalfPixel) == 0) {
        float dx, dy;
        bdHalfPixelOffset(&dx, &dy);
        left += dx;
        top += dy;
    }
    const bool flip = (flags & kQuadFlipV) != 0;
    auto flipV = [flip](float value) { return flip ? 1.0f - value : value; };
    if ((flags & kQuadFourVertices) != 0) {
        out[0] = Vertex(left, top - h, z, colour, 0.0f, flipV(v));
        out[1] = Vertex(left, top, z, colour, 0.0f, flipV(0.0f));
        out[2] = Vertex(left + w, top, z, colour, u, flipV(0.0f));
        out[3] = Vertex(left + w, top - h, z, colour, u, flipV(v));
        return 4;
    }
    if ((flags & kQuadScreenSpace) != 0) {
        float vx = 0.0f, vy = 0.0f, vw = w, vh = h;
        float tw = w, th = h;
        bdGetViewport(&vx, &vy, &vw, &vh);
        if (!TargetSize(&tw, &th)) {
            tw = w;
            th = h;
        }
        if (flip) {
            // The viewport's rectangle about the origin, top of the texture at the top.
            const float l = -vw / 2.0f + (left + w / 2.0f), r = l + vw;
            const float t = vh / 2.0f + (top - h / 2.0f), b = t - vh;
            out[0] = Vertex(l, b, z, colour, 0.0f, 0.0f);
            out[1] = Vertex(l, t, z, colour, 0.0f, 1.0f);
            out[2] = Vertex(r, t, z, colour, 1.0f, 1.0f);
            out[3] = Vertex(l, b, z, colour, 0.0f, 0.0f);
            out[4] = Vertex(r, t, z, colour, 1.0f, 1.0f);
            out[5] = Vertex(r, b, z, colour, 1.0f, 0.0f);
            return 6;
        }
        float u0 = vx / tw, v0 = vy / th, du = 2.0f * vw / tw, dv = 2.0f * vh / th;
        if ((flags & kQuadWholeTexture) != 0) {
            u0 = 0.0f;
            v0 = 0.0f;
            du = 2.0f;
            dv = 2.0f;
        }
        out[0] = Vertex(left, top, z, colour, u0, v0);
        out[1] = Vertex(left + 2.0f * w, top, z, colour, u0 + du, v0);
        out[2] = Vertex(left, top - 2.0f * h, z, colour, u0, v0 + dv);
        return 3;
    }
    out[0] = Vertex(left, top, z, colour, 0.0f, flipV(0.0f));
    out[1] = Vertex(left + 2.0f * w, top, z, colour, 2.0f * u, flipV(0.0f));
    out[2] = Vertex(left, top - 2.0f * h, z, colour, 0.0f, flipV(2.0f * v));
    return 3;
}

void bdDrawQuad2D(bdTexture* texture, float u, float v, float z, uint32_t flags, int r, int g, int b, int a,
                  bdRenderTarget* target)
{
    BindUnlessKept(texture);
    bdResetObjectMatrix();
    bdPushRenderMode(kRenderMode2D, 0);
    const bool keepStates = (flags & kQuadKeepStates) != 0;
    if (!keepStates)
        bdPushRenderStateList(kQuadStates, kQuadStateCount);

    float zoom = 1.0f, anchorX = 0.5f, anchorY = 0.5f;
    const bool zoomChanged = (flags & kQuadZoomOne) != 0;
    if (zoomChanged) {
        bdGetViewportZoom(&zoom, &anchorX, &anchorY);
        bdSetViewportZoom(1.0f, 0.5f, 0.5f);
    }
    float offsetX = 0.0f, offsetY = 0.0f;
    const bool offsetChanged = (flags & kQuadNoOffset) != 0;
    if (offsetChanged) {
        bdGet2DOffset(&offsetX, &offsetY);
        bdSet2DOffset(0.0f, 0.0f, 1);
    }
    // Outside the screen-space variant these flags also draw over the whole target.
    const bdRenderTarget* current = bdGetCurrentRenderTarget();
    const bool wholeTarget = (flags & (kQuadZoomOne | kQuadNoOffset)) != 0 && (flags & kQuadScreenSpace) == 0 &&
                             current != nullptr && current != bdGetBackBufferTarget();
    if (wholeTarget) {
        bdSaveViewport();
        bdSetViewport(0, 0, current->width, current->height);
    }

    bdQuadVertex vertices[6];
    const int count = bdBuildQuad2D(u, v, z, flags, bdPackColour7(r, g, b, a), vertices);
    if (count == 4) {
        bdDrawPrimitive(kPrimitiveTriangleFan, vertices, 4, kQuadVertexKind);
    } else if (count == 6) {
        bdDrawPrimitive(kPrimitiveTriangles, vertices, 3, kQuadVertexKind);
        bdDrawPrimitive(kPrimitiveTriangles, vertices + 3, 3, kQuadVertexKind);
    } else {
        bdDrawPrimitive(kPrimitiveTriangles, vertices, 3, kQuadVertexKind);
    }

    if (wholeTarget)
        bdRestoreViewport();
    if (offsetChanged)
        bdSet2DOffset(offsetX, offsetY, 1);
    if (zoomChanged)
        bdSetViewportZoom(zoom, anchorX, anchorY);
    if (target != nullptr)
        bdSetRenderTarget(target, 0, 0, 0, 0, 1.0f, 0, 0);
    if (!keepStates)
        bdPopRenderStateList(kQuadStates, kQuadStateCount);
    bdPopRenderMode();
}

namespace {

// The rectangle's four corners from bottom-left clockwise, turned about its centre.
void DrawRect(bdTexture* texture, float x, float y, float width, float height, float angle, int r, int g, int b,
              int a, float u, float v)
{
    BindUnlessKept(texture);
    const uint32_t colour = bdPackColour7(r, g, b, a);
    const float cx = x + width / 2.0f, cy = y + height / 2.0f;
    const float hw = width / 2.0f, hh = height / 2.0f;
    const float corners[4][4] = {{-hw, -hh, 0.0f, v}, {-hw, hh, 0.0f, 0.0f}, {hw, hh, u, 0.0f}, {hw, -hh, u, v}};
    const float s = angle != 0.0f ? std::sin(angle) : 0.0f;
    const float c = angle != 0.0f ? std::cos(angle) : 1.0f;
    bdQuadVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
        const float dx = corners[i][0], dy = corners[i][1];
        vertices[i] = Vertex(cx + dx * c - dy * s, cy + dx * s + dy * c, 0.0f, colour, corners[i][2], corners[i][3]);
    }
    bdDrawPrimitive(kPrimitiveTriangleFan, vertices, 4, kQuadVertexKind);
}

} // namespace

void bdDrawTexturedRect(bdTexture* texture, float x, float y, float width, float height, int r, int g, int b, int a,
                        float u, float v)
{
    DrawRect(texture, x, y, width, height, 0.0f, r, g, b, a, u, v);
}

void bdDrawTurnedRect(bdTexture* texture, float x, float y, float width, float height, float angle, int r, int g,
                      int b, int a, float u, float v)
{
    DrawRect(texture, x, y, width, height, angle, r, g, b, a, u, v);
}

uint32_t bdPackUnitColour(float r, float g, float b, float a)
{
    return bdPackColour7(int(r * kColourScale), int(g * kColourScale), int(b * kColourScale),
                         int(a * kColourScale));
}

void bdFillScreen2D(float r, float g, float b, float a, float z, float xOffset, float yOffset)
{
    bdSetTexture(0, nullptr);
    float w, h;
    DisplaySize(&w, &h);
    const uint32_t colour = bdPackUnitColour(r, g, b, a);
    const float left = -w / 2.0f + xOffset, top = h / 2.0f + yOffset;
    const bdQuadVertex vertices[3] = {Vertex(left, top, z, colour, 0.0f, 0.0f),
                                      Vertex(left + 2.0f * w, top, z, colour, 0.0f, 0.0f),
                                      Vertex(left, top - 2.0f * h, z, colour, 0.0f, 0.0f)};
    bdResetObjectMatrix();
    bdPushRenderMode(kRenderMode2D, 0);
    bdDrawPrimitive(kPrimitiveTriangles, vertices, 3, kQuadVertexKind);
    bdPopRenderMode();
}

int bdDrawProjectedSprite(const bdProjectedSprite* sprite)
{
    if (sprite == nullptr)
        return 0;
    Vector4 projected;
    const Vector4 position{sprite->position.x, sprite->position.y, sprite->position.z, 1.0f};
    bdProjectPoints(&projected, &position, 1);
    if (!(projected.z >= 0.0f && projected.z <= 1.0f))
        return 0;
    float centreX = 0.0f, centreY = 0.0f;
    bdGetViewportCentre(&centreX, &centreY);
    const float x = projected.x + centreX;
    const float y = centreY - projected.y;
    const float z = projected.z + sprite->depthBias;

    // Corner offsets in strip order: right-top, right-bottom, left-top, left-bottom (y down).
    const float signs[4][2] = {{1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {-1.0f, 1.0f}};
    float offsets[4][2];
    if (sprite->angle == 0.0f) {
        float ex = 0.0f, ey = 0.0f;
        if (bdProjectedExtents(sprite->position, sprite->width, sprite->height, &ex, &ey) == 0.0f)
            return 0;
        for (int i = 0; i < 4; ++i) {
            offsets[i][0] = signs[i][0] * ex;
            offsets[i][1] = signs[i][1] * ey;
        }
    } else {
        const float s = bFastSin(sprite->angle), c = bFastCos(sprite->angle);
        for (int i = 0; i < 4; ++i) {
            const float dx = signs[i][0] * sprite->width, dy = signs[i][1] * sprite->height;
            float ex = 0.0f, ey = 0.0f;
            if (bdProjectedExtents(sprite->position, dx * c - dy * s, dx * s + dy * c, &ex, &ey) == 0.0f)
                return 0;
            offsets[i][0] = ex;
            offsets[i][1] = ey;
        }
    }
    float vx, vy, vw, vh;
    bdGetViewport(&vx, &vy, &vw, &vh);
    int left = 0, right = 0, above = 0, below = 0;
    for (const float(&o)[2] : offsets) {
        const float cx = x + o[0], cy = y + o[1];
        left += cx < vx ? 1 : 0;
        right += cx >= vx + vw ? 1 : 0;
        above += cy < vy ? 1 : 0;
        below += cy >= vy + vh ? 1 : 0;
    }
    if (left == 4 || right == 4 || above == 4 || below == 4)
        return 0;

    const uint32_t colour = bdPackColour7(sprite->r, sprite->g, sprite->b, sprite->a);
    bdSpriteVertex local[4];
    bdSpriteVertex* out = sprite->output != nullptr ? sprite->output : local;
    for (int i = 0; i < 4; ++i) {
        float u = signs[i][0] > 0.0f ? 1.0f : 0.0f;
        float v = signs[i][1] > 0.0f ? 1.0f : 0.0f;
        if (sprite->flipU != 0)
            u = 1.0f - u;
        if (sprite->flipV != 0)
            v = 1.0f - v;
        out[i] = {x + offsets[i][0], y + offsets[i][1], z, colour, u, v};
    }
    if (sprite->output == nullptr) {
        bdSetTexture(0, sprite->texture);
        bdSetRenderMode(kRenderModePixel, 0);
        bdDrawPrimitive(kPrimitiveTriangleStrip, out, 4, kSpriteVertexKind);
        bdSetRenderMode(kRenderMode3D, 0);
    }
    return 1;
}
