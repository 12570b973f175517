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

constexpr uint32_t kOnlineResultOk = 1;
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

// The service's other interfaces the layer fetches at start; their calls belong to other work.
class OnlineUserStatsInterface {};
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
