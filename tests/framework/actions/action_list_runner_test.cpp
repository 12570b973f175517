// The framework's action-list runner over lists of recording test steps: the frame in which a
// run's steps fire and its entry leaves, immediate runs, the pending queue with its delays, the
// growth of the running set, cancelling and withdrawing (also from inside a step), nested runs
// and the current runner, the acting user, and a frame that allocates nothing.

#include "framework/actions/action_list_runner.h"

#include "engine/designer/action_list.h"
#include "engine/designer/behaviour_hooks.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/users/users.h"
#include "support/case_names.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/menu_test_features.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

namespace {

using test_support::MenuTestFire;
using test_support::MenuTestStep;
using test_support::Tag;
using test_support::TheMenuTestLog;
using korvex::framework::user::CUserLocal;

// {tag, frame} of each firing, in order.
using Firings = std::vector<std::pair<int32_t, int32_t>>;

Firings FiringsOf(const std::vector<MenuTestFire>& fires)
{
    Firings out;
    for (const MenuTestFire& fire : fires)
        out.emplace_back(fire.tag, fire.frame);
    return out;
}

// The behaviour system's answer of a behaviour's node, for a scope.
class BehaviourNodes : public BehaviourPort {
public:
    BehaviourNodes() : previous_(SetBehaviourPort(this)) {}
    ~BehaviourNodes() override { SetBehaviourPort(previous_); }
    CQWorldNode* BehaviourNode(CQBehaviour* behaviour) override { return behaviour->node; }

private:
    BehaviourPort* previous_;
};

class RunnerTest : public ::testing::Test {
protected:
    RunnerTest() : fixture_(64), sector_(world_.MakeSector("Menus", 3))
    {
        test_support::EnsureMemorySystem();
        node_ = test_support::AddTopLevelNode(sector_);
        other_ = test_support::AddTopLevelNode(sector_);
    }
    ~RunnerTest() override
    {
        for (CQActionListEntry* list : lists_)
            DestroyActionList(list);
        other_->Release();
        node_->Release();
    }

    CQActionListEntry* List(const std::vector<MenuTestStep>& steps)
    {
        CQActionListEntry* list = test_support::MakeMenuTestList(steps);
        lists_.push_back(list);
        return list;
    }
    CQFrameworkActionContext Context(CUser* user = nullptr, CQWorldNode* node = nullptr)
    {
        return CQFrameworkActionContext(&runner_, user, node != nullptr ? node : node_, nullptr, nullptr);
    }
    // A menu system's frame: the queue's front, then every running list.
    void Frame(CActionListRunner* runner = nullptr)
    {
        ++TheMenuTestLog().frame;
        CActionListRunner* r = runner != nullptr ? runner : &runner_;
        r->UpdateQueue();
        r->UpdateRunning();
    }

