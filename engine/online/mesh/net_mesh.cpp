// The mesh session of a role-2 context: over datagrams every member sends straight to every
// other over the context's one socket; the mesh host admits members and tells everyone about
// them; members keep each other alive and measure round trips with probes. What the mesh does
// not consume goes to the user-transport callback.
//
// Over a stream (TCP) a member has one connection, to the mesh host: the host keeps a
// connection per member and passes on what one member sends another, so that every member
// still reaches every other.

#include <cstring>

#include "engine/online/transport/net_session.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"

namespace {

constexpr int kMeshBufferSize = 1024;
constexpr int kMeshPacketsPerPoll = 16;
constexpr int kMeshShortLength = 8;
constexpr int kMeshNoticeLength = 12;
constexpr int kMeshKeepAliveLength = 20;
constexpr int kMeshJoinedLength = 36;
constexpr int kMeshReplyLength = 400;
constexpr int kMeshReplyIndex = 8;
constexpr int kMeshReplyCount = 12;
constexpr int kMeshReplyEntries = 16;
constexpr int kMeshEntrySize = 24;
constexpr int kMeshEntryIndex = 4;
constexpr int kMeshEntryAddress = 8;
constexpr int kMeshJoinedIndex = 12;
constexpr int kMeshJoinedAddress = 16;
constexpr int kMeshJoinedTarget = 32;
constexpr int kMeshProbeTarget = 8;
constexpr int kMeshProbeFrom = 9;

NetMeshMember* Member(NetContext* context, int index)
{
    if (context->meshMembers == nullptr || index < 0 || index >= kNetMeshMembers)
        return nullptr;
    return &context->meshMembers[index];
}

bool Stream(const NetContext* context)
{
    return context->transportKind == kNetKindOfStream;
}

int StreamSend(NetContext* context, NetSocket socket, const uint8_t* data, int length)
{
    if (socket == kNetNoSocket)
        return -1;
    if (context->userSend != nullptr)
        return context->userSend(context, socket, data, length, 0, nullptr, 0, 0);
    return NetSocketSend(socket, data, length, 0);
}

// To the machine at `to`; on a stream the answer to a joiner goes on its connection (the member
// record `pending` holds it), and a joiner's packets on its connection to the host.
void SendTo(NetContext* context, const uint8_t* packet, int length, const NetAddress& to, int pending = -1)
{
    if (!Stream(context)) {
        NetSend(context, context->socket, packet, length, 0, &to, kNetAddressSize, 0);
        return;
    }
    const NetSocket socket = pending >= 0 ? context->meshMembers[pending].socket : context->socket;
    StreamSend(context, socket, packet, length);
}

void CloseMemberSocket(NetContext* context, int index)
{
    NetMeshMember& m = context->meshMembers[index];
    if (Stream(context) && m.socket != kNetNoSocket && m.socket != context->socket) {
        NetSocketShutdown(m.socket, kNetShutdownBoth);
        NetSocketClose(m.socket);
    }
    m.socket = kNetNoSocket;
}

void Notice(NetContext* context, uint8_t* packet)
{
    NetDeliver(context, packet, nullptr, 0);
}

void Reset(NetContext* context)
{
    for (int i = 0; i < kNetMeshMembers; ++i) {
        CloseMemberSocket(context, i);
        context->meshMembers[i] = NetMeshMember{};
        context->meshMembers[i].socket = kNetNoSocket;
        NetResetLink(context, i);
    }
    context->peerCount = 1;
    context->memberCount = 1;
    context->ownIndex = kNetIndexNone;
    context->flags &= ~(kNetHosting | kNetConnectedState);
    context->state = kNetStateIdle;
}

// `pending`: on a stream, the member record that holds the joiner's connection (-1 otherwise).
void JoinRequest(NetContext* context, const NetAddress& from, int pending)
{
    if ((context->flags & kNetHosting) == 0)
        return;
    uint8_t packet[kMeshReplyLength];
    const int most = context->maxPeersTold != 0 ? context->maxPeersTold : kNetMeshMembers;
    int index = -1;
    if (pending >= 0) {
        if (context->meshMembers[pending].inUse == 0 && context->memberCount < most)
            index = pending;
    } else {
        for (int i = 1; i < kNetMeshMembers && context->memberCount < most; ++i)
            if (context->meshMembers[i].inUse == 0) {
                index = i;
                break;
            }
    }
    if (index < 0) {
        NetBeginPacket(packet, kNetMeshFull, kNetPacketUnsequenced, kMeshNoticeLength, context->ownIndex,
                       kNetIndexNone);
        SendTo(context, packet, kMeshNoticeLength, from, pending);
        if (pending >= 0 && context->meshMembers[pending].inUse == 0)
            CloseMemberSocket(context, pending);
        return;
    }
    ++context->memberCount;
    NetBeginPacket(packet, kNetMeshJoinReply, kNetPacketUnsequenced, kMeshReplyLength, context->ownIndex,
                   uint8_t(index));
    bkWriteU32(packet, kMeshReplyIndex, uint32_t(index));
    bkWriteU32(packet, kMeshReplyCount, uint32_t(context->memberCount));
    uint8_t joined[kMeshJoinedLength];
    for (int i = 0; i < kNetMeshMembers; ++i) {
        const NetMeshMember& m = context->meshMembers[i];
        uint8_t* entry = packet + kMeshReplyEntries + i * kMeshEntrySize;
        bkWriteU32(entry, 0, m.inUse);
        entry[kMeshEntryIndex] = m.index;
        NetWriteAddress(entry + kMeshEntryAddress, m.address);
        if (m.inUse == 0 || i == context->ownIndex)
            continue;
        // Sent raw, so unnumbered: the members' filter must not take it for an old number.
        NetBeginPacket(joined, kNetMeshMemberJoined, kNetPacketUnsequenced, kMeshJoinedLength, context->ownIndex,
                       uint8_t(i));
        bkWriteU32(joined, kNetIndexField, 1);
        bkWriteU32(joined, kMeshJoinedIndex, uint32_t(index));
        NetWriteAddress(joined + kMeshJoinedAddress, from);
        joined[kMeshJoinedTarget] = uint8_t(index);
        NetMeshRawSend(context, i, joined, kMeshJoinedLength);
    }
    SendTo(context, packet, kMeshReplyLength, from, pending);
    NetBeginPacket(joined, kNetMeshMemberJoined, kNetPacketUnsequenced, kMeshJoinedLength, uint8_t(index),
                   context->ownIndex);
    bkWriteU32(joined, kMeshJoinedIndex, uint32_t(index));
    NetWriteAddress(joined + kMeshJoinedAddress, from);
    joined[kMeshJoinedTarget] = uint8_t(index);
    Notice(context, joined);
    const NetSocket connection = context->meshMembers[index].socket;
    NetMeshSetMember(context, index, from);
    context->meshMembers[index].socket = connection;
}

void JoinAnswer(NetContext* context, uint8_t* packet, const NetAddress& from)
{
    if (context->state != kNetStateMeshJoining)
        return;
    const uint32_t index = bkReadU32(packet, kMeshReplyIndex);
    if (index == 0 || index >= kNetMeshMembers)
        return;
    context->memberCount = uint8_t(bkReadU32(packet, kMeshReplyCount) & 0xFF);
    // The host is where the join request went.
    NetMeshSetMember(context, 0, from);
    context->ownIndex = uint8_t(index);
    uint8_t notice[kMeshJoinedLength];
    NetBeginPacket(notice, kNetConnected, kNetPacketUnsequenced, kMeshNoticeLength, context->ownIndex,
                   context->ownIndex);
    notice[kNetIndexField] = context->ownIndex;
    Notice(context, notice);
    for (int i = 0; i < kNetMeshMembers; ++i) {
        const uint8_t* entry = packet + kMeshReplyEntries + i * kMeshEntrySize;
        if (bkReadU32(entry, 0) == 0 || i == 0 || i == int(index))
            continue;
        NetMeshSetMember(context, i, NetReadAddress(entry + kMeshEntryAddress));
        NetBeginPacket(notice, kNetMeshMemberJoined, kNetPacketUnsequenced, kMeshJoinedLength, uint8_t(i),
                       context->ownIndex);
        bkWriteU32(notice, kMeshJoinedIndex, uint32_t(i));
        NetWriteAddress(notice + kMeshJoinedAddress, context->meshMembers[i].address);
        notice[kMeshJoinedTarget] = uint8_t(i);
        Notice(context, notice);
    }
    context->meshMembers[index].inUse = 1;
    context->meshMembers[index].index = uint8_t(index);
    context->state = kNetStateMeshJoined;
    context->flags |= kNetConnectedState;
    context->lastMeshKeepAliveTime = NetNow();
}

void MemberJoined(NetContext* context, uint8_t* packet)
{
    const uint32_t index = bkReadU32(packet, kMeshJoinedIndex);
    NetMeshMember* m = Member(context, int(index));
    if (m == nullptr || index == context->ownIndex)
        return;
    if (m->inUse == 0)
        ++context->memberCount;
    NetMeshSetMember(context, int(index), NetReadAddress(packet + kMeshJoinedAddress));
    Notice(context, packet);
}

void Leave(NetContext* context, uint8_t* packet, int sender)
{
    NetMeshMember* m = Member(context, sender);
    if (m == nullptr || m->inUse == 0 || sender == context->ownIndex)
        return;
    m->inUse = 0;
    --context->memberCount;
    // A stream member's record goes with its connection.
    if (Stream(context) && (context->flags & kNetHosting) != 0)
        CloseMemberSocket(context, sender);
    Notice(context, packet);
    NetResetLink(context, sender);
    if (sender == kNetIndexHost && (context->flags & kNetHosting) == 0) {
        context->flags &= ~kNetConnectedState;
        NetMeshClose(context);
    }
}

void KeepAlive(NetContext* context, int sender)
{
    NetMeshMember* m = Member(context, sender);
    if (m == nullptr || m->inUse == 0)
        return;
    m->missed = 0;
    m->keepAliveTime = NetNow();
    if (Stream(context))
        return;
    m->probeTime = NetNow();
    uint8_t probe[kMeshNoticeLength];
    NetBeginPacket(probe, kNetMeshProbe, kNetPacketUnsequenced, kMeshNoticeLength, context->ownIndex,
                   uint8_t(sender));
    probe[kMeshProbeTarget] = uint8_t(sender);
    probe[kMeshProbeFrom] = context->ownIndex;
    NetMeshRawSend(context, sender, probe, kMeshNoticeLength);
}

void Probe(NetContext* context, const uint8_t* packet)
{
    const int prober = packet[kMeshProbeFrom];
    uint8_t answer[kMeshNoticeLength];
    NetBeginPacket(answer, kNetMeshProbeAnswer, kNetPacketUnsequenced, kMeshNoticeLength, context->ownIndex,
                   uint8_t(prober));
    answer[kMeshProbeTarget] = uint8_t(prober);
    answer[kMeshProbeFrom] = context->ownIndex;
    NetMeshRawSend(context, prober, answer, kMeshNoticeLength);
}

void ProbeAnswer(NetContext* context, const uint8_t* packet)
{
    NetMeshMember* m = Member(context, packet[kMeshProbeFrom]);
    if (m != nullptr && m->inUse != 0 && m->probeTime != 0)
        m->latency = int32_t(NetMsSince(m->probeTime));
}

bool LengthIs(const uint8_t* packet, int length)
{
    return NetPacketLength(packet) == length;
}

// `via`: on a stream mesh host, the member record whose connection the packet came on (-1
// otherwise).
void Handle(NetContext* context, uint8_t* packet, const NetAddress& from, int via)
{
    const uint8_t type = NetPacketType(packet);
    const uint8_t sender = NetPacketSender(packet);
    // A joiner has no index yet: these come before the member filter.
    if (type == kNetMeshJoinRequest) {
        if (LengthIs(packet, kMeshShortLength) && (!Stream(context) || via >= 0))
            JoinRequest(context, from, via);
        return;
    }
    if (type == kNetMeshJoinReply) {
        if (LengthIs(packet, kMeshReplyLength))
            JoinAnswer(context, packet, from);
        return;
    }
    if (type == kNetMeshFull) {
        if (LengthIs(packet, kMeshNoticeLength) && context->state == kNetStateMeshJoining) {
            context->state = kNetStateIdle;
            Notice(context, packet);
        }
        return;
    }
    // Everything else speaks for a member, from where that member is: on a stream, the
    // host's connection to it, or (at a member) the connection to the host, which vouches.
    NetMeshMember* m = Member(context, sender);
    if (m == nullptr || m->inUse == 0)
        return;
    if (Stream(context) ? (via >= 0 && via != sender) : !NetSameAddress(m->address, from))
        return;
    const uint8_t receiver = NetPacketReceiver(packet);
    if (via >= 0 && receiver != context->ownIndex && NetMeshMemberInUse(context, receiver)) {
        // For another member: passed on untouched, numbers and all.
        NetMeshRawSend(context, receiver, packet, NetPacketLength(packet));
        return;
    }
    if (NetFilterIncoming(context, sender, packet) == 0)
        return;
    if ((context->flags & kNetPassThrough) != 0) {
        Notice(context, packet);
        return;
    }
    switch (type) {
    case kNetKeepAlive:
        if (LengthIs(packet, kMeshKeepAliveLength))
            KeepAlive(context, sender);
        break;
    case kNetAcknowledgement:
        NetHandleAck(context, sender, packet);
        break;
    case kNetMeshMemberJoined:
        if (LengthIs(packet, kMeshJoinedLength) && sender == kNetIndexHost)
            MemberJoined(context, packet);
        break;
    case kNetMeshLeave:
        if (LengthIs(packet, kMeshNoticeLength))
            Leave(context, packet, sender);
        break;
    case kNetMeshProbe:
        if (LengthIs(packet, kMeshNoticeLength))
            Probe(context, packet);
        break;
    case kNetMeshProbeAnswer:
        if (LengthIs(packet, kMeshNoticeLength))
            ProbeAnswer(context, packet);
        break;
    default:
        m->missed = 0;
        if ((NetPacketFlags(packet) & kNetPacketReliable) != 0)
            NetQueueAck(context, packet, 0);
        Notice(context, packet);
        break;
    }
}

void KeepAliveCheck(NetContext* context)
{
    const int64_t interval = NetKeepAliveInterval();
    for (int i = 0; i < kNetMeshMembers; ++i) {
        NetMeshMember& m = context->meshMembers[i];
        if (m.inUse == 0 || i == context->ownIndex || NetMsSince(m.keepAliveTime) <= interval)
            continue;
        ++m.missed;
        m.keepAliveTime = NetNow();
        if (m.missed >= NetKeepAliveMaximumMissed())
            NetMeshDropMember(context, i);
    }
    if (NetMsSince(context->lastMeshKeepAliveTime) > interval) {
        uint8_t keepAlive[kMeshKeepAliveLength];
        for (int i = 0; i < kNetMeshMembers; ++i) {
            if (context->meshMembers[i].inUse == 0 || i == context->ownIndex)
                continue;
            NetBeginPacket(keepAlive, kNetKeepAlive, kNetPacketUnsequenced, kMeshKeepAliveLength, context->ownIndex,
                           uint8_t(i));
            keepAlive[kNetIndexField] = context->ownIndex;
            NetMeshRawSend(context, i, keepAlive, kMeshKeepAliveLength);
        }
        context->lastMeshKeepAliveTime = NetNow();
    }
}

} // namespace

