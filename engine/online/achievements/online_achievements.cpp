#include "engine/online/achievements/online_achievements.h"

#include <cstring>
#include <new>

#include "engine/online/session/online_layer.h"
#include "engine/online/state/online_state.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/base/timers.h"

namespace {

OnlineAchievements* g_achievements = nullptr;
bool g_earlyRequest = false;
OnlineAchievementEventCallback g_callback = nullptr;
void* g_callbackUser = nullptr;

constexpr char kOverlayPage[] = "Achievements";

bool SignedIn()
{
    const OnlineUserInterface* user = SteamUser();
    return user != nullptr && user->LoggedOn();
}

// A bounded copy that always terminates; a null source gives an empty text.
void CopyName(char* out, const char* text, size_t size)
{
    bkStrCopyN(out, text != nullptr ? text : "", size);
}

int32_t FindRecord(const OnlineAchievements& a, uint32_t id)
{
    for (int32_t i = 0; i < a.count; ++i)
        if (a.records[i].id == id)
            return i;
    return -1;
}

bool RequestStats(OnlineAchievements& a)
{
    a.requestState = kAchievementStatsNone;
    OnlineUserStatsInterface* stats = SteamUserStats();
    if (stats == nullptr || !SignedIn())
        return false;
    if (!stats->RequestCurrentStats())
        return false;
    a.requestState = kAchievementStatsRequested;
    return true;
}

void OnStatsReceived(OnlineAchievements* a, OnlineUserStatsReceivedData* data)
{
    if (data == nullptr || data->gameId != a->gameId)
        return;
    if (data->result != kOnlineResultOk) {
        a->requestState = kAchievementStatsNone;
        a->statsReady = false;
        OnlineRaiseAchievementEvent(0, 0, kAchievementEventStatsFailed);
        return;
    }
    a->requestState = kAchievementStatsReceived;
    a->statsReady = true;
    OnlineUserStatsInterface* stats = SteamUserStats();
    if (stats == nullptr)
        return;
    for (int32_t i = 0; i < a->count; ++i) {
        OnlineAchievementRecord& r = a->records[i];
        bool achieved = false;
        if (stats->GetAchievement(r.internalName, &achieved))
            r.unlocked = achieved;
        CopyName(r.displayName, stats->GetAchievementDisplayAttribute(r.internalName, "name"), sizeof r.displayName);
        CopyName(r.description, stats->GetAchievementDisplayAttribute(r.internalName, "desc"), sizeof r.description);
    }
}

void OnStatsStored(OnlineAchievements* a, OnlineUserStatsStoredData* data)
{
    if (data == nullptr || data->gameId != a->gameId || data->result == kOnlineResultOk)
        return;
    const bool noConnection = data->result == kOnlineResultNoConnection;
    for (OnlineAchievementRequest& p : a->pending)
        if (p.state == kAchievementRequestToSet || p.state == kAchievementRequestStored)
            p.state = noConnection ? kAchievementRequestNoStats : kAchievementRequestFailed;
    if (noConnection) {
        // Asked again once the retry wait has passed.
        a->requestState = kAchievementStatsNone;
        a->statsReady = false;
    }
}

void OnAchievementStored(OnlineAchievements* a, OnlineAchievementStoredData* data)
{
    if (data == nullptr || data->gameId != a->gameId)
        return;
    // The name is read only within its field: the platform's record need not terminate it.
    char name[kOnlineAchievementNameSize];
    std::memcpy(name, data->name, sizeof name);
    name[sizeof name - 1] = '\0';
    for (int32_t i = 0; i < a->count; ++i)
        if (std::strncmp(a->records[i].internalName, name, sizeof name) == 0)
            a->records[i].unlocked = true;
}

void ModuleUpdate(uintptr_t)
{
    OnlineAchievements_Update();
}

void ModuleShutdown(uintptr_t)
{
    OnlineAchievements_Shutdown();
}

bool Construct(OnlineAchievements& a, const OnlineAchievementSpec* table, uint32_t count)
{
    a.statsReceived.Register(&a, OnStatsReceived);
    a.statsStored.Register(&a, OnStatsStored);
    a.achievementStored.Register(&a, OnAchievementStored);
    const OnlineUtilsInterface* utils = SteamUtils();
    a.gameId = utils != nullptr ? uint64_t(utils->ApplicationId()) : 0;
    if (count > 0) {
        a.records = new (std::nothrow) OnlineAchievementRecord[count]();
        if (a.records == nullptr)
            return false;
    }
    a.count = int32_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        OnlineAchievementRecord& r = a.records[i];
        CopyName(r.internalName, table[i].name, sizeof r.internalName);
        r.id = table[i].id;
        r.entry = OnlineAchievementEntry{r.id, r.id, table[i].name};
    }
    for (OnlineAchievementRequest& p : a.pending)
        p = OnlineAchievementRequest{};
    RequestStats(a);
    return true;
}

