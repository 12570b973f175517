#include "platform/input/device_block.h"

#include "platform/input/input_devices.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>

namespace {

class InputDevicesTest : public ::testing::Test {
protected:
    void TearDown() override { biResetPad(-1); }
    int32_t Read(InputCode code)
    {
        int32_t value = -1;
        EXPECT_EQ(biReadInput(code, &value), 1) << code;
        return value;
    }
    test_support::FakeClock clock;
    test_support::FakeDevices devices;
};

TEST_F(InputDevicesTest, KeyboardCodesReadTheirScanCodes)
{
    struct Case {
        InputCode code;
        uint8_t scan;
    };
    const Case cases[] = {{73, 0x01}, {74, 0x02}, {83, 0x0B}, {88, 0x1E}, {113, 0x2C}, {116, 0x1C},
                          {122, 0x9D}, {130, 0x39}, {141, 0x57}, {149, 0x52}, {164, 0x9C}, {176, 0xCD}, {179, 0xDD}};
    for (const Case& c : cases) {
        devices.Press(c.scan, true);
        biPollDevices();
        EXPECT_EQ(Read(c.code), kInputFullScale) << c.code;
        EXPECT_EQ(Read(c.code + 1), 0) << "neighbour of " << c.code;
        devices.Press(c.scan, false);
        biPollDevices();
        EXPECT_EQ(Read(c.code), 0) << c.code;
    }
    devices.Press(0, true);
    biPollDevices();
    EXPECT_EQ(Read(180), 0) << "scan code 0 is never down";
}

TEST_F(InputDevicesTest, UnreadableCodesAnswerZero)
{
    for (InputCode code : {0u, 1u, 8u, 11u, 12u, 71u, 72u, 182u, 183u, 204u, 205u, 226u, 227u, 228u, 254u, 275u,
                           297u, 621u}) {
        int32_t value = 99;
        EXPECT_EQ(biReadInput(code, &value), 0) << code;
        EXPECT_EQ(value, 0) << code;
    }
    int32_t value = 99;
    EXPECT_EQ(biReadInput(biWithDevice(0, kInputDeviceNone), &value), 1) << "device 15 reads 0 as read";
    EXPECT_EQ(value, 0);
    EXPECT_EQ(biReadInput(biWithDevice(13, 4), &value), 0) << "device bits naming no pad slot";
    EXPECT_EQ(biReadInput(biWithDevice(13, kInputDeviceAnyPad), &value), 0);
}

TEST_F(InputDevicesTest, PadCodesOfAnEmptySlotReadZeroAsRead)
{
    for (InputCode code : {13u, 45u, 51u, 70u, 184u, 276u})
        EXPECT_EQ(Read(biWithDevice(code, 2)), 0) << code;
}

TEST_F(InputDevicesTest, AliasesBecomeTheirPadCodes)
{
    test_support::FakePad pad;
    devices.AttachPad(pad);
    test_support::FakePad alt;
    alt.productId = 0x45160738;
    devices.AttachPad(alt);
    // Pad 0 holds button 5 (code 18) and pad 1 button 0 (code 13).
    devices.pads[0].buttons[5] = 0x80;
    devices.pads[1].buttons[0] = 0x80;
    biPollDevices();
    struct Case {
        InputCode code;
        int32_t value;
    };
    const Case cases[] = {
        {biWithDevice(200, 0), kInputFullScale},  // 200 -> 18
        {biWithDevice(201, 0), 0},                // 201 -> 23
        {biWithDevice(222, 0), kInputFullScale},  // other pads: 222 -> 18
        {biWithDevice(218, 1), kInputFullScale},  // product 0x45160738: 218 -> 13
        {biWithDevice(218, 0), 0},                // other pads: 218 -> 16
        {biWithDevice(244, 0), 0},                // 244 -> 13 on pad 0
        {biWithDevice(244, 1), kInputFullScale},  // 244 -> 13 on pad 1
        {biWithDevice(292, 1), kInputFullScale},  // 292 -> 13
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.code), c.value) << std::hex << c.code;
}

TEST_F(InputDevicesTest, MouseMotionScalesAndClampsAndStaysLatched)
{
    devices.mouse.x = 150;
    devices.mouse.y = -200;
    devices.mouse.wheel = 400;
    devices.mouse.buttons[1] = 0x80;
    clock.AdvanceMs(100);
    biPollDevices();
    EXPECT_EQ(Read(kInputMouseX), kInputFullScale);
    EXPECT_EQ(Read(kInputMouseY), -32767);
    EXPECT_EQ(Read(kInputMouseWheel), kInputFullScale);
    EXPECT_EQ(Read(3), kInputFullScale);
    EXPECT_EQ(Read(2), 0);
    devices.mouse = MouseState{};
    clock.AdvanceMs(39);
    biPollDevices();
    EXPECT_EQ(Read(kInputMouseX), kInputFullScale) << "the motion stays latched for 40 ms";
    clock.AdvanceMs(1);
    biPollDevices();
    EXPECT_EQ(Read(kInputMouseX), 0);
}

