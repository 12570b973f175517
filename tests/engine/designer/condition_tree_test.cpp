// Stored condition trees: the combinators and result modes as one table of cases, edge memory
// over several evaluations, reading (unknown features and kinds, wrong layouts, the older
// format), reset, bind, clone and destroy.

#include "engine/designer/condition_tree.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "../features/feature_fixture.h"
#include "engine/core/world_hooks.h"
#include "engine/registry/data_reader.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"

namespace {

using namespace feature_test;
using test_support::DesignerDataWriter;

constexpr uint32_t kUnknownFunction = 0x0BAD0BAD;

// A leaf: its result mode and its test's answer at each evaluation (unknown: no feature).
struct LeafPlan {
    int32_t mode;
    std::vector<int32_t> answers;
    bool unknown = false;
};

void WriteLeaf(DesignerDataWriter& data, const LeafPlan& leaf, bool oldFormat = false, uint32_t layout = kAnswerLayout)
{
    data.Int(kConditionLeaf).Hash(leaf.unknown ? kUnknownFunction : kAnswerHash).Hash(kTestModule);
    if (oldFormat)
        data.Hash(0);
    // The layout id, the answer and a node reference (hash and scope).
    data.Int(4).Hash(layout).Int(leaf.answers.empty() ? 0 : leaf.answers[0]).Hash(0).Int(0);
    data.Int(leaf.mode);
}

void WriteTreeHead(DesignerDataWriter& data, int32_t combinator, int32_t n, int32_t mode, int32_t children,
                   bool oldFormat = false)
{
    data.Int(combinator);
    if (combinator >= kCombineMoreThanN && combinator <= kCombineExactlyN)
        data.Int(n);
    data.Int(mode);
    if (oldFormat)
        data.Hash(0);
    data.Int(children);
}

ConditionTreeValue ReadTree(const std::vector<uint8_t>& bytes, bool oldFormat = false, uint16_t* skipped = nullptr)
{
    CQDataReader reader = ReaderOver(bytes, oldFormat);
    ConditionTreeValue tree{};
    ReadConditionTree(&reader, &tree);
    if (skipped != nullptr)
        *skipped = reader.skippedFeatures;
    return tree;
}

ffTestAnswer* LeafInstance(const ConditionTreeValue& tree, int i)
{
    return static_cast<ffTestAnswer*>(ConditionChildren(&tree)[i].leaf.instance);
}

// One tree of leaves evaluated a few times: the tree's answers and how many tests ran.
struct TreeCase {
    const char* name;
    int32_t combinator;
    int32_t n;
    int32_t mode;
    std::vector<LeafPlan> leaves;
    std::vector<int> answers;  // per evaluation
    std::vector<int> tested;   // leaf tests run per evaluation
};

void PrintTo(const TreeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConditionTreeEvaluation : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ConditionTreeEvaluation, AnswersAndStopsAsTheRulesSay)
{
    const TreeCase& c = GetParam();
    ScopedTestFeatures features;
    DesignerDataWriter data(true);
    WriteTreeHead(data, c.combinator, c.n, c.mode, int32_t(c.leaves.size()));
    for (const LeafPlan& leaf : c.leaves)
        WriteLeaf(data, leaf);
    ConditionTreeValue tree = ReadTree(data.Bytes());
    ASSERT_EQ(tree.childCount, int32_t(c.leaves.size()));
    CQActionContext context;
    for (size_t call = 0; call < c.answers.size(); ++call) {
        for (size_t i = 0; i < c.leaves.size(); ++i) {
            if (!c.leaves[i].unknown)
                LeafInstance(tree, int(i))->params.answer = c.leaves[i].answers[call];
        }
        TheLog().calls.clear();
        EXPECT_EQ(EvaluateConditionTree(&tree, &context), c.answers[call]) << "evaluation " << call + 1;
        EXPECT_EQ(int(TheLog().calls.size()), c.tested[call]) << "evaluation " << call + 1;
    }
    DestroyConditionTree(&tree);
    EXPECT_EQ(TheLog().live, 0);
}

// Leaves in mode 0 unless a case is about modes; answers typed from the combinator and
// result-mode rules.
const LeafPlan Yes{0, {1}};
const LeafPlan No{0, {0}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionTreeEvaluation,
    ::testing::Values(
        TreeCase{"AllOfNothingIsTrue", kCombineAll, 0, 0, {}, {1}, {0}},
        TreeCase{"AnyOfNothingIsFalse", kCombineAny, 0, 0, {}, {0}, {0}},
        TreeCase{"NoneOfNothingIsTrue", kCombineNone, 0, 0, {}, {1}, {0}},
        TreeCase{"AllStopsAtTheFirstFalse", kCombineAll, 0, 0, {Yes, No, Yes}, {0}, {2}},
        TreeCase{"AllTrue", kCombineAll, 0, 0, {Yes, Yes}, {1}, {2}},
        TreeCase{"AnyStopsAtTheFirstTrue", kCombineAny, 0, 0, {No, Yes, Yes}, {1}, {2}},
        TreeCase{"AnyAllFalse", kCombineAny, 0, 0, {No, No}, {0}, {2}},
        TreeCase{"NoneStopsAtTheFirstTrue", kCombineNone, 0, 0, {No, Yes, No}, {0}, {2}},
        TreeCase{"NoneAllFalse", kCombineNone, 0, 0, {No, No}, {1}, {2}},
        TreeCase{"ExactlyOneOfThreeTrueStopsAfterTheSecond", kCombineExactlyOne, 0, 0, {Yes, Yes, Yes}, {0}, {2}},
        TreeCase{"ExactlyOne", kCombineExactlyOne, 0, 0, {No, Yes, No}, {1}, {3}},
        TreeCase{"MoreThanOneStopsOnceExceeded", kCombineMoreThanN, 1, 0, {Yes, Yes, No}, {1}, {2}},
        TreeCase{"MoreThanOneNotReached", kCombineMoreThanN, 1, 0, {Yes, No, No}, {0}, {3}},
        TreeCase{"FewerThanZeroIsNeverTrueButTestsUpToTheFirstTrue", kCombineFewerThanN, 0, 0, {No, No, Yes, No}, {0},
                 {3}},
        TreeCase{"FewerThanTwoStopsWhenTwoAreTrue", kCombineFewerThanN, 2, 0, {Yes, Yes, No}, {0}, {2}},
        TreeCase{"FewerThanTwo", kCombineFewerThanN, 2, 0, {Yes, No, No}, {1}, {3}},
        TreeCase{"ExactlyTwoStopsOnceExceeded", kCombineExactlyN, 2, 0, {Yes, Yes, Yes, Yes}, {0}, {3}},
        TreeCase{"ExactlyTwo", kCombineExactlyN, 2, 0, {Yes, No, Yes}, {1}, {3}},
        TreeCase{"FirstChildOnly", kCombineFirstChild, 0, 0, {No, Yes}, {0}, {1}},
        TreeCase{"FirstChildWithoutChildrenIsFalse", kCombineFirstChild, 0, 0, {}, {0}, {0}},
        TreeCase{"UnknownCombinatorIsFalseAndTestsNothing", 9, 0, 0, {Yes}, {0}, {0}},
        TreeCase{"NegativeCombinatorIsFalse", -1, 0, 0, {Yes}, {0}, {0}},
        TreeCase{"TreeModeNot", kCombineAll, 0, kResultNot, {Yes}, {0}, {1}},
        TreeCase{"TreeModeOutOfRangeIsFalse", kCombineAll, 0, 5, {Yes}, {0}, {1}},
        TreeCase{"AnUnknownFeatureAnswersFalseAndAnyGoesOn", kCombineAny, 0, 0, {{0, {}, true}, Yes}, {1}, {1}},
        TreeCase{"AnyNonZeroAnswerIsTrue", kCombineAll, 0, 0, {{0, {2}}}, {1}, {1}},
        TreeCase{"LeafRisingEdgeFiresOncePerRise", kCombineAll, 0, 0, {{kResultRisingEdge, {1, 1, 0, 1}}},
                 {1, 0, 0, 1}, {1, 1, 1, 1}},
        TreeCase{"LeafFallingEdgeStartsFromTrue", kCombineAll, 0, 0, {{kResultFallingEdge, {0, 0, 1, 0}}},
                 {1, 0, 0, 1}, {1, 1, 1, 1}},
        TreeCase{"ACountOfTwoIsNoNewRise", kCombineAll, 0, 0, {{kResultRisingEdge, {2, 2, 1}}}, {1, 0, 0},
                 {1, 1, 1}},
        TreeCase{"LeafWithoutMemoryAnswersItsValue", kCombineAll, 0, 0, {{kResultValueNoMemory, {1, 0, 1}}},
                 {1, 0, 1}, {1, 1, 1}},
        TreeCase{"LeafModeOutOfRangeIsFalse", kCombineAny, 0, 0, {{9, {1}}}, {0}, {1}},
        TreeCase{"TreeRisingEdgeNeedsAnEvaluationBefore", kCombineAll, 0, kResultRisingEdge, {{0, {1, 1, 0, 1}}},
                 {0, 0, 0, 1}, {1, 1, 1, 1}},
        TreeCase{"TreeFallingEdgeNeedsAnEvaluationBefore", kCombineAll, 0, kResultFallingEdge,
                 {{0, {0, 1, 0, 0}}}, {0, 0, 1, 0}, {1, 1, 1, 1}},
        TreeCase{"ChildrenNotReachedKeepTheirEdges", kCombineAny, 0, 0,
                 {{0, {1, 0}}, {kResultRisingEdge, {1, 1}}}, {1, 1}, {1, 2}}),
    test_support::CaseNameFrom(&TreeCase::name));

class ConditionTreeTest : public ::testing::Test {
protected:
    ScopedTestFeatures features_;
    CQActionContext context_;
};

TEST_F(ConditionTreeTest, LeavesGetTheCallersContext)
{
    DesignerDataWriter data(true);
    WriteTreeHead(data, kCombineAll, 0, 0, 1);
    WriteLeaf(data, Yes);
    ConditionTreeValue tree = ReadTree(data.Bytes());
    EvaluateCondition(&tree, &context_);
    ASSERT_EQ(TheLog().contexts.size(), 1u);
    EXPECT_EQ(TheLog().contexts[0], &context_);
    DestroyConditionTree(&tree);
}

// A tree "all" of a leaf and a subtree "any" of one leaf; the subtree child in `mode`.
ConditionTreeValue ReadNested(int32_t subtreeMode, bool oldFormat = false, bool binary = true)
{
    DesignerDataWriter data(binary);
    WriteTreeHead(data, kCombineAll, 0, 0, 2, oldFormat);
    WriteLeaf(data, Yes, oldFormat);
    data.Int(kConditionSubtree);
    WriteTreeHead(data, kCombineAny, 0, 0, 1, oldFormat);
    WriteLeaf(data, Yes, oldFormat);
    data.Int(subtreeMode);
    return ReadTree(data.Bytes(), oldFormat);
}

TEST_F(ConditionTreeTest, ASubtreeInModeFourAnswersItsValueAndKeepsItsPreviousValue)
{
    ConditionTreeValue tree = ReadNested(kResultValueNoMemory);
    ConditionChild& subtree = ConditionChildren(&tree)[1];
    ASSERT_EQ(subtree.kind, kConditionSubtree);
    auto* inner = static_cast<ffTestAnswer*>(ConditionChildren(&subtree.tree)[0].leaf.instance);
    for (int32_t answer : {1, 0, 1}) {
        inner->params.answer = answer;
        EXPECT_EQ(EvaluateConditionTree(&tree, &context_), answer);
        EXPECT_EQ(subtree.state, kConditionEvaluated) << "no previous value is kept";
        EXPECT_EQ((subtree.tree.state & kConditionPrevious) != 0, answer != 0) << "the subtree's own is";
    }
    DestroyConditionTree(&tree);
    EXPECT_EQ(TheLog().live, 0);
}

TEST_F(ConditionTreeTest, ReadingWorksInBothEncodingsAndFormats)
{
    for (bool binary : {true, false}) {
        for (bool oldFormat : {false, true}) {
            ConditionTreeValue tree = ReadNested(kResultFallingEdge, oldFormat, binary);
            ASSERT_EQ(tree.childCount, 2);
            const ConditionChild* children = ConditionChildren(&tree);
            EXPECT_EQ(children[0].kind, kConditionLeaf);
            EXPECT_EQ(LeafInstance(tree, 0)->params.answer, 1);
            EXPECT_EQ(children[1].resultMode, kResultFallingEdge);
            EXPECT_EQ(children[1].state, kConditionPrevious) << "a falling edge starts from true";
            EXPECT_EQ(children[1].tree.combinator, kCombineAny);
            EXPECT_EQ(children[1].tree.childCount, 1);
            DestroyConditionTree(&tree);
        }
    }
    EXPECT_EQ(TheLog().live, 0);
}

TEST_F(ConditionTreeTest, AShortLeafBlockReadsOnlyItsValuesAndTheNextLeafStaysWhole)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        DesignerDataWriter data(binary);
        WriteTreeHead(data, kCombineAll, 0, 0, 2);
        // The layout id and the answer only: the node reference keeps its default.
        data.Int(kConditionLeaf).Hash(kAnswerHash).Hash(kTestModule).Int(2).Hash(kAnswerLayout).Int(0);
        data.Int(kResultValueNoMemory);
        WriteLeaf(data, LeafPlan{kResultRisingEdge, {5}});
        data.String("after");
        const std::vector<uint8_t> bytes = data.Bytes();
        CQDataReader reader = ReaderOver(bytes);
        ConditionTreeValue tree{};
        ReadConditionTree(&reader, &tree);
        ASSERT_EQ(tree.childCount, 2);
        const ConditionChild* children = ConditionChildren(&tree);
        ASSERT_EQ(children[0].kind, kConditionLeaf);
        EXPECT_EQ(LeafInstance(tree, 0)->params.answer, 0);
        EXPECT_EQ(LeafInstance(tree, 0)->params.target.nameHash, 0u);
        EXPECT_EQ(children[0].resultMode, kResultValueNoMemory);
        ASSERT_EQ(children[1].kind, kConditionLeaf);
        EXPECT_EQ(LeafInstance(tree, 1)->params.answer, 5);
        EXPECT_EQ(children[1].resultMode, kResultRisingEdge);
        EXPECT_EQ(reader.skippedFeatures, 0);
        char next[8];
        reader.ReadString(next, sizeof next);
        EXPECT_STREQ(next, "after");
        DestroyConditionTree(&tree);
    }
    EXPECT_EQ(TheLog().live, 0);
}

