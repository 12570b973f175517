// The framework's small services: the stage tracker, the frame-task list, the shutdown notice,
// the idle relay, the enrolment answers,
// and reading a settings record's field by its key.

#include "framework/base/framework_services.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/class_registry.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_schema.h"
#include "framework_data_probe.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/engine_services.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The framework's event sources for one test, gone again at its end.
class WithEventSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        CreateFrameworkEventSources();
    }
    void TearDown() override { DestroyFrameworkEventSources(); }
};

struct StageCase {
    const char* label;
    int32_t source;
    int32_t stage;
    int32_t expected;
};

void PrintTo(const StageCase& c, std::ostream* os)
{
    *os << c.label;
}

class StageTrackerSources : public WithEventSources, public ::testing::WithParamInterface<StageCase> {};

TEST_P(StageTrackerSources, HoldsTheStageSentOnItsSources)
{
    const StageCase& c = GetParam();
    FrameworkStageTracker tracker;
    EXPECT_EQ(tracker.Stage(), kFrameworkStageBoot);
    SendFrameworkEvent(c.source, FrameworkStageMessage(c.stage));
    EXPECT_EQ(tracker.Stage(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(FrameworkServices, StageTrackerSources,
                         ::testing::Values(StageCase{"FlowFrontEnd", EventSourceFlow, 1, 1},
                                           StageCase{"SuspendInGame", EventSourceSuspend, 2, 2},
                                           StageCase{"MenuPagesInTransition", EventSourceMenuPages, 3, 3},
                                           StageCase{"OnlineIsNotFollowed", EventSourceOnline, 2, 0},
                                           StageCase{"TransitionsIsNotFollowed", EventSourceTransitions, 1, 0}),
                         test_support::CaseNameFrom(&StageCase::label));

TEST_F(WithEventSources, StageTrackerLeavesItsSourcesWhenItGoes)
{
    const uint32_t before = GetFrameworkEventSource(EventSourceFlow)->GetListenerCount();
    {
        FrameworkStageTracker tracker;
        EXPECT_EQ(GetFrameworkEventSource(EventSourceFlow)->GetListenerCount(), before + 1);
        EXPECT_EQ(GetFrameworkEventSource(EventSourceSuspend)->GetListenerCount(), 1u);
        EXPECT_EQ(GetFrameworkEventSource(EventSourceMenuPages)->GetListenerCount(), 1u);
        SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(2));
        SendFrameworkEvent(EventSourceFlow, FrameworkShutdownMessage());
        EXPECT_EQ(tracker.Stage(), 2) << "only stage messages move it";
    }
    EXPECT_EQ(GetFrameworkEventSource(EventSourceFlow)->GetListenerCount(), before);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceSuspend)->GetListenerCount(), 0u);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceMenuPages)->GetListenerCount(), 0u);
}

TEST_F(WithEventSources, GameRunsFromItsStartUntilItIsLeftForGood)
{
    FrameworkStageTracker tracker;
    EXPECT_FALSE(tracker.IsGameRunning());
    // The start comes on the menu pages' source, the leaving on the suspend source.
    SendFrameworkEvent(EventSourceMenuPages, GameStartingNotice(nullptr));
    EXPECT_TRUE(tracker.IsGameRunning());
    SendFrameworkEvent(EventSourceSuspend, LeaveGameNotice(1, 0));
    EXPECT_TRUE(tracker.IsGameRunning()) << "on to the next level, the game goes on";
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(kFrameworkStageInTransition));
    EXPECT_TRUE(tracker.IsGameRunning()) << "a stage leaves the flag alone";
    SendFrameworkEvent(EventSourceSuspend, LeaveGameNotice(0, 1));
    EXPECT_FALSE(tracker.IsGameRunning());
    EXPECT_EQ(tracker.Stage(), kFrameworkStageInTransition) << "and the flag leaves the stage alone";
    // Heard on another source, neither counts.
    SendFrameworkEvent(EventSourceOnline, GameStartingNotice(nullptr));
    EXPECT_FALSE(tracker.IsGameRunning());
}

TEST(FrameworkServicesWithoutSources, TrackerAndTaskListHearNothingAndGoQuietly)
{
    test_support::EnsureMemorySystem();
    ASSERT_EQ(GetFrameworkEventSource(EventSourceFlow), nullptr);
    FrameworkStageTracker tracker;
    FrameworkTaskList tasks;
    PostFrameworkShutdownRequest();
    tasks.Update();
    EXPECT_EQ(tracker.Stage(), kFrameworkStageBoot);
    EXPECT_EQ(tasks.Count(), 0u);
}

std::vector<std::string>* g_taskLog = nullptr;

class LoggedTask : public FrameTask {
public:
    explicit LoggedTask(std::string name) : name_(std::move(name)) {}
    void Update() override
    {
        g_taskLog->push_back(name_);
        if (onUpdate)
            onUpdate();
    }
    std::function<void()> onUpdate;

private:
    std::string name_;
};

