// The framework flow on the live event sources: its frame counter and running time, the
// stage it reports from the stage messages of three sources, the frame tasks it steps, the
// achievement handler it makes only when the platform has achievements and the switch does
// not turn them off, the menu pages' components it makes, what it takes away when it goes, and
// the confirmed quit.

#include "framework/modes/flow_system.h"

#include "engine/core/application.h"
#include "engine/core/mode_stack.h"
#include "engine/registry/class_registry.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/flow_components_stand_in.h"
#include "framework/modes/framework_modes.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/registration/framework_registration.h"
#include "support/case_names.h"
#include "support/engine_services.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string>& HookLog()
{
    static std::vector<std::string> log;
    return log;
}

struct FakeHandler {
    bool ready = false;
};

FakeHandler g_handler;
bool g_achievementsOffered = true;

bool Offered()
{
    return g_achievementsOffered;
}
void* CreateHandler(CMessageDispatcher* companions)
{
    HookLog().push_back(companions != nullptr ? "create" : "create without companions");
    return &g_handler;
}
void StartHandler(void*, int projectFlag)
{
    HookLog().push_back("start " + std::to_string(projectFlag));
}
int HandlerReady(void* handler)
{
    return static_cast<FakeHandler*>(handler)->ready ? 1 : 0;
}
void DestroyHandler(void*)
{
    HookLog().push_back("destroy");
}

class CountingTask : public FrameTask {
public:
    void Update() override { ++runs; }
    int runs = 0;
};

class FlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedDebug_ = *GetFrameworkDebugSettings();
        savedProject_ = GetFrameworkProjectValues();
        *GetFrameworkDebugSettings() = FrameworkDebugSettings{};
        GetFrameworkProjectValues().flags = 0;
        HookLog().clear();
        g_handler = FakeHandler{};
        g_achievementsOffered = true;
        CreateFrameworkEventSources();
    }
    void TearDown() override
    {
        delete flow_;
        flow_ = nullptr;
        DestroyFrameworkEventSources();
        SetAchievementHandlerHooks(AchievementHandlerHooks{});
        *GetFrameworkDebugSettings() = savedDebug_;
        GetFrameworkProjectValues() = savedProject_;
        HookLog().clear();
    }

    void InstallHooks()
    {
        AchievementHandlerHooks hooks;
        hooks.enabled = &Offered;
        hooks.create = &CreateHandler;
        hooks.start = &StartHandler;
        hooks.isReady = &HandlerReady;
        hooks.destroy = &DestroyHandler;
        SetAchievementHandlerHooks(hooks);
    }

    FrameworkFlowSystem* flow_ = nullptr;
    FrameworkDebugSettings savedDebug_{};
    FrameworkProjectValues savedProject_{};
};

TEST_F(FlowTest, CountsFramesAndPublishesTheCounterWhileItLives)
{
    EXPECT_EQ(GetFrameworkFrameCounter(), nullptr);
    const uint32_t listenersBefore = GetFrameworkEventSource(EventSourceFlow)->GetListenerCount();
    flow_ = new (kFrameworkAllocFlow) FrameworkFlowSystem(nullptr);
    ASSERT_NE(flow_, nullptr);
    ASSERT_NE(GetFrameworkFrameCounter(), nullptr);
    EXPECT_EQ(*GetFrameworkFrameCounter(), 0u);
    EXPECT_TRUE(flow_->RunningTime().IsRunning());
    // The flow's own listener and its task list's listen on the flow source.
    EXPECT_EQ(GetFrameworkEventSource(EventSourceFlow)->GetListenerCount(), listenersBefore + 2);
    ASSERT_NE(flow_->QuitHandler(), nullptr);
    EXPECT_EQ(flow_->QuitHandler()->Listener(), flow_->FlowListener()) << "the quit handler is bound to the flow";
    for (int i = 0; i < 3; ++i)
        flow_->Update();
    EXPECT_EQ(*GetFrameworkFrameCounter(), 3u);
    EXPECT_EQ(flow_->FrameCount(), 3u);

    delete flow_;
    flow_ = nullptr;
    EXPECT_EQ(GetFrameworkFrameCounter(), nullptr);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceFlow)->GetListenerCount(), listenersBefore);
}

TEST_F(FlowTest, StepsTheFrameTasksOnceAnUpdate)
{
    flow_ = new (kFrameworkAllocFlow) FrameworkFlowSystem(nullptr);
    CountingTask task;
    SendFrameworkEvent(EventSourceFlow, AddTaskMessage(&task));
    flow_->Update();
    flow_->Update();
    SendFrameworkEvent(EventSourceFlow, RemoveTaskMessage(&task));
    flow_->Update();
    EXPECT_EQ(task.runs, 2);
}

