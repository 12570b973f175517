#pragma once
// Lobbies of the platform online service: the lobby object through which a host creates and
// publishes its lobby and a client enters one, with the session's slot counts and the request
// state of its lobby work; and the lobby search, which asks for the lobbies whose attributes
// match the wanted session and reads them into 20 results for the match list. Main thread;
// the handlers run inside SteamAPI_RunCallbacks.
//
// The attribute keys and values are shared with every machine that runs the game: "name"
// ("%s's lobby %d"), "insession" ("0" or "1"), "maxplayers", "noofplayers" and "Attr%d" (N in
// decimal), values written with "%d" and read as C literals of automatic base, 0 when missing.

#include <cstdint>

#include "engine/online/service/online_callbacks.h"
#include "engine/online/session/online_session_messages.h"
#include "engine/online/state/online_state.h"

constexpr int kOnlineLobbyResults = 20;
constexpr int kOnlineLobbyNameSize = 128;
constexpr int kOnlineLobbyTextSize = 256;
constexpr int kOnlineTableSyncBudget = 504;
constexpr int kOnlineGameTypeSetting = 2;
constexpr int kOnlineFirstPublishedSetting = 4;
constexpr int kOnlineLastSetting = 18;
// A public slot is free: transport flag kNetRestrictedSlots is set while none is.
constexpr int32_t kOnlineSlotStateInSession = 4;
constexpr int32_t kOnlineSlotStateLeaving = 5;

// Request states of the lobby object.
constexpr int32_t kOnlineLobbyIdle = 0;
constexpr int32_t kOnlineLobbyRequested = 1;
constexpr int32_t kOnlineLobbyInGame = 2;
constexpr int32_t kOnlineLobbyLeaving = 3;
constexpr int32_t kOnlineLobbyInLobby = 4;
constexpr int32_t kOnlineLobbyGameOver = 5;

struct OnlineLobbyObject {
    // The base part.
    int32_t publicUsed = 0;
    int32_t publicFree = 0;
    int32_t privateUsed = 0;
    int32_t privateFree = 0;
    uint32_t needsUpdate = 0;
    uint32_t dataChanged = 0;
    uint32_t sessionRunning = 0;
    uint32_t client = 0;
    int32_t resultCode = -1;
    uint64_t stamp = 0;
    int32_t retryCounter = 0;
    // The lobby object's own.
    uint32_t inLobby = 0;
    int32_t gameTypeCopy = 0;
    uint64_t lobbyId = 0;
    uint32_t requestDone = 0;
    OnlineTableSyncBuffer tableSync = {};
    OnlineCallResultRecord<OnlineLobbyObject, OnlineLobbyCreatedData> created{kOnlineLobbyCreated,
                                                                              kOnlineDataSizeLobbyCreated};
    OnlineCallResultRecord<OnlineLobbyObject, OnlineLobbyEnterData> entered{kOnlineLobbyEnter,
                                                                            kOnlineDataSizeLobbyEnter};
    OnlineCallbackRecord<OnlineLobbyObject, OnlineLobbyGameCreatedData> gameCreated{kOnlineLobbyGameCreated,
                                                                                    kOnlineDataSizeGameCreated};
    int32_t requestState = kOnlineLobbyIdle;
};

// The lobby object of the layer (one at a time); null when none.
OnlineLobbyObject* OnlineGetLobby();
void OnlineSetLobby(OnlineLobbyObject* lobby);

