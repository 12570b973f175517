#include "platform/kernel/log/events.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> g_messages;
std::vector<std::string> g_calls;

void RecordMessage(int, const char* text)
{
    g_messages.push_back(text);
}

void RecordCall(const char* eventName, const char* parameter, const EventPayload* data, uintptr_t userValue)
{
    std::string call = std::string(eventName) + "|" + (parameter != nullptr ? parameter : "-") + "|" +
                       (data != nullptr ? std::string(reinterpret_cast<const char*>(data->bytes), 3) : "-") + "|" +
                       std::to_string(userValue);
    g_calls.push_back(call);
}

EventPayload Payload(const char* text)
{
    EventPayload payload{};
    std::strncpy(reinterpret_cast<char*>(payload.bytes), text, kEventDataSize);
    return payload;
}

std::vector<std::string> Drain(EventClient* client)
{
    std::vector<std::string> taken;
    char parameter[kEventParameterSize];
    while (bkGetQueuedEvent(client, parameter, nullptr) == 1)
        taken.push_back(parameter);
    return taken;
}

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_messages.clear();
        g_calls.clear();
        bkSetMessageHook(RecordMessage);
        ASSERT_EQ(bkInitEvents(), 1);
    }
    void TearDown() override
    {
        bkShutdownEvents();
        bkSetMessageHook(nullptr);
    }
};

TEST_F(EventsTest, EventLivesUntilItsLastReference)
{
    ASSERT_EQ(bkRegisterEvent("OnPickUpPickedUp"), 1);
    ASSERT_EQ(bkRegisterEvent("OnPickUpPickedUp"), 1);
    EventClient* queue = bkAddEventQueue("OnPickUpPickedUp", 2, 0, 1);
    ASSERT_NE(queue, nullptr);
    bkDeleteEvent("OnPickUpPickedUp");
    EXPECT_EQ(bkCountEventClients("OnPickUpPickedUp", 1), 1);
    EXPECT_EQ(bkGenerateEvent("OnPickUpPickedUp", "first", nullptr, 1), 1);

    bkDeleteEvent("OnPickUpPickedUp");
    EXPECT_EQ(bkFindEvent(HashName("OnPickUpPickedUp")), nullptr);
    EXPECT_EQ(bkGenerateEvent("OnPickUpPickedUp", "second", nullptr, 1), 0);
    // The owner's handle still works: it keeps what it got, then is freed by its owner.
    EXPECT_EQ(Drain(queue), std::vector<std::string>{"first"});
    EXPECT_EQ(bkReorderEventClient(queue, 0), 0);
    bkRemoveEventClient(&queue);
    EXPECT_EQ(queue, nullptr);
}

TEST_F(EventsTest, NamesWithOneHashAreOneEvent)
{
    ASSERT_EQ(bkRegisterEvent("PAKLOADED"), 1);
    EventClient* client = bkAddEventCallback("pakloaded", RecordCall, 7, 1);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(bkGenerateEvent("PakLoaded", "p", nullptr, 1), 1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"PakLoaded|p|-|7"});
}

TEST_F(EventsTest, PostByKeptHashFindsTheEventByTheHashAndHandsOnTheName)
{
    ASSERT_EQ(bkRegisterEvent("OnPlayerScoreUpdate"), 1);
    ASSERT_EQ(bkRegisterEvent("OnPlayerTrick"), 1);
    ASSERT_NE(bkAddEventCallback("OnPlayerScoreUpdate", RecordCall, 3, 1), nullptr);
    ASSERT_NE(bkAddEventCallback("OnPlayerTrick", RecordCall, 4, 1), nullptr);
    const EventPayload data = Payload("abc");
    // The callbacks are handed the poster's name; the event is the hash's.
    EXPECT_EQ(bkGenerateEventHashed(HashName("OnPlayerScoreUpdate"), "score", "p", &data, 1), 1);
    EXPECT_EQ(bkGenerateEventHashed(HashName("OnPlayerTrick"), "trick", nullptr, nullptr, 0), 1);
    EXPECT_EQ(bkGenerateEventHashed(HashName("OnPlayerJoin"), "join", nullptr, nullptr, 1), 0);
    EXPECT_EQ(bkGenerateEventHashed(HashName("OnPlayerTrick"), nullptr, nullptr, nullptr, 1), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"score|p|abc|3", "trick|-|-|4"}));
}

