#include "platform/input/input_map.h"

#include "platform/input/input_window.h"
#include "platform/kernel/log/messages.h"
#include "support/fake_input.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Input codes and the scan codes the keyboard reports for them.
constexpr InputCode kReturn = 116;
constexpr InputCode kLeftAlt = 125;
constexpr InputCode kLeftShift = 123;
constexpr InputCode kKeyA = 88;
constexpr InputCode kKeyD = 91;
constexpr InputCode kRight = 176;
constexpr InputCode kLeft = 175;
constexpr InputCode kEscape = 73;
constexpr uint8_t kScanReturn = 0x1C;
constexpr uint8_t kScanLeftAlt = 0x38;
constexpr uint8_t kScanLeftShift = 0x2A;
constexpr uint8_t kScanA = 0x1E;
constexpr uint8_t kScanD = 0x20;
constexpr uint8_t kScanRight = 0xCD;
constexpr uint8_t kScanLeft = 0xCB;
constexpr uint8_t kScanEscape = 0x01;

std::vector<std::string> g_messages;

// Input sees a display of the given size while this lives.
class ScopedDisplaySize {
public:
    ScopedDisplaySize(int width, int height)
    {
        s_width = width;
        s_height = height;
        previous_ = biSetWindowSource(&kSource);
    }
    ~ScopedDisplaySize() { biSetWindowSource(previous_); }
    ScopedDisplaySize(const ScopedDisplaySize&) = delete;
    ScopedDisplaySize& operator=(const ScopedDisplaySize&) = delete;

private:
    static void Size(int* width, int* height)
    {
        *width = s_width;
        *height = s_height;
    }
    static inline int s_width = 0;
    static inline int s_height = 0;
    static constexpr InputWindowSource kSource = {nullptr, nullptr, Size};
    const InputWindowSource* previous_ = nullptr;
};

class InputMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_messages.clear();
        previousHook_ = bkSetMessageHook([](int, const char* text) { g_messages.push_back(text); });
    }
    void TearDown() override
    {
        biDestroyAllMaps();
        bkSetMessageHook(previousHook_);
    }
    void Frame(uint32_t ms = 10)
    {
        clock.AdvanceMs(ms);
        biUpdate(float(ms) / 1000.0f);
    }
    InputChannel* Channel(int kind, uint32_t flags = 0, int rise = 0, int fall = 0, int maxBindings = 4)
    {
        if (map == nullptr)
            map = biCreateMap(4);
        return biCreateChannel(map, "Test", kind, flags, 0, rise, fall, maxBindings);
    }

    test_support::FakeClock clock;
    test_support::FakeDevices devices;
    InputMap* map = nullptr;
    MessageHook previousHook_ = nullptr;
};

TEST_F(InputMapTest, ChordGivesMaximumOnlyWhileEveryReadableCodeIsHeld)
{
    InputChannel* chord = Channel(kChannelButton);
    ASSERT_TRUE(biBindMultiInput(chord, 2, kReturn, kLeftAlt));
    InputChannel* withUnreadable = biCreateChannel(map, "Partly", kChannelButton, 0, 0, 0, 0, 1);
    ASSERT_TRUE(biBindMultiInput(withUnreadable, 2, InputCode(8), kReturn));
    InputChannel* unreadable = biCreateChannel(map, "None", kChannelButton, 0, 0, 0, 0, 1);
    ASSERT_TRUE(biBindMultiInput(unreadable, 2, InputCode(0), InputCode(8)));

    devices.Press(kScanReturn, true);
    Frame();
    EXPECT_EQ(chord->value, 0);
    EXPECT_EQ(withUnreadable->value, kInputFullScale) << "an unreadable code does not block";
    devices.Press(kScanLeftAlt, true);
    Frame();
    EXPECT_EQ(chord->value, kInputFullScale);
    EXPECT_EQ(unreadable->value, 0) << "a chord with no readable code is never satisfied";
    devices.Press(kScanReturn, false);
    Frame();
    EXPECT_EQ(chord->value, 0);
}

