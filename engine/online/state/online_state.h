#pragma once
// The online layer's two records and their small accessors: the state block that the front
// end builds and hands over at online start (callbacks, session settings, player masks, match
// list, menu data slots, text pool), the layer's own session record (mode and state words,
// session flags, the two player tables), the player record whose first 272 bytes travel in
// session messages, and the feature-disable word. All of it runs on the main thread.

#include <cstddef>
#include <cstdint>

struct NetContext;
class NetSessionTable;
struct NetReplicaObject;
struct OnlineLeaderboardTable;

constexpr int kOnlineSessionSettingCount = 19;
constexpr int kOnlineMatchEntryCount = 20;
constexpr int kOnlineDataSlotCount = 23;
constexpr int kOnlineUserRecords = 16;
constexpr int kOnlineNameLength = 64;
constexpr int kOnlineTextPoolSize = 1024;
constexpr int kOnlineTextPointers = 128;
constexpr int kOnlineButtonSlots = 15;
constexpr int kOnlinePlayerMasks = 8;
constexpr int kOnlineLocalUsers = 4;
// Player mask words of the state block.
constexpr int kOnlineMaskPresent = 5;
constexpr int kOnlineMaskReady = 6;
constexpr int kOnlineMaskPresentChanged = 7;
// A setting descriptor's words: publish flag, filter flag.
constexpr int kOnlineSettingPublish = 0;
constexpr int kOnlineSettingFilter = 1;

// Event codes of the event callback.
constexpr int32_t kOnlineEventStatusChanged = 0;
constexpr int32_t kOnlineEventInvitation = 4;
constexpr int32_t kOnlineEventEarlyAchievement = 6;

// Session flags.
constexpr uint32_t kOnlineSessionRuns = 0x4;
constexpr uint32_t kOnlineJoinAccepted = 0x20;
constexpr uint32_t kOnlineHostEnded = 0x80;
constexpr uint32_t kOnlineSessionLost = 0x100;
constexpr uint32_t kOnlineJoinFailed = 0x200;
constexpr uint32_t kOnlineJoinFailedFull = 0x400;
constexpr uint32_t kOnlineDescriptionPending = 0x800;
constexpr uint32_t kOnlineEndedInGame = 0x8000;
constexpr uint32_t kOnlineJoinFailedB = 0x20000;
constexpr uint32_t kOnlineJoinFailedC = 0x40000;
constexpr uint32_t kOnlineGameEnding = 0x80000;
constexpr uint32_t kOnlineEndMessageA = 0x100000;
constexpr uint32_t kOnlineEndMessageB = 0x400000;

// Feature-disable bits.
constexpr uint32_t kOnlineDisableLeaderboards = 0x1;
constexpr uint32_t kOnlineDisableAchievements = 0x2;
constexpr uint32_t kOnlineDisablePlay = 0x4;

// The player record. The first 272 bytes are its wire form (little-endian, at the offsets
// below); OnlineWriteUserRecord and OnlineReadUserRecord carry them field by field.
struct OnlineUserRecord {
    uint8_t transportIndex;   // 254 = none
    uint32_t ready;           // status bit 0
    uint32_t active;          // takes part in the session table synchronisation
    uint32_t recordFlags;     // 0x1 slot assigned, 0x2 name and attributes received, 0x10 slot freed
    uint32_t latency;         // ms; 0 for the host
    uint16_t wideName[kOnlineNameLength];
    char name[kOnlineNameLength];
    uint32_t ownIndex;
    uint32_t expected;
    uint32_t takenClear;      // cleared in every record of table B when it is taken
    uint32_t attributeC;
    uint32_t slotState;       // 0 free, 1 joining, 2 joined, 4 in session, 5 leaving, 6 returning
    uint32_t attributeA;
    uint32_t statusFlag1;
    uint32_t local;
    uint32_t statusFlag3;
    uint32_t statusFlag4;
    uint32_t privateSlot;
    uint16_t statusValue;
    uint32_t statusWord2;
    uint16_t statusWord;      // 0x8000: changed, not yet sent
    uint16_t lastStatusSent;
    // Never travel.
    uint32_t frameCleared;
    uint32_t joinedPulse;
};

