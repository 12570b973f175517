#pragma once
// Stand-ins for the input layer's clock and devices: a clock the test moves by hand, and
// devices whose raw states the test writes, installed through the input layer's seams.

#include "framework/input/controllers.h"
#include "platform/input/device_block.h"
#include "platform/input/input_devices.h"
#include "platform/input/input_map.h"

#include <cstdint>
#include <vector>

namespace test_support {

// A tick clock at 1000 ticks per millisecond, installed as the kernel's tick source for the
// object's lifetime (one at a time).
class FakeClock {
public:
    static constexpr uint64_t kFrequency = 1000000;
    FakeClock();
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void AdvanceMs(uint32_t ms) { ticks_ += uint64_t(ms) * (kFrequency / 1000); }
    uint64_t Ticks() const { return ticks_; }

private:
    uint64_t ticks_ = 1;  // never 0, so a start tick is never confused with none
};

// A pad as enumeration would report it.
struct FakePad {
    uint32_t productId = 0x12345678;
    bool xinput = false;
    int32_t axisMin = 0;
    int32_t axisMax = 0xFFFF;
    bool axesFail = false;
};

// Devices fed from this object's fields; starts with a keyboard and a mouse attached and
// the window focused. Restores the system devices on destruction.
class FakeDevices {
public:
    FakeDevices();
    ~FakeDevices();
    FakeDevices(const FakeDevices&) = delete;
    FakeDevices& operator=(const FakeDevices&) = delete;

    // Reports the device through enumeration, as DirectInput would.
    void Attach(uint8_t deviceClass, const FakePad& pad = FakePad{});
    void AttachPad(const FakePad& pad = FakePad{}) { Attach(kDeviceClassGamepad, pad); }
    int released = 0;  // pads given up by enumeration

    void Press(uint8_t scanCode, bool down) { keyboard[scanCode] = down ? 0x80 : 0; }

    bool focus = true;
    uint8_t keyboard[kKeyboardStateSize] = {};
    MouseState mouse{};
    PadState pads[kInputPadSlots] = {};
    bool padReadFails[kInputPadSlots] = {};
    XInputRawState xinput[kInputPadSlots] = {};
    uint32_t xinputResult[kInputPadSlots] = {};
    int32_t cursor[2] = {};

private:
    InputDeviceSeam seam_{};
};

// A framework controller whose buttons the test holds and releases, and which keeps every
// rumble request and stop it is given instead of vibrating a pad.
class FakeController : public korvex::framework::controller::CController {
public:
    static constexpr int kButtons = 16;
    void Hold(int button, bool held)
    {
        if (button >= 0 && button < kButtons)
            held_[button] = held;
    }
    bool IsChannelActive(int channel, int pass) const override
    {
        queries.push_back({channel, pass});
        return channel >= 0 && channel < kButtons && held_[channel];
    }
    // A held channel with a value (an axis deflection); 0 releases it.
    void HoldValue(int button, float value)
    {
        if (button >= 0 && button < kButtons) {
            values_[button] = value;
            held_[button] = value != 0.0f;
        }
    }
    float GetChannelAnalogue(int channel, int /*pass*/) const override
    {
        return channel >= 0 && channel < kButtons ? values_[channel] : 0.0f;
    }
    // A held channel presses anew every frame (an axis held below 0 on its negative side).
    int32_t GetChannelDigital(int channel, int /*pass*/) const override
    {
        if (channel < 0 || channel >= kButtons || !held_[channel])
            return 0;
        return values_[channel] < 0.0f ? kEdgeNegativePress : kEdgePress;
    }
    void Rumble(const VibrationRequest* entries, int count) override
    {
        rumbleCounts.push_back(count);
        for (int i = 0; entries != nullptr && i < count; ++i)
            rumbles.push_back(entries[i]);
    }
    void StopRumble() override { ++stops; }

    struct Query {
        int channel;
        int pass;
    };
    mutable std::vector<Query> queries;
    std::vector<VibrationRequest> rumbles;
    std::vector<int> rumbleCounts;  // the count argument of each rumble call
    int stops = 0;

private:
    bool held_[kButtons] = {};
    float values_[kButtons] = {};
};

} // namespace test_support
