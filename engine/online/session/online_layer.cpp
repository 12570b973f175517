#include "engine/online/session/online_layer.h"

#include <cstdio>

#include "engine/online/leaderboards/online_leaderboard_viewer.h"
#include "engine/online/leaderboards/online_leaderboards.h"
#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/p2p/online_p2p.h"
#include "engine/online/replication/net_replicator.h"
#include "engine/online/session/online_match_making.h"
#include "engine/online/session/online_session_machine.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/tasks/threads.h"
#include "platform/online/online_service.h"

uint8_t OnlineOverlayActive = 0;

namespace {

constexpr int32_t kStateSearchDone = 3;
constexpr int32_t kStateCreate = 63;
constexpr int32_t kStateInviteJoin = 217;
constexpr int32_t kModeIdleStep = 1;
constexpr int32_t kModeLeaderboardUpload = 24;
constexpr int kSlotTitle = 9;
constexpr int kSlotLocalPlayers = 10;

struct Interfaces {
    OnlineUserInterface* user = nullptr;
    OnlineFriendsInterface* friends = nullptr;
    OnlineUtilsInterface* utils = nullptr;
    OnlineMatchmakingInterface* matchmaking = nullptr;
    OnlineUserStatsInterface* userStats = nullptr;
    OnlineAppsInterface* apps = nullptr;
    OnlineNetworkingInterface* networking = nullptr;
    OnlineServersInterface* servers = nullptr;
    OnlineStorageInterface* storage = nullptr;
};

struct LayerState {
    Interfaces interfaces;
    OnlineStateBlock* block = nullptr;
    OnlineSession* session = nullptr;
    OnlineOverlayCallbacks* overlay = nullptr;
    int32_t status = kOnlinePlatformOffline;
    int32_t previousStatus = kOnlinePlatformOffline;
    bool forceStatus = false;
    bool refreshLocalUser = false;
    // Kept across starts and shutdowns: the notice component switches it once per process.
    bool noticeHandling = false;
    bool serviceInitialised = false;
    bool networkReferenced = false;
    uint32_t lastTitle = 0;
};

LayerState g_layer;

void SleepPause(int32_t milliseconds)
{
    bSleep(uint32_t(milliseconds));
}

OnlinePauseHook g_pause = SleepPause;

void OverlayActivated(OnlineOverlayCallbacks*, OnlineOverlayActivatedData* data)
{
    if (data != nullptr)
        OnlineOverlayActive = data->active;
}

NetContext* ReplicatorContextSource()
{
    return NetReplicatorContext();
}

const char* PersonaSource()
{
    return OnlineGetPersonaName(0);
}

void InstallSources()
{
    OnlineLayerSources sources = OnlineSetLayerSources(OnlineLayerSources{});
    sources.replicatorContext = ReplicatorContextSource;
    sources.personaName = PersonaSource;
    OnlineSetLayerSources(sources);
}

void BringServiceUp()
{
    if (g_layer.serviceInitialised || !SteamAPI_Init())
        return;
    Interfaces& i = g_layer.interfaces;
    i.user = SteamUser();
    i.friends = SteamFriends();
    i.utils = SteamUtils();
    i.matchmaking = SteamMatchmaking();
    i.userStats = SteamUserStats();
    i.apps = SteamApps();
    i.networking = SteamNetworking();
    i.servers = SteamMatchmakingServers();
    i.storage = SteamRemoteStorage();
    g_layer.overlay = new OnlineOverlayCallbacks();
    g_layer.overlay->overlay.Register(g_layer.overlay, OverlayActivated);
    g_layer.overlay->joinRequested.Register(g_layer.overlay, OnlineOnJoinRequested);
    g_layer.serviceInitialised = true;
    g_layer.forceStatus = true;
}

void ReleaseLobbyObjects()
{
    if (OnlineLobbySearch* search = OnlineGetLobbySearch()) {
        OnlineLobbySearch_Release(search);
        OnlineSetLobbySearch(nullptr);
        delete search;
    }
    if (OnlineLobbyObject* lobby = OnlineGetLobby()) {
        OnlineLobby_Release(lobby);
        OnlineSetLobby(nullptr);
        delete lobby;
    }
}

void ReleaseLink()
{
    if (OnlineP2PLink* link = OnlineGetP2PLink()) {
        OnlineP2P_Release(link);
        OnlineSetP2PLink(nullptr);
        delete link;
    }
}

int32_t IdleStep(OnlineSession* session)
{
    if (session->state == kStateSearchDone)
        return kOnlineUpdateStopMenus;
    if (session->state == kStateCreate) {
        g_layer.refreshLocalUser = true;
        if (const OnlineMenuState* menu = OnlineGetMenuState())
            session->primaryLocalUser = menu->actionController;
        OnlineMenu_PostEvent(kStateCreate, kOnlineModeMatchMaking, 0);
    }
    return 0;
}

bool LeavesOnLostService(int32_t mode)
{
    switch (mode) {
    case 3:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 20:
    case 23:
    case 28:
        return true;
    default:
        return false;
    }
}

} // namespace

