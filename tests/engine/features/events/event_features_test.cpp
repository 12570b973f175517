// The features that post named events and read input channels: their records and blocks,
// events posted from inside and outside an animation event through the kernel's events, the
// event window, and channel edges and values of a controller fed by the input layer.

#include "engine/features/events/event_features.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../engine_feature_fixture.h"
#include "engine/animation/anim_event_context.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/core/controller.h"
#include "engine/designer/action_list.h"
#include "engine/world/world_node.h"
#include "platform/input/input_code.h"
#include "platform/input/input_devices.h"
#include "platform/input/input_map.h"
#include "platform/kernel/log/events.h"
#include "support/case_names.h"
#include "support/engine_services.h"
#include "support/fake_input.h"
#include "support/ref_counted_classes.h"
#include "support/simulation_control_recorder.h"

namespace {

using namespace feature_test;

constexpr char kEventName[] = "featuretest_evt";
constexpr uint32_t kController = 0x7C001;
constexpr uint32_t kBare = 0x7C002;
constexpr uint32_t kMissing = 0x7C0FF;

// ---- records and blocks ----

struct RecordCase {
    const char* name;
    bool function;
    uint32_t layoutId;
    std::vector<uint32_t> types;
};
void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}
class EventFeatureRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(EventFeatureRecords, AreFoundByTheirNameHashWithTheirLayoutAndParameters)
{
    const RecordCase& c = GetParam();
    const std::unique_ptr<CQFunctionActionParms> block = BlockFromEngineRecord(c.name, c.function);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->layoutId, c.layoutId);
    EXPECT_EQ(ParameterTypes(block.get()), c.types);
}

constexpr uint32_t N = kTypeNode;
constexpr uint32_t S = kTypeString;
constexpr uint32_t I = kTypeInt32;
constexpr uint32_t F = kTypeFloat;

INSTANTIATE_TEST_SUITE_P(
    Family, EventFeatureRecords,
    testing::Values(RecordCase{"faZendricEvent", false, 0x917C6DED, {S, S}},
                    RecordCase{"faZendricEventWindow", false, 0x36091782, {S, S, I, kTypeByteBool, F, F}},
                    RecordCase{"ffInputEdge", true, 0xCF5AF14E, {N, I, kTypeInt8, F}},
                    RecordCase{"ffTestInputChannel", true, 0x0F5A93FE, {N, I, kTypeEnum, F, kTypeInt8, F}},
                    RecordCase{"faSetSystemControllerPower", false, 0x2F7B30A7, {N, kTypeStringCrc, F}},
                    RecordCase{"faSetSystemControllerPowerFromInput", false, 0x2E4B2E85, {N, kTypeStringCrc, N, I}}),
    test_support::CaseNameFrom(&RecordCase::name));

TEST(EventFeatureBlocks, ResetGivesTheDefaults)
{
    faZendricEventWindow window;
    std::memset(&window.params, 0x5A, sizeof window.params);
    window.ResetParams();
    EXPECT_EQ(window.params.windowId, 1);
    EXPECT_EQ(window.params.name[0], '\0');
    EXPECT_EQ(window.params.windowEnd, 0.0f);
    ffInputEdge edge;
    std::memset(&edge.params, 0x5A, sizeof edge.params);
    edge.ResetParams();
    EXPECT_EQ(edge.params.pad, -1);
    EXPECT_EQ(edge.params.channel, 0);
    ffTestInputChannel test;
    std::memset(&test.params, 0x5A, sizeof test.params);
    test.ResetParams();
    EXPECT_EQ(test.params.comparison, 3);
    EXPECT_EQ(test.params.threshold, 0.0f);
    EXPECT_EQ(test.params.pad, -1);
}

// ---- named events ----

// What a client of the event saw: the text and, at the moment of the post, the animation
// event's record.
struct Posted {
    std::string parameter;
    uint32_t flags;
    uint32_t window;
    float start;
    float end;
};
std::vector<Posted>& PostedEvents()
{
    static std::vector<Posted> posted;
    return posted;
}
void OnPosted(const char*, const char* parameter, const EventPayload*, uintptr_t)
{
    const AnimationEventContext& c = gAnimationEventContext;
    PostedEvents().push_back(Posted{parameter, c.flags, c.eventWord, c.values[0], c.values[1]});
}

