// The device state cache on the real device (Wine's Direct3D 9 under tools/wine-run): a flush
// with a few marks against a flush after Invalidate, which sends every texture, sampler state,
// render state and stream. Prints ns per flush and their ratio against the target of one tenth.
//
//   tools/wine-run build/bin/bench_state_cache.exe

#include "display/device/display.h"
#include "display/states/state_cache.h"
#include "media/video/video.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/tasks/threads.h"

#include <d3d9.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int kRounds = 20000;
constexpr uint64_t kHeapSize = 16ull << 20;
constexpr double kTargetRatio = 0.1;

using Clock = std::chrono::steady_clock;

double NsPer(Clock::time_point start, int operations)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / operations;
}

void Measure(uintptr_t)
{
    if (bdInitDisplayDefaults() == 0 || bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed) == 0) {
        std::printf("bench_state_cache: the display did not open\n");
        return;
    }
    const bdDeviceContext context = {bdGetDevice(), nullptr};
    auto cache = std::make_unique<RenderStateCache>();
    cache->Init();
    cache->ApplyStateBlock(context);
    cache->Flush(context);

    bdFilter point{};
    RenderStateCache::SetFilterPreset(&point, 1);
    // A few marks: a translucent draw's blend and one sampler's filter, every other draw.
    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        if ((i & 1) != 0) {
            cache->SetRenderStateSlot(kSlotAlphaBlend, TRUE);
            cache->SetRenderStateSlot(kSlotDestinationBlend, D3DBLEND_INVSRCALPHA);
            cache->filter.Set(0, point);
        }
        cache->Flush(context);
    }
    const double fewNs = NsPer(start, kRounds);

    start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        cache->Invalidate();
        cache->Flush(context);
    }
    const double allNs = NsPer(start, kRounds);

    std::printf("flush, a few marks        %10.1f ns\n", fewNs);
    std::printf("flush after Invalidate    %10.1f ns\n", allNs);
    const double ratio = fewNs / allNs;
    std::printf("few / invalidated: %.3f (target at most %.1f): %s\n", ratio, kTargetRatio,
                ratio <= kTargetRatio ? "met" : "NOT met");
    bdCloseDisplay(1);
    bdShutdownDisplay();
}

} // namespace

int main()
{
    if (bkInitMemory(nullptr, kHeapSize, 0) == 0)
        return 1;
    bkInitEvents();
    bkInitThreads();
    static constexpr bdVideoLayer kVideo = {bdVideoInit, bdVideoShutdown, bdVideoUpdate};
    bdSetVideoLayer(&kVideo);
    bRunApplication(Measure, 0);
    bkShutdownThreads();
    bkShutdownEvents();
    return 0;
}