    test_support::ScopedMenuTestFeatures features_;
    test_support::ScopedTimeDelta step_{0.25f};
    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_;
    CQWorldNode* node_ = nullptr;
    CQWorldNode* other_ = nullptr;
    CActionListRunner runner_{kFrameworkAllocMainMenu};
    std::vector<CQActionListEntry*> lists_;
};

struct RunFramesCase {
    const char* name;
    std::vector<MenuTestStep> steps;
    Firings firings;     // over frames 0 (the run) to 4
    int32_t leftAfter;   // the frame whose step takes the entry out
};

void PrintTo(const RunFramesCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunnerFrames : public RunnerTest, public ::testing::WithParamInterface<RunFramesCase> {};

TEST_P(RunnerFrames, ARunStepsInItsOwnFrameAndLeavesInTheFrameItsStepCompletes)
{
    const RunFramesCase& c = GetParam();
    CQActionListEntry* list = List(c.steps);
    EXPECT_EQ(runner_.Run(list, Context(), 0), 1);
    EXPECT_EQ(runner_.RunningCount(), 1u);
    EXPECT_TRUE(runner_.IsQueueEmpty());
    int32_t left = -1;
    for (int32_t frame = 1; frame <= 4; ++frame) {
        Frame();
        if (left < 0 && runner_.IsRunningEmpty())
            left = frame;
    }
    EXPECT_EQ(FiringsOf(TheMenuTestLog().fires), c.firings);
    EXPECT_EQ(left, c.leftAfter);
    EXPECT_EQ(list->flags & kActionListStepping, 0u) << "the running bit goes with completion";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerFrames,
    ::testing::Values(
        // Complete at once, yet taken out only by the next frame's step.
        RunFramesCase{"OneStep", {Tag(1)}, {{1, 0}}, 1},
        RunFramesCase{"TwoStepsFirstAtOnce", {Tag(1), Tag(2)}, {{1, 0}, {2, 0}}, 1},
        RunFramesCase{"SecondStepTwoFramesLater", {Tag(1), Tag(2, 2)}, {{1, 0}, {2, 2}}, 2},
        RunFramesCase{"ThreeRepeats", {Tag(5, 0, 3)}, {{5, 0}, {5, 1}, {5, 2}}, 2},
        RunFramesCase{"WaitsThreeFrames", {Tag(7, 3)}, {{7, 3}}, 3}),
    test_support::CaseNameFrom(&RunFramesCase::name));

// A one-pass list executes whole at every step it is given, so its entry, complete after its
// first step, must leave without another.
TEST_F(RunnerTest, AOnePassListExecutesOnceThoughItLeavesOnlyAFrameLater)
{
    CQActionListEntry* list = List({Tag(1), Tag(2, 4)});
    list->flags |= kActionListOnePass;
    runner_.Run(list, Context(), 0);
    EXPECT_EQ(runner_.RunningCount(), 1u);
    Frame();
    Frame();
    EXPECT_EQ(FiringsOf(TheMenuTestLog().fires), (Firings{{1, 0}, {2, 0}}));
    EXPECT_TRUE(runner_.IsRunningEmpty());
}

TEST_F(RunnerTest, TheRunningBitIsSetWhileTheListIsStillRunning)
{
    CQActionListEntry* list = List({Tag(1), Tag(2, 2)});
    runner_.Run(list, Context(), 0);
    EXPECT_NE(list->flags & kActionListStepping, 0u);
    Frame();
    EXPECT_NE(list->flags & kActionListStepping, 0u);
    Frame();
    EXPECT_EQ(list->flags & kActionListStepping, 0u);
}

TEST_F(RunnerTest, AnImmediateRunExecutesEveryStepAtOnceAndStoresNothing)
{
    CQActionListEntry* list = List({Tag(1), Tag(2, 5), Tag(3, 9)});
    CUserLocal user;
    EXPECT_EQ(runner_.Run(list, Context(&user), 1), 1);
    EXPECT_EQ(FiringsOf(TheMenuTestLog().fires), (Firings{{1, 0}, {2, 0}, {3, 0}}));
    EXPECT_TRUE(runner_.IsRunningEmpty());
    EXPECT_TRUE(runner_.IsQueueEmpty());
    EXPECT_EQ(runner_.ActingUser(), &user);
    EXPECT_EQ(TheMenuTestLog().fires[0].runner, &runner_) << "current while it executes";
    EXPECT_EQ(CActionListRunner::Current(), nullptr) << "and no longer after";

    EXPECT_EQ(runner_.Run(nullptr, Context(), 0), 0);
    EXPECT_EQ(runner_.Run(nullptr, Context(), 1), 0);
    EXPECT_TRUE(runner_.IsRunningEmpty());
}

TEST_F(RunnerTest, EveryStepActsForTheEntrysNodeAndUserWithTheRunnerCurrent)
{
    CUserLocal first;
    CUserLocal second;
    CQActionListEntry* a = List({Tag(1), Tag(2, 1)});
    CQActionListEntry* b = List({Tag(3), Tag(4, 1)});
    runner_.Run(a, Context(&first, node_), 0);
    runner_.Run(b, Context(&second, other_), 0);
    EXPECT_EQ(runner_.ActingUser(), &second);
    Frame();
    const std::vector<MenuTestFire>& fires = TheMenuTestLog().fires;
    ASSERT_EQ(fires.size(), 4u);
    const CQWorldNode* nodes[] = {node_, other_, node_, other_};
    const CUser* users[] = {&first, &second, &first, &second};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fires[i].node, nodes[i]) << i;
        EXPECT_EQ(fires[i].actingUser, users[i]) << i;
        EXPECT_EQ(fires[i].runner, &runner_) << i;
        EXPECT_TRUE(fires[i].frameworkContext) << i;
    }
    EXPECT_EQ(CActionListRunner::Current(), nullptr);