class EventPostTest : public EngineFeatureTest {
protected:
    EventPostTest()
    {
        EXPECT_EQ(bkInitEvents(), 1);
        PostedEvents().clear();
        EXPECT_NE(bkRegisterEvent(kEventName), 0);
        client_ = bkAddEventCallback(kEventName, OnPosted, 0, 1);
        EXPECT_NE(client_, nullptr);
    }
    ~EventPostTest() override
    {
        bkRemoveEventClient(&client_);
        bkShutdownEvents();
        PostedEvents().clear();
    }
    // A one-step list running the feature, played as an animation event's actions.
    void RunInAnimationEvent(CQActionListEntry* step, uint32_t window)
    {
        step->feature = EngineRecord(step->GetName(), false);
        ResetActionList(step);
        AnimationEventRecord record{0, window, step};
        RunAnimationEventActions(&actor_, nullptr, &record, &animation_, 0, 0, 0, 0);
    }
    ActorUserRecord user_{nullptr, nullptr};
    AnimationEventActor actor_{&user_};
    int animation_ = 0;
    EventClient* client_ = nullptr;
};

TEST_F(EventPostTest, OutsideAnAnimationEventTheOwnParameterIsPostedUnchanged)
{
    auto* post = Make<faZendricEvent>();
    std::strcpy(post->params.name, kEventName);
    std::strcpy(post->params.parameter, "door open");
    RunAction(post);
    ASSERT_EQ(PostedEvents().size(), 1u);
    EXPECT_EQ(PostedEvents()[0].parameter, "door open");
    delete post;
}

TEST_F(EventPostTest, InsideAnAnimationEventTheIdentitiesComeFirst)
{
    auto* post = Make<faZendricEvent>();
    std::strcpy(post->params.name, kEventName);
    std::strcpy(post->params.parameter, "footstep left");
    RunInAnimationEvent(post, 0);
    RunInAnimationEvent(post, 0);
    ASSERT_EQ(PostedEvents().size(), 2u);
    const std::string& text = PostedEvents()[0].parameter;
    ASSERT_EQ(text.size(), 8u + 1 + 8 + 1 + std::strlen("footstep left")) << text;
    EXPECT_EQ(text[8], ' ');
    EXPECT_EQ(text[17], ' ');
    EXPECT_EQ(text.substr(18), "footstep left");
    unsigned actor = 0;
    unsigned animation = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%8x %8x", &actor, &animation), 2);
    // The clients match them by asking for the identities of their own objects.
    EXPECT_EQ(actor, AnimationEventIdentity(&actor_));
    EXPECT_EQ(animation, AnimationEventIdentity(&animation_));
    EXPECT_NE(actor, animation);
    EXPECT_NE(actor, 0u);
    EXPECT_EQ(PostedEvents()[1].parameter, text) << "the same objects keep their identities";
    delete post;
}

TEST(AnimationEventIdentities, AreStableDistinctAndZeroOnlyForNull)
{
    int objects[3] = {};
    const uint32_t first = AnimationEventIdentity(&objects[0]);
    const uint32_t second = AnimationEventIdentity(&objects[1]);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(AnimationEventIdentity(&objects[0]), first);
    EXPECT_NE(AnimationEventIdentity(&objects[2]), first);
    EXPECT_EQ(AnimationEventIdentity(nullptr), 0u);
}

TEST_F(EventPostTest, UnterminatedTextFieldsArePostedWithinTheirLength)
{
    auto* post = Make<faZendricEvent>();
    std::strcpy(post->params.name, kEventName);
    std::memset(post->params.parameter, 'x', sizeof post->params.parameter);
    RunAction(post);
    RunInAnimationEvent(post, 0);
    ASSERT_EQ(PostedEvents().size(), 2u);
    EXPECT_EQ(PostedEvents()[0].parameter, std::string(128, 'x'));
    EXPECT_EQ(PostedEvents()[1].parameter.size(), 18u + 128u) << "the whole text fits the 150-byte buffer";
    delete post;
}

TEST_F(EventPostTest, TheWindowIsGivenOnlyInsideAnAnimationEvent)
{
    auto* window = Make<faZendricEventWindow>();
    std::strcpy(window->params.name, kEventName);
    std::strcpy(window->params.parameter, "swing");
    window->params.windowId = 7;
    window->params.windowStart = 0.25f;
    window->params.windowEnd = 0.75f;
    RunAction(window);
    EXPECT_TRUE(PostedEvents().empty()) << "outside an animation event nothing is posted";

    RunInAnimationEvent(window, 3);
    ASSERT_EQ(PostedEvents().size(), 1u);
    const Posted& posted = PostedEvents()[0];
    EXPECT_EQ(posted.parameter, "swing") << "its own text, untagged";
    EXPECT_EQ(posted.flags & kAnimationEventFlagUsed, kAnimationEventFlagUsed);
    EXPECT_EQ(posted.window, 7u);
    EXPECT_EQ(posted.start, 0.25f);
    EXPECT_EQ(posted.end, 0.75f);
    delete window;
}

// ---- input channels ----

constexpr int32_t kCodeReturn = 116;  // the keyboard's Return key
constexpr uint8_t kScanReturn = 0x1C;

