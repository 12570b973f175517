// The 20 texture stages: what each holds, the four stage-bind handlers that differ only in
// stage 0's fixed-function operations, the cache of sampler parameters with its push and pop
// stacks, the white texture that stands for "no texture", the default device states, and the
// unbinding of every stage, the streams and the shaders.

#include "display/device/device_seam.h"
#include "display/device/display_record.h"
#include "display/resources/buffers.h"
#include "display/resources/device_bindings.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"

#include <d3d9.h>

#include <cstring>

namespace {

constexpr int kVertexSamplerOffset = D3DVERTEXTEXTURESAMPLER0 - kPixelTextureStages;
constexpr char kWhiteName[] = "_whitetexture";
constexpr int kWhiteSize = 16;
constexpr int kWhiteLevels = 5;
constexpr uint8_t kWhiteByte = 255;
constexpr int kDefaultFilter = 2;

// Stage 0 texture operations of the handlers.
constexpr DWORD kOpSelectArg2 = D3DTOP_SELECTARG2;
constexpr DWORD kOpModulate = D3DTOP_MODULATE;
constexpr DWORD kOpModulate2x = D3DTOP_MODULATE2X;

struct Handler {
    DWORD onFill;     // 0: nothing
    DWORD onEmpty;    // 0: nothing
    DWORD atSelectEmpty;
    DWORD atSelectHolding;
};
constexpr Handler kHandlers[4] = {{0, 0, kOpModulate, kOpSelectArg2},
                                  {kOpModulate, kOpSelectArg2, kOpModulate, kOpModulate},
                                  {kOpModulate2x, kOpModulate, kOpModulate, kOpSelectArg2},
                                  {kOpModulate2x, kOpSelectArg2, kOpModulate, kOpModulate2x}};

// Filter kinds: magnification, minification and mip filters.
constexpr D3DTEXTUREFILTERTYPE kFilters[7][3] = {
    {D3DTEXF_NONE, D3DTEXF_NONE, D3DTEXF_NONE},       {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},   {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},  {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
    {D3DTEXF_NONE, D3DTEXF_NONE, D3DTEXF_NONE}};
constexpr int kFilterAnisotropic = 6;

struct Parameter {
    int32_t value;
    int32_t extra;
    int32_t lock;
    int32_t invalid;
    int32_t depth;
    int32_t saved[kSamplerStackLevels][2];
};

struct Stage {
    bdTexture* texture;
    uint32_t memo;
    Parameter parameters[kSamplerParameters];
};

Stage g_stages[kTextureStages];
bdTexture* g_white = nullptr;
int g_handler = 0;
int g_modulate2x = 0;
int g_defaultAnisotropy = 1;
bdTexture* const kMarker = reinterpret_cast<bdTexture*>(uintptr_t(1));

DWORD Sampler(int stage)
{
    return stage < kPixelTextureStages ? DWORD(stage) : DWORD(stage + kVertexSamplerOffset);
}

bool StageEnabled(int stage)
{
    return bdIsTextureStageEnabled(stage) != 0;
}

void SetStage0ColourOp(DWORD op)
{
    if (op == 0)
        return;
    if (IDirect3DDevice9* device = bdDevice())
        device->SetTextureStageState(0, D3DTSS_COLOROP, op);
}

IDirect3DBaseTexture9* WhiteDevice()
{
    return g_white != nullptr ? g_white->current : nullptr;
}

int Bind(int stage, bdTexture* texture, bool force)
{
    IDirect3DDevice9* device = bdDevice();
    const Handler& handler = kHandlers[g_handler];
    Stage& s = g_stages[stage];
    bdTexture* bound = s.texture;
    bdTexture* comparison = bound;
    if (force)
        comparison = texture != nullptr ? nullptr : (bound != nullptr ? bound : kMarker);
    if (texture != nullptr && texture->current != nullptr) {
        if (bound != nullptr && bound->unbindCallback != nullptr)
            bound->unbindCallback(bound, stage, bound->unbindUser);
        if (stage == 0 && bound == nullptr)
            SetStage0ColourOp(handler.onFill);
        s.texture = texture;
        const int result = texture->bindCallback != nullptr ? texture->bindCallback(texture, stage, texture->bindUser)
                                                            : 1;
        if (result != 0 && (texture != comparison || texture->changed != 0)) {
            if (device != nullptr)
                bdGetDeviceSeam().setTexture(device, Sampler(stage), texture->current);
            texture->changed = 0;
        }
        return 1;
    }
    if (comparison != nullptr) {
        if (device != nullptr)
            bdGetDeviceSeam().setTexture(device, Sampler(stage), WhiteDevice());
        if (stage == 0)
            SetStage0ColourOp(handler.onEmpty);
        if (bound != nullptr && bound->unbindCallback != nullptr)
            bound->unbindCallback(bound, stage, bound->unbindUser);
    }
    s.texture = nullptr;
    return 1;
}

bool ValidStage(int stage)
{
    return stage >= 0 && stage < kTextureStages;
}

bool ValidParameter(int stage, int parameter)
{
    return ValidStage(stage) && parameter >= 0 && parameter < kSamplerParameters;
}

void ApplySampler(int stage, int parameter, int value, int extra)
{
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return;
    const DWORD sampler = Sampler(stage);
    const bdDeviceSeam& seam = bdGetDeviceSeam();
    switch (parameter) {
    case kSamplerFilter: {
        const int kind = value >= 0 && value <= kFilterAnisotropic ? value : 0;
        seam.setSamplerState(device, sampler, D3DSAMP_MAGFILTER, kFilters[kind][0]);
        seam.setSamplerState(device, sampler, D3DSAMP_MINFILTER, kFilters[kind][1]);
        seam.setSamplerState(device, sampler, D3DSAMP_MIPFILTER, kFilters[kind][2]);
        break;
    }
    case kSamplerAddress: {
        auto mode = [](int clampBit, int borderBit) {
            if (clampBit != 0 && borderBit == 0)
                return D3DTADDRESS_CLAMP;
            if (borderBit != 0 && clampBit == 0)
                return D3DTADDRESS_BORDER;
            return D3DTADDRESS_WRAP;
        };
        const D3DTEXTUREADDRESS u = mode(value & 0x1, value & 0x8);
        const D3DTEXTUREADDRESS v = mode(value & 0x2, value & 0x10);
        seam.setSamplerState(device, sampler, D3DSAMP_ADDRESSU, u);
        seam.setSamplerState(device, sampler, D3DSAMP_ADDRESSV, v);
        if (u == D3DTADDRESS_BORDER || v == D3DTADDRESS_BORDER) {
            const uint32_t rgba = uint32_t(extra);
            const uint32_t argb = (rgba >> 8) | (rgba << 24);
            seam.setSamplerState(device, sampler, D3DSAMP_BORDERCOLOR, argb);
        }
        break;
    }
    default:
        seam.setSamplerState(device, sampler, D3DSAMP_MIPMAPLODBIAS, DWORD(value));
        break;
    }
}

} // namespace

int bdSetTexture(int stage, bdTexture* texture)
{
    if (!ValidStage(stage) || !StageEnabled(stage))
        return 0;
    if (texture != nullptr)
        texture = texture->alias != nullptr ? texture->alias : texture;
    if (texture != g_stages[stage].texture)
        return Bind(stage, texture, false);
    if (texture != nullptr && texture->bindCallback != nullptr)
        texture->bindCallback(texture, stage, texture->bindUser);
    return 1;
}

void bdSetTextureList(bdTexture** list, int firstStage, int count, int bank)
{
    if (list == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        const int stage = firstStage + i;
        if (!ValidStage(stage) || !StageEnabled(stage) || list[i] == kMarker)
            continue;
        const int handlerStage = bank == 1 ? stage + kPixelTextureStages : stage;
        if (!ValidStage(handlerStage))
            continue;
        bdTexture* texture = list[i] != nullptr && list[i]->alias != nullptr ? list[i]->alias : list[i];
        if (texture != g_stages[handlerStage].texture)
            Bind(handlerStage, texture, false);
        else if (texture != nullptr && texture->bindCallback != nullptr)
            texture->bindCallback(texture, handlerStage, texture->bindUser);
        list[i] = kMarker;
    }
}

int bdRebindTexture(int stage, bdTexture* texture)
{
    if (!ValidStage(stage) || !StageEnabled(stage))
        return 0;
    return Bind(stage, texture, true);
}

void bdSelectStageBindHandler()
{
    g_handler = 2 * g_modulate2x + (bdGetRenderState(kRsStageBindMode) != 0 ? 1 : 0);
    const Handler& handler = kHandlers[g_handler];
    SetStage0ColourOp(g_stages[0].texture != nullptr ? handler.atSelectHolding : handler.atSelectEmpty);
}

bdTexture* bdGetStageTexture(int stage)
{
    return ValidStage(stage) ? g_stages[stage].texture : nullptr;
}

void bdRecordStageTexture(int stage, bdTexture* texture)
{
    if (ValidStage(stage))
        g_stages[stage].texture = texture;
}

void bdUnbindTextureEverywhere(const bdTexture* texture)
{
    if (texture == nullptr)
        return;
    IDirect3DDevice9* device = bdDevice();
    for (int stage = 0; stage < kTextureStages; ++stage) {
        if (g_stages[stage].texture != texture)
            continue;
        g_stages[stage].texture = nullptr;
        if (device != nullptr)
            device->SetTexture(Sampler(stage), texture == g_white ? nullptr : WhiteDevice());
    }
}

void bdResetTextureStageBindings()
{
    for (Stage& s : g_stages)
        s.texture = nullptr;
}

int bdSetTextureStageState(int stage, int parameter, int value, int extra)
{
    if (!ValidParameter(stage, parameter))
        return kSamplerLocked;
    if (parameter == kSamplerFilter && value == kFilterAnisotropic && extra == 0)
        extra = g_defaultAnisotropy;
    Parameter& p = g_stages[stage].parameters[parameter];
    if (p.lock != 0)
        return kSamplerLocked;
    if (p.invalid == 0 && p.value == value && p.extra == extra)
        return kSamplerUnchanged;
    p.invalid = 0;
    p.value = value;
    p.extra = extra;
    ApplySampler(stage, parameter, value, extra);
    g_stages[stage].memo = 0;
    return kSamplerSet;
}

int bdGetTextureStageState(int stage, int parameter, int* extra)
{
    if (!ValidParameter(stage, parameter))
        return 0;
    const Parameter& p = g_stages[stage].parameters[parameter];
    if (extra != nullptr)
        *extra = p.extra;
    return p.value;
}

void bdInvalidateTextureStageState(int stage, int parameter)
{
    if (ValidParameter(stage, parameter)) {
        g_stages[stage].parameters[parameter].invalid = 1;
        g_stages[stage].memo = 0;
    }
}

uint32_t bdGetTextureStageKey(int stage)
{
    return ValidStage(stage) ? g_stages[stage].memo : 0;
}

void bdSetTextureStageKey(int stage, uint32_t key)
{
    if (ValidStage(stage))
        g_stages[stage].memo = key;
}

void bdInvalidateAllTextureStageStates()
{
    for (int stage = 0; stage < kTextureStages; ++stage) {
        g_stages[stage].memo = 0;
        for (int parameter = 0; parameter < kSamplerParameters; ++parameter)
            g_stages[stage].parameters[parameter].invalid = 1;
    }
}

void bdResetTextureStageStates()
{
    for (Stage& s : g_stages) {
        s.memo = 0;
        std::memset(s.parameters, 0, sizeof s.parameters);
    }
    bdInvalidateAllTextureStageStates();
}

void bdApplyDefaultTextureStageStates()
{
    for (int stage = 0; stage < kTextureStages; ++stage) {
        bdSetTextureStageState(stage, kSamplerAddress, 0, 0);
        bdSetTextureStageState(stage, kSamplerFilter, kDefaultFilter, 0);
        bdSetTextureStageState(stage, kSamplerBias, 0, 0);
    }
}

int bdPushTextureStageState(int stage, int parameter, int value, int extra)
{
    if (!ValidParameter(stage, parameter))
        return kSamplerLocked;
    Parameter& p = g_stages[stage].parameters[parameter];
    if (p.depth >= 0 && p.depth < kSamplerStackLevels) {
        p.saved[p.depth][0] = p.value;
        p.saved[p.depth][1] = p.extra;
    }
    ++p.depth;
    return bdSetTextureStageState(stage, parameter, value, extra);
}

int bdPopTextureStageState(int stage, int parameter)
{
    if (!ValidParameter(stage, parameter))
        return kSamplerNotPopped;
    Parameter& p = g_stages[stage].parameters[parameter];
    --p.depth;
    if (p.depth < 0) {
        // A pop with nothing pushed leaves the stack empty, not owing a level to the next push.
        p.depth = 0;
        return kSamplerNotPopped;
    }
    if (p.depth >= kSamplerStackLevels)
        return kSamplerNotPopped;
    return bdSetTextureStageState(stage, parameter, p.saved[p.depth][0], p.saved[p.depth][1]);
}

void bdLockTextureStageState(int stage, int parameter, int locked)
{
    if (ValidParameter(stage, parameter))
        g_stages[stage].parameters[parameter].lock = locked;
}

void bdSetDefaultAnisotropy(int anisotropy)
{
    g_defaultAnisotropy = anisotropy;
}

int bdCreateWhiteTexture()
{
    if (g_white != nullptr)
        return 1;
    bdTexture* white = bdCreateTextureResource(kWhiteName, kWhiteSize, kWhiteSize, kWhiteLevels, 1, 0,
                                               kTexFormatA8R8G8B8, nullptr);
    if (white == nullptr)
        return 0;
    auto* texture = static_cast<IDirect3DTexture9*>(white->frames[0]);
    for (int level = 0; level < kWhiteLevels; ++level) {
        bdTextureLevel layout{};
        bdTextureLevelLayout(kTexFormatA8R8G8B8, kWhiteSize, kWhiteSize, 1, level, &layout);
        D3DLOCKED_RECT locked{};
        if (texture->LockRect(UINT(level), &locked, nullptr, 0) != D3D_OK)
            continue;
        for (uint32_t row = 0; row < layout.height; ++row)
            std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch), kWhiteByte,
                        layout.rowBytes);
        texture->UnlockRect(UINT(level));
        white->changed = 1;
    }
    g_white = white;
    for (int stage = 0; stage < kPixelTextureStages; ++stage)
        Bind(stage, nullptr, true);
    return 1;
}

