#include "engine/animation/stencil_shadows.h"

#include "display/device/device_lights.h"
#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_states.h"
#include "display/vertex/vertex_format.h"
#include "display/views/views.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_draw.h"
#include "engine/animation/actor_mesh_draw.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "engine/animation/node_mesh_draw.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>

namespace {

// Engine stencil operations and compare indices beyond those render_states.h names.
constexpr int kStencilKeep = 0;
constexpr int kStencilIncrement = 6;
constexpr int kStencilDecrement = 7;
constexpr int kCompareNotEqual = 7;
constexpr int kStencilOff = 0;
constexpr int kStencilOneSided = 1;
constexpr int kStencilTwoSided = 2;
constexpr int kStencilMaskAll = 255;
constexpr int kDepthCompareVolumes = 4;
constexpr int kCullNone = 0;
constexpr int kCullCounterClockwise = 1;
constexpr int kCullClockwise = 2;
constexpr int kBlendAlpha = 0;
constexpr int kVertexKindQuad = 0;
constexpr int kDrawKindTriangleList = 3;
// Draw kinds of the volumes (the depth-only pairs of skinned and rigid casters).
constexpr int kVolumeDrawKindSkinned = 33;
constexpr int kVolumeDrawKindRigid = 32;

// Shadow batches of skinned parts: bone count, start index, index count, a word, bone indices.
constexpr size_t kShadowBatchBoneCount = 0;
constexpr size_t kShadowBatchStart = 4;
constexpr size_t kShadowBatchIndexCount = 8;
constexpr size_t kShadowBatchBones = 16;
constexpr uint32_t kShadowBatchMaxBones = 60;

constexpr int kChannelFull = 127;
constexpr int kColourTableLast = kColourTableSize - 1;

// What the steps have done in this pass, so that each undoes exactly that.
struct PassState {
    bool begun = false;     // cull and depth-write pushed and locked, stencil counting
    bool prepared = false;  // colour-write and depth-compare pushed and locked
};
PassState g_pass;

float g_extrusion[2] = {kDefaultShadowExtrusionX, kDefaultShadowExtrusionY};
int g_shadowColour[3] = {0, 0, 0};

bdPresentHook g_previousPresentHook = nullptr;
bool g_presentHookInstalled = false;

int Clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

void PushLocked(int state, int value)
{
    bdPushRenderState(state, value, 0);
    bdLockRenderState(state);
}

void UnlockAndSet(int state, int value)
{
    bdUnlockRenderState(state);
    bdSetRenderState(state, value, 0);
}

// Culling stays locked for the pass at counter-clockwise; each volume pass needs its own.
void SetVolumeCulling(int value)
{
    bdUnlockRenderState(kRsCullMode);
    bdSetRenderState(kRsCullMode, value, 0);
    bdLockRenderState(kRsCullMode);
}

// The volume's indices inside the index buffer: a range past its end draws nothing.
int DrawVolumeTriangles(bdIndexBuffer* indices, uint32_t start, uint32_t count, bdVertexBuffer* vertices)
{
    return bDrawIndexedChecked(kDrawKindTriangleList, indices, start, count, vertices);
}

int ShaderKind(int32_t lightKind, bool skinned)
{
    switch (lightKind) {
    case kDeviceLightDirectional:
        return skinned ? kShadowShaderActorDirectional : kShadowShaderRigidDirectional;
    case kDeviceLightPoint:
        return skinned ? kShadowShaderActorPoint : kShadowShaderRigidPoint;
    case kDeviceLightSpot:
        return skinned ? kShadowShaderActorSpot : kShadowShaderRigidSpot;
    default:
        return -1;
    }
}

void SetConstant(bdShader* shader, const char* name, const float* vector)
{
    bdShaderConstantHandle handle{};
    bdFindShaderConstant(&handle, shader, name, HashName(name));
    if (handle.storage != kStorageNone)
        bdSetShaderConstantVector(shader, &handle, vector);
}

// Binds the volume's shaders and format and sets its constants; false when the light has no
// volume shaders.
bool BeginVolume(int32_t lightKind, bool skinned, const Vector4& lightVector, const Matrix44& world,
                 bdShader** vertexShader)
{
    const int kind = ShaderKind(lightKind, skinned);
    bdShader* vs = kind >= 0 ? bdGetBuiltInVertexShader(kind) : nullptr;
    bdShader* ps = kind >= 0 ? bdGetBuiltInPixelShader(kind) : nullptr;
    if (vs == nullptr || ps == nullptr)
        return false;
    bdSetVertexShaderRef(vs, 0, 1);
    bdSetPixelShaderRef(ps, 0, 1);
    bdSetDrawShadersForKind(skinned ? kVolumeDrawKindSkinned : kVolumeDrawKindRigid, 0);
    bdSetVertexFormatForKind(skinned ? kShadowFormatSkinned : kShadowFormatRigid, 0);
    bdSetRenderMode(kRenderMode3D, 0);
    bdSetObjectMatrix(world);
    bdShaderConstantHandle proj{};
    static const uint32_t kProjHash = HashName("cProj");
    bdFindShaderConstant(&proj, vs, "cProj", kProjHash);
    if (proj.storage != kStorageNone)
        bdSetShaderConstantMatrix(vs, &proj, bdGetViewProjection());
    const float light[4] = {lightVector.x, lightVector.y, lightVector.z, lightVector.w};
    SetConstant(vs, "cLightData", light);
    const float extrude[4] = {g_extrusion[0], g_extrusion[1], 0.0f, 0.0f};
    SetConstant(vs, "cExtrude", extrude);
    *vertexShader = vs;
    return true;
}

void BindVolumeBuffers(const ActorShadowVolume& volume)
{
    bdSetVertexBuffer(volume.vertexBuffer);
    bdSetIndexBuffer(volume.indexBuffer);
}

void EndVolume()
{
    bdSetVertexShaderRef(nullptr, 0, 1);
    bdSetPixelShaderRef(nullptr, 0, 1);
    // The volume's pair must not stay current for whatever draws next.
    bdSetDrawShadersForKind(kShaderKindNone, 0);
    bdSetVertexBuffer(nullptr);
    bdSetIndexBuffer(nullptr);
}

// A batch naming a bone the actor lacks would read past its palette: such a batch is not drawn.
bool BonesInPalette(const Actor* actor, const uint8_t* bones, uint32_t count)
{
    const uint32_t palette = actor->data != nullptr ? actor->data->paletteCount : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (bones[i] >= palette)
            return false;
    return true;
}

void EndPassLeftOpenAtPresent()
{
    if (bStencilShadowsOn()) {
        bkMessage("bEndStencilShadowPass: the stencil-shadow pass is still on at present; ending it\n");
        bEndStencilShadows();
    }
    if (g_previousPresentHook != nullptr)
        g_previousPresentHook();
}

int SetupStep()
{
    return bBeginStencilShadowPass();
}

void DarkenStep(int alpha)
{
    bDarkenShadowedPixels(alpha);
}

} // namespace

