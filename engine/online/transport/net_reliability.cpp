#include <cstring>
#include <new>

#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"

namespace {

constexpr size_t kAlignment = 16;
constexpr uint16_t kOldWindow = 0x8000;
constexpr int kAckBase = 12;
constexpr int kAckEntry = 2;

// Ordered packets that arrived ahead of their turn, of one context and one link at a time.
struct HeldStore {
    NetContext* owner = nullptr;
    int linkIndex = -1;
    int count = 0;
    uint8_t* packets[kNetHeldCapacity] = {};
};

HeldStore g_held;

size_t AlignUp(size_t value)
{
    return (value + kAlignment - 1) & ~(kAlignment - 1);
}

NetResendSlotHead* SlotHead(NetPeerLink& link, int slot)
{
    return reinterpret_cast<NetResendSlotHead*>(link.slots + size_t(slot) * size_t(link.slotSize));
}

uint8_t* SlotPacket(NetPeerLink& link, int slot)
{
    return link.slots + size_t(slot) * size_t(link.slotSize) + sizeof(NetResendSlotHead);
}

NetPeerLink* LinkOf(NetContext* context, int index)
{
    if (context->links == nullptr || index < 0 || index >= context->maxPeers)
        return nullptr;
    return &context->links[index];
}

// Numbers skipped between the last accepted value and s, counted inside the class's range.
int Gap(uint16_t last, uint16_t s, uint16_t rangeLast)
{
    if (s == 0 || s > rangeLast)
        return 0;
    const int next = last >= rangeLast ? 1 : last + 1;
    int gap = int(s) - next;
    if (gap < 0)
        gap += rangeLast;
    return gap;
}

void Count(NetContext* context, int index, const uint8_t* packet, int gap)
{
    if (context->peers == nullptr || index < 0 || index >= context->maxPeers)
        return;
    NetPeer& peer = context->peers[index];
    ++peer.packetsReceived;
    peer.bytesReceived += NetPacketLength(packet);
    peer.packetsMissed += gap;
}

// An unordered class takes any number newer than its last; a number past the range restarts it.
int TakeNewer(NetContext* context, int senderIndex, const uint8_t* packet, uint16_t s, uint16_t* last)
{
    if (NetSequenceOld(s, *last))
        return 0;
    Count(context, senderIndex, packet, Gap(*last, s, kNetPlainSequenceLast));
    *last = s > kNetPlainSequenceLast ? 0 : s;
    return 1;
}

void ClearStoreIfEmpty()
{
    if (g_held.count == 0) {
        g_held.owner = nullptr;
        g_held.linkIndex = -1;
    }
}

void RemoveHeldAt(int at)
{
    std::memmove(&g_held.packets[at], &g_held.packets[at + 1], sizeof(uint8_t*) * size_t(g_held.count - at - 1));
    --g_held.count;
    g_held.packets[g_held.count] = nullptr;
    ClearStoreIfEmpty();
}

void Hold(NetContext* context, int linkIndex, const uint8_t* packet, uint16_t last)
{
    if (g_held.count > 0 && (g_held.owner != context || g_held.linkIndex != linkIndex))
        return;
    if (g_held.count >= kNetHeldCapacity)
        return;
    const uint16_t sequence = NetPacketSequence(packet);
    const uint16_t distance = uint16_t(sequence - last);
    int at = 0;
    for (; at < g_held.count; ++at) {
        const uint16_t held = NetPacketSequence(g_held.packets[at]);
        if (held == sequence)
            return;
        if (uint16_t(held - last) > distance)
            break;
    }
    const int length = NetPacketLength(packet);
    auto* copy = new (std::nothrow) uint8_t[size_t(length)];
    if (copy == nullptr)
        return;
    std::memcpy(copy, packet, size_t(length));
    g_held.owner = context;
    g_held.linkIndex = linkIndex;
    std::memmove(&g_held.packets[at + 1], &g_held.packets[at], sizeof(uint8_t*) * size_t(g_held.count - at));
    g_held.packets[at] = copy;
    ++g_held.count;
}

bool HeldBelongsTo(const NetContext* context, int linkIndex)
{
    return g_held.count > 0 && g_held.owner == context && g_held.linkIndex == linkIndex;
}

// Stores a copy for resending; false when it cannot be kept.
bool Store(NetContext* context, NetPeerLink& link, const uint8_t* packet)
{
    const int length = NetPacketLength(packet);
    if (length > context->packetSize || link.usedSlots >= context->resendSlotsPerPeer)
        return false;
    int slot = -1;
    for (int i = 0; i < context->resendSlotsPerPeer; ++i)
        if ((SlotHead(link, i)->flags & kNetSlotInUse) == 0) {
            slot = i;
            break;
        }
    if (slot < 0)
        return false;
    std::memcpy(SlotPacket(link, slot), packet, size_t(length));
    NetResendSlotHead* head = SlotHead(link, slot);
    head->flags = kNetSlotInUse;
    head->time = NetNow();
    head->tries = 0;
    const uint16_t n = NetPacketSequence(packet);
    int at = link.usedSlots;
    for (int i = 0; i < link.usedSlots; ++i) {
        const uint16_t s = NetPacketSequence(SlotPacket(link, link.slotOrder[i]));
        if (n < s && uint16_t(s - n) < kOldWindow) {
            at = i;
            break;
        }
    }
    std::memmove(&link.slotOrder[at + 1], &link.slotOrder[at], sizeof(int32_t) * size_t(link.usedSlots - at));
    link.slotOrder[at] = slot;
    ++link.usedSlots;
    return true;
}

void FreeOrderAt(NetPeerLink& link, int at)
{
    SlotHead(link, link.slotOrder[at])->flags &= ~kNetSlotInUse;
    std::memmove(&link.slotOrder[at], &link.slotOrder[at + 1], sizeof(int32_t) * size_t(link.usedSlots - at - 1));
    --link.usedSlots;
}

bool Active(const NetContext* context)
{
    return (context->flags & (kNetHosting | kNetConnectedState)) != 0;
}

} // namespace

