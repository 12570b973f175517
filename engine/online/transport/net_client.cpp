#include <cstring>

#include "engine/online/clock/net_clock.h"
#include "engine/online/transport/net_session.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr int kJoinRequestLength = 16;
constexpr int kConfirmationLength = 12;
constexpr int kNoticeLength = 8;
constexpr int kConnectedLength = 12;
constexpr int kRemovedLength = 12;
constexpr int kLeaveLength = 16;
constexpr int kTroubleLength = 40;
constexpr int kKeepAliveLength = 20;
constexpr int kClockShort = 20;
constexpr int kClockLong = 36;
constexpr int kPingLength = 10;
constexpr int kPongLength = 16;
constexpr int kPeerJoinedLength = 28;
constexpr int kServerInfoLength = 104;
constexpr int kAcceptLength = 16;

bool HasPeerZero(const NetContext* context)
{
    return context->peers != nullptr && context->maxPeers > 0;
}

void ClosePeerZero(NetContext* context)
{
    NetPeer& host = context->peers[0];
    if (host.socket != kNetNoSocket)
        NetSocketClose(host.socket);
    host.socket = kNetNoSocket;
    host.flags = 0;
}

// Peer zero is the host a star client joins or queries.
bool TakeHostSocket(NetContext* context, NetSocket socket, const NetAddress& host)
{
    if (context == nullptr || context->role != kNetRoleStar || !HasPeerZero(context))
        return false;
    NetPeer& peer = context->peers[0];
    peer.socket = socket;
    peer.address = host;
    peer.addressLength = kNetAddressSize;
    peer.flags = kNetPeerConnected | kNetPeerKnown;
    return true;
}

// Only a well-formed answer of a host moves where the client thinks the host is.
bool HostAnswer(const uint8_t* packet)
{
    const int length = NetPacketLength(packet);
    switch (NetPacketType(packet)) {
    case kNetServerInfo:
        return length == kServerInfoLength;
    case kNetAccept:
        return length == kAcceptLength;
    case kNetRejectedFull:
    case kNetRejectedClosed:
    case kNetSlotRejectedRestricted:
        return length == kNoticeLength;
    default:
        return false;
    }
}

// 1 when the poll ends (accepted, or not to go on reading).
bool Accept(NetContext* context, const uint8_t* packet)
{
    const uint8_t index = packet[kNetAcceptIndex];
    // An index outside the peer table would name no record.
    if (index == kNetIndexHost || index >= context->maxPeers)
        return false;
    NetPeer& host = context->peers[0];
    NetAddress local = {};
    if (context->port == kNetGuardedPort && NetSocketGetName(host.socket, &local) != 0)
        return false;
    context->ownIndex = index;
    context->maxPeersTold = packet[kNetAcceptMaximumPeers];
    if (context->transportKind == kNetKindOfDatagram) {
        uint8_t confirmation[kConfirmationLength];
        NetBeginPacket(confirmation, kNetAcceptConfirmation, kNetPacketUnsequenced, kConfirmationLength, index,
                       kNetIndexHost);
        confirmation[kNetIndexField] = index;
        NetSend(context, host.socket, confirmation, kConfirmationLength, 0, &host.address, host.addressLength, 0);
    }
    context->flags |= kNetConnectedState;
    context->state = kNetStateConnected;
    host.keepAliveTime = NetNow();
    NetDeliverNotice(context, kNetConnected, kNetPacketUnsequenced, kConnectedLength, kNetIndexHost, index, index);
    if (context->ownIndex < context->maxPeers) {
        NetPeer& own = context->peers[context->ownIndex];
        own.flags |= kNetPeerKnown;
        NetSetAddressPort(&own.address, context->port == kNetGuardedPort ? NetAddressPort(local) : 0);
    }
    return true;
}

void Reject(NetContext* context, int type)
{
    ClosePeerZero(context);
    context->flags &= ~kNetConnectedState;
    context->ownIndex = kNetIndexNone;
    context->state = kNetStateRejected;
    NetDeliverNotice(context, type, kNetPacketUnsequenced, kNoticeLength, kNetIndexNone, kNetIndexNone, -1);
}

