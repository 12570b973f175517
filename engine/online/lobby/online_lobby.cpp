#include "engine/online/lobby/online_lobby.h"

#include <cstdio>
#include <cstring>

#include "engine/online/leaderboards/online_leaderboards.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/base/timers.h"
#include "platform/online/directory_protocol.h"

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;
constexpr int kHoursScale = 100;
constexpr int kSearchKindCustom = 1;

OnlineLobbyObject* g_lobby = nullptr;
OnlineLobbySearch* g_search = nullptr;

int LobbyClientFlag()
{
    return g_lobby != nullptr ? int(g_lobby->client != 0) : -1;
}

void GameCreatedIgnored(OnlineLobbyObject*, OnlineLobbyGameCreatedData*) {}

void SetData(uint64_t lobbyId, const char* key, const char* value)
{
    // The results are ignored: the next publishing writes every value again.
    if (OnlineMatchmakingInterface* matchmaking = SteamMatchmaking())
        matchmaking->SetLobbyData(lobbyId, key, value);
}

void SetNumber(uint64_t lobbyId, const char* key, int32_t value)
{
    char text[kOnlineLobbyTextSize];
    std::snprintf(text, sizeof text, "%d", value);
    SetData(lobbyId, key, text);
}

void AttributeKey(int n, char* key, size_t size)
{
    std::snprintf(key, size, "Attr%d", n);
}

const char* ReadData(uint64_t lobbyId, const char* key)
{
    OnlineMatchmakingInterface* matchmaking = SteamMatchmaking();
    const char* value = matchmaking != nullptr ? matchmaking->LobbyData(lobbyId, key) : nullptr;
    return value != nullptr ? value : "";
}

int32_t SettingFlag(int setting, int word)
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    return block != nullptr ? block->settingDescriptors[setting][word] : 0;
}

void ClearScoreMarks()
{
    OnlineLeaderboards_ClearMarks();
}

} // namespace

OnlineLobbyObject* OnlineGetLobby()
{
    return g_lobby;
}

void OnlineSetLobby(OnlineLobbyObject* lobby)
{
    g_lobby = lobby;
    OnlineLayerSources sources = OnlineSetLayerSources(OnlineLayerSources{});
    sources.lobbyClientFlag = LobbyClientFlag;
    OnlineSetLayerSources(sources);
}

void OnlineLobbyObject_BaseInit(OnlineLobbyObject* object, int)
{
    object->needsUpdate = 1;
    object->dataChanged = 1;
    object->client = 0;
    object->sessionRunning = 0;
    object->resultCode = -1;
    object->retryCounter = 0;
    object->stamp = bGetTicks();
}

void OnlineLobbyObject_BaseRelease(OnlineLobbyObject*)
{
    OnlineTableSync_SetBuffer(nullptr, 0);
}

void OnlineLobby_Init(OnlineLobbyObject* object, int maximumPlayers)
{
    OnlineLobbyObject_BaseInit(object, maximumPlayers);
    object->lobbyId = 0;
    object->created.Cancel();
    object->entered.Cancel();
    object->gameCreated.Register(object, GameCreatedIgnored);
    OnlineTableSync_SetBuffer(&object->tableSync, kOnlineTableSyncBudget);
    if (OnlineSession* session = OnlineGetSession()) {
        session->tableUpdateReceived = 0;
        object->privateFree = session->privateSlots;
        object->publicFree = session->publicSlots;
    }
}

void OnlineLobby_Release(OnlineLobbyObject* object)
{
    OnlineLobby_Reset(object);
    if (OnlineSession* session = OnlineGetSession())
        session->tableUpdateReceived = 0;
    object->gameCreated.Unregister();
    object->created.Cancel();
    object->entered.Cancel();
    OnlineLobbyObject_BaseRelease(object);
}

