// A solo level of the shipped game played to its end in a real process, seen from outside it:
// the copy's test script (support/game_copy.h, kSoloPlayVariable) carries player 0 onto the
// level's pickups and the computer players under its death zone, and everything that follows
// is the game's own. Player 0's HUD shows the score the pickups made, read back from the screen
// digit by digit; three frags win the level, whose score page shows its title, whose save
// request writes the game's save file in the profile of the test's prefix, and whose exit
// returns to the front end at the level selection page. A save left by an earlier run is taken
// up by the next run and kept by its saves.

#include "framework/users/game_save_system.h"
#include "game/startup/game_hooks.h"
#include "game/world/game_save_block.h"
#include "platform/save/save_header.h"
#include "support/game_copy.h"
#include "support/game_road.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using test_support::GameRoad;
using test_support::RoadKey;
using test_support::RoadLook;
using test_support::RoadPress;
using test_support::RoadStep;

// Player 0's score in the HUD's top-left corner (content/worlds/w_DefaultArena.world: a line
// 120 x 20 units at (-210, 212) of 640 x 480 about the centre, the text from its left end), in
// the HUD font's white.
constexpr test_support::ShotRegion kWonScoreRegion{0.075f, 0.035f, 0.27f, 0.08f};
constexpr uint32_t kWonHudWhite = 0xFFFFFF;
constexpr int kWonHudTolerance = 40;
// The pages' titles (160 above the centre of the 640 x 480 screen) in the title font's gold.
constexpr uint32_t kWonTitleGold = 0xFFC020;
constexpr int kWonInkTolerance = 24;
constexpr test_support::ShotRegion kWonTitleRegion{0.15f, 0.08f, 0.85f, 0.22f};
// A solo level started from the level selection shows its mode's information on the loading
// page until the player accepts, once it has shown for three seconds.
constexpr unsigned kWonModeInfoMs = 3500;
// A page over the game takes input once its entry has run.
constexpr unsigned kWonPageSettleMs = 1500;
// The script's steps come a second apart, three seconds after the level runs.
constexpr unsigned kWonScriptMs = 30000;
constexpr unsigned kWonComeBackEveryMs = 1000;
// Each pickup scores 150 points times its chain (at least 1).
constexpr int kWonLeastPickupPoints = 150;
constexpr int kWonPickups = 3;
// The level's goal (content/worlds/w_DefaultArena.world): three frags.
constexpr int kWonFrags = 3;

std::string WonWorldRunningLine(const std::string& world)
{
    std::string lower = world;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return "CQMode_World: world \"" + lower + "\" running";
}

// From the copy's start: the title page's start (once the boot's reveal is done), the
// no-profile confirmation answered yes, play, the world and level 0, then past the loading
// page's mode information until the script says the level runs.
std::vector<RoadStep> WonIntoLevelZero()
{
    using test_support::kRoadScanEnter;
    using test_support::kRoadScanSpace;
    RoadKey start = RoadPress(kRoadScanSpace);
    start.beforeMs = 2000;
    RoadKey accept = RoadPress(kRoadScanEnter);
    accept.beforeMs = kWonModeInfoMs;
    return {
        {"the front end runs", {}, {WonWorldRunningLine(kFrontendPackage)}, {}},
        {"through pages 43 and 54 to level 0",
         {start, RoadPress(kRoadScanEnter), RoadPress(kRoadScanSpace), RoadPress(kRoadScanEnter),
          RoadPress(kRoadScanEnter)},
         {"Changing world to w_DefaultArena", WonWorldRunningLine("w_DefaultArena"), "the game starts with 4 players"},
         {}},
        {"past the loading page", {accept}, {"wendral_copy: the level runs with its loading page gone"}, {}},
    };
}

constexpr char kWonScoreLine[] = "wendral_copy: player 0's score ";

