// Render targets and depth buffers on Wine's Direct3D 9: the fit and options steps, own and
// shared depth buffers, multi and cube targets, binding with its clears and viewport, targets
// without colour or depth, package descriptions, drawing into a target and reading it back,
// a device reset, depth read and written through a lockable depth buffer, the full-screen
// image and the allocation categories.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/resources/full_screen_image.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/heap_backend.h"
#include "support/argb_colours.h"
#include "support/block_category.h"
#include "support/clip_colour_vertex.h"
#include "support/display_session.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/target_readback.h"

#include <gtest/gtest.h>

using test_support::ReadRenderTarget;

#include <d3d9.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using test_support::CategoryOf;
using test_support::ClipVertex;
using test_support::DisplayResourceHandlers;
using test_support::kBlack;
using test_support::kClipColourKind;
using test_support::kRed;

using test_support::Bytes;
using test_support::MessageCapture;
using test_support::RunWithDisplay;
using test_support::ScriptedDeviceLoss;

constexpr int kWidth = 64;
constexpr int kHeight = 32;

void OpenDisplay()
{
    ASSERT_EQ(bdOpenDisplay(kWidth, kHeight, 32, 24, kDisplayFlagWindowed), 1);
    bdSetRenderState(kRsCullMode, 0, 0);
}

TEST(RenderTargets, SharedDepthFitsTheDisplayAndOwnDepthKeepsTheSize)
{
    struct Case {
        const char* what;
        int width, height;
        uint32_t flags;
        int expectWidth, expectHeight;
        bool ownDepth;
    };
    const Case cases[] = {
        {"larger than the display, shared depth", 128, 48, 0, kWidth, kHeight, false},
        {"larger than the display, own depth", 128, 48, kTargetOwnDepth, 128, 48, true},
        {"smaller than the display", 16, 8, 0, 16, 8, false},
        {"no depth asked", 128, 48, kTargetNoDepth, 128, 48, true},
    };
    RunWithDisplay([&](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        bdDisplayRecord& d = bdDisplay();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            bdRenderTarget* target = bdCreateRenderTarget(c.width, c.height, 32, 24, c.flags, 1, nullptr);
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->width, c.expectWidth);
            EXPECT_EQ(target->height, c.expectHeight);
            EXPECT_EQ((target->flags & kTargetOwnDepth) != 0, c.ownDepth);
            EXPECT_NE(target->flags & kTargetNeverBound, 0u);
            if ((c.flags & kTargetNoDepth) != 0) {
                EXPECT_EQ(target->depth, nullptr);
                EXPECT_EQ(target->depthBits, 0);
            } else if (c.ownDepth) {
                ASSERT_NE(target->depth, nullptr);
                EXPECT_NE(target->depth, &d.backBufferDepth);
                EXPECT_EQ(target->depth->format, D3DFMT_D24S8);
                EXPECT_EQ(target->depth->stencilBits, 8u);
            } else {
                EXPECT_EQ(target->depth, &d.backBufferDepth);
            }
            EXPECT_EQ(target->colourBits, 32);
            EXPECT_EQ(bdDeleteRenderTarget(target), 1);
        }
        EXPECT_EQ(d.backBufferTarget.next, &d.backBufferTarget) << "every target left the list";
    });
}

TEST(RenderTargets, MultisamplingUnlikeTheDisplaysTakesAnOwnDepthBuffer)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        bdRenderTarget* target = bdCreateRenderTarget(16, 16, 32, 24, kTargetMultisample2, 1, nullptr);
        if (target == nullptr) {
            // Creation fails as a whole when the device refuses the samples: nothing is left.
            EXPECT_EQ(bdDisplay().backBufferTarget.next, &bdDisplay().backBufferTarget);
            return;
        }
        EXPECT_NE(target->flags & kTargetOwnDepth, 0u);
        ASSERT_NE(target->depth, nullptr);
        EXPECT_NE(target->depth, &bdDisplay().backBufferDepth);
        EXPECT_NE(target->multisampled[0][0], nullptr);
        // Drawn through its multisampled surface and resolved when read.
        ASSERT_EQ(bdSetRenderTarget(target, 255, 0, 0, 127, 1.0f, 0, kBindClearColour), 1);
        EXPECT_EQ(ReadRenderTarget(target), std::vector<uint32_t>(16 * 16, kRed));
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
        bdDeleteRenderTarget(target);
        EXPECT_EQ(bdCreateCubeRenderTarget(16, kTargetKindDefault, 32, 0, kTargetMultisample2, 1, nullptr), nullptr)
            << "cube targets are never multisampled";
    });
}

