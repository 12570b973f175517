#include "engine/core/controller.h"

#include "engine/core/mode.h"
#include "engine/registry/class_factories.h"
#include "maths/fast_maths.h"
#include "maths/scalar.h"
#include "platform/input/input_map.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <new>

namespace {

constexpr int kControllerChannelKind = kChannelHeldAxis;
constexpr uint32_t kKeyboardDeviceBits = 0xF0000;
constexpr int kPadSlots = 16;
constexpr int kDeviceShift = 16;
constexpr int kModifierShift = 21;
constexpr float kStickRestMagnitude = 0.01f;
constexpr int kCopiedMaxBindings = 8;

// Deletes every listener of a ring.
void DeleteRing(ControllerStickListener*& first)
{
    if (first == nullptr)
        return;
    ControllerStickListener* listener = first->next;
    while (listener != first) {
        ControllerStickListener* next = listener->next;
        delete listener;
        listener = next;
    }
    delete first;
    first = nullptr;
}

} // namespace

CQController::CQController() : CQNamedRefCounted("CQController"), modeNext(this), modePrev(this) {}

CQController::~CQController()
{
    Clear();
    // Still in a ring: leave it without releasing anything (the last reference is gone).
    if (mode_ != nullptr)
        mode_->UnlinkController(this);
}

int CQController::Bind(int pad, int capacity, const ControllerChannelDesc* channels, const ControllerBinding* bindings)
{
    if (map_ != nullptr)
        Clear();
    pad_ = pad;
    capacity_ = capacity;
    map_ = biCreateMap(capacity);
    if (map_ == nullptr) {
        bkMessage("CQController::Bind: no input map for %d channels\n", capacity);
        capacity_ = 0;
        return 0;
    }
    channels_ = new (std::nothrow) InputChannel*[size_t(capacity > 0 ? capacity : 1)]();
    if (channels_ == nullptr) {
        bkMessage("CQController::Bind: no memory for %d channels\n", capacity);
        Clear();
        return 0;
    }
    for (int i = 0; channels != nullptr && i < capacity; ++i) {
        const ControllerChannelDesc& d = channels[i];
        AddChannel(d.name, d.description, d.flags, d.range, d.repeatDelay, d.repeatInterval, d.maxBindings);
    }
    for (const ControllerBinding* b = bindings; b != nullptr && b->channel != -1; ++b)
        AddBinding(b->channel, b->code, b->secondCode, b->modifier);
    if (active_ == 0 || enabled_ == 0)
        biSetMapEnabled(map_, 0);
    return 1;
}

int CQController::AddChannel(const char* name, const char* description, uint32_t flags, int range, int repeatDelay,
                             int repeatInterval, int maxBindings)
{
    (void)description;  // kept by the designer tools only
    if (map_ == nullptr || channelCount_ >= capacity_) {
        bkMessage("CQController::AddChannel: no room for channel %s\n", name != nullptr ? name : "");
        return -1;
    }
    if (range == 0)
        range = kInputFullScale;
    const bool repeats = repeatDelay != 0 || repeatInterval != 0;
    if (repeats)
        flags |= kChannelRepeat;
    InputChannel* channel = biCreateChannel(map_, name, kControllerChannelKind, flags, range, 0, 0, maxBindings);
    if (channel == nullptr) {
        bkMessage("CQController::AddChannel: channel %s could not be made\n", name != nullptr ? name : "");
        return -1;
    }
    if (repeats)
        biSetChannelRepeat(channel, uint32_t(repeatDelay), uint32_t(repeatInterval));
    channels_[channelCount_] = channel;
    return channelCount_++;
}

int CQController::AddBinding(int channel, uint32_t code, uint32_t secondCode, uint32_t modifier)
{
    InputChannel* target = Channel(channel);
    if (target == nullptr) {
        bkMessage("CQController::AddBinding: no channel %d\n", channel);
        return 0;
    }
    uint32_t device;
    if (pad_ == kKeyboardAndMouse)
        device = kKeyboardDeviceBits;
    else if (pad_ < kPadSlots)
        device = uint32_t(pad_) << kDeviceShift;
    else
        device = uint32_t(pad_);
    const uint32_t extra = (modifier << kModifierShift) | device;
    return biBindInput(target, code | extra, secondCode != 0 ? (secondCode | extra) : 0);
}

void CQController::Clear()
{
    channelCount_ = 0;
    if (map_ != nullptr)
        biDestroyMap(map_);
    map_ = nullptr;
    delete[] channels_;
    channels_ = nullptr;
    for (int i = 0; i < kStickCount; ++i) {
        delete handlers_[i];
        handlers_[i] = nullptr;
        DeleteRing(listeners_[i]);
    }
}

InputChannel* CQController::Channel(int index) const
{
    return index >= 0 && index < channelCount_ ? channels_[index] : nullptr;
}

void CQController::ResetChannels(int index)
{
    if (index == -1) {
        for (int i = 0; i < channelCount_; ++i)
            biResetChannel(channels_[i]);
    } else if (InputChannel* channel = Channel(index)) {
        biResetChannel(channel);
    }
}