// The status word's bits: the last status a record's owner sent (or, for another's record,
// the last it was told), with the mark of a change not yet sent.
constexpr uint16_t kOnlineStatusChanged = 0x8000;
constexpr uint16_t kOnlineStatusReady = 0x01;

constexpr int kOnlineUserRecordWireSize = 272;
// Wire offsets.
constexpr int kOnlineUserTransportIndex = 0;
constexpr int kOnlineUserReady = 4;
constexpr int kOnlineUserActive = 8;
constexpr int kOnlineUserRecordFlags = 12;
constexpr int kOnlineUserLatency = 16;
constexpr int kOnlineUserWideName = 20;
constexpr int kOnlineUserName = 148;
constexpr int kOnlineUserOwnIndex = 212;
constexpr int kOnlineUserExpected = 216;
constexpr int kOnlineUserTakenClear = 220;
constexpr int kOnlineUserAttributeC = 228;
constexpr int kOnlineUserSlotState = 232;
constexpr int kOnlineUserAttributeA = 236;
constexpr int kOnlineUserStatusFlag1 = 240;
constexpr int kOnlineUserLocal = 244;
constexpr int kOnlineUserStatusFlag3 = 248;
constexpr int kOnlineUserStatusFlag4 = 252;
constexpr int kOnlineUserPrivateSlot = 256;
constexpr int kOnlineUserStatusValue = 260;
constexpr int kOnlineUserStatusWord2 = 264;
constexpr int kOnlineUserStatusWord = 268;
constexpr int kOnlineUserLastStatusSent = 270;

// Writes the 272 wire bytes (unnamed bytes 0); reads them back into a record, leaving the two
// words that never travel as they were.
void OnlineWriteUserRecord(const OnlineUserRecord& record, uint8_t* bytes);
void OnlineReadUserRecord(const uint8_t* bytes, OnlineUserRecord* record);

// A listed match of a lobby search.
constexpr uint32_t kOnlineMatchFilled = 3;
constexpr int kOnlineMatchNameSize = 68;
struct OnlineMatchEntry {
    uint32_t status;          // 0 new, 3 filled from a search result
    uint32_t players;
    uint32_t maximumPlayers;
    char name[kOnlineMatchNameSize];
    uint32_t nameValid;
};

// A list or text handed to the menus.
struct OnlineMenuSlot {
    uint32_t status;
    const void* items;
    const uint16_t* const* texts;
    uintptr_t value;
    int32_t count;
    int32_t selection;
    int32_t askedSelection;
    uint32_t changeFlags;
    uint32_t keepSelection;
    uint32_t markable;
    uint32_t marked;
    uint32_t bound;
};

struct OnlineMenuPage;
using OnlineButtonCallback = void (*)(OnlineMenuPage* page);

// The menu record that attaching a state block allocates; the menu interface fills it.
struct OnlineMenuState {
    int32_t updateResult;
    int32_t selection;
    int32_t actionPulses[5];
    int32_t navigationDirection;
    int32_t actionController;
    uint32_t buttonLabels[4];
    uint32_t changed;
    uint32_t matchTypeMenu;
    uint32_t buttonEnabled[kOnlineButtonSlots];
    uint32_t buttonLabel[kOnlineButtonSlots];
    OnlineButtonCallback buttonCallback[kOnlineButtonSlots];
    uint32_t unused;
};

// The front end's string table of menu texts; only the menu interface looks inside.
struct OnlineMenuTextTable;

using OnlineSessionCallback = void (*)(uintptr_t argument);
using OnlinePacketCallback = void (*)(NetContext* context, int type, uint8_t* packet, uintptr_t argument);
using OnlineRelevanceCallback = int (*)(int peer, NetReplicaObject* master, uintptr_t userValue);
using OnlineEventCallback = void (*)(int32_t code, int32_t value, int32_t value2, void* user);

