#include "engine/online/slots/net_session_table.h"

#include <cstring>

#include "engine/online/transport/net_session.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"

namespace {

constexpr uint32_t kTableFlagsOnCreation = kNetTableHost | kNetTableCreated;
constexpr int32_t kNoValue = -1;
constexpr uint32_t kAnyKey = 0xFFFFFFFF;
constexpr uint8_t kLocalNotice = kNetPacketUnsequenced;
constexpr uint8_t kLocalAnnouncement = kNetPacketUnsequenced | kNetPacketReliable;

uint32_t ContextFlagsFrom(uint32_t sessionFlags)
{
    uint32_t flags = 0;
    if ((sessionFlags & kNetTableProviderSockets) != 0)
        flags |= kNetProviderSockets;
    else if ((sessionFlags & kNetTableDoubleBuffer) != 0)
        flags |= kNetDoubleBuffer;
    if ((sessionFlags & kNetTableHooksOnly) != 0)
        flags |= kNetHooksOnly;
    if ((sessionFlags & kNetTableShortAccept) != 0)
        flags |= kNetShortAccept;
    return flags;
}

int OwnIndex(const NetSessionTable* table)
{
    return table->context != nullptr ? table->context->ownIndex : kNetIndexNone;
}

bool Connected(const NetContext* context, int index)
{
    return index > 0 && index < context->maxPeers && (context->peers[index].flags & kNetPeerConnected) != 0;
}

void FreeSlots(NetSessionTable* table)
{
    delete[] table->slots;
    delete[] table->listBuffer;
    table->slots = nullptr;
    table->listBuffer = nullptr;
}

void Clear(NetSessionTable* table)
{
    FreeSlots(table);
    table->context = nullptr;
    table->flags = 0;
    table->port = 0;
    table->applicationId = 0;
    table->sessionKey = 0;
    std::memset(table->name, 0, sizeof table->name);
    std::memset(table->hostAddressText, 0, sizeof table->hostAddressText);
    table->currentPeerCount = 0;
    table->maxPeersTold = 0;
    table->usedSlots = 0;
    table->slotCount = 0;
    table->ownSlots = 0;
    table->lastOwnSlot = -1;
}

void CopyText(char* to, int size, const char* from)
{
    std::memset(to, 0, size_t(size));
    if (from != nullptr)
        std::strncpy(to, from, size_t(size - 1));
}

bool AllocateSlots(NetSessionTable* table, int packetSize)
{
    FreeSlots(table);
    if (table->slotCount < 0)
        table->slotCount = 0;
    table->slots = new NetSessionSlot[size_t(table->slotCount > 0 ? table->slotCount : 1)]{};
    table->listBuffer = new uint8_t[size_t(packetSize)]{};
    return true;
}

void WriteSlotBody(uint8_t* packet, int at, const NetSessionSlot& slot)
{
    bkWriteU32(packet, size_t(at + kNetSlotEntryOwner), slot.owner);
    bkWriteU32(packet, size_t(at + kNetSlotEntryNumber), slot.number);
    bkWriteU32(packet, size_t(at + kNetSlotEntryKey), slot.key);
    bkWriteU32(packet, size_t(at + kNetSlotEntryValue), uint32_t(slot.value));
}

// A 24-byte slot message about the slot; the entry layout is the message body's from +8.
void BeginSlotMessage(uint8_t* packet, int type, uint8_t flags, uint8_t receiver, const NetSessionSlot& slot)
{
    NetBeginPacket(packet, type, flags, kNetSlotMessageLength, kNetIndexHost, receiver);
    WriteSlotBody(packet, kNetSlotOwner, slot);
}

void SendToClients(NetContext* context, uint8_t* packet)
{
    for (int c = 1; c < context->maxPeers && NetStarActive(context); ++c) {
        if (!Connected(context, c))
            continue;
        NetSetPacketReceiver(packet, uint8_t(c));
        NetSendToPeer(context, c, packet);
    }
}

// A list (28 or 32) split into packets below the context's packet size; `begin` starts a new
// one, `flush` sends one that holds entries.
class SlotList {
public:
    SlotList(NetSessionTable* table, int type, uint8_t receiver)
        : table_(table), type_(type), receiver_(receiver), list_(table->listBuffer)
    {
        Begin();
    }
    void Add(const NetSessionSlot& slot)
    {
        const int length = NetPacketLength(list_);
        if (length + kNetSlotEntrySize >= table_->context->packetSize) {
            Flush();
            Begin();
        }
        const int at = NetPacketLength(list_);
        WriteSlotBody(list_, at, slot);
        bkWriteU32(list_, kNetListCount, bkReadU32(list_, kNetListCount) + 1);
        bkWriteU16(list_, kNetHeaderLength, uint16_t(at + kNetSlotEntrySize));
    }
    void Flush()
    {
        if (bkReadU32(list_, kNetListCount) == 0)
            return;
        if (receiver_ == kNetIndexAll)
            SendToClients(table_->context, list_);
        else
            NetSendToPeer(table_->context, receiver_, list_);
    }

private:
    void Begin()
    {
        NetBeginPacket(list_, type_, kNetPacketOrderedReliable, kNetListEntries, kNetIndexHost, receiver_);
    }
    NetSessionTable* table_;
    int type_;
    uint8_t receiver_;
    uint8_t* list_;
};

void HostSlotRequest(NetSessionTable* table, NetContext* context, uint8_t* packet)
{
    // The loops have checked that the packet comes from where its sender index is.
    const uint8_t requester = NetPacketSender(packet);
    if (!Connected(context, requester))
        return;
    packet[kNetSlotOwner] = requester;
    const uint32_t key = bkReadU32(packet, kNetSlotKey);
    for (int i = 0; i < table->slotCount; ++i) {
        const NetSessionSlot& slot = table->slots[i];
        if ((slot.flags & kNetSlotUsed) != 0 && slot.owner == requester && slot.key == key)
            return;
    }
    int answer = kNetSlotRejectedRestricted;
    if ((context->flags & kNetRestrictedSlots) == 0 || packet[kNetSlotPriority] != 0) {
        const int free = NetSessionFreeSlot(table);
        if (free >= 0 && NetSessionClaim(table, free, requester, key, kNoValue) != 0) {
            NetSessionAnnounceClaim(table, free);
            return;
        }
        answer = kNetSlotRejectedNoneFree;
    }
    uint8_t refusal[kNetSlotAnswerLength];
    NetBeginPacket(refusal, answer, kNetPacketOrderedReliable, kNetSlotAnswerLength, kNetIndexHost, requester);
    refusal[kNetSlotOwner] = requester;
    bkWriteU32(refusal, kNetSlotAnswerKey, key);
    NetSendToPeer(context, requester, refusal);
}

void HostSlotRelease(NetSessionTable* table, NetContext* context, const uint8_t* packet)
{
    const uint8_t requester = NetPacketSender(packet);
    if (packet[kNetSlotOwner] != requester || !Connected(context, requester))
        return;
    const int slot = int32_t(bkReadU32(packet, kNetSlotNumber));
    const uint32_t key = bkReadU32(packet, kNetSlotKey);
    if (NetSessionOwns(table, slot, requester, key) && (table->slots[slot].flags & kNetSlotUsed) != 0 &&
        NetSessionRelease(table, slot) != 0) {
        NetSessionAnnounceRelease(table, slot);
        return;
    }
    uint8_t refusal[kNetSlotRefusalLength];
    NetBeginPacket(refusal, kNetSlotReleaseRejected, kNetPacketOrderedReliable, kNetSlotRefusalLength,
                   kNetIndexHost, requester);
    refusal[kNetSlotOwner] = requester;
    bkWriteU32(refusal, kNetSlotNumber, uint32_t(slot));
    bkWriteU32(refusal, kNetSlotKey, key);
    NetSendToPeer(context, requester, refusal);
}

// A client takes an announced claim (27, or an entry of 28 as a local 27).
void ClientClaim(NetSessionTable* table, NetContext* context, uint8_t* message)
{
    const int slot = int32_t(bkReadU32(message, kNetSlotNumber));
    if (NetSessionClaim(table, slot, message[kNetSlotOwner], bkReadU32(message, kNetSlotKey),
                        int32_t(bkReadU32(message, kNetSlotValue))) != 0)
        NetDeliver(context, message, nullptr, 0);
}

void ClientRelease(NetSessionTable* table, NetContext* context, uint8_t* message)
{
    const int slot = int32_t(bkReadU32(message, kNetSlotNumber));
    if (NetSessionOwns(table, slot, message[kNetSlotOwner], bkReadU32(message, kNetSlotKey)) &&
        NetSessionRelease(table, slot) != 0)
        NetDeliver(context, message, nullptr, 0);
}

// The entries of a list (28 or 32), each handled as a local message of `localType`.
void ClientList(NetSessionTable* table, NetContext* context, const uint8_t* list, int localType)
{
    const int length = NetPacketLength(list);
    const uint32_t count = bkReadU32(list, kNetListCount);
    if (length <= kNetListEntries - 1 || uint32_t(length - kNetListEntries) != count * kNetSlotEntrySize)
        return;
    uint8_t message[kNetSlotMessageLength];
    for (uint32_t i = 0; i < count && context->sessionTable == table; ++i) {
        const int at = kNetListEntries + int(i) * kNetSlotEntrySize;
        NetBeginPacket(message, localType, kLocalNotice, kNetSlotMessageLength, kNetIndexHost, context->ownIndex);
        std::memcpy(message + kNetSlotOwner, list + at, kNetSlotEntrySize);
        message[kNetSlotOwner + 1] = 0;
        message[kNetSlotOwner + 2] = 0;
        message[kNetSlotOwner + 3] = 0;
        if (localType == kNetSlotAssigned)
            ClientClaim(table, context, message);
        else
            ClientRelease(table, context, message);
    }
}

} // namespace