// Player 0's score as the copy last logged it (it logs the score each time it changes, once
// its script has stepped), after the first `after` in the log; -1 while there is none.
int WonLastLoggedScore(const std::string& log, const std::string& after)
{
    const size_t from = log.find(after);
    const size_t at = from != std::string::npos ? log.rfind(kWonScoreLine) : std::string::npos;
    if (at == std::string::npos || at < from)
        return -1;
    return std::atoi(log.c_str() + at + std::strlen(kWonScoreLine));
}

// The last of the script's pickups, as it logs it.
std::string WonLastPickupLine()
{
    return "carried onto a pickup (" + std::to_string(kWonPickups) + " of " + std::to_string(kWonPickups) + ")";
}

// Waits for the score of the script's pickups: a logged score after its last pickup, at least
// as much as the pickups make. The script carries player 0 only while it plays: in a solo level
// a player who fell comes back on its attach button (Space), which is pressed once a second, as
// a person plays on. The score, or -1 when it never came.
int WonWaitForPickupsScore(const GameRoad& road)
{
    const RoadKey comeBack = RoadPress(test_support::kRoadScanSpace);
    int score = -1;
    const auto logged = [&] {
        score = WonLastLoggedScore(road.Log(), WonLastPickupLine());
        return score >= kWonPickups * kWonLeastPickupPoints;
    };
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kWonScriptMs) {
        if (test_support::WaitUntil(logged, std::chrono::milliseconds(kWonComeBackEveryMs)))
            return score;
        road.Press(comeBack);
    }
    return -1;
}

// The HUD font's figures as its source draws them (content/worlds/w_DefaultArena/hud_font.font),
// without the blank column after each: what a person reading the HUD knows the digits by.
constexpr int kWonFigureRows = 7;
constexpr const char* kWonFigures[10][kWonFigureRows] = {
    {".XXX.", "X...X", "X..XX", "X.X.X", "XX..X", "X...X", ".XXX."},
    {"..X..", ".XX..", "..X..", "..X..", "..X..", "..X..", ".XXX."},
    {".XXX.", "X...X", "....X", "...X.", "..X..", ".X...", "XXXXX"},
    {"XXXXX", "...X.", "..X..", "...X.", "....X", "X...X", ".XXX."},
    {"...X.", "..XX.", ".X.X.", "X..X.", "XXXXX", "...X.", "...X."},
    {"XXXXX", "X....", "XXXX.", "....X", "....X", "X...X", ".XXX."},
    {"..XX.", ".X...", "X....", "XXXX.", "X...X", "X...X", ".XXX."},
    {"XXXXX", "....X", "...X.", "..X..", ".X...", ".X...", ".X..."},
    {".XXX.", "X...X", "X...X", ".XXX.", "X...X", "X...X", ".XXX."},
    {".XXX.", "X...X", "X...X", ".XXXX", "....X", "...X.", ".XX.."},
};

// The columns of a figure that hold ink, first and last.
void WonFigureColumns(int figure, int* first, int* last)
{
    *first = 5;
    *last = -1;
    for (const char* row : kWonFigures[figure])
        for (int c = 0; c < 5; ++c)
            if (row[c] == 'X') {
                *first = std::min(*first, c);
                *last = std::max(*last, c);
            }
}

// The texels of `figure` that the glyph's pixels disagree with: the glyph's ink laid over the
// figure's inked columns and the line's rows, a texel read as inked when most of the pixels it
// covers are (the scale to the screen is not a whole number, so a texel covers one or two
// pixels a side).
int WonMismatches(const test_support::ScreenShot& shot, const test_support::InkLine& line,
                  const test_support::InkGlyph& glyph, int figure)
{
    int first = 0;
    int last = 0;
    WonFigureColumns(figure, &first, &last);
    const double texelX = double(glyph.right - glyph.left + 1) / double(last - first + 1);
    const double texelY = double(line.bottom - line.top + 1) / double(kWonFigureRows);
    int wrong = 0;
    for (int r = 0; r < kWonFigureRows; ++r)
        for (int c = first; c <= last; ++c) {
            const int x0 = glyph.left + int((c - first) * texelX + 0.5);
            const int x1 = std::max(x0 + 1, glyph.left + int((c - first + 1) * texelX + 0.5));
            const int y0 = line.top + int(r * texelY + 0.5);
            const int y1 = std::max(y0 + 1, line.top + int((r + 1) * texelY + 0.5));
            int inked = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    inked += test_support::ColourNear(shot.At(x, y), kWonHudWhite, kWonHudTolerance) ? 1 : 0;
            const bool seen = 2 * inked > (x1 - x0) * (y1 - y0);
            wrong += seen != (kWonFigures[figure][r][c] == 'X') ? 1 : 0;
        }
    return wrong;
}

