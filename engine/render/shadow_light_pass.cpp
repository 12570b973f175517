#include "engine/render/shadow_light_pass.h"

#include "display/device/display.h"
#include "display/shaders/lighting.h"
#include "display/shaders/shader.h"
#include "display/states/render_state_names.h"
#include "engine/render/render_command.h"
#include "engine/render/render_context.h"
#include "engine/render/shared_geometry.h"
#include "engine/render/texture_state_block.h"
#include "maths/matrix.h"
#include "platform/kernel/log/messages.h"

#include <d3d9.h>
#include <d3dx9shader.h>

#include <cmath>
#include <cstring>

namespace {

// The full-screen triangle's clip position and its screen coordinates, passed on. Model 3, so
// that the pixel program has room for the light's shading.
constexpr char kVertexText[] =
    "vs_3_0\n"
    "dcl_position v0\n"
    "dcl_texcoord v1\n"
    "dcl_position o0\n"
    "dcl_texcoord o1\n"
    "mov o0, v0\n"
    "mov o1, v1\n";

// Row vectors (u, v, depth, 1) through the four columns in c[first] to c[first + 3], divided
// by w: into `out`.
#define SCREEN_THROUGH(out, in, first, second, third, fourth) \
    "dp4 " out ".x, " in ", " first "\n" \
    "dp4 " out ".y, " in ", " second "\n" \
    "dp4 " out ".z, " in ", " third "\n" \
    "dp4 " out ".w, " in ", " fourth "\n" \
    "rcp " out ".w, " out ".w\n" \
    "mul " out ".xyz, " out ", " out ".w\n"

// c0-c3 the screen-to-slot matrix's columns, c4.x the bias, c5 the lit colour, c6 and c7 the
// slot's lower and upper corners (and the light's depth range 0 to 1), c9 the shadowed colour,
// c10 the shadow buffer's channel (one-hot, or nothing), c11-c14 the screen-to-world matrix's
// columns, c15 the light's position (w 1) or the way to it (w 0), c16 its attenuation, the
// cosine of half its cone, the cone's ramp and 0, c17 the way it shines, c18 one texel of the
// depth across and down, c19 the camera's position.
constexpr char kPixelText[] =
    "ps_3_0\n"
    "def c8, 0, 1, 0, 0\n"
    "dcl_texcoord v0.xy\n"
    "dcl_2d s0\n"
    "dcl_2d s2\n"
    "dcl_2d s3\n"
    // The pixel's depth, its place in the slot and its depth seen from the light.
    "texld r0, v0, s0\n"
    "mov r1.xy, v0\n"
    "mov r1.z, r0.x\n"
    "mov r1.w, c8.y\n"
    "dp4 r2.x, r1, c0\n"
    "dp4 r2.y, r1, c1\n"
    "dp4 r2.z, r1, c2\n"
    "dp4 r2.w, r1, c3\n"
    "rcp r3.x, r2.w\n"
    "mul r2.xyz, r2, r3.x\n"
    "texld r4, r2, s2\n"
    "texld r5, v0, s3\n"
    // Inside the slot and the light's depth range: 1, else 0.
    "add r6.xyz, r2, -c6\n"
    "add r7.xyz, c7, -r2\n"
    "cmp r6.xyz, r6, c8.y, c8.x\n"
    "cmp r7.xyz, r7, c8.y, c8.x\n"
    "mul r6.xyz, r6, r7\n"
    "mul r6.x, r6.x, r6.y\n"
    "mul r6.x, r6.x, r6.z\n"
    // Shadowed where the map's depth plus the bias falls short of the pixel's.
    "add r7.x, r4.x, c4.x\n"
    "add r7.x, r7.x, -r2.z\n"
    "cmp r7.x, r7.x, c8.x, c8.y\n"
    "mul r7.x, r7.x, r6.x\n"
    "add r6.x, r6.x, -r7.x\n"
    // A blurred buffer's channel darkens what is lit.
    "dp4 r8.x, r5, c10\n"
    "add r8.x, c8.y, -r8.x\n"
    "mul r6.x, r6.x, r8.x\n"
    // The pixel's world position, and its neighbours' across and down for the surface.
    SCREEN_THROUGH("r10", "r1", "c11", "c12", "c13", "c14")
    "add r11.xy, v0, c18.xz\n"
    "texld r12, r11, s0\n"
    "mov r11.z, r12.x\n"
    "mov r11.w, c8.y\n"
    SCREEN_THROUGH("r13", "r11", "c11", "c12", "c13", "c14")
    "add r11.xy, v0, c18.zy\n"
    "texld r12, r11, s0\n"
    "mov r11.z, r12.x\n"
    "mov r11.w, c8.y\n"
    SCREEN_THROUGH("r14", "r11", "c11", "c12", "c13", "c14")
    "add r13.xyz, r13, -r10\n"
    "add r14.xyz, r14, -r10\n"
    "crs r15.xyz, r13, r14\n"
    "nrm r16.xyz, r15\n"
    // The surface faces the camera.
    "add r17.xyz, c19, -r10\n"
    "dp3 r17.w, r16, r17\n"
    "cmp r17.w, r17.w, c8.y, -c8.y\n"
    "mul r16.xyz, r16, r17.w\n"
    // The way to the light and its distance; attenuation 1 / (1 + a d), the surface's angle,
    // the cone's ramp from its edge inwards.
    "mad r18.xyz, r10, -c15.w, c15\n"
    "dp3 r18.w, r18, r18\n"
    "rsq r19.x, r18.w\n"
    "mul r18.xyz, r18, r19.x\n"
    "rcp r19.y, r19.x\n"
    "mad r19.y, r19.y, c16.x, c8.y\n"
    "rcp r19.y, r19.y\n"
    "dp3_sat r19.z, r16, r18\n"
    "dp3 r19.w, -r18, c17\n"
    "add r19.w, r19.w, -c16.y\n"
    "mul_sat r19.w, r19.w, c16.z\n"
    "mul r19.y, r19.y, r19.z\n"
    "mul r19.y, r19.y, r19.w\n"
    "mul r6.x, r6.x, r19.y\n"
    "mul r9, c5, r6.x\n"
    "mad r9, c9, r7.x, r9\n"
    "mov oC0, r9\n";

#undef SCREEN_THROUGH

constexpr uint32_t kPixelRegisters = 20;
constexpr uint32_t kMapStage = 2;
constexpr uint32_t kBufferStage = 3;

int g_references = 0;
bdShader* g_vertex = nullptr;
bdShader* g_pixel = nullptr;
FullScreenShapeProducer* g_shape = nullptr;

bdShader* Make(const char* text, bool vertex, const char* name)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, &errors);
    if (errors != nullptr) {
        if (hr != D3D_OK)
            bkMessage("ShadowLightShaders: %s does not assemble: %s\n", name,
                      static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
    }
    if (hr != D3D_OK || code == nullptr) {
        if (code != nullptr)
            code->Release();
        return nullptr;
    }
    const auto size = uint32_t(code->GetBufferSize());
    bdShader* shader = vertex ? bdCreateVertexShader(code->GetBufferPointer(), size, name, nullptr, 0)
                              : bdCreatePixelShader(code->GetBufferPointer(), size, name, nullptr, 0);
    code->Release();
    return shader;
}