NetSessionTable::~NetSessionTable()
{
    // A context must not keep a table that is gone.
    if (context != nullptr && context->sessionTable == this)
        context->sessionTable = nullptr;
    FreeSlots(this);
}

uint32_t NetSessionTable::ApplicationId() const
{
    return applicationId;
}

uint32_t NetSessionTable::SessionKey() const
{
    return sessionKey;
}

int NetSessionTable::UsedSlots() const
{
    return usedSlots;
}

int NetSessionTable::SlotCount() const
{
    return slotCount;
}

void NetSessionTable::SetPeerCount(int count)
{
    currentPeerCount = count;
}

void NetSessionTable::HandleSlotPacket(NetContext* from, uint8_t* packet)
{
    if (slots == nullptr || from != context)
        return;
    const int length = NetPacketLength(packet);
    switch (NetPacketType(packet)) {
    case kNetSlotRequest:
        if ((flags & kNetTableHost) != 0 && length == kNetSlotMessageLength)
            HostSlotRequest(this, from, packet);
        break;
    case kNetSlotRelease:
        if ((flags & kNetTableHost) != 0 && length == kNetSlotMessageLength)
            HostSlotRelease(this, from, packet);
        break;
    case kNetSlotAssigned:
        if ((flags & kNetTableHost) == 0 && length == kNetSlotMessageLength)
            ClientClaim(this, from, packet);
        break;
    case kNetSlotFreed:
        if ((flags & kNetTableHost) == 0 && length == kNetSlotMessageLength)
            ClientRelease(this, from, packet);
        break;
    case kNetSlotList:
        if ((flags & kNetTableHost) == 0)
            ClientList(this, from, packet, kNetSlotAssigned);
        break;
    case kNetFreedSlotList:
        if ((flags & kNetTableHost) == 0)
            ClientList(this, from, packet, kNetSlotFreed);
        break;
    default:
        break;
    }
}

