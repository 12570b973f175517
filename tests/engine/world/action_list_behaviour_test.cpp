// The node's action-list behaviour: stepping while the node's running flag is set, clearing
// it in the update that completes the list, one frame per update for frame-counted entries,
// copies that own their list, the callback bit following the list, and run-time creation.

#include "engine/world/action_list_behaviour.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "../features/feature_fixture.h"
#include "engine/behaviours/logic_behaviours.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/action_list.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using korvex::engine::BehaviourActionList;
using namespace feature_test;
using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::ScopedTimeDelta;
using test_support::TestWorld;

// A list of record steps tagged 1, 2, ... whose start delays count the given frames.
CQActionListEntry* FrameList(const std::vector<uint32_t>& delays)
{
    std::vector<int32_t> tags;
    for (size_t i = 0; i < delays.size(); ++i)
        tags.push_back(int32_t(i + 1));
    CQActionListEntry* head = MakeRecordList(tags);
    CQActionListEntry* entry = head;
    for (uint32_t delay : delays) {
        entry->flags |= kActionDelayInFrames;
        entry->startDelay.frames = delay;
        entry = entry->next;
    }
    ResetActionList(head);
    return head;
}

// What stepping the list directly does, update by update: the firings of each step and
// whether the step answered "complete".
struct Reference {
    std::vector<std::vector<std::string>> firings;
    std::vector<bool> complete;
};
Reference StepDirectly(const std::vector<uint32_t>& delays, int updates)
{
    CQActionListEntry* list = FrameList(delays);
    Reference out;
    for (int i = 0; i < updates; ++i) {
        TheLog().calls.clear();
        CQActionContext context;
        const int done = RunActionListStep(list, &context);
        out.firings.push_back(TheLog().calls);
        out.complete.push_back(done != 0);
        if (done != 0)
            break;
    }
    DestroyActionList(list);
    TheLog().calls.clear();
    return out;
}

class ActionListBehaviourTest : public testing::Test {
protected:
    ActionListBehaviourTest() : fixture_(128) { RegisterLogicBehaviours(); }

    CQWorldNode* UpdatingNode(uint32_t extraFlags = 0)
    {
        return AddTopLevelNode(sector_, kNodeEnabled | kNodeShown | extraFlags);
    }
    // One sector update; the calls the list made.
    std::vector<std::string> Update()
    {
        TheLog().calls.clear();
        sector_->Refresh();
        sector_->UpdateNodes();
        return TheLog().calls;
    }

    ScopedTestFeatures features_;
    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
};

