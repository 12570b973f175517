// The menu item, component and overlay actions with hostile blocks, fixed seeds: every case
// stays defined (see RunItemOverlayActionCase) and the cases make and run entries.
// fuzz_worlds.exe runs the same cases for longer in its menu-worlds kind.

#include "support/case_random.h"
#include "support/item_overlay_action_fuzz.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint32_t kIoFuzzSeed = 0x5eed0137;
constexpr uint64_t kIoFuzzCases = 120;

TEST(ItemOverlayActionFuzz, HostileBlocksGiveDefinedResults)
{
    uint32_t entries = 0;
    uint32_t runs = 0;
    for (uint64_t index = 0; index < kIoFuzzCases; ++index) {
        std::mt19937 random = test_support::CaseRandom(kIoFuzzSeed, index);
        const test_support::ItemOverlayActionCaseResult result = test_support::RunItemOverlayActionCase(random);
        ASSERT_EQ(result.fault, "") << "case " << index;
        entries += result.entries;
        runs += result.runs;
    }
    EXPECT_GT(entries, kIoFuzzCases);
    EXPECT_GT(runs, kIoFuzzCases);
}

} // namespace
