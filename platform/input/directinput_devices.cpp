// Finding, polling and releasing the DirectInput 8 devices.

#define DIRECTINPUT_VERSION 0x0800
#include "platform/input/device_block.h"

#include "platform/input/input_window.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/timers.h"

#include <windows.h>
#include <dinput.h>
#include <dxerr9.h>

#include <cstring>

namespace {

constexpr DWORD kDirectInputVersion = 0x0800;
constexpr DWORD kCooperativeLevel = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;
constexpr uint32_t kMouseLatchMs = 40;
constexpr uint64_t kMsPerSecond = 1000;
constexpr int kStateReadTries = 2;
constexpr int32_t kDefaultAxisMin = 0;
constexpr int32_t kDefaultAxisMax = 0xFFFF;

// Milliseconds on the kernel's tick clock, split so that the product cannot overflow.
uint32_t NowMs()
{
    const uint64_t frequency = bGetTickFrequency();
    if (frequency == 0)
        return 0;
    const uint64_t ticks = bGetTicks();
    return uint32_t(ticks / frequency * kMsPerSecond + ticks % frequency * kMsPerSecond / frequency);
}

const GUID* const kAxisGuids[kPadAxes] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis,
                                          &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis};

uint8_t DeviceClassOf(DWORD deviceType) { return uint8_t(deviceType & 0xFF); }

// Sets up one device: data format, cooperative level, capabilities, acquisition.
int biCreateDevice(const DIDEVICEINSTANCEA& instance, DeviceEntry& entry, const DIDATAFORMAT* format)
{
    DeviceBlock& block = biDeviceBlock();
    if ((entry.flags & kDevicePresent) != 0)
        return 0;
    std::memcpy(entry.instance, &instance.guidInstance, sizeof entry.instance);
    IDirectInputDevice8A* device = nullptr;
    if (FAILED(block.directInput->CreateDevice(instance.guidInstance, &device, nullptr)))
        return 0;
    DIDEVCAPS caps{};
    caps.dwSize = sizeof caps;
    const bool ready = SUCCEEDED(device->SetDataFormat(format)) &&
                       SUCCEEDED(device->SetCooperativeLevel(biGetWindow(), kCooperativeLevel)) &&
                       SUCCEEDED(device->GetCapabilities(&caps));
    if (!ready) {
        device->Release();
        entry.device = nullptr;
        return 0;
    }
    if ((caps.dwFlags & (DIDC_POLLEDDATAFORMAT | DIDC_POLLEDDEVICE)) != 0)
        entry.flags |= kDeviceNeedsPolling;
    entry.deviceType = caps.dwDevType;
    entry.buttons = int32_t(caps.dwButtons);
    entry.axes = int32_t(caps.dwAxes);
    entry.hats = int32_t(caps.dwPOVs);
    entry.device = device;
    // A foreground device cannot be acquired while the window is inactive; polling retries.
    device->Acquire();
    entry.flags |= kDevicePresent;
    return 1;
}

void GetAxisRange(IDirectInputDevice8A* device, DWORD objectId, int axis, PadDevice& pad)
{
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof range;
    range.diph.dwHeaderSize = sizeof range.diph;
    range.diph.dwObj = objectId;
    range.diph.dwHow = DIPH_BYID;
    const HRESULT result = device->GetProperty(DIPROP_RANGE, &range.diph);
    if (FAILED(result)) {
        bkMessage("GetAxisRange: Could not retrieve axis range for axis %d '%s'\n", axis,
                  DXGetErrorString9A(result));
        biSetAxisRange(pad, axis, kDefaultAxisMin, kDefaultAxisMax);
        return;
    }
    biSetAxisRange(pad, axis, range.lMin, range.lMax);
}

BOOL CALLBACK biEnumAxisCallback(const DIDEVICEOBJECTINSTANCEA* object, void* user)
{
    PadDevice& pad = *static_cast<PadDevice*>(user);
    for (int axis = 0; axis < kPadAxes; ++axis) {
        if (IsEqualGUID(object->guidType, *kAxisGuids[axis])) {
            pad.flags |= 1u << (kPadAxisPresentShift + axis);
            GetAxisRange(pad.device, object->dwType, axis, pad);
            break;
        }
    }
    return DIENUM_CONTINUE;
}

// The DirectInput side of enumeration.
struct DirectInputDevice {
    const DIDEVICEINSTANCEA* instance;
};

