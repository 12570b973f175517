// One game process of an online session, running the whole online layer as the front end
// drives it: OnlineStart with a filled state block, then OnlineUpdate every frame (the
// transport's contexts updated after it, as the kernel's module poll does).
//   online_session_peer host PORT TAG READY  opens the match menu, creates a match with
//       setting 9 = TAG, hosts its lobby and sets the named event READY; once the client's
//       record is described and ready it starts a game (kind 1), waits in game for the
//       client's replication, ends the game (189, 181, back to 164), starts a second one and
//       waits for the client to leave it (191), whose message the first message menu shows
//       until it is cancelled; then leaves the lobby.
//   online_session_peer client PORT TAG      finds the match by quick match and joins it (171,
//       172, 179, 173), checks the player table and description, readies, plays the first
//       game until the host ends it (190 and back to 173), readies again and ends its own
//       second game (116), which takes it back to the match menu.
//   online_session_peer client-held PORT TAG  the same, stopping for a while once its first
//       game begins, so that the host's end comes first: it must go from the game's beginning
//       to the host's end without showing the in-game state.
//   online_session_peer host-loading PORT TAG READY LOADED  hosts as `host`; in its first game it
//       must see a peer loading until it sets the named event LOADED, and none once the
//       client's ready message has come.
//   online_session_peer client-loading PORT TAG LOADED  joins as `client`, but marks its first
//       game loaded only once the host has set LOADED, and then sees nobody loading.
//   online_session_peer host-leave PORT TAG READY  hosts the same way and leaves its lobby
//       (kind 18) once the invited client's record is described.
//   online_session_peer invited PORT TAG     lists the match by custom search, is invited to it
//       by a friend (a second identity of this process at the directory; callback 333 with its
//       lobby id), joins through 217 and 219 and is told when the host leaves.
//   online_session_peer offline PORT LOG     starts the layer twice where no directory listens
//       and keeps updating (platform status 0, the match menu's not-connected message), with
//       its debug messages in the file LOG.
// Each step reached is written to standard error. Exit code 0 when every step was seen, 1
// when not (or the time ran out), 2 for bad arguments.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/replication/net_replicator.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/session/online_match_making.h"
#include "engine/online/session/online_page_actions.h"
#include "engine/online/session/online_session_machine.h"
#include "engine/online/state/online_state.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/log/messages.h"
#include "platform/online/online_service.h"
#include "platform/online/online_service_seam.h"
#include "platform/online/online_startup.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kFailed = 1;
constexpr DWORD kRunLimitMs = 90000;
// How long a held client stops once its first game begins.
constexpr DWORD kHeldMs = 3000;
constexpr int kTagSetting = 9;
constexpr int kPlayers = 4;
constexpr int32_t kMatchMenuStart = 11;
constexpr int32_t kMatchTypes = 30;

OnlineStateBlock g_block{};
DWORD g_start = 0;
int g_gameStarts = 0;
int g_gameEnds = 0;
// The client-loading run marks its first game loaded itself, later.
bool g_holdFirstLoad = false;

void GameStarted(uintptr_t)
{
    ++g_gameStarts;
    // The level is "loaded" at once: replication may begin.
    if (!(g_holdFirstLoad && g_gameStarts == 1))
        OnlineMarkPeerLoaded();
}

void SetNamedEvent(const char* name)
{
    if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name)) {
        SetEvent(event);
        CloseHandle(event);
    }
}

bool IsNamedEventSet(const char* name)
{
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (event == nullptr)
        return false;
    const bool set = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    CloseHandle(event);
    return set;
}

void GameEnded(uintptr_t)
{
    ++g_gameEnds;
}

void Step(const char* what)
{
    std::fprintf(stderr, "online_session_peer: %s\n", what);
    std::fflush(stderr);
}

int Fail(const char* what)
{
    const OnlineSession* session = OnlineGetSession();
    std::fprintf(stderr, "online_session_peer: FAILED %s (mode %d, state %d, flags 0x%x, message 0x%x)\n", what,
                 session != nullptr ? session->mode : -1, session != nullptr ? session->state : -1,
                 session != nullptr ? session->flags : 0u, session != nullptr ? session->message.textId : 0u);
    return kFailed;
}

void Frame()
{
    OnlineUpdate();
    NetUpdateAll();
    Sleep(2);
}

// Frames until `done` holds; false when the run's time is over.
bool Until(const std::function<bool()>& done)
{
    while (!done()) {
        if (GetTickCount() - g_start > kRunLimitMs)
            return false;
        Frame();
    }
    return true;
}

