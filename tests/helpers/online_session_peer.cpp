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
//   online_session_peer host-lobby PORT TAG READY SEEN  hosts as `host`, with the framework's
//       online lobby page (its simple user list of four rows with latency displays) fed by the
//       layer through the program's port; once the page shows two filled rows and the client's
//       ready word on its row it sets the named event SEEN, then waits for the client's row to
//       empty as it leaves, and leaves the lobby.
//   online_session_peer client-lobby PORT TAG SEEN  joins as `client` with the same page: once
//       it shows two filled rows the client readies, sees its own row ready, waits for SEEN and
//       leaves the lobby.
// Each step reached is written to standard error. Exit code 0 when every step was seen, 1
// when not (or the time ran out), 2 for bad arguments.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/online/lobby/online_lobby.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_settings.h"
#include "framework/lobbies/latency_display.h"
#include "framework/lobbies/online_lobby.h"
#include "framework/menu/menu_value_items.h"
#include "framework/online/online_dialog_components.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_messages.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "platform/kernel/base/name_hash.h"
#include "program/online_layer_port.h"
#include "support/menu_fixture.h"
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


// ---- The framework's online lobby page over the layer ----

// The online lobby page with its simple user list of four rows (a state item each, with a
// latency display and its picture), the program's port installed, and this process's view of
// the session's players: each active record of the player table becomes a user at its session
// index, told to the page as the session system's player watcher tells it.
class LobbyView {
public:
    static constexpr uint32_t kRows = 4;

    LobbyView()
    {
        CreateFrameworkEventSources();
        savedValues_ = GetFrameworkProjectValues();
        GetFrameworkProjectValues().onlineUserCount = uint8_t(kRows);
        previousPort_ = SetOnlineLayerPort(&port_);
        for (const char* name : {"NoValue", "Good", "Medium", "Poor"}) {
            textures_.push_back(new CQTextureResource(0, HashName(name)));
            textures_.back()->flags |= kResBound;
        }
        scene_ = new test_support::MenuScene();
        CQWorldNode* pageNode =
            scene_->Node(nullptr, "Lobby", 0.0f, 0.0f, "Framework_MenuPage_OnlineLobby_SimpleUserList");
        page_ = new korvex::framework::menu::MenuPage_OnlineLobby_SimpleUserList(pageNode);
        pageNode->AddBehaviour(page_);
        page_->Notify(nullptr, 0);
        const uint32_t keys[] = {korvex::framework::menu::kLatencyNoValuePictureKey,
                                 korvex::framework::menu::kLatencyGoodPictureKey,
                                 korvex::framework::menu::kLatencyMediumPictureKey,
                                 korvex::framework::menu::kLatencyPoorPictureKey};
        for (uint32_t r = 0; r < kRows; ++r) {
            CQWorldNode* itemNode =
                scene_->Node(pageNode, "Row", 0.0f, 50.0f * float(r), "Framework_MenuItem_StateItem");
            auto* item = new korvex::framework::menu::MenuItem_StateItem(itemNode);
            test_support::MenuScene::PlaceItem(item, 0.0f, 50.0f * float(r), 100.0f, 40.0f);
            CQWorldNode* latencyNode =
                scene_->Node(itemNode, "Latency", 0.0f, 0.0f, "Framework_MenuComponent_LatencyDisplay");
            auto* display = new korvex::framework::menu::MenuComponent_LatencyDisplay(latencyNode);
            latencyNode->AddBehaviour(display);
            displays_.push_back(display);
            for (size_t k = 0; k < 4; ++k) {
                AssetValue asset{};
                asset.nameHash = textures_[k]->nameHash;
                asset.handle = textures_[k];
                test_support::MenuScene::Set<AssetValue>(display->Data(), keys[k], asset);
            }
            pictures_.push_back(scene_->TextureOverlay(latencyNode, "Picture"));
        }
        page_->Init(nullptr, &scene_->runner, &scene_->eventSource, nullptr, kFrameworkAllocMainMenu);
        page_->Enter(0);
        page_->MakeCurrent(0);
    }

