#include "maths/dispatcher.h"

#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Ping : TypedDelegate<Ping> {
    int value = 0;
};
struct Pong : TypedDelegate<Pong> {};

// Records which callbacks ran and with which context.
std::vector<std::string> gCalls;

void Record(const char* name, void* context)
{
    gCalls.push_back(std::string(name) + ":" + (context ? static_cast<const char*>(context) : "-"));
}
void HandlerA(const Delegate*, void* context) { Record("A", context); }
void HandlerB(const Delegate*, void* context) { Record("B", context); }

char kFirst[] = "first";
char kSecond[] = "second";

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override { gCalls.clear(); }
    AllocParams params_ = MemoryCategoryTable[kMemCategoryDefault];
};

TEST_F(DispatcherTest, DuplicateRegistrationKeepsFirstContextAndCallsOnce)
{
    CMessageDispatcher dispatcher(&params_, 1);
    dispatcher.AddHandler(Ping::TypeId(), HandlerA, kFirst);
    dispatcher.AddHandler(Ping::TypeId(), HandlerA, kSecond);
    Ping ping;
    EXPECT_TRUE(dispatcher.Dispatch(&ping));
    EXPECT_EQ(gCalls, (std::vector<std::string>{"A:first"}));
}

TEST_F(DispatcherTest, HandlersOfTheTypeRunInInsertionOrderAndOthersNot)
{
    CMessageDispatcher dispatcher(&params_, 1);
    dispatcher.AddHandler(Ping::TypeId(), HandlerB, kFirst);
    dispatcher.AddHandler(Pong::TypeId(), HandlerA, kFirst);
    dispatcher.AddHandler(Ping::TypeId(), HandlerA, kSecond);
    Ping ping;
    EXPECT_TRUE(dispatcher.Post(&ping));
    EXPECT_EQ(gCalls, (std::vector<std::string>{"B:first", "A:second"}));
}

TEST_F(DispatcherTest, NullCallbackIsSkippedButBlocksItsPair)
{
    CMessageDispatcher dispatcher(&params_, 1);
    dispatcher.AddHandler(Ping::TypeId(), nullptr, kFirst);
    dispatcher.AddHandler(Ping::TypeId(), nullptr, kSecond);
    EXPECT_EQ(dispatcher.HandlersEnd() - dispatcher.HandlersBegin(), 1);
    Ping ping;
    EXPECT_TRUE(dispatcher.Dispatch(&ping));
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(DispatcherTest, UnhandledTypeCallsNothingAndStillAnswersTrue)
{
    CMessageDispatcher dispatcher(&params_, 1);
    dispatcher.AddHandler(Pong::TypeId(), HandlerA, kFirst);
    Ping ping;
    EXPECT_TRUE(dispatcher.Dispatch(&ping));
    EXPECT_TRUE(dispatcher.Post(&ping));
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(DispatcherTest, RemoveHandlerKeepsOrderOfTheRest)
{
    CMessageDispatcher dispatcher(&params_, 1);
    dispatcher.AddHandler(Ping::TypeId(), HandlerA, kFirst);
    dispatcher.AddHandler(Ping::TypeId(), HandlerB, kSecond);
    dispatcher.RemoveHandler(Ping::TypeId(), HandlerA);
    dispatcher.RemoveHandler(Pong::TypeId(), HandlerB);  // not registered: nothing
    Ping ping;
    dispatcher.Dispatch(&ping);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"B:second"}));
}

TEST_F(DispatcherTest, ReserveAndGrowthFollowHalfSteps)
{
    CMessageDispatcher defaulted(&params_, 1);
    EXPECT_EQ(defaulted.HandlerCapacity(), CMessageDispatcher::kDefaultReserve);

    CMessageDispatcher dispatcher(0, &params_, 1);
    EXPECT_EQ(dispatcher.HandlerCapacity(), 0u);
    // Each handler needs its own (type, callback) pair: the types are distinct words.
    static uint32_t words[6];
    const uint32_t expected[] = {1, 2, 3, 5, 5, 8};
    for (int i = 0; i < 6; ++i) {
        dispatcher.AddHandler(&words[i], HandlerA, nullptr);
        EXPECT_EQ(dispatcher.HandlerCapacity(), expected[i]) << i;
    }
}

