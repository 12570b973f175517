// The node's life cycle: its load-stage steps, activation over rings and subtrees, deletion
// deferred through the world's pending-delete list, and the swap of its entity instance.

#include "engine/world/world_node.h"

#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/node_sector_recorder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;
using test_support::LoggingEntity;
using test_support::NodeName;
using test_support::TestWorld;

class NodeLifeCycleTest : public testing::Test {
protected:
    NodeLifeCycleTest() : fixture_(16) {}

    CQWorldNode* Child(CQWorldNode* parent, const char* behaviourName)
    {
        CQWorldNode* child = AllocWorldNode(0);
        sector_->AddNodeUnder(child, parent);
        child->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, behaviourName));
        return child;
    }

    std::vector<std::string> LogLines(const std::string& call) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : BehaviourLog())
            if (line.find(call) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    BehaviourFixture fixture_;
    test_support::RecordingNodeSectorPort port_;
    TestWorld world_;
    CQSector* first_ = world_.MakeSector("World", 31);
    CQSector* sector_ = world_.MakeSector("Rooms", 47);
};

TEST_F(NodeLifeCycleTest, DormancyAtStageFourComesOnceAndOnlyToDisabledNodes)
{
    CQWorldNode* off = AddTopLevelNode(sector_);
    CQWorldNode* on = AddTopLevelNode(sector_, kNodeEnabled);
    off->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "off"));
    on->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "on"));
    for (int pass = 0; pass < 2; ++pass) {
        off->RunStage(&world_, kNodeDormancyStage);
        on->RunStage(&world_, kNodeDormancyStage);
    }
    EXPECT_EQ(LogLines("SetDormant"), (std::vector<std::string>{"off:SetDormant 1"}));
    EXPECT_TRUE(off->Flags() & kNodeDormant);
    EXPECT_FALSE(on->Flags() & kNodeDormant);
    EXPECT_EQ(LogLines("Notify").size(), 4u) << "every stage notifies every behaviour";
    off->Release();
    on->Release();
}

struct LargeCase {
    const char* name;
    int axis;
    float extent;  // the maximum on that axis, or with a negative value the minimum
    bool renderItem;
    bool large;
};

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class NodeLargeAtStageSix : public NodeLifeCycleTest, public testing::WithParamInterface<LargeCase> {};

TEST_P(NodeLargeAtStageSix, MarksNodesReachingBeyond200)
{
    const LargeCase& c = GetParam();
    CQWorldNode* node = AddTopLevelNode(sector_, kNodeLarge, 1);
    if (c.renderItem) {
        ASSERT_NE(node->GetOrCreateRenderInfo(), nullptr);
    }
    NodeBounds& box = node->Bounds();
    for (int axis = 0; axis < 4; ++axis) {
        box.min[axis] = -10.0f;
        box.max[axis] = 10.0f;
    }
    if (c.extent < 0)
        box.min[c.axis] = c.extent;
    else
        box.max[c.axis] = c.extent;
    node->Flags() |= kNodeFixedBounds;
    node->RunStage(&world_, kNodeBoundsStage);
    EXPECT_EQ((node->Flags() & kNodeLarge) != 0, c.large);
    if (c.renderItem) {
        EXPECT_FLOAT_EQ(node->RenderItem()->radius, 0.5f * (std::max(c.extent, 10.0f) - std::min(c.extent, -10.0f)))
            << "fixed bounds keep the box and refresh the radius";
    }
    node->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, NodeLargeAtStageSix,
    testing::Values(LargeCase{"MaxXBeyond", 0, 200.5f, true, true}, LargeCase{"MaxXAt200", 0, 200.0f, true, false},
                    LargeCase{"MinYBeyond", 1, -200.5f, true, true}, LargeCase{"MinZAt200", 2, -200.0f, true, false},
                    LargeCase{"MaxZBeyond", 2, 1000.0f, true, true},
                    LargeCase{"WithoutRenderItemKeepsItsFlag", 0, 10.0f, false, true}),
    [](const testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

TEST_F(NodeLifeCycleTest, ActivationWithoutInstanceStillReachesBehaviours)
{
    CQWorldNode* node = AddTopLevelNode(sector_);
    node->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "a"));
    node->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "b"));
    node->ActivateRing(&world_);
    EXPECT_TRUE(node->LifeFlags() & kNodeActivated);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"a:Activate 31 47", "b:Activate 31 47"}));
    BehaviourLog().clear();
    node->ActivateRing(&world_);
    EXPECT_TRUE(BehaviourLog().empty()) << "an activated node is left alone";

    node->EntityInstance() = LoggingEntity::Make(HashName("Lamp"));
    node->DeactivateRing();
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"a:Deactivate", "b:Deactivate", "entity:Deactivate"}))
        << "behaviours first, the reverse of activation";
    EXPECT_FALSE(node->LifeFlags() & kNodeActivated);
    node->Release();
}