class InputFeatureTest : public EngineFeatureTest {
protected:
    InputFeatureTest()
    {
        CQWorldNode* node = Node(kController);
        behaviour_ = new CQBehaviourController(node);
        node->AddBehaviour(behaviour_);
        auto* controller = new CQController();
        const ControllerChannelDesc channels[] = {
            {"Fire", "", 0, 0, 0, 0, 1},
            {"Steer", "", 0, 0, 0, 0, 1},
        };
        const ControllerBinding bindings[] = {{0, uint32_t(kCodeReturn), 0, 0}, {-1, 0, 0, 0}};
        EXPECT_EQ(controller->Bind(0, 2, channels, bindings), 1);
        controller->Enable();
        behaviour_->controllers[0] = controller;
        Node(kBare);
    }
    // The controller gives its map back with its node: the nodes go before the maps.
    ~InputFeatureTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        nodes_.clear();
        biDestroyAllMaps();
    }
    void Frame()
    {
        clock_.AdvanceMs(20);
        biUpdate(0.02f);
    }
    InputChannel* Channel(int i) { return behaviour_->controllers[0]->Channel(i); }

    test_support::ScopedRefCountedClasses classes_;
    test_support::RecordingEngineServices services_;
    test_support::FakeClock clock_;
    test_support::FakeDevices devices_;
    CQBehaviourController* behaviour_ = nullptr;
};

TEST_F(InputFeatureTest, AnEdgeShowsInTheFrameTheKeyWentDown)
{
    ASSERT_EQ(behaviour_->controllers[0]->ChannelCount(), 2);
    auto* edge = Make<ffInputEdge>();
    edge->params.node = NodeRef(kController);
    Frame();
    EXPECT_EQ(RunTest(edge), 0);
    devices_.Press(kScanReturn, true);
    Frame();
    EXPECT_EQ(RunTest(edge), 1);
    EXPECT_EQ(edge->params.value, 1.0f) << "the value is kept in the block";
    Frame();
    EXPECT_EQ(RunTest(edge), 0) << "held, not pressed again";
    EXPECT_EQ(edge->params.value, 1.0f);
    devices_.Press(kScanReturn, false);
    delete edge;
}

TEST_F(InputFeatureTest, EveryEdgeCodeCountsAsTrue)
{
    auto* edge = Make<ffInputEdge>();
    edge->params.node = NodeRef(kController);
    const int32_t codes[] = {0, 1, 2, 5, 6};
    const int expected[] = {0, 1, 1, 1, 1};
    for (int i = 0; i < 5; ++i) {
        Channel(0)->edgeCode = codes[i];
        EXPECT_EQ(RunTest(edge), expected[i]) << codes[i];
    }
    delete edge;
}

struct ChannelCase {
    const char* name;
    uint32_t node;
    int32_t channel;
    int32_t value;  // raw, over the full scale
    int32_t comparison;
    float threshold;
    int expected;
    bool stored;  // whether the block's value was written
};
void PrintTo(const ChannelCase& c, std::ostream* os)
{
    *os << c.name;
}
class InputChannelTests : public InputFeatureTest, public testing::WithParamInterface<ChannelCase> {};

TEST_P(InputChannelTests, CompareTheChannelsValueWithTheThreshold)
{
    const ChannelCase& c = GetParam();
    Channel(1)->value = c.value;
    Channel(1)->edgeCode = 2;
    auto* test = Make<ffTestInputChannel>();
    test->params.node = NodeRef(c.node);
    test->params.channel = c.channel;
    test->params.comparison = c.comparison;
    test->params.threshold = c.threshold;
    test->params.value = -7.0f;
    EXPECT_EQ(RunTest(test), c.expected);
    const float share = float(c.value) / float(kInputFullScale);
    EXPECT_EQ(test->params.value, c.stored ? share : -7.0f);

    auto* edge = Make<ffInputEdge>();
    edge->params.node = NodeRef(c.node);
    edge->params.channel = c.channel;
    edge->params.value = -7.0f;
    EXPECT_EQ(RunTest(edge), c.stored ? 1 : 0);
    EXPECT_EQ(edge->params.value, c.stored ? share : -7.0f);
    delete test;
    delete edge;
}

constexpr int32_t kHalf = kInputFullScale / 2;

