// The solo levels' rules over level and world tables written row by row and save blocks at the
// new-game values: helmets and announcer ids from one level's thresholds, the first ten levels
// of a world, moves over the icon grid, the objective panel's states, level starts (locked and
// unlocked, with a damaged information index), the next level across worlds, and world
// unlocks one a call with their character cells reported once. Indexes outside their ranges
// are reported and write nothing.

#include "game/menu/solo_progress.h"

#include "framework/users/users.h"
#include "game/world/game_globals.h"
#include "game/world/game_save_block.h"
#include "game/world/level_list.h"
#include "game/world/world_table.h"
#include "support/level_tables_case.h"
#include "support/message_capture.h"
#include "support/solo_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::LevelRowRecipe;
using test_support::MessageCapture;
using test_support::SoloTables;
using test_support::WorldRowRecipe;

// The globals a level start writes, put back after each test.
class SoloGlobalsGuard {
public:
    SoloGlobalsGuard()
        : gameType_(GameType), level_(CurrentSoloLevel), fromSelection_(StartedFromLevelSelection),
          pending_(ModeInfoPending), info_(PendingModeInfo), entry_(FrontEndEntryPage)
    {
        std::memcpy(world_, NextWorldName, sizeof world_);
    }
    ~SoloGlobalsGuard()
    {
        GameType = gameType_;
        CurrentSoloLevel = level_;
        StartedFromLevelSelection = fromSelection_;
        ModeInfoPending = pending_;
        PendingModeInfo = info_;
        FrontEndEntryPage = entry_;
        std::memcpy(NextWorldName, world_, sizeof world_);
    }

private:
    int32_t gameType_, level_;
    bool fromSelection_;
    int32_t pending_, info_, entry_;
    char world_[kNextWorldNameLength];
};

class SoloProgress : public ::testing::Test {
protected:
    SoloProgress() { save_.ResetToNewGame(); }
    void UseTables()
    {
        levels_.SetRows(tables_.Levels());
        worlds_.SetRows(tables_.Worlds());
    }

    SoloGlobalsGuard guard_;
    SoloTables tables_;
    LevelList levels_;
    WorldTable worlds_;
    GameSaveBlock save_;
};

// ---- helmets ----

struct HelmetCase {
    uint32_t score;
    int32_t helmet;
    int32_t speaker;
};

TEST_F(SoloProgress, HelmetsAndAnnouncerIdsFollowTheLevelsThresholds)
{
    LevelRowRecipe recipe;
    recipe.t1 = 3000;
    recipe.t2 = 2000;
    recipe.t3 = 1000;
    tables_.AddLevel(recipe);
    UseTables();
    const HelmetCase cases[] = {
        {0, kHelmetNone, 15},   {1, kHelmetBronze, 15}, {999, kHelmetBronze, 15}, {1000, kHelmetSilver, 20},
        {1999, kHelmetSilver, 20}, {2000, kHelmetGold, 16}, {2999, kHelmetGold, 16}, {3000, kHelmetDiamond, 19},
        {UINT32_MAX, kHelmetDiamond, 19},
    };
    for (const HelmetCase& c : cases) {
        EXPECT_EQ(LevelHelmetForScore(levels_, 0, c.score), c.helmet) << c.score;
        EXPECT_EQ(LevelHelmetSpeakerId(levels_, 0, c.score), c.speaker) << c.score;
    }
    MessageCapture messages;
    for (int32_t outside : {-1, 1, 128, 5000}) {
        EXPECT_EQ(LevelHelmetForScore(levels_, outside, 5000), kHelmetNone) << outside;
        EXPECT_EQ(LevelHelmetSpeakerId(levels_, outside, 5000), 15) << outside;
    }
}

// ---- the world's levels and the grid ----

