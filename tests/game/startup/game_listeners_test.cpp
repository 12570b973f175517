// The game's system-event listeners: the seven events each get one client and a reference,
// none is left after they are deleted, the disk error asks for its notification only with
// byte 5, the memory-card change asks for its own and tells the front end, and a listener
// without a name registers nothing.

#include "game/startup/game_listeners.h"

#include "framework/base/framework_events.h"
#include "framework/base/notification_state.h"
#include "framework/users/user_manager.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/game_calls_recorder.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

class GameListenersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        ASSERT_EQ(bkInitEvents(), 1);
        ResetNotificationState();
    }
    void TearDown() override
    {
        DeleteGameListeners();
        ResetNotificationState();
        bkShutdownEvents();
    }
};

const char* const kSevenEvents[] = {"_MemCardChange", "_DiskError", "_PadChange", "_Resume",
                                    "_Power",         "_NetworkError", "_Reset"};

TEST_F(GameListenersTest, SevenListenersOneClientEachAndNoneAfterDeletion)
{
    for (const char* event : kSevenEvents)
        ASSERT_EQ(bkCountEventClients(event, 1), -1) << event << " does not exist before";
    CreateGameListeners();
    EXPECT_EQ(GameListenerCount(), 7);
    for (const char* event : kSevenEvents) {
        EXPECT_EQ(bkCountEventClients(event, 1), 1) << event;
        EXPECT_EQ(bkCountEventClients(event, 0), 0) << event;
    }
    // Made again, the earlier seven go first.
    CreateGameListeners();
    for (const char* event : kSevenEvents)
        EXPECT_EQ(bkCountEventClients(event, 1), 1) << event;
    DeleteGameListeners();
    EXPECT_EQ(GameListenerCount(), 0);
    for (const char* event : kSevenEvents)
        EXPECT_EQ(bkCountEventClients(event, 1), -1) << event << ": its reference went with the listener";
}

// An event someone else registered keeps that reference when the game's listener goes.
TEST_F(GameListenersTest, DeletingAListenerLeavesOtherHoldersOfItsEvent)
{
    ASSERT_EQ(bkRegisterEvent("_DiskError"), 1);
    CreateGameListeners();
    DeleteGameListeners();
    EXPECT_EQ(bkCountEventClients("_DiskError", 1), 0) << "the event is still there, without clients";
    bkDeleteEvent("_DiskError");
}

uint32_t g_requestsSeenByLater = 0;
void SeeRequests(const char*, const char*, const EventPayload*, uintptr_t)
{
    g_requestsSeenByLater = GetNotificationState().requests;
}

// Made at start-up, the game's listener is the first its event calls: a client added later
// already sees the notification asked for.
TEST_F(GameListenersTest, TheGamesListenerIsCalledBeforeClientsAddedLater)
{
    CreateGameListeners();
    EventClient* later = bkAddEventCallback("_DiskError", SeeRequests, 0, 1);
    ASSERT_NE(later, nullptr);
    g_requestsSeenByLater = 0;
    ASSERT_EQ(bkGenerateEvent("_DiskError", "\x05", nullptr, 0), 1);
    EXPECT_EQ(g_requestsSeenByLater, 1u);
    bkRemoveEventClient(&later);
}

std::string g_heardOrder;
void HeardAs(const char*, const char*, const EventPayload*, uintptr_t userValue)
{
    g_heardOrder += char(userValue);
}

// Asked for the head, a listener hears its event before the clients that were there first;
// otherwise it waits behind them.
TEST_F(GameListenersTest, AListenerAtTheHeadComesBeforeClientsAddedEarlier)
{
    ASSERT_EQ(bkRegisterEvent("_Resume"), 1);
    EventClient* earlier = bkAddEventCallback("_Resume", HeardAs, 'e', 1);
    ASSERT_NE(earlier, nullptr);
    g_heardOrder.clear();
    {
        EventListener behind("_Resume", HeardAs, 't', false);
        EventListener first("_Resume", HeardAs, 'h', true);
        ASSERT_TRUE(behind.Listening() && first.Listening());
        ASSERT_EQ(bkGenerateEvent("_Resume", "", nullptr, 1), 1);
    }
    EXPECT_EQ(g_heardOrder, "het");
    // The game's own, made after another client of the disk error, still hear it first.
    ASSERT_EQ(bkRegisterEvent("_DiskError"), 1);
    EventClient* diskWatcher = bkAddEventCallback("_DiskError", SeeRequests, 0, 1);
    CreateGameListeners();
    g_requestsSeenByLater = 0;
    ASSERT_EQ(bkGenerateEvent("_DiskError", "\x05", nullptr, 0), 1);
    EXPECT_EQ(g_requestsSeenByLater, 1u);
    bkRemoveEventClient(&diskWatcher);
    bkRemoveEventClient(&earlier);
    DeleteGameListeners();
    bkDeleteEvent("_DiskError");
    bkDeleteEvent("_Resume");
}

struct DiskErrorCase {
    const char* name;
    const char* parameter;
    bool notifies;
};

