#include "support/peer_packet_fuzz.h"

#include <cstring>

#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "support/guard_page_bytes.h"
#include "support/net_hook_wire.h"
#include "support/test_ticks.h"

namespace test_support {

namespace {

constexpr uint32_t kFuzzFlags = kNetHooksOnly | kNetSharedSocket;
constexpr int kFuzzPeers = 4;
constexpr int kProbeType = 120;
constexpr int kMostDatagrams = 8;
constexpr int kDrainUpdates = 8;
constexpr uint16_t kHostPort = 41000;

NetAddress FuzzAddress(uint16_t port)
{
    return NetMakeAddressFrom(0x7F000001, port);
}

void Heard(NetContext*, int type, uint8_t*, uintptr_t userData)
{
    if (type == kProbeType)
        ++*reinterpret_cast<int*>(userData);
}

struct Session {
    NetHookWire wire;
    NetContext* host = nullptr;
    NetContext* clients[2] = {};
    int heard[3] = {};

    ~Session()
    {
        for (NetContext* client : clients)
            NetDestroyContext(client);
        NetDestroyContext(host);
    }
    void Drain()
    {
        for (int i = 0; i < kDrainUpdates && !wire.queue.empty(); ++i)
            NetUpdateAll();
        NetUpdateAll();
    }
    bool Start()
    {
        host = NetCreateHost(0, kFuzzPeers, Heard, reinterpret_cast<uintptr_t>(&heard[0]), kFuzzFlags, kNetNoSocket);
        if (host == nullptr)
            return false;
        wire.Attach(host, FuzzAddress(kHostPort));
        for (int i = 0; i < 2; ++i) {
            clients[i] = NetCreateContext(0, nullptr, Heard, nullptr, nullptr, reinterpret_cast<uintptr_t>(&heard[i + 1]),
                                          kFuzzFlags, kFuzzPeers);
            if (clients[i] == nullptr)
                return false;
            wire.Attach(clients[i], FuzzAddress(uint16_t(kHostPort + 1 + i)));
            NetJoinHost(clients[i], kNetNoSocket, FuzzAddress(kHostPort));
            Drain();
            if (clients[i]->state != kNetStateConnected)
                return false;
        }
        Drain();
        return true;
    }
};

// What may not move when a datagram is ignored.
struct Snapshot {
    int32_t state[3];
    uint32_t flags[3];
    uint8_t ownIndex[3];
    uint8_t peerCount[3];
    uint32_t peerFlags[3][kFuzzPeers];
    int32_t received[3][kFuzzPeers];
    uint16_t lastPlain[3][kFuzzPeers];
    uint16_t lastOrdered[3][kFuzzPeers];
    int32_t usedSlots[3][kFuzzPeers];
    NetAddress hostAddress[2];

