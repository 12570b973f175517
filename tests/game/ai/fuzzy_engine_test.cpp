#include "game/ai/fuzzy_engine.h"

#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

namespace {

constexpr char kIn1[] = "AttachPointInterest";
constexpr char kIn2[] = "PlayerAction";
constexpr char kIn3[] = "FlyingTimeElapsed";
constexpr char kOut[] = "Attach";
constexpr char kLow[] = "Low";
constexpr char kMedium[] = "Medium";
constexpr char kHigh[] = "High";
constexpr char kEasy[] = "Easy";

class FuzzyEngineTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
    FuzzyEngineHost host;
    FuzzyEngine* engine = nullptr;
    void Make() { engine = host.CreateEngine(); }
};

// ---- quantisation ---------------------------------------------------------------------------

struct QuantiseCase {
    const char* name;
    float minimum;
    float maximum;
    float value;
    int bucket;
};
void PrintTo(const QuantiseCase& c, std::ostream* os)
{
    *os << c.name;
}

class FuzzyQuantise : public ::testing::TestWithParam<QuantiseCase> {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
};

// Width (max - min) / 200; bucket = truncated (x - min) / width + 0.5, clamped.
const QuantiseCase kQuantiseCases[] = {
    {"BelowMinimum", 0.0f, 200.0f, -30.0f, 0},
    {"AboveMaximum", 0.0f, 200.0f, 512.0f, 200},
    {"HalfwayGoesUp", 0.0f, 200.0f, 10.5f, 11},
    {"JustBelowHalfway", 0.0f, 200.0f, 10.25f, 10},
    {"OffsetMinimum", 100.0f, 300.0f, 100.0f, 0},
    {"WideRangeHalfway", 0.0f, 400.0f, 41.0f, 21},  // 20.5 + 0.5
    {"NegativeRange", -100.0f, 100.0f, 0.0f, 100},
    {"NotANumber", 0.0f, 200.0f, std::numeric_limits<float>::quiet_NaN(), 0},
    {"Huge", 0.0f, 200.0f, 3.0e38f, 200},
};

TEST_P(FuzzyQuantise, GivesTheBucket)
{
    const QuantiseCase& c = GetParam();
    FuzzyEngineHost host;
    FuzzyEngine* engine = host.CreateEngine();
    ASSERT_EQ(engine->AddInputVariable(kIn1, c.minimum, c.maximum), 0);
    EXPECT_EQ(int(engine->Quantise(0, c.value)), c.bucket);
}
INSTANTIATE_TEST_SUITE_P(Cases, FuzzyQuantise, ::testing::ValuesIn(kQuantiseCases),
                         [](const ::testing::TestParamInfo<QuantiseCase>& info) { return info.param.name; });

// ---- membership tables ----------------------------------------------------------------------

// A set built on a variable of width 1 (range 0-200), its table compared in full with values
// worked out by hand from its corners.
TEST_F(FuzzyEngineTest, MembershipTablesFollowTheCorners)
{
    Make();
    ASSERT_EQ(engine->AddInputVariable(kIn1, 0.0f, 200.0f), 0);
    FuzzyVariable* in = engine->inputs[0];
    // Heights play no part: the triangle still rises to full membership.
    ASSERT_EQ(in->AddTriangleSet(kLow, 10.0f, 0.3f, 20.0f, 0.2f, 30.0f, 0.9f), 0);
    ASSERT_EQ(in->AddTrapezeSet(kMedium, 100.0f, 0.0f, 104.0f, 1.0f, 110.0f, 1.0f, 112.0f, 0.0f), 0);
    ASSERT_EQ(in->AddSingletonSet(kHigh, 150.0f), 0);

    uint8_t triangle[201] = {};
    for (int i = 10; i <= 20; ++i)
        triangle[i] = uint8_t((i - 10) * 10);
    for (int i = 20; i <= 30; ++i)
        triangle[i] = uint8_t(100 - (i - 20) * 10);
    uint8_t trapeze[201] = {};
    const uint8_t rising[] = {0, 25, 50, 75, 100};
    for (int i = 0; i <= 4; ++i)
        trapeze[100 + i] = rising[i];
    for (int i = 104; i <= 110; ++i)
        trapeze[i] = 100;
    trapeze[111] = 50;
    uint8_t singleton[201] = {};
    singleton[150] = 100;

    for (int b = 0; b < 201; ++b) {
        EXPECT_EQ(int(in->sets[0]->shape.membership[b]), int(triangle[b])) << "triangle at " << b;
        EXPECT_EQ(int(in->sets[1]->shape.membership[b]), int(trapeze[b])) << "trapeze at " << b;
        EXPECT_EQ(int(in->sets[2]->shape.membership[b]), int(singleton[b])) << "singleton at " << b;
    }
    // Rounding: a third of the way is 33.3 + 0.5, two thirds 66.7 + 0.5.
    ASSERT_EQ(engine->AddInputVariable(kIn2, 0.0f, 200.0f), 0);
    ASSERT_EQ(engine->inputs[1]->AddTriangleSet(kLow, 0.0f, 0.0f, 3.0f, 1.0f, 3.0f, 0.0f), 0);
    EXPECT_EQ(int(engine->inputs[1]->sets[0]->shape.membership[1]), 33);
    EXPECT_EQ(int(engine->inputs[1]->sets[0]->shape.membership[2]), 67);
}