TEST(RenderTargets, SurfacesOfDifferentBitsAndBadCountsAreRefused)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        const uint32_t mixed[2] = {0, kTargetFloat};  // 32-bit colour and 32-bit float: equal bits
        bdRenderTarget* target = bdCreateRenderTargetMulti(16, 16, 32, 0, 0, mixed, 2, nullptr);
        D3DCAPS9 caps{};
        bdGetDevice()->GetDeviceCaps(&caps);
        if (caps.NumSimultaneousRTs >= 2) {
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->surfaceCount, 2);
            EXPECT_EQ(target->formats[1], uint32_t(D3DFMT_R32F));
            bdDeleteRenderTarget(target);
            // A 32-bit surface without alpha beside a 32-bit one: both 32 bits, both made.
            const uint32_t noAlpha[2] = {0, kTargetNoAlpha};
            target = bdCreateRenderTargetMulti(16, 16, 32, 0, 0, noAlpha, 2, nullptr);
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->colourBits, 32);
            bdDeleteRenderTarget(target);
        }
        MessageCapture messages;
        // At 16 bits a plain surface is A1R5G5B5 (16 bits a pixel) and a float one R16F, whose
        // code answers no bit count: the surfaces differ and the target is refused.
        const uint32_t differing[2] = {0, kTargetFloat};
        EXPECT_EQ(bdCreateRenderTargetMulti(16, 16, 16, 0, 0, differing, 2, nullptr), nullptr);
        EXPECT_EQ(bdCreateRenderTarget(16, 16, 32, 0, 0, 0, nullptr), nullptr) << "no surfaces";
        EXPECT_EQ(bdCreateRenderTarget(16, 16, 32, 0, 0, 5, nullptr), nullptr) << "above the device's limit";
        EXPECT_TRUE(messages.Has("bdCreateRenderTarget: "));
        EXPECT_EQ(bdDisplay().backBufferTarget.next, &bdDisplay().backBufferTarget) << "nothing half made is left";
    });
}

TEST(RenderTargets, BindingClearsAsAskedAndRestoresTheRememberedViewport)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        bdRenderTarget* target = bdCreateRenderTarget(16, 8, 32, 24, kTargetOwnDepth, 1, nullptr);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(bdSetRenderTarget(target, 0, 0, 255, 127, 1.0f, 0, kBindClearColour | kBindClearDepth), 1);
        EXPECT_EQ(target->flags & kTargetNeverBound, 0u);
        EXPECT_EQ(bdSetRenderTarget(target, 0, 0, 0, 0, 1.0f, 0, 0), 0) << "already current";
        // A viewport of its own, then a rebind that clears colour red: the clear covers the
        // whole target and the viewport comes back.
        bdSetViewport(2, 2, 4, 4);
        ASSERT_EQ(bdSetRenderTarget(target, 255, 0, 0, 127, 0.5f, 0, kBindAgain | kBindClearColour), 1);
        EXPECT_EQ(ReadRenderTarget(target), std::vector<uint32_t>(16 * 8, kRed));
        D3DVIEWPORT9 viewport{};
        bdGetDevice()->GetViewport(&viewport);
        EXPECT_EQ(viewport.X, 2u);
        EXPECT_EQ(viewport.Width, 4u);
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
        EXPECT_EQ(bdGetCurrentRenderTarget(), &bdDisplay().backBufferTarget);
        bdDeleteRenderTarget(target);
    });
}

TEST(RenderTargets, ThePresentPutsTheBackBufferAndItsDepthBufferBack)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        IDirect3DDevice9* device = bdGetDevice();
        const uint32_t flags[2] = {0, 0};
        bdRenderTarget* target = bdCreateRenderTargetMulti(16, 16, 32, 16, kTargetOwnDepth, flags, 2, nullptr);
        if (target == nullptr)
            target = bdCreateRenderTarget(16, 16, 32, 16, kTargetOwnDepth, 1, nullptr);  // one target only
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(bdSetRenderTarget(target, 0, 0, 0, 0, 1.0f, 0, 0), 1);
        bdPresentFrame(0, 0, 0, 0, kPresentSkipClear);
        EXPECT_EQ(bdGetCurrentRenderTarget(), &bdDisplay().backBufferTarget);
        IDirect3DSurface9* surface = nullptr;
        device->GetDepthStencilSurface(&surface);
        EXPECT_EQ(surface, bdDisplay().backBufferDepth.surface) << "not the target's 16 x 16 depth buffer";
        if (surface != nullptr)
            surface->Release();
        surface = nullptr;
        device->GetRenderTarget(1, &surface);
        EXPECT_EQ(surface, nullptr) << "the target's second surface is unbound";
        if (surface != nullptr)
            surface->Release();
        bdDeleteRenderTarget(target);
    });
}

