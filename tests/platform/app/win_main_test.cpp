// The entry point and the shell's exception guard, seen from outside the process.

#include "support/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using test_support::ChildProcess;

constexpr unsigned kStartMs = 30000;

// The game names its instance mutex from this variable when set, so that tests running at
// the same time do not see each other's copies.
struct OwnInstanceMutex {
    std::string name = test_support::UniqueName("WendralInstance");
    OwnInstanceMutex() { SetEnvironmentVariableA("WENDRAL_INSTANCE_MUTEX", name.c_str()); }
    ~OwnInstanceMutex() { SetEnvironmentVariableA("WENDRAL_INSTANCE_MUTEX", nullptr); }
};

std::string TitleOf(HWND window)
{
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

TEST(WinMain, SecondInstanceExitsAtOnce)
{
    OwnInstanceMutex instance;
    HANDLE held = CreateMutexA(nullptr, TRUE, instance.name.c_str());
    ASSERT_NE(held, nullptr);
    ChildProcess second;
    ASSERT_TRUE(second.Start("wendral.exe", ""));
    // A copy that got past the mutex would keep running until told to quit.
    ASSERT_TRUE(second.Wait(kStartMs));
    EXPECT_EQ(second.ExitCode(), 0u);
    CloseHandle(held);
}

TEST(WinMain, FirstInstanceShowsItsWindowUntilAutoQuit)
{
    OwnInstanceMutex instance;
    ChildProcess game;
    ASSERT_TRUE(game.Start("wendral.exe", "world=w_Test"));
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kStartMs));
    ASSERT_NE(window, nullptr);
    // Without a "windowtitle" the window carries the product name.
    EXPECT_EQ(TitleOf(window), "Wendral");
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);

    EXPECT_FALSE(game.Wait(200)) << "it keeps running until asked to quit";
    PostMessageA(window, RegisterWindowMessageA("zendricautoquitmsg"), 0, 0);
    ASSERT_TRUE(game.Wait(kStartMs));
    EXPECT_EQ(game.ExitCode(), 0u);
}

TEST(WinMain, ClosingTheWindowEndsTheProgram)
{
    OwnInstanceMutex instance;
    ChildProcess game;
    ASSERT_TRUE(game.Start("wendral.exe", ""));
    HWND window = static_cast<HWND>(game.FindWindowOfClass("ZendricApplication", true, kStartMs));
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(game.Wait(kStartMs));
    EXPECT_EQ(game.ExitCode(), 0u);
}

TEST(WindowShellGuard, ExceptionInMainIsReportedThenLeftToTheSystem)
{
    test_support::TempFolder folder;
    const std::string report = folder.File("report.txt");
    const test_support::ProcessResult result =
        test_support::RunProgram("shell_fault_probe.exe", "\"" + report + "\"", kStartMs);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, unsigned(EXCEPTION_ACCESS_VIOLATION)) << "the guard does not handle it";
    EXPECT_EQ(test_support::ReadFileBytes(report), "c0000005");
}

} // namespace
