// The controller behaviour read from designer data (pad layouts, channels, binding rows,
// sticks, one controller or one per pad), its channel queries, its place in the world's
// controller ring and copies; and the fly-around control's channels, load-stage settings,
// turning and moving frame by frame.

#include "engine/behaviours/control_behaviours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/debug_cameras.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/engine_services.h"
#include "support/fake_input.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/ref_counted_classes.h"
#include "support/test_world.h"

namespace {

using korvex::engine::BehaviourFlyAroundControl;
using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::DesignerDataWriter;
using test_support::RecordingEngineServices;
using test_support::ScopedSettingsStore;
using test_support::TestWorld;

constexpr int32_t kAnyPad = 0xe0000;
constexpr uint32_t kCodeMask = 0xFFFF;  // the code with its negate and clamp bits, no device

// Keyboard codes and the DirectInput scan codes that report them.
constexpr int32_t kCodeReturn = 116;
constexpr uint8_t kScanReturn = 0x1C;
constexpr uint8_t kScanRightShift = 0x36;  // Turbo
constexpr uint8_t kScanDownArrow = 0xD0;   // ForwardBack, positive side

struct Row {
    int32_t a, b, modifier, flagX, flagY;
};

struct ChannelPlan {
    std::string name = "Fire";
    int32_t repeat = 0;
    float delay = 0.0f;
    float interval = 0.0f;
    int32_t range = 0;
    std::vector<Row> rows;
};

struct ControllerPlan {
    int32_t pad = 0;
    int32_t allPads = 0;
    std::vector<ChannelPlan> channels;
    int32_t stick0[2] = {0, 0};
    float smoothing0 = 0.0f;
    int32_t stick1[2] = {0, 0};
    float smoothing1 = 0.0f;
};

std::vector<uint8_t> WriteController(const ControllerPlan& p)
{
    DesignerDataWriter data(true);
    data.Int(p.pad).Int(p.allPads).Int(int32_t(p.channels.size()));
    for (const ChannelPlan& c : p.channels) {
        data.String(c.name).Int(c.repeat).Float(c.delay).Float(c.interval).Int(c.range);
        data.Int(int32_t(c.rows.size()));
        for (const Row& r : c.rows)
            data.Int(r.a).Int(r.b).Int(r.modifier).Int(r.flagX).Int(r.flagY);
    }
    data.Int(p.stick0[0]).Int(p.stick0[1]).Float(p.smoothing0);
    data.Int(p.stick1[0]).Int(p.stick1[1]).Float(p.smoothing1);
    return data.Bytes();
}

class ControlTest : public testing::Test {
protected:
    ControlTest() : fixture_(64)
    {
        RegisterControlBehaviours();
    }
    ~ControlTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        biDestroyAllMaps();
    }
    CQWorldNode* Node()
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        auto* transform = new Transform(0);
        node->SetTransform(transform, 0);
        transform->Release(0);
        nodes_.push_back(node);
        return node;
    }
    CQBehaviourController* Read(const ControllerPlan& plan)
    {
        bytes_.push_back(WriteController(plan));
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
        CQWorldNode* node = Node();
        auto* behaviour = static_cast<CQBehaviourController*>(
            CQBehaviour::Create(CQBehaviourController::GetTypeId(), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(behaviour, nullptr);
        node->AddBehaviour(behaviour);
        behaviour->ReadData(&world_);
        EXPECT_FALSE(world_.reader.RanOut());
        return behaviour;
    }
    int RingSize() const
    {
        int n = 0;
        if (CQController* first = world_.FirstController()) {
            CQController* c = first;
            do {
                ++n;
                c = c->modeNext;
            } while (c != first && n < 100);
        }
        return n;
    }
    void Frame(float dt)
    {
        clock_.AdvanceMs(uint32_t(dt * 1000.0f + 0.5f));
        biUpdate(dt);
    }

    BehaviourFixture fixture_;
    test_support::ScopedRefCountedClasses classes_;
    RecordingEngineServices services_;
    test_support::FakeClock clock_;
    test_support::FakeDevices devices_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
};

// ---- pad layouts and binding rows ----

struct RowCase {
    const char* name;
    const char* layout;
    Row row;
    std::vector<uint32_t> bound;  // codes of the channel's bindings, in order
};
void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << c.name;
}
class ControllerRows : public ControlTest, public testing::WithParamInterface<RowCase> {};