    // Without a node the behaviour's node is the entry's.
    BehaviourNodes port;
    test_support::LoggingBehaviour behaviour(other_);
    CQActionListEntry* c = List({Tag(5, 1)});
    runner_.Run(c, CQFrameworkActionContext(&runner_, nullptr, nullptr, &behaviour, nullptr), 0);
    Frame();
    ASSERT_EQ(fires.size(), 5u);
    EXPECT_EQ(fires[4].node, other_);
    EXPECT_EQ(fires[4].actingUser, nullptr) << "a running entry without a user acts for nobody";
}

TEST_F(RunnerTest, TheContextAnswersItsOwnTypeTestOnly)
{
    CQFrameworkActionContext plain;
    CQFrameworkActionContext withNode(node_, nullptr, nullptr);
    CQFrameworkActionContext full(&runner_, nullptr, node_, nullptr, nullptr);
    EXPECT_TRUE(plain.IsType(CQFrameworkActionContext::TypeId()));
    EXPECT_EQ(plain.node, nullptr);
    EXPECT_EQ(withNode.node, node_);
    EXPECT_EQ(withNode.runner, nullptr);
    EXPECT_EQ(full.runner, &runner_);
    EXPECT_EQ(AsFrameworkActionContext(&full), &full);
    CQActionContext engine(node_, nullptr, nullptr);
    ObjectCallerArgument object(nullptr, 0, 0);
    EXPECT_EQ(AsFrameworkActionContext(&engine), nullptr);
    EXPECT_EQ(AsFrameworkActionContext(&object), nullptr);
    EXPECT_FALSE(object.IsType(CQFrameworkActionContext::TypeId()));
    EXPECT_EQ(AsFrameworkActionContext(nullptr), nullptr);
}

TEST_F(RunnerTest, TheQueueRunsItsListsOneAfterAnotherWithTheirUsers)
{
    CUserLocal first;
    CUserLocal second;
    CQActionListEntry* a = List({Tag(1), Tag(2, 1)});
    CQActionListEntry* b = List({Tag(3)});
    runner_.Enqueue(nullptr, node_, nullptr);
    runner_.Enqueue(a, node_, &first);
    runner_.Enqueue(b, other_, &second);
    EXPECT_TRUE(TheMenuTestLog().fires.empty()) << "queued lists wait for the frame";
    Frame();
    EXPECT_TRUE(TheMenuTestLog().fires.empty()) << "the entry without a list only goes";
    EXPECT_EQ(runner_.QueuedCount(), 2u);
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(FiringsOf(TheMenuTestLog().fires), (Firings{{1, 2}, {2, 3}, {3, 4}}));
    EXPECT_TRUE(runner_.IsQueueEmpty());
    EXPECT_EQ(TheMenuTestLog().fires[0].actingUser, &first);
    EXPECT_EQ(TheMenuTestLog().fires[2].actingUser, &second);
    EXPECT_EQ(TheMenuTestLog().fires[2].node, other_);
    EXPECT_TRUE(runner_.IsRunningEmpty()) << "the queue's lists never join the running set";
}

TEST_F(RunnerTest, QueuedDelaysWaitTheirTimesInOrderBeforeTheListsBehindThem)
{
    // Quarter-second frames: half a second ends in the second frame of its wait, three
    // quarters in the third.
    CQActionListEntry* after = List({Tag(9)});
    runner_.EnqueueDelay(0.5f, nullptr);
    runner_.EnqueueDelay(0.75f, nullptr);
    runner_.Enqueue(after, node_, nullptr);
    EXPECT_EQ(runner_.PendingDelayCount(), 2u);
    EXPECT_EQ(runner_.QueuedCount(), 3u);
    Frame();
    Frame();
    EXPECT_EQ(runner_.PendingDelayCount(), 1u) << "the first wait is over";
    EXPECT_EQ(runner_.QueuedCount(), 2u);
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(FiringsOf(TheMenuTestLog().fires), (Firings{{9, 6}}));
    EXPECT_EQ(runner_.PendingDelayCount(), 0u);
    EXPECT_TRUE(runner_.IsQueueEmpty());
    ASSERT_NE(runner_.DelayList(), nullptr);
    EXPECT_EQ(runner_.DelayList()->feature->name, std::string("faFramework_Wait"));
}

