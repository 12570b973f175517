#pragma once
// The online achievements: one object that mirrors the signed-in user's unlocked flags from
// the platform's statistics, unlocks on request through up to eight pending requests, reports
// each outcome through the achievement event callback, answers state queries and opens the
// platform overlay's achievement page. Only local user 0 has achievements. The object lives
// from OnlineAchievements_Init to the kernel module's shutdown (key 0x40000), which also steps
// it once a frame. Main thread; the platform's callbacks run in SteamAPI_RunCallbacks.

#include <cstddef>
#include <cstdint>

#include "engine/online/service/online_callbacks.h"

// The game's table entry: {id, 0, internal name}.
struct OnlineAchievementSpec {
    uint32_t id;
    uint32_t zero;
    const char* name;
};

// What OnlineAchievements_GetEntry answers: the id, the id again (which the front end reads)
// and the internal name.
struct OnlineAchievementEntry {
    uint32_t id;
    uint32_t id2;
    const char* name;
};

static_assert(offsetof(OnlineAchievementSpec, zero) == 4 && offsetof(OnlineAchievementSpec, name) == 8);
static_assert(offsetof(OnlineAchievementEntry, id2) == 4 && offsetof(OnlineAchievementEntry, name) == 8);
static_assert(sizeof(OnlineAchievementEntry) == 8 + sizeof(void*));

constexpr int kOnlineAchievementInternalName = 128;
constexpr int kOnlineAchievementDisplayName = 128;
constexpr int kOnlineAchievementDescription = 256;
constexpr int kOnlineAchievementRequests = 8;
constexpr uint32_t kOnlineAchievementRetryMs = 5000;

struct OnlineAchievementRecord {
    uint32_t id;
    char internalName[kOnlineAchievementInternalName];
    char displayName[kOnlineAchievementDisplayName];
    char description[kOnlineAchievementDescription];
    bool unlocked;
    OnlineAchievementEntry entry;
};

// Pending request states.
constexpr uint32_t kAchievementRequestFree = 0;
constexpr uint32_t kAchievementRequestToSet = 1;
constexpr uint32_t kAchievementRequestStored = 2;
constexpr uint32_t kAchievementRequestWasUnlocked = 3;
constexpr uint32_t kAchievementRequestFailed = 4;
constexpr uint32_t kAchievementRequestNoStats = 5;

struct OnlineAchievementRequest {
    uint32_t id;
    uint32_t recordIndex;
    uint32_t state;
};

// Statistics request states.
constexpr int32_t kAchievementStatsNone = 0;
constexpr int32_t kAchievementStatsRequested = 1;
constexpr int32_t kAchievementStatsReceived = 2;
constexpr int32_t kAchievementStatsWaiting = 3;

struct OnlineAchievements {
    uint64_t gameId = 0;
    OnlineAchievementRecord* records = nullptr;
    int32_t count = 0;
    bool statsReady = false;
    int32_t requestState = kAchievementStatsNone;
    uint64_t stamp = 0;
    OnlineCallbackRecord<OnlineAchievements, OnlineUserStatsReceivedData> statsReceived{
        kOnlineUserStatsReceived, int(sizeof(OnlineUserStatsReceivedData))};
    OnlineCallbackRecord<OnlineAchievements, OnlineUserStatsStoredData> statsStored{
        kOnlineUserStatsStored, int(sizeof(OnlineUserStatsStoredData))};
    OnlineCallbackRecord<OnlineAchievements, OnlineAchievementStoredData> achievementStored{
        kOnlineAchievementStored, int(sizeof(OnlineAchievementStoredData))};
    OnlineAchievementRequest pending[kOnlineAchievementRequests] = {};
};

// States GetState answers.
constexpr int32_t kAchievementStateLocked = 0;
constexpr int32_t kAchievementStateUnlocked = 1;
constexpr int32_t kAchievementStateNoStats = 2;
constexpr int32_t kAchievementStateUnknown = 3;
constexpr int32_t kAchievementStateNoObject = 4;

// Codes of the achievement event.
constexpr int32_t kAchievementEventEarly = 0;
constexpr int32_t kAchievementEventNoStatsSignedIn = 1;
constexpr int32_t kAchievementEventNoStatsSignedOut = 2;
constexpr int32_t kAchievementEventStatsFailed = 3;
constexpr int32_t kAchievementEventUnlocked = 4;
constexpr int32_t kAchievementEventUnlockFailed = 5;

// (value, id, code, user object); the value is always 0.
using OnlineAchievementEventCallback = void (*)(int32_t value, int32_t id, int32_t code, void* user);

bool OnlineAchievements_Init(const OnlineAchievementSpec* table, uint32_t count);
bool OnlineAchievements_Unlock(int32_t user, uint32_t id);
int32_t OnlineAchievements_GetState(int32_t user, uint32_t id);
const OnlineAchievementEntry* OnlineAchievements_GetEntry(uint32_t id);
bool OnlineShowAchievements(int32_t user);
void OnlineSetAchievementCallback(OnlineAchievementEventCallback callback, void* user);
void OnlineRaiseAchievementEvent(int32_t value, int32_t id, int32_t code);
// The display name (field 0) or description (field 1) the platform's statistics gave the
// achievement, as 16-bit text into `text`: UTF-8 decoded (a broken sequence or a character
// beyond 16 bits becomes '?'), cut to capacity - 1 characters and terminated. Answers the
// length; -1 (and an empty text when there is room) without the object, the achievement,
// the field or room for the terminator.
constexpr int32_t kAchievementTextName = 0;
constexpr int32_t kAchievementTextDescription = 1;
int32_t OnlineAchievements_GetText(uint32_t id, int32_t field, uint16_t* text, int32_t capacity);
void OnlineAchievements_Update();
void OnlineAchievements_Shutdown();

// The object, or null before Init and after the shutdown.
OnlineAchievements* OnlineGetAchievements();