TEST(RenderTargets, TargetsWithoutColourOrDepthSwitchTheirWritesOff)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        IDirect3DDevice9* device = bdGetDevice();
        bdRenderTarget* depthOnly = bdCreateRenderTarget(16, 16, 0, 24, kTargetOwnDepth, 1, nullptr);
        ASSERT_NE(depthOnly, nullptr);
        EXPECT_EQ(bdRenderTargetHasColour(depthOnly), 0);
        EXPECT_EQ(bdRenderTargetHasDepth(depthOnly), 1);
        EXPECT_EQ(bdRenderTargetHasStencil(depthOnly), 1);
        ASSERT_EQ(bdSetRenderTarget(depthOnly, 0, 0, 0, 0, 1.0f, 0, kBindClearDepth), 1);
        for (D3DRENDERSTATETYPE state : {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2,
                                         D3DRS_COLORWRITEENABLE3}) {
            DWORD mask = 0xFF;
            device->GetRenderState(state, &mask);
            EXPECT_EQ(mask, 0u) << state;
        }
        bdRenderTarget* colourOnly = bdCreateRenderTarget(16, 16, 32, 0, kTargetOwnDepth, 1, nullptr);
        ASSERT_NE(colourOnly, nullptr);
        EXPECT_EQ(bdRenderTargetHasDepth(colourOnly), 0);
        ASSERT_EQ(bdSetRenderTarget(colourOnly, 0, 0, 0, 0, 1.0f, 0, 0), 1);
        DWORD value = 0;
        device->GetRenderState(D3DRS_ZFUNC, &value);
        EXPECT_EQ(value, DWORD(D3DCMP_ALWAYS));
        device->GetRenderState(D3DRS_ZWRITEENABLE, &value);
        EXPECT_EQ(value, DWORD(FALSE));
        device->GetRenderState(D3DRS_COLORWRITEENABLE, &value);
        EXPECT_NE(value, 0u) << "its colour writes are set again";
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
        bdDeleteRenderTarget(depthOnly);
        bdDeleteRenderTarget(colourOnly);
    });
}

TEST(RenderTargets, DrawsLandInTheTargetAndItsTextureDrawsBack)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        bdRenderTarget* target = bdCreateRenderTarget(16, 16, 32, 0, kTargetOwnDepth, 1, nullptr);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(bdSetRenderTarget(target, 0, 0, 0, 127, 1.0f, 0, kBindClearColour), 1);
        // The left half red, in clip space.
        const ClipVertex left[4] = {{-1, 1, 0.5f, kRed}, {-1, -1, 0.5f, kRed}, {0, 1, 0.5f, kRed}, {0, -1, 0.5f, kRed}};
        ASSERT_EQ(bdBeginFrame(), 1);
        bdDrawPrimitive(kPrimitiveTriangleStrip, left, 4, kClipColourKind);
        bdEndFrame();
        int bits = 0;
        const std::vector<uint32_t> texels = ReadRenderTarget(target, &bits);
        EXPECT_EQ(bits, 32);
        ASSERT_EQ(texels.size(), 256u);
        EXPECT_EQ(texels[8 * 16 + 3], kRed);
        EXPECT_EQ(texels[8 * 16 + 12], kBlack);

        // Its colour surface as a texture on the back buffer.
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour);
        ASSERT_EQ(bdSetRenderTargetTexture(target, 0, 0), 1);
        EXPECT_EQ(bdGetStageTexture(0), target->textures[0]);
        bdSetTextureStageState(0, kSamplerFilter, 1, 0);
        struct ClipTexVertex {
            float x, y, z, u, v;
        };
        const ClipTexVertex whole[4] = {{-1, 1, 0.5f, 0, 0}, {-1, -1, 0.5f, 0, 1}, {1, 1, 0.5f, 1, 0}, {1, -1, 0.5f, 1, 1}};
        ASSERT_EQ(bdBeginFrame(), 1);
        bdDrawPrimitive(kPrimitiveTriangleStrip, whole, 4, 2);
        bdEndFrame();
        const test_support::BackBufferPixels back = test_support::ReadBackBuffer();
        ASSERT_FALSE(back.pixels.empty());
        EXPECT_EQ(back.At(kWidth / 4, kHeight / 2) | kBlack, kRed);
        EXPECT_EQ(back.At(3 * kWidth / 4, kHeight / 2) | kBlack, kBlack);
        bdDeleteRenderTarget(target);
        EXPECT_EQ(bdGetStageTexture(0), nullptr) << "a deleted target leaves the stages";
    });
}

