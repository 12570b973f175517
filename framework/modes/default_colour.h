#pragma once
// The Global mode's keeper of the framework's default colour: taken from the default settings
// when it is made, answered and replaced through the colour messages on EventSourceColours.

#include "framework/base/framework_system.h"
#include "maths/typed_message.h"

#include <cstdint>

class CMessageDispatcher;
class Delegate;

// On EventSourceColours: the colour is copied into the four floats (red, green, blue, alpha).
class GetDefaultColourMessage : public TypedDelegate<GetDefaultColourMessage> {
public:
    explicit GetDefaultColourMessage(float* c) : colour(c) {}
    float* colour;
};

// On EventSourceColours: the four floats become the colour, each clamped to 0..1.
class SetDefaultColourMessage : public TypedDelegate<SetDefaultColourMessage> {
public:
    explicit SetDefaultColourMessage(const float* c) : colour(c) {}
    const float* colour;
};

// On EventSourceColours: one channel (0 red, 1 green, 2 blue, 3 alpha) of the colour is replaced.
class SetDefaultColourChannelMessage : public TypedDelegate<SetDefaultColourChannelMessage> {
public:
    SetDefaultColourChannelMessage(int32_t c, float v) : channel(c), value(v) {}
    int32_t channel;
    float value;
};

class DefaultColourSystem : public FrameworkSystem {
public:
    static constexpr uint32_t kHandlerCapacity = 5;
    static constexpr int32_t kChannels = 4;

    // The colour from the framework defaults; the listener joins EventSourceColours when it exists.
    explicit DefaultColourSystem(FrameworkMode* owner);
    ~DefaultColourSystem() override;

    const float* Colour() const { return colour_; }
    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnGet(const Delegate* message, void* context);
    static void OnSet(const Delegate* message, void* context);
    static void OnSetChannel(const Delegate* message, void* context);

    float colour_[kChannels] = {};
    CMessageDispatcher* listener_ = nullptr;
};
