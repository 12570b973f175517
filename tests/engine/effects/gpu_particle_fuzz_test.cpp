// Damaged designer data for the GPU particle system on Wine's Direct3D 9, on fixed seeds
// (support/gpu_particle_case.h): instances of the three classes with damaged counts, sizes,
// lives, spawn boxes, ground fades and custom values and missing shaders, fixed up, stepped,
// drawn and unloaded. Nothing may crash or hang; a set that is made holds exactly its
// targets' texels, and a missing shader runs no pass.

#include "display/device/display.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "platform/app/display_flags.h"
#include "support/case_random.h"
#include "support/display_session.h"
#include "support/gpu_particle_case.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kGpuFuzzSeed = 0x09F0F0A5;
constexpr int kGpuFuzzCases = 16;

TEST(GpuParticleFuzz, DamagedInstancesAreMadeSteppedDrawnAndUnloadedSafely)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        int made = 0;
        for (int index = 0; index < kGpuFuzzCases; ++index) {
            std::mt19937 random = test_support::CaseRandom(kGpuFuzzSeed, uint64_t(index));
            const test_support::GpuParticleCaseResult result = test_support::RunGpuParticleCase(random);
            EXPECT_EQ(result.fault, "") << "case " << index << " (" << result.kind << ")";
            made += result.made ? 1 : 0;
        }
        EXPECT_GT(made, kGpuFuzzCases / 2) << "most damaged counts still make a set";
        ClearTypeModules();
        bdCloseDisplay(1);
    });
}

} // namespace
