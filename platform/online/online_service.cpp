#include "platform/online/online_service.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/log/messages.h"
#include "platform/online/directory_protocol.h"
#include "platform/online/online_service_seam.h"
#include "platform/online/online_startup.h"

namespace {

constexpr DWORD kConnectWaitMs = 1500;
constexpr DWORD kAnswerWaitMs = 2000;
constexpr int kMaxPeers = 64;
constexpr int kHeldDatagrams = 64;
constexpr int kDatagramsPerPoll = 64;
constexpr int kMaxLobbyCache = 64;
constexpr int kMaxInbound = 4 * kDirectoryMaxFrame;
constexpr int kPendingDataSize = kOnlineMaxEventData;
constexpr int kMaxDownloads = 8;
constexpr int kMaxKnownNames = 256;
constexpr int kMaxAchievements = 256;
constexpr int kMaxBoardCounts = 256;
static_assert(sizeof(OnlineAchievementStoredData) <= size_t(kPendingDataSize));
static_assert(sizeof(OnlineLeaderboardUploadedData) <= size_t(kPendingDataSize));
constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

struct Registration {
    OnlineCallbackBase* record;
    int callbackId;
    uint64_t handle;  // call results only
    bool isResult;
};

// A callback or call result that waits for the next SteamAPI_RunCallbacks.
struct PendingEvent {
    int callbackId;
    bool isResult;
    uint64_t handle;
    bool ioFailure;
    uint8_t data[kPendingDataSize];
};

struct Peer {
    uint64_t id;
    uint32_t ip;    // host order; 0 until known
    uint16_t port;  // host order
    bool open;      // packets flow: this side sent to it or accepted it
    bool requested; // 1202 raised and not yet accepted
};

struct HeldDatagram {
    bool used;
    uint64_t sequence;
    uint64_t sender;
    uint32_t channel;
    uint32_t length;
    uint8_t bytes[kOnlineDatagramMaxPayload];
};

struct LobbyCache {
    uint64_t id;
    uint64_t owner;
    uint32_t memberLimit;
    int32_t members;
    int32_t entryCount;
    DirectoryEntry entries[kDirectoryMaxEntries];
};

struct AchievementState {
    char name[kOnlineAchievementNameSize];
    bool achieved;
    bool set;  // set and not stored yet
};

struct Download {
    uint64_t handle;
    uint64_t board;
    std::vector<OnlineLeaderboardRow> rows;
};

struct KnownName {
    uint64_t id;
    char name[kDirectoryRowNameSize];
};

enum class RequestKind { Create, Enter, List, FindBoard, Upload, Download };
struct OpenRequest {
    uint64_t handle;
    RequestKind kind;
    int callbackId;
};

struct Identity {
    SOCKET tcp = INVALID_SOCKET;
    SOCKET udp = INVALID_SOCKET;
    // Set by the system when either socket has something to read: an idle frame asks the
    // events instead of the sockets, which costs far less under Wine.
    WSAEVENT tcpReady = WSA_INVALID_EVENT;
    WSAEVENT udpReady = WSA_INVALID_EVENT;
    uint16_t udpPort = 0;
    uint32_t localIp = 0;
    uint64_t id = 0;
    char name[kDirectoryNameSize] = {};
    uint32_t applicationId = 0;
    bool connected = false;
    // The overlay was reported open in this dispatch: the next reports it closed.
    bool overlayCloses = false;
    std::vector<uint8_t> inbound;
    std::vector<Registration> registrations;
    std::deque<PendingEvent> pending;
    std::vector<Peer> peers;
    std::vector<HeldDatagram> held;
    uint64_t nextSequence = 1;
    std::vector<LobbyCache> lobbies;
    std::vector<uint64_t> listed;
    std::vector<OpenRequest> requests;
    DirectoryFilter filters[kDirectoryMaxFilters] = {};
    int filterCount = 0;
    OnlineServiceFaults faults;
    OnlineServiceCounts counts{};
    bool statsReceived = false;
    std::vector<AchievementState> achievements;
    std::deque<Download> downloads;
    std::vector<std::pair<uint64_t, int32_t>> boardCounts;
    std::vector<KnownName> knownNames;
};

bool g_initialised = false;
bool g_offlineNoticed = false;
Identity* g_identities[kOnlineMaxIdentities] = {};
int g_selected = 0;
uint64_t g_nextHandle = 0;
// One scratch message: DirectoryMessage is large and the service runs on one thread.
DirectoryMessage g_message;
uint8_t g_frame[kDirectoryMaxFrame];

OnlineUserInterface g_user;
OnlineFriendsInterface g_friends;
OnlineUtilsInterface g_utils;
OnlineMatchmakingInterface g_matchmaking;
OnlineUserStatsInterface g_userStats;
OnlineAppsInterface g_apps;
OnlineNetworkingInterface g_networking;
OnlineServersInterface g_servers;
OnlineStorageInterface g_storage;

Identity* Selected()
{
    return g_initialised ? g_identities[g_selected] : nullptr;
}

uint64_t NewHandle()
{
    return ++g_nextHandle;
}

void CloseSocket(SOCKET& socket)
{
    if (socket != INVALID_SOCKET)
        closesocket(socket);
    socket = INVALID_SOCKET;
}

void Queue(Identity& self, int callbackId, bool isResult, uint64_t handle, bool ioFailure, const void* data,
           size_t size)
{
    PendingEvent event{callbackId, isResult, handle, ioFailure, {}};
    std::memcpy(event.data, data, std::min(size, sizeof event.data));
    self.pending.push_back(event);
}

void QueueFailedResult(Identity& self, const OpenRequest& request)
{
    const uint8_t none[kPendingDataSize] = {};
    Queue(self, request.callbackId, true, request.handle, true, none, sizeof none);
}

// The directory is gone: every open request fails on the way, nothing more is asked.
void LoseDirectory(Identity& self, const char* who)
{
    if (!self.connected)
        return;
    self.connected = false;
    CloseSocket(self.tcp);
    self.inbound.clear();
    for (const OpenRequest& request : self.requests)
        QueueFailedResult(self, request);
    self.requests.clear();
    bkMessage("%s: lost the online directory; the game plays offline\n", who);
}

bool SendToDirectory(Identity& self, const DirectoryMessage& message)
{
    if (!self.connected)
        return false;
    const int length = DirectoryEncode(message, g_frame, sizeof g_frame);
    if (length == 0)
        return false;
    int sent = 0;
    while (sent < length) {
        const int n = send(self.tcp, reinterpret_cast<const char*>(g_frame) + sent, length - sent, 0);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(self.tcp, &writable);
            timeval wait{0, int(kAnswerWaitMs) * 1000};
            if (select(0, nullptr, &writable, nullptr, &wait) == 1)
                continue;
        }
        LoseDirectory(self, "SteamAPI_RunCallbacks");
        return false;
    }
    return true;
}