// A 16-bit depth value as the device stores it: depth d in [0, 1] scaled to 0-65535.
uint16_t Depth16(float depth)
{
    return uint16_t(depth * 65535.0f + 0.5f);
}

struct DepthRead {
    int width = 0, height = 0, pitch = 0, bits = 0;
    std::vector<uint16_t> values;
    uint16_t At(int x, int y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
};

DepthRead ReadDepth(bdRenderTarget* target)
{
    DepthRead read;
    int format = 0;
    const auto* bytes = static_cast<const uint8_t*>(bdLockRenderTargetSurface(
        target, &read.width, &read.height, &read.pitch, &read.bits, &format, kTargetLockDepth, 0));
    if (bytes == nullptr)
        return read;
    EXPECT_NE(target->flags & kTargetDepthLocked, 0u);
    for (int y = 0; y < read.height; ++y) {
        uint16_t row[64];
        std::memcpy(row, bytes + y * read.pitch, size_t(read.width) * 2);
        read.values.insert(read.values.end(), row, row + read.width);
    }
    bdUnlockRenderTargetSurface(target, 0, 0);
    EXPECT_EQ(target->flags & kTargetDepthLocked, 0u);
    return read;
}

TEST(RenderTargets, ALockableDepthBufferReadsBackTheDepthsDrawn)
{
    // The left half is drawn at the quad's depth with a less-or-equal test: it lands where it
    // is nearer than the clear value and leaves the clear value where it is not.
    struct Case {
        const char* what;
        float clearDepth;
        float quadDepth;
        float expectLeft;
    };
    const Case cases[] = {
        {"nearer quad over a far clear", 1.0f, 0.25f, 0.25f},
        {"farther quad behind a middle clear", 0.5f, 0.75f, 0.5f},
        {"quad at the near plane over a near clear", 0.125f, 0.0f, 0.0f},
    };
    RunWithDisplay([&](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        bdRenderTarget* target = bdCreateRenderTarget(16, 16, 32, 16, kTargetOwnDepth | kDepthLockable, 1, nullptr);
        ASSERT_NE(target, nullptr);
        ASSERT_NE(target->depth, nullptr);
        ASSERT_EQ(target->depth->format, D3DFMT_D16_LOCKABLE);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(bdSetRenderTarget(target, 0, 0, 0, 127, c.clearDepth, 0,
                                        kBindAgain | kBindClearColour | kBindClearDepth),
                      1);
            bdSetRenderState(kRsDepthWrite, 1, 0);
            bdSetRenderState(kRsDepthCompare, kCompareLessEqual, 0);
            const float z = c.quadDepth;
            const ClipVertex left[4] = {{-1, 1, z, kRed}, {-1, -1, z, kRed}, {0, 1, z, kRed}, {0, -1, z, kRed}};
            ASSERT_EQ(bdBeginFrame(), 1);
            bdDrawPrimitive(kPrimitiveTriangleStrip, left, 4, kClipColourKind);
            bdEndFrame();
            const DepthRead read = ReadDepth(target);
            ASSERT_EQ(read.values.size(), 256u);
            EXPECT_EQ(read.bits, 16);
            EXPECT_GE(read.pitch, 32);
            EXPECT_NEAR(read.At(3, 8), Depth16(c.expectLeft), 1);
            EXPECT_NEAR(read.At(12, 8), Depth16(c.clearDepth), 1);
            EXPECT_EQ(ReadRenderTarget(target)[8 * 16 + 3],
                      c.expectLeft == c.quadDepth ? kRed : kBlack);
        }
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
        bdDeleteRenderTarget(target);
    });
}

