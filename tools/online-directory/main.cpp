// The online directory: the meeting point of the game processes' online service. Over one TCP
// connection per process it hands out platform ids, keeps the lobbies (owner, member limit,
// members, data) with their lists and notices, and tells a process where another one receives
// its peer packets (which then go by UDP between the processes, never through here). It also
// keeps the leaderboards: boards made on their first find, one score a player, best first, and
// the friends each player made by sharing a lobby.
//
//   online-directory [port [address]]   listens on address (default 127.0.0.1) at port
//                                       (default kDirectoryDefaultPort) until it is ended.
// It runs until it is ended; exit code 1 when it cannot listen, 2 for bad arguments.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/online/directory_protocol.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kCannotListen = 1;
// select() sets hold 64 sockets: the listener and 63 processes.
constexpr int kMaxClients = 63;
constexpr int kMaxLobbies = 256;
constexpr int kMaxInbound = 4 * kDirectoryMaxFrame;
constexpr long kSelectWaitUs = 500 * 1000;

struct Client {
    SOCKET socket;
    uint32_t ip;  // host order
    uint16_t udpPort;
    uint64_t id;
    std::vector<uint8_t> inbound;
    bool gone;
};

struct Lobby {
    uint64_t id;
    uint64_t owner;
    uint32_t type;
    uint32_t memberLimit;
    std::vector<uint64_t> members;
    std::vector<DirectoryEntry> entries;
};

struct Score {
    uint64_t user;
    int32_t score;
    uint64_t order;  // earlier uploads of the same score rank first
};

struct Board {
    uint64_t id;
    char name[kDirectoryNameSize];
    std::vector<Score> scores;  // best first
};

struct KnownName {
    uint64_t id;
    char name[kDirectoryRowNameSize];
};

constexpr int kMaxBoards = 1024;
constexpr size_t kMaxScoresPerBoard = 100000;

std::vector<Client> g_clients;
std::vector<Lobby> g_lobbies;
std::vector<Board> g_boards;
std::vector<KnownName> g_names;
std::vector<std::pair<uint64_t, uint64_t>> g_friends;
uint64_t g_nextOrder = 0;
uint32_t g_nextAccount = 0;
uint32_t g_nextLobby = 0;
DirectoryMessage g_in;
DirectoryMessage g_out;
uint8_t g_frame[kDirectoryMaxFrame];

DirectoryMessage& Fresh(uint16_t type)
{
    std::memset(&g_out, 0, sizeof g_out);
    g_out.type = type;
    return g_out;
}

Client* ClientById(uint64_t id)
{
    for (Client& c : g_clients)
        if (c.id == id && !c.gone)
            return &c;
    return nullptr;
}

Lobby* LobbyById(uint64_t id)
{
    for (Lobby& l : g_lobbies)
        if (l.id == id)
            return &l;
    return nullptr;
}

Board* BoardById(uint64_t id)
{
    for (Board& b : g_boards)
        if (b.id == id)
            return &b;
    return nullptr;
}

const char* NameOf(uint64_t id)
{
    for (const KnownName& n : g_names)
        if (n.id == id)
            return n.name;
    return "";
}

bool AreFriends(uint64_t a, uint64_t b)
{
    if (a == b)
        return true;
    for (const auto& pair : g_friends)
        if ((pair.first == a && pair.second == b) || (pair.first == b && pair.second == a))
            return true;
    return false;
}

void MakeFriends(uint64_t a, uint64_t b)
{
    if (!AreFriends(a, b))
        g_friends.emplace_back(a, b);
}

// Rank (1 for the best) of the user's score, 0 without one.
int32_t RankOf(const Board& board, uint64_t user)
{
    for (size_t i = 0; i < board.scores.size(); ++i)
        if (board.scores[i].user == user)
            return int32_t(i + 1);
    return 0;
}

void AddRow(DirectoryMessage& out, const Board& board, size_t index)
{
    if (out.rowCount >= kDirectoryMaxBoardRows)
        return;
    DirectoryBoardRow& row = out.rows[out.rowCount++];
    row.user = board.scores[index].user;
    row.rank = int32_t(index + 1);
    row.score = board.scores[index].score;
    std::snprintf(row.name, sizeof row.name, "%s", NameOf(row.user));
}

