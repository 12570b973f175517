// Real processes on 127.0.0.1: the online directory and two game processes of the helper
// program, one hosting a lobby and its session, one finding it, joining and trading packets
// over the peer-to-peer link; and a process without a directory, which plays on offline.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/online_directory.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

constexpr unsigned kProcessLimitMs = 90000;

int CountLines(const std::string& text, const std::string& prefix)
{
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.rfind(prefix, 0) == 0;
    return count;
}

TEST(OnlineProcesses, AHostsLobbyIsFoundJoinedAndTalkedToFromAnotherProcess)
{
    test_support::OnlineDirectoryProcess directory;
    ASSERT_TRUE(directory.Start()) << "the directory did not start";
    const std::string port = std::to_string(directory.Port());
    const std::string tag = std::to_string(GetCurrentProcessId() % 100000 + 1);
    const std::string readyName = test_support::UniqueName("online_host_ready");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    ASSERT_NE(ready, nullptr);
    test_support::ChildProcess host;
    const bool started = host.Start("online_peer.exe", "host " + port + " " + tag + " " + readyName);
    const DWORD waited = started ? WaitForSingleObject(ready, kProcessLimitMs) : WAIT_FAILED;
    CloseHandle(ready);
    ASSERT_TRUE(started);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the host never published its lobby";
    test_support::ChildProcess client;
    ASSERT_TRUE(client.Start("online_peer.exe", "client " + port + " " + tag));
    ASSERT_TRUE(client.Wait(kProcessLimitMs));
    ASSERT_TRUE(host.Wait(kProcessLimitMs));
    EXPECT_EQ(client.ExitCode(), 0u);
    EXPECT_EQ(host.ExitCode(), 0u);
}

TEST(OnlineProcesses, WithoutADirectoryAProcessPlaysOnAndSaysSoOnce)
{
    test_support::TempFolder folder;
    const std::string log = folder.File("online.log");
    const std::string port = std::to_string(test_support::FreeLoopbackPort());
    const test_support::ProcessResult result =
        test_support::RunProgram("online_peer.exe", "offline " + port + " \"" + log + "\"", kProcessLimitMs);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(CountLines(text.str(), "SteamAPI_Init:"), 1) << text.str();
}

} // namespace