int NetCreateLinks(NetContext* context)
{
    const int count = context->maxPeers;
    const int slots = context->resendSlotsPerPeer;
    const size_t slotSize = AlignUp(sizeof(NetResendSlotHead) + size_t(context->packetSize));
    const size_t linksBytes = AlignUp(sizeof(NetPeerLink) * size_t(count));
    const size_t perLink = AlignUp(slotSize * size_t(slots)) + AlignUp(sizeof(int32_t) * size_t(slots));
    const size_t total = linksBytes + perLink * size_t(count) + kAlignment;
    auto* block = new (std::nothrow) uint8_t[total]{};
    if (block == nullptr)
        return 0;
    context->linkBlock = block;
    uint8_t* base = reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(block)));
    context->links = reinterpret_cast<NetPeerLink*>(base);
    uint8_t* at = base + linksBytes;
    for (int i = 0; i < count; ++i) {
        NetPeerLink* link = new (&context->links[i]) NetPeerLink{};
        link->index = uint8_t(i);
        link->slotSize = int32_t(slotSize);
        link->slots = at;
        at += AlignUp(slotSize * size_t(slots));
        link->slotOrder = reinterpret_cast<int32_t*>(at);
        at += AlignUp(sizeof(int32_t) * size_t(slots));
    }
    return 1;
}

void NetFreeLinks(NetContext* context)
{
    delete[] context->linkBlock;
    context->linkBlock = nullptr;
    context->links = nullptr;
}