INSTANTIATE_TEST_SUITE_P(
    Cases, InputChannelTests,
    testing::Values(ChannelCase{"DefaultsAnswerWhileAboveZero", kController, 1, kHalf, 3, 0.0f, 1, true},
                    ChannelCase{"DefaultsNotAtZero", kController, 1, 0, 3, 0.0f, 0, true},
                    ChannelCase{"NegativeAtMostZero", kController, 1, -kHalf, 0, 0.0f, 1, true},
                    ChannelCase{"HalfAtLeastHalf", kController, 1, kHalf, 2, 0.5f, 1, true},
                    ChannelCase{"HalfNotBelowHalf", kController, 1, kHalf, 1, 0.5f, 0, true},
                    ChannelCase{"FullEqualsOne", kController, 1, kInputFullScale, 4, 1.0f, 1, true},
                    ChannelCase{"FullDiffersFromHalf", kController, 1, kInputFullScale, 5, 0.5f, 1, true},
                    ChannelCase{"CodeSixAnswersZero", kController, 1, kHalf, 6, 0.0f, 0, true},
                    ChannelCase{"IndexEqualToTheCountAnswersZero", kController, 2, kHalf, 3, 0.0f, 0, false},
                    ChannelCase{"NegativeIndexAnswersZero", kController, -1, kHalf, 3, 0.0f, 0, false},
                    ChannelCase{"NodeWithoutControllerAnswersZero", kBare, 1, kHalf, 3, 0.0f, 0, false},
                    ChannelCase{"MissingNodeAnswersZero", kMissing, 1, kHalf, 3, 0.0f, 0, false}),
    test_support::CaseNameFrom(&ChannelCase::name));

// ---- controller power ----

constexpr uint32_t kVehicle = 0x7C010;
constexpr uint32_t kGearbox = 0xC0FFEE01;

TEST_F(InputFeatureTest, APartIsGivenTheConstantPower)
{
    test_support::RecordingSimulationControl simulation;
    test_support::RecordedPart& part = simulation.AddPart(Node(kVehicle), kGearbox, kGearboxPartKind);
    auto* power = Make<faSetSystemControllerPower>();
    power->params.node = NodeRef(kVehicle);
    power->params.partKey = kGearbox;
    power->params.power = -0.75f;
    RunAction(power);
    EXPECT_EQ(part.powerCalls, 1);
    EXPECT_EQ(part.power, -0.75f) << "given as it is, whatever the kind";
    EXPECT_EQ(part.reverse, -1);
    power->params.partKey = kGearbox + 1;
    RunAction(power);
    power->params.partKey = kGearbox;
    power->params.node = NodeRef(kMissing);
    RunAction(power);
    EXPECT_EQ(part.powerCalls, 1) << "an unknown part or node is left alone";
    delete power;
}

struct PowerCase {
    const char* name;
    int32_t kind;
    int32_t channel;
    uint32_t controllerNode;
    int32_t value;  // raw, over the full scale
    int calls;
    float power;
    int reverse;
};
void PrintTo(const PowerCase& c, std::ostream* os)
{
    *os << c.name;
}
class PowerFromInput : public InputFeatureTest, public testing::WithParamInterface<PowerCase> {};

TEST_P(PowerFromInput, TakesTheChannelsShareAsMagnitudeAndDirection)
{
    const PowerCase& c = GetParam();
    test_support::RecordingSimulationControl simulation;
    test_support::RecordedPart& part = simulation.AddPart(Node(kVehicle), kGearbox, c.kind);
    Channel(1)->value = c.value;
    auto* power = Make<faSetSystemControllerPowerFromInput>();
    power->params.node = NodeRef(kVehicle);
    power->params.partKey = kGearbox;
    power->params.controllerNode = NodeRef(c.controllerNode);
    power->params.channel = c.channel;
    RunAction(power);
    EXPECT_EQ(part.powerCalls, c.calls);
    EXPECT_EQ(part.power, c.power);
    EXPECT_EQ(part.reverse, c.reverse);
    delete power;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PowerFromInput,
    testing::Values(PowerCase{"GearboxBackwardsHalfSetsReverseAndHalf", kGearboxPartKind, 1, kController, -kHalf, 1,
                              0.5f, 1},
                    PowerCase{"GearboxForwardsHalfClearsReverse", kGearboxPartKind, 1, kController, kHalf, 1, 0.5f, 0},
                    PowerCase{"GearboxAtRestCountsAsReverse", kGearboxPartKind, 1, kController, 0, 1, 0.0f, 1},
                    PowerCase{"OtherKindsTakeTheSignedShare", 2, 1, kController, -kHalf, 1, -0.5f, -1},
                    PowerCase{"IndexEqualToTheCountDoesNothing", kGearboxPartKind, 2, kController, kHalf, 0, 0.0f, -1},
                    PowerCase{"NodeWithoutControllerDoesNothing", kGearboxPartKind, 1, kBare, kHalf, 0, 0.0f, -1},
                    PowerCase{"MissingControllerNodeDoesNothing", kGearboxPartKind, 1, kMissing, kHalf, 0, 0.0f, -1}),
    test_support::CaseNameFrom(&PowerCase::name));

} // namespace
