#include "framework/modes/flow_system.h"

#include "engine/core/application.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/flow_components_stand_in.h"
#include "framework/modes/framework_modes.h"
#include "framework/online/online_layer_stand_in.h"
#include "maths/dispatcher.h"

namespace {

AchievementHandlerHooks g_achievementHooks;
const uint64_t* g_frameCounter = nullptr;

const AllocParams* FlowParams()
{
    return GetFrameworkAllocParams(kFrameworkAllocFlow);
}

// Holds the fresh component, then deletes the one it replaces.
void Replace(FlowComponent*& held, FlowComponent* fresh)
{
    FlowComponent* old = held;
    held = fresh;
    delete old;
}

} // namespace

CQMode* QuitRequestHandler::Confirm()
{
    if (g_application != nullptr)
        g_application->quit = 1;
    return PushShutdownMode();
}

AchievementHandlerHooks SetAchievementHandlerHooks(const AchievementHandlerHooks& hooks)
{
    const AchievementHandlerHooks previous = g_achievementHooks;
    g_achievementHooks = hooks;
    return previous;
}

FrameworkFlowSystem::FrameworkFlowSystem(FrameworkMode* owner) : FrameworkSystem(owner)
{
    runningTime_.Start(true);
    frameCounter_ = 0;
    g_frameCounter = &frameCounter_;
    flowListener_ = new CMessageDispatcher(kFlowHandlers, FlowParams(), 0);
    companions_ = new CMessageDispatcher(kCompanionHandlers, FlowParams(), 0);
    AddFrameworkEventListener(EventSourceFlow, flowListener_, 0);
    quitHandler_ = new QuitRequestHandler(flowListener_);
    taskList_ = new FrameworkTaskList();
}

FrameworkFlowSystem::~FrameworkFlowSystem()
{
    delete quitHandler_;
    quitHandler_ = nullptr;
    delete taskList_;
    taskList_ = nullptr;
    if (achievementHandler_ != nullptr && achievementHooks_.destroy != nullptr)
        achievementHooks_.destroy(achievementHandler_);
    achievementHandler_ = nullptr;
    Replace(leaderboardCompanion_, nullptr);
    Replace(globalMonitor_, nullptr);
    Replace(eventMonitor_, nullptr);
    delete stageTracker_;
    stageTracker_ = nullptr;
    RemoveFrameworkEventListener(EventSourceFlow, flowListener_);
    delete flowListener_;
    flowListener_ = nullptr;
    delete companions_;
    companions_ = nullptr;
    if (g_frameCounter == &frameCounter_)
        g_frameCounter = nullptr;
    runningTime_.Stop();
}

void FrameworkFlowSystem::Initialise(CQSector* mainSector, FrameworkSectorList* sectors)
{
    FrameworkSystem::Initialise(mainSector, sectors);
    // A second initialisation replaces what the first made: the new one first, then the old.
    FrameworkStageTracker* tracker = new FrameworkStageTracker();
    delete stageTracker_;
    stageTracker_ = tracker;
    FlowComponentsPort& components = GetFlowComponentsPort();
    Replace(eventMonitor_, components.CreateEventMonitor(companions_));
    Replace(globalMonitor_, components.CreateGlobalMonitor(companions_));
    Replace(leaderboardCompanion_,
            AreLeaderboardsEnabled() ? components.CreateLeaderboardCompanion(companions_) : nullptr);
    const AchievementHandlerHooks hooks = g_achievementHooks;
    const bool achievementsOff = (GetFrameworkDebugSettings()->switches & kDebugSwitchDisableAchievements) != 0;
    if (hooks.create != nullptr && hooks.enabled != nullptr && hooks.enabled() && !achievementsOff) {
        void* handler = hooks.create(companions_);
        if (achievementHandler_ != nullptr && achievementHooks_.destroy != nullptr)
            achievementHooks_.destroy(achievementHandler_);
        achievementHandler_ = handler;
        achievementHooks_ = hooks;
        if (handler != nullptr && hooks.start != nullptr)
            hooks.start(handler, (GetFrameworkProjectFlags() & kProjectFlagAchievementHandler) != 0 ? 1 : 0);
    }
}

void FrameworkFlowSystem::Update()
{
    ++frameCounter_;
    if (taskList_ != nullptr)
        taskList_->Update();
}

int FrameworkFlowSystem::IsReady()
{
    if ((flags & kFlagReady) == 0)
        return 0;
    if (achievementHandler_ != nullptr && achievementHooks_.isReady != nullptr)
        return achievementHooks_.isReady(achievementHandler_) != 0 ? 1 : 0;
    return 1;
}

int32_t GetFrameworkStage(const FrameworkFlowSystem* flow)
{
    if (flow == nullptr || flow->StageTracker() == nullptr)
        return kFrameworkStageBoot;
    return flow->StageTracker()->Stage();
}

const uint64_t* GetFrameworkFrameCounter()
{
    return g_frameCounter;
}
