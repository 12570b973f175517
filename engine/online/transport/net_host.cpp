#include <cstring>

#include "engine/online/transport/net_session.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr int kRejectLength = 8;
constexpr int kAcceptLength = 16;
constexpr int kConfirmationLength = 12;
constexpr int kQueryLength = 16;
constexpr int kJoinLength = 16;
constexpr int kServerInfoLength = 104;
constexpr int kPeerJoinedLength = 28;
constexpr int kLeaveLength = 16;
constexpr int kDroppedLength = 12;
constexpr int kKeepAliveLength = 20;
constexpr int kClockLong = 36;
constexpr int kPingLength = 10;
constexpr int kPongLength = 16;
constexpr int kListenBacklog = 16;

enum class Loop { PerClient, Shared };

int Told(const NetContext* context)
{
    return context->maxPeersTold < context->maxPeers ? context->maxPeersTold : context->maxPeers;
}

bool Skipped(int type)
{
    return type >= kNetSkippedTypeFirst && type <= kNetSkippedTypeLast;
}

NetSocket OpenDatagram(uint32_t flags)
{
    if ((flags & kNetProviderSockets) != 0 && (flags & kNetDoubleBuffer) == 0)
        return NetSocketOpen(kNetFamilyInet, 0, 0);
    return NetSocketOpen(kNetFamilyInet, kNetKindDatagram, 0);
}

void LowerPacketSize(NetContext* context, NetSocket socket)
{
    const int maximum = NetSocketMaxMessageSize(socket);
    if (maximum > 0 && maximum < context->packetSize)
        context->packetSize = maximum;
}

void SendReject(NetContext* context, int code, const NetAddress& to)
{
    uint8_t reject[kRejectLength];
    NetBeginPacket(reject, code, kNetPacketUnsequenced, kRejectLength, kNetIndexHost, kNetIndexNone);
    NetSend(context, context->socket, reject, kRejectLength, 0, &to, kNetAddressSize, 0);
}

void AnswerQuery(NetContext* context, const uint8_t* packet, const NetAddress& from)
{
    NetSessionTable* table = context->sessionTable;
    if (NetPacketLength(packet) != kQueryLength || table == nullptr)
        return;
    if (bkReadU32(packet, kNetQueryApplication) != table->ApplicationId() ||
        bkReadU32(packet, kNetQueryKey) != table->SessionKey())
        return;
    uint8_t info[kServerInfoLength];
    NetBeginPacket(info, kNetServerInfo, kNetPacketUnsequenced, kServerInfoLength, kNetIndexHost, kNetIndexNone);
    bkWriteU32(info, kNetServerInfoPort, uint32_t(context->port));
    bkWriteU32(info, kNetServerInfoMembers, context->memberCount);
    bkWriteU32(info, kNetServerInfoMaximumPeers, context->maxPeers);
    bkWriteU32(info, kNetServerInfoUsedSlots, uint32_t(table->UsedSlots()));
    bkWriteU32(info, kNetServerInfoSlotCount, uint32_t(table->SlotCount()));
    NetSend(context, context->socket, info, kServerInfoLength, 0, &from, kNetAddressSize, 0);
}

