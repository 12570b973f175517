#include <windows.h>

#include <cstring>
#include <new>

#include "engine/online/clock/net_clock.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr char kNetworkErrorEvent[] = "_NetworkError";
constexpr int kMeshMembers = 16;
// The double buffer block gives up two bytes of the packet size.
constexpr int kDoubleBufferLoss = 2;
constexpr int kNoticeClosedLength = 8;
constexpr int64_t kMsPerSecond = 1000;

NetContext* g_head = nullptr;
int g_nesting = 0;
int g_references = 0;
int32_t g_defaultPacketSize = kNetDefaultPacketSize;
int32_t g_defaultResendTime = kNetDefaultResendTime;
int32_t g_defaultTries = kNetDefaultTries;
int32_t g_keepAliveInterval = kNetDefaultKeepAliveInterval;
int32_t g_keepAliveMissed = kNetDefaultKeepAliveMissed;

void Unlink(NetContext* context)
{
    if (context->previous != nullptr)
        context->previous->next = context->next;
    else if (g_head == context)
        g_head = context->next;
    if (context->next != nullptr)
        context->next->previous = context->previous;
    context->previous = nullptr;
    context->next = nullptr;
}

void FreeParts(NetContext* context)
{
    delete[] context->peers;
    context->peers = nullptr;
    delete[] context->meshMembers;
    context->meshMembers = nullptr;
    NetFreeLinks(context);
    delete[] context->bufferBlock;
    context->bufferBlock = nullptr;
    context->receiveBuffer = nullptr;
    delete[] context->scratch;
    context->scratch = nullptr;
}

void UpdateAllModule(uintptr_t /*userValue*/)
{
    NetUpdateAll();
}

bool Active(const NetContext* context)
{
    return (context->flags & (kNetHosting | kNetConnectedState)) != 0;
}

// The header of a packet a user sends; false when the context cannot send it.
bool StampOutgoing(const NetContext* context, uint8_t* packet, int type, uint8_t flags, int length)
{
    if (context == nullptr || !Active(context) || length > context->packetSize || length < kNetHeaderSize)
        return false;
    packet[kNetHeaderType] = uint8_t(type);
    NetSetPacketFlags(packet, flags);
    bkWriteU16(packet, kNetHeaderLength, uint16_t(length));
    NetSetPacketSender(packet, context->ownIndex);
    return true;
}

} // namespace

uint64_t NetNow()
{
    return bGetTicks();
}

int64_t NetMsSince(uint64_t ticks)
{
    const uint64_t frequency = bGetTickFrequency();
    if (frequency == 0)
        return 0;
    const uint64_t delta = bTickDelta(ticks, bGetTicks());
    return int64_t(delta / frequency) * kMsPerSecond + int64_t(delta % frequency) * kMsPerSecond / int64_t(frequency);
}

