// The stand-in for the subsystems the game calls: until they are built each of its calls does nothing, and says so
// once, and only once, in the debug log.

#include "game/startup/game_calls_stand_in.h"

#include "engine/online/state/online_state.h"
#include "framework/base/framework_settings.h"
#include "framework/users/leaderboards.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GameCallsStandIn, EachCallSaysOnceThatItDidNothing)
{
    GameCalls standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 2; ++round) {
        standIn.RegisterSaveData({}, {});
        standIn.RegisterStatsCallbacks({});
        standIn.SetFrameworkOptionWord({});
        standIn.SetButtonBarEnabled({});
        standIn.OnlineAchievements_Init({}, {});
        standIn.OnlineLeaderboards_MemorySize({});
        standIn.OnlineMode_RegisterLeaderboards({}, {});
    }
    EXPECT_EQ(messages.Messages(), (std::vector<std::string>{
        "GameCalls::OnlineAchievements_Init: the subsystem it calls is not built; nothing answered\n",
        "GameCalls::OnlineLeaderboards_MemorySize: the subsystem it calls is not built; nothing answered\n",
        "GameCalls::OnlineMode_RegisterLeaderboards: the subsystem it calls is not built; nothing answered\n",
    }));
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
