#include "engine/online/replication/net_replicator.h"

#include <cmath>
#include <cstring>

#include "engine/online/clock/net_clock.h"
#include "engine/online/slots/net_session_table.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr int32_t kSmallestPassBudget = 202;
constexpr int32_t kBudgetBase = 201;
constexpr int32_t kStepFloor = 67;
constexpr int32_t kEmptyPacketReserve = 47;
constexpr int32_t kObjectHeader = 2;
constexpr int32_t kPacketRoomMargin = 21;
constexpr int32_t kCountedOverhead = 28;
constexpr int32_t kLeastTries = 8;
constexpr float kSmoothing = 0.9f;
constexpr float kMostPeriod = 1.0f;
constexpr int32_t kLossLimit = 4;
constexpr uint8_t kFirstObjectFlags = kNetObjectPerPeer | kNetObjectActive;
constexpr int kSessionStateLength = 16;
constexpr int kSessionStateKind = 8;
constexpr int kSessionStateValue = 12;
constexpr int32_t kSessionStateMessage = 3;

NetReplicator* g_replicator = nullptr;

// The network clock's time; only a ticking clock's time moves, so without one the context's
// coarse network time stands in.
int32_t NetworkClockTime(const NetReplicator* r)
{
    const NetClock* clock = NetGetClock();
    if (clock != nullptr && clock->running.load(std::memory_order_acquire))
        return NetClockSynchronisedTime();
    return r->context->networkTime;
}

NetReplicaPeer* Peer(NetReplicator* r, int index)
{
    return index >= 0 && index < r->peerCount ? &r->peers[index] : nullptr;
}

void FreeObjects(NetReplicaObject* list)
{
    while (list != nullptr) {
        NetReplicaObject* next = list->next;
        delete list;
        list = next;
    }
}

void DestroyCopies(NetReplicator* r, int index)
{
    NetReplicaPeer* peer = Peer(r, index);
    if (peer == nullptr || index == 0)
        return;
    FreeObjects(peer->objects);
    peer->objects = nullptr;
    for (int k = 0; k < kNetReplicaChannels; ++k) {
        peer->channelObject[k] = nullptr;
        peer->channelVar[k] = nullptr;
    }
}

// Copies of every master object for a peer, in master order; a per-peer object's copy is
// owned by that peer.
void MakeCopies(NetReplicator* r, int index)
{
    NetReplicaPeer* peer = Peer(r, index);
    if (peer == nullptr || index == 0)
        return;
    DestroyCopies(r, index);
    NetReplicaObject** tail = &peer->objects;
    for (const NetReplicaObject* m = r->masters; m != nullptr; m = m->next) {
        NetReplicaObject* copy = NetReplicaCopyObject(*m, r->passCounter);
        if ((m->flags & kNetObjectPerPeer) != 0)
            copy->owner = uint8_t(index);
        *tail = copy;
        tail = &copy->next;
    }
}

NetReplicaObject* FindCopy(uintptr_t context, NetReplicaObject* master)
{
    NetReplicaPeer* peer = reinterpret_cast<NetReplicaPeer*>(context);
    for (NetReplicaObject* o = peer != nullptr ? peer->objects : nullptr; o != nullptr; o = o->next)
        if (o->objectId == master->objectId)
            return o;
    return nullptr;
}

// The owners of the session slots that name players 0 to n - 1 and have not said they are ready.
uint32_t ComputeWaitingMask(NetReplicator* r)
{
    uint32_t mask = 0;
    NetSessionTable* table = r->session;
    if (table == nullptr || table->slots == nullptr)
        return 0;
    for (int i = 0; i < r->peerCount; ++i) {
        for (int s = 0; s < table->slotCount; ++s) {
            const NetSessionSlot& slot = table->slots[s];
            if ((slot.flags & kNetSlotUsed) == 0 || slot.value != i)
                continue;
            const NetReplicaPeer* owner = Peer(r, slot.owner);
            if (owner == nullptr || !owner->ready)
                mask |= 1u << (slot.owner & 31);
            break;
        }
    }
    return mask;
}

void SendMask(NetReplicator* r)
{
    uint8_t packet[kNetReadyLength] = {};
    bkWriteU32(packet, kNetReadyMask, r->waitingMask);
    NetSendToAll(r->context, packet, kNetReplicationState, kNetPacketOrderedReliable, kNetReadyLength);
}

void RecomputeMask(NetReplicator* r, bool force)
{
    const uint32_t mask = ComputeWaitingMask(r);
    if (mask != r->waitingMask || force) {
        r->waitingMask = mask;
        SendMask(r);
    }
}

void ResetPacket(NetReplicaPeer* peer)
{
    peer->bytes = 0;
    peer->writePosition = kNetReplicationBody;
    peer->hasData = false;
    for (int32_t& b : peer->channelBytes)
        b = 0;
    for (NetReplicaObject* o = peer->objects; o != nullptr; o = o->next)
        o->headerPending = 1;
}

