// The game's named events over the kernel's: the 48 names, the record's address reaching the
// subscribers unchanged (or null), slots that drop their old subscription, designer-named
// events, releases in the middle of a post, and posts that allocate nothing.

#include "game/world/game_events.h"

#include "game/world/message_hub.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

class GameEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        ASSERT_EQ(bkInitEvents(), 1);
        ASSERT_EQ(RegisterGameEvents(), 1);
    }
    void TearDown() override { bkShutdownEvents(); }
};

// What a subscriber heard, one entry a call.
struct Heard {
    std::string event;
    std::string parameter;
    const void* data;
    void* context;
};

std::vector<Heard> g_heard;

void Record(const char* eventName, const char* parameter, const void* data, void* context)
{
    g_heard.push_back({eventName, parameter != nullptr ? parameter : "-", data, context});
}

// A record as the modes post them: pointers first, larger than the kernel's 16 data bytes.
struct StartRecord {
    void* manager;
    void* players[4];
    int32_t count;
};

TEST_F(GameEventsTest, TheNamesTheCallersUseAreRegisteredOnceEach)
{
    std::set<uint32_t> hashes;
    for (const char* name : kGameEventNames) {
        EXPECT_NE(bkFindEvent(HashName(name)), nullptr) << name;
        hashes.insert(HashName(name));
    }
    EXPECT_EQ(hashes.size(), kGameEventCount) << "no two names share a hash";
    // Spelled as the posters and hearers spell them.
    for (const char* name : {"OnPlayerPickupCountUpdate", "OnAudioStreamStopAllExceptOne", "OnBGMPause",
                             "OnPlayDiamondHelmetAnimation", "OnPickUpPickedUp", "OnGlobalRankingMulti"})
        EXPECT_NE(bkFindEvent(HashName(name)), nullptr) << name;
}

TEST_F(GameEventsTest, TheRecordsAddressAndTheContextReachTheSubscriberUnchanged)
{
    g_heard.clear();
    GameEventSubscription slot;
    int context = 0;
    ASSERT_EQ(SubscribeGameEvent("OnGameStart", &slot, Record, &context), 1);
    StartRecord record{};
    record.count = 3;
    ASSERT_EQ(PostGameEvent("OnGameStart", "arena", &record), 1);
    ASSERT_EQ(PostGameEvent("OnGameStart", nullptr, nullptr), 1);
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[0].event, "OnGameStart");
    EXPECT_EQ(g_heard[0].parameter, "arena");
    EXPECT_EQ(g_heard[0].data, &record);
    EXPECT_EQ(g_heard[0].context, &context);
    EXPECT_EQ(g_heard[1].data, nullptr) << "a post without data hands null on";
    EXPECT_EQ(g_heard[1].parameter, "-");
}

// Posted by its kept hash, an event reaches the same subscribers with the same record as by
// its name.
TEST_F(GameEventsTest, AKeptNamePostsAsItsNameDoes)
{
    g_heard.clear();
    GameEventSubscription slot;
    int context = 0;
    ASSERT_EQ(SubscribeGameEvent("OnPlayerScoreUpdate", &slot, Record, &context), 1);
    StartRecord record{};
    ASSERT_EQ(PostGameEvent(kPlayerScoreUpdateEvent, "kept", &record), 1);
    ASSERT_EQ(PostGameEvent(kPlayerScoreUpdateEvent, nullptr, nullptr), 1);
    const GameEventName unregistered("OnNothingLikeThis");
    EXPECT_EQ(PostGameEvent(unregistered, nullptr, &record), 0);
    const GameEventName none(nullptr);
    EXPECT_EQ(PostGameEvent(none, nullptr, &record), 0);
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[0].event, "OnPlayerScoreUpdate");
    EXPECT_EQ(g_heard[0].parameter, "kept");
    EXPECT_EQ(g_heard[0].data, &record);
    EXPECT_EQ(g_heard[0].context, &context);
    EXPECT_EQ(g_heard[1].data, nullptr);
}

