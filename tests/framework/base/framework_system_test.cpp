// Framework systems and the registry that updates them: systems announce themselves on
// EventSourceSystems, the registry updates the announced ones once a frame in construction order,
// holds back a system that asks to wait for readiness until IsReady answers exactly 1, and
// copes with systems made or deleted while it walks.

#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_system.h"
#include "maths/dispatcher.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;

class LoggingSystem : public FrameworkSystem {
public:
    explicit LoggingSystem(const char* name, uint8_t startFlags = 0, int readyAnswer = 0)
        : FrameworkSystem(nullptr), name_(name), readyAnswer_(readyAnswer)
    {
        flags = startFlags;
    }
    ~LoggingSystem() override { g_log.push_back(std::string(name_) + " gone"); }

    void Update() override
    {
        g_log.push_back(name_);
        // A copy: the hook may delete this system, and its own function with it.
        if (std::function<void()> hook = onUpdate)
            hook();
    }
    int IsReady() override { return readyAnswer_; }

    std::function<void()> onUpdate;

private:
    const char* name_;
    int readyAnswer_;
};

LoggingSystem* MakeSystem(const char* name, uint8_t startFlags = 0, int readyAnswer = 0)
{
    return new (kFrameworkAllocFlow) LoggingSystem(name, startFlags, readyAnswer);
}

class FrameworkSystems : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        CreateFrameworkEventSources();
        registry_.Start();
    }
    void TearDown() override
    {
        registry_.Stop();
        DestroyFrameworkEventSources();
        g_log.clear();
    }
    std::vector<std::string> UpdateLog()
    {
        g_log.clear();
        registry_.Update();
        return g_log;
    }

    FrameworkSystemRegistry registry_;
};

using Log = std::vector<std::string>;

TEST_F(FrameworkSystems, UpdatedInConstructionOrderUntilTheyGo)
{
    LoggingSystem* a = MakeSystem("A");
    LoggingSystem* b = MakeSystem("B");
    LoggingSystem* c = MakeSystem("C");
    EXPECT_EQ(registry_.Count(), 3u);
    EXPECT_EQ(UpdateLog(), (Log{"A", "B", "C"}));
    delete b;
    EXPECT_EQ(UpdateLog(), (Log{"A", "C"}));
    EXPECT_FALSE(registry_.IsRegistered(b));
    delete a;
    delete c;
    EXPECT_EQ(registry_.Count(), 0u);
    EXPECT_EQ(UpdateLog(), Log{});
}

TEST_F(FrameworkSystems, BaseSystemIsReadyOnlyOnceInitialised)
{
    auto* system = new (kFrameworkAllocFlow) FrameworkSystem(nullptr);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->flags, 0);
    EXPECT_EQ(system->IsReady(), 0);
    system->Initialise(nullptr, nullptr);
    EXPECT_EQ(system->flags, FrameworkSystem::kFlagReady);
    EXPECT_EQ(system->IsReady(), 1);
    delete system;
}

struct ReadinessCase {
    const char* name;
    uint8_t flags;
    int readyAnswer;
    bool updated;
};

void PrintTo(const ReadinessCase& c, std::ostream* os)
{
    *os << c.name;
}

const ReadinessCase kReadinessCases[] = {
    // Without the wait bit a system is updated whatever it answers, before its Initialise too.
    {"NoWaitNotReady", 0, 0, true},
    {"NoWaitAnswersTwo", 0, 2, true},
    // With it, only an answer of exactly 1 lets the update through.
    {"WaitReady", FrameworkSystem::kFlagUpdateWhenReady, 1, true},
    {"WaitNotReady", FrameworkSystem::kFlagUpdateWhenReady, 0, false},
    {"WaitAnswersTwo", FrameworkSystem::kFlagUpdateWhenReady, 2, false},
    {"WaitAnswersMinusOne", FrameworkSystem::kFlagUpdateWhenReady, -1, false},
    // The ready bit itself does not matter, only the answer.
    {"WaitReadyBitButAnswersZero", FrameworkSystem::kFlagUpdateWhenReady | FrameworkSystem::kFlagReady, 0, false},
};