bool NetMeshMemberInUse(const NetContext* context, int index)
{
    return context->meshMembers != nullptr && index >= 0 && index < kNetMeshMembers &&
           context->meshMembers[index].inUse != 0;
}

void NetMeshDropMember(NetContext* context, int index)
{
    NetMeshMember* m = Member(context, index);
    if (m == nullptr || m->inUse == 0 || index == context->ownIndex)
        return;
    m->inUse = 0;
    --context->memberCount;
    NetResetLink(context, index);
    if (Stream(context) && (context->flags & kNetHosting) != 0)
        CloseMemberSocket(context, index);
}

void NetMeshSetMember(NetContext* context, int index, const NetAddress& address)
{
    NetMeshMember* m = Member(context, index);
    if (m == nullptr)
        return;
    m->inUse = 1;
    m->index = uint8_t(index);
    m->socket = kNetNoSocket;
    m->address = address;
    m->addressLength = kNetAddressSize;
    m->missed = 0;
    m->latency = 0;
    m->keepAliveTime = NetNow();
}

int NetMeshRawSend(NetContext* context, int index, const uint8_t* data, int length)
{
    const NetMeshMember* m = Member(context, index);
    if (m == nullptr || m->inUse == 0 || index == context->ownIndex)
        return -1;
    if (Stream(context))
        return StreamSend(context, (context->flags & kNetHosting) != 0 ? m->socket : context->socket, data, length);
    return NetSend(context, context->socket, data, length, 0, &m->address, kNetAddressSize, 0);
}

