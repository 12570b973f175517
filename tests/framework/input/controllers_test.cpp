// The framework's controllers over a real engine controller: what the scripted and the user
// kinds answer for each channel state, when a channel is available, where vibration goes, and
// that the registered name makes the kind the project flags choose.

#include "framework/input/controllers.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>

#include "engine/core/controller.h"
#include "engine/registry/class_registry.h"
#include "framework/registration/framework_registration.h"
#include "platform/input/input_devices.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"

namespace {

using korvex::framework::controller::CController;
using korvex::framework::controller::CControllerScripted;
using korvex::framework::controller::CControllerUser;
using korvex::framework::controller::CreateController;

const ControllerChannelDesc kChannels[] = {
    {"Accept", "", 0, 0, 0, 0, 4},
    {"Throttle", "", 0, 100, 0, 0, 4},
    {"Steer", "", 0, 200, 0, 0, 4},
};
const ControllerBinding kBindings[] = {{0, 45, 0, 0}, {-1, 0, 0, 0}};

// The eight answers of slots 2 to 9.
struct Answers {
    float analogue;
    int32_t digital;
    int32_t event;
    bool active;
    float held;
    bool justSteady;
    bool steady;
    float steadyTime;
};

Answers Ask(const CController& c, int channel, int pass)
{
    return {c.GetChannelAnalogue(channel, pass), c.GetChannelDigital(channel, pass), c.GetChannelEvent(channel, pass),
            c.IsChannelActive(channel, pass),    c.GetChannelHeldTime(channel, pass), c.IsChannelJustSteady(channel, pass),
            c.IsChannelSteady(channel, pass),    c.GetChannelSteadyTime(channel, pass)};
}

constexpr Answers kNoInput = {0.0f, 0, 0, false, 0.0f, true, true, 0.0f};

void ExpectAnswers(const Answers& got, const Answers& want)
{
    EXPECT_EQ(got.analogue, want.analogue);
    EXPECT_EQ(got.digital, want.digital);
    EXPECT_EQ(got.event, want.event);
    EXPECT_EQ(got.active, want.active);
    EXPECT_EQ(got.held, want.held);
    EXPECT_EQ(got.justSteady, want.justSteady);
    EXPECT_EQ(got.steady, want.steady);
    EXPECT_EQ(got.steadyTime, want.steadyTime);
}

class Controllers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(engine.Bind(0, 3, kChannels, kBindings), 1); }

    // Writes the channel's state as the input map's update leaves it.
    void SetChannel(int index, int32_t value, int32_t edge, int32_t pressState, float pastThreshold,
                    int32_t releasedFrames, float releasedTime)
    {
        InputChannel* c = engine.Channel(index);
        ASSERT_NE(c, nullptr);
        c->value = value;
        c->edgeCode = edge;
        c->pressState = pressState;
        c->timePastThreshold = pastThreshold;
        c->releasedFrames = releasedFrames;
        c->releasedTime = releasedTime;
    }

    CQController engine;
};

TEST_F(Controllers, NewControllersAreUnboundWithoutAPadAndNamedForTheirKind)
{
    CController base;
    CControllerScripted scripted;
    CControllerUser user;
    const struct {
        const CController* controller;
        const char* name;
    } kinds[] = {{&base, "CController"}, {&scripted, "CControllerScripted"}, {&user, "CControllerUser"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.controller->NameHash(), HashName(k.name));
        EXPECT_EQ(k.controller->engineController, nullptr);
        EXPECT_EQ(k.controller->flags, 0);
        EXPECT_EQ(k.controller->pad, -1);
        EXPECT_EQ(k.controller->mapRow, 0);
        EXPECT_EQ(k.controller->deviceKind, 1);
        EXPECT_EQ(k.controller->RefCount(), 1);
    }
}

// A scripted controller reports nothing whatever its engine controller's channels hold.
TEST_F(Controllers, AScriptedControllerReportsNoInputOnEveryChannel)
{
    CControllerScripted scripted;
    scripted.engineController = &engine;
    SetChannel(1, 50, kEdgePress, 3, 0.5f, 0, 0.0f);
    for (int channel : {-1, 0, 1, 2, 3}) {
        for (int pass : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "channel " << channel << " pass " << pass);
            ExpectAnswers(Ask(scripted, channel, pass), kNoInput);
        }
    }
    scripted.ScriptStep();
    ExpectAnswers(Ask(scripted, 1, 0), kNoInput);
}

