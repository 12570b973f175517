#include "engine/online/transport/net_packet.h"

#include <cstring>

#include "platform/kernel/base/byte_order.h"

namespace {

constexpr uint8_t kList = kNetListCount;

// One table for building and for reading: the length each handler checks is the one the
// sender writes.
constexpr NetPacketTypeInfo kTypes[] = {
    {kNetQuery, "query", 16, 0, 0, 0, false, 0},
    {kNetServerInfo, "server info", 104, 0, 0, 0, false, kNetPacketUnsequenced},
    {kNetQueryTimedOut, "query timed out", 8, 0, 0, 0, false, kNetPacketUnsequenced},
    {kNetJoinRequest, "join request", 16, 0, 0, 0, false, 0},
    {kNetAccept, "accept", 16, 0, 0, 0, false, 0},
    {kNetAcceptConfirmation, "accept confirmation", 12, 0, 0, 0, false, kNetPacketUnsequenced},
    {kNetRejectedFull, "rejected: session full", 8, 0, 0, 0, false, kNetPacketUnsequenced},
    {kNetConnected, "connected", 12, 0, 0, 0, false, kNetPacketUnsequenced},
    {kNetDisconnected, "disconnected", 8, 12, 0, 0, false, kNetPacketUnsequenced},
    {kNetLeave, "leave / remove", 16, 0, 0, 0, false, kNetPacketUnsequenced},
    {kNetConnectionTrouble, "connection trouble", 40, 0, 0, 0, false, 0},
    {kNetKeepAlive, "keep-alive", 20, 36, 0, 0, false, 0},
    {kNetPing, "ping", 10, 0, 0, 0, false, 0},
    {kNetPong, "pong", 16, 0, 0, 0, false, 0},
    {kNetAcknowledgement, "acknowledgement", 12, 0, 2, kNetAckCount, false, 0},
    {kNetPeerJoined, "peer joined", 28, 0, 0, 0, false, kNetPacketOrderedReliable},
    {kNetPeerList, "peer list", 12, 0, kNetPeerEntrySize, kList, false, kNetPacketOrderedReliable},
    {kNetPeerDropped, "peer dropped", 12, 0, 0, 0, false, kNetPacketUnsequenced},
    {kNetMeshJoinRequest, "mesh join request", 8, 0, 0, 0, false, 0},
    {kNetMeshJoinReply, "mesh join reply", 400, 0, 0, 0, false, 0},
    {kNetMeshFull, "mesh full", 12, 0, 0, 0, false, 0},
    {kNetMeshMemberJoined, "mesh member joined", 36, 0, 0, 0, false, 0},
    {kNetMeshLeave, "mesh leave", 12, 0, 0, 0, false, 0},
    {kNetMeshProbe, "mesh probe", 12, 0, 0, 0, false, 0},
    {kNetMeshProbeAnswer, "mesh probe answer", 12, 0, 0, 0, false, 0},
    {kNetSlotRequest, "slot request", 24, 0, 0, 0, false, kNetPacketOrderedReliable},
    {kNetSlotAssigned, "slot assigned", 24, 0, 0, 0, false, kNetPacketOrderedReliable},
    {kNetSlotList, "slot list", 12, 0, kNetSlotEntrySize, kList, false, kNetPacketOrderedReliable},
    {kNetSlotRejectedNoneFree, "slot rejected: none free", 16, 0, 0, 0, false, kNetPacketOrderedReliable},
    {kNetSlotRelease, "slot release", 24, 0, 0, 0, false, 0},
    {kNetSlotFreed, "slot freed", 24, 0, 0, 0, false, kNetPacketOrderedReliable},
    {kNetFreedSlotList, "freed-slot list", 12, 0, kNetSlotEntrySize, kList, false, kNetPacketOrderedReliable},
    {kNetSlotReleaseRejected, "slot release rejected", 20, 0, 0, 0, false, kNetPacketOrderedReliable},
    {kNetReplicationData, "replication data", 19, 0, 0, 0, true, 0},
    {kNetReplicationState, "replication state", 16, 0, 0, 0, false, kNetPacketOrderedReliable},
    {kNetSessionMessage, "online session message", 12, 0, 0, 0, true, kNetPacketUnsequenced},
    {kNetContextClosed, "context closed", 8, 0, 0, 0, false, kNetPacketUnsequenced},
    {kNetRejectedClosed, "rejected: joining closed", 8, 0, 0, 0, false, kNetPacketUnsequenced},
    {kNetSlotFreedMarked, "slot freed (marked)", 24, 0, 0, 0, false, kNetPacketOrderedReliable},
    {kNetSlotRejectedRestricted, "slot rejected: restricted", 16, 8, 0, 0, false, kNetPacketOrderedReliable},
};

constexpr int kTypeSlots = 256;

struct TypeIndex {
    const NetPacketTypeInfo* byType[kTypeSlots] = {};
    constexpr TypeIndex()
    {
        for (const NetPacketTypeInfo& info : kTypes)
            byType[info.type] = &info;
    }
};

constexpr TypeIndex kIndex;

constexpr uint16_t kHalfRange = 0x7FFF;
constexpr uint16_t kOldWindow = 0x8000;

// Latency byte: milliseconds below 128, else hundreds of milliseconds with the top bit.
constexpr int32_t kLatencyDirectLimit = 128;
constexpr int32_t kLatencyHundred = 100;
constexpr uint8_t kLatencyHundredsBit = 0x80;
constexpr uint8_t kLatencyTooLarge = 255;

} // namespace

const NetPacketTypeInfo* NetFindPacketType(int type)
{
    if (type < 0 || type >= kTypeSlots)
        return nullptr;
    return kIndex.byType[type];
}

