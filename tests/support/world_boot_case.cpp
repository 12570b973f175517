#include "support/world_boot_case.h"

#include "game/startup/game_hooks.h"
#include "support/built_packages.h"
#include "support/game_copy.h"
#include "support/game_copy_mutex.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

namespace test_support {

const std::vector<std::string> kMenuWorldStems = {"w_bootload", "w_global", "w_transition", "w_menuwendral",
                                                  "w_frontendwend"};
const std::vector<std::string> kLevelTableWorldStems = {"w_menuwendral", "w_global"};

namespace {

constexpr unsigned kWorldBootLimitMs = 20000;
constexpr unsigned kWorldBootQuietMs = 1500;  // a boot whose log stays still this long has stopped
constexpr unsigned kWorldBootCloseMs = 20000;
constexpr size_t kWorldBootHotBytes = 1024;
constexpr unsigned kExceptionCodes = 0xC0000000u;
constexpr char kWorldBootWindowClass[] = "ZendricApplication";

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string FrontEndLine()
{
    return "CQMode_World: world \"" + Lower(kFrontendPackage) + "\" running";
}

bool WritePackages(const std::string& folder, const std::vector<BuiltPackage>& packages)
{
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const BuiltPackage& package : packages) {
        const size_t slash = package.name.find_last_of('\\');
        if (slash != std::string::npos)
            CreateDirectoryA((folder + package.name.substr(0, slash)).c_str(), nullptr);
        std::ofstream out(folder + package.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(package.bytes.data()), std::streamsize(package.bytes.size()));
        if (!out)
            return false;
    }
    return true;
}

std::set<std::string> LinesOf(const std::string& log)
{
    std::set<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.insert(line);
    }
    return lines;
}

struct BootRun {
    bool started = false;
    bool frontEnd = false;
    bool ended = false;
    unsigned exitCode = 0;
    std::string log;
    std::string errors;
};

// The copy booted in `folder` (which holds its "packages") until it reaches the front end, ends,
// or its log stays still; then its window is closed.
BootRun BootIn(const std::string& folder)
{
    BootRun run;
    TempFolder logs;
    OwnInstanceMutex instance("WendralWorldBoot");
    ChildProcess game;
    run.started = game.Start(kGameCopyProgram, LogArguments(logs) + " fullscreen=0 xres=320 yres=200", folder);
    if (!run.started)
        return run;
    const std::string logFile = logs.File("debugLog.txt");
    const std::string frontEnd = FrontEndLine();
    size_t lastSize = 0;
    auto still = std::chrono::steady_clock::now();
    WaitUntil(
        [&] {
            const std::string log = ReadFileBytes(logFile);
            if (log.find(frontEnd) != std::string::npos || game.Wait(0))
                return true;
            const auto now = std::chrono::steady_clock::now();
            if (log.size() != lastSize) {
                lastSize = log.size();
                still = now;
            }
            return lastSize != 0 && now - still > std::chrono::milliseconds(kWorldBootQuietMs);
        },
        std::chrono::milliseconds(kWorldBootLimitMs));
    if (!game.Wait(0)) {
        if (HWND window = static_cast<HWND>(game.FindWindowOfClass(kWorldBootWindowClass, false, 0)))
            PostMessageA(window, WM_CLOSE, 0, 0);
    }
    run.ended = game.Wait(kWorldBootCloseMs);
    run.exitCode = run.ended ? game.ExitCode() : 0;
    run.log = ReadFileBytes(logFile);
    run.errors = ReadFileBytes(logs.File("errorLog.txt"));
    run.frontEnd = run.log.find(frontEnd) != std::string::npos;
    return run;
}

// What a boot on the undamaged packages logs, once per process: a damaged boot that stops
// must say something these lines do not.
const std::set<std::string>& CleanBootLines(const std::vector<BuiltPackage>& packages, std::string* why)
{
    static std::set<std::string> lines;
    static bool made = false;
    if (!made) {
        TempFolder folder;
        if (!WritePackages(folder.File("packages\\"), packages)) {
            *why = "the packages could not be copied";
            return lines;
        }
        const BootRun clean = BootIn(folder.Path());
        if (!clean.frontEnd || !clean.ended || clean.exitCode != 0) {
            *why = "the undamaged packages do not boot into the front end and end with code 0:\n" + clean.log;
            return lines;
        }
        lines = LinesOf(clean.log);
        made = true;
    }
    return lines;
}

} // namespace

WorldBootCaseResult RunWorldBootCase(std::mt19937& random, const std::vector<std::string>& stems)
{
    WorldBootCaseResult result;
    std::vector<BuiltPackage> packages = ReadBuiltPackages();
    std::vector<size_t> candidates;
    for (size_t i = 0; i < packages.size(); ++i)
        for (const std::string& stem : stems)
            if (Lower(packages[i].name).rfind(stem + "_", 0) == 0)
                candidates.push_back(i);
    if (candidates.empty()) {
        result.fault = "no built package of the case's worlds in " + BuiltPackagesFolder();
        return result;
    }
    const std::set<std::string>& clean = CleanBootLines(packages, &result.fault);
    if (!result.fault.empty())
        return result;

    BuiltPackage& damaged = packages[candidates[random() % candidates.size()]];
    result.damaged = damaged.name;
    DamagePackageBytes(damaged.bytes, random, kWorldBootHotBytes);
    TempFolder folder;
    if (!WritePackages(folder.File("packages\\"), packages)) {
        result.fault = "the packages could not be copied";
        return result;
    }
    const BootRun run = BootIn(folder.Path());
    result.log = run.log + (run.errors.empty() ? "" : "error log:\n" + run.errors);
    if (!run.started) {
        result.fault = "the game copy did not start";
    } else if (!run.ended) {
        result.fault = "the copy did not end when its window was closed";
    } else if (run.exitCode >= kExceptionCodes) {
        std::ostringstream text;
        text << "the copy crashed with code 0x" << std::hex << run.exitCode;
        result.fault = text.str();
    } else if (run.frontEnd) {
        result.kind = "boot reached the front end";
    } else {
        bool said = false;
        for (const std::string& line : LinesOf(run.log + run.errors))
            said = said || clean.count(line) == 0;
        if (said)
            result.kind = "boot stopped with a message";
        else
            result.fault = "the boot stopped before the front end without a message";
    }
    if (!result.fault.empty())
        result.fault += " (damaged " + result.damaged + ")";
    return result;
}

} // namespace test_support