int32_t PacketSize(const NetReplicator* r)
{
    return r->context != nullptr ? r->context->packetSize : kNetDefaultPacketSize;
}

void SendPeerPacket(NetReplicator* r, int index, uint8_t flags)
{
    NetReplicaPeer* peer = &r->peers[index];
    if (peer->bytes <= 2) {
        ResetPacket(peer);
        return;
    }
    uint8_t* packet = peer->packet;
    packet[peer->writePosition++] = 0;
    ++peer->bytes;
    const int length = peer->bytes + kNetReplicationOverhead - 1;
    bkWriteU32(packet, kNetReplicationReceived, uint32_t(peer->bytesReceived));
    peer->bytesReceived = 0;
    bkWriteU32(packet, kNetReplicationTime, uint32_t(NetworkClockTime(r)));
    if (index != kNetIndexHost) {
        // Round robin over the peers that exist: one latency each packet.
        int next = peer->latencyRoundRobin;
        int reported = -1;
        for (int step = 0; step < r->peerCount; ++step) {
            next = (next + 1) % r->peerCount;
            if (next != 0 && next != index && r->peers[next].active) {
                reported = next;
                break;
            }
            if (next == 0)
                break;
        }
        const int latencyOf = reported >= 0 ? reported : index;
        const int32_t latency = NetPeerLatency(r->context, latencyOf);
        packet[kNetReplicationLatencyPeer] = uint8_t(reported >= 0 ? reported : 0);
        packet[kNetReplicationLatency] = NetEncodeLatency(latency);
        peer->latencyRoundRobin = uint8_t(reported >= 0 ? reported : 0);
        if (r->ownIndex == kNetIndexHost && latencyOf < kNetReplicaMostPeers) {
            NetLatencyEntry& e = r->latencies[latencyOf];
            e.last = latency;
            e.average = e.average < 0 ? latency : (latency + e.average) / 2;
        }
    }
    r->bytesThisFrame += length + kCountedOverhead;
    peer->sentHistory[r->passCounter % kNetHistorySlots] += length;
    NetSendToIndex(r->context, index, packet, kNetReplicationData, flags, length);
    ResetPacket(peer);
}

void MarkMoved(NetReplicaObject* object, uint32_t moved)
{
    for (int k = 0; k < kNetReplicaChannels; ++k)
        object->attention[k] |= moved & object->channelMask[k];
}

// The pass's first look at every master variable; what moved (or is dirty) is marked for
// testing in the masters and in every peer's copies. A quiet pass ends here with nothing marked.
void LookAtMasters(NetReplicator* r)
{
    bool anyMoved = false;
    for (NetReplicaObject* m = r->masters; m != nullptr; m = m->next) {
        uint32_t moved = 0;
        uint32_t dirty = 0;
        for (NetReplicaVar* v = m->variables; v != nullptr; v = v->next) {
            const uint32_t bit = 1u << ((v->id - 1) & 31);
            if (NetReplicaLook(v))
                moved |= bit;
            if ((v->flags & (kNetVarDirty | kNetVarAlwaysDirty)) != 0)
                dirty |= bit;
        }
        m->moved = moved;
        anyMoved = anyMoved || moved != 0;
        MarkMoved(m, moved | dirty);
    }
    if (!anyMoved)
        return;
    for (int i = 1; i < r->peerCount; ++i) {
        const NetReplicaObject* m = r->masters;
        for (NetReplicaObject* o = r->peers[i].objects; o != nullptr && m != nullptr; o = o->next, m = m->next)
            if (m->moved != 0)
                MarkMoved(o, m->moved);
    }
}

