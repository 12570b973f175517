#include "game/menu/solo_progress.h"

#include "engine/core/settings.h"
#include "framework/users/users.h"
#include "game/world/game_globals.h"
#include "game/world/game_save_block.h"
#include "game/world/level_list.h"
#include "game/world/world_table.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr char kLevelPackageSetting[] = "gameLevelPackage";

struct Thresholds {
    uint32_t t1, t2, t3;
};

bool ReadThresholds(const LevelList& levels, int32_t level, Thresholds* out)
{
    if (levels.Row(level) == nullptr)
        return false;
    *out = {levels.DiamondScore(level), levels.GoldScore(level), levels.SilverScore(level)};
    return true;
}

} // namespace

int32_t LevelHelmetForScore(const LevelList& levels, int32_t level, uint32_t score)
{
    Thresholds t;
    if (score == 0 || !ReadThresholds(levels, level, &t))
        return kHelmetNone;
    if (score >= t.t1)
        return kHelmetDiamond;
    if (score >= t.t2)
        return kHelmetGold;
    return score >= t.t3 ? kHelmetSilver : kHelmetBronze;
}

int32_t LevelHelmetSpeakerId(const LevelList& levels, int32_t level, uint32_t score)
{
    Thresholds t;
    if (!ReadThresholds(levels, level, &t))
        return kSpeakerHelmetBelow;
    if (score >= t.t1)
        return kSpeakerHelmetDiamond;
    if (score >= t.t2)
        return kSpeakerHelmetGold;
    return score >= t.t3 ? kSpeakerHelmetSilver : kSpeakerHelmetBelow;
}

WorldLevels CollectWorldLevels(const LevelList& levels, int32_t world)
{
    WorldLevels list;
    for (int32_t row = 0; row < levels.Count() && list.count < kWorldLevelSlots; ++row) {
        if (levels.Row(row) != nullptr && levels.WorldNumber(row) == world)
            list.master[list.count++] = row;
    }
    return list;
}

int32_t MoveLevelSelection(int32_t index, int32_t count, int32_t columns, int32_t input, float value)
{
    if (count <= 0)
        return 0;
    if (input == kLevelInputHorizontal) {
        if (value < 0.0f)
            index = index > 0 ? index - 1 : 0;
        else
            index = index + 1;
    } else if (input == kLevelInputVertical) {
        if (value < 0.0f) {
            if (index >= columns)
                index -= columns;
        } else if (index < columns) {
            index += columns;
        }
    }
    return index > count - 1 ? count - 1 : index;
}

ObjectivePanel ComputeObjectivePanel(uint32_t best, uint32_t t1, uint32_t t2, uint32_t t3, bool diamondEarned)
{
    ObjectivePanel panel;
    PanelLook* look = panel.markerLook;
    if (best > t1) {
        panel.markerShown[3] = true;
        panel.pointsShown[0] = panel.pointsShown[1] = false;
        panel.allEarned = true;
    } else if (best > t2) {
        look[3] = PanelLook::Pulsing;
        panel.markerShown[3] = diamondEarned;
        if (!diamondEarned) {
            panel.pointsShown[0] = panel.pointsShown[1] = false;
            panel.noDiamondYet = true;
        }
        panel.targetChanged = true;
        panel.target = t1;
    } else if (best > t3) {
        look[2] = PanelLook::Pulsing;
        look[3] = PanelLook::Dim;
        panel.targetChanged = true;
        panel.target = t2;
    } else if (best != 0) {
        look[1] = PanelLook::Pulsing;
        look[2] = look[3] = PanelLook::Dim;
        panel.targetChanged = true;
        panel.target = t3;
    } else {
        look[0] = PanelLook::Pulsing;
        look[1] = look[2] = look[3] = PanelLook::Dim;
        // Only the first of the two target overlays goes; the no-score one shows.
        panel.pointsShown[0] = false;
        panel.noScore = true;
    }
    return panel;
}