void AnswerJoin(NetContext* context, const uint8_t* packet, const NetAddress& from)
{
    if (NetPacketLength(packet) != kJoinLength)
        return;
    int index = -1;
    for (int i = 1; i < Told(context); ++i)
        if ((context->peers[i].flags & (kNetPeerConnected | kNetPeerPending)) == 0) {
            index = i;
            break;
        }
    context->state = kNetStateAnswering;
    if (index < 0) {
        SendReject(context, kNetRejectedFull, from);
        return;
    }
    if ((context->flags & kNetJoiningClosed) != 0) {
        SendReject(context, kNetRejectedClosed, from);
        return;
    }
    const bool shared = (context->flags & kNetSharedSocket) != 0;
    NetPeer& peer = context->peers[index];
    NetSocket socket = context->socket;
    if (!shared) {
        // The record's socket from a rejected confirmation is replaced by this join's.
        if (peer.socket != kNetNoSocket && peer.socket != context->socket)
            NetSocketClose(peer.socket);
        peer.socket = kNetNoSocket;
        socket = OpenDatagram(context->flags);
        if (socket == kNetNoSocket)
            return;
        LowerPacketSize(context, socket);
        NetAddress any = NetMakeAddressFrom(0, 0);
        NetAddress name = {};
        if (NetSocketBind(socket, any) != 0 || NetSocketGetName(socket, &name) != 0) {
            NetSocketClose(socket);
            return;
        }
        NetSocketNonBlocking(socket);
    }
    peer.address = from;
    peer.addressLength = kNetAddressSize;
    peer.missed = 0;
    peer.keepAliveTime = NetNow();
    peer.socket = socket;
    NetResetLink(context, index);
    uint8_t accept[kAcceptLength];
    NetBeginPacket(accept, kNetAccept, 0, kAcceptLength, uint8_t(index), kNetIndexHost);
    accept[kNetAcceptIndex] = uint8_t(index);
    accept[kNetAcceptMaximumPeers] = context->maxPeersTold;
    if (NetSend(context, socket, accept, kAcceptLength, 0, &peer.address, peer.addressLength, 0) != kAcceptLength) {
        // No answer went out: the socket made for it would stay open with nobody behind it.
        if (!shared)
            NetSocketClose(socket);
        peer.socket = kNetNoSocket;
        return;
    }
    peer.flags |= kNetPeerPending;
    peer.keepAliveTime = NetNow();
    if ((context->flags & kNetShortAccept) != 0)
        context->connectTimeout = kNetShortAcceptTimeout;
    context->state = kNetStateIdle;
}

void SendPeerList(NetContext* context, int newcomer)
{
    uint8_t* list = context->scratch;
    auto begin = [&] {
        NetBeginPacket(list, kNetPeerList, kNetPacketOrderedReliable, kNetListEntries, kNetIndexHost,
                       uint8_t(newcomer));
    };
    auto send = [&] {
        if (list[kNetListCount] != 0)
            NetSendToPeer(context, newcomer, list);
    };
    begin();
    for (int c = 1; c < context->maxPeers; ++c) {
        if (c == newcomer || (context->peers[c].flags & kNetPeerConnected) == 0)
            continue;
        int length = NetPacketLength(list);
        if (length + kNetPeerEntrySize >= context->packetSize) {
            send();
            begin();
            length = kNetListEntries;
        }
        uint8_t* entry = list + length;
        std::memset(entry, 0, kNetPeerEntrySize);
        entry[0] = uint8_t(c);
        NetWriteAddress(entry + kNetPeerEntryAddress, context->peers[c].address);
        ++list[kNetListCount];
        bkWriteU16(list, kNetHeaderLength, uint16_t(length + kNetPeerEntrySize));
    }
    send();
}

void Announce(NetContext* context, int newcomer, uint8_t noticeFlags)
{
    NetPeer& peer = context->peers[newcomer];
    uint8_t joined[kPeerJoinedLength];
    NetBeginPacket(joined, kNetPeerJoined, noticeFlags, kPeerJoinedLength, kNetIndexHost, kNetIndexHost);
    joined[kNetIndexField] = uint8_t(newcomer);
    NetWriteAddress(joined + kNetPeerJoinedAddress, peer.address);
    NetDeliver(context, joined, nullptr, 0);
    for (int c = 1; c < context->maxPeers && NetStarActive(context); ++c) {
        if (c == newcomer || (context->peers[c].flags & kNetPeerConnected) == 0)
            continue;
        NetBeginPacket(joined, kNetPeerJoined, kNetPacketOrderedReliable, kPeerJoinedLength, kNetIndexHost,
                       uint8_t(c));
        joined[kNetIndexField] = uint8_t(newcomer);
        NetWriteAddress(joined + kNetPeerJoinedAddress, peer.address);
        NetSendToPeer(context, c, joined);
    }
    if (!NetStarActive(context))
        return;
    SendPeerList(context, newcomer);
    if (context->sessionTable != nullptr) {
        context->sessionTable->SendSlotList(context, newcomer);
        context->sessionTable->SetPeerCount(context->peerCount);
    }
}

void Confirm(NetContext* context, int index, uint8_t noticeFlags)
{
    NetPeer& peer = context->peers[index];
    peer.flags = (peer.flags & ~kNetPeerPending) | kNetPeerConnected | kNetPeerKnown;
    ++context->peerCount;
    Announce(context, index, noticeFlags);
}