int OpenerCreate(void* user, const AttachedDevice& device, DeviceEntry* entry, PadDevice* pad)
{
    const DIDEVICEINSTANCEA& instance = *static_cast<DirectInputDevice*>(user)->instance;
    if (device.deviceClass == kDeviceClassMouse)
        return biCreateDevice(instance, *entry, &c_dfDIMouse);
    if (device.deviceClass == kDeviceClassKeyboard)
        return biCreateDevice(instance, *entry, &c_dfDIKeyboard);
    DeviceEntry padEntry{};
    if (!biCreateDevice(instance, padEntry, &c_dfDIJoystick))
        return 0;
    pad->flags |= padEntry.flags;
    pad->deviceType = padEntry.deviceType;
    pad->device = padEntry.device;
    pad->buttons = padEntry.buttons;
    pad->axes = padEntry.axes;
    pad->hats = padEntry.hats;
    return 1;
}

int OpenerEnumAxes(void*, PadDevice& pad)
{
    return SUCCEEDED(pad.device->EnumObjects(biEnumAxisCallback, &pad, DIDFT_AXIS)) ? 1 : 0;
}

void OpenerReleasePad(void*, PadDevice& pad)
{
    if (pad.device != nullptr) {
        pad.device->Unacquire();
        pad.device->Release();
    }
}

int OpenerIsXInput(void*, const uint8_t product[16]) { return biIsXInputDevice(product); }

BOOL CALLBACK biEnumDeviceCallback(const DIDEVICEINSTANCEA* instance, void*)
{
    AttachedDevice device{};
    device.deviceClass = DeviceClassOf(instance->dwDevType);
    std::memcpy(device.instance, &instance->guidInstance, sizeof device.instance);
    std::memcpy(device.product, &instance->guidProduct, sizeof device.product);
    DirectInputDevice context{instance};
    const DeviceOpener opener{OpenerCreate, OpenerIsXInput, OpenerEnumAxes, OpenerReleasePad, &context};
    biEnumerateDevice(device, opener);
    return DIENUM_CONTINUE;
}

int biReadDeviceState(IDirectInputDevice8A* device, bool needsPolling, uint32_t size, void* buffer)
{
    if (needsPolling && FAILED(device->Poll())) {
        device->Acquire();
        device->Poll();
    }
    for (int attempt = 0; attempt < kStateReadTries; ++attempt) {
        if (SUCCEEDED(device->GetDeviceState(size, buffer)))
            return 1;
        device->Acquire();
    }
    std::memset(buffer, 0, size);
    return 0;
}

// Reads through the test seam when one is set, else from the device.
int ReadState(int which, IDirectInputDevice8A* device, bool needsPolling, uint32_t size, void* buffer)
{
    const InputDeviceSeam* seam = biGetDeviceSeam();
    if (seam != nullptr && seam->readState != nullptr) {
        if (seam->readState(seam->user, which, buffer, size))
            return 1;
        std::memset(buffer, 0, size);
        return 0;
    }
    if (device == nullptr) {
        std::memset(buffer, 0, size);
        return 0;
    }
    return biReadDeviceState(device, needsPolling, size, buffer);
}

bool HasFocus()
{
    const InputDeviceSeam* seam = biGetDeviceSeam();
    if (seam != nullptr && seam->focus != nullptr)
        return seam->focus(seam->user) != 0;
    return biWindowFocused() != 0;
}

void ReleaseDevice(IDirectInputDevice8A* device)
{
    if (device == nullptr)
        return;
    device->Unacquire();
    device->SetCooperativeLevel(biGetWindow(), kCooperativeLevel);
    device->Release();
}

} // namespace

void biEnumerateDevice(const AttachedDevice& device, const DeviceOpener& opener)
{
    DeviceBlock& block = biDeviceBlock();
    if (device.deviceClass == kDeviceClassMouse) {
        opener.createDevice(opener.user, device, &block.mouse, nullptr);
        return;
    }
    if (device.deviceClass == kDeviceClassKeyboard) {
        opener.createDevice(opener.user, device, &block.keyboard, nullptr);
        return;
    }
    if (device.deviceClass != kDeviceClassJoystick && device.deviceClass != kDeviceClassGamepad)
        return;
    if (block.padCount >= kInputPadSlots)
        return;
    int slot = 0;
    while (slot < kInputPadSlots && (block.pads[slot].flags & kDevicePresent) != 0)
        ++slot;
    if (slot == kInputPadSlots)
        return;
    PadDevice& pad = block.pads[slot];

    if (opener.isXInput(opener.user, device.product)) {
        constexpr uint32_t kAllAxes = ((1u << kPadAxes) - 1) << kPadAxisPresentShift;
        constexpr int kXInputButtons = 10;
        pad.flags = kDevicePresent | kPadXInput | kAllAxes;
        pad.buttons = kXInputButtons;
        pad.axes = kPadAxes;
        pad.hats = kPadHats;
        std::memcpy(pad.product, device.product, sizeof pad.product);
        if (biXInputPadRecord(slot) != nullptr)
            biXInputSetUserIndex(slot, block.nextXInputUser++);
        ++block.padCount;
        return;
    }
    if (!opener.createDevice(opener.user, device, nullptr, &pad))
        return;
    std::memcpy(pad.product, device.product, sizeof pad.product);
    if (opener.enumAxes(opener.user, pad)) {
        ++block.padCount;
        return;
    }
    // Forget the pad entirely so that its slot is never read through a dead interface.
    opener.releasePad(opener.user, pad);
    pad = PadDevice{};
}

