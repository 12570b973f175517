// Damaged menu sets on fixed seeds (support/menu_set_fuzz.h): each set starts or declines with
// its message and runs frames of scripted input and random menu requests with every result
// defined. Both outcomes, started and declined, are met.

#include "support/menu_set_fuzz.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr uint32_t kFuzzSetSeeds[] = {3, 17, 101, 4242, 90001, 31337};
constexpr int kFuzzSetCasesPerSeed = 6;

TEST(MenuSetFuzz, DamagedSetsStartOrDeclineAndRunWithoutLeavingTheirPages)
{
    int started = 0;
    int declined = 0;
    for (uint32_t seed : kFuzzSetSeeds) {
        std::mt19937 random(seed);
        for (int c = 0; c < kFuzzSetCasesPerSeed; ++c) {
            const test_support::MenuSetCaseResult result = test_support::RunMenuSetCase(random);
            EXPECT_EQ(result.fault, "") << "seed " << seed << " case " << c;
            ++(result.started ? started : declined);
        }
    }
    EXPECT_GT(started, 0);
    EXPECT_GT(declined, 0);
}

} // namespace