    bool operator==(const Snapshot& other) const { return std::memcmp(this, &other, sizeof(*this)) == 0; }
};

// Names the first field that differs, for the failure report.
std::string Difference(const Snapshot& a, const Snapshot& b)
{
    for (int m = 0; m < 3; ++m) {
        const std::string machine = m == 0 ? "host" : "client " + std::to_string(m);
        if (a.state[m] != b.state[m])
            return machine + " state " + std::to_string(a.state[m]) + " -> " + std::to_string(b.state[m]);
        if (a.flags[m] != b.flags[m])
            return machine + " flags " + std::to_string(a.flags[m]) + " -> " + std::to_string(b.flags[m]);
        if (a.ownIndex[m] != b.ownIndex[m] || a.peerCount[m] != b.peerCount[m])
            return machine + " index or peer count";
        for (int i = 0; i < kFuzzPeers; ++i) {
            const std::string peer = machine + " peer " + std::to_string(i);
            if (a.peerFlags[m][i] != b.peerFlags[m][i])
                return peer + " flags";
            if (a.received[m][i] != b.received[m][i])
                return peer + " packets received";
            if (a.lastPlain[m][i] != b.lastPlain[m][i] || a.lastOrdered[m][i] != b.lastOrdered[m][i])
                return peer + " sequences";
            if (a.usedSlots[m][i] != b.usedSlots[m][i])
                return peer + " resend slots";
        }
    }
    return "the host's address on a client";
}

Snapshot Take(const Session& session)
{
    Snapshot s;
    std::memset(&s, 0, sizeof(s));
    const NetContext* machines[3] = {session.host, session.clients[0], session.clients[1]};
    for (int m = 0; m < 3; ++m) {
        const NetContext* c = machines[m];
        s.state[m] = c->state;
        s.flags[m] = c->flags;
        s.ownIndex[m] = c->ownIndex;
        s.peerCount[m] = c->peerCount;
        for (int i = 0; i < kFuzzPeers; ++i) {
            s.peerFlags[m][i] = c->peers[i].flags;
            s.received[m][i] = c->peers[i].packetsReceived;
            s.lastPlain[m][i] = c->links[i].lastPlainReceived;
            s.lastOrdered[m][i] = c->links[i].lastOrderedDelivered;
            s.usedSlots[m][i] = c->links[i].usedSlots;
        }
    }
    s.hostAddress[0] = session.clients[0]->peers[0].address;
    s.hostAddress[1] = session.clients[1]->peers[0].address;
    return s;
}

enum class Damage { ShortRead, WrongLength, Garbage, Forged, Sequence, List, Free };

struct Datagram {
    std::vector<uint8_t> bytes;
    int target;  // 0 host, 1 and 2 the clients
    NetAddress from;
    bool fromPeer;
    Damage damage;
};

Datagram Make(std::mt19937& random, const Session& session)
{
    Datagram d;
    d.target = int(random() % 3);
    const bool toHost = d.target == 0;
    d.fromPeer = random() % 4 != 0;
    const int client = int(random() % 2);
    d.from = d.fromPeer ? (toHost ? FuzzAddress(uint16_t(kHostPort + 1 + client)) : FuzzAddress(kHostPort))
                        : FuzzAddress(uint16_t(45000 + random() % 100));
    const NetPacketTypeInfo* info = nullptr;
    int type = 0;
    for (int tries = 0; tries < 8 && info == nullptr; ++tries) {
        type = int(random() % 46);
        info = NetFindPacketType(type);
    }
    if (random() % 6 == 0)
        type = int(random() % 256);
    int length = info != nullptr ? info->length : 8 + int(random() % 40);
    d.damage = Damage(random() % 7);
    uint8_t sender = toHost ? uint8_t(session.clients[client]->ownIndex) : 0;
    uint8_t receiver = toHost ? uint8_t(random() % 2 == 0 ? 0 : 255) : session.clients[d.target - 1]->ownIndex;
    if (d.damage == Damage::List && info != nullptr && info->entrySize != 0)
        length += info->entrySize * int(random() % 4);
    if (d.damage == Damage::WrongLength)
        length = 8 + int(random() % 120);
    if (d.damage == Damage::Forged) {
        sender = uint8_t(random());
        receiver = uint8_t(random());
    }
    if (length > 240)
        length = 240;
    d.bytes.assign(size_t(length), 0);
    const uint8_t flagChoices[] = {0, kNetPacketReliable, kNetPacketOrderedReliable, kNetPacketUnsequenced,
                                   kNetPacketLatestOnly, uint8_t(random())};
    NetBeginPacket(d.bytes.data(), type, flagChoices[random() % 6], length, sender, receiver);
    for (size_t i = kNetBody; i < d.bytes.size(); ++i)
        d.bytes[i] = random() % 3 == 0 ? uint8_t(random()) : 0;
    if (length > kNetBody && random() % 2 == 0)
        d.bytes[kNetBody] = random() % 2 == 0 ? sender : uint8_t(random() % 6);
    if (d.damage == Damage::List && info != nullptr && info->entrySize != 0)
        d.bytes[info->countOffset] = uint8_t(random() % 2 == 0 ? random() : random() % 4);
    uint16_t sequence = uint16_t(random() % 8);
    if (d.damage == Damage::Sequence)
        sequence = uint16_t(random());
    NetSetPacketSequence(d.bytes.data(), sequence);
    if (d.damage == Damage::Garbage)
        for (uint8_t& b : d.bytes)
            b = uint8_t(random());
    if (d.damage == Damage::Free) {
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i)
            d.bytes[random() % d.bytes.size()] ^= uint8_t(1u << (random() % 8));
    }
    if (d.damage == Damage::ShortRead) {
        // Cut below the length field (or below a header).
        const size_t cut = random() % d.bytes.size();
        d.bytes.resize(cut);
        if (cut >= 4 && bkReadU16(d.bytes.data(), kNetHeaderLength) <= cut && cut > 0)
            bkWriteU16(d.bytes.data(), kNetHeaderLength, uint16_t(cut + 1));
    }
    return d;
}

// A datagram the transport must leave without any effect.
bool MustBeIgnored(const Datagram& d, const Session& session)
{
    const std::vector<uint8_t>& b = d.bytes;
    if (b.size() < size_t(kNetHeaderSize))
        return true;
    const int length = bkReadU16(b.data(), kNetHeaderLength);
    if (length > int(b.size()) || length < kNetHeaderSize)
        return true;
    const int type = b[0];
    const bool toHost = d.target == 0;
    // Nobody but a peer may speak: a stranger's datagram (not a join or a query to the host).
    if (!d.fromPeer && !(toHost && (type == kNetQuery || type == kNetJoinRequest)))
        return true;
    if (toHost && type >= kNetSkippedTypeFirst && type <= kNetSkippedTypeLast)
        return true;
    const uint8_t sender = b[kNetHeaderSender];
    if (sender != kNetIndexNone && sender >= kFuzzPeers && !(toHost && (type == kNetQuery || type == kNetJoinRequest)))
        return true;
    if (toHost && d.fromPeer && sender < kFuzzPeers && type != kNetQuery && type != kNetJoinRequest &&
        type != kNetAcceptConfirmation) {
        // A sender index speaks only from the address the host recorded for it.
        if (!NetSameAddress(d.from, session.host->peers[sender].address))
            return true;
    }
    return false;
}

bool ProbeSession(Session& session, std::string* failure)
{
    uint8_t packet[12] = {};
    for (int i = 0; i < 2; ++i) {
        if (session.clients[i]->state != kNetStateConnected)
            continue;
        const int before = session.heard[0];
        if (NetSendToIndex(session.clients[i], 0, packet, kProbeType, kNetPacketOrderedReliable, 12) != 12) {
            *failure = "a connected client could not send";
            return false;
        }
        const int toClient = session.heard[i + 1];
        if (NetSendToIndex(session.host, session.clients[i]->ownIndex, packet, kProbeType, kNetPacketOrderedReliable,
                           12) != 12) {
            *failure = "the host could not send to a connected client";
            return false;
        }
        for (int round = 0; round < 3; ++round) {
            test_support::g_testTicks += 3100;
            session.Drain();
        }
        if (session.heard[0] == before || session.heard[i + 1] == toClient) {
            *failure = "the session no longer carries packets";
            return false;
        }
    }
    return true;
}

} // namespace