Peer* FindPeer(Identity& self, uint64_t id)
{
    for (Peer& peer : self.peers)
        if (peer.id == id)
            return &peer;
    return nullptr;
}

Peer* AddPeer(Identity& self, uint64_t id)
{
    if (Peer* peer = FindPeer(self, id))
        return peer;
    if (int(self.peers.size()) >= kMaxPeers) {
        // Forget the oldest peer that is not open: the table stays bounded.
        auto closed = std::find_if(self.peers.begin(), self.peers.end(), [](const Peer& p) { return !p.open; });
        if (closed == self.peers.end())
            return nullptr;
        self.peers.erase(closed);
    }
    self.peers.push_back(Peer{id, 0, 0, false, false});
    return &self.peers.back();
}

LobbyCache* FindLobby(Identity& self, uint64_t id)
{
    for (LobbyCache& lobby : self.lobbies)
        if (lobby.id == id)
            return &lobby;
    return nullptr;
}

LobbyCache& CacheLobby(Identity& self, uint64_t id)
{
    if (LobbyCache* lobby = FindLobby(self, id))
        return *lobby;
    if (int(self.lobbies.size()) >= kMaxLobbyCache)
        self.lobbies.erase(self.lobbies.begin());
    LobbyCache fresh{};
    fresh.id = id;
    self.lobbies.push_back(fresh);
    return self.lobbies.back();
}

void SetCachedEntry(LobbyCache& lobby, const char* key, const char* value)
{
    for (int i = 0; i < lobby.entryCount; ++i)
        if (std::strcmp(lobby.entries[i].key, key) == 0) {
            bkStrCopyN(lobby.entries[i].value, value, kDirectoryValueSize);
            return;
        }
    if (lobby.entryCount >= kDirectoryMaxEntries)
        return;
    bkStrCopyN(lobby.entries[lobby.entryCount].key, key, kDirectoryKeySize);
    bkStrCopyN(lobby.entries[lobby.entryCount].value, value, kDirectoryValueSize);
    ++lobby.entryCount;
}

bool TakeRequest(Identity& self, uint64_t handle, OpenRequest* taken)
{
    for (auto it = self.requests.begin(); it != self.requests.end(); ++it)
        if (it->handle == handle) {
            *taken = *it;
            self.requests.erase(it);
            return true;
        }
    return false;
}

void SetBoardCount(Identity& self, uint64_t board, int32_t count)
{
    for (auto& known : self.boardCounts)
        if (known.first == board) {
            known.second = count;
            return;
        }
    if (int(self.boardCounts.size()) >= kMaxBoardCounts)
        self.boardCounts.erase(self.boardCounts.begin());
    self.boardCounts.emplace_back(board, count);
}

void RememberName(Identity& self, uint64_t id, const char* name)
{
    for (KnownName& known : self.knownNames)
        if (known.id == id) {
            bkStrCopyN(known.name, name, kDirectoryRowNameSize);
            return;
        }
    if (int(self.knownNames.size()) >= kMaxKnownNames)
        self.knownNames.erase(self.knownNames.begin());
    KnownName known{id, {}};
    bkStrCopyN(known.name, name, kDirectoryRowNameSize);
    self.knownNames.push_back(known);
}

void HandleMessage(Identity& self, const DirectoryMessage& m)
{
    OpenRequest request{};
    switch (m.type) {
    case kDirLobbyCreated: {
        if (!TakeRequest(self, m.request, &request))
            return;
        OnlineLobbyCreatedData data{m.value, m.value == kDirResultOk ? m.id : 0};
        if (data.lobbyId != 0) {
            LobbyCache& lobby = CacheLobby(self, data.lobbyId);
            lobby.owner = self.id;
            lobby.members = 1;
        }
        Queue(self, kOnlineLobbyCreated, true, m.request, false, &data, sizeof data);
        return;
    }
    case kDirLobbyEntered: {
        if (!TakeRequest(self, m.request, &request))
            return;
        OnlineLobbyEnterData data{m.id, 0, 0, m.value};
        if (m.value == kDirEnterSuccess)
            CacheLobby(self, m.id).owner = m.id2;
        Queue(self, kOnlineLobbyEnter, true, m.request, false, &data, sizeof data);
        return;
    }
    case kDirLobbyList: {
        if (!TakeRequest(self, m.request, &request))
            return;
        self.listed.assign(m.ids, m.ids + m.idCount);
        OnlineLobbyMatchListData data{uint32_t(m.idCount)};
        Queue(self, kOnlineLobbyMatchList, true, m.request, false, &data, sizeof data);
        return;
    }
    case kDirLobbyData: {
        if (m.value != 0) {
            LobbyCache& lobby = CacheLobby(self, m.id);
            lobby.owner = m.id2;
            lobby.memberLimit = m.value2;
            lobby.members = m.idCount;
            lobby.entryCount = m.entryCount;
            std::memcpy(lobby.entries, m.entries, sizeof(DirectoryEntry) * size_t(m.entryCount));
        } else if (LobbyCache* gone = FindLobby(self, m.id)) {
            gone->entryCount = 0;
            gone->owner = 0;
        }
        OnlineLobbyDataUpdateData data{m.id, m.id, uint8_t(m.value != 0)};
        Queue(self, kOnlineLobbyDataUpdate, false, 0, false, &data, sizeof data);
        return;
    }
    case kDirInvited: {
        const OnlineJoinRequestedData data{m.id, m.id2};
        Queue(self, kOnlineJoinRequested, false, 0, false, &data, sizeof data);
        return;
    }
    case kDirPeer:
        if (m.value != 0)
            if (Peer* peer = AddPeer(self, m.id)) {
                peer->ip = m.address;
                peer->port = m.port;
            }
        return;
    case kDirBoardFound: {
        if (!TakeRequest(self, m.request, &request))
            return;
        OnlineLeaderboardFoundData data{m.value == 1 ? m.id : 0, uint8_t(m.value == 1 && m.id != 0)};
        if (data.found != 0)
            SetBoardCount(self, m.id, int32_t(m.value2));
        Queue(self, kOnlineLeaderboardFound, true, m.request, false, &data, sizeof data);
        return;
    }
    case kDirScoreUploaded: {
        if (!TakeRequest(self, m.request, &request))
            return;
        const OnlineLeaderboardUploadedData data{uint8_t(m.value == 1), m.id, int32_t(m.value2),
                                                 uint8_t(m.address == 1), m.first, m.last};
        Queue(self, kOnlineLeaderboardUploaded, true, m.request, false, &data, sizeof data);
        return;
    }
    case kDirBoardRows: {
        if (!TakeRequest(self, m.request, &request))
            return;
        SetBoardCount(self, m.id, int32_t(m.value2));
        if (int(self.downloads.size()) >= kMaxDownloads)
            self.downloads.pop_front();
        Download download{m.request, m.id, {}};
        for (int i = 0; i < m.rowCount; ++i) {
            const DirectoryBoardRow& row = m.rows[i];
            download.rows.push_back(OnlineLeaderboardRow{row.user, row.rank, row.score, 0});
            RememberName(self, row.user, row.name);
        }
        self.downloads.push_back(std::move(download));
        const OnlineLeaderboardDownloadedData data{m.id, m.request, m.rowCount};
        Queue(self, kOnlineLeaderboardDownloaded, true, m.request, false, &data, sizeof data);
        return;
    }
    default:
        return;
    }
}

