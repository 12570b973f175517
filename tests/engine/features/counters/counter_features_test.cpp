// The features over a node's timer, counter and user flags: their records and blocks, the
// actions on fresh and prepared nodes, draws from the shared generator, pausing, the user
// bits of the flag word and the comparing tests.

#include "engine/features/counters/counter_features.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "../engine_feature_fixture.h"
#include "engine/world/timer_counter.h"
#include "engine/world/world_node.h"
#include "maths/scalar.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/overlay_text_recorder.h"

namespace {

using namespace feature_test;

constexpr uint32_t kNode = 0x7B001;
constexpr uint32_t kSecond = 0x7B002;
constexpr uint32_t kMissing = 0x7B0FF;

// The shared seed for a test, put back afterwards.
class ScopedSeed {
public:
    explicit ScopedSeed(uint32_t seed) : saved_(bkRandomSeed) { bkRandomSeed = seed; }
    ~ScopedSeed() { bkRandomSeed = saved_; }
    ScopedSeed(const ScopedSeed&) = delete;
    ScopedSeed& operator=(const ScopedSeed&) = delete;

private:
    uint32_t saved_;
};

// Seeds after which the next draw gives r (bits 16-30 of seed x 214013 + 2531011), found by
// running the step backwards with the multiplier's inverse modulo 2 to the 32nd.
constexpr uint32_t kSeedBeforeR32767 = 0x41f9f585;
constexpr uint32_t kSeedBeforeR32766 = 0x10a4f585;
constexpr uint32_t kSeedBeforeR0 = 0xf34ef585;

using korvex::engine::BehaviourTimerCounter;

BehaviourTimerCounter* TimerOf(CQWorldNode* node)
{
    return static_cast<BehaviourTimerCounter*>(node->GetBehaviour(kBehaviourKindTimerCounter));
}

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
class CounterFeatureRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(CounterFeatureRecords, AreFoundByTheirNameHashWithTheirLayoutAndParameters)
{
    const RecordCase& c = GetParam();
    const std::unique_ptr<CQFunctionActionParms> block = BlockFromEngineRecord(c.name, c.function);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->layoutId, c.layoutId);
    EXPECT_EQ(ParameterTypes(block.get()), c.types);
}

constexpr uint32_t N = kTypeNode;
constexpr uint32_t B = kTypeByteBool;
constexpr uint32_t I = kTypeInt32;
constexpr uint32_t E = kTypeEnum;
constexpr uint32_t F = kTypeFloat;

INSTANTIATE_TEST_SUITE_P(Family, CounterFeatureRecords,
                         testing::Values(RecordCase{"faIncrementNodeCounter", false, 0xF9E99100, {N, I}},
                                         RecordCase{"faIncrementNodeTimer", false, 0x3906F5DC, {N, F}},
                                         RecordCase{"faSetNodeCounter", false, 0xDE73E62E, {N, N, I}},
                                         RecordCase{"faSetNodeTimer", false, 0x1E9C82F2, {N, N, F}},
                                         RecordCase{"faRandomiseNodeCounter", false, 0xBDBC8284, {N, I, I}},
                                         RecordCase{"faRandomiseNodeTimer", false, 0xA0563153, {N, F, F}},
                                         RecordCase{"faPauseNodeTimer", false, 0x2CC3E663, {N, B, B}},
                                         RecordCase{"faSetUserFlag", false, 0x9B805FF7, {N, E, B}},
                                         RecordCase{"ffTestNodeCounter", true, 0x492BDB5A, {N, N, I, E}},
                                         RecordCase{"ffTestNodeTimer", true, 0x942E0C51, {N, N, F, E}},
                                         RecordCase{"ffTestUserFlag", true, 0xE56B6F6B, {N, E}},
                                         RecordCase{"ffTestBool", true, 0x0B59914D, {B, B}},
                                         RecordCase{"faSetNodeCounterAsString", false, 0xBC1921D3, {N, N}},
                                         RecordCase{"faSetNodeTimerAsString", false, 0xBC1921D3, {N, N}},
                                         RecordCase{"faSetFloatAsString", false, 0x9E68C068, {F, N, kTypeUInt8}}),
                         test_support::CaseNameFrom(&RecordCase::name));