std::string PeerPacketFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    input->clear();
    Session session;
    if (!session.Start()) {
        *outcome = "no session";
        return "the session did not start";
    }
    const int count = 1 + int(random() % kMostDatagrams);
    bool ended = false;
    int ignored = 0;
    int taken = 0;
    for (int k = 0; k < count && !ended; ++k) {
        Datagram d = Make(random, session);
        input->push_back(uint8_t(d.target));
        input->push_back(uint8_t(d.bytes.size()));
        input->insert(input->end(), d.bytes.begin(), d.bytes.end());
        NetContext* target = d.target == 0 ? session.host : session.clients[d.target - 1];
        const bool ignore = MustBeIgnored(d, session);
        const Snapshot before = Take(session);
        // Read from bytes that end where the datagram does.
        std::vector<uint8_t> pageBytes(d.bytes);
        if (pageBytes.empty())
            pageBytes.push_back(0);
        GuardPageBytes guard(pageBytes);
        if (guard.data() == nullptr)
            return "no guarded pages";
        session.wire.queue.push_back({target, d.from, d.bytes});
        // The wire copies no more than the datagram, whatever room the transport offers.
        uint8_t* buffer = target->receiveBuffer;
        target->receiveBuffer = guard.data();
        NetUpdateContext(target);
        target->receiveBuffer = buffer;
        if (!ignore)
            ++taken;
        if (ignore) {
            ++ignored;
            const Snapshot after = Take(session);
            if (!(after == before))
                return "a datagram to be ignored changed the session (type " +
                       std::to_string(d.bytes.size() > 0 ? d.bytes[0] : -1) + " of " + std::to_string(d.bytes.size()) +
                       " bytes to machine " + std::to_string(d.target) + (d.fromPeer ? " from its peer" : " from a stranger") +
                       "): " + Difference(before, after);
        }
        session.Drain();
        for (int i = 0; i < 2; ++i)
            ended = ended || session.clients[i]->state != kNetStateConnected ||
                    (session.host->peers[i + 1].flags & kNetPeerConnected) == 0;
    }
    // Whatever came, the records agree with the counts.
    int connected = 1;
    for (int i = 1; i < kFuzzPeers; ++i)
        connected += (session.host->peers[i].flags & kNetPeerConnected) != 0;
    if (session.host->peerCount != connected)
        return "the host counts " + std::to_string(session.host->peerCount) + " peers for " +
               std::to_string(connected) + " connected records";
    for (NetContext* client : session.clients)
        if (client->state == kNetStateConnected && (client->ownIndex == 0 || client->ownIndex >= kFuzzPeers))
            return "a connected client holds index " + std::to_string(client->ownIndex);
    // A datagram from a peer's own address that the protocol takes (numbered, acknowledged,
    // a removal) may rightly end or upset the session; when every one was to be ignored it
    // must carry packets as before.
    std::string failure;
    const bool carries = ProbeSession(session, &failure);
    if (taken == 0 && !carries)
        return failure;
    *outcome = taken == 0 ? "all ignored, session carries" : carries ? "taken, session carries" : ended ? "taken, session ended" : "taken, session upset";
    return "";
}

} // namespace test_support