// Writes the changed variables of channel k (0 to 3) into a peer's packet; false when one did
// not fit (the position is kept for the next pass). Only the variables marked for testing are
// looked at, in registration (id) order.
bool WriteObjects(NetReplicator* r, int index, int k, int32_t channelBudget)
{
    NetReplicaPeer* peer = &r->peers[index];
    NetReplicaObject* start = peer->channelObject[k] != nullptr ? peer->channelObject[k] : peer->objects;
    NetReplicaVar* startVar = peer->channelVar[k];
    const int32_t packetRoom = PacketSize(r) - kPacketRoomMargin;
    for (NetReplicaObject* o = start; o != nullptr; o = o->next) {
        if ((o->flags & kNetObjectRelevant) == 0 || (o->flags & kNetObjectActive) == 0)
            continue;
        if (r->ownIndex != kNetIndexHost && o->owner != r->ownIndex)
            continue;
        if (r->ownIndex == kNetIndexHost && o->owner == index)
            continue;
        bool wrote = false;
        uint32_t marked = o->attention[k];
        if (o == start && startVar != nullptr)
            marked &= ~((1u << ((startVar->id - 1) & 31)) - 1u);
        while (marked != 0) {
            const int slot = __builtin_ctz(marked);
            const uint32_t bit = 1u << slot;
            marked &= marked - 1;
            NetReplicaVar* v = o->byId[slot];
            if (v == nullptr || v->channel != k + 1) {
                o->attention[k] &= ~bit;
                continue;
            }
            if (v->minimumInterval > 0 && r->passCounter - v->lastSentPass < v->minimumInterval)
                continue;
            if ((o->flags & kNetObjectSendOnce) != 0 && (o->sentMask & (1u << (v->id - 1))) != 0)
                continue;
            const uint32_t checksum = v->master != nullptr ? v->master->currentChecksum : v->currentChecksum;
            if (!NetReplicaChangedWith(v, r->passCounter, r->ranges, checksum)) {
                // It agrees with what was sent: nothing to test until it moves again.
                if ((v->flags & (kNetVarDirty | kNetVarAlwaysDirty)) == 0)
                    o->attention[k] &= ~bit;
                continue;
            }
            const int32_t channelRoom = channelBudget - peer->channelBytes[k];
            const int32_t passRoom = r->stepLimit - r->passBytes;
            int32_t room = channelRoom < passRoom ? channelRoom : passRoom;
            const int32_t header = o->headerPending != 0 ? kObjectHeader : 0;
            if (header == 0 && peer->bytes >= packetRoom)
                room = 0;
            const int32_t size = NetReplicaEntrySize(*v);
            if (size + header > room || peer->bytes + size + header > packetRoom + kObjectHeader) {
                if (passRoom <= channelRoom)
                    r->budgetExhausted = true;
                peer->channelObject[k] = o;
                peer->channelVar[k] = v;
                if (wrote) {
                    peer->packet[peer->writePosition++] = 0;
                    o->headerPending = 1;
                    peer->hasData = true;
                }
                return false;
            }
            if (header != 0) {
                peer->packet[peer->writePosition++] = o->objectId;
                o->headerPending = 0;
            }
            const int written =
                NetReplicaWriteEntry(v, r->passCounter, r->ranges, peer->packet + peer->writePosition, size);
            peer->writePosition += written;
            const int32_t used = written + header;
            peer->bytes += used;
            peer->channelBytes[k] += used;
            r->passBytes += used;
            r->channels[k].used += used;
            wrote = true;
            o->sentMask |= 1u << (v->id - 1);
            if ((v->flags & kNetVarAlwaysDirty) == 0)
                o->attention[k] &= ~bit;
        }
        if (wrote) {
            // The object's closing 0 was counted with its header.
            peer->packet[peer->writePosition++] = 0;
            o->headerPending = 1;
            peer->hasData = true;
        }
        if ((o->flags & kNetObjectSendOnce) != 0 && (o->sentMask & o->registeredMask) == o->registeredMask)
            o->flags &= ~kNetObjectActive;
    }
    peer->channelObject[k] = nullptr;
    peer->channelVar[k] = nullptr;
    return true;
}

// Whether writing channel k for the peer could do anything: a variable is marked, or a
// send-once object may have to be put out of action.
bool MayWrite(const NetReplicaPeer* peer, int k)
{
    for (const NetReplicaObject* o = peer->objects; o != nullptr; o = o->next)
        if (o->attention[k] != 0 || (o->flags & kNetObjectSendOnce) != 0)
            return true;
    return false;
}

void ChannelStep(NetReplicator* r, int k, bool onlyWithData)
{
    NetReplicatorChannel& channel = r->channels[k];
    const int start = channel.roundRobinStart;
    for (int step = 1; step <= r->peerCount && !r->budgetExhausted; ++step) {
        const int index = (start + step) % r->peerCount;
        NetReplicaPeer* peer = &r->peers[index];
        if (!peer->active || index == r->ownIndex)
            continue;
        if (onlyWithData && !peer->hasData)
            continue;
        const int32_t budget = r->secondChance ? peer->budget : peer->channelBudgets[k];
        bool reserved = false;
        if (!peer->hasData) {
            if (r->passBytes + kEmptyPacketReserve > r->stepLimit)
                break;
            r->passBytes += kEmptyPacketReserve;
            reserved = true;
        }
        bool done = true;
        if (MayWrite(peer, k)) {
            done = WriteObjects(r, index, k, budget);
        } else {
            // Nothing to write: the channel starts from the head next time, as a full walk would.
            peer->channelObject[k] = nullptr;
            peer->channelVar[k] = nullptr;
        }
        if (reserved)
            r->passBytes -= kEmptyPacketReserve;
        channel.roundRobinStart = index;
        if (!done)
            channel.stopped = true;
    }
}

