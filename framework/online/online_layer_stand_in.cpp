#include "framework/online/online_layer_stand_in.h"

#include "engine/online/session/online_session_machine.h"
#include "engine/online/transport/net_packet.h"
#include "engine/online/transport/net_transport.h"
#include "framework/online/online_system.h"

namespace {

constexpr char kOnlineLayer[] = "the online layer";

constinit StandInSlot<OnlineLayerPort> g_onlineLayer;

// What the session keeps of the online actions: the engine's session record has no words for
// them, so they are kept beside it, and only while it exists.
int32_t g_cancellingController = -1;
int32_t g_joinIndex = -1;

} // namespace

int32_t OnlineLayerPort::GetSignInState()
{
    getSignInState_.Tell("OnlineLayerPort::GetSignInState", kOnlineLayer, "nobody is signed in");
    return kSignInNone;
}

int32_t OnlineLayerPort::GetAchievementState(uint32_t, int32_t)
{
    getAchievementState_.Tell("OnlineLayerPort::GetAchievementState", kOnlineLayer, "no achievement is unlocked");
    return 0;
}

const uint16_t* OnlineLayerPort::GetAchievementText(int32_t, int32_t)
{
    getAchievementState_.Tell("OnlineLayerPort::GetAchievementText", kOnlineLayer, "no achievement has a text");
    return nullptr;
}

void OnlineLayerPort::UnlockAchievement(int32_t, int32_t)
{
    unlockAchievement_.Tell("OnlineLayerPort::UnlockAchievement", kOnlineLayer, "no achievement unlocked");
}

void OnlineLayerPort::SetAchievementCallback(OnlineAchievementCallback, void*)
{
    setAchievementCallback_.Tell("OnlineLayerPort::SetAchievementCallback", kOnlineLayer,
                                 "no achievement events come");
}

bool OnlineLayerPort::IsPlayerAvailable(uint32_t)
{
    isPlayerAvailable_.Tell("OnlineLayerPort::IsPlayerAvailable", kOnlineLayer, "no player's statistics are there");
    return false;
}

int32_t OnlineLayerPort::GetPlatformOverlayFlag()
{
    platformOverlayFlag_.Tell("OnlineLayerPort::GetPlatformOverlayFlag", kOnlineLayer, "the overlay is never open");
    return 0;
}

int32_t OnlinePlatformOverlayFlag()
{
    return GetOnlineLayerPort().GetPlatformOverlayFlag();
}

bool OnlineLayerPort::HasAchievement(int32_t)
{
    hasAchievement_.Tell("OnlineLayerPort::HasAchievement", kOnlineLayer, "there are no achievements");
    return false;
}

void OnlineLayerPort::SetEventCallback(OnlineEventCallback callback, void* user)
{
    if (callback == nullptr)
        OnlineClearEventCallback();
    else
        OnlineSetEventCallback(callback, user);
}

void OnlineLayerPort::SetTransportRetries(float intervalMs, int32_t attempts)
{
    // Whole milliseconds; an interval that is not a positive number keeps the transport's own.
    constexpr float kLongestInterval = 2147483520.0f;
    const int32_t interval =
        intervalMs >= 1.0f ? int32_t(intervalMs < kLongestInterval ? intervalMs : kLongestInterval) : 0;
    NetSetTransportRetries(interval, attempts);
}

void OnlineLayerPort::SetStateBlock(OnlineStateBlock* record)
{
    if (IsOnlinePlayEnabled())
        OnlineStateBlock_Attach(record);
}

void OnlineLayerPort::DetachStateBlock(OnlineStateBlock* record)
{
    if (record != nullptr && OnlineGetStateBlock() == record)
        OnlineStateBlock_Detach();
}

bool OnlineLayerPort::GetSessionState(int32_t* state, int32_t* subState)
{
    const OnlineSession* session = OnlineGetSession();
    if (session == nullptr)
        return false;
    *state = session->mode;
    *subState = session->state;
    return true;
}

bool OnlineLayerPort::GetOnlineGameMatchType(int32_t* matchType)
{
    const OnlineSession* session = OnlineGetSession();
    if (session == nullptr)
        return false;
    *matchType = session->searchKind;
    return true;
}

bool OnlineLayerPort::IsHost()
{
    return OnlineIsHost();
}

int32_t OnlineLayerPort::TransportIndex()
{
    const OnlineSession* session = OnlineGetSession();
    if (session == nullptr || session->transportContext == nullptr)
        return kNetIndexNone;
    return NetOwnIndex(session->transportContext);
}