// Events found often are found again without the registry's walk: events whose hashes end
// alike still reach only their own clients, posted in turn; a deleted event finds nothing, and
// one registered again under its name reaches its new clients only.
TEST_F(EventsTest, EventsFoundInTurnReachTheirOwnClientsAlsoOnceDeletedAndRegisteredAgain)
{
    // Names whose hashes share their low 12 bits, found by counting up.
    std::vector<std::string> alike;
    const uint32_t wanted = HashName("Alike0") & 0xFFF;
    for (int i = 0; alike.size() < 3 && i < 1000000; ++i) {
        std::string name = "Alike" + std::to_string(i);
        if ((HashName(name.c_str()) & 0xFFF) == wanted)
            alike.push_back(name);
    }
    ASSERT_EQ(alike.size(), 3u);
    for (size_t i = 0; i < alike.size(); ++i) {
        ASSERT_EQ(bkRegisterEvent(alike[i].c_str()), 1);
        ASSERT_NE(bkAddEventCallback(alike[i].c_str(), RecordCall, uintptr_t(i), 1), nullptr);
    }
    std::vector<std::string> expected;
    for (int round = 0; round < 2; ++round) {
        for (size_t i : {size_t(2), size_t(0), size_t(1), size_t(0)}) {
            EXPECT_EQ(bkGenerateEvent(alike[i].c_str(), "p", nullptr, 1), 1);
            expected.push_back(alike[i] + "|p|-|" + std::to_string(i));
        }
    }
    EXPECT_EQ(g_calls, expected);

    g_calls.clear();
    bkDeleteEvent(alike[0].c_str());
    EXPECT_EQ(bkGenerateEvent(alike[0].c_str(), "gone", nullptr, 1), 0);
    EXPECT_EQ(bkFindEvent(HashName(alike[0].c_str())), nullptr);
    ASSERT_EQ(bkRegisterEvent(alike[0].c_str()), 1);
    ASSERT_NE(bkAddEventCallback(alike[0].c_str(), RecordCall, 9, 1), nullptr);
    EXPECT_EQ(bkGenerateEvent(alike[0].c_str(), "back", nullptr, 1), 1);
    EXPECT_EQ(bkGenerateEvent(alike[1].c_str(), "still", nullptr, 1), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{alike[0] + "|back|-|9", alike[1] + "|still|-|1"}));
}

TEST_F(EventsTest, LongNameIsStoredCutButFoundByItsWholeHash)
{
    const std::string name(40, 'n');
    ASSERT_EQ(bkRegisterEvent(name.c_str()), 1);
    const EventRecord* event = bkFindEvent(HashName(name.c_str()));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(std::string(bkGetEventName(event)), std::string(31, 'n'));
    EXPECT_EQ(bkFindEvent(HashName(std::string(31, 'n').c_str())), nullptr);
}

TEST_F(EventsTest, FullQueuesFollowTheirFlags)
{
    struct Case {
        uint32_t flags;
        std::vector<std::string> taken;
        size_t warnings;
    };
    const Case cases[] = {
        {kEventQueueDropOldest, {"B", "C", "D"}, 0},
        {0, {"A", "B", "C"}, 1},
        {kEventQueueNewestFirst, {"C", "B", "A"}, 1},
        {kEventQueueNewestFirst | kEventQueueDropOldest, {"D", "C", "B"}, 0},
    };
    ASSERT_EQ(bkRegisterEvent("_PadChange"), 1);
    for (const Case& c : cases) {
        g_messages.clear();
        EventClient* queue = bkAddEventQueue("_PadChange", 3, c.flags, 1);
        ASSERT_NE(queue, nullptr);
        for (const char* post : {"A", "B", "C", "D"}) {
            const EventPayload data = Payload("pad");
            bkGenerateEvent("_PadChange", post, &data, 1);
        }
        EXPECT_EQ(Drain(queue), c.taken) << c.flags;
        EXPECT_EQ(g_messages.size(), c.warnings) << c.flags;
        if (c.warnings == 1) {
            EXPECT_EQ(g_messages[0],
                      "bkGenerateEvent: *** WARNING *** Event '_PadChange' lost parameters 'D' 'pad' due to queue "
                      "overflow ***\n");
        }
        bkRemoveEventClient(&queue);
    }
}