// Filled by the front end (Part of the front end's own fields sit between and after these; it
// owns them): a struct with named fields, never word offsets.
struct OnlineStateBlock {
    OnlineSessionCallback OnlineStartCallback;
    OnlineSessionCallback OnlineEndCallback;
    OnlineSessionCallback OnlineShutdownCallback;
    uintptr_t callbackArgument;
    OnlinePacketCallback hostPacketCallback;
    OnlinePacketCallback clientPacketCallback;
    OnlineRelevanceCallback relevanceCallback;
    int32_t broadcastFlagA;
    int32_t broadcastFlagB;
    int32_t gameParameter;
    int32_t schemaCheck;
    int32_t localPlayerCount;
    const char* hostSessionName;
    const OnlineMenuTextTable* menuTextTable;
    const uint16_t* menuTextIndices;
    uint32_t optionFlags;
    uint32_t optionWord;
    int32_t OnlineSessionSettings[kOnlineSessionSettingCount];
    int32_t settingDescriptors[kOnlineSessionSettingCount][6];
    int32_t allReady;
    int32_t modeEight;
    uint32_t playerMasks[kOnlinePlayerMasks];
    OnlineMatchEntry* matchEntries[kOnlineMatchEntryCount];
    int32_t matchCount;
    // Leaderboards: the viewer's published result (display state 0 none, 1 idle, 2 loading,
    // 3 ready, 4 unavailable; the kind, message text id, board, total, first rank, published
    // flag, table and the local user's rank and row), the platform status shown with the
    // unavailable messages, and the uploader's board count, capacity and upload-session status.
    int32_t leaderboardRowsPerPage;
    int32_t leaderboardDisplayState;
    int32_t leaderboardRequestKind;
    uint32_t leaderboardMessageId;
    int32_t leaderboardBoardIndex;
    int32_t leaderboardTotal;
    int32_t leaderboardFirstRank;
    int32_t leaderboardPublished;
    int32_t leaderboardEntryCount;
    OnlineLeaderboardTable* leaderboardTable;
    int32_t leaderboardOwnRank;
    int32_t leaderboardOwnIndex;
    int32_t leaderboardPlatformStatus;
    int32_t leaderboardBoardCount;
    int32_t leaderboardBoardCapacity;
    int32_t leaderboardUploadStatus;
    int32_t replicationOrder;
    int32_t maximumPlayerCount;
    char companyName[64];
    uint32_t applicationId;
    uint32_t sessionKey;
    const void* messageTextEntry;
    const void* statusTextEntry;
    const void* titleTextEntry;
    const void* buttonTextEntries[4];
    int32_t localUsersChanged;
    OnlineMenuSlot dataSlots[kOnlineDataSlotCount];
    uint16_t textPool[kOnlineTextPoolSize];
    int32_t textPoolUsed;
    const uint16_t* texts[kOnlineTextPointers];
    int32_t textCount;
    int32_t refresh;
    int32_t searchRunning;
    uint32_t menuControllerMask;
    int32_t extraMatchType;
};

struct OnlineMessage {
    uint32_t textId;
    uint32_t acceptLabel;
    int32_t acceptMode;
    int32_t acceptState;
    uint32_t cancelLabel;
    int32_t cancelMode;
    int32_t cancelState;
};

struct OnlineStatusLine {
    uint64_t stamp;
    int32_t delayMs;
    uint32_t textId;
    int32_t changed;
};

struct OnlineLocalUser {
    const char* namePointer;
    uint8_t asked;
    uint8_t slotRecordIndex;  // 255 = none
    uint32_t privateFlag;
    char name[kOnlineNameLength];
    uint16_t wideName[kOnlineNameLength];
    uint64_t platformId;
};

