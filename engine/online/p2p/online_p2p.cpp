#include "engine/online/p2p/online_p2p.h"

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/session/online_session_machine.h"
#include "engine/online/session/online_session_messages.h"
#include "engine/online/slots/net_session_table.h"
#include "engine/online/state/online_state.h"
#include "platform/app/platform_startup_record.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"
#include "platform/online/online_service.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// Reads of one receive call: empty and oversized packets are skipped, but not for ever.
constexpr int kReadsPerReceive = 64;
constexpr int kAcceptLength = 16;
constexpr uint8_t kRecordSlotAssigned = 0x1;
constexpr uint8_t kRecordSlotFreed = 0x10;
constexpr uint8_t kNoSlotRecord = 255;

OnlineP2PLink* g_link = nullptr;

void ConnectFailIgnored(OnlineP2PLink*, OnlineSessionConnectFailData*) {}

// The user record a slot message names at +20, or null when the index is no record of the session.
OnlineUserRecord* SlotRecord(OnlineSession* session, const uint8_t* packet, int32_t* index)
{
    if (NetPacketLength(packet) < kNetSlotMessageLength)
        return nullptr;
    const int32_t value = bkReadS32(packet, kNetSlotValue);
    if (value < 0 || value >= kOnlineUserRecords || value >= session->maximumPlayers)
        return nullptr;
    *index = value;
    return &session->tableA[value];
}

void ClearStatus(OnlineUserRecord& record)
{
    record.ready = 0;
    record.statusValue = 0;
    record.statusWord2 = 0;
    record.statusWord = 0;
    record.lastStatusSent = 0;
}

void RefreshPeerCount(OnlineSession* session, NetContext* context)
{
    session->peerCount = NetPeerCount(context);
}

void MarkLobby(bool needsUpdate, bool dataChanged)
{
    if (OnlineLobbyObject* lobby = OnlineGetLobby()) {
        lobby->needsUpdate |= uint32_t(needsUpdate);
        lobby->dataChanged |= uint32_t(dataChanged);
    }
}

void PassOn(bool host, NetContext* context, int type, uint8_t* packet)
{
    const OnlineStateBlock* block = OnlineGetStateBlock();
    if (block == nullptr)
        return;
    OnlinePacketCallback callback = host ? block->hostPacketCallback : block->clientPacketCallback;
    if (callback != nullptr)
        callback(context, type, packet, block->callbackArgument);
}

// The context must not keep the send buffer's packet size when the packet could not be read.
void DropOversized(NetContext* context, OnlineNetworkingInterface* networking, uint32_t waiting)
{
    uint32_t size = 0;
    uint64_t sender = 0;
    networking->ReadPacket(context->scratch, uint32_t(context->packetSize), &size, &sender, kOnlineP2PChannel);
    bkMessage("OnlineP2P_ReceiveHook: dropped a packet of %u bytes from %llu, over the packet size %d\n",
              unsigned(waiting), static_cast<unsigned long long>(sender), int(context->packetSize));
}

NetSocket OpenHostSocket()
{
    // The hooks carry all traffic; the socket only stands for the session. Loopback keeps it
    // off the network, and another host on this machine gets a port of its own.
    const NetSocket socket = NetSocketOpen(kNetFamilyInet, kNetKindDatagram, kNetProtocolUdp);
    if (socket == kNetNoSocket)
        return socket;
    if (NetSocketBind(socket, NetMakeAddressFrom(kLoopback, uint16_t(kNetOnlineSessionPort))) == 0 ||
        NetSocketBind(socket, NetMakeAddressFrom(kLoopback, 0)) == 0)
        return socket;
    NetSocketClose(socket);
    return kNetNoSocket;
}

} // namespace

OnlineP2PLink* OnlineGetP2PLink()
{
    return g_link;
}

void OnlineSetP2PLink(OnlineP2PLink* link)
{
    g_link = link;
}

void OnlineP2P_Init(OnlineP2PLink* link)
{
    link->sessionRequest.Register(link, OnlineP2P_OnSessionRequest);
    link->connectFail.Register(link, ConnectFailIgnored);
    link->lastSender = 0;
    for (uint64_t& id : link->peerIds)
        id = 0;
}

void OnlineP2P_Release(OnlineP2PLink* link)
{
    link->connectFail.Unregister();
    link->sessionRequest.Unregister();
}

void OnlineP2P_SetPeerId(int index, uint64_t id)
{
    const int slot = index & 0xFF;
    if (g_link != nullptr && slot < kOnlineP2PPeers)
        g_link->peerIds[slot] = id;
}

uint64_t OnlineP2P_GetPeerId(int index)
{
    const int slot = index & 0xFF;
    return g_link != nullptr && slot < kOnlineP2PPeers ? g_link->peerIds[slot] : 0;
}