LevelStartResult StartLevel(const LevelList& levels, const GameSaveBlock* save, int32_t master)
{
    if (levels.Row(master) == nullptr)
        return LevelStartResult::NoLevel;
    CurrentSoloLevel = master;
    ModeInfoPending = 1;
    PendingModeInfo = levels.ModeInfoIndex(master);
    if (save == nullptr || save->LevelLocked(master))
        return LevelStartResult::Locked;
    char world[kLevelWorldNameLength + 1];
    levels.WorldName(master, world, sizeof world);
    bkMessage("Changing world to %s\n", world);
    StartSoloGame(master);
    if (g_settings != nullptr)
        g_settings->Remove(kLevelPackageSetting);
    SetNextWorldName(world);
    return LevelStartResult::Started;
}

int32_t UnlockNextLevel(const LevelList& levels, GameSaveBlock* save, int32_t master)
{
    if (save == nullptr || master < 0)
        return -1;
    for (int32_t i = master; i < levels.Count() - 1; ++i) {
        if (levels.InSequence(i + 1)) {
            save->SetLevelLocked(i + 1, false);
            return i + 1;
        }
    }
    return -1;
}

int32_t NextSequenceEntry(const LevelList& levels, const WorldLevels& list, int32_t selected)
{
    for (int32_t i = selected + 1; i >= 1 && i < list.count; ++i) {
        if (levels.InSequence(list.master[i]))
            return i;
    }
    return -1;
}

int32_t CheckWorldUnlock(const LevelList& levels, const WorldTable& worlds, GameSaveBlock* save, int32_t current,
                         int32_t* cell)
{
    if (save == nullptr)
        return -1;
    uint32_t played = 0, silver = 0, gold = 0, diamond = 0;
    for (int32_t row = 0; row < levels.Count(); ++row) {
        Thresholds t;
        if (!ReadThresholds(levels, row, &t))
            continue;
        const uint32_t best = save->BestScore(row);
        // A level never played earns nothing, whatever its thresholds.
        if (best == 0)
            continue;
        ++played;
        if (best >= t.t3)
            ++silver;
        if (best >= t.t2)
            ++gold;
        if (best >= t.t1) {
            ++diamond;
            save->SetDiamondEarned();
        }
    }
    if (levels.Row(current) != nullptr) {
        const int32_t w = levels.CharacterCell(current);
        if (!save->CharacterCellUnlocked(w)) {
            save->SetCharacterCellUnlocked(w);
            if (w > 0 && cell != nullptr)
                *cell = w;
        }
    }
    const uint64_t total = uint64_t(played) + silver + gold + diamond;
    const int32_t due = save->WorldUnlockDue();
    for (int32_t j = 0; j < worlds.Count(); ++j) {
        if (j <= due)
            continue;
        if (j > kMaxWorldNumber) {
            bkMessage("CheckWorldUnlock: world row %d is past the %d worlds the save keeps\n", int(j),
                      int(kMaxWorldNumber + 1));
            break;
        }
        const int32_t needed = worlds.HelmetsNeeded(j);
        if (!save->WorldLocked(j) || (needed > 0 && total < uint64_t(needed)))
            continue;
        for (int32_t row = 0; row < levels.Count(); ++row) {
            if (levels.Row(row) != nullptr && levels.WorldNumber(row) == j) {
                save->SetWorldUnlockDue(j);
                save->SetLevelLocked(row, false);
                return j;
            }
        }
    }
    return -1;
}

int32_t FirstActiveLocalUser(const CQArray<CUser*>* localUsers)
{
    const uint32_t count = localUsers != nullptr ? localUsers->Count() : 0;
    for (uint32_t number = 0; number < count; ++number) {
        CUser* user = (*localUsers)[number];
        if (user == nullptr || AsLocalUser(user) == nullptr)
            continue;
        if (user->HasFlag(CUser::kFlagActive))
            return int32_t(number);
    }
    return 0;
}
