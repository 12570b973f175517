#include "engine/online/session/online_session_machine.h"

#include "engine/online/clock/net_clock.h"
#include "engine/online/leaderboards/online_leaderboards.h"
#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/p2p/online_p2p.h"
#include "engine/online/replication/net_replicator.h"
#include "engine/online/session/online_page_actions.h"
#include "engine/online/session/online_session_messages.h"
#include "engine/online/slots/net_session_table.h"
#include "engine/online/state/online_state.h"
#include "engine/online/transport/net_transport.h"
#include "platform/online/online_service.h"

namespace {

constexpr uint32_t kOptionNoRemoteCheck = 0x8;
constexpr uint32_t kAccountIndividual = 1;
constexpr uint32_t kAccountGameServer = 3;
constexpr uint32_t kAccountChat = 7;
constexpr uint32_t kAccountLastType = 10;
constexpr uint32_t kLastUniverse = 5;
constexpr uint32_t kMostDesktopInstance = 4;

constexpr uint32_t kRecordDescribed = 0x2;
constexpr uint16_t kStatusUnsent = 0x8000;
constexpr uint32_t kContextJoiningClosed = kNetJoiningClosed;
constexpr uint32_t kContextStartRefused = 0x200000;
constexpr int kSlotPlayerList = 6;
constexpr int kSlotGameText = 7;
constexpr int kSlotAfterGame = 8;
constexpr int kFillSet = kOnlineFillSet;
constexpr int kFillForce = kOnlineFillForce;

// What an "empty text entry" hands the menus: a string-table record whose id and text are 0.
constexpr uint8_t kEmptyTextEntry[16] = {};

int g_rememberedPeers = -1;

OnlineSession* Session()
{
    return OnlineGetSession();
}

OnlineStateBlock* Block()
{
    return OnlineGetStateBlock();
}

void SetRefresh(int value)
{
    if (OnlineStateBlock* block = Block())
        block->refresh = value;
}

void ClearRunFlags(OnlineSession* session)
{
    session->flags &= ~(kOnlineSessionRuns | kOnlineGameEnding);
}

void ResetPage(OnlinePage page)
{
    OnlineMenu_ResetPage(OnlineMenu_Page(page));
}

void Callback(OnlineSessionCallback OnlineStateBlock::*which)
{
    OnlineStateBlock* block = Block();
    if (block != nullptr && block->*which != nullptr)
        (block->*which)(block->callbackArgument);
}

bool SessionRunning()
{
    const OnlineLobbyObject* lobby = OnlineGetLobby();
    return lobby != nullptr && lobby->sessionRunning != 0;
}

// The local user record that a local user index names; only local user 0 is built.
OnlineLocalUser* LocalUser(int index)
{
    OnlineSession* session = Session();
    if (session == nullptr || index != 0 || session->localUserCount <= 0)
        return nullptr;
    return session->localUserPointer;
}

void WidenName(OnlineUserRecord& record)
{
    int i = 0;
    for (; i < kOnlineNameLength - 1 && record.name[i] != '\0'; ++i)
        record.wideName[i] = uint8_t(record.name[i]);
    for (; i < kOnlineNameLength; ++i)
        record.wideName[i] = 0;
}

void EnterLocalRecord(OnlineSession* session, int index, const OnlineLocalUser& user, bool primary)
{
    OnlineUserRecord& record = session->tableA[index];
    for (int i = 0; i < kOnlineNameLength; ++i)
        record.name[i] = user.name[i];
    record.name[kOnlineNameLength - 1] = '\0';
    WidenName(record);
    record.slotState = uint32_t(kOnlineSlotStateInSession);
    record.active = 1;
    record.transportIndex = kNetIndexHost;
    record.recordFlags |= kRecordDescribed;
    record.privateSlot = primary ? user.privateFlag : 0;
    record.attributeA = 0;
    record.attributeC = 0;
    record.local = primary ? 1 : 0;
    record.ownIndex = uint32_t(index);
}

void TieSlot(NetSessionTable* table, int slot, int record)
{
    if (NetSessionSlot* entry = NetSessionGetSlot(table, slot))
        entry->value = record;
}

void HostOpen(OnlineSession* session)
{
    ResetPage(OnlinePage::HostLobby);
    OnlinePlayerTables_Reset();
    session->playerListBuilt = 0;
    OnlineHost_Start();
    if (session->sessionTable == nullptr) {
        OnlineMenu_PostEvent(kOnlineStateLeave, 0, 0);
        return;
    }
    const OnlineStateBlock* block = Block();
    const int localPlayers = block != nullptr && block->localPlayerCount > 1 ? block->localPlayerCount : 1;
    const int primary = session->primaryLocalUser;
    if (const OnlineLocalUser* user = LocalUser(primary)) {
        OnlineRegisterLocalUser(primary);
        EnterLocalRecord(session, 0, *user, true);
        TieSlot(session->sessionTable, 0, 0);
    }
    const OnlineLocalUser* second = LocalUser(0);
    if (primary != 0 && second != nullptr && localPlayers > 1) {
        const int r = NetSessionFreeSlot(session->sessionTable);
        if (r >= 0 && r < kOnlineUserRecords && r < session->maximumPlayers && OnlineRegisterLocalUser(0)) {
            EnterLocalRecord(session, r, *second, false);
            TieSlot(session->sessionTable, session->sessionTable->lastOwnSlot, r);
        }
    }
    OnlineMenu_PostEvent(kOnlineStateHostLobbyEntry, 0, 0);
}

void HostLobby()
{
    OnlineHostPlayerTableStep();
    OnlinePlayerList_Update();
}

void HostLobbyEntry(OnlineSession* session)
{
    if (SessionRunning()) {
        OnlineMenu_ResetButtons();
        return;
    }
    ResetPage(OnlinePage::HostLobby);
    OnlineTableSync_Snapshot(0);
    OnlineMenu_PostEvent(kOnlineStateHostLobby, 0, 1, kOnlineSlotStatus);
    session->tableBValid = 0;
    ClearRunFlags(session);
    HostLobby();
}

void EndRunningGameForClients(OnlineSession* session)
{
    NetReplicatorSendSessionState(session->closingSent);
    ClearRunFlags(session);
    Callback(&OnlineStateBlock::OnlineEndCallback);
}

void Leave(OnlineSession* session)
{
    if ((session->flags & kOnlineSessionRuns) == 0) {
        if (OnlineSendClosing())
            return;
    } else {
        EndRunningGameForClients(session);
    }
    OnlineLobby_Leave();
    ClearRunFlags(session);
    OnlineMenu_ReleaseSlot(kSlotPlayerList);
    SetRefresh(1);
    if ((session->flags & kOnlineEndedInGame) != 0) {
        OnlineMenu_ShowMessage(kOnlineTextLeftEnded, 0, 0, 0, kOnlineTextCancel, kOnlineModeMatchMaking,
                               kOnlineStateMatchLeave, 1);
    } else if ((session->flags & (kOnlineEndMessageA | kOnlineEndMessageB)) != 0) {
        session->flags &= ~(kOnlineEndMessageA | kOnlineEndMessageB);
        OnlineMessage_Reshow(0, 0, 0, kOnlineTextCancel, kOnlineModeMatchMaking, kOnlineStateMatchLeave);
    } else {
        OnlineMenu_PostEvent(kOnlineStateMatchLeave, kOnlineModeMatchMaking, 0);
        OnlineMenu_ResetButtons();
    }
}

// The replicator may still be attached to the table's context (a game left without its stop):
// it is stopped first, so that it never keeps a context the table destroys.
void DestroySessionTable(OnlineSession* session)
{
    const NetContext* replicated = NetReplicatorContext();
    if (replicated != nullptr && session->sessionTable != nullptr && replicated == session->sessionTable->context)
        NetReplicatorStop();
    OnlineSessionTable_Destroy();
}

void ClientJoinFailedBack(OnlineSession* session, bool leftGame)
{
    SetRefresh(1);
    if (!leftGame && session->transportContext != nullptr)
        session->transportContext->flags = 0;
    DestroySessionTable(session);
    session->peerCount = 0;
    OnlineMenu_PostEvent(kOnlineStateLeave, 0, 0);
    ClearRunFlags(session);
    if (leftGame)
        session->flags |= kOnlineGameEnding;
    session->playerListBuilt = 0;
}

void HostStart(OnlineSession* session)
{
    OnlinePlayerTables_Snapshot();
    if (!OnlineStartGameHost())
        return;
    OnlineMenu_PostEvent(kOnlineStateHostWaitReplication, 0, 0);
    OnlineSendGameStart();
    session->flags |= kOnlineSessionRuns;
    if (OnlineLobbyObject* lobby = OnlineGetLobby())
        OnlineLobby_SetInSession(lobby, 1);
    SetRefresh(0);
}

void ClientJoin(OnlineSession* session)
{
    OnlineSession_ClearFlags();
    ResetPage(OnlinePage::ClientLobby);
    session->playerListBuilt = 0;
    OnlinePlayerTables_Reset();
    OnlineClient_Start();
    session->transportContext = session->sessionTable != nullptr ? session->sessionTable->context : nullptr;
    OnlineMenu_PostEvent(kOnlineStateClientWaitAccept, 0, 0);
    if (OnlineLobbyObject* lobby = OnlineGetLobby()) {
        lobby->stamp = NetNow();
        lobby->retryCounter = 0;
    }
}

uint32_t JoinFailureText(uint32_t flags)
{
    if ((flags & kOnlineJoinFailedFull) != 0)
        return kOnlineTextJoinFull;
    if ((flags & kOnlineJoinFailedB) != 0)
        return kOnlineTextJoinClosed;
    if ((flags & kOnlineJoinFailedC) != 0)
        return kOnlineTextJoinRejected;
    return kOnlineTextJoinFailed;
}

int32_t ClientWaitAccept(OnlineSession* session)
{
    OnlineLobbyObject* lobby = OnlineGetLobby();
    if (lobby != nullptr && NetMsSince(lobby->stamp) > kOnlineJoinTimeoutMs) {
        if (lobby->retryCounter < kOnlineJoinRetries) {
            if (session->transportContext != nullptr)
                NetSendJoinRequest(session->transportContext);
            ++lobby->retryCounter;
            lobby->stamp = NetNow();
        } else {
            session->flags = kOnlineJoinFailed;
        }
    }
    if ((session->flags & kOnlineJoinAccepted) == 0) {
        if ((session->flags & kOnlineJoinFailed) != 0) {
            OnlineStatus_Set(0, 0);
            OnlineMenu_PostEvent(1, 0, 0);
            OnlineMenu_ShowMessage(JoinFailureText(session->flags), 0, 0, 0, kOnlineTextCancel, kOnlineModeLobby,
                                   kOnlineStateJoinFailedBack, 1);
            OnlineSession_ClearFlags();
        }
        return kOnlineResultJoinWaiting;
    }
    OnlineMenu_PostEvent(kOnlineStateClientWaitRecord, 0, 0);
    if (lobby != nullptr)
        lobby->stamp = NetNow();
    ResetPage(OnlinePage::ClientLobby);
    session->playerListBuilt = 0;
    session->tableBValid = 0;
    session->flags = (session->flags & ~kOnlineJoinAccepted) | kOnlineDescriptionPending;
    return 0;
}

void ClientWaitRecord(OnlineSession* session)
{
    if ((session->flags & kOnlineJoinFailed) != 0) {
        OnlineMenu_PostEvent(kOnlineStateClientWaitAccept, 0, 0);
        return;
    }
    session->inviteJoin = 0;
    OnlineLobbyObject* lobby = OnlineGetLobby();
    if (!OnlineIsOwnRecordPresent()) {
        if (lobby != nullptr && NetMsSince(lobby->stamp) > kOnlineDescriptionTimeoutMs) {
            session->flags = kOnlineJoinFailed;
            OnlineMenu_PostEvent(kOnlineStateClientWaitAccept, 0, 0);
            lobby->retryCounter = 0;
        }
        return;
    }
    OnlineMenu_PostEvent(kOnlineStateClientLobby, 0, 0);
    OnlineStatus_Set(0, 0);
    session->playerListBuilt = 0;
    if (session->transportContext != nullptr)
        NetClockSynchronise(session->transportContext);
}

void ClientBackToLobby(OnlineSession* session)
{
    ResetPage(OnlinePage::ClientLobby);
    OnlineMenu_PostEvent(kOnlineStateClientLobby, 0, 0);
    ClearRunFlags(session);
    session->tableBValid = 0;
    SetRefresh(1);
}

bool SlotBound(int slot)
{
    const OnlineStateBlock* block = Block();
    return block != nullptr && block->dataSlots[slot].bound != 0;
}

void AfterGameText(int slot)
{
    OnlineMenu_SetSlotText(slot, kFillForce, kEmptyTextEntry);
}

void ClearContextFlag(OnlineSession* session, uint32_t flag)
{
    if (session->transportContext != nullptr)
        session->transportContext->flags &= ~flag;
}

// The host's teardown of a game: with `told`, message kind 3 first and the message after.
void HostGameOver(OnlineSession* session, bool told)
{
    if (told)
        NetReplicatorSendSessionState(session->closingSent);
    OnlineClearAllReady();
    OnlineStopGameHost();
    OnlineMenu_ReleaseSlot(kSlotGameText);
    ClearContextFlag(session, kContextJoiningClosed);
    ResetPage(OnlinePage::HostLobby);
    session->playerListBuilt = 0;
    OnlineLobbyObject* lobby = OnlineGetLobby();
    if (lobby != nullptr) {
        lobby->sessionRunning = 0;
        OnlineLobby_EndGame(lobby);
    }
    SetRefresh(1);
    if (told)
        OnlineMenu_ShowMessage(kOnlineTextSessionEnded, 0, 0, 0, kOnlineTextCancel, kOnlineModeLobby,
                               kOnlineStateHostBackToLobby, 1);
}

void TransportLost(OnlineSession* session)
{
    SetRefresh(1);
    OnlineMenu_ResetButtons();
    uint32_t text = kOnlineTextTransportLost;
    if ((session->flags & kOnlineEndMessageB) != 0) {
        session->flags &= ~kOnlineEndMessageB;
        text = kOnlineTextRemoved;
    }
    OnlineMenu_ShowMessage(text, 0, 0, 0, kOnlineTextCancel, kOnlineModeLobby, kOnlineStateLeave, 0);
    session->flags |= kOnlineEndMessageA;
    OnlineMenu_PostEvent(kOnlineStateLeave, 0, 0);
    session->playerListBuilt = 0;
}

int32_t RunState(OnlineSession* session)
{
    switch (session->state) {
    case kOnlineStateJoinFailedBack:
        ClientJoinFailedBack(session, false);
        return 0;
    case kOnlineStateClientLeftGame:
        ClientJoinFailedBack(session, true);
        return 0;
    case kOnlineStateHostOpen:
        HostOpen(session);
        return 0;
    case kOnlineStateHostLobbyEntry:
        HostLobbyEntry(session);
        return 0;
    case kOnlineStateHostLobby:
        HostLobby();
        return 0;
    case kOnlineStateLeave:
    case kOnlineStateClientLeave:
        Leave(session);
        return 0;
    case kOnlineStateHostStart:
        HostStart(session);
        return 0;
    case kOnlineStateHostWaitReplication: {
        const NetReplicator* replicator = NetGetReplicator();
        if (replicator != nullptr && replicator->started)
            OnlineMenu_PostEvent(kOnlineStateHostGameBegins, 0, 0);
        return 0;
    }
    case kOnlineStateHostGameBegins:
        OnlineMenu_PostEvent(kOnlineStateHostInGame, kOnlineModeInGame, 1, kSlotPlayerList);
        AfterGameText(kSlotGameText);
        OnlineMenu_ResetButtons();
        return 0;
    case kOnlineStateHostBackToLobby:
        ResetPage(OnlinePage::HostLobby);
        OnlineMenu_PostEvent(kOnlineStateHostLobby, 0, 1, kOnlineSlotStatus);
        session->tableBValid = 0;
        ClearRunFlags(session);
        SetRefresh(1);
        return 0;
    case kOnlineStateClientJoin:
        ClientJoin(session);
        return 0;
    case kOnlineStateClientWaitAccept:
        return ClientWaitAccept(session);
    case kOnlineStateClientLobby:
        if (OnlineMenu_CurrentPage() == nullptr) {
            ResetPage(OnlinePage::ClientLobby);
            session->playerListBuilt = 0;
        }
        OnlinePlayerList_Update();
        return 0;
    case kOnlineStateClientGameAccepted:
        session->flags |= kOnlineSessionRuns;
        SetRefresh(0);
        OnlineMenu_PostEvent(kOnlineStateClientGameBegins, 0, 1, kOnlineSlotAll);
        return 0;
    case kOnlineStateClientGameBegins:
        OnlineMenu_PostEvent(kOnlineStateClientInGame, kOnlineModeInGame, 0);
        OnlineMenu_ResetButtons();
        return 0;
    case kOnlineStateClientBackToLobby:
        ClientBackToLobby(session);
        return 0;
    case kOnlineStateClientWaitRecord:
        ClientWaitRecord(session);
        return 0;
    case kOnlineStateHostAfterGame:
        if (!SlotBound(kSlotAfterGame)) {
            OnlineMenu_PostEvent(kOnlineStateHostBackToLobby, 0, 0);
            return 0;
        }
        OnlineHostPlayerTableStep();
        OnlineMenu_PostEvent(kOnlineStateGamePage, 0, 0);
        AfterGameText(kSlotAfterGame);
        ResetPage(OnlinePage::HostGame);
        return 0;
    case kOnlineStateClientAfterGame:
        if (SessionRunning()) {
            OnlineMenu_ResetButtons();
            return 0;
        }
        if (SlotBound(kSlotAfterGame)) {
            OnlineMenu_PostEvent(kOnlineStateGamePage, 0, 0);
            AfterGameText(kSlotAfterGame);
            ResetPage(OnlinePage::ClientGame);
            return 0;
        }
        OnlineMenu_PostEvent(kOnlineStateClientBackToLobby, 0, 0);
        ClientBackToLobby(session);
        return 0;
    case kOnlineStateGamePage:
        if (OnlineIsHost())
            OnlineHostPlayerTableStep();
        return 0;
    case kOnlineStateHostInGame: {
        OnlineHostPlayerTableStep();
        const OnlineStateBlock* block = Block();
        const bool keepAlone = block != nullptr && (block->optionFlags & kOptionNoRemoteCheck) != 0;
        if (!keepAlone && OnlineNoRemotePlayers())
            OnlineMenu_PostEvent(kOnlineStateEverybodyLeft, 0, 0);
        return kOnlineResultHostInGame;
    }
    case kOnlineStateClientInGame:
        return kOnlineResultClientInGame;
    case kOnlineStateTransportLost:
        TransportLost(session);
        return 0;
    case kOnlineStateHostEndsGame:
        NetReplicatorSendSessionState(session->closingSent);
        OnlineClearAllReady();
        OnlineStopGameHost();
        ClearContextFlag(session, kContextJoiningClosed);
        ResetPage(OnlinePage::HostLobby);
        session->playerListBuilt = 0;
        OnlineMenu_PostEvent(kOnlineStateHostAfterGame, kOnlineModeLobby, 1, kSlotGameText);
        return 0;
    case kOnlineStateHostEndedSession:
        SetRefresh(1);
        session->playerListBuilt = 0;
        OnlineClearAllReady();
        OnlineMenu_PostEvent(kOnlineStateClientAfterGame, kOnlineModeLobby, 1, kSlotGameText);
        if ((session->flags & kOnlineClosingAnnounced) != 0) {
            session->flags &= ~kOnlineClosingAnnounced;
            OnlineMenu_ShowMessage(kOnlineTextSessionEnded, 0, 0, 0, kOnlineTextErrorCancel, kOnlineModeLobby,
                                   kOnlineStateClientAfterGame, 1);
        }
        return 0;
    case kOnlineStateEverybodyLeft:
        HostGameOver(session, true);
        return 0;
    case kOnlineStateHostStartFailed:
        HostGameOver(session, false);
        ResetPage(OnlinePage::HostLobby);
        OnlineMenu_PostEvent(kOnlineStateHostLobby, 0, 1, kOnlineSlotStatus);
        session->tableBValid = 0;
        ClearRunFlags(session);
        return 0;
    default:
        return 0;
    }
}

} // namespace