TEST_F(EventsTest, OverflowWarningShowsMissingPartsAndAtMost16DataBytes)
{
    ASSERT_EQ(bkRegisterEvent("_Reset"), 1);
    EventClient* queue = bkAddEventQueue("_Reset", 1, 0, 1);
    bkGenerateEvent("_Reset", nullptr, nullptr, 1);
    EventPayload full{};
    std::memset(full.bytes, 'x', kEventDataSize);  // no terminator inside the 16 bytes
    bkGenerateEvent("_Reset", nullptr, &full, 1);
    bkGenerateEvent("_Reset", "p", nullptr, 1);
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_NE(g_messages[0].find("'[NULL]' '" + std::string(kEventDataSize, 'x') + "'"), std::string::npos);
    EXPECT_NE(g_messages[1].find("'p' '[NULL]'"), std::string::npos);
    bkRemoveEventClient(&queue);
}

TEST_F(EventsTest, PostWithoutParameterOrDataStoresEmptyTextAndZeros)
{
    ASSERT_EQ(bkRegisterEvent("_Shutdown"), 1);
    EventClient* queue = bkAddEventQueue("_Shutdown", 1, 0, 1);
    bkGenerateEvent("_Shutdown", nullptr, nullptr, 1);
    char parameter[kEventParameterSize];
    std::memset(parameter, '?', sizeof parameter);
    EventPayload data;
    std::memset(&data, 0x5A, sizeof data);
    ASSERT_EQ(bkGetQueuedEvent(queue, parameter, &data), 1);
    EXPECT_STREQ(parameter, "");
    const EventPayload zero{};
    EXPECT_EQ(std::memcmp(&data, &zero, sizeof data), 0);
    EXPECT_EQ(bkGetQueuedEvent(queue, parameter, &data), 0);
    bkRemoveEventClient(&queue);
}

TEST_F(EventsTest, LongParameterIsCutTo255Characters)
{
    ASSERT_EQ(bkRegisterEvent("_Resume"), 1);
    EventClient* queue = bkAddEventQueue("_Resume", 1, 0, 1);
    const std::string parameter(300, 'q');
    bkGenerateEvent("_Resume", parameter.c_str(), nullptr, 1);
    EXPECT_EQ(Drain(queue), std::vector<std::string>{std::string(kEventParameterSize - 1, 'q')});
    bkRemoveEventClient(&queue);
}

TEST_F(EventsTest, AddressesTravelAtFullWidthBesideTheBytes)
{
    ASSERT_EQ(bkRegisterEvent("AUDIO0"), 1);
    EventClient* queue = bkAddEventQueue("AUDIO0", 1, 0, 1);
    EventPayload posted = Payload("done");
    const uintptr_t high = uintptr_t(0x123456789ABCDEF0ull);
    posted.wide[0] = high;
    posted.wide[1] = high + 1;
    posted.wide[2] = high + 2;
    bkGenerateEvent("AUDIO0", "file", &posted, 1);
    EventPayload taken{};
    ASSERT_EQ(bkGetQueuedEvent(queue, nullptr, &taken), 1);
    EXPECT_EQ(std::memcmp(&taken, &posted, sizeof taken), 0);
    bkRemoveEventClient(&queue);
}

TEST_F(EventsTest, OnlyActiveClientsReceiveInListOrder)
{
    ASSERT_EQ(bkRegisterEvent("_HomeButton"), 1);
    EventClient* first = bkAddEventCallback("_HomeButton", RecordCall, 1, 1);
    EventClient* second = bkAddEventCallback("_HomeButton", RecordCall, 2, 0);
    EventClient* third = bkAddEventCallback("_HomeButton", RecordCall, 3, 1);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(bkCountEventClients("_HomeButton", 1), 2);
    EXPECT_EQ(bkCountEventClients("_HomeButton", 0), 1);

    const EventPayload data = Payload("abc");
    bkGenerateEvent("_HomeButton", "x", &data, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"_HomeButton|x|abc|1", "_HomeButton|x|abc|3"}));

    g_calls.clear();
    EXPECT_EQ(bkReorderEventClient(second, 1), 1);
    EXPECT_EQ(bkReorderEventClient(second, 1), 0);  // already active: stays in place
    EXPECT_EQ(bkReorderEventClient(first, 0), 1);
    bkGenerateEvent("_HomeButton", nullptr, nullptr, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"_HomeButton|-|-|3", "_HomeButton|-|-|2"}));
    bkRemoveEventClient(&first);
    bkRemoveEventClient(&second);
    bkRemoveEventClient(&third);
    EXPECT_EQ(bkCountEventClients("_HomeButton", 1), 0);
}

// A client asked to the head from inside a post of the same event: the move is refused.
EventClient* g_moveDuringPost = nullptr;
int g_moveDuringPostAnswer = -1;

void MoveDuringPost(const char* eventName, const char* parameter, const EventPayload* data, uintptr_t userValue)
{
    RecordCall(eventName, parameter, data, userValue);
    g_moveDuringPostAnswer = bkMoveEventClientToHead(g_moveDuringPost);
}