bool InState(int32_t mode, int32_t state)
{
    const OnlineSession* session = OnlineGetSession();
    return session != nullptr && session->mode == mode && session->state == state;
}

// Frames until the state is reached, noting each state of `path` passed through on the way.
bool Through(int32_t mode, int32_t state, const int32_t* path, int pathCount)
{
    int seen = 0;
    const bool reached = Until([&] {
        const OnlineSession* session = OnlineGetSession();
        if (seen < pathCount && session->state == path[seen])
            ++seen;
        return session->mode == mode && session->state == state;
    });
    return reached && seen == pathCount;
}

bool StartLayer(int port, const char* name, int tag)
{
    OnlineServiceStartup startup = OnlineServiceGetStartup();
    bkStrCopyN(startup.directoryAddress, "127.0.0.1", kOnlineStartupAddressSize);
    startup.directoryPort = uint16_t(port);
    bkStrCopyN(startup.name, name, kOnlineStartupNameSize);
    OnlineServiceSetStartup(startup);
    g_block.OnlineStartCallback = GameStarted;
    g_block.OnlineEndCallback = GameEnded;
    g_block.maximumPlayerCount = kPlayers;
    g_block.sessionKey = 0x5E55;
    g_block.hostSessionName = "online session peer";
    g_block.OnlineSessionSettings[kTagSetting] = tag;
    g_block.localPlayerCount = 1;
    g_start = GetTickCount();
    return OnlineStart(&g_block);
}

// The front end opens the online menus; the match types are offered once the layer is ready.
bool OpenMatchMenu()
{
    OnlineMenu_PostEvent(kMatchMenuStart, kOnlineModeMatchMenu, 0);
    return Until([] { return InState(kOnlineModeMatchMenu, kMatchTypes) && OnlineGetSession()->localUserCount == 1; });
}

const OnlineUserRecord* RemoteRecord()
{
    for (const OnlineUserRecord& record : OnlineGetSession()->tableA)
        if (record.active != 0 && record.transportIndex != kNetIndexHost && record.slotState == 4)
            return &record;
    return nullptr;
}

int Host(int port, int tag, const char* readyName, const char* loadedName)
{
    if (!StartLayer(port, "Host", tag))
        return Fail("no layer");
    // Taken once, as a message page takes it, and read later without asking again.
    const OnlineMessageMenu* messageMenu = OnlineMenu_GetMessageMenu(kOnlineMessageMenuShown);
    g_block.settingDescriptors[kTagSetting][kOnlineSettingPublish] = 1;
    if (!OpenMatchMenu())
        return Fail("no match menu");
    Step("match menu");
    if (!OnlineStartCreateMatch())
        return Fail("create refused");
    const int32_t hostPath[] = {kOnlineStateHostOpen, kOnlineStateHostLobbyEntry};
    if (!Through(kOnlineModeLobby, kOnlineStateHostLobby, hostPath, 2))
        return Fail("no host lobby");
    const OnlineUserRecord& own = OnlineGetSession()->tableA[0];
    if (own.active == 0 || std::strcmp(own.name, "Host") != 0 || own.slotState != 4)
        return Fail("the host's own record");
    Step("host lobby");
    SetNamedEvent(readyName);
    for (int game = 1; game <= 2; ++game) {
        if (!Until([] {
                const OnlineUserRecord* remote = RemoteRecord();
                return remote != nullptr && std::strcmp(remote->name, "Client") == 0 && remote->ready != 0;
            }))
            return Fail("no described, ready client");
        Step("client described and ready");
        if (!OnlineLobby_RequestStart())
            return Fail("start refused");
        const int32_t startPath[] = {kOnlineStateHostStart, kOnlineStateHostWaitReplication};
        if (!Through(kOnlineModeInGame, kOnlineStateHostInGame, startPath, 2))
            return Fail("no host game");
        if (game == 1 && loadedName != nullptr) {
            // The client marks itself loaded only once told: until then it is waited for.
            if (!OnlineIsPeerLoading())
                return Fail("no peer loading before the client was loaded");
            Step("host in game, a peer loading");
            SetNamedEvent(loadedName);
        }
        // The client's ready message (36) has come and nobody is waited for. The client ends
        // the second game itself as soon as its own replication is done: its ready and its
        // leaving may reach this process in one frame, and then it is gone before it could be
        // seen replicated.
        bool goneFirst = false;
        if (!Until([&] {
                const OnlineUserRecord* remote = RemoteRecord();
                const NetReplicator* replicator = NetGetReplicator();
                goneFirst = game == 2 && OnlineGetSession()->state == kOnlineStateMessage;
                return goneFirst ||
                       (remote != nullptr && replicator != nullptr && replicator->peers != nullptr &&
                        remote->transportIndex < kNetReplicaMostPeers &&
                        replicator->peers[remote->transportIndex].ready && NetReplicatorWaitingMask() == 0);
            }))
            return Fail("the client never replicated");
        Step(goneFirst ? "host in game, the client gone at once" : "host in game, nobody waited for");
        if (!goneFirst && OnlineIsPeerLoading())
            return Fail("a peer loading once everybody is ready");
        if (game == 1) {
            if (!OnlineRequestEndGame(0))
                return Fail("end refused");
            const int32_t endPath[] = {kOnlineStateHostEndsGame, kOnlineStateHostAfterGame,
                                       kOnlineStateHostBackToLobby};
            if (!Through(kOnlineModeLobby, kOnlineStateHostLobby, endPath, 3))
                return Fail("not back in the lobby");
            Step("host ended the game, back in the lobby");
        }
    }
    if (!Until([] { return OnlineGetSession()->state == kOnlineStateMessage; }) ||
        OnlineGetSession()->message.textId != kOnlineTextSessionEnded ||
        OnlineGetSession()->stateBeforeMessage != kOnlineStateEverybodyLeft)
        return Fail("everybody gone did not end the game");
    Step("everybody gone");
    // The message pages' first message menu follows the shown message from frame to frame.
    const OnlineMessageMenu& shown = *messageMenu;
    if (shown.messageId != kOnlineTextSessionEnded || shown.buttons[2].textId == 0 || shown.buttons[1].textId != 0)
        return Fail("the first message menu is not the shown message");
    OnlineMessage_Cancel();
    if (!Until([] { return InState(kOnlineModeLobby, kOnlineStateHostLobby); }))
        return Fail("not back in the lobby after everybody left");
    Frame();
    if (shown.messageId != 0)
        return Fail("the first message menu kept a message gone");
    OnlineLobbyPage_Leave(nullptr);
    if (!Until([] { return OnlineGetSession()->mode == kOnlineModeMatchMenu; }))
        return Fail("the lobby was not left");
    Step("left");
    const bool counted = g_gameStarts == 2 && g_gameEnds == 2;
    OnlineShutdown();
    if (!counted)
        std::fprintf(stderr, "online_session_peer: %d starts, %d ends\n", g_gameStarts, g_gameEnds);
    return counted ? 0 : Fail("the game callbacks");
}