class FrameworkSystemReadiness : public FrameworkSystems, public ::testing::WithParamInterface<ReadinessCase> {};

TEST_P(FrameworkSystemReadiness, UpdateFollowsTheWaitBitAndTheAnswer)
{
    const ReadinessCase& c = GetParam();
    LoggingSystem* before = MakeSystem("before");
    LoggingSystem* tested = MakeSystem("tested", c.flags, c.readyAnswer);
    LoggingSystem* after = MakeSystem("after");
    EXPECT_EQ(UpdateLog(), c.updated ? (Log{"before", "tested", "after"}) : (Log{"before", "after"}));
    delete before;
    delete tested;
    delete after;
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameworkSystemReadiness, ::testing::ValuesIn(kReadinessCases),
                         test_support::CaseNameFrom(&ReadinessCase::name));

TEST_F(FrameworkSystems, SystemMadeBeforeTheSourceExistedIsNeverUpdated)
{
    registry_.Stop();
    DestroyFrameworkEventSources();
    LoggingSystem* early = MakeSystem("early");
    CreateFrameworkEventSources();
    registry_.Start();
    LoggingSystem* late = MakeSystem("late");
    EXPECT_EQ(UpdateLog(), Log{"late"});
    EXPECT_FALSE(registry_.IsRegistered(early));
    // Its end is announced for a system the registry never had: nothing changes.
    delete early;
    EXPECT_EQ(registry_.Count(), 1u);
    delete late;
}

TEST_F(FrameworkSystems, SystemMadeDuringAWalkWaitsForTheNextFrame)
{
    LoggingSystem* made = nullptr;
    LoggingSystem* a = MakeSystem("A");
    a->onUpdate = [&] {
        if (made == nullptr)
            made = MakeSystem("made");
    };
    LoggingSystem* b = MakeSystem("B");
    EXPECT_EQ(UpdateLog(), (Log{"A", "B"}));
    EXPECT_EQ(UpdateLog(), (Log{"A", "B", "made"}));
    delete a;
    delete b;
    delete made;
}

TEST_F(FrameworkSystems, SystemDeletedDuringAWalkIsNotCalledAndTheRestKeepTheirOrder)
{
    LoggingSystem* b = nullptr;
    LoggingSystem* c = nullptr;
    LoggingSystem* a = MakeSystem("A");
    b = MakeSystem("B");
    c = MakeSystem("C");
    LoggingSystem* d = MakeSystem("D");
    b->onUpdate = [&] {
        // B deletes C, which comes after it, and itself goes on being listed until the end.
        delete c;
        c = nullptr;
    };
    EXPECT_EQ(UpdateLog(), (Log{"A", "B", "C gone", "D"}));
    EXPECT_EQ(registry_.Count(), 3u);
    EXPECT_EQ(UpdateLog(), (Log{"A", "B", "D"}));
    a->onUpdate = [&] {
        delete a;
        a = nullptr;
    };
    EXPECT_EQ(UpdateLog(), (Log{"A", "A gone", "B", "D"}));
    EXPECT_EQ(UpdateLog(), (Log{"B", "D"}));
    delete b;
    delete d;
}

TEST_F(FrameworkSystems, RepeatedAnnouncementsChangeNothing)
{
    LoggingSystem* a = MakeSystem("A");
    SendFrameworkEvent(EventSourceSystems, SystemCreatedMessage(a));
    SendFrameworkEvent(EventSourceSystems, SystemCreatedMessage(nullptr));
    EXPECT_EQ(registry_.Count(), 1u);
    LoggingSystem stranger("stranger");  // made on the stack: announced like any other
    ASSERT_EQ(registry_.Count(), 2u);
    SendFrameworkEvent(EventSourceSystems, SystemDestroyedMessage(&stranger));
    SendFrameworkEvent(EventSourceSystems, SystemDestroyedMessage(&stranger));
    EXPECT_EQ(registry_.Count(), 1u);
    EXPECT_EQ(UpdateLog(), Log{"A"});
    delete a;
}