TEST_P(ControllerRows, BindOnlyWhatTheLayoutOrTheSharedCodesAdmit)
{
    const RowCase& c = GetParam();
    ScopedSettingsStore settings({std::string("pcpadmapping=") + c.layout});
    ControllerPlan plan;
    plan.channels.push_back(ChannelPlan{});
    plan.channels[0].rows = {c.row};
    CQBehaviourController* behaviour = Read(plan);
    ASSERT_NE(behaviour->controllers[0], nullptr);
    const InputChannel* channel = behaviour->controllers[0]->Channel(0);
    ASSERT_NE(channel, nullptr);
    std::vector<uint32_t> bound;
    for (int i = 0; i < channel->bindingCount; ++i)
        bound.push_back(channel->bindings[i].slots[0].code & kCodeMask);
    EXPECT_EQ(bound, c.bound);
    EXPECT_EQ(channel->maxBindings, c.bound.empty() ? 1 : int32_t(c.bound.size())) << "room for what binds, at least 1";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ControllerRows,
    testing::Values(
        RowCase{"XenonPadCode", "xenon", {280, 0, 0, 0, 0}, {280}},
        RowCase{"XenonInCapitals", "XENON", {280, 0, 0, 0, 0}, {280}},
        RowCase{"Xbox360InCapitals", "XBOX360", {280, 0, 0, 0, 0}, {280}},
        RowCase{"PsPadCode", "Ps", {190, 0, 0, 0, 0}, {190}},
        RowCase{"Ps3PadCode", "ps3", {300, 0, 0, 0, 0}, {300}},
        RowCase{"PspPadCode", "PSP", {260, 0, 0, 0, 0}, {260}},
        RowCase{"PcPadCode", "pc", {20, 0, 0, 0, 0}, {20}},
        RowCase{"PcInCapitalsIsNoLayout", "PC", {20, 0, 0, 0, 0}, {}},
        RowCase{"AllInCapitalsIsNoLayout", "ALL", {300, 0, 0, 0, 0}, {}},
        RowCase{"WindowIsOpenAtItsEnds", "xenon", {275, 0, 0, 0, 0}, {}},
        RowCase{"UnknownLayoutRefusesPadCodes", "gamecube", {280, 0, 0, 0, 0}, {}},
        RowCase{"UnknownLayoutKeepsSharedCodes", "gamecube", {kCodeReturn, 0, 0, 0, 0}, {uint32_t(kCodeReturn)}},
        RowCase{"SharedCodeTakesOnlyFlagX", "xenon", {2, 0, 0, 1, 1}, {0x1002}},
        RowCase{"PlatformCodeTakesFlagXOnce", "pc", {20, 0, 0, 1, 0}, {0x1014}},
        RowCase{"PlatformCodeTakesFlagY", "pc", {20, 0, 0, 0, 1}, {0x4014}},
        RowCase{"BothCodesZeroIsSkipped", "xenon", {0, 0, 0, 0, 0}, {}},
        RowCase{"SecondCodeOutsideBothRefuses", "xenon", {kCodeReturn, 290, 0, 0, 0}, {}},
        RowCase{"SecondCodeInTheWindow", "xenon", {280, 290, 0, 0, 0}, {280}}),
    [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST_F(ControlTest, ChannelsTakeNameRangeAndRepeatFromTheData)
{
    ScopedSettingsStore settings;
    ControllerPlan plan;
    ChannelPlan longName;
    longName.name = std::string(40, 'n') + "tail";
    longName.rows = {{kCodeReturn, 0, 0, 0, 0}};
    ChannelPlan repeating;
    repeating.name = "Menu";
    repeating.repeat = 1;
    repeating.delay = 0.25f;
    repeating.interval = 0.05f;
    repeating.range = 100;
    ChannelPlan delayedOnly = repeating;
    delayedOnly.name = "Quiet";
    delayedOnly.repeat = 0;
    plan.channels = {longName, repeating, delayedOnly};
    plan.stick0[0] = 1;
    plan.stick0[1] = 2;
    plan.smoothing0 = 0.25f;
    CQBehaviourController* behaviour = Read(plan);
    CQController* controller = behaviour->controllers[0];
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->ChannelCount(), 3);
    EXPECT_EQ(std::string(controller->Channel(0)->name), std::string(kInputChannelNameSize - 1, 'n'));
    EXPECT_EQ(controller->Channel(0)->maximum, kInputFullScale) << "range 0 is full scale";
    EXPECT_EQ(controller->Channel(1)->maximum, 100);
    // Stored in ticks of the input clock.
    constexpr uint32_t kTicksPerMs = uint32_t(test_support::FakeClock::kFrequency / 1000);
    EXPECT_EQ(controller->Channel(1)->repeatDelay, 250u * kTicksPerMs);
    EXPECT_EQ(controller->Channel(1)->repeatInterval, 50u * kTicksPerMs);
    EXPECT_EQ(controller->Channel(2)->flags & kChannelRepeat, 0u) << "times without the repeat word";
    EXPECT_EQ(controller->Stick(0).xChannel, 1);
    EXPECT_EQ(controller->Stick(0).yChannel, 2);
    EXPECT_FLOAT_EQ(controller->Stick(0).smoothing, 0.75f);
    EXPECT_EQ(controller->Stick(1).xChannel, -1) << "a stick of channels 0 and 0 is left alone";
    EXPECT_EQ(behaviour->allPads, 0);
}

TEST_F(ControlTest, CountsBeyondTheDataStopWithTheData)
{
    ScopedSettingsStore settings;
    DesignerDataWriter data(true);
    // Three channels promised, one given whose row count runs past the end.
    data.Int(0).Int(0).Int(3);
    data.String("Only").Int(0).Float(0.0f).Float(0.0f).Int(0);
    data.Int(1000).Int(kCodeReturn).Int(0).Int(0).Int(0).Int(0);
    bytes_.push_back(data.Bytes());
    world_.reader = CQDataReader();
    world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
    CQWorldNode* node = Node();
    auto* behaviour = static_cast<CQBehaviourController*>(
        CQBehaviour::Create(CQBehaviourController::GetTypeId(), node, "Unknown", nullptr, nullptr));
    node->AddBehaviour(behaviour);
    behaviour->ReadData(&world_);
    EXPECT_TRUE(world_.reader.RanOut());
    ASSERT_NE(behaviour->controllers[0], nullptr);
    ASSERT_GE(behaviour->controllers[0]->ChannelCount(), 1);
    EXPECT_EQ(behaviour->controllers[0]->Channel(0)->bindingCount, 1) << "the one row that was there";

    DesignerDataWriter negative(true);
    negative.Int(0).Int(0).Int(-5);
    bytes_.push_back(negative.Bytes());
    world_.reader = CQDataReader();
    world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
    behaviour->ReadData(&world_);
    ASSERT_NE(behaviour->controllers[0], nullptr);
    EXPECT_EQ(behaviour->controllers[0]->ChannelCount(), 0);
}

// A byte that is no value's tag stops the reader where it is (a type error), and every later
// read gives nothing: a channel count from damaged data stops there too, instead of making
// channels of nothing until the controller is full and then asking for more, a message each, to
// the count's end.
TEST_F(ControlTest, AByteOfNoTypeStopsAHugeChannelCount)
{
    ScopedSettingsStore settings;
    DesignerDataWriter data(true);
    data.Int(0).Int(0).Int(100000);
    data.Raw(std::string(1, '\x09'));
    bytes_.push_back(data.Bytes());
    world_.reader = CQDataReader();
    world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
    CQWorldNode* node = Node();
    auto* behaviour = static_cast<CQBehaviourController*>(
        CQBehaviour::Create(CQBehaviourController::GetTypeId(), node, "Unknown", nullptr, nullptr));
    node->AddBehaviour(behaviour);
    test_support::MessageCapture messages;
    behaviour->ReadData(&world_);
    EXPECT_NE(world_.reader.flags & CQDataReader::kFlagTypeError, 0);
    ASSERT_NE(behaviour->controllers[0], nullptr);
    EXPECT_LE(behaviour->controllers[0]->ChannelCount(), 1) << "the channel being read when the reader stopped";
    EXPECT_EQ(messages.CountStartingWith("CQController::AddChannel:"), 0);
}

TEST_F(ControlTest, EveryPadGetsItsOwnControllerReadFromTheSameBindings)
{
    ScopedSettingsStore settings;
    ControllerPlan plan;
    plan.pad = kAnyPad;
    plan.allPads = 1;
    ChannelPlan c;
    c.rows = {{kCodeReturn, 0, 0, 0, 0}, {280, 0, 0, 0, 0}};
    ChannelPlan d;
    d.name = "Jump";
    d.rows = {{3, 0, 0, 0, 0}};
    plan.channels = {c, d};
    CQBehaviourController* behaviour = Read(plan);
    EXPECT_EQ(behaviour->allPads, 1);
    EXPECT_EQ(RingSize(), 4);
    for (int pad = 0; pad < 4; ++pad) {
        SCOPED_TRACE(pad);
        CQController* controller = behaviour->controllers[pad];
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->Pad(), pad);
        EXPECT_EQ(controller->RefCount(), 2) << "the ring's and the behaviour's";
        ASSERT_EQ(controller->ChannelCount(), 2);
        EXPECT_EQ(controller->Channel(0)->bindingCount, 2);
        EXPECT_STREQ(controller->Channel(1)->name, "Jump");
    }

    ControllerPlan notAny = plan;
    notAny.pad = 1;
    CQBehaviourController* single = Read(notAny);
    EXPECT_EQ(single->allPads, 0) << "one controller per pad only on the any-pad device";
    EXPECT_EQ(single->controllers[1], nullptr);
    EXPECT_EQ(single->controllers[0]->Pad(), 1);
}