int32_t OnlineSession_Update()
{
    OnlineSession* session = Session();
    OnlineStateBlock* block = Block();
    if (session == nullptr || block == nullptr)
        return 0;
    OnlineLobby_Poll();
    OnlineLobby_RefreshIfNeeded();
    OnlinePlayerStatus_Update();
    if (session->tableUpdateReceived != 0) {
        if (OnlineLobbyObject* lobby = OnlineGetLobby())
            OnlineLobby_RefreshCounts(lobby);
        const int own = session->transportContext != nullptr ? NetOwnIndex(session->transportContext) : 0;
        OnlineTableSync_Snapshot(own);
        OnlineTableSync_SendAnswer();
        session->tableUpdateReceived = 0;
        session->playerListBuilt = 0;
    }
    if ((session->flags & kOnlineHostEnded) != 0) {
        session->flags &= ~kOnlineHostEnded;
        OnlineMenu_PostEvent(kOnlineStateHostEndedSession, 0, 0);
    }
    if ((session->flags & kOnlineSessionLost) != 0 && session->state != kOnlineStateGamePage &&
        session->state != kOnlineStateClientAfterGame) {
        session->flags &= ~kOnlineSessionLost;
        OnlineMenu_PostEvent(kOnlineStateTransportLost, 0, 0);
    }
    return RunState(session);
}