TEST_F(ConditionTreeTest, ChildrenOfUnknownKindTakeNoRecordAndEvaluationStaysWithinTheRest)
{
    DesignerDataWriter data(true);
    WriteTreeHead(data, kCombineAll, 0, 0, 3);
    data.Int(5);  // a kind that is neither leaf nor subtree: nothing more is stored for it
    WriteLeaf(data, Yes);
    data.Int(1);
    data.String("after");
    const std::vector<uint8_t> bytes = data.Bytes();
    CQDataReader reader = ReaderOver(bytes);
    ConditionTreeValue tree{};
    ReadConditionTree(&reader, &tree);
    EXPECT_EQ(tree.childCount, 1);
    EXPECT_EQ(EvaluateConditionTree(&tree, &context_), 1);
    char next[8];
    reader.ReadString(next, sizeof next);
    EXPECT_STREQ(next, "after");
    DestroyConditionTree(&tree);
}

TEST_F(ConditionTreeTest, UnknownAndUncreatableFeaturesAreCountedAndAnswerFalse)
{
    DesignerDataWriter data(true);
    WriteTreeHead(data, kCombineAny, 0, 0, 2);
    WriteLeaf(data, LeafPlan{0, {1}, true});
    data.Int(kConditionLeaf).Hash(kNoMemoryHash).Hash(kTestModule).Int(4).Hash(kAnswerLayout);
    data.Int(1).Hash(0).Int(0).Int(0);
    uint16_t skipped = 0;
    ConditionTreeValue tree = ReadTree(data.Bytes(), false, &skipped);
    EXPECT_EQ(skipped, 2);
    ASSERT_EQ(tree.childCount, 2);
    EXPECT_EQ(ConditionChildren(&tree)[1].leaf.feature, nullptr) << "a failed create leaves the feature absent";
    EXPECT_EQ(EvaluateConditionTree(&tree, &context_), 0);
    EXPECT_EQ(ConditionChildren(&tree)[0].state, 0u) << "an unknown leaf's state is not touched";
    DestroyConditionTree(&tree);
}