bool OnlineStart(OnlineStateBlock* block)
{
    if (OnlineStateBlock_Attach(block) == 0)
        return false;
    g_layer.block = block;
    BringServiceUp();
    if (!g_layer.networkReferenced) {
        if (NetAddRef(0) == 0)
            return false;
        g_layer.networkReferenced = true;
    }
    if (g_layer.session != nullptr)
        *g_layer.session = OnlineSession{};
    else
        g_layer.session = new OnlineSession{};
    OnlineSetSession(g_layer.session);
    InstallSources();
    OnlineSession* session = g_layer.session;
    session->maximumPlayers = block->maximumPlayerCount;
    session->privateSlots = block->OnlineSessionSettings[kOnlinePrivateSlotSetting];
    session->publicSlots = session->maximumPlayers - session->privateSlots;
    session->privateSlotLocalUser = -1;
    if (block->OnlineStartCallback == nullptr || block->OnlineEndCallback == nullptr)
        return false;
    ReleaseLink();
    OnlineP2PLink* link = new OnlineP2PLink();
    OnlineP2P_Init(link);
    OnlineSetP2PLink(link);
    OnlineMenu_PostEvent(kOnlineStateIdle, kOnlineModeIdle, 0);
    OnlineMenu_ClearSlots();
    block->searchRunning = 0;
    return true;
}

int32_t OnlineUpdate()
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (block == nullptr)
        return kOnlineUpdateIdle;
    SteamAPI_RunCallbacks();
    OnlineTransport_Update();
    if (g_layer.refreshLocalUser)
        OnlineLocalUser_Refresh();
    OnlineLeaderboardViewer_Step();
    OnlinePlatformWatch();
    OnlineMessageMenus_Refresh();
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr || session->state == kOnlineStateIdle)
        return kOnlineUpdateIdle;
    OnlineMenu_UpdateTexts();
    OnlineStatus_Update();
    int32_t result = 0;
    if (session->state == kOnlineStateMessage) {
        OnlineMessage_LookupText();
    } else {
        switch (session->mode) {
        case kModeIdleStep:
            result = IdleStep(session);
            break;
        case kOnlineModeMatchMenu:
            result = OnlineMatchMenu_Update();
            break;
        case kOnlineModeMatchMaking:
        case 9:
        case 10:
            result = OnlineMatchMaking_Update();
            break;
        case kOnlineModeLobby:
        case kOnlineModeInGame:
            result = OnlineSession_Update();
            break;
        case kModeLeaderboardUpload:
            result = OnlineLeaderboards_UploadSessionStep();
            break;
        default:
            result = 0;
            break;
        }
    }
    if (result != kOnlineUpdateStopMenus)
        if (OnlineMenuState* menu = OnlineGetMenuState())
            menu->updateResult = result;
    // What the machines showed or took away this frame reaches the message pages in it.
    OnlineMessageMenus_Refresh();
    return result;
}

void OnlinePlatformWatch()
{
    if (g_layer.interfaces.user == nullptr)
        return;
    const int32_t status =
        SteamAPI_IsSteamRunning() && g_layer.interfaces.user->LoggedOn() ? kOnlinePlatformOnline : kOnlinePlatformOffline;
    g_layer.status = status;
    if (status == g_layer.previousStatus && !g_layer.forceStatus)
        return;
    const int32_t before = g_layer.previousStatus;
    g_layer.previousStatus = status;
    g_layer.forceStatus = false;
    OnlineRaiseEvent(kOnlineEventStatusChanged, 0, 0);
    const OnlineSession* session = OnlineGetSession();
    if (status != kOnlinePlatformOffline || session == nullptr || !LeavesOnLostService(session->mode))
        return;
    OnlineLeaveSession();
    OnlineMenu_ShowMessage(before == kOnlinePlatformOnline ? kOnlineTextConnectionLost : kOnlineTextNotConnected, 0, 0,
                           0, kOnlineTextCancel, kOnlineModeMatchMenu, kOnlineStateMatchMenuStop, 1);
}