void PeerJoined(NetContext* context, uint8_t* packet)
{
    const uint8_t index = packet[kNetIndexField];
    if (index >= context->maxPeers)
        return;
    NetPeer& peer = context->peers[index];
    if ((peer.flags & kNetPeerKnown) != 0)
        return;
    peer.flags |= kNetPeerKnown;
    peer.address = NetReadAddress(packet + kNetPeerJoinedAddress);
    NetDeliver(context, packet, nullptr, 0);
}

void PeerList(NetContext* context, const uint8_t* packet)
{
    const int length = NetPacketLength(packet);
    const int count = packet[kNetListCount];
    if (length <= kNetListEntries - 1 || length != kNetListEntries + kNetPeerEntrySize * count)
        return;
    for (int i = 0; i < count && NetStarActive(context); ++i) {
        const uint8_t* entry = packet + kNetListEntries + kNetPeerEntrySize * i;
        uint8_t joined[kPeerJoinedLength];
        NetBeginPacket(joined, kNetPeerJoined, kNetPacketUnsequenced, kPeerJoinedLength, kNetIndexHost,
                       context->ownIndex);
        joined[kNetIndexField] = entry[0];
        std::memcpy(joined + kNetPeerJoinedAddress, entry + kNetPeerEntryAddress, kNetAddressSize);
        PeerJoined(context, joined);
    }
}

void ClockReply(NetContext* context, const uint8_t* packet)
{
    const int length = NetPacketLength(packet);
    if (length != kClockShort && length != kClockLong)
        return;
    context->memberCount = packet[kNetClockPeerCount];
    NetRebaseContextTime(context, bkReadS32(packet, kNetClockTime),
                         int32_t(NetMsSince(context->peers[0].keepAliveTime)));
    if (length == kClockLong) {
        context->flags |= kNetLatencies;
        for (int i = 0; i < context->maxPeers; ++i)
            context->peers[i].latency = NetDecodeLatency(packet[kNetClockLatencies + i]);
    } else {
        context->flags &= ~kNetLatencies;
    }
}

void Ping(NetContext* context, const uint8_t* packet)
{
    if (NetPacketLength(packet) != kPingLength)
        return;
    uint8_t pong[kPongLength];
    NetBeginPacket(pong, kNetPong, 0, kPongLength, context->ownIndex, NetPacketSender(packet));
    bkWriteU16(pong, kNetPongToken, bkReadU16(packet, kNetPingToken));
    NetSendToPeer(context, kNetIndexHost, pong);
}

void Removal(NetContext* context, uint8_t* packet)
{
    if (NetPacketLength(packet) != kLeaveLength)
        return;
    const uint8_t index = packet[kNetIndexField];
    if (index != context->ownIndex) {
        if (index < context->maxPeers)
            context->peers[index].flags &= ~kNetPeerKnown;
        return;
    }
    // Only the host itself removes this client, not a packet another client had routed here.
    if (NetPacketSender(packet) != kNetIndexHost || (NetPacketFlags(packet) & kNetPacketRouted) != 0)
        return;
    if (context->sessionTable != nullptr)
        context->sessionTable->FreeAllSlots(context);
    const uint8_t former = context->ownIndex;
    context->ownIndex = kNetIndexNone;
    context->flags &= ~kNetConnectedState;
    for (int i = 0; i < context->maxPeers; ++i) {
        NetPeer& peer = context->peers[i];
        if ((peer.flags & kNetPeerConnected) != 0) {
            if (peer.socket != kNetNoSocket)
                NetSocketClose(peer.socket);
            peer.socket = kNetNoSocket;
            peer.flags = 0;
            peer.missed = 0;
            NetResetLink(context, i);
        }
        peer.flags &= ~kNetPeerKnown;
    }
    context->peerCount = 1;
    context->memberCount = 1;
    context->state = kNetStateDisconnected;
    NetDeliver(context, packet, nullptr, 0);
    NetDeliverNotice(context, kNetDisconnected, kNetPacketUnsequenced, kRemovedLength, former, kNetIndexNone, former);
}

