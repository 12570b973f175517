// The lobbies' scripted online records with fixed seeds: slot counts of 0, 21 and 255, session
// indexes beyond the slots, kicks of any slot, high mask bits and long, unterminated and wide
// names leave every lobby slot at its own session index, the post-lobby within its rows and
// every shown name within a record's.

#include "support/lobby_record_fuzz.h"

#include <gtest/gtest.h>

namespace {

TEST(LobbyRecordFuzz, FixedSeedsKeepEverySlotRowAndNameInBounds)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        std::string outcome;
        std::vector<uint8_t> input;
        const std::string fault = test_support::LobbyRecordFuzzCase(random, &outcome, &input);
        EXPECT_EQ(fault, "") << "seed " << seed;
        EXPECT_EQ(outcome, "scripted") << "seed " << seed;
        EXPECT_FALSE(input.empty()) << "seed " << seed;
    }
}

} // namespace
