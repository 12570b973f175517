// GPU particle sets: creation and sizing, surface locks, the simulation pass over the whole
// state target, the per-frame copy of the state into the instance buffers, and the instanced
// draw of the shared quad.

#include "display/draw/gpu_particles.h"

#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/draw/draw_2d.h"
#include "display/materials/material.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_states.h"
#include "display/vertex/vertex_format.h"
#include "display/views/views.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

#include <d3d9.h>

#include <cstring>

namespace {

constexpr int kQuadVertices = 4;
constexpr int kQuadIndices = 6;
constexpr int kQuadVertexKind = 2;
constexpr uint32_t kQuadVertexFlags = kVertexBufferSingle | kVertexBufferDynamic;
constexpr uint32_t kQuadIndexFlags = kIndexBufferSingle | kIndexBufferDynamicWriteOnly;
constexpr uint32_t kStreamFlags = kVertexBufferSingle | kVertexBufferDynamic;
constexpr float kQuad[kQuadVertices][5] = {
    {0.5f, 0.5f, 0.0f, 1.0f, 1.0f},
    {0.5f, -0.5f, 0.0f, 1.0f, 0.0f},
    {-0.5f, -0.5f, 0.0f, 0.0f, 0.0f},
    {-0.5f, 0.5f, 0.0f, 0.0f, 1.0f},
};
constexpr uint16_t kQuadIndexList[kQuadIndices] = {0, 1, 2, 0, 2, 3};

constexpr int kStateColourBits = 64;
constexpr int kStateDepthBits = 0;
constexpr uint32_t kStateTargetFlags = kTargetOwnDepth | kTargetNoDepth;
constexpr char kTargetCategory[] = "GPU Particle Texture";
constexpr char kBufferCategory[] = "GPU Particle VB";
constexpr char kRecordCategory[] = "GPU Particles";

constexpr int kMinimumEdge = 8;
constexpr int kPassStages = 4;
constexpr int kWhite = 127;
// Filter kinds of the stage samplers: linear without mips, linear with linear mips.
constexpr int kFilterLinearNoMips = 2;
constexpr int kFilterLinearMips = 5;
// Engine state values.
constexpr int kAlphaTestOff = 1;
constexpr int kAlphaTestNotEqualZero = 7;
constexpr int kCompareAlwaysValue = 1;
constexpr int kCompareLessValue = 3;
// Stream frequency words of instancing.
constexpr UINT kIndexedData = D3DSTREAMSOURCE_INDEXEDDATA;
constexpr UINT kInstanceDataOne = D3DSTREAMSOURCE_INSTANCEDATA | 1u;
constexpr int kPassVertexShaderKind = 5;
constexpr int kDrawShaderKind = 16;

bdVertexBuffer* g_quad = nullptr;
bdIndexBuffer* g_quadIndices = nullptr;
int g_ready = 0;
int g_freeze = 0;
uint32_t g_sortMask = 0xF;

// Whether the default adapter can render into four-channel 16-bit float textures in the
// current display mode.
bool FloatTargetsOffered()
{
    const bdDisplayRecord& d = bdDisplay();
    if (d.d3d == nullptr || d.device == nullptr)
        return false;
    D3DDISPLAYMODE mode{};
    if (d.d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode) != D3D_OK)
        return false;
    return d.d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, d.deviceType, mode.Format, D3DUSAGE_RENDERTARGET,
                                    D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F) == D3D_OK;
}

AllocParams Params(const char* category)
{
    AllocParams params{};
    params.category = category;
    return params;
}

void ReleaseBuffer(bdVertexBuffer*& buffer)
{
    if (buffer != nullptr) {
        bdReleaseVertexBufferResource(&buffer->header);
        buffer = nullptr;
    }
}

void FilterPassStages(int kind)
{
    for (int stage = 0; stage < kPassStages; ++stage)
        bdSetTextureStageState(stage, kSamplerFilter, kind, 0);
}