void Dispatch(NetContext* context, uint8_t* packet)
{
    switch (NetPacketType(packet)) {
    case kNetLeave:
        Removal(context, packet);
        return;
    case kNetKeepAlive:
        ClockReply(context, packet);
        return;
    case kNetPing:
        Ping(context, packet);
        return;
    case kNetPong: {
        if (NetPacketLength(packet) != kPongLength)
            return;
        const uint8_t sender = NetPacketSender(packet);
        if (sender >= context->maxPeers)
            return;
        NetPeer& peer = context->peers[sender];
        if (bkReadU16(packet, kNetPongToken) != (peer.pingToken & 0xFFFF))
            return;
        const int32_t roundTrip = int32_t(NetMsSince(peer.pingTime));
        bkWriteU32(packet, kNetPongRoundTrip, uint32_t(roundTrip));
        peer.latency = roundTrip;
        NetDeliver(context, packet, nullptr, 0);
        return;
    }
    case kNetAcknowledgement:
        if (context->transportKind == kNetKindOfDatagram)
            NetHandleAck(context, kNetIndexHost, packet);
        return;
    case kNetPeerJoined:
        if (NetPacketLength(packet) == kPeerJoinedLength)
            PeerJoined(context, packet);
        return;
    case kNetPeerList:
        PeerList(context, packet);
        return;
    case kNetSlotAssigned:
    case kNetSlotList:
    case kNetSlotFreed:
    case kNetFreedSlotList:
        if (context->sessionTable != nullptr && NetPacketLengthFits(packet, NetPacketLength(packet)))
            context->sessionTable->HandleSlotPacket(context, packet);
        return;
    default:
        NetDeliver(context, packet, nullptr, 0);
        return;
    }
}

} // namespace

void NetDeliverNotice(NetContext* context, int type, uint8_t flags, int length, uint8_t sender, uint8_t receiver,
                      int indexField)
{
    uint8_t notice[kTroubleLength];
    NetBeginPacket(notice, type, flags, length, sender, receiver);
    if (indexField >= 0 && length > kNetIndexField)
        notice[kNetIndexField] = uint8_t(indexField);
    NetDeliver(context, notice, nullptr, 0);
}

int NetJoinHost(NetContext* context, NetSocket socket, const NetAddress& host)
{
    if (!TakeHostSocket(context, socket, host))
        return 0;
    context->maxPeersTold = 1;
    context->state = kNetStateConnecting;
    context->connectStartTime = NetNow();
    NetSendJoinRequest(context);
    return 1;
}

int NetQueryHost(NetContext* context, NetSocket socket, const NetAddress& host)
{
    if (!TakeHostSocket(context, socket, host))
        return 0;
    context->state = kNetStateQuerying;
    context->connectStartTime = NetNow();
    return 1;
}

void NetSendJoinRequest(NetContext* context)
{
    NetPeer& host = context->peers[0];
    uint8_t request[kJoinRequestLength];
    NetBeginPacket(request, kNetJoinRequest, 0, kJoinRequestLength, kNetIndexNone, kNetIndexHost);
    if (context->transportKind == kNetKindOfStream)
        NetSocketSend(host.socket, request, kJoinRequestLength, 0);
    else
        NetSend(context, host.socket, request, kJoinRequestLength, 0, &host.address, host.addressLength, 0);
}

void NetClientConnectingPoll(NetContext* context)
{
    if (!HasPeerZero(context)) {
        context->state = kNetStateConnectEnded;
        return;
    }
    NetPeer& host = context->peers[0];
    host.missed = 0;
    if (NetMsSince(context->connectStartTime) >= context->connectTimeout || context->connectCancel != 0) {
        if (context->transportKind == kNetKindOfStream && host.socket != kNetNoSocket)
            NetSocketShutdown(host.socket, kNetShutdownBoth);
        NetDeliverNotice(context, kNetRejectedFull, kNetPacketUnsequenced, kNoticeLength, kNetIndexNone,
                         kNetIndexNone, -1);
        ClosePeerZero(context);
        context->state = kNetStateConnectEnded;
        return;
    }
    uint8_t* buffer = context->receiveBuffer;
    for (int read = 0; read < context->packetsPerPoll; ++read) {
        NetAddress source = {};
        int sourceLength = kNetAddressSize;
        const int received = NetReceiveIntoBuffer(context, host.socket, &source, &sourceLength);
        if (received <= 0)
            return;
        if (!NetComplete(buffer, received))
            continue;
        const bool answer = HostAnswer(buffer);
        if (answer && context->transportKind == kNetKindOfDatagram && sourceLength == kNetAddressSize)
            host.address = source;
        const uint8_t type = NetPacketType(buffer);
        if (type == kNetAccept && answer) {
            if (Accept(context, buffer))
                return;
            continue;
        }
        if ((type == kNetRejectedFull || type == kNetRejectedClosed || type == kNetSlotRejectedRestricted) && answer) {
            Reject(context, type);
            return;
        }
    }
}

