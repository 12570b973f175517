#include "framework/modes/boot_load_state.h"

#include "engine/behaviours/control_behaviours.h"
#include "engine/world/behaviour.h"

BootLoadState::BootLoadState(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindRefPoint) {}

void BootLoadState::OnSectorUpdate()
{
    if (active == 1)
        Update();
}

void BootLoadState::SetContext(CQBehaviour* fade, CQBehaviourController* controller)
{
    screenFade = fade;
    skipController = controller;
}

void BootLoadState::Begin(int wait)
{
    stateFlags = uint8_t(stateFlags | kStateBegun);
    if (wait == 1)
        stateFlags = uint8_t(stateFlags | kStateWaitForEnd);
    else
        stateFlags = uint8_t(stateFlags & ~kStateWaitForEnd);
    OnBegin();
}

void BootLoadState::RequestEnd()
{
    stateFlags = uint8_t(stateFlags | kStateEndRequested);
    OnEndRequested();
}

bool BootLoadState::CanEnd() const
{
    if ((stateFlags & kStateWaitForEnd) != 0)
        return (stateFlags & kStateEndRequested) != 0;
    return true;
}

bool BootLoadState::AnySkipInput() const
{
    if (skipController == nullptr)
        return false;
    for (int channel = 0; channel < kSkipChannels; ++channel) {
        if (skipController->GetChannelState(channel, -1) != 0)
            return true;
    }
    return false;
}