TEST_F(ConditionTreeTest, AWrongLayoutLeafIsCountedAndEvaluatedWithItsDefaults)
{
    DesignerDataWriter data(true);
    WriteTreeHead(data, kCombineAll, 0, 0, 1);
    WriteLeaf(data, LeafPlan{0, {0}}, false, 0x999);
    uint16_t skipped = 0;
    ConditionTreeValue tree = ReadTree(data.Bytes(), false, &skipped);
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(EvaluateConditionTree(&tree, &context_), 1) << "the default answer 1, not the stored 0";
    DestroyConditionTree(&tree);
}

TEST_F(ConditionTreeTest, ResetForgetsEvaluationsButKeepsPreviousValues)
{
    DesignerDataWriter data(true);
    WriteTreeHead(data, kCombineAll, 0, kResultRisingEdge, 2);
    WriteLeaf(data, Yes);
    data.Int(kConditionSubtree);
    WriteTreeHead(data, kCombineAll, 0, kResultRisingEdge, 1);
    WriteLeaf(data, Yes);
    data.Int(0);
    ConditionTreeValue tree = ReadTree(data.Bytes());
    EXPECT_EQ(EvaluateConditionTree(&tree, &context_), 0);
    ConditionChild* children = ConditionChildren(&tree);
    EXPECT_EQ(children[1].state, kConditionEvaluated) << "the subtree answered 0 at its first evaluation";
    ResetConditionTree(&tree);
    EXPECT_EQ(tree.state, 0u) << "evaluated once, to false";
    EXPECT_EQ(children[0].state, kConditionPrevious);
    EXPECT_EQ(children[1].tree.state, kConditionPrevious);
    EXPECT_EQ(children[1].state, kConditionEvaluated) << "a subtree child's own state stays";
    // The tree in mode 2 needs an evaluation again before it can report a rise.
    EXPECT_EQ(EvaluateConditionTree(&tree, &context_), 0);
    DestroyConditionTree(&tree);
}

