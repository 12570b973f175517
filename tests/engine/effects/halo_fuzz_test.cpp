// Damaged designer data of the halos, the smoke halos and the camera planes on fixed seeds:
// the shared cases (support/halo_data_case.h) drawn on Wine's Direct3D 9 and without a device,
// and camera planes with a real target and camera, or without them, rendered and drawn from
// cameras placed anywhere. Nothing may crash, the writers stay inside their slots, and a plane
// without its camera or target skips its render.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/render_target.h"
#include "engine/designer/engine_type_module.h"
#include "engine/resources/render_target_resource.h"
#include "platform/app/display_flags.h"
#include "support/case_random.h"
#include "support/display_session.h"
#include "support/halo_data_case.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr uint32_t kHzSeed = 0x4A10F022;
constexpr int kHzCases = 36;

TEST(HaloFuzz, DamagedHalosAndSmokeHalosDrawWithinTheirSlots)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        for (int c = 0; c < kHzCases; ++c) {
            std::mt19937 random = test_support::CaseRandom(kHzSeed, uint64_t(c));
            ASSERT_EQ(bdBeginFrame(), 1);
            const test_support::HaloDataCaseResult result = test_support::RunHaloDataCase(random, c % 2);
            bdEndFrame();
            EXPECT_EQ(result.fault, "") << c << " " << result.kind;
        }
        ClearTypeModules();
    });
}

TEST(HaloFuzz, DamagedCasesHoldWithoutADevice)
{
    test_support::EnsureMemorySystem();
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    for (int c = 0; c < kHzCases; ++c) {
        std::mt19937 random = test_support::CaseRandom(kHzSeed + 1, uint64_t(c));
        const test_support::HaloDataCaseResult result = test_support::RunHaloDataCase(random);
        EXPECT_EQ(result.fault, "") << c << " " << result.kind;
    }
    ClearTypeModules();
}

TEST(HaloFuzz, DamagedCameraPlanesRenderTheirCameraOrSkip)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        bdRenderTarget* target = bdCreateRenderTarget(16, 16, 32, 24, 0, 1, nullptr);
        ASSERT_NE(target, nullptr);
        CQRenderTargetResource targetHandle(0, 0x71A6E7u);
        targetHandle.target = target;
        targetHandle.flags |= kResBound;
        for (int c = 0; c < kHzCases; ++c) {
            std::mt19937 random = test_support::CaseRandom(kHzSeed + 2, uint64_t(c));
            ASSERT_EQ(bdBeginFrame(), 1);
            const test_support::HaloDataCaseResult result = test_support::RunHaloDataCase(random, 2, &targetHandle);
            bdEndFrame();
            EXPECT_EQ(result.fault, "") << c;
        }
        targetHandle.target = nullptr;
        targetHandle.flags &= ~kResBound;
        bdDeleteRenderTarget(target);
        ClearTypeModules();
    });
}

} // namespace
