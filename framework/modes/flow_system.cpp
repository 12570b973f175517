#include "framework/modes/flow_system.h"

#include "engine/core/application.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/flow_components_stand_in.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/platform_overlay_monitor.h"
#include "framework/online/online_layer_stand_in.h"
#include "maths/dispatcher.h"

#include <cstring>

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

QuitRequestHandler::QuitRequestHandler(CMessageDispatcher* listener) : listener_(listener)
{
    if (listener_ == nullptr)
        return;
    listener_->AddHandler(ExitRequest::TypeId(), &OnExit, this);
    listener_->AddHandler(ExitWithTextRequest::TypeId(), &OnExitWithText, this);
    listener_->AddHandler(ScreenFadeDoneMessage::TypeId(), &OnFadeDone, this);
}

QuitRequestHandler::~QuitRequestHandler()
{
    if (listener_ == nullptr)
        return;
    if (listeningToFades_)
        RemoveFrameworkEventListener(EventSourceFades, listener_);
    listener_->RemoveHandler(ExitRequest::TypeId(), &OnExit);
    listener_->RemoveHandler(ExitWithTextRequest::TypeId(), &OnExitWithText);
    listener_->RemoveHandler(ScreenFadeDoneMessage::TypeId(), &OnFadeDone);
}

void QuitRequestHandler::PerformExit(const char*, int32_t, int32_t, int32_t)
{
    Confirm();
}

const char* QuitRequestHandler::ExitText(int32_t)
{
    return nullptr;
}

CQMode* QuitRequestHandler::Confirm()
{
    if (g_application != nullptr)
        g_application->quit = 1;
    return PushShutdownMode();
}

void QuitRequestHandler::OnExit(const Delegate* message, void* context)
{
    const auto* m = static_cast<const ExitRequest*>(message);
    static_cast<QuitRequestHandler*>(context)->Request(m->immediate, nullptr, m->kind, m->value1, m->value2, m->value3);
}

void QuitRequestHandler::OnExitWithText(const Delegate* message, void* context)
{
    const auto* m = static_cast<const ExitWithTextRequest*>(message);
    auto* self = static_cast<QuitRequestHandler*>(context);
    self->Request(m->immediate, m->text != nullptr ? m->text : "", self->kind_, m->value1, m->value2, m->value3);
}

void QuitRequestHandler::Request(int32_t immediate, const char* text, int32_t kind, int32_t v1, int32_t v2,
                                 int32_t v3)
{
    if (immediate != 0) {
        PerformExit(text != nullptr ? text : ExitText(kind), v1, v2, v3);
        return;
    }
    // One fade for the first exit asked for; the others wait with it.
    if (exiting_)
        return;
    std::memset(text_, 0, sizeof(text_));
    if (text != nullptr)
        std::strncpy(text_, text, kTextBytes - 2);
    kind_ = kind;
    values_[0] = v1;
    values_[1] = v2;
    values_[2] = v3;
    exiting_ = true;
    if (listener_ != nullptr && !listeningToFades_)
        listeningToFades_ = AddFrameworkEventListener(EventSourceFades, listener_, 0);
    flags_ = uint8_t(flags_ | kFlagFadeAsked);
    // Without the fades' source no fade can end: the program would never exit.
    if (GetFrameworkEventSource(EventSourceFades) == nullptr ||
        !SendFrameworkEvent(EventSourceFades,
                            ScreenFadeRequestMessage(kScreenFadeCover, kExitFadeSeconds, kScreenFadeLayerHigh))) {
        flags_ = uint8_t(flags_ & ~kFlagFadeAsked);
        PerformExit(text_[0] != 0 ? text_ : ExitText(kind_), values_[0], values_[1], values_[2]);
    }
}

void QuitRequestHandler::OnFadeDone(const Delegate*, void* context)
{
    auto* self = static_cast<QuitRequestHandler*>(context);
    // A fade done before any exit was asked for (another fade's) ends nothing.
    if ((self->flags_ & kFlagFadeAsked) == 0 || !self->exiting_)
        return;
    self->flags_ = uint8_t(self->flags_ & ~kFlagFadeAsked);
    self->PerformExit(self->text_[0] != 0 ? self->text_ : self->ExitText(self->kind_), self->values_[0],
                      self->values_[1], self->values_[2]);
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
    idleRelay_ = new FrameworkIdleRelay();
}

FrameworkFlowSystem::~FrameworkFlowSystem()
{
    delete idleRelay_;
    idleRelay_ = nullptr;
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
    Replace(globalMonitor_, new PlatformOverlayMonitor());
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
