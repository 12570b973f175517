#pragma once
// The platform online service: identities, lobbies, lists and peer packets, served by the
// online directory (tools/online-directory) over TCP, with peer packets by UDP straight
// between game processes. The online layer reaches it only through the calls below, by the
// names its call sites use. Everything asynchronous (call results of requests, notices)
// reaches its records only inside SteamAPI_RunCallbacks, on the calling thread, in the order
// it arrived. Main thread only.
//
// Without a directory SteamAPI_Init fails, SteamAPI_IsSteamRunning is false and every getter
// answers null: the game plays offline.

#include <cstdint>

// A record that a callback or call result runs. The service calls Run for a callback,
// RunResult for a call result (with the handle it answers and whether the request failed on
// the way); DataSize is the size of the data the record expects.
class OnlineCallbackBase {
public:
    virtual void Run(void* data) = 0;
    virtual void RunResult(void* data, bool ioFailure, uint64_t handle) = 0;
    virtual int DataSize() const = 0;

    // Set by the service while the record is registered.
    uint8_t registrationFlags = 0;
    int callbackId = 0;

protected:
    ~OnlineCallbackBase() = default;
};
constexpr uint8_t kOnlineCallbackRegistered = 0x1;
constexpr uint8_t kOnlineCallbackIsResult = 0x2;

// Callback and call-result ids, and their data.
constexpr int kOnlineOverlayActivated = 331;       // OnlineOverlayActivatedData
constexpr int kOnlineJoinRequested = 333;          // OnlineJoinRequestedData
constexpr int kOnlineLobbyDataUpdate = 505;        // OnlineLobbyDataUpdateData
constexpr int kOnlineLobbyEnter = 504;             // OnlineLobbyEnterData (call result)
constexpr int kOnlineLobbyGameCreated = 509;       // OnlineLobbyGameCreatedData
constexpr int kOnlineLobbyMatchList = 510;         // OnlineLobbyMatchListData (call result)
constexpr int kOnlineLobbyCreated = 513;           // OnlineLobbyCreatedData (call result)
constexpr int kOnlineSessionRequest = 1202;        // OnlineSessionRequestData
constexpr int kOnlineSessionConnectFail = 1203;    // OnlineSessionConnectFailData
constexpr int kOnlineUserStatsReceived = 1101;     // OnlineUserStatsReceivedData
constexpr int kOnlineUserStatsStored = 1102;       // OnlineUserStatsStoredData
constexpr int kOnlineAchievementStored = 1103;     // OnlineAchievementStoredData
constexpr int kOnlineLeaderboardFound = 1104;      // OnlineLeaderboardFoundData (call result)
constexpr int kOnlineLeaderboardDownloaded = 1105; // OnlineLeaderboardDownloadedData (call result)
constexpr int kOnlineLeaderboardUploaded = 1106;   // OnlineLeaderboardUploadedData (call result)

struct OnlineOverlayActivatedData {
    uint8_t active;
};
struct OnlineJoinRequestedData {
    uint64_t lobbyId;
    uint64_t friendId;
};
struct OnlineLobbyDataUpdateData {
    uint64_t lobbyId;
    uint64_t memberId;
    uint8_t success;
};
struct OnlineLobbyEnterData {
    uint64_t lobbyId;
    uint32_t chatPermissions;
    uint8_t locked;
    uint32_t response;  // 1 entered
};
struct OnlineLobbyGameCreatedData {
    uint64_t lobbyId;
    uint64_t serverId;
    uint32_t ip;
    uint16_t port;
};
struct OnlineLobbyMatchListData {
    uint32_t lobbiesMatching;
};
struct OnlineLobbyCreatedData {
    uint32_t result;  // 1 made
    uint64_t lobbyId;
};
struct OnlineSessionRequestData {
    uint64_t remoteId;
};
struct OnlineSessionConnectFailData {
    uint64_t remoteId;
    uint8_t error;
};