// Reads what the directory sent; false when the connection went.
bool Signalled(WSAEVENT event)
{
    // Without an event the socket is asked every time.
    if (event == WSA_INVALID_EVENT)
        return true;
    if (WaitForSingleObject(event, 0) != WAIT_OBJECT_0)
        return false;
    // Reset before reading: what arrives while the socket is drained sets it again.
    WSAResetEvent(event);
    return true;
}

bool Pump(Identity& self)
{
    if (!self.connected)
        return false;
    if (!Signalled(self.tcpReady))
        return true;
    for (;;) {
        uint8_t chunk[4096];
        const int n = recv(self.tcp, reinterpret_cast<char*>(chunk), sizeof chunk, 0);
        if (n > 0) {
            if (int(self.inbound.size()) + n > kMaxInbound) {
                LoseDirectory(self, "SteamAPI_RunCallbacks");
                return false;
            }
            self.inbound.insert(self.inbound.end(), chunk, chunk + n);
            continue;
        }
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
            break;
        LoseDirectory(self, "SteamAPI_RunCallbacks");
        return false;
    }
    size_t at = 0;
    while (at < self.inbound.size()) {
        const int used = DirectoryDecode(self.inbound.data() + at, int(self.inbound.size() - at), &g_message);
        if (used == 0)
            break;
        if (used < 0) {
            LoseDirectory(self, "SteamAPI_RunCallbacks");
            return false;
        }
        HandleMessage(self, g_message);
        at += size_t(used);
    }
    self.inbound.erase(self.inbound.begin(), self.inbound.begin() + ptrdiff_t(at));
    return true;
}

// Waits (bounded) for the directory to tell this process `until`.
template <typename Done>
bool WaitForDirectory(Identity& self, Done until)
{
    const DWORD start = GetTickCount();
    while (self.connected) {
        if (!Pump(self))
            return false;
        if (until())
            return true;
        const DWORD spent = GetTickCount() - start;
        if (spent >= kAnswerWaitMs)
            return false;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(self.tcp, &readable);
        timeval wait{0, int(kAnswerWaitMs - spent) * 1000};
        select(0, &readable, nullptr, nullptr, &wait);
    }
    return false;
}

int HeldFor(const Identity& self, uint64_t sender)
{
    int count = 0;
    for (const HeldDatagram& d : self.held)
        count += d.used && d.sender == sender;
    return count;
}

void DropHeldOf(Identity& self, uint64_t sender)
{
    for (HeldDatagram& d : self.held)
        if (d.used && d.sender == sender)
            d.used = false;
}

void PollDatagrams(Identity& self)
{
    if (self.udp == INVALID_SOCKET || !Signalled(self.udpReady))
        return;
    uint8_t bytes[kOnlineDatagramHeader + kOnlineDatagramMaxPayload + 1];
    for (int i = 0; i < kDatagramsPerPoll; ++i) {
        sockaddr_in from{};
        int fromLength = sizeof from;
        const int n = recvfrom(self.udp, reinterpret_cast<char*>(bytes), sizeof bytes, 0,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n == SOCKET_ERROR) {
            // A port that refused an earlier datagram is reported here on Windows; carry on.
            if (WSAGetLastError() == WSAECONNRESET || WSAGetLastError() == WSAEMSGSIZE)
                continue;
            return;
        }
        OnlineDatagramHead head{};
        const int length = OnlineDatagramRead(bytes, n, &head);
        const uint32_t ip = ntohl(from.sin_addr.s_addr);
        const uint16_t port = ntohs(from.sin_port);
        if (length < 0 || head.receiver != self.id || head.sender == self.id || !PlatformIdIsValid(head.sender)) {
            ++self.counts.droppedDatagrams;
            continue;
        }
        Peer* peer = FindPeer(self, head.sender);
        // A sender whose address the directory gave is only believed from that address.
        if (peer != nullptr && peer->ip != 0 && (peer->ip != ip || peer->port != port)) {
            ++self.counts.droppedDatagrams;
            continue;
        }
        if (peer == nullptr)
            peer = AddPeer(self, head.sender);
        if (peer == nullptr) {
            ++self.counts.droppedDatagrams;
            continue;
        }
        peer->ip = ip;
        peer->port = port;
        auto slot = std::find_if(self.held.begin(), self.held.end(), [](const HeldDatagram& d) { return !d.used; });
        if (slot == self.held.end()) {
            ++self.counts.droppedDatagrams;
            continue;
        }
        slot->used = true;
        slot->sequence = self.nextSequence++;
        slot->sender = head.sender;
        slot->channel = head.channel;
        slot->length = uint32_t(length);
        std::memcpy(slot->bytes, bytes + kOnlineDatagramHeader, size_t(length));
        if (!peer->open && !peer->requested) {
            peer->requested = true;
            OnlineSessionRequestData data{head.sender};
            Queue(self, kOnlineSessionRequest, false, 0, false, &data, sizeof data);
        }
    }
}

// The oldest waiting datagram of an open peer on the channel.
HeldDatagram* FirstReadable(Identity& self, int channel)
{
    HeldDatagram* first = nullptr;
    for (HeldDatagram& d : self.held) {
        if (!d.used || d.channel != uint32_t(channel) || (first != nullptr && d.sequence > first->sequence))
            continue;
        const Peer* peer = FindPeer(self, d.sender);
        if (peer != nullptr && peer->open)
            first = &d;
    }
    return first;
}

bool ResolveAddress(const char* text, uint32_t* ip)
{
    if (std::strcmp(text, "localhost") == 0) {
        *ip = INADDR_LOOPBACK;
        return true;
    }
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1)
        return false;
    *ip = ntohl(address.s_addr);
    return true;
}

