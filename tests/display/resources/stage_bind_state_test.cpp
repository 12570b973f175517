// Engine render states 26 and 30 on Wine's Direct3D 9, read back from the device: lighting
// switches the device's lighting and the default vertex shader; the stage-bind mode
// re-selects the stages' bind handler, whose stage-0 colour operation reaches the device at
// once and decides what emptying stage 0 later sends.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/resources/texture.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/states/render_states.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/texture_release.h"

#include <gtest/gtest.h>

#include <d3d9.h>

namespace {

using test_support::RunWithDisplay;

DWORD DeviceStage0ColourOp()
{
    DWORD op = 0;
    bdDevice()->GetTextureStageState(0, D3DTSS_COLOROP, &op);
    return op;
}

struct BindModeCase {
    const char* name;
    int mode;                // state 30
    bool holding;            // stage 0 holds a texture when the mode is set
    DWORD atSelect;          // stage 0's colour operation once the mode is set
    DWORD afterEmptying;     // and once stage 0 is emptied (sentinel: left as it was)
};

constexpr DWORD kLeftAlone = 0xFFFF;

// The handler pairs: mode 0 modulates an empty stage and selects a holding stage's texture
// colour, and leaves stage 0 alone when it is emptied; mode 1 modulates in both cases and
// selects the diffuse colour of an emptied stage.
const BindModeCase kBindModeCases[] = {
    {"mode_0_holding", 0, true, D3DTOP_SELECTARG2, kLeftAlone},
    {"mode_0_empty", 0, false, D3DTOP_MODULATE, kLeftAlone},
    {"mode_1_holding", 1, true, D3DTOP_MODULATE, D3DTOP_SELECTARG2},
    {"mode_1_empty", 1, false, D3DTOP_MODULATE, kLeftAlone},
};

class StageBindState : public ::testing::TestWithParam<BindModeCase> {};

TEST_P(StageBindState, TheModeReachesStage0AndDecidesWhatEmptyingItSends)
{
    const BindModeCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(32, 32, 32, 24, kDisplayFlagWindowed), 1);
        bdTexture* texture = bdCreateTexture(nullptr, 2, 2, 1, 1, 0, kTexFormatA8R8G8B8, nullptr);
        ASSERT_NE(texture, nullptr);
        // From the other mode, so that the set is a change.
        bdSetRenderState(kRsStageBindMode, 1 - c.mode, 0);
        bdSetTexture(0, c.holding ? texture : nullptr);
        // Something neither handler would choose, so that the device shows what the set sent.
        bdDevice()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
        ASSERT_EQ(bdSetRenderState(kRsStageBindMode, c.mode, 0), kRenderStateSent);
        EXPECT_EQ(DeviceStage0ColourOp(), c.atSelect);
        if (c.holding) {
            bdDevice()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
            bdSetTexture(0, nullptr);
            EXPECT_EQ(DeviceStage0ColourOp(), c.afterEmptying == kLeftAlone ? DWORD(D3DTOP_ADD) : c.afterEmptying);
        }
        bdSetTexture(0, nullptr);
        bdSetRenderState(kRsStageBindMode, 1, 0);
        test_support::ReleaseTexture(texture);
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, StageBindState, ::testing::ValuesIn(kBindModeCases),
                         test_support::CaseNameFrom(&BindModeCase::name));

TEST(LightingState, SwitchesTheDevicesLightingAndTheDefaultVertexShader)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(32, 32, 32, 24, kDisplayFlagWindowed), 1);
        IDirect3DDevice9* device = bdDevice();
        DWORD lighting = 7;
        ASSERT_EQ(bdSetRenderState(kRsLighting, 1, 0), kRenderStateSent);
        device->GetRenderState(D3DRS_LIGHTING, &lighting);
        EXPECT_EQ(lighting, DWORD(TRUE));
        EXPECT_EQ(bdGetDefaultVertexShader(), bdGetBuiltInVertexShader(kShaderKindLit));
        ASSERT_EQ(bdSetRenderState(kRsLighting, 0, 0), kRenderStateSent);
        device->GetRenderState(D3DRS_LIGHTING, &lighting);
        EXPECT_EQ(lighting, DWORD(FALSE));
        EXPECT_EQ(bdGetDefaultVertexShader(), bdGetBuiltInVertexShader(0));
    });
}

} // namespace
