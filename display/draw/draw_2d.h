#pragma once
// Immediate 2D drawing on the display: screen quads (full-screen passes, video frames,
// overlays), textured and turned rectangles, a full-screen colour fill and camera-facing
// sprites placed at world points. Coordinates are those of the 2D screen mode: origin at the
// display centre, x right, y up, one unit per display pixel. Colours are 7-bit components
// (127 full) unless said otherwise.

#include "maths/maths_types.h"

#include <cstdint>

struct bdTexture;
struct bdRenderTarget;

// The `texture` value that leaves stage 0 as bound.
inline bdTexture* bdKeepStageTexture()
{
    return reinterpret_cast<bdTexture*>(uintptr_t(1));
}

// Flags of bdDrawQuad2D.
constexpr uint32_t kQuadZoomOne = 0x02;
constexpr uint32_t kQuadKeepStates = 0x04;
constexpr uint32_t kQuadNoHalfPixel = 0x08;
constexpr uint32_t kQuadNoOffset = 0x10;
constexpr uint32_t kQuadScreenSpace = 0x20;
constexpr uint32_t kQuadWholeTexture = 0x40;
constexpr uint32_t kQuadFourVertices = 0x80;
constexpr uint32_t kQuadFlipV = 0x1000;

// Vertex kind 0.
struct bdQuadVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(bdQuadVertex) == 36, "quads use the 36-byte vertex kind 0");

// Vertex kind 1 (the sprite's corners).
struct bdSpriteVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(bdSpriteVertex) == 24, "sprites use the 24-byte vertex kind 1");

struct bdProjectedSprite {
    Vector3 position;
    float width, height;  // half-extents in world units
    float angle;
    bdTexture* texture;
    int32_t flipU, flipV;
    int32_t r, g, b, a;
    bdSpriteVertex* output;  // four vertices; null: draw now
    float depthBias;
};

constexpr uint32_t k2DBufferBytes = 18432;
void bdCreate2DBuffers();
void bdRelease2DBuffers();
// Both blocks while the display is open, else null.
void* bdGet2DBuffer(int index);

// The vertices bdDrawQuad2D would draw (three, or four with kQuadFourVertices; the
// screen-space flipped variant gives six), in display units; the number written.
int bdBuildQuad2D(float u, float v, float z, uint32_t flags, uint32_t colour, bdQuadVertex* out);
// The half-pixel shift in display units while a render target is current (0 without).
void bdHalfPixelOffset(float* x, float* y);

void bdDrawQuad2D(bdTexture* texture, float u, float v, float z, uint32_t flags, int r, int g, int b, int a,
                  bdRenderTarget* target);
void bdDrawTexturedRect(bdTexture* texture, float x, float y, float width, float height, int r, int g, int b, int a,
                        float u, float v);
void bdDrawTurnedRect(bdTexture* texture, float x, float y, float width, float height, float angle, int r, int g,
                      int b, int a, float u, float v);
// Components 0..1; the render states are the caller's.
void bdFillScreen2D(float r, float g, float b, float a, float z, float xOffset, float yOffset);
// The packed colour of bdFillScreen2D's components.
uint32_t bdPackUnitColour(float r, float g, float b, float a);
// 1 when visible (written or drawn), 0 when culled.
int bdDrawProjectedSprite(const bdProjectedSprite* sprite);
