#pragma once
// The replicator: one module-wide service on a star session's transport context. It stands in
// for the context's receive callbacks, keeps a record per peer, runs the ready handshake (36)
// that tells the host who has finished loading, and sends each peer the changed variables of
// the replicated objects (35) within an adaptive byte budget. Main thread only.

#include <cstdint>

#include "engine/online/replication/net_replica.h"
#include "engine/online/transport/net_sockets.h"

struct NetContext;
class NetSessionTable;
using NetReceiveCallback = void (*)(NetContext* context, int type, uint8_t* packet, uintptr_t userData);
using NetRelevanceCallback = int (*)(int peer, NetReplicaObject* master, uintptr_t userValue);

constexpr int kNetHistorySlots = 8;
constexpr int kNetReplicaChannels = 4;
constexpr int32_t kNetDefaultBandwidth = 128;
constexpr int32_t kNetChannelOneShare = 82;
constexpr int32_t kNetDefaultUpdateRate = 15;
constexpr int kNetReplicaMostPeers = 16;
// The body of a type 35 starts here; its length is the blocks + 19.
constexpr int kNetReplicationBody = 18;
constexpr int kNetReplicationOverhead = 19;
constexpr int kNetReplicationReceived = 8;
constexpr int kNetReplicationTime = 12;
constexpr int kNetReplicationLatencyPeer = 16;
constexpr int kNetReplicationLatency = 17;
constexpr int kNetReadyLength = 16;
constexpr int kNetReadyMask = 8;
constexpr int kNetReadyChecksum = 12;

// Modes.
constexpr int32_t kNetReplicatorIdle = 0;
constexpr int32_t kNetReplicatorOwnsSession = 1;
constexpr int32_t kNetReplicatorAttached = 2;

struct NetReplicaPeer {
    NetReplicaObject* objects = nullptr;
    uint8_t* packet = nullptr;
    int32_t writePosition = kNetReplicationBody;
    int32_t bytes = 0;
    int32_t channelBytes[kNetReplicaChannels] = {};
    int32_t budget = 0;
    int32_t channelBudgets[kNetReplicaChannels] = {};
    int32_t sentHistory[kNetHistorySlots] = {};
    int32_t receivedHistory[kNetHistorySlots] = {};
    int32_t loss = 0;
    int32_t bytesReceived = 0;
    float sentAverage = 0.0f;
    float receivedAverage = 0.0f;
    NetReplicaObject* channelObject[kNetReplicaChannels] = {};
    NetReplicaVar* channelVar[kNetReplicaChannels] = {};
    uint8_t latencyRoundRobin = 0;
    bool hasData = false;
    bool active = false;
    bool ready = false;
    uint32_t schemaChecksum = 0;
};

struct NetReplicatorChannel {
    bool stopped = false;
    int32_t used = 0;
    int32_t roundRobinStart = 0;
};

struct NetLatencyEntry {
    int32_t last = 0;
    int32_t average = -1;
};

struct NetReplicator {
    NetReplicaRange ranges[kNetRangeSlots] = {};
    int32_t peerCount = 0;
    int32_t passBudget = 0;
    int32_t stepBudgets[3] = {};
    int32_t bandwidth = kNetDefaultBandwidth;
    int32_t channelOneShare = kNetChannelOneShare;
    float updatePeriod = 0.0f;
    float passesPerSecond = 0.0f;
    int32_t passCounter = 1;
    NetReplicatorChannel channels[kNetReplicaChannels];
    int32_t currentChannel = 0;
    int32_t passBytes = 0;
    int32_t stepLimit = 0;
    bool budgetExhausted = false;
    bool secondChance = false;
    uint8_t ownIndex = 254;
    NetReceiveCallback hostForward = nullptr;
    NetReceiveCallback clientForward = nullptr;
    NetReceiveCallback savedHost = nullptr;
    NetReceiveCallback savedClient = nullptr;
    int32_t savedTries = 0;
    NetRelevanceCallback relevance = nullptr;
    uintptr_t relevanceValue = 0;
    NetSessionTable* session = nullptr;
    NetContext* context = nullptr;
    int32_t mode = kNetReplicatorIdle;
    bool started = false;
    NetReplicaObject* lastObject = nullptr;
    NetReplicaVar* lastVariable = nullptr;
    bool reliableChannelOne = false;
    // The transport reference the replicator took because nothing held one; given back with it.
    bool ownsTransportReference = false;
    bool schemaChecksumOn = false;
    uint32_t waitingMask = 0;
    int32_t bytesThisFrame = 0;
    float smoothedBytes = 0.0f;
    float smoothedUse = 0.0f;
    int32_t passInterval = 0;
    NetLatencyEntry latencies[kNetReplicaMostPeers];
    int32_t lastReceiveTime = 0;
    uint8_t idCounter = 1;
    uint64_t lastPassTime = 0;
    NetReplicaPeer* peers = nullptr;
    uint8_t* packetBlock = nullptr;
    NetReplicaObject* masters = nullptr;
};

// Creates the one replicator (destroying an earlier one); starts the transport module unless
// it runs. 1, or 0 when it cannot.
int NetReplicatorCreate(NetReceiveCallback hostReceive, NetReceiveCallback clientReceive, uintptr_t addRefValue,
                        bool reliableChannelOne);
void NetReplicatorDestroy();
NetReplicator* NetGetReplicator();
int NetReplicatorStartHost(NetSessionTable* table, int peerCount, const char* sessionName,
                           NetRelevanceCallback relevance, uintptr_t relevanceValue, bool schemaChecksum);
int NetReplicatorStartClient(NetSessionTable* table, bool schemaChecksum);
// The replicator's own session (mode 1): it hosts a session of its own, or joins one as a
// client over `socket` (kNetNoSocket under the user hooks), and stops it at its stop. 1, or 0
// when the session cannot be made.
int NetReplicatorHostSession(int32_t port, int peerCount, uint32_t sessionFlags, const char* sessionName,
                             NetRelevanceCallback relevance, uintptr_t relevanceValue, bool schemaChecksum);
int NetReplicatorJoinSession(NetSocket socket, const NetAddress& host, int slotCount, uint32_t contextFlags,
                             bool schemaChecksum);
void NetReplicatorStop();
// The game, once its level is ready.
void NetReplicatorStartReplication();
uint32_t NetReplicatorWaitingMask();
bool NetReplicatorAllReady();
void NetReplicatorUpdate();
// The host's session-state message (type 37, kind 3) to every client.
void NetReplicatorSendSessionState(int32_t value);
// The context the replicator is attached to, or null.
NetContext* NetReplicatorContext();

// Objects and variables of the replicator (null once replication has started).
NetReplicaObject* NetReplicatorCreateObject(uintptr_t userA, uintptr_t userB, uint8_t owner, uint8_t flags);
NetReplicaVar* NetReplicatorRegister(NetReplicaObject* object, void* data, int channel, int type, int flags);
void NetReplicatorSetRange(int slot, const float minimum[4], const float maximum[4]);
// Bandwidth in units of 128 bytes a second: recomputes the budgets.
void NetReplicatorSetBandwidth(int32_t bandwidth);
// The budgets from the bandwidth for the update period now.
void NetReplicatorComputeBudgets(NetReplicator* replicator, bool direct);
// The loss estimate and every peer's budget (one run of the history check).
void NetReplicatorPeerBudgets(NetReplicator* replicator);
uint32_t NetReplicatorSchemaChecksum(const NetReplicaObject* masters);
// One pass now, whatever the interval.
void NetReplicatorPass(NetReplicator* replicator);