void PendingCheck(NetContext* context, int index, bool readsSocket)
{
    NetPeer& peer = context->peers[index];
    if (NetMsSince(peer.keepAliveTime) >= context->connectTimeout) {
        peer.flags &= ~kNetPeerPending;
        uint8_t reject[kRejectLength];
        NetBeginPacket(reject, kNetRejectedFull, kNetPacketUnsequenced, kRejectLength, kNetIndexHost, uint8_t(index));
        NetSend(context, peer.socket, reject, kRejectLength, 0, &peer.address, peer.addressLength, 0);
        return;
    }
    // On the shared socket the confirmation comes through the shared loop; reading here would
    // take the other peers' packets away from it.
    if (!readsSocket)
        return;
    uint8_t* buffer = context->receiveBuffer;
    NetAddress source = {};
    int sourceLength = kNetAddressSize;
    const int received = NetReceiveIntoBuffer(context, peer.socket, &source, &sourceLength);
    if (received <= 0 || !NetComplete(buffer, received))
        return;
    if (NetPacketType(buffer) != kNetAcceptConfirmation || NetPacketLength(buffer) != kConfirmationLength ||
        buffer[kNetIndexField] != index)
        return;
    if (sourceLength == kNetAddressSize)
        peer.address = source;
    if ((context->flags & kNetShortAccept) != 0)
        context->connectTimeout = kNetConnectTimeout;
    Confirm(context, index, kNetPacketReliable | kNetPacketUnsequenced);
}

void KeepAliveAnswer(NetContext* context, int client, const uint8_t* packet)
{
    if (NetPacketLength(packet) != kKeepAliveLength || client <= 0 || client >= context->maxPeers)
        return;
    NetPeer& peer = context->peers[client];
    if ((peer.flags & kNetPeerConnected) == 0)
        return;
    const bool latencies = (context->flags & kNetLatencies) != 0;
    const int length = latencies ? kClockLong : kKeepAliveLength;
    uint8_t reply[kClockLong];
    NetBeginPacket(reply, kNetKeepAlive, kNetPacketUnsequenced, length, kNetIndexHost, uint8_t(client));
    reply[kNetIndexField] = uint8_t(client);
    reply[kNetClockPeerCount] = context->peerCount;
    context->networkTime = int32_t(NetMsSince(context->creationTime)) + context->networkTimeOffset;
    bkWriteU32(reply, kNetClockTime, uint32_t(context->networkTime));
    if (latencies)
        for (int i = 0; i < context->maxPeers; ++i)
            reply[kNetClockLatencies + i] = NetEncodeLatency(context->peers[i].latency);
    NetSendToPeer(context, client, reply);
    peer.latency = bkReadS32(packet, kNetKeepAliveRoundTrip);
    peer.keepAliveTime = NetNow();
    peer.missed = 0;
}

void HandleForHost(NetContext* context, uint8_t* packet, Loop loop);

void ReleaseHeld(NetContext* context, int sender, uint8_t flags, Loop loop)
{
    if ((flags & kNetPacketUnsequenced) != 0 || (flags & kNetPacketOrderedReliable) == 0)
        return;
    while (NetStarActive(context)) {
        uint8_t* held = NetTakeDueHeld(context, sender);
        if (held == nullptr)
            break;
        HandleForHost(context, held, loop);
        NetFreeHeldPacket(held);
    }
}

// Steps after the filter and the acknowledgement: pass-through, suspension, forwarding, the
// host's own handling. False when the packet does not count.
bool Handle(NetContext* context, uint8_t* packet, Loop loop)
{
    if ((context->flags & kNetPassThrough) != 0) {
        NetDeliver(context, packet, nullptr, 0);
        return false;
    }
    if ((context->flags & kNetSuspended) != 0)
        return false;
    HandleForHost(context, packet, loop);
    return true;
}