void SetConstant(bdShader* shader, const char* name, float x, float y = 0.0f, float z = 0.0f, float w = 0.0f)
{
    bdShaderConstantHandle handle;
    bdFindShaderConstant(&handle, shader, name, HashName(name));
    bdSetShaderConstantValues(shader, handle, x, y, z, w);
}

void SetMatrixConstant(bdShader* shader, const char* name, const Matrix44& matrix)
{
    bdShaderConstantHandle handle;
    bdFindShaderConstant(&handle, shader, name, HashName(name));
    if (handle.storage != kStorageNone)
        bdSetShaderConstantMatrix(shader, &handle, matrix);
}

uint32_t InstanceCount(const bdGpuParticles* set)
{
    return set->Count < set->Capacity ? set->Count : set->Capacity;
}

} // namespace

void bdInitGpuParticles()
{
    if (g_ready != 0 || bdDevice() == nullptr)
        return;
    const AllocParams params = Params(kBufferCategory);
    if (bdCreateVertexBuffer(kGpuParticleQuadName, &g_quad, kQuadVertices, kQuadVertexKind, kQuadVertexFlags, &params,
                             0, 0) == 0)
        return;
    if (bdCreateIndexBuffer(kGpuParticleQuadName, &g_quadIndices, kQuadIndices, kQuadIndexFlags, &params) == 0) {
        ReleaseBuffer(g_quad);
        return;
    }
    bdFillVertexBuffer(g_quad, kQuad, sizeof kQuad);
    bdFillIndexBuffer(g_quadIndices, kQuadIndexList, sizeof kQuadIndexList);
    g_ready = 1;
}

void bdShutdownGpuParticles()
{
    if (g_ready == 0)
        return;
    ReleaseBuffer(g_quad);
    if (g_quadIndices != nullptr) {
        bdReleaseIndexBufferResource(&g_quadIndices->header);
        g_quadIndices = nullptr;
    }
    g_ready = 0;
}

int bdGpuParticlesReady()
{
    return g_ready;
}

bdVertexBuffer* bdGetGpuParticleQuad()
{
    return g_quad;
}

bdIndexBuffer* bdGetGpuParticleQuadIndices()
{
    return g_quadIndices;
}

