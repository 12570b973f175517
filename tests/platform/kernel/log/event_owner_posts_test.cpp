// The main thread's posts walk the lists without the lock while no other thread is inside it:
// another thread's call that touches the lists must wait until such a post returns, and the
// lists stay whole while both threads post, subscribe and unsubscribe.

#include "platform/kernel/log/events.h"

#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {
namespace owner_posts {

constexpr char kOwnerWalk[] = "OwnerWalk";
constexpr char kOwnerSide[] = "OwnerSide";
constexpr char kOwnerNew[] = "OwnerNewEvent";

enum class OtherCall { kSubscribe, kPost, kRemove, kRegister };

struct OtherCallCase {
    const char* name;
    OtherCall call;
};

const OtherCallCase kOtherCalls[] = {
    {"Subscribe", OtherCall::kSubscribe},
    {"Post", OtherCall::kPost},
    {"RemoveALaterClient", OtherCall::kRemove},
    {"RegisterAnEvent", OtherCall::kRegister},
};

struct OwnerWalkState {
    OtherCall call = OtherCall::kSubscribe;
    EventClient* later = nullptr;     // the post's last client
    EventClient* added = nullptr;     // subscribed by the other thread
    std::atomic<bool> done{false};    // the other thread's call returned
    bool doneDuringPost = false;
    int laterHeard = 0;
    int addedHeard = 0;
    int sideHeard = 0;
    std::thread other;
};

OwnerWalkState* g_walk = nullptr;

void CountLater(const char*, const char*, const EventPayload*, uintptr_t)
{
    ++g_walk->laterHeard;
}

void CountAdded(const char*, const char*, const EventPayload*, uintptr_t)
{
    ++g_walk->addedHeard;
}

void CountSide(const char*, const char*, const EventPayload*, uintptr_t)
{
    ++g_walk->sideHeard;
}

void RunOtherCall(OwnerWalkState* state)
{
    switch (state->call) {
    case OtherCall::kSubscribe:
        state->added = bkAddEventCallback(kOwnerWalk, CountAdded, 0, 1);
        break;
    case OtherCall::kPost:
        bkGenerateEvent(kOwnerSide, nullptr, nullptr, 1);
        break;
    case OtherCall::kRemove:
        bkRemoveEventClient(&state->later);
        break;
    case OtherCall::kRegister:
        bkRegisterEvent(kOwnerNew);
        break;
    }
    state->done = true;
}

// The first client of the main thread's post: starts the other thread's call and gives it
// time to finish, which it may do only once this post has returned.
void StartOtherCall(const char*, const char*, const EventPayload*, uintptr_t)
{
    OwnerWalkState* state = g_walk;
    if (state->other.joinable())
        return;
    state->other = std::thread(RunOtherCall, state);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (!state->done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state->doneDuringPost = state->done;
}

class EventOwnerPostOtherThread : public ::testing::TestWithParam<OtherCallCase> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(bkInitEvents(), 1);
        ASSERT_EQ(bkRegisterEvent(kOwnerWalk), 1);
        ASSERT_EQ(bkRegisterEvent(kOwnerSide), 1);
        state_.call = GetParam().call;
        g_walk = &state_;
        starter_ = bkAddEventCallback(kOwnerWalk, StartOtherCall, 0, 1);
        state_.later = bkAddEventCallback(kOwnerWalk, CountLater, 0, 1);
        side_ = bkAddEventCallback(kOwnerSide, CountSide, 0, 1);
        ASSERT_NE(starter_, nullptr);
        ASSERT_NE(state_.later, nullptr);
        ASSERT_NE(side_, nullptr);
    }
    void TearDown() override
    {
        if (state_.other.joinable())
            state_.other.join();
        bkRemoveEventClient(&starter_);
        bkRemoveEventClient(&state_.later);
        bkRemoveEventClient(&state_.added);
        bkRemoveEventClient(&side_);
        g_walk = nullptr;
        bkShutdownEvents();
    }

    OwnerWalkState state_;
    EventClient* starter_ = nullptr;
    EventClient* side_ = nullptr;
};

