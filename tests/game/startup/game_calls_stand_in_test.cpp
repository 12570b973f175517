// The table of the game's calls into the framework and the online layer.

#include "game/startup/game_calls_stand_in.h"

#include "engine/online/achievements/online_achievements.h"
#include "engine/online/leaderboards/online_leaderboards.h"
#include "engine/online/state/online_state.h"
#include "game/startup/achievement_table.h"
#include "platform/kernel/base/modules.h"
#include "framework/base/framework_settings.h"
#include "framework/users/leaderboards.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The online calls reach the online layer: the achievements object is made from the game's table
// (its names kept, its ids answered), and boards need the layer's session record.
TEST(GameCallsStandIn, OnlineCallsReachTheOnlineLayer)
{
    GameCalls calls;
    const char* names[2] = {"FirstOne", "SecondOne"};
    const AchievementTableEntry table[2] = {{7, 0, names[0]}, {9, 0, names[1]}};
    ASSERT_EQ(OnlineGetAchievements(), nullptr);
    ASSERT_TRUE(calls.OnlineAchievements_Init(table, 2));
    const OnlineAchievementEntry* entry = OnlineAchievements_GetEntry(9);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->id2, 9u);
    EXPECT_EQ(entry->name, names[1]);
    EXPECT_EQ(OnlineAchievements_GetEntry(8), nullptr);
    bkUnregisterModule(kModuleKeyAchievements);
    EXPECT_EQ(OnlineGetAchievements(), nullptr);

    EXPECT_EQ(calls.OnlineLeaderboards_MemorySize(5), OnlineLeaderboards_MemorySize(5));
    EXPECT_EQ(calls.OnlineLeaderboards_MemorySize(5) % 1024, 0u);
    const LeaderboardRegistration boards[1] = {{"Board", 0}};
    ASSERT_EQ(OnlineGetSession(), nullptr);
    EXPECT_FALSE(calls.OnlineMode_RegisterLeaderboards(1, boards));
    EXPECT_EQ(OnlineGetLeaderboardUploader(), nullptr);
}

void CountedStatsInit()
{
}
void CountedStatsStep(const ModeStepMessage*)
{
}
void CountedStatsEnd()
{
}

// The save block, the statistics callbacks and the option word are the framework's to keep.
TEST(GameCallsStandIn, RegistrationsReachTheFramework)
{
    const FrameworkSaveDataRegistration savedData = FrameworkSaveData();
    const FrameworkStatsCallbacks savedStats = FrameworkStatsHooks();
    const uint16_t savedWord = FrameworkOptionWord();
    GameCalls calls;
    test_support::MessageCapture messages;
    calls.RegisterSaveData(34528, 12);
    calls.RegisterStatsCallbacks(StatsCallbacks{CountedStatsInit, CountedStatsStep, CountedStatsEnd, nullptr});
    calls.SetFrameworkOptionWord(1);
    EXPECT_EQ(FrameworkSaveData().size, 34528u);
    EXPECT_EQ(FrameworkSaveData().version, 12u);
    EXPECT_EQ(FrameworkStatsHooks().init, &CountedStatsInit);
    EXPECT_EQ(FrameworkStatsHooks().stepHandler, &CountedStatsStep);
    EXPECT_EQ(FrameworkStatsHooks().shutdown, &CountedStatsEnd);
    EXPECT_EQ(FrameworkStatsHooks().display, nullptr);
    EXPECT_EQ(FrameworkOptionWord(), 1);
    // A later registration replaces the earlier one whole.
    calls.RegisterSaveData(100, 3);
    calls.RegisterStatsCallbacks(StatsCallbacks{});
    calls.SetFrameworkOptionWord(0x8001);
    EXPECT_EQ(FrameworkSaveData().size, 100u);
    EXPECT_EQ(FrameworkSaveData().version, 3u);
    EXPECT_EQ(FrameworkStatsHooks().init, nullptr);
    EXPECT_EQ(FrameworkStatsHooks().stepHandler, nullptr);
    EXPECT_EQ(FrameworkOptionWord(), 0x8001);
    EXPECT_TRUE(messages.Messages().empty()) << "built calls, not stand-ins";
    FrameworkSaveData() = savedData;
    FrameworkStatsHooks() = savedStats;
    FrameworkOptionWord() = savedWord;
}

// A board the game registers goes into the framework's board table, its columns capped at four.
TEST(GameCallsStandIn, LeaderboardsReachTheBoardTable)
{
    ASSERT_EQ(RegisteredBoardCount(), 0u);
    const uint32_t savedDisable = OnlineFeatureDisable;
    OnlineFeatureDisable &= ~kOnlineDisableLeaderboards;
    GameCalls calls;
    test_support::MessageCapture messages;
    const LeaderboardColumn columns[6] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
    calls.RegisterLeaderboard(2, 0xabc, 6, columns);
    calls.RegisterLeaderboard(2, 0xdef, 0, nullptr);
    EXPECT_EQ(RegisteredBoardCount(), 2u);
    EXPECT_EQ(BoardIndexOfKey(0xdef), 1);
    ASSERT_NE(BoardAt(0), nullptr);
    EXPECT_EQ(BoardAt(0)->columnCount, 4u);
    EXPECT_EQ(BoardAt(0)->columns[3].id, 4u);
    EXPECT_TRUE(messages.Messages().empty());
    // Disabled leaderboards keep no boards.
    OnlineFeatureDisable |= kOnlineDisableLeaderboards;
    calls.RegisterLeaderboard(2, 0x123, 0, nullptr);
    EXPECT_EQ(RegisteredBoardCount(), 2u);
    FreeBoardTable();
    OnlineFeatureDisable = savedDisable;
}

TEST(GameCallsStandIn, ButtonBarSwitchReachesTheMenus)
{
    const uint8_t saved = ButtonBarEnabled();
    GameCalls calls;
    test_support::MessageCapture messages;
    const struct {
        int32_t enabled;
        uint8_t expected;
    } cases[] = {{1, 1}, {0, 0}, {7, 1}, {-1, 1}, {0, 0}};
    for (const auto& c : cases) {
        calls.SetButtonBarEnabled(c.enabled);
        EXPECT_EQ(ButtonBarEnabled(), c.expected) << c.enabled;
    }
    EXPECT_TRUE(messages.Messages().empty()) << "a built call, not a stand-in";
    ButtonBarEnabled() = saved;
}

} // namespace