void HandleForHost(NetContext* context, uint8_t* packet, Loop loop)
{
    const uint8_t sender = NetPacketSender(packet);
    if ((context->flags & kNetNoForwarding) == 0 && sender != kNetIndexHost &&
        NetPacketReceiver(packet) != kNetIndexHost) {
        NetSetPacketFlags(packet, uint8_t(NetPacketFlags(packet) | kNetPacketRouted));
        const int length = NetPacketLength(packet);
        if (NetPacketReceiver(packet) == kNetIndexAll) {
            for (int i = 1; i < context->peerCount && i < context->maxPeers && NetStarActive(context); ++i) {
                if (i == sender || (context->peers[i].flags & kNetPeerConnected) == 0)
                    continue;
                std::memcpy(context->scratch, packet, size_t(length));
                NetSetPacketReceiver(context->scratch, uint8_t(i));
                NetSendToPeer(context, i, context->scratch);
            }
            NetSetPacketReceiver(packet, kNetIndexHost);
        } else {
            std::memcpy(context->scratch, packet, size_t(length));
            NetSendToPeer(context, NetPacketReceiver(packet), context->scratch);
        }
    }
    if (NetPacketReceiver(packet) != kNetIndexHost || !NetStarActive(context))
        return;
    if (loop == Loop::PerClient && sender < context->maxPeers)
        context->peers[sender].missed = 0;
    const int length = NetPacketLength(packet);
    switch (NetPacketType(packet)) {
    case kNetAcceptConfirmation:
        if (loop == Loop::Shared && length == kConfirmationLength && sender > 0 && sender < context->maxPeers &&
            (context->peers[sender].flags & kNetPeerPending) != 0)
            Confirm(context, sender, kNetPacketUnsequenced);
        break;
    case kNetLeave:
        // A client may only take itself out of the session.
        if (length == kLeaveLength && packet[kNetIndexField] == sender && sender > 0) {
            NetDropPeer(context, sender, bkReadU32(packet, kNetLeaveReason));
            NetResetLink(context, sender);
        }
        break;
    case kNetKeepAlive:
        KeepAliveAnswer(context, sender, packet);
        break;
    case kNetPing:
        if (length == kPingLength) {
            uint8_t pong[kPongLength];
            NetBeginPacket(pong, kNetPong, 0, kPongLength, kNetIndexHost, sender);
            bkWriteU16(pong, kNetPongToken, bkReadU16(packet, kNetPingToken));
            NetSendToPeer(context, sender, pong);
        }
        break;
    case kNetPong:
        if (length == kPongLength && sender < context->maxPeers) {
            NetPeer& peer = context->peers[sender];
            if (bkReadU16(packet, kNetPongToken) == (peer.pingToken & 0xFFFF)) {
                const int32_t roundTrip = int32_t(NetMsSince(peer.pingTime));
                bkWriteU32(packet, kNetPongRoundTrip, uint32_t(roundTrip));
                peer.latency = roundTrip;
                NetDeliver(context, packet, nullptr, 0);
            }
        }
        break;
    case kNetAcknowledgement:
        if (context->transportKind == kNetKindOfDatagram)
            NetHandleAck(context, sender, packet);
        break;
    case kNetSlotRequest:
    case kNetSlotRelease:
        if (context->sessionTable != nullptr && NetPacketLengthFits(packet, length))
            context->sessionTable->HandleSlotPacket(context, packet);
        break;
    default:
        NetDeliver(context, packet, nullptr, 0);
        break;
    }
}

// One packet read from the wire: the filter, the acknowledgement, then the handling.
bool Receive(NetContext* context, uint8_t* packet, Loop loop)
{
    const uint8_t sender = NetPacketSender(packet);
    if (NetFilterIncoming(context, sender, packet) == 0)
        return false;
    const uint8_t flags = NetPacketFlags(packet);
    if ((flags & kNetPacketReliable) != 0)
        NetQueueAck(context, packet, 0);
    if (!Handle(context, packet, loop))
        return false;
    ReleaseHeld(context, sender, flags, loop);
    return true;
}

void PerClientLoop(NetContext* context, int index)
{
    uint8_t* buffer = context->receiveBuffer;
    int handled = 0;
    for (int read = 0; read < kNetReadsPerLoop && handled < context->packetsPerPoll; ++read) {
        NetPeer& peer = context->peers[index];
        if (!NetStarActive(context) || (peer.flags & kNetPeerConnected) == 0)
            break;
        NetAddress source = {};
        int sourceLength = kNetAddressSize;
        const int received = NetReceiveIntoBuffer(context, peer.socket, &source, &sourceLength);
        if (received <= 0)
            break;
        if (!NetComplete(buffer, received) || NetPacketSender(buffer) != index)
            continue;
        if (Receive(context, buffer, Loop::PerClient))
            ++handled;
    }
}

