// Reading one input code from the device states of the last poll.

#include "platform/input/device_block.h"

#include "platform/input/input_window.h"

#include <windows.h>

#include <cstring>

namespace {

DeviceBlock g_devices;
const InputDeviceSeam* g_seam = nullptr;

constexpr uint8_t kStateDown = 0x80;
constexpr int32_t kMotionLimit = 32767;
constexpr int32_t kMouseMotionFullScale = 150;
constexpr int32_t kMouseWheelFullScale = 400;
constexpr int32_t kHatCentred = 32761;
constexpr uint32_t kHatCentredLow = 0xFFFF;
constexpr int32_t kHatFullTurn = 36000;

constexpr uint32_t kProductAltLayout = 0x45160738;
constexpr uint32_t kProductXbox360 = 0x028E045E;
constexpr uint32_t kProduct262A05FD = 0x262A05FD;

// Codes of the mouse, keyboard and pad ranges.
constexpr uint32_t kMouseLeft = 2;
constexpr uint32_t kMouseMiddle = 4;
constexpr uint32_t kMouseUnreadable = 8;
constexpr uint32_t kKeyFirst = 73;
constexpr uint32_t kKeyLast = 181;
constexpr uint32_t kPadButtonLast = 44;
constexpr uint32_t kPadHatAngleFirst = 51;
constexpr uint32_t kPadHatAngleLast = 54;
constexpr uint32_t kPadHatDirectionFirst = 55;
constexpr uint32_t kPadHatDirectionLast = 70;
constexpr uint32_t kPadLeftStickY = 46;

// DirectInput scan codes of keyboard codes 73 to 181; 0 is never down.
constexpr uint8_t kScanCodes[kKeyLast - kKeyFirst + 1] = {
    0x01,                                                                    // 73 Escape
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,              // 74-83 digits
    0x0C, 0x0D, 0x0E, 0x0F,                                                  // 84-87
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // 88-113 A-Z
    0x1A, 0x1B, 0x1C, 0x27, 0x28, 0x2B, 0x29,                                // 114-120
    0x1D, 0x9D, 0x2A, 0x36, 0x38, 0xB8,                                      // 121-126 modifiers
    0x33, 0x34, 0x35, 0x39,                                                  // 127-130
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,  // 131-142 F1-F12
    0x64, 0x65, 0x66,                                                        // 143-145 F13-F15
    0x45, 0x46, 0x3A,                                                        // 146-148 locks
    0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49,              // 149-158 keypad
    0x53, 0x37, 0x4A, 0x4E, 0xB5, 0x9C,                                      // 159-164
    0xB7, 0xC5, 0xC7, 0xCF, 0xC9, 0xD1, 0xD2, 0xD3,                          // 165-172
    0xC8, 0xD0, 0xCB, 0xCD,                                                  // 173-176 arrows
    0xDB, 0xDC, 0xDD,                                                        // 177-179
    0x00, 0x00,                                                              // 180-181
};

// Alias tables: each alias code becomes the listed code before reading.
constexpr uint32_t kAliasAFirst = 184;
constexpr uint16_t kAliasA[] = {28, 26, 25, 27, 45, 46, 47, 50, 15, 13,
                                14, 16, 19, 17, 24, 20, 18, 23, 21, 22};
constexpr uint32_t kAliasBFirst = 206;
constexpr uint16_t kAliasBAltLayout[] = {45, 46, 48, 49, 55, 56, 57, 58, 19, 20,
                                         21, 22, 13, 14, 15, 16, 17, 18, 23, 24};
constexpr uint16_t kAliasBOther[] = {45, 46, 47, 50, 55, 56, 57, 58, 23, 24,
                                     19, 20, 16, 17, 13, 14, 18, 15, 21, 22};
constexpr uint32_t kAliasCFirst = 228;
constexpr uint16_t kAliasC[] = {228, 229, 230, 231, 45, 46, 47, 50, 16, 17, 16, 17, 21,
                                22,  242, 243, 13,  14, 15, 23, 0,  0,  0,  0,  0,  0};
constexpr uint32_t kAliasDFirst = 276;
constexpr uint16_t kAliasD[] = {45, 46, 48, 49, 55, 60, 65, 70, 23, 24, 19,
                                20, 15, 16, 17, 18, 13, 14, 47, 50, 0};

template <size_t N>
uint32_t ApplyAlias(uint32_t code, uint32_t first, const uint16_t (&table)[N])
{
    return code >= first && code < first + N ? table[code - first] : code;
}

// Hat values that count as each direction.
constexpr uint32_t kHatUp[] = {0, 4095, 4500, 28665, 31500};
constexpr uint32_t kHatDown[] = {12285, 13500, 16380, 18000, 20475, 22500};
constexpr uint32_t kHatLeft[] = {20475, 22500, 24570, 27000, 28665, 31500};
constexpr uint32_t kHatRight[] = {4095, 4500, 8190, 9000, 12285, 13500};

template <size_t N>
bool OneOf(uint32_t value, const uint32_t (&values)[N])
{
    for (uint32_t candidate : values)
        if (candidate == value)
            return true;
    return false;
}

int32_t Digital(bool down) { return down ? kInputFullScale : 0; }

int32_t ScaleMotion(int32_t motion, int32_t fullScale)
{
    int64_t value = int64_t(motion) * kInputFullScale / fullScale;
    if (value > kMotionLimit)
        value = kMotionLimit;
    if (value < -kMotionLimit)
        value = -kMotionLimit;
    return int32_t(value);
}

int32_t ClampToInt32(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

int32_t ReadCursor(bool horizontal)
{
    POINT point{};
    if (g_seam != nullptr && g_seam->readState != nullptr) {
        int32_t position[2] = {};
        g_seam->readState(g_seam->user, kInputCursorSeamDevice, position, sizeof position);
        point.x = position[0];
        point.y = position[1];
    } else {
        GetCursorPos(&point);
        if (HWND window = biGetWindow())
            ScreenToClient(window, &point);
    }
    int width = 0, height = 0;
    biGetDisplaySize(&width, &height);
    const int32_t position = horizontal ? point.x : point.y;
    const int32_t limit = (horizontal ? width : height) - 1;
    if (position > limit)
        return limit < 0 ? 0 : limit;
    return position < 0 ? 0 : position;
}

int ReadMouse(uint32_t code, int32_t* value)
{
    const MouseState& state = g_devices.mouseLatched;
    if (code >= kMouseLeft && code <= kMouseMiddle)
        *value = Digital((state.buttons[code - kMouseLeft] & kStateDown) != 0);
    else if (code == kInputMouseX)
        *value = ScaleMotion(state.x, kMouseMotionFullScale);
    else if (code == kInputMouseY)
        *value = ScaleMotion(state.y, kMouseMotionFullScale);
    else if (code == kInputMouseWheel)
        *value = ScaleMotion(state.wheel, kMouseWheelFullScale);
    else if (code == kInputCursorX || code == kInputCursorY)
        *value = ReadCursor(code == kInputCursorX);
    else
        return 0;
    return 1;
}

int32_t ReadDirectInputPad(const PadDevice& pad, uint32_t code)
{
    if (code <= kPadButtonLast)
        return Digital((pad.state.buttons[code - kInputPadButton0] & kStateDown) != 0);
    if (code <= kInputPadAxisRz) {
        const int axis = int(code - kInputPadAxisX);
        const int64_t offset = int64_t(pad.state.axes[axis]) - pad.axisCentre[axis];
        const int32_t half = pad.axisHalfRange[axis];
        return ClampToInt32(half != 0 ? offset * kInputFullScale / half : offset * kInputFullScale);
    }
    if (code <= kPadHatAngleLast) {
        const uint32_t hat = pad.state.hats[code - kPadHatAngleFirst];
        if ((hat & kHatCentredLow) == kHatCentredLow)
            return kHatCentred;
        return int32_t(int64_t(hat) * kInputFullScale / kHatFullTurn);
    }
    const uint32_t index = code - kPadHatDirectionFirst;
    const uint32_t hat = pad.state.hats[index / 4];
    switch (index % 4) {
    case 0: return Digital(OneOf(hat, kHatUp));
    case 1: return Digital(OneOf(hat, kHatDown));
    case 2: return Digital(OneOf(hat, kHatLeft));
    default: return Digital(OneOf(hat, kHatRight));
    }
}

int ReadPad(uint32_t code, uint32_t device, int32_t* value)
{
    // Device bits that name no pad slot never reach a pad entry.
    if (device >= uint32_t(kInputPadSlots))
        return 0;
    const PadDevice& pad = g_devices.pads[device];
    if ((pad.flags & kDevicePresent) == 0) {
        *value = 0;
        return 1;
    }
    if ((pad.flags & kPadXInput) != 0) {
        const int32_t read = biXInputRead(int(device), code);
        *value = code == kPadLeftStickY ? -read : read;
        return 1;
    }
    *value = ReadDirectInputPad(pad, code);
    return 1;
}

} // namespace

DeviceBlock& biDeviceBlock() { return g_devices; }

void biSetDeviceSeam(const InputDeviceSeam* seam) { g_seam = seam; }
const InputDeviceSeam* biGetDeviceSeam() { return g_seam; }

uint32_t biPadProductId(const PadDevice& pad)
{
    uint32_t id = 0;
    std::memcpy(&id, pad.product, sizeof id);
    return id;
}

void biSetAxisRange(PadDevice& pad, int axis, int32_t minimum, int32_t maximum)
{
    pad.axisMin[axis] = minimum;
    pad.axisMax[axis] = maximum;
    const int32_t centre = int32_t((int64_t(minimum) + maximum) >> 1);
    pad.axisCentre[axis] = centre;
    pad.axisHalfRange[axis] = maximum - centre;
    pad.axisDeadZone[axis] = int32_t(int64_t(pad.axisHalfRange[axis]) * 35 / 100);
}

int32_t biApplyAxisDeadZone(int32_t value, int32_t centre, int32_t deadZone, int32_t halfRange)
{
    const int64_t v = value, c = centre, d = deadZone, h = halfRange;
    const bool scaled = h != 0 && h != d;
    if (v < c) {
        const int64_t shifted = v + d;
        if (shifted > c)
            return centre;
        return ClampToInt32(scaled ? c - (c - shifted) * h / (h - d) : shifted);
    }
    const int64_t shifted = v - d;
    if (shifted < c)
        return centre;
    return ClampToInt32(scaled ? (shifted - c) * h / (h - d) + c : shifted);
}

int biReadInput(InputCode input, int32_t* value)
{
    *value = 0;
    const uint32_t device = biDeviceOf(input);
    if (device == kInputDeviceNone)
        return 1;

    uint32_t code = biCodeOf(input);
    code = ApplyAlias(code, kAliasAFirst, kAliasA);
    const bool altLayout =
        device < uint32_t(kInputPadSlots) && biPadProductId(g_devices.pads[device]) == kProductAltLayout;
    code = altLayout ? ApplyAlias(code, kAliasBFirst, kAliasBAltLayout) : ApplyAlias(code, kAliasBFirst, kAliasBOther);
    code = ApplyAlias(code, kAliasCFirst, kAliasC);
    code = ApplyAlias(code, kAliasDFirst, kAliasD);

    if (code >= kKeyFirst && code <= kKeyLast) {
        const uint8_t scan = kScanCodes[code - kKeyFirst];
        *value = Digital(scan != 0 && (g_devices.keyboardState[scan] & kStateDown) != 0);
        return 1;
    }
    if (code >= kMouseLeft && code <= kInputCursorY && code != kMouseUnreadable)
        return ReadMouse(code, value);
    if (code >= kInputPadButton0 && code <= kPadHatDirectionLast)
        return ReadPad(code, device, value);
    return 0;
}

int biGetPadType(int slot)
{
    if (slot == kInputKeyboardSlot)
        return kPadTypeKeyboard;
    if (slot == kInputMouseSlot)
        return kPadTypeMouse;
    if (slot < 0 || slot >= kInputPadSlots)
        return kPadTypeNone;
    const PadDevice& pad = g_devices.pads[slot];
    switch (biPadProductId(pad)) {
    case kProductXbox360: return kPadTypeXbox360;
    case kProductAltLayout: return kPadTypeProduct45160738;
    case kProduct262A05FD: return kPadTypeProduct262A05FD;
    default: return (pad.flags & kDevicePresent) != 0 ? kPadTypeGeneric : kPadTypeNone;
    }
}

int biKeyboardScanDown(int scanCode)
{
    if (scanCode < 0 || scanCode >= kKeyboardStateSize)
        return 0;
    return (g_devices.keyboardState[scanCode] & kStateDown) != 0 ? 1 : 0;
}
