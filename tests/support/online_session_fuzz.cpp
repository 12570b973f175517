#include "support/online_session_fuzz.h"

#include <cstring>
#include <memory>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/p2p/online_p2p.h"
#include "engine/online/session/online_session_machine.h"
#include "engine/online/session/online_session_messages.h"
#include "engine/online/transport/net_transport.h"
#include "support/net_hook_wire.h"
#include "support/online_layer_scope.h"

namespace test_support {

namespace {

constexpr int kPlayers = 4;
constexpr int kMostMessages = 12;
constexpr int kLongest = 600;
constexpr uint32_t kWireFlags = kNetHooksOnly | kNetSharedSocket;
constexpr uint32_t kKinds[] = {0, 1, 2, 3, 14, 18, 19, 20, 21, 0xFFFFFFFF};

void Heard(NetContext*, int, uint8_t*, uintptr_t) {}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

NetAddress Address(int machine)
{
    return NetMakeAddressFrom(0x7F000001, uint16_t(42000 + machine));
}

// The layer's records and objects of whoever ran before (the fuzz program's other rigs), put
// back once the case's own scope has gone.
struct SavedLayer {
    OnlineSession* session = OnlineGetSession();
    OnlineStateBlock* block = OnlineGetStateBlock();
    OnlineLobbyObject* lobby = OnlineGetLobby();
    OnlineLobbySearch* search = OnlineGetLobbySearch();
    OnlineP2PLink* link = OnlineGetP2PLink();

    ~SavedLayer()
    {
        if (block != nullptr)
            OnlineStateBlock_Attach(block);
        OnlineSetSession(session);
        OnlineSetLobby(lobby);
        OnlineSetLobbySearch(search);
        OnlineSetP2PLink(link);
    }
};

struct SessionRig {
    SavedLayer saved;
    OnlineLayerScope layer{kPlayers};
    NetHookWire wire;
    NetContext* host = nullptr;
    NetContext* client = nullptr;
    OnlineLobbyObject lobby;
    int32_t previousSize = NetGetDefaultPacketSize();

    bool Start()
    {
        NetSetDefaultPacketSize(kOnlineSessionPacketSize);
        host = NetCreateHost(0, 16, Heard, 0, kWireFlags, kNetNoSocket);
        if (host == nullptr)
            return false;
        wire.Attach(host, Address(0));
        client = NetCreateContext(0, nullptr, Heard, nullptr, nullptr, 0, kWireFlags, 16);
        if (client == nullptr)
            return false;
        wire.Attach(client, Address(1));
        NetJoinHost(client, kNetNoSocket, Address(0));
        for (int k = 0; k < 4; ++k)
            NetUpdateAll();
        if (NetOwnIndex(client) != 1)
            return false;
        OnlineSession& session = layer.Session();
        OnlineSessionTable_Create();
        session.sessionTable->flags = kNetTableCreated;
        session.transportContext = host;
        OnlineLobby_Init(&lobby, kPlayers);
        OnlineSetLobby(&lobby);
        const char* const names[2] = {"host", "one"};
        for (int i = 0; i < 2; ++i) {
            OnlineUserRecord& record = session.tableA[i];
            record.slotState = uint32_t(kOnlineSlotStateInSession);
            record.active = 1;
            record.transportIndex = uint8_t(i);
            record.recordFlags = 0x3;
            std::strncpy(record.name, names[i], sizeof record.name - 1);
        }
        OnlineTableSync_Snapshot(0);
        wire.sent.clear();
        return true;
    }

