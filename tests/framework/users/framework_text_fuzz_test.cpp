// The framework-text fuzz program's cases from fixed seeds: pages of leaderboard results filled
// into display rows, save file names from titles and user indexes of any value, and the build
// texts from product titles, dates and times of any shape (the program
// runs the same cases by the hundred thousand on demand).

#include "support/case_random.h"
#include "support/framework_text_fuzz.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::FrameworkTextFuzz;

constexpr uint32_t kFrameworkTextFuzzSeeds[] = {1u, 20261228u, 0xA5A5u};
constexpr int kFrameworkTextCasesPerSeed = 600;

class FrameworkTextFuzzSeeds : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
};

TEST_P(FrameworkTextFuzzSeeds, EveryPageFillsItsRowsAndEveryNameFits)
{
    FrameworkTextFuzz texts;
    std::map<std::string, int> outcomes;
    for (int i = 0; i < kFrameworkTextCasesPerSeed; ++i) {
        std::mt19937 random = test_support::CaseRandom(GetParam(), uint64_t(i));
        std::string outcome;
        std::vector<uint8_t> input;
        const std::string fault = texts.Case(i % FrameworkTextFuzz::kKinds, random, &outcome, &input);
        ASSERT_EQ(fault, "") << "case " << i << " (" << outcome << ")";
        ++outcomes[outcome];
    }
    // The cases reach each way a page or a sequence of names can end.
    for (const char* outcome :
         {"no rows filled", "every row filled", "some rows filled", "save names", "save names, some refused",
          "build texts", "build texts, version left alone"})
        EXPECT_GT(outcomes[outcome], 0) << outcome;
}

INSTANTIATE_TEST_SUITE_P(Seeds, FrameworkTextFuzzSeeds, ::testing::ValuesIn(kFrameworkTextFuzzSeeds),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

} // namespace