TEST_F(InputMapTest, OnceFlagPassesOnlyTheFirstFrameOfAPress)
{
    InputChannel* channel = Channel(kChannelButton, kChannelOnce);
    ASSERT_TRUE(biBindInput(channel, kReturn, 0));
    devices.Press(kScanReturn, true);
    const int32_t values[] = {kInputFullScale, 0, 0};
    const int32_t edges[] = {kEdgePress, kEdgeNone, kEdgeNone};
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        EXPECT_EQ(channel->value, values[frame]) << "frame " << frame;
        EXPECT_EQ(channel->edgeCode, edges[frame]) << "frame " << frame;
    }
    devices.Press(kScanReturn, false);
    Frame();
    devices.Press(kScanReturn, true);
    Frame();
    EXPECT_EQ(channel->value, kInputFullScale) << "a new press passes again";
}

// Held for 46 frames of 10 ms with the default timing (delay 1/3 s, interval 1/20 s): the
// first frame, the first frame at or after 333.3 ms (340), then every 50 ms after it.
TEST_F(InputMapTest, RepeatBlanksAButtonBetweenRepeatsButKeepsAHeldAxis)
{
    InputChannel* button = Channel(kChannelButton, kChannelRepeat);
    InputChannel* heldAxis = biCreateChannel(map, "Held", kChannelHeldAxis, kChannelRepeat, 0, 0, 0, 1);
    ASSERT_TRUE(biBindInput(button, kReturn, 0));
    ASSERT_TRUE(biBindInput(heldAxis, kReturn, 0));
    devices.Press(kScanReturn, true);
    clock.AdvanceMs(1000);
    for (int frame = 0; frame < 46; ++frame) {
        biUpdate(0.01f);
        const bool repeat = frame == 0 || frame == 34 || frame == 39 || frame == 44;
        EXPECT_EQ(button->value, repeat ? kInputFullScale : 0) << "frame " << frame;
        EXPECT_EQ(button->edgeCode, repeat ? kEdgePress : kEdgeNone) << "frame " << frame;
        EXPECT_EQ(heldAxis->value, kInputFullScale) << "frame " << frame;
        const int32_t axisEdge = frame == 0 ? kEdgePress : repeat ? kEdgeRepeat : kEdgeNone;
        EXPECT_EQ(heldAxis->edgeCode, axisEdge) << "frame " << frame;
        clock.AdvanceMs(10);
    }
}

TEST_F(InputMapTest, SetChannelRepeatConvertsMillisecondsToTicks)
{
    InputChannel* channel = Channel(kChannelButton, kChannelRepeat);
    EXPECT_EQ(channel->repeatDelay, uint32_t(test_support::FakeClock::kFrequency / 3));
    EXPECT_EQ(channel->repeatInterval, uint32_t(test_support::FakeClock::kFrequency / 20));
    biSetChannelRepeat(channel, 500, 100);
    EXPECT_EQ(channel->repeatDelay, 500u * 1000u);
    EXPECT_EQ(channel->repeatInterval, 100u * 1000u);
}

TEST_F(InputMapTest, RiseAndFallStepsMoveAKeptValue)
{
    InputChannel* channel = Channel(kChannelMagnitude, 0, 1000, 500);
    ASSERT_TRUE(biBindInput(channel, kKeyA, 0));
    devices.Press(kScanA, true);
    for (int32_t expected : {1000, 2000, 3000}) {
        Frame();
        EXPECT_EQ(channel->value, expected);
    }
    devices.Press(kScanA, false);
    for (int32_t expected : {2500, 2000, 1500, 1000, 500, 0, 0}) {
        Frame();
        EXPECT_EQ(channel->value, expected);
    }
}

TEST_F(InputMapTest, ReversalSnapDropsToZeroBeforeMovingTheOtherWay)
{
    struct Case {
        uint32_t flags;
        int32_t afterReverse[3];
    };
    const Case cases[] = {
        {kChannelReversalSnap, {-10000, -20000, -30000}},
        {0, {10000, 0, -10000}},
    };
    for (const Case& c : cases) {
        biDestroyAllMaps();
        map = nullptr;
        InputChannel* channel = Channel(kChannelAxis, c.flags, 10000);
        ASSERT_TRUE(biBindInput(channel, kRight, kLeft));
        devices.Press(kScanRight, true);
        Frame();
        Frame();
        ASSERT_EQ(channel->value, 20000);
        devices.Press(kScanRight, false);
        devices.Press(kScanLeft, true);
        for (int32_t expected : c.afterReverse) {
            Frame();
            EXPECT_EQ(channel->value, expected) << "flags " << c.flags;
        }
        devices.Press(kScanLeft, false);
    }
}

