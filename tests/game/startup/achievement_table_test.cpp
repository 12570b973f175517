// The game's achievements as the online layer receives them: twelve entries {id, 0, name} in
// index order, only while the online layer offers achievements, registered by the boot hook
// the framework calls at the boot's achievement step.

#include "game/startup/achievement_table.h"

#include "framework/base/framework_messages.h"
#include "support/game_calls_recorder.h"
#include "support/online_layer_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class AchievementTableTest : public ::testing::Test {
protected:
    void TearDown() override { ResetAchievementTable(); }

    test_support::GameCallsRecorder calls;
    test_support::OnlineLayerRecorder online;
};

// Written out in index order, independently of the code's own list.
const std::vector<std::string> kExpectedNames = {
    "SimplyWendral", "PremierPasDuChampion", "RevelationDuChampion", "LeChampionConfime",
    "LeFirmamentDuChampion", "DiamondHelmet", "GreedyWorker", "AllBronze",
    "AllGold", "Ninja", "Butcher", "Socializer"};

TEST_F(AchievementTableTest, TwelveEntriesInIndexOrderReachTheOnlineLayer)
{
    ASSERT_TRUE(RegisterAchievements());
    ASSERT_EQ(calls.calls, std::vector<std::string>{"OnlineAchievements_Init(12)"});
    ASSERT_EQ(calls.achievements.size(), kExpectedNames.size());
    for (size_t i = 0; i < kExpectedNames.size(); ++i) {
        EXPECT_EQ(calls.achievements[i].id, uint32_t(i));
        EXPECT_EQ(calls.achievements[i].reserved, 0u);
        EXPECT_EQ(std::string(calls.achievements[i].name), kExpectedNames[i]) << i;
        EXPECT_EQ(AchievementTable()[i].name, calls.achievements[i].name) << "the table the online layer keeps";
    }
}

TEST_F(AchievementTableTest, NothingIsRegisteredWhileAchievementsAreNotOffered)
{
    online.SetAchievementsEnabled(false);
    EXPECT_FALSE(RegisterAchievements());
    EXPECT_TRUE(calls.calls.empty());
    EXPECT_EQ(AchievementTable()[11].name, nullptr) << "the table stays empty";
}

TEST_F(AchievementTableTest, ARefusalOfTheOnlineLayerIsReported)
{
    calls.acceptAchievements = false;
    EXPECT_FALSE(RegisterAchievements());
    EXPECT_EQ(calls.Count("OnlineAchievements_Init"), 1);
}

TEST_F(AchievementTableTest, TheBootHookRegistersThemAndTheReleaseHookDoesNothing)
{
    const ModeStepMessage step(4, 3);
    GameAchievementBootHook(&step);
    EXPECT_EQ(calls.Count("OnlineAchievements_Init(12)"), 1);
    GameAchievementReleaseHook(nullptr);
    EXPECT_EQ(calls.calls.size(), 1u);
}

} // namespace
