#include "framework/input/controllers.h"

#include "engine/core/controller.h"
#include "engine/registry/class_registry.h"
#include "framework/base/alloc_table.h"
#include "platform/input/input_devices.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"

namespace korvex::framework::controller {

namespace {

constexpr int kAllPads = -1;

// The channel a query reads, or null when it is not available to it.
const InputChannel* ChannelFor(const CController& controller, int channel, int pass)
{
    return controller.IsChannelAvailable(channel, pass) ? controller.engineController->Channel(channel) : nullptr;
}

} // namespace

CController::CController() : CQNamedRefCounted("CController") {}

CController::CController(const char* name) : CQNamedRefCounted(name) {}

CController::~CController() = default;

float CController::GetChannelAnalogue(int, int) const { return 0.0f; }
int32_t CController::GetChannelDigital(int, int) const { return 0; }
int32_t CController::GetChannelEvent(int, int) const { return 0; }
bool CController::IsChannelActive(int, int) const { return false; }
float CController::GetChannelHeldTime(int, int) const { return 0.0f; }
bool CController::IsChannelJustSteady(int, int) const { return true; }
bool CController::IsChannelSteady(int, int) const { return true; }
float CController::GetChannelSteadyTime(int, int) const { return 0.0f; }
void CController::Rumble(const VibrationRequest*, int) {}
void CController::StopRumble() {}

bool CController::IsChannelAvailable(int channel, int pass) const
{
    if (engineController == nullptr || engineController->Channel(channel) == nullptr)
        return false;
    return (flags & kFlagUserInactive) == 0 || pass == kPassInactiveUser;
}

void CController::SetConnected(bool connected)
{
    flags = connected ? uint8_t(flags | kFlagConnected) : uint8_t(flags & ~kFlagConnected);
}

void CController::SetUserInactive(bool inactive)
{
    flags = inactive ? uint8_t(flags | kFlagUserInactive) : uint8_t(flags & ~kFlagUserInactive);
}

CControllerScripted::CControllerScripted() : CController("CControllerScripted") {}

CControllerUser::CControllerUser() : CController("CControllerUser") {}

float CControllerUser::GetChannelAnalogue(int channel, int pass) const
{
    const InputChannel* c = ChannelFor(*this, channel, pass);
    // A channel without a range has no scale to give its value.
    if (c == nullptr || c->maximum == 0)
        return 0.0f;
    return float(c->value) / float(c->maximum);
}

int32_t CControllerUser::GetChannelDigital(int channel, int pass) const
{
    const InputChannel* c = ChannelFor(*this, channel, pass);
    return c != nullptr ? c->edgeCode : 0;
}

int32_t CControllerUser::GetChannelEvent(int channel, int pass) const
{
    return GetChannelDigital(channel, pass);
}

bool CControllerUser::IsChannelActive(int channel, int pass) const
{
    const InputChannel* c = ChannelFor(*this, channel, pass);
    return c != nullptr && c->pressState > 0;
}

float CControllerUser::GetChannelHeldTime(int channel, int pass) const
{
    const InputChannel* c = ChannelFor(*this, channel, pass);
    return c != nullptr ? c->timePastThreshold : 0.0f;
}

bool CControllerUser::IsChannelJustSteady(int channel, int pass) const
{
    const InputChannel* c = ChannelFor(*this, channel, pass);
    return c == nullptr || c->releasedFrames == 1;
}

bool CControllerUser::IsChannelSteady(int channel, int pass) const
{
    const InputChannel* c = ChannelFor(*this, channel, pass);
    return c == nullptr || c->releasedFrames != 0;
}

float CControllerUser::GetChannelSteadyTime(int channel, int pass) const
{
    const InputChannel* c = ChannelFor(*this, channel, pass);
    return c != nullptr ? c->releasedTime : 0.0f;
}

void CControllerUser::Rumble(const VibrationRequest* entries, int count)
{
    // A universal controller has no pad of its own: its requests go to every pad.
    if (entries != nullptr && count > 0)
        biAddVibrations(pad >= 0 ? pad : kAllPads, count, entries);
}

void CControllerUser::StopRumble()
{
    biResetPad(pad >= 0 ? pad : kAllPads);
}

CController* CreateController(int32_t allocId)
{
    uint32_t flag = 0;
    void* made = CreateRefCountedObject(HashName(CController::kRegisteredName), nullptr, nullptr, &flag,
                                        GetFrameworkAllocParams(allocId));
    return static_cast<CController*>(made);
}

} // namespace korvex::framework::controller
