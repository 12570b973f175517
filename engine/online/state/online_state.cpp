#include "engine/online/state/online_state.h"

#include <cstring>

#include "engine/online/replication/net_replicator.h"
#include "engine/online/slots/net_session_table.h"
#include "engine/online/transport/net_transport.h"
#include "platform/kernel/base/byte_order.h"

uint32_t OnlineFeatureDisable = 0;

namespace {

constexpr size_t kOnlineMemoryAlignment = 16;
constexpr int kSettingsChanged = 0;

OnlineStateBlock* g_block = nullptr;
OnlineSession* g_session = nullptr;
OnlineMenuState* g_menuState = nullptr;
// The replicator is the layer's own; the lobby and the platform install theirs.
OnlineLayerSources g_sources = {nullptr, NetReplicatorContext, nullptr};
OnlineEventCallback g_eventCallback = nullptr;
void* g_eventUser = nullptr;
int g_inviteByEvent = 0;

// Copies up to `limit` characters of the 8-bit name widened into the buffer of `*length`
// units, always terminated; answers the copied length in `*length`.
void CopyWide(const char* name, int limit, uint16_t* buffer, int* length)
{
    if (buffer == nullptr || length == nullptr) {
        if (length != nullptr)
            *length = 0;
        return;
    }
    const int room = *length;
    int n = 0;
    if (name != nullptr)
        while (n < limit && n < room - 1 && name[n] != '\0') {
            buffer[n] = uint8_t(name[n]);
            ++n;
        }
    if (room > 0)
        buffer[n] = 0;
    *length = n;
}

void CopyWide16(const uint16_t* name, int limit, uint16_t* buffer, int* length)
{
    if (buffer == nullptr || length == nullptr) {
        if (length != nullptr)
            *length = 0;
        return;
    }
    const int room = *length;
    int n = 0;
    if (name != nullptr)
        while (n < limit && n < room - 1 && name[n] != 0) {
            buffer[n] = name[n];
            ++n;
        }
    if (room > 0)
        buffer[n] = 0;
    *length = n;
}

void ClearBuffer(uint16_t* buffer, const int* length)
{
    if (buffer != nullptr && length != nullptr && *length > 0)
        std::memset(buffer, 0, sizeof(uint16_t) * size_t(*length));
}

void SetReady(int recordIndex, uint32_t value)
{
    if (g_session == nullptr || g_session->sessionTable == nullptr || g_session->transportContext == nullptr ||
        recordIndex < 0 || recordIndex >= kOnlineUserRecords)
        return;
    OnlineUserRecord& record = g_session->tableA[recordIndex];
    if (record.active != 0 && record.transportIndex == NetOwnIndex(g_session->transportContext))
        record.ready = value;
}

} // namespace

void OnlineWriteUserRecord(const OnlineUserRecord& r, uint8_t* b)
{
    std::memset(b, 0, kOnlineUserRecordWireSize);
    b[kOnlineUserTransportIndex] = r.transportIndex;
    bkWriteU32(b, kOnlineUserReady, r.ready);
    bkWriteU32(b, kOnlineUserActive, r.active);
    bkWriteU32(b, kOnlineUserRecordFlags, r.recordFlags);
    bkWriteU32(b, kOnlineUserLatency, r.latency);
    for (int i = 0; i < kOnlineNameLength; ++i)
        bkWriteU16(b, kOnlineUserWideName + 2 * i, r.wideName[i]);
    std::memcpy(b + kOnlineUserName, r.name, kOnlineNameLength);
    bkWriteU32(b, kOnlineUserOwnIndex, r.ownIndex);
    bkWriteU32(b, kOnlineUserExpected, r.expected);
    bkWriteU32(b, kOnlineUserTakenClear, r.takenClear);
    bkWriteU32(b, kOnlineUserAttributeC, r.attributeC);
    bkWriteU32(b, kOnlineUserSlotState, r.slotState);
    bkWriteU32(b, kOnlineUserAttributeA, r.attributeA);
    bkWriteU32(b, kOnlineUserStatusFlag1, r.statusFlag1);
    bkWriteU32(b, kOnlineUserLocal, r.local);
    bkWriteU32(b, kOnlineUserStatusFlag3, r.statusFlag3);
    bkWriteU32(b, kOnlineUserStatusFlag4, r.statusFlag4);
    bkWriteU32(b, kOnlineUserPrivateSlot, r.privateSlot);
    bkWriteU16(b, kOnlineUserStatusValue, r.statusValue);
    bkWriteU32(b, kOnlineUserStatusWord2, r.statusWord2);
    bkWriteU16(b, kOnlineUserStatusWord, r.statusWord);
    bkWriteU16(b, kOnlineUserLastStatusSent, r.lastStatusSent);
}