TEST(RenderTargets, DepthWrittenThroughTheLockTestsLaterDraws)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        bdRenderTarget* target = bdCreateRenderTarget(16, 16, 32, 16, kTargetOwnDepth | kDepthLockable, 1, nullptr);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(bdSetRenderTarget(target, 0, 0, 0, 127, 1.0f, 0, kBindClearColour | kBindClearDepth), 1);
        // Write depth 0 into the top half through the lock.
        int width = 0, height = 0, pitch = 0;
        auto* bytes = static_cast<uint8_t*>(
            bdLockRenderTargetSurface(target, &width, &height, &pitch, nullptr, nullptr, kTargetLockDepth, 0));
        ASSERT_NE(bytes, nullptr);
        ASSERT_EQ(width, 16);
        ASSERT_EQ(height, 16);
        for (int y = 0; y < height / 2; ++y)
            std::memset(bytes + y * pitch, 0, size_t(width) * 2);
        bdUnlockRenderTargetSurface(target, kTargetUnlockWriteBack, 0);
        // A red quad over the whole target at depth 0.5 lands in the bottom half only.
        bdSetRenderState(kRsDepthWrite, 1, 0);
        bdSetRenderState(kRsDepthCompare, kCompareLessEqual, 0);
        const ClipVertex whole[4] = {
            {-1, 1, 0.5f, kRed}, {-1, -1, 0.5f, kRed}, {1, 1, 0.5f, kRed}, {1, -1, 0.5f, kRed}};
        ASSERT_EQ(bdBeginFrame(), 1);
        bdDrawPrimitive(kPrimitiveTriangleStrip, whole, 4, kClipColourKind);
        bdEndFrame();
        const std::vector<uint32_t> texels = ReadRenderTarget(target);
        ASSERT_EQ(texels.size(), 256u);
        EXPECT_EQ(texels[3 * 16 + 8], kBlack) << "behind the depth written";
        EXPECT_EQ(texels[12 * 16 + 8], kRed);
        const DepthRead read = ReadDepth(target);
        ASSERT_EQ(read.values.size(), 256u);
        EXPECT_EQ(read.At(8, 3), 0);
        EXPECT_NEAR(read.At(8, 12), Depth16(0.5f), 1);
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
        bdDeleteRenderTarget(target);
    });
}

TEST(RenderTargets, DepthBuffersWithoutALockableFormatGiveNone)
{
    struct Case {
        const char* what;
        int depthBits;
        uint32_t flags;
    };
    const Case cases[] = {
        {"24-bit depth with stencil", 24, kTargetOwnDepth | kDepthLockable},
        {"16-bit depth not asked lockable", 16, kTargetOwnDepth},
        {"no depth buffer", 0, kTargetOwnDepth},
    };
    RunWithDisplay([&](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            bdRenderTarget* target = bdCreateRenderTarget(16, 16, 32, c.depthBits, c.flags, 1, nullptr);
            ASSERT_NE(target, nullptr);
            ASSERT_EQ(bdSetRenderTarget(target, 255, 0, 0, 127, 1.0f, 0, kBindClearColour), 1);
            int width = 0;
            EXPECT_EQ(bdLockRenderTargetSurface(target, &width, nullptr, nullptr, nullptr, nullptr, kTargetLockDepth, 0),
                      nullptr);
            EXPECT_EQ(target->flags & kTargetDepthLocked, 0u);
            bdUnlockRenderTargetSurface(target, 0, 0);
            EXPECT_EQ(ReadRenderTarget(target), std::vector<uint32_t>(256, kRed))
                << "the colour lock still works";
            bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
            bdDeleteRenderTarget(target);
        }
    });
}

