// Damaged menu designer data on a page of items and components, fixed seeds: every case stays
// defined (see RunMenuWorldCase), the gatherer's bound holds on a page of more than 1000 item
// nodes, and the cases reach both selected and empty pages. fuzz_worlds.exe runs the same cases
// for longer.

#include "support/case_random.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint32_t kMenuFuzzSeed = 0x5eed0118;
constexpr uint64_t kMenuFuzzCases = 96;

TEST(MenuWorldFuzz, DamagedItemComponentAndDefaultRecordsGiveDefinedResults)
{
    uint32_t bounded = 0;
    uint32_t selected = 0;
    uint32_t empty = 0;
    for (uint64_t index = 0; index < kMenuFuzzCases; ++index) {
        std::mt19937 random = test_support::CaseRandom(kMenuFuzzSeed, index);
        const test_support::MenuWorldCaseResult result = test_support::RunMenuWorldCase(random);
        ASSERT_EQ(result.fault, "") << "case " << index;
        ASSERT_LE(result.items, 1000u) << "case " << index;
        bounded += result.items == 1000 ? 1 : 0;
        selected += result.selected ? 1 : 0;
        empty += result.items == 0 ? 1 : 0;
    }
    EXPECT_GT(bounded, 0u) << "some case had more than 1000 item nodes";
    EXPECT_GT(selected, 0u);
    EXPECT_GT(empty, 0u);
}

} // namespace