bool OnlineStartGameHost()
{
    OnlineSession* session = Session();
    const OnlineStateBlock* block = Block();
    if (session == nullptr || block == nullptr || session->sessionTable == nullptr)
        return false;
    if (NetReplicatorStartHost(session->sessionTable, session->maximumPlayers, kOnlineHostSessionName,
                               block->relevanceCallback, block->callbackArgument, block->schemaCheck != 0) == 0)
        return false;
    if (OnlineLobby_SetRunning() != 0) {
        Callback(&OnlineStateBlock::OnlineStartCallback);
        return true;
    }
    if (OnlineLobbyObject* lobby = OnlineGetLobby())
        lobby->sessionRunning = 0;
    OnlineMenu_PostEvent(kOnlineStateHostStartFailed, kOnlineModeLobby, 0);
    return false;
}

bool OnlineStartGameClient()
{
    OnlineSession* session = Session();
    const OnlineStateBlock* block = Block();
    if (session == nullptr || block == nullptr || session->sessionTable == nullptr)
        return false;
    if (NetReplicatorStartClient(session->sessionTable, block->schemaCheck != 0) == 0)
        return false;
    if (OnlineLobby_SetRunning() == 0)
        if (OnlineLobbyObject* lobby = OnlineGetLobby())
            lobby->sessionRunning = 0;
    Callback(&OnlineStateBlock::OnlineStartCallback);
    OnlineMenu_PostEvent(kOnlineStateClientGameBegins, 0, 0);
    return true;
}

