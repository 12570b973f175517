// The pad monitor over the fake input devices and a moved-by-hand clock: what it announces when
// made, the one-second acceptance of a standard pad, special and extension device kinds, the
// vibration queue of a pad that goes, when the pad states are broadcast again, and what its
// watcher hears.

#include "framework/input/pad_monitor.h"

#include "../base/heard_messages.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_settings.h"
#include "framework/input/controller_set.h"
#include "platform/input/device_block.h"
#include "platform/input/input_devices.h"
#include "support/case_names.h"
#include "support/fake_input.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using framework_tests::Heard;

constexpr uint32_t kXbox360Product = 0x028E045E;

// Kinds the input layer never reports for a DirectInput pad; the test hands them out.
int g_readerKinds[4] = {};
int ReadTestKind(int pad)
{
    return pad >= 0 && pad < 4 ? g_readerKinds[pad] : 0;
}

// What the watchers hear, in order: "made", "frame", "states 0=18 was 0=0 changes 1", "ended".
std::vector<std::string>& WatcherLog()
{
    static std::vector<std::string> log;
    return log;
}

class LoggingWatcher : public PadWatcher {
public:
    ~LoggingWatcher() override { WatcherLog().push_back("ended"); }
    void Update() override { WatcherLog().push_back("frame"); }
    void OnPadStates(const int32_t* states, const int32_t* old, uint32_t changeFlags) override
    {
        WatcherLog().push_back("states 0=" + std::to_string(states[0]) + " was 0=" + std::to_string(old[0]) +
                               " changes " + std::to_string(changeFlags));
    }
    int WantsEveryPoll() override { return everyPoll; }
    static int everyPoll;
};

int LoggingWatcher::everyPoll = 0;

PadWatcher* MakeLoggingWatcher()
{
    WatcherLog().push_back("made");
    return NewInFrameworkHeap<LoggingWatcher>(kFrameworkAllocUsers);
}

std::vector<std::string> StatusLines(const std::vector<PadStatusMessage>& messages)
{
    std::vector<std::string> lines;
    for (const PadStatusMessage& m : messages)
        lines.push_back(std::to_string(m.pad) + "=" + std::to_string(m.state));
    return lines;
}

class PadMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedDebug_ = *GetFrameworkDebugSettings();
        *GetFrameworkDebugSettings() = FrameworkDebugSettings{};
        CreateFrameworkEventSources();
        for (int& kind : g_readerKinds)
            kind = 0;
        WatcherLog().clear();
        LoggingWatcher::everyPoll = 0;
    }
    void TearDown() override
    {
        delete monitor_;
        monitor_ = nullptr;
        SetPadKindReader(nullptr);
        DestroyFrameworkEventSources();
        biResetPad(-1);
        *GetFrameworkDebugSettings() = savedDebug_;
    }

    // Takes the pad away as enumeration would; the last one frees its slot for the next.
    void Unplug(int pad)
    {
        biDeviceBlock().pads[pad] = PadDevice{};
        if (biDeviceBlock().padCount == pad + 1)
            biDeviceBlock().padCount = pad;
    }

    test_support::FakeClock clock_;
    test_support::FakeDevices devices_;
    PadMonitor* monitor_ = nullptr;
    FrameworkDebugSettings savedDebug_{};
};

TEST_F(PadMonitorTest, MakingItAnnouncesEveryPadAbsentThenTheStatesOnce)
{
    Heard<PadStatusMessage> statuses(EventSourcePads);
    Heard<PadStatesMessage> states(EventSourcePads);
    monitor_ = new PadMonitor(&MakeLoggingWatcher);
    EXPECT_EQ(StatusLines(statuses.messages), (std::vector<std::string>{"0=0", "1=0", "2=0", "3=0"}));
    ASSERT_EQ(states.messages.size(), 1u);
    EXPECT_EQ(states.messages[0].states, monitor_->States());
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(monitor_->States()[k], 0) << "word " << k;
    EXPECT_NE(monitor_->Watcher(), nullptr);
    EXPECT_EQ(WatcherLog(), std::vector<std::string>{"made"});
}