void Send(Client& client, const DirectoryMessage& message)
{
    if (client.gone)
        return;
    const int length = DirectoryEncode(message, g_frame, sizeof g_frame);
    int sent = 0;
    while (length > 0 && sent < length) {
        const int n = send(client.socket, reinterpret_cast<const char*>(g_frame) + sent, length - sent, 0);
        if (n <= 0) {
            // A process that does not read its notices is let go rather than waited for.
            client.gone = true;
            return;
        }
        sent += n;
    }
}

void SendLobbyData(Client& to, const Lobby* lobby, uint64_t id)
{
    DirectoryMessage& m = Fresh(kDirLobbyData);
    m.id = id;
    if (lobby != nullptr) {
        m.value = 1;
        m.id2 = lobby->owner;
        m.value2 = lobby->memberLimit;
        m.idCount = int32_t(std::min<size_t>(lobby->members.size(), kDirectoryMaxMembers));
        std::copy_n(lobby->members.begin(), m.idCount, m.ids);
        m.entryCount = int32_t(lobby->entries.size());
        std::copy(lobby->entries.begin(), lobby->entries.end(), m.entries);
    }
    Send(to, m);
}

// Every member but `except` hears the lobby's new state.
void NotifyMembers(const Lobby& lobby, uint64_t except)
{
    for (uint64_t member : lobby.members)
        if (member != except)
            if (Client* c = ClientById(member))
                SendLobbyData(*c, &lobby, lobby.id);
}

void Leave(uint64_t lobbyId, uint64_t member)
{
    Lobby* lobby = LobbyById(lobbyId);
    if (lobby == nullptr)
        return;
    auto& members = lobby->members;
    members.erase(std::remove(members.begin(), members.end(), member), members.end());
    if (members.empty()) {
        g_lobbies.erase(g_lobbies.begin() + (lobby - g_lobbies.data()));
        return;
    }
    if (lobby->owner == member)
        lobby->owner = members.front();
    NotifyMembers(*lobby, 0);
}

bool Matches(const Lobby& lobby, const DirectoryMessage& request)
{
    for (int i = 0; i < request.filterCount; ++i) {
        const DirectoryFilter& filter = request.filters[i];
        const char* text = "";
        for (const DirectoryEntry& e : lobby.entries)
            if (std::strcmp(e.key, filter.key) == 0)
                text = e.value;
        if (!DirectoryCompare(DirectoryReadNumber(text), filter.value, filter.comparison))
            return false;
    }
    return true;
}