namespace {

// With an uploader the scores go up first: the run's end stops the lobby's game.
void EndLobbyGame()
{
    if (OnlineGetLeaderboardUploader() != nullptr)
        OnlineLeaderboards_StartRun();
    else
        OnlineLobby_ClearRunning();
}

} // namespace

void OnlineStopGameHost()
{
    OnlineSession* session = Session();
    if (OnlineLobbyObject* lobby = OnlineGetLobby())
        OnlineLobby_SetInSession(lobby, 0);
    NetReplicatorStop();
    if (session != nullptr && (session->flags & kOnlineSessionRuns) != 0) {
        Callback(&OnlineStateBlock::OnlineEndCallback);
        session->flags &= ~kOnlineSessionRuns;
    }
    SetRefresh(1);
    EndLobbyGame();
}

void OnlineStopGameClient()
{
    OnlineSession* session = Session();
    NetReplicatorStop();
    if (session != nullptr && (session->flags & kOnlineSessionRuns) != 0) {
        session->flags &= ~kOnlineSessionRuns;
        Callback(&OnlineStateBlock::OnlineEndCallback);
    }
    SetRefresh(1);
    const OnlineLobbyObject* lobby = OnlineGetLobby();
    if (lobby == nullptr)
        return;
    // A guest removed from the session has no game whose scores go up: it only stops.
    if (session != nullptr && (session->flags & kOnlineEndMessageB) != 0)
        OnlineLobby_ClearRunning();
    else if (lobby->sessionRunning != 0)
        EndLobbyGame();
}

