#include "support/game_road.h"

#include "framework/users/save_names.h"
#include "game/startup/game_project_settings.h"
#include "support/game_copy.h"
#include "support/sound_capture.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <sstream>

namespace test_support {

namespace {

constexpr char kRoadWindowClass[] = "ZendricApplication";
constexpr unsigned kRoadExitMs = 30000;
constexpr unsigned kRoadForegroundMs = 3000;

void SendScan(uint16_t scan, bool extended, bool down)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    // The virtual key too: the window's messages (Alt+F4) come from it, DirectInput from the scan.
    input.ki.wVk = WORD(MapVirtualKeyA(scan | (extended ? 0xE000u : 0u), MAPVK_VSC_TO_VK_EX));
    input.ki.wScan = scan;
    input.ki.dwFlags = (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (down ? 0 : KEYEVENTF_KEYUP);
    SendInput(1, &input, sizeof input);
}

std::string LookText(const RoadLook& look, const ScreenShot& shot)
{
    std::ostringstream text;
    text << look.what << ": " << ColourShare(shot, look.region, look.colour, look.tolerance) << " of the region near 0x"
         << std::hex << look.colour << std::dec << (look.absent ? " (wanted under " : " (wanted at least ")
         << look.leastShare << "), commonest colour 0x" << std::hex << CommonestColour(shot, look.region);
    return text.str();
}

bool LookHolds(const RoadLook& look, const ScreenShot& shot)
{
    const double share = ColourShare(shot, look.region, look.colour, look.tolerance);
    return look.absent ? share < look.leastShare : share >= look.leastShare;
}

} // namespace

GameRoad::GameRoad(const RoadOptions& options) : options_(options), mutexName_(UniqueName("WendralRoad"))
{
    SetEnvironmentVariableA(kEntryMutexVariable, mutexName_.c_str());
}

GameRoad::~GameRoad()
{
    if (window_ != nullptr && !exited_ && !game_.Wait(0)) {
        PostMessageA(static_cast<HWND>(window_), WM_CLOSE, 0, 0);
        game_.Wait(kRoadExitMs);
    }
    SetEnvironmentVariableA(kEntryMutexVariable, nullptr);
}

bool GameRoad::Start()
{
    // Window size and logs only: what is loaded is the copy's default, the built packages.
    const std::string arguments = LogArguments(logs_) + " fullscreen=0 xres=" + std::to_string(options_.width) +
                                  " yres=" + std::to_string(options_.height) +
                                  (options_.arguments.empty() ? "" : " " + options_.arguments);
    const std::string program = ProgramFolder();
    // The copy plays on the test run's own device (Wine starts it with this process's Linux
    // environment), which writes the run's sound file: emptied here, what it holds afterwards
    // is the copy's.
    soundFile_ = SoundCapturePath();
    if (!soundFile_.empty())
        DeleteFileA(soundFile_.c_str());
    const bool started = game_.Start(kGameCopyProgram, arguments, program);
    if (!started) {
        ADD_FAILURE() << "the game copy did not start";
        return false;
    }
    window_ = game_.FindWindowOfClass(kRoadWindowClass, true, options_.startMs);
    if (window_ == nullptr) {
        ADD_FAILURE() << "the game's window did not show\n" << Log();
        return false;
    }
    Bring();
    // The keys of an earlier road's Alt+F4, released as its window closed, may still read down
    // here: the next copy then took no key at all.
    for (uint16_t scan : {kRoadScanAlt, kRoadScanF4})
        SendScan(scan, false, false);
    return true;
}

void GameRoad::Bring() const
{
    HWND window = static_cast<HWND>(window_);
    ShowWindow(window, SW_SHOW);
    // The game reads the keyboard only while its window is in front: a window closed just before
    // (the last copy's) can leave the foreground elsewhere for a moment.
    WaitUntil(
        [&] {
            SetForegroundWindow(window);
            return GetForegroundWindow() == window;
        },
        std::chrono::milliseconds(kRoadForegroundMs));
}

std::string GameRoad::Log() const
{
    return ReadFileBytes(logs_.File("debugLog.txt"));
}

std::string GameRoad::ErrorLog() const
{
    return ReadFileBytes(logs_.File("errorLog.txt"));
}

ScreenShot GameRoad::Shot() const
{
    return TakeWindowShot(window_);
}

void GameRoad::Press(const RoadKey& key) const
{
    Sleep(key.beforeMs);
    Bring();
    for (uint16_t modifier : key.modifiers)
        SendScan(modifier, false, true);
    SendScan(key.scan, key.extended, true);
    Sleep(key.holdMs);
    SendScan(key.scan, key.extended, false);
    for (auto m = key.modifiers.rbegin(); m != key.modifiers.rend(); ++m)
        SendScan(*m, false, false);
    Sleep(key.afterMs);
}

bool GameRoad::Run(const std::vector<RoadStep>& steps)
{
    for (const RoadStep& step : steps) {
        if (exited_) {
            ADD_FAILURE() << step.name << ": the game had already ended";
            return false;
        }
        if (!RunStep(step))
            return false;
    }
    return true;
}

bool GameRoad::RunStep(const RoadStep& step)
{
    for (const RoadKey& key : step.keys)
        Press(key);
    const std::chrono::milliseconds limit(step.waitMs != 0 ? step.waitMs : options_.startMs);
    for (const std::string& line : step.logLines) {
        size_t found = std::string::npos;
        const bool seen = WaitUntil(
            [&] {
                found = Log().find(line, logAt_);
                return found != std::string::npos;
            },
            limit);
        if (!seen) {
            ADD_FAILURE() << step.name << ": the log never showed \"" << line << "\"\n" << Log();
            return false;
        }
        logAt_ = found + line.size();
    }
    if (!step.looks.empty() && !WaitForLooks(step))
        return false;
    if (step.ends) {
        if (!game_.Wait(kRoadExitMs)) {
            ADD_FAILURE() << step.name << ": the game did not end\n" << Log();
            return false;
        }
        exited_ = true;
        exitCode_ = game_.ExitCode();
    }
    return true;
}

bool GameRoad::WaitForLooks(const RoadStep& step)
{
    ScreenShot shot;
    auto holds = [&] {
        shot = Shot();
        if (shot.Empty())
            return false;
        for (const RoadLook& look : step.looks)
            if (!LookHolds(look, shot))
                return false;
        return true;
    };
    if (WaitUntil(holds, std::chrono::milliseconds(step.waitMs != 0 ? step.waitMs : options_.startMs))) {
        lastLookShot_ = shot;
        return true;
    }
    std::ostringstream why;
    why << step.name << ": the screen never showed what the step looks for";
    if (shot.Empty()) {
        why << " (no screenshot could be taken)";
    } else {
        why << " (" << shot.width << "x" << shot.height << " shot)";
        for (const RoadLook& look : step.looks)
            if (!LookHolds(look, shot))
                why << "\n  " << LookText(look, shot);
        // Kept for the person reading the failure: the test's own temp folder goes with it.
        const std::string kept = ProgramFolder() + "\\road-" + std::to_string(GetCurrentProcessId()) + ".bmp";
        if (WriteShotBmp(shot, kept))
            why << "\n  shot written to " << kept;
    }
    ADD_FAILURE() << why.str() << "\n" << Log();
    return false;
}

RoadKey RoadPress(uint16_t scan, bool extended)
{
    RoadKey key;
    key.scan = scan;
    key.extended = extended;
    key.afterMs = 1200;
    return key;
}

RoadStep RoadClosedByAltF4()
{
    RoadStep step{"Alt+F4 ends the game", {}, {}, {}, true};
    RoadKey key;
    key.scan = kRoadScanF4;
    key.modifiers = {kRoadScanAlt};
    step.keys = {key};
    return step;
}

// ---- a scripted copy, the HUD's figures and the save file ----------------------------------

RoadVariable::RoadVariable(const char* name, const std::string& value) : name_(name)
{
    SetEnvironmentVariableA(name_, value.c_str());
}

RoadVariable::~RoadVariable()
{
    SetEnvironmentVariableA(name_, nullptr);
}

InkLine FindInkGlyphs(const ScreenShot& shot, const ShotRegion& region, uint32_t ink, int tolerance)
{
    InkLine line;
    const int x0 = std::max(0, int(region.left * float(shot.width)));
    const int x1 = std::min(shot.width, int(region.right * float(shot.width)));
    const int y0 = std::max(0, int(region.top * float(shot.height)));
    const int y1 = std::min(shot.height, int(region.bottom * float(shot.height)));
    line.top = y1;
    bool inGlyph = false;
    for (int x = x0; x < x1; ++x) {
        bool inked = false;
        for (int y = y0; y < y1; ++y)
            if (ColourNear(shot.At(x, y), ink, tolerance)) {
                inked = true;
                line.top = std::min(line.top, y);
                line.bottom = std::max(line.bottom, y);
            }
        if (inked && !inGlyph)
            line.glyphs.push_back({x, x});
        if (inked)
            line.glyphs.back().right = x;
        inGlyph = inked;
    }
    return line;
}

std::string RoadSaveFilePath()
{
    char appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)))
        return "";
    char name[kSaveFileNameSize] = {};
    FormatSaveFileName(name, kGameProductName, 0);
    return std::string(appData) + "\\" + kGameCompanyName + "\\" + kGameProductName + "\\" + name;
}

} // namespace test_support