void ListeningLoop(NetContext* context)
{
    uint8_t* buffer = context->receiveBuffer;
    for (int read = 0; read < context->packetsPerPoll && NetStarActive(context);) {
        NetAddress source = {};
        int sourceLength = kNetAddressSize;
        const int received = NetReceiveIntoBuffer(context, context->socket, &source, &sourceLength);
        if (received <= 0)
            break;
        if (!NetComplete(buffer, received) || Skipped(NetPacketType(buffer)))
            continue;
        ++read;
        if (NetPacketType(buffer) == kNetQuery)
            AnswerQuery(context, buffer, source);
        else if (NetPacketType(buffer) == kNetJoinRequest)
            AnswerJoin(context, buffer, source);
    }
    context->state = kNetStateIdle;
}

void SharedLoop(NetContext* context)
{
    if (context->hostReceive == nullptr)
        return;
    uint8_t* buffer = context->receiveBuffer;
    int handled = 0;
    for (int read = 0; read < kNetReadsPerLoop && handled < context->packetsPerPoll; ++read) {
        if (!NetStarActive(context))
            break;
        NetAddress source = {};
        int sourceLength = kNetAddressSize;
        const int received = NetReceiveIntoBuffer(context, context->socket, &source, &sourceLength);
        if (received <= 0)
            break;
        if (!NetComplete(buffer, received))
            continue;
        const uint8_t type = NetPacketType(buffer);
        if (Skipped(type))
            continue;
        if (type == kNetQuery) {
            AnswerQuery(context, buffer, source);
            continue;
        }
        if (type == kNetJoinRequest) {
            AnswerJoin(context, buffer, source);
            continue;
        }
        const uint8_t sender = NetPacketSender(buffer);
        if (sender == kNetIndexNone || sender >= context->maxPeers)
            continue;
        NetPeer& peer = context->peers[sender];
        // A packet speaks for the sender index only when it comes from where that peer is.
        if (type != kNetAcceptConfirmation &&
            (sourceLength != kNetAddressSize || !NetSameAddress(source, peer.address)))
            continue;
        if (type == kNetAcceptConfirmation && !NetSameAddress(source, peer.address))
            continue;
        peer.missed = 0;
        if (Receive(context, buffer, Loop::Shared))
            ++handled;
    }
}

void StreamAccept(NetContext* context)
{
    NetAddress from = {};
    int fromLength = kNetAddressSize;
    const NetSocket socket = NetSocketAccept(context->socket, &from, &fromLength);
    if (socket == kNetNoSocket)
        return;
    int index = -1;
    for (int i = 1; i < Told(context); ++i)
        if ((context->peers[i].flags & kNetPeerConnected) == 0) {
            index = i;
            break;
        }
    if (index < 0) {
        uint8_t reject[kRejectLength];
        NetBeginPacket(reject, kNetRejectedFull, 0, kRejectLength, kNetIndexHost, kNetIndexNone);
        NetSocketSend(socket, reject, kRejectLength, 0);
        // Nothing more will be said on it.
        NetSocketShutdown(socket, kNetShutdownBoth);
        NetSocketClose(socket);
        return;
    }
    NetSocketNonBlocking(socket);
    NetPeer& peer = context->peers[index];
    peer.socket = socket;
    peer.address = from;
    peer.addressLength = kNetAddressSize;
    peer.missed = 0;
    NetResetLink(context, index);
    uint8_t accept[kAcceptLength];
    NetBeginPacket(accept, kNetAccept, 0, kAcceptLength, uint8_t(index), kNetIndexHost);
    accept[kNetAcceptIndex] = uint8_t(index);
    accept[kNetAcceptMaximumPeers] = context->maxPeersTold;
    NetSocketSend(socket, accept, kAcceptLength, 0);
    peer.keepAliveTime = NetNow();
    ++context->peerCount;
    if (context->sessionTable != nullptr)
        context->sessionTable->SetPeerCount(context->peerCount);
    peer.flags = kNetPeerConnected | kNetPeerKnown;
    context->state = kNetStateIdle;
}

