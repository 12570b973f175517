// The display device and its window on Wine's Direct3D 9: the open and close, the window
// fitted to the back buffer (scale, borderless corners, host window), the creation fall-backs
// and multisampling through a scripted Direct3D object, bad input, and the vsync thread.

#include "display/device/display.h"
#include "display/device/formats.h"
#include "display/device/frame.h"
#include "display/resources/texture.h"
#include "display/startup/display_startup.h"
#include "media/video/video.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_settings.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/tasks/threads.h"
#include "support/display_session.h"
#include "support/message_capture.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using test_support::CreateCall;
using test_support::MessageCapture;
using test_support::RunWithDisplay;
using test_support::ScriptedDirect3D;

constexpr uint32_t kWindowed = kDisplayFlagWindowed;

SIZE ClientSize(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    return SIZE{client.right, client.bottom};
}

TEST(DisplayDevice, OpensOnceAndClosesWithItsMessageWhenClosed)
{
    RunWithDisplay([](HWND window) {
        MessageCapture messages;
        EXPECT_EQ(bdIsDisplayOpen(), 0);
        ASSERT_EQ(bdOpenDisplay(160, 120, 16, 24, kWindowed), 1);
        EXPECT_NE(bdGetDevice(), nullptr);
        EXPECT_NE(bdGetDisplayFlagsWord() & kDisplayFlagOpen, 0u);
        EXPECT_EQ(bdVSyncThreadRunning(), 1);
        int width = 0, height = 0, colour = 0, depth = 0;
        bdGetDisplayMode(&width, &height, &colour, &depth);
        EXPECT_EQ(width, 160);
        EXPECT_EQ(height, 120);
        D3DDISPLAYMODE desktop{};
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        d3d->GetAdapterDisplayMode(0, &desktop);
        d3d->Release();
        EXPECT_EQ(colour, bdFormatBitDepth(desktop.Format)) << "windowed takes the desktop's colour bits";
        EXPECT_EQ(depth, 24);
        EXPECT_EQ(bdGetStencilBits(), 8) << "24-bit depth is D24S8";
        EXPECT_EQ(ClientSize(window).cx, 160);
        EXPECT_EQ(ClientSize(window).cy, 120);
        EXPECT_TRUE(IsWindowVisible(window));

        IDirect3DDevice9* device = bdGetDevice();
        EXPECT_EQ(bdOpenDisplay(320, 240, 32, 24, kWindowed), 0) << "a second open is refused";
        EXPECT_EQ(bdGetDevice(), device) << "and changes nothing";
        EXPECT_EQ(ClientSize(window).cx, 160);

        bdCloseDisplay(1);
        EXPECT_EQ(bdIsDisplayOpen(), 0);
        EXPECT_EQ(bdGetDevice(), nullptr);
        EXPECT_EQ(bdVSyncThreadRunning(), 0);
        EXPECT_FALSE(messages.Has("bdCloseDisplay:"));
        bdCloseDisplay(1);
        EXPECT_EQ(messages.CountStartingWith("bdCloseDisplay: Display is not open"), 1);

        // Closed again, the display opens anew (as the full-screen toggle does).
        ASSERT_EQ(bdOpenDisplay(0xFFFF, 0xFFFF, 32, 24, kWindowed), 1);
        bdGetDisplayMode(&width, &height, nullptr, nullptr);
        EXPECT_EQ(width, 160) << "0xFFFF keeps the current size";
        EXPECT_EQ(height, 120);
    });
}

TEST(DisplayDevice, WithTheDisplayClosedEveryCallAnswersItsFailure)
{
    RunWithDisplay([](HWND) {
        EXPECT_EQ(bdBeginFrame(), 0);
        EXPECT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 0);
        EXPECT_EQ(bdGetDevice(), nullptr);
        EXPECT_EQ(bdGetBackBufferSurface(), nullptr);
        EXPECT_EQ(bLockSurface(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
        bdClear(255, 0, 0, 127, 1.0f, 0, 0x3F);
        bdEndFrame();
        bdUnbindAll();
        EXPECT_EQ(bdInScene(), 0);
    });
}

TEST(DisplayDevice, AScaleOfTwoDoublesTheClientAreaAndScalesOutOfRangeCountAsOne)
{
    const struct {
        float scale;
        int factor;
    } cases[] = {{2.0f, 2}, {0.05f, 1}, {0.1f, 1}, {11.0f, 1}};
    for (const auto& c : cases) {
        RunWithDisplay([&](HWND window) {
            bdSetWindowSettings(0, 0, c.scale, 160, 120);
            ASSERT_EQ(bdOpenDisplay(160, 120, 32, 24, kWindowed), 1);
            EXPECT_EQ(ClientSize(window).cx, 160 * c.factor) << c.scale;
            EXPECT_EQ(ClientSize(window).cy, 120 * c.factor) << c.scale;
            int rect[4] = {};
            bdGetPresentRect(rect);
            EXPECT_EQ(rect[2], 160 * c.factor) << "the present stretches into the scaled client area";
            EXPECT_EQ(rect[3], 120 * c.factor);
            EXPECT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 1);
        });
    }
}

