#pragma once
// Replicated objects: lists of variables that point at the application's own memory, the
// change test that decides what a pass sends, and each variable type's encoding in the
// replication blocks (network order, written and read field by field). The replicator
// schedules them; this is what it writes and reads.

#include <cstdint>

struct NetReplicaObject;
struct NetReplicaVar;

using NetReplicaChangeCallback = void (*)(NetReplicaObject* object, NetReplicaVar* variable);

// Variable types.
enum NetReplicaType : int32_t {
    kNetReplicaU8 = 0,
    kNetReplicaI16 = 1,
    kNetReplicaI16Alias = 2,
    kNetReplicaI32 = 3,
    kNetReplicaI32Alias = 4,
    kNetReplicaFloat = 5,
    kNetReplicaFloat4 = 6,
    kNetReplicaQuaternion = 7,
    kNetReplicaQuaternionSteps = 8,
    kNetReplicaQuantised1 = 9,
    kNetReplicaQuantised2 = 10,
    kNetReplicaQuantised3 = 11,
    kNetReplicaQuantised4 = 12,
    kNetReplicaString = 13,
    kNetReplicaBlock = 14,
    kNetReplicaBits = 15,
};
constexpr int32_t kNetReplicaLastType = 15;

// Variable flags.
constexpr uint8_t kNetVarDirty = 0x01;
constexpr uint8_t kNetVarAlwaysDirty = 0x02;
constexpr uint8_t kNetVarKeepMemory = 0x04;
constexpr uint8_t kNetVarNoInitialSend = 0x10;
constexpr uint8_t kNetVarNoFourth = 0x40;
constexpr uint8_t kNetVarReceiveTime = 0x80;

// Object flags.
constexpr uint8_t kNetObjectRelevanceByCallback = 0x1;
constexpr uint8_t kNetObjectRelevant = 0x2;
constexpr uint8_t kNetObjectPerPeer = 0x4;
constexpr uint8_t kNetObjectActive = 0x10;
constexpr uint8_t kNetObjectSendOnce = 0x20;
constexpr uint8_t kNetObjectDefaultFlags = kNetObjectRelevanceByCallback | kNetObjectRelevant;

constexpr uint8_t kNetReplicaNobody = 253;
constexpr int kNetReplicaMostVariables = 32;
constexpr uint8_t kNetReplicaIdLimit = 254;
constexpr uint8_t kNetComponentsAll = 15;
constexpr int kNetRangeSlots = 4;
constexpr uint32_t kNetQuantisedSteps = 65535;
constexpr int kNetReplicaChannelCount = 4;
// Values of up to this many bytes are kept whole for the pass's first look; longer buffers by
// their checksum.
constexpr int kNetReplicaSnapshotBytes = 16;

// A quantisation range: a minimum and a step per component (the maximum is kept so that a
// value at it gives the last step exactly, whatever the rounding of the step).
struct NetReplicaRange {
    float minimum[4];
    float step[4];
    float maximum[4];
};
// The four slots at their defaults.
void NetReplicaDefaultRanges(NetReplicaRange ranges[kNetRangeSlots]);
// Slot 1 to 4 from a minimum and a maximum; other slots are ignored.
void NetReplicaSetRange(NetReplicaRange ranges[kNetRangeSlots], int slot, const float minimum[4],
                        const float maximum[4]);

struct NetReplicaVar {
    void* data = nullptr;
    uint32_t lastSentChecksum = 0;
    uint32_t currentChecksum = 0;
    int32_t type = 0;
    uint8_t id = 0;
    uint8_t channel = 1;
    uint8_t flags = 0;
    NetReplicaVar* next = nullptr;
    NetReplicaChangeCallback changeCallback = nullptr;
    int32_t minimumInterval = 0;
    int32_t lastSentPass = 0;
    int32_t lastCheckedPass = 0;
    uint8_t componentMask = 0;
    uint8_t byteLength = 0;
    int32_t receiveTime = 0;
    NetReplicaVar* groupNext = nullptr;
    NetReplicaVar* groupLeader = nullptr;
    // The last value sent or received and the type's threshold. Integers and bits in
    // lastInteger, floats, float vectors and angles in lastFloat, a text's hash or a block's
    // checksum in lastInteger.
    int32_t lastInteger = 0;
    float lastFloat[4] = {};
    int32_t integerThreshold = 0;
    float floatThreshold = 0.0f;
    uint32_t bitMask = 0xFFFFFFFF;
    // The buffer length of a string or block.
    int32_t length = 0;
    bool lastAnswer = false;
    // A peer copy's master variable (null for a master): the pass takes the value's checksum
    // from there, worked out once for all the copies.
    NetReplicaVar* master = nullptr;
    // The value's bytes (or a longer buffer's checksum) as the pass's first look last found
    // them, and how many bytes they covered (0 before the first look).
    uint8_t snapshot[kNetReplicaSnapshotBytes] = {};
    int32_t snapshotLength = 0;
};