void Drop()
{
    bdReleasePixelShaderResource(reinterpret_cast<bkResource*>(g_pixel));
    bdReleaseVertexShaderResource(reinterpret_cast<bkResource*>(g_vertex));
    g_pixel = nullptr;
    g_vertex = nullptr;
    FullScreenShapeProducer::Release(&g_shape);
}

SamplerDesc PointClamp()
{
    SamplerDesc d;
    SamplerDesc::Init(&d);
    d.addressing = 0x07;
    d.filter = 1;
    d.lodBias = 0.0f;
    return d;
}

} // namespace

bool ShadowScreenToWorld(const Matrix44& cameraViewProjection, Matrix44* out)
{
    Matrix44 inverse;
    bMatrixInverse(&inverse, cameraViewProjection);
    for (const auto& row : inverse.m)
        for (float v : row)
            if (!std::isfinite(v))
                return false;
    // (u, v, depth, 1) to clip: x = 2u - 1, y = 1 - 2v.
    Matrix44 screen{};
    screen.m[0][0] = 2.0f;
    screen.m[1][1] = -2.0f;
    screen.m[2][2] = 1.0f;
    screen.m[3][0] = -1.0f;
    screen.m[3][1] = 1.0f;
    screen.m[3][3] = 1.0f;
    bMatrixMultiply(out, inverse, screen);
    return true;
}

bool ShadowScreenToSlot(const Matrix44& cameraViewProjection, const Matrix44& lightViewProjection, float left,
                        float top, float side, Matrix44* out)
{
    Matrix44 toWorld;
    if (!ShadowScreenToWorld(cameraViewProjection, &toWorld))
        return false;
    // The light's clip square onto the slot: u = left + side (x + 1) / 2, v = top + side (1 - y) / 2.
    const float half = side * 0.5f;
    Matrix44 slot{};
    slot.m[0][0] = half;
    slot.m[1][1] = -half;
    slot.m[2][2] = 1.0f;
    slot.m[3][0] = left + half;
    slot.m[3][1] = top + half;
    slot.m[3][3] = 1.0f;
    Matrix44 toLight;
    bMatrixMultiply(&toLight, lightViewProjection, toWorld);
    bMatrixMultiply(out, slot, toLight);
    return true;
}