void OnlineLobbyObject_BaseInit(OnlineLobbyObject* object, int maximumPlayers);
void OnlineLobbyObject_BaseRelease(OnlineLobbyObject* object);
void OnlineLobby_Init(OnlineLobbyObject* object, int maximumPlayers);
void OnlineLobby_Release(OnlineLobbyObject* object);
int OnlineLobby_Create(OnlineLobbyObject* object);
int OnlineLobby_Join(OnlineLobbyObject* object, uint64_t lobbyId);
void OnlineLobby_SetInSession(OnlineLobbyObject* object, int flag);
void OnlineLobby_PublishData(OnlineLobbyObject* object, int withName);
int OnlineLobby_RefreshCounts(OnlineLobbyObject* object);
int OnlineLobby_BeginGame(OnlineLobbyObject* object);
int OnlineLobby_RequestLeave(OnlineLobbyObject* object);
int OnlineLobby_EndGame(OnlineLobbyObject* object);
int OnlineLobby_Step(OnlineLobbyObject* object);
void OnlineLobby_Reset(OnlineLobbyObject* object);
int OnlineLobby_SetRunning();
int OnlineLobby_ClearRunning();
void OnlineLobby_OnCreated(OnlineLobbyObject* object, OnlineLobbyCreatedData* data, bool ioFailure);
void OnlineLobby_OnEntered(OnlineLobbyObject* object, OnlineLobbyEnterData* data, bool ioFailure);
// The "name" value for a persona name at a tick count: "%s's lobby %d" with hours x 100 +
// minutes of the ticks, worked out in whole numbers.
void OnlineLobby_FormatName(const char* persona, uint64_t ticks, uint64_t frequency, char* out, int size);

// With a lobby object, opens the platform overlay's "LobbyInvite" page; otherwise nothing.
void OnlineShowInviteOverlay();

// --- Lobby search ---

// One found lobby; the 19 attribute words have the layout of the session settings (word 0 is
// never touched) and hold no pointer, so they are copied whole.
struct OnlineLobbyResult {
    char name[kOnlineLobbyNameSize];
    uint64_t lobbyId;
    int32_t maximumPlayers;
    int32_t players;
    int32_t attributes[kOnlineSessionSettingCount];
};

// Search status.
constexpr int32_t kOnlineSearchIdle = 1;
constexpr int32_t kOnlineSearchWaiting = 3;
constexpr int32_t kOnlineSearchCustomRead = 4;
constexpr int32_t kOnlineSearchQuickRead = 5;
// Search request states.
constexpr int32_t kOnlineSearchNone = 0;
constexpr int32_t kOnlineSearchRequested = 1;
constexpr int32_t kOnlineSearchFinished = 4;

struct OnlineLobbySearch {
    OnlineLobbyResult results[kOnlineLobbyResults] = {};
    uint32_t resultCount = 0;
    OnlineMatchEntry matchEntries[kOnlineMatchEntryCount] = {};
    OnlineCallResultRecord<OnlineLobbySearch, OnlineLobbyMatchListData> listed{kOnlineLobbyMatchList,
                                                                               kOnlineDataSizeLobbyList};
    OnlineCallbackRecord<OnlineLobbySearch, OnlineLobbyDataUpdateData> dataUpdate{kOnlineLobbyDataUpdate,
                                                                                  kOnlineDataSizeLobbyDataUpdate};
    int32_t status = kOnlineSearchIdle;
    int32_t requestState = kOnlineSearchNone;
};

OnlineLobbySearch* OnlineGetLobbySearch();
void OnlineSetLobbySearch(OnlineLobbySearch* search);

void OnlineLobbySearch_Init(OnlineLobbySearch* search);
void OnlineLobbySearch_Release(OnlineLobbySearch* search);
int OnlineLobbySearch_Request(OnlineLobbySearch* search);
int32_t OnlineLobbySearch_Poll(OnlineLobbySearch* search);
void OnlineLobbySearch_Cancel(OnlineLobbySearch* search);
void OnlineLobbySearch_Clear(OnlineLobbySearch* search);
void OnlineLobbySearch_AddFilters(OnlineLobbySearch* search);
int OnlineLobbySearch_ReadResult(OnlineLobbySearch* search, uint64_t lobbyId, int index);
void OnlineLobbySearch_OnResults(OnlineLobbySearch* search, OnlineLobbyMatchListData* data, bool ioFailure);
void OnlineLobbySearch_OnDataUpdate(OnlineLobbySearch* search, OnlineLobbyDataUpdateData* data);
