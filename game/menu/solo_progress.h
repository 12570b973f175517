#pragma once
// The rules of the solo levels that the level and world selection pages and the running game
// share: the helmets a score earns by its level's three thresholds and their announcer ids, the
// levels of one world in the icon grid and the moves over it, the objective panel's look for a
// best score, starting a level, the next level of the sequence, and the world unlock by helmets.
// Everything reads the level and world tables by row and the save block of the page's user; an
// index outside its range is reported and changes nothing.

#include "maths/array.h"

#include <cstdint>

class CUser;
class GameSaveBlock;
class LevelList;
class WorldTable;

// Helmets.
constexpr int32_t kHelmetBronze = 0;
constexpr int32_t kHelmetSilver = 1;
constexpr int32_t kHelmetGold = 2;
constexpr int32_t kHelmetDiamond = 3;
constexpr int32_t kHelmetNone = 4;
constexpr int32_t kHelmetKinds = 4;

// Announcer ids.
constexpr int32_t kSpeakerHelmetDiamond = 19;
constexpr int32_t kSpeakerHelmetGold = 16;
constexpr int32_t kSpeakerHelmetSilver = 20;
constexpr int32_t kSpeakerHelmetBelow = 15;
constexpr int32_t kSpeakerLocked = 17;

// 3 at or above T1, 2 at or above T2, 1 at or above T3, 0 below; 4 for a score of 0 or a level
// that cannot be read.
int32_t LevelHelmetForScore(const LevelList& levels, int32_t level, uint32_t score);
// 19, 16, 20 by the same thresholds, 15 below T3, for 0 and for a level that cannot be read.
int32_t LevelHelmetSpeakerId(const LevelList& levels, int32_t level, uint32_t score);

// The icon grid of one world's levels.
constexpr int32_t kWorldLevelSlots = 10;
constexpr int32_t kLevelGridColumns = 5;
struct WorldLevels {
    int32_t count = 0;
    int32_t master[kWorldLevelSlots] = {};
};
// The first ten rows of the world, in table order.
WorldLevels CollectWorldLevels(const LevelList& levels, int32_t world);

// Input kinds the grid moves by.
constexpr int32_t kLevelInputVertical = 2;
constexpr int32_t kLevelInputHorizontal = 3;
constexpr int32_t kLevelInputAccept = 4;
// The list index after the input: left and right along the list (not below 0), up or down one
// row of the columns, then limited to the last entry.
int32_t MoveLevelSelection(int32_t index, int32_t count, int32_t columns, int32_t input, float value);

// The objective panel for a best score.
enum class PanelLook : uint8_t { Full, Dim, Pulsing };
struct ObjectivePanel {
    bool markerShown[kHelmetKinds] = {true, true, true, false};
    PanelLook markerLook[kHelmetKinds] = {PanelLook::Full, PanelLook::Full, PanelLook::Full, PanelLook::Full};
    bool pointsShown[2] = {true, true};  // the two target-points overlays
    bool allEarned = false;      // every helmet of the level is earned
    bool noScore = false;        // the level has no score yet
    bool noDiamondYet = false;   // at gold while no diamond was ever earned
    bool targetChanged = false;  // the target points take `target`
    uint32_t target = 0;
};
// Strictly above each threshold: at exactly T1 the panel still asks for T1.
ObjectivePanel ComputeObjectivePanel(uint32_t best, uint32_t t1, uint32_t t2, uint32_t t3, bool diamondEarned);

// What starting a level did.
enum class LevelStartResult { NoLevel, Locked, Started };
// The level becomes the current solo level and its mode information pending; a locked level
// stops there; otherwise the solo game starts on it, "gameLevelPackage" leaves the settings and
// the level's world is the next to load. The caller announces the refusal or posts the start.
LevelStartResult StartLevel(const LevelList& levels, const GameSaveBlock* save, int32_t master);

// Unlocks the first row after `master` whose sequence flag is set, across worlds; its index or -1.
int32_t UnlockNextLevel(const LevelList& levels, GameSaveBlock* save, int32_t master);
// The next list entry after `selected` in the sequence, or -1 when there is none.
int32_t NextSequenceEntry(const LevelList& levels, const WorldLevels& list, int32_t selected);

// Counts the helmets over every level (marking a diamond when one is earned), unlocks the cell
// of the current level once (reported through `cell` when above 0), then unlocks at most one
// world: the first row j after the world due whose world is still locked and whose helmets
// needed the total reaches, with the first level of world j. Answers j or -1.
int32_t CheckWorldUnlock(const LevelList& levels, const WorldTable& worlds, GameSaveBlock* save, int32_t current,
                         int32_t* cell);

// The page's user: the index of the first local user whose active bit is set (0 without one);
// its save slot is that index.
int32_t FirstActiveLocalUser(const CQArray<CUser*>* localUsers);
