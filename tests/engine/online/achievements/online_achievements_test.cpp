// The online achievements against the online service of a live directory on 127.0.0.1: the
// pending requests through their states with the platform's answers (already unlocked, asked
// twice, statistics missing, a no-connection store followed by a new request 5000 ms later on
// an injected clock, a ninth request refused), the state queries, the entries, the overlay
// page, the early request and the bounded names.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/online/achievements/online_achievements.h"
#include "engine/online/state/online_state.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/timers.h"
#include "platform/online/online_service.h"
#include "platform/online/online_service_seam.h"
#include "support/online_directory.h"

namespace {

using Event = std::pair<int32_t, int32_t>;  // id, code
std::vector<Event> g_achievementEvents;
std::vector<int32_t> g_layerEvents;
uint64_t g_fakeMs = 0;

uint64_t FakeTicks()
{
    return g_fakeMs;
}

void KeepAchievementEvent(int32_t value, int32_t id, int32_t code, void*)
{
    EXPECT_EQ(value, 0);
    g_achievementEvents.emplace_back(id, code);
}

void KeepLayerEvent(int32_t code, int32_t, int32_t, void*)
{
    g_layerEvents.push_back(code);
}

const char* const kNames[10] = {"Zero", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"};

// Ten achievements with ids 100 to 109.
std::vector<OnlineAchievementSpec> Table()
{
    std::vector<OnlineAchievementSpec> table;
    for (uint32_t i = 0; i < 10; ++i)
        table.push_back(OnlineAchievementSpec{100 + i, 0, kNames[i]});
    return table;
}

class OnlineAchievementsRun : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        directory_ = new test_support::OnlineDirectoryProcess;
        directory_->Start();
    }
    static void TearDownTestSuite()
    {
        delete directory_;
        directory_ = nullptr;
    }

    void SetUp() override
    {
        g_achievementEvents.clear();
        g_layerEvents.clear();
        g_fakeMs = 1000;
        bSetTickSource(FakeTicks, kTickCountFrequency);
        OnlineSetAchievementCallback(KeepAchievementEvent, nullptr);
        OnlineSetEventCallback(KeepLayerEvent, nullptr);
    }

    void TearDown() override
    {
        // The module's shutdown frees the object.
        bkUnregisterModule(kModuleKeyAchievements);
        OnlineSetAchievementCallback(nullptr, nullptr);
        OnlineClearEventCallback();
        bSetTickSource(nullptr, 0);
    }

    // Runs the platform's dispatch until the statistics are in.
    static bool StatsArrive()
    {
        return test_support::PumpUntil(0, [] {
            const OnlineAchievements* a = OnlineGetAchievements();
            return a != nullptr && a->statsReady;
        });
    }

    // Update and dispatch in turn until an event arrives (bounded by the pump's limit).
    static bool UntilEvent(size_t count)
    {
        return test_support::PumpUntil(0, [count] {
            OnlineAchievements_Update();
            return g_achievementEvents.size() >= count;
        });
    }

    static int Pending()
    {
        int n = 0;
        for (const OnlineAchievementRequest& p : OnlineGetAchievements()->pending)
            n += p.state != kAchievementRequestFree;
        return n;
    }

    static test_support::OnlineDirectoryProcess* directory_;
};

test_support::OnlineDirectoryProcess* OnlineAchievementsRun::directory_ = nullptr;