TEST_F(EventsTest, AClientMovedToTheHeadHearsPostsFirst)
{
    ASSERT_EQ(bkRegisterEvent("_MemCardChange"), 1);
    EventClient* first = bkAddEventCallback("_MemCardChange", RecordCall, 1, 1);
    EventClient* second = bkAddEventCallback("_MemCardChange", RecordCall, 2, 1);
    EventClient* third = bkAddEventCallback("_MemCardChange", RecordCall, 3, 1);
    EventClient* sleeping = bkAddEventCallback("_MemCardChange", RecordCall, 4, 0);
    ASSERT_TRUE(first && second && third && sleeping);

    EXPECT_EQ(bkMoveEventClientToHead(third), 1);
    EXPECT_EQ(bkMoveEventClientToHead(first), 1);  // goes before the third
    EXPECT_EQ(bkMoveEventClientToHead(first), 1);  // at the head already: stays there
    EXPECT_EQ(bkMoveEventClientToHead(sleeping), 0);
    EXPECT_EQ(bkMoveEventClientToHead(nullptr), 0);
    bkGenerateEvent("_MemCardChange", nullptr, nullptr, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"_MemCardChange|-|-|1", "_MemCardChange|-|-|3",
                                                 "_MemCardChange|-|-|2"}));
    EXPECT_EQ(bkCountEventClients("_MemCardChange", 1), 3);
    EXPECT_EQ(bkCountEventClients("_MemCardChange", 0), 1);

    // Woken later, the sleeping client joins the tail; moved, it leads.
    g_calls.clear();
    ASSERT_EQ(bkReorderEventClient(sleeping, 1), 1);
    EXPECT_EQ(bkMoveEventClientToHead(sleeping), 1);
    bkGenerateEvent("_MemCardChange", nullptr, nullptr, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"_MemCardChange|-|-|4", "_MemCardChange|-|-|1",
                                                 "_MemCardChange|-|-|3", "_MemCardChange|-|-|2"}));
    for (EventClient** client : {&first, &second, &third, &sleeping})
        bkRemoveEventClient(client);
}

TEST_F(EventsTest, NoClientMovesToTheHeadWhileAPostWalksTheList)
{
    ASSERT_EQ(bkRegisterEvent("_DiskError"), 1);
    EventClient* mover = bkAddEventCallback("_DiskError", MoveDuringPost, 1, 1);
    EventClient* last = bkAddEventCallback("_DiskError", RecordCall, 2, 1);
    ASSERT_TRUE(mover && last);
    g_moveDuringPost = last;
    g_moveDuringPostAnswer = -1;
    bkGenerateEvent("_DiskError", "p", nullptr, 1);
    EXPECT_EQ(g_moveDuringPostAnswer, 0);
    // Each heard the post once, in list order, and the order is unchanged for the next one.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"_DiskError|p|-|1", "_DiskError|p|-|2"}));
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages.back().rfind("bkMoveEventClientToHead: a post of '_DiskError' is in progress", 0), 0u);
    g_moveDuringPost = nullptr;
    g_calls.clear();
    bkGenerateEvent("_DiskError", "q", nullptr, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"_DiskError|q|-|1", "_DiskError|q|-|2"}));

    // A client whose event has gone is not moved.
    bkRemoveEventClient(&last);
    bkDeleteEvent("_DiskError");
    EXPECT_EQ(bkMoveEventClientToHead(mover), 0);
    bkRemoveEventClient(&mover);
}

// Clients whose lists a callback changes during a post of their event.
struct ReorderDuringPost {
    EventClient* toSleep = nullptr;
    EventClient* toWake = nullptr;
    bool wakeBack = false;  // the slept client is woken again in the same callback
    int activeSeen = -1;
    int inactiveSeen = -1;
};
ReorderDuringPost g_reorder;

void ReorderOnce(const char* eventName, const char* parameter, const EventPayload* data, uintptr_t userValue)
{
    RecordCall(eventName, parameter, data, userValue);
    if (g_reorder.toSleep != nullptr) {
        EXPECT_EQ(bkReorderEventClient(g_reorder.toSleep, 0), 1);
        EXPECT_EQ(bkReorderEventClient(g_reorder.toSleep, 0), 0) << "already going to the inactive list";
        if (g_reorder.wakeBack) {
            EXPECT_EQ(bkReorderEventClient(g_reorder.toSleep, 1), 1);
        }
    }
    if (g_reorder.toWake != nullptr) {
        EXPECT_EQ(bkReorderEventClient(g_reorder.toWake, 1), 1);
    }
    g_reorder.activeSeen = bkCountEventClients(eventName, 1);
    g_reorder.inactiveSeen = bkCountEventClients(eventName, 0);
    g_reorder.toSleep = nullptr;
    g_reorder.toWake = nullptr;
}