void SendAll(NetReplicator* r, uint8_t flags)
{
    for (int i = 0; i < r->peerCount; ++i)
        if (r->peers[i].hasData && i != r->ownIndex)
            SendPeerPacket(r, i, flags);
}

void HandleReady(NetReplicator* r, int sender, const uint8_t* packet)
{
    NetReplicaPeer* peer = Peer(r, sender);
    if (peer == nullptr || NetPacketLength(packet) != kNetReadyLength)
        return;
    peer->active = true;
    peer->ready = true;
    peer->schemaChecksum = bkReadU32(packet, kNetReadyChecksum);
    r->waitingMask |= 1u << (sender & 31);
    if (r->started) {
        MakeCopies(r, sender);
        for (NetReplicatorChannel& c : r->channels)
            c.roundRobinStart = sender;
    }
    RecomputeMask(r, false);
}

void ReceiveReplication(NetReplicator* r, int sender, const uint8_t* packet)
{
    if (r->peers == nullptr || !r->peers[0].active)
        return;
    NetReplicaPeer* peer = Peer(r, sender);
    const int length = NetPacketLength(packet);
    if (peer == nullptr || length < kNetReplicationOverhead)
        return;
    peer->bytesReceived += length;
    peer->receivedHistory[r->passCounter % kNetHistorySlots] += int32_t(bkReadU32(packet, kNetReplicationReceived));
    r->lastReceiveTime = NetworkClockTime(r);
    if (r->ownIndex != kNetIndexHost) {
        const uint8_t about = packet[kNetReplicationLatencyPeer];
        if (about < kNetReplicaMostPeers) {
            NetLatencyEntry& e = r->latencies[about];
            e.last = NetDecodeLatency(packet[kNetReplicationLatency]);
            e.average = e.average < 0 ? e.last : (e.last + e.average) / 2;
        }
    }
    NetReplicaReadBlocks(r->masters, FindCopy, reinterpret_cast<uintptr_t>(peer), r->ranges,
                         packet + kNetReplicationBody, length - kNetReplicationBody,
                         int32_t(bkReadU32(packet, kNetReplicationTime)));
}

void Interposed(NetContext* context, int type, uint8_t* packet, uintptr_t userData, bool host)
{
    NetReplicator* r = g_replicator;
    if (r == nullptr || r->context != context) {
        return;
    }
    const int sender = NetPacketSender(packet);
    if (type == kNetReplicationData) {
        ReceiveReplication(r, sender, packet);
        return;
    }
    if (type == kNetReplicationState) {
        if (host)
            HandleReady(r, sender, packet);
        else if (NetPacketLength(packet) == kNetReadyLength)
            r->waitingMask = bkReadU32(packet, kNetReadyMask);
        return;
    }
    if (host && type == kNetPeerJoined) {
        const int index = packet[kNetIndexField];
        NetReplicaPeer* peer = Peer(r, index);
        if (peer != nullptr && peer->objects == nullptr)
            MakeCopies(r, index);
        RecomputeMask(r, true);
    } else if (host && type == kNetPeerDropped) {
        const int index = packet[kNetIndexField];
        if (NetReplicaPeer* peer = Peer(r, index)) {
            DestroyCopies(r, index);
            peer->active = false;
            peer->ready = false;
        }
        RecomputeMask(r, true);
    } else if (!host && type == kNetConnected && r->masters != nullptr) {
        r->masters->owner = uint8_t(NetOwnIndex(context));
    }
    NetReceiveCallback forward = host ? r->hostForward : r->clientForward;
    if (forward != nullptr)
        forward(context, type, packet, userData);
}

void HostReceive(NetContext* context, int type, uint8_t* packet, uintptr_t userData)
{
    Interposed(context, type, packet, userData, true);
}

void ClientReceive(NetContext* context, int type, uint8_t* packet, uintptr_t userData)
{
    Interposed(context, type, packet, userData, false);
}

bool SetUpRecords(NetReplicator* r, int n, bool schemaChecksum)
{
    r->ownIndex = uint8_t(NetOwnIndex(r->context));
    if (n <= 0 || n > kNetReplicaMostPeers)
        return false;
    const int32_t size = PacketSize(r);
    r->peers = new NetReplicaPeer[size_t(n)];
    r->packetBlock = new uint8_t[size_t(n) * size_t(size)]{};
    r->peerCount = n;
    r->schemaChecksumOn = schemaChecksum;
    for (int i = 0; i < n; ++i) {
        r->peers[i].packet = r->packetBlock + size_t(i) * size_t(size);
        r->peers[i].budget = size - kNetReplicationOverhead;
    }
    NetReplicaDefaultRanges(r->ranges);
    r->bandwidth = kNetDefaultBandwidth;
    r->channelOneShare = kNetChannelOneShare;
    r->passInterval = 1000 / (kNetDefaultUpdateRate + 1);
    // The period starts at the pass interval, which gives the default budgets at once.
    r->updatePeriod = 1.0f / float(kNetDefaultUpdateRate + 1);
    NetReplicatorComputeBudgets(r, false);
    r->passCounter = 1;
    r->idCounter = 1;
    FreeObjects(r->masters);
    r->masters = new NetReplicaObject(0, 0, 0, kFirstObjectFlags, r->idCounter++);
    r->peers[0].objects = r->masters;
    r->lastPassTime = NetNow();
    r->waitingMask = ComputeWaitingMask(r);
    return true;
}