bool Readable(NetSocket socket, bool* error)
{
    NetSocketSet readable = {};
    NetSocketSet failed = {};
    NetSocketSetAdd(&readable, socket);
    NetSocketSetAdd(&failed, socket);
    const int ready = NetSocketPoll(0, &readable, nullptr, &failed, 0, 0);
    if (error != nullptr)
        *error = ready > 0 && NetSocketSetHas(failed, socket);
    return ready > 0 && NetSocketSetHas(readable, socket);
}

// What a host's poll does after reading: the pending joins, then the acknowledgements owed.
void EndPoll(NetContext* context, bool readsSocket)
{
    for (int i = 1; i < Told(context) && NetStarActive(context); ++i)
        if ((context->peers[i].flags & kNetPeerPending) != 0)
            PendingCheck(context, i, readsSocket);
    if (NetStarActive(context))
        NetFlushAllOrderedAcks(context);
}

} // namespace

NetContext* NetCreateHost(int32_t port, int maxPeers, NetReceiveCallback hostReceive, uintptr_t userData,
                          uint32_t flags, NetSocket socket)
{
    NetContext* context = NetCreateContext(port, hostReceive, nullptr, nullptr, nullptr, userData, flags, maxPeers);
    if (context == nullptr)
        return nullptr;
    if (context->role != kNetRoleStar || context->maxPeers == 0) {
        NetDestroyContext(context);
        return nullptr;
    }
    context->state = kNetStateHostCreated;
    context->maxPeersTold = context->maxPeers;
    const bool stream = context->transportKind == kNetKindOfStream;
    const bool made = socket == kNetNoSocket;
    if (made)
        socket = stream ? NetSocketOpen(kNetFamilyInet, kNetKindStream, kNetProtocolTcp) : OpenDatagram(flags);
    if (socket == kNetNoSocket) {
        bkMessage("NetCreateHost: no socket\n");
        NetDestroyContext(context);
        return nullptr;
    }
    LowerPacketSize(context, socket);
    if (made && NetSocketBind(socket, NetMakeAddressFrom(0, uint16_t(port))) != 0) {
        bkMessage("NetCreateHost: port %d could not be bound\n", port);
        NetSocketClose(socket);
        NetDestroyContext(context);
        return nullptr;
    }
    NetSocketNonBlocking(socket);
    if (stream && NetSocketListen(socket, kListenBacklog) != 0) {
        NetSocketClose(socket);
        NetDestroyContext(context);
        return nullptr;
    }
    context->socket = socket;
    NetPeer& self = context->peers[0];
    self.flags = kNetPeerConnected | kNetPeerKnown;
    self.index = 0;
    self.socket = kNetNoSocket;
    self.address = NetAddress{};
    self.addressLength = kNetAddressSize;
    self.missed = 0;
    self.latency = 0;
    context->flags |= kNetHosting;
    context->ownIndex = kNetIndexHost;
    context->state = kNetStateHosting;
    context->statisticsTime = NetNow();
    return context;
}

void NetHostStandardPoll(NetContext* context)
{
    for (int i = 1; i < context->maxPeers && NetStarActive(context); ++i) {
        NetPeer& peer = context->peers[i];
        if ((peer.flags & kNetPeerConnected) == 0 || peer.socket == kNetNoSocket)
            continue;
        bool error = false;
        const bool readable = Readable(peer.socket, &error);
        if (error)
            NetDropPeer(context, i, kNetReasonFailed);
        else if (readable)
            PerClientLoop(context, i);
    }
    if (!NetStarActive(context))
        return;
    if (context->transportKind == kNetKindOfStream) {
        if (Readable(context->socket, nullptr))
            StreamAccept(context);
    } else if (Readable(context->socket, nullptr)) {
        ListeningLoop(context);
    }
    EndPoll(context, true);
}

void NetHostSharedPoll(NetContext* context)
{
    if (context->userReceive == nullptr) {
        // Bounded: a socket that stays readable must not hold the frame.
        for (int round = 0; round < kNetReadsPerLoop && NetStarActive(context); ++round) {
            bool error = false;
            const bool readable = Readable(context->socket, &error);
            if (error) {
                NetStopHosting(context);
                return;
            }
            if (!readable)
                break;
            SharedLoop(context);
        }
    } else {
        SharedLoop(context);
    }
    EndPoll(context, false);
}

