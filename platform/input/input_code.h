#pragma once
// The input code: one 32-bit word naming one physical input, the way designer data and the
// engine's controllers store it, and the value scale every input reads in.

#include <cstdint>

using InputCode = uint32_t;

constexpr InputCode kInputCodeMask = 0xFFF;          // bits 0-11: the input proper
constexpr InputCode kInputInvert = 0x1000;           // read negated
constexpr InputCode kInputClamp = 0x4000;            // single-input axis: negative reads 0
constexpr int kInputDeviceShift = 16;
constexpr InputCode kInputDeviceMask = 0xF0000;      // bits 16-19: pad slot 0-3, 14 or 15
constexpr int kInputScaleShift = 21;
constexpr InputCode kInputScaleMask = 0x3FF;         // bits 21-30 after the shift: percent

constexpr uint32_t kInputDeviceAnyPad = 14;          // expanded by biBindInput into slots 0-3
constexpr uint32_t kInputDeviceNone = 15;            // always reads 0
constexpr InputCode kInputDeviceAnyPadBits = kInputDeviceAnyPad << kInputDeviceShift;
constexpr InputCode kInputDeviceNoneBits = kInputDeviceNone << kInputDeviceShift;

constexpr uint32_t kInputCodeLimit = 622;            // valid codes are below this

// Full scale of every input value: a held button, a stick pushed to its end.
constexpr int32_t kInputFullScale = 32760;

// Codes other layers name.
constexpr uint32_t kInputMouseX = 5;
constexpr uint32_t kInputMouseY = 6;
constexpr uint32_t kInputMouseWheel = 7;
constexpr uint32_t kInputCursorX = 9;
constexpr uint32_t kInputCursorY = 10;
constexpr uint32_t kInputPadButton0 = 13;
constexpr uint32_t kInputPadAxisX = 45;
constexpr uint32_t kInputPadAxisRz = 50;
constexpr uint32_t kInputKeyEscape = 73;
constexpr uint32_t kInputKeyReturn = 116;
constexpr uint32_t kInputKeyLeftAlt = 125;
constexpr uint32_t kInputKeyRightAlt = 126;

constexpr uint32_t biCodeOf(InputCode code) { return code & kInputCodeMask; }
constexpr uint32_t biDeviceOf(InputCode code) { return (code & kInputDeviceMask) >> kInputDeviceShift; }
constexpr InputCode biWithDevice(InputCode code, uint32_t device)
{
    return (code & ~kInputDeviceMask) | (device << kInputDeviceShift);
}
