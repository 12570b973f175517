#include "engine/online/session/online_session_messages.h"

#include <cstring>

#include "engine/online/lobby/online_lobby.h"
#include "engine/online/menu/online_menu.h"
#include "engine/online/p2p/online_p2p.h"
#include "engine/online/session/online_session_machine.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr uint32_t kRecordSlotAssigned = 0x1;
constexpr uint32_t kRecordDescribed = 0x2;
constexpr uint32_t kSlotJoining = 1;
constexpr uint32_t kSlotJoined = 2;
constexpr uint32_t kSlotInSession = 4;
constexpr uint32_t kSlotLeaving = 5;
constexpr uint32_t kSlotReturning = 6;
constexpr uint16_t kStatusChanged = kOnlineStatusChanged;
constexpr uint16_t kStatusCompared = 0x9b;
constexpr uint16_t kStatusReady = kOnlineStatusReady;
constexpr uint16_t kStatusFlag1 = 0x02;
constexpr uint16_t kStatusFlag3 = 0x08;
constexpr uint16_t kStatusFlag4 = 0x10;
constexpr int kMaskFlag3 = 2;
constexpr int kMaskFlag4 = 3;
constexpr int kMaskLastZero = 4;
constexpr int kStateGameStarted = 176;
constexpr int kStateHostClosing = 175;
constexpr int kModeSession = 7;
constexpr int kSettingsChanged = 0;
constexpr uint8_t kNoIndex = 254;

OnlineTableSyncBuffer* g_buffer = nullptr;

int MaximumRecords(const OnlineSession* session)
{
    const int most = session->maximumPlayers;
    return most < 0 ? 0 : (most > kOnlineUserRecords ? kOnlineUserRecords : most);
}

int PacketLength(const uint8_t* packet)
{
    return bkReadU16(packet, kNetHeaderLength);
}

void RebuildPlayerList(OnlineSession* session)
{
    session->playerListBuilt = 0;
}

void CopyName(char* to, const uint8_t* from)
{
    std::memcpy(to, from, kOnlineNameLength);
    to[kOnlineNameLength - 1] = '\0';
}

void TakeStatusEntry(OnlineUserRecord& record, const uint8_t* entry)
{
    const uint16_t word = bkReadU16(entry, 0);
    record.statusWord = word;
    record.ready = (word & kStatusReady) != 0;
    record.statusFlag1 = (word & kStatusFlag1) != 0;
    record.statusFlag3 = (word & kStatusFlag3) != 0;
    record.statusFlag4 = (word & kStatusFlag4) != 0;
    record.statusValue = bkReadU16(entry, 2);
}

// The description fields a player entry and kind 0 both carry.
void TakeDescription(OnlineUserRecord& record, const OnlineUserRecord& from)
{
    std::memcpy(record.name, from.name, kOnlineNameLength);
    record.name[kOnlineNameLength - 1] = '\0';
    record.privateSlot = from.privateSlot;
    record.attributeA = from.attributeA;
    record.attributeC = from.attributeC;
    record.recordFlags |= kRecordDescribed;
}

bool Connected(const NetContext* context, int index)
{
    return context->peers != nullptr && index < context->maxPeers &&
           (context->peers[index].flags & kNetPeerConnected) != 0;
}

uint32_t NameHash(const OnlineUserRecord& record)
{
    return HashName(record.name, 0, kOnlineNameLength);
}

} // namespace

void OnlineWriteTableEntry(const OnlineUserRecord& record, int recordIndex, uint8_t* entry)
{
    std::memset(entry, 0, kOnlineTableEntrySize);
    std::memcpy(entry + kOnlineEntryName, record.name, kOnlineNameLength);
    entry[kOnlineNameLength - 1] = 0;
    entry[kOnlineEntryRecord] = uint8_t(recordIndex);
    entry[kOnlineEntryPrivate] = uint8_t(record.privateSlot);
    entry[kOnlineEntrySlotState] = uint8_t(record.slotState);
    entry[kOnlineEntryAttributeA] = uint8_t(record.attributeA);
    bkWriteU32(entry, kOnlineEntryAttributeC, record.attributeC);
}