// Texels a glyph may disagree with its figure by, and by how many more the next best figure
// must: the screen's scale moves a texel's edge by a pixel here and there.
constexpr int kWonMismatchesAllowed = 5;
constexpr int kWonMismatchMargin = 2;

// The figures player 0's HUD shows, read glyph by glyph: each glyph the figure it matches
// best, '?' when that match is not close or not clear; empty when nothing is drawn there.
std::string WonReadScore(const test_support::ScreenShot& shot)
{
    const test_support::InkLine line =
        test_support::FindInkGlyphs(shot, kWonScoreRegion, kWonHudWhite, kWonHudTolerance);
    std::string read;
    if (line.bottom - line.top + 1 < kWonFigureRows)
        return read;
    for (const test_support::InkGlyph& glyph : line.glyphs) {
        int best = -1;
        int bestWrong = 1000;
        int nextWrong = 1000;
        for (int d = 0; d < 10; ++d) {
            const int wrong = WonMismatches(shot, line, glyph, d);
            if (wrong < bestWrong) {
                nextWrong = bestWrong;
                bestWrong = wrong;
                best = d;
            } else {
                nextWrong = std::min(nextWrong, wrong);
            }
        }
        const bool clear = bestWrong <= kWonMismatchesAllowed && nextWrong - bestWrong >= kWonMismatchMargin;
        read += clear ? char('0' + best) : '?';
    }
    return read;
}

void WonEndsWithCodeZero(GameRoad& road)
{
    ASSERT_TRUE(road.Run({test_support::RoadClosedByAltF4()}));
    ASSERT_TRUE(road.Exited());
    EXPECT_EQ(road.ExitCode(), 0u) << road.Log();
    EXPECT_EQ(road.ErrorLog(), "") << road.Log();
}

TEST(SoloWinRoad, ScoredPickupsShowOnPlayerZerosHudDigitByDigit)
{
    const test_support::RoadVariable script(test_support::kSoloPlayVariable, std::to_string(kWonPickups) + ":0");
    GameRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.Run(WonIntoLevelZero()));
    // The round's score as the level starts, before the script's first step (player 0 may take
    // a pickup on its own): figures the reader knows.
    std::string start;
    const bool readable = test_support::WaitUntil(
        [&] {
            start = WonReadScore(road.Shot());
            return !start.empty() && start.find('?') == std::string::npos;
        },
        std::chrono::milliseconds(kWonScriptMs));
    ASSERT_TRUE(readable) << "the HUD's score never read as figures; last read \"" << start << "\"\n" << road.Log();

    // The score the three pickups made, as the copy logged it, then on the screen (each time
    // the score moves on by itself, the screen is read against its newest figure).
    ASSERT_GE(WonWaitForPickupsScore(road), 0) << "no score of the three pickups was logged\n" << road.Log();
    std::string figures;
    std::string seen;
    const bool shown = test_support::WaitUntil(
        [&] {
            figures = std::to_string(WonLastLoggedScore(road.Log(), WonLastPickupLine()));
            seen = WonReadScore(road.Shot());
            return seen == figures;
        },
        std::chrono::milliseconds(kWonScriptMs));
    if (!shown)
        test_support::WriteShotBmp(road.Shot(), test_support::ProgramFolder() + "\\won-score-" +
                                                    std::to_string(GetCurrentProcessId()) + ".bmp");
    EXPECT_TRUE(shown) << "the HUD never read " << figures << "; last read \"" << seen << "\"\n" << road.Log();
    WonEndsWithCodeZero(road);
}