// `held`: the process stops for a while once its first game begins, as a loaded machine may
// stop it, so that the host's end of that game comes before its machine shows the in-game state.
int Client(int port, int tag, bool held, const char* loadedName)
{
    g_holdFirstLoad = loadedName != nullptr;
    if (!StartLayer(port, "Client", tag))
        return Fail("no layer");
    g_block.settingDescriptors[kTagSetting][kOnlineSettingFilter] = 1;
    if (!OpenMatchMenu())
        return Fail("no match menu");
    Step("match menu");
    if (!OnlineStartQuickMatch(0, 0))
        return Fail("quick match refused");
    const int32_t joinPath[] = {kOnlineStateClientJoin, kOnlineStateClientWaitAccept, kOnlineStateClientWaitRecord};
    if (!Through(kOnlineModeLobby, kOnlineStateClientLobby, joinPath, 3))
        return Fail("not joined");
    Step("client lobby");
    OnlineSession* session = OnlineGetSession();
    int own = -1;
    if (!Until([&] {
            bool host = false;
            for (int i = 0; i < kOnlineUserRecords; ++i) {
                const OnlineUserRecord& record = session->tableA[i];
                if (record.active == 0)
                    continue;
                host |= record.transportIndex == kNetIndexHost && std::strcmp(record.name, "Host") == 0;
                if (record.transportIndex == NetOwnIndex(session->transportContext))
                    own = i;
            }
            return host && own >= 0 && (session->flags & kOnlineDescriptionPending) == 0;
        }))
        return Fail("the player table or the description");
    if (g_block.OnlineSessionSettings[kTagSetting] != tag || session->publicSlots != kPlayers)
        return Fail("the description's values");
    Step("player table and description");
    for (int game = 1; game <= 2; ++game) {
        OnlineSetPlayerReady(own);
        // The host ends the first game as soon as this client's replication reaches it, which
        // this client starts as its game begins: when this process is held up, the host's end
        // arrives before its machine has shown the in-game state, and it goes from the game's
        // beginning to the host's end (190) instead.
        int seen = 0;
        bool endedFirst = false;
        const int32_t startPath[] = {kOnlineStateClientGameAccepted, kOnlineStateClientGameBegins};
        bool stopped = false;
        const bool begun = Until([&] {
            const OnlineSession* now = OnlineGetSession();
            if (seen < 2 && now->state == startPath[seen])
                ++seen;
            if (held && game == 1 && !stopped && seen == 2) {
                // Stopped as its game begins; the transport is polled before the layer's next
                // update, so what the host sent meanwhile (its end of the game) is heard first.
                stopped = true;
                Sleep(kHeldMs);
                NetUpdateAll();
            }
            endedFirst = game == 1 && seen == 2 && now->state == kOnlineStateClientAfterGame;
            return endedFirst || (now->mode == kOnlineModeInGame && now->state == kOnlineStateClientInGame);
        });
        if (!begun || seen != 2)
            return Fail("no client game");
        Step(endedFirst ? "client game begun and ended by the host at once" : "client in game");
        if (held && game == 1 && !endedFirst)
            return Fail("the held client was in game before the host's end");
        if (game == 1 && loadedName != nullptr) {
            if (!Until([&] { return IsNamedEventSet(loadedName); }))
                return Fail("the host never saw this client loading");
            OnlineMarkPeerLoaded();
            Step("client marked loaded");
            if (!Until([] { return !OnlineIsPeerLoading(); }))
                return Fail("still a peer loading after this client was marked");
        }
        if (game == 1) {
            // 190 runs in the frame that hears kind 3 and posts 182, which a frame shows.
            const int32_t endPath[] = {kOnlineStateClientAfterGame};
            if (!Through(kOnlineModeLobby, kOnlineStateClientLobby, endPath, 1))
                return Fail("the host's end did not bring the lobby back");
            Step("host ended the game, back in the lobby");
            if (!Until([&] { return session->tableA[own].ready == 0; }))
                return Fail("ready not cleared");
        }
    }
    if (!Until([] { return NetReplicatorWaitingMask() == 0; }))
        return Fail("no replication");
    if (!OnlineRequestEndGame(0))
        return Fail("end refused");
    const int32_t leavePath[] = {kOnlineStateClientLeftGame, kOnlineStateLeave};
    if (!Through(kOnlineModeMatchMenu, kMatchTypes, leavePath, 2))
        return Fail("not back in the match menu");
    Step("client left its game and the lobby");
    // Both games end through the client's stop: the host's end and the own leave.
    const bool counted = g_gameStarts == 2 && g_gameEnds == 2;
    OnlineShutdown();
    if (!counted)
        std::fprintf(stderr, "online_session_peer: %d starts, %d ends\n", g_gameStarts, g_gameEnds);
    return counted ? 0 : Fail("the game callbacks");
}

