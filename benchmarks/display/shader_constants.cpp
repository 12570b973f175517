// Shader constant commits on the real device (Wine's Direct3D 9 under tools/wine-run): a commit
// with nothing dirty, with one dirty register, with every own register of a shader dirty, and
// one that uploads the whole implicit block (world-view-projection, object and bone matrices);
// and the apply a draw makes when nothing changed. Prints ns per commit and the ratio of an
// empty commit to a whole-block upload against the target of one twentieth.
//
//   tools/wine-run build/bin/bench_shader_constants.exe

#include "benchmarks/display/display_benchmark.h"
#include "display/device/display.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/startup/display_startup.h"
#include "media/video/video.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_shell.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/tasks/threads.h"

#include <d3dx9shader.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kRounds = 200000;
constexpr int kUploadRounds = 20000;
constexpr uint64_t kHeapSize = 16ull << 20;
constexpr double kTargetRatio = 1.0 / 20.0;
constexpr int kManyRegisters = 64;

using Clock = std::chrono::steady_clock;

double NsPer(Clock::time_point start, int operations)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / operations;
}

// A vertex shader with cWVP, cObjectMatrix and one array of many own registers.
bdShader* MakeWideShader()
{
    const char text[] = "vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c8\n";
    ID3DXBuffer* code = nullptr;
    if (D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr) != D3D_OK)
        return nullptr;
    bdConstantDescriptor d[3];
    int next = 0;
    bdAddConstantDescriptor(&d[0], "cWVP", kConstWorldViewProjection, &next, 1, 4);
    bdAddConstantDescriptor(&d[1], "cObjectMatrix", kConstObjectMatrix, &next, 1, 4);
    bdAddConstantDescriptor(&d[2], "cValues", kConstVectors, &next, kManyRegisters, 1);
    bdShader* shader = bdCreateVertexShader(code->GetBufferPointer(), uint32_t(code->GetBufferSize()), "wide", d, 3);
    code->Release();
    return shader;
}

void Measure(uintptr_t)
{
    if (bdInitDisplayDefaults() == 0 || bdOpenDisplay(64, 48, 32, 24, kDisplayFlagWindowed) == 0) {
        std::printf("bench_shader_constants: the display did not open\n");
        return;
    }
    bdShader* wide = MakeWideShader();
    bdShader* skinned = bdGetBuiltInVertexShader(11);
    if (wide == nullptr || skinned == nullptr) {
        std::printf("bench_shader_constants: the shaders were not made\n");
        bdCloseDisplay(1);
        bdShutdownDisplay();
        return;
    }
    bdShaderConstantHandle values;
    bdFindShaderConstant(&values, wide, "cValues", HashName("cValues"));
    std::vector<float> data(size_t(kManyRegisters) * 4, 0.5f);

    bdSetVertexShader(wide, 1);
    bdApplyVertexShader(wide, nullptr);

    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i)
        bdCommitShaderConstants(wide);
    const double emptyNs = NsPer(start, kRounds);

    start = Clock::now();
    for (int i = 0; i < kRounds; ++i)
        bdApplyVertexShader(wide, nullptr);
    const double applyNs = NsPer(start, kRounds);

    start = Clock::now();
    for (int i = 0; i < kUploadRounds; ++i) {
        data[0] = float(i);
        bdSetShaderConstantVector(wide, &values, data.data());
        bdCommitShaderConstants(wide);
    }
    const double oneNs = NsPer(start, kUploadRounds);

    start = Clock::now();
    for (int i = 0; i < kUploadRounds; ++i) {
        data[0] = float(i);
        bdSetShaderConstantVectors(wide, &values, data.data(), kManyRegisters);
        bdCommitShaderConstants(wide);
    }
    const double manyNs = NsPer(start, kUploadRounds);

    // The whole implicit block: a skinned shader's registers below its base of 188.
    bdSetVertexShader(skinned, 1);
    bdApplyVertexShader(skinned, nullptr);
    start = Clock::now();
    for (int i = 0; i < kUploadRounds; ++i) {
        bdMarkAllShaderConstantsDirty(skinned);
        bdCommitShaderConstants(skinned);
    }
    const double wholeNs = NsPer(start, kUploadRounds);

    std::printf("commit, nothing dirty                 %9.1f ns\n", emptyNs);
    std::printf("apply, nothing changed                %9.1f ns\n", applyNs);
    std::printf("commit, one register dirty            %9.1f ns\n", oneNs);
    std::printf("commit, %d registers dirty            %9.1f ns\n", kManyRegisters, manyNs);
    std::printf("commit, whole implicit block (%d)    %9.1f ns\n", kImplicitRegisters, wholeNs);
    const double ratio = emptyNs / wholeNs;
    std::printf("nothing dirty / whole block: %.4f (target at most %.3f): %s\n", ratio, kTargetRatio,
                ratio <= kTargetRatio ? "met" : "NOT met");

    bdSetVertexShader(nullptr, 1);
    bdReleaseVertexShaderResource(&wide->header);
    bdCloseDisplay(1);
    bdShutdownDisplay();
}

} // namespace

int main()
{
    return RunDisplayBenchmark(Measure, kHeapSize);
}