TEST_F(ConditionTreeTest, DeepNestingStopsTheReader)
{
    DesignerDataWriter data(true);
    for (int depth = 0; depth < 100; ++depth) {
        WriteTreeHead(data, kCombineAll, 0, 0, 1);
        data.Int(kConditionSubtree);
    }
    const std::vector<uint8_t> bytes = data.Bytes();
    CQDataReader reader = ReaderOver(bytes);
    ConditionTreeValue tree{};
    ReadConditionTree(&reader, &tree);
    EXPECT_TRUE(reader.RanOut());
    EXPECT_EQ(EvaluateConditionTree(&tree, &context_), 1);
    DestroyConditionTree(&tree);
}

TEST_F(ConditionTreeTest, TruncatedTreesNeverOverrunOrLeak)
{
    DesignerDataWriter data(true);
    WriteTreeHead(data, kCombineExactlyN, 1, 0, 3);
    WriteLeaf(data, Yes);
    data.Int(kConditionSubtree);
    WriteTreeHead(data, kCombineAny, 0, 0, 2);
    WriteLeaf(data, No);
    WriteLeaf(data, LeafPlan{0, {1}, true});
    data.Int(0);
    WriteLeaf(data, No);
    const std::vector<uint8_t> bytes = data.Bytes();
    for (size_t length = 0; length <= bytes.size(); ++length) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
        CQDataReader reader = ReaderOver(cut);
        ConditionTreeValue tree{};
        ReadConditionTree(&reader, &tree);
        EXPECT_TRUE(reader.cursor <= reader.end);
        EvaluateConditionTree(&tree, &context_);
        DestroyConditionTree(&tree);
        EXPECT_EQ(TheLog().live, 0) << length;
    }
}

