// The display output on Wine's Direct3D 9, started from "s3d=1 s3dp=N" with our composition
// materials: each mode's eyes drawn into the output target where the display context puts
// them, composed onto the back buffer with technique = mode and read back; the output
// target's size and depth surface.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/materials/material.h"
#include "display/resources/render_target.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/core/display_context.h"
#include "engine/render/display_output.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/small_resources.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/engine_services.h"
#include "support/memory_system.h"
#include "support/stereo_materials.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::kStereoDisplaySize;
using test_support::PixelNear;
using test_support::RunWithDisplay;
using test_support::ScopedSettingsStore;

constexpr int kSize = kStereoDisplaySize;
constexpr int kHalf = kSize / 2;

uint32_t Rgb(int r, int g, int b)
{
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Green of the plain composition techniques: cMiscData.z / 4 + mode / 16.
int PlainGreen(float parameter, int mode)
{
    return int(std::lround((double(parameter) * 0.25 + double(mode) * 0.0625) * 255.0));
}

// The engine's manager for the scope (the materials' handles register with it).
class ScopedResourceManager {
public:
    ScopedResourceManager() : previous_(g_resourceManager) { g_resourceManager = &manager_; }
    ~ScopedResourceManager() { g_resourceManager = previous_; }

private:
    ResourceManager manager_;
    ResourceManager* previous_;
};

bool OwnDepth(const bdRenderTarget* target)
{
    return target->depth != nullptr && target->depth != &bdDisplay().backBufferDepth;
}

// The output's material handles bound as the package handler binds them when a package has
// arrived (our materials came through the display's loader, not the engine's).
void BindArrived(DisplayOutput& output)
{
    int dummy = 0;
    PackageRecord arrived;
    arrived.id = 0x45D;
    arrived.state = kPackageLoaded;
    arrived.package = reinterpret_cast<Package*>(&dummy);
    for (CQMaterialResource* handle :
         {output.stereoscopyMaterial, output.oscillatingMaterial, output.specialClearMaterial})
        ASSERT_EQ(handle->BindFromPackage(&arrived), 1);
}

// Where the display context puts the eye inside the output target, cleared with the eye's
// colour (left red, right blue; the single view red, its depth 0.25).
void DrawEye(const DisplayOutput& output, int eye)
{
    const bool right = eye == kEyeRight;
    int x = 0, y = 0, w = kSize, h = kSize;
    const uint32_t flags = output.modeFlags;
    if ((flags & kOutputSingleWithDepth) != 0) {
        w /= 2;
        h /= 2;
    } else if ((flags & kOutputSideBySide) != 0) {
        w /= 2;
        x = right ? kHalf : 0;
    } else if ((flags & kOutputTopBottom) != 0) {
        h /= 2;
        y = right ? kHalf : 0;
    } else if (right) {
        // One eye after the other at full size: the right eye fills only the upper half, so
        // that what lies below shows whether the left eye's picture was cleared away.
        h /= 2;
    }
    bdSetViewport(x, y, w, h);
    const float depth = eye == kEyeSingle ? 0.25f : 1.0f;
    bdClear(right ? 0 : 255, 0, right ? 255 : 0, 127, depth, 0, kClearColour | kClearDepth);
}

struct Probe {
    int x, y;
    uint32_t colour;
};

struct ModeCase {
    const char* name;
    int preset;
    std::vector<Probe> probes;
};
void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DisplayOutputOnDevice : public ::testing::TestWithParam<ModeCase> {};

// Starts the output from the boot settings, draws one frame of eyes and composes it; `check`
// runs while everything is still alive.
void ComposeFrames(const std::vector<std::string>& arguments, int frames,
                   const std::function<void(DisplayOutput&, const test_support::BackBufferPixels&)>& check,
                   bool constants = true)
{
    test_support::EnsureMemorySystem();
    ScopedSettingsStore settings(arguments);
    RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed), 1);
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
        test_support::DisplayPackages packages;
        ASSERT_TRUE(test_support::LoadStereoMaterials(packages, constants));
        ScopedResourceManager manager;
        {
            DisplayOutput output;
            output.Init();
            ASSERT_EQ(output.materialsLoaded, 1);
            ASSERT_NE(output.compositionMaterial, nullptr);
            EXPECT_EQ(output.compositionMaterial->GetMaterial(), nullptr) << "no package has arrived yet";
            BindArrived(output);
            ASSERT_NE(output.compositionMaterial->GetMaterial(), nullptr) << "bound to our material";
            ASSERT_NE(output.outputTarget, nullptr);
            for (int frame = 0; frame < frames; ++frame) {
                bdClear(40, 40, 40, 127, 1.0f, 0, kClearColour | kClearDepth);
                ASSERT_EQ(bdBeginFrame(), 1);
                output.BeginFrame(output.settings.clearOnBegin != 0);
                EXPECT_EQ(bdDisplay().defaultTarget, output.outputTarget) << "passes draw into the output";
                for (int eye = output.firstEye; eye <= output.lastEye; ++eye) {
                    output.SetEye(eye, nullptr, nullptr);
                    DrawEye(output, eye);
                    output.FinishEye();
                }
                output.EndFrame();
                bdEndFrame();
            }
            EXPECT_EQ(bdDisplay().defaultTarget, bdGetBackBufferTarget()) << "the back buffer is the default again";
            const test_support::BackBufferPixels pixels = test_support::ReadBackBuffer();
            ASSERT_EQ(pixels.width, kSize);
            check(output, pixels);
            output.Shutdown();
            EXPECT_EQ(output.outputTarget, nullptr);
        }
    });
}