TEST_F(PadMonitorTest, AStandardPadCountsOnlyAfterASecondAndItsLossAtOnce)
{
    monitor_ = new PadMonitor();
    Heard<PadStatusMessage> statuses(EventSourcePads);
    devices_.AttachPad();  // a generic pad: kind 1
    monitor_->Update();    // seen first: the second starts now
    clock_.AdvanceMs(500);
    monitor_->Update();
    clock_.AdvanceMs(499);
    monitor_->Update();
    EXPECT_TRUE(statuses.messages.empty()) << "999 ms after plugging in";
    EXPECT_EQ(monitor_->States()[0], 0);
    clock_.AdvanceMs(1);
    monitor_->Update();
    EXPECT_EQ(StatusLines(statuses.messages), std::vector<std::string>{"0=1"});
    EXPECT_EQ(monitor_->States()[0], 1);
    EXPECT_EQ(monitor_->States()[4], 1) << "the raw kind";
    monitor_->Update();
    EXPECT_EQ(statuses.messages.size(), 1u) << "no change, nothing announced";

    Unplug(0);
    monitor_->Update();
    EXPECT_EQ(StatusLines(statuses.messages), (std::vector<std::string>{"0=1", "0=0"}));
}

TEST_F(PadMonitorTest, APadThatGoesBeforeItsSecondStartsAgainWhenItReturns)
{
    monitor_ = new PadMonitor();
    Heard<PadStatusMessage> statuses(EventSourcePads);
    devices_.AttachPad();
    monitor_->Update();
    clock_.AdvanceMs(800);
    Unplug(0);
    monitor_->Update();
    devices_.AttachPad();
    clock_.AdvanceMs(300);
    monitor_->Update();  // 1.1 s after the first sighting, but only just back
    EXPECT_TRUE(statuses.messages.empty());
    clock_.AdvanceMs(1000);
    monitor_->Update();
    EXPECT_EQ(StatusLines(statuses.messages), std::vector<std::string>{"0=1"});
}

TEST_F(PadMonitorTest, ASpecialPadIsAnnouncedAtOnceWithItsKind)
{
    monitor_ = new PadMonitor();
    Heard<PadStatusMessage> statuses(EventSourcePads);
    Heard<ExtensionDeviceMessage> extensions(EventSourcePads);
    test_support::FakePad pad;
    pad.productId = kXbox360Product;
    devices_.AttachPad(pad);
    monitor_->Update();
    EXPECT_EQ(StatusLines(statuses.messages), std::vector<std::string>{"0=18"});
    EXPECT_TRUE(extensions.messages.empty()) << "kind 18 is no extension device";
}

struct PadKindCase {
    const char* name;
    int kind;
    int32_t state;                 // the accepted state
    int32_t raw;                   // the raw kind kept
    std::vector<std::string> extensions;  // "kind attached" heard on arrival and then on removal
};

void PrintTo(const PadKindCase& c, std::ostream* os)
{
    *os << c.name;
}

class PadMonitorKinds : public PadMonitorTest, public ::testing::WithParamInterface<PadKindCase> {};