// Decodes UTF-8 from `from` (at most `size` bytes, stopping at 0) into at most `room` 16-bit
// characters; answers how many were written.
int32_t DecodeText(const char* from, size_t size, uint16_t* text, int32_t room)
{
    int32_t n = 0;
    size_t i = 0;
    while (n < room && i < size && from[i] != 0) {
        const uint8_t lead = uint8_t(from[i]);
        int follow = -1;
        uint32_t code = 0;
        if (lead < 0x80) {
            follow = 0;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            follow = 1;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            follow = 2;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            follow = 3;
            code = lead & 0x07u;
        }
        ++i;
        bool broken = follow < 0;
        for (int k = 0; k < follow && !broken; ++k) {
            const uint8_t next = i < size ? uint8_t(from[i]) : 0;
            if ((next & 0xC0) != 0x80) {
                broken = true;
                break;
            }
            code = (code << 6) | (next & 0x3Fu);
            ++i;
        }
        // Overlong forms and surrogate halves are as broken as a cut sequence.
        static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (!broken && follow > 0 && code < kLeast[follow])
            broken = true;
        if (!broken && code >= 0xD800 && code <= 0xDFFF)
            broken = true;
        text[n++] = broken || code > 0xFFFF ? uint16_t('?') : uint16_t(code);
    }
    return n;
}

} // namespace

int32_t OnlineAchievements_GetText(uint32_t id, int32_t field, uint16_t* text, int32_t capacity)
{
    if (text == nullptr || capacity <= 0)
        return -1;
    text[0] = 0;
    const OnlineAchievements* a = g_achievements;
    const int32_t index = a != nullptr ? FindRecord(*a, id) : -1;
    if (index < 0 || (field != kAchievementTextName && field != kAchievementTextDescription))
        return -1;
    const OnlineAchievementRecord& r = a->records[index];
    const int32_t n = field == kAchievementTextName ? DecodeText(r.displayName, sizeof r.displayName, text, capacity - 1)
                                                    : DecodeText(r.description, sizeof r.description, text, capacity - 1);
    text[n] = 0;
    return n;
}

bool OnlineAchievements_Init(const OnlineAchievementSpec* table, uint32_t count)
{
    if (g_achievements != nullptr)
        return true;
    if (table == nullptr && count > 0)
        return false;
    auto* a = new (std::nothrow) OnlineAchievements();
    if (a == nullptr)
        return false;
    g_achievements = a;
    if (!Construct(*a, table, count)) {
        g_achievements = nullptr;
        delete a;
        return false;
    }
    ModuleCallback callbacks[kModuleSlotCount] = {};
    callbacks[kModuleSlotAfterUpdate] = ModuleUpdate;
    callbacks[kModuleSlotShutdown] = ModuleShutdown;
    bkRegisterModule(kModuleKeyAchievements, callbacks, 0);
    return true;
}

OnlineAchievements* OnlineGetAchievements()
{
    return g_achievements;
}

bool OnlineAchievements_Unlock(int32_t user, uint32_t id)
{
    if (user != 0)
        return false;
    OnlineAchievements* a = g_achievements;
    if (a == nullptr) {
        OnlineRaiseEvent(kOnlineEventEarlyAchievement, 0, 0);
        g_earlyRequest = true;
        return false;
    }
    for (const OnlineAchievementRequest& p : a->pending)
        if (p.state != kAchievementRequestFree && p.id == id)
            return true;
    OnlineAchievementRequest* free = nullptr;
    for (OnlineAchievementRequest& p : a->pending)
        if (p.state == kAchievementRequestFree) {
            free = &p;
            break;
        }
    if (free == nullptr)
        return false;
    const int32_t index = FindRecord(*a, id);
    if (index < 0 || !a->statsReady) {
        free->id = id;
        free->recordIndex = 0;
        free->state = index < 0 ? kAchievementRequestFailed : kAchievementRequestNoStats;
        return false;
    }
    *free = OnlineAchievementRequest{id, uint32_t(index), kAchievementRequestToSet};
    return true;
}

