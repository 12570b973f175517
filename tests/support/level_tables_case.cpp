#include "support/level_tables_case.h"

#include "game/menu/solo_progress.h"
#include "game/world/game_globals.h"
#include "game/world/game_save_block.h"
#include "game/world/level_list.h"
#include "game/world/world_table.h"
#include "support/solo_tables.h"

#include <cstring>
#include <vector>

namespace test_support {

namespace {

uint32_t Hostile(std::mt19937& random)
{
    static const uint32_t kValues[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 127, 128, 0x7fffffff, 0x80000000, 0xffffffff};
    if (random() % 3 == 0)
        return uint32_t(random());
    return kValues[random() % (sizeof kValues / sizeof kValues[0])];
}

void Put(uint8_t* fields, uint32_t offset, uint32_t value)
{
    std::memcpy(fields + offset, &value, sizeof value);
}

// The save fields the solo rules may write: level records' locked words, world flags, the world
// due, the diamond flag and the cell bytes.
bool MayWrite(size_t at)
{
    if (at >= kSaveLevelRecordsOffset && at < kSaveLevelRecordsOffset + kSaveLevelRecordCount * kSaveLevelRecordSize)
        return (at - kSaveLevelRecordsOffset) % kSaveLevelRecordSize < 4;
    if (at >= kSaveWorldLockedOffset && at < kSaveWorldLockedOffset + kSaveWorldCount * 4)
        return true;
    if (at >= kSaveWorldUnlockDueOffset && at < kSaveWorldUnlockDueOffset + 8)
        return true;
    return at >= kSaveCharacterCellsOffset && at < kSaveCharacterCellsOffset + kSaveCharacterCellCount;
}

} // namespace

LevelTablesCaseResult RunLevelTablesCase(std::mt19937& random)
{
    LevelTablesCaseResult result;
    SoloTables tables;
    const uint32_t levelRows = random() % 151;
    for (uint32_t r = 0; r < levelRows; ++r) {
        if (random() % 40 == 0) {
            tables.AddEmptyLevel();
            continue;
        }
        uint8_t* f = tables.AddRawLevel();
        for (uint32_t at = 0; at < 96; at += 4)
            Put(f, at, random() % 2 ? Hostile(random) : uint32_t(random() % 10));
        if (random() % 2)
            std::memset(f + 32, 'a' + int(random() % 26), 32);
        f[64] = uint8_t(random() % 3 == 0 ? random() : random() % 2);
        f[84] = uint8_t(random() % 4 == 0 ? random() : 0);
    }
    const uint32_t worldRows = random() % 15;
    for (uint32_t r = 0; r < worldRows; ++r) {
        uint8_t* f = tables.AddRawWorld();
        Put(f, 0, random() % 2 ? Hostile(random) : r);
        Put(f, 24, random() % 2 ? Hostile(random) : uint32_t(random() % 12));
    }
    LevelList levels;
    levels.SetRows(tables.Levels());
    WorldTable worlds;
    worlds.SetRows(tables.Worlds());

    GameSaveBlock save;
    save.ResetToNewGame();
    for (int32_t k = int32_t(random() % 200); k > 0; --k) {
        const size_t at = (random() % (kSaveFilledOffset / 4)) * 4;
        save.SetWord(at, Hostile(random));
    }
    std::vector<uint8_t> before(save.Bytes(), save.Bytes() + kGameSaveBlockSize);

    // The globals a start writes, put back at the end.
    const int32_t gameType = GameType, level = CurrentSoloLevel, pending = ModeInfoPending, info = PendingModeInfo;
    const bool fromSelection = StartedFromLevelSelection;
    char worldName[kNextWorldNameLength];
    std::memcpy(worldName, NextWorldName, sizeof worldName);

    for (int32_t step = 0; step < 40 && result.fault.empty(); ++step) {
        const int32_t world = int32_t(Hostile(random));
        const WorldLevels list = CollectWorldLevels(levels, world % 12);
        if (list.count < 0 || list.count > kWorldLevelSlots)
            result.fault = "a world listed " + std::to_string(list.count) + " levels";
        for (int32_t i = 0; i < list.count && result.fault.empty(); ++i)
            if (list.master[i] < 0 || list.master[i] >= kMaxLevelRows || levels.WorldNumber(list.master[i]) != world % 12)
                result.fault = "a world listed row " + std::to_string(list.master[i]);
        const int32_t row = int32_t(Hostile(random) % 160) - 5;
        const uint32_t score = Hostile(random);
        const int32_t helmet = LevelHelmetForScore(levels, row, score);
        if (helmet < 0 || helmet > kHelmetNone)
            result.fault = "helmet " + std::to_string(helmet);
        const int32_t speaker = LevelHelmetSpeakerId(levels, row, score);
        if (speaker != 15 && speaker != 16 && speaker != 19 && speaker != 20)
            result.fault = "speaker id " + std::to_string(speaker);
        ComputeObjectivePanel(score, Hostile(random), Hostile(random), Hostile(random), random() % 2 != 0);
        MoveLevelSelection(int32_t(random() % 12), list.count, kLevelGridColumns, int32_t(random() % 6),
                           float(int32_t(random() % 3) - 1));
        StartLevel(levels, &save, row);
        if (std::memchr(NextWorldName, 0, sizeof NextWorldName) == nullptr)
            result.fault = "the next world's name lost its terminator";
        if (PendingModeInfo < 0 || PendingModeInfo > kLevelNoModeInfo)
            result.fault = "pending information " + std::to_string(PendingModeInfo);
        UnlockNextLevel(levels, &save, row);
        NextSequenceEntry(levels, list, int32_t(random() % 12) - 1);
        int32_t cell = -1;
        const int32_t unlocked = CheckWorldUnlock(levels, worlds, &save, row, &cell);
        if (unlocked < -1 || unlocked > kMaxWorldNumber)
            result.fault = "world " + std::to_string(unlocked) + " unlocked";
        if (cell != -1 && (cell < 1 || cell > kMaxCharacterCell))
            result.fault = "cell " + std::to_string(cell) + " reported";
        result.kind = unlocked >= 0 ? "a world unlocked" : list.count > 0 ? "levels listed" : "nothing listed";
    }
    for (size_t at = 0; at < kGameSaveBlockSize && result.fault.empty(); ++at)
        if (save.Bytes()[at] != before[at] && !MayWrite(at))
            result.fault = "save byte " + std::to_string(at) + " was written";

    GameType = gameType;
    CurrentSoloLevel = level;
    ModeInfoPending = pending;
    PendingModeInfo = info;
    StartedFromLevelSelection = fromSelection;
    std::memcpy(NextWorldName, worldName, sizeof worldName);
    return result;
}

} // namespace test_support