void NetSessionTable::FreePeerSlots(NetContext* from, int index)
{
    if (slots == nullptr || from != context)
        return;
    SlotList list(this, kNetFreedSlotList, kNetIndexAll);
    uint8_t notice[kNetSlotMessageLength];
    for (int i = 0; i < slotCount; ++i) {
        const NetSessionSlot slot = slots[i];
        if ((slot.flags & kNetSlotUsed) == 0 || slot.owner != index || NetSessionRelease(this, i) == 0)
            continue;
        BeginSlotMessage(notice, kNetSlotFreed, kLocalAnnouncement, kNetIndexHost, slot);
        NetDeliver(from, notice, nullptr, 0);
        list.Add(slot);
    }
    list.Flush();
}

void NetSessionTable::FreeAllSlots(NetContext* from)
{
    if (slots == nullptr || from != context)
        return;
    uint8_t notice[kNetSlotMessageLength];
    for (int i = 0; i < slotCount; ++i) {
        const NetSessionSlot slot = slots[i];
        if ((slot.flags & kNetSlotUsed) == 0 || NetSessionRelease(this, i) == 0)
            continue;
        BeginSlotMessage(notice, kNetSlotFreed, kLocalAnnouncement, kNetIndexHost, slot);
        NetDeliver(from, notice, nullptr, 0);
    }
}