const OnlineUserRecord* OnlineLayerPort::GetUserRecord(int32_t slot, int32_t table)
{
    return OnlineState_GetUserRecord(slot, table);
}

void OnlineLayerPort::StartOnlineGame()
{
    OnlineLobby_RequestStart();
}

int32_t OnlineLayerPort::ReturnPage(CUser** user)
{
    // The online menus draw over the page they were started from: while they still run (back
    // from a game, a lobby or its post-game page showing), that page comes back under them.
    *user = nullptr;
    const int32_t page = OnlineMenusPageId();
    if (page == 0 || !IsOnlineModeBusy())
        return 0;
    *user = CurrentOnlineUser();
    return page;
}

void OnlineLayerPort::LeaveSession()
{
    leaveSession_.Tell("OnlineLayerPort::LeaveSession", kOnlineLayer, "no session is left");
}

void OnlineLayerPort::ResetSessionState()
{
    resetSessionState_.Tell("OnlineLayerPort::ResetSessionState", kOnlineLayer, "no session state is reset");
}

void OnlineLayerPort::SessionPause(int32_t)
{
    sessionPause_.Tell("OnlineLayerPort::SessionPause", kOnlineLayer, "no session is paused");
}

void OnlineLayerPort::OpenOnlineMenus(int32_t)
{
    openOnlineMenus_.Tell("OnlineLayerPort::OpenOnlineMenus", kOnlineLayer, "no online menus open");
}

bool OnlineLayerPort::IsOnlineModeBusy()
{
    onlineModeBusy_.Tell("OnlineLayerPort::IsOnlineModeBusy", kOnlineLayer, "there is no online mode");
    return false;
}

bool OnlineLayerPort::HasStatsObject()
{
    stats_.Tell("OnlineLayerPort::HasStatsObject", kOnlineLayer, "there are no statistics");
    return false;
}

int32_t OnlineLayerPort::StatsBoardCount() { return 0; }
bool OnlineLayerPort::IsBoardUnavailable(int32_t /*board*/) { return true; }
bool OnlineLayerPort::AreStatsAvailable() { return false; }

void OnlineLayerPort::PostScore(int32_t /*padKey*/, int32_t /*board*/, int64_t /*score*/, int32_t /*first*/)
{
    postScore_.Tell("OnlineLayerPort::PostScore", kOnlineLayer, "no score is posted");
}

void OnlineLayerPort::ShutdownStats() {}

void OnlineLayerPort::GetOnlineUserName(int32_t, uint16_t* name, uint16_t* name2, int32_t* length, int32_t* length2)
{
    userName_.Tell("OnlineLayerPort::GetOnlineUserName", kOnlineLayer, "no platform user has a name");
    if (name != nullptr && length != nullptr && *length > 0)
        name[0] = 0;
    if (name2 != nullptr && length2 != nullptr && *length2 > 0)
        name2[0] = 0;
    if (length != nullptr)
        *length = 0;
    if (length2 != nullptr)
        *length2 = 0;
}

const OnlineStateBlock* OnlineLayerPort::GetStateBlock()
{
    return OnlineGetStateBlock();
}

uint32_t OnlineLayerPort::GetMatchEntryState(int32_t index)
{
    return index >= 0 ? OnlineState_GetMatchEntry(index) : 0;
}

const uint16_t* OnlineLayerPort::GetMenuText(uint32_t)
{
    menuCalls_.Tell("OnlineLayerPort::GetMenuText", kOnlineLayer, "no online text is found");
    return nullptr;
}

const OnlineMessageMenu* OnlineLayerPort::GetMessageMenu(int32_t)
{
    menuCalls_.Tell("OnlineLayerPort::GetMessageMenu", kOnlineLayer, "there is no online menu");
    return nullptr;
}

bool OnlineLayerPort::StartQuickMatch(int32_t, int32_t)
{
    matches_.Tell("OnlineLayerPort::StartQuickMatch", kOnlineLayer, "no match search starts");
    return false;
}

bool OnlineLayerPort::StartCustomMatch(int32_t)
{
    matches_.Tell("OnlineLayerPort::StartCustomMatch", kOnlineLayer, "no match search starts");
    return false;
}

bool OnlineLayerPort::StartCreateMatch(int32_t)
{
    matches_.Tell("OnlineLayerPort::StartCreateMatch", kOnlineLayer, "no match is created");
    return false;
}

void OnlineLayerPort::JoinGameFromIndex(int32_t)
{
    matches_.Tell("OnlineLayerPort::JoinGameFromIndex", kOnlineLayer, "no match is joined");
}