void NetResetLink(NetContext* context, int index)
{
    NetPeerLink* link = LinkOf(context, index);
    if (link == nullptr)
        return;
    link->lastPlainReceived = link->plainSendCounter = 0;
    link->lastOrderedDelivered = link->orderedSendCounter = 0;
    for (int i = 0; i < context->resendSlotsPerPeer; ++i)
        SlotHead(*link, i)->flags = 0;
    link->usedSlots = 0;
    link->orderedAckPending = 0;
    link->inFlightEstimate = 0;
}

int NetSendToPeer(NetContext* context, int index, uint8_t* packet)
{
    if (!Active(context) || index < 0 || index >= context->maxPeers)
        return 0;
    if (context->role == kNetRoleMesh) {
        // A mesh has members, not star peer records.
        if (!NetMeshMemberInUse(context, index) || index == context->ownIndex)
            return 0;
    } else {
        if (context->peers == nullptr)
            return 0;
        const NetPeer& peer = context->peers[index];
        if (peer.socket != kNetNoSocket && context->transportKind == kNetKindOfDatagram &&
            NetAddressPort(peer.address) == 0)
            return 0;
    }
    const int length = NetPacketLength(packet);
    if (length > context->packetSize || length < kNetHeaderSize)
        return 0;
    NetPeerLink& link = context->links[index];
    const uint8_t flags = NetPacketFlags(packet);
    const bool reliable = (flags & kNetPacketReliable) != 0;
    // A stream delivers everything once and in order: nothing is kept for resending there.
    const bool keep = reliable && context->transportKind == kNetKindOfDatagram;
    const uint16_t plainBefore = link.plainSendCounter;
    const bool ordered = NetDeliveryClass(flags) == kNetPacketOrderedReliable;
    if (ordered) {
        const uint16_t before = link.orderedSendCounter;
        link.orderedSendCounter = NetNextOrderedSequence(before);
        NetSetPacketSequence(packet, link.orderedSendCounter);
        if (keep && !Store(context, link, packet)) {
            link.orderedSendCounter = before;
            return 0;
        }
    } else {
        link.plainSendCounter = NetNextPlainSequence(plainBefore);
        NetSetPacketSequence(packet, link.plainSendCounter);
        if (keep && !Store(context, link, packet)) {
            link.plainSendCounter = plainBefore;
            return 0;
        }
    }
    const int sent = NetSendRaw(context, index, packet, length);
    if (sent == length)
        return 1;
    if (reliable && keep)
        return 1;
    if (!ordered)
        link.plainSendCounter = plainBefore;
    return 0;
}

int NetFilterIncoming(NetContext* context, int senderIndex, uint8_t* packet)
{
    if (senderIndex == kNetIndexNone)
        return 1;
    NetPeerLink* link = LinkOf(context, senderIndex);
    if (link == nullptr)
        return 0;
    const uint8_t flags = NetPacketFlags(packet);
    const uint16_t s = NetPacketSequence(packet);
    if ((flags & kNetPacketUnsequenced) != 0) {
        Count(context, senderIndex, packet, 0);
        return 1;
    }
    if ((flags & kNetPacketOrderedReliable) == kNetPacketOrderedReliable) {
        const uint16_t last = link->lastOrderedDelivered;
        const uint16_t next = NetNextOrderedSequence(last);
        if (NetSequenceOld(s, last)) {
            NetQueueAck(context, packet, 1);
            return 0;
        }
        if (s != next) {
            // Within the window ahead: kept for its turn; farther (or no valid number): dropped,
            // so that the last delivered number cannot jump.
            if (NetSequenceNewer(last, s) && s <= kNetOrderedSequenceLast && s != 0)
                Hold(context, senderIndex, packet, last);
            return 0;
        }
        Count(context, senderIndex, packet, Gap(last, s, kNetOrderedSequenceLast));
        if (HeldBelongsTo(context, senderIndex) && NetPacketSequence(g_held.packets[0]) == s) {
            delete[] g_held.packets[0];
            RemoveHeldAt(0);
        }
        link->lastOrderedDelivered = s;
        link->orderedAckPending = 1;
        return 1;
    }
    if ((flags & kNetPacketLatestOnly) != 0) {
        if (link->lastLatestReceived == 0)
            link->lastLatestReceived = uint16_t(s - 1);
        return TakeNewer(context, senderIndex, packet, s, &link->lastLatestReceived);
    }
    return TakeNewer(context, senderIndex, packet, s, &link->lastPlainReceived);
}