void OnlineLobby_Leave()
{
    OnlineSession* session = Session();
    if (session == nullptr)
        return;
    if (session->sessionTable != nullptr) {
        const OnlineLobbyObject* lobby = OnlineGetLobby();
        if (lobby != nullptr && OnlinePlatformIdValid(lobby->lobbyId))
            if (OnlineMatchmakingInterface* matchmaking = SteamMatchmaking())
                matchmaking->LeaveLobby(lobby->lobbyId);
        DestroySessionTable(session);
    }
    session->tableAValid = 0;
    session->tableBValid = 0;
    if (const OnlineStateBlock* block = Block())
        session->maximumPlayers = block->maximumPlayerCount;
    session->hostPlatformId = 0;
    NetClockReset();
}

bool OnlineIsOwnRecordPresent()
{
    if (OnlineIsHost())
        return true;
    const OnlineSession* session = Session();
    if (session == nullptr || session->transportContext == nullptr)
        return false;
    const int own = NetOwnIndex(session->transportContext);
    for (const OnlineUserRecord& record : session->tableA)
        if (record.active != 0 && record.transportIndex == own)
            return true;
    return false;
}

bool OnlineNoRemotePlayers()
{
    const OnlineStateBlock* block = Block();
    const OnlineSession* session = Session();
    if (block != nullptr && (block->optionFlags & kOptionNoRemoteCheck) != 0)
        return false;
    if (session == nullptr)
        return true;
    for (const OnlineUserRecord& record : session->tableA)
        if (record.slotState == uint32_t(kOnlineSlotStateInSession) && record.transportIndex != kNetIndexHost)
            return false;
    return true;
}