TEST_F(OnlineAchievementsRun, AnUnlockIsSetStoredAndReportedAndASecondOneEndsAtOnce)
{
    ASSERT_TRUE(directory_->Running());
    test_support::OnlineServiceScope service(directory_->Port(), "Unlocker");
    ASSERT_TRUE(service.Started());
    const std::vector<OnlineAchievementSpec> table = Table();
    ASSERT_TRUE(OnlineAchievements_Init(table.data(), uint32_t(table.size())));
    EXPECT_TRUE(OnlineAchievements_Init(table.data(), 1)) << "a second Init keeps the object";
    EXPECT_EQ(OnlineGetAchievements()->count, 10);
    EXPECT_EQ(OnlineAchievements_GetState(0, 103), kAchievementStateNoStats);
    ASSERT_TRUE(StatsArrive());
    EXPECT_EQ(OnlineAchievements_GetState(0, 103), kAchievementStateLocked);
    EXPECT_STREQ(OnlineGetAchievements()->records[3].displayName, "Three");

    EXPECT_TRUE(OnlineAchievements_Unlock(0, 103));
    EXPECT_TRUE(OnlineAchievements_Unlock(0, 103)) << "asked twice while pending";
    EXPECT_EQ(Pending(), 1);
    ASSERT_TRUE(UntilEvent(1));
    EXPECT_EQ(g_achievementEvents, (std::vector<Event>{{103, kAchievementEventUnlocked}}));
    EXPECT_EQ(OnlineAchievements_GetState(0, 103), kAchievementStateUnlocked);
    EXPECT_EQ(OnlineAchievements_GetState(3, 103), kAchievementStateUnlocked) << "the user plays no part";

    // Already unlocked: reported by the next updates, without a callback 1103.
    EXPECT_TRUE(OnlineAchievements_Unlock(0, 103));
    OnlineAchievements_Update();
    OnlineAchievements_Update();
    EXPECT_EQ(g_achievementEvents.size(), 2u);
    EXPECT_EQ(g_achievementEvents.back(), (Event{103, kAchievementEventUnlocked}));
    EXPECT_EQ(Pending(), 0);
    EXPECT_FALSE(OnlineAchievements_Unlock(3, 104)) << "only user 0 unlocks";
    EXPECT_EQ(Pending(), 0);
}

TEST_F(OnlineAchievementsRun, UnlocksWithoutStatisticsEndWithTheSignedInCodeAndUnknownIdsFail)
{
    ASSERT_TRUE(directory_->Running());
    test_support::OnlineServiceScope service(directory_->Port(), "Early");
    ASSERT_TRUE(service.Started());
    const std::vector<OnlineAchievementSpec> table = Table();
    ASSERT_TRUE(OnlineAchievements_Init(table.data(), uint32_t(table.size())));
    EXPECT_FALSE(OnlineAchievements_Unlock(0, 101)) << "the statistics are not in yet";
    ASSERT_TRUE(StatsArrive());
    EXPECT_FALSE(OnlineAchievements_Unlock(0, 555));
    OnlineAchievements_Update();
    EXPECT_EQ(g_achievementEvents,
              (std::vector<Event>{{101, kAchievementEventNoStatsSignedIn}, {555, kAchievementEventUnlockFailed}}));
    EXPECT_EQ(OnlineAchievements_GetState(0, 555), kAchievementStateUnknown);
    EXPECT_EQ(OnlineAchievements_GetEntry(555), nullptr);
}

TEST_F(OnlineAchievementsRun, ANoConnectionStoreAsksForTheStatisticsAgainAfterFiveSeconds)
{
    ASSERT_TRUE(directory_->Running());
    test_support::OnlineServiceScope service(directory_->Port(), "Retry");
    ASSERT_TRUE(service.Started());
    const std::vector<OnlineAchievementSpec> table = Table();
    ASSERT_TRUE(OnlineAchievements_Init(table.data(), uint32_t(table.size())));
    ASSERT_TRUE(StatsArrive());
    OnlineServiceFaults faults;
    faults.storeNoConnection = 1;
    OnlineServiceInjectFaults(faults);
    ASSERT_TRUE(OnlineAchievements_Unlock(0, 102));
    ASSERT_TRUE(UntilEvent(1));
    EXPECT_EQ(g_achievementEvents, (std::vector<Event>{{102, kAchievementEventNoStatsSignedIn}}));
    OnlineAchievements* a = OnlineGetAchievements();
    EXPECT_FALSE(a->statsReady);
    EXPECT_EQ(a->requestState, kAchievementStatsWaiting);
    EXPECT_EQ(OnlineAchievements_GetState(0, 102), kAchievementStateNoStats);
    g_fakeMs += 4999;
    OnlineAchievements_Update();
    EXPECT_EQ(a->requestState, kAchievementStatsWaiting);
    g_fakeMs += 1;
    OnlineAchievements_Update();
    EXPECT_EQ(a->requestState, kAchievementStatsRequested);
    ASSERT_TRUE(StatsArrive());
    ASSERT_TRUE(OnlineAchievements_Unlock(0, 102));
    ASSERT_TRUE(UntilEvent(2));
    EXPECT_EQ(g_achievementEvents.back(), (Event{102, kAchievementEventUnlocked}));
}

