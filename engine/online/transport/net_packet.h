#pragma once
// The peer packet protocol: the 8-byte header that starts every packet (and every local
// notice handed to the receive callbacks), its flag bits, the packet types with their
// lengths, the 16-byte IPv4 socket addresses some bodies carry, and the latency byte.
// Packets are built and read field by field at fixed offsets, little-endian.

#include <cstdint>

constexpr int kNetHeaderSize = 8;
constexpr int kNetAddressSize = 16;

// Header offsets.
constexpr int kNetHeaderType = 0;
constexpr int kNetHeaderFlags = 1;
constexpr int kNetHeaderLength = 2;
constexpr int kNetHeaderSequence = 4;
constexpr int kNetHeaderSender = 6;
constexpr int kNetHeaderReceiver = 7;
// Where every body starts.
constexpr int kNetBody = 8;

// Header flag bits.
constexpr uint8_t kNetPacketReliable = 0x02;
constexpr uint8_t kNetPacketUnsequenced = 0x08;
constexpr uint8_t kNetPacketRouted = 0x10;
constexpr uint8_t kNetPacketOrdered = 0x20;
constexpr uint8_t kNetPacketLatestOnly = 0x40;
// Both bits: the ordered reliable class.
constexpr uint8_t kNetPacketOrderedReliable = kNetPacketReliable | kNetPacketOrdered;

// The delivery class of a packet's flags as the receiver's filter sees it: the ordered reliable
// class (0x22), the plain reliable (0x02) or unacknowledged (0). An unsequenced packet is never
// ordered, whatever else it carries, so that no ordered number is given to what the receiver
// does not count in order.
uint8_t NetDeliveryClass(uint8_t flags);

// Peer indices with a meaning of their own.
constexpr uint8_t kNetIndexHost = 0;
constexpr uint8_t kNetIndexNone = 254;
constexpr uint8_t kNetIndexAll = 255;

enum NetPacketType : uint8_t {
    kNetQuery = 0,
    kNetServerInfo = 1,
    kNetQueryTimedOut = 2,
    kNetJoinRequest = 3,
    kNetAccept = 4,
    kNetAcceptConfirmation = 5,
    kNetRejectedFull = 6,
    kNetConnected = 7,
    kNetDisconnected = 8,
    kNetLeave = 9,
    kNetConnectionTrouble = 10,
    kNetKeepAlive = 11,
    kNetPing = 12,
    kNetPong = 13,
    kNetAcknowledgement = 14,
    kNetPeerJoined = 15,
    kNetPeerList = 16,
    kNetPeerDropped = 17,
    kNetMeshJoinRequest = 19,
    kNetMeshJoinReply = 20,
    kNetMeshFull = 21,
    kNetMeshMemberJoined = 22,
    kNetMeshLeave = 23,
    kNetMeshProbe = 24,
    kNetMeshProbeAnswer = 25,
    kNetSlotRequest = 26,
    kNetSlotAssigned = 27,
    kNetSlotList = 28,
    kNetSlotRejectedNoneFree = 29,
    kNetSlotRelease = 30,
    kNetSlotFreed = 31,
    kNetFreedSlotList = 32,
    kNetSlotReleaseRejected = 33,
    kNetReplicationData = 35,
    kNetReplicationState = 36,
    kNetSessionMessage = 37,
    kNetContextClosed = 38,
    kNetRejectedClosed = 39,
    kNetSlotFreedMarked = 43,
    kNetSlotRejectedRestricted = 44,
};

// The host's listening and shared loops skip these types unseen.
constexpr int kNetSkippedTypeFirst = 193;
constexpr int kNetSkippedTypeLast = 252;