void Attach(NetReplicator* r, NetSessionTable* table, bool host, int32_t mode)
{
    r->session = table;
    r->context = table->context;
    NetContext* context = r->context;
    r->savedHost = context->hostReceive;
    r->savedClient = context->clientReceive;
    if (host)
        context->hostReceive = HostReceive;
    else
        context->clientReceive = ClientReceive;
    r->savedTries = context->tries;
    if (context->tries < kLeastTries)
        context->tries = kLeastTries;
    r->mode = mode;
    r->started = false;
}

} // namespace

int NetReplicatorCreate(NetReceiveCallback hostReceive, NetReceiveCallback clientReceive, uintptr_t addRefValue,
                        bool reliableChannelOne)
{
    // A replicator made again keeps the reference its predecessor took, so the transport (and
    // every session on it) never stops in between.
    const bool kept = g_replicator != nullptr && g_replicator->ownsTransportReference;
    if (kept)
        g_replicator->ownsTransportReference = false;
    NetReplicatorDestroy();
    const bool takeReference = !kept && NetReferenceCount() == 0;
    if (takeReference && NetAddRef(addRefValue) == 0)
        return 0;
    g_replicator = new NetReplicator();
    g_replicator->ownsTransportReference = kept || takeReference;
    g_replicator->hostForward = hostReceive;
    g_replicator->clientForward = clientReceive;
    g_replicator->reliableChannelOne = reliableChannelOne;
    g_replicator->passInterval = 1000 / (kNetDefaultUpdateRate + 1);
    return 1;
}

void NetReplicatorDestroy()
{
    if (g_replicator == nullptr)
        return;
    NetReplicatorStop();
    const bool ownsReference = g_replicator->ownsTransportReference;
    delete g_replicator;
    g_replicator = nullptr;
    if (ownsReference)
        NetRelease();
}

NetReplicator* NetGetReplicator()
{
    return g_replicator;
}

int NetReplicatorStartHost(NetSessionTable* table, int peerCount, const char* sessionName,
                           NetRelevanceCallback relevance, uintptr_t relevanceValue, bool schemaChecksum)
{
    NetReplicator* r = g_replicator;
    if (r == nullptr || table == nullptr || table->context == nullptr || r->mode != kNetReplicatorIdle)
        return 0;
    Attach(r, table, true, kNetReplicatorAttached);
    if (sessionName != nullptr) {
        std::memset(table->name, 0, sizeof table->name);
        std::strncpy(table->name, sessionName, sizeof table->name - 1);
    }
    r->relevance = relevance;
    r->relevanceValue = relevanceValue;
    if (!SetUpRecords(r, peerCount, schemaChecksum)) {
        NetReplicatorStop();
        return 0;
    }
    return 1;
}

int NetReplicatorStartClient(NetSessionTable* table, bool schemaChecksum)
{
    NetReplicator* r = g_replicator;
    if (r == nullptr || table == nullptr || table->context == nullptr || r->mode != kNetReplicatorIdle)
        return 0;
    Attach(r, table, false, kNetReplicatorAttached);
    if (!SetUpRecords(r, table->slotCount, schemaChecksum)) {
        NetReplicatorStop();
        return 0;
    }
    return 1;
}

int NetReplicatorHostSession(int32_t port, int peerCount, uint32_t sessionFlags, const char* sessionName,
                             NetRelevanceCallback relevance, uintptr_t relevanceValue, bool schemaChecksum)
{
    NetReplicator* r = g_replicator;
    if (r == nullptr || r->mode != kNetReplicatorIdle)
        return 0;
    auto* table = new NetSessionTable();
    if (NetSessionCreateHost(table, port, peerCount, sessionFlags, 0, 0, sessionName, HostReceive, 0,
                             kNetNoSocket) == nullptr) {
        bkMessage("NetReplicatorHostSession: no host session on port %d\n", int(port));
        delete table;
        return 0;
    }
    Attach(r, table, true, kNetReplicatorOwnsSession);
    r->relevance = relevance;
    r->relevanceValue = relevanceValue;
    if (!SetUpRecords(r, peerCount, schemaChecksum)) {
        NetReplicatorStop();
        return 0;
    }
    return 1;
}

