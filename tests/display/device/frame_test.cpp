// The frame cycle on Wine's Direct3D 9: clears checked by reading the back buffer back (and the
// depth and stencil buffers through probe draws), the present with its clear-after-present,
// the kernel's per-frame work and timing, and device loss scripted through the device seam.

#include "display/device/display.h"
#include "display/device/display_record.h"
#include "display/device/frame.h"
#include "display/startup/display_startup.h"
#include "display/states/render_states.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/heap_pool.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/tasks/threads.h"
#include "support/display_session.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::MessageCapture;
using test_support::ReadBackBuffer;
using test_support::RunWithDisplay;
using test_support::ScriptedDeviceLoss;

constexpr int kFrameWidth = 32;
constexpr int kFrameHeight = 24;

uint32_t CentrePixel()
{
    const test_support::BackBufferPixels pixels = ReadBackBuffer();
    return pixels.pixels.empty() ? 0xDEADBEEF : pixels.At(kFrameWidth / 2, kFrameHeight / 2);
}

// Draws a full-screen quad of `colour` straight on the device and answers whether it reached
// the target: with depth at `z` tested "less", or tested against stencil reference `ref`.
bool ProbeDraws(float z, bool depthTest, int stencilRef)
{
    IDirect3DDevice9* device = bdGetDevice();
    constexpr DWORD kMarker = 0xFF00FF00;
    struct Vertex {
        float x, y, z, rhw;
        DWORD colour;
    } quad[4] = {{-0.5f, -0.5f, z, 1, kMarker},
                 {kFrameWidth - 0.5f, -0.5f, z, 1, kMarker},
                 {-0.5f, kFrameHeight - 0.5f, z, 1, kMarker},
                 {kFrameWidth - 0.5f, kFrameHeight - 0.5f, z, 1, kMarker}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, depthTest ? D3DCMP_LESS : D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILENABLE, stencilRef >= 0 ? TRUE : FALSE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILREF, DWORD(stencilRef < 0 ? 0 : stencilRef));
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    device->EndScene();
    return (CentrePixel() & 0x00FFFFFF) == (kMarker & 0x00FFFFFF);
}

// Colour 0x204060 (alpha 0x10), depth 0.25 and stencil 5, straight on the device.
void FillBeforeClear()
{
    bdGetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x10204060, 0.25f, 5);
}

struct ClearCase {
    const char* name;
    uint32_t flags;
    int alpha;            // 7-bit
    uint32_t expected;    // the centre pixel after the clear
    bool depthCleared;    // to 1.0
    bool stencilCleared;  // to 0
};

void PrintTo(const ClearCase& c, std::ostream* out)
{
    *out << c.name;
}

class Clears : public ::testing::TestWithParam<ClearCase> {};

TEST_P(Clears, WriteTheChannelsAndBuffersTheFlagsName)
{
    const ClearCase& c = GetParam();
    RunWithDisplay([&](HWND) {
        ASSERT_EQ(
            bdOpenDisplay(kFrameWidth, kFrameHeight, 32, 24, kDisplayFlagWindowed | kDisplayFlagFrameBufferAlpha), 1);
        D3DSURFACE_DESC desc{};
        bdGetBackBufferSurface()->GetDesc(&desc);
        ASSERT_EQ(desc.Format, D3DFMT_A8R8G8B8) << "frame-buffer alpha gives a back buffer with alpha";
        ASSERT_EQ(bdBeginFrame(), 1);
        FillBeforeClear();
        bdClear(200, 100, 50, c.alpha, 1.0f, 0, c.flags);
        bdEndFrame();
        EXPECT_EQ(CentrePixel(), c.expected);
        EXPECT_EQ(ProbeDraws(0.5f, true, -1), c.depthCleared) << "a probe at depth 0.5 passes only a cleared depth";
        EXPECT_EQ(ProbeDraws(0.0f, false, 0), c.stencilCleared) << "a probe equal to 0 passes only a cleared stencil";
    });
}

INSTANTIATE_TEST_SUITE_P(
    Flags, Clears,
    ::testing::Values(ClearCase{"ColourOnly", 0x0F, 127, 0xFFC86432, false, false},
                      ClearCase{"ColourDepthAndStencil", 0x3F, 127, 0xFFC86432, true, true},
                      ClearCase{"RedByAQuad", 0x01, 127, 0x10C84060, false, false},
                      ClearCase{"GreenAndAlphaByAQuad", 0x0A, 64, 0x80206460, false, false},
                      ClearCase{"DepthAndStencilOnly", 0x30, 127, 0x10204060, true, true},
                      ClearCase{"DepthOnly", 0x10, 127, 0x10204060, true, false},
                      ClearCase{"AlphaOf64GivesByte128", 0x0F, 64, 0x80C86432, false, false}),
    [](const ::testing::TestParamInfo<ClearCase>& info) { return std::string(info.param.name); });