int32_t OnlineAchievements_GetState(int32_t, uint32_t id)
{
    const OnlineAchievements* a = g_achievements;
    if (a == nullptr)
        return kAchievementStateNoObject;
    if (!a->statsReady)
        return kAchievementStateNoStats;
    const int32_t index = FindRecord(*a, id);
    if (index < 0)
        return kAchievementStateUnknown;
    return a->records[index].unlocked ? kAchievementStateUnlocked : kAchievementStateLocked;
}

const OnlineAchievementEntry* OnlineAchievements_GetEntry(uint32_t id)
{
    const OnlineAchievements* a = g_achievements;
    if (a == nullptr)
        return nullptr;
    const int32_t index = FindRecord(*a, id);
    return index < 0 ? nullptr : &a->records[index].entry;
}

bool OnlineShowAchievements(int32_t user)
{
    if (OnlineOverlayActive != 0)
        return true;
    OnlineFriendsInterface* friends = SteamFriends();
    if (user != 0 || friends == nullptr)
        return false;
    friends->OpenOverlayPage(kOverlayPage);
    return true;
}

void OnlineSetAchievementCallback(OnlineAchievementEventCallback callback, void* user)
{
    g_callback = callback;
    g_callbackUser = user;
}

void OnlineRaiseAchievementEvent(int32_t value, int32_t id, int32_t code)
{
    if (g_callback != nullptr)
        g_callback(value, id, code, g_callbackUser);
}

void OnlineAchievements_Update()
{
    OnlineAchievements* a = g_achievements;
    if (a == nullptr) {
        if (g_earlyRequest) {
            g_earlyRequest = false;
            OnlineRaiseAchievementEvent(0, -1, kAchievementEventEarly);
        }
        return;
    }
    if (!a->statsReady) {
        switch (a->requestState) {
        case kAchievementStatsNone:
            a->stamp = bGetTicks();
            a->requestState = kAchievementStatsWaiting;
            break;
        case kAchievementStatsReceived:
            a->statsReady = true;
            break;
        case kAchievementStatsWaiting:
            if (bkTicksToMs(bTickDelta(a->stamp, bGetTicks())) >= float(kOnlineAchievementRetryMs))
                RequestStats(*a);
            break;
        default:
            break;
        }
    }
    for (OnlineAchievementRequest& p : a->pending) {
        const int32_t id = int32_t(p.id);
        switch (p.state) {
        case kAchievementRequestToSet: {
            if (!a->statsReady) {
                p.state = kAchievementRequestNoStats;
                break;
            }
            OnlineAchievementRecord& r = a->records[p.recordIndex];
            OnlineUserStatsInterface* stats = SteamUserStats();
            if (stats != nullptr && stats->SetAchievement(r.internalName)) {
                p.state = r.unlocked ? kAchievementRequestWasUnlocked : kAchievementRequestStored;
                stats->StoreStats();
            } else {
                p.state = kAchievementRequestFailed;
            }
            // One platform call a frame.
            return;
        }
        case kAchievementRequestStored:
            if (a->records[p.recordIndex].unlocked) {
                p = OnlineAchievementRequest{};
                OnlineRaiseAchievementEvent(0, id, kAchievementEventUnlocked);
            }
            break;
        case kAchievementRequestWasUnlocked:
            p = OnlineAchievementRequest{};
            OnlineRaiseAchievementEvent(0, id, kAchievementEventUnlocked);
            break;
        case kAchievementRequestFailed:
            p = OnlineAchievementRequest{};
            OnlineRaiseAchievementEvent(0, id, kAchievementEventUnlockFailed);
            break;
        case kAchievementRequestNoStats:
            p = OnlineAchievementRequest{};
            OnlineRaiseAchievementEvent(0, id, SignedIn() ? kAchievementEventNoStatsSignedIn
                                                          : kAchievementEventNoStatsSignedOut);
            break;
        default:
            break;
        }
    }
}

void OnlineAchievements_Shutdown()
{
    OnlineAchievements* a = g_achievements;
    if (a == nullptr)
        return;
    g_achievements = nullptr;
    a->statsReceived.Unregister();
    a->statsStored.Unregister();
    a->achievementStored.Unregister();
    delete[] a->records;
    delete a;
}
