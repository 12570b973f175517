#pragma once
// The online layer's own messages inside transport packets of type 37: the player description
// a client sends for its record (0), the game start (1), the session description (2), the
// session end (3), the player status words (14), the closing notice (18), and the player-table
// synchronisation, in which the host sends each client the records it has not confirmed yet
// (19) and the client answers with the name hashes it now holds (20). Also the per-frame
// player status pass, the host's player-table step and the end of a peer's platform link.
// Every message is written and read field by field, little-endian, at fixed offsets. Main
// thread; the handlers run from the transport's receive callbacks.

#include <cstdint>

#include "engine/online/state/online_state.h"

struct NetContext;

// Message kinds (u32 at +8).
constexpr uint32_t kOnlineMessagePlayer = 0;
constexpr uint32_t kOnlineMessageGameStart = 1;
constexpr uint32_t kOnlineMessageDescription = 2;
constexpr uint32_t kOnlineMessageSessionEnd = 3;
constexpr uint32_t kOnlineMessageStatus = 14;
constexpr uint32_t kOnlineMessageClosing = 18;
constexpr uint32_t kOnlineMessageTable = 19;
constexpr uint32_t kOnlineMessageTableAnswer = 20;

constexpr int kOnlineMessageKind = 8;
constexpr int kOnlineMessageBody = 12;
// Lengths.
constexpr int kOnlinePlayerMessageLength = 284;
constexpr int kOnlineGameStartLength = 13;
constexpr int kOnlineDescriptionLength = 112;
constexpr int kOnlineSessionEndLength = 16;
constexpr int kOnlineStatusHeadLength = 12;
constexpr int kOnlineStatusEntrySize = 4;
constexpr int kOnlineClosingLength = 12;
constexpr int kOnlineTableHeadLength = 16;
constexpr int kOnlineTableEntrySize = 72;
constexpr int kOnlineTableMostEntries = 8;
constexpr int kOnlineAnswerHeadLength = 20;
constexpr int kOnlineAnswerEntrySize = 4;
// Session description fields.
constexpr int kOnlineDescriptionPublicFree = 12;
constexpr int kOnlineDescriptionPublicUsed = 16;
constexpr int kOnlineDescriptionPrivateFree = 20;
constexpr int kOnlineDescriptionPrivateUsed = 24;
constexpr int kOnlineDescriptionBroadcastA = 28;
constexpr int kOnlineDescriptionParameter = 32;
constexpr int kOnlineDescriptionSettings = 36;
constexpr int kOnlineDescriptionSettingsSize = 76;
// Table messages.
constexpr int kOnlineTableCount = 12;
constexpr int kOnlineTableEntries = 16;
constexpr int kOnlineEntryName = 0;
constexpr int kOnlineEntryRecord = 64;
constexpr int kOnlineEntryPrivate = 65;
constexpr int kOnlineEntrySlotState = 66;
constexpr int kOnlineEntryAttributeA = 67;
constexpr int kOnlineEntryAttributeC = 68;
constexpr int kOnlineAnswerMaskLow = 12;
constexpr int kOnlineAnswerMaskHigh = 16;
constexpr int kOnlineAnswerHashes = 20;
// Send flags.
constexpr uint8_t kOnlineMessageFlags = 0x22;
constexpr uint8_t kOnlineClosingFlags = 0x08;
// The largest message the synchronisation builds: 16 + 8 x 72.
constexpr int kOnlineTableMessageSize = 592;
constexpr int kOnlineTableInFlightMs = 1500;

// Session flag: the host announced closing (kind 18) or the game ended there.
constexpr uint32_t kOnlineClosingAnnounced = 0x8000;

// What the host knows of one peer's view of the player table.
struct OnlineTableSyncColumn {
    uint32_t hashes[kOnlineUserRecords];  // 0 = no player known in that record
    uint32_t inFlight;
    uint64_t stamp;                       // kernel ticks of the last send
    uint32_t stale;
};

struct OnlineTableSyncBuffer {
    uint8_t message[kOnlineTableMessageSize];
    OnlineTableSyncColumn columns[kOnlineUserRecords];
    uint32_t recordCursor;
    uint8_t peerCursor;
    uint32_t entriesBuilt;
    uint32_t nextEntry;                   // offset of the next entry in the message
    uint32_t budget;
};

// Messages of one record: the 72-byte entry of kind 19 and the player description's body.
void OnlineWriteTableEntry(const OnlineUserRecord& record, int recordIndex, uint8_t* entry);
void OnlineReadTableEntry(const uint8_t* entry, OnlineUserRecord* record);

void OnlineSendPlayerDescription(int recordIndex);
void OnlineSendGameStart();
void OnlineSendSessionDescription();
bool OnlineSendClosing();
void OnlinePlayerStatus_Update();
void OnlineSendPlayerStatus(int ownIndex);
void OnlineHostHandleSessionMessage(NetContext* context, uint8_t* packet);
void OnlineHandleSessionMessage(NetContext* context, uint8_t* packet);
void OnlineHostPlayerTableStep();
// Table B becomes a copy of table A (the word at offset 220 of each copy cleared) and valid.
void OnlinePlayerTables_Snapshot();
void OnlineTableSync_SetBuffer(OnlineTableSyncBuffer* buffer, int budget);
OnlineTableSyncBuffer* OnlineTableSync_Buffer();
void OnlineTableSync_MarkStale(int transportIndex);
void OnlineTableSync_Snapshot(int column);
void OnlineTableSync_SendAnswer();
void OnlineTableSync_Send();
void OnlinePeerGone(NetContext* context, int transportIndex);