int OnlineP2P_Send(uint64_t id, const uint8_t* data, int length)
{
    OnlineNetworkingInterface* networking = SteamNetworking();
    if (networking == nullptr || length <= 0)
        return 0;
    return networking->SendPacket(id, data, uint32_t(length), kOnlineSendUnreliable, kOnlineP2PChannel) ? length : 0;
}

void OnlineP2P_Close(uint64_t id)
{
    if (OnlineNetworkingInterface* networking = SteamNetworking())
        networking->CloseSession(id);
}

void OnlineP2P_ClosePeer(NetContext*, int index)
{
    if (g_link == nullptr)
        return;
    const uint64_t id = OnlineP2P_GetPeerId(index);
    if (id == 0)
        return;
    OnlineP2P_Close(id);
    OnlineP2P_SetPeerId(index, 0);
}

void OnlineP2P_OnSessionRequest(OnlineP2PLink*, OnlineSessionRequestData* data)
{
    OnlineNetworkingInterface* networking = SteamNetworking();
    if (networking == nullptr)
        return;
    networking->AcceptSession(data->remoteId);
    OnlinePeerSessionState state{};
    networking->GetSessionState(data->remoteId, &state);
}

NetAddress OnlineP2P_AddressOf(uint64_t id)
{
    OnlinePeerSessionState state{};
    if (OnlineNetworkingInterface* networking = SteamNetworking())
        networking->GetSessionState(id, &state);
    NetAddress address = NetMakeAddressFrom(state.remoteIp, state.remotePort);
    bkWriteU32(address.bytes, kOnlineAddressIdOffset, uint32_t(id));
    bkWriteU32(address.bytes, kOnlineAddressIdOffset + 4, uint32_t(id >> 32));
    return address;
}

uint64_t OnlineP2P_AddressId(const NetAddress& address)
{
    return bkReadU32(address.bytes, kOnlineAddressIdOffset) |
           (uint64_t(bkReadU32(address.bytes, kOnlineAddressIdOffset + 4)) << 32);
}

int OnlineP2P_SendHook(NetContext*, NetSocket, const uint8_t* packet, int length, int, const NetAddress* address,
                       int addressLength, uintptr_t)
{
    if (g_link == nullptr || packet == nullptr || length < kNetHeaderSize)
        return 0;
    uint64_t destination = 0;
    if (NetPacketType(packet) == kNetAccept) {
        if (NetPacketLength(packet) != kAcceptLength)
            return 0;
        // The accept goes back to where its join request came from, whose address carries
        // the requester's id: the last packet read may be another joiner's.
        if (address != nullptr && addressLength == kNetAddressSize)
            destination = OnlineP2P_AddressId(*address);
        if (destination == 0)
            destination = g_link->lastSender;
        OnlineP2P_SetPeerId(packet[kNetAcceptIndex], destination);
    } else {
        destination = OnlineP2P_GetPeerId(NetPacketReceiver(packet));
    }
    if (destination == 0)
        return 0;
    return OnlineP2P_Send(destination, packet, length);
}

int OnlineP2P_ReceiveHook(NetContext* context, NetSocket, uint8_t* buffer, int size, int, NetAddress* address,
                          int* addressLength)
{
    if (g_link == nullptr || context == nullptr || buffer == nullptr)
        return 0;
    g_link->lastSender = 0;
    OnlineNetworkingInterface* networking = SteamNetworking();
    if (networking == nullptr)
        return 0;
    const uint32_t capacity = uint32_t(size < context->packetSize ? size : context->packetSize);
    for (int read = 0; read < kReadsPerReceive; ++read) {
        uint32_t waiting = 0;
        if (!networking->IsPacketAvailable(&waiting, kOnlineP2PChannel))
            return 0;
        // Left waiting, it would block every later packet of the channel.
        if (waiting > capacity) {
            DropOversized(context, networking, waiting);
            continue;
        }
        uint32_t got = 0;
        uint64_t sender = 0;
        if (!networking->ReadPacket(buffer, capacity, &got, &sender, kOnlineP2PChannel))
            return 0;
        g_link->lastSender = sender;
        if (got == 0)
            continue;
        // Every packet names its sender: the transport checks sources on more than the joins.
        if (address != nullptr)
            *address = OnlineP2P_AddressOf(sender);
        if (addressLength != nullptr)
            *addressLength = kNetAddressSize;
        return int(got);
    }
    return 0;
}