NetContext* NetCreateContext(int32_t port, NetReceiveCallback hostReceive, NetReceiveCallback clientReceive,
                             NetReceiveCallback userTransport, NetMonitorCallback monitor, uintptr_t userData,
                             uint32_t flags, int maxPeers)
{
    if (port < 0 || port > 0xFFFF) {
        bkMessage("NetCreateContext: port %d is out of range\n", port);
        return nullptr;
    }
    auto* context = new (std::nothrow) NetContext{};
    if (context == nullptr)
        return nullptr;
    context->creationTime = NetNow();
    context->socket = kNetNoSocket;
    if (hostReceive == nullptr && clientReceive == nullptr && userTransport == nullptr) {
        context->role = kNetRoleIdle;
        return context;
    }
    const bool star = (hostReceive != nullptr) != (clientReceive != nullptr) && userTransport == nullptr;
    const bool mesh = hostReceive == nullptr && clientReceive == nullptr && userTransport != nullptr;
    if (!star && !mesh) {
        bkMessage("NetCreateContext: give one of the host and client callbacks, or the user-transport one\n");
        delete context;
        return nullptr;
    }
    context->role = star ? kNetRoleStar : kNetRoleMesh;
    context->packetSize = g_defaultPacketSize;
    const bool doubled = (flags & kNetDoubleBuffer) != 0;
    context->bufferBlock = new (std::nothrow) uint8_t[size_t(context->packetSize) * (doubled ? 2 : 1)]{};
    context->scratch = new (std::nothrow) uint8_t[size_t(context->packetSize)]{};
    if (context->bufferBlock == nullptr || context->scratch == nullptr) {
        FreeParts(context);
        delete context;
        return nullptr;
    }
    context->receiveBuffer = context->bufferBlock + (doubled ? context->packetSize : 0);
    if (doubled)
        context->packetSize -= kDoubleBufferLoss;
    context->resendSlotsPerPeer = kNetDefaultResendSlots;
    context->hostReceive = hostReceive;
    context->clientReceive = clientReceive;
    context->userTransport = userTransport;
    context->monitor = monitor;
    context->userData = userData;
    context->transportKind = (flags & kNetStreamKind) != 0 ? kNetKindOfStream : kNetKindOfDatagram;
    context->port = port;
    context->flags = flags & ~(kNetHosting | kNetConnectedState);
    context->ownIndex = kNetIndexNone;
    context->packetsPerPoll = kNetPacketsPerPoll;
    context->peerCount = 1;
    context->memberCount = 1;
    context->state = kNetStateIdle;
    context->connectTimeout = kNetConnectTimeout;
    context->baseResendTime = g_defaultResendTime;
    context->currentResendTime = g_defaultResendTime;
    context->resendStep = kNetResendStep;
    context->resendLimit = kNetResendLimit;
    context->tries = g_defaultTries;
    context->maxPeers = uint8_t(maxPeers < 0 ? 0 : maxPeers > kNetMaximumPeers ? kNetMaximumPeers : maxPeers);
    if (context->role == kNetRoleStar) {
        context->peers = new (std::nothrow) NetPeer[context->maxPeers]{};
        if (context->peers == nullptr && context->maxPeers != 0) {
            FreeParts(context);
            delete context;
            return nullptr;
        }
        for (int i = 0; i < context->maxPeers; ++i) {
            context->peers[i].socket = kNetNoSocket;
            context->peers[i].addressLength = kNetAddressSize;
            context->peers[i].index = uint8_t(i);
        }
    } else {
        context->meshMembers = new (std::nothrow) NetMeshMember[kMeshMembers]{};
        if (context->meshMembers == nullptr) {
            FreeParts(context);
            delete context;
            return nullptr;
        }
        for (int i = 0; i < kMeshMembers; ++i)
            context->meshMembers[i].socket = kNetNoSocket;
    }
    if (NetCreateLinks(context) == 0) {
        bkMessage("NetCreateContext: no memory for the peer links\n");
        FreeParts(context);
        delete context;
        return nullptr;
    }
    context->next = g_head;
    if (g_head != nullptr)
        g_head->previous = context;
    g_head = context;
    NetResetStatistics(context, kNetIndexAll);
    return context;
}

void NetResetStatistics(NetContext* context, int index)
{
    if (context == nullptr)
        return;
    context->statisticsTime = NetNow();
    for (int i = 0; i < context->maxPeers && context->peers != nullptr; ++i) {
        if (index != kNetIndexAll && index != i)
            continue;
        NetPeer& peer = context->peers[i];
        peer.bytesSent = peer.bytesNotSent = peer.completeSends = peer.failedSends = 0;
        peer.bytesReceived = peer.packetsReceived = peer.packetsMissed = 0;
    }
}

void NetUpdateContext(NetContext* context)
{
    const bool shared = (context->flags & kNetSharedSocket) != 0;
    const bool hooksOnly = (context->flags & kNetHooksOnly) != 0;
    const bool polls = !hooksOnly || (shared && context->userReceive != nullptr);
    if (polls) {
        if (context->state == kNetStateQuerying)
            NetClientQueryPoll(context);
        else if (context->state == kNetStateConnecting)
            NetClientConnectingPoll(context);
    }
    if (context->role == kNetRoleStar && Active(context)) {
        const bool hosting = (context->flags & kNetHosting) != 0;
        if (polls) {
            if (hosting)
                shared ? NetHostSharedPoll(context) : NetHostStandardPoll(context);
            else
                NetClientConnectedPoll(context);
        }
        if (context->transportKind == kNetKindOfDatagram && Active(context)) {
            const int told = context->maxPeersTold < context->maxPeers ? context->maxPeersTold : context->maxPeers;
            for (int i = 0; i < told && Active(context); ++i)
                if ((context->peers[i].flags & kNetPeerConnected) != 0)
                    NetResendPending(context, i);
        }
        if ((context->flags & kNetHosting) != 0)
            NetHostKeepAliveCheck(context);
        else if ((context->flags & kNetConnectedState) != 0)
            NetClientKeepAlive(context);
    }
    if (context->role == kNetRoleMesh &&
        ((context->flags & (kNetHosting | kNetConnectedState)) != 0 || context->state == kNetStateMeshJoining)) {
        NetMeshPoll(context);
        // Members number and keep their reliable packets to one another like star peers do.
        if (context->transportKind == kNetKindOfDatagram && context->meshMembers != nullptr)
            for (int i = 0; i < kNetMeshMembers && Active(context); ++i)
                if (i != context->ownIndex && NetMeshMemberInUse(context, i))
                    NetResendPending(context, i);
    }
    context->networkTime = int32_t(NetMsSince(context->creationTime)) + context->networkTimeOffset;
    Sleep(0);
}