class TaskListTest : public WithEventSources {
protected:
    void SetUp() override
    {
        WithEventSources::SetUp();
        g_taskLog = &log;
    }
    void TearDown() override
    {
        g_taskLog = nullptr;
        WithEventSources::TearDown();
    }
    static void Add(FrameTask* task) { SendFrameworkEvent(EventSourceFlow, AddTaskMessage(task)); }
    static void RemoveTask(FrameTask* task) { SendFrameworkEvent(EventSourceFlow, RemoveTaskMessage(task)); }

    std::vector<std::string> log;
};

TEST_F(TaskListTest, RunsEachTaskOnceAFrameInTheOrderAdded)
{
    FrameworkTaskList list;
    LoggedTask a("a"), b("b"), c("c");
    Add(&b);
    Add(&a);
    Add(&b);  // already there
    Add(&c);
    EXPECT_EQ(list.Count(), 3u);
    list.Update();
    list.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "c", "b", "a", "c"}));
    RemoveTask(&a);
    RemoveTask(&a);
    log.clear();
    list.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(list.Count(), 2u);
}

TEST_F(TaskListTest, TasksAddedOrRemovedDuringTheWalk)
{
    FrameworkTaskList list;
    LoggedTask a("a"), b("b"), c("c"), late("late");
    // a takes b off before b's turn and brings in a late task; c takes itself off.
    a.onUpdate = [&] {
        RemoveTask(&b);
        Add(&late);
    };
    c.onUpdate = [&] { RemoveTask(&c); };
    Add(&a);
    Add(&b);
    Add(&c);
    list.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    a.onUpdate = nullptr;
    log.clear();
    list.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "late"}));
    EXPECT_EQ(list.Count(), 2u);
}

// A task taken off and brought back during the walk misses the rest of that frame, and runs
// once a frame again from the next.
TEST_F(TaskListTest, ATaskRemovedAndAddedAgainDuringTheWalkRunsOnceFromTheNextFrame)
{
    FrameworkTaskList list;
    LoggedTask a("a"), b("b");
    a.onUpdate = [&] {
        RemoveTask(&b);
        Add(&b);
        Add(&a);  // a is there already
    };
    Add(&a);
    Add(&b);
    list.Update();
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    a.onUpdate = nullptr;
    log.clear();
    list.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(list.Count(), 2u);
}

TEST_F(TaskListTest, TaskListLeavesItsSourceWhenItGoes)
{
    LoggedTask a("a");
    {
        FrameworkTaskList list;
        Add(&a);
        list.Update();
    }
    EXPECT_EQ(GetFrameworkEventSource(EventSourceFlow)->GetListenerCount(), 0u);
    Add(&a);  // nobody hears it now
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

TEST_F(WithEventSources, ShutdownRequestIsOneNoticeOnTheFlowSource)
{
    struct Heard {
        int notices = 0;
    } heard;
    CMessageDispatcher listener(1, nullptr, 0);
    listener.AddHandler(
        FrameworkShutdownMessage::TypeId(), [](const Delegate*, void* context) { ++static_cast<Heard*>(context)->notices; },
        &heard);
    AddFrameworkEventListener(EventSourceFlow, &listener, 0);
    PostFrameworkShutdownRequest();
    EXPECT_EQ(heard.notices, 1);
    RemoveFrameworkEventListener(EventSourceFlow, &listener);
}

// Fields by key, at the places the layout gives them: the base class's two Assets take 12 bytes
// each at width 4 and 24 at width 8, the Enums 4 each, and a ByteBool follows them.
constexpr uint32_t kBaseBlock = framework_data_probe::kWide ? 48 : 24;

struct FieldCase {
    const char* label;
    const char* className;
    uint32_t key;
    int64_t offset;  // -1: no such field
    int32_t defaultValue;
    int size;
};

void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.label;
}

class FrameworkFieldLookup : public ::testing::TestWithParam<FieldCase> {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterFrameworkTypeModule();
    }
    void TearDown() override { ClearTypeModules(); }
};

TEST_P(FrameworkFieldLookup, FindsTheFieldThroughTheClassAndItsBases)
{
    const FieldCase& c = GetParam();
    const TypeDescriptor* descriptor = FindFrameworkDataClass(HashName(c.className));
    ASSERT_NE(descriptor, nullptr);
    CQEntityClass* record = descriptor->factory(nullptr, alignof(CQEntityClass), 0);
    ASSERT_NE(record, nullptr);
    record->InitDefaults(nullptr);
    const uint8_t* field = FindFrameworkField(record, c.key);
    if (c.offset < 0) {
        EXPECT_EQ(field, nullptr);
    } else {
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field - record->Attributes(), c.offset);
        int32_t value = 0;
        std::memcpy(&value, field, size_t(c.size));
        EXPECT_EQ(value, c.defaultValue);
    }
    record->Release();
}