int NetReplicatorJoinSession(NetSocket socket, const NetAddress& host, int slotCount, uint32_t contextFlags,
                             bool schemaChecksum)
{
    NetReplicator* r = g_replicator;
    if (r == nullptr || r->mode != kNetReplicatorIdle || slotCount <= 0 || slotCount > kNetReplicaMostPeers)
        return 0;
    NetContext* context =
        NetCreateContext(0, nullptr, ClientReceive, nullptr, nullptr, 0, contextFlags, kNetReplicaMostPeers);
    if (context == nullptr)
        return 0;
    auto* table = new NetSessionTable();
    NetSessionInitClient(table, NetAddressPort(host), "", nullptr, kNetReplicaMostPeers, slotCount);
    if (NetSessionAttachClient(table, context) == 0) {
        bkMessage("NetReplicatorJoinSession: no slot table\n");
        NetDestroyContext(context);
        delete table;
        return 0;
    }
    Attach(r, table, false, kNetReplicatorOwnsSession);
    if (!SetUpRecords(r, slotCount, schemaChecksum)) {
        NetReplicatorStop();
        return 0;
    }
    NetJoinHost(context, socket, host);
    return 1;
}

void NetReplicatorStop()
{
    NetReplicator* r = g_replicator;
    if (r == nullptr)
        return;
    if (r->mode == kNetReplicatorOwnsSession && r->session != nullptr) {
        // The context goes with the session; its callbacks are the replicator's own.
        NetSessionStop(r->session);
        delete r->session;
    } else if (r->mode == kNetReplicatorAttached && r->context != nullptr) {
        r->context->hostReceive = r->savedHost;
        r->context->clientReceive = r->savedClient;
        r->context->tries = r->savedTries;
    }
    for (int i = 1; i < r->peerCount; ++i)
        DestroyCopies(r, i);
    FreeObjects(r->masters);
    r->masters = nullptr;
    delete[] r->peers;
    delete[] r->packetBlock;
    r->peers = nullptr;
    r->packetBlock = nullptr;
    r->context = nullptr;
    r->session = nullptr;
    r->mode = kNetReplicatorIdle;
    r->peerCount = 0;
    r->started = false;
    r->waitingMask = 0;
    r->relevance = nullptr;
    r->lastObject = nullptr;
    r->lastVariable = nullptr;
}

void NetReplicatorStartReplication()
{
    NetReplicator* r = g_replicator;
    if (r == nullptr || r->started || r->peers == nullptr)
        return;
    r->peers[0].active = true;
    r->peers[0].ready = true;
    // Channels the application set after registering count from here; every variable is tested.
    for (NetReplicaObject* m = r->masters; m != nullptr; m = m->next)
        NetReplicaMarkAll(m);
    const uint32_t checksum = r->schemaChecksumOn ? NetReplicatorSchemaChecksum(r->masters) : 0;
    if (r->ownIndex != kNetIndexHost) {
        if (r->masters != nullptr)
            r->masters->flags |= kNetObjectRelevant;
        uint8_t packet[kNetReadyLength] = {};
        bkWriteU32(packet, kNetReadyChecksum, checksum);
        NetSendToIndex(r->context, kNetIndexHost, packet, kNetReplicationState, kNetPacketOrderedReliable,
                       kNetReadyLength);
    } else {
        r->peers[0].schemaChecksum = checksum;
        for (int i = 1; i < r->peerCount; ++i)
            if (r->peers[i].active)
                MakeCopies(r, i);
        r->started = true;
        RecomputeMask(r, true);
        return;
    }
    r->started = true;
}

uint32_t NetReplicatorWaitingMask()
{
    return g_replicator != nullptr ? g_replicator->waitingMask : 0;
}

bool NetReplicatorAllReady()
{
    return g_replicator != nullptr && g_replicator->waitingMask == 0;
}

void NetReplicatorComputeBudgets(NetReplicator* r, bool direct)
{
    const int32_t b = direct ? r->bandwidth * 128 / kNetDefaultUpdateRate
                             : int32_t(float(r->bandwidth) * 128.0f * r->updatePeriod);
    if (b < kSmallestPassBudget)
        return;
    const int32_t share = r->channelOneShare;
    const int32_t c = (100 - share) / 3;
    r->passBudget = b;
    r->stepBudgets[0] = (b - kBudgetBase) * share / 100 + kStepFloor;
    r->stepBudgets[1] = 2 * c * (b - kBudgetBase) / 100 + kStepFloor;
    r->stepBudgets[2] = c * (b - kBudgetBase) / 100 + kStepFloor;
}

void NetReplicatorSetBandwidth(int32_t bandwidth)
{
    if (g_replicator == nullptr)
        return;
    g_replicator->bandwidth = bandwidth;
    NetReplicatorComputeBudgets(g_replicator, true);
}