// Statistics of the signed-in identity: the game id is the application id in the low half.
struct OnlineUserStatsReceivedData {
    uint64_t gameId;
    uint32_t result;  // 1 received
    uint64_t userId;
};
struct OnlineUserStatsStoredData {
    uint64_t gameId;
    uint32_t result;  // 1 stored, 3 no connection
};
constexpr int kOnlineAchievementNameSize = 128;
struct OnlineAchievementStoredData {
    uint64_t gameId;
    uint8_t groupAchievement;
    char name[kOnlineAchievementNameSize];  // terminated within the field
    uint32_t progress;
    uint32_t maximumProgress;
};
struct OnlineLeaderboardFoundData {
    uint64_t board;  // 0 when not found
    uint8_t found;
};
struct OnlineLeaderboardDownloadedData {
    uint64_t board;
    uint64_t entries;  // handle for GetDownloadedEntry
    int32_t count;
};
struct OnlineLeaderboardUploadedData {
    uint8_t success;
    uint64_t board;
    int32_t score;
    uint8_t changed;
    int32_t newRank;
    int32_t previousRank;
};
// One downloaded row.
struct OnlineLeaderboardRow {
    uint64_t user;
    int32_t globalRank;  // 1 for the best score
    int32_t score;
    int32_t details;
};

// Download kinds and upload methods of the statistics interface.
constexpr int kOnlineDownloadGlobal = 0;
constexpr int kOnlineDownloadAroundUser = 1;
constexpr int kOnlineDownloadFriends = 2;
constexpr int kOnlineUploadKeepBest = 1;
constexpr int kOnlineUploadForce = 2;

// The largest event data a record may expect.
constexpr int kOnlineMaxEventData = 160;

constexpr uint32_t kOnlineResultOk = 1;
constexpr uint32_t kOnlineResultFail = 2;
constexpr uint32_t kOnlineResultNoConnection = 3;
constexpr uint32_t kOnlineEnterSuccess = 1;
constexpr int kOnlineLobbyPublic = 2;
constexpr int kOnlineCompareEqual = 0;
constexpr int kOnlineSendUnreliable = 0;

// What the networking interface tells of a peer session.
struct OnlinePeerSessionState {
    uint8_t active;
    uint8_t connecting;
    uint8_t error;
    uint8_t relay;
    int32_t bytesQueued;
    int32_t packetsQueued;
    uint32_t remoteIp;    // host order
    uint16_t remotePort;  // host order
};

class OnlineUserInterface {
public:
    bool LoggedOn() const;
    uint64_t OwnId() const;
};

class OnlineFriendsInterface {
public:
    const char* PersonaName() const;
    // The name the directory knows for another identity of this process, "" for others.
    const char* FriendPersonaName(uint64_t id) const;
    // Opens a page of the platform's overlay (there is none here: the request is counted). The
    // overlay callback (331) reports it open at the next dispatch and closed at the one after.
    void OpenOverlayPage(const char* page);
};

class OnlineUtilsInterface {
public:
    uint32_t ApplicationId() const;
};

class OnlineMatchmakingInterface {
public:
    // Requests: each answers a call handle (0 when it could not be asked).
    uint64_t CreateLobby(int lobbyType, int memberLimit);
    uint64_t EnterLobby(uint64_t lobbyId);
    uint64_t RequestLobbyList();
    void LeaveLobby(uint64_t lobbyId);
    // Tells the invited identity (through the directory), whose service raises callback 333
    // with the lobby and the inviter; false when it could not be asked.
    bool InviteUserToLobby(uint64_t lobbyId, uint64_t invitedId);
    // Numeric filters for the next RequestLobbyList; the request takes and clears them.
    void AddNumericFilter(const char* key, int value, int comparison);
    // The id of result `index` of the last answered list, 0 outside it.
    uint64_t LobbyByIndex(int index) const;
    // Lobby data as the service last heard it; "" for a key or lobby it does not know.
    const char* LobbyData(uint64_t lobbyId, const char* key) const;
    // Only the owner's writes reach the directory; false otherwise.
    bool SetLobbyData(uint64_t lobbyId, const char* key, const char* value);
    // The lobby's keys as the service last heard them: their count, and key and value by index
    // (false past the last).
    int LobbyDataCount(uint64_t lobbyId) const;
    bool LobbyDataByIndex(uint64_t lobbyId, int index, const char** key, const char** value) const;
    uint64_t LobbyOwner(uint64_t lobbyId) const;
    int LobbyMemberCount(uint64_t lobbyId) const;
    // Asks the directory for the lobby's data; callback 505 answers. False when not asked.
    bool RequestLobbyData(uint64_t lobbyId);
};