TEST_F(RunnerTest, TheRunningSetGrowsByHalfPastItsReserve)
{
    constexpr uint32_t kLists = 200;
    std::vector<CQActionListEntry*> lists;
    for (uint32_t i = 0; i < kLists; ++i)
        lists.push_back(List({Tag(int32_t(i), 2)}));
    EXPECT_EQ(runner_.RunningCapacity(), CActionListRunner::kRunningCapacity);
    for (CQActionListEntry* list : lists)
        ASSERT_EQ(runner_.Run(list, Context(), 0), 1);
    EXPECT_EQ(runner_.RunningCount(), kLists);
    // 128, then 128 + 64, then 192 + 96.
    EXPECT_EQ(runner_.RunningCapacity(), 288u);
    Frame();
    Frame();
    EXPECT_TRUE(runner_.IsRunningEmpty());
    ASSERT_EQ(TheMenuTestLog().fires.size(), size_t(kLists));
    for (uint32_t i = 0; i < kLists; ++i) {
        EXPECT_EQ(TheMenuTestLog().fires[i].tag, int32_t(i)) << "in the order they were run";
        EXPECT_EQ(TheMenuTestLog().fires[i].frame, 2);
    }
}

TEST_F(RunnerTest, CancelsRemoveEveryEntryOfTheListAndWithdrawingResetsIt)
{
    CQActionListEntry* a = List({Tag(1), Tag(2, 3)});
    CQActionListEntry* b = List({Tag(5, 1)});
    runner_.Run(a, Context(), 0);
    runner_.Run(a, Context(), 0);
    runner_.Run(b, Context(), 0);
    runner_.Enqueue(a, node_, nullptr);
    runner_.Enqueue(b, node_, nullptr);
    runner_.CancelRunning(a);
    ASSERT_EQ(runner_.RunningCount(), 1u);
    EXPECT_EQ(runner_.RunningAt(0).list, b);
    EXPECT_EQ(runner_.QueuedCount(), 2u) << "the queue keeps its entries";
    runner_.Enqueue(a, node_, nullptr);
    runner_.CancelQueued(a);
    ASSERT_EQ(runner_.QueuedCount(), 1u);
    EXPECT_EQ(runner_.QueuedAt(0).list, b);

    // Queued and running at once: withdrawing takes both, and restarts the list.
    runner_.Run(a, Context(), 0);
    runner_.Enqueue(a, node_, nullptr);
    runner_.Withdraw(a);
    EXPECT_EQ(runner_.RunningCount(), 1u);
    EXPECT_EQ(runner_.QueuedCount(), 1u);
    TheMenuTestLog().fires.clear();
    runner_.CancelQueued(b);
    runner_.CancelRunning(b);
    runner_.Enqueue(a, node_, nullptr);  // not reset by the queue: only the withdrawal did
    Frame();
    EXPECT_EQ(FiringsOf(TheMenuTestLog().fires), (Firings{{1, 1}}));
}

TEST_F(RunnerTest, AListWithdrawnByAStepStopsAtOnceAndLeavesNoEntry)
{
    // The first list's step withdraws itself and the list after it, as an owner going away
    // from inside its own list does.
    CQActionListEntry* self = List({Tag(1, 1), Tag(2, 3)});
    CQActionListEntry* next = List({Tag(5, 1)});
    CQActionListEntry* kept = List({Tag(6, 1)});
    TheMenuTestLog().onFire = [&](const MenuTestFire& fire) {
        if (fire.tag == 1) {
            runner_.Withdraw(self);
            runner_.Withdraw(next);
        }
    };
    runner_.Run(self, Context(), 0);
    runner_.Run(next, Context(), 0);
    runner_.Run(kept, Context(), 0);
    Frame();
    EXPECT_EQ(FiringsOf(TheMenuTestLog().fires), (Firings{{1, 1}, {6, 1}}));
    EXPECT_TRUE(runner_.IsRunningEmpty());
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(TheMenuTestLog().fires.size(), 2u);

    // The same from the queue's front.
    CQActionListEntry* queued = List({Tag(1, 1), Tag(2, 3)});
    runner_.Enqueue(queued, node_, nullptr);
    runner_.Enqueue(kept, node_, nullptr);
    TheMenuTestLog().onFire = [&](const MenuTestFire& fire) {
        if (fire.tag == 1)
            runner_.Withdraw(queued);
    };
    TheMenuTestLog().fires.clear();
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(FiringsOf(TheMenuTestLog().fires), (Firings{{1, 7}, {6, 9}}));
    EXPECT_TRUE(runner_.IsQueueEmpty());
}