TEST(Frame, ADepthClearOnATargetWithoutDepthBufferIssuesNoClear)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(kFrameWidth, kFrameHeight, 32, 24, kDisplayFlagWindowed), 1);
        bdDisplayRecord& d = bdDisplay();
        bdRenderTarget withoutDepth{};
        withoutDepth.surface = d.backBufferSurface;
        withoutDepth.width = kFrameWidth;
        withoutDepth.height = kFrameHeight;
        withoutDepth.colourBits = 32;
        FillBeforeClear();
        d.currentTarget = &withoutDepth;
        bdClear(0, 0, 0, 127, 1.0f, 0, 0x10);
        d.currentTarget = &d.backBufferTarget;
        EXPECT_FALSE(ProbeDraws(0.5f, true, -1)) << "the depth buffer still holds 0.25";
    });
}

TEST(Frame, APresentedFrameIsClearedToThePresentColourUnlessAskedNot)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(kFrameWidth, kFrameHeight, 32, 24, kDisplayFlagWindowed), 1);
        bdSetRenderState(kRsClearAfterPresent, 0x0F, 0);
        ASSERT_EQ(bdBeginFrame(), 1);
        bdClear(10, 20, 30, 127, 1.0f, 0, 0x3F);
        bdEndFrame();
        EXPECT_EQ(CentrePixel() & 0xFFFFFF, 0x0A141Eu);
        EXPECT_EQ(bdPresentFrame(0x50, 0x60, 0x70, 127, 0), 1);
        EXPECT_EQ(CentrePixel() & 0xFFFFFF, 0x506070u) << "cleared after the present";
        EXPECT_EQ(bdPresentFrame(0x11, 0x22, 0x33, 127, kPresentSkipClear), 1);
        EXPECT_EQ(CentrePixel() & 0xFFFFFF, 0x506070u) << "flag 0x2 keeps the frame";
        bdSetRenderState(kRsClearAfterPresent, 0, 0);
        EXPECT_EQ(bdPresentFrame(0x11, 0x22, 0x33, 127, 0), 1);
        EXPECT_EQ(CentrePixel() & 0xFFFFFF, 0x506070u) << "state 25 at 0 clears nothing";
    });
}

TEST(Frame, BeginAndEndBracketTheScene)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(kFrameWidth, kFrameHeight, 32, 24, kDisplayFlagWindowed), 1);
        EXPECT_EQ(bdInScene(), 0);
        ASSERT_EQ(bdBeginFrame(), 1);
        EXPECT_EQ(bdInScene(), 1);
        MessageCapture messages;
        EXPECT_EQ(bdBeginFrame(), 0) << "a scene inside a scene fails";
        EXPECT_TRUE(messages.Has("bdBeginScene: BeginScene() FAILED:"));
        bdEndFrame();
        EXPECT_EQ(bdInScene(), 0);
        bdEndFrame();
        EXPECT_TRUE(messages.Has("bdEndScene: EndScene() FAILED"));
    });
}

// A clock the test moves: ticks are microseconds.
uint64_t g_now = 0;
uint64_t TestClock()
{
    return g_now;
}

std::vector<uintptr_t> g_released;
int Record(void*, uintptr_t user)
{
    g_released.push_back(user);
    return 0;
}

TEST(Frame, ThePresentMeasuresTheFrameRunsDelayedFreesAndCountsFrames)
{
    RunWithDisplay([](HWND) {
        bSetTickSource(TestClock, 1000000);
        g_now = 5000000;
        // Start-up again with the test's clock, so that its ticks are the start of the timing.
        bdShutdownDisplay();
        ASSERT_EQ(bdInitDisplayDefaults(), 1);
        EXPECT_EQ(bkGetFrameCounter(), 0u);
        EXPECT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 0) << "before the open";
        EXPECT_EQ(bkGetFrameCounter(), 0u);
        EXPECT_EQ(bdGetFrameTicks(), 0u);
        ASSERT_EQ(bdOpenDisplay(kFrameWidth, kFrameHeight, 32, 24, kDisplayFlagWindowed), 1);

        bkFlushDelayedFrees(1);
        g_released.clear();
        int token = 0;
        ASSERT_EQ(bkDelayedFree(&token, Record, 7, 0), 1);
        g_now += 40000;
        ASSERT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 1);
        EXPECT_EQ(bdGetFrameTicks(), 40000u) << "the first present measures from the display's start-up";
        EXPECT_EQ(bdGetLastPresentTicks(), g_now);
        EXPECT_EQ(bkGetFrameCounter(), 1u);
        EXPECT_TRUE(g_released.empty()) << "a block queued during the frame outlives its present";
        g_now += 16000;
        ASSERT_EQ(bdPresentFrame(0, 0, 0, 0, kPresentSkipDelayedFrees), 1);
        EXPECT_EQ(bdGetFrameTicks(), 16000u);
        EXPECT_TRUE(g_released.empty()) << "flag 0x4 skips the delayed step";
        ASSERT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 1);
        EXPECT_EQ(g_released, std::vector<uintptr_t>{7});
        EXPECT_EQ(bkGetFrameCounter(), 3u);
        bSetTickSource(nullptr, 0);
    });
}

