// The stream-record fuzz program's cases from fixed seeds: damaged ASTR records alone and in
// packages, damaged ADPCM frames, LIPS records of any size and damaged lip-sync arrays (the
// program runs the same cases by the hundred thousand on demand).

#include "support/case_random.h"
#include "support/stream_record_fuzz.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::StreamRecordFuzz;

constexpr uint32_t kStreamRecordFuzzSeeds[] = {1u, 20261228u, 0xA5A5u};
constexpr int kStreamRecordCasesPerSeed = 400;

class StreamRecordFuzzSeeds : public ::testing::TestWithParam<uint32_t> {};

TEST_P(StreamRecordFuzzSeeds, EveryCaseIsRefusedWithOneMessageOrTakenWholeAndLeavesNothingBehind)
{
    StreamRecordFuzz records;
    std::map<std::string, int> outcomes;
    for (int i = 0; i < kStreamRecordCasesPerSeed; ++i) {
        std::mt19937 random = test_support::CaseRandom(GetParam(), uint64_t(i));
        std::string outcome;
        std::vector<uint8_t> input;
        const std::string fault = records.Case(i % StreamRecordFuzz::kKinds, random, &outcome, &input);
        ASSERT_EQ(fault, "") << "case " << i << " (" << outcome << ")";
        ++outcomes[outcome];
    }
    // The cases reach both sides of each check.
    for (const char* outcome : {"stream taken", "stream refused", "packaged stream taken", "packaged stream refused",
                                "frames decoded", "frames decoded to an end flag", "lip-sync record taken",
                                "lip-sync record refused", "array taken", "empty array"})
        EXPECT_GT(outcomes[outcome], 0) << outcome;
}

INSTANTIATE_TEST_SUITE_P(Seeds, StreamRecordFuzzSeeds, ::testing::ValuesIn(kStreamRecordFuzzSeeds),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

} // namespace