int bBeginStencilShadowPass()
{
    if (g_pass.begun)
        return 1;
    if (bdGetDevice() == nullptr || bdGetStencilBits() <= 0)
        return 0;
    bdClear(0, 0, 0, 0, 1.0f, kShadowStencilClear, kClearStencil);
    PushLocked(kRsCullMode, kCullCounterClockwise);
    PushLocked(kRsDepthWrite, 0);
    bdSetRenderState(kRsStencilMode, kStencilOneSided, 0);
    bdSetRenderState(kRsStencilFail, kStencilKeep, 0);
    bdSetRenderState(kRsStencilDepthFail, kStencilKeep, 0);
    bdSetRenderState(kRsStencilPass, kStencilKeep, 0);
    bdSetRenderState(kRsStencilCompare, kCompareAlways, 0);
    bdSetRenderState(kRsStencilReadMask, kStencilMaskAll, 0);
    bdSetRenderState(kRsStencilWriteMask, kStencilMaskAll, 0);
    bdSetRenderState(kRsStencilReference, 0, 0);
    g_pass.begun = true;
    return 1;
}

void bPrepareShadowVolumes()
{
    if (!g_pass.begun || g_pass.prepared)
        return;
    PushLocked(kRsColourWrite, 0);
    PushLocked(kRsDepthCompare, kDepthCompareVolumes);
    bdSetTexture(0, nullptr);
    g_pass.prepared = true;
}

