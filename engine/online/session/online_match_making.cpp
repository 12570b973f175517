#include "engine/online/session/online_match_making.h"

#include <cstdio>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/replication/net_replicator.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/session/online_page_actions.h"
#include "engine/online/session/online_session_machine.h"
#include "engine/online/state/online_state.h"
#include "engine/online/transport/net_transport.h"

namespace {

constexpr OnlineMatchType kMatchTypes[kOnlineMatchTypesAll] = {
    {0x649ec269, 118, 18},
    {0x4ef3232f, 57, 9},
    {0x09135cc2, 42, 10},
    {0x10c18268, 63, 1},
};

constexpr uint32_t kTextMatchJoinError = 0x86bc7d51;
constexpr uint32_t kTextMatchJoinAccept = 0xe79b3733;
constexpr uint32_t kTextBack = 0x3bcf84dd;
constexpr uint32_t kTextSearching = 0x98fb2d54;
constexpr uint32_t kTextJoining = 0x3f0e996a;
constexpr uint32_t kTextNoMatches = 0x8f3e463f;
constexpr uint32_t kTextNoLocalUser = 0x9b902b35;
constexpr uint32_t kTextInviteFailed = 0xa8cb10f7;
constexpr uint32_t kTextInviteRetry = 0xa6c8f167;
constexpr uint32_t kTextInviteJoining = 0x2588d4d8;
constexpr uint32_t kTextPlayers = 0x3061cc88;
constexpr uint32_t kTextGameType = 0x3d22ea51;
constexpr uint32_t kTextSettingSix = 0x39e3f7e6;
constexpr int kSettingMaximumPlayers = 4;
constexpr int kSettingSix = 6;
constexpr int kLineSize = 128;
constexpr int32_t kLobbyWaiting = 0;
constexpr int32_t kLobbyDone = 2;

const OnlineMatchType* g_types = kMatchTypes + 1;
int g_typeCount = kOnlineMatchTypesAll - 1;
uint16_t g_wideNames[kOnlineLobbyResults][kOnlineMatchWideNameLength];
const uint16_t* g_wideNamePointers[kOnlineLobbyResults];

OnlineMenuPage* Page(OnlinePage page)
{
    return OnlineMenu_Page(page);
}

int32_t MenuSelection()
{
    const OnlineMenuState* menu = OnlineGetMenuState();
    return menu != nullptr ? menu->selection : 0;
}

void SetMenuSelection(int32_t selection)
{
    if (OnlineMenuState* menu = OnlineGetMenuState())
        menu->selection = selection;
}

void SetSearchRunning(int32_t value)
{
    if (OnlineStateBlock* block = OnlineGetStateBlock())
        block->searchRunning = value;
}

int32_t LobbyCode()
{
    const OnlineLobbyObject* lobby = OnlineGetLobby();
    return lobby != nullptr ? lobby->resultCode : -1;
}

void ForgetPage()
{
    OnlineMenu_ResetButtons();
}

bool StartWay(OnlineSession* session, int32_t state, int32_t mode)
{
    if (session->localUserCount == 0)
        return false;
    OnlineMenu_PostEvent(state, mode, 1, kOnlineSlotMatchTypes);
    OnlineMenu_ResetButtons();
    return true;
}

OnlineSession* MatchMenuSession()
{
    if (OnlineMenuState* menu = OnlineGetMenuState())
        menu->actionController = 0;
    OnlineSession* session = OnlineGetSession();
    return session != nullptr && session->mode == kOnlineModeMatchMenu ? session : nullptr;
}

void WideFromText(uint16_t* out, int size, const char* text)
{
    int i = 0;
    for (; i < size - 1 && text[i] != '\0'; ++i)
        out[i] = uint8_t(text[i]);
    out[i] = 0;
}

void ResetCustomSelections()
{
    Page(OnlinePage::CustomSearchResults)->selection = 0;
    Page(OnlinePage::CustomSearchEmpty)->selection = 0;
}

bool CreateSearch()
{
    OnlineLobbySearch* search = new OnlineLobbySearch();
    OnlineLobbySearch_Init(search);
    OnlineSetLobbySearch(search);
    return true;
}

// The start of a custom (42) or quick (57) match.
void StartSearchState(OnlineSession* session, bool quick)
{
    OnlineSession_ResetJoin();
    if (const OnlineStateBlock* block = OnlineGetStateBlock())
        session->maximumPlayers = block->maximumPlayerCount;
    OnlineMenu_ResetButtons();
    session->primaryLocalUser = 0;
    session->searchKind = quick ? 0 : 1;
    session->quickMatchPlayersInUse = quick ? session->quickMatchPlayersAsked : 0;
    session->matchListFilled = 0;
    ResetCustomSelections();
    if (OnlineGetLobbySearch() != nullptr)
        return;
    if (session->localUserCount > 0) {
        const bool made = CreateSearch();
        if (quick || made)
            OnlineMenu_PostEvent(quick ? 58 : 54, 0, 0);
        return;
    }
    session->matchListFilled = 0;
    OnlineMenu_ResetButtons();
    if (quick) {
        OnlineMenu_ShowMessage(kTextNoLocalUser, 0, 0, 0, kOnlineTextErrorCancel, kOnlineModeMatchMenu, 31, 1);
        return;
    }
    OnlineMatch_ReleaseObjects();
    OnlineMenu_ShowMessage(kOnlineTextSearchError, 0, 0, 0, kOnlineTextCancel, kOnlineModeMatchMenu, 31, 1);
}

void RequestSearch(bool again)
{
    OnlineLobbySearch* search = OnlineGetLobbySearch();
    const int started = search != nullptr ? OnlineLobbySearch_Request(search) : -1;
    if (started == 1)
        OnlineMenu_PostEvent(51, 0, 0);
    else if (again && started == 0)
        OnlineMatchPage_Back(nullptr);
    else
        OnlineMessage_SearchError(started, kOnlineModeMatchMenu, 31);
}

void PollSearch(OnlineSession* session)
{
    session->hostPlatformId = 0;
    OnlineLobbySearch* search = OnlineGetLobbySearch();
    const int32_t poll = search != nullptr ? OnlineLobbySearch_Poll(search) : 0;
    OnlineMenu_ResetButtons();
    // An answer may already be in by the frame after the request (the directory is near): it
    // is read in 52 as a running search would be, not taken for an error.
    if (poll == 1 || poll == kOnlineSearchCustomRead || poll == kOnlineSearchQuickRead) {
        OnlineMenu_PostEvent(52, 0, 0);
        OnlineStatus_Set(20, kTextSearching);
    } else {
        OnlineMessage_SearchError(poll, kOnlineModeMatchMenu, 31);
    }
}

int32_t Searching(OnlineSession* session)
{
    OnlineMenu_SetPage(Page(OnlinePage::Searching));
    OnlineLobbySearch* search = OnlineGetLobbySearch();
    const int32_t poll = search != nullptr ? OnlineLobbySearch_Poll(search) : 0;
    if (poll == 1)
        return 1;
    if (poll == kOnlineSearchCustomRead) {
        OnlineMenu_PostEvent(53, 0, 0);
    } else if (poll == kOnlineSearchQuickRead) {
        session->matchListFilled = 1;
        OnlineMenu_ResetButtons();
        if (OnlineStateBlock* block = OnlineGetStateBlock())
            block->matchCount = int32_t(search->resultCount);
        if (search->resultCount > 0)
            OnlineJoinGameFromIndex(0);
        else
            OnlineMenu_PostEvent(53, 0, 0);
    } else {
        OnlineMessage_SearchError(poll, kOnlineModeMatchMenu, 31);
    }
    return 1;
}

int32_t ListPage(OnlineSession* session)
{
    OnlineMenu_PostEvent(55, 0, 0);
    const OnlineLobbySearch* search = OnlineGetLobbySearch();
    const bool results = search != nullptr && search->resultCount > 0;
    OnlinePage page;
    if (session->searchKind == 1)
        page = results ? OnlinePage::CustomSearchResults : OnlinePage::CustomSearchEmpty;
    else
        page = session->quickMatchPlayersAsked != 0 ? OnlinePage::QuickMatchCount : OnlinePage::QuickMatchAny;
    OnlineMenu_SetPage(Page(page));
    OnlineMatchList_Fill();
    return 1;
}

void CreateLobby(OnlineSession* session)
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    OnlineLobbyObject* lobby = OnlineGetLobby();
    if (block == nullptr || lobby == nullptr)
        return;
    int32_t privateSlots = block->OnlineSessionSettings[kOnlinePrivateSlotSetting];
    int32_t maximum = block->OnlineSessionSettings[kSettingMaximumPlayers];
    if (maximum <= 0)
        maximum = block->maximumPlayerCount;
    if (maximum <= 0)
        maximum = 1;
    if (privateSlots > maximum)
        privateSlots = maximum;
    if (privateSlots < 0)
        privateSlots = 0;
    session->privateSlots = privateSlots;
    session->maximumPlayers = maximum;
    session->publicSlots = maximum - privateSlots;
    lobby->privateFree = privateSlots;
    lobby->publicFree = session->publicSlots;
    lobby->privateUsed = 0;
    lobby->publicUsed = 0;
    session->gameParameter = block->gameParameter;
    const int code = OnlineLobby_Create(lobby);
    if (code != 0) {
        OnlineMessage_LobbyError(code, 0, kOnlineStateMatchLeave);
        return;
    }
    OnlineMenu_PostEvent(65, 0, 0);
    OnlineMenu_SetPage(Page(OnlinePage::Creating));
    OnlineStatus_Set(250, kTextJoining);
}