TEST_F(OnlineAchievementsRun, FailedStatisticsAreReportedAndAskedForAgain)
{
    ASSERT_TRUE(directory_->Running());
    test_support::OnlineServiceScope service(directory_->Port(), "Failing");
    ASSERT_TRUE(service.Started());
    OnlineServiceFaults faults;
    faults.statsFailures = 1;
    OnlineServiceInjectFaults(faults);
    const std::vector<OnlineAchievementSpec> table = Table();
    ASSERT_TRUE(OnlineAchievements_Init(table.data(), uint32_t(table.size())));
    ASSERT_TRUE(test_support::PumpUntil(0, [] { return !g_achievementEvents.empty(); }));
    EXPECT_EQ(g_achievementEvents, (std::vector<Event>{{0, kAchievementEventStatsFailed}}));
    OnlineAchievements_Update();
    g_fakeMs += kOnlineAchievementRetryMs;
    OnlineAchievements_Update();
    EXPECT_TRUE(StatsArrive());
}

TEST_F(OnlineAchievementsRun, EightRequestsArePendingAtOnceAndANinthIsRefused)
{
    ASSERT_TRUE(directory_->Running());
    test_support::OnlineServiceScope service(directory_->Port(), "Eight");
    ASSERT_TRUE(service.Started());
    const std::vector<OnlineAchievementSpec> table = Table();
    ASSERT_TRUE(OnlineAchievements_Init(table.data(), uint32_t(table.size())));
    ASSERT_TRUE(StatsArrive());
    for (uint32_t id = 100; id < 108; ++id)
        EXPECT_TRUE(OnlineAchievements_Unlock(0, id)) << id;
    EXPECT_FALSE(OnlineAchievements_Unlock(0, 108));
    EXPECT_EQ(Pending(), 8);
    ASSERT_TRUE(UntilEvent(8));
    EXPECT_EQ(Pending(), 0);
    for (uint32_t id = 100; id < 108; ++id)
        EXPECT_EQ(OnlineAchievements_GetState(0, id), kAchievementStateUnlocked) << id;
    EXPECT_EQ(OnlineAchievements_GetState(0, 108), kAchievementStateLocked);
    EXPECT_TRUE(OnlineAchievements_Unlock(0, 108)) << "room again";
}

TEST_F(OnlineAchievementsRun, TheOverlayPageOpensForUserZeroOnly)
{
    ASSERT_TRUE(directory_->Running());
    test_support::OnlineServiceScope service(directory_->Port(), "Shower");
    ASSERT_TRUE(service.Started());
    EXPECT_FALSE(OnlineShowAchievements(1));
    EXPECT_EQ(OnlineServiceGetCounts().overlayPages, 0);
    EXPECT_TRUE(OnlineShowAchievements(0));
    EXPECT_EQ(OnlineServiceGetCounts().overlayPages, 1);
    EXPECT_STREQ(OnlineServiceGetCounts().lastOverlayPage, "Achievements");
}

TEST(OnlineAchievementsAlone, AnEarlyUnlockRaisesEventSixAndThenCodeZero)
{
    g_achievementEvents.clear();
    g_layerEvents.clear();
    OnlineSetAchievementCallback(KeepAchievementEvent, nullptr);
    OnlineSetEventCallback(KeepLayerEvent, nullptr);
    ASSERT_EQ(OnlineGetAchievements(), nullptr);
    EXPECT_FALSE(OnlineAchievements_Unlock(0, 1));
    EXPECT_EQ(g_layerEvents, (std::vector<int32_t>{kOnlineEventEarlyAchievement}));
    EXPECT_EQ(OnlineAchievements_GetState(0, 1), kAchievementStateNoObject);
    EXPECT_EQ(OnlineAchievements_GetEntry(1), nullptr);
    OnlineAchievements_Update();
    OnlineAchievements_Update();
    EXPECT_EQ(g_achievementEvents, (std::vector<Event>{{-1, kAchievementEventEarly}})) << "once";
    EXPECT_FALSE(OnlineShowAchievements(0)) << "no platform";
    OnlineSetAchievementCallback(nullptr, nullptr);
    OnlineClearEventCallback();
}

