#include "game/world/game_save_block.h"

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

GameSaveBlock g_slots[kGameSaveSlotCount];

bool InRange(int32_t value, int32_t count, const char* what, const char* caller)
{
    if (value >= 0 && value < count)
        return true;
    bkMessage("%s: %s %d is outside 0-%d\n", caller, what, int(value), int(count - 1));
    return false;
}

size_t LevelField(int32_t level, size_t field)
{
    return kSaveLevelRecordsOffset + size_t(level) * kSaveLevelRecordSize + field;
}

} // namespace

uint32_t GameSaveBlock::Word(size_t offset) const
{
    return bkReadU32(bytes_, offset);
}

void GameSaveBlock::SetWord(size_t offset, uint32_t value)
{
    bkWriteU32(bytes_, offset, value);
}

void GameSaveBlock::ResetToNewGame()
{
    memset(bytes_, 0, sizeof bytes_);
    for (int32_t level = 0; level < kSaveLevelRecordCount; ++level)
        SetWord(LevelField(level, kLevelRecordLockedAt), 1);
    for (int32_t level : kNewGameOpenLevels)
        SetWord(LevelField(level, kLevelRecordLockedAt), 0);
    for (int32_t world = kNewGameOpenWorlds; world < kSaveWorldCount; ++world)
        SetWord(kSaveWorldLockedOffset + size_t(world) * 4, 1);
    SetWord(kSaveWorldUnlockDueOffset, uint32_t(kNoWorldUnlockDue));
    bytes_[kSaveCharacterCellsOffset] = 1;
    memset(bytes_ + kSaveFilledOffset, kSaveFilledByte, kSaveFilledSize);
}

uint32_t GameSaveBlock::ComputeTotal()
{
    uint32_t total = 0;
    for (int32_t level = 0; level < kSaveLevelRecordCount; ++level)
        total += Word(LevelField(level, kLevelRecordBestScoreAt));
    SetWord(kSaveTotalOffset, total);
    return total;
}

bool GameSaveBlock::LevelLocked(int32_t level) const
{
    return InRange(level, kSaveLevelRecordCount, "level", "GameSaveBlock::LevelLocked") &&
           Word(LevelField(level, kLevelRecordLockedAt)) != 0;
}

void GameSaveBlock::SetLevelLocked(int32_t level, bool locked)
{
    if (InRange(level, kSaveLevelRecordCount, "level", "GameSaveBlock::SetLevelLocked"))
        SetWord(LevelField(level, kLevelRecordLockedAt), locked ? 1 : 0);
}

uint32_t GameSaveBlock::BestScore(int32_t level) const
{
    return InRange(level, kSaveLevelRecordCount, "level", "GameSaveBlock::BestScore")
               ? Word(LevelField(level, kLevelRecordBestScoreAt))
               : 0;
}

void GameSaveBlock::SetBestScore(int32_t level, uint32_t score)
{
    if (InRange(level, kSaveLevelRecordCount, "level", "GameSaveBlock::SetBestScore"))
        SetWord(LevelField(level, kLevelRecordBestScoreAt), score);
}

bool GameSaveBlock::WorldLocked(int32_t world) const
{
    return InRange(world, kSaveWorldCount, "world", "GameSaveBlock::WorldLocked") &&
           Word(kSaveWorldLockedOffset + size_t(world) * 4) != 0;
}

void GameSaveBlock::SetWorldLocked(int32_t world, bool locked)
{
    if (InRange(world, kSaveWorldCount, "world", "GameSaveBlock::SetWorldLocked"))
        SetWord(kSaveWorldLockedOffset + size_t(world) * 4, locked ? 1 : 0);
}

bool GameSaveBlock::CharacterCellUnlocked(int32_t cell) const
{
    return InRange(cell, kSaveCharacterCellCount, "cell", "GameSaveBlock::CharacterCellUnlocked") &&
           bytes_[kSaveCharacterCellsOffset + size_t(cell)] != 0;
}

void GameSaveBlock::SetCharacterCellUnlocked(int32_t cell)
{
    if (InRange(cell, kSaveCharacterCellCount, "cell", "GameSaveBlock::SetCharacterCellUnlocked"))
        bytes_[kSaveCharacterCellsOffset + size_t(cell)] = 1;
}

void GameSaveBlock::SetWorldUnlockDue(int32_t world)
{
    SetWord(kSaveWorldUnlockDueOffset, uint32_t(world));
}

void GameSaveBlock::SetDiamondEarned()
{
    SetWord(kSaveDiamondEarnedOffset, 1);
}

GameSaveBlock* GameSaveSlot(int32_t slot)
{
    return InRange(slot, kGameSaveSlotCount, "save slot", "GameSaveSlot") ? &g_slots[slot] : nullptr;
}

void InitGameSaveSlots()
{
    for (GameSaveBlock& slot : g_slots)
        slot.ResetToNewGame();
}