TEST_F(DispatcherTest, FailedGrowthAddsNothing)
{
    test_support::FullHeap full;
    const AllocParams params = full.Params();
    CMessageDispatcher dispatcher(0, &params, 1);
    dispatcher.AddHandler(Ping::TypeId(), HandlerA, kFirst);
    EXPECT_EQ(dispatcher.HandlersBegin(), dispatcher.HandlersEnd());
    Ping ping;
    dispatcher.Dispatch(&ping);
    EXPECT_TRUE(gCalls.empty());
}

// A handler that changes its own dispatcher while the dispatcher is walking.
struct Reentrant {
    CMessageDispatcher* dispatcher;
    int addsLeft;
};
uint32_t gExtraTypes[32];

void AddsManyHandlers(const Delegate*, void* context)
{
    auto* r = static_cast<Reentrant*>(context);
    Record("adder", nullptr);
    // Enough additions to move the storage several times.
    while (r->addsLeft > 0) {
        --r->addsLeft;
        r->dispatcher->AddHandler(&gExtraTypes[r->addsLeft], HandlerA, nullptr);
    }
}

TEST_F(DispatcherTest, HandlerAddingHandlersDuringDispatchIsSafe)
{
    CMessageDispatcher dispatcher(1, &params_, 1);
    Reentrant r{&dispatcher, 30};
    dispatcher.AddHandler(Ping::TypeId(), AddsManyHandlers, &r);
    dispatcher.AddHandler(Ping::TypeId(), HandlerB, kSecond);
    Ping ping;
    dispatcher.Dispatch(&ping);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"adder:-", "B:second"}));
    EXPECT_EQ(dispatcher.HandlersEnd() - dispatcher.HandlersBegin(), 32);
}

void RemovesSelfAndA(const Delegate*, void* context)
{
    auto* dispatcher = static_cast<CMessageDispatcher*>(context);
    Record("remover", nullptr);
    dispatcher->RemoveHandler(Ping::TypeId(), RemovesSelfAndA);
    dispatcher->RemoveHandler(Ping::TypeId(), HandlerA);
}

TEST_F(DispatcherTest, HandlersRemovedDuringDispatchAreNotCalledAndOthersAreNotSkipped)
{
    CMessageDispatcher dispatcher(&params_, 1);
    dispatcher.AddHandler(Ping::TypeId(), RemovesSelfAndA, &dispatcher);
    dispatcher.AddHandler(Ping::TypeId(), HandlerB, kFirst);
    dispatcher.AddHandler(Ping::TypeId(), HandlerA, kSecond);
    Ping ping;
    dispatcher.Dispatch(&ping);
    // B still runs although the entries in front of it went; A was removed before its turn.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"remover:-", "B:first"}));
    EXPECT_EQ(dispatcher.HandlersEnd() - dispatcher.HandlersBegin(), 1);

    gCalls.clear();
    dispatcher.Dispatch(&ping);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"B:first"}));
}

class BroadcasterTest : public DispatcherTest {};

struct Named {
    CMessageDispatcher dispatcher;
    char name[8];
    Named(const AllocParams& params, int32_t priority, const char* n) : dispatcher(&params, priority)
    {
        snprintf(name, sizeof(name), "%s", n);
        dispatcher.AddHandler(Ping::TypeId(), HandlerA, name);
    }
};