struct DegenerateCase {
    const char* name;
    bool trapeze;
    float x[4];
    int full;   // the one bucket at 100
    int left;   // first bucket above 0 (or -1)
    int right;  // last bucket above 0 (or -1)
};
void PrintTo(const DegenerateCase& c, std::ostream* os)
{
    *os << c.name;
}
class FuzzyDegenerateShape : public ::testing::TestWithParam<DegenerateCase> {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
};
const DegenerateCase kDegenerateCases[] = {
    {"TriangleOnOneBucket", false, {50.0f, 50.0f, 50.0f, 0.0f}, 50, 50, 50},
    {"TrapezeWithEqualMiddleIsATriangle", true, {40.0f, 50.0f, 50.0f, 60.0f}, 50, 41, 59},
    {"TriangleWithVerticalRise", false, {50.0f, 50.0f, 60.0f, 0.0f}, 50, 50, 59},
    {"TriangleWithVerticalFall", false, {40.0f, 50.0f, 50.0f, 0.0f}, 50, 41, 50},
};
TEST_P(FuzzyDegenerateShape, HasFullMembershipOnlyAtItsPeak)
{
    const DegenerateCase& c = GetParam();
    FuzzyEngineHost host;
    FuzzyEngine* engine = host.CreateEngine();
    ASSERT_EQ(engine->AddInputVariable(kIn1, 0.0f, 200.0f), 0);
    FuzzyVariable* in = engine->inputs[0];
    const int added = c.trapeze ? in->AddTrapezeSet(kLow, c.x[0], 0, c.x[1], 1, c.x[2], 1, c.x[3], 0)
                                : in->AddTriangleSet(kLow, c.x[0], 0, c.x[1], 1, c.x[2], 0);
    ASSERT_EQ(added, 0);
    const uint8_t* m = in->sets[0]->shape.membership;
    int first = -1;
    int last = -1;
    for (int b = 0; b < 201; ++b) {
        if (m[b] != 0 && first < 0)
            first = b;
        if (m[b] != 0)
            last = b;
        if (b != c.full) {
            EXPECT_LT(int(m[b]), 100) << "bucket " << b;
        }
    }
    EXPECT_EQ(int(m[c.full]), 100);
    EXPECT_EQ(first, c.left);
    EXPECT_EQ(last, c.right);
}
INSTANTIATE_TEST_SUITE_P(Cases, FuzzyDegenerateShape, ::testing::ValuesIn(kDegenerateCases),
                         [](const ::testing::TestParamInfo<DegenerateCase>& info) { return info.param.name; });

// ---- evaluation -----------------------------------------------------------------------------