INSTANTIATE_TEST_SUITE_P(
    FrameworkServices, FrameworkFieldLookup,
    ::testing::Values(
        FieldCase{"FrontEndMenuPages", "Framework_FrontEnd_Mode", 0x3e1a034e, kBaseBlock + 12, 1, 1},
        FieldCase{"FrontEndThirdEnum", "Framework_FrontEnd_Mode", 0x5ff940ba, kBaseBlock + 8, 8, 4},
        FieldCase{"GameLevelMenuPages", "Framework_GameLevel_Mode", 0x3e1a034e, kBaseBlock, 1, 1},
        FieldCase{"GameMenuPages", "Framework_Game_Mode", 0x3e1a034e, kBaseBlock + 8, 1, 1},
        FieldCase{"GameFirstEnum", "Framework_Game_Mode", 0x0f9eae7c, kBaseBlock, 5, 4},
        FieldCase{"BaseAssetOfFrontEnd", "Framework_FrontEnd_Mode", 0xd11b1879, 0, 0, 0},
        FieldCase{"OtherClassesField", "Framework_FrontEnd_Mode", 0x0f9eae7c, -1, 0, 0},
        FieldCase{"MenuModeHasNoMenuPagesSwitch", "Framework_Menu_Mode", 0x3e1a034e, -1, 0, 0}),
    test_support::CaseNameFrom(&FieldCase::label));

TEST(FrameworkFieldLookupNull, NoRecordNoField)
{
    EXPECT_EQ(FindFrameworkField(nullptr, 0x3e1a034e), nullptr);
}

} // namespace

namespace {

// The idle relay on the online source: a value request is kept and passed on as a notice with
// its user; the quiet request and the overlay's notices reach its operations, which change
// nothing; it leaves the source when it goes.
TEST_F(WithEventSources, TheIdleRelayPassesAValueOnWithItsUser)
{
    struct Relay : FrameworkIdleRelay {
        void OnQuietRequest() override { heard.push_back(-100); }
        void OnPlatformOverlay(int32_t value) override { heard.push_back(value); }
        std::vector<int32_t> heard;
    };
    struct Notices {
        std::vector<std::pair<CUser*, int32_t>> seen;
    } notices;
    CMessageDispatcher listener(1, nullptr, 0);
    listener.AddHandler(
        IdleRelayValueNotice::TypeId(),
        [](const Delegate* message, void* context) {
            const auto* notice = static_cast<const IdleRelayValueNotice*>(message);
            static_cast<Notices*>(context)->seen.push_back({notice->user, notice->value});
        },
        &notices);
    AddFrameworkEventListener(EventSourceOnline, &listener, 0);
    auto* someone = reinterpret_cast<CUser*>(uintptr_t(0x4560));
    const uint32_t before = GetFrameworkEventSource(EventSourceOnline)->GetListenerCount();
    {
        Relay relay;
        EXPECT_EQ(relay.Value(), 0);
        SendFrameworkEvent(EventSourceOnline, IdleRelayValueRequest(someone, 9));
        EXPECT_EQ(relay.Value(), 9);
        SendFrameworkEvent(EventSourceOnline, IdleRelayQuietRequest());
        SendFrameworkEvent(EventSourceOnline, PlatformOverlayMessage(1));
        SendFrameworkEvent(EventSourceOnline, IdleRelayValueRequest(nullptr, -3));
        EXPECT_EQ(relay.Value(), -3);
        EXPECT_EQ(relay.heard, (std::vector<int32_t>{-100, 1}));
        EXPECT_EQ(notices.seen, (std::vector<std::pair<CUser*, int32_t>>{{someone, 9}, {nullptr, -3}}));
    }
    EXPECT_EQ(GetFrameworkEventSource(EventSourceOnline)->GetListenerCount(), before);
    SendFrameworkEvent(EventSourceOnline, IdleRelayValueRequest(someone, 1));
    EXPECT_EQ(notices.seen.size(), 2u) << "no relay, no notice";
    RemoveFrameworkEventListener(EventSourceOnline, &listener);
}

TEST(FrameworkServicesWithoutSources, TheIdleRelayWithoutItsSourceHearsNothing)
{
    test_support::EnsureMemorySystem();
    FrameworkIdleRelay relay;
    SendFrameworkEvent(EventSourceOnline, IdleRelayValueRequest(nullptr, 5));
    EXPECT_EQ(relay.Value(), 0);
}

TEST(FrameworkEnrolment, IsAlwaysIdleInStateTwo)
{
    EXPECT_EQ(FrameworkEnrolmentIsIdle(), 1);
    EXPECT_EQ(FrameworkEnrolmentState(), 2);
}

} // namespace