// Bodies (offsets from the start of the packet).
constexpr int kNetServerInfoName = 8;
constexpr int kNetServerInfoNameSize = 64;
constexpr int kNetServerInfoPort = 72;
constexpr int kNetServerInfoMembers = 88;
constexpr int kNetServerInfoMaximumPeers = 92;
constexpr int kNetServerInfoUsedSlots = 96;
constexpr int kNetServerInfoSlotCount = 100;
constexpr int kNetQueryApplication = 8;
constexpr int kNetQueryKey = 12;
constexpr int kNetAcceptIndex = 8;
constexpr int kNetAcceptMaximumPeers = 10;
constexpr int kNetIndexField = 8;       // the index that most bodies carry first
constexpr int kNetLeaveReason = 12;
constexpr int kNetKeepAliveRoundTrip = 12;
constexpr int kNetClockPeerCount = 9;
constexpr int kNetClockTime = 16;
constexpr int kNetClockLatencies = 20;
constexpr int kNetPingToken = 8;
constexpr int kNetPongRoundTrip = 8;
constexpr int kNetPongToken = 12;
constexpr int kNetAckSequence = 8;
constexpr int kNetAckFlags = 10;
constexpr int kNetAckCount = 11;
constexpr int kNetAckList = 12;
constexpr int kNetPeerJoinedAddress = 12;
constexpr int kNetListCount = 8;
constexpr int kNetListEntries = 12;
constexpr int kNetPeerEntrySize = 20;
constexpr int kNetPeerEntryAddress = 4;
constexpr int kNetSlotEntrySize = 16;

// What the type table knows of one packet type.
struct NetPacketTypeInfo {
    uint8_t type;
    const char* name;
    uint16_t length;          // the fixed length; of a list, its length without entries
    uint16_t otherLength;     // a second accepted length (0: none)
    uint16_t entrySize;       // lists: bytes per entry
    uint8_t countOffset;      // lists: where the u8 entry count lies
    bool atLeast;             // open-ended bodies: `length` or more
    uint8_t flags;            // the flags it is sent with
};

// The entry of a transport type, or null for a type the transport does not define.
const NetPacketTypeInfo* NetFindPacketType(int type);
// True when `length` is a length the table gives the type (a list: its base plus whole
// entries matching the count in the packet). Types the table does not define fit any length.
bool NetPacketLengthFits(const uint8_t* packet, int length);
// Clears `length` bytes at `packet` and writes the header: type, flags and length; the
// sequence 0, sender and receiver as given.
void NetBeginPacket(uint8_t* packet, int type, uint8_t flags, int length, uint8_t sender, uint8_t receiver);

uint8_t NetPacketType(const uint8_t* packet);
uint8_t NetPacketFlags(const uint8_t* packet);
uint16_t NetPacketLength(const uint8_t* packet);
uint16_t NetPacketSequence(const uint8_t* packet);
uint8_t NetPacketSender(const uint8_t* packet);
uint8_t NetPacketReceiver(const uint8_t* packet);
void NetSetPacketFlags(uint8_t* packet, uint8_t flags);
void NetSetPacketSequence(uint8_t* packet, uint16_t sequence);
void NetSetPacketSender(uint8_t* packet, uint8_t sender);
void NetSetPacketReceiver(uint8_t* packet, uint8_t receiver);

// A Windows Sockets IPv4 address as the wire carries it: family 2 (little-endian u16), the
// port and the address in network order, 8 zero bytes.
struct NetAddress {
    uint8_t bytes[kNetAddressSize];
};
constexpr uint16_t kNetAddressFamilyIpv4 = 2;

// Address in host order (127.0.0.1 is 0x7F000001).
NetAddress NetMakeAddressFrom(uint32_t hostOrderAddress, uint16_t port);
uint16_t NetAddressPort(const NetAddress& address);
uint32_t NetAddressHost(const NetAddress& address);
void NetSetAddressPort(NetAddress* address, uint16_t port);
// Same family, port and host.
bool NetSameAddress(const NetAddress& a, const NetAddress& b);
// Copies the 16 bytes at `from` and forces the family to 2.
NetAddress NetReadAddress(const uint8_t* from);
void NetWriteAddress(uint8_t* to, const NetAddress& address);

// The one-byte latency of the 36-byte clock reply.
uint8_t NetEncodeLatency(int32_t milliseconds);
int32_t NetDecodeLatency(uint8_t value);

// Sequence numbers: plain 1..0xFFFD, ordered reliable 1..0xFFFE, both wrapping to 1.
constexpr uint16_t kNetPlainSequenceLast = 0xFFFD;
constexpr uint16_t kNetOrderedSequenceLast = 0xFFFE;
uint16_t NetNextPlainSequence(uint16_t counter);
uint16_t NetNextOrderedSequence(uint16_t counter);
// b is newer than a, within half the range either way.
bool NetSequenceNewer(uint16_t a, uint16_t b);
// s is old against the last accepted value, or a repeat of it.
bool NetSequenceOld(uint16_t s, uint16_t last);