// The save file the copy's game writes, removed before the road so that what is there after
// it is this run's.
class WonSaveFile {
public:
    WonSaveFile() : path_(test_support::RoadSaveFilePath()) { DeleteFileA(path_.c_str()); }
    const std::string& Path() const { return path_; }
    // The file's size once it has appeared and holds something; 0 when it never did.
    uint64_t WaitForIt() const
    {
        uint64_t size = 0;
        test_support::WaitUntil(
            [&] {
                WIN32_FILE_ATTRIBUTE_DATA data{};
                if (!GetFileAttributesExA(path_.c_str(), GetFileExInfoStandard, &data))
                    return false;
                size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
                return size > 0;
            },
            std::chrono::milliseconds(kWonScriptMs));
        return size;
    }

private:
    std::string path_;
};

TEST(SoloWinRoad, AWonLevelsScorePageShowsItsSaveWritesTheGameAndItsExitReturnsToTheLevelSelection)
{
    const WonSaveFile saveFile;
    ASSERT_FALSE(saveFile.Path().empty()) << "no application-data folder";
    const test_support::RoadVariable script(test_support::kSoloPlayVariable,
                                            std::to_string(kWonPickups) + ":" + std::to_string(kWonFrags));
    GameRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.Run(WonIntoLevelZero()));
    ASSERT_GE(WonWaitForPickupsScore(road), 0) << "no score of the three pickups was logged\n" << road.Log();
    const std::string lastFrag = "(" + std::to_string(kWonFrags) + " of " + std::to_string(kWonFrags) + ")";
    const RoadStep won{"the third frag wins the level and its score page shows",
                       {},
                       {lastFrag},
                       {{"the score page's title", kWonTitleRegion, kWonTitleGold, kWonInkTolerance, 0.05}}};
    ASSERT_TRUE(road.Run({won}));
    // The page asked for the save as it opened: the game's block of slot 0 behind the
    // platform's header, the framework's settings at its head and the level's best score the
    // won score.
    const uint64_t size = saveFile.WaitForIt();
    const int score = WonLastLoggedScore(road.Log(), WonLastPickupLine());
    ASSERT_EQ(size, uint64_t(kSaveHeaderSize) + kGameSaveBlockSize) << saveFile.Path() << "\n" << road.Log();
    const std::string bytes = test_support::ReadFileBytes(saveFile.Path());
    ASSERT_EQ(bytes.size(), size);
    const auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* data = header + kSaveHeaderSize;
    EXPECT_EQ(SaveCheckHeader(header, data, size), SaveHeaderCheck::Good);
    EXPECT_EQ(data[0], kFrameworkSettingsMarker);
    EXPECT_EQ(data[1], kGameSaveVersion);
    GameSaveBlock block;
    std::memcpy(block.Bytes(), data, kGameSaveBlockSize);
    EXPECT_EQ(block.BestScore(0), uint32_t(score));

    // Its exit (the second item), pressed with Return over the paused game, opens the front end
    // at the level selection page.
    RoadKey down = RoadPress(test_support::kRoadScanDown, true);
    down.beforeMs = kWonPageSettleMs;
    const RoadStep exit{"the score page's exit returns to the level selection page",
                        {down, RoadPress(test_support::kRoadScanEnter)},
                        {WonWorldRunningLine(kFrontendPackage)},
                        {{"the level selection's title", kWonTitleRegion, kWonTitleGold, kWonInkTolerance, 0.02}}};
    ASSERT_TRUE(road.Run({exit}));
    WonEndsWithCodeZero(road);
}

// A save left by an earlier run, written where the game keeps it before the road starts: the
// front end loads it as the title page is passed, so the new run takes up its progress, and the
// save of the level won keeps it (a run that started from a new game would write over it).
constexpr int32_t kSavedLevel = 5;
constexpr uint32_t kSavedBestScore = 7777;
constexpr uint8_t kSavedOptions = 0x6;