void OnlineReadUserRecord(const uint8_t* b, OnlineUserRecord* r)
{
    r->transportIndex = b[kOnlineUserTransportIndex];
    r->ready = bkReadU32(b, kOnlineUserReady);
    r->active = bkReadU32(b, kOnlineUserActive);
    r->recordFlags = bkReadU32(b, kOnlineUserRecordFlags);
    r->latency = bkReadU32(b, kOnlineUserLatency);
    for (int i = 0; i < kOnlineNameLength; ++i)
        r->wideName[i] = bkReadU16(b, kOnlineUserWideName + 2 * i);
    std::memcpy(r->name, b + kOnlineUserName, kOnlineNameLength);
    r->ownIndex = bkReadU32(b, kOnlineUserOwnIndex);
    r->expected = bkReadU32(b, kOnlineUserExpected);
    r->takenClear = bkReadU32(b, kOnlineUserTakenClear);
    r->attributeC = bkReadU32(b, kOnlineUserAttributeC);
    r->slotState = bkReadU32(b, kOnlineUserSlotState);
    r->attributeA = bkReadU32(b, kOnlineUserAttributeA);
    r->statusFlag1 = bkReadU32(b, kOnlineUserStatusFlag1);
    r->local = bkReadU32(b, kOnlineUserLocal);
    r->statusFlag3 = bkReadU32(b, kOnlineUserStatusFlag3);
    r->statusFlag4 = bkReadU32(b, kOnlineUserStatusFlag4);
    r->privateSlot = bkReadU32(b, kOnlineUserPrivateSlot);
    r->statusValue = bkReadU16(b, kOnlineUserStatusValue);
    r->statusWord2 = bkReadU32(b, kOnlineUserStatusWord2);
    r->statusWord = bkReadU16(b, kOnlineUserStatusWord);
    r->lastStatusSent = bkReadU16(b, kOnlineUserLastStatusSent);
}

OnlineLayerSources OnlineSetLayerSources(const OnlineLayerSources& sources)
{
    const OnlineLayerSources previous = g_sources;
    g_sources = sources;
    return previous;
}

OnlineSession* OnlineGetSession()
{
    return g_session;
}

void OnlineSetSession(OnlineSession* session)
{
    g_session = session;
}

OnlineStateBlock* OnlineGetStateBlock()
{
    return g_block;
}

OnlineMenuState* OnlineGetMenuState()
{
    return g_menuState;
}

int OnlineStateBlock_Attach(OnlineStateBlock* block)
{
    if (block == nullptr)
        return 0;
    g_block = block;
    delete g_menuState;
    g_menuState = new OnlineMenuState{};
    return 1;
}

void OnlineStateBlock_Detach()
{
    delete g_menuState;
    g_menuState = nullptr;
    g_block = nullptr;
}

void OnlineSetSessionSetting(int index, int32_t value)
{
    if (g_block == nullptr || g_session == nullptr || index < 0 || index >= kOnlineSessionSettingCount)
        return;
    int32_t* settings = g_block->OnlineSessionSettings;
    if (settings[index] != value)
        settings[kSettingsChanged] = 1;
    settings[index] = value;
}

int32_t OnlineGetSessionSetting(int index)
{
    if (g_block == nullptr || index < 0 || index >= kOnlineSessionSettingCount)
        return 0;
    return g_block->OnlineSessionSettings[index];
}

void OnlineMarkSettingsChanged()
{
    OnlineSetSessionSetting(kSettingsChanged, 1);
}

bool AreLeaderboardsEnabled()
{
    return (OnlineFeatureDisable & kOnlineDisableLeaderboards) == 0;
}

bool AreAchievementsEnabled()
{
    return (OnlineFeatureDisable & kOnlineDisableAchievements) == 0;
}

bool IsOnlinePlayEnabled()
{
    return (OnlineFeatureDisable & kOnlineDisablePlay) == 0;
}

void OnlineGetUserName(int localUser, uint16_t* buffer, uint16_t* buffer2, int* length, int* length2)
{
    ClearBuffer(buffer, length);
    ClearBuffer(buffer2, length2);
    const char* name = nullptr;
    if (g_session != nullptr && localUser == 0 && g_sources.personaName != nullptr)
        name = g_sources.personaName();
    CopyWide(name, kOnlineNameLength, buffer, length);
    CopyWide(name, kOnlineNameLength, buffer2, length2);
}

