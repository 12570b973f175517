#pragma once
// The session slot table a star session may carry: the session's identity that the host
// answers queries with, and the slots (one per participant) that machines claim and release
// through the host. The host owns the truth: clients ask (26) and give back (30); the host
// announces every claim (27) and release (31, 43) and sends a newcomer the whole list (28);
// the slots of a dropped peer are released (32). All on the main thread.
//
// The transport reaches a table through its virtual operations; a test may put a table of its
// own in their place.

#include <cstdint>

#include "engine/online/transport/net_sockets.h"

struct NetContext;
using NetReceiveCallback = void (*)(NetContext* context, int type, uint8_t* packet, uintptr_t userData);

// Slot flags.
constexpr uint32_t kNetSlotUsed = 0x1;
constexpr uint32_t kNetSlotOwnedHere = 0x2;
constexpr uint32_t kNetSlotMarked = 0x4;

// Table flags.
constexpr uint32_t kNetTableCreated = 0x1;
constexpr uint32_t kNetTableStopping = 0x4;
constexpr uint32_t kNetTableDoubleBuffer = 0x8;
constexpr uint32_t kNetTablePriorityRequests = 0x20;
constexpr uint32_t kNetTableProviderSockets = 0x40;
constexpr uint32_t kNetTableHooksOnly = 0x80;
constexpr uint32_t kNetTableShortAccept = 0x100;
constexpr uint32_t kNetTableHost = 0x80000000;

constexpr int kNetSessionNameSize = 64;
constexpr int kNetHostAddressTextSize = 32;
// The online layer's host session.
constexpr int32_t kNetOnlineSessionPort = 58000;
constexpr uint32_t kNetOnlineSessionFlags = kNetTableHooksOnly;

// Slot message bodies (27, 31, 43 and 26, 30: 24 bytes; lists: 16-byte entries from +12).
constexpr int kNetSlotMessageLength = 24;
constexpr int kNetSlotOwner = 8;
constexpr int kNetSlotPriority = 9;
constexpr int kNetSlotNumber = 12;
constexpr int kNetSlotKey = 16;
constexpr int kNetSlotValue = 20;
constexpr int kNetSlotAnswerLength = 16;
constexpr int kNetSlotAnswerKey = 12;
constexpr int kNetSlotRefusalLength = 20;
constexpr int kNetSlotEntryOwner = 0;
constexpr int kNetSlotEntryNumber = 4;
constexpr int kNetSlotEntryKey = 8;
constexpr int kNetSlotEntryValue = 12;

struct NetSessionSlot {
    uint8_t owner;
    uint32_t number;
    uint32_t key;    // the owner's own-slot count when it asked
    int32_t value;   // the application's number for the participant; -1 until set
    uint32_t flags;
};

class NetSessionTable {
public:
    NetSessionTable() = default;
    NetSessionTable(const NetSessionTable&) = delete;
    NetSessionTable& operator=(const NetSessionTable&) = delete;
    virtual ~NetSessionTable();

    virtual uint32_t ApplicationId() const;
    virtual uint32_t SessionKey() const;
    virtual int UsedSlots() const;
    virtual int SlotCount() const;
    virtual void SetPeerCount(int count);
    // The host's 26 and 30, the client's 27, 28, 31 and 32.
    virtual void HandleSlotPacket(NetContext* context, uint8_t* packet);
    // The host releases the slots of a peer it drops.
    virtual void FreePeerSlots(NetContext* context, int index);
    // A removed client releases every slot it knew of.
    virtual void FreeAllSlots(NetContext* context);
    // The host sends a newcomer the list of slots in use.
    virtual void SendSlotList(NetContext* context, int index);

    NetContext* context = nullptr;
    uint32_t flags = 0;
    int32_t port = 0;
    uint32_t applicationId = 0;
    uint32_t sessionKey = 0;
    char name[kNetSessionNameSize] = {};
    char hostAddressText[kNetHostAddressTextSize] = {};
    int32_t currentPeerCount = 0;
    int32_t maxPeersTold = 0;
    int32_t usedSlots = 0;
    int32_t slotCount = 0;
    int32_t ownSlots = 0;
    NetSessionSlot* slots = nullptr;
    int32_t lastOwnSlot = -1;
    // Where the lists (28, 32) are built: one packet of the context's size.
    uint8_t* listBuffer = nullptr;
};

// Clears the table and creates the host context for it; null (with the current peer count 0)
// when the context cannot be made. `socket` kNetNoSocket makes one.
NetSessionTable* NetSessionCreateHost(NetSessionTable* table, int32_t port, int slotCount, uint32_t sessionFlags,
                                      uint32_t applicationId, uint32_t sessionKey, const char* name,
                                      NetReceiveCallback hostReceive, uintptr_t userData, NetSocket socket);
// Clears the table and fills a client's: the creator then attaches it (NetSessionAttachClient).
void NetSessionInitClient(NetSessionTable* table, int32_t port, const char* hostAddressText, const char* name,
                          int maxPeersTold, int slotCount);
// Allocates the client table's slots and makes it the context's table; 0 when it cannot.
int NetSessionAttachClient(NetSessionTable* table, NetContext* context);

// -1 when the table is full or no slot is free, else the first free slot.
int NetSessionFreeSlot(const NetSessionTable* table);
int NetSessionClaim(NetSessionTable* table, int slot, int owner, uint32_t key, int32_t value);
bool NetSessionOwns(const NetSessionTable* table, int slot, int owner, uint32_t key);
int NetSessionRelease(NetSessionTable* table, int slot);
void NetSessionAnnounceClaim(NetSessionTable* table, int slot);
void NetSessionAnnounceRelease(NetSessionTable* table, int slot);
// Host: claims and announces a slot of its own; client: asks the host (26).
int NetSessionRequestSlot(NetSessionTable* table);
// Destroys the context and frees the slots (once: a table being stopped is left alone).
void NetSessionStop(NetSessionTable* table);
// The slot record, or null outside the table.
NetSessionSlot* NetSessionGetSlot(NetSessionTable* table, int slot);