TEST_F(InputMapTest, InvertedInputWithRiseStepSettlesOnTheNegatedValue)
{
    InputChannel* channel = Channel(kChannelMagnitude, 0, 10000);
    ASSERT_TRUE(biBindInput(channel, kKeyA | kInputInvert, 0));
    devices.Press(kScanA, true);
    for (int32_t expected : {-10000, -20000, -30000, -32760, -32760}) {
        Frame();
        EXPECT_EQ(channel->value, expected);
    }
}

TEST_F(InputMapTest, ModifierNotHeldEndsTheScanOfLaterBindings)
{
    InputChannel* channel = Channel(kChannelAxis);
    ASSERT_TRUE(biBindMultiInput(channel, 2, kKeyA, kLeftShift));
    EXPECT_EQ(channel->bindings[0].slotCount, 3);
    EXPECT_EQ(channel->bindings[0].slots[1].code, 0u);
    EXPECT_EQ(channel->bindings[0].slots[2].code, kLeftShift);
    ASSERT_TRUE(biBindInput(channel, kKeyD, 0));

    devices.Press(kScanD, true);
    Frame();
    EXPECT_EQ(channel->value, 0) << "the second binding is not examined";
    devices.Press(kScanLeftShift, true);
    Frame();
    EXPECT_EQ(channel->value, kInputFullScale) << "first binding gives nothing, second is read";
    devices.Press(kScanD, false);
    devices.Press(kScanA, true);
    Frame();
    EXPECT_EQ(channel->value, kInputFullScale);
}

TEST_F(InputMapTest, SlotCodeBitsShapeTheReading)
{
    struct Case {
        InputCode code;
        uint32_t filter;
        int32_t expected;
        uint32_t lastDevice;
    };
    const Case cases[] = {
        {kKeyA, kChannelAnyDevice, kInputFullScale, 0},
        {kKeyA | (50u << kInputScaleShift), kChannelAnyDevice, kInputFullScale * 50 / 100, 0},
        {kKeyA | kInputInvert, kChannelAnyDevice, -kInputFullScale, 0},
        {kKeyA | kInputInvert | kInputClamp, kChannelAnyDevice, 0, 0},
        {biWithDevice(kKeyA, 1), 1u << kInputDeviceShift, kInputFullScale, 1u << kInputDeviceShift},
        {biWithDevice(kKeyA, 2), 1u << kInputDeviceShift, 0, 0},
        {biWithDevice(kKeyA, kInputDeviceNone), 1u << kInputDeviceShift, 0, kInputDeviceNoneBits},
    };
    devices.Press(kScanA, true);
    for (const Case& c : cases) {
        biDestroyAllMaps();
        map = nullptr;
        InputChannel* channel = Channel(kChannelAxis);
        channel->deviceFilter = c.filter;
        ASSERT_TRUE(biBindInput(channel, c.code, 0));
        Frame();
        EXPECT_EQ(channel->value, c.expected) << std::hex << c.code;
        EXPECT_EQ(channel->lastDevice, c.lastDevice) << std::hex << c.code;
    }
}