TEST(RenderTargets, CubeFacesBindAgainAndTargetsComeBackAfterAReset)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        bdRenderTarget* cube = bdCreateCubeRenderTarget(8, kTargetKindDefault, 32, 16, 0, 1, nullptr);
        ASSERT_NE(cube, nullptr);
        EXPECT_EQ(bdSetRenderTarget(cube, 0, 0, 0, 0, 1.0f, 0, 0), 0) << "cubes bind by face";
        for (int face = 0; face < 6; ++face)
            EXPECT_EQ(bdSetRenderTargetFace(cube, 0, 0, 0, 0, 1.0f, 0, 0, face), 1) << face;
        EXPECT_EQ(bdSetRenderTargetFace(cube, 0, 0, 0, 0, 1.0f, 0, 0, 5), 1) << "a face binds again";
        bdRenderTarget* plain = bdCreateRenderTarget(8, 8, 32, 24, kTargetOwnDepth, 1, nullptr);
        ASSERT_NE(plain, nullptr);
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
        {
            ScriptedDeviceLoss loss;
            loss.levels = {D3DERR_DEVICENOTRESET};
            bdPresentFrame(0, 0, 0, 0, 0);
        }
        ASSERT_NE(plain->colour[0][0], nullptr) << "the surfaces are made again";
        ASSERT_NE(cube->colour[0][3], nullptr);
        ASSERT_NE(plain->depth->surface, nullptr);
        ASSERT_EQ(bdSetRenderTarget(plain, 255, 0, 0, 127, 1.0f, 0, kBindClearColour | kBindClearDepth), 1);
        EXPECT_EQ(ReadRenderTarget(plain), std::vector<uint32_t>(64, kRed));
        ASSERT_EQ(bdSetRenderTargetFace(cube, 255, 0, 0, 127, 1.0f, 0, kBindClearColour, 2), 1);
        int width = 0, pitch = 0;
        const auto* face = static_cast<const uint32_t*>(bdLockRenderTargetFace(cube, 2, &width, &pitch, nullptr, nullptr, 0, 0));
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face[0] | kBlack, kRed);
        bdUnlockRenderTargetFace(cube, 0, 2, 0);
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
        bdDeleteRenderTarget(plain);
        bdDeleteRenderTarget(cube);
    });
}

TEST(PackageRenderTargets, SizesFollowTheirFlagsAndFactorsAndRegisterTheirClear)
{
    struct Case {
        const char* what;
        uint32_t sizeFlags;
        uint16_t width, height;
        int expectWidth, expectHeight;
    };
    const Case cases[] = {
        {"divided by 2 and 2", kTargetSizeRelative, 2, 2, kWidth / 2, kHeight / 2},
        {"multiplied by 1 and 1", kTargetSizeRelative | kTargetSizeMultiply, 1, 1, kWidth, kHeight},
        {"factors of 0 are 1", kTargetSizeRelative, 0, 0, kWidth, kHeight},
        {"a size of its own", 0, 8, 4, 8, 4},
    };
    RunWithDisplay([&](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            test_support::StoredRenderTarget stored;
            stored.sizeFlags = c.sizeFlags;
            stored.width = c.width;
            stored.height = c.height;
            stored.clearFlags = kBindClearColour;
            stored.clear[0] = 255;
            stored.clear[3] = 200;
            Bytes bytes = test_support::RenderTargetRecord(stored);
            bkResource* made = bdFixupRenderTargetResource(nullptr, "", 0x70, nullptr, bytes.data(), uint32_t(bytes.size()));
            ASSERT_NE(made, nullptr);
            auto* target = reinterpret_cast<bdRenderTarget*>(made);
            EXPECT_EQ(target->width, c.expectWidth);
            EXPECT_EQ(target->height, c.expectHeight);
            EXPECT_NE(target->flags & kTargetFromPackage, 0u);
            EXPECT_NE(target->flags & kTargetInitialClear, 0u);
            EXPECT_EQ(target->clearAlpha, 100u) << "8-bit alpha becomes 7-bit";
            // The frame start binds it once with its clear.
            ASSERT_EQ(bdBeginFrame(), 1);
            bdEndFrame();
            EXPECT_EQ(target->flags & kTargetInitialClear, 0u);
            EXPECT_EQ(ReadRenderTarget(target).front(), kRed);
            EXPECT_EQ(bdReleaseRenderTargetResource(made), 1);
        }
        test_support::StoredRenderTarget none;
        none.width = 8;
        none.height = 8;
        none.surfaces = 0;
        Bytes bytes = test_support::RenderTargetRecord(none);
        MessageCapture messages;
        EXPECT_EQ(bdFixupRenderTargetResource(nullptr, "", 1, nullptr, bytes.data(), uint32_t(bytes.size())), nullptr);
        bytes.resize(80);
        EXPECT_EQ(bdFixupRenderTargetResource(nullptr, "", 1, nullptr, bytes.data(), uint32_t(bytes.size())), nullptr);
        EXPECT_TRUE(messages.Has("bdFixupRenderTargetResource: "));
    });
}

