// Framework actions' parameter blocks in designer lists, damaged and whole, fixed seeds: every
// case stays defined (see RunFrameworkActionCase), whole lists read whole, and the cases reach
// damaged blocks, skipped entries and entries made and run. fuzz_worlds.exe runs the same cases
// for longer in its menu-worlds kind.

#include "support/case_random.h"
#include "support/framework_action_fuzz.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint32_t kFlowFuzzSeed = 0x5eed0122;
constexpr uint64_t kFlowFuzzCases = 80;

TEST(MenuFlowActionFuzz, DamagedAndWholeParameterBlocksGiveDefinedResults)
{
    uint32_t damaged = 0;
    uint32_t whole = 0;
    uint32_t made = 0;
    uint32_t skipped = 0;
    for (uint64_t index = 0; index < kFlowFuzzCases; ++index) {
        std::mt19937 random = test_support::CaseRandom(kFlowFuzzSeed, index);

        const test_support::FrameworkActionCaseResult result = test_support::RunFrameworkActionCase(random);
        ASSERT_EQ(result.fault, "") << "case " << index;
        damaged += result.damaged ? 1 : 0;
        whole += result.damaged ? 0 : 1;
        made += result.made;
        skipped += result.skipped;
    }
    EXPECT_GT(damaged, 0u);
    EXPECT_GT(whole, 0u);
    EXPECT_GT(made, 0u);
    EXPECT_GT(skipped, 0u);
}

} // namespace