TEST(Frame, AStampedHeapPoolIsResetOnceItsFramesHavePresented)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(kFrameWidth, kFrameHeight, 32, 24, kDisplayFlagWindowed), 1);
        test_support::ScopedHeap heap(1 << 20, true, 2);
        bkFlushDelayedFrees(1);
        auto alloc = [&](uint32_t flags) {
            const AllocParams params{heap.get(), "Tests", flags, kAllocTagDefault, kPlaceBySize, nullptr};
            return bkAlloc(64, &params, kAllocKindRaw, 16, __FILE__, __LINE__);
        };
        HeapPool* pool = bkCreatePool(4096, nullptr, heap.get());
        ASSERT_NE(pool, nullptr);
        bkSelectPool(pool);
        void* delayed = alloc(kAllocLock | kAllocDelayed);
        ASSERT_NE(delayed, nullptr);
        bkFree(delayed, 1);
        ASSERT_TRUE(pool->stamped);
        for (uint32_t frame = 1; frame < kPoolDelayFrames; ++frame)
            bdPresentFrame(0, 0, 0, 0, kPresentModuleCallbacks);
        EXPECT_EQ(bkGetPoolLiveCount(pool), 0u) << "the delayed release ran";
        bkFree(alloc(kAllocLock), 1);
        EXPECT_NE(pool->top, pool->start) << "too recent a stamp: the memory is not reused yet";
        bdPresentFrame(0, 0, 0, 0, kPresentModuleCallbacks);
        bkFree(alloc(kAllocLock), 1);
        EXPECT_EQ(pool->top, pool->start) << "the stamp's frames have passed: the emptied pool starts over";
        bkFlushDelayedFrees(1);
    });
}

TEST(Frame, ScreenAnchorsAndTheRefreshRate)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(200, 160, 32, 24, kDisplayFlagWindowed), 1);
        const struct {
            int kind;
            int x, y, width, height;
        } cases[] = {
            {0, -100, 80, 200, 160},   // every other kind: the whole screen
            {4, -85, 68, 170, 136},    // 85 %
            {5, -90, 72, 180, 144},    // 90 %
            {14, -180, 108, 360, 216}, // 90 % of 400 x 240
            {2, -93, 66, 14, 23},      // the fixed small rectangle
        };
        for (const auto& c : cases) {
            int x = 0, y = 0, width = 0, height = 0;
            bdGetScreenAnchor(c.kind, &x, &y, &width, &height);
            EXPECT_EQ(x, c.x) << c.kind;
            EXPECT_EQ(y, c.y) << c.kind;
            EXPECT_EQ(width, c.width) << c.kind;
            EXPECT_EQ(height, c.height) << c.kind;
        }
        EXPECT_EQ(bdGetRefreshRate(), 60);
    });
}

// Device loss, scripted through the device seam.
int g_resumes = 0;
void CountResume(const char*, const char*, const EventPayload*, uintptr_t)
{
    ++g_resumes;
}

// The main thread's sleeps are recorded instead of slept; the vsync thread sleeps as usual.
std::vector<uint32_t> g_sleeps;
DWORD g_mainThread = 0;
void RecordSleep(uint32_t milliseconds)
{
    if (GetCurrentThreadId() == g_mainThread)
        g_sleeps.push_back(milliseconds);
    else
        Sleep(milliseconds);
}

std::vector<std::string> LossMessages(const MessageCapture& messages)
{
    std::vector<std::string> seen;
    for (const std::string& m : messages.Messages()) {
        if (m.rfind("D3D ", 0) == 0 || m.rfind("Failed to reset", 0) == 0)
            seen.push_back(m.substr(0, m.find_first_of(":\n")));
    }
    return seen;
}

struct LossFixture {
    EventClient* client = nullptr;
    LossFixture()
    {
        g_resumes = 0;
        g_sleeps.clear();
        g_mainThread = GetCurrentThreadId();
        client = bkAddEventCallback("_Resume", CountResume, 0, 1);
        bSetSleepHook(RecordSleep);
    }
    ~LossFixture()
    {
        bSetSleepHook(nullptr);
        bkRemoveEventClient(&client);
        bSetQuitFlag(0);
    }
};

