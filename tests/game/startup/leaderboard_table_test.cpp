// The game's leaderboards: 82 boards by index with "Global" at 3, each registered with the
// front end in index order under its name's hash and no columns; the online registration
// asks for the memory first and is tried again at each step until the online mode takes it.

#include "game/startup/leaderboard_table.h"

#include "engine/designer/entity_class.h"
#include "framework/base/framework_messages.h"
#include "framework/users/leaderboards.h"
#include "game/startup/game_calls_stand_in.h"
#include "game/startup/game_type_module.h"
#include "game/world/level_list.h"
#include "platform/kernel/base/name_hash.h"
#include "support/game_calls_recorder.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The names written out from the naming rule, independently of the code.
std::string ExpectedName(int index)
{
    if (index == 3)
        return "Global";
    char text[16];
    snprintf(text, sizeof text, "Board%02d", index);
    return text;
}

TEST(GameLeaderboards, EightyTwoBoardsWithGlobalAtThree)
{
    const GameLeaderboard* boards = GameLeaderboardTable();
    EXPECT_STREQ(boards[3].name, "Global");
    EXPECT_STREQ(boards[0].name, "Board00");
    EXPECT_STREQ(boards[81].name, "Board81");
    for (int i = 0; i < 82; ++i) {
        EXPECT_EQ(std::string(boards[i].name), ExpectedName(i)) << i;
        EXPECT_EQ(boards[i].key, HashName(ExpectedName(i).c_str())) << i;
        EXPECT_EQ(GameLeaderboardKey(i), boards[i].key) << i;
    }
}

TEST(GameLeaderboards, KeysOutsideTheTableAreRefused)
{
    test_support::MessageCapture messages;
    EXPECT_EQ(GameLeaderboardKey(-1), 0u);
    EXPECT_EQ(GameLeaderboardKey(82), 0u);
    EXPECT_EQ(messages.CountStartingWith("GameLeaderboardKey:"), 2);
}

TEST(GameLeaderboards, EveryBoardIsRegisteredInIndexOrderWithNoColumns)
{
    test_support::GameCallsRecorder calls;
    RegisterGameLeaderboards();
    ASSERT_EQ(calls.calls.size(), 82u);
    ASSERT_EQ(calls.boardKeys.size(), 82u);
    char expected[64];
    for (int i = 0; i < 82; ++i) {
        snprintf(expected, sizeof expected, "RegisterLeaderboard(82,0x%08x,0)", unsigned(HashName(ExpectedName(i).c_str())));
        EXPECT_EQ(calls.calls[size_t(i)], expected) << i;
    }
}

// The statistics component calls init when it is made and the step handler at each boot
// step: the boards go online once, after the memory question, when the online mode takes them.
TEST(GameLeaderboards, OnlineRegistrationIsTriedAgainUntilTaken)
{
    test_support::GameCallsRecorder calls;
    calls.boardAnswers = {false, false, true};
    RegisterGameLeaderboards();
    calls.calls.clear();
    const StatsCallbacks stats = GameStatsCallbacks();
    ASSERT_NE(stats.init, nullptr);
    ASSERT_NE(stats.stepHandler, nullptr);
    stats.init();
    EXPECT_FALSE(GameLeaderboardsOnline());
    const ModeStepMessage step(4, 3);
    stats.stepHandler(&step);
    EXPECT_FALSE(GameLeaderboardsOnline());
    stats.stepHandler(&step);
    EXPECT_TRUE(GameLeaderboardsOnline());
    stats.stepHandler(&step);
    stats.shutdown();
    stats.display();
    const std::vector<std::string> expected = {
        "OnlineLeaderboards_MemorySize(82)", "OnlineMode_RegisterLeaderboards(82)",
        "OnlineLeaderboards_MemorySize(82)", "OnlineMode_RegisterLeaderboards(82)",
        "OnlineLeaderboards_MemorySize(82)", "OnlineMode_RegisterLeaderboards(82)"};
    EXPECT_EQ(calls.calls, expected) << "nothing more once taken";
    ASSERT_EQ(calls.onlineBoardNames.size(), 82u);
    for (int i = 0; i < 82; ++i) {
        EXPECT_EQ(calls.onlineBoardNames[size_t(i)], ExpectedName(i)) << i;
        EXPECT_EQ(calls.onlineBoardFlags[size_t(i)], 0u) << i;
    }
    // A new start-up registers them online again.
    RegisterGameLeaderboards();
    EXPECT_FALSE(GameLeaderboardsOnline());
}

// Without an online layer nothing takes the boards, and nothing fails.
TEST(GameLeaderboards, WithoutAnOnlineLayerTheBoardsStayOffline)
{
    // The installed calls put the boards into the framework's table; the test gives it back.
    const bool tableWasEmpty = RegisteredBoardCount() == 0;
    RegisterGameLeaderboards();
    EXPECT_FALSE(RegisterGameLeaderboardsOnline());
    EXPECT_FALSE(GameLeaderboardsOnline());
    if (tableWasEmpty)
        FreeBoardTable();
}

// A level's solo board is the board index its description holds at offset 20; rows made
// through the game's own level description class.
TEST(GameLeaderboards, ALevelsBoardIsTheIndexItsDescriptionNames)
{
    test_support::EnsureMemorySystem();
    const TypeDescriptor* descriptor = &GameTypeDescriptors()[0];
    ASSERT_STREQ(descriptor->className, "LevelDescription");
    const int32_t boards[] = {5, 3, 82, -1, 81};
    std::vector<CQEntityClass*> rows;
    for (int32_t board : boards) {
        CQEntityClass* row = CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
        ASSERT_NE(row, nullptr);
        std::memcpy(row->Attributes() + 20, &board, 4);
        rows.push_back(row);
    }
    CQEntityClassList list;
    list.instances = rows.data();
    list.count = uint32_t(rows.size());
    LevelList levels;
    levels.SetRows(&list);
    test_support::MessageCapture messages;
    EXPECT_EQ(LevelLeaderboard(levels, 0), 5);
    EXPECT_EQ(LevelLeaderboard(levels, 1), kGlobalLeaderboard);
    EXPECT_EQ(LevelLeaderboard(levels, 2), kNoLeaderboard);
    EXPECT_EQ(LevelLeaderboard(levels, 3), kNoLeaderboard);
    EXPECT_EQ(LevelLeaderboard(levels, 4), 81);
    EXPECT_EQ(messages.CountStartingWith("LevelLeaderboard:"), 2);
    EXPECT_EQ(LevelLeaderboard(levels, 5), kNoLeaderboard) << "no such row";
    levels.SetRows(nullptr);
    // The rows are the test's: the list must not release or free them.
    list.count = 0;
    list.instances = nullptr;
    for (CQEntityClass* row : rows)
        row->Release();
}

} // namespace
