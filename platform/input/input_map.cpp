// Input maps, channels and bindings, and the per-frame evaluation of every enabled map.

#include "platform/input/input_map.h"

#include "platform/input/input_devices.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/base/timers.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

InputMap* g_head = nullptr;

constexpr float kNoIdleTime = 3.4028235e38f;
constexpr int32_t kMotionThreshold = 21840;
constexpr int32_t kAxisThreshold = 8190;
constexpr uint32_t kRepeatDelayDivisor = 3;      // a third of a second
constexpr uint32_t kRepeatIntervalDivisor = 20;  // a twentieth
constexpr uint64_t kMsPerSecond = 1000;
constexpr int64_t kPercent = 100;
constexpr int kMaxModifiedAxisCodes = kInputBindingSlots - 1;  // the negative side's slot stays empty

// Press states.
constexpr int32_t kPressFirstFrame = 1;
constexpr int32_t kPressConsumed = 2;
constexpr int32_t kPressRepeating = 3;

// Pointer codes: the cursor position and the pointer devices' positions.
constexpr uint32_t kPointerCodeFirst = 362;
constexpr uint32_t kPointerCodeLast = 365;

enum class ReadAs { Digital, Magnitude, Axis };

bool IsPointerBinding(const InputBinding& binding)
{
    const uint32_t code = biCodeOf(binding.slots[0].code);
    return code == kInputCursorX || code == kInputCursorY || (code >= kPointerCodeFirst && code <= kPointerCodeLast);
}

bool HasPointerBinding(const InputChannel& channel)
{
    for (int i = 0; i < channel.bindingCount; ++i)
        if (IsPointerBinding(channel.bindings[i]))
            return true;
    return false;
}

// Reads one slot of a binding; false when its input cannot be read or is filtered out.
bool ReadSlot(InputChannel& channel, const InputSlot& slot, ReadAs as, int32_t* value)
{
    int32_t raw = 0;
    *value = 0;
    if (!biReadInput(slot.code, &raw))
        return false;
    int64_t result = raw;
    switch (as) {
    case ReadAs::Digital: {
        const int64_t seen = (slot.code & kInputInvert) != 0 ? -int64_t(raw) : int64_t(raw);
        result = seen > slot.threshold ? kInputFullScale : 0;
        break;
    }
    case ReadAs::Magnitude: result = raw < 0 ? -int64_t(raw) : int64_t(raw); break;
    case ReadAs::Axis: break;
    }
    const uint32_t device = slot.code & kInputDeviceMask;
    if (device != kInputDeviceNoneBits && channel.deviceFilter != kChannelAnyDevice && channel.deviceFilter != device)
        return false;
    channel.lastDevice = device;
    const uint32_t scale = (slot.code >> kInputScaleShift) & kInputScaleMask;
    if (scale != 0)
        result = result * scale / kPercent;
    *value = int32_t(result);
    return true;
}

bool Held(InputChannel& channel, const InputSlot& slot, bool* readable)
{
    int32_t value = 0;
    *readable = ReadSlot(channel, slot, ReadAs::Digital, &value);
    return *readable && value != 0;
}

// False when a readable modifier is not held: the scan of the channel's bindings ends.
bool ModifiersHeld(InputChannel& channel, const InputBinding& binding, int first)
{
    for (int i = first; i < binding.slotCount; ++i) {
        bool readable = false;
        if (!Held(channel, binding.slots[i], &readable) && readable)
            return false;
    }
    return true;
}

int32_t ScaledTarget(int64_t value, int32_t maximum) { return int32_t(value * maximum / kInputFullScale); }

void Step(InputChannel& channel, int32_t target)
{
    if (channel.riseStep == 0) {
        channel.value = target;
    } else if (target > channel.value) {
        const int64_t next = int64_t(channel.value) + channel.riseStep;
        channel.value = next > target ? target : int32_t(next);
    } else {
        const int64_t next = int64_t(channel.value) - channel.riseStep;
        channel.value = next < target ? target : int32_t(next);
    }
}

// An inverted value input negates the target rather than the kept value, so a smoothed
// value settles on the negated reading instead of flipping sign every frame.
int32_t Oriented(const InputSlot& slot, int32_t target)
{
    return (slot.code & kInputInvert) != 0 ? -target : target;
}