void bdReleaseWhiteTexture()
{
    bdTexture* white = g_white;
    if (white == nullptr)
        return;
    bdUnbindTextureEverywhere(white);
    g_white = nullptr;
    // The device texture goes with the device, whether or not a release handler is installed.
    bdReleaseTextureDevices(white);
    white->header.useCount = 1;
    bkReleaseResource(&white->header);
}

bdTexture* bdGetWhiteTexture()
{
    return g_white;
}

void bdApplyDefaultDeviceStates()
{
    IDirect3DDevice9* device = bdDevice();
    bdResetTextureStageStates();
    bdResetRenderStateTable();
    bdApplyDefaultRenderStates(0);
    bdApplyDefaultTextureStageStates();
    bdUnbindAll();
    for (Stage& s : g_stages)
        s.texture = nullptr;
    if (device != nullptr) {
        device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
        device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
        device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
        for (DWORD stage = 0; stage < 2; ++stage) {
            device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        }
        device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        const float zero = 0.0f;
        const float one = 1.0f;
        DWORD bits = 0;
        std::memcpy(&bits, &zero, sizeof bits);
        device->SetRenderState(D3DRS_POINTSIZE_MIN, bits);
        device->SetRenderState(D3DRS_POINTSCALE_A, bits);
        device->SetRenderState(D3DRS_POINTSCALE_B, bits);
        std::memcpy(&bits, &one, sizeof bits);
        device->SetRenderState(D3DRS_POINTSCALE_C, bits);
    }
    bdSetFogRange(8000.0f, 10000.0f);
    bdSetFogColour(0, 0, 0);
    bdSetNearFarPlanes(10.0f, 10000.0f);
    bdBuildPerspective(1);
    bdSetRenderMode(1, 1);
}

void bdUnbindAll()
{
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return;
    // Through the bind handler, forced: an emptied stage holds the white texture, which the
    // state cache takes the device to hold, so untextured draws after a package's release
    // do not sample a missing texture (black).
    for (int stage = 0; stage < kTextureStages; ++stage)
        Bind(stage, nullptr, true);
    device->SetIndices(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetPixelShader(nullptr);
    device->SetVertexShader(nullptr);
    bdForgetDeviceShaders();
    // The stages and streams are empty now: the next bind of anything reaches the device.
    bdForgetCurrentBuffers();
    bdResetTextureStageBindings();
}