TEST(CounterFeatureBlocks, ResetGivesTheDefaults)
{
    faIncrementNodeCounter increment;
    std::memset(&increment.params, 0x5A, sizeof increment.params);
    increment.ResetParams();
    EXPECT_EQ(increment.params.amount, 1);
    EXPECT_EQ(increment.params.node.nameHash, 0u);

    faPauseNodeTimer pause;
    std::memset(&pause.params, 0x5A, sizeof pause.params);
    pause.ResetParams();
    EXPECT_EQ(pause.params.pause, 0);
    EXPECT_EQ(pause.params.enableOnResume, 1);

    ffTestNodeCounter counter;
    counter.ResetParams();
    EXPECT_EQ(counter.params.comparison, 4);
    ffTestNodeTimer timer;
    timer.ResetParams();
    EXPECT_EQ(timer.params.comparison, 4);
    EXPECT_EQ(timer.params.reference, 0.0f);
}

// ---- the actions on a fresh node ----

class CounterFeatureTest : public EngineFeatureTest {};

struct ActionCase {
    const char* name;
    std::function<CQActionListEntry*()> make;
    int32_t secondCounter;
    float secondTimer;
    bool made;
    int32_t counter;
    float timer;
    float lastStep;
};
void PrintTo(const ActionCase& c, std::ostream* os)
{
    *os << c.name;
}
class CounterActions : public CounterFeatureTest, public testing::WithParamInterface<ActionCase> {};

TEST_P(CounterActions, LeaveTheNodesTimerAndCounter)
{
    const ActionCase& c = GetParam();
    CQWorldNode* node = Node(kNode);
    CQWorldNode* second = Node(kSecond);
    second->SetCounter(c.secondCounter);
    second->SetTimer(c.secondTimer);
    CQActionListEntry* step = c.make();
    RunAction(step);
    EXPECT_EQ(TimerOf(node) != nullptr, c.made);
    EXPECT_EQ(node->GetCounterValue(), c.counter);
    EXPECT_EQ(node->GetTimerValue(), c.timer);
    if (BehaviourTimerCounter* timer = TimerOf(node)) {
        EXPECT_EQ(timer->lastStep, c.lastStep);
    }
    delete step;
}

template <class Feature>
Feature* Made()
{
    auto* feature = static_cast<Feature*>(Feature::Create(nullptr));
    feature->ResetParams();
    feature->params.node = NodeRef(kNode);
    return feature;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CounterActions,
    testing::Values(
        ActionCase{"IncrementByZeroMakesNothing",
                   [] {
                       auto* f = Made<faIncrementNodeCounter>();
                       f->params.amount = 0;
                       return f;
                   },
                   0, 0.0f, false, 0, 0.0f, 0.0f},
        ActionCase{"IncrementByDefaultAddsOne", [] { return Made<faIncrementNodeCounter>(); }, 0, 0.0f, true, 1, 0.0f,
                   0.0f},
        ActionCase{"IncrementByMinusFour",
                   [] {
                       auto* f = Made<faIncrementNodeCounter>();
                       f->params.amount = -4;
                       return f;
                   },
                   0, 0.0f, true, -4, 0.0f, 0.0f},
        ActionCase{"AdvanceTimerRecordsTheAmount",
                   [] {
                       auto* f = Made<faIncrementNodeTimer>();
                       f->params.amount = 1.5f;
                       return f;
                   },
                   0, 0.0f, true, 0, 1.5f, 1.5f},
        ActionCase{"SetCounterAddsTheSecondNodesCounter",
                   [] {
                       auto* f = Made<faSetNodeCounter>();
                       f->params.value = 4;
                       f->params.addNode = NodeRef(kSecond);
                       return f;
                   },
                   6, 0.0f, true, 10, 0.0f, 0.0f},
        ActionCase{"SetCounterWithAMissingSecondNode",
                   [] {
                       auto* f = Made<faSetNodeCounter>();
                       f->params.value = 4;
                       f->params.addNode = NodeRef(kMissing);
                       return f;
                   },
                   6, 0.0f, true, 4, 0.0f, 0.0f},
        ActionCase{"SetTimerThenAdvanceByTheSecondNodesTimer",
                   [] {
                       auto* f = Made<faSetNodeTimer>();
                       f->params.value = 2.5f;
                       f->params.addNode = NodeRef(kSecond);
                       return f;
                   },
                   0, 1.0f, true, 0, 3.5f, 1.0f},
        ActionCase{"SetTimerAloneRecordsTheChange",
                   [] {
                       auto* f = Made<faSetNodeTimer>();
                       f->params.value = 2.5f;
                       return f;
                   },
                   0, 1.0f, true, 0, 2.5f, 2.5f},
        ActionCase{"SetZeroOnABareNodeMakesNothing", [] { return Made<faSetNodeTimer>(); }, 0, 0.0f, false, 0, 0.0f,
                   0.0f},
        ActionCase{"AMissingNodeIsLeftAlone",
                   [] {
                       auto* f = Made<faIncrementNodeCounter>();
                       f->params.node = NodeRef(kMissing);
                       return f;
                   },
                   0, 0.0f, false, 0, 0.0f, 0.0f}),
    test_support::CaseNameFrom(&ActionCase::name));