void OnlineReadTableEntry(const uint8_t* entry, OnlineUserRecord* record)
{
    CopyName(record->name, entry + kOnlineEntryName);
    record->privateSlot = entry[kOnlineEntryPrivate];
    record->slotState = entry[kOnlineEntrySlotState];
    record->attributeA = entry[kOnlineEntryAttributeA];
    record->attributeC = bkReadU32(entry, kOnlineEntryAttributeC);
    record->recordFlags |= kRecordDescribed;
}

void OnlineSendPlayerDescription(int recordIndex)
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr || session->transportContext == nullptr)
        return;
    const OnlineLocalUser* user = session->localUserPointer;
    if (user == nullptr || user->slotRecordIndex != recordIndex)
        return;
    OnlineUserRecord description{};
    std::memcpy(description.name, user->name, kOnlineNameLength);
    description.name[kOnlineNameLength - 1] = '\0';
    description.ownIndex = uint32_t(recordIndex);
    description.privateSlot = user->privateFlag;
    uint8_t packet[kOnlinePlayerMessageLength] = {};
    bkWriteU32(packet, kOnlineMessageKind, kOnlineMessagePlayer);
    OnlineWriteUserRecord(description, packet + kOnlineMessageBody);
    NetSendToIndex(session->transportContext, kNetIndexHost, packet, kNetSessionMessage, kOnlineMessageFlags,
                   kOnlinePlayerMessageLength);
    RebuildPlayerList(session);
}

void OnlineSendGameStart()
{
    OnlineSession* session = OnlineGetSession();
    const OnlineStateBlock* block = OnlineGetStateBlock();
    if (session == nullptr || session->transportContext == nullptr)
        return;
    NetContext* context = session->transportContext;
    for (int index = 1; index < session->maximumPlayers && index < kNetMaximumPeers; ++index) {
        if (!Connected(context, index))
            continue;
        uint8_t packet[kOnlineGameStartLength] = {};
        bkWriteU32(packet, kOnlineMessageKind, kOnlineMessageGameStart);
        packet[kOnlineMessageBody] = block != nullptr && block->schemaCheck != 0 ? 1 : 0;
        NetSendToIndex(context, index, packet, kNetSessionMessage, kOnlineMessageFlags, kOnlineGameStartLength);
    }
}

void OnlineSendSessionDescription()
{
    OnlineSession* session = OnlineGetSession();
    const OnlineStateBlock* block = OnlineGetStateBlock();
    OnlineLobbyObject* lobby = OnlineGetLobby();
    if (session == nullptr || block == nullptr || lobby == nullptr)
        return;
    OnlineLobby_RefreshCounts(lobby);
    if (NetContext* context = session->transportContext) {
        uint8_t packet[kOnlineDescriptionLength] = {};
        bkWriteU32(packet, kOnlineMessageKind, kOnlineMessageDescription);
        bkWriteU32(packet, kOnlineDescriptionPublicFree, uint32_t(lobby->publicFree));
        bkWriteU32(packet, kOnlineDescriptionPublicUsed, uint32_t(lobby->publicUsed));
        bkWriteU32(packet, kOnlineDescriptionPrivateFree, uint32_t(lobby->privateFree));
        bkWriteU32(packet, kOnlineDescriptionPrivateUsed, uint32_t(lobby->privateUsed));
        bkWriteU32(packet, kOnlineDescriptionBroadcastA, uint32_t(block->broadcastFlagA));
        bkWriteU32(packet, kOnlineDescriptionParameter, uint32_t(block->gameParameter));
        for (int i = 0; i < kOnlineSessionSettingCount; ++i)
            bkWriteU32(packet, kOnlineDescriptionSettings + 4 * size_t(i), uint32_t(block->OnlineSessionSettings[i]));
        for (int index = 1; index < session->maximumPlayers && index < kNetMaximumPeers; ++index) {
            if (Connected(context, index))
                NetSendToIndex(context, index, packet, kNetSessionMessage, kOnlineMessageFlags,
                               kOnlineDescriptionLength);
        }
    }
    RebuildPlayerList(session);
    lobby->dataChanged = 0;
    OnlineSetSessionSetting(kSettingsChanged, 0);
}