TEST(DisplayDevice, ABorderlessWindowHasItsCornersRoundedByEightPixels)
{
    RunWithDisplay([](HWND window) {
        bdSetWindowFrame(1, 1);
        ASSERT_EQ(bdOpenDisplay(160, 120, 32, 24, kWindowed), 1);
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        ASSERT_NE(GetWindowRgn(window, region), ERROR);
        RECT windowRect{};
        GetWindowRect(window, &windowRect);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        const int ox = origin.x - windowRect.left;
        const int oy = origin.y - windowRect.top;
        // Per corner: (x, y) from the corner into the client, and whether it is inside.
        const struct {
            int x, y;
            bool inside;
        } points[] = {{0, 0, false}, {0, 7, false}, {0, 8, true},  {1, 4, false}, {1, 5, true}, {2, 2, false},
                      {2, 3, true},  {4, 1, false}, {4, 2, true},  {7, 0, false}, {8, 0, true}, {20, 20, true}};
        for (const auto& p : points) {
            const POINT corners[4] = {{ox + p.x, oy + p.y},
                                      {ox + 159 - p.x, oy + p.y},
                                      {ox + p.x, oy + 119 - p.y},
                                      {ox + 159 - p.x, oy + 119 - p.y}};
            for (int corner = 0; corner < 4; ++corner)
                EXPECT_EQ(PtInRegion(region, corners[corner].x, corners[corner].y) != 0, p.inside)
                    << "corner " << corner << " at " << p.x << "," << p.y;
        }
        EXPECT_FALSE(PtInRegion(region, ox - 1, oy + 20)) << "the frame outside the client is cut away";
        DeleteObject(region);
        EXPECT_EQ(GetWindowLongPtrA(window, GWL_STYLE) & WS_THICKFRAME, 0) << "no resize: no sizing frame";
        EXPECT_NE(bdGetWindowRegion(), nullptr);
    });
}