bool NewLobby(OnlineSession* session)
{
    OnlineLobbyObject* lobby = new OnlineLobbyObject();
    OnlineLobby_Init(lobby, session->maximumPlayers);
    OnlineSetLobby(lobby);
    return true;
}

void InviteJoin(OnlineSession* session)
{
    if (OnlineOverlayActive != 0)
        return;
    if (!OnlineEnsureReplication()) {
        OnlineMenu_ShowMessage(kTextInviteFailed, kTextInviteRetry, kOnlineModeMatchMenu, 11, kOnlineTextErrorCancel,
                               kOnlineModeMatchMenu, 32, 1);
        SetSearchRunning(0);
        return;
    }
    if ((session->flags & kOnlineSessionRuns) != 0) {
        NetReplicatorSendSessionState(session->closingSent);
        session->flags &= ~kOnlineSessionRuns;
        const OnlineStateBlock* block = OnlineGetStateBlock();
        if (block != nullptr && block->OnlineEndCallback != nullptr)
            block->OnlineEndCallback(block->callbackArgument);
    }
    OnlineStopGameHost();
    OnlineLobby_Leave();
    session->searchKind = 1;
    session->primaryLocalUser = 0;
    if (OnlineLobbyObject* lobby = OnlineGetLobby()) {
        OnlineLobby_RequestLeave(lobby);
        OnlineMenu_PostEvent(218, 0, 0);
    } else {
        OnlineMenu_PostEvent(219, 0, 0);
    }
}