bool OnlineSendClosing()
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr || session->sessionTable == nullptr || session->sessionTable->flags == 0 ||
        session->transportContext == nullptr || NetOwnIndex(session->transportContext) != kNetIndexHost ||
        session->closingSent != 0)
        return false;
    uint8_t packet[kOnlineClosingLength] = {};
    bkWriteU32(packet, kOnlineMessageKind, kOnlineMessageClosing);
    NetSendToAll(session->transportContext, packet, kNetSessionMessage, kOnlineClosingFlags, kOnlineClosingLength);
    session->closingSent = 1;
    return true;
}

void OnlinePlayerStatus_Update()
{
    OnlineSession* session = OnlineGetSession();
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (session == nullptr || block == nullptr)
        return;
    for (uint32_t& mask : block->playerMasks)
        mask = 0;
    if (session->sessionTable == nullptr || session->transportContext == nullptr)
        return;
    const int own = NetOwnIndex(session->transportContext);
    uint32_t present = 0, flag3 = 0, flag4 = 0, ready = 0;
    bool allReady = true;
    bool changed = false;
    for (int i = 0; i < kOnlineUserRecords; ++i) {
        OnlineUserRecord& record = session->tableA[i];
        if (record.slotState != kSlotInSession) {
            record.active = 0;
            if (record.expected != 0)
                allReady = false;
            continue;
        }
        if (record.active == 0) {
            record.active = 1;
            record.expected = 0;
        }
        record.joinedPulse = 0;
        record.frameCleared = 0;
        present |= 1u << i;
        const bool mine = record.transportIndex == own;
        record.statusFlag1 = 0;
        if (mine)
            record.statusFlag3 = 0;
        if (record.statusFlag3 != 0 && record.transportIndex < 32)
            flag3 |= 1u << record.transportIndex;
        if (record.statusFlag4 != 0)
            flag4 |= 1u << i;
        if (record.ready != 0)
            ready |= 1u << i;
        else
            allReady = false;
        if (!mine)
            continue;
        const uint16_t word = uint16_t((record.ready != 0 ? kStatusReady : 0) |
                                       (record.statusFlag1 != 0 ? kStatusFlag1 : 0) |
                                       (record.statusFlag3 != 0 ? kStatusFlag3 : 0) |
                                       (record.statusFlag4 != 0 ? kStatusFlag4 : 0));
        if ((word & kStatusCompared) != (record.statusWord & kStatusCompared)) {
            record.statusWord = uint16_t(word | kStatusChanged);
            changed = true;
        } else if (record.statusValue != record.lastStatusSent) {
            record.statusWord |= kStatusChanged;
            record.lastStatusSent = record.statusValue;
            changed = true;
        }
    }
    if (present != block->playerMasks[kOnlineMaskPresent]) {
        block->playerMasks[kOnlineMaskPresent] = present;
        block->playerMasks[kOnlineMaskPresentChanged] = 1;
        changed = true;
    }
    if (own != kNetIndexHost) {
        if (changed)
            OnlineSendPlayerStatus(own);
    } else {
        OnlineSendPlayerStatus(own);
    }
    session->tableAValid = 1;
    block->allReady = allReady ? 1 : 0;
    block->playerMasks[0] = 0;
    block->playerMasks[1] = 0;
    block->playerMasks[kOnlineMaskReady] = ready;
    block->playerMasks[kMaskFlag3] = flag3;
    block->playerMasks[kMaskFlag4] = flag4;
    block->playerMasks[kMaskLastZero] = 0;
}