// Offline: no statistics will come, an unlock ends with the signed-out code, and the names are
// kept bounded.
TEST(OnlineAchievementsAlone, OfflineUnlocksEndWithTheSignedOutCodeAndNamesAreBounded)
{
    g_achievementEvents.clear();
    OnlineSetAchievementCallback(KeepAchievementEvent, nullptr);
    const std::string longName(300, 'n');
    const OnlineAchievementSpec table[2] = {{5, 0, longName.c_str()}, {6, 0, nullptr}};
    ASSERT_TRUE(OnlineAchievements_Init(table, 2));
    const OnlineAchievements* a = OnlineGetAchievements();
    EXPECT_EQ(std::strlen(a->records[0].internalName), size_t(kOnlineAchievementInternalName - 1));
    EXPECT_STREQ(a->records[1].internalName, "");
    const OnlineAchievementEntry* entry = OnlineAchievements_GetEntry(5);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->id, 5u);
    EXPECT_EQ(entry->id2, 5u);
    EXPECT_EQ(entry->name, longName.c_str());
    EXPECT_FALSE(OnlineAchievements_Unlock(0, 5));
    OnlineAchievements_Update();
    EXPECT_EQ(g_achievementEvents, (std::vector<Event>{{5, kAchievementEventNoStatsSignedOut}}));
    bkUnregisterModule(kModuleKeyAchievements);
    EXPECT_EQ(OnlineGetAchievements(), nullptr);
    OnlineSetAchievementCallback(nullptr, nullptr);
}

// Callback 1103 with a name that fills its field without a terminator is read within the field.
TEST_F(OnlineAchievementsRun, AStoredNoticeIsComparedWithinItsRecord)
{
    ASSERT_TRUE(directory_->Running());
    test_support::OnlineServiceScope service(directory_->Port(), "Forged");
    ASSERT_TRUE(service.Started());
    const std::string name127(kOnlineAchievementNameSize - 1, 'q');
    const OnlineAchievementSpec table[2] = {{1, 0, "Plain"}, {2, 0, name127.c_str()}};
    ASSERT_TRUE(OnlineAchievements_Init(table, 2));
    ASSERT_TRUE(StatsArrive());
    OnlineAchievementStoredData forged{};
    forged.gameId = OnlineGetAchievements()->gameId;
    std::memset(forged.name, 'q', sizeof forged.name);
    forged.progress = 0x71717171;  // what an over-read would take for more of the name
    OnlineServiceInjectEvent(kOnlineAchievementStored, false, 0, false, &forged, int(sizeof forged));
    SteamAPI_RunCallbacks();
    EXPECT_EQ(OnlineAchievements_GetState(0, 2), kAchievementStateUnlocked);
    EXPECT_EQ(OnlineAchievements_GetState(0, 1), kAchievementStateLocked);
    forged.gameId ^= 1;
    std::snprintf(forged.name, sizeof forged.name, "Plain");
    OnlineServiceInjectEvent(kOnlineAchievementStored, false, 0, false, &forged, int(sizeof forged));
    SteamAPI_RunCallbacks();
    EXPECT_EQ(OnlineAchievements_GetState(0, 1), kAchievementStateLocked) << "another game's notice";
}

// The game's entry and the entry copy are three words at width 4 (id, second word, name); at
// width 8 only the name grows.
template <typename Pointer>
struct AchievementWordsAtWidth {
    uint32_t id;
    uint32_t second;
    Pointer name;
};

TEST(OnlineAchievementsRecords, EntriesKeepTheirWordsAtWidthFour)
{
    EXPECT_EQ(sizeof(AchievementWordsAtWidth<uint32_t>), 3u * 4u);
    using Native = AchievementWordsAtWidth<const char*>;
    EXPECT_EQ(sizeof(OnlineAchievementSpec), sizeof(Native));
    EXPECT_EQ(sizeof(OnlineAchievementEntry), sizeof(Native));
    EXPECT_EQ(offsetof(OnlineAchievementSpec, zero), offsetof(Native, second));
    EXPECT_EQ(offsetof(OnlineAchievementSpec, name), offsetof(Native, name));
    EXPECT_EQ(offsetof(OnlineAchievementEntry, id2), offsetof(Native, second));
    EXPECT_EQ(offsetof(OnlineAchievementEntry, name), offsetof(Native, name));
    EXPECT_EQ(offsetof(AchievementWordsAtWidth<uint32_t>, name), 8u);
}

} // namespace
