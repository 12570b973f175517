#pragma once
// The packet transport: transport contexts (one session endpoint each: sockets, peer table,
// receive buffer, callbacks, settings), the per-frame update that drives them all, the raw
// send and receive primitives, the reliability and ordering of the four delivery classes, and
// the two sides of a star session. A C-style module over plain records; all on the main thread.

#include <cstdint>

#include "engine/online/slots/net_session_table.h"
#include "engine/online/transport/net_packet.h"
#include "engine/online/transport/net_sockets.h"

struct NetContext;

using NetReceiveCallback = void (*)(NetContext* context, int type, uint8_t* packet, uintptr_t userData);
using NetMonitorCallback = void (*)(NetContext* context, int type, uint8_t* packet, uintptr_t userData,
                                    const NetAddress* address, int addressLength);
// Bytes sent, or negative.
using NetUserSendHook = int (*)(NetContext* context, NetSocket socket, const uint8_t* data, int length, int flags,
                                const NetAddress* address, int addressLength, uintptr_t extra);
// Bytes read; 0 or negative when nothing is waiting. addressLength is in/out.
using NetUserReceiveHook = int (*)(NetContext* context, NetSocket socket, uint8_t* buffer, int size, int flags,
                                   NetAddress* address, int* addressLength);

// Roles.
constexpr int32_t kNetRoleIdle = 0;
constexpr int32_t kNetRoleStar = 1;
constexpr int32_t kNetRoleMesh = 2;
// Transport kinds.
constexpr int32_t kNetKindOfStream = 0;
constexpr int32_t kNetKindOfDatagram = 1;

// Context flags.
constexpr uint32_t kNetPassThrough = 0x1;
constexpr uint32_t kNetStreamKind = 0x4;
constexpr uint32_t kNetNoForwarding = 0x10;
constexpr uint32_t kNetHosting = 0x20;
constexpr uint32_t kNetConnectedState = 0x40;
constexpr uint32_t kNetDestroyDeferred = 0x80;
constexpr uint32_t kNetSharedSocket = 0x200;
constexpr uint32_t kNetJoiningClosed = 0x400;
constexpr uint32_t kNetNeverDrop = 0x800;
constexpr uint32_t kNetDoubleBuffer = 0x1000;
constexpr uint32_t kNetRestrictedSlots = 0x4000;
constexpr uint32_t kNetSuspended = 0x8000;
constexpr uint32_t kNetProviderSockets = 0x10000;
constexpr uint32_t kNetSendingDisabled = 0x20000;
constexpr uint32_t kNetTroubleNotice = 0x40000;
constexpr uint32_t kNetLatencies = 0x80000;
constexpr uint32_t kNetHooksOnly = 0x100000;
constexpr uint32_t kNetShortAccept = 0x400000;

// Connection states.
constexpr int32_t kNetStateHostCreated = 2;
constexpr int32_t kNetStateHosting = 3;
constexpr int32_t kNetStateAnswering = 4;
constexpr int32_t kNetStateQuerying = 5;
constexpr int32_t kNetStateQueryTimedOut = 6;
constexpr int32_t kNetStateQueryCancelled = 7;
constexpr int32_t kNetStateConnecting = 8;
constexpr int32_t kNetStateConnected = 9;
constexpr int32_t kNetStateConnectEnded = 10;
constexpr int32_t kNetStateDisconnected = 11;
constexpr int32_t kNetStateRejected = 12;
constexpr int32_t kNetStateMeshJoining = 13;
constexpr int32_t kNetStateMeshJoined = 14;
constexpr int32_t kNetStateIdle = 15;

// Peer record flags.
constexpr uint32_t kNetPeerPending = 0x1;
constexpr uint32_t kNetPeerConnected = 0x2;
constexpr uint32_t kNetPeerKnown = 0x4;

constexpr int kNetMaximumPeers = 16;
constexpr int kNetDefaultPacketSize = 256;
constexpr int kNetDefaultResendSlots = 64;
constexpr int32_t kNetDefaultResendTime = 3000;
constexpr int32_t kNetResendStep = 200;
constexpr int32_t kNetResendLimit = 5000;
constexpr int32_t kNetDefaultTries = 3;
constexpr int32_t kNetConnectTimeout = 150000;
constexpr int32_t kNetShortAcceptTimeout = 5000;
constexpr int32_t kNetPacketsPerPoll = 16;
constexpr int32_t kNetDefaultKeepAliveInterval = 3000;
constexpr int32_t kNetDefaultKeepAliveMissed = 5;
constexpr int kNetHeldCapacity = 64;
constexpr int32_t kNetGuardedPort = 51102;

// Drop reasons.
constexpr uint32_t kNetReasonSilent = 0;
constexpr uint32_t kNetReasonFailed = 1;
constexpr uint32_t kNetReasonStopped = 2;