TEST_F(ControlTest, ControllersLeaveAndRejoinTheRingWithTheNode)
{
    ScopedSettingsStore settings;
    ControllerPlan plan;
    plan.pad = kAnyPad;
    plan.allPads = 1;
    plan.channels.push_back(ChannelPlan{});
    CQBehaviourController* behaviour = Read(plan);
    ASSERT_EQ(RingSize(), 4);
    behaviour->OnRemoveFromWorld(&world_);
    EXPECT_EQ(RingSize(), 0);
    EXPECT_EQ(behaviour->controllers[0]->RefCount(), 1);
    behaviour->OnAddToWorld(&world_);
    EXPECT_EQ(RingSize(), 4);
    behaviour->OnAddToWorld(&world_);
    EXPECT_EQ(RingSize(), 4) << "a controller is in one mode once";
    CQController* kept = behaviour->controllers[2];
    kept->AddRef();
    nodes_.back()->Release();
    nodes_.pop_back();
    EXPECT_EQ(RingSize(), 0);
    EXPECT_EQ(kept->RefCount(), 1) << "only the test's reference remains";
    kept->Release();
}

TEST_F(ControlTest, ACopyGetsControllersOfItsOwnInTheWorldsRing)
{
    ScopedSettingsStore settings;
    ControllerPlan plan;
    plan.pad = kAnyPad;
    plan.allPads = 1;
    ChannelPlan c;
    c.rows = {{kCodeReturn, 0, 0, 0, 0}};
    plan.channels = {c};
    CQBehaviourController* behaviour = Read(plan);
    CQWorldNode* copyNode = Node();
    CQBehaviour* made = behaviour->Clone(sector_, copyNode, true, nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->IsA(CQBehaviourController::GetTypeId()));
    auto* copy = static_cast<CQBehaviourController*>(made);
    EXPECT_EQ(copy->allPads, 1);
    EXPECT_EQ(RingSize(), 8);
    for (int pad = 0; pad < 4; ++pad) {
        ASSERT_NE(copy->controllers[pad], nullptr);
        EXPECT_NE(copy->controllers[pad], behaviour->controllers[pad]);
        EXPECT_EQ(copy->controllers[pad]->Mode(), &world_);
        EXPECT_STREQ(copy->controllers[pad]->Channel(0)->name, "Fire");
    }
}