void NetQueueAck(NetContext* context, const uint8_t* packet, int force)
{
    const uint8_t flags = NetPacketFlags(packet);
    if (force == 0 && NetDeliveryClass(flags) == kNetPacketOrderedReliable)
        return;
    // A star client's acknowledgements go through its host; a mesh member's to the sender.
    const bool client = context->role == kNetRoleStar && (context->flags & kNetConnectedState) != 0 &&
                        context->ownIndex != kNetIndexHost;
    NetSendAck(context, client ? kNetIndexHost : NetPacketSender(packet), packet);
}

void NetFlushOrderedAck(NetContext* context, int index)
{
    NetPeerLink* link = LinkOf(context, index);
    if (link == nullptr || link->orderedAckPending == 0)
        return;
    uint8_t header[kNetHeaderSize];
    NetBeginPacket(header, 0, kNetPacketOrderedReliable, kNetHeaderSize, uint8_t(index), context->ownIndex);
    NetSetPacketSequence(header, link->lastOrderedDelivered);
    NetSendAck(context, index, header);
}

void NetFlushAllOrderedAcks(NetContext* context)
{
    for (int i = 0; i < context->maxPeers && context->links != nullptr; ++i)
        if (context->links[i].orderedAckPending != 0)
            NetFlushOrderedAck(context, i);
}

void NetSendAck(NetContext* context, int index, const uint8_t* acknowledged)
{
    NetPeerLink* link = LinkOf(context, index);
    if (link == nullptr)
        return;
    const int held = HeldBelongsTo(context, index) ? g_held.count : 0;
    int listed = held;
    // The list is cut to what one packet holds.
    const int room = (context->packetSize - kAckBase) / kAckEntry;
    if (listed > room)
        listed = room < 0 ? 0 : room;
    uint8_t* packet = context->scratch;
    const int length = kAckBase + kAckEntry * listed;
    NetBeginPacket(packet, kNetAcknowledgement, 0, length, context->ownIndex, uint8_t(index));
    bkWriteU16(packet, kNetAckSequence, NetPacketSequence(acknowledged));
    packet[kNetAckFlags] = NetPacketFlags(acknowledged);
    packet[kNetAckCount] = uint8_t(listed);
    for (int i = 0; i < listed; ++i)
        bkWriteU16(packet, size_t(kAckBase + kAckEntry * i), NetPacketSequence(g_held.packets[i]));
    if (NetSendToPeer(context, index, packet) != 0)
        link->orderedAckPending = 0;
}

void NetHandleAck(NetContext* context, int senderIndex, const uint8_t* packet)
{
    NetPeerLink* link = LinkOf(context, senderIndex);
    const int length = NetPacketLength(packet);
    if (link == nullptr || length < kAckBase)
        return;
    int listed = packet[kNetAckCount];
    if (kAckBase + kAckEntry * listed != length)
        return;
    const uint16_t main = bkReadU16(packet, kNetAckSequence);
    // A plain acknowledgement frees only plain reliable packets, an ordered one only ordered ones;
    // the listed sequences are ordered packets held out of turn.
    const uint8_t mainClass = NetDeliveryClass(packet[kNetAckFlags]);
    int freed = 0;
    for (int j = 0; j <= listed; ++j) {
        const uint16_t wanted = j == 0 ? main : bkReadU16(packet, size_t(kAckBase + kAckEntry * (j - 1)));
        const uint8_t wantedClass = j == 0 ? mainClass : kNetPacketOrderedReliable;
        for (int at = 0; at < link->usedSlots;) {
            const uint8_t* stored = SlotPacket(*link, link->slotOrder[at]);
            const uint16_t s = NetPacketSequence(stored);
            const bool sameClass = NetDeliveryClass(NetPacketFlags(stored)) == wantedClass;
            const bool match = sameClass && (s == wanted || (j == 0 && NetSequenceNewer(s, wanted)));
            if (!match) {
                ++at;
                continue;
            }
            FreeOrderAt(*link, at);
            ++freed;
            context->currentResendTime = context->baseResendTime;
            if (j != 0)
                break;
        }
    }
    int32_t& estimate = link->inFlightEstimate;
    if (estimate > freed)
        estimate -= (estimate - freed) / 4;
    else if (estimate != 0 || freed != 0)
        estimate = estimate + (freed - estimate) * 3 / 2 + 1;
    if (estimate < 0)
        estimate = 0;
}