TEST_F(NodeLifeCycleTest, RingWalksVisitChildrenInTheirOrder)
{
    CQWorldNode* top = AddTopLevelNode(sector_);
    top->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "top"));
    CQWorldNode* next = AddTopLevelNode(sector_);
    next->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "next"));
    CQWorldNode* c1 = Child(top, "c1");
    Child(top, "c2");
    Child(c1, "g1");

    top->NotifyWorldStageRing(3);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"top:OnWorldStage 3", "c1:OnWorldStage 3", "g1:OnWorldStage 3",
                                                        "c2:OnWorldStage 3", "next:OnWorldStage 3"}))
        << "each node, then its subtree, before its next sibling";
    BehaviourLog().clear();
    top->ActivateRing(&world_);
    EXPECT_EQ(LogLines("Activate").size(), 5u);
    BehaviourLog().clear();
    top->DeactivateRing();
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"g1:Deactivate", "c1:Deactivate", "c2:Deactivate",
                                                        "top:Deactivate", "next:Deactivate"}))
        << "children first";
    BehaviourLog().clear();
    top->ResetStageRing(2);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"g1:OnStageReset 2", "c1:OnStageReset 2", "c2:OnStageReset 2",
                                                        "top:OnStageReset 2", "next:OnStageReset 2"}));
}

TEST_F(NodeLifeCycleTest, QueueDeleteWaitsDuringAFrameStepAndQueuesChildrenInFront)
{
    CQWorldNode* parent = AddTopLevelNode(sector_);
    parent->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "p"));
    CQWorldNode* c1 = Child(parent, "c1");
    CQWorldNode* c2 = Child(parent, "c2");
    const CQCheckedNodeHandle parentHandle = parent->CheckedHandle();
    world_.phase = 7;
    parent->QueueDelete();
    parent->QueueDelete();
    std::vector<CQNodeHandle> queued;
    for (CQNodeHandle at = world_.pendingDelete; !at.IsNone(); at = at.Resolve()->NextPendingDelete())
        queued.push_back(at);
    EXPECT_EQ(queued, (std::vector<CQNodeHandle>{c2->Handle(), c1->Handle(), parent->Handle()}))
        << "queued once; children after it, in front of it";
    EXPECT_TRUE(BehaviourLog().empty()) << "a queued node stays whole until the queue is processed";

    world_.phase = kWorldPhaseIdle;
    world_.ProcessDeleteQueue();
    EXPECT_EQ(LogLines("OnNodeRelease"), (std::vector<std::string>{"c2:OnNodeRelease", "c1:OnNodeRelease", "p:OnNodeRelease"}));
    CQCheckedNodeHandle stale = parentHandle;
    EXPECT_FALSE(stale.Validate());
    EXPECT_EQ(sector_->nodeCount, 0);
    EXPECT_TRUE(world_.pendingDelete.IsNone());
}