void OnlineSendPlayerStatus(int ownIndex)
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr || session->transportContext == nullptr)
        return;
    const int records = MaximumRecords(session);
    uint8_t packet[kOnlineStatusHeadLength + kOnlineStatusEntrySize * kOnlineUserRecords] = {};
    bool any = false;
    for (int i = 0; i < records; ++i) {
        OnlineUserRecord& record = session->tableA[i];
        uint8_t* entry = packet + kOnlineStatusHeadLength + kOnlineStatusEntrySize * i;
        bkWriteU16(entry, 0, record.statusWord);
        bkWriteU16(entry, 2, record.statusValue);
        if ((record.statusWord & kStatusChanged) == 0)
            continue;
        any = true;
        if (ownIndex == kNetIndexHost || record.transportIndex == ownIndex)
            record.statusWord &= uint16_t(~kStatusChanged);
    }
    if (!any)
        return;
    bkWriteU32(packet, kOnlineMessageKind, kOnlineMessageStatus);
    const int length = kOnlineStatusHeadLength + kOnlineStatusEntrySize * records;
    if (ownIndex == kNetIndexHost)
        NetSendToAll(session->transportContext, packet, kNetSessionMessage, kOnlineMessageFlags, length);
    else
        NetSendToIndex(session->transportContext, kNetIndexHost, packet, kNetSessionMessage, kOnlineMessageFlags,
                       length);
}

void OnlineHostHandleSessionMessage(NetContext* context, uint8_t* packet)
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr || context == nullptr || packet == nullptr)
        return;
    const int length = PacketLength(packet);
    if (length < kOnlineStatusHeadLength)
        return;
    const int sender = packet[kNetHeaderSender];
    const int records = MaximumRecords(session);
    switch (bkReadU32(packet, kOnlineMessageKind)) {
    case kOnlineMessagePlayer: {
        if (length < kOnlinePlayerMessageLength)
            return;
        OnlineUserRecord body{};
        OnlineReadUserRecord(packet + kOnlineMessageBody, &body);
        // Only the sender's own record, as the session table handed it out.
        const uint32_t r = body.ownIndex;
        if (r >= uint32_t(records))
            return;
        OnlineUserRecord& record = session->tableA[r];
        if ((record.recordFlags & kRecordSlotAssigned) == 0 || record.transportIndex != sender)
            return;
        record.slotState = kSlotJoining;
        TakeDescription(record, body);
        OnlineTableSync_Snapshot(kNetIndexHost);
        OnlineTableSync_MarkStale(sender);
        RebuildPlayerList(session);
        return;
    }
    case kOnlineMessageStatus: {
        if (length < kOnlineStatusHeadLength + kOnlineStatusEntrySize * records)
            return;
        for (int i = 0; i < records; ++i) {
            OnlineUserRecord& record = session->tableA[i];
            if (record.transportIndex != sender)
                continue;
            TakeStatusEntry(record, packet + kOnlineStatusHeadLength + kOnlineStatusEntrySize * i);
            record.statusWord |= kStatusChanged;
        }
        return;
    }
    case kOnlineMessageTableAnswer: {
        // Column 0 is the host's own view: no answer may overwrite it.
        if (g_buffer == nullptr || sender == kNetIndexHost || sender >= kOnlineUserRecords ||
            length < kOnlineAnswerHeadLength)
            return;
        const uint64_t mask = uint64_t(bkReadU32(packet, kOnlineAnswerMaskLow)) |
                              uint64_t(bkReadU32(packet, kOnlineAnswerMaskHigh)) << 32;
        int bits = 0;
        for (int i = 0; i < records; ++i)
            bits += int((mask >> i) & 1);
        if (length < kOnlineAnswerHeadLength + kOnlineAnswerEntrySize * bits)
            return;
        OnlineTableSyncColumn& column = g_buffer->columns[sender];
        int next = 0;
        for (int i = 0; i < records; ++i) {
            if (((mask >> i) & 1) != 0)
                column.hashes[i] = bkReadU32(packet, kOnlineAnswerHashes + kOnlineAnswerEntrySize * size_t(next++));
            else
                column.hashes[i] = 0;
        }
        column.inFlight = 0;
        return;
    }
    default:
        return;
    }
}

void OnlinePlayerTables_Snapshot()
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr)
        return;
    for (int i = 0; i < kOnlineUserRecords; ++i) {
        session->tableB[i] = session->tableA[i];
        session->tableB[i].takenClear = 0;
    }
    session->tableBValid = 1;
}