void NetClientQueryPoll(NetContext* context)
{
    if (!HasPeerZero(context)) {
        context->state = kNetStateConnectEnded;
        return;
    }
    NetPeer& host = context->peers[0];
    if (context->queryCancel != 0) {
        ClosePeerZero(context);
        context->state = kNetStateQueryCancelled;
        return;
    }
    if (NetMsSince(context->connectStartTime) >= context->connectTimeout) {
        NetDeliverNotice(context, kNetQueryTimedOut, kNetPacketUnsequenced, kNoticeLength, kNetIndexNone,
                         kNetIndexNone, -1);
        ClosePeerZero(context);
        context->state = kNetStateQueryTimedOut;
        return;
    }
    uint8_t* buffer = context->receiveBuffer;
    for (int read = 0; read < context->packetsPerPoll; ++read) {
        NetAddress source = {};
        int sourceLength = kNetAddressSize;
        const int received = NetReceiveIntoBuffer(context, host.socket, &source, &sourceLength);
        if (received <= 0)
            return;
        if (NetComplete(buffer, received) && HostAnswer(buffer)) {
            host.address = source;
            if (NetPacketType(buffer) == kNetServerInfo) {
                NetDeliver(context, buffer, &source, sourceLength);
                return;
            }
        }
        bkPrintf(kMessagePlain, 0, kMessageChannelDefault, "readIndex: %d\n", read + 1);
    }
}

void NetClientConnectedPoll(NetContext* context)
{
    if (!HasPeerZero(context) || context->clientReceive == nullptr)
        return;
    NetPeer& host = context->peers[0];
    if (context->userReceive == nullptr) {
        if (host.socket == kNetNoSocket)
            return;
        NetSocketSet readable = {};
        NetSocketSetAdd(&readable, host.socket);
        if (NetSocketPoll(0, &readable, nullptr, nullptr, 0, 0) <= 0 || !NetSocketSetHas(readable, host.socket))
            return;
    }
    uint8_t* buffer = context->receiveBuffer;
    int dispatched = 0;
    for (int read = 0; read < kNetReadsPerLoop && dispatched < context->packetsPerPoll; ++read) {
        if ((context->flags & kNetConnectedState) == 0 || (context->flags & kNetDestroyDeferred) != 0)
            break;
        NetAddress source = {};
        int sourceLength = kNetAddressSize;
        const int received = NetReceiveIntoBuffer(context, host.socket, &source, &sourceLength);
        if (received <= 0)
            break;
        if (!NetComplete(buffer, received))
            continue;
        // A connected client hears only its host.
        if (context->transportKind == kNetKindOfDatagram && sourceLength == kNetAddressSize &&
            !NetSameAddress(source, host.address))
            continue;
        const uint8_t sender = NetPacketSender(buffer);
        if (sender == kNetIndexNone || sender >= context->maxPeers)
            continue;
        if (sender != kNetIndexHost && (NetPacketFlags(buffer) & kNetPacketRouted) == 0)
            continue;
        if (sender == kNetIndexHost)
            host.missed = 0;
        // Everything arrives through the host, numbered by its link to this client.
        if (NetFilterIncoming(context, kNetIndexHost, buffer) == 0)
            continue;
        const uint8_t flags = NetPacketFlags(buffer);
        if ((flags & kNetPacketReliable) != 0)
            NetQueueAck(context, buffer, 1);
        if ((context->flags & kNetPassThrough) != 0) {
            bkPrintf(kMessagePlain, 0, kMessageChannelDefault, "Routing..\n");
            NetDeliver(context, buffer, nullptr, 0);
            continue;
        }
        Dispatch(context, buffer);
        if ((flags & kNetPacketUnsequenced) == 0 && (flags & kNetPacketOrderedReliable) != 0) {
            while (NetStarActive(context)) {
                uint8_t* held = NetTakeDueHeld(context, kNetIndexHost);
                if (held == nullptr)
                    break;
                Dispatch(context, held);
                NetFreeHeldPacket(held);
            }
        }
        ++dispatched;
    }
    if (NetStarActive(context))
        NetFlushAllOrderedAcks(context);
}