NetSocket OnlineHost_Start()
{
    OnlineSession* session = OnlineGetSession();
    const OnlineStateBlock* block = OnlineGetStateBlock();
    if (session == nullptr || block == nullptr)
        return 0;
    const int32_t previousSize = NetGetDefaultPacketSize();
    NetSetDefaultPacketSize(kOnlineSessionPacketSize);
    if (session->sessionTable == nullptr)
        OnlineSessionTable_Create();
    NetSocket result = 0;
    const NetSocket socket = session->sessionTable != nullptr ? OpenHostSocket() : kNetNoSocket;
    NetSessionTable* table =
        socket == kNetNoSocket
            ? nullptr
            : NetSessionCreateHost(session->sessionTable, kNetOnlineSessionPort, session->maximumPlayers,
                                   kNetOnlineSessionFlags, bGetPlatformStartupRecord().applicationId[0],
                                   block->sessionKey, block->hostSessionName, OnlineHostReceive, 0, socket);
    if (table == nullptr) {
        if (socket != kNetNoSocket)
            NetSocketClose(socket);
        OnlineSessionTable_Destroy();
    } else {
        NetContext* context = table->context;
        session->transportContext = context;
        context->flags |= kOnlineHostContextFlags;
        context->tries = kOnlineHostTries;
        NetSetUserHooks(context, OnlineP2P_SendHook, OnlineP2P_ReceiveHook);
        result = context->socket;
    }
    NetSetDefaultPacketSize(previousSize);
    return result;
}

bool OnlineClient_Start()
{
    OnlineSession* session = OnlineGetSession();
    const OnlineStateBlock* block = OnlineGetStateBlock();
    if (session == nullptr || block == nullptr)
        return false;
    session->maximumPlayers = block->maximumPlayerCount;
    if (session->sessionTable == nullptr)
        OnlineSessionTable_Create();
    NetSessionTable* table = session->sessionTable;
    if (table == nullptr)
        return false;
    NetSessionInitClient(table, kNetOnlineSessionPort, session->hostAddressText, kOnlineClientSessionName, 1,
                         session->maximumPlayers);
    table->flags |= kNetTableHooksOnly;
    table->usedSlots = 0;
    table->currentPeerCount = 1;
    table->ownSlots = 0;
    const int32_t previousSize = NetGetDefaultPacketSize();
    NetSetDefaultPacketSize(kOnlineSessionPacketSize);
    NetContext* context = NetCreateContext(0, nullptr, OnlineClientReceive, nullptr, nullptr, 0,
                                           kOnlineClientContextFlags, table->slotCount);
    NetSetDefaultPacketSize(previousSize);
    if (context == nullptr) {
        OnlineSessionTable_Destroy();
        return false;
    }
    NetSetUserHooks(context, OnlineP2P_SendHook, OnlineP2P_ReceiveHook);
    table->flags |= kNetTableCreated;
    if (!NetSessionAttachClient(table, context) || context->peers == nullptr || context->maxPeers == 0) {
        table->context = nullptr;
        NetDestroyContext(context);
        OnlineSessionTable_Destroy();
        return false;
    }
    context->state = kNetStateConnecting;
    context->maxPeersTold = 1;
    session->transportContext = context;
    context->tries = kOnlineClientTries;
    OnlineP2P_SetPeerId(kNetIndexHost, session->hostPlatformId);
    // Peer 0 becomes connected and known, and the join request goes to the host's id.
    NetJoinHost(context, kNetNoSocket, OnlineP2P_AddressOf(session->hostPlatformId));
    return true;
}

int OnlineUserRecord_Allocate()
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr || session->sessionTable == nullptr)
        return -1;
    const int count = session->sessionTable->slotCount < kOnlineUserRecords ? session->sessionTable->slotCount
                                                                            : kOnlineUserRecords;
    for (int i = 0; i < count; ++i) {
        OnlineUserRecord& record = session->tableA[i];
        if (record.active != 0) {
            record.expected = 0;
            continue;
        }
        if (record.expected == 0) {
            record = OnlineUserRecord{};
            record.expected = 1;
            return i;
        }
    }
    return -1;
}