void OnlineHandleSessionMessage(NetContext* context, uint8_t* packet)
{
    OnlineSession* session = OnlineGetSession();
    OnlineStateBlock* block = OnlineGetStateBlock();
    if (session == nullptr || context == nullptr || packet == nullptr)
        return;
    const int length = PacketLength(packet);
    if (length < kOnlineStatusHeadLength)
        return;
    const int records = MaximumRecords(session);
    switch (bkReadU32(packet, kOnlineMessageKind)) {
    case kOnlineMessagePlayer: {
        if (length < kOnlinePlayerMessageLength)
            return;
        OnlineUserRecord body{};
        OnlineReadUserRecord(packet + kOnlineMessageBody, &body);
        if (body.ownIndex >= uint32_t(kOnlineUserRecords))
            return;
        OnlineUserRecord& record = session->tableA[body.ownIndex];
        TakeDescription(record, body);
        record.slotState = body.slotState;
        RebuildPlayerList(session);
        return;
    }
    case kOnlineMessageGameStart:
        if (length < kOnlineGameStartLength)
            return;
        if (block != nullptr)
            block->schemaCheck = packet[kOnlineMessageBody] != 0 ? 1 : 0;
        OnlinePlayerTables_Snapshot();
        OnlineStartGameClient();
        OnlineMenu_ResetButtons();
        OnlineMenu_PostEvent(kStateGameStarted, kModeSession, 0);
        session->flags |= kOnlineSessionRuns;
        return;
    case kOnlineMessageDescription:
        if (length < kOnlineDescriptionLength)
            return;
        session->publicSlots = int32_t(bkReadU32(packet, kOnlineDescriptionPublicFree) +
                                       bkReadU32(packet, kOnlineDescriptionPublicUsed));
        session->privateSlots = int32_t(bkReadU32(packet, kOnlineDescriptionPrivateFree) +
                                        bkReadU32(packet, kOnlineDescriptionPrivateUsed));
        if (block != nullptr) {
            block->broadcastFlagA = bkReadS32(packet, kOnlineDescriptionBroadcastA);
            block->gameParameter = bkReadS32(packet, kOnlineDescriptionParameter);
            for (int i = 0; i < kOnlineSessionSettingCount; ++i)
                block->OnlineSessionSettings[i] = bkReadS32(packet, kOnlineDescriptionSettings + 4 * size_t(i));
        }
        session->flags &= ~kOnlineDescriptionPending;
        if (OnlineLobbyObject* lobby = OnlineGetLobby())
            OnlineLobby_RefreshCounts(lobby);
        return;
    case kOnlineMessageSessionEnd:
        if (length < kOnlineSessionEndLength)
            return;
        OnlineStopGameClient();
        session->flags |= kOnlineHostEnded;
        if (bkReadU32(packet, kOnlineMessageBody) != 0)
            session->flags |= kOnlineClosingAnnounced;
        return;
    case kOnlineMessageStatus: {
        if (length < kOnlineStatusHeadLength + kOnlineStatusEntrySize * records)
            return;
        const int own = NetOwnIndex(context);
        for (int i = 0; i < records; ++i) {
            OnlineUserRecord& record = session->tableA[i];
            if (record.transportIndex != own)
                TakeStatusEntry(record, packet + kOnlineStatusHeadLength + kOnlineStatusEntrySize * i);
        }
        for (OnlineUserRecord& record : session->tableA)
            record.statusWord &= kStatusCompared;
        return;
    }
    case kOnlineMessageClosing:
        session->flags |= kOnlineClosingAnnounced;
        OnlineMenu_PostEvent(kStateHostClosing, kModeSession, 0);
        return;
    case kOnlineMessageTable: {
        if (length < kOnlineTableHeadLength)
            return;
        const uint32_t count = bkReadU32(packet, kOnlineTableCount);
        if (count > uint32_t(kOnlineTableMostEntries) ||
            length < kOnlineTableHeadLength + kOnlineTableEntrySize * int(count))
            return;
        for (uint32_t n = 0; n < count; ++n) {
            const uint8_t* entry = packet + kOnlineTableEntries + kOnlineTableEntrySize * n;
            const int r = entry[kOnlineEntryRecord];
            if (r >= kOnlineUserRecords)
                continue;
            OnlineReadTableEntry(entry, &session->tableA[r]);
        }
        RebuildPlayerList(session);
        session->tableUpdateReceived = 1;
        return;
    }
    default:
        return;
    }
}