void OnlineGetPlayerName(const OnlineUserRecord* record, uint16_t* buffer, uint16_t* buffer2, int* length,
                         int* length2)
{
    ClearBuffer(buffer, length);
    ClearBuffer(buffer2, length2);
    const uint16_t* name = record != nullptr ? record->wideName : nullptr;
    CopyWide16(name, kOnlineNameLength, buffer, length);
    CopyWide16(name, kOnlineNameLength, buffer2, length2);
}

bool OnlineIsHost()
{
    if (g_sources.lobbyClientFlag != nullptr) {
        const int client = g_sources.lobbyClientFlag();
        if (client >= 0)
            return client == 0;
    }
    NetContext* context = g_sources.replicatorContext != nullptr ? g_sources.replicatorContext() : nullptr;
    return context != nullptr && NetOwnIndex(context) == kNetIndexHost;
}

bool OnlineIsOnlineReady()
{
    return g_session != nullptr && g_sources.lobbyClientFlag != nullptr && g_sources.lobbyClientFlag() >= 0;
}

OnlineUserRecord* OnlineState_GetUserRecord(int index, int which)
{
    if (g_session == nullptr || index < 0 || index >= g_session->maximumPlayers || index >= kOnlineUserRecords)
        return nullptr;
    if (which == 0)
        return g_session->tableAValid != 0 ? &g_session->tableA[index] : nullptr;
    return g_session->tableBValid != 0 ? &g_session->tableB[index] : nullptr;
}

void OnlineSetPlayerReady(int recordIndex)
{
    SetReady(recordIndex, 1);
}

void OnlineClearPlayerReady(int recordIndex)
{
    SetReady(recordIndex, 0);
}

void OnlineClearAllReady()
{
    if (g_session == nullptr || g_session->sessionTable == nullptr)
        return;
    // The status words follow, marked to go out: each side clears every record at a game's
    // end, and an owner who readies again before its next status update must still see a
    // change from what it last sent, or its ready never reaches the host.
    for (OnlineUserRecord& record : g_session->tableA)
        if (record.active != 0) {
            record.ready = 0;
            if ((record.statusWord & kOnlineStatusReady) != 0)
                record.statusWord = uint16_t((record.statusWord & ~kOnlineStatusReady) | kOnlineStatusChanged);
        }
}

uint32_t OnlineState_GetMatchEntry(int index)
{
    if (g_block == nullptr || index < 0 || index >= g_block->matchCount || index >= kOnlineMatchEntryCount)
        return 0;
    const OnlineMatchEntry* entry = g_block->matchEntries[index];
    return entry != nullptr ? entry->status : 0;
}

uint32_t OnlineMatchEntry_Kind(const OnlineMatchEntry* entry)
{
    return entry != nullptr ? entry->status : 0;
}

bool OnlineMatchEntry_HasName(const OnlineMatchEntry* entry)
{
    return entry != nullptr && entry->status == kOnlineMatchFilled && entry->nameValid != 0;
}

const char* OnlineMatchEntry_Name(const OnlineMatchEntry* entry)
{
    return entry != nullptr && entry->status == kOnlineMatchFilled ? entry->name : nullptr;
}

void OnlineSessionTable_Create()
{
    if (g_session == nullptr)
        return;
    OnlineSessionTable_Destroy();
    g_session->sessionTable = new NetSessionTable();
    g_session->closingSent = 0;
}

void OnlineSessionTable_Destroy()
{
    if (g_session == nullptr)
        return;
    if (g_session->sessionTable != nullptr) {
        NetSessionStop(g_session->sessionTable);
        delete g_session->sessionTable;
    }
    g_session->sessionTable = nullptr;
    g_session->transportContext = nullptr;
}

void OnlineSetEventCallback(OnlineEventCallback callback, void* user)
{
    g_eventCallback = callback;
    g_eventUser = user;
    if (callback == nullptr)
        OnlineSetInviteByEvent(0);
}

void OnlineClearEventCallback()
{
    OnlineSetInviteByEvent(0);
    g_eventCallback = nullptr;
    g_eventUser = nullptr;
}

void OnlineRaiseEvent(int32_t code, int32_t value, int32_t value2)
{
    if (g_eventCallback != nullptr)
        g_eventCallback(code, value, value2, g_eventUser);
}

void OnlineSetInviteByEvent(int flag)
{
    g_inviteByEvent = flag != 0 ? 1 : 0;
}

bool OnlineInviteByEvent()
{
    return g_inviteByEvent != 0;
}

size_t OnlineMemorySize(size_t size)
{
    return (size + kOnlineMemoryAlignment - 1) & ~(kOnlineMemoryAlignment - 1);
}
