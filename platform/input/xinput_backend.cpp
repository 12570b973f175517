// The XInput back end: XInput pads are polled through XInputGetState instead of DirectInput.

#include "platform/input/device_block.h"

#include "platform/kernel/memory/memory.h"

#include <windows.h>
#include <xinput.h>


namespace {

constexpr uint32_t kPadHatDirectionFirst = 55;
constexpr uint32_t kPadHatDirectionLast = 70;
constexpr uint32_t kPadButtonLast = 44;
constexpr uint32_t kPadHatAngleFirst = 51;

// Pad axis codes on an XInput pad.
constexpr uint32_t kLeftStickX = 45;
constexpr uint32_t kLeftStickY = 46;
constexpr uint32_t kLeftTrigger = 47;
constexpr uint32_t kRightStickX = 48;
constexpr uint32_t kRightStickY = 49;
constexpr uint32_t kRightTrigger = 50;

constexpr int32_t kTriggerThreshold = 30;
constexpr int32_t kTriggerTravel = 224;
constexpr int32_t kTriggerSteps = 254;
constexpr int32_t kStickFull = 32766;
constexpr int32_t kLeftStickDeadZone = 7849;
constexpr int32_t kRightStickDeadZone = 8689;

// XInput button masks of pad codes 13 to 24 (0: the code has no button).
constexpr uint16_t kButtonMasks[] = {
    0x4000,  // 13 X
    0x8000,  // 14 Y
    0x0100,  // 15 left shoulder
    0x0200,  // 16 right shoulder
    0x1000,  // 17 A
    0x2000,  // 18 B
    0x0040,  // 19 left thumb
    0x0080,  // 20 right thumb
    0,       // 21
    0,       // 22
    0x0010,  // 23 Start
    0x0020,  // 24 Back
};
// D-pad up, down, left, right: every hat's directions read the D-pad.
constexpr uint16_t kDPadMasks[4] = {0x1, 0x2, 0x4, 0x8};

XInputPad* g_pads = nullptr;

using XInputGetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);

uint16_t ButtonMask(uint32_t code)
{
    if (code >= kInputPadButton0 && code < kInputPadButton0 + sizeof kButtonMasks / sizeof kButtonMasks[0])
        return kButtonMasks[code - kInputPadButton0];
    if (code >= kPadHatDirectionFirst && code <= kPadHatDirectionLast)
        return kDPadMasks[(code - kPadHatDirectionFirst) % 4];
    return 0;
}

uint16_t ScaleTrigger(uint8_t trigger)
{
    if (trigger < kTriggerThreshold)
        return 0;
    const int32_t steps = (trigger - kTriggerThreshold) * kTriggerSteps / kTriggerTravel;
    return uint16_t(steps * kInputFullScale / kTriggerSteps);
}

int16_t ScaleStick(int16_t raw, int32_t deadZone)
{
    const int32_t value = raw;
    if (value > -deadZone && value < deadZone)
        return 0;
    const int32_t magnitude = value < 0 ? -value : value;
    int32_t shifted = (magnitude - deadZone) * kStickFull / (kStickFull - deadZone);
    if (value < 0)
        shifted = -shifted;
    return int16_t(shifted * kInputFullScale / kStickFull);
}

} // namespace

uint32_t biXInputGetState(uint32_t userIndex, XInputRawState* state)
{
    const InputDeviceSeam* seam = biGetDeviceSeam();
    if (seam != nullptr && seam->xinputGetState != nullptr)
        return seam->xinputGetState(seam->user, userIndex, state);
    // Loaded by name: a system without XInput still runs, its pads simply read nothing.
    static const XInputGetStateFn getState = [] {
        HMODULE module = LoadLibraryA("xinput1_3.dll");
        return module != nullptr ? reinterpret_cast<XInputGetStateFn>(reinterpret_cast<void*>(GetProcAddress(module, "XInputGetState")))
                                 : nullptr;
    }();
    if (getState == nullptr)
        return ERROR_DEVICE_NOT_CONNECTED;
    XINPUT_STATE raw{};
    const DWORD result = getState(userIndex, &raw);
    state->packet = raw.dwPacketNumber;
    state->buttons = raw.Gamepad.wButtons;
    state->leftTrigger = raw.Gamepad.bLeftTrigger;
    state->rightTrigger = raw.Gamepad.bRightTrigger;
    state->leftX = raw.Gamepad.sThumbLX;
    state->leftY = raw.Gamepad.sThumbLY;
    state->rightX = raw.Gamepad.sThumbRX;
    state->rightY = raw.Gamepad.sThumbRY;
    return result;
}

void biInstallXInput()
{
    if (g_pads != nullptr) {
        for (int slot = 0; slot < kInputPadSlots; ++slot)
            g_pads[slot] = XInputPad{};
        return;
    }
    g_pads = static_cast<XInputPad*>(
        bkNew(sizeof(XInputPad) * kInputPadSlots, nullptr, 0, kAllocTagDefault, 0, kAllocLock));
    if (g_pads != nullptr)
        for (int slot = 0; slot < kInputPadSlots; ++slot)
            g_pads[slot] = XInputPad{};
}

const XInputPad* biXInputPadRecord(int slot)
{
    if (g_pads == nullptr || slot < 0 || slot >= kInputPadSlots)
        return nullptr;
    return &g_pads[slot];
}

void biXInputSetUserIndex(int slot, uint32_t userIndex)
{
    if (g_pads != nullptr && slot >= 0 && slot < kInputPadSlots)
        g_pads[slot].userIndex = userIndex;
}

void biXInputClear(int slot)
{
    if (g_pads == nullptr || slot < 0 || slot >= kInputPadSlots)
        return;
    const uint32_t userIndex = g_pads[slot].userIndex;
    g_pads[slot] = XInputPad{};
    g_pads[slot].userIndex = userIndex;
}

void biXInputPoll(int slot)
{
    if (g_pads == nullptr || slot < 0 || slot >= kInputPadSlots)
        return;
    XInputPad& pad = g_pads[slot];
    XInputRawState state{};
    if (biXInputGetState(pad.userIndex, &state) != kXInputSuccess) {
        biXInputClear(slot);
        return;
    }
    // Packet 0 means nothing new since the pad was found: keep what was read.
    if (state.packet == 0)
        return;
    pad.buttons = state.buttons;
    pad.leftTrigger = ScaleTrigger(state.leftTrigger);
    pad.rightTrigger = ScaleTrigger(state.rightTrigger);
    pad.leftX = ScaleStick(state.leftX, kLeftStickDeadZone);
    pad.leftY = ScaleStick(state.leftY, kLeftStickDeadZone);
    pad.rightX = ScaleStick(state.rightX, kRightStickDeadZone);
    pad.rightY = ScaleStick(state.rightY, kRightStickDeadZone);
}

int32_t biXInputRead(int slot, uint32_t code)
{
    if (g_pads == nullptr || slot < 0 || slot >= kInputPadSlots)
        return 0;
    const XInputPad& pad = g_pads[slot];
    if ((code >= kInputPadButton0 && code <= kPadButtonLast) ||
        (code >= kPadHatAngleFirst && code <= kPadHatDirectionLast))
        return (pad.buttons & ButtonMask(code)) != 0 ? kInputFullScale : 0;
    switch (code) {
    case kLeftStickX: return pad.leftX;
    case kLeftStickY: return pad.leftY;
    case kLeftTrigger: return pad.leftTrigger;
    case kRightStickX: return pad.rightX;
    case kRightStickY: return pad.rightY;
    case kRightTrigger: return pad.rightTrigger;
    default: return 0;
    }
}