void InviteSearch(OnlineSession* session)
{
    OnlinePlayerTables_Reset();
    session->inviteJoin = 1;
    if (OnlineGetLobbySearch() == nullptr)
        CreateSearch();
    OnlineLobbySearch* search = OnlineGetLobbySearch();
    SetMenuSelection(0);
    session->matchListFilled = 1;
    OnlineMenu_ResetButtons();
    search->results[0] = OnlineLobbyResult{};
    search->results[0].lobbyId = session->invitedLobbyId;
    search->resultCount = 1;
    if (OnlineStateBlock* block = OnlineGetStateBlock())
        block->matchCount = 1;
    session->localUser.privateFlag = 1;
    session->searchKind = 1;
    OnlineJoinGameFromIndex(0);
    OnlineStatus_Set(250, kTextInviteJoining);
}

} // namespace

bool OnlineStartQuickMatch(int, int players)
{
    OnlineSession* session = MatchMenuSession();
    if (session == nullptr)
        return false;
    session->quickMatchPlayersInUse = 0;
    session->quickMatchPlayersAsked =
        players < 0 ? 0 : (players > kOnlineQuickMatchMostPlayers ? kOnlineQuickMatchMostPlayers : players);
    return StartWay(session, 57, 9);
}

bool OnlineStartCustomMatch()
{
    OnlineSession* session = MatchMenuSession();
    if (session == nullptr)
        return false;
    session->quickMatchPlayersInUse = 0;
    session->quickMatchPlayersAsked = 0;
    return StartWay(session, 42, 10);
}