// A designer action posts the same names without data through the kernel.
TEST_F(GameEventsTest, AKernelPostWithoutDataGivesNullData)
{
    g_heard.clear();
    GameEventSubscription slot;
    ASSERT_EQ(SubscribeGameEvent("OnTimerNearEnd", &slot, Record, nullptr), 1);
    ASSERT_EQ(bkGenerateEvent("OnTimerNearEnd", "", nullptr, 1), 1);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].data, nullptr);
}

TEST_F(GameEventsTest, SubscribingASlotAgainDropsItsOldSubscription)
{
    g_heard.clear();
    GameEventSubscription slot;
    ASSERT_EQ(SubscribeGameEvent("OnPlayerSpawn", &slot, Record, nullptr), 1);
    ASSERT_EQ(SubscribeGameEvent("OnPlayerDeath", &slot, Record, nullptr), 1);
    EXPECT_EQ(bkCountEventClients("OnPlayerSpawn", 1), 0);
    EXPECT_EQ(bkCountEventClients("OnPlayerDeath", 1), 1);
    PostGameEvent("OnPlayerSpawn", nullptr, nullptr);
    PostGameEvent("OnPlayerDeath", nullptr, nullptr);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].event, "OnPlayerDeath");

    slot.Release();
    EXPECT_FALSE(slot.IsActive());
    EXPECT_EQ(bkCountEventClients("OnPlayerDeath", 1), 0);
    slot.Release();  // twice is harmless
}

TEST_F(GameEventsTest, ASlotGoingAwayEndsItsSubscription)
{
    g_heard.clear();
    {
        GameEventSubscription slot;
        ASSERT_EQ(SubscribeGameEvent("OnBecameFirst", &slot, Record, nullptr), 1);
    }
    EXPECT_EQ(bkCountEventClients("OnBecameFirst", 1), 0);
    PostGameEvent("OnBecameFirst", nullptr, nullptr);
    EXPECT_TRUE(g_heard.empty());
}

TEST_F(GameEventsTest, ADesignerNamedEventIsRegisteredByItsFirstSubscriberOnly)
{
    g_heard.clear();
    const char* name = "OnLeverPulledTwice";
    ASSERT_EQ(bkFindEvent(HashName(name)), nullptr);
    GameEventSubscription first;
    GameEventSubscription second;
    ASSERT_EQ(SubscribeGameEvent(name, &first, Record, nullptr), 1);
    ASSERT_EQ(SubscribeGameEvent(name, &second, Record, nullptr), 1);
    PostGameEvent(name, nullptr, nullptr);
    EXPECT_EQ(g_heard.size(), 2u);
    // One reference was taken: one deletion removes the event.
    bkDeleteEvent(name);
    EXPECT_EQ(bkFindEvent(HashName(name)), nullptr);
}

TEST_F(GameEventsTest, BadSubscriptionsFailWithTheirMessageAndLeaveTheSlotEmpty)
{
    test_support::MessageCapture messages;
    GameEventSubscription slot;
    ASSERT_EQ(SubscribeGameEvent("OnGameEnd", &slot, Record, nullptr), 1);
    EXPECT_EQ(SubscribeGameEvent("OnGameEnd", &slot, nullptr, nullptr), 0);
    EXPECT_FALSE(slot.IsActive()) << "the old subscription was dropped first";
    EXPECT_EQ(bkCountEventClients("OnGameEnd", 1), 0);
    EXPECT_EQ(SubscribeGameEvent(nullptr, &slot, Record, nullptr), 0);
    EXPECT_EQ(SubscribeGameEvent("", &slot, Record, nullptr), 0);
    EXPECT_EQ(SubscribeGameEvent("OnGameEnd", nullptr, Record, nullptr), 0);
    EXPECT_EQ(messages.CountStartingWith("SubscribeGameEvent:"), 4);
}

// Subscribers that release slots while the event is being posted.
struct ReleaseCase {
    const char* name;
    std::vector<std::vector<int>> releases;  // per subscriber, the slots it releases
    std::string firstPost;                   // subscribers called, in order
    std::string secondPost;
};