void NetResendPending(NetContext* context, int index)
{
    NetPeerLink* link = LinkOf(context, index);
    if (link == nullptr)
        return;
    int ordered = 0;
    for (int at = 0; at < link->usedSlots;) {
        NetResendSlotHead* head = SlotHead(*link, link->slotOrder[at]);
        uint8_t* stored = SlotPacket(*link, link->slotOrder[at]);
        if ((head->flags & kNetSlotInUse) == 0) {
            ++at;
            continue;
        }
        const bool isOrdered = NetDeliveryClass(NetPacketFlags(stored)) == kNetPacketOrderedReliable;
        if (isOrdered)
            ++ordered;
        if (NetMsSince(head->time) <= context->currentResendTime) {
            ++at;
            continue;
        }
        if (int32_t(head->tries) < context->tries) {
            if (!isOrdered) {
                link->plainSendCounter = NetNextPlainSequence(link->plainSendCounter);
                NetSetPacketSequence(stored, link->plainSendCounter);
            } else if (link->inFlightEstimate != 0 && ordered > link->inFlightEstimate) {
                ++at;
                continue;
            }
            const int length = NetPacketLength(stored);
            // A slot keeps the link of the peer it was sent to.
            if (NetSendRaw(context, index, stored, length) == length) {
                head->time = NetNow();
                ++head->tries;
            }
            ++at;
            continue;
        }
        FreeOrderAt(*link, at);
        if (isOrdered) {
            // The order cannot go on without it: the peer (or mesh member) is given up.
            if (context->role == kNetRoleMesh)
                NetMeshDropMember(context, index);
            else
                NetDropPeer(context, (context->flags & kNetHosting) != 0 ? index : kNetIndexHost, kNetReasonFailed);
            return;
        }
    }
    context->currentResendTime += context->resendStep;
    if (context->currentResendTime > context->resendLimit)
        context->currentResendTime = context->resendLimit;
}

void NetFreeHeld(NetContext* context, int linkIndex)
{
    if (g_held.owner != context || (linkIndex >= 0 && g_held.linkIndex != linkIndex))
        return;
    for (int i = 0; i < g_held.count; ++i) {
        delete[] g_held.packets[i];
        g_held.packets[i] = nullptr;
    }
    g_held.count = 0;
    ClearStoreIfEmpty();
}

uint8_t* NetTakeDueHeld(NetContext* context, int linkIndex)
{
    NetPeerLink* link = LinkOf(context, linkIndex);
    if (link == nullptr || !HeldBelongsTo(context, linkIndex))
        return nullptr;
    uint8_t* first = g_held.packets[0];
    if (NetPacketSequence(first) != NetNextOrderedSequence(link->lastOrderedDelivered))
        return nullptr;
    link->lastOrderedDelivered = NetPacketSequence(first);
    link->orderedAckPending = 1;
    RemoveHeldAt(0);
    return first;
}

void NetFreeHeldPacket(uint8_t* packet)
{
    delete[] packet;
}

int NetHeldCount()
{
    return g_held.count;
}
