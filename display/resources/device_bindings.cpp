#include "display/resources/device_bindings.h"

#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/vertex/vertex_format.h"

namespace {

constexpr float kDefaultFogStart = 8000.0f;
constexpr float kDefaultFogEnd = 10000.0f;
constexpr int kRebindSamplerParameters = 3;

void MarkRenderStatesForResend(int keepClearAfterPresent)
{
    bdInvalidateAllRenderStates();
    if (keepClearAfterPresent != 0)
        bdGetRenderStateTable().invalidatedMask &= ~(1u << kRsClearAfterPresent);
}

} // namespace

void bdResetRenderStateTable()
{
    bdResetTextureStageBindings();
    bdResetRenderStates();
    bdInvalidateAllRenderStates();
    bdRenderStateTable& t = bdGetRenderStateTable();
    t.fogStart = kDefaultFogStart;
    t.fogEnd = kDefaultFogEnd;
    t.fogScale = 1.0f / (kDefaultFogEnd - kDefaultFogStart);
}

void bdRestoreDeviceBindings(int rebind, int keepClearAfterPresent)
{
    if (rebind == 0) {
        bdForgetCurrentBuffers();
        bdSetVertexBuffer(nullptr);
        bdSetIndexBuffer(nullptr);
        bdSetVertexFormat(nullptr, 1);
        bdBindDevicePixelShader(nullptr, 1);
        bdBindDeviceVertexShader(nullptr, 1);
        for (int stage = 0; stage < kTextureStages; ++stage)
            bdRebindTexture(stage, nullptr);
        bdInvalidateAllTextureStageStates();
        MarkRenderStatesForResend(keepClearAfterPresent);
        return;
    }

    bdVertexBuffer* vertices = bdGetCurrentVertexBuffer();
    bdIndexBuffer* indices = bdGetCurrentIndexBuffer();
    bdVertexFormat* format = bdGetCurrentVertexFormat();
    bdSetVertexBuffer(nullptr);
    bdSetVertexBuffer(vertices);
    bdSetIndexBuffer(nullptr);
    bdSetIndexBuffer(indices);
    bdSetVertexFormat(format, 1);
    bdBindDevicePixelShader(bdGetPixelShader(), 1);
    bdBindDeviceVertexShader(bdGetVertexShader(), 1);

    bdInvalidateAllTextureStageStates();
    for (int stage = 0; stage < kTextureStages; ++stage) {
        bdRebindTexture(stage, bdGetStageTexture(stage));
        for (int parameter = 0; parameter < kRebindSamplerParameters; ++parameter) {
            int extra = 0;
            const int value = bdGetTextureStageState(stage, parameter, &extra);
            bdSetTextureStageState(stage, parameter, value, extra);
        }
    }

    MarkRenderStatesForResend(keepClearAfterPresent);
    bdApplyDefaultRenderStates(keepClearAfterPresent);
}

const char* bdGetCubeFaceName(int face)
{
    static const char* const kNames[6] = {"XPos", "XNeg", "YPos", "YNeg", "ZPos", "ZNeg"};
    return face >= 0 && face < 6 ? kNames[face] : "";
}

int ReturnZeroArgument(int)
{
    return 0;
}