void OnlineTableSync_SetBuffer(OnlineTableSyncBuffer* buffer, int budget)
{
    g_buffer = buffer;
    if (buffer == nullptr)
        return;
    std::memset(buffer, 0, sizeof *buffer);
    buffer->budget = uint32_t(budget);
}

OnlineTableSyncBuffer* OnlineTableSync_Buffer()
{
    return g_buffer;
}

void OnlineTableSync_MarkStale(int transportIndex)
{
    if (g_buffer != nullptr && transportIndex >= 0 && transportIndex < kOnlineUserRecords)
        g_buffer->columns[transportIndex].stale = 1;
}

void OnlineTableSync_Snapshot(int column)
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr || session->sessionTable == nullptr || session->transportContext == nullptr ||
        g_buffer == nullptr || column < 0 || column >= kOnlineUserRecords)
        return;
    OnlineTableSyncColumn& target = g_buffer->columns[column];
    target.inFlight = 0;
    const int records = MaximumRecords(session);
    for (int i = 0; i < records; ++i) {
        OnlineUserRecord& record = session->tableA[i];
        if (record.slotState == kSlotInSession) {
            target.hashes[i] = NameHash(record);
            record.active = 1;
        } else {
            target.hashes[i] = 0;
        }
    }
}

void OnlineTableSync_SendAnswer()
{
    OnlineSession* session = OnlineGetSession();
    if (session == nullptr || session->transportContext == nullptr || g_buffer == nullptr)
        return;
    const int own = NetOwnIndex(session->transportContext);
    if (own < 0 || own >= kOnlineUserRecords)
        return;
    const OnlineTableSyncColumn& column = g_buffer->columns[own];
    uint8_t packet[kOnlineAnswerHeadLength + kOnlineAnswerEntrySize * kOnlineUserRecords] = {};
    uint64_t mask = 0;
    int count = 0;
    const int records = MaximumRecords(session);
    for (int i = 0; i < records; ++i) {
        if (column.hashes[i] == 0)
            continue;
        bkWriteU32(packet, kOnlineAnswerHashes + kOnlineAnswerEntrySize * size_t(count++), column.hashes[i]);
        mask |= uint64_t(1) << i;
    }
    if (mask == 0)
        return;
    bkWriteU32(packet, kOnlineMessageKind, kOnlineMessageTableAnswer);
    bkWriteU32(packet, kOnlineAnswerMaskLow, uint32_t(mask));
    bkWriteU32(packet, kOnlineAnswerMaskHigh, uint32_t(mask >> 32));
    NetSendToIndex(session->transportContext, kNetIndexHost, packet, kNetSessionMessage, 0,
                   kOnlineAnswerHeadLength + kOnlineAnswerEntrySize * count);
}