class SavedProgressFile {
public:
    SavedProgressFile() : path_(test_support::RoadSaveFilePath())
    {
        if (path_.empty())
            return;
        for (size_t at = path_.find('\\', 3); at != std::string::npos; at = path_.find('\\', at + 1))
            CreateDirectoryA(path_.substr(0, at).c_str(), nullptr);
        GameSaveBlock block;
        block.ResetToNewGame();
        block.SetBestScore(kSavedLevel, kSavedBestScore);
        block.ComputeTotal();
        const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        WriteFrameworkSettingsBlock(block.Bytes(), uint8_t(kGameSaveVersion), colour, 0, kSavedOptions);
        std::string bytes(kSaveHeaderSize + kGameSaveBlockSize, '\0');
        auto* header = reinterpret_cast<uint8_t*>(bytes.data());
        std::memcpy(header + kSaveHeaderSize, block.Bytes(), kGameSaveBlockSize);
        SaveEncodeHeader(header, header + kSaveHeaderSize, kGameSaveBlockSize, nullptr);
        {
            std::ofstream out(path_, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size()));
            written_ = bool(out.flush());
        }
        written_ = written_ && GetFileAttributesExA(path_.c_str(), GetFileExInfoStandard, &before_) != 0;
    }
    ~SavedProgressFile()
    {
        if (!path_.empty())
            DeleteFileA(path_.c_str());
    }
    bool Written() const { return written_; }
    const std::string& Path() const { return path_; }
    // The block once the game has written the file again (null when it never did).
    bool WaitForTheNextSave(GameSaveBlock* block) const
    {
        std::string bytes;
        const bool saved = test_support::WaitUntil(
            [&] {
                WIN32_FILE_ATTRIBUTE_DATA now{};
                if (!GetFileAttributesExA(path_.c_str(), GetFileExInfoStandard, &now) ||
                    CompareFileTime(&now.ftLastWriteTime, &before_.ftLastWriteTime) == 0)
                    return false;
                bytes = test_support::ReadFileBytes(path_);
                return bytes.size() == kSaveHeaderSize + kGameSaveBlockSize;
            },
            std::chrono::milliseconds(kWonScriptMs));
        const auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
        if (!saved || SaveCheckHeader(header, header + kSaveHeaderSize, bytes.size()) != SaveHeaderCheck::Good)
            return false;
        std::memcpy(block->Bytes(), header + kSaveHeaderSize, kGameSaveBlockSize);
        return true;
    }

private:
    std::string path_;
    WIN32_FILE_ATTRIBUTE_DATA before_{};
    bool written_ = false;
};

TEST(SoloWinRoad, ANewRunTakesUpTheSavedProgressAndTheSaveOfTheLevelItWinsKeepsIt)
{
    const SavedProgressFile saved;
    ASSERT_TRUE(saved.Written()) << saved.Path();
    const test_support::RoadVariable script(test_support::kSoloPlayVariable,
                                            std::to_string(kWonPickups) + ":" + std::to_string(kWonFrags));
    GameRoad road;
    ASSERT_TRUE(road.Start());
    ASSERT_TRUE(road.Run(WonIntoLevelZero()));
    ASSERT_GE(WonWaitForPickupsScore(road), 0) << "no score of the three pickups was logged\n" << road.Log();
    const std::string lastFrag = "(" + std::to_string(kWonFrags) + " of " + std::to_string(kWonFrags) + ")";
    ASSERT_TRUE(road.Run({{"the third frag wins the level and its score page shows",
                           {},
                           {lastFrag},
                           {{"the score page's title", kWonTitleRegion, kWonTitleGold, kWonInkTolerance, 0.05}}}}));
    GameSaveBlock block;
    ASSERT_TRUE(saved.WaitForTheNextSave(&block)) << saved.Path() << "\n" << road.Log();
    EXPECT_EQ(block.BestScore(kSavedLevel), kSavedBestScore) << "the saved progress was lost";
    EXPECT_EQ(block.BestScore(0), uint32_t(WonLastLoggedScore(road.Log(), WonLastPickupLine())));
    WonEndsWithCodeZero(road);
}

} // namespace