// ---- draws ----

TEST_F(CounterFeatureTest, ADrawFromSeedOneGivesFortyOneOver32767)
{
    ScopedSeed seed(1);
    CQWorldNode* node = Node(kNode);
    auto* draw = Make<faRandomiseNodeTimer>();
    draw->params.node = NodeRef(kNode);
    draw->params.minimum = 0.0f;
    draw->params.maximum = 1.0f;
    RunAction(draw);
    EXPECT_EQ(bkRandomSeed, 2745024u) << "1 x 214013 + 2531011";
    EXPECT_EQ(node->GetTimerValue(), float(41.0 / 32767.0));
    delete draw;
}

struct DrawCase {
    const char* name;
    uint32_t seed;
    int32_t minimum;
    int32_t maximum;
    int32_t expected;
};
void PrintTo(const DrawCase& c, std::ostream* os)
{
    *os << c.name;
}
class CounterDraws : public CounterFeatureTest, public testing::WithParamInterface<DrawCase> {};

TEST_P(CounterDraws, SpreadTheSpanAndReachTheMaximumOnlyAtTheTop)
{
    const DrawCase& c = GetParam();
    ScopedSeed seed(c.seed);
    CQWorldNode* node = Node(kNode);
    node->SetCounter(99);
    auto* draw = Make<faRandomiseNodeCounter>();
    draw->params.node = NodeRef(kNode);
    draw->params.minimum = c.minimum;
    draw->params.maximum = c.maximum;
    RunAction(draw);
    EXPECT_EQ(node->GetCounterValue(), c.expected);
    EXPECT_EQ(bkRandomSeed, c.seed * 214013u + 2531011u) << "stepped once";
    delete draw;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CounterDraws,
    testing::Values(DrawCase{"TopOfOneToThreeIsThree", kSeedBeforeR32767, 1, 3, 3},
                    DrawCase{"JustBelowTheTopIsTwo", kSeedBeforeR32766, 1, 3, 2},
                    DrawCase{"BottomIsTheMinimum", kSeedBeforeR0, 1, 3, 1},
                    DrawCase{"EqualBoundsGiveThemAndStillStep", kSeedBeforeR32766, 5, 5, 5},
                    DrawCase{"ReversedBoundsTopIsTheSecond", kSeedBeforeR32767, 3, 1, 1},
                    DrawCase{"ReversedBoundsBottomIsTheFirst", kSeedBeforeR0, 3, 1, 3},
                    DrawCase{"TheWholeRangeDoesNotOverflow", kSeedBeforeR32767, INT32_MIN, INT32_MAX, INT32_MAX}),
    test_support::CaseNameFrom(&DrawCase::name));

TEST_F(CounterFeatureTest, AnUnresolvedNodeLeavesTheSeedAlone)
{
    ScopedSeed seed(1234);
    auto* counter = Make<faRandomiseNodeCounter>();
    counter->params.node = NodeRef(kMissing);
    counter->params.maximum = 10;
    RunAction(counter);
    auto* timer = Make<faRandomiseNodeTimer>();
    timer->params.node = NodeRef(kMissing);
    RunAction(timer);
    EXPECT_EQ(bkRandomSeed, 1234u);
    delete counter;
    delete timer;
}

// ---- pausing ----

TEST_F(CounterFeatureTest, PausingStopsTheTimerAndResumingStartsItAndCanEnableTheNode)
{
    for (const uint8_t enable : {1, 0}) {
        SCOPED_TRACE(enable ? "enable on resume" : "keep disabled");
        const uint32_t hash = kNode + enable;
        CQWorldNode* node = Node(hash, kNodeShown);
        node->SetFlags(0, 0x1, 0, 0);
        auto* pause = Make<faPauseNodeTimer>();
        pause->params.node = NodeRef(hash);
        pause->params.enableOnResume = enable;
        RunAction(pause);
        ASSERT_NE(TimerOf(node), nullptr) << "starting the timer makes its behaviour";
        EXPECT_NE(node->Flags() & kNodeTimerRunning, 0u);
        EXPECT_EQ((node->Flags() & kNodeEnabled) != 0, enable != 0);
        if (enable != 0) {
            EXPECT_NE(node->StateFlags() & 0x1, 0u) << "the node takes part in sector updates";
        }
        pause->params.pause = 1;
        RunAction(pause);
        EXPECT_EQ(node->Flags() & kNodeTimerRunning, 0u);
        delete pause;
    }
}