TEST_F(InputMapTest, ThresholdsFollowTheBoundCode)
{
    struct Case {
        InputCode code;
        int32_t threshold;
    };
    const Case cases[] = {
        {kInputMouseX, 21840}, {kInputMouseY, 21840}, {kInputMouseWheel, 8190}, {kInputPadAxisX, 8190},
        {kInputPadAxisRz, 8190}, {kReturn, 0}, {biWithDevice(kInputPadAxisX, kInputDeviceNone), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(biThresholdForCode(c.code), c.threshold) << c.code;
}

TEST_F(InputMapTest, AnyPadBindsOncePerSlotAndAlwaysAnswersOne)
{
    InputChannel* channel = Channel(kChannelAxis, 0, 0, 0, 2);
    const InputCode anyPadX = biWithDevice(kInputPadAxisX, kInputDeviceAnyPad);
    EXPECT_EQ(biBindInput(channel, anyPadX, 0), 1);
    ASSERT_EQ(channel->bindingCount, 2) << "two of the four fit";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(channel->bindings[i].slots[0].code, biWithDevice(kInputPadAxisX, uint32_t(i)));
        EXPECT_EQ(channel->bindings[i].slots[1].code, 0u) << "a zero code stays zero";
    }
    EXPECT_EQ(biBindInput(channel, kReturn, 0), 0) << "full: refused without a message";
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(InputMapTest, ResetConsumesThePressUntilRelease)
{
    InputChannel* plain = Channel(kChannelButton);
    InputChannel* once = biCreateChannel(map, "Once", kChannelButton, kChannelOnce, 0, 0, 0, 1);
    ASSERT_TRUE(biBindInput(plain, kReturn, 0));
    ASSERT_TRUE(biBindInput(once, kReturn, 0));
    devices.Press(kScanReturn, true);
    Frame();
    EXPECT_EQ(plain->edgeCode, kEdgePress);
    biResetChannel(plain);
    biResetChannel(once);
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        EXPECT_EQ(plain->edgeCode, kEdgeNone);
        EXPECT_EQ(once->value, 0);
    }
    devices.Press(kScanReturn, false);
    Frame();
    devices.Press(kScanReturn, true);
    Frame();
    EXPECT_EQ(plain->edgeCode, kEdgePress);
    EXPECT_EQ(once->value, kInputFullScale);
}

TEST_F(InputMapTest, DisablingResetsChannelsAndEnablingEvaluatesAgain)
{
    InputChannel* channel = Channel(kChannelButton);
    ASSERT_TRUE(biBindInput(channel, kReturn, 0));
    devices.Press(kScanReturn, true);
    Frame();
    Frame();
    ASSERT_EQ(channel->pressState, 2);
    biSetMapEnabled(map, 0);
    EXPECT_EQ(channel->value, 0);
    EXPECT_EQ(channel->pressState, 0);
    EXPECT_EQ(channel->heldTime, 0.0f);
    Frame();
    EXPECT_EQ(channel->value, 0) << "a disabled map is not evaluated";
    biSetMapEnabled(map, 1);
    Frame();
    EXPECT_EQ(channel->value, kInputFullScale);
    EXPECT_EQ(channel->edgeCode, kEdgePress);
}

TEST_F(InputMapTest, IdleTimeIsTheSmallestReleasedTime)
{
    InputChannel* held = Channel(kChannelButton);
    InputChannel* idle = biCreateChannel(map, "Idle", kChannelButton, 0, 0, 0, 0, 1);
    ASSERT_TRUE(biBindInput(held, kReturn, 0));
    ASSERT_TRUE(biBindInput(idle, kKeyA, 0));
    devices.Press(kScanReturn, true);
    Frame(100);
    EXPECT_EQ(map->idleTime, 0.0f);
    devices.Press(kScanReturn, false);
    Frame(100);
    Frame(100);
    EXPECT_FLOAT_EQ(map->idleTime, 0.2f);
    EXPECT_FLOAT_EQ(held->lastHoldTime, 0.1f);
    EXPECT_EQ(held->releasedFrames, 2);
}

TEST_F(InputMapTest, CursorChannelIsActiveOnlyWhenTheCursorMoves)
{
    ScopedDisplaySize display(800, 600);
    InputChannel* channel = Channel(kChannelAxis);
    ASSERT_TRUE(biBindInput(channel, kInputCursorX, 0));
    EXPECT_NE(channel->flags & kChannelPointer, 0u);
    const int32_t positions[] = {100, 100, 130, 130, 5000};
    const bool active[] = {true, false, true, false, true};
    const int32_t values[] = {100, 100, 130, 130, 799};
    for (int frame = 0; frame < 5; ++frame) {
        devices.cursor[0] = positions[frame];
        Frame();
        EXPECT_EQ(channel->value, values[frame]) << "frame " << frame;
        EXPECT_EQ(channel->releasedFrames, active[frame] ? 0 : 1) << "frame " << frame;
    }
}

TEST_F(InputMapTest, EscapeIsActiveOnlyForASingleEscapeBinding)
{
    InputChannel* quit = Channel(kChannelAxis, 16);
    ASSERT_TRUE(biBindInput(quit, kEscape, 0));
    InputChannel* shared = biCreateChannel(map, "Shared", kChannelButton, 0, 0, 0, 0, 2);
    ASSERT_TRUE(biBindInput(shared, kEscape, 0));
    ASSERT_TRUE(biBindInput(shared, kReturn, 0));
    EXPECT_EQ(biIsEscapeActive(), 0);
    devices.Press(kScanEscape, true);
    Frame();
    EXPECT_EQ(biIsEscapeActive(), 1);
    quit->value = 0;
    EXPECT_EQ(biIsEscapeActive(), 0) << "the two-binding channel does not count";
}

TEST_F(InputMapTest, RefusalsGiveTheirMessagesAndChangeNothing)
{
    map = biCreateMap(1);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(biCreateChannel(map, std::string(32, 'n').c_str(), kChannelButton, 0, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(map->used, 0);
    InputChannel* channel = biCreateChannel(map, std::string(31, 'n').c_str(), kChannelAxis, 0, 0, 0, 0, 2);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->maximum, kInputFullScale);
    EXPECT_EQ(channel->deviceFilter, kChannelAnyDevice);

    g_messages.clear();
    EXPECT_EQ(biCreateChannel(map, "More", kChannelButton, 0, 0, 0, 0, 1), nullptr);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "biCreateChannel: ERROR - Map is full\n");

    g_messages.clear();
    EXPECT_EQ(biBindMultiInput(channel, 9, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u), 0);
    EXPECT_EQ(biBindMultiInput(channel, 8, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u), 0) << "an axis has room for 7";
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0], "biBindMultiInput: ERROR - Too many inputs\n");
    EXPECT_EQ(g_messages[1], "biBindMultiInput: ERROR - Too many inputs\n");
    EXPECT_EQ(channel->bindingCount, 0);

    EXPECT_EQ(biBindMultiInput(channel, 7, 1u, 2u, 3u, 4u, 5u, 6u, 7u), 1);
    EXPECT_EQ(channel->bindings[0].slotCount, 8);
    EXPECT_EQ(biBindInput(channel, kReturn, 0), 1);
    g_messages.clear();
    EXPECT_EQ(biBindMultiInput(channel, 1, kReturn), 0);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "biBindMultiInput: ERROR - Channel is full (max bindings 2)\n");
}