TEST_F(FrameworkSystems, StopLeavesTheSourceAndForgetsEverySystem)
{
    FrameworkEventSource* source = GetFrameworkEventSource(EventSourceSystems);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetListenerCount(), 1u);
    LoggingSystem* a = MakeSystem("A");
    registry_.Stop();
    EXPECT_EQ(source->GetListenerCount(), 0u);
    EXPECT_EQ(registry_.Count(), 0u);
    EXPECT_EQ(registry_.Listener(), nullptr);
    LoggingSystem* b = MakeSystem("B");
    EXPECT_EQ(UpdateLog(), Log{});
    // Stopping after the sources went touches nothing.
    registry_.Start();
    DestroyFrameworkEventSources();
    registry_.Stop();
    CreateFrameworkEventSources();
    delete a;
    delete b;
}

TEST_F(FrameworkSystems, LifecycleMessagesNameTheSystemWhileItIsWhole)
{
    struct Seen {
        std::vector<FrameworkSystem*> created;
        std::vector<FrameworkSystem*> destroyed;
        std::vector<uint8_t> flagsAtEnd;
    } seen;
    CMessageDispatcher listener(2, nullptr, 0);
    listener.AddHandler(
        SystemCreatedMessage::TypeId(),
        [](const Delegate* m, void* s) {
            static_cast<Seen*>(s)->created.push_back(static_cast<const SystemCreatedMessage*>(m)->system);
        },
        &seen);
    listener.AddHandler(
        SystemDestroyedMessage::TypeId(),
        [](const Delegate* m, void* s) {
            FrameworkSystem* system = static_cast<const SystemDestroyedMessage*>(m)->system;
            static_cast<Seen*>(s)->destroyed.push_back(system);
            static_cast<Seen*>(s)->flagsAtEnd.push_back(system->flags);
        },
        &seen);
    ASSERT_TRUE(AddFrameworkEventListener(EventSourceSystems, &listener, 0));
    auto* system = new (kFrameworkAllocFlow) FrameworkSystem(nullptr);
    system->Initialise(nullptr, nullptr);
    EXPECT_EQ(seen.created, std::vector<FrameworkSystem*>{system});
    delete system;
    EXPECT_EQ(seen.destroyed, std::vector<FrameworkSystem*>{system});
    // The end is announced before the flags are cleared.
    EXPECT_EQ(seen.flagsAtEnd, std::vector<uint8_t>{FrameworkSystem::kFlagReady});
    RemoveFrameworkEventListener(EventSourceSystems, &listener);
}

TEST(FrameworkSystemsWithoutSources, AreMadeAndDeletedQuietly)
{
    ASSERT_EQ(GetFrameworkEventSource(EventSourceSystems), nullptr);
    auto* system = new (kFrameworkAllocFlow) FrameworkSystem(nullptr);
    ASSERT_NE(system, nullptr);
    system->Initialise(nullptr, nullptr);
    delete system;
}

// Held objects: a replacement is made before the old object goes, and the pointer names the
// old object until it has gone; a deletion clears the pointer before the object goes.
struct Held {
    explicit Held(Held** slot, std::vector<std::string>* log, const char* name) : slot_(slot), log_(log), name_(name)
    {
        log_->push_back(std::string(name_) + " made, held " + HeldName());
    }
    ~Held() { log_->push_back(std::string(name_) + " gone, held " + HeldName()); }
    std::string HeldName() const { return *slot_ != nullptr ? (*slot_)->name_ : "none"; }

    Held** slot_;
    std::vector<std::string>* log_;
    const char* name_;
};

TEST(FrameworkHeldObjects, ReplacementIsMadeFirstAndDeletionClearsFirst)
{
    std::vector<std::string> log;
    Held* held = nullptr;
    ReplaceFrameworkObject(held, new Held(&held, &log, "first"));
    ReplaceFrameworkObject(held, new Held(&held, &log, "second"));
    ASSERT_NE(held, nullptr);
    EXPECT_STREQ(held->name_, "second");
    // Replacing with the object already held keeps it.
    ReplaceFrameworkObject(held, held);
    DeleteFrameworkObject(held);
    EXPECT_EQ(held, nullptr);
    DeleteFrameworkObject(held);
    EXPECT_EQ(log, (std::vector<std::string>{"first made, held none", "second made, held first",
                                             "first gone, held first", "second gone, held none"}));
}

} // namespace