    ~SessionRig()
    {
        OnlineSetLobby(nullptr);
        OnlineLobby_Release(&lobby);
        OnlineSessionTable_Destroy();
        if (client != nullptr)
            NetDestroyContext(client);
        if (host != nullptr)
            NetDestroyContext(host);
        NetSetDefaultPacketSize(previousSize);
    }
};

std::vector<uint8_t> DamagedMessage(std::mt19937& random)
{
    const uint32_t kind = kKinds[random() % (sizeof kKinds / sizeof kKinds[0])];
    const int length = int(random() % kLongest);
    std::vector<uint8_t> message(kLongest, 0);
    message[0] = uint8_t(kNetSessionMessage);
    message[2] = uint8_t(length < 12 ? 12 : length);
    message[3] = uint8_t((length < 12 ? 12 : length) >> 8);
    message[6] = uint8_t(random() % 20);
    Put32(message, kOnlineMessageKind, kind);
    for (size_t i = kOnlineMessageBody; i < message.size(); ++i)
        message[i] = uint8_t(random());
    // Small counts and indices now and then, so that some messages are whole.
    if (random() % 2 == 0) {
        Put32(message, kOnlineTableCount, random() % 10);
        message[kOnlineTableHeadLength + kOnlineEntryRecord] = uint8_t(random() % 18);
        Put32(message, kOnlineMessageBody + kOnlineUserOwnIndex, random() % 18);
    }
    return message;
}

std::string TablesFault(const OnlineSession& session, bool hostBound)
{
    if (session.sessionTable == nullptr)
        return "the session table went";
    if (session.maximumPlayers != kPlayers)
        return "the maximum players changed";
    for (int i = kPlayers; i < kOnlineUserRecords && hostBound; ++i)
        if (session.tableA[i].name[0] != 0)
            return "host record " + std::to_string(i) + " past the maximum players took a name";
    if (const OnlineTableSyncBuffer* buffer = OnlineTableSync_Buffer())
        for (const OnlineTableSyncColumn& column : buffer->columns)
            for (int i = kPlayers; i < kOnlineUserRecords; ++i)
                if (column.hashes[i] != 0)
                    return "a peer column holds a hash past the maximum players";
    return "";
}

} // namespace

std::string OnlineSessionFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    input->clear();
    auto rig = std::make_unique<SessionRig>();
    if (!rig->Start()) {
        *outcome = "no session";
        return "the session did not start";
    }
    OnlineSession& session = rig->layer.Session();
    const int count = 1 + int(random() % kMostMessages);
    bool clientTook = false;
    for (int k = 0; k < count; ++k) {
        const bool toHost = random() % 2 == 0;
        std::vector<uint8_t> message = DamagedMessage(random);
        input->push_back(toHost ? 0 : 1);
        input->insert(input->end(), message.begin(), message.begin() + NetPacketLength(message.data()));
        session.transportContext = toHost ? rig->host : rig->client;
        rig->lobby.client = toHost ? 0 : 1;
        OnlineMenu_PostEvent(toHost ? kOnlineStateHostLobby : kOnlineStateClientLobby, kOnlineModeLobby, 0);
        if (toHost)
            OnlineHostHandleSessionMessage(rig->host, message.data());
        else
            OnlineHandleSessionMessage(rig->client, message.data());
        // A client may fill any of the 16 records from the host's tables; the host's bound
        // holds until the first message a client took.
        clientTook |= !toHost;
        std::string fault = TablesFault(session, !clientTook);
        if (!fault.empty())
            return fault + " after kind " + std::to_string(message[kOnlineMessageKind]) + " to the " +
                   (toHost ? "host" : "client");
    }
    // The session still answers: a status change of the host's own record goes out.
    session.transportContext = rig->host;
    rig->lobby.client = 0;
    rig->wire.sent.clear();
    OnlineUserRecord& own = session.tableA[0];
    own.slotState = uint32_t(kOnlineSlotStateInSession);
    own.transportIndex = kNetIndexHost;
    own.ready = 1;
    own.statusWord = 0x80;
    OnlinePlayerStatus_Update();
    bool sent = false;
    for (const std::vector<uint8_t>& datagram : rig->wire.sent)
        sent |= !datagram.empty() && datagram[0] == kNetSessionMessage;
    if (!sent)
        return "no status went out after the damaged messages";
    *outcome = "session goes on";
    return "";
}

} // namespace test_support