TEST_F(SoloProgress, AWorldListsItsFirstTenLevelsInTableOrder)
{
    // World 2 has twelve levels interleaved with world 3's.
    std::vector<int32_t> expected;
    for (int32_t row = 0; row < 18; ++row) {
        LevelRowRecipe recipe;
        recipe.world = row % 3 == 2 ? 3 : 2;
        tables_.AddLevel(recipe);
        if (recipe.world == 2 && expected.size() < 10)
            expected.push_back(row);
    }
    UseTables();
    const WorldLevels list = CollectWorldLevels(levels_, 2);
    ASSERT_EQ(list.count, 10);
    EXPECT_EQ(std::vector<int32_t>(list.master, list.master + list.count), expected);
    EXPECT_EQ(CollectWorldLevels(levels_, 5).count, 0);
}

TEST_F(SoloProgress, AWorldListStopsAtTheSaveDatasLevelRecords)
{
    for (int32_t row = 0; row < 140; ++row) {
        LevelRowRecipe recipe;
        recipe.world = row < 127 ? 1 : 4;
        tables_.AddLevel(recipe);
    }
    UseTables();
    MessageCapture messages;
    // Rows 127 to 139 are world 4's, but only row 127 has a level record.
    const WorldLevels list = CollectWorldLevels(levels_, 4);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.master[0], 127);
}