int OnlineLobby_Create(OnlineLobbyObject* object)
{
    OnlineSession* session = OnlineGetSession();
    object->gameTypeCopy = OnlineGetSessionSetting(kOnlineGameTypeSetting);
    object->publicUsed = object->publicFree = object->privateUsed = object->privateFree = 0;
    if (session != nullptr) {
        object->privateFree = session->privateSlots;
        object->publicFree = session->publicSlots;
    }
    if (OnlineLobby_RefreshCounts(object) == 1)
        return 1;
    ClearScoreMarks();
    object->requestDone = 0;
    OnlineMatchmakingInterface* matchmaking = SteamMatchmaking();
    const uint64_t handle = matchmaking != nullptr ? matchmaking->CreateLobby(kOnlineLobbyPublic, session->maximumPlayers)
                                                   : 0;
    object->created.Set(handle, object, OnlineLobby_OnCreated);
    // A request the platform never took has no answer coming: the step sees it fail at once
    // instead of waiting for ever.
    if (handle == 0) {
        object->lobbyId = 0;
        object->requestDone = 1;
    }
    object->requestState = kOnlineLobbyRequested;
    object->client = 0;
    return 0;
}

int OnlineLobby_Join(OnlineLobbyObject* object, uint64_t lobbyId)
{
    object->gameTypeCopy = OnlineGetSessionSetting(kOnlineGameTypeSetting);
    if (OnlineLobby_RefreshCounts(object) == 1)
        return 0;
    ClearScoreMarks();
    object->requestDone = 0;
    if (object->created.Pending())
        return 0;
    OnlineMatchmakingInterface* matchmaking = SteamMatchmaking();
    const uint64_t handle = matchmaking != nullptr ? matchmaking->EnterLobby(lobbyId) : 0;
    object->entered.Set(handle, object, OnlineLobby_OnEntered);
    if (handle == 0) {
        object->lobbyId = 0;
        object->requestDone = 1;
    }
    object->requestState = kOnlineLobbyRequested;
    object->client = 1;
    return 0;
}

void OnlineLobby_SetInSession(OnlineLobbyObject* object, int flag)
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    const bool inSession = flag != 0 && block != nullptr && block->gameParameter == 0;
    SetData(object->lobbyId, "insession", inSession ? "1" : "0");
}

void OnlineLobby_FormatName(const char* persona, uint64_t ticks, uint64_t frequency, char* out, int size)
{
    // Whole numbers from the tick count: a float millisecond count loses the minutes after
    // a few hours.
    const uint64_t seconds = frequency != 0 ? ticks / frequency : 0;
    const uint64_t hours = seconds / kSecondsPerMinute / kMinutesPerHour;
    const uint64_t minutes = (seconds / kSecondsPerMinute) % kMinutesPerHour;
    const int32_t number = int32_t(uint32_t(hours * kHoursScale + minutes));
    std::snprintf(out, size_t(size), "%s's lobby %d", persona != nullptr ? persona : "", number);
}

void OnlineLobby_PublishData(OnlineLobbyObject* object, int withName)
{
    const OnlineSession* session = OnlineGetSession();
    if (session == nullptr)
        return;
    const uint64_t id = object->lobbyId;
    if (withName != 0) {
        OnlineFriendsInterface* friends = SteamFriends();
        char name[kOnlineLobbyTextSize];
        OnlineLobby_FormatName(friends != nullptr ? friends->PersonaName() : "", bGetTicks(), bGetTickFrequency(),
                               name, sizeof name);
        SetData(id, "name", name);
        SetData(id, "insession", "0");
    }
    SetNumber(id, "maxplayers", session->maximumPlayers);
    SetNumber(id, "noofplayers", session->peerCount);
    char key[kOnlineLobbyTextSize];
    AttributeKey(kOnlineGameTypeSetting, key, sizeof key);
    SetNumber(id, key, OnlineGetSessionSetting(kOnlineGameTypeSetting));
    for (int n = kOnlineFirstPublishedSetting; n <= kOnlineLastSetting; ++n)
        if (SettingFlag(n, kOnlineSettingPublish) != 0) {
            AttributeKey(n, key, sizeof key);
            SetNumber(id, key, OnlineGetSessionSetting(n));
        }
}