TEST_P(EventOwnerPostOtherThread, WaitsForTheMainThreadsPostToReturn)
{
    ASSERT_EQ(bkGenerateEvent(kOwnerWalk, nullptr, nullptr, 1), 1);
    EXPECT_FALSE(state_.doneDuringPost);
    ASSERT_TRUE(state_.other.joinable());
    state_.other.join();
    ASSERT_TRUE(state_.done);
    // The whole post ran with the lists as they were when it began.
    EXPECT_EQ(state_.laterHeard, 1);
    EXPECT_EQ(state_.addedHeard, 0);
    EXPECT_EQ(state_.sideHeard, GetParam().call == OtherCall::kPost ? 1 : 0);

    // The other thread's change holds from the next post.
    ASSERT_EQ(bkGenerateEvent(kOwnerWalk, nullptr, nullptr, 1), 1);
    const OtherCall call = GetParam().call;
    EXPECT_EQ(state_.laterHeard, call == OtherCall::kRemove ? 1 : 2);
    EXPECT_EQ(state_.addedHeard, call == OtherCall::kSubscribe ? 1 : 0);
    EXPECT_EQ(bkCountEventClients(kOwnerWalk, 1), call == OtherCall::kSubscribe ? 3 : call == OtherCall::kRemove ? 1 : 2);
    if (call == OtherCall::kRegister) {
        EXPECT_NE(bkFindEvent(HashName(kOwnerNew)), nullptr);
        bkDeleteEvent(kOwnerNew);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, EventOwnerPostOtherThread, ::testing::ValuesIn(kOtherCalls),
                         test_support::CaseNameFrom(&OtherCallCase::name));

constexpr char kChurned[] = "OwnerChurned";

struct ChurnedClient {
    std::atomic<bool> removed{false};
    std::atomic<int> heard{0};
    std::atomic<int> heardAfterRemoval{0};
};

void HearChurned(const char*, const char*, const EventPayload*, uintptr_t userValue)
{
    auto* client = reinterpret_cast<ChurnedClient*>(userValue);
    if (client->removed)
        ++client->heardAfterRemoval;
    ++client->heard;
}

// Both threads post while the other thread subscribes and unsubscribes clients of the same
// event: every post reaches the lasting client once, and no client is heard once its removal
// has returned.
TEST(EventOwnerPosts, PostsOfBothThreadsReachEveryLastingClientOnceWhileAnotherThreadChurnsClients)
{
    constexpr int kOtherRounds = 5000;
    // The main thread posts for as long as the other thread churns, within these bounds.
    constexpr int kLeastOwnerPosts = 20000;
    constexpr int kMostOwnerPosts = 5000000;
    ASSERT_EQ(bkInitEvents(), 1);
    ASSERT_EQ(bkRegisterEvent(kChurned), 1);
    ChurnedClient lasting;
    EventClient* lastingClient = bkAddEventCallback(kChurned, HearChurned, reinterpret_cast<uintptr_t>(&lasting), 1);
    ASSERT_NE(lastingClient, nullptr);
    std::atomic<int> otherPosts{0};
    std::atomic<int> churnedAfterRemoval{0};
    std::atomic<bool> otherDone{false};
    std::thread other([&] {
        for (int round = 0; round < kOtherRounds; ++round) {
            ChurnedClient churned;
            EventClient* client = bkAddEventCallback(kChurned, HearChurned, reinterpret_cast<uintptr_t>(&churned), 1);
            if (client == nullptr)
                break;
            if (bkGenerateEvent(kChurned, nullptr, nullptr, 1) == 1)
                ++otherPosts;
            bkRemoveEventClient(&client);
            churned.removed = true;
            // Gives the main thread's posts a moment to call a client removed too soon.
            std::this_thread::yield();
            churnedAfterRemoval += churned.heardAfterRemoval;
        }
        otherDone = true;
    });
    int ownerPosts = 0;
    while ((!otherDone || ownerPosts < kLeastOwnerPosts) && ownerPosts < kMostOwnerPosts)
        ownerPosts += bkGenerateEvent(kChurned, nullptr, nullptr, 1);
    other.join();
    EXPECT_EQ(otherPosts, kOtherRounds);
    EXPECT_EQ(lasting.heard, ownerPosts + otherPosts);
    EXPECT_EQ(lasting.heardAfterRemoval, 0);
    EXPECT_EQ(churnedAfterRemoval, 0);
    EXPECT_EQ(bkCountEventClients(kChurned, 1), 1);
    bkRemoveEventClient(&lastingClient);
    bkShutdownEvents();
}

} // namespace owner_posts
} // namespace