bool ConnectDirectory(Identity& self, const OnlineServiceStartup& startup)
{
    uint32_t ip = 0;
    if (!ResolveAddress(startup.directoryAddress, &ip))
        return false;
    self.tcp = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (self.tcp == INVALID_SOCKET)
        return false;
    u_long nonBlocking = 1;
    ioctlsocket(self.tcp, FIONBIO, &nonBlocking);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(startup.directoryPort);
    to.sin_addr.s_addr = htonl(ip);
    if (connect(self.tcp, reinterpret_cast<sockaddr*>(&to), sizeof to) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK)
        return false;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(self.tcp, &writable);
    FD_SET(self.tcp, &failed);
    timeval wait{0, int(kConnectWaitMs) * 1000};
    if (select(0, nullptr, &writable, &failed, &wait) != 1 || !FD_ISSET(self.tcp, &writable))
        return false;
    int error = 0;
    int errorLength = sizeof error;
    if (getsockopt(self.tcp, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &errorLength) != 0 || error != 0)
        return false;
    BOOL noDelay = TRUE;
    setsockopt(self.tcp, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);

    // Peer packets leave from the interface that reaches the directory.
    sockaddr_in local{};
    int localLength = sizeof local;
    getsockname(self.tcp, reinterpret_cast<sockaddr*>(&local), &localLength);
    self.localIp = ntohl(local.sin_addr.s_addr);
    self.udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (self.udp == INVALID_SOCKET)
        return false;
    ioctlsocket(self.udp, FIONBIO, &nonBlocking);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr = local.sin_addr;
    if (bind(self.udp, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == SOCKET_ERROR)
        return false;
    int boundLength = sizeof bound;
    getsockname(self.udp, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    self.udpPort = ntohs(bound.sin_port);

    self.connected = true;
    std::memset(&g_message, 0, sizeof g_message);
    g_message.type = kDirHello;
    bkStrCopyN(g_message.name, startup.name, kDirectoryNameSize);
    g_message.port = self.udpPort;
    if (!SendToDirectory(self, g_message))
        return false;
    // The welcome is the first thing the directory sends.
    const DWORD start = GetTickCount();
    while (self.connected && self.id == 0 && GetTickCount() - start < kAnswerWaitMs) {
        uint8_t chunk[512];
        const int n = recv(self.tcp, reinterpret_cast<char*>(chunk), sizeof chunk, 0);
        if (n > 0) {
            self.inbound.insert(self.inbound.end(), chunk, chunk + n);
            const int used = DirectoryDecode(self.inbound.data(), int(self.inbound.size()), &g_message);
            if (used < 0 || (used > 0 && (g_message.type != kDirWelcome || !PlatformIdIsValid(g_message.id))))
                break;
            if (used > 0) {
                self.id = g_message.id;
                self.inbound.erase(self.inbound.begin(), self.inbound.begin() + used);
            }
            continue;
        }
        if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
            break;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(self.tcp, &readable);
        timeval step{0, 100 * 1000};
        select(0, &readable, nullptr, nullptr, &step);
    }
    if (self.id == 0)
        self.connected = false;
    if (self.connected) {
        self.tcpReady = WSACreateEvent();
        self.udpReady = WSACreateEvent();
        if (self.tcpReady != WSA_INVALID_EVENT)
            WSAEventSelect(self.tcp, self.tcpReady, FD_READ | FD_CLOSE);
        if (self.udpReady != WSA_INVALID_EVENT)
            WSAEventSelect(self.udp, self.udpReady, FD_READ);
        // Bytes that came with the welcome are read on the first dispatch.
        if (self.tcpReady != WSA_INVALID_EVENT && !self.inbound.empty())
            WSASetEvent(self.tcpReady);
    }
    return self.connected;
}

void Destroy(Identity* self)
{
    if (self == nullptr)
        return;
    for (Registration& r : self->registrations)
        r.record->registrationFlags = 0;
    CloseSocket(self->tcp);
    CloseSocket(self->udp);
    for (WSAEVENT event : {self->tcpReady, self->udpReady})
        if (event != WSA_INVALID_EVENT)
            WSACloseEvent(event);
    delete self;
}

Identity* MakeIdentity(const OnlineServiceStartup& startup)
{
    Identity* self = new Identity;
    self->held.resize(kHeldDatagrams);
    self->applicationId = startup.applicationId;
    bkStrCopyN(self->name, startup.name, kDirectoryNameSize);
    if (!ConnectDirectory(*self, startup)) {
        Destroy(self);
        return nullptr;
    }
    return self;
}

Registration* FindRegistration(Identity* self, OnlineCallbackBase* record, Identity** owner)
{
    for (Identity* identity : g_identities) {
        if (identity == nullptr || (self != nullptr && identity != self))
            continue;
        for (Registration& r : identity->registrations)
            if (r.record == record) {
                if (owner != nullptr)
                    *owner = identity;
                return &r;
            }
    }
    return nullptr;
}

void RemoveRegistration(Identity& owner, OnlineCallbackBase* record)
{
    auto& list = owner.registrations;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Registration& r) { return r.record == record; }),
               list.end());
    record->registrationFlags = 0;
}

bool StillRegistered(Identity& self, OnlineCallbackBase* record, int callbackId)
{
    for (const Registration& r : self.registrations)
        if (r.record == record && !r.isResult && r.callbackId == callbackId)
            return true;
    return false;
}

uint64_t StartRequest(Identity* self, RequestKind kind, int callbackId, DirectoryMessage& message)
{
    if (self == nullptr || !self->connected)
        return 0;
    const uint64_t handle = NewHandle();
    message.request = handle;
    const OpenRequest request{handle, kind, callbackId};
    if (self->faults.ioFailures > 0) {
        --self->faults.ioFailures;
        QueueFailedResult(*self, request);
        return handle;
    }
    if (kind == RequestKind::Create && self->faults.refuseCreates > 0) {
        --self->faults.refuseCreates;
        OnlineLobbyCreatedData data{kDirResultFail, 0};
        Queue(*self, callbackId, true, handle, false, &data, sizeof data);
        return handle;
    }
    if (kind == RequestKind::FindBoard && self->faults.unknownBoards > 0) {
        --self->faults.unknownBoards;
        const OnlineLeaderboardFoundData data{0, 0};
        Queue(*self, callbackId, true, handle, false, &data, sizeof data);
        return handle;
    }
    if (kind == RequestKind::Enter && self->faults.refuseEnters > 0) {
        --self->faults.refuseEnters;
        OnlineLobbyEnterData data{message.id, 0, 0, kDirEnterRefused};
        Queue(*self, callbackId, true, handle, false, &data, sizeof data);
        return handle;
    }
    self->requests.push_back(request);
    if (!SendToDirectory(*self, message))
        return handle;  // the lost directory fails the request on the way
    return handle;
}