int OnlineLobby_RefreshCounts(OnlineLobbyObject* object)
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr)
        return 1;
    if (session->maximumPlayers == 0) {
        object->publicFree = 0;
        return 1;
    }
    NetContext* context = session->transportContext;
    if (session->sessionTable == nullptr || context == nullptr)
        return 0;
    const int32_t publicSlots = session->publicSlots;
    const int32_t privateSlots = session->privateSlots;
    int32_t active = 0;
    int32_t privateActive = 0;
    const int records = session->maximumPlayers < kOnlineUserRecords ? session->maximumPlayers : kOnlineUserRecords;
    for (int i = 0; i < records; ++i) {
        const OnlineUserRecord& record = session->tableA[i];
        if (record.slotState != uint32_t(kOnlineSlotStateInSession))
            continue;
        ++active;
        privateActive += record.privateSlot != 0;
    }
    object->privateUsed = privateActive < privateSlots ? privateActive : privateSlots;
    object->privateFree = privateSlots - object->privateUsed;
    object->publicUsed = active - object->privateUsed;
    object->publicFree = publicSlots - object->publicUsed;
    session->peerCount = NetPeerCount(context);
    if (object->publicFree == 0)
        context->flags |= kNetRestrictedSlots;
    else
        context->flags &= ~kNetRestrictedSlots;
    return 0;
}

void OnlineLobby_Reset(OnlineLobbyObject* object)
{
    object->requestState = kOnlineLobbyIdle;
    if (OnlineStateBlock* block = OnlineGetStateBlock())
        block->playerMasks[kOnlineMaskPresentChanged] = 1;
}

int OnlineLobby_Step(OnlineLobbyObject* object)
{
    switch (object->requestState) {
    case kOnlineLobbyRequested:
        if (object->requestDone == 0)
            return 0;
        if (PlatformIdIsValid(object->lobbyId)) {
            object->inLobby = 1;
            object->requestState = kOnlineLobbyInLobby;
            return 2;
        }
        object->inLobby = 0;
        object->requestState = kOnlineLobbyIdle;
        return 1;
    case kOnlineLobbyInGame:
        return 0;
    case kOnlineLobbyGameOver:
        if (object->inLobby != 0) {
            object->sessionRunning = 0;
            OnlineLobby_Reset(object);
            object->requestState = kOnlineLobbyInLobby;
        }
        return 1;
    default:
        return 1;
    }
}

int OnlineLobby_BeginGame(OnlineLobbyObject* object)
{
    switch (object->requestState) {
    case kOnlineLobbyInLobby:
        object->requestState = kOnlineLobbyInGame;
        return 1;
    case kOnlineLobbyRequested:
    case kOnlineLobbyInGame:
    case kOnlineLobbyGameOver:
        return 1;
    default:
        return 0;
    }
}

int OnlineLobby_RequestLeave(OnlineLobbyObject* object)
{
    switch (object->requestState) {
    case kOnlineLobbyIdle:
    case kOnlineLobbyInLobby:
    case kOnlineLobbyLeaving:
        object->requestState = kOnlineLobbyLeaving;
        return 1;
    case kOnlineLobbyRequested:
    case kOnlineLobbyInGame:
        OnlineLobby_Reset(object);
        return 1;
    default:
        return 0;
    }
}

int OnlineLobby_EndGame(OnlineLobbyObject* object)
{
    switch (object->requestState) {
    case kOnlineLobbyRequested:
    case kOnlineLobbyInGame:
        OnlineLobby_Reset(object);
        return 0;
    case kOnlineLobbyInLobby:
        OnlineLobby_Reset(object);
        object->requestState = kOnlineLobbyGameOver;
        return 0;
    default:
        return 0;
    }
}

int OnlineLobby_SetRunning()
{
    if (g_lobby == nullptr)
        return 0;
    const int wasRunning = g_lobby->sessionRunning != 0;
    ClearScoreMarks();
    g_lobby->sessionRunning = 1;
    return wasRunning ? 0 : 1;
}

int OnlineLobby_ClearRunning()
{
    if (g_lobby == nullptr)
        return 0;
    if (g_lobby->sessionRunning != 0) {
        const int result = OnlineLobby_EndGame(g_lobby);
        g_lobby->sessionRunning = 0;
        return result;
    }
    OnlinePlayerStatus_Update();
    return 1;
}