TEST_P(DisplayOutputOnDevice, ComposesTheEyesWithTheTechniqueOfItsMode)
{
    const ModeCase& c = GetParam();
    ComposeFrames({"s3d=1", "s3dp=" + std::to_string(c.preset)}, 1,
                    [&c](DisplayOutput& output, const test_support::BackBufferPixels& pixels) {
                        EXPECT_EQ(output.settings.preset, c.preset);
                        EXPECT_EQ(output.compositionMaterial->GetMaterial()->technique, output.settings.mode);
                        for (const Probe& p : c.probes)
                            EXPECT_TRUE(PixelNear(pixels.At(p.x, p.y), p.colour)) << "at " << p.x << ", " << p.y;
                    });
}

const float k1333 = static_cast<float>(1.333);

INSTANTIATE_TEST_SUITE_P(
    Modes, DisplayOutputOnDevice,
    ::testing::Values(
        ModeCase{"mode 0 side by side",
                 4,
                 {{16, 32, Rgb(255, PlainGreen(k1333, 0), 0)}, {48, 32, Rgb(0, PlainGreen(k1333, 0), 255)}}},
        ModeCase{"mode 1 top and bottom",
                 2,
                 {{32, 16, Rgb(255, PlainGreen(k1333, 1), 0)}, {32, 48, Rgb(0, PlainGreen(k1333, 1), 255)}}},
        ModeCase{"mode 3 side by side",
                 8,
                 {{16, 32, Rgb(255, PlainGreen(k1333, 3), 0)}, {48, 32, Rgb(0, PlainGreen(k1333, 3), 255)}}},
        ModeCase{"mode 4 side by side every mode",
                 15,
                 {{16, 32, Rgb(255, PlainGreen(1.0f, 4), 0)}, {48, 32, Rgb(0, PlainGreen(1.0f, 4), 255)}}},
        // Each eye composed on its own; the right eye's lower half stays the cleared black.
        ModeCase{"mode 7 one eye after the other",
                 16,
                 {{16, 32, Rgb(255, PlainGreen(1.0f, 7), 0)},
                  {48, 16, Rgb(0, PlainGreen(1.0f, 7), 255)},
                  {48, 48, Rgb(0, PlainGreen(1.0f, 7), 0)}}},
        // cMiscData2 = (1, 0, 0, 0.333): red kept, blue dropped, green 0.333.
        ModeCase{"mode 8 colour", 18, {{16, 32, Rgb(255, 85, 0)}, {48, 32, Rgb(0, 85, 0)}}}),
    test_support::CaseNameFrom(&ModeCase::name));