TEST_P(PadMonitorKinds, ClassifiedKindsAreAcceptedAtOnce)
{
    const PadKindCase& c = GetParam();
    SetPadKindReader(&ReadTestKind);
    monitor_ = new PadMonitor();
    Heard<PadStatusMessage> statuses(EventSourcePads);
    Heard<ExtensionDeviceMessage> extensions(EventSourcePads);
    g_readerKinds[2] = c.kind;
    monitor_->Update();
    EXPECT_EQ(monitor_->States()[2], c.state);
    EXPECT_EQ(monitor_->States()[6], c.raw);
    g_readerKinds[2] = 0;
    monitor_->Update();
    EXPECT_EQ(monitor_->States()[2], 0);
    EXPECT_EQ(monitor_->States()[6], 0);
    std::vector<std::string> heard;
    for (const ExtensionDeviceMessage& m : extensions.messages)
        heard.push_back(std::to_string(m.kind) + " " + std::to_string(m.attached));
    EXPECT_EQ(heard, c.extensions);
    // A state that never left 0 is never announced.
    if (c.state == 0) {
        EXPECT_TRUE(statuses.messages.empty());
    } else {
        EXPECT_EQ(StatusLines(statuses.messages), (std::vector<std::string>{"2=" + std::to_string(c.state), "2=0"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PadMonitorKinds,
    ::testing::Values(PadKindCase{"ExtensionKind28", 28, 0, 28, {"28 1", "28 0"}},
                      PadKindCase{"AbsentPadKind9", 9, 0, 9, {}},
                      PadKindCase{"SpecialKind26", 26, 26, 26, {}},
                      PadKindCase{"SpecialKind6", 6, 6, 6, {}}),
    test_support::CaseNameFrom(&PadKindCase::name));

TEST_F(PadMonitorTest, AnExtensionReplacedByAPadIsAnnouncedAsGone)
{
    SetPadKindReader(&ReadTestKind);
    monitor_ = new PadMonitor();
    Heard<ExtensionDeviceMessage> extensions(EventSourcePads);
    g_readerKinds[1] = 28;
    monitor_->Update();
    g_readerKinds[1] = 18;
    monitor_->Update();
    ASSERT_EQ(extensions.messages.size(), 2u);
    EXPECT_EQ(extensions.messages[1].kind, 28) << "the old kind, which was not 0";
    EXPECT_EQ(extensions.messages[1].attached, 0);
}

TEST_F(PadMonitorTest, APadThatGoesLosesItsQueuedVibration)
{
    monitor_ = new PadMonitor();
    test_support::FakePad pad;
    pad.productId = kXbox360Product;
    devices_.AttachPad(pad);
    monitor_->Update();
    ASSERT_EQ(biAddVibration(1, -1, 100, 50, 0, 0, 0, 0), 1);  // slot 1 with selector -1 is pad 0's queue
    ASSERT_GT(biGetVibrationCount(0), 0);
    monitor_->SetPadState(0, 18);
    EXPECT_GT(biGetVibrationCount(0), 0) << "a state other than 0 keeps the queue";
    Unplug(0);
    monitor_->Update();
    EXPECT_EQ(biGetVibrationCount(0), 0);
}

TEST_F(PadMonitorTest, PadStatesAreBroadcastAgainOnlyOnAPadChangeAndOnlyWithWarnings)
{
    struct Case {
        uint16_t switches;
        bool monitor;
        size_t statesAfterChange;
    };
    const Case cases[] = {{0, true, 1},
                          {kDebugSwitchDisableControllerDisconnectWarnings, false, 0},
                          {kDebugSwitchControlAllUsersFromOnePad, false, 0}};
    for (const Case& c : cases) {
        GetFrameworkDebugSettings()->switches = c.switches;
        monitor_ = new PadMonitor(&MakeLoggingWatcher);
        EXPECT_EQ(monitor_->Watcher() != nullptr, c.monitor) << c.switches;
        Heard<PadStatesMessage> states(EventSourcePads);
        monitor_->Update();
        EXPECT_TRUE(states.messages.empty()) << "nothing changed; switches " << c.switches;
        test_support::FakePad pad;
        pad.productId = kXbox360Product;
        devices_.AttachPad(pad);
        monitor_->Update();
        EXPECT_EQ(states.messages.size(), c.statesAfterChange) << c.switches;
        delete monitor_;
        monitor_ = nullptr;
        Unplug(0);
    }
}

TEST_F(PadMonitorTest, WithoutAMakerNobodyWatchesAndTheStatesAreNotBroadcastAgain)
{
    monitor_ = new PadMonitor();
    EXPECT_EQ(monitor_->Watcher(), nullptr);
    Heard<PadStatesMessage> states(EventSourcePads);
    test_support::FakePad pad;
    pad.productId = kXbox360Product;
    devices_.AttachPad(pad);
    monitor_->Update();
    EXPECT_EQ(monitor_->States()[0], 18);
    EXPECT_TRUE(states.messages.empty());
}

// Each frame the watcher hears of it after the poll; it hears the states only after a poll that
// changed something, unless it asks for every poll; it ends with the monitor.
TEST_F(PadMonitorTest, TheWatcherHearsEachFrameAndThePollsThatChangedSomething)
{
    for (int everyPoll : {0, 1}) {
        SCOPED_TRACE(everyPoll);
        WatcherLog().clear();
        LoggingWatcher::everyPoll = everyPoll;
        monitor_ = new PadMonitor(&MakeLoggingWatcher);
        monitor_->Update();
        test_support::FakePad pad;
        pad.productId = kXbox360Product;
        devices_.AttachPad(pad);
        monitor_->Update();
        delete monitor_;
        monitor_ = nullptr;
        Unplug(0);
        std::vector<std::string> expected = {"made"};
        if (everyPoll == 1)
            expected.push_back("states 0=0 was 0=0 changes 0");
        expected.insert(expected.end(), {"frame", "states 0=18 was 0=0 changes 1", "frame", "ended"});
        EXPECT_EQ(WatcherLog(), expected);
    }
}

} // namespace
