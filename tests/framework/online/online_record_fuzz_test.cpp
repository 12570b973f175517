// The online-records cases of the peer-packet fuzz program on fixed seeds: scripted session
// records, slot records and events through the real online session system write nothing
// outside its own name slots and the record's mask words, end every name, and give the record
// back.

#include "support/online_record_fuzz.h"


#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

TEST(OnlineRecordFuzz, ScriptedRecordsOnFixedSeedsKeepEveryBound)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        std::string outcome;
        std::vector<uint8_t> input;
        const std::string fault = test_support::OnlineRecordFuzzCase(random, &outcome, &input);
        EXPECT_EQ(fault, "") << "seed " << seed;
        EXPECT_EQ(outcome, "scripted") << "seed " << seed;
        EXPECT_FALSE(input.empty()) << "seed " << seed;
    }
}

} // namespace