void OnlineLobby_OnCreated(OnlineLobbyObject* object, OnlineLobbyCreatedData* data, bool ioFailure)
{
    if (!ioFailure && data->result == kOnlineResultOk) {
        object->lobbyId = data->lobbyId;
        OnlineLobby_PublishData(object, 1);
    } else {
        object->lobbyId = 0;
    }
    object->requestDone = 1;
}

void OnlineLobby_OnEntered(OnlineLobbyObject* object, OnlineLobbyEnterData* data, bool ioFailure)
{
    if (!ioFailure && data->response == kOnlineEnterSuccess) {
        object->lobbyId = data->lobbyId;
        OnlineMatchmakingInterface* matchmaking = SteamMatchmaking();
        if (OnlineSession* session = OnlineGetSession())
            session->hostPlatformId = matchmaking != nullptr ? matchmaking->LobbyOwner(data->lobbyId) : 0;
    } else {
        object->lobbyId = 0;
    }
    object->requestDone = 1;
}

void OnlineShowInviteOverlay()
{
    if (g_lobby == nullptr)
        return;
    if (OnlineFriendsInterface* friends = SteamFriends())
        friends->OpenOverlayPage("LobbyInvite");
}

// --- Lobby search ---

OnlineLobbySearch* OnlineGetLobbySearch()
{
    return g_search;
}

void OnlineSetLobbySearch(OnlineLobbySearch* search)
{
    g_search = search;
}

void OnlineLobbySearch_Init(OnlineLobbySearch* search)
{
    OnlineStateBlock* block = OnlineGetStateBlock();
    for (OnlineLobbyResult& result : search->results)
        result.lobbyId = 0;
    search->listed.Cancel();
    search->dataUpdate.Register(search, OnlineLobbySearch_OnDataUpdate);
    search->requestState = kOnlineSearchNone;
    search->status = kOnlineSearchIdle;
    for (int i = 0; i < kOnlineMatchEntryCount; ++i) {
        OnlineMatchEntry& entry = search->matchEntries[i];
        entry = OnlineMatchEntry{};
        entry.players = 1;
        entry.maximumPlayers = block != nullptr ? uint32_t(block->maximumPlayerCount) : 0;
        if (block != nullptr)
            block->matchEntries[i] = &entry;
    }
    if (block != nullptr)
        block->matchCount = 0;
    search->resultCount = 0;
}

void OnlineLobbySearch_Release(OnlineLobbySearch* search)
{
    if (OnlineStateBlock* block = OnlineGetStateBlock()) {
        block->matchCount = 0;
        // The block must not keep pointers into a search that the caller frees next.
        for (int i = 0; i < kOnlineMatchEntryCount; ++i)
            if (block->matchEntries[i] == &search->matchEntries[i])
                block->matchEntries[i] = nullptr;
    }
    OnlineLobbySearch_Cancel(search);
    search->dataUpdate.Unregister();
    search->listed.Cancel();
}

int OnlineLobbySearch_Request(OnlineLobbySearch* search)
{
    if (search->requestState == kOnlineSearchFinished) {
        OnlineLobbySearch_Clear(search);
        search->requestState = kOnlineSearchNone;
    }
    if (search->requestState != kOnlineSearchNone)
        return 0;
    OnlineLobbySearch_AddFilters(search);
    OnlineMatchmakingInterface* matchmaking = SteamMatchmaking();
    search->listed.Set(matchmaking != nullptr ? matchmaking->RequestLobbyList() : 0, search,
                       OnlineLobbySearch_OnResults);
    search->status = kOnlineSearchWaiting;
    search->requestState = kOnlineSearchRequested;
    return 1;
}

int32_t OnlineLobbySearch_Poll(OnlineLobbySearch* search)
{
    if (search->requestState == kOnlineSearchNone)
        return 1;
    if (search->requestState == kOnlineSearchFinished)
        return search->status;
    if (search->status == kOnlineSearchWaiting)
        return 1;
    if (search->status == kOnlineSearchCustomRead) {
        search->requestState = kOnlineSearchFinished;
        search->status = kOnlineSearchCustomRead;
        return 1;
    }
    return search->status;
}