uint32_t bdNextPowerOfTwo(uint32_t n)
{
    n -= 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

void bdGpuParticleSize(int count, int wide, uint16_t* width, uint16_t* height)
{
    const int n = count;
    int a = 8;
    if (n > 65536)
        a = 512;
    else if (n > 16384)
        a = 256;
    else if (n > 4096)
        a = 128;
    else if (n > 1024)
        a = 64;
    else if (n > 256)
        a = 32;
    else if (n > 64)
        a = 16;
    uint32_t b = uint16_t(n / a);
    uint32_t rowLength = uint32_t(a);
    if (rowLength < kMinimumEdge)
        rowLength = kMinimumEdge;
    if (b < kMinimumEdge)
        b = kMinimumEdge;
    rowLength = bdNextPowerOfTwo(rowLength);
    b = bdNextPowerOfTwo(b);
    *width = uint16_t(wide != 0 ? rowLength : b);
    *height = uint16_t(wide != 0 ? b : rowLength);
}

bdGpuParticles* bdCreateGpuParticles(int count, int wide)
{
    if (!FloatTargetsOffered())
        return nullptr;
    AllocParams params = Params(kRecordCategory);
    auto* set = static_cast<bdGpuParticles*>(
        bkAlloc(sizeof(bdGpuParticles), &params, kAllocKindObject, alignof(bdGpuParticles), __FILE__, __LINE__));
    if (set == nullptr)
        return nullptr;
    std::memset(set, 0, sizeof *set);
    set->Count = uint32_t(count < 0 ? 0 : count);
    bdGpuParticleSize(count, wide, &set->Width, &set->Height);
    set->Capacity = uint32_t(set->Width) * set->Height;

    const AllocParams targetParams = Params(kTargetCategory);
    for (bdRenderTarget*& target : set->StateTargets) {
        target = bdCreateRenderTarget(set->Width, set->Height, kStateColourBits, kStateDepthBits, kStateTargetFlags,
                                      kGpuParticleSurfaces, &targetParams);
        if (target == nullptr || target->width != set->Width || target->height != set->Height) {
            bdDestroyGpuParticles(set);
            return nullptr;
        }
    }
    const AllocParams bufferParams = Params(kBufferCategory);
    for (auto& pair : set->StreamBuffers) {
        bdCreateVertexBuffer(kGpuParticleStreamName0, &pair[0], set->Capacity, kGpuParticleVertexKind, kStreamFlags,
                             &bufferParams, 0, 0);
        bdCreateVertexBuffer(kGpuParticleStreamName1, &pair[1], set->Capacity, kGpuParticleVertexKind, kStreamFlags,
                             &bufferParams, 0, 0);
    }

    set->Current = 0;
    for (int i = 0; i < 4; ++i) {
        set->StartColour[i] = 1.0f;
        set->EndColour[i] = 1.0f;
    }
    set->RenderScale = 1.0f;
    set->MaxSizeOnScreen = 1000.0f;
    set->GroundFadeTop = -9000.0f;
    set->GroundFadeBottom = -10000.0f;
    set->MinCameraDistance = 1.0f;
    set->FramesX = 1;
    set->FramesY = 1;
    set->FadeVelocity = -1.0f;
    return set;
}

void bdDestroyGpuParticles(bdGpuParticles* set)
{
    if (set == nullptr)
        return;
    if (set->LockMask != 0)
        bdUnlockGpuParticleSurfaces(set, 0);
    for (bdRenderTarget*& target : set->StateTargets) {
        if (target != nullptr)
            bdDeleteRenderTarget(target);
        target = nullptr;
    }
    for (auto& pair : set->StreamBuffers) {
        ReleaseBuffer(pair[0]);
        ReleaseBuffer(pair[1]);
    }
    bkFree(set, 1);
}

void bdLockGpuParticleSurfaces(bdGpuParticles* set, void** out[8], int pitches[8])
{
    if (set == nullptr || out == nullptr)
        return;
    for (int i = 0; i < 2 * kGpuParticleSurfaces; ++i) {
        if (out[i] == nullptr)
            continue;
        const int targetIndex = i < kGpuParticleSurfaces ? set->Current : 1 - set->Current;
        bdRenderTarget* target = set->StateTargets[targetIndex];
        int width = 0, height = 0, pitch = 0, bits = 0, format = 0;
        *out[i] = target != nullptr ? bdLockRenderTargetSurface(target, &width, &height, &pitch, &bits, &format, 0,
                                                                i % kGpuParticleSurfaces)
                                    : nullptr;
        if (pitches != nullptr)
            pitches[i] = pitch;
        if (*out[i] != nullptr)
            set->LockMask |= 1u << i;
    }
}

void bdUnlockGpuParticleSurfaces(bdGpuParticles* set, int final)
{
    if (set == nullptr)
        return;
    for (int i = 0; i < 2 * kGpuParticleSurfaces; ++i) {
        if ((set->LockMask & (1u << i)) == 0)
            continue;
        const int targetIndex = i < kGpuParticleSurfaces ? set->Current : 1 - set->Current;
        bdUnlockRenderTargetSurface(set->StateTargets[targetIndex], final != 0 ? kTargetUnlockWriteBack : 0,
                                    i % kGpuParticleSurfaces);
    }
    set->LockMask &= ~kGpuLockAll;
}

void bdRunGpuParticlePass(bdGpuParticles* set, int restore, int releasePixelShader)
{
    if (set == nullptr)
        return;
    const int kept = bdGetRenderState(kRsClearAfterPresent);
    bdSetRenderState(kRsAlphaTest, kAlphaTestOff, 0);
    bdSetRenderState(kRsAlphaBlend, 0, 0);
    bdSetRenderTarget(set->StateTargets[1 - set->Current], 0, 0, 0, kWhite, 1.0f, 0, 0);

    bdSetRenderState(kRsClearAfterPresent, 0, 0);
    bdBeginFrame();
    bdSetRenderMode(kRenderMode2D, 0);
    bdSetRenderState(kRsLighting, 0, 0);
    bdSetRenderState(kRsDepthCompare, kCompareAlwaysValue, 0);
    FilterPassStages(kFilterLinearNoMips);
    bdResetObjectMatrix();

    bdRenderTarget* source = set->StateTargets[set->Current];
    for (int stage = 0; stage < kPassStages; ++stage)
        bdSetRenderTargetTexture(source, stage, uint32_t(stage));

    bdShader* passVertexShader = bdGetBuiltInVertexShader(kPassVertexShaderKind);
    if (passVertexShader != nullptr)
        bdSetVertexShaderRef(passVertexShader, 0, 0);
    // The quad's own half-pixel offset puts pixel centres on texel centres of the target.
    bdDrawQuad2D(bdKeepStageTexture(), 1.0f, 1.0f, 0.0f, kQuadKeepStates | kQuadZoomOne | kQuadNoOffset, kWhite,
                 kWhite, kWhite, kWhite, nullptr);
    if (passVertexShader != nullptr)
        bdSetVertexShaderRef(nullptr, 0, 0);
    if (releasePixelShader != 0)
        bdSetPixelShaderRef(nullptr, 0, 0);
    // The sources are unbound before the target they were drawn from can be written next.
    for (int stage = 0; stage < kPassStages; ++stage)
        bdSetTexture(stage, nullptr);

    if (g_freeze == 0)
        set->Current = uint8_t(1 - set->Current);
    bdSetRenderState(kRsClearAfterPresent, kept, 0);
    bdEndFrame();
    if (restore != 0)
        bdEndGpuParticlePasses(set);
}

void bdEndGpuParticlePasses(bdGpuParticles*)
{
    bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
    bdSetRenderState(kRsAlphaTest, kAlphaTestNotEqualZero, 0);
    bdSetRenderState(kRsDepthCompare, kCompareLessValue, 0);
    FilterPassStages(kFilterLinearMips);
}

void bdSetGpuParticlePassFreeze(int frozen)
{
    g_freeze = frozen != 0 ? 1 : 0;
}

int bdGetGpuParticlePassFreeze()
{
    return g_freeze;
}

void bdSetGpuParticleSortMask(uint32_t mask)
{
    g_sortMask = mask & 0xF;
}

uint32_t bdGetGpuParticleSortMask()
{
    return g_sortMask;
}

int bdSelectGpuParticleStreams(bdGpuParticles* set, bdVertexBuffer* out[4], int setIndex)
{
    const uint32_t index = setIndex < 0 ? bkGetFrameCounter() : uint32_t(setIndex);
    for (int i = 0; i < kGpuParticleSurfaces; ++i) {
        bdVertexBuffer* chosen = set != nullptr ? set->StreamBuffers[i][index & 1] : nullptr;
        out[i] = chosen != nullptr ? chosen : (set != nullptr ? set->StreamBuffers[i][0] : nullptr);
    }
    return out[0] != nullptr ? 1 : 0;
}

void bdCopyPitchedRows(void* packed, const void* surface, int rowBytes, int rows, int pitch)
{
    auto* to = static_cast<uint8_t*>(packed);
    const auto* from = static_cast<const uint8_t*>(surface);
    if (pitch == rowBytes) {
        std::memcpy(to, from, size_t(rowBytes) * size_t(rows));
        return;
    }
    for (int y = 0; y < rows; ++y)
        std::memcpy(to + size_t(y) * size_t(rowBytes), from + size_t(y) * size_t(pitch), size_t(rowBytes));
}

void bdCopyRowsToPitched(void* surface, const void* packed, int rowBytes, int rows, int pitch)
{
    auto* to = static_cast<uint8_t*>(surface);
    const auto* from = static_cast<const uint8_t*>(packed);
    if (pitch == rowBytes) {
        std::memcpy(to, from, size_t(rowBytes) * size_t(rows));
        return;
    }
    for (int y = 0; y < rows; ++y)
        std::memcpy(to + size_t(y) * size_t(pitch), from + size_t(y) * size_t(rowBytes), size_t(rowBytes));
}

int bdUploadGpuParticleStreams(bdGpuParticles* set, bdVertexBuffer* out[4], int setIndex)
{
    bdVertexBuffer* chosen[kGpuParticleSurfaces];
    bdVertexBuffer** buffers = out != nullptr ? out : chosen;
    if (bdSelectGpuParticleStreams(set, buffers, setIndex) == 0)
        return 0;
    void* surfaces[kGpuParticleSurfaces] = {};
    void** slots[2 * kGpuParticleSurfaces] = {&surfaces[0], &surfaces[1], &surfaces[2], &surfaces[3]};
    int pitches[2 * kGpuParticleSurfaces] = {};
    bdLockGpuParticleSurfaces(set, slots, pitches);
    uint32_t lockFlags = kVertexLockDiscard;
    const int rowBytes = int(set->Width) * kGpuParticleTexelBytes;
    for (int i = 0; i < kGpuParticleSurfaces; ++i) {
        if (buffers[i] == nullptr || surfaces[i] == nullptr)
            continue;
        uint32_t flags = lockFlags;
        if (setIndex == 0)
            flags |= kVertexLockCopy0;
        else if (setIndex == 1 && (buffers[i]->stateFlags & kBufferDoubled) != 0)
            flags |= kVertexLockCopy1;
        void* memory = bdVertexBufferLock(buffers[i], flags);
        if (memory == nullptr)
            continue;
        bdCopyPitchedRows(memory, surfaces[i], rowBytes, set->Height, pitches[i]);
        bdVertexBufferUnlock(buffers[i]);
    }
    bdUnlockGpuParticleSurfaces(set, 0);
    return 1;
}

void bdSetGpuParticleConstants(bdGpuParticles* set)
{
    if (set->Material != nullptr) {
        bdBeginMaterial(set->Material, nullptr, 0);
        bdBeginMaterialPassDefault(set->Material, 0, nullptr, 0);
    } else {
        if (bdGetPixelShaderLockCount() == 0)
            bdSetPixelShader(bdGetBuiltInPixelShader(kDrawShaderKind), 0);
        if (bdGetVertexShaderLockCount() == 0) {
            bdShader* vs = bdGetBuiltInVertexShader(kDrawShaderKind);
            bdSetVertexShader(vs, 0);
            SetMatrixConstant(vs, "cProject", bdGetCurrentProjection());
            SetMatrixConstant(vs, "cObjectToView", bdGetObjectView());
            bdShaderConstantHandle half;
            bdFindShaderConstant(&half, vs, "cHalfScreenWidth", HashName("cHalfScreenWidth"));
            if (half.storage != kStorageNone)
                bdSetShaderConstantFloat(vs, &half, float(bdDisplay().halfWidth));
        }
    }
    bdShader* vs = bdGetBuiltInVertexShader(kDrawShaderKind);
    SetConstant(vs, "cStartColour", set->StartColour[0], set->StartColour[1], set->StartColour[2],
                set->StartColour[3]);
    SetConstant(vs, "cEndColour", set->EndColour[0], set->EndColour[1], set->EndColour[2], set->EndColour[3]);
    SetConstant(vs, "cParticleFadeIn", set->FadeIn);
    SetConstant(vs, "cParticleFadeOut", set->FadeOut);
    SetConstant(vs, "cSizeDelta", set->SizeDelta);
    SetConstant(vs, "cRenderScale", set->RenderScale);
    SetConstant(vs, "cMaxSizeOnScreen", set->MaxSizeOnScreen);
    SetConstant(vs, "cMinCameraDistance", set->MinCameraDistance);
    SetConstant(vs, "cFadeVelocity", set->FadeVelocity);
    SetConstant(vs, "cLODDistances", set->LodDistances[0], set->LodDistances[1], set->LodDistances[2],
                set->LodDistances[3]);
    const float framesX = float(set->FramesX);
    const float framesY = float(set->FramesY);
    SetConstant(vs, "cTextureFramesParams", framesX, framesY, 1.0f / framesX, 1.0f / framesY);
    bdShader* ps = bdGetBuiltInPixelShader(kDrawShaderKind);
    const float range = set->GroundFadeTop - set->GroundFadeBottom;
    SetConstant(ps, "cGroundFadeParams", set->GroundFadeTop, set->GroundFadeBottom, range, 1.0f / range);
}

void bdBindGpuParticleStreams(bdGpuParticles* set, bdVertexBuffer* buffers[4])
{
    IDirect3DDevice9* device = bdDevice();
    for (int i = 0; i < kGpuParticleSurfaces; ++i)
        bdSetStreamSource(i + 1, buffers[i], 0, buffers[i] != nullptr ? buffers[i]->stride : 0);
    if (device == nullptr)
        return;
    device->SetStreamSourceFreq(0, kIndexedData | InstanceCount(set));
    for (UINT stream = 1; stream <= UINT(kGpuParticleSurfaces); ++stream)
        device->SetStreamSourceFreq(stream, kInstanceDataOne);
}

void bdDrawGpuParticleQuads(bdGpuParticles* set, bdVertexBuffer*[4])
{
    if (g_quad == nullptr || g_quadIndices == nullptr || InstanceCount(set) == 0)
        return;
    // The quad is drawn through kind 14's format, which describes its stream and the four
    // instance streams together; no shader is bound here.
    bdVertexFormat* format = bdGetVertexFormatForKind(kGpuParticleVertexKind);
    if (format == nullptr)
        return;
    bdSetStreamSource(0, g_quad, 0, g_quad->stride);
    bdSetIndexBuffer(g_quadIndices);
    bdSetVertexFormat(format, 0);
    bdCommitCurrentShaderConstants(nullptr);
    if (IDirect3DDevice9* device = bdDevice())
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kQuadVertices, 0, kQuadIndices / 3);
}