    ~LobbyView()
    {
        page_->Shutdown();
        for (auto* picture : pictures_)
            picture->SetTexture(nullptr);
        delete scene_;
        for (CQTextureResource* texture : textures_)
            texture->Release();
        SetOnlineLayerPort(previousPort_);
        GetFrameworkProjectValues() = savedValues_;
        DestroyFrameworkEventSources();
    }
    LobbyView(const LobbyView&) = delete;
    LobbyView& operator=(const LobbyView&) = delete;

    // A frame of the layer, then the players told to the page, the page's and its displays'
    // updates and the pictures' fades.
    void Update()
    {
        Frame();
        FollowPlayers();
        page_->OnSectorUpdate();
        for (auto* display : displays_)
            display->OnSectorUpdate();
        for (auto* picture : pictures_)
            AdvanceOverlayChannels(&picture->channels, 1.0f / 60.0f);
    }

    // Rows that show a player: the slot holds a user, the row's latency display follows it
    // and its picture has faded in.
    uint32_t FilledRows() const
    {
        uint32_t filled = 0;
        for (uint32_t r = 0; r < kRows && r < page_->SlotCount() && r < page_->RowCount(); ++r) {
            const CUser* user = page_->SlotAt(r).user;
            const auto* display = page_->RowAt(r).latency;
            if (user != nullptr && display != nullptr && display->User() == user &&
                pictures_[r]->texture != nullptr && pictures_[r]->channels.channel[kOverlayAlpha].value >= 1.0f)
                ++filled;
        }
        return filled;
    }

    // The row of the remote (or own) player: its slot's ready word and its item's ready mark.
    bool RowReady(bool remote) const
    {
        for (uint32_t r = 0; r < page_->SlotCount() && r < page_->RowCount(); ++r) {
            const CUser* user = page_->SlotAt(r).user;
            if (user == nullptr || korvex::framework::menu::MenuPage_OnlineLobby::IsRemote(user) != remote)
                continue;
            const auto* item = page_->RowAt(r).item;
            return page_->SlotAt(r).ready != 0 && item != nullptr && item->GetState();
        }
        return false;
    }

    bool RemoteRowEmpty() const
    {
        for (uint32_t r = 0; r < page_->SlotCount(); ++r)
            if (korvex::framework::menu::MenuPage_OnlineLobby::IsRemote(page_->SlotAt(r).user))
                return false;
        return true;
    }

    bool PageHosts() const
    {
        return (page_->Flags() & korvex::framework::menu::MenuPage_OnlineLobby::kHosts) != 0;
    }

    int32_t OwnSlot() const { return ownSlot_; }

private:
    void FollowPlayers()
    {
        const OnlineSession* session = OnlineGetSession();
        if (session == nullptr)
            return;
        const int own = NetOwnIndex(session->transportContext);
        for (uint32_t i = 0; i < kRows; ++i) {
            const OnlineUserRecord& record = session->tableA[i];
            const bool present = record.active != 0 && record.slotState == 4;
            if (present && bound_[i] == nullptr) {
                const bool local = record.transportIndex == own;
                CUser* user = local ? static_cast<CUser*>(&local_) : static_cast<CUser*>(&remotes_[i]);
                sessions_[i].id = int32_t(i);
                user->sessionRecord = &sessions_[i];
                user->sessionId = int32_t(i);
                user->profile = &profiles_[i];
                bound_[i] = user;
                if (local)
                    ownSlot_ = int32_t(i);
                SendFrameworkEvent(EventSourceSpare, OnlinePlayerPresenceMessage(user, 1));
            } else if (!present && bound_[i] != nullptr) {
                CUser* user = bound_[i];
                bound_[i] = nullptr;
                SendFrameworkEvent(EventSourceSpare, OnlinePlayerPresenceMessage(user, 0));
                user->sessionRecord = nullptr;
                user->sessionId = -1;
            }
        }
    }