struct PlayCase {
    const char* name;
    bool runAtStart;
    std::vector<uint32_t> delays;
    float frameTime;
};
void PrintTo(const PlayCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActionListPlaying : public ActionListBehaviourTest, public testing::WithParamInterface<PlayCase> {};

TEST_P(ActionListPlaying, StepsOncePerUpdateWhileTheFlagIsSetAndClearsItOnCompletion)
{
    const PlayCase& c = GetParam();
    // The direct steps run at 60 frames a second; the behaviour at the case's frame time.
    const Reference reference = [&] {
        ScopedTimeDelta step(1.0f / 60.0f);
        return StepDirectly(c.delays, 32);
    }();
    ASSERT_TRUE(reference.complete.back());
    ScopedTimeDelta step(c.frameTime);
    CQWorldNode* node = UpdatingNode(c.runAtStart ? kNodeActionListRunning : 0);
    node->SetActionList(FrameList(c.delays));
    ASSERT_NE(node->GetActionList(), nullptr);
    ASSERT_NE(node->GetBehaviour(kBehaviourKindActionList), nullptr);

    const size_t updates = reference.firings.size() + 3;
    for (size_t i = 0; i < updates; ++i) {
        const std::vector<std::string> fired = Update();
        const bool running = (node->Flags() & kNodeActionListRunning) != 0;
        if (!c.runAtStart) {
            EXPECT_TRUE(fired.empty()) << "update " << i;
            EXPECT_FALSE(running) << "update " << i;
        } else if (i < reference.firings.size()) {
            EXPECT_EQ(fired, reference.firings[i]) << "update " << i;
            EXPECT_EQ(running, !reference.complete[i]) << "update " << i;
        } else {
            EXPECT_TRUE(fired.empty()) << "update " << i;
            EXPECT_FALSE(running) << "update " << i;
        }
    }
    // The callback stays on although the list is idle.
    EXPECT_NE(node->GetBehaviour(kBehaviourKindActionList)->flags & kCallbackSectorUpdate, 0);
    node->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ActionListPlaying,
    testing::Values(PlayCase{"RunAtStartOneStep", true, {0}, 1.0f / 60.0f},
                    PlayCase{"RunAtStartStaggered", true, {0, 2, 5}, 1.0f / 60.0f},
                    PlayCase{"LongFramesStillOneFramePerUpdate", true, {1, 4}, 0.5f},
                    PlayCase{"TinyFramesStillOneFramePerUpdate", true, {3, 6}, 0.0001f},
                    PlayCase{"WithoutTheFlagNothingPlays", false, {0, 2}, 1.0f / 60.0f}),
    [](const testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

TEST_F(ActionListBehaviourTest, SettingTheFlagAgainAfterAResetPlaysTheListAgain)
{
    CQWorldNode* node = UpdatingNode(kNodeActionListRunning);
    node->SetActionList(FrameList({1}));
    std::vector<std::string> all;
    for (int i = 0; i < 4; ++i)
        for (const std::string& call : Update())
            all.push_back(call);
    EXPECT_EQ(all, (std::vector<std::string>{"fire 1"}));
    ASSERT_EQ(node->Flags() & kNodeActionListRunning, 0u);
    // A completed list that is not reset counts as complete at once.
    node->Flags() |= kNodeActionListRunning;
    EXPECT_TRUE(Update().empty());
    EXPECT_EQ(node->Flags() & kNodeActionListRunning, 0u);
    // Reset and flagged, as the reset action does.
    ResetActionList(node->GetActionList());
    node->Flags() |= kNodeActionListRunning;
    all.clear();
    for (int i = 0; i < 4; ++i)
        for (const std::string& call : Update())
            all.push_back(call);
    EXPECT_EQ(all, (std::vector<std::string>{"fire 1"}));
    node->Release();
}

TEST_F(ActionListBehaviourTest, ANullListTurnsTheCallbackOffAndLeavesTheNodeFlags)
{
    CQWorldNode* node = UpdatingNode(kNodeActionListRunning);
    CQActionListEntry* list = FrameList({0});
    node->SetActionList(list);
    CQBehaviour* behaviour = node->GetBehaviour(kBehaviourKindActionList);
    ASSERT_NE(behaviour, nullptr);
    EXPECT_NE(behaviour->flags & kCallbackSectorUpdate, 0);
    EXPECT_NE(node->StateFlags() & kNodeStateSectorUpdate, 0u);
    const uint32_t flagsBefore = node->Flags();
    node->SetActionList(nullptr);
    EXPECT_EQ(behaviour->flags & kCallbackSectorUpdate, 0);
    EXPECT_EQ(node->Flags(), flagsBefore);
    EXPECT_EQ(node->GetActionList(), nullptr);
    EXPECT_TRUE(Update().empty());
    DestroyActionList(list);
    node->Release();
}

TEST_F(ActionListBehaviourTest, ANodeWithoutAListGetsNoBehaviourFromANullList)
{
    CQWorldNode* node = UpdatingNode();
    node->SetActionList(nullptr);
    EXPECT_EQ(node->GetBehaviour(kBehaviourKindActionList), nullptr);
    node->Release();
}

TEST_F(ActionListBehaviourTest, ACopyStepsItsOwnList)
{
    CQWorldNode* source = UpdatingNode(kNodeActionListRunning);
    source->SetActionList(FrameList({0, 2}));
    CQWorldNode* target = UpdatingNode(kNodeActionListRunning);
    CQBehaviour* copy = source->GetBehaviour(kBehaviourKindActionList)->Clone(sector_, target, true, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(target->GetActionList(), nullptr);
    EXPECT_NE(target->GetActionList(), source->GetActionList());
    // Only the copy's node runs: the source's entries must not move.
    source->Flags() &= ~kNodeActionListRunning;
    for (int i = 0; i < 6; ++i)
        Update();
    EXPECT_EQ(target->Flags() & kNodeActionListRunning, 0u);
    source->Flags() |= kNodeActionListRunning;
    std::vector<std::string> all;
    for (int i = 0; i < 6; ++i)
        for (const std::string& call : Update())
            all.push_back(call);
    EXPECT_EQ(all, (std::vector<std::string>{"fire 1", "fire 2"}));
    target->Release();
    source->Release();
    EXPECT_EQ(TheLog().live, 0);
}

TEST_F(ActionListBehaviourTest, RunTimeCreationTakesTheRecordsListWithoutTouchingTheCallback)
{
    CQWorldNode* node = UpdatingNode();
    auto* behaviour = static_cast<BehaviourActionList*>(
        CQBehaviour::Create(BehaviourActionList::GetTypeId(), node, "Unknown", nullptr, nullptr));
    ASSERT_NE(behaviour, nullptr);
    ActionListCreationRecord record;
    record.list = FrameList({0});
    behaviour->ReadEntityData(&record, 0);
    EXPECT_EQ(behaviour->list, record.list);
    EXPECT_EQ(behaviour->flags & kCallbackSectorUpdate, 0);
    node->AddBehaviour(behaviour);
    EXPECT_EQ(node->GetActionList(), record.list);
    node->Release();
    EXPECT_EQ(TheLog().live, 0);
}

} // namespace