TEST(RenderTargets, RecordsAreAllocatedUnderTheirCategories)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        bdRenderTarget* target = bdCreateRenderTarget(8, 8, 32, 16, kTargetOwnDepth, 1, nullptr);
        ASSERT_NE(target, nullptr);
        EXPECT_STREQ(CategoryOf(target), "Render Target Header");
        EXPECT_STREQ(CategoryOf(target->textures[0]), "Render Target Dummy");
        ASSERT_NE(target->depth, nullptr);
        EXPECT_STREQ(CategoryOf(target->depth), "Render Target Z");
        ASSERT_NE(target->depth->texture, nullptr);
        EXPECT_STREQ(CategoryOf(target->depth->texture), "Render Target Z");
        bdDeleteRenderTarget(target);
    });
}

TEST(RenderTargets, InfoAnswersTheTargetOrTheDisplay)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        bdRenderTarget* target = bdCreateRenderTarget(16, 8, 32, 0, kTargetOwnDepth, 1, nullptr);
        ASSERT_NE(target, nullptr);
        int w = 0, h = 0, c = 0, z = 0, lw = 0, lh = 0;
        bdGetRenderTargetInfo(target, &w, &h, &c, &z, &lw, &lh);
        EXPECT_EQ(std::vector<int>({w, h, c, z, lw, lh}), std::vector<int>({16, 8, 32, 0, 16, 8}));
        bdGetRenderTargetInfo(nullptr, &w, &h, &c, &z, &lw, &lh);
        EXPECT_EQ(std::vector<int>({w, h, lw, lh}), std::vector<int>({kWidth, kHeight, kWidth, kHeight}))
            << "none: the current target, the back buffer";
        bdDeleteRenderTarget(target);
    });
}

TEST(FullScreenImages, ModesSizeTheImageAgainstTheDisplay)
{
    struct Case {
        const char* what;
        int mode;
        float width, height;
    };
    // A 1024 x 512 image on a 1280 x 720 display.
    const Case cases[] = {
        {"stretch", kImageStretch, 1280, 720},
        {"fit inside", kImageFit, 1280, 640},
        {"fill", kImageFill, 1440, 720},
        {"own size", 0, 1024, 512},
    };
    bdDisplayRecord& d = bdDisplay();
    const uint16_t savedWidth = d.width;
    const uint16_t savedHeight = d.height;
    d.width = 1280;
    d.height = 720;
    bdTiledImage image{};
    image.width = 1024;
    image.height = 512;
    for (const Case& c : cases) {
        float w = 0, h = 0;
        bdFullScreenImageSize(&image, c.mode, &w, &h);
        EXPECT_FLOAT_EQ(w, c.width) << c.what;
        EXPECT_FLOAT_EQ(h, c.height) << c.what;
    }
    d.width = savedWidth;
    d.height = savedHeight;
}

TEST(FullScreenImages, AFittedImageCoversItsRectangleOnly)
{
    RunWithDisplay([](HWND) {
        DisplayResourceHandlers handlers;
        OpenDisplay();
        // A 16 x 2 white image (aspect 8) on the 64 x 32 display (aspect 2): fitted it is
        // 64 x 8, centred: rows 12 to 19.
        bdTexture* tile = bdCreateTexture(nullptr, 16, 2, 1, 1, 0, kTexFormatA8R8G8B8, nullptr);
        ASSERT_NE(tile, nullptr);
        D3DLOCKED_RECT locked{};
        auto* texture = static_cast<IDirect3DTexture9*>(tile->frames[0]);
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 2; ++y)
            std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 0xFF, 64);
        texture->UnlockRect(0);
        tile->changed = 1;
        bdTexture* tiles[1] = {tile};
        bdTiledImage image{};
        image.width = 16;
        image.height = 2;
        image.tileWidth = 16;
        image.tileHeight = 2;
        image.textureCount = 1;
        image.textures = tiles;
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        bdDrawFullScreenImage(&image, -1, 0, kImageFit, 127, 127, 127, 127);
        const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
        ASSERT_FALSE(p.pixels.empty());
        for (int y : {0, 10, 11, 20, 21, 31})
            EXPECT_EQ(p.At(kWidth / 2, y) | kBlack, kBlack) << "row " << y;
        for (int y : {13, 16, 18})
            EXPECT_EQ(p.At(kWidth / 2, y) | kBlack, 0xFFFFFFFFu) << "row " << y;
        EXPECT_EQ(p.At(1, 16) | kBlack, 0xFFFFFFFFu) << "the whole width";
        tile->header.useCount = 1;
        bkReleaseResource(&tile->header);
    });
}

} // namespace