TEST(DeviceLoss, ALostDeviceWaitsInTenMillisecondStepsResetsAndResumesOnce)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(kFrameWidth, kFrameHeight, 32, 24, kDisplayFlagWindowed), 1);
        LossFixture fixture;
        bdSetRenderState(kRsAlphaBlend, 1, 0);
        bdSetRenderState(kRsBlendMode, 7, 0);
        bdLockRenderState(kRsBlendMode);
        ScriptedDeviceLoss loss;
        loss.levels = {D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET};
        MessageCapture messages;
        ASSERT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 1);
        EXPECT_EQ(LossMessages(messages),
                  (std::vector<std::string>{"D3D device lost, waiting for ready state", "D3D error code is",
                                            "D3D device needs to be reset, suspending resources",
                                            "D3D device reset, resuming resources", "D3D device resumed"}));
        EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{10, 10, 10})) << "one wait per answer of a lost device";
        EXPECT_EQ(loss.resets, 1);
        EXPECT_EQ(g_resumes, 1);
        DWORD value = 0;
        bdGetDevice()->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
        EXPECT_EQ(value, DWORD(TRUE)) << "the engine render states are back on the reset device";
        bdGetDevice()->GetRenderState(D3DRS_SRCBLEND, &value);
        EXPECT_EQ(value, DWORD(D3DBLEND_ONE)) << "a locked state keeps its value across the reset";
        EXPECT_EQ(bdIsRenderStateLocked(kRsBlendMode), 1);
        // The back buffer was fetched again and draws.
        ASSERT_EQ(bdBeginFrame(), 1);
        bdClear(0x30, 0x40, 0x50, 127, 1.0f, 0, 0x3F);
        bdEndFrame();
        EXPECT_EQ(CentrePixel() & 0xFFFFFF, 0x304050u);
        bdUnlockRenderState(kRsBlendMode);
    });
}

TEST(DeviceLoss, QuittingEndsTheWait)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(kFrameWidth, kFrameHeight, 32, 24, kDisplayFlagWindowed), 1);
        LossFixture fixture;
        ScriptedDeviceLoss loss;
        loss.levels.assign(1000, D3DERR_DEVICELOST);
        loss.onLevel = [&] {
            if (loss.levelCalls == 4)
                bSetQuitFlag(1);
        };
        MessageCapture messages;
        ASSERT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 1);
        EXPECT_EQ(loss.levelCalls, 4);
        EXPECT_EQ(loss.resets, 0);
        EXPECT_EQ(g_resumes, 0);
        EXPECT_TRUE(messages.Has("D3D device needs to be reset, suspending resources"));
        EXPECT_EQ(bdGetBackBufferSurface(), nullptr) << "suspended";
        bdCloseDisplay(1);
        EXPECT_EQ(bdIsDisplayOpen(), 0);
    });
}

TEST(DeviceLoss, AFailedResetOrAnUnexpectedAnswerStopsTheFrameAndTheNextPresentRecovers)
{
    RunWithDisplay([](HWND) {
        ASSERT_EQ(bdOpenDisplay(kFrameWidth, kFrameHeight, 32, 24, kDisplayFlagWindowed), 1);
        LossFixture fixture;
        ScriptedDeviceLoss loss;
        MessageCapture messages;
        loss.levels = {D3DERR_DEVICELOST, D3DERR_DRIVERINTERNALERROR};
        ASSERT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 1);
        EXPECT_EQ(loss.resets, 0) << "an unexpected answer is not reset";
        EXPECT_FALSE(messages.Has("D3D device needs to be reset"));
        EXPECT_NE(bdGetBackBufferSurface(), nullptr) << "nothing was suspended";

        loss.levels = {D3DERR_DEVICENOTRESET};
        loss.failResets = 1;
        ASSERT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 1);
        EXPECT_TRUE(messages.Has("Failed to reset D3D device, all is now lost"));
        EXPECT_FALSE(messages.Has("D3D device resumed")) << "no resume on a device that was not reset";
        EXPECT_EQ(g_resumes, 0);
        EXPECT_EQ(bdGetBackBufferSurface(), nullptr);

        ASSERT_EQ(bdPresentFrame(0, 0, 0, 0, 0), 1);
        EXPECT_EQ(loss.resets, 2) << "the next present resets again";
        EXPECT_EQ(g_resumes, 1);
        EXPECT_NE(bdGetBackBufferSurface(), nullptr);
    });
}

} // namespace