void NetSessionTable::SendSlotList(NetContext* from, int index)
{
    if (slots == nullptr || from != context || !Connected(from, index))
        return;
    SlotList list(this, kNetSlotList, uint8_t(index));
    for (int i = 0; i < slotCount; ++i)
        if ((slots[i].flags & kNetSlotUsed) != 0)
            list.Add(slots[i]);
    list.Flush();
}

NetSessionTable* NetSessionCreateHost(NetSessionTable* table, int32_t port, int slotCount, uint32_t sessionFlags,
                                      uint32_t applicationId, uint32_t sessionKey, const char* name,
                                      NetReceiveCallback hostReceive, uintptr_t userData, NetSocket socket)
{
    if (table == nullptr)
        return nullptr;
    Clear(table);
    NetContext* context =
        NetCreateHost(port, slotCount, hostReceive, userData, ContextFlagsFrom(sessionFlags), socket);
    if (context == nullptr) {
        table->currentPeerCount = 0;
        return nullptr;
    }
    table->context = context;
    table->port = context->port;
    table->currentPeerCount = 1;
    if (name != nullptr)
        CopyText(table->name, kNetSessionNameSize, name);
    table->applicationId = applicationId;
    table->sessionKey = sessionKey;
    table->maxPeersTold = context->maxPeersTold;
    table->slotCount = slotCount;
    table->flags = sessionFlags | kTableFlagsOnCreation;
    AllocateSlots(table, context->packetSize);
    context->sessionTable = table;
    return table;
}

void NetSessionInitClient(NetSessionTable* table, int32_t port, const char* hostAddressText, const char* name,
                          int maxPeersTold, int slotCount)
{
    if (table == nullptr)
        return;
    Clear(table);
    CopyText(table->hostAddressText, kNetHostAddressTextSize, hostAddressText);
    CopyText(table->name, kNetSessionNameSize, name);
    table->port = port;
    table->currentPeerCount = 1;
    table->maxPeersTold = maxPeersTold;
    table->slotCount = slotCount;
}

int NetSessionAttachClient(NetSessionTable* table, NetContext* context)
{
    if (table == nullptr || context == nullptr)
        return 0;
    AllocateSlots(table, context->packetSize);
    table->context = context;
    context->sessionTable = table;
    return 1;
}

int NetSessionFreeSlot(const NetSessionTable* table)
{
    if (table == nullptr || table->slots == nullptr || table->usedSlots >= table->slotCount)
        return -1;
    for (int i = 0; i < table->slotCount; ++i)
        if ((table->slots[i].flags & kNetSlotUsed) == 0)
            return i;
    return -1;
}

int NetSessionClaim(NetSessionTable* table, int slot, int owner, uint32_t key, int32_t value)
{
    if (table == nullptr || table->slots == nullptr || slot < 0 || slot >= table->slotCount ||
        (table->slots[slot].flags & kNetSlotUsed) != 0 || table->usedSlots >= table->slotCount)
        return 0;
    NetSessionSlot& s = table->slots[slot];
    s = NetSessionSlot{};
    s.flags = kNetSlotUsed;
    s.owner = uint8_t(owner);
    s.number = uint32_t(slot);
    s.key = key;
    s.value = value;
    if (owner == OwnIndex(table)) {
        s.flags |= kNetSlotOwnedHere;
        ++table->ownSlots;
    }
    ++table->usedSlots;
    return 1;
}

bool NetSessionOwns(const NetSessionTable* table, int slot, int owner, uint32_t key)
{
    if (table == nullptr || table->slots == nullptr || slot < 0 || slot >= table->slotCount)
        return false;
    const NetSessionSlot& s = table->slots[slot];
    return s.owner == owner && (key == kAnyKey || key == s.key);
}