// Two inputs of width 1. Input 1: Low peaks at 50 (membership 100 there), High at 150.
// Input 2: Low rises 0..10 (membership 40 at bucket 4), High peaks at 150. The output
// (range 10-210, width 1) has singletons Low at bucket 20 and High at bucket 80.
class FuzzyTwoInputModel : public FuzzyEngineTest {
protected:
    void SetUp() override
    {
        FuzzyEngineTest::SetUp();
        Make();
        ASSERT_EQ(engine->AddInputVariable(kIn1, 0.0f, 200.0f), 0);
        ASSERT_EQ(engine->AddInputVariable(kIn2, 0.0f, 200.0f), 0);
        ASSERT_EQ(engine->AddOutputVariable(kOut, 10.0f, 210.0f), 0);
        ASSERT_EQ(engine->inputs[0]->AddTriangleSet(kLow, 40, 0, 50, 1, 60, 0), 0);
        ASSERT_EQ(engine->inputs[0]->AddTriangleSet(kHigh, 140, 0, 150, 1, 160, 0), 0);
        ASSERT_EQ(engine->inputs[1]->AddTriangleSet(kLow, 0, 0, 10, 1, 20, 0), 0);
        ASSERT_EQ(engine->inputs[1]->AddTriangleSet(kHigh, 140, 0, 150, 1, 160, 0), 0);
        ASSERT_EQ(engine->output->AddSingletonSet(kLow, 30.0f), 0);
        ASSERT_EQ(engine->output->AddSingletonSet(kHigh, 90.0f), 0);
        ASSERT_TRUE(engine->AddRuleTable(kEasy));
        table = engine->FindRuleTable(kEasy);
        ASSERT_EQ(table, 0);
        const int index = host.NewEvaluationBuffer();
        ASSERT_GE(index, 0);
        buffer = host.Buffer(index);
    }
    int table = -1;
    FuzzyEvaluationBuffer* buffer = nullptr;
};

TEST_F(FuzzyTwoInputModel, StridesPutTheFirstInputSlowest)
{
    EXPECT_EQ(engine->inputs[0]->stride, 2);
    EXPECT_EQ(engine->inputs[1]->stride, 1);
    EXPECT_EQ(engine->tables[0]->size, 4u);
    EXPECT_EQ(engine->AddRule2(table, kIn1, kHigh, kIn2, kLow, kHigh), 0);
    const uint8_t expected[4] = {255, 255, 1, 255};
    EXPECT_EQ(std::memcmp(engine->tables[0]->cells, expected, 4), 0);
}

// A rule naming only the first input fills the cell whose second input is at its first set.
TEST_F(FuzzyTwoInputModel, OneInputRuleFillsTheCellOfTheOtherInputsFirstSet)
{
    EXPECT_EQ(engine->AddRule1(table, kIn1, kHigh, kLow), 0);
    const uint8_t expected[4] = {255, 255, 0, 255};
    EXPECT_EQ(std::memcmp(engine->tables[0]->cells, expected, 4), 0);
}

struct AndCase {
    const char* name;
    int andMode;
    int activation;
};
void PrintTo(const AndCase& c, std::ostream* os)
{
    *os << c.name;
}
class FuzzyAndMode : public FuzzyTwoInputModel, public ::testing::WithParamInterface<AndCase> {};
// Memberships 100 (input 1 at 50) and 40 (input 2 at 4).
const AndCase kAndCases[] = {
    {"MinimumGives39", 0, 39},
    {"MaximumGives99", 1, 99},
    {"OtherModeKeepsTheFirstStrength", 7, 99},
};
TEST_P(FuzzyAndMode, CombinesTheRuleStrength)
{
    const AndCase& c = GetParam();
    engine->andMode = c.andMode;
    ASSERT_EQ(engine->AddRule2(table, kIn1, kLow, kIn2, kLow, kHigh), 0);
    ASSERT_TRUE(buffer->SetInput(kIn1, 50.0f));
    ASSERT_TRUE(buffer->SetInput(kIn2, 4.0f));
    const float result = buffer->Evaluate(table);
    EXPECT_EQ(int(buffer->activations[1]), c.activation);
    EXPECT_EQ(int(buffer->activations[0]), 0);
    // A lone singleton: its bucket's value, whatever its level.
    EXPECT_FLOAT_EQ(result, 10.0f + 80.0f);
}
INSTANTIATE_TEST_SUITE_P(Cases, FuzzyAndMode, ::testing::ValuesIn(kAndCases),
                         [](const ::testing::TestParamInfo<AndCase>& info) { return info.param.name; });