bool OnlineStartCreateMatch()
{
    OnlineSession* session = MatchMenuSession();
    if (session == nullptr)
        return false;
    return StartWay(session, 63, 1);
}

void OnlineJoinGameFromIndex(int index)
{
    OnlineMenu_SetPage(Page(OnlinePage::Joining));
    OnlineMenu_PostEvent(43, 0, 2, kOnlineMatchListSlot, kOnlineMatchLinesSlot);
    OnlineStatus_Set(0, kTextJoining);
    OnlineStateBlock* block = OnlineGetStateBlock();
    const OnlineLobbySearch* search = OnlineGetLobbySearch();
    if (block == nullptr || index < 0 || index >= block->matchCount || search == nullptr ||
        index >= int(search->resultCount) || index >= kOnlineLobbyResults)
        return;
    for (int i = 0; i < kOnlineSessionSettingCount; ++i)
        block->OnlineSessionSettings[i] = search->results[index].attributes[i];
    SetMenuSelection(index);
    OnlineMenu_PostEvent(43, 0, 2, kOnlineMatchListSlot, kOnlineMatchLinesSlot);
    OnlineStatus_Set(500, kTextJoining);
}

int32_t OnlineMatchMenu_Update()
{
    OnlineSession* session = OnlineGetSession();
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (session == nullptr || block == nullptr)
        return 0;
    switch (session->state) {
    case 11:
        OnlineMenu_PostEvent(29, 0, 0);
        return 0;
    case 21:
        OnlineMenu_ShowMessage(kOnlineTextNotConnected, 0, 0, 0, kOnlineTextCancel, kOnlineModeMatchMenu,
                               kOnlineStateMatchMenuStop, 1);
        block->searchRunning = 0;
        return 0;
    case 29:
        if (OnlineMenuState* menu = OnlineGetMenuState())
            menu->matchTypeMenu = 1;
        block->searchRunning = 0;
        block->refresh = 1;
        if (OnlineOverlayActive != 0)
            return 0;
        if (OnlineEnsureReplication() && OnlineGetPlatformStatus() == kOnlinePlatformOnline) {
            OnlineLocalUser_RequestRefresh();
            OnlineMatchTypes_Setup();
            OnlineMenu_SetPage(Page(OnlinePage::MatchType));
            OnlineMenu_PostEvent(30, 0, 0);
        } else {
            OnlineMenu_PostEvent(21, 0, 0);
            block->searchRunning = 0;
        }
        return 0;
    case 30:
        block->searchRunning = 1;
        OnlineMatchTypes_Show();
        return 0;
    case 31:
        block->searchRunning = 0;
        OnlineMatchTypes_Setup();
        OnlineStatus_Set(0, 0);
        OnlineMenu_ReleaseMatchSlots();
        OnlineMatch_ReleaseObjects();
        OnlineLobby_Leave();
        OnlineMenu_SetPage(Page(OnlinePage::MatchType));
        OnlineMenu_PostEvent(30, 0, 0);
        return 0;
    case kOnlineStateMatchMenuStop:
        OnlineLobby_Leave();
        OnlineMatch_ReleaseObjects();
        OnlineMatchTypePage_Back(nullptr);
        return kOnlineUpdateStopMenus;
    default:
        return 0;
    }
}