TEST_F(InputDevicesTest, DirectInputAxisGetsRangeDeadZoneAndScale)
{
    devices.AttachPad();
    const PadDevice& pad = biDeviceBlock().pads[0];
    EXPECT_EQ(pad.axisCentre[0], 32767);
    EXPECT_EQ(pad.axisHalfRange[0], 32768);
    EXPECT_EQ(pad.axisDeadZone[0], 11468);
    struct Case {
        int32_t raw;
        int32_t expected;
    };
    // Past the dead zone: v' = (v - d - c) * h / (h - d) + c, read as (v' - c) * 32760 / h.
    const Case cases[] = {
        {32767, 0},
        {32767 + 11468, 0},
        {32767 - 11468, 0},
        {65535, int32_t(int64_t(65535 - 11468 - 32767) * 32768 / (32768 - 11468) * 32760 / 32768)},
        {0, int32_t(int64_t(-(32767 - 11468)) * 32768 / (32768 - 11468) * 32760 / 32768)},
        {50000, int32_t(int64_t(50000 - 11468 - 32767) * 32768 / (32768 - 11468) * 32760 / 32768)},
    };
    for (const Case& c : cases) {
        devices.pads[0].axes[0] = c.raw;
        biPollDevices();
        EXPECT_EQ(Read(kInputPadAxisX), c.expected) << c.raw;
    }
    devices.padReadFails[0] = true;
    devices.pads[0].axes[0] = 65535;
    biPollDevices();
    EXPECT_EQ(Read(kInputPadAxisX), 0) << "a failed read centres the axes";
}

TEST_F(InputDevicesTest, HatsGiveAngleAndDirections)
{
    devices.AttachPad();
    struct Case {
        uint32_t hat;
        int32_t angle;
        bool up, down, left, right;
    };
    const Case cases[] = {
        {0xFFFFFFFF, 32761, false, false, false, false},
        {0, 0, true, false, false, false},
        {4500, 4500 * 32760 / 36000, true, false, false, true},
        {9000, 9000 * 32760 / 36000, false, false, false, true},
        {22500, 22500 * 32760 / 36000, false, true, true, false},
        {10000, 10000 * 32760 / 36000, false, false, false, false},
    };
    for (const Case& c : cases) {
        devices.pads[0].hats[1] = c.hat;
        biPollDevices();
        EXPECT_EQ(Read(52), c.angle) << c.hat;
        EXPECT_EQ(Read(59), c.up ? kInputFullScale : 0) << c.hat;
        EXPECT_EQ(Read(60), c.down ? kInputFullScale : 0) << c.hat;
        EXPECT_EQ(Read(61), c.left ? kInputFullScale : 0) << c.hat;
        EXPECT_EQ(Read(62), c.right ? kInputFullScale : 0) << c.hat;
    }
}

TEST_F(InputDevicesTest, EnumerationKeepsFirstKeyboardAndFourPads)
{
    devices.Attach(kDeviceClassKeyboard);
    EXPECT_NE(biDeviceBlock().keyboard.flags & kDevicePresent, 0u);
    for (int i = 0; i < 5; ++i)
        devices.AttachPad();
    EXPECT_EQ(biDeviceBlock().padCount, 4) << "a fifth pad is ignored";
    test_support::FakePad broken;
    broken.axesFail = true;
    biDeviceBlock().pads[2] = PadDevice{};
    biDeviceBlock().padCount = 3;
    devices.AttachPad(broken);
    EXPECT_EQ(devices.released, 1);
    EXPECT_EQ(biDeviceBlock().pads[2].flags, 0u) << "a pad without axes is forgotten";
    EXPECT_EQ(biGetPadType(2), kPadTypeNone);
}

TEST_F(InputDevicesTest, PadTypesByProduct)
{
    const uint32_t products[] = {0x028E045E, 0x45160738, 0x262A05FD, 0x11112222};
    for (uint32_t product : products) {
        test_support::FakePad pad;
        pad.productId = product;
        devices.AttachPad(pad);
    }
    EXPECT_EQ(biGetPadType(0), kPadTypeXbox360);
    EXPECT_EQ(biGetPadType(1), kPadTypeProduct45160738);
    EXPECT_EQ(biGetPadType(2), kPadTypeProduct262A05FD);
    EXPECT_EQ(biGetPadType(3), kPadTypeGeneric);
    EXPECT_EQ(biGetPadType(kInputKeyboardSlot), kPadTypeKeyboard);
    EXPECT_EQ(biGetPadType(kInputMouseSlot), kPadTypeMouse);
    EXPECT_EQ(biGetPadType(4), kPadTypeNone);
    EXPECT_EQ(biGetPadType(-1), kPadTypeNone);
}

TEST_F(InputDevicesTest, NothingIsPolledWithoutFocus)
{
    devices.Press(0x1C, true);
    biPollDevices();
    devices.focus = false;
    devices.Press(0x1C, false);
    biPollDevices();
    EXPECT_EQ(Read(116), kInputFullScale) << "a held key keeps reading held";
    devices.focus = true;
    biPollDevices();
    EXPECT_EQ(Read(116), 0);
}