TEST_F(RunnerTest, NestedRunsJoinWithoutASecondStepAndPutTheOuterRunnerBack)
{
    CActionListRunner other(kFrameworkAllocMainMenu);
    CQActionListEntry* outer = List({Tag(10, 1), Tag(11, 1)});
    CQActionListEntry* inner = List({Tag(20), Tag(21, 1)});
    CQActionListEntry* elsewhere = List({Tag(30)});
    CActionListRunner* afterNested = nullptr;
    TheMenuTestLog().onFire = [&](const MenuTestFire& fire) {
        if (fire.tag != 10)
            return;
        CActionListRunner* current = CActionListRunner::Current();
        current->Run(inner, CQFrameworkActionContext(current, nullptr, other_, nullptr, nullptr), 0);
        other.Run(elsewhere, CQFrameworkActionContext(&other, nullptr, node_, nullptr, nullptr), 0);
        afterNested = CActionListRunner::Current();
    };
    runner_.Run(outer, Context(), 0);
    Frame();
    EXPECT_EQ(afterNested, &runner_);
    const std::vector<MenuTestFire>& fires = TheMenuTestLog().fires;
    EXPECT_EQ(FiringsOf(fires), (Firings{{10, 1}, {20, 1}, {30, 1}, {11, 1}}));
    ASSERT_EQ(fires.size(), 4u);
    EXPECT_EQ(fires[1].runner, &runner_);
    EXPECT_EQ(fires[1].node, other_);
    EXPECT_EQ(fires[2].runner, &other);
    EXPECT_EQ(fires[3].runner, &runner_);
    EXPECT_EQ(runner_.RunningCount(), 1u) << "the outer list completed; the inner one waits";
    Frame();
    EXPECT_EQ(FiringsOf(fires).back(), (std::pair<int32_t, int32_t>{21, 2}));
    Frame();
    EXPECT_TRUE(runner_.IsRunningEmpty());
    EXPECT_EQ(other.RunningCount(), 1u) << "the other runner's list waits for its own frame";
    EXPECT_EQ(CActionListRunner::Current(), nullptr);
}

TEST_F(RunnerTest, AFrameAllocatesNothingOnceTheStoresAreReserved)
{
    test_support::ScopedHeap heap(4u << 20, true, 0);
    std::vector<CQActionListEntry*> lists;
    for (int32_t i = 0; i < 128; ++i)
        lists.push_back(List({Tag(i, 0, 60), Tag(i, 1, 60), Tag(i, 2, 60), Tag(i, 3, 60)}));
    CQActionListEntry* extra = List({Tag(999, 5)});
    TheMenuTestLog().fires.reserve(128 * 4 * 8);
    uint32_t largest = 0;
    CActionListRunner* runner = nullptr;
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        const uint32_t empty = bkGetHeapFreeSize(&largest, heap.get(), 0, 0);
        runner = new CActionListRunner(kFrameworkAllocMainMenu);
        const uint32_t made = bkGetHeapFreeSize(&largest, heap.get(), 0, 0);
        EXPECT_LT(made, empty) << "the runner's stores come from this heap";
        for (CQActionListEntry* list : lists)
            runner->Run(list, CQFrameworkActionContext(runner, nullptr, node_, nullptr, nullptr), 0);
        runner->Enqueue(lists[0], node_, nullptr);
        const uint32_t reserved = bkGetHeapFreeSize(&largest, heap.get(), 0, 0);
        EXPECT_EQ(reserved, made) << "128 lists fit the reserve";
        for (int i = 0; i < 4; ++i)
            Frame(runner);
        EXPECT_EQ(runner->RunningCount(), 128u);
        EXPECT_EQ(bkGetHeapFreeSize(&largest, heap.get(), 0, 0), reserved);
        // One more list than the reserve holds shows that the measure sees a growth.
        runner->Run(extra, CQFrameworkActionContext(runner, nullptr, node_, nullptr, nullptr), 0);
        EXPECT_LT(bkGetHeapFreeSize(&largest, heap.get(), 0, 0), reserved);
        delete runner;
    }
}

} // namespace