void OnlinePlayerTables_Reset()
{
    if (OnlineStateBlock* block = Block()) {
        block->playerMasks[kOnlineMaskPresent] = 0;
        block->playerMasks[kOnlineMaskPresentChanged] = 0;
    }
    if (OnlineSession* session = Session()) {
        for (OnlineUserRecord& record : session->tableA)
            record = OnlineUserRecord{};
        session->tableAValid = 0;
        session->tableBValid = 0;
        session->peerCount = 0;
    }
    if (OnlineLobbyObject* lobby = OnlineGetLobby())
        OnlineTableSync_SetBuffer(&lobby->tableSync, kOnlineTableSyncBudget);
}

bool OnlineRegisterLocalUser(int localUser)
{
    OnlineSession* session = Session();
    OnlineLobbyObject* lobby = OnlineGetLobby();
    const OnlineLocalUser* user = LocalUser(localUser);
    if (session == nullptr || lobby == nullptr || session->sessionTable == nullptr)
        return false;
    NetSessionTable* table = session->sessionTable;
    if (user != nullptr && user->privateFlag != 0)
        table->flags |= kNetTablePriorityRequests;
    else
        table->flags &= ~kNetTablePriorityRequests;
    if (NetSessionRequestSlot(table) == 0)
        return false;
    OnlineLobby_RefreshCounts(lobby);
    return true;
}