struct NetPeer {
    NetSocket socket;
    NetAddress address;
    int32_t addressLength;
    uint8_t index;
    uint32_t flags;
    int32_t latency;
    uint64_t pingTime;
    uint32_t pingToken;
    uint64_t keepAliveTime;
    int32_t missed;
    int32_t bytesSent;
    int32_t bytesNotSent;
    int32_t completeSends;
    int32_t failedSends;
    int32_t bytesReceived;
    int32_t packetsReceived;
    int32_t packetsMissed;
};

// The bookkeeping before each stored packet of a resend slot.
struct NetResendSlotHead {
    uint64_t time;
    uint32_t tries;
    uint32_t flags;  // bit 0: in use
};
static_assert(sizeof(NetResendSlotHead) == 16, "the slot head is the same on every build");
constexpr uint32_t kNetSlotInUse = 0x1;

struct NetPeerLink {
    uint8_t index;
    int32_t slotSize;
    uint16_t lastPlainReceived;
    uint16_t plainSendCounter;
    uint16_t lastOrderedDelivered;
    uint16_t orderedSendCounter;
    uint16_t lastLatestReceived;
    uint16_t latestSendCounter;
    uint8_t* slots;
    int32_t usedSlots;
    int32_t* slotOrder;
    uint8_t orderedAckPending;
    int32_t inFlightEstimate;
};

struct NetMeshMember {
    uint32_t inUse;
    uint8_t index;
    NetSocket socket;
    NetAddress address;
    int32_t addressLength;
    uint64_t keepAliveTime;
    int32_t missed;
    uint64_t probeTime;
    int32_t latency;  // the last probe's round trip
};

struct NetContext {
    int32_t role;
    int32_t transportKind;
    int32_t port;
    NetSocket socket;
    uint8_t peerCount;
    uint8_t memberCount;
    uint8_t maxPeersTold;
    uint8_t ownIndex;
    uint32_t flags;
    int32_t state;
    uintptr_t userData;
    int32_t connectTimeout;
    NetMonitorCallback monitor;
    NetReceiveCallback hostReceive;
    NetReceiveCallback clientReceive;
    NetReceiveCallback userTransport;
    NetUserSendHook userSend;
    NetUserReceiveHook userReceive;
    NetSessionTable* sessionTable;
    int32_t packetsPerPoll;
    uint8_t maxPeers;
    NetPeer* peers;
    NetPeerLink* links;
    uint8_t* linkBlock;
    NetContext* previous;
    NetContext* next;
    uint32_t queryCancel;
    uint32_t connectCancel;
    uint64_t connectStartTime;
    uint64_t statisticsTime;
    int32_t packetSize;
    uint8_t* receiveBuffer;
    uint8_t* bufferBlock;
    // Room for one packet the receive loops build while the receive buffer is in use.
    uint8_t* scratch;
    int32_t resendSlotsPerPeer;
    int32_t baseResendTime;
    int32_t currentResendTime;
    int32_t resendStep;
    int32_t resendLimit;
    int32_t tries;
    uint64_t lastMeshKeepAliveTime;
    NetMeshMember* meshMembers;
    uint64_t creationTime;
    int32_t networkTime;
    int32_t networkTimeOffset;
};

// --- Context and module (engine/online/transport/net_context.cpp) ---
NetContext* NetCreateContext(int32_t port, NetReceiveCallback hostReceive, NetReceiveCallback clientReceive,
                             NetReceiveCallback userTransport, NetMonitorCallback monitor, uintptr_t userData,
                             uint32_t flags, int maxPeers);
void NetDestroyContext(NetContext* context);
void NetResetStatistics(NetContext* context, int index);
void NetUpdateAll();
// One context's update (the standard or the shared-socket routine).
void NetUpdateContext(NetContext* context);
int NetSend(NetContext* context, NetSocket socket, const uint8_t* data, int length, int flags,
            const NetAddress* address, int addressLength, uintptr_t extra);
int NetReceive(NetContext* context, NetSocket socket, uint8_t* buffer, int size, int flags, NetAddress* address,
               int* addressLength);