int OnlineLeaveSession()
{
    NetReplicatorStop();
    OnlineSession* session = OnlineGetSession();
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (session != nullptr && (session->flags & kOnlineSessionRuns) != 0 && block != nullptr &&
        block->OnlineShutdownCallback != nullptr)
        block->OnlineShutdownCallback(block->callbackArgument);
    if (block != nullptr)
        block->refresh = 1;
    if (session != nullptr && session->sessionTable != nullptr) {
        OnlineLobby_Leave();
        session->sessionTable = nullptr;
        session->transportContext = nullptr;
        session->peerCount = 0;
        session->flags = 0;
        session->playerListBuilt = 0;
    }
    if (session != nullptr)
        session->flags &= ~kOnlineSessionLost;
    ReleaseLobbyObjects();
    if (session == nullptr || session->state != kOnlineStateMessage)
        return OnlineMenu_ResetButtons();
    return 0;
}

void OnlineShutdown()
{
    if (OnlineGetSession() != nullptr)
        OnlineLeaveSession();
    NetReplicatorDestroy();
    SteamAPI_Shutdown();
    g_pause(kOnlineShutdownPauseMs);
    g_layer.interfaces = Interfaces{};
    ReleaseLink();
    OnlineLeaderboard_Cancel();
    if (g_layer.session != nullptr) {
        if (OnlineGetSession() == g_layer.session)
            OnlineSetSession(nullptr);
        delete g_layer.session;
        g_layer.session = nullptr;
    }
    ReleaseLobbyObjects();
    if (g_layer.overlay != nullptr) {
        g_layer.overlay->joinRequested.Unregister();
        g_layer.overlay->overlay.Unregister();
        delete g_layer.overlay;
        g_layer.overlay = nullptr;
    }
    g_layer.block = nullptr;
    OnlineStateBlock_Detach();
    OnlineMessageMenus_Refresh();
    g_layer.serviceInitialised = false;
    g_layer.status = g_layer.previousStatus = kOnlinePlatformOffline;
    g_layer.forceStatus = false;
    g_layer.refreshLocalUser = false;
    g_layer.lastTitle = 0;
    OnlineOverlayActive = 0;
    if (g_layer.networkReferenced) {
        NetRelease();
        g_layer.networkReferenced = false;
    }
}

OnlinePauseHook OnlineSetShutdownPause(OnlinePauseHook pause)
{
    const OnlinePauseHook previous = g_pause;
    g_pause = pause != nullptr ? pause : SleepPause;
    return previous;
}

int32_t OnlineGetPlatformStatus()
{
    return g_layer.status;
}

bool OnlineIsPlatformRunning()
{
    return SteamAPI_IsSteamRunning();
}

const char* OnlineGetPersonaName(int localUser)
{
    if (localUser > 0 || !SteamAPI_IsSteamRunning())
        return nullptr;
    OnlineFriendsInterface* friends = g_layer.interfaces.friends != nullptr ? g_layer.interfaces.friends : SteamFriends();
    return friends != nullptr ? friends->PersonaName() : nullptr;
}

bool OnlineEnsureReplication()
{
    if (NetGetReplicator() != nullptr)
        return true;
    const OnlineStateBlock* block = OnlineGetStateBlock();
    const int reliable = block != nullptr && block->replicationOrder == 0 ? 1 : 0;
    return OnlineTransport_Start(0, reliable) != 0;
}

bool OnlineIsPeerLoading()
{
    return NetReplicatorWaitingMask() != 0;
}

void OnlineMarkPeerLoaded()
{
    NetReplicatorStartReplication();
}

void OnlineSetNoticeHandling(bool on)
{
    g_layer.noticeHandling = on;
}

bool OnlineIsNoticeHandlingOn()
{
    return g_layer.noticeHandling;
}

void OnlineSession_ResetJoin()
{
    if (OnlineSession* session = OnlineGetSession()) {
        session->privateSlotLocalUser = -1;
        session->hostAddressText[0] = '\0';
    }
}

bool OnlineRequestEndGame(int keep)
{
    OnlineSession* session = OnlineGetSession();
    const OnlineLobbyObject* lobby = OnlineGetLobby();
    if (session == nullptr || lobby == nullptr || lobby->sessionRunning == 0 || session->sessionTable == nullptr ||
        session->transportContext == nullptr)
        return false;
    if (NetOwnIndex(session->transportContext) != kNetIndexHost) {
        if ((session->mode == kOnlineModeLobby || session->mode == kOnlineModeInGame) &&
            session->state != kOnlineStateMessage) {
            OnlineMenu_PostEvent(kOnlineStateClientLeftGame, 0, 0);
            session->flags |= kOnlineGameEnding;
            return true;
        }
        return false;
    }
    if (keep != 0)
        session->closingSent = 1;
    if ((session->flags & kOnlineGameEnding) != 0)
        return true;
    if (session->mode != kOnlineModeMatchMenu && session->state != kOnlineStateMessage) {
        session->flags |= kOnlineGameEnding;
        OnlineMenu_PostEvent(kOnlineStateHostEndsGame, 0, 0);
        return true;
    }
    return false;
}