int32_t OnlineMatchMaking_Update()
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr)
        return 0;
    OnlineLobby_Poll();
    switch (session->state) {
    case 42:
        StartSearchState(session, false);
        return 0;
    case 57:
        StartSearchState(session, true);
        return 0;
    case 43: {
        const bool made = NewLobby(session);
        OnlineMenu_ResetButtons();
        OnlineMenu_PostEvent(made && OnlineGetLobby() != nullptr ? 45 : 50, 0, 0);
        return 0;
    }
    case 45: {
        OnlineLobbyObject* lobby = OnlineGetLobby();
        const OnlineLobbySearch* search = OnlineGetLobbySearch();
        const int32_t selection = MenuSelection();
        bool asked = false;
        if (lobby != nullptr && search != nullptr && selection >= 0 && selection < int32_t(search->resultCount) &&
            selection < kOnlineLobbyResults) {
            OnlineLobby_Join(lobby, search->results[selection].lobbyId);
            asked = lobby->requestState == kOnlineLobbyRequested;
        }
        OnlineMenu_PostEvent(asked ? 46 : 50, 0, 0);
        return 0;
    }
    case 46: {
        const int32_t code = LobbyCode();
        if (code == kLobbyWaiting)
            return 1;
        if (code == kLobbyDone)
            OnlineMenu_PostEvent(49, 0, 0);
        else
            OnlineMenu_ShowMessage(kTextMatchJoinError, kTextMatchJoinAccept, 0, kOnlineStateMatchLeave, 0, 0, 0, 1);
        return 1;
    }
    case 49:
        session->flags &= ~(kOnlineHostEnded | kOnlineSessionLost);
        OnlineMenu_PostEvent(kOnlineStateClientJoin, kOnlineModeLobby, 0);
        return 0;
    case 50:
        session->matchListFilled = 0;
        OnlineMenu_ResetButtons();
        OnlineStatus_Set(0, kTextBack);
        OnlineMatch_ReleaseObjects();
        OnlineMenu_PostEvent(31, kOnlineModeMatchMenu, 1, kOnlineSlotAll);
        return 0;
    case 51:
        PollSearch(session);
        return 0;
    case 52:
        return Searching(session);
    case 53:
        return ListPage(session);
    case 54:
    case 58:
        OnlineMenu_PostEvent(59, 0, 0);
        RequestSearch(false);
        return 0;
    case 59:
        RequestSearch(false);
        return 0;
    case 55:
        OnlineMatchList_Fill();
        return 0;
    case 56:
        OnlineMenu_ResetButtons();
        session->matchListFilled = 0;
        ResetCustomSelections();
        RequestSearch(true);
        return 0;
    case 63:
        OnlineMenu_ResetButtons();
        OnlineSession_ClearFlags();
        OnlineSession_ResetJoin();
        if (OnlineGetLobby() == nullptr && !NewLobby(session)) {
            OnlineMenu_PostEvent(50, 0, 0);
            return 0;
        }
        OnlineMenu_PostEvent(64, 0, 0);
        return 0;
    case 64:
        CreateLobby(session);
        return 0;
    case 65: {
        const int32_t code = LobbyCode();
        if (code == kLobbyWaiting)
            return 1;
        if (code == kLobbyDone)
            OnlineMenu_PostEvent(66, 0, 0);
        else
            OnlineMessage_LobbyError(code, 0, kOnlineStateMatchLeave);
        return 1;
    }
    case 66:
        OnlineMenu_PostEvent(kOnlineStateHostOpen, kOnlineModeLobby, 0);
        return 0;
    case kOnlineStateMatchLeave:
        if (OnlineLobbyObject* lobby = OnlineGetLobby()) {
            OnlineLobby_RequestLeave(lobby);
            OnlineStatus_Set(0, kTextBack);
            lobby->stamp = NetNow();
            OnlineMenu_PostEvent(68, 0, 0);
        } else {
            OnlineMenu_PostEvent(50, 0, 0);
        }
        return 0;
    case 68:
        if (LobbyCode() != kLobbyWaiting) {
            OnlineMatch_ReleaseObjects();
            OnlineMenu_PostEvent(50, 0, 0);
        }
        return 1;
    case 217:
        InviteJoin(session);
        return 0;
    case 218:
        if (LobbyCode() != kLobbyWaiting) {
            OnlineMenu_PostEvent(219, 0, 0);
            session->matchListFilled = 0;
            OnlineMenu_ResetButtons();
            OnlineMatch_ReleaseObjects();
        }
        return 1;
    case 219:
        InviteSearch(session);
        return 0;
    default:
        return 0;
    }
}