void EvaluateButton(InputChannel& channel)
{
    channel.value = 0;
    for (int b = 0; b < channel.bindingCount; ++b) {
        const InputBinding& binding = channel.bindings[b];
        bool anyReadable = false, allHeld = true;
        for (int i = 0; i < binding.slotCount; ++i) {
            bool readable = false;
            const bool held = Held(channel, binding.slots[i], &readable);
            anyReadable |= readable;
            if (readable && !held)
                allHeld = false;
        }
        if (anyReadable && allHeld) {
            channel.value = channel.maximum;
            return;
        }
    }
}

// Returns true when a binding produced a target.
bool EvaluateMagnitude(InputChannel& channel)
{
    if (channel.riseStep == 0)
        channel.value = 0;
    for (int b = 0; b < channel.bindingCount; ++b) {
        const InputBinding& binding = channel.bindings[b];
        if (!ModifiersHeld(channel, binding, 1))
            return false;
        int32_t value = 0;
        if (ReadSlot(channel, binding.slots[0], ReadAs::Magnitude, &value) && value != 0) {
            Step(channel, Oriented(binding.slots[0], ScaledTarget(value, channel.maximum)));
            return true;
        }
    }
    return false;
}

bool EvaluateAxis(InputChannel& channel)
{
    if (channel.riseStep == 0)
        channel.value = 0;
    for (int b = 0; b < channel.bindingCount; ++b) {
        const InputBinding& binding = channel.bindings[b];
        if (!ModifiersHeld(channel, binding, 2))
            return false;
        const InputSlot& positive = binding.slots[0];
        if ((binding.slots[1].code & ~kInputDeviceMask) == 0) {
            int32_t value = 0;
            if (ReadSlot(channel, positive, ReadAs::Axis, &value) && value != 0) {
                Step(channel, Oriented(positive, ScaledTarget(value, channel.maximum)));
                if ((positive.code & kInputClamp) != 0 && channel.value < 0)
                    channel.value = 0;
                return true;
            }
            continue;
        }
        int32_t plus = 0, minus = 0;
        ReadSlot(channel, positive, ReadAs::Axis, &plus);
        ReadSlot(channel, binding.slots[1], ReadAs::Axis, &minus);
        const int64_t difference = int64_t(plus) - minus;
        if (difference == 0)
            continue;
        const int32_t target = Oriented(positive, ScaledTarget(difference, channel.maximum));
        if (channel.riseStep != 0 && (channel.flags & kChannelReversalSnap) != 0 &&
            ((target > 0 && channel.value < 0) || (target <= 0 && channel.value > 0)))
            channel.value = 0;
        Step(channel, target);
        return true;
    }
    return false;
}

void Fall(InputChannel& channel)
{
    if (channel.value > 0)
        channel.value = channel.value > channel.fallStep ? channel.value - channel.fallStep : 0;
    else if (channel.value < 0)
        channel.value = -channel.value > channel.fallStep ? channel.value + channel.fallStep : 0;
}

bool RepeatDue(uint64_t& timer, uint64_t now, uint32_t wait)
{
    if (now - timer < uint64_t(wait))
        return false;
    timer = now;
    return true;
}

void UpdatePress(InputChannel& channel, bool active, float dt, uint64_t now)
{
    if (!active) {
        // Only the update that ends a press records it; later idle frames keep the record.
        if (channel.pressState != 0)
            channel.lastHoldTime = channel.heldTime;
        channel.pressState = 0;
        channel.heldTime = 0.0f;
        ++channel.releasedFrames;
        channel.releasedTime += dt;
        return;
    }
    channel.releasedFrames = 0;
    channel.releasedTime = 0.0f;
    channel.heldTime += dt;
    const bool blanks = channel.kind != kChannelHeldAxis;
    if ((channel.flags & kChannelOnce) != 0) {
        if (++channel.pressState >= kPressConsumed)
            channel.value = 0;
    } else if ((channel.flags & kChannelRepeat) != 0) {
        switch (channel.pressState) {
        case 0:
            channel.pressRepeatTimer = now;
            channel.pressState = kPressFirstFrame;
            break;
        case kPressFirstFrame:
            if (RepeatDue(channel.pressRepeatTimer, now, channel.repeatDelay))
                channel.pressState = kPressRepeating;
            else if (blanks)
                channel.value = 0;
            break;
        case kPressRepeating:
            if (!RepeatDue(channel.pressRepeatTimer, now, channel.repeatInterval) && blanks)
                channel.value = 0;
            break;
        default: channel.value = 0; break;
        }
    } else {
        ++channel.pressState;
    }
}