// One input with two overlapping sets: Low over buckets 0-20 peaking at 10, High over 10-30
// peaking at 20 (at bucket 12 Low is 80 and High 20; at 18 the other way round). The output
// (range 0-400, width 2) has triangles Low over buckets 0-20 and High over 10-30.
class FuzzyOverlapModel : public FuzzyEngineTest {
protected:
    void SetUp() override
    {
        FuzzyEngineTest::SetUp();
        Make();
        ASSERT_EQ(engine->AddInputVariable(kIn1, 0.0f, 200.0f), 0);
        ASSERT_EQ(engine->AddOutputVariable(kOut, 0.0f, 400.0f), 0);
        ASSERT_EQ(engine->inputs[0]->AddTriangleSet(kLow, 0, 0, 10, 1, 20, 0), 0);
        ASSERT_EQ(engine->inputs[0]->AddTriangleSet(kHigh, 10, 0, 20, 1, 30, 0), 0);
        ASSERT_EQ(engine->output->AddTriangleSet(kLow, 0, 0, 20, 1, 40, 0), 0);
        ASSERT_EQ(engine->output->AddTriangleSet(kHigh, 20, 0, 40, 1, 60, 0), 0);
        ASSERT_TRUE(engine->AddRuleTable(kEasy));
        buffer = host.Buffer(host.NewEvaluationBuffer());
        ASSERT_NE(buffer, nullptr);
    }
    FuzzyEvaluationBuffer* buffer = nullptr;
};

TEST_F(FuzzyOverlapModel, TwoRulesOnOneOutputSetKeepTheLarger)
{
    ASSERT_EQ(engine->AddRule1(0, kIn1, kLow, kHigh), 0);
    ASSERT_EQ(engine->AddRule1(0, kIn1, kHigh, kHigh), 0);
    // Whichever of the two rules is met first, the stronger stays.
    for (float at : {12.0f, 18.0f}) {
        ASSERT_TRUE(buffer->SetInput(kIn1, at));
        buffer->Evaluate(0);
        EXPECT_EQ(int(buffer->activations[1]), 79) << "at " << at;
        EXPECT_EQ(int(buffer->activations[0]), 0) << "at " << at;
    }
}

TEST_F(FuzzyOverlapModel, OverlappingOutputSetsAddTheirCentroidSums)
{
    ASSERT_EQ(engine->AddRule1(0, kIn1, kLow, kLow), 0);
    ASSERT_EQ(engine->AddRule1(0, kIn1, kHigh, kHigh), 0);
    ASSERT_TRUE(buffer->SetInput(kIn1, 15.0f));  // Low 50, High 50: both at level 49
    const float result = buffer->Evaluate(0);
    ASSERT_EQ(int(buffer->activations[0]), 49);
    ASSERT_EQ(int(buffer->activations[1]), 49);
    // Each output set's membership steps by 10 per bucket from its first corner; the shared
    // buckets 10-20 count once for each set.
    auto membership = [](int first, int x) {
        const int d = x - first;
        const int v = d <= 10 ? d * 10 : 100 - (d - 10) * 10;
        return v < 0 ? 0 : v;
    };
    double area = 0.0;
    double moment = 0.0;
    for (int first : {0, 10})
        for (int x = first; x <= first + 20; ++x) {
            const int m = std::min(49, membership(first, x));
            area += m;
            moment += 2.0 * x * m;
        }
    EXPECT_NEAR(result, moment / area, 1e-3);
}

TEST_F(FuzzyTwoInputModel, AnInputOutsideEverySetGivesTheEmptyResult)
{
    ASSERT_EQ(engine->AddRule2(table, kIn1, kLow, kIn2, kLow, kHigh), 0);
    ASSERT_TRUE(buffer->SetInput(kIn1, 100.0f));
    ASSERT_TRUE(buffer->SetInput(kIn2, 4.0f));
    EXPECT_EQ(buffer->Evaluate(table), kFuzzyEmptyResult);
    // A rule table the engine lacks answers the same, with the activations cleared.
    buffer->activations[0] = 7;
    EXPECT_EQ(buffer->Evaluate(3), kFuzzyEmptyResult);
    EXPECT_EQ(int(buffer->activations[0]), 0);
}