void OnlineMatchTypes_Setup()
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    const bool extra = block != nullptr && block->extraMatchType != 0;
    g_types = extra ? kMatchTypes : kMatchTypes + 1;
    g_typeCount = extra ? kOnlineMatchTypesAll : kOnlineMatchTypesAll - 1;
    // The page's navigation stays within its item count: without it no type past the first
    // could be reached.
    if (OnlineMenuPage* page = Page(OnlinePage::MatchType))
        page->itemCount = g_typeCount;
}

const OnlineMatchType* OnlineMatchTypes(int* count)
{
    if (count != nullptr)
        *count = g_typeCount;
    return g_types;
}

void OnlineMatchTypes_Show()
{
    static uint32_t ids[kOnlineMatchTypesAll];
    for (int i = 0; i < g_typeCount; ++i)
        ids[i] = g_types[i].textId;
    OnlineMenu_SetSlotList(kOnlineSlotMatchTypes, kOnlineFillSet, g_typeCount, ids, MenuSelection(), 0);
}

void OnlineMatchList_Fill()
{
    OnlineSession* session = OnlineGetSession();
    OnlineStateBlock* block = OnlineGetStateBlock();
    OnlineLobbySearch* search = OnlineGetLobbySearch();
    OnlineMenuPage* page = OnlineMenu_CurrentPage();
    if (session == nullptr || block == nullptr || search == nullptr)
        return;
    const int count = int(search->resultCount) < kOnlineLobbyResults ? int(search->resultCount) : kOnlineLobbyResults;
    int fill = kOnlineFillSet;
    const bool fresh = session->matchListFilled == 0;
    if (fresh) {
        if (page != nullptr)
            page->itemCount = count;
        block->matchCount = count;
        for (int i = 0; i < count; ++i) {
            const OnlineLobbyResult& result = search->results[i];
            OnlineMatchEntry& entry = search->matchEntries[i];
            entry.status = kOnlineMatchFilled;
            entry.players = uint32_t(result.players);
            entry.maximumPlayers = uint32_t(result.maximumPlayers);
            std::snprintf(entry.name, sizeof entry.name, "%s", result.name);
            entry.nameValid = 1;
            block->matchEntries[i] = &entry;
            WideFromText(g_wideNames[i], kOnlineMatchWideNameLength, result.name);
            g_wideNamePointers[i] = g_wideNames[i];
        }
        session->matchListFilled = 1;
        fill = kOnlineFillForce;
    }
    const int items = page != nullptr ? page->itemCount : count;
    if (items > 0) {
        if (fresh) {
            OnlineStatus_Set(0, 0);
            OnlineStatus_Update();
        }
        OnlineMatchList_FormatLine(MenuSelection());
        OnlineMenu_SetSlotWideList(kOnlineMatchListSlot, fill, items, g_wideNamePointers, MenuSelection(), 0);
    } else {
        OnlineStatus_Set(0, kTextNoMatches);
        OnlineStatus_Update();
    }
}

const uint16_t* OnlineMatchList_WideName(int index)
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    if (block == nullptr || index < 0 || index >= block->matchCount || index >= kOnlineLobbyResults)
        return nullptr;
    return g_wideNames[index];
}

int OnlineFormatWideCount(uint16_t* out, int size, const uint16_t* text, int32_t first, int32_t second,
                          bool withSecond, int width)
{
    if (out == nullptr || size <= 0)
        return 0;
    int n = 0;
    const auto put = [&](uint16_t c) {
        if (n < size - 1)
            out[n++] = c;
    };
    for (int i = 0; text != nullptr && text[i] != 0; ++i)
        put(text[i]);
    char digits[32];
    std::snprintf(digits, sizeof digits, " %*d", width, int(first));
    for (int i = 0; digits[i] != '\0'; ++i)
        put(uint8_t(digits[i]));
    if (withSecond) {
        std::snprintf(digits, sizeof digits, " / %*d", width, int(second));
        for (int i = 0; digits[i] != '\0'; ++i)
            put(uint8_t(digits[i]));
    }
    out[n] = 0;
    return n;
}