// ---- user flags ----

TEST(UserFlagBits, TheEnginesOwnBitsAreNeverUserFlags)
{
    for (const int32_t bit : {9, 20, 21, 8, 23})
        EXPECT_FALSE(IsUserFlagBit(bit)) << bit;
    for (const int32_t bit : {0, 3, 7, 10, 22})
        EXPECT_TRUE(IsUserFlagBit(bit)) << bit;
    EXPECT_TRUE(IsUserFlagBit(7 + 32)) << "the bit number is taken modulo 32";
    EXPECT_EQ(SystemNodeFlags() & (0x200u | 0x100000u | 0x200000u), 0x200u | 0x100000u | 0x200000u);
}

TEST_F(CounterFeatureTest, AUserFlagIsSetTestedAndClearedDirectly)
{
    CQWorldNode* node = Node(kNode);
    const uint32_t before = node->Flags();
    auto* set = Make<faSetUserFlag>();
    set->params.node = NodeRef(kNode);
    set->params.bit = 7;
    set->params.set = 1;
    RunAction(set);
    EXPECT_EQ(node->Flags(), before | 0x80u);
    auto* test = Make<ffTestUserFlag>();
    test->params.node = NodeRef(kNode);
    test->params.bit = 7;
    EXPECT_EQ(RunTest(test), 1) << "exactly 1, so that an edge leaf remembers it as true";
    test->params.bit = 39;
    EXPECT_EQ(RunTest(test), 1);
    test->params.bit = 6;
    EXPECT_EQ(RunTest(test), 0);
    set->params.set = 0;
    RunAction(set);
    EXPECT_EQ(node->Flags(), before);
    test->params.bit = 7;
    EXPECT_EQ(RunTest(test), 0);
    test->params.node = NodeRef(kMissing);
    EXPECT_EQ(RunTest(test), 0);
    delete set;
    delete test;
}

TEST_F(CounterFeatureTest, TheEnginesOwnBitsAreNeitherSetNorReported)
{
    CQWorldNode* node = Node(kNode, kNodeShown);
    node->Flags() |= kNodeTimerRunning;
    const uint32_t before = node->Flags();
    auto* set = Make<faSetUserFlag>();
    set->params.node = NodeRef(kNode);
    auto* test = Make<ffTestUserFlag>();
    test->params.node = NodeRef(kNode);
    for (const int32_t bit : {9, 20, 21}) {
        set->params.bit = bit;
        set->params.set = (before & (1u << bit)) != 0 ? 0 : 1;  // try to flip it
        RunAction(set);
        EXPECT_EQ(node->Flags(), before) << bit;
        test->params.bit = bit;
        EXPECT_EQ(RunTest(test), 0) << bit;
    }
    delete set;
    delete test;
}

// ---- tests ----

struct CompareCase {
    const char* name;
    int32_t counter;
    int32_t reference;
    int32_t secondCounter;  // 0: no second node
    int32_t comparison;
    int expected;
};
void PrintTo(const CompareCase& c, std::ostream* os)
{
    *os << c.name;
}
class CounterComparisons : public CounterFeatureTest, public testing::WithParamInterface<CompareCase> {};

TEST_P(CounterComparisons, CompareTheCounterWithTheReference)
{
    const CompareCase& c = GetParam();
    Node(kNode)->SetCounter(c.counter);
    if (c.secondCounter != 0)
        Node(kSecond)->SetCounter(c.secondCounter);
    auto* test = Make<ffTestNodeCounter>();
    test->params.node = NodeRef(kNode);
    test->params.addNode = NodeRef(kSecond);
    test->params.reference = c.reference;
    test->params.comparison = c.comparison;
    EXPECT_EQ(RunTest(test), c.expected);
    delete test;
}