void SetShadowLightShading(ShadowLightPass* pass, const ShadowLightShape& shape)
{
    const float* a = shape.axis;
    const float length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const float unit = length > 0.0f ? 1.0f / length : 0.0f;
    for (int i = 0; i < 3; ++i)
        pass->axis[i] = a[i] * unit;
    pass->axis[3] = 0.0f;
    if (shape.directional) {
        // Light from everywhere along the axis: the way to it is the axis reversed, no
        // attenuation and no cone.
        for (int i = 0; i < 3; ++i)
            pass->light[i] = -pass->axis[i];
        pass->light[3] = 0.0f;
        pass->falloff[0] = 0.0f;
        pass->falloff[1] = -2.0f;
        pass->falloff[2] = 1.0f;
        return;
    }
    for (int i = 0; i < 3; ++i)
        pass->light[i] = shape.position[i];
    pass->light[3] = 1.0f;
    pass->falloff[0] = shape.attenuation;
    if (!shape.spot) {
        pass->falloff[1] = -2.0f;
        pass->falloff[2] = 1.0f;
        return;
    }
    // The cone's cosine rises from its edge to the inner angle's, as the lit built-in programs
    // ramp it; an inner angle no narrower than the cone is a hard edge.
    const float outer = std::cos(shape.coneAngle * 0.5f);
    const float inner = std::cos(shape.falloff * 0.5f);
    pass->falloff[1] = outer;
    pass->falloff[2] = outer >= inner ? kSpotFalloffLimit : 1.0f / (inner - outer);
}

namespace ShadowLightShaders {

bool Acquire()
{
    if (g_references == 0) {
        // Without a device there is nothing to make the programs on.
        if (bdGetDevice() == nullptr)
            return false;
        g_vertex = Make(kVertexText, true, "Shadow Light VS");
        g_pixel = g_vertex != nullptr ? Make(kPixelText, false, "Shadow Light PS") : nullptr;
        g_shape = g_pixel != nullptr ? FullScreenShapeProducer::Acquire(nullptr) : nullptr;
        if (g_vertex == nullptr || g_pixel == nullptr || g_shape == nullptr) {
            Drop();
            return false;
        }
    }
    ++g_references;
    return true;
}

void Release()
{
    if (g_references == 0)
        return;
    if (--g_references == 0)
        Drop();
}

int References()
{
    return g_references;
}

bdShader* Vertex()
{
    return g_vertex;
}

bdShader* Pixel()
{
    return g_pixel;
}

} // namespace ShadowLightShaders

bool RecordShadowLightPass(RenderContext* context, const ShadowLightPass& pass)
{
    if (context == nullptr || g_vertex == nullptr || g_pixel == nullptr || g_shape == nullptr ||
        g_shape->position1UVStreams == nullptr || g_shape->draw == nullptr)
        return false;
    float constants[kPixelRegisters][4] = {};
    // The shader takes dot products with the matrix's columns.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            constants[c][r] = pass.screenToSlot.m[r][c];
    constants[4][0] = pass.bias;
    std::memcpy(constants[5], pass.colour, sizeof pass.colour);
    constants[6][0] = pass.slotMin[0];
    constants[6][1] = pass.slotMin[1];
    constants[7][0] = pass.slotMax[0];
    constants[7][1] = pass.slotMax[1];
    constants[7][2] = 1.0f;
    std::memcpy(constants[9], pass.shadowColour, sizeof pass.shadowColour);
    if (pass.buffer != nullptr && pass.bufferChannel < 4)
        constants[10][pass.bufferChannel] = 1.0f;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            constants[11 + c][r] = pass.screenToWorld.m[r][c];
    std::memcpy(constants[15], pass.light, sizeof pass.light);
    std::memcpy(constants[16], pass.falloff, sizeof pass.falloff);
    std::memcpy(constants[17], pass.axis, sizeof pass.axis);
    constants[18][0] = pass.texel[0];
    constants[18][1] = pass.texel[1];
    std::memcpy(constants[19], pass.camera, sizeof pass.camera);
    const StateBlockConstants pixel{0, kPixelRegisters, &constants[0][0]};

    bdTexture* textures[2] = {pass.map, pass.buffer};
    const SamplerDesc samplers[2] = {PointClamp(), PointClamp()};
    alignas(8) uint8_t stageRecord[256];
    auto* stages = reinterpret_cast<RenderCommand*>(stageRecord);
    const uint32_t stageBytes = BuildStateBlock(textures, samplers, kMapStage, kBufferStage - kMapStage + 1, stages,
                                                sizeof stageRecord, 0, 0, 0);
    const RenderCommand* stageStates = stageBytes != 0 && stageBytes <= sizeof stageRecord ? stages : nullptr;
    const RenderStatePair states[7] = {{D3DCULL_NONE, kSlotCull},
                                       {D3DCMP_ALWAYS, kSlotDepthCompare},
                                       {FALSE, kSlotDepthWrite},
                                       {TRUE, kSlotAlphaBlend},
                                       {D3DBLEND_ONE, kSlotSourceBlend},
                                       {D3DBLEND_ONE, kSlotDestinationBlend},
                                       {pass.colourWrites, kSlotColourWrite}};

    RenderCommand* shaders = context->RecordFrameCommand(
        [&](RenderCommand* out, uint32_t room) { return WriteSetShadersCommand(g_vertex, g_pixel, out, room); });
    RenderCommand* block = context->RecordFrameCommand([&](RenderCommand* out, uint32_t room) {
        return WriteStateBlockCommand(stageStates, 0, nullptr, &pixel, states, 7, out, room);
    });
    if (shaders == nullptr || block == nullptr)
        return false;
    context->AddItem(shaders);
    context->AddItem(block);
    context->AddItem(g_shape->position1UVStreams);
    context->AddPostItem(g_shape->draw);
    return true;
}
