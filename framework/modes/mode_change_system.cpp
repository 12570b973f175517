#include "framework/modes/mode_change_system.h"

#include "engine/core/mode_stack.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_mode.h"
#include "framework/base/framework_settings.h"
#include "framework/modes/framework_modes.h"
#include "framework/transitions/transition_system.h"
#include "maths/dispatcher.h"
#include "platform/kernel/log/messages.h"

namespace {

namespace mode = korvex::framework::mode;

// Pushes the class directly below the live Transition mode (at the bottom without one) and
// waits for it.
void PushBelowTransition(const char* className, FrameworkModeList& modes)
{
    if (g_modeStack == nullptr)
        return;
    CQMode* pushed = g_modeStack->PushMode(mode::Transition::Live(), className, kModePushBelow, 0);
    FrameworkMode* framework = dynamic_cast<FrameworkMode*>(pushed);
    if (framework != nullptr)
        modes.PushBack(framework);
}

void AddLive(FrameworkMode* mode, FrameworkModeList& modes)
{
    if (mode != nullptr)
        modes.PushBack(mode);
}

void CreateFrontEnd(int32_t step, FrameworkModeList& modes)
{
    if (step == kChangeStepPush)
        PushBelowTransition(mode::FrontEnd::kClassName, modes);
}

void CreateGame(int32_t step, FrameworkModeList& modes)
{
    if (step != kChangeStepPush)
        return;
    PushBelowTransition(mode::Game::kClassName, modes);
    if ((GetFrameworkProjectFlags() & kProjectFlagSeparateGameLevel) != 0)
        PushBelowTransition(mode::GameLevel::kClassName, modes);
}

void CreateGameLevel(int32_t step, FrameworkModeList& modes)
{
    if (step == kChangeStepPush)
        PushBelowTransition(mode::GameLevel::kClassName, modes);
}

void CollectGameModes(FrameworkModeList& modes)
{
    AddLive(mode::GameLevel::Live(), modes);
    AddLive(mode::Game::Live(), modes);
}

void CollectFrontEnd(FrameworkModeList& modes)
{
    AddLive(mode::FrontEnd::Live(), modes);
}

void CollectGameLevel(FrameworkModeList& modes)
{
    AddLive(mode::GameLevel::Live(), modes);
}

// 0, 2, 3, 4, 6, 7: the steps of a change that pushes modes.
int32_t NextStepWithModes(int32_t step)
{
    switch (step) {
    case 0:
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 6;
    default:
        return kChangeStepDone;
    }
}

// 0, 6, 7: a change without modes still gives its followers the first and the last step.
int32_t NextStepWithoutModes(int32_t step)
{
    return step == 0 ? 6 : kChangeStepDone;
}

void SendList(int32_t target, int32_t step, FrameworkModeList& modes)
{
    SendFrameworkEvent(EventSourceModeChanges, ModeListMessage(target, step, &modes));
}

} // namespace

ModeChangeSystem::ModeChangeSystem(FrameworkMode* owner)
    : FrameworkSystem(owner), modes_(*GetFrameworkAllocParams(kFrameworkAllocModeChange))
{
    listener_ = new CMessageDispatcher(kListenerHandlers, GetFrameworkAllocParams(kFrameworkAllocModeChange), 0);
    listener_->AddHandler(TransitionCoveredMessage::TypeId(), &ModeChangeSystem::OnTransitionCovered, this);
    // A listed mode that leaves the stack by another way (the shutdown, say) would otherwise
    // be asked about after it is gone.
    listener_->AddHandler(ModePoppedMessage::TypeId(), &ModeChangeSystem::OnModePopped, this);
    listener_->AddHandler(ModeChangeHoldRequest::TypeId(), &ModeChangeSystem::OnHoldRequest, this);
    AddFrameworkEventListener(EventSourceTransitions, listener_, 0);
    AddFrameworkEventListener(EventSourceModeChanges, listener_, 0);
    AddFrameworkEventListener(EventSourceFlow, listener_, 0);
}

ModeChangeSystem::~ModeChangeSystem()
{
    RemoveFrameworkEventListener(EventSourceTransitions, listener_);
    RemoveFrameworkEventListener(EventSourceModeChanges, listener_);
    RemoveFrameworkEventListener(EventSourceFlow, listener_);
    delete listener_;
    listener_ = nullptr;
    modes_.Clear();
    modes_.Reserve(0);
}