void NetHostKeepAliveCheck(NetContext* context)
{
    for (int i = 1; i < context->maxPeers && NetStarActive(context); ++i) {
        NetPeer& peer = context->peers[i];
        if ((peer.flags & kNetPeerConnected) == 0)
            continue;
        if (NetMsSince(peer.keepAliveTime) <= NetKeepAliveInterval())
            continue;
        peer.keepAliveTime = NetNow();
        ++peer.missed;
        if ((context->flags & kNetNeverDrop) != 0 || peer.missed < NetKeepAliveMaximumMissed())
            continue;
        uint8_t remove[kLeaveLength];
        NetBeginPacket(remove, kNetLeave, kNetPacketReliable, kLeaveLength, kNetIndexHost, uint8_t(i));
        remove[kNetIndexField] = uint8_t(i);
        NetSendToPeer(context, i, remove);
        NetDropPeer(context, i, kNetReasonSilent);
    }
}

void NetStopHosting(NetContext* context)
{
    if ((context->flags & kNetHosting) == 0)
        return;
    for (int i = 1; i < Told(context); ++i)
        if ((context->peers[i].flags & kNetPeerConnected) != 0)
            NetDropPeer(context, i, kNetReasonStopped);
    for (int i = 0; i < context->maxPeers; ++i)
        NetResetLink(context, i);
    if (context->socket != kNetNoSocket && NetSocketClose(context->socket) != 0)
        return;
    // Records still pending on the shared socket would otherwise close its handle again later.
    for (int i = 0; i < context->maxPeers; ++i)
        if (context->peers[i].socket == context->socket)
            context->peers[i].socket = kNetNoSocket;
    context->socket = kNetNoSocket;
    context->ownIndex = kNetIndexNone;
    context->peerCount = 1;
    context->memberCount = 1;
    context->flags &= ~kNetHosting;
    context->state = kNetStateDisconnected;
}

void NetDropPeer(NetContext* context, int index, uint32_t reason)
{
    if (context == nullptr || context->peers == nullptr || index < 0 || index >= context->maxPeers)
        return;
    if ((context->flags & kNetHosting) == 0) {
        if (index == kNetIndexHost)
            NetClientDisconnect(context, reason);
        return;
    }
    if (index == kNetIndexHost)
        return;
    if (context->sessionTable != nullptr)
        context->sessionTable->FreePeerSlots(context, index);
    NetPeer& peer = context->peers[index];
    peer.missed = 0;
    if ((peer.flags & kNetPeerConnected) == 0)
        return;
    uint8_t leave[kLeaveLength];
    for (int c = 1; c < context->maxPeers; ++c) {
        const NetPeer& other = context->peers[c];
        if ((other.flags & kNetPeerConnected) == 0 || other.socket == kNetNoSocket)
            continue;
        NetBeginPacket(leave, kNetLeave, kNetPacketUnsequenced, kLeaveLength, kNetIndexHost, uint8_t(index));
        leave[kNetIndexField] = uint8_t(index);
        bkWriteU32(leave, kNetLeaveReason, reason);
        NetSendRaw(context, c, leave, kLeaveLength);
    }
    if (context->transportKind == kNetKindOfStream && peer.socket != kNetNoSocket) {
        NetSocketHardClose(peer.socket);
        NetSocketShutdown(peer.socket, kNetShutdownBoth);
    }
    if (peer.socket != kNetNoSocket && peer.socket != context->socket)
        NetSocketClose(peer.socket);
    NetFreeHeld(context, index);
    peer.socket = kNetNoSocket;
    peer.flags = 0;
    peer.missed = 0;
    peer.address = NetAddress{};
    NetResetLink(context, index);
    --context->peerCount;
    context->state = kNetStateDisconnected;
    if (context->sessionTable != nullptr)
        context->sessionTable->SetPeerCount(context->peerCount);
    NetDeliverNotice(context, kNetPeerDropped, kNetPacketUnsequenced, kDroppedLength, kNetIndexHost, kNetIndexHost,
                     index);
}