TEST(DisplayOutputDepthMode, ComposesTheQuarterViewWithItsDepthSurfaceAndTheHeader)
{
    // The first composition samples the texture it did not write: the header shows from the
    // second frame on.
    ComposeFrames({"s3d=1", "s3dp=17"}, 2, [](DisplayOutput& output, const test_support::BackBufferPixels& pixels) {
        ASSERT_EQ(output.settings.mode, kOutputModeDepth);
        ASSERT_TRUE(OwnDepth(output.outputTarget)) << "mode 6's target has its own depth surface";
        EXPECT_EQ(output.header.textureWrites, 2) << "each composition wrote one texture";
        EXPECT_EQ(output.header.pendingWrites, 0);
        // Red where the view was drawn; blue = (texel 0's alpha for the header's first '1' bit
        // + texel 1's blue 0) / 2 over the whole picture.
        const uint32_t inside = pixels.At(16, 16);
        const uint32_t outside = pixels.At(48, 48);
        EXPECT_NEAR(int((inside >> 16) & 0xFF), 255, 6);
        EXPECT_NEAR(int(inside & 0xFF), 128, 6) << "the front header texture on stage 2";
        EXPECT_NEAR(int((outside >> 16) & 0xFF), 0, 6);
        EXPECT_NEAR(int(outside & 0xFF), 128, 6);
        // Green is the depth surface sampled on stage 1, 0.25 where the view was drawn and
        // 1 elsewhere on a device that samples depth as a value.
        std::printf("depth surface (texture %s) sampled on stage 1: green %d inside (depth 0.25), %d outside "
                    "(depth 1)\n",
                    output.outputTarget->depth->texture != nullptr ? "present" : "absent", int((inside >> 8) & 0xFF),
                    int((outside >> 8) & 0xFF));
    });
}

TEST(DisplayOutputComposition, DrawsWithoutItsConstantsWhenTheMaterialLacksThem)
{
    // Mode 0 without "cMiscData": the composition still draws, the shader reading its own
    // zero register (green 0 instead of the parameter's share).
    ComposeFrames(
        {"s3d=1", "s3dp=4"}, 1,
        [](DisplayOutput&, const test_support::BackBufferPixels& pixels) {
            EXPECT_TRUE(PixelNear(pixels.At(16, 32), Rgb(255, 0, 0)));
            EXPECT_TRUE(PixelNear(pixels.At(48, 32), Rgb(0, 0, 255)));
        },
        false);
}

TEST(DisplayOutputTargets, TakeTheirSizeFromTheSettingsOrTheDisplayAndDepthOnlyInMode6)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int width, height;
        bool depth;
    };
    const Case cases[] = {
        {"display size", {"s3d=1", "s3dp=1"}, kSize, kSize, false},
        {"width alone", {"s3d=1", "s3dp=1", "s3drtw=48"}, 48, kSize, false},
        {"both long keys", {"s3d=1", "s3dp=1", "stereoscopyRTWidth=40", "stereoscopyRTHeight=24"}, 40, 24, false},
        {"height not a number", {"s3d=1", "s3dp=1", "s3drth=tall"}, kSize, kSize, false},
        {"depth mode", {"s3d=1", "s3dp=17"}, kSize, kSize, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::EnsureMemorySystem();
        ScopedSettingsStore settings(c.arguments);
        RunWithDisplay([&c](HWND) {
            test_support::DisplayResourceHandlers handlers;
            ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed), 1);
            ScopedResourceManager manager;
            DisplayOutput output;
            output.Init();
            ASSERT_NE(output.outputTarget, nullptr);
            EXPECT_EQ(output.outputTarget->width, c.width);
            EXPECT_EQ(output.outputTarget->height, c.height);
            EXPECT_EQ(output.outputTarget->colourBits, 32);
            EXPECT_EQ(OwnDepth(output.outputTarget), c.depth);
            // Into and out of mode 6 the target is made again with or without depth.
            ASSERT_EQ(output.SetPreset(c.depth ? 1 : 17, true), 1);
            ASSERT_NE(output.outputTarget, nullptr);
            EXPECT_EQ(OwnDepth(output.outputTarget), !c.depth);
            EXPECT_EQ(output.outputTarget->width, c.width);
            const bdRenderTarget* remade = output.outputTarget;
            ASSERT_EQ(output.SetPreset(c.depth ? 4 : 17, true), 1);
            EXPECT_EQ(output.outputTarget, remade) << "no change of depth: the target stays";
            output.Shutdown();
        });
    }
}