// The user kind reads the channel record: value over range, the edge code (slot 4 the same),
// the press counter, time past the threshold, steady frames and steady time.
struct ReadCase {
    const char* name;
    int channel;
    int32_t value, edge, pressState;
    float pastThreshold;
    int32_t releasedFrames;
    float releasedTime;
    Answers want;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ControllerReads : public Controllers, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ControllerReads, TheUserKindAnswersFromTheChannel)
{
    const ReadCase& c = GetParam();
    CControllerUser user;
    user.engineController = &engine;
    SetChannel(c.channel, c.value, c.edge, c.pressState, c.pastThreshold, c.releasedFrames, c.releasedTime);
    ExpectAnswers(Ask(user, c.channel, 0), c.want);
    EXPECT_EQ(user.GetChannelEvent(c.channel, 0), user.GetChannelDigital(c.channel, 0));
}

INSTANTIATE_TEST_SUITE_P(
    States, ControllerReads,
    ::testing::Values(
        // 25 of range 100.
        ReadCase{"FirstPressFrame", 1, 25, kEdgePress, 1, 0.0f, 0, 0.0f, {0.25f, 2, 2, true, 0.0f, false, false, 0.0f}},
        ReadCase{"HeldAndRepeating", 1, 100, kEdgeRepeat, 12, 0.75f, 0, 0.0f,
                 {1.0f, 1, 1, true, 0.75f, false, false, 0.0f}},
        // -50 of range 200.
        ReadCase{"NegativePress", 2, -50, kEdgeNegativePress, 1, 0.0f, 0, 0.0f,
                 {-0.25f, 6, 6, true, 0.0f, false, false, 0.0f}},
        ReadCase{"NegativeRepeat", 2, -200, kEdgeNegativeRepeat, 4, 0.5f, 0, 0.0f,
                 {-1.0f, 5, 5, true, 0.5f, false, false, 0.0f}},
        ReadCase{"JustReleased", 1, 0, kEdgeNone, 0, 0.0f, 1, 0.25f, {0.0f, 0, 0, false, 0.0f, true, true, 0.25f}},
        ReadCase{"LongReleased", 1, 0, kEdgeNone, 0, 0.0f, 30, 1.5f, {0.0f, 0, 0, false, 0.0f, false, true, 1.5f}}),
    test_support::CaseNameFrom(&ReadCase::name));

// Availability: a bound engine controller with a channel at the index, and an active user or
// pass 1. An unavailable channel answers as a scripted controller does.
struct AvailabilityCase {
    const char* name;
    bool bound;
    int channel;
    bool userInactive;
    int pass;
    bool available;
};

void PrintTo(const AvailabilityCase& c, std::ostream* os)
{
    *os << c.name;
}

class ControllerAvailability : public Controllers, public ::testing::WithParamInterface<AvailabilityCase> {};

