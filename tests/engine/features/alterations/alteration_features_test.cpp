// Timed alterations: their table records, layouts and defaults; overlay channels animated frame
// by frame along the four curves in the three repeat modes, checked against the curves' own
// formulas; the From and To variants, run-at-once steps, 7-bit colour channels, relative
// values, overlay sets, lights, an exhausted interpolator pool, and paths along a spline.

#include "engine/features/alterations/alteration_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../engine_feature_fixture.h"
#include "engine/behaviours/spline_behaviour.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/action_context.h"
#include "engine/designer/action_list.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/property_types.h"
#include "engine/overlays/overlay_set.h"
#include "engine/world/world_mode.h"
#include "maths/animated_float.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/alteration_target_recorder.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"

namespace {

using feature_test::BlockFromEngineRecord;
using feature_test::FeatureWorld;
using feature_test::MakeEngineAction;
using feature_test::NodeRef;
using feature_test::ParameterTypes;
using test_support::RecordingAlterationTargets;
using test_support::ScopedInterpolatorPool;
using test_support::ScopedTimeDelta;

constexpr uint32_t kTarget = 0x39A00001;
constexpr uint32_t kOther = 0x39A00002;
constexpr uint32_t kMover = 0x39A00003;
constexpr uint32_t kSplineNode = 0x39A00004;
constexpr uint8_t kKindLight = 17;
constexpr double kPi = 3.14159265358979323846;

// The easing weight of each designer curve, straight from its formula.
// A real overlay on the node; the node's release deletes it.
korvex::overlay::BehaviourOverlay* AddOverlay(CQWorldNode* node)
{
    auto* overlay = new korvex::overlay::BehaviourOverlay(node);
    node->AddBehaviour(overlay);
    return overlay;
}

double Weight(int curve, double t)
{
    switch (curve) {
    case 1:
        return 1.0 - std::cos(t * kPi / 2.0);
    case 2:
        return std::sin(t * kPi / 2.0);
    case 3:
        return (1.0 - std::cos(t * kPi)) / 2.0;
    default:
        return t;
    }
}

// --- records, layouts, defaults ---------------------------------------------------------------

enum class Layout {
    Single, SingleOneWay, Alpha, AlphaOneWay, Colour, ColourOneWay, Pair, PairOneWay, Triple, TripleOneWay,
    LightIntensity, AlongSpline,
};

std::vector<uint32_t> TypesOf(Layout layout)
{
    const uint32_t N = kTypeNode, F = kTypeFloat, E = kTypeEnum, B = kTypeByteBool, U = kTypeUInt8, C = kTypeColour;
    switch (layout) {
    case Layout::Single:
        return {N, F, F, F, F, E, E, B};
    case Layout::SingleOneWay:
        return {N, F, F, E, B};
    case Layout::Alpha:
        return {N, U, U, F, F, E, E, B};
    case Layout::AlphaOneWay:
        return {N, U, F, E, B};
    case Layout::Colour:
        return {N, C, C, F, F, E, E};
    case Layout::ColourOneWay:
        return {N, C, F, E};
    case Layout::Pair:
        return {N, F, F, F, F, F, F, E, E, B};
    case Layout::PairOneWay:
        return {N, F, F, F, E, B};
    case Layout::Triple:
        return {N, F, F, F, F, F, F, F, F, E, E, B};
    case Layout::TripleOneWay:
        return {N, F, F, F, F, E, B};
    case Layout::LightIntensity:
        return {N, F, F, F, F, E, E};
    case Layout::AlongSpline:
        return {N, N, E, E, E, F, F, kTypeBitfield, kTypeBitfieldEntry, kTypeBitfieldEntry, kTypeBitfieldEntry, F};
    }
    return {};
}

struct RecordCase {
    const char* name;
    uint32_t hash;
    uint32_t layoutId;
    Layout layout;
};
void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

const RecordCase kRecords[] = {
    {"faAlterColour", 0xa16e3a34, 0x17294F21, Layout::Colour},
    {"faAlterFromColour", 0xe2b7b9d3, 0xCCDA4B1F, Layout::ColourOneWay},
    {"faAlterToColour", 0xa1143615, 0xCCDA4B1F, Layout::ColourOneWay},
    {"faAlterRGB", 0x3d0423c3, 0x17294F21, Layout::Colour},
    {"faAlterFromRGB", 0xb5db7270, 0xCCDA4B1F, Layout::ColourOneWay},
    {"faAlterToRGB", 0xb8c3bdc4, 0xCCDA4B1F, Layout::ColourOneWay},
    {"faAlterAlpha", 0x81eaa757, 0x32368A95, Layout::Alpha},
    {"faAlterFromAlpha", 0xf149cac9, 0x45EFE4BE, Layout::AlphaOneWay},
    {"faAlterToAlpha", 0x49915f26, 0x45EFE4BE, Layout::AlphaOneWay},
    {"faAlterPositionXYZ", 0x23d019e0, 0x7A93E9BB, Layout::Triple},
    {"faAlterFromPositionXYZ", 0x61f27afe, 0xF9C91E6E, Layout::TripleOneWay},
    {"faAlterToPositionXYZ", 0x51d373ea, 0xF9C91E6E, Layout::TripleOneWay},
    {"faAlterPositionXY", 0x5abbf3af, 0x286FFF5D, Layout::Pair},
    {"faAlterFromPositionXY", 0x48bc422c, 0x1477DB00, Layout::PairOneWay},
    {"faAlterToPositionXY", 0x54f57e65, 0x1477DB00, Layout::PairOneWay},
    {"faAlterPositionX", 0x93b09803, 0x3E52FE6F, Layout::Single},
    {"faAlterFromPositionX", 0xef772734, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterToPositionX", 0xdcb21f43, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterPositionY", 0x977185b4, 0x3E52FE6F, Layout::Single},
    {"faAlterFromPositionY", 0xebb63a83, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterToPositionY", 0xd87302f4, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterPositionZ", 0x9a32a36d, 0x3E52FE6F, Layout::Single},
    {"faAlterFromPositionZ", 0xe6f51c5a, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterToPositionZ", 0xd530242d, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterScale", 0x3f3833a2, 0x286FFF5D, Layout::Pair},
    {"faAlterFromScale", 0x4f9b5e3c, 0x1477DB00, Layout::PairOneWay},
    {"faAlterToScale", 0xf743cbd3, 0x1477DB00, Layout::PairOneWay},
    {"faAlterOrientationX", 0x58166a07, 0x3E52FE6F, Layout::Single},
    {"faAlterFromOrientationX", 0x47713f1e, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterToOrientationX", 0xb24a468e, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterOrientationY", 0x5cd777b0, 0x3E52FE6F, Layout::Single},
    {"faAlterFromOrientationY", 0x43b022a9, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterToOrientationY", 0xb68b5b39, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterOrientationZ", 0x51945169, 0x3E52FE6F, Layout::Single},
    {"faAlterFromOrientationZ", 0x4ef30470, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterToOrientationZ", 0xbbc87de0, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterOrientationYXZ", 0xd2d5c752, 0x7A93E9BB, Layout::Triple},
    {"faAlterFromOrientationYXZ", 0x98f8f7fb, 0xF9C91E6E, Layout::TripleOneWay},
    {"faAlterToOrientationYXZ", 0x7a14a89e, 0xF9C91E6E, Layout::TripleOneWay},
    {"faAlterTime", 0x2dc25361, 0x3E52FE6F, Layout::Single},
    {"faAlterFromTime", 0xbd97ed37, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterToTime", 0x9495dfe4, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterAnimationSpeed", 0xecd8ff6b, 0x3E52FE6F, Layout::Single},
    {"faAlterFromAnimationSpeed", 0xa6f5cfc2, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterToAnimationSpeed", 0x441990a7, 0xD486A76C, Layout::SingleOneWay},
    {"faAlterLightColourOverTime", 0x6971c702, 0x17294F21, Layout::Colour},
    {"faAlterLightIntensityOverTime", 0xdde7d26e, 0x45D336B7, Layout::LightIntensity},
    {"faAlterAlongSpline", 0x8ce32549, 0xD705AC02, Layout::AlongSpline},
};

class AlterationRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(AlterationRecord, IsFoundByItsNameAndReadsItsLayoutInBlockOrder)
{
    const RecordCase& c = GetParam();
    EXPECT_EQ(c.hash, HashName(c.name));
    const std::unique_ptr<CQFunctionActionParms> block = BlockFromEngineRecord(c.name, false);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->layoutId, c.layoutId);
    EXPECT_EQ(ParameterTypes(block.get()), TypesOf(c.layout));
    EXPECT_EQ(block->NeedsActivate(), 1) << "every alteration names its target";
    EXPECT_EQ(block->NeedsBind(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engine, AlterationRecord, testing::ValuesIn(kRecords),
                         test_support::CaseNameFrom(&RecordCase::name));

TEST(AlterationDefaults, ResetGivesEachGroupItsNeutralValuesAndTimes)
{
    auto colour = MakeEngineAction<faAlterColour>(kAlterColourHash);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(colour->params.from[i], 127);
        EXPECT_EQ(colour->params.to[i], 127);
    }
    EXPECT_EQ(colour->params.time, 1.0f);
    auto rgb = MakeEngineAction<faAlterRGB>(kAlterRGBHash);
    EXPECT_EQ(rgb->params.from[0], 255);
    EXPECT_EQ(rgb->params.to[3], 255);
    EXPECT_EQ(rgb->params.time, 0.0f) << "RGB alone defaults to no time";
    EXPECT_EQ(rgb->params.startOffset, 0.0f);
    auto toRgb = MakeEngineAction<faAlterToRGB>(kAlterToRGBHash);
    EXPECT_EQ(toRgb->params.value[0], 127);
    EXPECT_EQ(toRgb->params.value[2], 127);
    EXPECT_EQ(toRgb->params.value[3], 0);
    auto fromRgb = MakeEngineAction<faAlterFromRGB>(kAlterFromRGBHash);
    EXPECT_EQ(fromRgb->params.value[1], 255);
    auto scale = MakeEngineAction<faAlterScale>(kAlterScaleHash);
    EXPECT_EQ(scale->params.from[0], 1.0f);
    EXPECT_EQ(scale->params.to[1], 1.0f);
    EXPECT_EQ(scale->params.time, 1.0f);
    EXPECT_EQ(scale->params.repeat, 0);
    auto alpha = MakeEngineAction<faAlterToAlpha>(kAlterToAlphaHash);
    EXPECT_EQ(alpha->params.value, 0);
    EXPECT_EQ(alpha->params.relative, 0);
    auto light = MakeEngineAction<faAlterLightColourOverTime>(kAlterLightColourOverTimeHash);
    EXPECT_EQ(light->params.from[0], 127);
    EXPECT_EQ(light->params.startOffset, 1.0f) << "lights start at their end by default";
    auto intensity = MakeEngineAction<faAlterLightIntensityOverTime>(kAlterLightIntensityOverTimeHash);
    EXPECT_EQ(intensity->params.from, 1.0f);
    EXPECT_EQ(intensity->params.to, 1.0f);
    EXPECT_EQ(intensity->params.startOffset, 1.0f);
    auto spline = MakeEngineAction<faAlterAlongSpline>(kAlterAlongSplineHash);
    EXPECT_EQ(spline->params.wrap, 1);
    EXPECT_EQ(spline->params.evaluation, 2);
    EXPECT_EQ(spline->params.start, 0.0f);
    EXPECT_EQ(spline->params.end, 1000.0f);
    EXPECT_EQ(spline->params.options, 0u);
    EXPECT_EQ(spline->params.maxSpeed, 0.0f);
}

// --- overlays -------------------------------------------------------------------------------

// A node carrying an overlay with channels; alterations are fired for it through the runner.
class OverlayAlterationTest : public testing::Test {
protected:
    OverlayAlterationTest()
    {
        node_ = w_.Node(kTarget, {0, 0, 0, 1});
        overlay_ = AddOverlay(node_);
        channels_ = &overlay_->channels;
    }

    // Fires the step once, in run-at-once mode when asked.
    void Fire(CQActionListEntry* action, bool atOnce = false)
    {
        CQActionContext context(node_, nullptr, &w_.world);
        ExecuteActionList(action, &context, atOnce ? kExecuteMarkOnePass : 0);
    }
    float Value(int channel) const { return channels_->channel[channel].value; }
    bool Running(int channel) const { return channels_->channel[channel].interpolator != kNoInterpolator; }
    void Advance(float dt) { AdvanceOverlayChannels(channels_, dt); }

    ScopedInterpolatorPool pool_{64};
    FeatureWorld w_;
    RecordingAlterationTargets targets_;
    CQWorldNode* node_;
    korvex::overlay::BehaviourOverlay* overlay_;
    OverlayChannels* channels_;
};

struct CurveCase {
    const char* name;
    int32_t curve;       // as stored
    int easing;          // the curve it must follow
    int32_t repeat;
};
void PrintTo(const CurveCase& c, std::ostream* os)
{
    *os << c.name;
}

const CurveCase kCurves[] = {
    {"LinearOnce", 0, 0, 0},        {"EaseInOnce", 1, 1, 0},        {"EaseOutOnce", 2, 2, 0},
    {"EaseInOutOnce", 3, 3, 0},     {"LinearLoop", 0, 0, 1},        {"EaseInLoop", 1, 1, 1},
    {"EaseOutLoop", 2, 2, 1},       {"EaseInOutLoop", 3, 3, 1},     {"LinearPingPong", 0, 0, 2},
    {"EaseInPingPong", 1, 1, 2},    {"EaseOutPingPong", 2, 2, 2},   {"EaseInOutPingPong", 3, 3, 2},
    {"CurveFourActsLinear", 4, 0, 0}, {"CurveNineActsLinear", 9, 0, 1}, {"NegativeCurveActsLinear", -1, 0, 2},
    {"RepeatSevenRunsOnce", 2, 2, 7},
};

class OverlayCurve : public OverlayAlterationTest, public testing::WithParamInterface<CurveCase> {};

// From 10 to 30 over 1 second (ping-pong: 2 seconds there and back) in steps of 1/8 second.
// Each refresh shows the value at the time elapsed before its step: frame k shows (k - 1)/8
// seconds, the first frame past the end starts the next round (or, once, ends on 30).
TEST_P(OverlayCurve, FollowsTheCurveFrameByFrame)
{
    const CurveCase& c = GetParam();
    const bool pingPong = c.repeat == 2;
    auto action = MakeEngineAction<faAlterPositionX>(kAlterPositionXHash);
    action->params.target = NodeRef(kTarget);
    action->params.from[0] = 10.0f;
    action->params.to[0] = 30.0f;
    action->params.time = pingPong ? 2.0f : 1.0f;
    action->params.curve = c.curve;
    action->params.repeat = c.repeat;
    Fire(action.get());
    EXPECT_EQ(Value(kOverlayPositionX), 10.0f) << "the channel starts on the from value";

    constexpr int kStepsPerRound = 8;
    constexpr float kStep = 1.0f / kStepsPerRound;
    for (int k = 1; k <= 40; ++k) {
        SCOPED_TRACE(k);
        Advance(kStep);
        // Frame k shows step s of round r: round 0 holds frames 1..9 (steps 0..8), each later
        // round 8 frames (steps 1..8).
        const int round = k <= kStepsPerRound + 1 ? 0 : (k - 2) / kStepsPerRound;
        const int step = round == 0 ? k - 1 : (k - 2) % kStepsPerRound + 1;
        double expected = 0.0;
        if (c.repeat != 1 && c.repeat != 2 && round > 0) {
            expected = 30.0;
            EXPECT_FALSE(Running(kOverlayPositionX)) << "once ends on the end value";
            EXPECT_EQ(channels_->tweenMask & (1u << kOverlayPositionX), 0u);
        } else {
            const double w = Weight(c.easing, double(step) / kStepsPerRound);
            const bool backwards = pingPong && round % 2 == 1;
            expected = backwards ? 30.0 + (10.0 - 30.0) * w : 10.0 + (30.0 - 10.0) * w;
            EXPECT_TRUE(Running(kOverlayPositionX));
        }
        EXPECT_NEAR(Value(kOverlayPositionX), expected, 1e-4);
    }
    EXPECT_EQ(Value(kOverlayPositionY), 0.0f) << "other channels stay";
}

INSTANTIATE_TEST_SUITE_P(Engine, OverlayCurve, testing::ValuesIn(kCurves), test_support::CaseNameFrom(&CurveCase::name));

TEST_F(OverlayAlterationTest, AlphaFromNothingToFullTakesOneSecondAndStaysFull)
{
    auto action = MakeEngineAction<faAlterAlpha>(kAlterAlphaHash);
    action->params.target = NodeRef(kTarget);
    action->params.from = 0;
    action->params.to = 127;
    Fire(action.get());
    for (int k = 1; k <= 12; ++k) {
        Advance(0.1f);
        const double expected = std::min(1.0, double(k - 1) * 0.1);
        EXPECT_NEAR(Value(kOverlayAlpha), expected, 1e-5) << k;
    }
    EXPECT_FALSE(Running(kOverlayAlpha));
    EXPECT_EQ(Value(kOverlayAlpha), 1.0f);
}

struct AtOnceCase {
    const char* name;
    bool atOnce;
    float alphaAfterFire;  // the alpha channel starts at 0.5
    bool running;
};
void PrintTo(const AtOnceCase& c, std::ostream* os)
{
    *os << c.name;
}

// Alpha channels, starting at 0.5, altered towards 127 (1.0) over a second.
class OverlayAtOnce : public OverlayAlterationTest, public testing::WithParamInterface<AtOnceCase> {
protected:
    void SetUp() override { SetAnimatedFloat(&channels_->channel[kOverlayAlpha], 0.5f, 0); }
};

TEST_P(OverlayAtOnce, FromToSetsTheEndAtOnce)
{
    const AtOnceCase& c = GetParam();
    auto action = MakeEngineAction<faAlterAlpha>(kAlterAlphaHash);
    action->params.target = NodeRef(kTarget);
    action->params.from = 0;
    action->params.to = 127;
    Fire(action.get(), c.atOnce);
    EXPECT_EQ(Value(kOverlayAlpha), c.atOnce ? 1.0f : 0.0f);
    EXPECT_EQ(Running(kOverlayAlpha), !c.atOnce);
}

TEST_P(OverlayAtOnce, FromChangesNothingAtOnce)
{
    const AtOnceCase& c = GetParam();
    auto action = MakeEngineAction<faAlterFromAlpha>(kAlterFromAlphaHash);
    action->params.target = NodeRef(kTarget);
    action->params.value = 127;
    Fire(action.get(), c.atOnce);
    EXPECT_EQ(Value(kOverlayAlpha), c.atOnce ? 0.5f : 1.0f) << "a From jumps to its value, then returns";
    EXPECT_EQ(Running(kOverlayAlpha), !c.atOnce);
    if (!c.atOnce) {
        Advance(0.5f);
        Advance(0.5f);
        EXPECT_NEAR(Value(kOverlayAlpha), 0.75, 1e-6) << "halfway back to 0.5";
    }
}

TEST_P(OverlayAtOnce, ToSetsTheValueAtOnce)
{
    const AtOnceCase& c = GetParam();
    auto action = MakeEngineAction<faAlterToAlpha>(kAlterToAlphaHash);
    action->params.target = NodeRef(kTarget);
    action->params.value = 0;
    Fire(action.get(), c.atOnce);
    EXPECT_EQ(Value(kOverlayAlpha), c.atOnce ? 0.0f : 0.5f);
    EXPECT_EQ(Running(kOverlayAlpha), !c.atOnce);
}

TEST_P(OverlayAtOnce, RGBAnimatesOverItsTimeEvenAtOnce)
{
    const AtOnceCase& c = GetParam();
    auto action = MakeEngineAction<faAlterRGB>(kAlterRGBHash);
    action->params.target = NodeRef(kTarget);
    const uint8_t from[4] = {0, 0, 0, 9};
    const uint8_t to[4] = {127, 254, 0, 9};
    std::copy(from, from + 4, action->params.from);
    std::copy(to, to + 4, action->params.to);
    action->params.time = 2.0f;
    Fire(action.get(), c.atOnce);
    EXPECT_TRUE(Running(kOverlayRed));
    Advance(1.0f);
    Advance(1.0f);
    EXPECT_NEAR(Value(kOverlayRed), 0.5, 1e-6) << "halfway through 2 seconds";
    EXPECT_NEAR(Value(kOverlayGreen), 1.0, 1e-6);
    EXPECT_EQ(Value(kOverlayAlpha), 0.5f) << "RGB leaves alpha alone";
}

const AtOnceCase kAtOnce[] = {{"Stepped", false, 0, true}, {"AtOnce", true, 0, false}};
INSTANTIATE_TEST_SUITE_P(Engine, OverlayAtOnce, testing::ValuesIn(kAtOnce), test_support::CaseNameFrom(&AtOnceCase::name));

TEST_F(OverlayAlterationTest, ColourBytesAreSevenBitChannelsSo255ReadsAboutTwo)
{
    auto action = MakeEngineAction<faAlterRGB>(kAlterRGBHash);  // time 0 by default: set at once
    action->params.target = NodeRef(kTarget);
    const uint8_t to[4] = {255, 127, 0, 0};
    std::copy(to, to + 4, action->params.to);
    Fire(action.get());
    EXPECT_FLOAT_EQ(Value(kOverlayRed), 255.0f / 127.0f);
    EXPECT_FLOAT_EQ(Value(kOverlayGreen), 1.0f);
    EXPECT_FLOAT_EQ(Value(kOverlayBlue), 0.0f);
    EXPECT_FLOAT_EQ(Value(kOverlayAlpha), 1.0f) << "RGB leaves alpha alone";
}

TEST_F(OverlayAlterationTest, AStartOffsetEqualToTheTimeShowsTheEndAndEndsOnTheNextStep)
{
    auto action = MakeEngineAction<faAlterScale>(kAlterScaleHash);
    action->params.target = NodeRef(kTarget);
    action->params.from[0] = 2.0f;
    action->params.to[0] = 4.0f;
    action->params.from[1] = 1.0f;
    action->params.to[1] = 3.0f;
    action->params.time = 0.5f;
    action->params.startOffset = 0.5f;
    Fire(action.get());
    Advance(0.1f);
    EXPECT_EQ(Value(kOverlayScaleX), 4.0f);
    EXPECT_EQ(Value(kOverlayScaleY), 3.0f);
    EXPECT_TRUE(Running(kOverlayScaleX));
    Advance(0.1f);
    EXPECT_FALSE(Running(kOverlayScaleX));
    EXPECT_FALSE(Running(kOverlayScaleY));
}

TEST_F(OverlayAlterationTest, RelativeValuesAreOffsetsFromTheChannelsCurrentTarget)
{
    SetAnimatedFloat(&channels_->channel[kOverlayOrientationZ], 90.0f, 0);
    auto action = MakeEngineAction<faAlterOrientationZ>(kAlterOrientationZHash);
    action->params.target = NodeRef(kTarget);
    action->params.from[0] = 0.0f;
    action->params.to[0] = 180.0f;
    action->params.relative = 1;
    Fire(action.get());
    Advance(0.5f);
    Advance(0.5f);
    EXPECT_NEAR(Value(kOverlayOrientationZ), 180.0, 1e-4) << "halfway from 90 to 270";
    // A relative To while that runs counts from its end value, 270.
    auto to = MakeEngineAction<faAlterToOrientationZ>(kAlterToOrientationZHash);
    to->params.target = NodeRef(kTarget);
    to->params.value[0] = 10.0f;
    to->params.relative = 1;
    to->params.time = 0.0f;
    Fire(to.get());
    EXPECT_EQ(Value(kOverlayOrientationZ), 280.0f);
    EXPECT_FALSE(Running(kOverlayOrientationZ));
}

TEST_F(OverlayAlterationTest, AlphaFromAndToIgnoreTheRelativeFlagTheyCarry)
{
    SetAnimatedFloat(&channels_->channel[kOverlayAlpha], 0.5f, 0);
    auto to = MakeEngineAction<faAlterToAlpha>(kAlterToAlphaHash);
    to->params.target = NodeRef(kTarget);
    to->params.value = 127;
    to->params.relative = 1;
    to->params.time = 0.0f;
    Fire(to.get());
    EXPECT_EQ(Value(kOverlayAlpha), 1.0f) << "not 1.5";
    // The from-to alpha does honour it.
    auto fromTo = MakeEngineAction<faAlterAlpha>(kAlterAlphaHash);
    fromTo->params.target = NodeRef(kTarget);
    fromTo->params.from = 0;
    fromTo->params.to = 127;
    fromTo->params.relative = 1;
    fromTo->params.time = 0.0f;
    Fire(fromTo.get());
    EXPECT_EQ(Value(kOverlayAlpha), 2.0f);
}

// Every overlay alteration reaches exactly its group's channels. Values 1, 2, 3 go to the
// group's channels in order (colour groups: the bytes of kColourBytes, alpha alone 127).
struct GroupCase {
    const char* name;
    uint32_t hash;
    std::vector<int> channels;
};
void PrintTo(const GroupCase& c, std::ostream* os)
{
    *os << c.name;
}

template <int N>
void Fill(AlterFloatsParams<N>& p)
{
    for (int i = 0; i < N; ++i)
        p.to[i] = p.from[i] = float(i + 1);
}
template <int N>
void Fill(AlterFloatsOneWayParams<N>& p)
{
    for (int i = 0; i < N; ++i)
        p.value[i] = float(i + 1);
}
void Fill(AlterAlphaParams& p)
{
    p.from = p.to = 127;
}
void Fill(AlterAlphaOneWayParams& p)
{
    p.value = 127;
}
// Colour bytes for the four channels; the channels read them over 127.
constexpr uint8_t kColourBytes[4] = {127, 254, 64, 32};
void Fill(AlterColourParams& p)
{
    for (int i = 0; i < 4; ++i)
        p.from[i] = p.to[i] = kColourBytes[i];
}
void Fill(AlterColourOneWayParams& p)
{
    for (int i = 0; i < 4; ++i)
        p.value[i] = kColourBytes[i];
}

// Fires the named class with its values filled in and a time of 0 (a From: 1 second) and
// answers the channels whose value moved off its starting value.
template <class F>
std::unique_ptr<CQActionListEntry> Filled(uint32_t hash)
{
    auto action = MakeEngineAction<F>(hash);
    action->params.target = NodeRef(kTarget);
    Fill(action->params);
    action->params.time = F::kVariant == AlterVariant::From ? 1.0f : 0.0f;
    return action;
}

std::unique_ptr<CQActionListEntry> FilledByHash(uint32_t hash)
{
    switch (hash) {
#define FILLED(Name) \
    case k##Name##Hash: \
        return Filled<fa##Name>(hash);
        FILLED(AlterColour) FILLED(AlterFromColour) FILLED(AlterToColour)
        FILLED(AlterRGB) FILLED(AlterFromRGB) FILLED(AlterToRGB)
        FILLED(AlterAlpha) FILLED(AlterFromAlpha) FILLED(AlterToAlpha)
        FILLED(AlterPositionXYZ) FILLED(AlterFromPositionXYZ) FILLED(AlterToPositionXYZ)
        FILLED(AlterPositionXY) FILLED(AlterFromPositionXY) FILLED(AlterToPositionXY)
        FILLED(AlterPositionX) FILLED(AlterFromPositionX) FILLED(AlterToPositionX)
        FILLED(AlterPositionY) FILLED(AlterFromPositionY) FILLED(AlterToPositionY)
        FILLED(AlterPositionZ) FILLED(AlterFromPositionZ) FILLED(AlterToPositionZ)
        FILLED(AlterScale) FILLED(AlterFromScale) FILLED(AlterToScale)
        FILLED(AlterOrientationX) FILLED(AlterFromOrientationX) FILLED(AlterToOrientationX)
        FILLED(AlterOrientationY) FILLED(AlterFromOrientationY) FILLED(AlterToOrientationY)
        FILLED(AlterOrientationZ) FILLED(AlterFromOrientationZ) FILLED(AlterToOrientationZ)
        FILLED(AlterOrientationYXZ) FILLED(AlterFromOrientationYXZ) FILLED(AlterToOrientationYXZ)
        FILLED(AlterTime) FILLED(AlterFromTime) FILLED(AlterToTime)
        FILLED(AlterAnimationSpeed) FILLED(AlterFromAnimationSpeed) FILLED(AlterToAnimationSpeed)
#undef FILLED
    default:
        return nullptr;
    }
}

class OverlayGroup : public OverlayAlterationTest, public testing::WithParamInterface<GroupCase> {};

TEST_P(OverlayGroup, ReachesExactlyItsChannelsInOrder)
{
    const GroupCase& c = GetParam();
    // Start every channel somewhere no alteration here sends it.
    for (int i = 0; i < kOverlayChannelCount; ++i)
        SetAnimatedFloat(&channels_->channel[i], -50.0f, 0);
    std::unique_ptr<CQActionListEntry> action = FilledByHash(c.hash);
    ASSERT_NE(action, nullptr);
    Fire(action.get());
    for (int i = 0; i < kOverlayChannelCount; ++i) {
        SCOPED_TRACE(i);
        float expected = -50.0f;
        const bool colourBytes = c.channels.size() > 1 && c.channels[0] == kOverlayRed;
        for (size_t n = 0; n < c.channels.size(); ++n) {
            if (c.channels[n] == i)
                expected = colourBytes ? float(kColourBytes[n]) / 127.0f : float(n + 1);
        }
        EXPECT_FLOAT_EQ(Value(i), expected);
    }
}

std::vector<GroupCase> GroupCases()
{
    struct Group {
        const char* name;
        uint32_t hashes[3];
        std::vector<int> channels;
    };
    const Group groups[] = {
        {"Colour", {kAlterColourHash, kAlterFromColourHash, kAlterToColourHash},
         {kOverlayRed, kOverlayGreen, kOverlayBlue, kOverlayAlpha}},
        {"RGB", {kAlterRGBHash, kAlterFromRGBHash, kAlterToRGBHash}, {kOverlayRed, kOverlayGreen, kOverlayBlue}},
        {"Alpha", {kAlterAlphaHash, kAlterFromAlphaHash, kAlterToAlphaHash}, {kOverlayAlpha}},
        {"PositionXYZ", {kAlterPositionXYZHash, kAlterFromPositionXYZHash, kAlterToPositionXYZHash},
         {kOverlayPositionX, kOverlayPositionY, kOverlayPositionZ}},
        {"PositionXY", {kAlterPositionXYHash, kAlterFromPositionXYHash, kAlterToPositionXYHash},
         {kOverlayPositionX, kOverlayPositionY}},
        {"PositionX", {kAlterPositionXHash, kAlterFromPositionXHash, kAlterToPositionXHash}, {kOverlayPositionX}},
        {"PositionY", {kAlterPositionYHash, kAlterFromPositionYHash, kAlterToPositionYHash}, {kOverlayPositionY}},
        {"PositionZ", {kAlterPositionZHash, kAlterFromPositionZHash, kAlterToPositionZHash}, {kOverlayPositionZ}},
        {"Scale", {kAlterScaleHash, kAlterFromScaleHash, kAlterToScaleHash}, {kOverlayScaleX, kOverlayScaleY}},
        {"OrientationX", {kAlterOrientationXHash, kAlterFromOrientationXHash, kAlterToOrientationXHash},
         {kOverlayOrientationX}},
        {"OrientationY", {kAlterOrientationYHash, kAlterFromOrientationYHash, kAlterToOrientationYHash},
         {kOverlayOrientationY}},
        {"OrientationZ", {kAlterOrientationZHash, kAlterFromOrientationZHash, kAlterToOrientationZHash},
         {kOverlayOrientationZ}},
        {"OrientationYXZ", {kAlterOrientationYXZHash, kAlterFromOrientationYXZHash, kAlterToOrientationYXZHash},
         {kOverlayOrientationX, kOverlayOrientationY, kOverlayOrientationZ}},
        {"Time", {kAlterTimeHash, kAlterFromTimeHash, kAlterToTimeHash}, {kOverlayTime}},
        {"AnimationSpeed", {kAlterAnimationSpeedHash, kAlterFromAnimationSpeedHash, kAlterToAnimationSpeedHash},
         {kOverlayAnimationSpeed}},
    };
    static std::vector<std::string> names;
    std::vector<GroupCase> cases;
    const char* variants[3] = {"FromTo", "From", "To"};
    names.reserve(std::size(groups) * 3);
    for (const Group& g : groups) {
        for (int v = 0; v < 3; ++v) {
            names.push_back(std::string(g.name) + variants[v]);
            cases.push_back(GroupCase{names.back().c_str(), g.hashes[v], g.channels});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Engine, OverlayGroup, testing::ValuesIn(GroupCases()),
                         test_support::CaseNameFrom(&GroupCase::name));

TEST_F(OverlayAlterationTest, ANodeWithoutAnOverlayUsesTheOverlayItsSetCarries)
{
    CQWorldNode* setNode = w_.Node(kOther, {0, 0, 0, 1});
    auto* set = new korvex::overlay::BehaviourOverlaySet(setNode);
    setNode->AddBehaviour(set);
    ASSERT_NE(set->rootOverlay, nullptr);
    OverlayChannels* setChannels = &set->rootOverlay->channels;
    auto action = MakeEngineAction<faAlterToPositionY>(kAlterToPositionYHash);
    action->params.target = NodeRef(kOther);
    action->params.value[0] = 40.0f;
    action->params.time = 0.0f;
    Fire(action.get());
    EXPECT_EQ(setChannels->channel[kOverlayPositionY].value, 40.0f);
    EXPECT_EQ(Value(kOverlayPositionY), 0.0f) << "the acting node's own overlay is not the target";
}

TEST_F(OverlayAlterationTest, TargetsWithoutAnOverlayChangeNothing)
{
    CQWorldNode* plain = w_.Node(kOther, {0, 0, 0, 1});
    w_.Behaviour(plain, kKindLight, "light");  // a light is no overlay
    w_.Behaviour(w_.Node(kMover, {0, 0, 0, 1}), kBehaviourKindOverlay, "not an overlay class");
    const uint32_t targets[] = {kOther, kMover, 0x39A0FFFF /* no such node */, 0};
    for (uint32_t target : targets) {
        SCOPED_TRACE(target);
        auto action = MakeEngineAction<faAlterToPositionX>(kAlterToPositionXHash);
        action->params.target = NodeRef(target);
        action->params.value[0] = 40.0f;
        action->params.time = 0.0f;
        Fire(action.get());
        EXPECT_EQ(Value(kOverlayPositionX), 0.0f);
    }
    for (const auto& question : targets_.asked)
        EXPECT_NE(question.what, "light");
}

// Two free interpolators for three channels: x and y start, z keeps its value.
TEST(OverlayAlterationPool, AnExhaustedPoolLeavesTheChannelAndStartsNothing)
{
    ScopedInterpolatorPool pool(2);
    FeatureWorld w;
    RecordingAlterationTargets targets;
    CQWorldNode* node = w.Node(kTarget, {0, 0, 0, 1});
    OverlayChannels* channels = &AddOverlay(node)->channels;
    SetAnimatedFloat(&channels->channel[kOverlayPositionZ], 7.0f, 0);
    auto action = MakeEngineAction<faAlterPositionXYZ>(kAlterPositionXYZHash);
    action->params.target = NodeRef(kTarget);
    for (int i = 0; i < 3; ++i) {
        action->params.from[i] = 100.0f;
        action->params.to[i] = 200.0f;
    }
    CQActionContext context(node, nullptr, &w.world);
    ExecuteActionList(action.get(), &context, 0);
    EXPECT_EQ(channels->channel[kOverlayPositionX].value, 100.0f);
    EXPECT_EQ(channels->channel[kOverlayPositionY].value, 100.0f);
    EXPECT_EQ(channels->channel[kOverlayPositionZ].value, 7.0f);
    EXPECT_EQ(channels->channel[kOverlayPositionZ].interpolator, kNoInterpolator);
    for (int k = 0; k < 3; ++k)
        AdvanceOverlayChannels(channels, 0.5f);
    EXPECT_EQ(channels->channel[kOverlayPositionX].value, 200.0f);
    EXPECT_EQ(channels->channel[kOverlayPositionZ].value, 7.0f) << "never started";
}

// --- lights ---------------------------------------------------------------------------------

class LightAlterationTest : public testing::Test {
protected:
    LightAlterationTest()
    {
        node_ = w_.Node(kTarget, {0, 0, 0, 1});
        channels_ = targets_.AddLight(w_.Behaviour(node_, kKindLight, "light"));
    }
    void Fire(CQActionListEntry* action, bool atOnce = false)
    {
        CQActionContext context(node_, nullptr, &w_.world);
        ExecuteActionList(action, &context, atOnce ? kExecuteMarkOnePass : 0);
    }

    ScopedInterpolatorPool pool_{16};
    FeatureWorld w_;
    RecordingAlterationTargets targets_;
    CQWorldNode* node_;
    LightChannels* channels_;
};

// Light channels take the bytes as they are, and the time holds even at once.
TEST_F(LightAlterationTest, ColourRunsOverItsTimeInWholeBytesEvenAtOnce)
{
    for (bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce);
        auto action = MakeEngineAction<faAlterLightColourOverTime>(kAlterLightColourOverTimeHash);
        action->params.target = NodeRef(kTarget);
        const uint8_t from[4] = {0, 100, 255, 1};
        const uint8_t to[4] = {255, 0, 55, 1};
        std::copy(from, from + 4, action->params.from);
        std::copy(to, to + 4, action->params.to);
        action->params.startOffset = 0.0f;
        action->params.curve = 3;
        Fire(action.get(), atOnce);
        for (int k = 1; k <= 6; ++k) {
            AdvanceLightChannels(channels_, 0.25f);
            const double w = Weight(3, std::min(1.0, (k - 1) * 0.25));
            EXPECT_NEAR(channels_->channel[kLightRed].value, 255.0 * w, 1e-3) << k;
            EXPECT_NEAR(channels_->channel[kLightGreen].value, 100.0 - 100.0 * w, 1e-3) << k;
            EXPECT_NEAR(channels_->channel[kLightBlue].value, 255.0 - 200.0 * w, 1e-3) << k;
        }
        EXPECT_EQ(channels_->channel[kLightRed].interpolator, kNoInterpolator);
        EXPECT_EQ(channels_->channel[kLightIntensity].value, 1.0f);
    }
}

// The defaults: a start offset of 1 with a time of 1 shows the end on the first step.
TEST_F(LightAlterationTest, IntensityWithItsDefaultOffsetShowsTheEndAtOnceThenEnds)
{
    auto action = MakeEngineAction<faAlterLightIntensityOverTime>(kAlterLightIntensityOverTimeHash);
    action->params.target = NodeRef(kTarget);
    action->params.from = 10.0f;
    action->params.to = 20.0f;
    Fire(action.get());
    EXPECT_EQ(channels_->channel[kLightIntensity].value, 10.0f);
    AdvanceLightChannels(channels_, 0.01f);
    EXPECT_EQ(channels_->channel[kLightIntensity].value, 20.0f);
    AdvanceLightChannels(channels_, 0.01f);
    EXPECT_EQ(channels_->channel[kLightIntensity].interpolator, kNoInterpolator);
    EXPECT_EQ(channels_->changedMask, 0u);
}

TEST_F(LightAlterationTest, AnOverlayIsNoLight)
{
    CQWorldNode* other = w_.Node(kOther, {0, 0, 0, 1});
    OverlayChannels* overlay = &AddOverlay(other)->channels;
    auto action = MakeEngineAction<faAlterLightIntensityOverTime>(kAlterLightIntensityOverTimeHash);
    action->params.target = NodeRef(kOther);
    action->params.time = 0.0f;
    action->params.to = 5.0f;
    Fire(action.get());
    EXPECT_EQ(channels_->channel[kLightIntensity].value, 1.0f);
    EXPECT_EQ(overlay->channel[kOverlayTime].value, 0.0f);
    EXPECT_TRUE(targets_.asked.empty());
}

// --- along a spline -------------------------------------------------------------------------

// One straight line from the origin to (1000, 0, 0) taking a second: in thousandths of the
// whole spline (evaluation mode 2) the progress value is the x coordinate.
class AlongSplineTest : public testing::Test {
protected:
    AlongSplineTest()
    {
        CQWorldNode* splineNode = w_.Node(kSplineNode, {0, 0, 0, 1});
        spline_ = new CQBehaviourSpline(splineNode);
        splineNode->AddBehaviour(spline_);
        test_support::DesignerDataWriter data(true);
        data.Float(1000.0f);
        data.NoEntityInstance();
        data.NoEntityInstance();
        data.Int(2);
        data.Float(0).Float(0).Float(0);
        data.Float(1000).Float(0).Float(0);
        data.Int(1);
        data.Int(0).Int(0).Int(1);
        data.Float(1000).Float(0).Float(0);
        data.Float(1000).Float(0).Float(1000);
        bytes_ = data.Bytes();
        w_.world.reader = CQDataReader();
        w_.world.reader.StartStream(bytes_.data(), bytes_.size());
        w_.world.reader.flags |= CQDataReader::kFlagHashedNames;
        spline_->ReadData(&w_.world);
        spline_->Notify(&w_.world, 0);
        mover_ = w_.Node(kMover, {-5, 0, 0, 1});
        action_ = MakeEngineAction<faAlterAlongSpline>(kAlterAlongSplineHash);
        action_->params.mover = NodeRef(kMover);
        action_->params.spline = NodeRef(kSplineNode);
    }
    ~AlongSplineTest() override { action_->ReleaseResources(); }

    // Activates the step as its list's binding does and resets the list.
    void Bind(uint16_t repeatCount)
    {
        action_->repeatCount = repeatCount;
        BindActionList(action_.get(), &w_.world, mover_);
        ResetActionList(action_.get());
    }
    // One frame of the list; 1 when the list has finished.
    int Frame()
    {
        CQActionContext context(mover_, nullptr, &w_.world);
        return RunActionListFrom(action_.get(), &context);
    }
    float X() const { return mover_->TransformField()->position.x; }
    bool Done() const { return (action_->flags & kActionDone) != 0; }

    ScopedInterpolatorPool pool_{8};
    FeatureWorld w_;
    CQBehaviourSpline* spline_ = nullptr;
    std::vector<uint8_t> bytes_;
    CQWorldNode* mover_ = nullptr;
    std::unique_ptr<faAlterAlongSpline> action_;
};

// Four repeats at the default 60 frames a second: 4/60 seconds. In steps of 0.01 the frames
// show 0, 0.01 ... 0.06 seconds of it (eased in), and the frame after finds the path over.
TEST_F(AlongSplineTest, TakesTheRepeatCountInFramesAndFinishesWithoutAFinalMove)
{
    ScopedTimeDelta step(0.01f);
    action_->params.curve = 1;
    Bind(4);
    EXPECT_NE(action_->flags & kActionRepeatForever, 0u) << "it runs every frame";
    const double duration = 4.0 / 60.0;
    for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Frame(), 0);
        EXPECT_NEAR(X(), 1000.0 * Weight(1, (k - 1) * 0.01 / duration), 1e-2);
        EXPECT_FALSE(Done());
    }
    const float last = X();
    EXPECT_EQ(Frame(), 1) << "the path has ended: the list finishes";
    EXPECT_TRUE(Done());
    EXPECT_EQ(X(), last) << "the ending frame does not move";
    EXPECT_EQ(Frame(), 1);
}

TEST_F(AlongSplineTest, ReverseRunsFromEndToStart)
{
    ScopedTimeDelta step(0.01f);
    action_->params.start = 200.0f;
    action_->params.end = 800.0f;
    action_->params.options = kAlongSplineReverse;
    Bind(6);  // 0.1 seconds
    const double expected[] = {800.0, 740.0, 680.0};
    for (double x : expected) {
        Frame();
        EXPECT_NEAR(X(), x, 1e-2);
    }
}

TEST_F(AlongSplineTest, WrapLoopLoopsForEverAndNeverFinishesItsStep)
{
    ScopedTimeDelta step(0.01f);
    action_->params.wrap = kSplineWrapLoop;
    action_->params.curve = 17;  // acts linear
    Bind(6);  // 0.1 seconds
    // Linear steps of 100 that fall back to the start at each new round.
    float previous = -1.0f;
    int rounds = 0;
    for (int k = 1; k <= 60; ++k) {
        EXPECT_EQ(Frame(), 0) << k;
        const float x = X();
        EXPECT_GE(x, 0.0f);
        EXPECT_LE(x, 1000.0f);
        if (x < previous) {
            ++rounds;
            EXPECT_LT(x, 100.5f) << k;
        } else if (previous >= 0.0f) {
            EXPECT_NEAR(x - previous, 100.0f, 0.5f) << k;
        }
        previous = x;
    }
    EXPECT_GE(rounds, 4);
    EXPECT_FALSE(Done());
}

TEST_F(AlongSplineTest, AMoverOrSplineThatDoesNotResolveSkipsTheFrame)
{
    ScopedTimeDelta step(0.01f);
    Bind(6);
    Frame();
    Frame();
    const float at = X();
    ASSERT_GT(at, 0.0f);
    const AnimatedFloat progress = action_->params.progress;
    const NodeValue spline = action_->params.spline;
    action_->params.spline = NodeRef(kMover);  // a node without a spline
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(X(), at);
    EXPECT_EQ(action_->params.progress.value, progress.value) << "the path waits";
    EXPECT_FALSE(Done());
    action_->params.spline = spline;
    action_->params.mover = NodeRef(0x39A0FFFF);
    Frame();
    EXPECT_EQ(action_->params.progress.value, progress.value);
    action_->params.mover = NodeRef(kMover);
    Frame();
    EXPECT_NEAR(X(), at + 1000.0 * 0.01 / 0.1, 1e-2) << "it carries on from where it waited";
}

// A reset while the path runs carries on from its progress; a reset after the end starts it
// again from the beginning.
TEST_F(AlongSplineTest, AListResetContinuesAPathUnderWayAndRestartsAnEndedOne)
{
    ScopedTimeDelta step(0.01f);
    Bind(6);
    Frame();
    Frame();
    Frame();
    EXPECT_NEAR(X(), 200.0, 1e-2);
    ResetActionList(action_.get());
    Frame();
    EXPECT_NEAR(X(), 300.0, 1e-2) << "continued";
    int frames = 0;
    while (Frame() == 0 && frames < 100)
        ++frames;
    ASSERT_TRUE(Done());
    ResetActionList(action_.get());
    Frame();
    EXPECT_NEAR(X(), 0.0, 1e-2) << "from the start again";
    Frame();
    EXPECT_NEAR(X(), 100.0, 1e-2);
}

// Facing along: the line runs along +x, so the mover faces +x, or -x without the forward bit.
TEST_F(AlongSplineTest, FacingAlongTurnsTheMoverWithOrAgainstTheSpline)
{
    ScopedTimeDelta step(0.01f);
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward);
        action_->params.options = kAlongSplineFaceAlong | (forward ? kAlongSplineFaceForward : 0u);
        action_->ReleaseResources();
        Bind(6);
        Frame();
        Frame();
        Quaternion expected{};
        const Vector3 up{0.0f, 1.0f, 0.0f, 0.0f};
        bQuatLookAt(&expected, Vector3{forward ? 1.0f : -1.0f, 0.0f, 0.0f, 0.0f}, &up);
        const Quaternion r = mover_->TransformField()->rotation;
        EXPECT_NEAR(r.x, expected.x, 1e-5f);
        EXPECT_NEAR(r.y, expected.y, 1e-5f);
        EXPECT_NEAR(r.z, expected.z, 1e-5f);
        EXPECT_NEAR(r.w, expected.w, 1e-5f);
    }
}

// An evaluation mode the spline does not know gives no point to move to.
TEST_F(AlongSplineTest, AnUnknownEvaluationModeLeavesTheMoverWhereItIs)
{
    ScopedTimeDelta step(0.01f);
    action_->params.evaluation = 9;
    Bind(6);
    for (int k = 0; k < 3; ++k)
        Frame();
    EXPECT_EQ(X(), -5.0f);
    EXPECT_EQ(mover_->TransformField()->position.y, 0.0f);
}

TEST_F(AlongSplineTest, ReleaseGivesTheProgressInterpolatorBack)
{
    Bind(60);
    const uint16_t index = action_->params.progress.interpolator;
    ASSERT_NE(index, kNoInterpolator);
    action_->ReleaseResources();
    EXPECT_EQ(GetFloatInterpolator(index)->inUse, 0);
    EXPECT_EQ(action_->params.progressMade, 0);
}

} // namespace