// ---- channel queries ----

struct SumCase {
    const char* name;
    int32_t values[4];
    float expected;
};
void PrintTo(const SumCase& c, std::ostream* os)
{
    *os << c.name;
}
class ControllerSums : public ControlTest, public testing::WithParamInterface<SumCase> {};

TEST_P(ControllerSums, AnyPadSumsThePadsClampedToTheRange)
{
    const SumCase& c = GetParam();
    ScopedSettingsStore settings;
    ControllerPlan plan;
    plan.pad = kAnyPad;
    plan.allPads = 1;
    plan.channels.push_back(ChannelPlan{});
    CQBehaviourController* behaviour = Read(plan);
    for (int pad = 0; pad < 4; ++pad)
        behaviour->controllers[pad]->Channel(0)->value = c.values[pad];
    EXPECT_FLOAT_EQ(behaviour->GetChannelValue(0, -1), c.expected);
    for (int pad = 0; pad < 4; ++pad)
        EXPECT_FLOAT_EQ(behaviour->GetChannelValue(0, pad), float(c.values[pad]) / float(kInputFullScale));
}

INSTANTIATE_TEST_SUITE_P(
    Values, ControllerSums,
    testing::Values(SumCase{"FourTimesTwentyThousandIsOne", {20000, 20000, 20000, 20000}, 1.0f},
                    SumCase{"NegativeSideClampsToMinusOne", {-30000, -30000, 0, 0}, -1.0f},
                    SumCase{"OppositePadsCancel", {12000, -12000, 0, 0}, 0.0f},
                    SumCase{"SmallSumIsAShare", {3276, 0, 3276, 0}, 6552.0f / float(kInputFullScale)}),
    [](const testing::TestParamInfo<SumCase>& info) { return std::string(info.param.name); });