TEST(DisplayDevice, AHostWindowGivesItsSizeAndSkipsTheModeSearch)
{
    WNDCLASSA hostClass{};
    hostClass.lpfnWndProc = DefWindowProcA;
    hostClass.hInstance = GetModuleHandleA(nullptr);
    hostClass.lpszClassName = "WendralDisplayHost";
    RegisterClassA(&hostClass);
    HWND host = CreateWindowExA(0, "WendralDisplayHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, nullptr,
                                nullptr, hostClass.hInstance, nullptr);
    ASSERT_NE(host, nullptr);
    RunWithDisplay([&](HWND window) {
        bdSetParentWindow(host);
        ScriptedDirect3D d3d;
        ASSERT_EQ(bdOpenDisplay(640, 480, 32, 24, 0), 1);
        int width = 0, height = 0;
        bdGetDisplayMode(&width, &height, nullptr, nullptr);
        EXPECT_EQ(width, 200);
        EXPECT_EQ(height, 150);
        ASSERT_FALSE(d3d.creates.empty());
        EXPECT_EQ(d3d.creates.front().windowed, TRUE) << "a host window forces windowed";
        EXPECT_NE(bdGetDisplayFlagsWord() & (kDisplayFlagWindowed | kDisplayFlagNoModeSearch),
                  0u);
        EXPECT_EQ(GetAncestor(window, GA_PARENT), host);
        EXPECT_EQ(GetWindowLongPtrA(window, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
        bdCloseDisplay(1);
        // A host window's open that fails does not search for another mode.
        d3d.failCreate = true;
        d3d.creates.clear();
        EXPECT_EQ(bdOpenDisplay(640, 480, 32, 24, 0), 0);
        for (const CreateCall& call : d3d.creates)
            EXPECT_EQ(call.width, 200u);
    });
    DestroyWindow(host);
    UnregisterClassA("WendralDisplayHost", GetModuleHandleA(nullptr));
}

// The first CreateDevice of each creation attempt (the later ones in an attempt fall back to
// software vertex processing and the reference device).
std::vector<CreateCall> FirstCalls(const std::vector<CreateCall>& calls)
{
    std::vector<CreateCall> first;
    for (const CreateCall& call : calls) {
        if ((call.behaviour & D3DCREATE_MIXED_VERTEXPROCESSING) != 0)
            first.push_back(call);
    }
    return first;
}

TEST(DisplayDevice, AFullScreenModeThatCannotBeMadeFallsBackInTheOrderOfTheRungs)
{
    RunWithDisplay([](HWND) {
        ScriptedDirect3D d3d;
        d3d.useModes = true;
        d3d.modes = {{1920, 1080, 60, D3DFMT_UNKNOWN}, {1600, 900, 60, D3DFMT_UNKNOWN}};
        EXPECT_EQ(bdOpenDisplay(1920, 1080, 32, 24, 0), 0);
        EXPECT_EQ(bdIsDisplayOpen(), 0);
        const struct {
            UINT width;
            D3DFORMAT back;
            D3DFORMAT depth;
            D3DDEVTYPE type;
        } expected[] = {{1920, D3DFMT_X8R8G8B8, D3DFMT_D24S8, D3DDEVTYPE_HAL},
                        {1920, D3DFMT_R8G8B8, D3DFMT_D24S8, D3DDEVTYPE_HAL},
                        {1920, D3DFMT_R5G6B5, D3DFMT_D16, D3DDEVTYPE_HAL},
                        {1600, D3DFMT_X8R8G8B8, D3DFMT_D16, D3DDEVTYPE_HAL},
                        {1600, D3DFMT_R8G8B8, D3DFMT_D16, D3DDEVTYPE_HAL},
                        {1600, D3DFMT_R5G6B5, D3DFMT_D16, D3DDEVTYPE_HAL},
                        {1600, D3DFMT_R5G6B5, D3DFMT_D16, D3DDEVTYPE_REF}};
        const std::vector<CreateCall> first = FirstCalls(d3d.creates);
        ASSERT_EQ(first.size(), std::size(expected));
        for (size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(first[i].width, expected[i].width) << i;
            EXPECT_EQ(first[i].backFormat, expected[i].back) << i;
            EXPECT_EQ(first[i].depthFormat, expected[i].depth) << i;
            EXPECT_EQ(first[i].type, expected[i].type) << i;
        }
        // Within an attempt: hardware, then software vertex processing, then the reference device.
        ASSERT_GE(d3d.creates.size(), 3u);
        EXPECT_EQ(d3d.creates[1].behaviour, DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
        EXPECT_EQ(d3d.creates[1].type, D3DDEVTYPE_HAL);
        EXPECT_EQ(d3d.creates[2].type, D3DDEVTYPE_REF);
        EXPECT_EQ(d3d.made, d3d.released) << "the failed open released its Direct3D object";
    });
}

TEST(DisplayDevice, KeepBitsAndNoModeSearchSkipTheirRungs)
{
    RunWithDisplay([](HWND) {
        ScriptedDirect3D d3d;
        d3d.useModes = true;
        d3d.modes = {{1920, 1080, 60, D3DFMT_UNKNOWN}, {1600, 900, 60, D3DFMT_UNKNOWN}};
        EXPECT_EQ(bdOpenDisplay(1920, 1080, 32, 24, kDisplayFlagKeepBits | kDisplayFlagNoModeSearch), 0);
        const std::vector<CreateCall> first = FirstCalls(d3d.creates);
        ASSERT_EQ(first.size(), 2u) << "as asked, then the reference rasteriser";
        EXPECT_EQ(first[0].type, D3DDEVTYPE_HAL);
        EXPECT_EQ(first[1].type, D3DDEVTYPE_REF);
        EXPECT_EQ(first[1].backFormat, D3DFMT_X8R8G8B8);
    });
}

bool RealDeviceTakes(D3DMULTISAMPLE_TYPE samples)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DDISPLAYMODE desktop{};
    d3d->GetAdapterDisplayMode(0, &desktop);
    const bool takes =
        d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, desktop.Format, TRUE, samples, nullptr) == D3D_OK;
    d3d->Release();
    return takes;
}

TEST(DisplayDevice, MultisamplingFallsFromFourToTwoToNone)
{
    const bool real2x = RealDeviceTakes(D3DMULTISAMPLE_2_SAMPLES);
    const bool real4x = RealDeviceTakes(D3DMULTISAMPLE_4_SAMPLES);
    const D3DMULTISAMPLE_TYPE twoOrNone = real2x ? D3DMULTISAMPLE_2_SAMPLES : D3DMULTISAMPLE_NONE;
    const struct {
        uint32_t flags;
        bool refuse4;
        bool refuse2;
        std::vector<D3DMULTISAMPLE_TYPE> queries;
        D3DMULTISAMPLE_TYPE made;
    } cases[] = {
        {kDisplayFlagMultisample4, false, false, {D3DMULTISAMPLE_4_SAMPLES},
         real4x ? D3DMULTISAMPLE_4_SAMPLES : twoOrNone},
        {kDisplayFlagMultisample4, true, false, {D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_2_SAMPLES}, twoOrNone},
        {kDisplayFlagMultisample4, true, true, {D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_2_SAMPLES},
         D3DMULTISAMPLE_NONE},
        {kDisplayFlagMultisample2, false, true, {D3DMULTISAMPLE_2_SAMPLES}, D3DMULTISAMPLE_NONE},
        {0, false, false, {}, D3DMULTISAMPLE_NONE}};
    RunWithDisplay([&](HWND) {
        for (const auto& c : cases) {
            if (c.queries.size() == 1 && c.queries[0] == D3DMULTISAMPLE_4_SAMPLES && !real4x)
                continue;  // the real device decides the rest; only the refused steps are scripted
            ScriptedDirect3D d3d;
            d3d.refuse4xMultisample = c.refuse4;
            d3d.refuse2xMultisample = c.refuse2;
            ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kWindowed | c.flags), 1);
            EXPECT_EQ(d3d.sampleQueries, c.queries) << c.flags << " " << c.refuse4 << c.refuse2;
            ASSERT_EQ(d3d.creates.size(), 1u);
            EXPECT_EQ(d3d.creates[0].multisample, c.made) << c.flags << " " << c.refuse4 << c.refuse2;
            const uint32_t asked = bdGetDisplayFlagsWord() & (kDisplayFlagMultisample2 | kDisplayFlagMultisample4);
            const uint32_t expected = c.made == D3DMULTISAMPLE_4_SAMPLES   ? kDisplayFlagMultisample4
                                      : c.made == D3DMULTISAMPLE_2_SAMPLES ? kDisplayFlagMultisample2
                                                                           : 0u;
            EXPECT_EQ(asked, expected);
            bdCloseDisplay(1);
        }
    });
}