class OnlineNetworkingInterface {
public:
    // One datagram to the peer; false when it is not taken (no directory, unknown peer, too long).
    bool SendPacket(uint64_t remoteId, const void* data, uint32_t length, int sendKind, int channel);
    // Whether a packet of an accepted peer waits on the channel, and its size.
    bool IsPacketAvailable(uint32_t* size, int channel);
    // Takes the first waiting packet of the channel: at most `capacity` bytes are copied and the
    // packet's full size is reported (a packet longer than the buffer is taken and cut).
    bool ReadPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* remoteId, int channel);
    bool AcceptSession(uint64_t remoteId);
    bool CloseSession(uint64_t remoteId);
    bool GetSessionState(uint64_t remoteId, OnlinePeerSessionState* state);
};

// The signed-in identity's achievements (kept by its service for as long as it is connected)
// and the leaderboards the directory keeps for every process. Requests answer a call handle (0
// when not asked); the statistics' notices arrive as callbacks 1101 to 1103.
class OnlineUserStatsInterface {
public:
    // Callback 1101 answers at the next dispatch; false when not asked (not connected).
    bool RequestCurrentStats();
    // After 1101: an achievement's flag; false for an empty or over-long name or before 1101.
    bool GetAchievement(const char* name, bool* achieved);
    // Sets the flag until StoreStats sends it; false as GetAchievement.
    bool SetAchievement(const char* name);
    // Sends what was set: 1103 for each newly stored achievement, then 1102 with the result.
    bool StoreStats();
    // "name" and "desc" of an achievement; "" for others and unknown keys.
    const char* GetAchievementDisplayAttribute(const char* name, const char* key);

    uint64_t FindLeaderboard(const char* name);
    uint64_t UploadLeaderboardScore(uint64_t board, int method, int32_t score, const int32_t* details,
                                    int detailCount);
    // Ranks first to last (global, 1-based), around the user (offsets), or the user's friends.
    uint64_t DownloadLeaderboardEntries(uint64_t board, int kind, int32_t first, int32_t last);
    // Row `index` of a download this identity received; false outside it.
    bool GetDownloadedLeaderboardEntry(uint64_t entries, int index, OnlineLeaderboardRow* row, int32_t* details,
                                       int detailCapacity);
    // Entries of the board as the last answer about it told; 0 for a board not heard of.
    int32_t GetLeaderboardEntryCount(uint64_t board) const;
};
class OnlineAppsInterface {};
class OnlineServersInterface {};
class OnlineStorageInterface {};

bool SteamAPI_Init();
void SteamAPI_Shutdown();
bool SteamAPI_IsSteamRunning();
void SteamAPI_RunCallbacks();
void SteamAPI_RegisterCallback(OnlineCallbackBase* record, int callbackId);
void SteamAPI_UnregisterCallback(OnlineCallbackBase* record);
void SteamAPI_RegisterCallResult(OnlineCallbackBase* record, uint64_t handle);
void SteamAPI_UnregisterCallResult(OnlineCallbackBase* record, uint64_t handle);

// Null while the service is not initialised.
OnlineUserInterface* SteamUser();
OnlineFriendsInterface* SteamFriends();
OnlineUtilsInterface* SteamUtils();
OnlineMatchmakingInterface* SteamMatchmaking();
OnlineUserStatsInterface* SteamUserStats();
OnlineAppsInterface* SteamApps();
OnlineNetworkingInterface* SteamNetworking();
OnlineServersInterface* SteamMatchmakingServers();
OnlineStorageInterface* SteamRemoteStorage();