TEST_F(InputMapTest, ButtonChannelTakesEightCodes)
{
    InputChannel* channel = Channel(kChannelButton);
    EXPECT_EQ(biBindMultiInput(channel, 8, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u), 1);
    EXPECT_EQ(channel->bindings[0].slotCount, 8);
    EXPECT_EQ(channel->bindings[0].slots[7].code, 8u);
}

TEST_F(InputMapTest, ChannelWithoutBindingMemoryIsNotHandedOut)
{
    map = biCreateMap(2);
    ASSERT_NE(map, nullptr);
    test_support::FullHeap full;
    InputChannel* starved;
    {
        test_support::AllocatorMessageCapture quiet;
        test_support::RedirectDefaultHeap redirect(full.get());
        starved = biCreateChannel(map, "Starved", kChannelButton, 0, 0, 0, 0, 4);
    }
    EXPECT_EQ(starved, nullptr);
    EXPECT_EQ(map->used, 0);
    EXPECT_EQ(map->channels[0].kind, kChannelFree);
    InputChannel* channel = biCreateChannel(map, "Fed", kChannelButton, 0, 0, 0, 0, 4);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel, &map->channels[0]);
    EXPECT_EQ(biBindInput(channel, kReturn, 0), 1);
}

TEST_F(InputMapTest, MapOutOfMemoryIsReportedAndNotLinked)
{
    test_support::FullHeap full;
    InputMap* made;
    std::string text;
    {
        // The kernel messages go to a fixed buffer: nothing may allocate from the full heap.
        test_support::AllocatorMessageCapture messages;
        {
            test_support::RedirectDefaultHeap redirect(full.get());
            made = biCreateMap(4);
        }
        text = messages.Text();
    }
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(biGetFirstMap(), nullptr);
    const std::string report = "biCreateMap: ERROR - Out of memory\n";
    ASSERT_GE(text.size(), report.size());
    EXPECT_EQ(text.substr(text.size() - report.size()), report) << text;
}

TEST_F(InputMapTest, MapsFormARingInCreationOrder)
{
    InputMap* a = biCreateMap(1);
    InputMap* b = biCreateMap(1);
    InputMap* c = biCreateMap(1);
    EXPECT_EQ(biGetFirstMap(), a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->previous, c);
    biDestroyMap(a);
    EXPECT_EQ(biGetFirstMap(), b);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->previous, c);
    biDestroyMap(nullptr);
    biDestroyAllMaps();
    EXPECT_EQ(biGetFirstMap(), nullptr);
}

} // namespace
