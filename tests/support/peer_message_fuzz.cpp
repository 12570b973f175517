#include "support/peer_message_fuzz.h"

#include <windows.h>

#include <cstring>
#include <memory>

#include "engine/online/clock/net_clock.h"
#include "engine/online/replication/net_replicator.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "support/net_hook_wire.h"
#include "support/test_ticks.h"

namespace test_support {

const uint8_t kPeerMessageTypes[12] = {26, 27, 28, 29, 30, 31, 32, 33, 35, 36, 43, 44};

namespace {

constexpr int kMessageClients = 2;
constexpr int kMostMessages = 6;
constexpr uint16_t kMessageHostPort = 44000;
constexpr uint64_t kUpdateStepTicks = 70;
// Enough ticks for the clock to read past an empty datagram.
constexpr int kClockReadTries = 500;

NetAddress MessageAddress(int machine)
{
    return NetMakeAddressFrom(0x7F000001, uint16_t(kMessageHostPort + machine));
}

void MessageHeard(NetContext*, int, uint8_t*, uintptr_t) {}

// A host with its slot table and the replicator, and two clients that each claimed a slot,
// with replication started; everything is given back at the end of the case.
struct MessageSession {
    NetHookWire wire;
    NetSessionTable hostTable;
    NetSessionTable clientTables[kMessageClients];
    NetContext* clients[kMessageClients] = {};
    int32_t value = 5;
    char text[12] = "name";
    float vector[4] = {1.0f, 2.0f, 3.0f, 0.5f};