int bInitInput(uint32_t)
{
    DeviceBlock& block = biDeviceBlock();
    block = DeviceBlock{};
    IDirectInput8A* directInput = nullptr;
    HRESULT result = DirectInput8Create(GetModuleHandleA(nullptr), kDirectInputVersion, IID_IDirectInput8A,
                                        reinterpret_cast<void**>(&directInput), nullptr);
    if (FAILED(result)) {
        bkMessage("bInitInput: Could not create DirectInput interface (%s)\n", DXGetErrorString9A(result));
        return 0;
    }
    block.directInput = directInput;
    result = directInput->EnumDevices(DI8DEVCLASS_ALL, biEnumDeviceCallback, nullptr, DIEDFL_ATTACHEDONLY);
    if (FAILED(result)) {
        bkMessage("bInitInput: Failed to enumerate devices '%s'\n", DXGetErrorString9A(result));
        biReleaseDevices();
        return 0;
    }
    return 1;
}

void biPollDevices()
{
    if (!HasFocus())
        return;
    DeviceBlock& block = biDeviceBlock();
    if ((block.keyboard.flags & kDevicePresent) != 0)
        ReadState(kInputKeyboardSlot, block.keyboard.device, (block.keyboard.flags & kDeviceNeedsPolling) != 0,
                  kKeyboardStateSize, block.keyboardState);
    else
        std::memset(block.keyboardState, 0, sizeof block.keyboardState);

    uint8_t mouseBytes[kMouseStateSize] = {};
    if ((block.mouse.flags & kDevicePresent) != 0)
        ReadState(kInputMouseSlot, block.mouse.device, (block.mouse.flags & kDeviceNeedsPolling) != 0,
                  kMouseStateSize, mouseBytes);
    std::memcpy(&block.mouseState, mouseBytes, kMouseStateSize);

    // Motion stays visible for a while after the mouse stops, so slow frames still see it.
    const uint32_t now = NowMs();
    if (now - block.lastLatchMs >= kMouseLatchMs || block.mouseState.x != 0 || block.mouseState.y != 0) {
        block.mouseLatched = block.mouseState;
        block.lastLatchMs = now;
    }

    for (int slot = 0; slot < kInputPadSlots; ++slot) {
        PadDevice& pad = block.pads[slot];
        if ((pad.flags & kDevicePresent) == 0)
            continue;
        if ((pad.flags & kPadXInput) != 0) {
            if (biXInputPadRecord(slot) != nullptr)
                biXInputPoll(slot);
            continue;
        }
        uint8_t bytes[kPadStateSize] = {};
        const int read = ReadState(slot, pad.device, (pad.flags & kDeviceNeedsPolling) != 0, kPadStateSize, bytes);
        std::memcpy(&pad.state, bytes, kPadStateSize);
        for (int axis = 0; axis < kPadAxes; ++axis) {
            pad.state.axes[axis] = read ? biApplyAxisDeadZone(pad.state.axes[axis], pad.axisCentre[axis],
                                                              pad.axisDeadZone[axis], pad.axisHalfRange[axis])
                                        : pad.axisCentre[axis];
        }
    }
}

void biReleaseDevices()
{
    DeviceBlock& block = biDeviceBlock();
    if ((block.keyboard.flags & kDevicePresent) != 0)
        ReleaseDevice(block.keyboard.device);
    if ((block.mouse.flags & kDevicePresent) != 0)
        ReleaseDevice(block.mouse.device);
    for (PadDevice& pad : block.pads)
        if ((pad.flags & kDevicePresent) != 0 && (pad.flags & kPadXInput) == 0)
            ReleaseDevice(pad.device);
    if (block.directInput != nullptr)
        block.directInput->Release();
    block = DeviceBlock{};
}