void OnlineMatchList_FormatLine(int index)
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    const OnlineLobbySearch* search = OnlineGetLobbySearch();
    if (block == nullptr || search == nullptr || index < 0 || index >= kOnlineLobbyResults)
        return;
    block->textPoolUsed = 0;
    block->textCount = 0;
    const OnlineMatchEntry& entry = search->matchEntries[index];
    uint16_t line[kLineSize];
    OnlineFormatWideCount(line, kLineSize, OnlineMenuText_Get(kTextPlayers), int32_t(entry.players),
                          int32_t(entry.maximumPlayers), true, 2);
    OnlineTextPool_Add(line);
    if (entry.status == kOnlineMatchFilled) {
        const OnlineLobbyResult& result = search->results[index];
        OnlineFormatWideCount(line, kLineSize, OnlineMenuText_Get(kTextGameType),
                              result.attributes[kOnlineGameTypeSetting], 0, false, 0);
        OnlineTextPool_Add(line);
        OnlineFormatWideCount(line, kLineSize, OnlineMenuText_Get(kTextSettingSix), result.attributes[kSettingSix], 0,
                              false, 0);
        OnlineTextPool_Add(line);
    }
    OnlineMenu_SetSlotWideList(kOnlineMatchLinesSlot, kOnlineFillSet, block->textCount, block->texts, -1, 0);
}

void OnlineMatch_ReleaseObjects()
{
    OnlineSession* session = OnlineGetSession();
    if (session != nullptr)
        session->inviteJoin = 0;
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
    if (session != nullptr)
        session->searchKind = 1;
}

void OnlineMatchTypePage_Select(OnlineMenuPage*)
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr)
        return;
    session->quickMatchPlayersAsked = 0;
    const int32_t selection = MenuSelection();
    if (selection >= 0 && selection < g_typeCount)
        OnlineMenu_PostEvent(g_types[selection].state, g_types[selection].mode, 1, kOnlineSlotMatchTypes);
    OnlineMenu_ResetButtons();
}

void OnlineMatchTypePage_Back(OnlineMenuPage*)
{
    OnlineStopSearch();
    OnlineMenu_UpdateTexts();
    ForgetPage();
}

void OnlineMatchListPage_Join(OnlineMenuPage*)
{
    OnlineJoinGameFromIndex(MenuSelection());
}

void OnlineMatchPage_Back(OnlineMenuPage*)
{
    OnlineMenu_PostEvent(50, 0, 2, kOnlineMatchListSlot, kOnlineMatchLinesSlot);
    OnlineStatus_Set(0, 0);
    ForgetPage();
}

void OnlineMatchPage_Refresh(OnlineMenuPage*)
{
    OnlineSession* session = OnlineGetSession();
    if (session != nullptr && session->quickMatchPlayersAsked != 0)
        session->quickMatchPlayersInUse = session->quickMatchPlayersAsked;
    OnlineMenu_PostEvent(56, 0, 2, kOnlineMatchListSlot, kOnlineMatchLinesSlot);
    OnlineStatus_Set(0, 0);
}

void OnlineMatchPage_Create(OnlineMenuPage*)
{
    OnlineMenu_PostEvent(63, kOnlineModeMatchMaking, 0);
    OnlineStatus_Set(0, 0);
    ForgetPage();
}

void OnlineSearchPage_Cancel(OnlineMenuPage* page)
{
    if (OnlineLobbySearch* search = OnlineGetLobbySearch())
        if (search->status == kOnlineSearchWaiting)
            search->status = 0;
    OnlineMatchPage_Back(page);
}

void OnlineCreatePage_Cancel(OnlineMenuPage*)
{
    OnlineMenu_PostEvent(kOnlineStateMatchLeave, kOnlineModeMatchMaking, 0);
    ForgetPage();
}

void OnlineInviteButton(OnlineMenuPage*)
{
    OnlineShowInviteOverlay();
}
