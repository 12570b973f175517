#pragma once
// The light pass of a light with a shadow map: one full-screen draw into the light-accumulation
// target (or a shadow buffer). Its pixel shader rebuilds each pixel's position from the pre-pass
// depth at stage 0 (the projected depth z / w that the pre-pass materials write), carries it
// through one matrix into the light's shadow slot, and adds the light's colour where the
// light's projection covers the pixel and the slot's depth at stage 2, plus the bias, is not
// nearer the light than the pixel. The same draw writes a light's shadow into one channel of a
// screen-space shadow buffer (the shadow colour where shadowed), and reads a channel of a
// blurred buffer at stage 3 (its value darkens the light). What it adds is shaded as the lit
// built-in programs shade: 1 / (1 + attenuation x distance), the cone's ramp from its edge to its
// inner angle, and the cosine between the surface and the way to the light, the surface's normal
// taken from the pre-pass depth of the pixel and its neighbours across and down (so it needs
// nothing more of the pre-pass materials, and a pixel at a depth edge takes a normal across it).

#include "maths/maths_types.h"

#include <cstdint>

class RenderContext;
struct bdShader;
struct bdTexture;

struct ShadowLightPass {
    // Row vectors: (u, v, pre-pass depth, 1) of a pixel to the homogeneous (slot u, slot v,
    // light depth, w).
    Matrix44 screenToSlot;
    float slotMin[2] = {0.0f, 0.0f};  // the slot's square in texture units
    float slotMax[2] = {1.0f, 1.0f};
    float colour[4] = {};             // added where lit
    float shadowColour[4] = {};       // added where shadowed
    float bias = 0.0f;                // kNoShadowBias: nothing shadows
    bdTexture* map = nullptr;         // the shadow map's target (stage 2), or none
    bdTexture* buffer = nullptr;      // a shadow buffer read (stage 3), or none
    uint32_t bufferChannel = 0;       // 0 red, 1 green, 2 blue, 3 alpha
    uint32_t colourWrites = 0xF;      // the device's colour-write mask
    // Row vectors: (u, v, pre-pass depth, 1) to the homogeneous world position.
    Matrix44 screenToWorld;
    float light[4] = {0.0f, 0.0f, -1.0f, 0.0f};  // the position (w 1), or the way to the light (w 0)
    float falloff[4] = {0.0f, -2.0f, 1.0f, 0.0f}; // attenuation, the cone edge's cosine, its ramp
    float axis[4] = {0.0f, 0.0f, 1.0f, 0.0f};     // the way the light shines
    float texel[2] = {0.0f, 0.0f};                // one texel of the pre-pass depth
    float camera[4] = {0.0f, 0.0f, 0.0f, 1.0f};   // the surface is turned to face it
};

// A light's geometry as its shading reads it: its place, the way it shines (need not be a unit
// vector), the attenuation and the cone and inner angles (radians) of a spot.
struct ShadowLightShape {
    bool directional = false;
    bool spot = false;
    float position[3] = {};
    float axis[3] = {0.0f, 0.0f, 1.0f};
    float attenuation = 0.0f;
    float coneAngle = 0.0f;
    float falloff = 0.0f;
};
// Fills the pass's light, falloff and axis: a directional light lights evenly along its axis, a
// point light has no cone.
void SetShadowLightShading(ShadowLightPass* pass, const ShadowLightShape& shape);
constexpr float kNoShadowBias = 1.0e30f;

// From the camera's view x projection (world to clip): the pass's screen-to-world matrix. False
// when the matrix has no inverse.
bool ShadowScreenToWorld(const Matrix44& cameraViewProjection, Matrix44* out);
// From the camera's view x projection (world to clip) and the light's, and the slot's square in
// texture units (left, top, side): the pass's screen-to-slot matrix. False when the camera's
// matrix has no inverse.
bool ShadowScreenToSlot(const Matrix44& cameraViewProjection, const Matrix44& lightViewProjection, float left,
                        float top, float side, Matrix44* out);

// The pass's two programs, assembled and made when first acquired and kept while anyone holds
// them; the device must be open.
namespace ShadowLightShaders {
bool Acquire();
void Release();
int References();
bdShader* Vertex();
bdShader* Pixel();
} // namespace ShadowLightShaders

// Records the pass into the context's frame records: its shaders, one state block (the two
// stages, the pixel constants, no culling or depth test, additive blending, the colour writes),
// the full-screen triangle's streams and its draw. False, recording nothing, without the shaders
// or the full-screen shape.
bool RecordShadowLightPass(RenderContext* context, const ShadowLightPass& pass);