void OnlineLobbySearch_Cancel(OnlineLobbySearch* search)
{
    if (search->requestState >= kOnlineSearchRequested && search->requestState <= kOnlineSearchFinished) {
        OnlineLobbySearch_Clear(search);
        search->requestState = kOnlineSearchNone;
        search->status = kOnlineSearchIdle;
    }
}

void OnlineLobbySearch_Clear(OnlineLobbySearch* search)
{
    search->resultCount = 0;
    if (OnlineStateBlock* block = OnlineGetStateBlock())
        block->matchCount = 0;
}

void OnlineLobbySearch_AddFilters(OnlineLobbySearch*)
{
    OnlineMatchmakingInterface* matchmaking = SteamMatchmaking();
    if (matchmaking == nullptr)
        return;
    matchmaking->AddNumericFilter("insession", 0, kOnlineCompareEqual);
    for (int n = 1; n <= kOnlineLastSetting; ++n)
        if (SettingFlag(n, kOnlineSettingFilter) != 0) {
            char key[kOnlineLobbyTextSize];
            AttributeKey(n, key, sizeof key);
            matchmaking->AddNumericFilter(key, OnlineGetSessionSetting(n), kOnlineCompareEqual);
        }
}

int OnlineLobbySearch_ReadResult(OnlineLobbySearch* search, uint64_t lobbyId, int index)
{
    if (index < 0 || index >= kOnlineLobbyResults)
        return 0;
    const char* name = ReadData(lobbyId, "name");
    if (name[0] == '\0')
        return 0;
    OnlineLobbyResult& result = search->results[index];
    bkStrCopyN(result.name, name, kOnlineLobbyNameSize);
    result.maximumPlayers = DirectoryReadNumber(ReadData(lobbyId, "maxplayers"));
    result.players = DirectoryReadNumber(ReadData(lobbyId, "noofplayers"));
    for (int n = 1; n <= kOnlineLastSetting; ++n) {
        char key[kOnlineLobbyTextSize];
        AttributeKey(n, key, sizeof key);
        result.attributes[n] = DirectoryReadNumber(ReadData(lobbyId, key));
    }
    return 1;
}

void OnlineLobbySearch_OnResults(OnlineLobbySearch* search, OnlineLobbyMatchListData* data, bool ioFailure)
{
    const uint32_t found = ioFailure ? 0 : data->lobbiesMatching;
    // The platform may find more lobbies than the table holds.
    search->resultCount = found < uint32_t(kOnlineLobbyResults) ? found : uint32_t(kOnlineLobbyResults);
    if (search->status != kOnlineSearchWaiting)
        return;
    OnlineMatchmakingInterface* matchmaking = SteamMatchmaking();
    for (uint32_t i = 0; i < search->resultCount; ++i) {
        const uint64_t id = matchmaking != nullptr ? matchmaking->LobbyByIndex(int(i)) : 0;
        OnlineLobbyResult& result = search->results[i];
        result.lobbyId = id;
        if (OnlineLobbySearch_ReadResult(search, id, int(i)))
            continue;
        if (matchmaking != nullptr)
            matchmaking->RequestLobbyData(id);
        std::snprintf(result.name, sizeof result.name, "Pending:%d", int32_t(uint32_t(id)));
    }
    OnlineSession* session = OnlineGetSession();
    if (session != nullptr)
        session->matchListFilled = 0;
    search->status = session != nullptr && session->searchKind == kSearchKindCustom ? kOnlineSearchCustomRead
                                                                                    : kOnlineSearchQuickRead;
}

void OnlineLobbySearch_OnDataUpdate(OnlineLobbySearch* search, OnlineLobbyDataUpdateData* data)
{
    for (int i = int(search->resultCount) - 1; i >= 0; --i)
        if (search->results[i].lobbyId == data->lobbyId) {
            OnlineLobbySearch_ReadResult(search, data->lobbyId, i);
            break;
        }
    if (OnlineSession* session = OnlineGetSession())
        session->matchListFilled = 0;
}