struct GridCase {
    const char* name;
    int32_t index, count, input;
    float value;
    int32_t expected;
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

const GridCase kGridCases[] = {
    {"RightAlongTheRow", 1, 10, 3, 1.0f, 2},
    {"RightFromTheLastEntryStays", 9, 10, 3, 1.0f, 9},
    {"LeftFromTheFirstStays", 0, 10, 3, -1.0f, 0},
    {"RightFromTheEndOfTheFirstRowWrapsToTheSecond", 4, 10, 3, 1.0f, 5},
    {"DownOneRow", 2, 10, 2, 1.0f, 7},
    {"DownFromTheSecondRowChangesNothing", 7, 10, 2, 1.0f, 7},
    {"DownWithNothingBelowLandsOnTheLast", 3, 7, 2, 1.0f, 6},
    {"UpOneRow", 8, 10, 2, -1.0f, 3},
    {"UpFromTheFirstRowChangesNothing", 3, 10, 2, -1.0f, 3},
    {"AcceptDoesNotMove", 3, 10, 4, 1.0f, 3},
    {"EmptyListGivesZero", 0, 0, 3, 1.0f, 0},
};

class LevelGridMoves : public ::testing::TestWithParam<GridCase> {};

TEST_P(LevelGridMoves, LandWhereTheGridSays)
{
    const GridCase& c = GetParam();
    EXPECT_EQ(MoveLevelSelection(c.index, c.count, kLevelGridColumns, c.input, c.value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelGridMoves, ::testing::ValuesIn(kGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the objective panel ----

struct PanelCase {
    const char* name;
    uint32_t best;
    bool diamondEarned;
    const char* markers;  // per marker: 'F' full, 'D' dim, 'P' pulsing; lower case when hidden
    const char* points;  // the two target-points overlays: 's' shown, '-' hidden
    bool allEarned, noScore, noDiamondYet;
    int64_t target;       // -1: the target keeps its value
};

void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }

const PanelCase kPanelCases[] = {
    {"NoScore", 0, true, "PDDd", "-s", false, true, false, -1},
    {"BelowSilver", 500, true, "FPDd", "ss", false, false, false, 1000},
    {"ExactlySilverStillAsksForIt", 1000, true, "FPDd", "ss", false, false, false, 1000},
    {"Silver", 1500, true, "FFPd", "ss", false, false, false, 2000},
    {"GoldWithADiamondEarnedSomewhere", 2500, true, "FFFP", "ss", false, false, false, 3000},
    {"GoldWithoutAnyDiamond", 2500, false, "FFFp", "--", false, false, true, 3000},
    {"ExactlyDiamondStillAsksForIt", 3000, true, "FFFP", "ss", false, false, false, 3000},
    {"EveryHelmet", 3001, false, "FFFF", "--", true, false, false, -1},
};

class ObjectivePanels : public ::testing::TestWithParam<PanelCase> {};

TEST_P(ObjectivePanels, ShowTheNextThresholdStrictlyAboveTheBest)
{
    const PanelCase& c = GetParam();
    const ObjectivePanel panel = ComputeObjectivePanel(c.best, 3000, 2000, 1000, c.diamondEarned);
    std::string markers;
    for (int32_t m = 0; m < kHelmetKinds; ++m) {
        char letter = panel.markerLook[m] == PanelLook::Full ? 'F' : panel.markerLook[m] == PanelLook::Dim ? 'D' : 'P';
        markers += panel.markerShown[m] ? letter : char(letter - 'A' + 'a');
    }
    EXPECT_EQ(markers, c.markers);
    const std::string points = {panel.pointsShown[0] ? 's' : '-', panel.pointsShown[1] ? 's' : '-'};
    EXPECT_EQ(points, c.points);
    EXPECT_EQ(panel.allEarned, c.allEarned);
    EXPECT_EQ(panel.noScore, c.noScore);
    EXPECT_EQ(panel.noDiamondYet, c.noDiamondYet);
    EXPECT_EQ(panel.targetChanged, c.target >= 0);
    if (c.target >= 0) {
        EXPECT_EQ(int64_t(panel.target), c.target);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectivePanels, ::testing::ValuesIn(kPanelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- level starts ----

TEST_F(SoloProgress, AnOpenLevelStartsItsWorldAndALockedOneChangesNoWorld)
{
    LevelRowRecipe open;
    open.worldName = "w_Open";
    open.modeInfo = 5;
    LevelRowRecipe locked;
    locked.worldName = "w_Locked";
    locked.noModeInfo = true;
    tables_.AddLevel(open);
    tables_.AddLevel(locked);
    UseTables();
    SetNextWorldName("w_Before");
    StartedFromLevelSelection = false;

    // Row 1 is locked in a new game.
    EXPECT_EQ(StartLevel(levels_, &save_, 1), LevelStartResult::Locked);
    EXPECT_EQ(CurrentSoloLevel, 1);
    EXPECT_EQ(ModeInfoPending, 1);
    EXPECT_EQ(PendingModeInfo, kLevelNoModeInfo);
    EXPECT_STREQ(NextWorldName, "w_Before");
    EXPECT_FALSE(StartedFromLevelSelection);

    MessageCapture messages;
    EXPECT_EQ(StartLevel(levels_, &save_, 0), LevelStartResult::Started);
    EXPECT_EQ(CurrentSoloLevel, 0);
    EXPECT_EQ(PendingModeInfo, 5);
    EXPECT_STREQ(NextWorldName, "w_Open");
    EXPECT_TRUE(StartedFromLevelSelection);
    EXPECT_EQ(GameType, kGameTypeSolo);
    EXPECT_TRUE(messages.Has("Changing world to w_Open"));

    EXPECT_EQ(StartLevel(levels_, &save_, 2), LevelStartResult::NoLevel);
    EXPECT_EQ(CurrentSoloLevel, 0);
}

TEST_F(SoloProgress, DamagedRowsStartWithTheirNameCutAndNoInformation)
{
    LevelRowRecipe recipe;
    recipe.modeInfo = 17;
    uint8_t* row = tables_.AddLevel(recipe);
    std::memset(row + 32, 'x', 32);  // no terminator inside the 32 characters
    UseTables();
    MessageCapture messages;
    EXPECT_EQ(StartLevel(levels_, &save_, 0), LevelStartResult::Started);
    EXPECT_EQ(PendingModeInfo, kLevelNoModeInfo);
    EXPECT_EQ(messages.CountStartingWith("LevelList::ModeInfoIndex"), 1);
    EXPECT_EQ(std::string(NextWorldName), std::string(32, 'x'));
}

// ---- the next level ----

TEST_F(SoloProgress, TheNextLevelIsTheNextSequenceRowAcrossWorlds)
{
    for (int32_t row = 0; row < 6; ++row) {
        LevelRowRecipe recipe;
        recipe.world = row < 3 ? 1 : 2;
        recipe.inSequence = row != 3;  // row 3 is a bonus level
        tables_.AddLevel(recipe);
    }
    UseTables();
    for (int32_t row = 0; row < 6; ++row)
        save_.SetLevelLocked(row, true);
    EXPECT_EQ(UnlockNextLevel(levels_, &save_, 2), 4);
    EXPECT_FALSE(save_.LevelLocked(4));
    EXPECT_TRUE(save_.LevelLocked(3));
    EXPECT_EQ(UnlockNextLevel(levels_, &save_, 5), -1);
    for (int32_t row : {0, 1, 2, 3, 5})
        EXPECT_TRUE(save_.LevelLocked(row)) << row;

    const WorldLevels world1 = CollectWorldLevels(levels_, 1);
    EXPECT_EQ(NextSequenceEntry(levels_, world1, 0), 1);
    EXPECT_EQ(NextSequenceEntry(levels_, world1, 2), -1);
    const WorldLevels world2 = CollectWorldLevels(levels_, 2);
    EXPECT_EQ(NextSequenceEntry(levels_, world2, 0), 1);  // row 4
}

// ---- the page's user ----

TEST(SoloPageUser, IsTheFirstActiveLocalUserAndZeroWithoutOne)
{
    korvex::framework::user::CUserLocal users[3];
    CQArray<CUser*> list;
    for (auto& user : users)
        list.PushBack(&user);
    EXPECT_EQ(FirstActiveLocalUser(&list), 0);
    users[2].SetFlag(CUser::kFlagActive, true);
    EXPECT_EQ(FirstActiveLocalUser(&list), 2);
    users[1].SetFlag(CUser::kFlagActive, true);
    EXPECT_EQ(FirstActiveLocalUser(&list), 1);
    EXPECT_EQ(FirstActiveLocalUser(nullptr), 0);
}

// ---- world unlocks ----

class WorldUnlocks : public SoloProgress {
protected:
    // Worlds 0 to 3 in rows 0 to 3; each world has two levels, thresholds 3000/2000/1000.
    void Build(std::vector<int32_t> needed)
    {
        for (size_t w = 0; w < needed.size(); ++w) {
            tables_.AddWorld({int32_t(w), needed[w]});
            for (int k = 0; k < 2; ++k) {
                LevelRowRecipe recipe;
                recipe.world = int32_t(w);
                tables_.AddLevel(recipe);
            }
        }
        UseTables();
    }
};

TEST_F(WorldUnlocks, TwoEligibleWorldsUnlockOneACallInRowOrder)
{
    Build({0, 0, 4, 4});
    // Gold on level 0: played, silver, gold = 3 helmets; level 1: bronze = 1. Total 4.
    save_.SetBestScore(0, 2500);
    save_.SetBestScore(1, 10);
    save_.SetLevelLocked(1, false);
    EXPECT_EQ(CheckWorldUnlock(levels_, worlds_, &save_, 0, nullptr), 2);
    EXPECT_EQ(save_.WorldUnlockDue(), 2);
    EXPECT_FALSE(save_.LevelLocked(4));  // world 2's first level
    EXPECT_TRUE(save_.LevelLocked(5));
    EXPECT_TRUE(save_.WorldLocked(2));   // the page clears it after the animation
    EXPECT_EQ(CheckWorldUnlock(levels_, worlds_, &save_, 0, nullptr), 3);
    EXPECT_FALSE(save_.LevelLocked(6));
    EXPECT_EQ(CheckWorldUnlock(levels_, worlds_, &save_, 0, nullptr), -1);
    EXPECT_FALSE(save_.DiamondEarned());
}

TEST_F(WorldUnlocks, AWorldNeedingNoHelmetsUnlocksAtTheFirstCheck)
{
    Build({0, 0, 0});
    EXPECT_EQ(CheckWorldUnlock(levels_, worlds_, &save_, 0, nullptr), 2);
    EXPECT_FALSE(save_.LevelLocked(4));
    // Once the world is shown and opened, nothing further unlocks.
    save_.SetWorldLocked(2, false);
    save_.SetWorldUnlockDue(kNoWorldUnlockDue);
    EXPECT_EQ(CheckWorldUnlock(levels_, worlds_, &save_, 0, nullptr), -1);
}

TEST_F(WorldUnlocks, TooFewHelmetsUnlockNothingAndADiamondIsRemembered)
{
    Build({0, 0, 9});
    save_.SetBestScore(0, 3000);  // four helmets
    EXPECT_EQ(CheckWorldUnlock(levels_, worlds_, &save_, 0, nullptr), -1);
    EXPECT_TRUE(save_.DiamondEarned());
    EXPECT_EQ(save_.WorldUnlockDue(), kNoWorldUnlockDue);
    EXPECT_TRUE(save_.LevelLocked(4));
}

TEST_F(WorldUnlocks, UnplayedLevelsWithZeroThresholdsEarnNothing)
{
    for (int32_t w = 0; w < 3; ++w)
        tables_.AddWorld({w, w == 2 ? 1 : 0});
    for (int32_t w = 0; w < 3; ++w) {
        LevelRowRecipe recipe;
        recipe.world = w;
        recipe.t1 = recipe.t2 = recipe.t3 = 0;
        tables_.AddLevel(recipe);
    }
    UseTables();
    EXPECT_EQ(CheckWorldUnlock(levels_, worlds_, &save_, 0, nullptr), -1);
    EXPECT_FALSE(save_.DiamondEarned());
}

TEST_F(WorldUnlocks, ACharacterCellIsReportedOnceAndCellsOutsideTheBytesAreNotWritten)
{
    Build({0, 0});
    uint8_t* row = tables_.AddLevel({});
    const uint32_t cell = 6;
    std::memcpy(row + 92, &cell, 4);
    uint8_t* damaged = tables_.AddLevel({});
    const uint32_t outside = 16;
    std::memcpy(damaged + 92, &outside, 4);
    UseTables();
    int32_t reported = -1;
    CheckWorldUnlock(levels_, worlds_, &save_, 4, &reported);
    EXPECT_EQ(reported, 6);
    EXPECT_TRUE(save_.CharacterCellUnlocked(6));
    reported = -1;
    CheckWorldUnlock(levels_, worlds_, &save_, 4, &reported);
    EXPECT_EQ(reported, -1);

    const GameSaveBlock before = save_;
    MessageCapture messages;
    CheckWorldUnlock(levels_, worlds_, &save_, 5, &reported);
    EXPECT_EQ(reported, -1);
    EXPECT_EQ(messages.CountStartingWith("LevelList::CharacterCell"), 1);
    EXPECT_EQ(std::memcmp(before.Bytes(), save_.Bytes(), kGameSaveBlockSize), 0);
}

TEST_F(WorldUnlocks, WorldRowsPastTheSavesNineWorldsAreNeverUnlocked)
{
    Build({0, 0, 100, 100, 100, 100, 100, 100, 100, 0, 0});
    MessageCapture messages;
    const GameSaveBlock before = save_;
    EXPECT_EQ(CheckWorldUnlock(levels_, worlds_, &save_, 0, nullptr), -1);
    EXPECT_EQ(messages.CountStartingWith("CheckWorldUnlock"), 1);
    EXPECT_EQ(std::memcmp(before.Bytes(), save_.Bytes(), kGameSaveBlockSize), 0);
}

} // namespace

namespace {

// Damaged tables and hostile save blocks with fixed seeds: nothing is written outside the fields
// the rules own and every answer stays in its range.
TEST(SoloTablesFuzz, DamagedTablesAndSavesKeepEveryAnswerInRange)
{
    MessageCapture quiet;
    for (uint32_t seed = 1; seed <= 48; ++seed) {
        std::mt19937 random(seed);
        const test_support::LevelTablesCaseResult result = test_support::RunLevelTablesCase(random);
        EXPECT_EQ(result.fault, "") << "seed " << seed;
    }
}

} // namespace