TEST_F(ControlTest, AHeldKeyReportsItsStateOnThePadsThatBindIt)
{
    ScopedSettingsStore settings;
    ControllerPlan plan;
    plan.pad = kAnyPad;
    plan.allPads = 1;
    ChannelPlan c;
    c.rows = {{kCodeReturn, 0, 0, 0, 0}};
    plan.channels = {c};
    CQBehaviourController* behaviour = Read(plan);
    for (CQController* controller : behaviour->controllers)
        controller->Enable();
    // Only pad 2 listens this frame.
    for (int pad : {0, 1, 3})
        biSetMapEnabled(behaviour->controllers[pad]->Map(), 0);
    Frame(0.02f);  // enabling resets the channels: a press counts from a frame without it
    devices_.Press(kScanReturn, true);
    Frame(0.02f);
    EXPECT_EQ(behaviour->GetChannelState(0, -1), uint32_t(kEdgePress));
    EXPECT_EQ(behaviour->GetChannelState(0, 2), uint32_t(kEdgePress));
    EXPECT_EQ(behaviour->GetChannelState(0, 0), 0u);
    EXPECT_FLOAT_EQ(behaviour->GetChannelValue(0, -1), 1.0f);
    EXPECT_EQ(behaviour->GetMostRecentPad(0), 2);
    EXPECT_EQ(behaviour->GetMostRecentPad(-1), 2);
    Frame(0.02f);
    EXPECT_EQ(behaviour->GetChannelState(0, -1), 0u) << "a press shows in its first update only";

    behaviour->ResetChannel(1, 0);
    EXPECT_EQ(behaviour->controllers[2]->Channel(0)->value, kInputFullScale) << "another pad's channel";
    behaviour->ResetChannel(-1, -1);
    EXPECT_EQ(behaviour->controllers[2]->Channel(0)->value, 0);
    devices_.Press(kScanReturn, false);
}

struct RecentCase {
    const char* name;
    float idle[4];
    bool enabled[4];
    int32_t expected;
};
void PrintTo(const RecentCase& c, std::ostream* os)
{
    *os << c.name;
}
class ControllerRecentPad : public ControlTest, public testing::WithParamInterface<RecentCase> {};