TEST_P(ControllerAvailability, UnavailableChannelsReportNoInput)
{
    const AvailabilityCase& c = GetParam();
    CControllerUser user;
    user.engineController = c.bound ? &engine : nullptr;
    user.SetUserInactive(c.userInactive);
    for (int i = 0; i < 3; ++i)
        SetChannel(i, 40, kEdgePress, 2, 0.5f, 0, 0.0f);
    EXPECT_EQ(user.IsChannelAvailable(c.channel, c.pass), c.available);
    if (!c.available) {
        ExpectAnswers(Ask(user, c.channel, c.pass), kNoInput);
    } else {
        EXPECT_TRUE(user.IsChannelActive(c.channel, c.pass));
        EXPECT_EQ(user.GetChannelDigital(c.channel, c.pass), kEdgePress);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerAvailability,
                         ::testing::Values(AvailabilityCase{"Unbound", false, 0, false, 0, false},
                                           AvailabilityCase{"ChannelPastTheList", true, 3, false, 0, false},
                                           AvailabilityCase{"NegativeChannel", true, -1, false, 0, false},
                                           AvailabilityCase{"ActiveUser", true, 2, false, 0, true},
                                           AvailabilityCase{"InactiveUser", true, 0, true, 0, false},
                                           AvailabilityCase{"InactiveUserOtherPass", true, 0, true, 2, false},
                                           AvailabilityCase{"InactiveUserPassOne", true, 0, true, 1, true}),
                         test_support::CaseNameFrom(&AvailabilityCase::name));

// Vibration: the user kind hands its entries to the input layer for its pad (every pad for a
// universal controller) and stops by clearing that pad's queue (every queue); the other kinds
// leave the queues alone.
class ControllerRumble : public Controllers {
protected:
    void SetUp() override
    {
        Controllers::SetUp();
        biResetPad(-1);
    }
    void TearDown() override { biResetPad(-1); }

    static std::array<int, 4> Counts()
    {
        return {biGetVibrationCount(0), biGetVibrationCount(1), biGetVibrationCount(2), biGetVibrationCount(3)};
    }
    // What the input layer queues when given the entries for the pad directly.
    std::array<int, 4> DirectCounts(int pad, const VibrationRequest* entries, int count)
    {
        biResetPad(-1);
        biAddVibrations(pad, count, entries);
        const std::array<int, 4> counts = Counts();
        biResetPad(-1);
        return counts;
    }
};

TEST_F(ControllerRumble, EntriesGoToTheControllersPad)
{
    const VibrationRequest entries[] = {{-1, 5, 100, 50, 20, 100, 0}, {-1, 9, 200, -1, 10, 50, 7}};
    for (int pad : {1, 2, 3, -1}) {
        SCOPED_TRACE(::testing::Message() << "pad " << pad);
        const std::array<int, 4> expected = DirectCounts(pad, entries, 2);
        CControllerUser user;
        user.pad = pad;
        user.Rumble(entries, 2);
        EXPECT_EQ(Counts(), expected);
        biResetPad(-1);
        CControllerScripted scripted;
        scripted.pad = pad;
        scripted.Rumble(entries, 2);
        EXPECT_EQ(Counts(), (std::array<int, 4>{0, 0, 0, 0}));
    }
    // At least one pad's case queued something, or the comparison shows nothing.
    EXPECT_NE(DirectCounts(2, entries, 2), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(ControllerRumble, StopClearsThePadsQueueOrEveryQueueForAUniversalController)
{
    const auto fill = [] {
        biResetPad(-1);
        for (int slot = 1; slot < 4; ++slot)
            biAddVibration(slot, -1, 5, 100, 50, 20, 100, 0);
    };
    fill();
    const std::array<int, 4> full = Counts();
    ASSERT_EQ(full, (std::array<int, 4>{1, 1, 1, 0}));

    CControllerUser padOne;
    padOne.pad = 1;
    padOne.StopRumble();
    EXPECT_EQ(Counts(), (std::array<int, 4>{1, 0, 1, 0}));

    fill();
    CControllerScripted scripted;
    scripted.pad = 1;
    scripted.StopRumble();
    EXPECT_EQ(Counts(), full);

    CControllerUser universal;  // pad -1
    universal.StopRumble();
    EXPECT_EQ(Counts(), (std::array<int, 4>{0, 0, 0, 0}));
}

// The registered name makes the kind the project flags chose when the classes were selected.
struct KindCase {
    const char* name;
    uint16_t projectFlags;
    const char* kind;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class ControllerRegistration : public ::testing::TestWithParam<KindCase> {
protected:
    void SetUp() override { AllocRefCountedFactoryTable(8); }
    void TearDown() override { FreeRefCountedFactoryTable(); }
};

TEST_P(ControllerRegistration, TheRegisteredNameMakesTheChosenKind)
{
    const KindCase& c = GetParam();
    RegisterRefCountedRows(FrameworkControllerRows(), "ControllerRegistration");
    CController* base = CreateController(14);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->NameHash(), HashName("CController"));
    base->Release();

    RegisterRefCountedRows(ControllerAndCursorRows(c.projectFlags), "ControllerRegistration");
    CController* made = CreateController(14);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->NameHash(), HashName(c.kind));
    EXPECT_EQ(made->pad, -1);
    made->Release();
}

INSTANTIATE_TEST_SUITE_P(Flags, ControllerRegistration,
                         ::testing::Values(KindCase{"User", 0, "CControllerUser"},
                                           KindCase{"Scripted", 0x40, "CControllerScripted"}),
                         test_support::CaseNameFrom(&KindCase::name));

} // namespace