TEST_F(FlowTest, StageIsBootUntilTheTrackerExistsThenFollowsThreeSources)
{
    EXPECT_EQ(GetFrameworkStage(nullptr), kFrameworkStageBoot);
    flow_ = new (kFrameworkAllocFlow) FrameworkFlowSystem(nullptr);
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(kFrameworkStageInGame));
    EXPECT_EQ(GetFrameworkStage(flow_), kFrameworkStageBoot) << "no tracker before Initialise";
    EXPECT_EQ(flow_->IsReady(), 0);
    flow_->Initialise(nullptr, nullptr);
    EXPECT_EQ(flow_->IsReady(), 1);
    EXPECT_EQ(GetFrameworkStage(flow_), kFrameworkStageBoot);
    SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(kFrameworkStageFrontEnd));
    EXPECT_EQ(GetFrameworkStage(flow_), kFrameworkStageFrontEnd);
    SendFrameworkEvent(EventSourceSuspend, FrameworkStageMessage(kFrameworkStageInGame));
    EXPECT_EQ(GetFrameworkStage(flow_), kFrameworkStageInGame);
    SendFrameworkEvent(EventSourceMenuPages, FrameworkStageMessage(kFrameworkStageInTransition));
    EXPECT_EQ(GetFrameworkStage(flow_), kFrameworkStageInTransition);
    SendFrameworkEvent(EventSourceFades, FrameworkStageMessage(kFrameworkStageFrontEnd));
    EXPECT_EQ(GetFrameworkStage(flow_), kFrameworkStageInTransition) << "another source is not followed";
}

struct AchievementCase {
    const char* name;
    bool hooks;
    bool offered;
    uint16_t switches;
    uint16_t projectFlags;
    std::vector<std::string> log;  // hook calls from Initialise to the flow's end
};