void OnlineTableSync_Send()
{
    OnlineSession* session = OnlineGetSession();
    if (g_buffer == nullptr || session == nullptr || session->transportContext == nullptr)
        return;
    NetContext* context = session->transportContext;
    const int records = MaximumRecords(session);
    if (records == 0)
        return;
    const int own = NetOwnIndex(context);
    // The budget never lets a message grow past the room of the buffer.
    const uint32_t budget = g_buffer->budget < uint32_t(kOnlineTableMessageSize) ? g_buffer->budget
                                                                                  : uint32_t(kOnlineTableMessageSize);
    for (int pass = 0; pass < records; ++pass) {
        const int b = g_buffer->peerCursor;
        bool ended = false;
        if (b < kOnlineUserRecords && b != own && Connected(context, b)) {
            OnlineTableSyncColumn& column = g_buffer->columns[b];
            if (column.inFlight != 0) {
                if (NetMsSince(column.stamp) >= kOnlineTableInFlightMs)
                    column.inFlight = 0;
            } else {
                uint8_t* message = g_buffer->message;
                std::memset(message, 0, kOnlineTableHeadLength);
                bkWriteU32(message, kOnlineMessageKind, kOnlineMessageTable);
                uint32_t bytes = kOnlineTableHeadLength;
                g_buffer->entriesBuilt = 0;
                g_buffer->nextEntry = kOnlineTableEntries;
                bool full = false;
                while (g_buffer->recordCursor < uint32_t(records)) {
                    const int r = int(g_buffer->recordCursor);
                    g_buffer->recordCursor = (g_buffer->recordCursor + 1) % uint32_t(records);
                    OnlineUserRecord& record = session->tableA[r];
                    if (record.slotState == kSlotInSession)
                        record.active = 1;
                    if (g_buffer->columns[0].hashes[r] != column.hashes[r]) {
                        record.ownIndex = uint32_t(r);
                        record.active = 1;
                        OnlineWriteTableEntry(record, r, message + g_buffer->nextEntry);
                        g_buffer->nextEntry += kOnlineTableEntrySize;
                        ++g_buffer->entriesBuilt;
                        column.inFlight = 1;
                        column.stamp = NetNow();
                        bytes += kOnlineTableEntrySize;
                        if (bytes >= budget) {
                            full = true;
                            break;
                        }
                    }
                    if (g_buffer->recordCursor == 0)
                        break;
                }
                if (g_buffer->entriesBuilt != 0) {
                    bkWriteU32(message, kOnlineTableCount, g_buffer->entriesBuilt);
                    if (NetSendToIndex(context, b, message, kNetSessionMessage, 0, int(bytes)) == int(bytes)) {
                        RebuildPlayerList(session);
                        column.stale = 0;
                    } else {
                        column.inFlight = 0;
                    }
                    ended = true;
                }
                ended = ended || full;
            }
        }
        if (ended)
            return;
        g_buffer->peerCursor = uint8_t((g_buffer->peerCursor + 1) % records);
        g_buffer->recordCursor = 0;
    }
}

void OnlineHostPlayerTableStep()
{
    OnlineSession* session = OnlineGetSession();
    OnlineLobbyObject* lobby = OnlineGetLobby();
    if (session == nullptr || lobby == nullptr)
        return;
    lobby->dataChanged = 0;
    bool changed = false;
    const int records = MaximumRecords(session);
    for (int i = 0; i < records; ++i) {
        OnlineUserRecord& record = session->tableA[i];
        switch (record.slotState) {
        case kSlotJoining:
            record.slotState = kSlotJoined;
            break;
        case kSlotJoined:
            record.slotState = kSlotInSession;
            record.joinedPulse = 1;
            record.active = 1;
            OnlineTableSync_MarkStale(record.transportIndex);
            changed = true;
            break;
        case kSlotInSession:
            record.active = 1;
            break;
        case kSlotLeaving:
            record.slotState = 0;
            OnlineTableSync_MarkStale(record.transportIndex);
            changed = true;
            record.active = 0;
            record.transportIndex = kNoIndex;
            record.expected = 0;
            record.joinedPulse = 0;
            break;
        case kSlotReturning:
            record.slotState = kSlotInSession;
            break;
        default:
            break;
        }
    }
    if (changed)
        lobby->dataChanged = 1;
    const bool settingsChanged = OnlineGetSessionSetting(kSettingsChanged) != 0;
    if (settingsChanged && lobby->client == 0)
        OnlineLobby_PublishData(lobby, 0);
    if (changed || settingsChanged) {
        OnlineLobby_RefreshCounts(lobby);
        OnlineSendSessionDescription();
        OnlineTableSync_Snapshot(kNetIndexHost);
    }
    OnlineTableSync_Send();
}

void OnlinePeerGone(NetContext* context, int transportIndex)
{
    if (OnlineP2P_GetPeerId(transportIndex) == 0)
        return;
    OnlineP2P_ClosePeer(context, transportIndex);
}
