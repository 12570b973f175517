// Post-processing pipelines on the real device (Wine's Direct3D 9 under tools/wine-run): a
// pipeline of three nodes and a loop (four passes a run, through a ring of two targets and a
// plain target into the back buffer) run again and again, against issuing the same target
// binds, texture binds, state sets and quads directly. Prints the processor time per pass of
// each and their ratio against the target of 1.2.
//
//   tools/wine-run build/bin/bench_post_processing.exe

#include "benchmarks/display/display_benchmark.h"
#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/draw/draw_2d.h"
#include "display/postprocess/pipeline.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/startup/display_startup.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/pipeline_writer.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr int kRuns = 500;
constexpr int kRounds = 7;
constexpr int kPassesPerRun = 4;
constexpr int kSize = 64;
constexpr uint64_t kHeapSize = 32ull << 20;
constexpr double kTargetRatio = 1.2;

using Clock = std::chrono::steady_clock;

double NsPerPass(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (kRuns * kPassesPerRun);
}

test_support::StoredPipeline BenchPipeline()
{
    test_support::StoredPipeline p;
    test_support::StoredPipeTarget ring;
    ring.ringLength = 2;
    test_support::StoredPipeTarget plain;
    plain.ringLength = 1;
    test_support::StoredPipeTarget screen;
    screen.flags = kPipeTargetBackBuffer;
    screen.ringLength = 1;
    p.targets = {ring, plain, screen};
    test_support::StoredPipeNode fill;
    fill.output = 0;
    fill.flags = kPipeNodeNoInputs;
    fill.colour = {127, 0, 0, 127};
    test_support::StoredPipeNode blur;
    blur.inputs = {0};
    blur.inputWords = {1};
    blur.output = 1;
    blur.colour = {127, 127, 127, 127};
    test_support::StoredPipeNode show;
    show.inputs = {1};
    show.output = 2;
    show.colour = {127, 127, 127, 127};
    p.nodes = {fill, blur, show};
    p.loops.push_back(test_support::StoredPipeLoop{1, 1, 2});
    return p;
}

constexpr bdRenderStateListEntry kPassStates[] = {
    {kRsDepthWrite, 0, 0}, {kRsColourWrite, 1, 0}, {kRsLighting, 0, 0}, {kRsAlphaBlend, 0, 0},
    {kRsBlendMode, 4, 0},  {kRsDepthCompare, 1, 0}, {kRsCullMode, 0, 0},
};

// One pass as a caller would issue it by hand.
void DirectPass(bdRenderTarget* output, bdRenderTarget* input, const int colour[4])
{
    bdSetRenderTarget(output, 0, 0, 0, 0, 1.0f, 0, 0);
    if (input != nullptr)
        bdSetRenderTargetTexture(input, 0, 0);
    bdResetObjectMatrix();
    bdSetRenderMode(0, 0);
    bdSetRenderStateList(kPassStates, 7);
    bdSetViewport(0, 0, kSize, kSize);
    bdDrawQuad2D(bdKeepStageTexture(), 1.0f, 1.0f, 0.1f, kQuadKeepStates | kQuadNoOffset | kQuadScreenSpace | kQuadZoomOne,
                 colour[0], colour[1], colour[2], colour[3], nullptr);
}

void Measure(uintptr_t)
{
    if (bdInitDisplayDefaults() == 0 || bdOpenDisplay(kSize, kSize, 32, 24, kDisplayFlagWindowed) == 0) {
        std::printf("bench_post_processing: the display did not open\n");
        return;
    }
    bkInitResources();
    bdRenderTarget* ringA = bdCreateRenderTarget(kSize, kSize, 32, 0, 0, 1, nullptr);
    bdRenderTarget* ringB = bdCreateRenderTarget(kSize, kSize, 32, 0, 0, 1, nullptr);
    bdRenderTarget* plain = bdCreateRenderTarget(kSize, kSize, 32, 0, 0, 1, nullptr);
    test_support::Bytes bytes = test_support::PipelineRecord(BenchPipeline());
    auto* pipe = reinterpret_cast<bdPostProcPipe*>(
        bdFixupPostProcPipeResource(nullptr, "", 0xbe, nullptr, bytes.data(), uint32_t(bytes.size())));
    if (pipe == nullptr || ringA == nullptr || ringB == nullptr || plain == nullptr) {
        std::printf("bench_post_processing: the fixtures were not made\n");
        return;
    }
    // Targets made in memory: the fix-up found no names to resolve.
    pipe->targets[0].ring[0] = ringA;
    pipe->targets[0].ring[1] = ringB;
    pipe->targets[1].ring[0] = plain;
    bdSetPostProcessPipeline(pipe, 1, 0);

    const int red[4] = {127, 0, 0, 127};
    const int grey[4] = {127, 127, 127, 127};
    bdRenderTarget* back = bdGetBackBufferTarget();
    // Rounds alternate the two ways, each in a frame of its own, and the best round of each
    // counts: the device's queue otherwise bills one way for the other's drawing.
    double pipelineNs = 0;
    double directNs = 0;
    for (int round = 0; round < kRounds; ++round) {
        bdBeginFrame();
        auto start = Clock::now();
        for (int i = 0; i < kRuns; ++i)
            bdRunPostProcessPipeline(nullptr);
        const double p = NsPerPass(start);
        bdEndFrame();
        bdPresentFrame(0, 0, 0, 0, 0);
        bdBeginFrame();
        start = Clock::now();
        for (int i = 0; i < kRuns; ++i) {
            bdPushRenderStateList(kPassStates, 7);
            bdRenderTarget* written = (i & 1) != 0 ? ringB : ringA;
            bdRenderTarget* previous = (i & 1) != 0 ? ringA : ringB;
            DirectPass(written, nullptr, red);
            DirectPass(plain, previous, grey);
            DirectPass(plain, previous, grey);
            DirectPass(back, plain, grey);
            bdSetTexture(0, nullptr);
            bdPopRenderStateList(kPassStates, 7);
        }
        const double d = NsPerPass(start);
        bdEndFrame();
        bdPresentFrame(0, 0, 0, 0, 0);
        if (round > 0) {
            pipelineNs = pipelineNs == 0 || p < pipelineNs ? p : pipelineNs;
            directNs = directNs == 0 || d < directNs ? d : directNs;
        }
    }

    const double ratio = pipelineNs / directNs;
    std::printf("pipeline run, per pass         %8.1f ns\n", pipelineNs);
    std::printf("same calls issued directly     %8.1f ns\n", directNs);
    std::printf("pipeline / direct: %.3f (target at most %.1f): %s\n", ratio, kTargetRatio,
                ratio <= kTargetRatio ? "met" : "NOT met");
    bdSetPostProcessPipeline(nullptr, 0, 1);
    bdReleasePostProcPipeResource(&pipe->header);
    bdDeleteRenderTarget(ringA);
    bdDeleteRenderTarget(ringB);
    bdDeleteRenderTarget(plain);
    bdCloseDisplay(1);
    bdShutdownDisplay();
    bkShutdownResources();
}

} // namespace

int main()
{
    return RunDisplayBenchmark(Measure, kHeapSize);
}
