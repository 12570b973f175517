#pragma once
// The whole road of the shipped game, driven as a person drives it: the game copy started with
// no content arguments in the program folder (so it boots on the built packages there), its
// window read back from the screen, keys pressed through the system's input queue (which the
// game reads through DirectInput), its sound written to the test run's sound file, and every
// wait bounded.
//
// A road is a table of steps run in order. Each step presses its keys, then waits for its log
// lines (in order, each after the previous step's last find) and then for one screenshot in
// which all its looks hold. A step that ends the game waits for the process instead; the road
// then checks its exit code and that the error log is empty. New pages and levels add steps.

#include "support/process.h"
#include "support/temp_folder.h"
#include "support/window_screenshot.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// One key press: the key's set-1 scan code (0xE0-prefixed keys with `extended`), held for
// `holdMs` so that a polled device sees it down, and the keys held around it (Alt for Alt+F4).
struct RoadKey {
    uint16_t scan = 0;
    bool extended = false;
    std::vector<uint16_t> modifiers;  // scan codes, pressed before and released after
    unsigned holdMs = 100;
    unsigned afterMs = 150;  // a pause after the release, before the next key
    unsigned beforeMs = 0;   // a pause before the press (a page that shows before it takes input)
};

// Scan codes used by the road's steps.
constexpr uint16_t kRoadScanEscape = 0x01;
constexpr uint16_t kRoadScanBackspace = 0x0E;
constexpr uint16_t kRoadScanEnter = 0x1C;
constexpr uint16_t kRoadScanAlt = 0x38;
constexpr uint16_t kRoadScanSpace = 0x39;
constexpr uint16_t kRoadScanF4 = 0x3E;
constexpr uint16_t kRoadScanUp = 0x48;    // extended
constexpr uint16_t kRoadScanDown = 0x50;  // extended

// A colour the screen must show over a share of a region (or, with `absent`, must not).
struct RoadLook {
    const char* what;
    ShotRegion region;
    uint32_t colour;  // 0x00RRGGBB
    int tolerance;
    double leastShare;  // 0..1
    bool absent = false;
};

struct RoadStep {
    const char* name;
    std::vector<RoadKey> keys;
    std::vector<std::string> logLines;
    std::vector<RoadLook> looks;
    bool ends = false;  // the keys end the game: the step waits for the process to exit
    unsigned waitMs = 0;  // each of the step's waits; 0 takes the road's
};

// A key pressed briefly, then a pause long enough for the page it opens to become current
// before the next press.
RoadKey RoadPress(uint16_t scan, bool extended = false);
// Alt+F4 through the system's input queue: the window's close, the game's own exit path.
RoadStep RoadClosedByAltF4();

struct RoadOptions {
    int width = 640;
    int height = 480;
    unsigned startMs = 30000;  // the window and each wait of a step
    std::string arguments;     // more of the copy's command line (key=value items)
};

class GameRoad {
public:
    explicit GameRoad(const RoadOptions& options = RoadOptions());
    ~GameRoad();
    GameRoad(const GameRoad&) = delete;
    GameRoad& operator=(const GameRoad&) = delete;

    // Starts the copy and waits for its window, shown and in front; false (with a test failure
    // saying why) when it does not come.
    bool Start();
    // Runs the steps in order, stopping at the first that fails (reported as a test failure
    // naming the step and holding the log); true when all held.
    bool Run(const std::vector<RoadStep>& steps);
    // After a step that ends the game: true when it exited by itself with `code`.
    bool Exited() const { return exited_; }
    unsigned ExitCode() const { return exitCode_; }

    std::string Log() const;
    std::string ErrorLog() const;
    // The file the copy's sound went to, as a Windows path (for ReadCapture): the test run's
    // own (WENDRAL_SOUND_FILE), emptied as the copy starts; empty when the run gives none.
    const std::string& SoundFile() const { return soundFile_; }
    ScreenShot Shot() const;
    void Press(const RoadKey& key) const;
    // The screenshot the last step's looks held in (empty before any).
    const ScreenShot& LastLookShot() const { return lastLookShot_; }

private:
    bool RunStep(const RoadStep& step);
    bool WaitForLooks(const RoadStep& step);
    void Bring() const;

    RoadOptions options_;
    TempFolder logs_;
    ChildProcess game_;
    void* window_ = nullptr;
    std::string mutexName_;
    std::string soundFile_;
    ScreenShot lastLookShot_;
    size_t logAt_ = 0;
    bool exited_ = false;
    unsigned exitCode_ = 0;
};

// ---- a scripted copy, the HUD's figures and the save file ----------------------------------

// An environment variable set for the copies started while the scope lives (they inherit the
// test's environment), cleared after.
class RoadVariable {
public:
    RoadVariable(const char* name, const std::string& value);
    ~RoadVariable();
    RoadVariable(const RoadVariable&) = delete;
    RoadVariable& operator=(const RoadVariable&) = delete;

private:
    const char* name_;
};

// A line of text drawn in the ink colour, found glyph by glyph: the rows its ink spans and,
// left to right, each run of columns holding ink between columns holding none (a bitmap font
// with a blank column after each glyph keeps its glyphs apart at any scale of 1 or more).
struct InkGlyph {
    int left = 0;
    int right = 0;  // inclusive
};
struct InkLine {
    int top = 0;
    int bottom = -1;  // inclusive; below top when the region holds no ink
    std::vector<InkGlyph> glyphs;
};
InkLine FindInkGlyphs(const ScreenShot& shot, const ShotRegion& region, uint32_t ink, int tolerance);

// The game's save file in the profile of the prefix the test runs in (the copy's own user
// folder), as a Windows path: the user folder the platform makes under the application data,
// and the one file name the four slots share.
std::string RoadSaveFilePath();

} // namespace test_support