uint32_t bShadowQuadColour(int alpha)
{
    const bdDisplayRecord& d = bdDisplay();
    auto entry = [](int v) { return Clamp(v, 0, kColourTableLast); };
    return d.alphaTable[entry(alpha)] | d.redTable[entry(g_shadowColour[0])] | d.greenTable[entry(g_shadowColour[1])] |
           d.blueTable[entry(g_shadowColour[2])];
}

int bDarkenShadowedPixels(int alpha)
{
    if (!g_pass.begun)
        return 0;
    bdResetObjectMatrix();
    if (g_pass.prepared) {
        UnlockAndSet(kRsColourWrite, kColourWriteAll);
        UnlockAndSet(kRsDepthCompare, kCompareAlways);
        g_pass.prepared = false;
    } else {
        bdPushRenderState(kRsColourWrite, kColourWriteAll, 0);
        bdPushRenderState(kRsDepthCompare, kCompareAlways, 0);
    }
    bdPushRenderMode(kRenderMode2D, 0);
    bdPushRenderState(kRsLighting, 0, 0);
    bdPushRenderState(kRsAlphaBlend, 1, 0);
    bdPushRenderState(kRsBlendMode, kBlendAlpha, 0);
    bdSetRenderState(kRsStencilCompare, kCompareNotEqual, 0);
    bdSetRenderState(kRsStencilReference, kShadowStencilClear, 0);
    bdSetRenderState(kRsStencilPass, kStencilKeep, 0);

    struct QuadVertex {
        float x, y, z;
        uint32_t unused[3];
        uint32_t colour;
        float u, v;
    };
    static_assert(sizeof(QuadVertex) == 36, "the quad's vertices are kind 0's 36 bytes");
    const bdDisplayRecord& d = bdDisplay();
    const float w = float(d.width) * 0.5f;
    const float h = float(d.height) * 0.5f;
    const uint32_t colour = bShadowQuadColour(alpha);
    const QuadVertex quad[4] = {{-w, -h, kShadowQuadDepth, {0, 0, 0}, colour, 0.0f, 0.0f},
                                {-w, h, kShadowQuadDepth, {0, 0, 0}, colour, 0.0f, 1.0f},
                                {w, h, kShadowQuadDepth, {0, 0, 0}, colour, 1.0f, 1.0f},
                                {w, -h, kShadowQuadDepth, {0, 0, 0}, colour, 1.0f, 0.0f}};
    bdSetTexture(0, nullptr);
    bdDrawPrimitive(kPrimitiveQuadFans, quad, 4, kVertexKindQuad);

    bdPopRenderState(kRsColourWrite);
    bdPopRenderState(kRsDepthCompare);
    bdPopRenderState(kRsLighting);
    bdPopRenderState(kRsBlendMode);
    bdPopRenderState(kRsAlphaBlend);
    bdPopRenderMode();
    return 1;
}

void bEndStencilShadowPass()
{
    if (!g_pass.begun)
        return;
    if (g_pass.prepared) {
        bdUnlockRenderState(kRsColourWrite);
        bdPopRenderState(kRsColourWrite);
        bdUnlockRenderState(kRsDepthCompare);
        bdPopRenderState(kRsDepthCompare);
        g_pass.prepared = false;
    }
    bdSetRenderState(kRsStencilMode, kStencilOff, 0);
    bdSetRenderState(kRsStencilFail, kStencilKeep, 0);
    for (int state : {kRsCullMode, kRsDepthWrite}) {
        bdUnlockRenderState(state);
        bdInvalidateRenderState(state);
        bdPopRenderState(state);
    }
    g_pass.begun = false;
}