// Hosts as above until the client's record is described, then leaves the lobby (kind 18).
int HostThenLeave(int port, int tag, const char* readyName)
{
    if (!StartLayer(port, "Host", tag))
        return Fail("no layer");
    g_block.settingDescriptors[kTagSetting][kOnlineSettingPublish] = 1;
    if (!OpenMatchMenu() || !OnlineStartCreateMatch())
        return Fail("no match menu");
    if (!Until([] { return InState(kOnlineModeLobby, kOnlineStateHostLobby); }))
        return Fail("no host lobby");
    Step("host lobby");
    SetNamedEvent(readyName);
    if (!Until([] {
            const OnlineUserRecord* remote = RemoteRecord();
            return remote != nullptr && std::strcmp(remote->name, "Invited") == 0;
        }))
        return Fail("the invited client never arrived");
    Step("invited client described");
    // Time for the client to take its own record and reach its lobby before the host goes.
    const DWORD described = GetTickCount();
    while (GetTickCount() - described < 2000)
        Frame();
    OnlineLobbyPage_Leave(nullptr);
    if (!Until([] { return OnlineGetSession()->mode == kOnlineModeMatchMenu; }))
        return Fail("the lobby was not left");
    // The closing notice is reliable: frames for its acknowledgement.
    const DWORD left = GetTickCount();
    while (GetTickCount() - left < 1500)
        Frame();
    Step("left");
    OnlineShutdown();
    return 0;
}