// The colour of the output target's centre after a quad at depth 0.5 was drawn with the test
// "less" into it, straight on the device.
uint32_t CentreAfterDepthTestedQuad(bdRenderTarget* target)
{
    struct Vertex {
        float x, y, z, rhw;
        DWORD colour;
    };
    const float s = float(kSize);
    const Vertex quad[4] = {{0, 0, 0.5f, 1, 0xFF00FF00}, {s, 0, 0.5f, 1, 0xFF00FF00}, {0, s, 0.5f, 1, 0xFF00FF00},
                            {s, s, 0.5f, 1, 0xFF00FF00}};
    IDirect3DDevice9* device = bdGetDevice();
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    int width = 0, height = 0, pitch = 0, bits = 0, format = 0;
    const auto* bytes = static_cast<const uint8_t*>(
        bdLockRenderTargetSurface(target, &width, &height, &pitch, &bits, &format, 0, 0));
    if (bytes == nullptr)
        return 0;
    const uint32_t centre = reinterpret_cast<const uint32_t*>(bytes + (height / 2) * pitch)[width / 2] | 0xFF000000u;
    bdUnlockRenderTargetSurface(target, 0, 0);
    return centre;
}

TEST(DisplayOutputEyes, TheRightEyeClearsDepthUnlessItsContextDoesOrEyesTakeTurns)
{
    struct Case {
        const char* name;
        int preset;
        int eye;
        bool context;
        uint32_t contextFlags;
        bool clears;
    };
    const Case cases[] = {
        {"right eye, context without its own depth clear", 1, kEyeRight, true, 0, true},
        {"right eye, context clears depth itself", 1, kEyeRight, true, kDisplayContextClearDepth, false},
        {"right eye without context", 1, kEyeRight, false, 0, false},
        {"left eye", 1, kEyeLeft, true, 0, false},
        {"right eye, one eye after the other", 16, kEyeRight, true, 0, false},
    };
    test_support::EnsureMemorySystem();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSettingsStore settings({"s3d=1", "s3dp=" + std::to_string(c.preset)});
        RunWithDisplay([&c](HWND) {
            test_support::DisplayResourceHandlers handlers;
            ASSERT_EQ(bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed), 1);
            ScopedResourceManager manager;
            auto* context = new CQDisplayContext("eyes");
            context->flags = c.contextFlags;
            {
                DisplayOutput output;
                output.Init();
                ASSERT_NE(output.outputTarget, nullptr);
                ASSERT_EQ(bdBeginFrame(), 1);
                output.BeginFrame(true);
                // Depth 0 everywhere: nothing passes "less" until the depth is cleared to 1.
                bdClear(0, 0, 0, 127, 0.0f, 0, kClearColour | kClearDepth);
                output.SetEye(c.eye, c.context ? context : nullptr, nullptr);
                const uint32_t centre = CentreAfterDepthTestedQuad(output.outputTarget);
                EXPECT_TRUE(PixelNear(centre, c.clears ? Rgb(0, 255, 0) : Rgb(0, 0, 0)));
                bdEndFrame();
                output.Shutdown();
            }
            context->Release();
        });
    }
}

} // namespace
