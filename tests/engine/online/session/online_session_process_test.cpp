// The whole online layer between real processes on 127.0.0.1: the online directory and two
// game processes of the session helper, one creating a match and hosting its lobby, the other
// finding it by quick match and joining; both play two games (the host ends the first, the
// client leaves the second) and the host sees everybody gone, also when the client is held up
// as its first game begins, so that the host's end comes first, and with the client still
// loading its first game, which the host waits for until it is marked loaded; a process invited through the
// directory joins the lobby through the invitation's states and hears the host leave; the
// framework's lobby pages of a host and a client show both players' rows and the client's ready. A
// process without a directory starts the layer twice and keeps updating, offline, with one
// offline line.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/online_directory.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

constexpr unsigned kSessionLimitMs = 120000;

// A host opens its lobby (it sets the named event once it has), then a client of the given mode
// joins it; both must end with code 0 within the limit.
void PlayHostAndClient(const std::string& clientMode, unsigned tagOffset, const char* readyPrefix)
{
    test_support::OnlineDirectoryProcess directory;
    ASSERT_TRUE(directory.Start()) << "the directory did not start";
    const std::string port = std::to_string(directory.Port());
    const std::string tag = std::to_string(GetCurrentProcessId() % 100000 + tagOffset);
    const std::string readyName = test_support::UniqueName(readyPrefix);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    ASSERT_NE(ready, nullptr);
    test_support::ChildProcess host;
    const bool started = host.Start("online_session_peer.exe", "host " + port + " " + tag + " " + readyName);
    const DWORD waited = started ? WaitForSingleObject(ready, kSessionLimitMs) : WAIT_FAILED;
    CloseHandle(ready);
    ASSERT_TRUE(started);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the host never opened its lobby";
    test_support::ChildProcess client;
    ASSERT_TRUE(client.Start("online_session_peer.exe", clientMode + " " + port + " " + tag));
    ASSERT_TRUE(client.Wait(kSessionLimitMs));
    ASSERT_TRUE(host.Wait(kSessionLimitMs));
    EXPECT_EQ(client.ExitCode(), 0u);
    EXPECT_EQ(host.ExitCode(), 0u);
}

TEST(OnlineSessionProcesses, AMatchIsCreatedJoinedPlayedTwiceAndLeft)
{
    PlayHostAndClient("client", 7, "online_session_ready");
}

// A client stopped as its first game begins (as a loaded machine may stop it) hears the host
// end that game before its machine has shown the in-game state: it follows the host back to
// the lobby and plays the second game all the same.
TEST(OnlineSessionProcesses, AClientHeldUpAsItsFirstGameBeginsFollowsTheHostsEnd)
{
    PlayHostAndClient("client-held", 11, "online_held_ready");
}

// The start of a game waits for the machines still loading: the host sees the client loading
// until the client marks itself loaded (which it does only once the host has seen it so), and
// nobody loading after; the client then sees nobody loading either.
TEST(OnlineSessionProcesses, AClientStillLoadingIsWaitedForUntilItIsMarkedLoaded)
{
    test_support::OnlineDirectoryProcess directory;
    ASSERT_TRUE(directory.Start()) << "the directory did not start";
    const std::string port = std::to_string(directory.Port());
    const std::string tag = std::to_string(GetCurrentProcessId() % 100000 + 13);
    const std::string readyName = test_support::UniqueName("online_loading_ready");
    const std::string loadedName = test_support::UniqueName("online_loading_loaded");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    HANDLE loaded = CreateEventA(nullptr, TRUE, FALSE, loadedName.c_str());
    ASSERT_NE(ready, nullptr);
    ASSERT_NE(loaded, nullptr);
    test_support::ChildProcess host;
    const bool started =
        host.Start("online_session_peer.exe", "host-loading " + port + " " + tag + " " + readyName + " " + loadedName);
    const DWORD waited = started ? WaitForSingleObject(ready, kSessionLimitMs) : WAIT_FAILED;
    CloseHandle(ready);
    test_support::ChildProcess client;
    const bool clientStarted =
        started && waited == WAIT_OBJECT_0 &&
        client.Start("online_session_peer.exe", "client-loading " + port + " " + tag + " " + loadedName);
    const bool clientDone = clientStarted && client.Wait(kSessionLimitMs);
    const bool hostDone = started && host.Wait(kSessionLimitMs);
    CloseHandle(loaded);
    ASSERT_TRUE(started);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the host never opened its lobby";
    ASSERT_TRUE(clientStarted);
    ASSERT_TRUE(clientDone);
    ASSERT_TRUE(hostDone);
    EXPECT_EQ(client.ExitCode(), 0u);
    EXPECT_EQ(host.ExitCode(), 0u);
}

