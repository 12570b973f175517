// Per-frame geometry on the real device (Wine's Direct3D 9 under tools/wine-run): filling and
// drawing a double-buffered vertex buffer against a single one, and appending to the dynamic
// vertex array (asking for space and writing the batch) against a plain memcpy of the same
// bytes. Prints the figures and whether the
// targets are met: appending costs at most 2x the memcpy, and the double-buffered fill and
// draw runs at least 0.95 times as fast as the single buffer's.
//
//   tools/wine-run build/bin/bench_vertex_buffers.exe

#include "benchmarks/display/display_benchmark.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/resources/dynamic_vertex_array.h"
#include "display/startup/display_startup.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_states.h"
#include "media/video/video.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/tasks/threads.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kHeapSize = 64ull << 20;
constexpr int kFrames = 400;
constexpr uint32_t kVertices = 4096;
constexpr int kClipColourKind = 40;  // 16-byte vertices
constexpr uint32_t kStride = 16;
constexpr int kAppendRounds = 2000;
constexpr uint32_t kBatch = 64;  // vertices an append writes
constexpr double kAppendTarget = 2.0;
constexpr double kDoubleTarget = 0.95;

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Frames of fill and draw from one buffer; the frame counter moves as the present moves it.
double FillAndDraw(bdVertexBuffer* buffer, const std::vector<uint8_t>& data)
{
    const auto start = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        void* to = bdVertexBufferLock(buffer, 0);
        if (to != nullptr) {
            std::memcpy(to, data.data(), data.size());
            bdVertexBufferUnlock(buffer);
        }
        bdBeginFrame();
        bdDrawVertexBuffer(kPrimitiveTriangles, buffer, 0, int(kVertices - kVertices % 3));
        bdEndFrame();
        bdPresentFrame(0, 0, 0, 0, kPresentSkipClear);
    }
    return Ms(start);
}

void Measure(uintptr_t)
{
    bdInstallResourceHandlers();
    if (bdInitDisplayDefaults() == 0 || bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed) == 0) {
        std::printf("bench_vertex_buffers: the display did not open\n");
        return;
    }
    bdSetRenderState(kRsCullMode, 0, 0);
    // Degenerate triangles: the figures are the buffers' and the calls', not the fill rate's.
    std::vector<uint8_t> data(size_t(kVertices) * kStride, 0);

    bdVertexBuffer* doubled = nullptr;
    bdVertexBuffer* single = nullptr;
    const uint32_t dynamic = kVertexBufferDynamic;
    if (bdCreateVertexBuffer(nullptr, &doubled, kVertices, kClipColourKind, dynamic, nullptr, 0, 0) == 0 ||
        bdCreateVertexBuffer(nullptr, &single, kVertices, kClipColourKind, dynamic | kVertexBufferSingle, nullptr, 0,
                             0) == 0) {
        std::printf("bench_vertex_buffers: the buffers were not made\n");
        return;
    }
    // One warm-up round each, then the measured rounds in turn.
    FillAndDraw(single, data);
    FillAndDraw(doubled, data);
    const double singleMs = FillAndDraw(single, data);
    const double doubleMs = FillAndDraw(doubled, data);

    DynamicVertexArray array;
    array.Init(kClipColourKind, kBatch * 64);
    std::vector<uint8_t> batch(size_t(kBatch) * kStride, 0x5A);
    std::vector<uint8_t> plain(size_t(kBatch) * kStride);
    auto start = Clock::now();
    for (int round = 0; round < kAppendRounds; ++round) {
        array.Reset();
        for (int i = 0; i < 64; ++i) {
            uint32_t room = 0;
            void* to = array.GetSpace(&room, kBatch);
            if (to == nullptr)
                break;
            std::memcpy(to, batch.data(), batch.size());
        }
    }
    const double appendMs = Ms(start);
    start = Clock::now();
    for (int round = 0; round < kAppendRounds; ++round) {
        for (int i = 0; i < 64; ++i)
            std::memcpy(plain.data(), batch.data(), batch.size());
    }
    const double memcpyMs = Ms(start);
    array.Release();

    const double throughput = singleMs / doubleMs;
    const double appendRatio = appendMs / memcpyMs;
    std::printf("fill + draw, single buffer      %8.2f ms for %d frames\n", singleMs, kFrames);
    std::printf("fill + draw, double buffer      %8.2f ms for %d frames\n", doubleMs, kFrames);
    std::printf("double / single throughput: %.3f (target at least %.2f): %s\n", throughput, kDoubleTarget,
                throughput >= kDoubleTarget ? "met" : "NOT met");
    std::printf("dynamic array append            %8.2f ms, memcpy %8.2f ms\n", appendMs, memcpyMs);
    std::printf("append / memcpy: %.3f (target at most %.1f): %s\n", appendRatio, kAppendTarget,
                appendRatio <= kAppendTarget ? "met" : "NOT met");
    bkReleaseResource(&doubled->header);
    bkReleaseResource(&single->header);
    bdCloseDisplay(1);
    bdShutdownDisplay();
    bdRemoveResourceHandlers();
}

} // namespace

int main()
{
    return RunDisplayBenchmark(Measure, kHeapSize);
}