int ModeChangeSystem::RequestChange(int32_t target, int32_t transitionKind)
{
    if (target_ != kNoChangeTarget)
        return 0;
    switch (target) {
    case kChangeTargetFrontEnd:
        creator_ = &CreateFrontEnd;
        nextStep_ = &NextStepWithModes;
        collector_ = &CollectGameModes;
        break;
    case kChangeTargetGame:
        creator_ = &CreateGame;
        nextStep_ = &NextStepWithModes;
        collector_ = &CollectFrontEnd;
        break;
    case kChangeTargetGameLevel:
        creator_ = &CreateGameLevel;
        nextStep_ = &NextStepWithModes;
        collector_ = &CollectGameLevel;
        break;
    case kChangeTargetNone:
        creator_ = nullptr;
        nextStep_ = &NextStepWithoutModes;
        collector_ = nullptr;
        break;
    default:
        // A change without a step sequence would never end and keep every later one out.
        bkMessage("ModeChangeSystem::RequestChange: %d is not a change target\n", int(target));
        return 0;
    }
    target_ = target;
    phaseCounter_ = 0;
    // Nobody would ever cover the screen for a kind no transition has: the change would wait
    // for ever. It runs without a transition instead.
    if (transitionKind != 0) {
        if (FindTransitionAvailability(transitionKind) != TransitionAvailability::kAvailable) {
            bkMessage("ModeChangeSystem::RequestChange: no transition of kind %d; change %d runs without one\n",
                      int(transitionKind), int(target));
            transitionKind = 0;
        }
    }
    if (transitionKind == 0) {
        changeFlags_ = uint8_t(changeFlags_ & ~kChangeUnderTransition);
        step_ = kChangeStepRemove;
        phase_ = 0;
        return 1;
    }
    changeFlags_ = uint8_t(changeFlags_ | kChangeUnderTransition);
    // Nothing moves until the transition covers the screen.
    SendFrameworkEvent(EventSourceTransitions, TransitionRequestMessage(transitionKind, nullptr, 0));
    MarkModeChange();
    return 1;
}

void ModeChangeSystem::OnTransitionCovered(const Delegate*, void* context)
{
    ModeChangeSystem* self = static_cast<ModeChangeSystem*>(context);
    // Only a change still waiting for its cover starts: another transition covering the
    // screen in the middle of a change must not run its phases again.
    if ((self->changeFlags_ & kChangeUnderTransition) == 0 || self->target_ == kNoChangeTarget ||
        self->step_ != kChangeStepDone)
        return;
    self->step_ = kChangeStepRemove;
    self->phase_ = 0;
    self->phaseCounter_ = 0;
}

void ModeChangeSystem::OnModePopped(const Delegate* message, void* context)
{
    DropModeFromList(static_cast<ModeChangeSystem*>(context)->modes_, static_cast<const ModePoppedMessage*>(message)->mode);
}

void ModeChangeSystem::OnHoldRequest(const Delegate* message, void* context)
{
    ModeChangeSystem* self = static_cast<ModeChangeSystem*>(context);
    if (static_cast<const ModeChangeHoldRequest*>(message)->hold == 1)
        self->changeFlags_ = uint8_t(self->changeFlags_ | kChangeHeld);
    else
        self->changeFlags_ = uint8_t(self->changeFlags_ & ~kChangeHeld);
}

void ModeChangeSystem::Update()
{
    if (target_ == kNoChangeTarget || step_ == kChangeStepDone || (changeFlags_ & kChangeHeld) != 0)
        return;
    if (step_ == kChangeStepRemove && phase_ < kPhaseDone)
        UpdateRemovalPhase();
    else
        UpdateSteps();
}

void ModeChangeSystem::UpdateRemovalPhase()
{
    if (modes_.Count() != 0) {
        for (uint32_t i = 0; i < modes_.Count(); ++i) {
            if (!modes_[i]->CanTakeInput())
                return;
        }
        for (uint32_t i = 0; i < modes_.Count(); ++i) {
            if (g_modeStack != nullptr)
                g_modeStack->QueueRemove(modes_[i], 0);
        }
        modes_.Clear();
    }
    ++phaseCounter_;
    if (phaseCounter_ < kPhaseFrames)
        return;
    phaseCounter_ = 0;
    ++phase_;
    if (phase_ == 1)
        SendList(target_, kChangeStepRemove, modes_);
    else if (phase_ == 2 && collector_ != nullptr)
        collector_(modes_);
}

void ModeChangeSystem::UpdateSteps()
{
    if (!PendingModesActivated(modes_, "ModeChangeSystem::Update"))
        return;
    modes_.Clear();
    SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(target_, step_));
    step_ = nextStep_(step_);
    if (step_ == kChangeStepDone) {
        Finish();
        return;
    }
    if (creator_ != nullptr)
        creator_(step_, modes_);
    if (step_ == 2 || step_ == 4 || step_ == 6)
        SendList(target_, step_, modes_);
}

void ModeChangeSystem::Finish()
{
    SendFrameworkEvent(EventSourceModeChanges, ModeChangeFinishedMessage(target_));
    bkMessage("ModeChangeSystem::Update: change %d finished\n", int(target_));
    LogModeStack("ModeChangeSystem::Update");
    target_ = kNoChangeTarget;
    if ((changeFlags_ & kChangeUnderTransition) != 0) {
        SendFrameworkEvent(EventSourceTransitions, ModeChangeDoneMessage());
        changeFlags_ = uint8_t(changeFlags_ & ~kChangeUnderTransition);
    }
}