void PrintTo(const ReleaseCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr int kSubscribers = 3;
GameEventSubscription* g_slots = nullptr;
std::string g_calls;

void Releases(const char*, const char*, const void*, void* context)
{
    const auto index = int(reinterpret_cast<intptr_t>(context) & 0xff);
    const auto* releases = reinterpret_cast<const std::vector<int>*>(reinterpret_cast<intptr_t>(context) >> 8);
    g_calls += char('A' + index);
    for (int slot : *releases)
        g_slots[slot].Release();
}

const ReleaseCase kReleaseCases[] = {
    {"OwnSlot", {{0}, {}, {}}, "ABC", "BC"},
    {"NextSlot", {{1}, {}, {}}, "AC", "AC"},
    {"EverySlotFromTheFirst", {{0, 1, 2}, {}, {}}, "A", ""},
    {"EarlierSlot", {{}, {}, {0}}, "ABC", "BC"},
};

class GameEventRelease : public GameEventsTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(GameEventRelease, ReleasedSubscribersAreNotCalledAgain)
{
    const ReleaseCase& c = GetParam();
    GameEventSubscription slots[kSubscribers];
    g_slots = slots;
    g_calls.clear();
    for (int i = 0; i < kSubscribers; ++i) {
        // The subscriber's index in the low byte, its list of releases above.
        const intptr_t context = (reinterpret_cast<intptr_t>(&c.releases[i]) << 8) | i;
        ASSERT_EQ(SubscribeGameEvent("OnPlayerTeleport", &slots[i], Releases, reinterpret_cast<void*>(context)), 1);
    }
    PostGameEvent("OnPlayerTeleport", nullptr, nullptr);
    EXPECT_EQ(g_calls, c.firstPost);
    g_calls.clear();
    PostGameEvent("OnPlayerTeleport", nullptr, nullptr);
    EXPECT_EQ(g_calls, c.secondPost);
    for (GameEventSubscription& slot : slots)
        slot.Release();
    g_slots = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cases, GameEventRelease, ::testing::ValuesIn(kReleaseCases),
                         test_support::CaseNameFrom(&ReleaseCase::name));

struct TickMessage : TypedDelegate<TickMessage> {
    int frame = 0;
};

void CountPost(const char*, const char*, const void* data, void* context)
{
    *static_cast<int*>(context) += data != nullptr ? 1 : 0;
}

void CountTick(const Delegate*, void* context)
{
    ++*static_cast<int*>(context);
}

// A four-player frame's posts: game events to ten subscribers and messages through a player's
// hub, with the calling thread's default heap counted.
TEST_F(GameEventsTest, AFramesPostsAllocateNothing)
{
    int eventCalls = 0;
    int messageCalls = 0;
    GameEventSubscription slots[10];
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(SubscribeGameEvent(i % 2 == 0 ? "OnPlayerScoreUpdate" : "OnPlayerTrick", &slots[i], CountPost,
                                     &eventCalls),
                  1);
    MessageHub hub;
    std::vector<std::unique_ptr<CMessageDispatcher>> listeners;
    for (int i = 0; i < 6; ++i) {
        listeners.push_back(std::make_unique<CMessageDispatcher>(nullptr, i % 3));
        listeners.back()->AddHandler(TickMessage::TypeId(), CountTick, &messageCalls);
        hub.AddListener(listeners.back().get(), 0);
    }
    StartRecord record{};
    TickMessage tick;

    test_support::ScopedHeap heap(1 << 20);
    const uint32_t before = heap->blocksUsed;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        for (int i = 0; i < 50; ++i)
            PostGameEvent(i % 2 == 0 ? "OnPlayerScoreUpdate" : "OnPlayerTrick", nullptr, &record);
        for (int i = 0; i < 200; ++i)
            hub.Post(&tick, 1);
        EXPECT_EQ(heap->blocksUsed, before);
        // The count does see a block taken the way a post would take one.
        void* probe = bkAlloc(16, &MemoryCategoryTable[kMemCategoryDefault], kAllocKindObject, 0, nullptr, 0);
        EXPECT_EQ(heap->blocksUsed, before + 1);
        bkFree(probe, 1);
    }
    EXPECT_EQ(eventCalls, 50 * 5);
    EXPECT_EQ(messageCalls, 200 * 6);
    for (auto& listener : listeners)
        hub.RemoveListener(listener.get());
}

} // namespace