int NetMeshHost(NetContext* context)
{
    if (context == nullptr || context->role != kNetRoleMesh || context->meshMembers == nullptr)
        return 0;
    Reset(context);
    NetAddress self = {};
    NetSocketGetName(context->socket, &self);
    NetMeshSetMember(context, 0, self);
    context->ownIndex = kNetIndexHost;
    context->flags |= kNetHosting;
    context->state = kNetStateMeshJoined;
    context->lastMeshKeepAliveTime = NetNow();
    return 1;
}

int NetMeshJoin(NetContext* context, const NetAddress& host)
{
    if (context == nullptr || context->role != kNetRoleMesh || context->meshMembers == nullptr)
        return 0;
    Reset(context);
    // Where the host is: on a stream everything comes from there, the join answer included.
    context->meshMembers[0].address = host;
    uint8_t request[kMeshShortLength];
    NetBeginPacket(request, kNetMeshJoinRequest, kNetPacketUnsequenced, kMeshShortLength, kNetIndexNone,
                   kNetIndexHost);
    SendTo(context, request, kMeshShortLength, host);
    context->state = kNetStateMeshJoining;
    context->connectStartTime = NetNow();
    return 1;
}

namespace {

// A stream mesh host takes one waiting connection a poll into a free member record, not in use
// until its join request comes; with none free the joiner is told the mesh is full.
void AcceptOne(NetContext* context)
{
    NetAddress from = {};
    int fromLength = kNetAddressSize;
    const NetSocket socket = NetSocketAccept(context->socket, &from, &fromLength);
    if (socket == kNetNoSocket)
        return;
    NetSocketNonBlocking(socket);
    for (int i = 1; i < kNetMeshMembers; ++i) {
        NetMeshMember& m = context->meshMembers[i];
        if (m.inUse != 0 || m.socket != kNetNoSocket)
            continue;
        m.socket = socket;
        m.index = uint8_t(i);
        m.address = from;
        m.addressLength = kNetAddressSize;
        return;
    }
    uint8_t full[kMeshNoticeLength];
    NetBeginPacket(full, kNetMeshFull, kNetPacketUnsequenced, kMeshNoticeLength, context->ownIndex, kNetIndexNone);
    StreamSend(context, socket, full, kMeshNoticeLength);
    NetSocketShutdown(socket, kNetShutdownBoth);
    NetSocketClose(socket);
}

// Reads what waits on one socket; false once the context has no members any more.
bool ReadSocket(NetContext* context, NetSocket socket, int via, uint8_t* buffer, int* handled)
{
    for (int read = 0; read < kNetReadsPerLoop && *handled < kMeshPacketsPerPoll; ++read) {
        NetAddress from = {};
        int fromLength = kNetAddressSize;
        const int received = NetReceive(context, socket, buffer, kMeshBufferSize, 0, &from, &fromLength);
        if (received <= 0)
            break;
        if (!NetComplete(buffer, received))
            continue;
        if (Stream(context))
            from = via >= 0 ? context->meshMembers[via].address : context->meshMembers[0].address;
        Handle(context, buffer, from, via);
        ++*handled;
        if (context->meshMembers == nullptr)
            return false;
        // The packet may have ended this connection.
        if (via >= 0 && context->meshMembers[via].socket != socket)
            break;
    }
    return true;
}

} // namespace

