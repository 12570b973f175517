// The node behaviour block: entries, overflow blocks, removal by moving the last behaviour
// into the hole, lookups and the dispatch by callback bit.

#include "engine/world/node_behaviour_block.h"

#include "engine/world/behaviour.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;

// A chain of n behaviours named "0", "1", ... on an inline block of its own.
class Chain {
public:
    explicit Chain(int n)
    {
        block.Init();
        for (int i = 0; i < n; ++i) {
            owned.push_back(std::make_unique<LoggingBehaviour>(nullptr, uint8_t(10 + i), names[i]));
            EXPECT_EQ(block.Add(owned.back().get()), 1);
        }
    }
    ~Chain() { block.FreeChain(); }
    std::vector<std::string> Order() const
    {
        std::vector<std::string> order;
        for (int i = 0;; ++i) {
            CQBehaviour* b = block.GetAt(i);
            if (!b)
                return order;
            order.push_back(static_cast<LoggingBehaviour*>(b)->name);
        }
    }
    LoggingBehaviour* at(int i) { return owned[size_t(i)].get(); }

    NodeBehaviourBlock block;
    std::vector<std::unique_ptr<LoggingBehaviour>> owned;
    static constexpr const char* names[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
};

class BlockTest : public testing::Test {
protected:
    BehaviourFixture fixture_;
};

TEST_F(BlockTest, NewBlockIsEmptyAndFifthBehaviourOverflows)
{
    Chain empty(0);
    EXPECT_EQ(empty.block.count, 0);
    EXPECT_EQ(empty.block.mask, 0);
    for (int i = 0; i < kBehaviourBlockEntries; ++i) {
        EXPECT_EQ(empty.block.kinds[i], kEmptyBehaviourEntry);
        EXPECT_EQ(empty.block.behaviours[i], nullptr);
    }
    EXPECT_EQ(empty.block.GetBehaviour(kEmptyBehaviourEntry), nullptr);

    Chain five(5);
    ASSERT_NE(five.block.next, nullptr);
    EXPECT_EQ(five.block.GetAt(4), five.at(4));
    EXPECT_EQ(five.block.GetAt(5), nullptr);
    EXPECT_EQ(five.block.Add(five.at(2)), 1);
    EXPECT_EQ(five.block.Count(), 5) << "added twice, kept once";
    int position = 0;
    EXPECT_EQ(five.block.FindKindFrom(14, &position), five.at(4));
    EXPECT_EQ(position, 4);
    EXPECT_EQ(five.block.GetNextBehaviour(five.at(3)), five.at(4));
    EXPECT_EQ(five.block.GetNextBehaviour(five.at(4)), nullptr);
    EXPECT_EQ(five.block.FindNextOfKind(12, five.at(0)), five.at(2));
    EXPECT_EQ(five.block.FindNextOfKind(12, five.at(3)), nullptr);
}

struct RemoveCase {
    const char* name;
    int count;
    int removed;
};

void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.name; }

class BlockRemoval : public BlockTest, public testing::WithParamInterface<RemoveCase> {};

TEST_P(BlockRemoval, TheLastBehaviourFillsTheHole)
{
    const RemoveCase& c = GetParam();
    Chain chain(c.count);
    // Expected by hand: the last one moves into the hole unless it is the one removed.
    std::vector<std::string> expected(Chain::names, Chain::names + c.count);
    if (c.removed == c.count - 1) {
        expected.pop_back();
    } else {
        expected[size_t(c.removed)] = expected.back();
        expected.pop_back();
    }
    chain.block.Remove(chain.at(c.removed));
    EXPECT_EQ(chain.Order(), expected);
    EXPECT_EQ(chain.block.Count(), c.count - 1);
    EXPECT_EQ(chain.block.count, c.count - 1 >= 4 ? 4 : c.count - 1) << "blocks before the last stay full";
    if (c.count > 4) {
        EXPECT_NE(chain.block.next, nullptr) << "an emptied overflow block stays linked";
    }
    for (int i = chain.block.count; i < kBehaviourBlockEntries; ++i)
        EXPECT_EQ(chain.block.kinds[i], kEmptyBehaviourEntry);
    chain.block.Remove(chain.at(c.removed));
    EXPECT_EQ(chain.Order(), expected) << "removing it again changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockRemoval,
                         testing::Values(RemoveCase{"SecondOfThree", 3, 1}, RemoveCase{"OnlyOne", 1, 0},
                                         RemoveCase{"InlineWhileOverflowHoldsOne", 5, 1},
                                         RemoveCase{"FourthWhileOverflowHoldsOne", 5, 3},
                                         RemoveCase{"LastOfSix", 6, 5}, RemoveCase{"FirstOfNine", 9, 0}),
                         [](const testing::TestParamInfo<RemoveCase>& info) { return std::string(info.param.name); });

TEST_F(BlockTest, InsertFirstMovesTheOldFirstToTheEnd)
{
    Chain chain(3);
    LoggingBehaviour front(nullptr, 1, "f");
    EXPECT_EQ(chain.block.InsertFirst(&front), 1);
    EXPECT_EQ(chain.Order(), (std::vector<std::string>{"f", "1", "2", "0"}));
    chain.block.Remove(&front);
}

TEST_F(BlockTest, DispatchCallsOnlyFlaggedBehavioursInOrder)
{
    Chain chain(6);
    for (int i : {1, 4, 5})
        chain.at(i)->flags = kCallbackSectorUpdate;
    chain.at(2)->flags = kCallbackSectorRefresh;
    for (int i = 0; i < 6; ++i)
        chain.block.UpdateEntry(chain.at(i));
    EXPECT_EQ(chain.block.mask, kCallbackSectorUpdate | kCallbackSectorRefresh);
    BehaviourLog().clear();
    chain.block.CallSectorUpdate();
    chain.block.CallSectorRefresh();
    chain.block.CallDrawStage1(nullptr);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"1:OnSectorUpdate", "4:OnSectorUpdate", "5:OnSectorUpdate",
                                                        "2:OnSectorRefresh"}));
}

TEST_F(BlockTest, CullTestStopsAtTheFirstNonZeroAnswer)
{
    Chain chain(6);
    for (int i = 0; i < 6; ++i) {
        chain.at(i)->flags = i == 2 ? 0 : kCallbackCullTest;
        chain.block.UpdateEntry(chain.at(i));
    }
    chain.at(4)->cullAnswer = 2;
    chain.at(5)->cullAnswer = 1;
    BehaviourLog().clear();
    EXPECT_EQ(chain.block.CallCullTest(nullptr, 0, 0), 2);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"0:CullTest", "1:CullTest", "3:CullTest", "4:CullTest"}));
    chain.at(4)->cullAnswer = 0;
    chain.at(5)->cullAnswer = 0;
    EXPECT_EQ(chain.block.CallCullTest(nullptr, 0, 0), 0);
}

TEST_F(BlockTest, OverflowBlockThatCannotBeMadeLeavesTheChainAsItWas)
{
    Chain chain(4);
    LoggingBehaviour fifth(nullptr, 1, "5");
    test_support::FullHeap full;
    // Messages printed while the full heap is the default must not allocate.
    test_support::AllocatorMessageCapture capture;
    int added = 0;
    {
        test_support::RedirectDefaultHeap redirect(full.get());
        added = chain.block.Add(&fifth);
    }
    EXPECT_EQ(added, 0);
    EXPECT_TRUE(capture.Contains("NodeBehaviourBlock::Add:"));
    EXPECT_EQ(chain.block.next, nullptr);
    EXPECT_EQ(chain.Order(), (std::vector<std::string>{"0", "1", "2", "3"}));
}

} // namespace