void PrintTo(const DiskErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class DiskErrorEvent : public GameListenersTest, public ::testing::WithParamInterface<DiskErrorCase> {};

TEST_P(DiskErrorEvent, AsksForTheNotificationOnlyWithByteFive)
{
    CreateGameListeners();
    ASSERT_EQ(bkGenerateEvent("_DiskError", GetParam().parameter, nullptr, 0), 1);
    const NotificationState& state = GetNotificationState();
    if (GetParam().notifies) {
        EXPECT_EQ(state.requests, 1u);
        EXPECT_EQ(state.shown, 1);
        EXPECT_EQ(state.code, 1);
    } else {
        EXPECT_EQ(state.requests, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(GameListeners, DiskErrorEvent,
                         ::testing::Values(DiskErrorCase{"ByteFive", "\x05", true},
                                           DiskErrorCase{"ByteFiveWithMore", "\x05" "abc", true},
                                           DiskErrorCase{"ByteFour", "\x04", false},
                                           DiskErrorCase{"TextFive", "5", false},
                                           DiskErrorCase{"Empty", "", false},
                                           DiskErrorCase{"NoParameter", nullptr, false}),
                         test_support::CaseNameFrom(&DiskErrorCase::name));

// Counts the memory-card messages the users' source carries.
class MemoryCardListener {
public:
    MemoryCardListener() { listener.AddHandler(MemoryCardChangedMessage::TypeId(), &MemoryCardListener::On, this); }
    static void On(const Delegate*, void* context) { ++static_cast<MemoryCardListener*>(context)->heard; }
    CMessageDispatcher listener{1, nullptr, 0};
    int heard = 0;
};

TEST_F(GameListenersTest, MemoryCardChangeAsksForItsNotificationAndTellsTheUsersWhenTheyListen)
{
    for (bool withSource : {true, false}) {
        ResetNotificationState();
        MemoryCardListener users;
        if (withSource) {
            ASSERT_NE(CreateFrameworkEventSource(EventSourceUsers), nullptr);
            ASSERT_TRUE(AddFrameworkEventListener(EventSourceUsers, &users.listener, 0));
        }
        test_support::GameCallsRecorder calls;
        CreateGameListeners();
        ASSERT_EQ(bkGenerateEvent("_MemCardChange", "", nullptr, 0), 1);
        EXPECT_EQ(GetNotificationState().requests, 1u) << withSource;
        EXPECT_EQ(GetNotificationState().shown, 1) << withSource;
        EXPECT_EQ(GetNotificationState().code, 0) << withSource;
        EXPECT_EQ(users.heard, withSource ? 1 : 0);
        EXPECT_TRUE(calls.calls.empty()) << "the users are told directly, not through the game's calls";
        DeleteGameListeners();
        if (withSource) {
            RemoveFrameworkEventListener(EventSourceUsers, &users.listener);
            DestroyFrameworkEventSource(EventSourceUsers);
        }
    }
}

// The five other events are heard and change nothing.
TEST_F(GameListenersTest, TheOtherEventsChangeNothing)
{
    test_support::GameCallsRecorder calls;
    CreateGameListeners();
    for (const char* event : {"_PadChange", "_Resume", "_Power", "_NetworkError", "_Reset"})
        ASSERT_EQ(bkGenerateEvent(event, "\x05", nullptr, 0), 1) << event;
    EXPECT_EQ(GetNotificationState().requests, 0u);
    EXPECT_TRUE(calls.calls.empty());
}

int g_heard = 0;
void Heard(const char*, const char*, const EventPayload*, uintptr_t)
{
    ++g_heard;
}

TEST_F(GameListenersTest, AListenerWithAnEmptyNameRegistersNothing)
{
    test_support::MessageCapture messages;
    {
        EventListener empty("", Heard, 0, true);
        EventListener none(nullptr, Heard, 0, true);
        EXPECT_FALSE(empty.Listening());
        EXPECT_FALSE(none.Listening());
        EXPECT_STREQ(empty.Name(), "");
        EXPECT_EQ(bkFindEvent(HashName("")), nullptr);
    }
    EXPECT_EQ(messages.CountStartingWith("bkRegisterEvent:"), 0) << "no registration was even tried";
}

// The name is kept to 63 characters; a listener hears its event until it goes.
TEST_F(GameListenersTest, AListenerHearsItsEventUntilItGoes)
{
    const std::string longName(80, 'q');
    g_heard = 0;
    {
        EventListener listener(longName.c_str(), Heard, 7, true);
        EXPECT_EQ(std::string(listener.Name()), longName.substr(0, 63));
        ASSERT_TRUE(listener.Listening());
        EXPECT_EQ(bkGenerateEvent(listener.Name(), "", nullptr, 0), 1);
        EXPECT_EQ(g_heard, 1);
    }
    EXPECT_EQ(bkGenerateEvent(longName.substr(0, 63).c_str(), "", nullptr, 0), 0) << "the event went with it";
    EXPECT_EQ(g_heard, 1);
}

} // namespace