void bdUnbindGpuParticleStreams(bdGpuParticles*, bdVertexBuffer*[4])
{
    bdSetIndexBuffer(nullptr);
    if (IDirect3DDevice9* device = bdDevice()) {
        for (UINT stream = 0; stream <= UINT(kGpuParticleSurfaces); ++stream)
            device->SetStreamSourceFreq(stream, 1);
    }
    for (int stream = 1; stream <= kGpuParticleSurfaces; ++stream)
        bdSetStreamSource(stream, nullptr, 0, 0);
}

void bdEndGpuParticleMaterial(bdGpuParticles* set, bdVertexBuffer*[4])
{
    if (set->Material == nullptr)
        return;
    bdEndMaterialPass(nullptr, set->Material, 0);
    bdEndMaterial(set->Material, nullptr, 1, 0);
}

void bdRenderGpuParticles(bdGpuParticles* set)
{
    if (set == nullptr)
        return;
    bdVertexBuffer* buffers[kGpuParticleSurfaces] = {};
    if (bdUploadGpuParticleStreams(set, buffers, -1) == 0)
        return;
    bdSetGpuParticleConstants(set);
    bdBindGpuParticleStreams(set, buffers);
    bdDrawGpuParticleQuads(set, buffers);
    bdUnbindGpuParticleStreams(set, buffers);
    bdEndGpuParticleMaterial(set, buffers);
}
