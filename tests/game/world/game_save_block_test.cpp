// The game's save block: a fresh slot compared byte by byte with the layout written out here,
// the total of the best scores, slots and fields outside their ranges, and slots that do not
// share bytes.

#include "game/world/game_save_block.h"

#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

// Slots start zeroed in the process; each test leaves them so.
class GameSaveBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        InitGameSaveSlots();
    }
    void TearDown() override
    {
        for (int32_t slot = 0; slot < kGameSaveSlotCount; ++slot)
            memset(GameSaveSlot(slot)->Bytes(), 0, kGameSaveBlockSize);
    }
};

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// The new-game block written out from its description, independently of the code.
std::vector<uint8_t> ExpectedNewGame()
{
    std::vector<uint8_t> bytes(34528, 0);
    for (int level = 0; level < 128; ++level)
        PutWord(bytes, 60 + 12 * size_t(level), level == 0 || level == 10 ? 0 : 1);
    for (int world = 2; world <= 8; ++world)
        PutWord(bytes, 1628 + 4 * size_t(world), 1);
    PutWord(bytes, 1728, 0xFFFFFFFFu);
    bytes[1736] = 1;
    for (size_t at = 1752; at < 1752 + 32752; ++at)
        bytes[at] = 0xFF;
    return bytes;
}

TEST_F(GameSaveBlockTest, EveryFreshSlotMatchesTheNewGameLayoutByteByByte)
{
    const std::vector<uint8_t> expected = ExpectedNewGame();
    ASSERT_EQ(size_t(kGameSaveBlockSize), expected.size());
    for (int32_t slot = 0; slot < 4; ++slot) {
        const GameSaveBlock* block = GameSaveSlot(slot);
        ASSERT_NE(block, nullptr) << slot;
        for (size_t at = 0; at < expected.size(); ++at)
            ASSERT_EQ(block->Bytes()[at], expected[at]) << "slot " << slot << " byte " << at;
    }
}

TEST_F(GameSaveBlockTest, ANewGameOpensLevelsZeroAndTenAndWorldsZeroAndOne)
{
    GameSaveBlock* block = GameSaveSlot(2);
    for (int32_t level = 0; level < 128; ++level)
        EXPECT_EQ(block->LevelLocked(level), level != 0 && level != 10) << level;
    for (int32_t world = 0; world < 9; ++world)
        EXPECT_EQ(block->WorldLocked(world), world >= 2) << world;
    EXPECT_EQ(block->WorldUnlockDue(), -1);
    EXPECT_FALSE(block->DiamondEarned());
    EXPECT_TRUE(block->CharacterCellUnlocked(0));
    EXPECT_FALSE(block->CharacterCellUnlocked(1));
    EXPECT_FALSE(block->CharacterCellUnlocked(15));
}

// A block used in a game comes back to the new-game bytes, however it was changed.
TEST_F(GameSaveBlockTest, ResetBringsAUsedBlockBackToTheNewGameBytes)
{
    GameSaveBlock* block = GameSaveSlot(1);
    memset(block->Bytes(), 0x5A, kGameSaveBlockSize);
    block->ResetToNewGame();
    EXPECT_EQ(memcmp(block->Bytes(), ExpectedNewGame().data(), kGameSaveBlockSize), 0);
}

// Best scores are the second words of the level records; the locked and third words do not
// count, and the sum wraps at 2^32.
TEST_F(GameSaveBlockTest, ComputeTotalSumsTheBestScoresIntoWordFiftyTwo)
{
    GameSaveBlock* block = GameSaveSlot(0);
    uint8_t* bytes = block->Bytes();
    auto put = [bytes](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    };
    put(60 + 12 * 0 + 4, 100);
    put(60 + 12 * 5 + 4, 250);
    put(60 + 12 * 127 + 4, 0xFFFFFFFFu);
    put(60 + 12 * 3 + 8, 999);  // a third word
    put(60 + 12 * 4 + 0, 7);    // a locked word
    const uint32_t expected = 100u + 250u + 0xFFFFFFFFu;  // 349 after the wrap
    EXPECT_EQ(expected, 349u);
    EXPECT_EQ(block->ComputeTotal(), expected);
    EXPECT_EQ(bytes[52] | bytes[53] << 8 | bytes[54] << 16 | uint32_t(bytes[55]) << 24, expected);
    EXPECT_EQ(block->Total(), expected);
    EXPECT_EQ(block->BestScore(5), 250u);
}