// Resolves every node reference to a fixed handle and counts the refreshes.
class CountingWorld : public WorldPort {
public:
    int refreshes = 0;
    void RefreshNodeReference(CQNodeReference* reference, CQWorldNode*) override
    {
        ++refreshes;
        reference->handle = CQCheckedNodeHandle{1, 1, 1};
    }
};

TEST_F(ConditionTreeTest, BindingActivatesEveryLeafThroughTheSubtrees)
{
    ConditionTreeValue tree = ReadNested(0);
    CountingWorld world;
    WorldPort* previous = SetWorldPort(&world);
    BindConditionTree(&tree, nullptr, nullptr);
    ConditionTreeNotify(&tree, nullptr, 1, 2);
    ConditionTreeUnbind(&tree);
    SetWorldPort(previous);
    EXPECT_EQ(world.refreshes, 2);
    DestroyConditionTree(&tree);
}

TEST_F(ConditionTreeTest, CloneIsDeepAndKeepsModesAndEdgeMemory)
{
    ConditionTreeValue tree = ReadNested(kResultRisingEdge);
    LeafInstance(tree, 0)->params.answer = 6;
    EvaluateConditionTree(&tree, &context_);
    ConditionTreeValue copy{};
    CloneConditionTree(&tree, &copy, nullptr, nullptr, nullptr);
    ASSERT_EQ(copy.childCount, 2);
    EXPECT_NE(copy.children, tree.children);
    EXPECT_EQ(copy.state, tree.state);
    EXPECT_NE(LeafInstance(copy, 0), LeafInstance(tree, 0));
    EXPECT_EQ(LeafInstance(copy, 0)->params.answer, 6);
    const ConditionChild& copiedSubtree = ConditionChildren(&copy)[1];
    EXPECT_EQ(copiedSubtree.resultMode, kResultRisingEdge);
    EXPECT_EQ(copiedSubtree.state, ConditionChildren(&tree)[1].state);
    EXPECT_NE(copiedSubtree.tree.children, ConditionChildren(&tree)[1].tree.children);
    EXPECT_EQ(TheLog().live, 4);
    DestroyConditionTree(&tree);
    // The copy stands on its own and remembers that its subtree has risen already.
    EXPECT_EQ(EvaluateConditionTree(&copy, &context_), 0);
    DestroyConditionTree(&copy);
    EXPECT_EQ(TheLog().live, 0);
    EXPECT_EQ(copy.children, nullptr);
    DestroyConditionTree(&copy);
}

} // namespace