int bStencilShadowPassBegun()
{
    return g_pass.begun ? 1 : 0;
}

void bSetShadowExtrusionX(float value)
{
    g_extrusion[0] = value;
}

void bSetShadowExtrusionY(float value)
{
    g_extrusion[1] = value;
}

void bGetShadowExtrusion(float out[2])
{
    out[0] = g_extrusion[0];
    out[1] = g_extrusion[1];
}

void bSetShadowColour(int red, int green, int blue)
{
    g_shadowColour[0] = Clamp(red, 0, kChannelFull);
    g_shadowColour[1] = Clamp(green, 0, kChannelFull);
    g_shadowColour[2] = Clamp(blue, 0, kChannelFull);
}

void bGetShadowColour(int* red, int* green, int* blue)
{
    *red = g_shadowColour[0];
    *green = g_shadowColour[1];
    *blue = g_shadowColour[2];
}

const DeviceLight* bShadowLightVector(Vector4* out)
{
    const DeviceLight* light = bGetShadowLight();
    if (light == nullptr)
        light = bFirstEnabledLight();
    if (light == nullptr)
        return nullptr;
    Vector4 v{};
    switch (light->kind) {
    case kDeviceLightDirectional:
        // The light shines along -A: the vector towards it is A, kept normalised in B.
        v = light->vectorB;
        v.w = 0.0f;
        break;
    case kDeviceLightPoint:
        v = light->vectorA;
        break;
    case kDeviceLightSpot:
        v = light->vectorC;
        break;
    default:
        return nullptr;
    }
    *out = v;
    return light;
}

int bDrawActorShadowVolume(Actor* actor, ActorDrawRequest*)
{
    if (!g_pass.begun || actor == nullptr || actor->data == nullptr)
        return 0;
    const ActorSoftSkin* skin = actor->data->softSkin;
    if (skin == nullptr || skin->levelCount == 0 || skin->levels == nullptr || skin->levels[0] == nullptr)
        return 0;
    const ActorShadowVolume& volume = skin->levels[0]->shadow;
    if (volume.bytes == nullptr || volume.vertexBuffer == nullptr || volume.indexBuffer == nullptr)
        return 0;
    Vector4 lightVector{};
    const DeviceLight* light = bShadowLightVector(&lightVector);
    bdShader* vs = nullptr;
    if (light == nullptr || !BeginVolume(light->kind, true, lightVector, actor->world, &vs))
        return 0;
    BindVolumeBuffers(volume);
    const bool uploadBones = (actor->data->flags & kDrawDataBonesOnce) == 0;
    for (uint32_t b = 0; b < volume.batchCount; ++b) {
        const uint8_t* batch = volume.batches + size_t(b) * kShadowBatchSize;
        const uint32_t bones = std::min(bkReadU32(batch, kShadowBatchBoneCount), kShadowBatchMaxBones);
        const uint32_t start = bkReadU32(batch, kShadowBatchStart);
        const uint32_t count = bkReadU32(batch, kShadowBatchIndexCount);
        if (uploadBones) {
            if (actor->palette == nullptr || !BonesInPalette(actor, batch + kShadowBatchBones, bones))
                continue;
            bUploadPaletteEntries(vs, actor->palette, int(bones), batch + kShadowBatchBones, 0);
        }
        // Faces turned one way count up, the others down: what is left marks the shadow.
        bdSetRenderState(kRsStencilPass, kStencilIncrement, 0);
        SetVolumeCulling(kCullClockwise);
        DrawVolumeTriangles(volume.indexBuffer, start, count, volume.vertexBuffer);
        bdSetRenderState(kRsStencilPass, kStencilDecrement, 0);
        SetVolumeCulling(kCullCounterClockwise);
        DrawVolumeTriangles(volume.indexBuffer, start, count, volume.vertexBuffer);
    }
    EndVolume();
    return 1;
}