void UpdateThreshold(InputChannel& channel, float dt, uint64_t now)
{
    const int64_t magnitude = std::llabs(int64_t(channel.value));
    if (magnitude <= std::llabs(int64_t(channel.threshold))) {
        channel.thresholdPressState = 0.0f;
        channel.timePastThreshold = 0.0f;
        channel.edgeCode = kEdgeNone;
        return;
    }
    channel.timePastThreshold += dt;
    const bool negative = channel.value < 0;
    const int32_t press = negative ? kEdgeNegativePress : kEdgePress;
    const int32_t repeat = negative ? kEdgeNegativeRepeat : kEdgeRepeat;
    const bool blanks = channel.kind != kChannelHeldAxis;
    const float state = channel.thresholdPressState;
    if ((channel.flags & kChannelOnce) != 0) {
        channel.thresholdPressState = state + 1.0f;
        channel.edgeCode = channel.thresholdPressState == 1.0f ? press : kEdgeNone;
        if (channel.thresholdPressState >= 2.0f)
            channel.value = 0;
    } else if ((channel.flags & kChannelRepeat) != 0) {
        if (state == 0.0f) {
            channel.thresholdRepeatTimer = now;
            channel.thresholdPressState = float(kPressFirstFrame);
            channel.edgeCode = press;
        } else if (state == float(kPressFirstFrame) || state == float(kPressRepeating)) {
            const uint32_t wait = state == float(kPressFirstFrame) ? channel.repeatDelay : channel.repeatInterval;
            if (RepeatDue(channel.thresholdRepeatTimer, now, wait)) {
                channel.thresholdPressState = float(kPressRepeating);
                channel.edgeCode = repeat;
            } else {
                channel.edgeCode = kEdgeNone;
                if (blanks)
                    channel.value = 0;
            }
        } else {
            channel.edgeCode = kEdgeNone;
            channel.value = 0;
        }
    } else {
        channel.thresholdPressState = state + 1.0f;
        channel.edgeCode = channel.thresholdPressState == 1.0f ? press : kEdgeNone;
    }
}

void EvaluateChannel(InputMap& map, InputChannel& channel, float dt, uint64_t now)
{
    channel.lastDevice = 0;
    if (channel.kind == kChannelButton) {
        EvaluateButton(channel);
    } else {
        const bool produced = channel.kind == kChannelMagnitude ? EvaluateMagnitude(channel) : EvaluateAxis(channel);
        if (!produced && channel.fallStep != 0)
            Fall(channel);
    }
    if (channel.suppressCount > 0) {
        channel.value = 0;
        --channel.suppressCount;
    }
    const bool active = HasPointerBinding(channel) ? channel.value != channel.previousValue : channel.value != 0;
    UpdatePress(channel, active, dt, now);
    UpdateThreshold(channel, dt, now);
    channel.previousValue = channel.value;
    if (channel.releasedTime < map.idleTime)
        map.idleTime = channel.releasedTime;
}

void ResetChannelState(InputChannel& channel)
{
    channel.value = 0;
    channel.previousValue = 0;
    channel.edgeCode = kEdgeNone;
    channel.pressState = 0;
    channel.releasedFrames = 0;
    channel.suppressCount = 0;
    channel.heldTime = 0.0f;
    channel.lastHoldTime = 0.0f;
    channel.timePastThreshold = 0.0f;
    channel.thresholdPressState = 0.0f;
    channel.releasedTime = 0.0f;
}

// A binding can be added only while the channel's own array has room for it.
bool HasRoom(const InputChannel& channel)
{
    return channel.bindings != nullptr && channel.bindingCount >= 0 && channel.bindingCount < channel.maxBindings;
}

} // namespace

int32_t biThresholdForCode(InputCode code)
{
    if (biDeviceOf(code) == kInputDeviceNone)
        return 0;
    const uint32_t input = biCodeOf(code);
    if (input == kInputMouseX || input == kInputMouseY)
        return kMotionThreshold;
    if (input == kInputMouseWheel || (input >= kInputPadAxisX && input <= kInputPadAxisRz))
        return kAxisThreshold;
    return 0;
}

InputMap* biGetFirstMap() { return g_head; }

