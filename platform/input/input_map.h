#pragma once
// Input maps: named channels whose bindings turn device inputs into one integer value per
// channel each frame, with edges, auto-repeat, smoothing and press timing. Other layers read
// the channel fields directly.

#include "platform/input/input_code.h"

#include <cstdint>

constexpr int kInputBindingSlots = 8;
constexpr int kInputChannelNameSize = 32;

// Channel kinds.
constexpr int32_t kChannelFree = 0;
constexpr int32_t kChannelButton = 1;      // every slot is part of a chord
constexpr int32_t kChannelMagnitude = 2;   // slot 0 value, others modifiers
constexpr int32_t kChannelAxis = 3;        // slot 0 value or positive side, slot 1 negative side
constexpr int32_t kChannelHeldAxis = 4;    // as an axis, but a repeat never blanks the value

// Channel flags.
constexpr uint32_t kChannelOnce = 0x1;
constexpr uint32_t kChannelRepeat = 0x4;
constexpr uint32_t kChannelReversalSnap = 0x8;
constexpr uint32_t kChannelPointer = 0x40;

// Edge codes: bit 1 press, bit 0 repeat, bit 2 negative.
constexpr int32_t kEdgeNone = 0;
constexpr int32_t kEdgeRepeat = 1;
constexpr int32_t kEdgePress = 2;
constexpr int32_t kEdgeNegativeRepeat = 5;
constexpr int32_t kEdgeNegativePress = 6;

// Device filter that lets every device through.
constexpr uint32_t kChannelAnyDevice = 0xE0000;

struct InputSlot {
    InputCode code;
    int32_t threshold;
};

struct InputBinding {
    InputSlot slots[kInputBindingSlots];
    int32_t slotCount;
};
static_assert(sizeof(InputBinding) == 68);

struct InputMap;

struct InputChannel {
    char name[kInputChannelNameSize];
    int32_t kind;
    int32_t bindingCount;
    InputBinding* bindings;
    int32_t value;
    int32_t previousValue;
    int32_t maximum;
    uint32_t flags;
    uint32_t lastDevice;
    uint32_t deviceFilter;
    int32_t riseStep;
    int32_t fallStep;
    int32_t suppressCount;
    int32_t pressState;
    float heldTime;
    int32_t releasedFrames;
    float releasedTime;
    float lastHoldTime;
    int32_t edgeCode;
    int32_t threshold;
    float timePastThreshold;
    float thresholdPressState;
    int32_t maxBindings;
    uint32_t repeatDelay;
    uint32_t repeatInterval;
    InputMap* map;
    uint64_t pressRepeatTimer;
    uint64_t thresholdRepeatTimer;
};

constexpr uint32_t kInputMapDisabled = 0x1;

struct InputMap {
    InputChannel* channels;
    int32_t capacity;
    int32_t used;
    uint32_t flags;
    float idleTime;
    InputMap* next;
    InputMap* previous;
};

InputMap* biCreateMap(int capacity);
void biDestroyMap(InputMap* map);
void biDestroyAllMaps();
// The first map of the update order (null when there is none).
InputMap* biGetFirstMap();

// Kind 1 to 4; a name must fit the 32-character field with its terminator. Maximum 0 means
// full scale.
InputChannel* biCreateChannel(InputMap* map, const char* name, int kind, uint32_t flags, int maximum,
                              int riseStep, int fallStep, int maxBindings);
void biClearChannelBindings(InputChannel* channel);

int biBindInput(InputChannel* channel, InputCode code, InputCode negativeCode);
// `count` codes follow as InputCode arguments.
int biBindMultiInput(InputChannel* channel, int count, ...);

void biSetMapEnabled(InputMap* map, int enable);
void biResetChannel(InputChannel* channel);
void biSetChannelRepeat(InputChannel* channel, uint32_t delayMs, uint32_t intervalMs);

// Polls the devices and evaluates every enabled map; dt is the frame time in seconds.
int biUpdate(float dt);

int biIsEscapeActive();

// The threshold a slot gets for its code when bound.
int32_t biThresholdForCode(InputCode code);
