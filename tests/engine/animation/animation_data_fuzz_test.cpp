// Animation data as it plays, from fixed seeds (the animation-data fuzz program runs the same
// cases at scale): damaged morph records blended into buffers of random layout, and actors with
// odd event keys driven by random presets, follow-ons, steps and scans. Each case keeps its
// reads and writes inside its records, buffers and queues, and gives back its blocks.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/animation_data_fuzz.h"
#include "support/case_random.h"
#include "support/memory_system.h"

namespace {

constexpr uint32_t kAnimationDataSeeds[] = {3, 44, 1009};
constexpr int kAnimationDataCases = 150;

TEST(AnimationDataFuzz, MorphBlendsAndPlayedActorsStayInsideTheirBuffers)
{
    test_support::EnsureMemorySystem();
    test_support::AnimationDataFuzz fuzz;
    ASSERT_TRUE(fuzz.Ready());
    std::map<std::string, int> outcomes;
    for (uint32_t seed : kAnimationDataSeeds) {
        for (int c = 0; c < kAnimationDataCases; ++c) {
            std::mt19937 random = test_support::CaseRandom(seed, uint64_t(c));
            std::string outcome;
            std::vector<uint8_t> input;
            ASSERT_EQ(fuzz.Case(random, &outcome, &input), "") << "seed " << seed << " case " << c << " (" << outcome
                                                               << ")";
            ++outcomes[outcome];
        }
    }
    // Both families ran, most actors played, and some raised events.
    EXPECT_GT(outcomes["morph"], 50);
    EXPECT_GT(outcomes["actor"] + outcomes["actor with events"], 100);
    EXPECT_GT(outcomes["actor with events"], 10);
}

} // namespace
