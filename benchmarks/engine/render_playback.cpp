// A frame of a few thousand items in material-sorted groups, recorded into a render context
// and played against the recording device (the display's device seam, no real device): the
// time per item, the device calls per group, and the share of a four-player arena frame's
// 2 ms budget. The same frame is then played with the cache invalidated before every group;
// the target is a frame at least 3 times faster with at most a quarter of the state calls.
//
//   tools/wine-run build/bin/bench_render_playback.exe

#include "engine/render/render_view.h"
#include "support/memory_system.h"
#include "support/state_cache_calls.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kMaterials = 24;
constexpr int kGroups = 1500;        // two items a group: a state block and a draw
constexpr int kRounds = 40;
constexpr double kFrameBudgetMs = 2.0;
constexpr int kPlayers = 4;

using Clock = std::chrono::steady_clock;
using test_support::CallKind;

struct Frame {
    std::vector<std::vector<uint64_t>> storage;
    std::vector<RenderCommand*> materials;
    std::vector<RenderCommand*> draws;
    RenderCommand* invalidate = nullptr;

    RenderCommand* Keep(uint32_t size)
    {
        storage.emplace_back(size / 8 + 2, 0);
        return reinterpret_cast<RenderCommand*>(storage.back().data());
    }
};

void InvalidateCache(RenderStateCache* cache, const void*)
{
    cache->Invalidate();
}

void Build(Frame& f)
{
    for (int m = 0; m < kMaterials; ++m) {
        // Each material sets its blend, depth and cull states and the filter of two samplers.
        const RenderStatePair pairs[4] = {{uint32_t(m & 1), 0}, {uint32_t(m % 3 == 0), 7},
                                          {uint32_t(1 + m % 3), 6}, {uint32_t(m % 2 ? 5 : 6), 2}};
        const uint8_t stages[2] = {0, 1};
        const uint8_t filters[2][3] = {{2, 2, uint8_t(m % 3)}, {1, 1, 0}};
        TextureStateLists lists;
        lists.filterCount = 2, lists.filterStages = stages, lists.filters = filters;
        const uint32_t tSize = WriteTextureStatesCommand(lists, nullptr, 0);
        RenderCommand* textures = f.Keep(tSize);
        WriteTextureStatesCommand(lists, textures, tSize);
        const uint32_t size = WriteStateBlockCommand(textures, 0, nullptr, nullptr, pairs, 4, nullptr, 0);
        RenderCommand* block = f.Keep(size);
        WriteStateBlockCommand(textures, 0, nullptr, nullptr, pairs, 4, block, size);
        f.materials.push_back(block);
    }
    for (int g = 0; g < kGroups; ++g) {
        RenderCommand* draw = f.Keep(32);
        WriteDrawCommand(3, uint32_t(g * 3), 1, draw, 32);
        f.draws.push_back(draw);
    }
    const uint32_t size = WriteCallbackCommand(InvalidateCache, nullptr, 0, nullptr, 0);
    f.invalidate = f.Keep(size);
    WriteCallbackCommand(InvalidateCache, nullptr, 0, f.invalidate, size);
}

void Record(RenderContext& c, const Frame& f, bool invalidateEachGroup)
{
    c.Reset();
    for (int g = 0; g < kGroups; ++g) {
        // Material-sorted: groups of one material follow each other.
        const int material = g * kMaterials / kGroups;
        if (invalidateEachGroup)
            c.AddItem(f.invalidate);
        c.AddItem(f.materials[size_t(material)]);
        c.AddPostItem(f.draws[size_t(g)]);
    }
}

struct Result {
    double msPerFrame;
    double stateCallsPerGroup;
    double callsPerGroup;
};

Result Run(RenderView& view, const Frame& f, bool invalidateEachGroup)
{
    RenderContext& c = view.contexts[0];
    test_support::DeviceCallRecorder recorder;
    recorder.calls.reserve(1 << 20);
    double seconds = 0.0;
    size_t calls = 0, stateCalls = 0;
    for (int round = 0; round < kRounds; ++round) {
        recorder.Clear();
        const auto start = Clock::now();
        Record(c, f, invalidateEachGroup);
        view.Render();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        calls += recorder.calls.size();
        stateCalls += recorder.Count(CallKind::RenderState) + recorder.Count(CallKind::Sampler) +
                      recorder.Count(CallKind::Texture) + recorder.Count(CallKind::Stream);
    }
    return {1000.0 * seconds / kRounds, double(stateCalls) / kRounds / kGroups, double(calls) / kRounds / kGroups};
}

} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    Frame frame;
    Build(frame);
    RenderView view;
    if (view.SetContextCount(1, nullptr) == 0)
        return 1;
    view.contexts[0].requestedCapacity = 16 * 4 * kGroups + 4096;
    view.contexts[0].requestedFrameSize = 0;

    const Result cached = Run(view, frame, false);
    const Result invalidated = Run(view, frame, true);
    const int items = 2 * kGroups;
    std::printf("bench_render_playback: %d groups, %d items, %d materials\n", kGroups, items, kMaterials);
    std::printf("  cached:      %.3f ms a frame, %.1f ns an item, %.2f device calls a group (%.2f state calls)\n",
                cached.msPerFrame, 1e6 * cached.msPerFrame / items, cached.callsPerGroup, cached.stateCallsPerGroup);
    std::printf("  invalidated: %.3f ms a frame, %.1f ns an item, %.2f device calls a group (%.2f state calls)\n",
                invalidated.msPerFrame, 1e6 * invalidated.msPerFrame / items, invalidated.callsPerGroup,
                invalidated.stateCallsPerGroup);
    const double share = cached.msPerFrame * kPlayers / kFrameBudgetMs;
    const double speed = invalidated.msPerFrame / cached.msPerFrame;
    const double calls = cached.stateCallsPerGroup / invalidated.stateCallsPerGroup;
    std::printf("  one frame a player for %d players: %.0f%% of the %.1f ms budget\n", kPlayers, 100.0 * share,
                kFrameBudgetMs);
    std::printf("  speed-up %.2f (target >= 3): %s; state calls %.3f of invalidated (target <= 0.25): %s\n", speed,
                speed >= 3.0 ? "met" : "missed", calls, calls <= 0.25 ? "met" : "missed");
    return 0;
}