bool OnlineRequestLocalSlot()
{
    OnlineSession* session = Session();
    if (session == nullptr || session->sessionTable == nullptr)
        return false;
    // Only local user 0 takes part on a machine; the primary one is asked first.
    const int order[2] = {session->primaryLocalUser, 0};
    for (const int index : order) {
        OnlineLocalUser* user = LocalUser(index);
        if (user == nullptr || user->asked != 0)
            continue;
        NetSessionTable* table = session->sessionTable;
        if (user->privateFlag != 0)
            table->flags |= kNetTablePriorityRequests;
        else
            table->flags &= ~kNetTablePriorityRequests;
        NetSessionRequestSlot(table);
        user->slotRecordIndex = uint8_t(table->lastOwnSlot);
        user->asked = 1;
        return true;
    }
    return false;
}

void OnlinePlayerList_Update()
{
    OnlineSession* session = Session();
    if (session == nullptr)
        return;
    const int peers = session->transportContext != nullptr ? NetPeerCount(session->transportContext) : 0;
    if (peers != g_rememberedPeers)
        session->playerListBuilt = 0;
    g_rememberedPeers = peers;
    const bool rebuild = session->playerListBuilt == 0;
    int count = 0;
    for (OnlineUserRecord& record : session->tableA) {
        if (record.active == 0)
            continue;
        if (rebuild) {
            WidenName(record);
            session->playerNames[count] = record.wideName;
        }
        ++count;
    }
    OnlineMenuPage* page = OnlineMenu_CurrentPage();
    if (rebuild) {
        if (OnlineIsHost())
            for (OnlineUserRecord& record : session->tableA)
                if (record.active != 0 && record.transportIndex == kNetIndexHost)
                    record.statusWord |= kStatusUnsent;
        if (page != nullptr)
            page->itemCount = count;
        session->playerListBuilt = 1;
        if (OnlineMenuState* menu = OnlineGetMenuState())
            menu->changed = 1;
    }
    if (page != nullptr && page->itemCount != 0)
        OnlineMenu_SetSlotWideList(kSlotPlayerList, rebuild ? kFillForce : kFillSet, page->itemCount,
                                   session->playerNames, page->selection, 0);
}

void OnlineLobby_Poll()
{
    OnlineLeaderboards_Step();
    if (OnlineLobbyObject* lobby = OnlineGetLobby())
        lobby->resultCode = OnlineLobby_Step(lobby);
}