TEST(DisplayDevice, AnUnsupportedDesktopOrAFailedCreationGivesZeroAndReleasesWhatWasMade)
{
    RunWithDisplay([](HWND) {
        {
            ScriptedDirect3D d3d;
            d3d.desktopFormat = D3DFMT_A2R10G10B10;
            EXPECT_EQ(bdOpenDisplay(64, 48, 32, 24, kWindowed | kDisplayFlagNoModeSearch), 0);
            EXPECT_TRUE(d3d.creates.empty()) << "no device is tried on a desktop format without bits";
            EXPECT_EQ(bdIsDisplayOpen(), 0);
            EXPECT_EQ(d3d.made, d3d.released);
        }
        {
            ScriptedDirect3D d3d;
            d3d.failCreate = true;
            EXPECT_EQ(bdOpenDisplay(64, 48, 32, 24, kWindowed | kDisplayFlagNoModeSearch), 0);
            EXPECT_FALSE(d3d.creates.empty());
            EXPECT_EQ(bdIsDisplayOpen(), 0);
            EXPECT_EQ(bdGetDevice(), nullptr);
            EXPECT_EQ(d3d.made, d3d.released);
        }
        EXPECT_EQ(bdOpenDisplay(64, 48, 32, 24, kWindowed), 1) << "a later open on the real object works";
    });
}

std::atomic<int> g_ticks{0};

void CountTick(uintptr_t user)
{
    g_ticks += int(user);
}

TEST(DisplayDevice, TheVSyncThreadTicksWhileTheDisplayIsOpen)
{
    RunWithDisplay([](HWND) {
        g_ticks = 0;
        bdSetVSyncCallback(CountTick, 1);
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kWindowed), 1);
        const uint32_t before = bdGetVSyncTicks();
        EXPECT_TRUE(test_support::WaitUntil([&] { return bdGetVSyncTicks() >= before + 3 && g_ticks >= 3; }));
        bdCloseDisplay(1);
        EXPECT_EQ(bdVSyncThreadRunning(), 0);
        const uint32_t stopped = bdGetVSyncTicks();
        Sleep(60);
        EXPECT_EQ(bdGetVSyncTicks(), stopped) << "no tick after the close";
        bdSetVSyncCallback(nullptr, 0);
    });
}