// The post stands on the first client with the second as its next link: moving that one to
// the other list must neither send the walk into that list nor let the client hear the rest.
TEST_F(EventsTest, ClientsMovedBetweenListsDuringAPostTakeEffectWhenItReturns)
{
    struct Case {
        const char* name;
        bool wakeBack;
        std::vector<std::string> first;   // heard by the post that moves
        std::vector<std::string> second;  // heard by the next post
    };
    const Case cases[] = {
        {"slept and woken", false,
         {"_SysCallback|a|-|1", "_SysCallback|a|-|3"},
         {"_SysCallback|b|-|1", "_SysCallback|b|-|3", "_SysCallback|b|-|4"}},
        {"slept then woken again", true,
         {"_SysCallback|a|-|1", "_SysCallback|a|-|2", "_SysCallback|a|-|3"},
         {"_SysCallback|b|-|1", "_SysCallback|b|-|2", "_SysCallback|b|-|3", "_SysCallback|b|-|4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(bkRegisterEvent("_SysCallback"), 1);
        EventClient* mover = bkAddEventCallback("_SysCallback", ReorderOnce, 1, 1);
        EventClient* next = bkAddEventCallback("_SysCallback", RecordCall, 2, 1);
        EventClient* last = bkAddEventCallback("_SysCallback", RecordCall, 3, 1);
        EventClient* sleeping = bkAddEventCallback("_SysCallback", RecordCall, 4, 0);
        ASSERT_TRUE(mover && next && last && sleeping);
        g_reorder = {};
        g_reorder.toSleep = next;
        g_reorder.toWake = sleeping;
        g_reorder.wakeBack = c.wakeBack;
        g_calls.clear();
        bkGenerateEvent("_SysCallback", "a", nullptr, 1);
        EXPECT_EQ(g_calls, c.first);
        EXPECT_EQ(g_reorder.activeSeen, c.wakeBack ? 4 : 3) << "counted in the lists they go to";
        EXPECT_EQ(g_reorder.inactiveSeen, c.wakeBack ? 0 : 1);
        g_calls.clear();
        bkGenerateEvent("_SysCallback", "b", nullptr, 1);
        EXPECT_EQ(g_calls, c.second);
        EXPECT_EQ(bkCountEventClients("_SysCallback", 1), c.wakeBack ? 4 : 3);
        for (EventClient** client : {&mover, &next, &last, &sleeping})
            bkRemoveEventClient(client);
        bkDeleteEvent("_SysCallback");
    }
    g_calls.clear();
}

TEST_F(EventsTest, UnknownEventsAnswerClearly)
{
    EXPECT_EQ(bkCountEventClients("_NoSuchEvent", 1), -1);
    EXPECT_EQ(bkGenerateEvent("_NoSuchEvent", "p", nullptr, 1), 0);
    EXPECT_EQ(bkAddEventQueue("_NoSuchEvent", 1, 0, 1), nullptr);
    EXPECT_EQ(bkAddEventCallback("_NoSuchEvent", RecordCall, 0, 1), nullptr);
    ASSERT_FALSE(g_messages.empty());
    EXPECT_EQ(g_messages.back().rfind("bkAddEventCallback:", 0), 0u);
    ASSERT_EQ(bkRegisterEvent("_DiskError"), 1);
    EXPECT_EQ(bkCountEventClients("_DiskError", 1), 0);
    EXPECT_EQ(bkRegisterEvent(""), 0);
}

TEST_F(EventsTest, PostsFromManyThreadsAreAllQueued)
{
    constexpr int kThreads = 4;
    constexpr int kPosts = 50;
    ASSERT_EQ(bkRegisterEvent("PAKLOADED"), 1);
    EventClient* queue = bkAddEventQueue("PAKLOADED", kThreads * kPosts, 0, 1);
    ASSERT_NE(queue, nullptr);
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([] {
            for (int i = 0; i < kPosts; ++i)
                bkGenerateEvent("PAKLOADED", "pkg", nullptr, 1);
        });
    }
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_EQ(Drain(queue).size(), size_t(kThreads * kPosts));
    bkRemoveEventClient(&queue);
}

} // namespace