DirectoryMessage& FreshMessage(uint16_t type)
{
    std::memset(&g_message, 0, sizeof g_message);
    g_message.type = type;
    return g_message;
}

} // namespace

// --- Start and dispatch ---

bool SteamAPI_Init()
{
    if (g_initialised)
        return true;
    WSADATA data{};
    if (WSAStartup(kWinsockVersion, &data) != 0) {
        bkMessage("SteamAPI_Init: Windows Sockets did not start\n");
        return false;
    }
    const OnlineServiceStartup startup = OnlineServiceEffectiveStartup();
    Identity* first = MakeIdentity(startup);
    if (first == nullptr) {
        WSACleanup();
        if (!g_offlineNoticed)
            bkMessage("SteamAPI_Init: no online directory at %s:%u; the game plays offline\n",
                      startup.directoryAddress, unsigned(startup.directoryPort));
        g_offlineNoticed = true;
        return false;
    }
    g_identities[0] = first;
    g_selected = 0;
    g_initialised = true;
    return true;
}

void SteamAPI_Shutdown()
{
    if (!g_initialised)
        return;
    for (Identity*& identity : g_identities) {
        Destroy(identity);
        identity = nullptr;
    }
    g_selected = 0;
    g_initialised = false;
    WSACleanup();
}

bool SteamAPI_IsSteamRunning()
{
    const Identity* self = Selected();
    return self != nullptr && self->connected;
}

void SteamAPI_RunCallbacks()
{
    Identity* self = Selected();
    if (self == nullptr)
        return;
    // The overlay reported open in the last dispatch is closed in this one.
    if (self->overlayCloses) {
        self->overlayCloses = false;
        const OnlineOverlayActivatedData closed{0};
        Queue(*self, kOnlineOverlayActivated, false, 0, false, &closed, sizeof closed);
    }
    // An idle frame asks both events at once and is done.
    if (self->pending.empty() && self->tcpReady != WSA_INVALID_EVENT && self->udpReady != WSA_INVALID_EVENT) {
        const WSAEVENT events[2] = {self->tcpReady, self->udpReady};
        if (WaitForMultipleObjects(2, events, FALSE, 0) == WAIT_TIMEOUT)
            return;
    }
    Pump(*self);
    PollDatagrams(*self);
    // What arrives while handlers run waits for the next call: the loop stays bounded.
    size_t due = self->pending.size();
    while (due-- > 0 && !self->pending.empty()) {
        const PendingEvent event = self->pending.front();
        self->pending.pop_front();
        if (event.isResult) {
            OnlineCallbackBase* record = nullptr;
            for (const Registration& r : self->registrations)
                if (r.isResult && r.handle == event.handle) {
                    record = r.record;
                    break;
                }
            if (record == nullptr)
                continue;
            RemoveRegistration(*self, record);
            uint8_t data[kPendingDataSize];
            std::memcpy(data, event.data, sizeof data);
            record->RunResult(data, event.ioFailure, event.handle);
            continue;
        }
        if (event.callbackId == kOnlineOverlayActivated && event.data[0] != 0)
            self->overlayCloses = true;
        // Handlers may unregister any record, their own among them: each is checked before it runs.
        OnlineCallbackBase* targets[16];
        int count = 0;
        for (const Registration& r : self->registrations)
            if (!r.isResult && r.callbackId == event.callbackId && count < 16)
                targets[count++] = r.record;
        for (int i = 0; i < count; ++i) {
            if (!StillRegistered(*self, targets[i], event.callbackId))
                continue;
            uint8_t data[kPendingDataSize];
            std::memcpy(data, event.data, sizeof data);
            targets[i]->Run(data);
        }
    }
}

void SteamAPI_RegisterCallback(OnlineCallbackBase* record, int callbackId)
{
    Identity* self = Selected();
    if (self == nullptr || record == nullptr)
        return;
    Identity* owner = nullptr;
    if (FindRegistration(nullptr, record, &owner) != nullptr)
        RemoveRegistration(*owner, record);
    self->registrations.push_back(Registration{record, callbackId, 0, false});
    record->registrationFlags = kOnlineCallbackRegistered;
    record->callbackId = callbackId;
}

void SteamAPI_UnregisterCallback(OnlineCallbackBase* record)
{
    Identity* owner = nullptr;
    if (record != nullptr && FindRegistration(nullptr, record, &owner) != nullptr)
        RemoveRegistration(*owner, record);
}

void SteamAPI_RegisterCallResult(OnlineCallbackBase* record, uint64_t handle)
{
    Identity* self = Selected();
    if (self == nullptr || record == nullptr || handle == 0)
        return;
    Identity* owner = nullptr;
    if (FindRegistration(nullptr, record, &owner) != nullptr)
        RemoveRegistration(*owner, record);
    self->registrations.push_back(Registration{record, record->callbackId, handle, true});
    record->registrationFlags = kOnlineCallbackRegistered | kOnlineCallbackIsResult;
}

void SteamAPI_UnregisterCallResult(OnlineCallbackBase* record, uint64_t handle)
{
    for (Identity* identity : g_identities) {
        if (identity == nullptr)
            continue;
        for (const Registration& r : identity->registrations)
            if (r.record == record && r.isResult && r.handle == handle) {
                RemoveRegistration(*identity, record);
                return;
            }
    }
}

OnlineUserInterface* SteamUser() { return Selected() != nullptr ? &g_user : nullptr; }
OnlineFriendsInterface* SteamFriends() { return Selected() != nullptr ? &g_friends : nullptr; }
OnlineUtilsInterface* SteamUtils() { return Selected() != nullptr ? &g_utils : nullptr; }
OnlineMatchmakingInterface* SteamMatchmaking() { return Selected() != nullptr ? &g_matchmaking : nullptr; }
OnlineUserStatsInterface* SteamUserStats() { return Selected() != nullptr ? &g_userStats : nullptr; }
OnlineAppsInterface* SteamApps() { return Selected() != nullptr ? &g_apps : nullptr; }
OnlineNetworkingInterface* SteamNetworking() { return Selected() != nullptr ? &g_networking : nullptr; }
OnlineServersInterface* SteamMatchmakingServers() { return Selected() != nullptr ? &g_servers : nullptr; }
OnlineStorageInterface* SteamRemoteStorage() { return Selected() != nullptr ? &g_storage : nullptr; }