void OnlineLobby_RefreshIfNeeded()
{
    OnlineLobbyObject* lobby = OnlineGetLobby();
    if (lobby == nullptr || lobby->needsUpdate == 0 || lobby->client != 0)
        return;
    OnlineLobby_BeginGame(lobby);
    lobby->needsUpdate = 0;
}

void OnlineTransport_Update()
{
    if (NetGetReplicator() != nullptr)
        NetReplicatorUpdate();
    OnlineSession* session = Session();
    const OnlineStateBlock* block = Block();
    if (session == nullptr || session->transportContext == nullptr)
        return;
    NetContext* context = session->transportContext;
    if ((context->flags & kNetLatencies) != 0) {
        for (int i = 0; i < session->peerCount && i < kOnlineUserRecords; ++i) {
            OnlineUserRecord& record = session->tableA[i];
            if (record.active == 0)
                continue;
            record.latency =
                record.transportIndex == kNetIndexHost ? 0 : uint32_t(NetPeerLatency(context, record.transportIndex));
        }
    }
    if (block == nullptr)
        return;
    if (block->broadcastFlagB != 0)
        context->flags |= kNetLatencies;
    else
        context->flags &= ~kNetLatencies;
    if (block->broadcastFlagA != 0)
        context->flags |= kNetTroubleNotice;
    else
        context->flags &= ~kNetTroubleNotice;
}

int OnlineTransport_Start(int, int reliable)
{
    return NetReplicatorCreate(OnlineHostReceive, OnlineClientReceive, 0, reliable != 0);
}

void OnlineSession_ClearFlags()
{
    if (OnlineSession* session = Session())
        session->flags &= kOnlineKeptSessionFlags;
}

bool OnlineLobby_RequestStart()
{
    const OnlineSession* session = Session();
    const OnlineLobbyObject* lobby = OnlineGetLobby();
    if (session == nullptr || lobby == nullptr || lobby->client != 0)
        return false;
    if (session->transportContext == nullptr || (session->transportContext->flags & kContextStartRefused) == 0)
        OnlineLobbyPage_Start(nullptr);
    return true;
}

void OnlineLobby_RejectedNotice()
{
    OnlineSession* session = Session();
    if (session == nullptr)
        return;
    OnlineMenu_ShowMessage(kOnlineTextJoinRejected, 0, 0, 0, kOnlineTextCancel, kOnlineModeLobby, kOnlineStateLeave,
                           0);
    session->flags |= kOnlineEndMessageB;
    OnlineMenu_ResetButtons();
    OnlineMenu_PostEvent(kOnlineStateClientLeave, kOnlineModeLobby, 0);
}

void OnlineLobbyPage_Start(OnlineMenuPage*)
{
    if (SessionRunning())
        return;
    OnlineMenu_ResetButtons();
    OnlineMenu_PostEvent(kOnlineStateHostStart, 0, 0);
}

void OnlineLobbyPage_Leave(OnlineMenuPage*)
{
    if (SessionRunning())
        return;
    OnlineMenu_ResetButtons();
    OnlineMenu_PostEvent(kOnlineStateLeave, 0, 0);
}

void OnlineLobbyPage_ClientLeave(OnlineMenuPage*)
{
    OnlineMenu_ResetButtons();
    OnlineMenu_PostEvent(kOnlineStateClientLeave, kOnlineModeLobby, 0);
}

void OnlineGamePage_HostBack(OnlineMenuPage*)
{
    OnlineMenu_PostEvent(kOnlineStateHostBackToLobby, 0, 1, kSlotAfterGame);
    OnlineMenu_ResetButtons();
}

void OnlineGamePage_ClientBack(OnlineMenuPage*)
{
    OnlineMenu_PostEvent(kOnlineStateClientBackToLobby, 0, 1, kSlotAfterGame);
    OnlineMenu_ResetButtons();
}

bool OnlinePlatformIdValid(uint64_t id)
{
    const uint32_t account = uint32_t(id);
    const uint32_t instance = uint32_t(id >> 32) & 0xFFFFF;
    const uint32_t type = uint32_t(id >> 52) & 0xF;
    const uint32_t universe = uint32_t(id >> 56);
    if (type < kAccountIndividual || type > kAccountLastType || universe < 1 || universe > kLastUniverse)
        return false;
    switch (type) {
    case kAccountIndividual:
        return account != 0 && instance <= kMostDesktopInstance;
    case kAccountChat:
        return account != 0 && instance == 0;
    case kAccountGameServer:
        return account != 0;
    default:
        return true;
    }
}
