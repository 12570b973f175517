#include "framework/modes/mode_stack_builder.h"

#include "engine/core/mode_stack.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_mode.h"
#include "framework/modes/framework_modes.h"
#include "maths/dispatcher.h"

namespace {

namespace mode = korvex::framework::mode;

// The pushed mode, or none when the stack refused it; the next push goes relative to it.
FrameworkMode* Push(CQMode* reference, const char* className, int position, FrameworkModeList& pending)
{
    if (g_modeStack == nullptr)
        return nullptr;
    FrameworkMode* mode = dynamic_cast<FrameworkMode*>(g_modeStack->PushMode(reference, className, position, 0));
    if (mode != nullptr)
        pending.PushBack(mode);
    return mode;
}

} // namespace

ModeStackBuilder::ModeStackBuilder() : pending_(*GetFrameworkAllocParams(kFrameworkAllocModeChange))
{
    pending_.Reserve(kPendingReserve);
    listener_ = new CMessageDispatcher(1, GetFrameworkAllocParams(kFrameworkAllocBoot), 0);
    listener_->AddHandler(ModePoppedMessage::TypeId(), &ModeStackBuilder::OnModePopped, this);
}

ModeStackBuilder::~ModeStackBuilder()
{
    if (listening_)
        RemoveFrameworkEventListener(EventSourceFlow, listener_);
    delete listener_;
    listener_ = nullptr;
    pending_.Clear();
    pending_.Reserve(0);
}

void ModeStackBuilder::OnModePopped(const Delegate* message, void* context)
{
    DropModeFromList(static_cast<ModeStackBuilder*>(context)->pending_,
                     static_cast<const ModePoppedMessage*>(message)->mode);
}

void ModeStackBuilder::Start(int32_t skipFrontEnd)
{
    if (state_ != kIdle)
        return;
    state_ = kBuilding;
    step_ = kFirstStep;
    skipFrontEnd_ = skipFrontEnd;
    RunStep();
}

void ModeStackBuilder::RunStep()
{
    switch (step_) {
    case 1:
        Push(mode::BootLoad::Live(), mode::Global::kClassName, kModePushAbove, pending_);
        break;
    case 3: {
        // Transition goes below the Menu mode just made: its push is carried out first.
        FrameworkMode* menu = Push(mode::Global::Live(), mode::Menu::kClassName, kModePushBelow, pending_);
        Push(menu, mode::Transition::kClassName, kModePushBelow, pending_);
        if (skipFrontEnd_ == 0)
            Push(mode::BootLoad::Live(), mode::FrontEnd::kClassName, kModePushBelow, pending_);
        break;
    }
    case kChangeStepDone:
        state_ = kDone;
        return;
    default:
        break;
    }
    if (step_ == 2 || step_ == 4 || step_ == 5 || step_ == 6) {
        SendFrameworkEvent(EventSourceModeChanges, ModeListMessage(kChangeTargetBoot, step_, &pending_));
    }
}

void ModeStackBuilder::Update()
{
    if (state_ != kBuilding)
        return;
    if (!listening_)
        listening_ = AddFrameworkEventListener(EventSourceFlow, listener_, 0);
    if (!PendingModesActivated(pending_, "ModeStackBuilder::Update"))
        return;
    pending_.Clear();
    SendFrameworkEvent(EventSourceModeChanges, ModeStepMessage(kChangeTargetBoot, step_));
    ++step_;
    if (step_ == kChangeStepDone)
        SendFrameworkEvent(EventSourceModeChanges, ModeChangeFinishedMessage(kChangeTargetBoot));
    RunStep();
}