void NetMeshPoll(NetContext* context)
{
    uint8_t buffer[kMeshBufferSize];
    int handled = 0;
    if (Stream(context) && (context->flags & kNetHosting) != 0) {
        AcceptOne(context);
        for (int i = 1; i < kNetMeshMembers; ++i) {
            const NetSocket socket = context->meshMembers[i].socket;
            if (socket != kNetNoSocket && !ReadSocket(context, socket, i, buffer, &handled))
                return;
            if ((context->flags & kNetHosting) == 0)
                break;
        }
    } else if (!ReadSocket(context, context->socket, -1, buffer, &handled)) {
        return;
    }
    NetFlushAllOrderedAcks(context);
    if ((context->flags & (kNetHosting | kNetConnectedState)) != 0)
        KeepAliveCheck(context);
    if (context->state == kNetStateMeshJoining && NetMsSince(context->connectStartTime) >= context->connectTimeout)
        context->state = kNetStateIdle;
    context->peerCount = context->memberCount;
}

void NetMeshClose(NetContext* context)
{
    if (context->meshMembers == nullptr)
        return;
    if ((context->flags & (kNetHosting | kNetConnectedState)) != 0) {
        uint8_t leave[kMeshNoticeLength];
        // The host last: on a stream it passes the others theirs, and closes the connection
        // on its own.
        for (int i = kNetMeshMembers - 1; i >= 0; --i) {
            if (context->meshMembers[i].inUse == 0 || i == context->ownIndex)
                continue;
            NetBeginPacket(leave, kNetMeshLeave, kNetPacketUnsequenced, kMeshNoticeLength, context->ownIndex,
                           uint8_t(i));
            leave[kNetIndexField] = context->ownIndex;
            NetMeshRawSend(context, i, leave, kMeshNoticeLength);
        }
    }
    Reset(context);
}