void CQController::SetActive(int value)
{
    if (value == active_)
        return;
    active_ = value;
    if (enabled_ != 0 && map_ != nullptr)
        biSetMapEnabled(map_, value);
}

void CQController::Enable()
{
    enabled_ = 1;
    if (active_ != 0 && map_ != nullptr)
        biSetMapEnabled(map_, 1);
    ResetChannels(-1);
}

void CQController::Disable()
{
    enabled_ = 0;
    if (active_ != 0 && map_ != nullptr)
        biSetMapEnabled(map_, 0);
}

void CQController::Detach()
{
    if (mode_ != nullptr)
        mode_->RemoveController(this);
}

void CQController::SetStick(int stick, int xChannel, int yChannel, float smoothing)
{
    if (stick < 0 || stick >= kStickCount) {
        bkMessage("CQController::SetStick: no stick %d\n", stick);
        return;
    }
    sticks_[stick].xChannel = int8_t(xChannel);
    sticks_[stick].yChannel = int8_t(yChannel);
    sticks_[stick].smoothing = smoothing;
}

void CQController::SetDeadZone(int stick, float deadZone)
{
    if (stick >= 0 && stick < kStickCount)
        sticks_[stick].deadZone = deadZone;
}

void CQController::SetStickHandler(int stick, ControllerStickHandler* handler)
{
    if (stick < 0 || stick >= kStickCount)
        return;
    delete handlers_[stick];
    handlers_[stick] = handler;
}

void CQController::AddStickListener(int stick, ControllerStickListener* listener)
{
    if (stick < 0 || stick >= kStickCount || listener == nullptr)
        return;
    ControllerStickListener*& first = listeners_[stick];
    if (first == nullptr) {
        listener->next = listener;
        first = listener;
        return;
    }
    listener->next = first->next;
    first->next = listener;
}

void CQController::UpdateStick(int i)
{
    ControllerStick& stick = sticks_[i];
    const InputChannel* xc = Channel(stick.xChannel);
    const InputChannel* yc = Channel(stick.yChannel);
    if (xc == nullptr || yc == nullptr)
        return;
    const float x = float(xc->value) / float(xc->maximum);
    const float y = float(yc->value) / float(yc->maximum);
    if (handlersEnabled != 0 && handlers_[i] != nullptr) {
        handlers_[i]->Prepare();
        handlers_[i]->Sample(x, y, 0.0f);
    }
    if (ControllerStickListener* first = listeners_[i]) {
        ControllerStickListener* listener = first;
        do {
            listener->Sample(x, y, 0.0f);
            listener = listener->next;
        } while (listener != first);
    }
    float m = bFastSqrt(x * x + y * y);
    m = stick.smoothing * m + (1.0f - stick.smoothing) * stick.magnitude;
    if (m > 1.0f)
        m = 1.0f;
    if (std::fabs(m) <= kStickRestMagnitude) {
        stick.magnitude = 0.0f;
        stick.pushed = 0;
        return;
    }
    if (stick.deadZone != 0.0f) {
        if (m < stick.deadZone) {
            stick.magnitude = 0.0f;
            stick.pushed = 0;
            return;
        }
        m = (m - stick.deadZone) / (1.0f - stick.deadZone);
    }
    stick.pushed = m > stick.pushThreshold && stick.magnitude < stick.pushThreshold ? 1 : 0;
    if (x != 0.0f || y != 0.0f)
        stick.direction = bLerpAngle(stick.direction, bWrapAngle(std::atan2(x, y)), stick.smoothing);
    stick.magnitude = m;
}

void CQController::Update()
{
    for (ControllerStickListener* first : listeners_) {
        if (first == nullptr)
            continue;
        ControllerStickListener* listener = first;
        do {
            listener->Begin();
            listener = listener->next;
        } while (listener != first);
    }
    for (int i = 0; i < kStickCount; ++i)
        UpdateStick(i);
}

CQController* CQController::CopyTo(CQController* target)
{
    if (target == nullptr)
        target = new CQController();
    for (int i = 0; i < kStickCount; ++i)
        target->sticks_[i] = sticks_[i];
    target->active_ = active_;
    target->enabled_ = enabled_;
    if (target->Bind(pad_, capacity_, nullptr, nullptr) == 0)
        return target;
    for (int c = 0; c < channelCount_; ++c) {
        const InputChannel* source = channels_[c];
        const int index = target->AddChannel(source->name, "", source->flags & ~kChannelRepeat, source->maximum, 0, 0,
                                             kCopiedMaxBindings);
        InputChannel* copy = target->Channel(index);
        if (copy == nullptr)
            continue;
        copy->repeatDelay = source->repeatDelay;
        copy->repeatInterval = source->repeatInterval;
        for (int b = 0; b < source->bindingCount; ++b) {
            const InputBinding& binding = source->bindings[b];
            biBindInput(copy, binding.slots[0].code, binding.slotCount > 1 ? binding.slots[1].code : 0);
        }
    }
    return target;
}

void CQController::RegisterClass()
{
    RegisterRefCountedType("CQController", alignof(CQController) > 4 ? alignof(CQController) : 4, 1, 0,
                           sizeof(CQController), CreateClassInstance<CQController>,
                           ConstructClassInstance<CQController>);
}
