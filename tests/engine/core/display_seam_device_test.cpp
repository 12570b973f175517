// The engine's fallback display on Wine's Direct3D 9: the default-kind draw reaches the back
// buffer where and in the colour the vertices say, the fixed-function stage states reach the
// device, the object opacity reaches the display's fade and model opacity, and material
// instance lists are the display's own.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/materials/material.h"
#include "display/materials/material_instance.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_states.h"
#include "display/views/object_fade.h"
#include "display/views/views.h"
#include "engine/core/display_seam.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <d3d9.h>

namespace {

using test_support::PixelNear;
using test_support::RunWithDisplay;

constexpr int kSeamWindow = 64;

// The 2D screen's origin is the centre, y up; a strip over the left half of the display.
void DrawLeftHalf(DisplayPort& display, uint32_t colour)
{
    const float half = float(kSeamWindow / 2);
    const ScreenVertex strip[4] = {
        {-half, -half, 0.0f, colour}, {-half, half, 0.0f, colour}, {0.0f, -half, 0.0f, colour}, {0.0f, half, 0.0f, colour}};
    display.DrawPrimitiveDefault(4, strip, 4);
}

TEST(FallbackDisplayOnDevice, TheDefaultDrawFillsWhatItsVerticesCoverInTheirColour)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(kSeamWindow, kSeamWindow, 32, 24, kDisplayFlagWindowed), 1);
        DisplayPort display;
        display.SetRenderMode(kRenderMode2D, 1);
        display.ResetObjectMatrix();
        display.SetTexture(0, nullptr);
        bdClear(0, 0, 255, 127, 1.0f, 0, kClearColour | kClearDepth);
        ASSERT_EQ(bdBeginFrame(), 1);
        display.PushRenderState(kRsDepthWrite, 0);
        display.PushRenderState(kRsDepthCompare, kCompareAlways);
        // Opaque red first, then green at half alpha blended over the red.
        DrawLeftHalf(display, display.PackColour(127, 0, 0, 127));
        display.PushRenderState(kRsAlphaBlend, 1);
        display.PushRenderState(kRsBlendMode, 0);
        DrawLeftHalf(display, display.PackColour(0, 127, 0, 64));
        display.PopRenderState(kRsBlendMode);
        display.PopRenderState(kRsAlphaBlend);
        display.PopRenderState(kRsDepthCompare);
        display.PopRenderState(kRsDepthWrite);
        bdEndFrame();
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_EQ(p.width, kSeamWindow);
        // 64 of 127 is an alpha of about 0.5: half red, half green.
        for (int y : {2, 32, 61}) {
            EXPECT_TRUE(PixelNear(p.At(8, y), 0xFF7F8000u, 8)) << "left, row " << y;
            EXPECT_TRUE(PixelNear(p.At(56, y), 0xFF0000FFu)) << "right stays cleared, row " << y;
        }
    });
}

TEST(FallbackDisplayOnDevice, StageStatesReachTheDevice)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(kSeamWindow, kSeamWindow, 32, 24, kDisplayFlagWindowed), 1);
        DisplayPort display;
        IDirect3DDevice9* device = bdDevice();
        ASSERT_NE(device, nullptr);
        struct StageCase {
            int state;
            int value;
        };
        const StageCase cases[] = {{kStageColourOp, kStageOpModulate2x}, {kStageColourArg1, kStageArgCurrent},
                                   {kStageColourArg2, kStageArgTexture}, {kStageAlphaOp, kStageOpSelectArg1},
                                   {kStageTexCoordIndex, 0},              {kStageColourOp, kStageOpBlendDiffuseAlpha}};
        DWORD before[6] = {};
        for (int i = 0; i < 6; ++i)
            device->GetTextureStageState(1, D3DTEXTURESTAGESTATETYPE(cases[i].state), &before[i]);
        for (const StageCase& c : cases) {
            display.SetTextureStageState(1, c.state, c.value);
            DWORD value = 0xDEAD;
            ASSERT_EQ(device->GetTextureStageState(1, D3DTEXTURESTAGESTATETYPE(c.state), &value), D3D_OK);
            EXPECT_EQ(value, DWORD(c.value)) << "state " << c.state;
        }
        // The engine's numbers are the device's.
        EXPECT_EQ(kStageColourOp, int(D3DTSS_COLOROP));
        EXPECT_EQ(kStageTexCoordIndex, int(D3DTSS_TEXCOORDINDEX));
        EXPECT_EQ(kStageOpBlendDiffuseAlpha, int(D3DTOP_BLENDDIFFUSEALPHA));
        EXPECT_EQ(kStageArgTexture, int(D3DTA_TEXTURE));
        for (int i = 5; i >= 0; --i)
            device->SetTextureStageState(1, D3DTEXTURESTAGESTATETYPE(cases[i].state), before[i]);
    });
}