void NetReplicatorPeerBudgets(NetReplicator* r)
{
    const int32_t packetLimit = PacketSize(r) - kNetReplicationOverhead;
    if (r->ownIndex == kNetIndexHost) {
        for (int i = 0; i < r->peerCount; ++i) {
            NetReplicaPeer& p = r->peers[i];
            if (!p.active)
                continue;
            int32_t sent = 0;
            int32_t received = 0;
            for (int s = 0; s < kNetHistorySlots; ++s) {
                sent += p.sentHistory[s];
                received += p.receivedHistory[s];
                p.sentHistory[s] = 0;
                p.receivedHistory[s] = 0;
            }
            p.sentAverage = 0.75f * p.sentAverage + 0.25f * float(sent / kNetHistorySlots);
            p.receivedAverage = 0.75f * p.receivedAverage + 0.25f * float(received / kNetHistorySlots);
            if (p.sentAverage > 2.0f)
                p.loss = int32_t(100.0f - p.receivedAverage / (p.sentAverage / 100.0f));
            else
                p.loss /= 2;
        }
    }
    const int32_t share = r->channelOneShare;
    for (int i = 0; i < r->peerCount; ++i) {
        NetReplicaPeer& p = r->peers[i];
        for (int32_t& c : p.channelBudgets)
            c = 0;
        if (i == r->ownIndex) {
            p.budget = r->passBudget;
            p.loss = 0;
            continue;
        }
        if (!p.active)
            continue;
        if (p.budget > r->passBudget || p.budget == 0)
            p.budget = r->passBudget;
        const int32_t gap = p.budget - int32_t(p.receivedAverage);
        if (p.loss <= kLossLimit)
            p.budget += std::abs(gap / 2 + 1);
        else
            p.budget -= std::abs(gap / 8);
        if (p.budget > r->passBudget)
            p.budget = r->passBudget;
        if (p.budget > packetLimit)
            p.budget = packetLimit;
        int32_t e = p.budget / kStepFloor;
        if (e == 0) {
            e = 1;
            p.budget = kStepFloor + 2;
        }
        if (e > 3)
            e = 3;
        const int32_t f = p.budget - kStepFloor * e;
        const int32_t h = (100 - share) / 3;
        p.channelBudgets[0] = f * share / 100 + kStepFloor;
        p.channelBudgets[1] = p.channelBudgets[0];
        p.channelBudgets[2] = e > 1 ? 2 * h * f / 100 + kStepFloor : 0;
        p.channelBudgets[3] = e > 2 ? h * f / 100 + kStepFloor : 0;
    }
}

uint32_t NetReplicatorSchemaChecksum(const NetReplicaObject* masters)
{
    uint32_t crc = 0;
    for (const NetReplicaObject* o = masters; o != nullptr; o = o->next) {
        crc = bkCrc32(&o->objectId, 1, crc);
        for (const NetReplicaVar* v = o->variables; v != nullptr; v = v->next) {
            int group = 1;
            for (const NetReplicaVar* g = v->groupNext; g != nullptr && g != v && group < 64; g = g->groupNext)
                ++group;
            // The size class of the variable's last-value record: integers, floats, vectors,
            // buffers.
            const uint8_t sizeClass = v->type <= kNetReplicaI32Alias || v->type == kNetReplicaBits ? 0
                                      : v->type == kNetReplicaFloat                                ? 1
                                      : v->type <= kNetReplicaQuantised4                           ? 2
                                                                                                    : 3;
            const uint8_t six[6] = {uint8_t(v->type), v->id, v->channel, sizeClass,
                                    uint8_t(NetReplicaByteLength(v->type, v->length)), uint8_t(group)};
            crc = bkCrc32(six, sizeof six, crc);
        }
    }
    return crc;
}