void NetUpdateAll()
{
    ++g_nesting;
    for (NetContext* context = g_head; context != nullptr; context = context->next) {
        if ((context->flags & kNetDestroyDeferred) != 0)
            continue;
        NetUpdateContext(context);
    }
    --g_nesting;
    if (g_nesting != 0)
        return;
    for (NetContext* context = g_head; context != nullptr;) {
        NetContext* next = context->next;
        if ((context->flags & kNetDestroyDeferred) != 0) {
            context->flags &= ~kNetDestroyDeferred;
            NetDestroyContext(context);
        }
        context = next;
    }
}

namespace {

// The table a context carries outlives it (its owner frees it) and must not point at it.
void ForgetTable(NetContext* context)
{
    NetSessionTable* table = context->sessionTable;
    if (table != nullptr && table->context == context)
        table->context = nullptr;
    context->sessionTable = nullptr;
}

} // namespace

void NetDestroyContext(NetContext* context)
{
    if (context == nullptr)
        return;
    if (g_nesting > 0 && context->role != kNetRoleIdle) {
        context->flags |= kNetDestroyDeferred;
        return;
    }
    if (context->role == kNetRoleIdle) {
        ForgetTable(context);
        delete context;
        return;
    }
    ++g_nesting;
    if (context->state == kNetStateQuerying) {
        context->queryCancel = 1;
        NetUpdateContext(context);
    } else if (context->state == kNetStateConnecting) {
        context->connectCancel = 1;
        NetUpdateContext(context);
    }
    if (context->role == kNetRoleStar) {
        if ((context->flags & kNetHosting) != 0)
            NetStopHosting(context);
        else if ((context->flags & kNetConnectedState) != 0)
            NetClientLeaveAll(context);
    } else if (context->role == kNetRoleMesh) {
        NetMeshClose(context);
    }
    --g_nesting;
    // Sockets of the records still open (a client's peer 0 after a failed leave).
    for (int i = 0; context->peers != nullptr && i < context->maxPeers; ++i) {
        NetPeer& peer = context->peers[i];
        if (peer.socket != kNetNoSocket && peer.socket != context->socket)
            NetSocketClose(peer.socket);
        peer.socket = kNetNoSocket;
    }
    if (context->socket != kNetNoSocket) {
        NetSocketClose(context->socket);
        context->socket = kNetNoSocket;
    }
    NetFreeHeld(context, -1);
    Unlink(context);
    const uint8_t ownIndex = context->ownIndex;
    FreeParts(context);
    context->packetSize = 0;
    uint8_t notice[kNoticeClosedLength];
    NetBeginPacket(notice, kNetContextClosed, kNetPacketUnsequenced, kNoticeClosedLength, ownIndex, kNetIndexHost);
    NetDeliver(context, notice, nullptr, 0);
    ForgetTable(context);
    delete context;
}

int NetSend(NetContext* context, NetSocket socket, const uint8_t* data, int length, int flags,
            const NetAddress* address, int addressLength, uintptr_t extra)
{
    if (context->userSend != nullptr)
        return context->userSend(context, socket, data, length, flags, address, addressLength, extra);
    if (socket == kNetNoSocket || address == nullptr)
        return -1;
    return NetSocketSendTo(socket, data, length, flags, *address, addressLength);
}

int NetReceive(NetContext* context, NetSocket socket, uint8_t* buffer, int size, int flags, NetAddress* address,
               int* addressLength)
{
    if (context->userReceive != nullptr)
        return context->userReceive(context, socket, buffer, size, flags, address, addressLength);
    if (socket == kNetNoSocket)
        return -1;
    if (context->transportKind == kNetKindOfStream) {
        // A stream keeps no datagram edges: take a packet only once all of it has arrived.
        const int seen = NetSocketReceive(socket, buffer, size, kNetReceivePeek);
        if (seen < kNetHeaderSize)
            return -1;
        const int length = NetPacketLength(buffer);
        if (length < kNetHeaderSize || length > size) {
            // A length no packet can have: the stream is unusable from here; take what is there.
            return NetSocketReceive(socket, buffer, seen, 0) > 0 ? 0 : -1;
        }
        if (seen < length)
            return -1;
        const int taken = NetSocketReceive(socket, buffer, length, 0);
        if (taken > 0 && addressLength != nullptr)
            *addressLength = 0;
        return taken;
    }
    return NetSocketReceiveFrom(socket, buffer, size, flags, address, addressLength);
}