void Serve(Client& client, const DirectoryMessage& m)
{
    // Nothing but the greeting is answered before it.
    if (client.id == 0 && m.type != kDirHello) {
        client.gone = true;
        return;
    }
    switch (m.type) {
    case kDirHello: {
        if (client.id != 0)
            return;
        client.id = PlatformIdMake(kPlatformAccountIndividual, 1, ++g_nextAccount);
        client.udpPort = m.port;
        KnownName known{client.id, {}};
        std::snprintf(known.name, sizeof known.name, "%s", m.name);
        g_names.push_back(known);
        DirectoryMessage& out = Fresh(kDirWelcome);
        out.id = client.id;
        Send(client, out);
        std::printf("online-directory: %s joined as %llu\n", m.name, static_cast<unsigned long long>(client.id));
        std::fflush(stdout);
        return;
    }
    case kDirCreateLobby: {
        DirectoryMessage& out = Fresh(kDirLobbyCreated);
        out.request = m.request;
        out.value = kDirResultFail;
        if (int(g_lobbies.size()) < kMaxLobbies && m.value2 >= 1) {
            Lobby lobby{PlatformIdMake(kPlatformAccountChat, 0, ++g_nextLobby), client.id, m.value,
                        std::min<uint32_t>(m.value2, kDirectoryMaxMembers), {client.id}, {}};
            g_lobbies.push_back(lobby);
            out.value = kDirResultOk;
            out.id = lobby.id;
        }
        Send(client, out);
        return;
    }
    case kDirEnterLobby: {
        Lobby* lobby = LobbyById(m.id);
        uint32_t response = kDirEnterMissing;
        if (lobby != nullptr) {
            const bool member = std::find(lobby->members.begin(), lobby->members.end(), client.id) !=
                                lobby->members.end();
            response = member || lobby->members.size() < lobby->memberLimit ? kDirEnterSuccess : kDirEnterFull;
            if (response == kDirEnterSuccess && !member) {
                for (uint64_t other : lobby->members)
                    MakeFriends(other, client.id);
                lobby->members.push_back(client.id);
                NotifyMembers(*lobby, client.id);
            }
            if (response == kDirEnterSuccess)
                SendLobbyData(client, lobby, lobby->id);
        }
        DirectoryMessage& out = Fresh(kDirLobbyEntered);
        out.request = m.request;
        out.id = m.id;
        out.value = response;
        out.id2 = response == kDirEnterSuccess ? lobby->owner : 0;
        Send(client, out);
        return;
    }
    case kDirLeaveLobby:
        Leave(m.id, client.id);
        return;
    case kDirSetLobbyData: {
        Lobby* lobby = LobbyById(m.id);
        if (lobby == nullptr || lobby->owner != client.id)
            return;
        auto entry = std::find_if(lobby->entries.begin(), lobby->entries.end(),
                                  [&](const DirectoryEntry& e) { return std::strcmp(e.key, m.key) == 0; });
        if (entry == lobby->entries.end()) {
            if (int(lobby->entries.size()) >= kDirectoryMaxEntries)
                return;
            DirectoryEntry fresh{};
            std::memcpy(fresh.key, m.key, sizeof fresh.key);
            lobby->entries.push_back(fresh);
            entry = lobby->entries.end() - 1;
        }
        std::memcpy(entry->value, m.text, sizeof entry->value);
        NotifyMembers(*lobby, client.id);
        return;
    }
    case kDirRequestList: {
        DirectoryMessage& out = Fresh(kDirLobbyList);
        out.request = m.request;
        for (const Lobby& lobby : g_lobbies)
            if (lobby.type == 2 && out.idCount < kDirectoryMaxListed && Matches(lobby, m))
                out.ids[out.idCount++] = lobby.id;
        Send(client, out);
        return;
    }
    case kDirRequestData:
        SendLobbyData(client, LobbyById(m.id), m.id);
        return;
    case kDirLookupPeer: {
        const Client* peer = ClientById(m.id);
        DirectoryMessage& out = Fresh(kDirPeer);
        out.id = m.id;
        if (peer != nullptr) {
            out.value = 1;
            out.address = peer->ip;
            out.port = peer->udpPort;
        }
        Send(client, out);
        return;
    }
    case kDirInvite: {
        // Passed on to the invited process only; an unknown one hears nothing.
        Client* invited = ClientById(m.id);
        if (invited == nullptr || invited == &client)
            return;
        DirectoryMessage& out = Fresh(kDirInvited);
        out.id = m.id2;
        out.id2 = client.id;
        Send(*invited, out);
        return;
    }
    case kDirFindBoard: {
        DirectoryMessage& out = Fresh(kDirBoardFound);
        out.request = m.request;
        Board* board = nullptr;
        for (Board& b : g_boards)
            if (std::strcmp(b.name, m.name) == 0)
                board = &b;
        if (board == nullptr && m.name[0] != '\0' && int(g_boards.size()) < kMaxBoards) {
            Board fresh{(uint64_t(0xB0A2) << 48) | (g_boards.size() + 1), {}, {}};
            std::snprintf(fresh.name, sizeof fresh.name, "%s", m.name);
            g_boards.push_back(fresh);
            board = &g_boards.back();
        }
        if (board != nullptr) {
            out.value = 1;
            out.id = board->id;
            out.value2 = uint32_t(board->scores.size());
        }
        Send(client, out);
        return;
    }
    case kDirUploadScore: {
        DirectoryMessage& out = Fresh(kDirScoreUploaded);
        out.request = m.request;
        out.id = m.id;
        out.value2 = m.value2;
        Board* board = BoardById(m.id);
        if (board != nullptr && (m.value == 1 || m.value == 2)) {
            const int32_t score = int32_t(m.value2);
            auto& scores = board->scores;
            const int32_t previous = RankOf(*board, client.id);
            const bool better = previous == 0 || score > scores[size_t(previous - 1)].score;
            out.value = 1;
            out.last = previous;
            out.first = previous;
            if ((m.value == 2 || better) && (previous != 0 || scores.size() < kMaxScoresPerBoard)) {
                if (previous != 0)
                    scores.erase(scores.begin() + (previous - 1));
                const Score entry{client.id, score, ++g_nextOrder};
                auto at = std::find_if(scores.begin(), scores.end(), [&](const Score& s) { return s.score < score; });
                out.first = int32_t(at - scores.begin()) + 1;
                scores.insert(at, entry);
                out.address = 1;
            }
        }
        Send(client, out);
        return;
    }
    case kDirDownload: {
        DirectoryMessage& out = Fresh(kDirBoardRows);
        out.request = m.request;
        out.id = m.id;
        if (const Board* board = BoardById(m.id)) {
            const int64_t count = int64_t(board->scores.size());
            out.value2 = uint32_t(count);
            int64_t from = m.first;
            int64_t to = m.last;
            if (m.value == 1) {
                const int32_t rank = RankOf(*board, client.id);
                from = rank == 0 ? 1 : rank + int64_t(m.first);
                to = rank == 0 ? 0 : rank + int64_t(m.last);
            }
            if (m.value == 0 || m.value == 1) {
                for (int64_t rank = std::max<int64_t>(from, 1); rank <= std::min(to, count); ++rank)
                    AddRow(out, *board, size_t(rank - 1));
            } else if (m.value == 2) {
                for (size_t i = 0; i < board->scores.size(); ++i)
                    if (AreFriends(board->scores[i].user, client.id))
                        AddRow(out, *board, i);
            }
        }
        Send(client, out);
        return;
    }
    default:
        client.gone = true;
        return;
    }
}