void NetClientKeepAlive(NetContext* context)
{
    if (!HasPeerZero(context))
        return;
    NetPeer& host = context->peers[0];
    if ((context->flags & kNetSuspended) != 0) {
        host.missed = 0;
        host.keepAliveTime = NetNow();
        return;
    }
    if (NetMsSince(host.keepAliveTime) <= NetKeepAliveInterval())
        return;
    ++host.missed;
    if (host.missed < NetKeepAliveMaximumMissed() || (context->flags & kNetNeverDrop) != 0) {
        uint8_t keepAlive[kKeepAliveLength];
        NetBeginPacket(keepAlive, kNetKeepAlive, 0, kKeepAliveLength, context->ownIndex, kNetIndexHost);
        keepAlive[kNetIndexField] = context->ownIndex;
        bkWriteU32(keepAlive, kNetKeepAliveRoundTrip, uint32_t(host.latency));
        NetSendToPeer(context, kNetIndexHost, keepAlive);
        host.keepAliveTime = NetNow();
        return;
    }
    host.missed = 0;
    if ((context->flags & kNetTroubleNotice) != 0)
        NetDeliverNotice(context, kNetConnectionTrouble, 0, kTroubleLength, kNetIndexHost, context->ownIndex,
                         kNetIndexNone);
    else
        NetClientDisconnect(context, kNetReasonSilent);
}

void NetClientDisconnect(NetContext* context, uint32_t reason)
{
    if (!HasPeerZero(context))
        return;
    NetPeer& host = context->peers[0];
    host.missed = 0;
    if ((host.flags & kNetPeerConnected) == 0)
        return;
    const uint8_t former = context->ownIndex;
    uint8_t leave[kLeaveLength];
    NetBeginPacket(leave, kNetLeave, kNetPacketUnsequenced, kLeaveLength, former, kNetIndexHost);
    leave[kNetIndexField] = former;
    bkWriteU32(leave, kNetLeaveReason, reason);
    NetSendRaw(context, kNetIndexHost, leave, kLeaveLength);
    context->flags &= ~kNetConnectedState;
    context->ownIndex = kNetIndexNone;
    context->state = kNetStateDisconnected;
    for (int i = 0; i < context->maxPeers; ++i) {
        NetPeer& peer = context->peers[i];
        peer.flags = 0;
        if (peer.socket != kNetNoSocket)
            NetSocketClose(peer.socket);
        peer.socket = kNetNoSocket;
        peer.address = NetAddress{};
        peer.index = kNetIndexAll;
        NetResetLink(context, i);
    }
    NetFreeHeld(context, -1);
    host.missed = 0;
    host.flags = 0;
    context->peerCount = 1;
    context->memberCount = 1;
    uint8_t notice[kLeaveLength];
    NetBeginPacket(notice, kNetLeave, kNetPacketUnsequenced, kLeaveLength, former, kNetIndexNone);
    notice[kNetIndexField] = former;
    bkWriteU32(notice, kNetLeaveReason, reason);
    NetDeliver(context, notice, nullptr, 0);
}

void NetClientLeaveAll(NetContext* context)
{
    if ((context->flags & kNetConnectedState) == 0)
        return;
    for (int i = 0; i < context->maxPeers; ++i)
        NetResetLink(context, i);
    NetClientDisconnect(context, kNetReasonStopped);
}