int g_videoStarts = 0;
int FailingVideoInit()
{
    ++g_videoStarts;
    return 0;
}

TEST(DisplayDevice, TheDisplayDoesNotStartWithoutItsVideoLayer)
{
    const bdVideoLayer failing = {FailingVideoInit, bdVideoShutdown, bdVideoUpdate};
    bdSetVideoLayer(&failing);
    EXPECT_EQ(bdInitDisplayDefaults(), 0);
    EXPECT_EQ(g_videoStarts, 1);
    const bdVideoLayer working = {bdVideoInit, bdVideoShutdown, bdVideoUpdate};
    bdSetVideoLayer(&working);
    bkInitEvents();
    EXPECT_EQ(bdInitDisplayDefaults(), 1);
    EXPECT_EQ(bdVideoRunning(), 1);
    bdShutdownDisplay();
    EXPECT_EQ(bdVideoRunning(), 0);
    bdSetVideoLayer(nullptr);
    bkShutdownEvents();
}

TEST(DisplayFormats, BitDepthsAndRenderTargetFormats)
{
    EXPECT_EQ(bdFormatBitDepth(D3DFMT_R8G8B8), 24);
    EXPECT_EQ(bdFormatBitDepth(D3DFMT_X8R8G8B8), 32);
    EXPECT_EQ(bdFormatBitDepth(D3DFMT_A1R5G5B5), 16);
    EXPECT_EQ(bdFormatBitDepth(D3DFMT_A2R10G10B10), 0);
    // Without a device the format is not adjusted.
    EXPECT_EQ(bdChooseRenderTargetFormat(16, 1, 0), D3DFMT_R16F);
    EXPECT_EQ(bdChooseRenderTargetFormat(16, 0, kTargetFlagNoAlpha), D3DFMT_X1R5G5B5);
    EXPECT_EQ(bdChooseRenderTargetFormat(32, 2, 0), D3DFMT_G16R16F);
    EXPECT_EQ(bdChooseRenderTargetFormat(32, 3, 0), D3DFMT_X8R8G8B8);
    EXPECT_EQ(bdChooseRenderTargetFormat(32, 0, 0), D3DFMT_A8R8G8B8);
    EXPECT_EQ(bdChooseRenderTargetFormat(64, 0, 0), D3DFMT_A16B16G16R16F);
    EXPECT_EQ(bdChooseRenderTargetFormat(128, 0, 0), D3DFMT_A32B32G32R32F);
    EXPECT_EQ(bdChooseRenderTargetFormat(24, 0, 0), D3DFMT_UNKNOWN);
    EXPECT_EQ(bdRenderTargetFormatAcceptable(D3DFMT_A8R8G8B8, kTargetFlagNoAlpha), 0);
    EXPECT_EQ(bdRenderTargetFormatAcceptable(D3DFMT_X8R8G8B8, kTargetFlagAlphaRequired), 0);
    EXPECT_EQ(bdRenderTargetFormatAcceptable(D3DFMT_R32F, kTargetFlagNoAlpha | kTargetFlagAlphaRequired), 1);
    EXPECT_EQ(bdRenderTargetFormatAcceptable(D3DFMT_R5G6B5, 0), 0);
}

TEST(DisplayDevice, TheBackBufferLocksReadOnlyWithItsFacts)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 48, 32, 24, kWindowed), 1);
        int width = 0, height = 0, pitch = 0, bits = 0, is555 = 1, floatDepth = 1;
        void* pixels = bLockSurface(bdGetBackBufferSurface(), &width, &height, &pitch, &bits, &is555, &floatDepth);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 48);
        EXPECT_GE(pitch, 64 * 4);
        EXPECT_EQ(bits, 32);
        EXPECT_EQ(is555, 0);
        EXPECT_EQ(floatDepth, 0);
        bUnlockSurface(bdGetBackBufferSurface());
        MessageCapture messages;
        bUnlockSurface(bdGetBackBufferSurface());
        EXPECT_TRUE(messages.Has("bUnlockSurface: *** Unlock surface FAILED"));
    });
}

} // namespace