InputMap* biCreateMap(int capacity)
{
    if (capacity < 0) {
        bkMessage("biCreateMap: ERROR - Bad capacity %d\n", capacity);
        return nullptr;
    }
    const size_t size = sizeof(InputMap) + sizeof(InputChannel) * size_t(capacity);
    void* block = bkNew(size, nullptr, 0, kAllocTagDefault, 0, kAllocLock);
    if (block == nullptr) {
        bkMessage("biCreateMap: ERROR - Out of memory\n");
        return nullptr;
    }
    std::memset(block, 0, size);
    InputMap* map = static_cast<InputMap*>(block);
    map->channels = reinterpret_cast<InputChannel*>(map + 1);
    map->capacity = capacity;
    for (int i = 0; i < capacity; ++i)
        map->channels[i].kind = kChannelFree;
    if (g_head == nullptr) {
        map->next = map->previous = map;
        g_head = map;
    } else {
        map->next = g_head;
        map->previous = g_head->previous;
        g_head->previous->next = map;
        g_head->previous = map;
    }
    return map;
}

void biDestroyMap(InputMap* map)
{
    if (map == nullptr)
        return;
    if (map->next == map) {
        g_head = nullptr;
    } else {
        map->previous->next = map->next;
        map->next->previous = map->previous;
        if (g_head == map)
            g_head = map->next;
    }
    for (int i = 0; i < map->used; ++i)
        biClearChannelBindings(&map->channels[i]);
    bkFree(map, 1);
}

void biDestroyAllMaps()
{
    while (g_head != nullptr)
        biDestroyMap(g_head);
}

InputChannel* biCreateChannel(InputMap* map, const char* name, int kind, uint32_t flags, int maximum, int riseStep,
                              int fallStep, int maxBindings)
{
    if (map == nullptr)
        return nullptr;
    if (map->used >= map->capacity) {
        bkMessage("biCreateChannel: ERROR - Map is full\n");
        return nullptr;
    }
    if (name == nullptr || bkStrLen(name) >= kInputChannelNameSize) {
        // A cut name could collide with another channel's; refuse it whole.
        bkMessage("biCreateChannel: ERROR - Name too long\n");
        return nullptr;
    }
    if (kind < kChannelButton || kind > kChannelHeldAxis || maxBindings < 0) {
        bkMessage("biCreateChannel: ERROR - Bad kind %d or max bindings %d\n", kind, maxBindings);
        return nullptr;
    }
    const size_t bindingBytes = sizeof(InputBinding) * size_t(maxBindings);
    auto* bindings = static_cast<InputBinding*>(
        bkNew(bindingBytes == 0 ? 1 : bindingBytes, nullptr, 0, kAllocTagDefault, 0, kAllocLock));
    if (bindings == nullptr) {
        bkMessage("biCreateChannel: ERROR - Out of memory\n");
        return nullptr;
    }
    InputChannel& channel = map->channels[map->used];
    channel = InputChannel{};
    bkStrCopyN(channel.name, name, kInputChannelNameSize);
    channel.kind = kind;
    channel.flags = flags;
    channel.maximum = maximum != 0 ? maximum : kInputFullScale;
    channel.riseStep = riseStep;
    channel.fallStep = fallStep;
    channel.maxBindings = maxBindings;
    channel.map = map;
    const uint64_t frequency = bGetTickFrequency();
    channel.repeatDelay = uint32_t(frequency / kRepeatDelayDivisor);
    channel.repeatInterval = uint32_t(frequency / kRepeatIntervalDivisor);
    channel.deviceFilter = kChannelAnyDevice;
    std::memset(bindings, 0, bindingBytes);
    channel.bindings = bindings;
    ++map->used;
    return &channel;
}

void biClearChannelBindings(InputChannel* channel)
{
    bkFree(channel->bindings, 1);
    channel->bindings = nullptr;
    channel->maxBindings = 0;
    channel->bindingCount = 0;
    channel->kind = kChannelFree;
}