int NetSendRaw(NetContext* context, int index, uint8_t* data, int length)
{
    if ((context->flags & kNetSendingDisabled) != 0)
        return -1;
    if (context->role == kNetRoleMesh)
        return NetMeshRawSend(context, index, data, length);
    if (index == kNetIndexAll && context->ownIndex != kNetIndexHost) {
        const uint8_t receiver = NetPacketReceiver(data);
        bool complete = true;
        for (int i = 1; i < context->peerCount; ++i) {
            NetSetPacketReceiver(data, uint8_t(i));
            if (NetSendRaw(context, i, data, length) != length)
                complete = false;
        }
        NetSetPacketReceiver(data, receiver);
        return complete ? length : -1;
    }
    if (index < 0 || index >= context->maxPeers || context->peers == nullptr)
        return -1;
    NetPeer& peer = context->peers[index];
    int result;
    if (context->transportKind == kNetKindOfStream)
        result = peer.socket == kNetNoSocket ? -1 : NetSocketSend(peer.socket, data, length, 0);
    else
        result = NetSend(context, peer.socket, data, length, 0, &peer.address, peer.addressLength, 0);
    if (result < 0) {
        ++peer.failedSends;
        peer.bytesNotSent += length;
    } else {
        if (result == length)
            ++peer.completeSends;
        else
            ++peer.failedSends;
        peer.bytesSent += result;
        peer.bytesNotSent += length - result;
    }
    return result;
}

int NetDeliver(NetContext* context, uint8_t* packet, const NetAddress* address, int addressLength)
{
    if (addressLength != 0 && context->monitor != nullptr)
        context->monitor(context, NetPacketType(packet), packet, context->userData, address, addressLength);
    NetReceiveCallback callback = nullptr;
    if (context->role == kNetRoleStar)
        callback = context->ownIndex == kNetIndexHost ? context->hostReceive : context->clientReceive;
    else if (context->role == kNetRoleMesh)
        callback = context->userTransport;
    // A host context keeps its host callback whatever its index (before hosting, after it stopped).
    if (callback == nullptr && context->role == kNetRoleStar)
        callback = context->hostReceive != nullptr ? context->hostReceive : context->clientReceive;
    if (callback != nullptr)
        callback(context, NetPacketType(packet), packet, context->userData);
    return 1;
}

void NetSetUserHooks(NetContext* context, NetUserSendHook send, NetUserReceiveHook receive)
{
    context->userSend = send;
    context->userReceive = receive;
}

int NetSendToIndex(NetContext* context, int index, uint8_t* packet, int type, uint8_t flags, int length)
{
    if (!StampOutgoing(context, packet, type, flags, length))
        return -1;
    if (context->role == kNetRoleMesh) {
        NetSetPacketReceiver(packet, uint8_t(index));
        return NetSendToPeer(context, index, packet) != 0 ? length : -1;
    }
    if (context->ownIndex != kNetIndexHost) {
        NetSetPacketReceiver(packet, uint8_t(index));
        return NetSendToPeer(context, kNetIndexHost, packet) != 0 ? length : -1;
    }
    NetSetPacketReceiver(packet, uint8_t(index));
    if (index == kNetIndexHost) {
        NetSetPacketFlags(packet, uint8_t(flags | kNetPacketUnsequenced));
        NetDeliver(context, packet, nullptr, 0);
        return length;
    }
    return NetSendToPeer(context, index, packet) != 0 ? length : -1;
}

