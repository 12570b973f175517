#include "support/fake_input.h"

#include "platform/kernel/base/timers.h"

#include <cstring>

namespace test_support {

namespace {

const FakeClock* g_clock = nullptr;

uint64_t ClockTicks() { return g_clock->Ticks(); }

int SeamFocus(void* user) { return static_cast<FakeDevices*>(user)->focus ? 1 : 0; }

int SeamRead(void* user, int device, void* buffer, uint32_t size)
{
    auto* devices = static_cast<FakeDevices*>(user);
    switch (device) {
    case kInputKeyboardSlot: std::memcpy(buffer, devices->keyboard, size); return 1;
    case kInputMouseSlot: std::memcpy(buffer, &devices->mouse, size); return 1;
    case kInputCursorSeamDevice: std::memcpy(buffer, devices->cursor, size); return 1;
    default:
        if (devices->padReadFails[device])
            return 0;
        std::memcpy(buffer, &devices->pads[device], size);
        return 1;
    }
}

uint32_t SeamXInput(void* user, uint32_t userIndex, XInputRawState* state)
{
    auto* devices = static_cast<FakeDevices*>(user);
    if (userIndex >= uint32_t(kInputPadSlots))
        return 1;
    *state = devices->xinput[userIndex];
    return devices->xinputResult[userIndex];
}

struct OpenerContext {
    const FakePad* pad;
    int* released;
};

int OpenCreate(void*, const AttachedDevice&, DeviceEntry* entry, PadDevice* pad)
{
    if (entry != nullptr) {
        if ((entry->flags & kDevicePresent) != 0)
            return 0;
        entry->flags |= kDevicePresent;
        return 1;
    }
    pad->flags |= kDevicePresent;
    pad->buttons = kPadButtons;
    pad->axes = kPadAxes;
    pad->hats = kPadHats;
    return 1;
}

int OpenIsXInput(void* user, const uint8_t[16]) { return static_cast<OpenerContext*>(user)->pad->xinput ? 1 : 0; }

int OpenEnumAxes(void* user, PadDevice& pad)
{
    const FakePad& fake = *static_cast<OpenerContext*>(user)->pad;
    if (fake.axesFail)
        return 0;
    for (int axis = 0; axis < kPadAxes; ++axis) {
        pad.flags |= 1u << (kPadAxisPresentShift + axis);
        biSetAxisRange(pad, axis, fake.axisMin, fake.axisMax);
    }
    return 1;
}

void OpenRelease(void* user, PadDevice&) { ++*static_cast<OpenerContext*>(user)->released; }

} // namespace

FakeClock::FakeClock()
{
    g_clock = this;
    bSetTickSource(ClockTicks, kFrequency);
}

FakeClock::~FakeClock()
{
    bSetTickSource(nullptr, 0);
    g_clock = nullptr;
}

FakeDevices::FakeDevices()
{
    biDeviceBlock() = DeviceBlock{};
    seam_ = InputDeviceSeam{SeamFocus, SeamRead, SeamXInput, this};
    biSetDeviceSeam(&seam_);
    Attach(kDeviceClassKeyboard);
    Attach(kDeviceClassMouse);
}

FakeDevices::~FakeDevices()
{
    biSetDeviceSeam(nullptr);
    biDeviceBlock() = DeviceBlock{};
}

void FakeDevices::Attach(uint8_t deviceClass, const FakePad& pad)
{
    AttachedDevice device{};
    device.deviceClass = deviceClass;
    std::memcpy(device.product, &pad.productId, sizeof pad.productId);
    OpenerContext context{&pad, &released};
    const DeviceOpener opener{OpenCreate, OpenIsXInput, OpenEnumAxes, OpenRelease, &context};
    biEnumerateDevice(device, opener);
}

} // namespace test_support