void OnlineHostReceive(NetContext* context, int type, uint8_t* packet, uintptr_t)
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr || packet == nullptr)
        return;
    switch (type) {
    case kNetQuery:
        PassOn(true, context, type, packet);
        return;
    case kNetPeerJoined:
        MarkLobby(true, true);
        if (OnlineLobbyObject* lobby = OnlineGetLobby())
            OnlineLobby_RefreshCounts(lobby);
        RefreshPeerCount(session, context);
        return;
    case kNetPeerDropped:
        session->playerListBuilt = 0;
        RefreshPeerCount(session, context);
        MarkLobby(true, true);
        RefreshPeerCount(session, context);
        OnlineP2P_ClosePeer(context, packet[kNetIndexField]);
        return;
    case kNetSlotAssigned: {
        if (NetPacketLength(packet) < kNetSlotMessageLength)
            return;
        NetSessionSlot* slot = NetSessionGetSlot(session->sessionTable, int(bkReadU32(packet, kNetSlotNumber)));
        if (slot == nullptr)
            return;
        int32_t index = slot->value;
        if (index < 0)
            index = OnlineUserRecord_Allocate();
        if (index >= 0 && index < kOnlineUserRecords) {
            slot->value = index;
            OnlineUserRecord& record = session->tableA[index];
            record.ownIndex = uint32_t(index);
            record.transportIndex = packet[kNetSlotOwner];
            record.recordFlags |= kRecordSlotAssigned;
            ClearStatus(record);
        }
        RefreshPeerCount(session, context);
        MarkLobby(false, true);
        OnlineMarkSettingsChanged();
        return;
    }
    case kNetSlotFreed:
    case kNetSlotFreedMarked: {
        int32_t index = -1;
        OnlineUserRecord* record = SlotRecord(session, packet, &index);
        if (record == nullptr)
            return;
        record->recordFlags |= kRecordSlotFreed;
        record->slotState = uint32_t(kOnlineSlotStateLeaving);
        MarkLobby(false, true);
        OnlineLocalUser_RequestRefresh();
        OnlineP2P_ClosePeer(context, record->transportIndex);
        PassOn(true, context, type, packet);
        return;
    }
    case kNetSessionMessage:
        OnlineHostHandleSessionMessage(context, packet);
        return;
    default:
        return;
    }
}

void OnlineClientReceive(NetContext* context, int type, uint8_t* packet, uintptr_t)
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr || packet == nullptr)
        return;
    const bool rejected = context->state == kNetStateRejected;
    const auto leave = [&] {
        if ((context->flags & kNetSuspended) != 0)
            return;
        if ((session->flags & kOnlineGameEnding) == 0)
            session->flags |= kOnlineSessionLost;
        OnlineStopGameClient();
        PassOn(false, context, type, packet);
    };
    switch (type) {
    case kNetQuery:
    case kNetAccept:
        // The transport's connecting poll has taken the accept itself.
        PassOn(false, context, type, packet);
        return;
    case kNetRejectedFull:
        session->flags |= kOnlineJoinFailed | (rejected ? kOnlineJoinFailedFull : 0);
        return;
    case kNetConnected:
        if (session->localUserPointer != nullptr) {
            session->localUserPointer->asked = 0;
            session->localUserPointer->slotRecordIndex = kNoSlotRecord;
        }
        OnlineRequestLocalSlot();
        session->playerListBuilt = 0;
        session->flags |= kOnlineJoinAccepted;
        return;
    case kNetLeave:
        leave();
        return;
    case kNetPeerDropped: {
        const int index = packet[kNetIndexField];
        NetDropPeer(context, index, kNetReasonStopped);
        OnlineP2P_ClosePeer(context, index);
        return;
    }
    case kNetSlotAssigned: {
        int32_t index = -1;
        OnlineUserRecord* record = SlotRecord(session, packet, &index);
        if (record == nullptr)
            return;
        ClearStatus(*record);
        record->ownIndex = bkReadU32(packet, kNetSlotNumber);
        record->transportIndex = packet[kNetSlotOwner];
        record->recordFlags |= kRecordSlotAssigned;
        if (packet[kNetSlotOwner] == NetOwnIndex(context)) {
            if (session->localUserPointer != nullptr)
                session->localUserPointer->slotRecordIndex = uint8_t(index);
            OnlineSendPlayerDescription(index);
            OnlineRequestLocalSlot();
        }
        MarkLobby(true, false);
        return;
    }
    case kNetSlotRejectedNoneFree:
        session->flags |= kOnlineJoinFailedFull | kOnlineJoinFailed | kOnlineSessionLost;
        return;
    case kNetSlotFreed:
    case kNetSlotFreedMarked: {
        int32_t index = -1;
        OnlineUserRecord* record = SlotRecord(session, packet, &index);
        if (record == nullptr)
            return;
        if (type == kNetSlotFreedMarked && record->transportIndex == NetOwnIndex(context)) {
            if ((session->flags & kOnlineGameEnding) == 0)
                session->flags |= kOnlineSessionLost;
            session->flags |= kOnlineEndMessageB;
            OnlineStopGameClient();
        }
        record->slotState = uint32_t(kOnlineSlotStateLeaving);
        MarkLobby(false, true);
        OnlinePlayerStatus_Update();
        session->tableUpdateReceived = 1;
        PassOn(false, context, type, packet);
        return;
    }
    case kNetSessionMessage:
        OnlineHandleSessionMessage(context, packet);
        return;
    case kNetRejectedClosed:
        session->flags |= kOnlineJoinFailed | (rejected ? kOnlineJoinFailedB : 0);
        return;
    case kNetSlotRejectedRestricted:
        OnlineLobby_RejectedNotice();
        leave();
        return;
    default:
        return;
    }
}
