// The entry point seen from outside the process: the copy of the game that tests start, and
// the shipped program.

#include "support/game_copy.h"
#include "support/game_copy_mutex.h"
#include "support/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using test_support::ChildProcess;
using test_support::LogArguments;
using test_support::LogOf;
using test_support::OwnInstanceMutex;

constexpr unsigned kStartMs = 30000;

using test_support::kGameCopyProgram;

std::string TitleOf(HWND window)
{
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The display fits the window's client area to the back buffer once its device is open.
bool ClientBecomes(HWND window, int width, int height)
{
    for (unsigned waited = 0; waited < kStartMs; waited += 50) {
        RECT client{};
        GetClientRect(window, &client);
        if (client.right == width && client.bottom == height)
            return true;
        Sleep(50);
    }
    return false;
}

TEST(WinMain, SecondInstanceExitsAtOnce)
{
    OwnInstanceMutex instance;
    HANDLE held = CreateMutexA(nullptr, TRUE, instance.name.c_str());
    ASSERT_NE(held, nullptr);
    test_support::TempFolder logs;
    ChildProcess second;
    ASSERT_TRUE(second.Start(kGameCopyProgram, LogArguments(logs)));
    // A copy that got past the mutex would keep running until told to quit.
    ASSERT_TRUE(second.Wait(kStartMs));
    EXPECT_EQ(second.ExitCode(), 0u) << LogOf(logs);
    CloseHandle(held);
}

TEST(WinMain, FirstInstanceShowsItsWindowUntilAutoQuit)
{
    OwnInstanceMutex instance;
    test_support::TempFolder logs;
    ChildProcess game;
    ASSERT_TRUE(game.Start(kGameCopyProgram, LogArguments(logs) + " world=w_Test fullscreen=0 xres=640 yres=480"));
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kStartMs));
    ASSERT_NE(window, nullptr) << LogOf(logs);
    // Without a "windowtitle" the window carries the product name.
    EXPECT_EQ(TitleOf(window), "Wendral");
    EXPECT_TRUE(ClientBecomes(window, 640, 480));

    EXPECT_FALSE(game.Wait(200)) << "it keeps running until asked to quit";
    PostMessageA(window, RegisterWindowMessageA("zendricautoquitmsg"), 0, 0);
    ASSERT_TRUE(game.Wait(kStartMs));
    EXPECT_EQ(game.ExitCode(), 0u) << LogOf(logs);
}

TEST(WinMain, TheGameOpensItsDisplayDeviceAndClosesItCleanly)
{
    OwnInstanceMutex instance;
    test_support::TempFolder logs;
    ChildProcess game;
    ASSERT_TRUE(game.Start(kGameCopyProgram, LogArguments(logs) + " fullscreen=0 xres=320 yres=200 dispx=10 dispy=20"));
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kStartMs));
    ASSERT_NE(window, nullptr) << LogOf(logs);
    EXPECT_TRUE(ClientBecomes(window, 320, 200)) << "the device's back buffer sizes the client area";
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(game.Wait(500)) << "it runs frames until asked to quit";
    PostMessageA(window, RegisterWindowMessageA("zendricautoquitmsg"), 0, 0);
    ASSERT_TRUE(game.Wait(kStartMs));
    EXPECT_EQ(game.ExitCode(), 0u) << LogOf(logs);
}

TEST(WinMain, ClosingTheWindowEndsTheProgram)
{
    OwnInstanceMutex instance;
    test_support::TempFolder logs;
    ChildProcess game;
    ASSERT_TRUE(game.Start(kGameCopyProgram, LogArguments(logs)));
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kStartMs));
    ASSERT_NE(window, nullptr) << LogOf(logs);
    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(game.Wait(kStartMs));
    EXPECT_EQ(game.ExitCode(), 0u) << LogOf(logs);
}

TEST(WinMain, ShippedProgramDoesNotReadTheTestMutexNames)
{
    // A copy for tests would take this held mutex for another running copy and end at once.
    OwnInstanceMutex instance;
    HANDLE held = CreateMutexA(nullptr, TRUE, instance.name.c_str());
    ASSERT_NE(held, nullptr);
    test_support::TempFolder logs;
    ChildProcess game;
    ASSERT_TRUE(game.Start("wendral.exe", LogArguments(logs)));
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kStartMs));
    EXPECT_NE(window, nullptr) << "the shipped program took its own mutex and ran\n" << LogOf(logs);
    if (window != nullptr) {
        PostMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(game.Wait(kStartMs));
        EXPECT_EQ(game.ExitCode(), 0u) << LogOf(logs);
    }
    CloseHandle(held);
}

// A start-up the engine refuses ends the process with code 1 and says why in the debug log;
// a size the heap cannot take is refused before the platform starts, as a failed heap is.
TEST(WinMain, RefusedSizeSettingEndsWithCodeOneAndItsMessage)
{
    struct Case {
        const char* argument;
        const char* logged;  // null: refused before the log files exist
    };
    const Case cases[] = {
        {"modestackactionqueuesize=2147483647", "CheckBootSize: modestackactionqueuesize=2147483647"},
        {"maxtasks=abc", "CheckBootSize: maxtasks=\"abc\""},
        {"heapsize=-1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        OwnInstanceMutex instance;
        test_support::TempFolder logs;
        const std::string arguments = test_support::LogArguments(logs) + " " + c.argument;
        const test_support::ProcessResult result = test_support::RunProgram(kGameCopyProgram, arguments, kStartMs);
        ASSERT_TRUE(result.finished) << "it ends on its own";
        EXPECT_EQ(result.exitCode, 1u);
        if (c.logged != nullptr) {
            const std::string log = test_support::ReadFileBytes(logs.File("debugLog.txt"));
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_NE(log.find("EngineStartup:"), std::string::npos) << log;
        }
    }
}

} // namespace