void NetReplicatorPass(NetReplicator* r)
{
    r->ownIndex = uint8_t(NetOwnIndex(r->context));
    if (r->ownIndex == kNetIndexNone || r->peers == nullptr || !r->peers[0].active)
        return;
    if (r->passCounter % kNetHistorySlots != 0)
        NetReplicatorPeerBudgets(r);
    ++r->passCounter;
    for (NetReplicatorChannel& c : r->channels) {
        c.stopped = false;
        c.used = 0;
    }
    r->passBytes = 0;
    r->budgetExhausted = false;
    r->secondChance = false;
    for (int i = 0; i < r->peerCount; ++i)
        ResetPacket(&r->peers[i]);
    LookAtMasters(r);
    const uint8_t firstFlags = r->reliableChannelOne ? kNetPacketOrderedReliable : kNetPacketReliable;
    // Channel 1, sent at once.
    r->stepLimit = r->stepBudgets[0];
    ChannelStep(r, 0, false);
    if (r->channels[0].used > 0)
        SendAll(r, firstFlags);
    // Channel 2 continues within the first step's budget; 3 and 4 have steps of their own.
    ChannelStep(r, 1, false);
    for (int k = 2; k < kNetReplicaChannels && !r->budgetExhausted; ++k) {
        r->stepLimit = r->passBytes + r->stepBudgets[k - 1];
        if (r->stepLimit > r->passBudget)
            r->stepLimit = r->passBudget;
        ChannelStep(r, k, true);
        if (!r->budgetExhausted)
            ChannelStep(r, k, false);
    }
    // A second chance with what is left of the whole pass budget.
    r->secondChance = true;
    r->budgetExhausted = false;
    r->stepLimit = r->passBudget;
    for (int k = 1; k < kNetReplicaChannels && !r->budgetExhausted; ++k)
        ChannelStep(r, k, false);
    r->secondChance = false;
    SendAll(r, 0);
    r->smoothedBytes = kSmoothing * r->smoothedBytes + (1.0f - kSmoothing) * float(r->bytesThisFrame);
    if (r->smoothedBytes > 0.1f && r->passBudget > 0)
        r->smoothedUse = kSmoothing * r->smoothedUse +
                         (1.0f - kSmoothing) * (r->smoothedBytes / (float(r->passBudget) / 100.0f));
    else
        r->smoothedUse = 0.0f;
    if (r->ownIndex == kNetIndexHost && r->relevance != nullptr) {
        for (int i = 1; i < r->peerCount; ++i) {
            if (!r->peers[i].active)
                continue;
            const NetReplicaObject* m = r->masters;
            for (NetReplicaObject* o = r->peers[i].objects; o != nullptr && m != nullptr; o = o->next, m = m->next) {
                if (o->owner == i || (m->flags & kNetObjectRelevanceByCallback) == 0)
                    continue;
                if (r->relevance(i, const_cast<NetReplicaObject*>(m), r->relevanceValue) != 0)
                    o->flags |= kNetObjectRelevant;
                else
                    o->flags &= ~kNetObjectRelevant;
            }
        }
    }
}

void NetReplicatorUpdate()
{
    NetReplicator* r = g_replicator;
    if (r == nullptr)
        return;
    r->bytesThisFrame = 0;
    if (r->mode == kNetReplicatorIdle || r->context == nullptr || r->waitingMask != 0 ||
        (r->context->flags & kNetSuspended) != 0)
        return;
    const int64_t elapsed = NetMsSince(r->lastPassTime);
    if (elapsed < r->passInterval)
        return;
    r->lastPassTime = NetNow();
    r->updatePeriod = kSmoothing * r->updatePeriod + (1.0f - kSmoothing) * (float(elapsed) / 1000.0f);
    if (r->updatePeriod > kMostPeriod)
        r->updatePeriod = kMostPeriod;
    r->passesPerSecond = elapsed > 0 ? 1000.0f / float(elapsed) : 0.0f;
    NetReplicatorComputeBudgets(r, false);
    if (r->peerCount > 0)
        NetReplicatorPass(r);
}

void NetReplicatorSendSessionState(int32_t value)
{
    NetReplicator* r = g_replicator;
    if (r == nullptr || r->context == nullptr || NetOwnIndex(r->context) != kNetIndexHost)
        return;
    uint8_t packet[kSessionStateLength] = {};
    bkWriteU32(packet, kSessionStateKind, uint32_t(kSessionStateMessage));
    bkWriteU32(packet, kSessionStateValue, uint32_t(value));
    NetSendToAll(r->context, packet, kNetSessionMessage, kNetPacketOrderedReliable, kSessionStateLength);
}

NetContext* NetReplicatorContext()
{
    return g_replicator != nullptr && g_replicator->mode != kNetReplicatorIdle ? g_replicator->context : nullptr;
}

NetReplicaObject* NetReplicatorCreateObject(uintptr_t userA, uintptr_t userB, uint8_t owner, uint8_t flags)
{
    NetReplicator* r = g_replicator;
    if (r == nullptr || r->started || owner >= kNetReplicaNobody || r->idCounter >= kNetReplicaIdLimit)
        return nullptr;
    NetReplicaObject* object = new NetReplicaObject(userA, userB, owner, flags, r->idCounter++);
    NetReplicaObject** tail = &r->masters;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = object;
    r->lastObject = object;
    return object;
}

NetReplicaVar* NetReplicatorRegister(NetReplicaObject* object, void* data, int channel, int type, int flags)
{
    NetReplicator* r = g_replicator;
    if (r == nullptr)
        return nullptr;
    NetReplicaVar* var = NetReplicaRegister(object, data, channel, type, flags, r->ownIndex);
    if (var != nullptr) {
        r->lastObject = object;
        r->lastVariable = var;
    }
    return var;
}

void NetReplicatorSetRange(int slot, const float minimum[4], const float maximum[4])
{
    if (g_replicator != nullptr)
        NetReplicaSetRange(g_replicator->ranges, slot, minimum, maximum);
}