void OnlineLayerPort::SetSessionSetting(int32_t, int32_t)
{
    matches_.Tell("OnlineLayerPort::SetSessionSetting", kOnlineLayer, "no session setting is kept");
}

void OnlineLayerPort::SetPlayerReady(int32_t)
{
    readiness_.Tell("OnlineLayerPort::SetPlayerReady", kOnlineLayer, "no player is marked ready");
}

void OnlineLayerPort::SetPlayerNotReady(int32_t)
{
    readiness_.Tell("OnlineLayerPort::SetPlayerNotReady", kOnlineLayer, "no player is marked ready");
}

void OnlineLayerPort::MenuErrorAccept()
{
    menuCalls_.Tell("OnlineLayerPort::MenuErrorAccept", kOnlineLayer, "there is no online menu");
}

void OnlineLayerPort::MenuErrorCancel()
{
    menuCalls_.Tell("OnlineLayerPort::MenuErrorCancel", kOnlineLayer, "there is no online menu");
}

void OnlineLayerPort::MenuPrimarySelect(int32_t)
{
    menuCalls_.Tell("OnlineLayerPort::MenuPrimarySelect", kOnlineLayer, "there is no online menu");
}

void OnlineLayerPort::MenuPrimaryCancel(int32_t)
{
    menuCalls_.Tell("OnlineLayerPort::MenuPrimaryCancel", kOnlineLayer, "there is no online menu");
}

void OnlineLayerPort::MenuSecondarySelect(int32_t)
{
    menuCalls_.Tell("OnlineLayerPort::MenuSecondarySelect", kOnlineLayer, "there is no online menu");
}

void OnlineLayerPort::MenuSecondaryCancel(int32_t)
{
    menuCalls_.Tell("OnlineLayerPort::MenuSecondaryCancel", kOnlineLayer, "there is no online menu");
}

bool OnlineLayerPort::ShowAchievements(int32_t)
{
    overlays_.Tell("OnlineLayerPort::ShowAchievements", kOnlineLayer, "no overlay opens");
    return false;
}

void OnlineLayerPort::ShowInviteOverlay(int32_t)
{
    overlays_.Tell("OnlineLayerPort::ShowInviteOverlay", kOnlineLayer, "no overlay opens");
}

bool OnlineLayerPort::IsPeerLoading()
{
    peers_.Tell("OnlineLayerPort::IsPeerLoading", kOnlineLayer, "no peer is loading");
    return false;
}

void OnlineLayerPort::MarkPeerLoaded()
{
    peers_.Tell("OnlineLayerPort::MarkPeerLoaded", kOnlineLayer, "no peer is told");
}

void OnlineLayerPort::SetNoticeHandling(bool)
{
    notices_.Tell("OnlineLayerPort::SetNoticeHandling", kOnlineLayer, "the layer handles no notices");
}

void OnlinePostScore(int32_t padKey, int32_t board, int64_t score, int32_t first)
{
    GetOnlineLayerPort().PostScore(padKey, board, score, first);
}

bool IsOnlineSessionActive()
{
    int32_t state = 0;
    int32_t subState = 0;
    if (!GetOnlineLayerPort().GetSessionState(&state, &subState))
        return false;
    return state != kOnlineStateClosed && subState != kOnlineSubStateClosed;
}

OnlineLayerPort& GetOnlineLayerPort()
{
    return g_onlineLayer.Get();
}

OnlineLayerPort* SetOnlineLayerPort(OnlineLayerPort* port)
{
    return g_onlineLayer.Set(port);
}

int32_t OnlineGetSignInState()
{
    return GetOnlineLayerPort().GetSignInState();
}

int32_t OnlineAchievements_GetState(uint32_t onlineId, int32_t achievement)
{
    return GetOnlineLayerPort().GetAchievementState(onlineId, achievement);
}

void OnlineAchievements_Unlock(int32_t padKey, int32_t achievement)
{
    GetOnlineLayerPort().UnlockAchievement(padKey, achievement);
}

void OnlineSetAchievementCallback(OnlineAchievementCallback callback, void* context)
{
    GetOnlineLayerPort().SetAchievementCallback(callback, context);
}

void OnlineLayerPort::SetCancellingController(int32_t controller)
{
    if (OnlineGetSession() != nullptr)
        g_cancellingController = controller;
}

void OnlineLayerPort::SetJoinIndex(int32_t entry)
{
    if (OnlineGetSession() != nullptr)
        g_joinIndex = entry;
}

int32_t OnlineCancellingController()
{
    return g_cancellingController;
}

int32_t OnlineJoinIndex()
{
    return g_joinIndex;
}