struct OnlineSession {
    int32_t mode;
    int32_t state;
    int32_t privateSlots;
    int32_t publicSlots;
    int32_t gameParameter;
    int32_t inviteJoin;
    int32_t localUserCount;
    int32_t leaderboardCount;
    int32_t matchListFilled;
    int32_t searchKind;
    int32_t primaryLocalUser;
    int32_t quickMatchPlayersInUse;
    int32_t quickMatchPlayersAsked;
    int32_t tableAValid;
    int32_t tableBValid;
    int32_t maximumPlayers;
    int32_t peerCount;
    uint32_t flags;
    NetSessionTable* sessionTable;
    NetContext* transportContext;
    int32_t closingSent;
    char hostAddressText[32];
    int32_t playerListBuilt;
    int32_t tableUpdateReceived;
    const uint16_t* playerNames[kOnlineUserRecords];
    OnlineMessage message;
    int32_t stateBeforeMessage;
    OnlineStatusLine statusLine;
    OnlineUserRecord tableA[kOnlineUserRecords];
    OnlineUserRecord tableB[kOnlineUserRecords];
    OnlineLocalUser localUser;
    OnlineLocalUser* localUserPointer;
    const uint16_t* localNameList[kOnlineLocalUsers];
    int32_t privateSlotLocalUser;
    const void* leaderboardSpecs;
    const uint16_t* localUserNames[kOnlineLocalUsers];
    uint64_t hostPlatformId;
    uint64_t invitedLobbyId;
};

// 0 at start; whoever builds the program's configuration sets it before online start.
extern uint32_t OnlineFeatureDisable;

// What the accessors ask of the other parts of the layer: the lobby object (when there is one,
// its client flag), the replicator's context (NetReplicatorContext from the start) and the
// platform's persona name. The lobby and the platform start install theirs, tests their own;
// null answers "not there".
struct OnlineLayerSources {
    // -1 without a lobby object, else its client flag (0 or 1).
    int (*lobbyClientFlag)() = nullptr;
    // The transport context the replicator is attached to, or null.
    NetContext* (*replicatorContext)() = nullptr;
    // The persona name of the platform's user (8-bit), or null.
    const char* (*personaName)() = nullptr;
};
// Installs the sources (null clears them); answers the previous ones.
OnlineLayerSources OnlineSetLayerSources(const OnlineLayerSources& sources);

// The session record online start allocates; null before it and after shutdown.
OnlineSession* OnlineGetSession();
void OnlineSetSession(OnlineSession* session);
OnlineStateBlock* OnlineGetStateBlock();
OnlineMenuState* OnlineGetMenuState();

int OnlineStateBlock_Attach(OnlineStateBlock* block);
void OnlineStateBlock_Detach();
void OnlineSetSessionSetting(int index, int32_t value);
int32_t OnlineGetSessionSetting(int index);
void OnlineMarkSettingsChanged();
bool AreLeaderboardsEnabled();
bool AreAchievementsEnabled();
bool IsOnlinePlayEnabled();
void OnlineGetUserName(int localUser, uint16_t* buffer, uint16_t* buffer2, int* length, int* length2);
void OnlineGetPlayerName(const OnlineUserRecord* record, uint16_t* buffer, uint16_t* buffer2, int* length,
                         int* length2);
bool OnlineIsHost();
bool OnlineIsOnlineReady();
OnlineUserRecord* OnlineState_GetUserRecord(int index, int which);
void OnlineSetPlayerReady(int recordIndex);
void OnlineClearPlayerReady(int recordIndex);
void OnlineClearAllReady();
uint32_t OnlineState_GetMatchEntry(int index);
uint32_t OnlineMatchEntry_Kind(const OnlineMatchEntry* entry);
bool OnlineMatchEntry_HasName(const OnlineMatchEntry* entry);
const char* OnlineMatchEntry_Name(const OnlineMatchEntry* entry);
void OnlineSessionTable_Create();
void OnlineSessionTable_Destroy();
void OnlineSetEventCallback(OnlineEventCallback callback, void* user);
void OnlineClearEventCallback();
void OnlineRaiseEvent(int32_t code, int32_t value, int32_t value2);
void OnlineSetInviteByEvent(int flag);
bool OnlineInviteByEvent();
size_t OnlineMemorySize(size_t size);