TEST_F(FuzzyEngineTest, SingletonCentroidIsItsBucketsValue)
{
    Make();
    ASSERT_EQ(engine->AddInputVariable(kIn1, 0.0f, 1.0f), 0);
    ASSERT_EQ(engine->AddOutputVariable(kOut, -50.0f, 50.0f), 0);  // width 0.5
    ASSERT_EQ(engine->inputs[0]->AddTrapezeSet(kLow, 0, 0, 0, 1, 1, 1, 1, 0), 0);
    // 12.3 is bucket int((62.3) / 0.5 + 0.5) = 125, worth -50 + 62.5.
    ASSERT_EQ(engine->output->AddSingletonSet(kHigh, 12.3f), 0);
    const SetAreaTable& sums = *engine->output->sets[0]->centroid;
    for (int level : {0, 1, 37, 100}) {
        EXPECT_EQ(sums.levels[level].area, float(level));
        EXPECT_FLOAT_EQ(sums.levels[level].moment, 0.5f * 125.0f * float(level));
    }
    ASSERT_TRUE(engine->AddRuleTable(kEasy));
    ASSERT_EQ(engine->AddRule1(0, kIn1, kLow, kHigh), 0);
    FuzzyEvaluationBuffer* b = host.Buffer(host.NewEvaluationBuffer());
    ASSERT_TRUE(b->SetInput(kIn1, 0.5f));
    EXPECT_FLOAT_EQ(b->Evaluate(0), 12.5f);
}

// ---- refusals -------------------------------------------------------------------------------

TEST_F(FuzzyEngineTest, DuplicateNamesFailAndLeaveTheEngineAsItWas)
{
    Make();
    ASSERT_EQ(engine->AddInputVariable(kIn1, 0.0f, 1.0f), 0);
    EXPECT_EQ(engine->AddInputVariable(kIn1, 0.0f, 2.0f), -1);
    EXPECT_EQ(engine->AddOutputVariable(kIn1, 0.0f, 2.0f), -1);
    // The same text from another string is the same name.
    const std::string copy = kIn1;
    EXPECT_EQ(engine->AddInputVariable(copy.c_str(), 0.0f, 2.0f), -1);
    EXPECT_EQ(engine->inputCount, 1);
    EXPECT_EQ(engine->output, nullptr);
    EXPECT_EQ(engine->inputs[0]->AddTriangleSet(kLow, 0, 0, 0.5f, 1, 1, 0), 0);
    EXPECT_EQ(engine->inputs[0]->AddSingletonSet(kLow, 0.2f), -1);
    EXPECT_EQ(engine->inputs[0]->setCount, 1);
    EXPECT_TRUE(engine->AddRuleTable(kEasy));
    EXPECT_FALSE(engine->AddRuleTable(kEasy));
    EXPECT_EQ(engine->tableCount, 1);
    ASSERT_EQ(engine->AddInputVariable(kIn2, 0.0f, 1.0f), 0);
    EXPECT_FALSE(engine->inputs[1]->SetName(kIn1));
    EXPECT_TRUE(engine->inputs[1]->SetName(kIn3));
    EXPECT_EQ(engine->FindInput(kIn3), 1);
    EXPECT_EQ(engine->FindInput(kOut), kFuzzyNoInput);
}

TEST_F(FuzzyEngineTest, MoreThanTheEngineHoldsIsRefusedWithOneMessageEach)
{
    static const char* const kNames[] = {"Attach", "Bounce", "Cut", "Flying", "Kill", "Turn"};
    static const char* const kSets[] = {"Low", "Medium", "High", "Safe"};
    static const char* const kTables[] = {"Easy", "Medium", "Hard", "A", "B", "C"};
    Make();
    test_support::MessageCapture capture;
    for (const char* name : kNames)
        engine->AddInputVariable(name, 0.0f, 1.0f);
    EXPECT_EQ(engine->inputCount, 5);
    EXPECT_EQ(capture.CountStartingWith("FuzzyEngine::AddInputVariable:"), 1);
    for (const char* set : kSets)
        engine->inputs[0]->AddSingletonSet(set, 0.5f);
    EXPECT_EQ(engine->inputs[0]->setCount, 3);
    EXPECT_EQ(capture.CountStartingWith("FuzzyVariable::AddSet:"), 1);
    for (const char* table : kTables)
        engine->AddRuleTable(table);
    EXPECT_EQ(engine->tableCount, 5);
    EXPECT_EQ(capture.CountStartingWith("FuzzyEngine::AddRuleTable:"), 1);
}

