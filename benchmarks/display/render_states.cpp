// Engine render states on the real device (Wine's Direct3D 9 under tools/wine-run): the cost of
// a set that hits the cache against the device call it saves, a set that misses, push and pop,
// and the device calls a typical frame's state pattern saves. Prints ns per operation (the best
// of several rounds, as the machine's noise only ever slows a round) and the hit/device ratio
// against the target of one tenth.
//
//   tools/wine-run build/bin/bench_render_states.exe

#include "benchmarks/display/display_benchmark.h"
#include "benchmarks/engine/best_time.h"
#include "display/device/display.h"
#include "display/startup/display_startup.h"
#include "display/states/render_states.h"
#include "media/video/video.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/tasks/threads.h"

#include <d3d9.h>

#include <cstdio>

namespace {

constexpr int kRuns = 200000;
constexpr int kRounds = 7;
constexpr uint64_t kHeapSize = 16ull << 20;
constexpr double kTargetRatio = 0.1;

// A frame of drawing as the back end sets states: a handful of draws, each asking for its
// blend, depth, cull and alpha test, most of them as the draw before.
const bdRenderStateListEntry kDraws[][5] = {
    {{kRsAlphaBlend, 0, 0}, {kRsDepthWrite, 1, 0}, {kRsDepthCompare, 3, 0}, {kRsCullMode, 1, 0}, {kRsAlphaTest, 1, 0}},
    {{kRsAlphaBlend, 0, 0}, {kRsDepthWrite, 1, 0}, {kRsDepthCompare, 3, 0}, {kRsCullMode, 1, 0}, {kRsAlphaTest, 1, 0}},
    {{kRsAlphaBlend, 0, 0}, {kRsDepthWrite, 1, 0}, {kRsDepthCompare, 3, 0}, {kRsCullMode, 0, 0}, {kRsAlphaTest, 1, 0}},
    {{kRsAlphaBlend, 1, 0}, {kRsDepthWrite, 0, 0}, {kRsDepthCompare, 3, 0}, {kRsCullMode, 0, 0}, {kRsAlphaTest, 4, 64}},
    {{kRsAlphaBlend, 1, 0}, {kRsDepthWrite, 0, 0}, {kRsDepthCompare, 3, 0}, {kRsCullMode, 0, 0}, {kRsAlphaTest, 4, 64}},
    {{kRsAlphaBlend, 1, 0}, {kRsDepthWrite, 0, 0}, {kRsDepthCompare, 1, 0}, {kRsCullMode, 0, 0}, {kRsAlphaTest, 1, 0}},
};

void Measure(uintptr_t)
{
    if (bdInitDisplayDefaults() == 0 || bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed) == 0) {
        std::printf("bench_render_states: the display did not open\n");
        return;
    }
    IDirect3DDevice9* device = bdGetDevice();

    // The device call a hit saves.
    int i = 0;
    const double deviceNs =
        BestSecondsPerRun(kRounds, kRuns, [&] { device->SetRenderState(D3DRS_ALPHABLENDENABLE, DWORD(++i & 1)); }) * 1e9;

    // The hit is answered inline: each run reads the cache afresh, as a set between draws would.
    bdSetRenderState(kRsAlphaBlend, 1, 0);
    int hits = 0;
    const double hitNs = BestSecondsPerRun(kRounds, kRuns, [&] {
                             ForgetMemory();
                             hits += bdSetRenderState(kRsAlphaBlend, 1, 0) == kRenderStateUnchanged ? 1 : 0;
                         }) *
                         1e9;

    const double missNs = BestSecondsPerRun(kRounds, kRuns, [&] { bdSetRenderState(kRsAlphaBlend, ++i & 1, 0); }) * 1e9;

    const double pushPopNs = BestSecondsPerRun(kRounds, kRuns, [&] {
                                 bdPushRenderState(kRsDepthWrite, 0, 0);
                                 bdPopRenderState(kRsDepthWrite);
                             }) *
                             1e9;

    // The frame pattern, after a frame that ended blending: states sent against states asked for.
    bdSetRenderState(kRsAlphaBlend, 1, 0);
    int asked = 0;
    int sent = 0;
    for (const auto& draw : kDraws) {
        for (const bdRenderStateListEntry& entry : draw) {
            ++asked;
            sent += bdSetRenderState(entry.state, entry.value, entry.extra) == kRenderStateSent ? 1 : 0;
        }
    }

    std::printf("device SetRenderState          %8.1f ns\n", deviceNs);
    std::printf("bdSetRenderState, cache hit     %8.1f ns  (%d hits of %d)\n", hitNs, hits, kRounds * kRuns);
    std::printf("bdSetRenderState, miss (sent)   %8.1f ns\n", missNs);
    std::printf("bdPushRenderState + Pop          %8.1f ns\n", pushPopNs);
    std::printf("frame pattern: %d states asked, %d sent, %d device calls saved\n", asked, sent, asked - sent);
    const double ratio = hitNs / deviceNs;
    std::printf("hit / device call: %.3f (target at most %.1f): %s\n", ratio, kTargetRatio,
                ratio <= kTargetRatio ? "met" : "NOT met");
    bdCloseDisplay(1);
    bdShutdownDisplay();
}

} // namespace

int main()
{
    return RunDisplayBenchmark(Measure, kHeapSize);
}