    ~MessageSession()
    {
        NetReplicatorDestroy();
        for (NetContext*& client : clients)
            NetDestroyContext(client);
        NetDestroyContext(hostTable.context);
    }
    void Update(int times)
    {
        for (int i = 0; i < times; ++i) {
            g_testTicks += kUpdateStepTicks;
            NetReplicatorUpdate();
            NetUpdateAll();
        }
    }
    bool Start()
    {
        if (NetSessionCreateHost(&hostTable, 0, 4, kNetTableHooksOnly, 1, 2, nullptr, MessageHeard, 0, kNetNoSocket) !=
            &hostTable)
            return false;
        hostTable.context->flags |= kNetSharedSocket;
        wire.Attach(hostTable.context, MessageAddress(0));
        if (NetReplicatorCreate(nullptr, nullptr, 0, true) != 1 ||
            NetReplicatorStartHost(&hostTable, 4, nullptr, nullptr, 0, false) != 1)
            return false;
        NetReplicaObject* object = NetReplicatorCreateObject(0, 0, 0, kNetObjectDefaultFlags | kNetObjectActive);
        if (object == nullptr)
            return false;
        NetReplicatorRegister(object, &value, 1, kNetReplicaI32, 0);
        NetReplicatorRegister(object, text, 2, kNetReplicaString, 0)->length = int32_t(sizeof text);
        NetReplicatorRegister(object, vector, 3, kNetReplicaQuantised1, 0);
        for (int c = 0; c < kMessageClients; ++c) {
            clients[c] = NetCreateContext(0, nullptr, MessageHeard, nullptr, nullptr, 0,
                                          kNetHooksOnly | kNetSharedSocket, 16);
            if (clients[c] == nullptr)
                return false;
            NetSessionInitClient(&clientTables[c], 0, "", nullptr, 16, 4);
            NetSessionAttachClient(&clientTables[c], clients[c]);
            wire.Attach(clients[c], MessageAddress(1 + c));
            NetJoinHost(clients[c], kNetNoSocket, MessageAddress(0));
            Update(4);
            if (clients[c]->state != kNetStateConnected || NetSessionRequestSlot(&clientTables[c]) != 1)
                return false;
            Update(4);
        }
        NetReplicatorStartReplication();
        Update(4);
        return hostTable.usedSlots == kMessageClients;
    }
};

} // namespace

std::vector<uint8_t> PeerMessage(std::mt19937& random, uint8_t sender, uint8_t receiver)
{
    std::uniform_int_distribution<int> byte(0, 255);
    const uint8_t type = kPeerMessageTypes[random() % sizeof kPeerMessageTypes];
    const int lengths[] = {8, 12, 16, 20, 24, 28, 44, 60, 26, int(8 + random() % 120)};
    const int length = lengths[random() % (sizeof lengths / sizeof lengths[0])];
    std::vector<uint8_t> p(static_cast<size_t>(length));
    for (uint8_t& b : p)
        b = uint8_t(byte(random));
    p[0] = type;
    p[1] = (random() % 2) != 0 ? kNetPacketUnsequenced : uint8_t(byte(random));
    bkWriteU16(p.data(), 2, uint16_t((random() % 4) != 0 ? length : byte(random)));
    p[6] = (random() % 4) != 0 ? sender : uint8_t(byte(random));
    p[7] = (random() % 4) != 0 ? receiver : uint8_t(byte(random));
    if (length >= 24 && (random() % 2) != 0) {
        const uint32_t slots[] = {0, 1, 3, 4, 255, 0xFFFFFFFF, 0x80000000};
        bkWriteU32(p.data(), 12, slots[random() % (sizeof slots / sizeof slots[0])]);
    }
    if (length >= 12 && (type == 28 || type == 32) && (random() % 2) != 0)
        bkWriteU32(p.data(), 8, uint32_t((length - 12) / 16 + int(random() % 3) - 1));
    // A replication body that starts with a real object and variable id, so that the damage
    // reaches the encodings.
    if (type == kNetReplicationData && length > kNetReplicationBody + 2 && (random() % 2) != 0) {
        p[kNetReplicationBody] = uint8_t(1 + random() % 3);
        p[kNetReplicationBody + 1] = uint8_t(random() % 5);
    }
    return p;
}

std::string SessionTableFault(const NetSessionTable& table)
{
    if (table.slots == nullptr)
        return "";
    int used = 0;
    int own = 0;
    for (int i = 0; i < table.slotCount; ++i) {
        used += (table.slots[i].flags & kNetSlotUsed) != 0;
        own += (table.slots[i].flags & (kNetSlotUsed | kNetSlotOwnedHere)) == (kNetSlotUsed | kNetSlotOwnedHere);
    }
    if (table.usedSlots < 0 || table.usedSlots > table.slotCount)
        return "used slots outside the table";
    if (used != table.usedSlots)
        return "used slots " + std::to_string(table.usedSlots) + " but " + std::to_string(used) + " in use";
    if (own != table.ownSlots)
        return "own slots " + std::to_string(table.ownSlots) + " but " + std::to_string(own) + " owned";
    return "";
}

std::string PeerMessageFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    input->clear();
    auto session = std::make_unique<MessageSession>();
    if (!session->Start()) {
        *outcome = "no session";
        return "the session did not start";
    }
    const int count = 1 + int(random() % kMostMessages);
    for (int k = 0; k < count; ++k) {
        // To the host from a client's address, or to a client from the host's.
        const bool toHost = (random() % 2) != 0;
        const int c = int(random() % kMessageClients);
        NetContext* target = toHost ? session->hostTable.context : session->clients[c];
        const uint8_t sender = toHost ? session->clients[c]->ownIndex : kNetIndexHost;
        const std::vector<uint8_t> message = PeerMessage(random, sender, target->ownIndex);
        input->push_back(uint8_t(toHost ? 0 : 1 + c));
        input->push_back(uint8_t(message.size()));
        input->insert(input->end(), message.begin(), message.end());
        session->wire.queue.push_back({target, toHost ? MessageAddress(1 + c) : MessageAddress(0), message});
        session->Update(2);
        const std::string where = " after type " + std::to_string(message[0]) + " to machine " +
                                  std::to_string(toHost ? 0 : 1 + c);
        std::string fault = SessionTableFault(session->hostTable);
        if (!fault.empty())
            return "host table: " + fault + where;
        for (const NetSessionTable& table : session->clientTables) {
            fault = SessionTableFault(table);
            if (!fault.empty())
                return "client table: " + fault + where;
        }
    }
    *outcome = session->hostTable.usedSlots == kMessageClients ? "slots kept" : "slots changed";
    return "";
}

