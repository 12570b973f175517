#pragma once
// The device block shared by the device files of the input layer, and the seam through which
// tests put devices and raw device states in place of DirectInput and XInput.

#include "platform/input/input_devices.h"

#include <cstdint>

struct IDirectInput8A;
struct IDirectInputDevice8A;

constexpr int kPadAxes = 6;
constexpr int kPadButtons = 32;
constexpr int kPadHats = 4;
constexpr int kKeyboardStateSize = 256;
constexpr uint32_t kMouseStateSize = 16;
constexpr uint32_t kPadStateSize = 80;

// Entry flags.
constexpr uint32_t kDevicePresent = 0x1;
constexpr uint32_t kDeviceNeedsPolling = 0x2;
constexpr uint32_t kPadXInput = 0x8;
constexpr int kPadAxisPresentShift = 4;  // bits 4-9: axes X, Y, Z, Rx, Ry, Rz present

// DirectInput device classes (low byte of the device type).
constexpr uint8_t kDeviceClassMouse = 0x12;
constexpr uint8_t kDeviceClassKeyboard = 0x13;
constexpr uint8_t kDeviceClassJoystick = 0x14;
constexpr uint8_t kDeviceClassGamepad = 0x15;

struct MouseState {
    int32_t x, y, wheel;
    uint8_t buttons[4];
};

struct PadState {
    int32_t axes[kPadAxes];  // X, Y, Z, Rx, Ry, Rz
    int32_t sliders[2];
    uint32_t hats[kPadHats];
    uint8_t buttons[kPadButtons];
};
static_assert(sizeof(MouseState) == kMouseStateSize, "DirectInput mouse state");
static_assert(sizeof(PadState) == kPadStateSize, "DirectInput joystick state");

struct DeviceEntry {
    uint32_t flags;
    uint8_t instance[16];
    uint32_t deviceType;
    IDirectInputDevice8A* device;
    int32_t buttons, axes, hats;
};

struct PadDevice {
    uint32_t flags;
    uint8_t product[16];  // first 32 bits: PID << 16 | VID
    uint32_t deviceType;
    IDirectInputDevice8A* device;  // none for an XInput pad
    int32_t buttons, axes, hats;
    int32_t axisMin[kPadAxes];
    int32_t axisMax[kPadAxes];
    int32_t axisCentre[kPadAxes];
    int32_t axisHalfRange[kPadAxes];
    int32_t axisDeadZone[kPadAxes];
    PadState state;
};

struct DeviceBlock {
    IDirectInput8A* directInput;
    DeviceEntry mouse;
    MouseState mouseState;
    MouseState mouseLatched;
    DeviceEntry keyboard;
    uint8_t keyboardState[kKeyboardStateSize];
    PadDevice pads[kInputPadSlots];
    int32_t padCount;
    uint32_t nextXInputUser;
    uint32_t lastLatchMs;
};

DeviceBlock& biDeviceBlock();
uint32_t biPadProductId(const PadDevice& pad);

// Sets an axis's range and the centre, half range and dead zone that follow from it.
void biSetAxisRange(PadDevice& pad, int axis, int32_t minimum, int32_t maximum);
// The dead zone applied to a raw axis value.
int32_t biApplyAxisDeadZone(int32_t value, int32_t centre, int32_t deadZone, int32_t halfRange);

// XInput back end.
struct XInputPad {
    uint16_t buttons;
    uint16_t leftTrigger, rightTrigger;
    int16_t leftX, leftY, rightX, rightY;
    uint32_t userIndex;
};
static_assert(sizeof(XInputPad) == 20);

// The XInput state as XInputGetState reports it.
struct XInputRawState {
    uint32_t packet;
    uint16_t buttons;
    uint8_t leftTrigger, rightTrigger;
    int16_t leftX, leftY, rightX, rightY;
};
constexpr uint32_t kXInputSuccess = 0;

void biXInputSetUserIndex(int slot, uint32_t userIndex);
void biXInputPoll(int slot);
int32_t biXInputRead(int slot, uint32_t code);
void biXInputClear(int slot);
// The back end's record for a slot, or null while the back end is not installed.
const XInputPad* biXInputPadRecord(int slot);
uint32_t biXInputGetState(uint32_t userIndex, XInputRawState* state);

// One attached device as enumeration reports it.
struct AttachedDevice {
    uint8_t deviceClass;
    uint8_t instance[16];
    uint8_t product[16];
};

// How enumeration reaches a device; the DirectInput opener and the tests' stand-in fill it.
struct DeviceOpener {
    // Creates and acquires the device for an entry; 1 or 0. `pad` is set for a pad.
    int (*createDevice)(void* user, const AttachedDevice& device, DeviceEntry* entry, PadDevice* pad);
    int (*isXInput)(void* user, const uint8_t product[16]);
    // Finds the pad's axes (biSetAxisRange for each); 1 or 0.
    int (*enumAxes)(void* user, PadDevice& pad);
    // Gives up a pad whose axes could not be found.
    void (*releasePad)(void* user, PadDevice& pad);
    void* user;
};
// 1 when WMI lists an XInput controller with the product's vendor and product ids.
int biIsXInputDevice(const uint8_t product[16]);
void biEnumerateDevice(const AttachedDevice& device, const DeviceOpener& opener);

// Test seam: replaces the window's focus, DirectInput's device states and XInputGetState.
// `device` is kInputKeyboardSlot, kInputMouseSlot or a pad slot. Null restores the system.
struct InputDeviceSeam {
    int (*focus)(void* user);
    int (*readState)(void* user, int device, void* buffer, uint32_t size);
    uint32_t (*xinputGetState)(void* user, uint32_t userIndex, XInputRawState* state);
    void* user;
};
// Cursor position for the seam: two 32-bit client coordinates.
constexpr int kInputCursorSeamDevice = 258;
void biSetDeviceSeam(const InputDeviceSeam* seam);
const InputDeviceSeam* biGetDeviceSeam();
