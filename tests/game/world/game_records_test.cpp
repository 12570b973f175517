// The game-start and results records: the 16-byte rows the ranking page reads by column, and
// the checks that keep a reader inside the four player entries.

#include "game/world/game_records.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using test_support::MessageCapture;

// The ranking page reads a slot's column as a byte offset into its 16 bytes: the row layout is
// what it relies on, whatever the pointer width.
TEST(GameEndResults, RowsAreSixteenPointerFreeBytesReadByColumn)
{
    GameEndResultsRecord record;
    EXPECT_EQ(sizeof(record.slots[0]), 16u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&record.slots[1]) - reinterpret_cast<const uint8_t*>(&record), 20);
    GameEndSlotResults row;
    row.score = 1500;
    row.frags = 7;
    row.pickupsTaken = 12;
    row.statisticsWord0 = 0;
    ASSERT_TRUE(SetGameEndResults(&record, 2, row));
    struct Column {
        uint8_t offset;
        int32_t expected;
    };
    const Column columns[] = {{kRankByScore, 1500}, {kRankByFrags, 7}, {kRankByPickups, 12}, {12, 0}};
    for (const Column& column : columns) {
        record.rankColumn = column.offset;
        int32_t value = -1;
        ASSERT_TRUE(GameEndRankValue(&record, 2, &value)) << int(column.offset);
        EXPECT_EQ(value, column.expected) << int(column.offset);
    }
    // The other slots stay as they were.
    record.rankColumn = kRankByScore;
    int32_t other = -1;
    ASSERT_TRUE(GameEndRankValue(&record, 1, &other));
    EXPECT_EQ(other, 0);
}

// A player index outside 0-3 writes nothing; a column past 12 or a slot outside 0-3 reads
// nothing; each says so once, under its own name.
TEST(GameEndResults, OutOfRangeIndicesAndColumnsAreRefused)
{
    GameEndResultsRecord record;
    GameEndResultsRecord untouched;
    std::memcpy(&untouched, &record, sizeof record);
    GameEndSlotResults row;
    row.score = 99;
    MessageCapture messages;
    for (int32_t index : {-1, 4, 100}) {
        EXPECT_FALSE(SetGameEndResults(&record, index, row)) << index;
    }
    EXPECT_EQ(messages.CountStartingWith("SetGameEndResults:"), 3);
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);

    int32_t value = 123;
    record.rankColumn = 13;
    EXPECT_FALSE(GameEndRankValue(&record, 0, &value));
    record.rankColumn = kRankByScore;
    EXPECT_FALSE(GameEndRankValue(&record, 4, &value));
    EXPECT_EQ(value, 123);
    EXPECT_EQ(messages.CountStartingWith("GameEndRankValue:"), 2);
}

// The start record's count and indices are checked where they are read: a count above four
// reads as no players, a player index outside 0-3 names no resources and no team.
TEST(GameStart, CountAndIndicesAreCheckedWhereRead)
{
    GameStartRecord record;
    CQEntityClass* const resources = reinterpret_cast<CQEntityClass*>(&record);  // any address: never read
    record.playerCount = 3;
    record.teams[3] = 2;
    record.playerResources[3] = resources;
    CQWorldNode* const node = reinterpret_cast<CQWorldNode*>(&record.teams[0]);
    record.playerNodes[0] = node;
    record.playerNodeCount = 1;

    MessageCapture messages;
    EXPECT_EQ(GameStartPlayerCount(&record), 3);
    EXPECT_EQ(GameStartTeam(&record, 3), 2);
    EXPECT_EQ(GameStartResources(&record, 3), resources);
    EXPECT_EQ(GameStartPlayerNode(&record, 0), node);
    EXPECT_EQ(GameStartPlayerNode(&record, 1), nullptr) << "past the table's count";
    EXPECT_TRUE(messages.Messages().empty());

    EXPECT_EQ(GameStartResources(&record, 4), nullptr);
    EXPECT_EQ(GameStartResources(&record, -1), nullptr);
    EXPECT_EQ(GameStartTeam(&record, 4), 0);
    record.playerCount = 5;
    EXPECT_EQ(GameStartPlayerCount(&record), 0);
    record.playerNodeCount = 9;
    EXPECT_EQ(GameStartPlayerNode(&record, 0), nullptr);
    EXPECT_EQ(messages.CountStartingWith("GameStartResources:"), 2);
    EXPECT_EQ(messages.CountStartingWith("GameStartTeam:"), 1);
    EXPECT_EQ(messages.CountStartingWith("GameStartPlayerCount:"), 1);
    EXPECT_EQ(messages.CountStartingWith("GameStartPlayerNode:"), 1);
    EXPECT_EQ(GameStartPlayerCount(nullptr), 0);
}

} // namespace