std::string ClockDatagramFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    input->clear();
    NetClock* clock = NetGetClock();
    if (clock == nullptr || clock->socketOpen == 0) {
        *outcome = "no clock";
        return "the module has no clock with a socket";
    }
    if (clock->running.load())
        return "the clock's thread runs: the case must tick it alone";
    const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
    if (socket == kNetNoSocket || NetSocketBind(socket, NetMakeAddressFrom(0x7F000001, 0)) != 0) {
        NetSocketClose(socket);
        *outcome = "no socket";
        return "no socket on 127.0.0.1";
    }
    NetSocketNonBlocking(socket);
    NetAddress own = {};
    NetSocketGetName(socket, &own);
    // The clock follows this socket as its reference and waits for the answer to a request.
    clock->synchronising.store((random() % 2) != 0);
    clock->lastRequest = random() % 4;
    clock->requestOutstanding = true;
    clock->requestSentAt = NetClockLocalTime() - int32_t(random() % 50);
    uint8_t data[20];
    for (uint8_t& b : data)
        b = uint8_t(random());
    if ((random() % 4) != 0)
        bkWriteU16(data, kNetClockMagicAt, kNetClockMagic);
    data[kNetClockKindAt] = uint8_t(random() % 3);
    bkWriteU32(data, kNetClockNumberAt, (random() % 2) != 0 ? clock->lastRequest : random() % 4);
    const int length = (random() % 2) != 0 ? kNetClockPacketSize : int(random() % (sizeof data + 1));
    input->assign(data, data + length);
    const int before = clock->sampleCount;
    const bool sample = length == kNetClockPacketSize && bkReadU16(data, kNetClockMagicAt) == kNetClockMagic &&
                        data[kNetClockKindAt] == kNetClockAnswer &&
                        bkReadU32(data, kNetClockNumberAt) == clock->lastRequest;
    const bool answers = length == kNetClockPacketSize && bkReadU16(data, kNetClockMagicAt) == kNetClockMagic &&
                         data[kNetClockKindAt] == kNetClockRequest && !clock->synchronising.load();
    const NetAddress to = NetMakeAddressFrom(0x7F000001, clock->boundPort);
    uint8_t marker[kNetClockPacketSize];
    std::memset(marker, 0xFF, sizeof marker);
    std::string fault;
    NetSocketSendTo(socket, data, length, 0, to, kNetAddressSize);
    // A datagram the clock ignores tells nothing when it was read: the marker behind it (with
    // another magic) does. A tick reads one datagram.
    if (NetSocketSendTo(socket, marker, kNetClockPacketSize, 0, to, kNetAddressSize) != kNetClockPacketSize)
        fault = "the marker was not sent";
    bool read = false;
    for (int i = 0; fault.empty() && !read && i < kClockReadTries; ++i) {
        NetClockTick(clock);
        read = NetAddressPort(clock->source) == NetAddressPort(own) &&
               std::memcmp(clock->receiveBuffer, marker, sizeof marker) == 0;
        if (!read)
            Sleep(1);
    }
    if (fault.empty() && !read)
        fault = "the clock never read the datagrams";
    const int expected = before + (sample && before < kNetClockSamples ? 1 : 0);
    if (fault.empty() && (clock->sampleCount > kNetClockSamples || clock->sampleCount != expected))
        fault = "the ring holds " + std::to_string(clock->sampleCount) + " samples after " + std::to_string(before) +
                (sample ? " and an answer" : " and no answer");
    if (fault.empty() && clock->writePosition >= kNetClockSamples)
        fault = "the ring's write position " + std::to_string(clock->writePosition) + " is outside it";
    if (fault.empty() && answers) {
        uint8_t heard[32] = {};
        NetAddress from = {};
        int got = 0;
        for (int i = 0; got <= 0 && i < kClockReadTries; ++i) {
            int fromLength = kNetAddressSize;
            got = NetSocketReceiveFrom(socket, heard, sizeof heard, 0, &from, &fromLength);
            if (got <= 0)
                Sleep(1);
        }
        if (got != kNetClockPacketSize || heard[kNetClockKindAt] != kNetClockAnswer ||
            bkReadU32(heard, kNetClockNumberAt) != bkReadU32(data, kNetClockNumberAt))
            fault = "a request to a reference was not answered";
        else if (clock->offset.load() != 0)
            fault = "a reference that answered keeps an offset";
    }
    *outcome = sample ? "sample" : answers ? "answered" : "ignored";
    NetSocketClose(socket);
    return fault;
}

} // namespace test_support