int NetSendToAll(NetContext* context, uint8_t* packet, int type, uint8_t flags, int length)
{
    if (!StampOutgoing(context, packet, type, flags, length))
        return -1;
    if (context->role == kNetRoleMesh) {
        bool every = true;
        for (int i = 0; i < kNetMeshMembers; ++i) {
            if (i == context->ownIndex || !NetMeshMemberInUse(context, i))
                continue;
            NetSetPacketReceiver(packet, uint8_t(i));
            every = NetSendToPeer(context, i, packet) != 0 && every;
        }
        return every ? length : -1;
    }
    if (context->ownIndex != kNetIndexHost) {
        NetSetPacketReceiver(packet, kNetIndexAll);
        return NetSendToPeer(context, kNetIndexHost, packet) != 0 ? length : -1;
    }
    bool all = true;
    for (int i = 1; i < context->maxPeers; ++i) {
        if ((context->peers[i].flags & kNetPeerConnected) == 0)
            continue;
        NetSetPacketReceiver(packet, uint8_t(i));
        if (NetSendToPeer(context, i, packet) == 0)
            all = false;
    }
    return all ? length : -1;
}

int NetOwnIndex(const NetContext* context)
{
    return context != nullptr ? context->ownIndex : kNetIndexNone;
}

int NetPeerLatency(const NetContext* context, int index)
{
    if (context == nullptr || context->peers == nullptr || index < 0 || index >= context->maxPeers)
        return 0;
    const NetPeer& peer = context->peers[index];
    if ((context->flags & kNetHosting) != 0)
        return (peer.flags & kNetPeerConnected) != 0 ? peer.latency : 0;
    if ((peer.flags & kNetPeerKnown) != 0 || (context->flags & kNetLatencies) != 0)
        return peer.latency;
    return 0;
}

int NetPeerCount(const NetContext* context)
{
    if (context == nullptr || !Active(context))
        return 0;
    return context->memberCount != 1 ? context->memberCount : context->peerCount;
}

int NetUsedSlots(const NetContext* context)
{
    if (context == nullptr)
        return 0;
    return context->sessionTable != nullptr ? context->sessionTable->UsedSlots() : context->peerCount;
}

int NetSlotCount(const NetContext* context)
{
    if (context == nullptr)
        return 0;
    return context->sessionTable != nullptr ? context->sessionTable->SlotCount() : context->maxPeersTold;
}

void NetSetKeepAlive(int32_t intervalMs, int32_t maximumMissed)
{
    if (intervalMs > 0 && maximumMissed > 1) {
        g_keepAliveInterval = intervalMs;
        g_keepAliveMissed = maximumMissed;
    }
}

int32_t NetKeepAliveInterval()
{
    return g_keepAliveInterval;
}

int32_t NetKeepAliveMaximumMissed()
{
    return g_keepAliveMissed;
}

void NetSetTransportRetries(int32_t intervalMs, int32_t attempts)
{
    if (intervalMs > 0)
        g_defaultResendTime = intervalMs;
    if (attempts > 1)
        g_defaultTries = attempts;
}

int32_t NetDefaultResendTime()
{
    return g_defaultResendTime;
}

int32_t NetDefaultTries()
{
    return g_defaultTries;
}

void NetSetDefaultPacketSize(int32_t size)
{
    if (size > kNetHeaderSize)
        g_defaultPacketSize = size;
}

int32_t NetGetDefaultPacketSize()
{
    return g_defaultPacketSize;
}

int NetAddRef(uintptr_t userValue)
{
    if (bkRegisterEvent(kNetworkErrorEvent) == 0) {
        bkMessage("NetAddRef: the event %s could not be registered\n", kNetworkErrorEvent);
        return 0;
    }
    if (g_references > 0) {
        ++g_references;
        return 1;
    }
    ModuleCallback callbacks[kModuleSlotCount] = {};
    callbacks[kModuleSlotAfterUpdate] = UpdateAllModule;
    bkRegisterModule(kModuleKeyTransport, callbacks, userValue);
    if (NetSocketsStart() == 0) {
        bkUnregisterModule(kModuleKeyTransport);
        bkDeleteEvent(kNetworkErrorEvent);
        return 0;
    }
    g_references = 1;
    // The clock lives as long as the module; without it the replication packets carry only
    // the coarse context time, so its failure is told but is not the module's.
    if (NetStartClock() == 0)
        bkMessage("NetAddRef: the transport runs without a network clock\n");
    return 1;
}

void NetRelease()
{
    NetUpdateAll();
    if (g_references > 0) {
        --g_references;
        if (g_references == 0) {
            // The clock's module shutdown stops its thread and frees it.
            bkUnregisterModule(kModuleKeyTransportSecond);
            NetStopClock();
            bkUnregisterModule(kModuleKeyTransport);
            NetSocketCleanup();
        }
    }
    bkDeleteEvent(kNetworkErrorEvent);
}

int NetReferenceCount()
{
    return g_references;
}

NetContext* NetFirstContext()
{
    return g_head;
}