bool NetPacketLengthFits(const uint8_t* packet, int length)
{
    const NetPacketTypeInfo* info = NetFindPacketType(packet[kNetHeaderType]);
    if (info == nullptr)
        return true;
    if (info->atLeast)
        return length >= info->length;
    if (info->entrySize != 0) {
        if (length < info->length)
            return false;
        return length == info->length + info->entrySize * packet[info->countOffset];
    }
    return length == info->length || (info->otherLength != 0 && length == info->otherLength);
}

void NetBeginPacket(uint8_t* packet, int type, uint8_t flags, int length, uint8_t sender, uint8_t receiver)
{
    std::memset(packet, 0, size_t(length));
    packet[kNetHeaderType] = uint8_t(type);
    packet[kNetHeaderFlags] = flags;
    bkWriteU16(packet, kNetHeaderLength, uint16_t(length));
    packet[kNetHeaderSender] = sender;
    packet[kNetHeaderReceiver] = receiver;
}

uint8_t NetDeliveryClass(uint8_t flags)
{
    if ((flags & kNetPacketOrderedReliable) == kNetPacketOrderedReliable && (flags & kNetPacketUnsequenced) == 0)
        return kNetPacketOrderedReliable;
    return flags & kNetPacketReliable;
}

uint8_t NetPacketType(const uint8_t* packet)
{
    return packet[kNetHeaderType];
}

uint8_t NetPacketFlags(const uint8_t* packet)
{
    return packet[kNetHeaderFlags];
}

uint16_t NetPacketLength(const uint8_t* packet)
{
    return bkReadU16(packet, kNetHeaderLength);
}

uint16_t NetPacketSequence(const uint8_t* packet)
{
    return bkReadU16(packet, kNetHeaderSequence);
}

uint8_t NetPacketSender(const uint8_t* packet)
{
    return packet[kNetHeaderSender];
}

uint8_t NetPacketReceiver(const uint8_t* packet)
{
    return packet[kNetHeaderReceiver];
}

void NetSetPacketFlags(uint8_t* packet, uint8_t flags)
{
    packet[kNetHeaderFlags] = flags;
}

void NetSetPacketSequence(uint8_t* packet, uint16_t sequence)
{
    bkWriteU16(packet, kNetHeaderSequence, sequence);
}

void NetSetPacketSender(uint8_t* packet, uint8_t sender)
{
    packet[kNetHeaderSender] = sender;
}

void NetSetPacketReceiver(uint8_t* packet, uint8_t receiver)
{
    packet[kNetHeaderReceiver] = receiver;
}

NetAddress NetMakeAddressFrom(uint32_t hostOrderAddress, uint16_t port)
{
    NetAddress address = {};
    bkWriteU16(address.bytes, 0, kNetAddressFamilyIpv4);
    NetSetAddressPort(&address, port);
    address.bytes[4] = uint8_t(hostOrderAddress >> 24);
    address.bytes[5] = uint8_t(hostOrderAddress >> 16);
    address.bytes[6] = uint8_t(hostOrderAddress >> 8);
    address.bytes[7] = uint8_t(hostOrderAddress);
    return address;
}

uint16_t NetAddressPort(const NetAddress& address)
{
    return uint16_t(address.bytes[2] << 8 | address.bytes[3]);
}

uint32_t NetAddressHost(const NetAddress& address)
{
    return uint32_t(address.bytes[4]) << 24 | uint32_t(address.bytes[5]) << 16 | uint32_t(address.bytes[6]) << 8 |
           uint32_t(address.bytes[7]);
}

void NetSetAddressPort(NetAddress* address, uint16_t port)
{
    address->bytes[2] = uint8_t(port >> 8);
    address->bytes[3] = uint8_t(port);
}

bool NetSameAddress(const NetAddress& a, const NetAddress& b)
{
    return bkReadU16(a.bytes, 0) == bkReadU16(b.bytes, 0) && NetAddressPort(a) == NetAddressPort(b) &&
           NetAddressHost(a) == NetAddressHost(b);
}

NetAddress NetReadAddress(const uint8_t* from)
{
    NetAddress address;
    std::memcpy(address.bytes, from, kNetAddressSize);
    bkWriteU16(address.bytes, 0, kNetAddressFamilyIpv4);
    return address;
}

void NetWriteAddress(uint8_t* to, const NetAddress& address)
{
    std::memcpy(to, address.bytes, kNetAddressSize);
}

uint8_t NetEncodeLatency(int32_t milliseconds)
{
    if (milliseconds < 0)
        milliseconds = 0;
    if (milliseconds < kLatencyDirectLimit)
        return uint8_t(milliseconds);
    const int32_t hundreds = milliseconds / kLatencyHundred;
    if (hundreds < kLatencyDirectLimit)
        return uint8_t(kLatencyHundredsBit | hundreds);
    return kLatencyTooLarge;
}

int32_t NetDecodeLatency(uint8_t value)
{
    if ((value & kLatencyHundredsBit) != 0)
        return int32_t(value & 0x7F) * kLatencyHundred;
    return value;
}

uint16_t NetNextPlainSequence(uint16_t counter)
{
    return counter >= kNetPlainSequenceLast ? 1 : uint16_t(counter + 1);
}

uint16_t NetNextOrderedSequence(uint16_t counter)
{
    return counter >= kNetOrderedSequenceLast ? 1 : uint16_t(counter + 1);
}

bool NetSequenceNewer(uint16_t a, uint16_t b)
{
    return (a < b && uint16_t(b - a) < kHalfRange) || (b < a && uint16_t(a - b) > kHalfRange);
}

bool NetSequenceOld(uint16_t s, uint16_t last)
{
    return s <= last && uint16_t(last - s) < kOldWindow;
}