struct BadRuleCase {
    const char* name;
    const char* input;
    const char* set;
};
void PrintTo(const BadRuleCase& c, std::ostream* os)
{
    *os << c.name;
}
class FuzzyBadRule : public FuzzyTwoInputModel, public ::testing::WithParamInterface<BadRuleCase> {};
const BadRuleCase kBadRules[] = {
    {"UnknownInput", "Bounce", "Low"},
    {"UnknownSetOfTheLastInput", kIn2, "Medium"},
    {"NoInputName", nullptr, "Low"},
};
// Such a rule would land on another cell (the stride rule) or nowhere: it writes nothing.
TEST_P(FuzzyBadRule, IsRefusedAndWritesNoCell)
{
    const BadRuleCase& c = GetParam();
    test_support::MessageCapture capture;
    EXPECT_EQ(engine->AddRule2(table, kIn1, kLow, c.input, c.set, kHigh), -1);
    EXPECT_EQ(capture.CountStartingWith("FuzzyEngine::AddRule:"), 1);
    for (uint32_t i = 0; i < engine->tables[0]->size; ++i)
        EXPECT_EQ(int(engine->tables[0]->cells[i]), 255) << "cell " << i;
}
INSTANTIATE_TEST_SUITE_P(Cases, FuzzyBadRule, ::testing::ValuesIn(kBadRules),
                         [](const ::testing::TestParamInfo<BadRuleCase>& info) { return info.param.name; });

TEST_F(FuzzyTwoInputModel, UnknownOutputSetStoresNoRule)
{
    engine->tables[0]->cells[0] = 1;
    EXPECT_EQ(engine->AddRule2(table, kIn1, kLow, kIn2, kLow, "Safe"), 0);
    EXPECT_EQ(int(engine->tables[0]->cells[0]), 255);
}

TEST_F(FuzzyTwoInputModel, CellsPastTheTableAreNeverWritten)
{
    // A set added after its table: the rule's cell would be past the four cells.
    ASSERT_EQ(engine->inputs[1]->AddSingletonSet(kMedium, 100.0f), 0);
    test_support::MessageCapture capture;
    EXPECT_EQ(engine->AddRule2(table, kIn1, kHigh, kIn2, kMedium, kHigh), -1);
    EXPECT_EQ(capture.CountStartingWith("FuzzyEngine::AddRule:"), 1);
    EXPECT_FALSE(engine->SetRuleCell(table, 4, 0));
    EXPECT_FALSE(engine->SetRuleCell(-1, 0, 0));
    // Evaluating through the late set's offset reads nothing past the table.
    uint8_t buckets[5] = {150, 100, 0, 0, 0};
    uint8_t activations[3] = {9, 9, 9};
    EXPECT_EQ(engine->Evaluate(buckets, activations, table), kFuzzyEmptyResult);
    EXPECT_EQ(int(activations[2]), 9) << "only the output's two sets are cleared";
}

TEST_F(FuzzyTwoInputModel, SetInputWithAnUnknownNameIsRefused)
{
    ASSERT_TRUE(buffer->SetInput(kIn2, 150.0f));
    test_support::MessageCapture capture;
    EXPECT_FALSE(buffer->SetInput(kOut, 10.0f));
    EXPECT_FALSE(buffer->SetInput("Cut", 10.0f));
    EXPECT_EQ(capture.CountStartingWith("FuzzyEvaluationBuffer::SetInput:"), 2);
    const uint8_t expected[5] = {0, 150, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer->inputBuckets, expected, 5), 0);
}

} // namespace
