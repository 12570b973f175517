// A fixed-seed subset of the damaged statistics answers (the peer-packet fuzz program's
// statistics kind): forged finds, downloads, uploads and statistics notices against the layer
// started on a live directory; tables stay within 150 entries and their names within bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "leaderboard_fixture.h"
#include "support/case_random.h"
#include "support/online_stats_fuzz.h"

namespace {

constexpr uint32_t kStatsSeed = 134;
constexpr int kStatsCases = 24;

using StatsAnswers = leaderboard_test::LeaderboardService;

TEST_F(StatsAnswers, DamagedAnswersKeepEveryTableAndNameWithinItsBounds)
{
    ASSERT_TRUE(StartLayer("Damaged", 100));
    int forged = 0;
    for (int i = 0; i < kStatsCases; ++i) {
        std::mt19937 random = test_support::CaseRandom(kStatsSeed, uint64_t(i));
        std::string outcome;
        std::vector<uint8_t> input;
        const std::string fault = test_support::OnlineStatsFuzzCase(random, &outcome, &input);
        EXPECT_EQ(fault, "") << "case " << i;
        forged += outcome == "answers forged";
    }
    EXPECT_GT(forged, kStatsCases / 2) << "most cases answer something";
}

} // namespace