    OnlineLayerAdapter port_;
    OnlineLayerPort* previousPort_ = nullptr;
    FrameworkProjectValues savedValues_{};
    std::vector<CQTextureResource*> textures_;
    test_support::MenuScene* scene_ = nullptr;
    korvex::framework::menu::MenuPage_OnlineLobby_SimpleUserList* page_ = nullptr;
    std::vector<korvex::framework::menu::MenuComponent_LatencyDisplay*> displays_;
    std::vector<korvex::overlay::BehaviourTextureOverlay*> pictures_;
    korvex::framework::user::CUserLocal local_;
    korvex::framework::user::CUserOnline remotes_[kRows];
    OnlinePlayerRecord sessions_[kRows];
    UserProfile profiles_[kRows];
    CUser* bound_[kRows] = {};
    int32_t ownSlot_ = -1;
};

bool UntilInLobby(LobbyView& view, const std::function<bool()>& done)
{
    while (!done()) {
        if (GetTickCount() - g_start > kRunLimitMs)
            return false;
        view.Update();
    }
    return true;
}

int HostLobby(int port, int tag, const char* readyName, const char* seenName)
{
    if (!StartLayer(port, "Host", tag))
        return Fail("no layer");
    g_block.settingDescriptors[kTagSetting][kOnlineSettingPublish] = 1;
    if (!OpenMatchMenu() || !OnlineStartCreateMatch())
        return Fail("no match menu");
    if (!Until([] { return InState(kOnlineModeLobby, kOnlineStateHostLobby); }))
        return Fail("no host lobby");
    int result = 0;
    {
        LobbyView view;
        if (!view.PageHosts())
            return Fail("the lobby page does not host");
        Step("host lobby page");
        SetNamedEvent(readyName);
        if (!UntilInLobby(view, [&] { return view.FilledRows() == 2 && view.RowReady(true); }))
            result = Fail("no two filled rows with the client ready");
        if (result == 0) {
            Step("two filled rows, the client's row ready");
            SetNamedEvent(seenName);
            if (!UntilInLobby(view, [&] { return view.RemoteRowEmpty() && view.FilledRows() == 1; }))
                result = Fail("the client's row never emptied");
            else
                Step("the client's row emptied");
        }
    }
    OnlineLobbyPage_Leave(nullptr);
    if (result == 0 && !Until([] { return OnlineGetSession()->mode == kOnlineModeMatchMenu; }))
        result = Fail("the lobby was not left");
    OnlineShutdown();
    return result;
}

int ClientLobby(int port, int tag, const char* seenName)
{
    if (!StartLayer(port, "Client", tag))
        return Fail("no layer");
    g_block.settingDescriptors[kTagSetting][kOnlineSettingFilter] = 1;
    if (!OpenMatchMenu() || !OnlineStartQuickMatch(0, 0))
        return Fail("no quick match");
    if (!Until([] { return InState(kOnlineModeLobby, kOnlineStateClientLobby); }))
        return Fail("not joined");
    int result = 0;
    {
        LobbyView view;
        if (view.PageHosts())
            return Fail("the client's lobby page hosts");
        Step("client lobby page");
        if (!UntilInLobby(view, [&] { return view.FilledRows() == 2 && view.OwnSlot() >= 0; }))
            result = Fail("no two filled rows");
        if (result == 0) {
            Step("two filled rows");
            GetOnlineLayerPort().SetPlayerReady(view.OwnSlot());
            if (!UntilInLobby(view, [&] { return view.RowReady(false); }))
                result = Fail("the own row never showed ready");
        }
        if (result == 0 && !UntilInLobby(view, [&] { return IsNamedEventSet(seenName); }))
            result = Fail("the host never saw this client ready");
    }
    if (result == 0) {
        Step("seen ready by the host");
        OnlineLobbyPage_ClientLeave(nullptr);
        if (!Until([] { return OnlineGetSession()->mode == kOnlineModeMatchMenu; }))
            result = Fail("the lobby was not left");
    }
    OnlineShutdown();
    return result;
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
    if (std::strcmp(argv[1], "host-lobby") == 0 && argc == 6)
        return HostLobby(port, std::atoi(argv[3]), argv[4], argv[5]);
    if (std::strcmp(argv[1], "client-lobby") == 0 && argc == 5)
        return ClientLobby(port, std::atoi(argv[3]), argv[4]);
    if (std::strcmp(argv[1], "offline") == 0 && argc == 4)
        return Offline(port, argv[3]);
    return kUsageError;
}