// --- User, friends, utils ---

bool OnlineUserInterface::LoggedOn() const
{
    const Identity* self = Selected();
    return self != nullptr && self->connected;
}

uint64_t OnlineUserInterface::OwnId() const
{
    const Identity* self = Selected();
    return self != nullptr ? self->id : 0;
}

const char* OnlineFriendsInterface::PersonaName() const
{
    const Identity* self = Selected();
    return self != nullptr ? self->name : "";
}

const char* OnlineFriendsInterface::FriendPersonaName(uint64_t id) const
{
    for (const Identity* identity : g_identities)
        if (identity != nullptr && identity->id == id)
            return identity->name;
    // Players of other processes are known by the names their leaderboard rows carried.
    if (const Identity* self = Selected())
        for (const KnownName& known : self->knownNames)
            if (known.id == id)
                return known.name;
    return "";
}

void OnlineFriendsInterface::OpenOverlayPage(const char* page)
{
    Identity* self = Selected();
    if (self == nullptr)
        return;
    ++self->counts.overlayPages;
    bkStrCopyN(self->counts.lastOverlayPage, page != nullptr ? page : "", sizeof self->counts.lastOverlayPage);
    const OnlineOverlayActivatedData open{1};
    Queue(*self, kOnlineOverlayActivated, false, 0, false, &open, sizeof open);
}

uint32_t OnlineUtilsInterface::ApplicationId() const
{
    const Identity* self = Selected();
    return self != nullptr ? self->applicationId : 0;
}

// --- Matchmaking ---

uint64_t OnlineMatchmakingInterface::CreateLobby(int lobbyType, int memberLimit)
{
    DirectoryMessage& m = FreshMessage(kDirCreateLobby);
    m.value = uint32_t(lobbyType);
    m.value2 = uint32_t(memberLimit);
    return StartRequest(Selected(), RequestKind::Create, kOnlineLobbyCreated, m);
}

uint64_t OnlineMatchmakingInterface::EnterLobby(uint64_t lobbyId)
{
    DirectoryMessage& m = FreshMessage(kDirEnterLobby);
    m.id = lobbyId;
    return StartRequest(Selected(), RequestKind::Enter, kOnlineLobbyEnter, m);
}

uint64_t OnlineMatchmakingInterface::RequestLobbyList()
{
    Identity* self = Selected();
    if (self == nullptr)
        return 0;
    DirectoryMessage& m = FreshMessage(kDirRequestList);
    m.filterCount = self->filterCount;
    std::memcpy(m.filters, self->filters, sizeof(DirectoryFilter) * size_t(self->filterCount));
    self->filterCount = 0;
    return StartRequest(self, RequestKind::List, kOnlineLobbyMatchList, m);
}

void OnlineMatchmakingInterface::LeaveLobby(uint64_t lobbyId)
{
    Identity* self = Selected();
    if (self == nullptr)
        return;
    DirectoryMessage& m = FreshMessage(kDirLeaveLobby);
    m.id = lobbyId;
    SendToDirectory(*self, m);
    auto& lobbies = self->lobbies;
    lobbies.erase(std::remove_if(lobbies.begin(), lobbies.end(), [&](const LobbyCache& l) { return l.id == lobbyId; }),
                  lobbies.end());
}

bool OnlineMatchmakingInterface::InviteUserToLobby(uint64_t lobbyId, uint64_t invitedId)
{
    Identity* self = Selected();
    if (self == nullptr || !self->connected || lobbyId == 0 || invitedId == 0)
        return false;
    DirectoryMessage& m = FreshMessage(kDirInvite);
    m.id = invitedId;
    m.id2 = lobbyId;
    return SendToDirectory(*self, m);
}

void OnlineMatchmakingInterface::AddNumericFilter(const char* key, int value, int comparison)
{
    Identity* self = Selected();
    if (self == nullptr || key == nullptr || self->filterCount >= kDirectoryMaxFilters ||
        std::strlen(key) >= size_t(kDirectoryKeySize))
        return;
    DirectoryFilter& filter = self->filters[self->filterCount++];
    bkStrCopyN(filter.key, key, kDirectoryKeySize);
    filter.value = value;
    filter.comparison = comparison;
}

uint64_t OnlineMatchmakingInterface::LobbyByIndex(int index) const
{
    const Identity* self = Selected();
    if (self == nullptr || index < 0 || size_t(index) >= self->listed.size())
        return 0;
    return self->listed[size_t(index)];
}

const char* OnlineMatchmakingInterface::LobbyData(uint64_t lobbyId, const char* key) const
{
    Identity* self = Selected();
    if (self == nullptr || key == nullptr)
        return "";
    const LobbyCache* lobby = FindLobby(*self, lobbyId);
    if (lobby == nullptr)
        return "";
    for (int i = 0; i < lobby->entryCount; ++i)
        if (std::strcmp(lobby->entries[i].key, key) == 0)
            return lobby->entries[i].value;
    return "";
}

bool OnlineMatchmakingInterface::SetLobbyData(uint64_t lobbyId, const char* key, const char* value)
{
    Identity* self = Selected();
    if (self == nullptr || key == nullptr || value == nullptr || !self->connected)
        return false;
    LobbyCache* lobby = FindLobby(*self, lobbyId);
    if (lobby == nullptr || lobby->owner != self->id || std::strlen(key) >= size_t(kDirectoryKeySize) ||
        std::strlen(value) >= size_t(kDirectoryValueSize))
        return false;
    DirectoryMessage& m = FreshMessage(kDirSetLobbyData);
    m.id = lobbyId;
    bkStrCopyN(m.key, key, kDirectoryKeySize);
    bkStrCopyN(m.text, value, kDirectoryValueSize);
    if (!SendToDirectory(*self, m))
        return false;
    SetCachedEntry(*lobby, key, value);
    return true;
}

int OnlineMatchmakingInterface::LobbyDataCount(uint64_t lobbyId) const
{
    Identity* self = Selected();
    const LobbyCache* lobby = self != nullptr ? FindLobby(*self, lobbyId) : nullptr;
    return lobby != nullptr ? lobby->entryCount : 0;
}

bool OnlineMatchmakingInterface::LobbyDataByIndex(uint64_t lobbyId, int index, const char** key,
                                                  const char** value) const
{
    Identity* self = Selected();
    const LobbyCache* lobby = self != nullptr ? FindLobby(*self, lobbyId) : nullptr;
    if (lobby == nullptr || index < 0 || index >= lobby->entryCount)
        return false;
    if (key != nullptr)
        *key = lobby->entries[index].key;
    if (value != nullptr)
        *value = lobby->entries[index].value;
    return true;
}