void OnlineLocalUser_RequestRefresh()
{
    g_layer.refreshLocalUser = true;
}

void OnlineLocalUser_Refresh()
{
    OnlineSession* session = OnlineGetSession();
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (session == nullptr) {
        g_layer.refreshLocalUser = false;
        return;
    }
    session->localUserCount = 0;
    session->localUserPointer = nullptr;
    session->localUserNames[0] = nullptr;
    OnlineLocalUser& user = session->localUser;
    const Interfaces& i = g_layer.interfaces;
    if (i.user != nullptr && i.friends != nullptr) {
        user.namePointer = i.friends->PersonaName();
        user.platformId = i.user->OwnId();
    } else {
        user.namePointer = nullptr;
    }
    std::snprintf(user.name, sizeof user.name, "%s", user.namePointer != nullptr ? user.namePointer : "");
    int n = 0;
    for (; n < kOnlineNameLength - 1 && user.name[n] != '\0'; ++n)
        user.wideName[n] = uint8_t(user.name[n]);
    for (; n < kOnlineNameLength; ++n)
        user.wideName[n] = 0;
    user.namePointer = user.name;
    session->localUserPointer = &user;
    session->localUserNames[0] = user.wideName;
    user.privateFlag = session->privateSlotLocalUser == 0 ? 1 : 0;
    session->localUserCount = 1;
    session->playerListBuilt = 0;
    if (block != nullptr)
        block->localUsersChanged = 1;
    if (OnlineLobbyObject* lobby = OnlineGetLobby())
        OnlineLobby_RefreshCounts(lobby);
    g_layer.refreshLocalUser = false;
}

uint32_t OnlineMenu_UpdateTexts()
{
    OnlineSession* session = OnlineGetSession();
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (session == nullptr || block == nullptr)
        return 0;
    uint32_t title = 0;
    bool localList = false;
    switch (session->mode) {
    case 3:
        title = 0xC1FD117C;
        localList = session->state != kOnlineStateMessage;
        break;
    case 5:
        title = 0x3B90FA8C;
        break;
    case 6:
    case 8:
    case 24:
        break;
    case 7:
        title = session->state == kOnlineStateGamePage ? 0xB3CBEB28 : 0xC1FD117C;
        break;
    case 9:
        title = 0x4EF3232F;
        break;
    case 10:
        title = 0x09135CC2;
        break;
    case 18:
        title = 0x2509F2DB;
        break;
    case 20:
        title = 0xE600773F;
        break;
    case 22:
    case 28:
        title = 0x16E7718C;
        break;
    default:
        title = 0x99BAF721;
        break;
    }
    if (title != 0) {
        const uint8_t* entry = OnlineMenuText_Find(title);
        block->titleTextEntry = entry;
        if (title != g_layer.lastTitle)
            OnlineMenu_SetSlotText(kSlotTitle, kOnlineFillForce, entry);
    } else {
        block->titleTextEntry = nullptr;
        OnlineMenu_ReleaseSlot(kSlotTitle);
    }
    if (!localList) {
        OnlineMenu_ReleaseSlot(kSlotLocalPlayers);
    } else if (block->localUsersChanged != 0) {
        int count = 0;
        if (session->localUserPointer != nullptr)
            session->localNameList[count++] = session->localUserPointer->wideName;
        OnlineMenu_SetSlotWideList(kSlotLocalPlayers, kOnlineFillForce, count, session->localNameList, -1, 0);
        block->localUsersChanged = 0;
    }
    if (const OnlineMenuState* menu = OnlineGetMenuState())
        if (menu->changed != 0)
            for (int b = 0; b < 4; ++b)
                block->buttonTextEntries[b] = OnlineMenuText_Find(menu->buttonLabels[b]);
    g_layer.lastTitle = title;
    return title;
}

void OnlineOnJoinRequested(OnlineOverlayCallbacks*, OnlineJoinRequestedData* data)
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr || data == nullptr || session->inviteJoin != 0)
        return;
    session->invitedLobbyId = data->lobbyId;
    if (OnlineInviteByEvent())
        OnlineRaiseEvent(kOnlineEventInvitation, 0, 0);
    else
        OnlineMenu_PostEvent(kStateInviteJoin, kOnlineModeMatchMaking, 0);
}