void PrintTo(const AchievementCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlowAchievements : public FlowTest, public ::testing::WithParamInterface<AchievementCase> {};

TEST_P(FlowAchievements, HandlerMadeOnlyWhenOfferedAndNotSwitchedOffAndReadinessWaitsForIt)
{
    const AchievementCase& c = GetParam();
    if (c.hooks)
        InstallHooks();
    g_achievementsOffered = c.offered;
    GetFrameworkDebugSettings()->switches = c.switches;
    GetFrameworkProjectValues().flags = c.projectFlags;
    flow_ = new (kFrameworkAllocFlow) FrameworkFlowSystem(nullptr);
    flow_->Initialise(nullptr, nullptr);
    const bool made = flow_->AchievementHandler() != nullptr;
    // With a handler the flow is ready only once the handler is.
    EXPECT_EQ(flow_->IsReady(), made ? 0 : 1);
    g_handler.ready = true;
    EXPECT_EQ(flow_->IsReady(), 1);
    delete flow_;
    flow_ = nullptr;
    EXPECT_EQ(HookLog(), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlowAchievements,
    ::testing::Values(
        AchievementCase{"NoHooks", false, true, 0, 0, {}},
        AchievementCase{"NotOffered", true, false, 0, 0, {}},
        AchievementCase{"SwitchedOff", true, true, kDebugSwitchDisableAchievements, 0, {}},
        AchievementCase{"OtherSwitchesKeepIt", true, true, uint16_t(~kDebugSwitchDisableAchievements), 0,
                        {"create", "start 0", "destroy"}},
        AchievementCase{"StartedWithTheProjectFlag", true, true, 0, kProjectFlagAchievementHandler,
                        {"create", "start 1", "destroy"}}),
    test_support::CaseNameFrom(&AchievementCase::name));

// The menu pages' components as a port of the test's: each made and ended is logged with
// the dispatcher it was given.
class LoggedComponent : public FlowComponent {
public:
    explicit LoggedComponent(std::string name) : name_(std::move(name)) { HookLog().push_back("make " + name_); }
    ~LoggedComponent() override { HookLog().push_back("end " + name_); }

private:
    std::string name_;
};

class LoggingComponents : public FlowComponentsPort {
public:
    FlowComponent* CreateEventMonitor(CMessageDispatcher* d) override { return Make("event monitor", d); }
    FlowComponent* CreateLeaderboardCompanion(CMessageDispatcher* d) override
    {
        return Make("leaderboard companion", d);
    }
    CMessageDispatcher* expected = nullptr;
    int serial = 0;

private:
    FlowComponent* Make(const char* name, CMessageDispatcher* d)
    {
        EXPECT_EQ(d, expected) << name << " is made on the flow's companion dispatcher";
        return new LoggedComponent(std::string(name) + " " + std::to_string(serial));
    }
};

// Offers leaderboards or not through the online layer's feature-disable word while it lives.
class LeaderboardsOffered : public OnlineLayerPort {
public:
    explicit LeaderboardsOffered(bool on) : saved_(OnlineFeatureDisable)
    {
        OnlineFeatureDisable = on ? saved_ & ~kOnlineDisableLeaderboards : saved_ | kOnlineDisableLeaderboards;
    }
    ~LeaderboardsOffered() override { OnlineFeatureDisable = saved_; }

private:
    uint32_t saved_;
};

struct ComponentCase {
    const char* name;
    bool leaderboards;
    std::vector<std::string> log;  // from the first Initialise to the flow's end
};

void PrintTo(const ComponentCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlowComponents : public FlowTest, public ::testing::WithParamInterface<ComponentCase> {};

// Initialised, the flow makes the event monitor, its own overlay monitor, the leaderboard
// companion only while leaderboards are enabled, then the achievement handler; a second
// initialisation makes each afresh before ending the one it replaces; the flow's end ends them.
TEST_P(FlowComponents, AreMadeInOrderOnTheCompanionDispatcherAndEndWithTheFlow)
{
    const ComponentCase& c = GetParam();
    LoggingComponents components;
    LeaderboardsOffered online(c.leaderboards);
    FlowComponentsPort* savedComponents = SetFlowComponentsPort(&components);
    OnlineLayerPort* savedOnline = SetOnlineLayerPort(&online);
    InstallHooks();
    flow_ = new (kFrameworkAllocFlow) FrameworkFlowSystem(nullptr);
    components.expected = flow_->CompanionDispatcher();
    flow_->Initialise(nullptr, nullptr);
    EXPECT_NE(flow_->EventMonitor(), nullptr);
    EXPECT_NE(flow_->GlobalMonitor(), nullptr);
    EXPECT_EQ(flow_->LeaderboardCompanion() != nullptr, c.leaderboards);
    components.serial = 1;
    flow_->Initialise(nullptr, nullptr);
    delete flow_;
    flow_ = nullptr;
    SetOnlineLayerPort(savedOnline);
    SetFlowComponentsPort(savedComponents);
    EXPECT_EQ(HookLog(), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlowComponents,
    ::testing::Values(
        ComponentCase{"WithLeaderboards",
                      true,
                      {"make event monitor 0", "make leaderboard companion 0", "create", "start 0",
                       "make event monitor 1", "end event monitor 0", "make leaderboard companion 1",
                       "end leaderboard companion 0", "create", "destroy", "start 0", "destroy",
                       "end leaderboard companion 1", "end event monitor 1"}},
        ComponentCase{"WithoutLeaderboards",
                      false,
                      {"make event monitor 0", "create", "start 0", "make event monitor 1", "end event monitor 0",
                       "create", "destroy", "start 0", "destroy", "end event monitor 1"}}),
    test_support::CaseNameFrom(&ComponentCase::name));

// Without the menu pages' port the stand-in makes none, and the flow still becomes ready; the
// overlay monitor is the flow's own.
TEST_F(FlowTest, WithoutTheMenuPagesThereAreNoComponents)
{
    flow_ = new (kFrameworkAllocFlow) FrameworkFlowSystem(nullptr);
    flow_->Initialise(nullptr, nullptr);
    EXPECT_EQ(flow_->EventMonitor(), nullptr);
    EXPECT_NE(flow_->GlobalMonitor(), nullptr);
    EXPECT_EQ(flow_->LeaderboardCompanion(), nullptr) << "the online layer's stand-in offers no leaderboards";
    EXPECT_EQ(flow_->IsReady(), 1);
}

TEST_F(FlowTest, WithoutEventSourcesItStillCountsAndGoesCleanly)
{
    DestroyFrameworkEventSources();
    flow_ = new (kFrameworkAllocFlow) FrameworkFlowSystem(nullptr);
    flow_->Initialise(nullptr, nullptr);
    flow_->Update();
    EXPECT_EQ(flow_->FrameCount(), 1u);
    EXPECT_EQ(GetFrameworkStage(flow_), kFrameworkStageBoot);
    delete flow_;
    flow_ = nullptr;
    EXPECT_EQ(GetFrameworkFrameCounter(), nullptr);
}

// A confirmed quit: the application core's quit flag, and the shutdown mode on top of the stack
// holding its pending quit.
TEST(QuitRequestHandlerTest, ConfirmedQuitSetsTheFlagAndPushesTheShutdownMode)
{
    test_support::EnsureMemorySystem();
    test_support::ScopedSettingsStore settings;
    CQApplication app;
    CQApplication* savedApp = g_application;
    g_application = &app;
    AllocModeFactoryTable(16);
    RegisterModeRows(FrameworkModeRows(), "QuitRequestHandlerTest");
    CQModeStack stack;
    CQModeStack* savedStack = g_modeStack;
    g_modeStack = &stack;
    CMessageDispatcher flowListener(5, nullptr, 0);

    QuitRequestHandler handler(&flowListener);
    EXPECT_EQ(handler.Listener(), &flowListener);
    CQMode* mode = handler.Confirm();
    ASSERT_NE(mode, nullptr);
    EXPECT_STREQ(mode->Name(), "ShutdownMode");
    EXPECT_EQ(app.quit, 1);
    EXPECT_EQ(app.pendingQuit, 1);
    stack.ProcessActions();
    ASSERT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.At(0), mode);

    stack.PopAll(1, 0);
    EXPECT_EQ(app.pendingQuit, 0);
    g_modeStack = savedStack;
    FreeModeFactoryTable();
    g_application = savedApp;
}

} // namespace