uint64_t OnlineMatchmakingInterface::LobbyOwner(uint64_t lobbyId) const
{
    Identity* self = Selected();
    const LobbyCache* lobby = self != nullptr ? FindLobby(*self, lobbyId) : nullptr;
    return lobby != nullptr ? lobby->owner : 0;
}

int OnlineMatchmakingInterface::LobbyMemberCount(uint64_t lobbyId) const
{
    Identity* self = Selected();
    const LobbyCache* lobby = self != nullptr ? FindLobby(*self, lobbyId) : nullptr;
    return lobby != nullptr ? lobby->members : 0;
}

bool OnlineMatchmakingInterface::RequestLobbyData(uint64_t lobbyId)
{
    Identity* self = Selected();
    if (self == nullptr || lobbyId == 0)
        return false;
    DirectoryMessage& m = FreshMessage(kDirRequestData);
    m.id = lobbyId;
    return SendToDirectory(*self, m);
}

// --- User statistics ---

namespace {

uint64_t GameId(const Identity& self)
{
    return self.applicationId;
}

bool NameFits(const char* name)
{
    return name != nullptr && name[0] != '\0' && strnlen(name, kOnlineAchievementNameSize) < size_t(kOnlineAchievementNameSize);
}

AchievementState* FindAchievement(Identity& self, const char* name, bool add)
{
    if (!NameFits(name))
        return nullptr;
    for (AchievementState& a : self.achievements)
        if (std::strcmp(a.name, name) == 0)
            return &a;
    if (!add || int(self.achievements.size()) >= kMaxAchievements)
        return nullptr;
    AchievementState fresh{};
    bkStrCopyN(fresh.name, name, kOnlineAchievementNameSize);
    self.achievements.push_back(fresh);
    return &self.achievements.back();
}

} // namespace

bool OnlineUserStatsInterface::RequestCurrentStats()
{
    Identity* self = Selected();
    if (self == nullptr || !self->connected)
        return false;
    OnlineUserStatsReceivedData data{GameId(*self), kOnlineResultOk, self->id};
    if (self->faults.statsFailures > 0) {
        --self->faults.statsFailures;
        data.result = kOnlineResultFail;
    } else {
        self->statsReceived = true;
    }
    Queue(*self, kOnlineUserStatsReceived, false, 0, false, &data, sizeof data);
    return true;
}

bool OnlineUserStatsInterface::GetAchievement(const char* name, bool* achieved)
{
    Identity* self = Selected();
    if (self == nullptr || !self->statsReceived)
        return false;
    const AchievementState* state = FindAchievement(*self, name, true);
    if (state == nullptr)
        return false;
    if (achieved != nullptr)
        *achieved = state->achieved || state->set;
    return true;
}

bool OnlineUserStatsInterface::SetAchievement(const char* name)
{
    Identity* self = Selected();
    if (self == nullptr || !self->statsReceived)
        return false;
    AchievementState* state = FindAchievement(*self, name, true);
    if (state == nullptr)
        return false;
    if (!state->achieved)
        state->set = true;
    return true;
}

bool OnlineUserStatsInterface::StoreStats()
{
    Identity* self = Selected();
    if (self == nullptr || !self->statsReceived)
        return false;
    OnlineUserStatsStoredData stored{GameId(*self), kOnlineResultOk};
    if (!self->connected || self->faults.storeNoConnection > 0) {
        if (self->faults.storeNoConnection > 0)
            --self->faults.storeNoConnection;
        stored.result = kOnlineResultNoConnection;
        Queue(*self, kOnlineUserStatsStored, false, 0, false, &stored, sizeof stored);
        return true;
    }
    for (AchievementState& a : self->achievements) {
        if (!a.set)
            continue;
        a.set = false;
        a.achieved = true;
        OnlineAchievementStoredData data{};
        data.gameId = GameId(*self);
        bkStrCopyN(data.name, a.name, sizeof data.name);
        Queue(*self, kOnlineAchievementStored, false, 0, false, &data, sizeof data);
    }
    Queue(*self, kOnlineUserStatsStored, false, 0, false, &stored, sizeof stored);
    return true;
}

const char* OnlineUserStatsInterface::GetAchievementDisplayAttribute(const char* name, const char* key)
{
    Identity* self = Selected();
    if (self == nullptr || key == nullptr)
        return "";
    const AchievementState* state = FindAchievement(*self, name, false);
    if (state == nullptr)
        return "";
    // The service holds no texts of its own: the display name is the achievement's name.
    return std::strcmp(key, "name") == 0 ? state->name : "";
}

uint64_t OnlineUserStatsInterface::FindLeaderboard(const char* name)
{
    if (name == nullptr || strnlen(name, kDirectoryNameSize) >= size_t(kDirectoryNameSize))
        return 0;
    DirectoryMessage& m = FreshMessage(kDirFindBoard);
    bkStrCopyN(m.name, name, kDirectoryNameSize);
    return StartRequest(Selected(), RequestKind::FindBoard, kOnlineLeaderboardFound, m);
}

uint64_t OnlineUserStatsInterface::UploadLeaderboardScore(uint64_t board, int method, int32_t score, const int32_t*,
                                                          int)
{
    if (board == 0)
        return 0;
    DirectoryMessage& m = FreshMessage(kDirUploadScore);
    m.id = board;
    m.value = uint32_t(method);
    m.value2 = uint32_t(score);
    return StartRequest(Selected(), RequestKind::Upload, kOnlineLeaderboardUploaded, m);
}

uint64_t OnlineUserStatsInterface::DownloadLeaderboardEntries(uint64_t board, int kind, int32_t first, int32_t last)
{
    if (board == 0 || kind < kOnlineDownloadGlobal || kind > kOnlineDownloadFriends)
        return 0;
    DirectoryMessage& m = FreshMessage(kDirDownload);
    m.id = board;
    m.value = uint32_t(kind);
    m.first = first;
    m.last = last;
    return StartRequest(Selected(), RequestKind::Download, kOnlineLeaderboardDownloaded, m);
}

bool OnlineUserStatsInterface::GetDownloadedLeaderboardEntry(uint64_t entries, int index, OnlineLeaderboardRow* row,
                                                             int32_t*, int)
{
    Identity* self = Selected();
    if (row != nullptr)
        *row = OnlineLeaderboardRow{};
    if (self == nullptr || row == nullptr)
        return false;
    for (const Download& d : self->downloads)
        if (d.handle == entries) {
            if (index < 0 || size_t(index) >= d.rows.size())
                return false;
            *row = d.rows[size_t(index)];
            return true;
        }
    return false;
}