TEST_P(ControllerRecentPad, IsTheEnabledPadIdleTheShortest)
{
    const RecentCase& c = GetParam();
    ScopedSettingsStore settings;
    ControllerPlan plan;
    plan.pad = kAnyPad;
    plan.allPads = 1;
    plan.channels.push_back(ChannelPlan{});
    CQBehaviourController* behaviour = Read(plan);
    for (int pad = 0; pad < 4; ++pad) {
        CQController* controller = behaviour->controllers[pad];
        biSetMapEnabled(controller->Map(), c.enabled[pad] ? 1 : 0);
        controller->Map()->idleTime = c.idle[pad];
        controller->Channel(0)->releasedTime = c.idle[pad];
    }
    EXPECT_EQ(behaviour->GetMostRecentPad(-1), c.expected);
    EXPECT_EQ(behaviour->GetMostRecentPad(0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pads, ControllerRecentPad,
    testing::Values(RecentCase{"ShortestWins", {5, 0.5f, 3, 2}, {true, true, true, true}, 1},
                    RecentCase{"EarliestWinsATie", {4, 1, 1, 9}, {true, true, true, true}, 1},
                    RecentCase{"DisabledPadsDoNotCount", {5, 0.5f, 3, 2}, {true, false, true, true}, 3},
                    RecentCase{"NoneEnabled", {1, 1, 1, 1}, {false, false, false, false}, -1},
                    RecentCase{"IdleLongerThanTheStartIsNone", {1e7f, 1e7f, 1e7f, 1e7f}, {true, true, true, true},
                               -1}),
    [](const testing::TestParamInfo<RecentCase>& info) { return std::string(info.param.name); });

TEST_F(ControlTest, OneControllerAnswersForEveryPad)
{
    ScopedSettingsStore settings;
    ControllerPlan plan;
    plan.channels.push_back(ChannelPlan{});
    plan.channels[0].range = 200;
    CQBehaviourController* behaviour = Read(plan);
    behaviour->controllers[0]->Channel(0)->value = 50;
    EXPECT_FLOAT_EQ(behaviour->GetChannelValue(0, -1), 0.25f);
    EXPECT_FLOAT_EQ(behaviour->GetChannelValue(0, 3), 0.25f);
    EXPECT_EQ(behaviour->GetMostRecentPad(0), 0);
    behaviour->controllers[0]->Channel(0)->flags |= kChannelPointer;
    EXPECT_FLOAT_EQ(behaviour->GetChannelValue(0, -1), 50.0f) << "a relative input answers raw";
    EXPECT_FLOAT_EQ(behaviour->GetChannelValue(7, 0), 0.0f) << "no such channel";
}

// ---- the fly-around control ----

class FlyAroundTest : public ControlTest {
protected:
    FlyAroundTest()
    {
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        savedStep_ = g_measuredFrameTimeSixtieths;
        savedTime_ = g_measuredFrameTime;
    }
    ~FlyAroundTest() override
    {
        if (instance_ != nullptr)
            instance_->Release();
        g_measuredFrameTimeSixtieths = savedStep_;
        g_measuredFrameTime = savedTime_;
        ClearTypeModules();
    }
    BehaviourFlyAroundControl* Make()
    {
        node_ = Node();
        auto* control = static_cast<BehaviourFlyAroundControl*>(
            CQBehaviour::Create(BehaviourFlyAroundControl::GetTypeId(), node_, "Unknown", nullptr, nullptr));
        EXPECT_NE(control, nullptr);
        node_->AddBehaviour(control);
        return control;
    }
    void Settings(BehaviourFlyAroundControl* control, bool inputEnabled, bool frozen)
    {
        const uint32_t hash = HashName("StockFlyAroundControl");
        instance_ = CreateEntityClassInstance(FindTypeDescriptor(hash, nullptr), nullptr, 0, nullptr);
        ASSERT_NE(instance_, nullptr);
        const auto width = uint32_t(sizeof(void*));
        instance_->Attributes()[EngineCatalogueFieldOffset(hash, 0xa1568f07, width)] = inputEnabled ? 1 : 0;
        instance_->Attributes()[EngineCatalogueFieldOffset(hash, 0xefe1f24b, width)] = frozen ? 1 : 0;
        control->SetEntityInstance(instance_);
    }
    void Step(float seconds)
    {
        g_measuredFrameTime = seconds;
        g_measuredFrameTimeSixtieths = seconds * 60.0f;
    }
    Transform* Place() const { return node_->TransformField(); }

    CQWorldNode* node_ = nullptr;
    CQEntityClass* instance_ = nullptr;
    float savedStep_ = 0.0f;
    float savedTime_ = 0.0f;
};

TEST_F(FlyAroundTest, BindsTheNineChannelsSwitchedOffWithItsSpeeds)
{
    ScopedSettingsStore settings;
    BehaviourFlyAroundControl* control = Make();
    ASSERT_EQ(control->controller.ChannelCount(), kDebugCamChannelCount);
    EXPECT_STREQ(control->controller.Channel(kDebugCamTurbo)->name, "Turbo");
    EXPECT_NE(control->controller.Map()->flags & kInputMapDisabled, 0u);
    EXPECT_EQ(control->controller.Channel(kDebugCamForwardBack)->maxBindings, 12);
    EXPECT_FLOAT_EQ(control->moveSpeed, 5.0f / float(kInputFullScale));
    EXPECT_FLOAT_EQ(control->turnSpeed, 0.3f / float(kInputFullScale));
    EXPECT_EQ(control->active, 1);
    EXPECT_EQ(control->kind, kBehaviourKindUser);
    EXPECT_TRUE(control->AllowsKindBehaviour());
    EXPECT_TRUE(control->IsA(BehaviourControl::GetTypeId()));
    EXPECT_TRUE(control->IsA(CQBehaviour::GetTypeId()));
}

TEST_F(FlyAroundTest, DisablingTheInputFreezesTheControl)
{
    ScopedSettingsStore settings;
    BehaviourFlyAroundControl* control = Make();
    control->SetInputEnabled(true);
    EXPECT_EQ(control->controller.Map()->flags & kInputMapDisabled, 0u);
    EXPECT_EQ(control->active, 1);
    control->SetInputEnabled(false);
    EXPECT_NE(control->controller.Map()->flags & kInputMapDisabled, 0u);
    EXPECT_EQ(control->active, 0);
}

TEST_F(FlyAroundTest, WithoutPadInputItHasNoChannelsAndItsUpdateReadsNone)
{
    ScopedSettingsStore settings({"debugcampcinput=0"});
    BehaviourFlyAroundControl* control = Make();
    EXPECT_EQ(control->controller.ChannelCount(), 0);
    Place()->SetPositionXYZ(1.0f, 2.0f, 3.0f);
    Step(1.0f / 60.0f);
    control->OnSectorUpdate();
    EXPECT_EQ(Place()->position.z, 3.0f);
    EXPECT_EQ(control->active, 1);
}

struct LoadCase {
    const char* name;
    bool inputEnabled;
    bool frozen;
    bool mapEnabled;
    int32_t active;
};
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}
class FlyAroundLoad : public FlyAroundTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(FlyAroundLoad, TheLastStageAppliesTheEntitySettings)
{
    const LoadCase& c = GetParam();
    ScopedSettingsStore settings;
    BehaviourFlyAroundControl* control = Make();
    Settings(control, c.inputEnabled, c.frozen);
    control->Notify(&world_, 8);
    EXPECT_NE(control->controller.Map()->flags & kInputMapDisabled, 0u) << "not before the last stage";
    control->Notify(&world_, BehaviourControl::kLastLoadStage);
    EXPECT_EQ((control->controller.Map()->flags & kInputMapDisabled) == 0, c.mapEnabled);
    EXPECT_EQ(control->active, c.active);
}

INSTANTIATE_TEST_SUITE_P(Settings, FlyAroundLoad,
                         testing::Values(LoadCase{"EnabledAndFree", true, false, true, 1},
                                         LoadCase{"EnabledAndFrozen", true, true, true, 0},
                                         // Disabling freezes, and the frozen byte is applied after it.
                                         LoadCase{"DisabledThenUnfrozen", false, false, false, 1},
                                         LoadCase{"DisabledAndFrozen", false, true, false, 0}),
                         [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(FlyAroundTest, PitchStopsShortOfStraightUpAndYawStaysInOneTurn)
{
    ScopedSettingsStore settings;
    BehaviourFlyAroundControl* control = Make();
    Step(1.0f / 30.0f);
    const float f60 = 2.0f;
    InputChannel* upDown = control->controller.Channel(kDebugCamRotateUpDown);
    InputChannel* leftRight = control->controller.Channel(kDebugCamLeftRight);
    upDown->value = -kInputFullScale;
    leftRight->value = kInputFullScale;
    double pitch = 0.0;
    double yaw = 0.0;
    for (int frame = 0; frame < 40; ++frame) {
        control->OnSectorUpdate();
        // Not inverted: a negative input raises the pitch.
        pitch = std::min(pitch + double(control->turnSpeed) * f60 * kInputFullScale, 1.5607964);
        yaw -= double(control->turnSpeed) * f60 * kInputFullScale;
        if (yaw < 0.0)
            yaw += 6.2831855;
        ASSERT_NEAR(control->pitch, pitch, 1e-4) << "frame " << frame;
        ASSERT_NEAR(control->yaw, yaw, 1e-4) << "frame " << frame;
        ASSERT_GE(control->yaw, 0.0f);
        ASSERT_LE(control->yaw, 6.2831855f);
        ASSERT_LE(std::fabs(control->pitch), 1.5607964f);
    }
    EXPECT_FLOAT_EQ(control->pitch, 1.5607964f);
    Quaternion expected;
    bQuatFromEulerAngles(&expected, control->pitch, control->yaw, control->roll);
    EXPECT_GT(bQuatDotAbs(Place()->rotation, expected), 0.9999f) << "the node shows the angles";
}

TEST_F(FlyAroundTest, HoldingTurboForTwoSecondsMovesEightyFiveTimesTheBase)
{
    ScopedSettingsStore settings;
    BehaviourFlyAroundControl* control = Make();
    control->controller.Enable();
    Frame(0.1f);  // enabling resets the channels: a press counts from a frame without it
    devices_.Press(kScanRightShift, true);
    for (int frame = 0; frame < 20; ++frame)
        Frame(0.1f);
    EXPECT_NEAR(control->controller.Channel(kDebugCamTurbo)->heldTime, 2.0f, 1e-4f);
    devices_.Press(kScanDownArrow, true);
    Frame(0.0f);
    const InputChannel* forward = control->controller.Channel(kDebugCamForwardBack);
    ASSERT_GT(forward->value, 0);
    const float held = control->controller.Channel(kDebugCamTurbo)->heldTime;
    Step(1.0f / 60.0f);
    control->OnSectorUpdate();
    // m = 25 + 30 x held seconds; a positive ForwardBack moves along -z with no turn.
    const double expected = -double(forward->value) * double(control->moveSpeed) * (25.0 + 30.0 * double(held));
    EXPECT_NEAR(25.0 + 30.0 * held, 85.0, 1e-2);
    EXPECT_NEAR(Place()->position.z, expected, 1e-4);
    EXPECT_NEAR(Place()->position.x, 0.0, 1e-5);
    EXPECT_NE(Place()->flags & kTransformChanged, 0u);
    devices_.Press(kScanRightShift, false);
    devices_.Press(kScanDownArrow, false);
}

TEST_F(FlyAroundTest, ToggleInputFlipsWhetherTheControlMoves)
{
    ScopedSettingsStore settings;
    BehaviourFlyAroundControl* control = Make();
    Step(1.0f / 60.0f);
    InputChannel* toggle = control->controller.Channel(kDebugCamToggleInput);
    control->controller.Channel(kDebugCamMoveUpDown)->value = 1000;
    toggle->edgeCode = kEdgePress;
    control->OnSectorUpdate();
    EXPECT_EQ(control->active, 0);
    EXPECT_EQ(Place()->position.y, 0.0f) << "frozen at once";
    toggle->edgeCode = kEdgeNone;
    control->OnSectorUpdate();
    EXPECT_EQ(Place()->position.y, 0.0f);
    toggle->edgeCode = kEdgeRepeat;
    control->OnSectorUpdate();
    EXPECT_EQ(control->active, 1);
    EXPECT_NEAR(Place()->position.y, 1000.0 * double(control->moveSpeed) * 5.0, 1e-5);
}

} // namespace
