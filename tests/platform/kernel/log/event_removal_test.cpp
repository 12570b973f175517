// Clients removed while a post is walking the clients: any client, by any callback, in the
// same post or a post nested inside it. The walk must neither call a removed client nor step
// through freed memory, and removed clients must go for good once the posts return.

#include "platform/kernel/log/events.h"
#include "platform/kernel/log/messages.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr char kOuter[] = "OnPlayerDeath";
constexpr char kInner[] = "OnPlayerSpawn";
constexpr int kClients = 4;  // 0-2 hear kOuter, 3 hears kInner

// What a client does when called: remove clients (by index), then post kInner.
struct ClientScript {
    std::vector<int> removes;
    bool postsInner = false;
};

struct RemovalCase {
    const char* name;
    ClientScript scripts[kClients];
    std::string firstPost;   // clients called, in order, by the first post of kOuter
    std::string secondPost;  // and by a second one
};

void PrintTo(const RemovalCase& c, std::ostream* os)
{
    *os << c.name;
}

EventClient* g_clients[kClients];
const RemovalCase* g_case = nullptr;
std::string g_called;

void Heard(const char*, const char*, const EventPayload*, uintptr_t userValue)
{
    const int index = int(userValue);
    g_called += char('A' + index);
    for (int removed : g_case->scripts[index].removes)
        bkRemoveEventClient(&g_clients[removed]);
    if (g_case->scripts[index].postsInner)
        bkGenerateEvent(kInner, nullptr, nullptr, 1);
}

// A client's script runs on every call: scripts that remove others only run once per client
// because the removed handles are cleared.
const RemovalCase kCases[] = {
    {"FirstRemovesTheNext", {{{1}}, {}, {}, {}}, "AC", "AC"},
    {"FirstRemovesTheTwoAfterIt", {{{1, 2}}, {}, {}, {}}, "A", "A"},
    {"MiddleRemovesItselfAndTheNext", {{}, {{1, 2}}, {}, {}}, "AB", "A"},
    {"LastRemovesTheFirst", {{}, {}, {{0}}, {}}, "ABC", "BC"},
    {"EachRemovesItself", {{{0}}, {{1}}, {{2}}, {}}, "ABC", ""},
    {"NestedPostRemovesTheOuterWalksNext", {{{}, true}, {}, {}, {{1}}}, "ADC", "ADC"},
    {"NestedPostRemovesTheOuterWalksCurrent", {{}, {{}, true}, {}, {{1, 3}}}, "ABDC", "AC"},
};

class EventRemovalDuringPost : public ::testing::TestWithParam<RemovalCase> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(bkInitEvents(), 1);
        ASSERT_EQ(bkRegisterEvent(kOuter), 1);
        ASSERT_EQ(bkRegisterEvent(kInner), 1);
        for (int i = 0; i < kClients; ++i) {
            g_clients[i] = bkAddEventCallback(i < 3 ? kOuter : kInner, Heard, uintptr_t(i), 1);
            ASSERT_NE(g_clients[i], nullptr);
        }
        g_case = &GetParam();
        g_called.clear();
    }
    void TearDown() override
    {
        for (EventClient*& client : g_clients)
            bkRemoveEventClient(&client);
        g_case = nullptr;
        bkShutdownEvents();
    }
};

TEST_P(EventRemovalDuringPost, RemovedClientsAreNotCalledAgain)
{
    const RemovalCase& c = GetParam();
    ASSERT_EQ(bkGenerateEvent(kOuter, nullptr, nullptr, 1), 1);
    EXPECT_EQ(g_called, c.firstPost);

    // Removed handles were cleared at once and the counts no longer include them.
    int left = 0;
    for (int i = 0; i < 3; ++i)
        left += g_clients[i] != nullptr ? 1 : 0;
    EXPECT_EQ(bkCountEventClients(kOuter, 1), left);

    g_called.clear();
    ASSERT_EQ(bkGenerateEvent(kOuter, nullptr, nullptr, 1), 1);
    EXPECT_EQ(g_called, c.secondPost);
}

INSTANTIATE_TEST_SUITE_P(Cases, EventRemovalDuringPost, ::testing::ValuesIn(kCases),
                         test_support::CaseNameFrom(&RemovalCase::name));

void AddsAndRemoves(const char*, const char*, const EventPayload*, uintptr_t userValue);

struct Churn {
    EventClient* self = nullptr;
    EventClient* added = nullptr;
    int calls = 0;
    int addedCalls = 0;
};

void CountAdded(const char*, const char*, const EventPayload*, uintptr_t userValue)
{
    ++reinterpret_cast<Churn*>(userValue)->addedCalls;
}

// Removes itself and subscribes a fresh client in the same post: the fresh one may take the
// memory of a freed client, so the walk must not be standing on freed memory.
void AddsAndRemoves(const char* eventName, const char*, const EventPayload*, uintptr_t userValue)
{
    auto* churn = reinterpret_cast<Churn*>(userValue);
    ++churn->calls;
    bkRemoveEventClient(&churn->self);
    if (churn->added == nullptr)
        churn->added = bkAddEventCallback(eventName, CountAdded, userValue, 1);
}

TEST(EventRemoval, ClientAddedWhileTheLastRemovesItselfIsHeardFromTheNextPost)
{
    ASSERT_EQ(bkInitEvents(), 1);
    ASSERT_EQ(bkRegisterEvent(kOuter), 1);
    Churn churn;
    churn.self = bkAddEventCallback(kOuter, AddsAndRemoves, reinterpret_cast<uintptr_t>(&churn), 1);
    ASSERT_NE(churn.self, nullptr);

    bkGenerateEvent(kOuter, nullptr, nullptr, 1);
    EXPECT_EQ(churn.calls, 1);
    // The walk had already stepped past the end when the client was appended.
    EXPECT_EQ(churn.addedCalls, 0);
    EXPECT_EQ(bkCountEventClients(kOuter, 1), 1);

    bkGenerateEvent(kOuter, nullptr, nullptr, 1);
    EXPECT_EQ(churn.calls, 1);
    EXPECT_EQ(churn.addedCalls, 1);
    bkRemoveEventClient(&churn.added);
    EXPECT_EQ(bkCountEventClients(kOuter, 1), 0);
    bkShutdownEvents();
}

void RemovesQueue(const char*, const char*, const EventPayload*, uintptr_t userValue)
{
    bkRemoveEventClient(reinterpret_cast<EventClient**>(userValue));
}

TEST(EventRemoval, QueueRemovedBeforeItsTurnStoresNothingAndIsNotCountedAsQueue)
{
    ASSERT_EQ(bkInitEvents(), 1);
    ASSERT_EQ(bkRegisterEvent(kOuter), 1);
    EventClient* queue = nullptr;
    EventClient* remover = bkAddEventCallback(kOuter, RemovesQueue, reinterpret_cast<uintptr_t>(&queue), 1);
    queue = bkAddEventQueue(kOuter, 2, 0, 1);
    EventClient* kept = bkAddEventQueue(kOuter, 2, 0, 1);
    ASSERT_TRUE(remover && queue && kept);

    bkGenerateEvent(kOuter, "once", nullptr, 1);
    EXPECT_EQ(queue, nullptr);
    char parameter[kEventParameterSize] = {};
    ASSERT_EQ(bkGetQueuedEvent(kept, parameter, nullptr), 1);
    EXPECT_STREQ(parameter, "once");
    EXPECT_EQ(bkCountEventClients(kOuter, 1), 2);

    bkRemoveEventClient(&remover);
    bkRemoveEventClient(&kept);
    bkShutdownEvents();
}

} // namespace