void Read(Client& client)
{
    uint8_t chunk[4096];
    const int n = recv(client.socket, reinterpret_cast<char*>(chunk), sizeof chunk, 0);
    if (n <= 0 || int(client.inbound.size()) + n > kMaxInbound) {
        client.gone = true;
        return;
    }
    client.inbound.insert(client.inbound.end(), chunk, chunk + n);
    size_t at = 0;
    while (!client.gone && at < client.inbound.size()) {
        const int used = DirectoryDecode(client.inbound.data() + at, int(client.inbound.size() - at), &g_in);
        if (used == 0)
            break;
        if (used < 0) {
            client.gone = true;
            break;
        }
        Serve(client, g_in);
        at += size_t(used);
    }
    client.inbound.erase(client.inbound.begin(), client.inbound.begin() + ptrdiff_t(at));
}

} // namespace

int main(int argc, char** argv)
{
    long port = kDirectoryDefaultPort;
    const char* address = "127.0.0.1";
    if (argc > 1) {
        char* end = nullptr;
        port = std::strtol(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || port < 1 || port > 65535) {
            std::fprintf(stderr, "usage: online-directory [port [address]]\n");
            return kUsageError;
        }
    }
    if (argc > 2)
        address = argv[2];
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return kCannotListen;
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, address, &where.sin_addr) != 1) {
        std::fprintf(stderr, "online-directory: %s is no IPv4 address\n", address);
        return kUsageError;
    }
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        std::fprintf(stderr, "online-directory: cannot listen on %s:%ld\n", address, port);
        return kCannotListen;
    }
    std::printf("online-directory: listening on %s:%ld\n", address, port);
    std::fflush(stdout);

    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        for (const Client& c : g_clients)
            FD_SET(c.socket, &readable);
        timeval wait{0, kSelectWaitUs};
        if (select(0, &readable, nullptr, nullptr, &wait) == SOCKET_ERROR)
            Sleep(10);
        if (FD_ISSET(listener, &readable)) {
            sockaddr_in from{};
            int fromLength = sizeof from;
            const SOCKET accepted = accept(listener, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (accepted != INVALID_SOCKET) {
                if (int(g_clients.size()) >= kMaxClients) {
                    closesocket(accepted);
                } else {
                    BOOL noDelay = TRUE;
                    setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                               sizeof noDelay);
                    g_clients.push_back(Client{accepted, ntohl(from.sin_addr.s_addr), 0, 0, {}, false});
                }
            }
        }
        for (size_t i = 0; i < g_clients.size(); ++i)
            if (!g_clients[i].gone && FD_ISSET(g_clients[i].socket, &readable))
                Read(g_clients[i]);
        // Processes that went leave their lobbies; the remaining members hear of it.
        for (size_t i = 0; i < g_clients.size();) {
            if (!g_clients[i].gone) {
                ++i;
                continue;
            }
            const uint64_t id = g_clients[i].id;
            closesocket(g_clients[i].socket);
            g_clients.erase(g_clients.begin() + ptrdiff_t(i));
            std::vector<uint64_t> held;
            for (const Lobby& l : g_lobbies)
                if (std::find(l.members.begin(), l.members.end(), id) != l.members.end())
                    held.push_back(l.id);
            for (uint64_t lobby : held)
                Leave(lobby, id);
        }
    }
}