// Raw send to a peer index: bytes sent or -1.
int NetSendRaw(NetContext* context, int index, uint8_t* data, int length);
int NetDeliver(NetContext* context, uint8_t* packet, const NetAddress* address, int addressLength);
void NetSetUserHooks(NetContext* context, NetUserSendHook send, NetUserReceiveHook receive);
// Send helpers: fill type, flags, length and sender; the length on success, -1 on failure.
int NetSendToIndex(NetContext* context, int index, uint8_t* packet, int type, uint8_t flags, int length);
int NetSendToAll(NetContext* context, uint8_t* packet, int type, uint8_t flags, int length);
// Queries.
int NetOwnIndex(const NetContext* context);
int NetPeerLatency(const NetContext* context, int index);
int NetPeerCount(const NetContext* context);
int NetUsedSlots(const NetContext* context);
int NetSlotCount(const NetContext* context);
// Keep-alive settings every context shares: an interval above 0 and a maximum above 1 replace them.
void NetSetKeepAlive(int32_t intervalMs, int32_t maximumMissed);
int32_t NetKeepAliveInterval();
int32_t NetKeepAliveMaximumMissed();
// The base resend time and tries new contexts start with: the interval is kept when above 0,
// the attempts when above 1.
void NetSetTransportRetries(int32_t intervalMs, int32_t attempts);
int32_t NetDefaultResendTime();
int32_t NetDefaultTries();
void NetSetDefaultPacketSize(int32_t size);
int32_t NetGetDefaultPacketSize();
int NetAddRef(uintptr_t userValue);
void NetRelease();
int NetReferenceCount();
// Contexts in the global list, newest first.
NetContext* NetFirstContext();
// Milliseconds since a tick reading, on the kernel's clock.
int64_t NetMsSince(uint64_t ticks);
uint64_t NetNow();

// --- Reliability and ordering (net_reliability.cpp) ---
int NetSendToPeer(NetContext* context, int index, uint8_t* packet);
int NetFilterIncoming(NetContext* context, int senderIndex, uint8_t* packet);
void NetQueueAck(NetContext* context, const uint8_t* packet, int force);
void NetFlushOrderedAck(NetContext* context, int index);
void NetFlushAllOrderedAcks(NetContext* context);
void NetSendAck(NetContext* context, int index, const uint8_t* acknowledged);
void NetHandleAck(NetContext* context, int senderIndex, const uint8_t* packet);
void NetResendPending(NetContext* context, int index);
void NetResetLink(NetContext* context, int index);
// Creates the links of a context in one block; 0 when it cannot be allocated.
int NetCreateLinks(NetContext* context);
void NetFreeLinks(NetContext* context);
// Frees the held packets of the context (from one link index, or every one for -1).
void NetFreeHeld(NetContext* context, int linkIndex);
// The next held packet when it is the one after the link's last ordered delivered: taken out
// of the store (the caller frees it with NetFreeHeldPacket); null when none is due.
uint8_t* NetTakeDueHeld(NetContext* context, int linkIndex);
void NetFreeHeldPacket(uint8_t* packet);
int NetHeldCount();

// --- Mesh session (engine/online/mesh/net_mesh.cpp) ---
constexpr int kNetMeshMembers = 16;
void NetMeshPoll(NetContext* context);
// Raw send to a member: bytes sent or -1 when there is no such member.
int NetMeshRawSend(NetContext* context, int index, const uint8_t* data, int length);
// Tells every member in use that this machine leaves (23), then resets the mesh.
void NetMeshClose(NetContext* context);
void NetMeshSetMember(NetContext* context, int index, const NetAddress& address);
// Starts a mesh: hosting as member 0, or asking the host at `host` to join (19, state 13).
int NetMeshHost(NetContext* context);
int NetMeshJoin(NetContext* context, const NetAddress& host);
bool NetMeshMemberInUse(const NetContext* context, int index);
// Takes a member out of the mesh (as a silent one is): no longer in use, its link reset.
void NetMeshDropMember(NetContext* context, int index);

// --- Star session (net_client.cpp, net_host.cpp) ---
// Client: prepares peer 0 (the host) with the socket (kNetNoSocket under the user hooks) and
// address, and starts joining (state 8) with the join request, or querying (state 5).
int NetJoinHost(NetContext* context, NetSocket socket, const NetAddress& host);
int NetQueryHost(NetContext* context, NetSocket socket, const NetAddress& host);
void NetSendJoinRequest(NetContext* context);
void NetClientConnectingPoll(NetContext* context);
void NetClientQueryPoll(NetContext* context);
void NetClientConnectedPoll(NetContext* context);
void NetClientKeepAlive(NetContext* context);
void NetClientDisconnect(NetContext* context, uint32_t reason);
void NetClientLeaveAll(NetContext* context);
// Host: `socket` kNetNoSocket makes one.
NetContext* NetCreateHost(int32_t port, int maxPeers, NetReceiveCallback hostReceive, uintptr_t userData,
                          uint32_t flags, NetSocket socket);
void NetHostStandardPoll(NetContext* context);
void NetHostSharedPoll(NetContext* context);
void NetHostKeepAliveCheck(NetContext* context);
void NetStopHosting(NetContext* context);
// Host: drops client `index`; client: index 0 disconnects from the host.
void NetDropPeer(NetContext* context, int index, uint32_t reason);