INSTANTIATE_TEST_SUITE_P(Cases, CounterComparisons,
                         testing::Values(CompareCase{"FiveAtLeastFive", 5, 5, 0, 2, 1},
                                         CompareCase{"FiveNotBelowFive", 5, 5, 0, 1, 0},
                                         CompareCase{"CodeSixAnswersZero", 5, 5, 0, 6, 0},
                                         CompareCase{"FiveAtMostFive", 5, 5, 0, 0, 1},
                                         CompareCase{"FiveNotAboveFive", 5, 5, 0, 3, 0},
                                         CompareCase{"FiveEqualsTwoPlusThree", 5, 2, 3, 4, 1},
                                         CompareCase{"FiveDiffersFromTwoPlusFour", 5, 2, 4, 5, 1},
                                         CompareCase{"FourBelowTwoPlusThree", 4, 2, 3, 1, 1},
                                         CompareCase{"BareNodeCountsZero", 0, 0, 0, 4, 1}),
                         test_support::CaseNameFrom(&CompareCase::name));

TEST_F(CounterFeatureTest, TheTimerIsComparedInSinglePrecision)
{
    Node(kNode)->SetTimer(0.1f);
    Node(kSecond)->SetTimer(0.2f);
    auto* test = Make<ffTestNodeTimer>();
    test->params.node = NodeRef(kNode);
    test->params.addNode = NodeRef(kSecond);
    test->params.reference = -0.1f;
    // -0.1f + 0.2f rounds to 0.1f in single precision (worked out by hand in binary).
    EXPECT_EQ(RunTest(test), 1);
    test->params.reference = 0.0f;
    test->params.comparison = 1;
    EXPECT_EQ(RunTest(test), 1) << "0.1 < 0.2";
    test->params.comparison = 9;
    EXPECT_EQ(RunTest(test), 0);
    test->params.node = NodeRef(kMissing);
    test->params.comparison = 1;
    EXPECT_EQ(RunTest(test), 0) << "a missing node answers 0";
    delete test;
}

TEST_F(CounterFeatureTest, TwoBooleansTestEqual)
{
    auto* test = Make<ffTestBool>();
    EXPECT_EQ(RunTest(test), 0) << "the defaults differ";
    const uint8_t pairs[][3] = {{0, 0, 1}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}};
    for (const auto& pair : pairs) {
        test->params.first = pair[0];
        test->params.second = pair[1];
        EXPECT_EQ(RunTest(test), pair[2]) << int(pair[0]) << int(pair[1]);
    }
    delete test;
}

// ---- shown as text ----

constexpr uint32_t kOverlay = 0x7B010;
constexpr uint8_t kOverlayKind = 23;

TEST_F(CounterFeatureTest, TheCounterAndTimerAreShownOnTheOverlayOfTheNode)
{
    test_support::RecordingOverlayText text;
    CQWorldNode* node = Node(kNode);
    node->SetCounter(-12);
    node->SetTimer(3.25f);
    CQWorldNode* overlayNode = Node(kOverlay);
    auto* overlay = new test_support::LoggingBehaviour(overlayNode, kOverlayKind, "overlay");
    overlayNode->AddBehaviour(overlay);

    auto* counter = Make<faSetNodeCounterAsString>();
    counter->params.node = NodeRef(kNode);
    counter->params.overlay = NodeRef(kOverlay);
    RunAction(counter);
    auto* timer = Make<faSetNodeTimerAsString>();
    timer->params.node = NodeRef(kNode);
    timer->params.overlay = NodeRef(kOverlay);
    RunAction(timer);
    auto* number = Make<faSetFloatAsString>();
    number->params.value = 0.5f;
    number->params.overlay = NodeRef(kOverlay);
    number->params.decimals = 3;
    RunAction(number);
    ASSERT_EQ(text.shown.size(), 3u);
    EXPECT_EQ(text.shown[0].text, "int -12");
    EXPECT_EQ(text.shown[1].text, "number 3.2500/2") << "a timer shows two decimals";
    EXPECT_EQ(text.shown[2].text, "number 0.5000/3");
    for (const auto& shown : text.shown)
        EXPECT_EQ(shown.overlay, overlay);

    // Both must exist: a missing node or a node without an overlay shows nothing.
    counter->params.node = NodeRef(kMissing);
    RunAction(counter);
    timer->params.overlay = NodeRef(kNode);
    RunAction(timer);
    number->params.overlay = NodeRef(kMissing);
    RunAction(number);
    EXPECT_EQ(text.shown.size(), 3u);
    delete counter;
    delete timer;
    delete number;
}

} // namespace
