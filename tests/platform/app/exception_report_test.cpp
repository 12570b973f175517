#include "platform/app/exception_report.h"
#include "support/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cfloat>
#include <cstdio>
#include <string>

namespace {

constexpr unsigned kRunLimitMs = 60000;
constexpr char kStart[] = "\r\r\n*** Exception Report Starts ***\r\r\n";
constexpr char kEnd[] = "*** Exception Report Ends ***\r\r\n";

class ExceptionReportTest : public ::testing::Test {
protected:
    // The debug log after the helper faulted in the given way.
    std::string Crash(const char* fault)
    {
        // A backslash before the closing quote would escape it: end the folder with '/'.
        std::string folder = folder_.Path();
        folder.back() = '/';
        const test_support::ProcessResult result =
            test_support::RunProgram("crash_reporter.exe", "\"" + folder + "\" " + fault, kRunLimitMs);
        EXPECT_TRUE(result.started);
        EXPECT_TRUE(result.finished);
        EXPECT_NE(result.exitCode, 0u);
        return test_support::ReadFileBytes(folder_.File("debugLog.txt"));
    }

    static std::string Between(const std::string& log, const std::string& from, const std::string& to)
    {
        const size_t start = log.find(from);
        const size_t end = log.find(to, start == std::string::npos ? 0 : start);
        if (start == std::string::npos || end == std::string::npos)
            return {};
        return log.substr(start + from.size(), end - start - from.size());
    }

    test_support::TempFolder folder_;
};

TEST_F(ExceptionReportTest, WriteFaultIsReportedAfterTheLogsOwnText)
{
    const std::string log = Crash("write");
    const size_t before = log.find("before the fault\r\n");
    const size_t start = log.find(kStart);
    ASSERT_NE(before, std::string::npos) << log;
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_LT(before, start);
    EXPECT_NE(log.find("Exception code 0xc0000005 : EXCEPTION_ACCESS_VIOLATION at 0x"), std::string::npos) << log;
    EXPECT_NE(log.find("Program tried to write to address 0x00000010\r\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Report Generated on "), std::string::npos);
    EXPECT_NE(log.find("DirectX runtime info :\r\r\nDirectX version "), std::string::npos);
    EXPECT_NE(log.find("DDRAW.DLL version is "), std::string::npos);
    const size_t end = log.size() - (sizeof kEnd - 1);
    EXPECT_EQ(log.substr(end), kEnd);
}

TEST_F(ExceptionReportTest, EveryReportLineEndsWithCrCrLf)
{
    const std::string report = Between(Crash("read"), kStart, kEnd);
    ASSERT_FALSE(report.empty());
    EXPECT_NE(report.find("Program tried to read from address 0x00000020\r\r\n"), std::string::npos) << report;
    size_t lineStart = 0;
    for (size_t at = report.find('\n'); at != std::string::npos; at = report.find('\n', lineStart)) {
        ASSERT_GE(at, 2u);
        EXPECT_EQ(report.substr(at - 2, 3), "\r\r\n") << report.substr(lineStart, at - lineStart);
        lineStart = at + 1;
    }
}

TEST_F(ExceptionReportTest, UnknownCodeIsNamedAndHasNoAccessLine)
{
    const std::string report = Between(Crash("unknown"), kStart, kEnd);
    EXPECT_NE(report.find("Exception code 0xe0001234 : <UNKNOWN EXCEPTION> at 0x"), std::string::npos) << report;
    EXPECT_EQ(report.find("Program tried to"), std::string::npos);
}

// The lines a thread printed go to the file before the report even while another thread holds
// the message lock and never lets go: the holder's own line, written just before it stopped
// inside the lock, is there too.
TEST_F(ExceptionReportTest, BufferedLinesReachTheFileWhileAnotherThreadHoldsTheLock)
{
    const std::string log = Crash("held");
    const size_t before = log.find("before the fault\r\n");
    const size_t holder = log.find("printed by the holder\r\n");
    const size_t start = log.find(kStart);
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(before, std::string::npos) << log;
    ASSERT_NE(holder, std::string::npos) << log;
    EXPECT_LT(before, holder);
    EXPECT_LT(holder, start);
    EXPECT_NE(log.find("Program tried to write to address 0x00000010\r\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("before the fault", before + 1), std::string::npos) << "written once";
}

// A program killed between frames has left on the disk what it printed before the last
// frame's platform update.
TEST_F(ExceptionReportTest, AProgramKilledAfterAFrameLeavesItsLinesOnTheDisk)
{
    std::string folder = folder_.Path();
    folder.back() = '/';
    const std::string eventName = test_support::UniqueName("crash_reporter_ready");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(ready, nullptr);
    {
        test_support::ChildProcess child;
        ASSERT_TRUE(child.Start("crash_reporter.exe", "\"" + folder + "\" killed " + eventName));
        const DWORD waited = WaitForSingleObject(ready, kRunLimitMs);
        EXPECT_EQ(waited, WAIT_OBJECT_0) << "the helper never finished its frame";
        EXPECT_FALSE(child.Wait(0)) << "still running when killed";
    }  // killed here
    CloseHandle(ready);
    const std::string log = test_support::ReadFileBytes(folder_.File("debugLog.txt"));
    EXPECT_NE(log.find("before the frame\r\n"), std::string::npos) << log;
}

TEST_F(ExceptionReportTest, NextRunKeepsThePreviousReport)
{
    Crash("write");
    const std::string second = Crash("read");
    const std::string previous = test_support::ReadFileBytes(folder_.File("debugLog_previous.txt"));
    EXPECT_NE(previous.find("Program tried to write to address"), std::string::npos) << previous;
    EXPECT_EQ(second.find("Program tried to write to address"), std::string::npos);
}

} // namespace

namespace {

// The Direct3D runtime and its software renderer share this process: starting the debug
// services must leave the floating-point exception masks as they were.
TEST(DebugServices, StartLeavesFloatExceptionsMasked)
{
    const unsigned before = _controlfp(0, 0);
    bInitDebugServices();
    EXPECT_EQ(_controlfp(0, 0), before);
    bShutdownDebug();
}

} // namespace