TEST_F(NodeLifeCycleTest, QueueDeleteWhileIdleReleasesAtOnce)
{
    for (int32_t phase : {kWorldPhaseIdle, 9, -1}) {
        CQWorldNode* node = AddTopLevelNode(sector_);
        node->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "n"));
        node->LifeFlags() |= kNodeActivated;
        world_.phase = phase;
        BehaviourLog().clear();
        node->QueueDelete();
        EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"n:Deactivate", "n:OnStageReset -2", "n:OnStageReset -1",
                                                            "n:OnStageReset 0", "n:OnNodeRelease", "n:Deleted"}))
            << "phase " << phase;
        EXPECT_TRUE(world_.pendingDelete.IsNone());
    }
    EXPECT_EQ(sector_->nodeCount, 0);
}

TEST_F(NodeLifeCycleTest, ReleaseRingReleasesChildrenBeforeParents)
{
    CQWorldNode* a = AddTopLevelNode(sector_);
    a->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "a"));
    CQWorldNode* b = AddTopLevelNode(sector_);
    b->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "b"));
    Child(a, "a1");
    Child(b, "b1");
    BehaviourLog().clear();
    a->ReleaseRing();
    EXPECT_EQ(LogLines("Deleted"), (std::vector<std::string>{"a1:Deleted", "b1:Deleted", "b:Deleted", "a:Deleted"}));
    EXPECT_EQ(sector_->nodeCount, 0);
    EXPECT_EQ(sector_->firstTopLevel, nullptr);
}

TEST_F(NodeLifeCycleTest, ReplacingTheEntityInstance)
{
    CQWorldNode* node = AddTopLevelNode(sector_);
    node->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindUser, "b"));
    LoggingEntity* first = LoggingEntity::Make(HashName("Crate"));
    node->EntityInstance() = first;
    node->ReplaceEntityInstance(first);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:SetEffectResource instance"})) << "its own instance";
    BehaviourLog().clear();

    LoggingEntity* second = LoggingEntity::Make(HashName("Barrel"));
    node->ReplaceEntityInstance(second);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:SetEffectResource instance", "entity:Deactivate",
                                                        "entity:Destroyed", "entity:Activate 31 47"}));
    EXPECT_EQ(node->EntityInstance(), second);
    EXPECT_EQ(second->refCount, 2) << "the caller's reference and the node's";
    second->Release();
    BehaviourLog().clear();
    node->ReplaceEntityInstance(nullptr);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:SetEffectResource none", "entity:Deactivate",
                                                        "entity:Destroyed"}));
    node->Release();
}

TEST_F(NodeLifeCycleTest, SetNodeActiveReachesTheNodeAndItsSubtree)
{
    CQWorldNode* top = AddTopLevelNode(sector_);
    auto* b = new LoggingBehaviour(nullptr, kBehaviourKindUser, "b");
    top->AddBehaviour(b);
    CQWorldNode* c1 = Child(top, "c1");
    CQWorldNode* c2 = Child(top, "c2");
    BehaviourLog().clear();
    b->SetNodeActive(1, 0, 1, 0);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:OnEnable 1", "b:OnShow 0", "c1:OnEnable 1", "c1:OnShow 0",
                                                        "c2:OnEnable 1", "c2:OnShow 0"}));
    for (CQWorldNode* node : {top, c1, c2})
        EXPECT_EQ(node->Flags() & (kNodeEnabled | kNodeShown), kNodeEnabled);
    BehaviourLog().clear();
    b->SetNodeActive(0, 1, 0, 0);
    EXPECT_EQ(BehaviourLog(), (std::vector<std::string>{"b:OnEnable 0", "b:SetDormant 1", "b:OnShow 1"}))
        << "not recursive";
    EXPECT_EQ(c1->Flags() & kNodeShown, 0u);
    BehaviourLog().clear();
    LoggingBehaviour loose(nullptr);
    loose.SetNodeActive(1, 1, 1, 1);
    EXPECT_TRUE(BehaviourLog().empty()) << "a behaviour without a node";
}

} // namespace