int NetSessionRelease(NetSessionTable* table, int slot)
{
    if (table == nullptr || table->slots == nullptr || slot < 0 || slot >= table->slotCount)
        return 0;
    NetSessionSlot& s = table->slots[slot];
    if ((s.flags & kNetSlotUsed) == 0)
        return 0;
    s.flags &= ~kNetSlotUsed;
    if ((s.flags & kNetSlotOwnedHere) != 0)
        --table->ownSlots;
    --table->usedSlots;
    return 1;
}

void NetSessionAnnounceClaim(NetSessionTable* table, int slot)
{
    NetSessionSlot* s = NetSessionGetSlot(table, slot);
    if (s == nullptr || table->context == nullptr)
        return;
    NetContext* context = table->context;
    uint8_t packet[kNetSlotMessageLength];
    BeginSlotMessage(packet, kNetSlotAssigned, kLocalAnnouncement, kNetIndexHost, *s);
    NetDeliver(context, packet, nullptr, 0);
    // The host's receive callback may have given the slot its value there.
    s = NetSessionGetSlot(table, slot);
    if (s == nullptr || context->sessionTable != table)
        return;
    BeginSlotMessage(packet, kNetSlotAssigned, kNetPacketOrderedReliable, kNetIndexHost, *s);
    SendToClients(context, packet);
}

void NetSessionAnnounceRelease(NetSessionTable* table, int slot)
{
    NetSessionSlot* s = NetSessionGetSlot(table, slot);
    if (s == nullptr || table->context == nullptr)
        return;
    NetContext* context = table->context;
    int type = kNetSlotFreed;
    if ((s->flags & kNetSlotMarked) != 0) {
        type = kNetSlotFreedMarked;
        s->flags &= ~kNetSlotMarked;
    }
    uint8_t packet[kNetSlotMessageLength];
    BeginSlotMessage(packet, type, kLocalNotice, kNetIndexHost, *s);
    NetDeliver(context, packet, nullptr, 0);
    if (context->sessionTable != table)
        return;
    BeginSlotMessage(packet, type, kNetPacketOrderedReliable, kNetIndexHost, *s);
    SendToClients(context, packet);
}

int NetSessionRequestSlot(NetSessionTable* table)
{
    if (table == nullptr || table->context == nullptr || table->slots == nullptr)
        return 0;
    const int own = OwnIndex(table);
    if (own == kNetIndexNone || table->usedSlots >= table->slotCount)
        return 0;
    if ((table->flags & kNetTableHost) != 0) {
        const int free = NetSessionFreeSlot(table);
        if (free < 0 || NetSessionClaim(table, free, own, uint32_t(table->ownSlots), kNoValue) == 0)
            return 0;
        NetSessionAnnounceClaim(table, free);
        table->lastOwnSlot = free;
        return 1;
    }
    uint8_t request[kNetSlotMessageLength];
    NetBeginPacket(request, kNetSlotRequest, kNetPacketOrderedReliable, kNetSlotMessageLength, uint8_t(own),
                   kNetIndexHost);
    request[kNetSlotOwner] = uint8_t(own);
    request[kNetSlotPriority] = (table->flags & kNetTablePriorityRequests) != 0 ? 1 : 0;
    bkWriteU32(request, kNetSlotNumber, kAnyKey);
    bkWriteU32(request, kNetSlotKey, uint32_t(table->ownSlots));
    bkWriteU32(request, kNetSlotValue, uint32_t(kNoValue));
    return NetSendToPeer(table->context, kNetIndexHost, request) != 0 ? 1 : 0;
}

void NetSessionStop(NetSessionTable* table)
{
    if (table == nullptr || (table->flags & kNetTableStopping) != 0)
        return;
    table->flags |= kNetTableStopping;
    NetContext* context = table->context;
    if (context != nullptr && context->sessionTable == table)
        context->sessionTable = nullptr;
    table->context = nullptr;
    NetDestroyContext(context);
    table->usedSlots = 0;
    table->ownSlots = 0;
    table->flags = 0;
    FreeSlots(table);
}

NetSessionSlot* NetSessionGetSlot(NetSessionTable* table, int slot)
{
    if (table == nullptr || table->slots == nullptr || slot < 0 || slot >= table->slotCount)
        return nullptr;
    return &table->slots[slot];
}