// Lists the matches by custom search, then joins the one listed as if invited to it (callback
// 333 with its lobby id): 217, 219 and the join; the host's closing notice ends it.
int Invited(int port, int tag)
{
    if (!StartLayer(port, "Invited", tag))
        return Fail("no layer");
    g_block.settingDescriptors[kTagSetting][kOnlineSettingFilter] = 1;
    if (!OpenMatchMenu() || !OnlineStartCustomMatch())
        return Fail("no match menu");
    if (!Until([] { return InState(10, 55) && OnlineGetLobbySearch() != nullptr &&
                           OnlineGetLobbySearch()->resultCount == 1; }))
        return Fail("no match listed");
    Step("match listed");
    // A friend of this process (a second identity at the directory) sends the invitation.
    const uint64_t lobbyId = OnlineGetLobbySearch()->results[0].lobbyId;
    const uint64_t ownId = SteamUser()->OwnId();
    OnlineServiceStartup friendStartup = OnlineServiceGetStartup();
    bkStrCopyN(friendStartup.name, "Friend", kOnlineStartupNameSize);
    const int friendIdentity = OnlineServiceAddIdentity(friendStartup);
    if (friendIdentity < 0 || !OnlineServiceSelectIdentity(friendIdentity))
        return Fail("no friend identity");
    const bool sent = SteamMatchmaking()->InviteUserToLobby(lobbyId, ownId);
    OnlineServiceSelectIdentity(0);
    if (!sent)
        return Fail("the invitation was not sent");
    // Callback 333 runs in an update and posts 217, which runs in the same update.
    if (!Until([&] { return OnlineGetSession()->invitedLobbyId == lobbyId; }))
        return Fail("the invitation never came");
    Step("invited");
    const int32_t invitePath[] = {219, kOnlineStateClientJoin, kOnlineStateClientWaitAccept,
                                  kOnlineStateClientWaitRecord};
    if (!Through(kOnlineModeLobby, kOnlineStateClientLobby, invitePath, 4))
        return Fail("the invited lobby was not joined");
    if (OnlineGetSession()->inviteJoin != 0 || OnlineGetSession()->localUser.privateFlag != 1)
        return Fail("the invitation's flags");
    Step("joined by invitation");
    if (!Until([] { return OnlineGetSession()->state == kOnlineStateMessage; }) ||
        OnlineGetSession()->message.textId != kOnlineTextLeftEnded)
        return Fail("the host's leaving was not told");
    Step("the host left");
    OnlineShutdown();
    return 0;
}

FILE* g_messages = nullptr;

void KeepMessage(int, const char* text)
{
    if (g_messages != nullptr)
        std::fputs(text, g_messages);
}

// Starts the layer twice where no directory listens, keeping the debug messages in `logName`.
int Offline(int port, const char* logName)
{
    g_messages = std::fopen(logName, "w");
    if (g_messages == nullptr)
        return kFailed;
    bkSetMessageHook(KeepMessage);
    bool offline = true;
    for (int start = 0; start < 2 && offline; ++start) {
        if (!StartLayer(port, "Alone", 0))
            return Fail("no layer");
        OnlineMenu_PostEvent(kMatchMenuStart, kOnlineModeMatchMenu, 0);
        for (int frame = 0; frame < 30; ++frame)
            Frame();
        offline = OnlineGetPlatformStatus() == kOnlinePlatformOffline && OnlineGetSession() != nullptr &&
                  OnlineGetSession()->state == kOnlineStateMessage &&
                  OnlineGetSession()->message.textId == kOnlineTextNotConnected;
        OnlineShutdown();
    }
    bkSetMessageHook(nullptr);
    std::fclose(g_messages);
    g_messages = nullptr;
    return offline ? 0 : Fail("not offline");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return kUsageError;
    const int port = std::atoi(argv[2]);
    if (std::strcmp(argv[1], "host") == 0 && argc == 5)
        return Host(port, std::atoi(argv[3]), argv[4], nullptr);
    if (std::strcmp(argv[1], "host-loading") == 0 && argc == 6)
        return Host(port, std::atoi(argv[3]), argv[4], argv[5]);
    if (std::strcmp(argv[1], "client") == 0 && argc == 4)
        return Client(port, std::atoi(argv[3]), false, nullptr);
    if (std::strcmp(argv[1], "client-loading") == 0 && argc == 5)
        return Client(port, std::atoi(argv[3]), false, argv[4]);
    if (std::strcmp(argv[1], "client-held") == 0 && argc == 4)
        return Client(port, std::atoi(argv[3]), true, nullptr);
    if (std::strcmp(argv[1], "host-leave") == 0 && argc == 5)
        return HostThenLeave(port, std::atoi(argv[3]), argv[4]);
    if (std::strcmp(argv[1], "invited") == 0 && argc == 4)
        return Invited(port, std::atoi(argv[3]));
    if (std::strcmp(argv[1], "offline") == 0 && argc == 4)
        return Offline(port, argv[3]);
    return kUsageError;
}