// The framework's online lobby page in both processes, fed by the layer through the program's
// port: the host's and the client's pages each show two filled rows (a player in the slot, its
// latency display following it, the picture faded in), the host's page shows the client's ready
// mark once the client readies, and the client's row empties on the host when it leaves.
TEST(OnlineSessionProcesses, TheLobbyPagesOfHostAndClientShowTwoFilledRowsAndTheClientsReady)
{
    test_support::OnlineDirectoryProcess directory;
    ASSERT_TRUE(directory.Start()) << "the directory did not start";
    const std::string port = std::to_string(directory.Port());
    const std::string tag = std::to_string(GetCurrentProcessId() % 100000 + 17);
    const std::string readyName = test_support::UniqueName("online_lobby_ready");
    const std::string seenName = test_support::UniqueName("online_lobby_seen");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    HANDLE seen = CreateEventA(nullptr, TRUE, FALSE, seenName.c_str());
    ASSERT_NE(ready, nullptr);
    ASSERT_NE(seen, nullptr);
    test_support::ChildProcess host;
    const bool started =
        host.Start("online_session_peer.exe", "host-lobby " + port + " " + tag + " " + readyName + " " + seenName);
    const DWORD waited = started ? WaitForSingleObject(ready, kSessionLimitMs) : WAIT_FAILED;
    CloseHandle(ready);
    test_support::ChildProcess client;
    const bool clientStarted = started && waited == WAIT_OBJECT_0 &&
                               client.Start("online_session_peer.exe", "client-lobby " + port + " " + tag + " " + seenName);
    const bool clientDone = clientStarted && client.Wait(kSessionLimitMs);
    const bool hostDone = started && host.Wait(kSessionLimitMs);
    CloseHandle(seen);
    ASSERT_TRUE(started);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the host never opened its lobby page";
    ASSERT_TRUE(clientStarted);
    ASSERT_TRUE(clientDone);
    ASSERT_TRUE(hostDone);
    EXPECT_EQ(client.ExitCode(), 0u);
    EXPECT_EQ(host.ExitCode(), 0u);
}

TEST(OnlineSessionProcesses, AnInvitationJoinsTheInvitedLobbyAndTheHostsLeavingIsTold)
{
    test_support::OnlineDirectoryProcess directory;
    ASSERT_TRUE(directory.Start()) << "the directory did not start";
    const std::string port = std::to_string(directory.Port());
    const std::string tag = std::to_string(GetCurrentProcessId() % 100000 + 9);
    const std::string readyName = test_support::UniqueName("online_invite_ready");
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    ASSERT_NE(ready, nullptr);
    test_support::ChildProcess host;
    const bool started = host.Start("online_session_peer.exe", "host-leave " + port + " " + tag + " " + readyName);
    const DWORD waited = started ? WaitForSingleObject(ready, kSessionLimitMs) : WAIT_FAILED;
    CloseHandle(ready);
    ASSERT_TRUE(started);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the host never opened its lobby";
    test_support::ChildProcess invited;
    ASSERT_TRUE(invited.Start("online_session_peer.exe", "invited " + port + " " + tag));
    ASSERT_TRUE(invited.Wait(kSessionLimitMs));
    ASSERT_TRUE(host.Wait(kSessionLimitMs));
    EXPECT_EQ(invited.ExitCode(), 0u);
    EXPECT_EQ(host.ExitCode(), 0u);
}

TEST(OnlineSessionProcesses, WithoutADirectoryTheLayerRunsOfflineAndSaysSoOnce)
{
    test_support::TempFolder folder;
    const std::string log = folder.File("online.log");
    const std::string port = std::to_string(test_support::FreeLoopbackPort());
    const test_support::ProcessResult result =
        test_support::RunProgram("online_session_peer.exe", "offline " + port + " \"" + log + "\"", kSessionLimitMs);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::istringstream lines(text.str());
    int offlineLines = 0;
    for (std::string line; std::getline(lines, line);)
        offlineLines += line.rfind("SteamAPI_Init:", 0) == 0;
    EXPECT_EQ(offlineLines, 1) << "two starts, one offline line:\n" << text.str();
}

} // namespace