int32_t OnlineUserStatsInterface::GetLeaderboardEntryCount(uint64_t board) const
{
    const Identity* self = Selected();
    if (self == nullptr)
        return 0;
    for (const auto& known : self->boardCounts)
        if (known.first == board)
            return known.second;
    return 0;
}

// --- Networking ---

bool OnlineNetworkingInterface::SendPacket(uint64_t remoteId, const void* data, uint32_t length, int, int channel)
{
    Identity* self = Selected();
    if (self == nullptr || !self->connected || length > uint32_t(kOnlineDatagramMaxPayload) ||
        !PlatformIdIsValid(remoteId) || remoteId == self->id)
        return false;
    Peer* peer = FindPeer(*self, remoteId);
    if (peer == nullptr || peer->ip == 0) {
        DirectoryMessage& m = FreshMessage(kDirLookupPeer);
        m.id = remoteId;
        if (!SendToDirectory(*self, m))
            return false;
        WaitForDirectory(*self, [&] {
            const Peer* found = FindPeer(*self, remoteId);
            return found != nullptr && found->ip != 0;
        });
        peer = FindPeer(*self, remoteId);
        if (peer == nullptr || peer->ip == 0)
            return false;
    }
    // Sending opens the session: the peer's answers are read without an accept.
    peer->open = true;
    peer->requested = false;
    if (self->faults.dropPackets > 0) {
        --self->faults.dropPackets;
        return true;
    }
    uint8_t bytes[kOnlineDatagramHeader + kOnlineDatagramMaxPayload];
    const OnlineDatagramHead head{uint32_t(channel), self->id, remoteId};
    const int total = OnlineDatagramWrite(head, static_cast<const uint8_t*>(data), int(length), bytes, sizeof bytes);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(peer->port);
    to.sin_addr.s_addr = htonl(peer->ip);
    return sendto(self->udp, reinterpret_cast<const char*>(bytes), total, 0, reinterpret_cast<sockaddr*>(&to),
                  sizeof to) == total;
}

bool OnlineNetworkingInterface::IsPacketAvailable(uint32_t* size, int channel)
{
    Identity* self = Selected();
    if (self == nullptr)
        return false;
    PollDatagrams(*self);
    const HeldDatagram* first = FirstReadable(*self, channel);
    if (first == nullptr)
        return false;
    if (size != nullptr)
        *size = first->length;
    return true;
}

bool OnlineNetworkingInterface::ReadPacket(void* buffer, uint32_t capacity, uint32_t* size, uint64_t* remoteId,
                                           int channel)
{
    Identity* self = Selected();
    if (self == nullptr)
        return false;
    PollDatagrams(*self);
    HeldDatagram* first = FirstReadable(*self, channel);
    if (first == nullptr)
        return false;
    if (buffer != nullptr)
        std::memcpy(buffer, first->bytes, std::min(capacity, first->length));
    if (size != nullptr)
        *size = first->length;
    if (remoteId != nullptr)
        *remoteId = first->sender;
    first->used = false;
    return true;
}

bool OnlineNetworkingInterface::AcceptSession(uint64_t remoteId)
{
    Identity* self = Selected();
    Peer* peer = self != nullptr ? FindPeer(*self, remoteId) : nullptr;
    if (peer == nullptr)
        return false;
    peer->open = true;
    peer->requested = false;
    return true;
}

bool OnlineNetworkingInterface::CloseSession(uint64_t remoteId)
{
    Identity* self = Selected();
    Peer* peer = self != nullptr ? FindPeer(*self, remoteId) : nullptr;
    if (peer == nullptr)
        return false;
    peer->open = false;
    peer->requested = false;
    DropHeldOf(*self, remoteId);
    return true;
}

bool OnlineNetworkingInterface::GetSessionState(uint64_t remoteId, OnlinePeerSessionState* state)
{
    Identity* self = Selected();
    const Peer* peer = self != nullptr ? FindPeer(*self, remoteId) : nullptr;
    if (state != nullptr)
        *state = OnlinePeerSessionState{};
    if (peer == nullptr || state == nullptr)
        return false;
    state->active = peer->open;
    state->connecting = !peer->open && peer->requested;
    state->packetsQueued = HeldFor(*self, remoteId);
    state->remoteIp = peer->ip;
    state->remotePort = peer->port;
    return true;
}

// --- Test seams ---

int OnlineServiceAddIdentity(const OnlineServiceStartup& startup)
{
    if (!g_initialised)
        return -1;
    for (int i = 1; i < kOnlineMaxIdentities; ++i)
        if (g_identities[i] == nullptr) {
            g_identities[i] = MakeIdentity(startup);
            return g_identities[i] != nullptr ? i : -1;
        }
    return -1;
}

void OnlineServiceRemoveIdentity(int index)
{
    // Identity 0 goes with SteamAPI_Shutdown.
    if (index <= 0 || index >= kOnlineMaxIdentities)
        return;
    Destroy(g_identities[index]);
    g_identities[index] = nullptr;
    if (g_selected == index)
        g_selected = 0;
}

bool OnlineServiceSelectIdentity(int index)
{
    if (index < 0 || index >= kOnlineMaxIdentities || g_identities[index] == nullptr)
        return false;
    g_selected = index;
    return true;
}

int OnlineServiceSelectedIdentity()
{
    return g_selected;
}

void OnlineServiceInjectFaults(const OnlineServiceFaults& faults)
{
    if (Identity* self = Selected())
        self->faults = faults;
}

void OnlineServiceLoseDirectory()
{
    if (Identity* self = Selected())
        LoseDirectory(*self, "OnlineServiceLoseDirectory");
}

OnlineServiceCounts OnlineServiceGetCounts()
{
    OnlineServiceCounts counts{};
    if (Identity* self = Selected()) {
        counts = self->counts;
        counts.heldDatagrams = 0;
        for (const HeldDatagram& d : self->held)
            counts.heldDatagrams += d.used;
    }
    return counts;
}

uint16_t OnlineServiceUdpPort()
{
    const Identity* self = Selected();
    return self != nullptr ? self->udpPort : 0;
}

void OnlineServiceResetOfflineNotice()
{
    g_offlineNoticed = false;
}

void OnlineServiceInjectEvent(int callbackId, bool isResult, uint64_t handle, bool ioFailure, const void* data,
                              int size)
{
    Identity* self = Selected();
    if (self == nullptr || data == nullptr || size < 0)
        return;
    Queue(*self, callbackId, isResult, handle, ioFailure, data, size_t(size));
}

uint64_t OnlineServiceNextHandle()
{
    return NewHandle();
}