int bDrawNodeMeshShadowVolume(ActorMeshPart* part, Actor* actor, ActorNode*, ActorDrawRequest*)
{
    if (!g_pass.begun || part == nullptr)
        return 0;
    const ActorShadowVolume& volume = part->shadow;
    if (volume.vertexBuffer == nullptr || volume.indexBuffer == nullptr || volume.indexCount == 0)
        return 0;
    Vector4 lightVector{};
    const DeviceLight* light = bShadowLightVector(&lightVector);
    bdShader* vs = nullptr;
    const Matrix44 world = actor != nullptr ? actor->world : bdGetObjectMatrix();
    if (light == nullptr || !BeginVolume(light->kind, false, lightVector, world, &vs))
        return 0;
    BindVolumeBuffers(volume);
    // Both faces in one draw: the front count up, the back down.
    SetVolumeCulling(kCullNone);
    bdSetRenderState(kRsStencilMode, kStencilTwoSided, 0);
    bdSetRenderState(kRsStencilPass, kStencilIncrement, 0);
    bdSetRenderState(kRsBackStencilCompare, kCompareAlways, 0);
    bdSetRenderState(kRsBackStencilFail, kStencilKeep, 0);
    bdSetRenderState(kRsBackStencilDepthFail, kStencilKeep, 0);
    bdSetRenderState(kRsBackStencilPass, kStencilDecrement, 0);
    DrawVolumeTriangles(volume.indexBuffer, 0, volume.indexCount, volume.vertexBuffer);
    bdSetRenderState(kRsStencilMode, kStencilOneSided, 0);
    SetVolumeCulling(kCullCounterClockwise);
    EndVolume();
    return 1;
}

void bResetStencilShadowState()
{
    if (bStencilShadowsOn())
        bEndStencilShadows();
    bEndStencilShadowPass();
    bSetShadowColour(0, 0, 0);
    bSetShadowExtrusionX(kDefaultShadowExtrusionX);
    bSetShadowExtrusionY(kDefaultShadowExtrusionY);
}

int bInstallStencilShadowSteps()
{
    ActorDrawServices services = bSetActorDrawServices(nullptr);
    services.setupStencilPass = SetupStep;
    services.setupShadowVolumes = bPrepareShadowVolumes;
    services.darkenShadows = DarkenStep;
    services.restoreStencilPass = bEndStencilShadowPass;
    bSetActorDrawServices(&services);
    ActorMeshDrawHooks hooks = bActorMeshDrawHooks();
    hooks.drawActorShadowVolume = bDrawActorShadowVolume;
    hooks.drawNodeMeshShadowVolume = bDrawNodeMeshShadowVolume;
    bSetActorMeshDrawHooks(&hooks);
    if (g_presentHookInstalled)
        return 0;
    g_previousPresentHook = bdSetPresentHook(EndPassLeftOpenAtPresent);
    g_presentHookInstalled = true;
    return 1;
}

void bRemoveStencilShadowSteps()
{
    if (bStencilShadowsOn())
        bEndStencilShadows();
    ActorDrawServices services = bSetActorDrawServices(nullptr);
    const ActorDrawServices defaults = bSetActorDrawServices(&services);
    services.setupStencilPass = defaults.setupStencilPass;
    services.setupShadowVolumes = defaults.setupShadowVolumes;
    services.darkenShadows = defaults.darkenShadows;
    services.restoreStencilPass = defaults.restoreStencilPass;
    bSetActorDrawServices(&services);
    // The defaults are what a null set leaves; the other hooks stay as they are.
    ActorMeshDrawHooks hooks = bSetActorMeshDrawHooks(nullptr);
    const ActorMeshDrawHooks plain = bActorMeshDrawHooks();
    hooks.drawActorShadowVolume = plain.drawActorShadowVolume;
    hooks.drawNodeMeshShadowVolume = plain.drawNodeMeshShadowVolume;
    bSetActorMeshDrawHooks(&hooks);
    if (g_presentHookInstalled) {
        bdSetPresentHook(g_previousPresentHook);
        g_previousPresentHook = nullptr;
        g_presentHookInstalled = false;
    }
}