struct NetReplicaObject {
    NetReplicaObject(uintptr_t userA, uintptr_t userB, uint8_t owner, uint8_t flags, uint8_t id);
    NetReplicaObject(const NetReplicaObject&) = delete;
    NetReplicaObject& operator=(const NetReplicaObject&) = delete;
    virtual ~NetReplicaObject();

    uintptr_t userA;
    uintptr_t userB;
    NetReplicaVar* variables = nullptr;
    NetReplicaObject* next = nullptr;
    uint8_t owner;
    uint8_t objectId;
    uint8_t nextVariableId = 1;
    uint32_t sentMask = 0;
    uint32_t registeredMask = 0;
    uint8_t flags;
    int32_t headerPending = 0;
    int32_t totalSize = 0;
    // Per channel 1 to 4, bit (id - 1): the variables sent on the channel, and those a pass
    // must test (moved since they last agreed with what was sent, dirty, or not sent yet), so
    // that a pass with nothing changed tests none.
    uint32_t channelMask[kNetReplicaChannelCount] = {};
    uint32_t attention[kNetReplicaChannelCount] = {};
    // What moved at the current pass's first look (masters).
    uint32_t moved = 0;
    NetReplicaVar* byId[kNetReplicaMostVariables] = {};
};

// Registers a variable (types 2 and 4, types above 15 and a 33rd variable are refused: null).
// A per-peer object without an owner takes `ownIndex` as its owner.
NetReplicaVar* NetReplicaRegister(NetReplicaObject* object, void* data, int channel, int type, int flags,
                                  uint8_t ownIndex);
// A peer's copy of a master object, with copies of its variables; `pass` is the current one.
NetReplicaObject* NetReplicaCopyObject(const NetReplicaObject& master, int pass);
NetReplicaVar* NetReplicaFindVar(NetReplicaObject* object, int id);
// Bytes covered by the checksum of a variable of the type.
int NetReplicaByteLength(int type, int length);
// The checksum of the variable's value now.
uint32_t NetReplicaChecksum(const NetReplicaVar& var);

// The change test (once a pass): sets the component mask of a changed variable.
bool NetReplicaChanged(NetReplicaVar* var, int pass, const NetReplicaRange ranges[kNetRangeSlots]);
// The same with the checksum of the value now given (a copy's comes from its master).
bool NetReplicaChangedWith(NetReplicaVar* var, int pass, const NetReplicaRange ranges[kNetRangeSlots],
                           uint32_t checksum);
// The pass's first look at a master variable: true when its bytes differ from what the last
// look found; its current checksum is then brought up to date.
bool NetReplicaLook(NetReplicaVar* var);
// The channel masks again from the variables, every variable marked for testing.
void NetReplicaMarkAll(NetReplicaObject* object);
// Bytes the variable's entry takes (its id byte and encoding) for its component mask; 0 when
// a masked type has nothing to send.
int NetReplicaEntrySize(const NetReplicaVar& var);
// Writes the entry (id byte and encoding) at `out` and makes the sent components the last
// value; answers the bytes written. A caller that has the entry's size gives it.
int NetReplicaWriteEntry(NetReplicaVar* var, int pass, const NetReplicaRange ranges[kNetRangeSlots], uint8_t* out,
                         int knownSize = -1);
// Decodes one encoding (after the id byte) from at most `available` bytes into the last value
// and the application's memory; answers the bytes read, or -1 when the encoding runs past.
int NetReplicaReadEncoding(NetReplicaVar* var, const NetReplicaRange ranges[kNetRangeSlots], const uint8_t* in,
                           int available);

// A type-8 angle in 256 steps from -pi: pi wraps to step 0, the same direction as -pi.
uint8_t NetReplicaEncodeAngle(float angle);
float NetReplicaDecodeAngle(uint8_t step);

// Finds the object a block names: by id in `masters`; a per-peer object in `senderCopies`
// (the same order), null when the sender has none.
using NetReplicaCopyFinder = NetReplicaObject* (*)(uintptr_t context, NetReplicaObject* master);
// Reads the blocks of a type-35 body (`body` from +18, `length` bytes of it): every read stays
// inside them; an unknown object or variable id, or an entry running past the end, ends the
// reading. `networkTime` stamps variables that ask for it.
void NetReplicaReadBlocks(NetReplicaObject* masters, NetReplicaCopyFinder findCopy, uintptr_t findContext,
                          const NetReplicaRange ranges[kNetRangeSlots], const uint8_t* body, int length,
                          int32_t networkTime);