namespace {

// A 16-by-16 target that clears its colour to the given bytes when bound with its own
// settings.
bdRenderTarget* TargetClearingTo(int red, int green, int blue)
{
    bdRenderTarget* target = bdCreateRenderTarget(16, 16, 32, 0, kTargetOwnDepth, 1, nullptr);
    if (target == nullptr)
        return nullptr;
    target->clearFlags = kBindClearColour;
    target->clearRed = uint32_t(red);
    target->clearGreen = uint32_t(green);
    target->clearBlue = uint32_t(blue);
    target->clearAlpha = 127;
    target->clearDepth = 1.0f;
    return target;
}

// Fills a target with one colour and leaves the back buffer current.
void Fill(bdRenderTarget* target, int red, int green, int blue)
{
    bdSetRenderTarget(target, red, green, blue, 127, 1.0f, 0, kBindClearColour);
    bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
}

} // namespace

TEST(RenderTargets, FrameStartClearsRunOnceAndGiveTheCurrentTargetBack)
{
    constexpr uint32_t kGreen = 0xFF00FF00;
    constexpr uint32_t kBlue = 0xFF0000FF;
    RunWithDisplay([&](HWND) {
        OpenDisplay();
        bdRenderTarget* red = TargetClearingTo(255, 0, 0);
        bdRenderTarget* green = TargetClearingTo(0, 255, 0);
        bdRenderTarget* current = TargetClearingTo(0, 0, 0);
        ASSERT_NE(red, nullptr);
        ASSERT_NE(green, nullptr);
        ASSERT_NE(current, nullptr);
        Fill(red, 0, 0, 255);
        Fill(green, 0, 0, 255);
        Fill(current, 0, 0, 255);
        EXPECT_EQ(bdGetFrameStartClear(), nullptr);
        EXPECT_EQ(bdRequestFrameStartClear(red), red);
        bdRenderTarget* first = bdRequestFrameStartClear(green);
        EXPECT_TRUE(first == red || first == green);
        EXPECT_EQ(bdGetFrameStartClear(), first);
        // Cancelling the first moves the first on to the other; asking again restores it.
        bdRenderTarget* other = first == red ? green : red;
        EXPECT_EQ(bdCancelFrameStartClear(first), other);
        EXPECT_EQ(bdRequestFrameStartClear(first), first);

        ASSERT_EQ(bdSetRenderTarget(current, 0, 0, 0, 0, 1.0f, 0, 0), 1);
        ASSERT_EQ(bdBeginFrame(), 1);
        EXPECT_EQ(bdGetCurrentRenderTarget(), current) << "the target current before is current again";
        EXPECT_EQ(bdGetFrameStartClear(), nullptr);
        bdEndFrame();
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
        EXPECT_EQ(ReadRenderTarget(red), std::vector<uint32_t>(16 * 16, kRed));
        EXPECT_EQ(ReadRenderTarget(green), std::vector<uint32_t>(16 * 16, kGreen));
        EXPECT_EQ(ReadRenderTarget(current), std::vector<uint32_t>(16 * 16, kBlue)) << "restored without a clear";

        // The next frame clears neither.
        Fill(red, 0, 0, 255);
        Fill(green, 0, 0, 255);
        ASSERT_EQ(bdBeginFrame(), 1);
        bdEndFrame();
        EXPECT_EQ(ReadRenderTarget(red), std::vector<uint32_t>(16 * 16, kBlue));
        EXPECT_EQ(ReadRenderTarget(green), std::vector<uint32_t>(16 * 16, kBlue));

        // A cancelled request clears nothing, and a deleted target leaves no request behind.
        bdRequestFrameStartClear(red);
        bdCancelFrameStartClear(red);
        EXPECT_EQ(bdRequestFrameStartClear(green), green);
        bdDeleteRenderTarget(green);
        EXPECT_EQ(bdGetFrameStartClear(), nullptr);
        ASSERT_EQ(bdBeginFrame(), 1);
        bdEndFrame();
        EXPECT_EQ(ReadRenderTarget(red), std::vector<uint32_t>(16 * 16, kBlue));
        bdDeleteRenderTarget(red);
        bdDeleteRenderTarget(current);
    });
}