// A fading draw sets the object opacity and puts it back; the display's fade and the model
// opacity its shaders read follow, and the global factor is the display's.
TEST(FallbackDisplay, TheObjectOpacityIsTheDisplaysFadeAndModelOpacity)
{
    DisplayPort display;
    const bdObjectFadeState saved = bdGetObjectFadeState();
    float savedGlobal = 0, savedObject = 0;
    bdGetModelOpacity(&savedGlobal, &savedObject);
    bdSetGlobalFadeFactor(0.5f);
    EXPECT_EQ(display.GlobalOpacityFactor(), 0.5f);
    display.SetObjectOpacity(0.4f, 0.2f, 1);
    bdObjectFadeState fade = bdGetObjectFadeState();
    EXPECT_EQ(fade.current, 0.4f);
    EXPECT_EQ(fade.effective, 0.4f * 0.5f);
    EXPECT_EQ(fade.translucent, 1);
    float global = 0, object = 0;
    bdGetModelOpacity(&global, &object);
    EXPECT_EQ(global, 0.5f);
    EXPECT_EQ(object, 0.4f);
    bdSetGlobalFadeFactor(1.0f);
    display.SetObjectOpacity(1.0f, 1.0f, 0);
    fade = bdGetObjectFadeState();
    EXPECT_EQ(fade.effective, 1.0f);
    EXPECT_EQ(fade.translucent, 0) << "an opaque draw after the fade";
    bdGetModelOpacity(&global, &object);
    EXPECT_EQ(object, 1.0f);
    bdSetGlobalFadeFactor(saved.factor);
    bdSetObjectFade(saved.current);
    bdSetModelOpacity(savedGlobal, savedObject);
}

// The instance lists are the display's: one instance per material that has an instance size,
// found by its material, linked into it and unlinked when the list goes.
TEST(FallbackDisplay, MaterialInstanceListsAreTheDisplaysOwn)
{
    test_support::EnsureMemorySystem();
    DisplayPort display;
    bdMaterial sized{};
    sized.instanceSize = 256;
    bdMaterial unsized{};
    void* const materials[2] = {&sized, &unsized};
    EXPECT_EQ(display.CreateMaterialInstanceList(materials, 0), nullptr);
    void* list = display.CreateMaterialInstanceList(materials, 2);
    ASSERT_NE(list, nullptr);
    auto* instances = static_cast<bdMaterialInstanceList*>(list);
    EXPECT_EQ(instances->count, 2u);
    bdMaterialInstance* found = bdFindMaterialInstance(&sized, instances);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->material, &sized);
    EXPECT_EQ(sized.firstInstance, found);
    EXPECT_EQ(sized.liveInstances, 1);
    EXPECT_EQ(bdFindMaterialInstance(&unsized, instances), nullptr) << "drawn with the material alone";
    display.DeleteMaterialInstanceList(list);
    EXPECT_EQ(sized.liveInstances, 0);
    EXPECT_EQ(sized.firstInstance, nullptr);
    display.DeleteMaterialInstanceList(nullptr);
}

} // namespace

// <windows.h> maps these names to their ANSI functions; sources compiled after this one in
// the same unit call the engine's members of the same names.
#undef FindResource
#undef RegisterClass