TEST_F(BroadcasterTest, EmptyChannelAnswersFalse)
{
    CMessageBroadcaster channel(4, params_);
    Ping ping;
    EXPECT_FALSE(channel.Broadcast(&ping, 1));
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(BroadcasterTest, HigherPriorityFirstAndEqualPrioritiesInArrivalOrder)
{
    CMessageBroadcaster channel(0, params_);
    Named first(params_, 1, "p1a"), second(params_, 0, "p0"), third(params_, 1, "p1b"), fourth(params_, 3, "p3");
    for (Named* n : {&first, &second, &third, &fourth})
        channel.AddListener(&n->dispatcher, 0);
    Ping ping;
    EXPECT_TRUE(channel.Broadcast(&ping, 1));
    EXPECT_EQ(gCalls, (std::vector<std::string>{"A:p3", "A:p1a", "A:p1b", "A:p0"}));
    for (Named* n : {&first, &second, &third, &fourth})
        channel.RemoveListener(&n->dispatcher);
}

TEST_F(BroadcasterTest, RegistrationCountFollowsListing)
{
    CMessageDispatcher dispatcher(&params_, 1);
    {
        CMessageBroadcaster a(2, params_), b(2, params_);
        a.AddListener(&dispatcher, 0);
        a.AddListener(&dispatcher, 7);  // listed already: not counted twice
        a.AddListener(nullptr, 0);
        b.AddListener(&dispatcher, 0);
        EXPECT_EQ(a.GetListenerCount(), 1u);
        EXPECT_EQ(dispatcher.RegistrationCount(), 2);

        CMessageDispatcher stranger(&params_, 1);
        a.RemoveListener(&stranger);
        EXPECT_EQ(a.GetListenerCount(), 1u);
        EXPECT_EQ(stranger.RegistrationCount(), 0);

        a.RemoveListener(&dispatcher);
        EXPECT_EQ(dispatcher.RegistrationCount(), 1);
        EXPECT_EQ(a.GetListenerCount(), 0u);
    }
    // b's destruction let go of it.
    EXPECT_EQ(dispatcher.RegistrationCount(), 0);
}

struct ChannelEdit {
    CMessageBroadcaster* channel;
    std::vector<CMessageDispatcher*> add;
    std::vector<CMessageDispatcher*> remove;
};

void EditsChannel(const Delegate*, void* context)
{
    auto* edit = static_cast<ChannelEdit*>(context);
    Record("editor", nullptr);
    for (CMessageDispatcher* d : edit->remove)
        edit->channel->RemoveListener(d);
    for (CMessageDispatcher* d : edit->add)
        edit->channel->AddListener(d, 0);
    edit->add.clear();
    edit->remove.clear();
}

TEST_F(BroadcasterTest, ListenersChangedDuringBroadcastAreSafeAndOrderedAfterwards)
{
    CMessageBroadcaster channel(1, params_);
    CMessageDispatcher editor(&params_, 5);
    Named low(params_, 1, "low"), removed(params_, 2, "gone");
    ChannelEdit edit{&channel, {}, {&removed.dispatcher}};
    std::vector<Named*> newcomers;
    for (int i = 0; i < 6; ++i) {
        char name[8];
        snprintf(name, sizeof(name), "new%d", i);
        newcomers.push_back(new Named(params_, 9, name));
        edit.add.push_back(&newcomers.back()->dispatcher);
    }
    editor.AddHandler(Ping::TypeId(), EditsChannel, &edit);
    channel.AddListener(&editor, 0);
    channel.AddListener(&removed.dispatcher, 0);
    channel.AddListener(&low.dispatcher, 0);

    Ping ping;
    EXPECT_TRUE(channel.Broadcast(&ping, 1));
    // The removed listener is not called; newcomers appended during the walk are reached.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"editor:-", "A:low", "A:new0", "A:new1", "A:new2", "A:new3",
                                                "A:new4", "A:new5"}));
    EXPECT_EQ(channel.GetListenerCount(), 8u);
    EXPECT_EQ(removed.dispatcher.RegistrationCount(), 0);

    // Afterwards the list is in priority order again.
    gCalls.clear();
    channel.Broadcast(&ping, 1);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"A:new0", "A:new1", "A:new2", "A:new3", "A:new4", "A:new5",
                                                "editor:-", "A:low"}));

    channel.RemoveListener(&editor);
    channel.RemoveListener(&low.dispatcher);
    for (Named* n : newcomers) {
        channel.RemoveListener(&n->dispatcher);
        delete n;
    }
}

} // namespace