class XInputTest : public InputDevicesTest {
protected:
    void SetUp() override
    {
        biInstallXInput();
        test_support::FakePad pad;
        pad.xinput = true;
        devices.AttachPad(pad);
        devices.AttachPad(pad);
    }
    void Feed(const XInputRawState& state, int user = 0)
    {
        devices.xinput[user] = state;
        devices.xinput[user].packet = ++packet_;
        biPollDevices();
    }
    uint32_t packet_ = 0;
};

TEST_F(XInputTest, PadsGetUserIndicesInOrder)
{
    EXPECT_NE(biDeviceBlock().pads[0].flags & kPadXInput, 0u);
    EXPECT_EQ(biXInputPadRecord(0)->userIndex, 0u);
    EXPECT_EQ(biXInputPadRecord(1)->userIndex, 1u);
}

// Triggers: 0 below 30, else ((t - 30) * 254 / 224) * 32760 / 254.
// Sticks: 0 inside the dead zone d, else sign * (|v| - d) * 32766 / (32766 - d), then * 32760 / 32766.
TEST_F(XInputTest, TriggersAndSticksConvert)
{
    struct Case {
        uint8_t trigger;
        int16_t stick;
        int32_t triggerValue;
        int32_t leftX;
    };
    const Case cases[] = {
        {29, 7848, 0, 0},
        {30, 7849, 0, 0},
        {254, 32767, 32760, 32760},
        {255, -32768, 32888, -32761},
        {100, 20000, (70 * 254 / 224) * 32760 / 254, (20000 - 7849) * 32766 / (32766 - 7849) * 32760 / 32766},
    };
    for (const Case& c : cases) {
        XInputRawState state{};
        state.leftTrigger = c.trigger;
        state.leftX = c.stick;
        Feed(state);
        EXPECT_EQ(Read(47), c.triggerValue) << int(c.trigger);
        EXPECT_EQ(Read(45), c.leftX) << c.stick;
    }
}

TEST_F(XInputTest, LeftStickUpIsNegatedRightStickUpIsNot)
{
    XInputRawState state{};
    state.leftY = 32767;
    state.rightY = 32767;
    Feed(state);
    EXPECT_EQ(Read(46), -32760);
    EXPECT_EQ(Read(49), 32760);
}

TEST_F(XInputTest, ButtonsAndDPadReadByMask)
{
    XInputRawState state{};
    state.buttons = 0x1000 | 0x0010 | 0x0008;  // A, Start, D-pad right
    Feed(state);
    EXPECT_EQ(Read(17), kInputFullScale);
    EXPECT_EQ(Read(23), kInputFullScale);
    EXPECT_EQ(Read(13), 0);
    for (InputCode right : {58u, 62u, 66u, 70u})
        EXPECT_EQ(Read(right), kInputFullScale) << right;
    EXPECT_EQ(Read(55), 0);
    EXPECT_EQ(Read(51), 0) << "hat angles have no button";
    EXPECT_EQ(Read(biWithDevice(17, 1)), 0) << "the second pad is its own";
}

TEST_F(XInputTest, UnchangedPacketKeepsAndFailureClears)
{
    XInputRawState state{};
    state.buttons = 0x1000;
    Feed(state);
    devices.xinput[0].packet = 0;
    devices.xinput[0].buttons = 0;
    biPollDevices();
    EXPECT_EQ(Read(17), kInputFullScale) << "packet 0 changes nothing";
    devices.xinputResult[0] = 1167;  // not connected
    biPollDevices();
    EXPECT_EQ(Read(17), 0);
}

TEST_F(InputDevicesTest, VibrationRequestsAreCheckedAndQueued)
{
    EXPECT_EQ(biAddVibration(0, -1, 0, 100, 50, 20, 100, 0), 0) << "strength 0";
    EXPECT_EQ(biAddVibration(0, 0, 5, 100, 50, 20, 100, 0), 0) << "selector must be negative";
    EXPECT_EQ(biAddVibration(0, -1, 5, 100, 50, 20, 100, 0), 0) << "slot + selector outside the queues";
    EXPECT_EQ(biAddVibration(4, -1, 5, 100, 50, 20, 100, 0), 0);
    for (int i = 0; i < kVibrationQueueSize; ++i)
        EXPECT_EQ(biAddVibration(2, -1, 5, 100, -1, 20, 100, 0), 1);
    EXPECT_EQ(biGetVibrationCount(1), kVibrationQueueSize);
    EXPECT_EQ(biAddVibration(2, -1, 5, 100, -1, 20, 100, 0), 0) << "the ninth is refused";
    EXPECT_EQ(biAddVibration(-1, -1, 5, 100, 50, 20, 100, 0), 0) << "slot 0 refuses first";
    biResetPad(1);
    EXPECT_EQ(biGetVibrationCount(1), 0);
    EXPECT_EQ(biPauseVibration(), 1);
    EXPECT_EQ(biPauseVibration(), 2);
    EXPECT_EQ(biResumeVibration(), 1);
    EXPECT_EQ(biResumeVibration(), 0);
}

} // namespace