int biBindInput(InputChannel* channel, InputCode code, InputCode negativeCode)
{
    if (channel == nullptr)
        return 0;
    if (biDeviceOf(code) == kInputDeviceAnyPad || biDeviceOf(negativeCode) == kInputDeviceAnyPad) {
        for (uint32_t slot = 0; slot < uint32_t(kInputPadSlots); ++slot)
            biBindInput(channel, code != 0 ? biWithDevice(code, slot) : 0,
                        negativeCode != 0 ? biWithDevice(negativeCode, slot) : 0);
        return 1;
    }
    if (!HasRoom(*channel))
        return 0;
    InputBinding& binding = channel->bindings[channel->bindingCount];
    binding = InputBinding{};
    binding.slots[0] = {code, biThresholdForCode(code)};
    binding.slots[1] = {negativeCode, biThresholdForCode(negativeCode)};
    binding.slotCount = biCodeOf(negativeCode) != 0 ? 2 : 1;
    channel->value = 0;
    ++channel->bindingCount;
    if (HasPointerBinding(*channel))
        channel->flags |= kChannelPointer;
    else
        channel->flags &= ~kChannelPointer;
    return 1;
}

int biBindMultiInput(InputChannel* channel, int count, ...)
{
    if (channel == nullptr)
        return 0;
    if (!HasRoom(*channel)) {
        bkMessage("biBindMultiInput: ERROR - Channel is full (max bindings %d)\n", channel->maxBindings);
        return 0;
    }
    const bool axis = channel->kind == kChannelAxis || channel->kind == kChannelHeldAxis;
    // An axis binding keeps slot 1 for the negative side, so one code fewer fits.
    if (count < 0 || count > kInputBindingSlots || (axis && count > kMaxModifiedAxisCodes)) {
        bkMessage("biBindMultiInput: ERROR - Too many inputs\n");
        return 0;
    }
    InputBinding& binding = channel->bindings[channel->bindingCount];
    binding = InputBinding{};
    va_list codes;
    va_start(codes, count);
    for (int i = 0; i < count; ++i) {
        const InputCode code = va_arg(codes, InputCode);
        binding.slots[i] = {code, biThresholdForCode(code)};
    }
    va_end(codes);
    binding.slotCount = count;
    if (axis) {
        for (int i = count - 1; i >= 1; --i)
            binding.slots[i + 1] = binding.slots[i];
        binding.slots[1] = {0, 0};
        if (count > 1)
            ++binding.slotCount;
    }
    ++channel->bindingCount;
    return 1;
}

void biSetMapEnabled(InputMap* map, int enable)
{
    if (map == nullptr)
        return;
    if (enable != 0) {
        map->flags &= ~kInputMapDisabled;
        return;
    }
    map->flags |= kInputMapDisabled;
    for (int i = 0; i < map->used; ++i)
        ResetChannelState(map->channels[i]);
}

void biResetChannel(InputChannel* channel)
{
    if (channel == nullptr)
        return;
    channel->value = 0;
    channel->edgeCode = kEdgeNone;
    channel->pressState = kPressConsumed;
    channel->heldTime = 0.0f;
    channel->timePastThreshold = 0.0f;
    channel->thresholdPressState = float(kPressConsumed);
    channel->releasedFrames = 0;
    channel->releasedTime = 0.0f;
}

void biSetChannelRepeat(InputChannel* channel, uint32_t delayMs, uint32_t intervalMs)
{
    if (channel == nullptr)
        return;
    const uint64_t ticksPerMs = bGetTickFrequency() / kMsPerSecond;
    channel->repeatDelay = uint32_t(ticksPerMs * delayMs);
    channel->repeatInterval = uint32_t(ticksPerMs * intervalMs);
}

int biUpdate(float dt)
{
    biPollDevices();
    if (g_head == nullptr)
        return 0;
    const uint64_t now = bGetTicks();
    InputMap* map = g_head;
    do {
        if ((map->flags & kInputMapDisabled) == 0) {
            map->idleTime = kNoIdleTime;
            for (int i = 0; i < map->capacity; ++i) {
                InputChannel& channel = map->channels[i];
                if (channel.kind != kChannelFree && channel.bindingCount != 0)
                    EvaluateChannel(*map, channel, dt, now);
            }
        }
        map = map->next;
    } while (map != g_head);
    return 0;
}

int biIsEscapeActive()
{
    InputMap* map = g_head;
    if (map == nullptr)
        return 0;
    do {
        for (int i = 0; i < map->capacity; ++i) {
            const InputChannel& channel = map->channels[i];
            if (channel.kind != kChannelFree && channel.value != 0 && channel.bindingCount == 1 &&
                biCodeOf(channel.bindings[0].slots[0].code) == kInputKeyEscape)
                return 1;
        }
        map = map->next;
    } while (map != g_head);
    return 0;
}
