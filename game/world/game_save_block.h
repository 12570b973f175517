#pragma once
// The game's save data of one local user: one block of 34,528 bytes per save slot (slot =
// the local user's index), saved and loaded byte for byte by the front end's save storage.
// Every field is read and written at its offset, little-endian; the block holds no address.
//
//   0     32 B   the front end's head
//   32    16 B   cleared by a new game
//   48    u32    pickups collected
//   52    u32    total of the levels' best scores (ComputeTotal)
//   56    u32    games ended
//   60    128 x {u32 locked, u32 best score, u32 third} level records
//   1596  32 B   cleared by a new game
//   1628  9 x u32 per world: still locked (non-zero)
//   1664  16 x u32 per game-mode information: already shown
//   1728  i32    world whose unlock by helmets is still to be shown; -1 none
//   1732  u32    a diamond helmet was earned (0 or 1)
//   1736  16 B   per character cell: unlocked (1)
//   1752  32,752 B set to 0xFF by a new game; the last 24 bytes stay 0

#include <cstddef>
#include <cstdint>

constexpr uint32_t kGameSaveBlockSize = 34528;
constexpr uint32_t kGameSaveVersion = 12;
constexpr int32_t kGameSaveSlotCount = 4;

constexpr size_t kSaveHeadSize = 32;
constexpr size_t kSaveClearedAOffset = 32;
constexpr size_t kSaveClearedASize = 16;
constexpr size_t kSavePickupsOffset = 48;
constexpr size_t kSaveTotalOffset = 52;
constexpr size_t kSaveGamesEndedOffset = 56;
constexpr size_t kSaveLevelRecordsOffset = 60;
constexpr int32_t kSaveLevelRecordCount = 128;
constexpr size_t kSaveLevelRecordSize = 12;
constexpr size_t kLevelRecordLockedAt = 0;
constexpr size_t kLevelRecordBestScoreAt = 4;
constexpr size_t kLevelRecordThirdAt = 8;
constexpr size_t kSaveClearedBOffset = 1596;
constexpr size_t kSaveClearedBSize = 32;
constexpr size_t kSaveWorldLockedOffset = 1628;
constexpr int32_t kSaveWorldCount = 9;
constexpr size_t kSaveModeInfoOffset = 1664;
constexpr int32_t kSaveModeInfoCount = 16;
constexpr size_t kSaveWorldUnlockDueOffset = 1728;
constexpr size_t kSaveDiamondEarnedOffset = 1732;
constexpr size_t kSaveCharacterCellsOffset = 1736;
constexpr int32_t kSaveCharacterCellCount = 16;
constexpr size_t kSaveFilledOffset = 1752;
constexpr size_t kSaveFilledSize = 32752;
constexpr uint8_t kSaveFilledByte = 0xFF;

static_assert(kSaveClearedAOffset + kSaveClearedASize == kSavePickupsOffset);
static_assert(kSaveLevelRecordsOffset + kSaveLevelRecordCount * kSaveLevelRecordSize == kSaveClearedBOffset);
static_assert(kSaveClearedBOffset + kSaveClearedBSize == kSaveWorldLockedOffset);
static_assert(kSaveWorldLockedOffset + kSaveWorldCount * 4 == kSaveModeInfoOffset);
static_assert(kSaveModeInfoOffset + kSaveModeInfoCount * 4 == kSaveWorldUnlockDueOffset);
static_assert(kSaveCharacterCellsOffset + kSaveCharacterCellCount == kSaveFilledOffset);
static_assert(kSaveFilledOffset + kSaveFilledSize + 24 == kGameSaveBlockSize);

// A new game unlocks these levels and opens these worlds; the others start locked.
constexpr int32_t kNewGameOpenLevels[] = {0, 10};
constexpr int32_t kNewGameOpenWorlds = 2;  // worlds 0 and 1
constexpr int32_t kNoWorldUnlockDue = -1;

class GameSaveBlock {
public:
    // The new-game values: every level locked but 0 and 10 with no score, worlds 0 and 1 open,
    // no unlock due, no diamond, character cell 0 unlocked, the filled area on 0xFF.
    void ResetToNewGame();
    // The word at 52 becomes the sum of the levels' best scores (modulo 2^32); answers it.
    uint32_t ComputeTotal();

    // Level, world, mode-information and cell numbers outside their ranges read 0 and write
    // nothing (with a message).
    bool LevelLocked(int32_t level) const;
    void SetLevelLocked(int32_t level, bool locked);
    uint32_t BestScore(int32_t level) const;
    void SetBestScore(int32_t level, uint32_t score);
    bool WorldLocked(int32_t world) const;
    void SetWorldLocked(int32_t world, bool locked);
    bool CharacterCellUnlocked(int32_t cell) const;
    void SetCharacterCellUnlocked(int32_t cell);
    void SetWorldUnlockDue(int32_t world);
    void SetDiamondEarned();

    uint32_t Total() const { return Word(kSaveTotalOffset); }
    int32_t WorldUnlockDue() const { return int32_t(Word(kSaveWorldUnlockDueOffset)); }
    bool DiamondEarned() const { return Word(kSaveDiamondEarnedOffset) != 0; }

    uint32_t Word(size_t offset) const;
    void SetWord(size_t offset, uint32_t value);

    const uint8_t* Bytes() const { return bytes_; }
    uint8_t* Bytes() { return bytes_; }

private:
    uint8_t bytes_[kGameSaveBlockSize] = {};
};

// The front end's names for the block.
using UserGameProgress = GameSaveBlock;
using ProgressRecord = GameSaveBlock;

// The block of the save slot, or null (with a message) outside 0-3.
GameSaveBlock* GameSaveSlot(int32_t slot);
// Every slot at its new-game values.
void InitGameSaveSlots();