TEST_F(GameSaveBlockTest, FieldsAreWrittenLittleEndianAtTheirOffsets)
{
    GameSaveBlock* block = GameSaveSlot(3);
    block->SetBestScore(2, 0x01020304u);
    const uint8_t* at = block->Bytes() + 60 + 12 * 2 + 4;
    EXPECT_EQ(at[0], 0x04);
    EXPECT_EQ(at[1], 0x03);
    EXPECT_EQ(at[2], 0x02);
    EXPECT_EQ(at[3], 0x01);
    block->SetWorldLocked(8, false);
    EXPECT_EQ(block->Bytes()[1628 + 32], 0);
    block->SetLevelLocked(127, false);
    EXPECT_FALSE(block->LevelLocked(127));
    EXPECT_EQ(block->Bytes()[60 + 12 * 127], 0);
}

TEST_F(GameSaveBlockTest, SlotsKeepTheirOwnBytes)
{
    GameSaveSlot(1)->SetBestScore(0, 4242);
    EXPECT_EQ(GameSaveSlot(1)->BestScore(0), 4242u);
    for (int32_t other : {0, 2, 3})
        EXPECT_EQ(GameSaveSlot(other)->BestScore(0), 0u) << other;
    EXPECT_NE(GameSaveSlot(0), GameSaveSlot(1));
}

struct BadIndexCase {
    const char* name;
    int32_t value;
};

void PrintTo(const BadIndexCase& c, std::ostream* os)
{
    *os << c.name;
}

class GameSaveSlotRefused : public GameSaveBlockTest, public ::testing::WithParamInterface<BadIndexCase> {};

TEST_P(GameSaveSlotRefused, WithAMessage)
{
    test_support::MessageCapture messages;
    EXPECT_EQ(GameSaveSlot(GetParam().value), nullptr);
    EXPECT_EQ(messages.CountStartingWith("GameSaveSlot:"), 1);
}

INSTANTIATE_TEST_SUITE_P(GameSaveBlock, GameSaveSlotRefused,
                         ::testing::Values(BadIndexCase{"MinusOne", -1}, BadIndexCase{"Four", 4},
                                           BadIndexCase{"Large", 1000}, BadIndexCase{"Lowest", INT_MIN}),
                         test_support::CaseNameFrom(&BadIndexCase::name));

// Level and world numbers outside the block read nothing and write nothing.
TEST_F(GameSaveBlockTest, LevelsAndWorldsOutsideTheBlockAreRefused)
{
    GameSaveBlock* block = GameSaveSlot(0);
    const std::vector<uint8_t> before(block->Bytes(), block->Bytes() + kGameSaveBlockSize);
    test_support::MessageCapture messages;
    for (int32_t level : {-1, 128}) {
        block->SetBestScore(level, 5);
        block->SetLevelLocked(level, false);
        EXPECT_EQ(block->BestScore(level), 0u);
        EXPECT_FALSE(block->LevelLocked(level));
    }
    for (int32_t world : {-1, 9}) {
        block->SetWorldLocked(world, false);
        EXPECT_FALSE(block->WorldLocked(world));
    }
    EXPECT_FALSE(block->CharacterCellUnlocked(16));
    EXPECT_EQ(memcmp(before.data(), block->Bytes(), kGameSaveBlockSize), 0);
    EXPECT_EQ(messages.CountStartingWith("GameSaveBlock::"), 13);
}

} // namespace
