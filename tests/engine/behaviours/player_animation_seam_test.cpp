// The player's animation port on the actor library's own tree: the move group and its leaves
// are state nodes of the model's actor, their blends pose its bones, nodes come out of the
// tree unless the animation layer keeps them, and root motion is the last update's.

#include "engine/behaviours/player_animation_seam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/animation/actor.h"
#include "engine/animation/actor_fixture.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/anim_state_actor.h"
#include "engine/animation/anim_state_nodes.h"
#include "engine/animation/keyframes.h"
#include "platform/kernel/base/name_hash.h"
#include "support/actor_data_writer.h"
#include "support/anim_state_children.h"
#include "support/memory_system.h"

namespace {

using test_support::ActorAnimDesc;
using test_support::ActorChannelDesc;
using test_support::ActorDataDesc;

constexpr int kFrames = 10;
constexpr int kTreeNodes = 8;

// Two bones, the first named "motion"; "idle" keeps the second bone at x 0, "walk" moves it to
// x 4 and carries the root forward along z, "wave" is a third animation to fill the tree.
ActorDataDesc PlayerDesc()
{
    ActorDataDesc desc = test_support::ChainActorDesc(2, 0);
    desc.nodes[0].name = "motion";
    desc.nodes[0].flags = kDataNodePositionKeys;
    desc.nodes[1].flags = kDataNodePositionKeys;
    for (const char* name : {"idle", "walk", "wave"}) {
        const bool walk = name[0] == 'w' && name[1] == 'a' && name[2] == 'l';
        ActorAnimDesc anim;
        anim.name = name;
        anim.lastFrame = KeyTimeOfFrame(kFrames);
        ActorChannelDesc root;
        root.positionTimes = {0, uint16_t(kFrames)};
        root.positions = {{0, 0, 0}, {0, 0, uint16_t(walk ? 5 : 0)}};
        ActorChannelDesc bone;
        bone.positionTimes = {0, uint16_t(kFrames)};
        bone.positions = {{uint16_t(walk ? 4 : 0), 0, 0}, {uint16_t(walk ? 4 : 0), 0, 0}};
        anim.channelNodes = {0, 1};
        anim.channels = {root, bone};
        desc.anims.push_back(anim);
    }
    return desc;
}

class PlayerAnimationTree : public ::testing::Test {
protected:
    PlayerAnimationTree() : data_(PlayerDesc()), model_(0, "hero", kTreeNodes, 0, 0)
    {
        test_support::EnsureMemorySystem();
    }
    void SetUp() override
    {
        ASSERT_EQ(bInitActors(), 1);
        ASSERT_NE(data_.get(), nullptr);
        model_.actor = GetActorLibrary().CreateActor(data_.get(), kTreeNodes, 0, kCreateAnimGraph, "hero");
        ASSERT_NE(model_.actor, nullptr);
        actor_ = GetActorLibrary().ActorRecord(model_.actor);
        tree_ = bActorStateTree(actor_);
        ASSERT_NE(tree_, nullptr);
    }
    void TearDown() override
    {
        GetActorLibrary().FreeActor(model_.actor);
        model_.actor = nullptr;
        bShutdownActors();
    }
    static AnimStateNode* State(PlayerAnimNode* node) { return reinterpret_cast<AnimStateNode*>(node); }
    std::vector<AnimStateNode*> TopLevel() const { return test_support::StateChildren(tree_->root); }
    void Animate(int frames)
    {
        for (int i = 0; i < frames; ++i)
            GetActorLibrary().AnimateActor(model_.actor, 1.0f);
    }

    animation_test::FixedActorData data_;
    CQActorInstance model_;
    Actor* actor_ = nullptr;
    AnimStateTree* tree_ = nullptr;
    PlayerAnimationPort port_;
};

TEST_F(PlayerAnimationTree, TheMoveGroupAndItsLeavesAreNodesOfTheActorsTreeAndPoseItsBones)
{
    PlayerAnimNode* group = port_.AddAnimGroup(&model_, HashNameExact("move"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(State(group)->parent, tree_->root);
    EXPECT_EQ(State(group)->mode, kAnimStateBlendGroup);
    EXPECT_EQ(uintptr_t(State(group)->key), uintptr_t(HashNameExact("move")));
    EXPECT_EQ(State(group)->weight, 1.0f) << "the group is heard whole; its leaves share it";

    PlayerAnimNode* idle = port_.AddAnimLeaf(&model_, group, HashName("idle"));
    PlayerAnimNode* walk = port_.AddAnimLeaf(&model_, group, HashName("walk"));
    EXPECT_EQ(port_.AddAnimLeaf(&model_, group, HashName("run")), nullptr) << "the model has no run";
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(walk, nullptr);
    for (PlayerAnimNode* leaf : {idle, walk}) {
        EXPECT_EQ(State(leaf)->parent, State(group));
        EXPECT_EQ(State(leaf)->mode, kAnimStateAnimation);
        EXPECT_EQ(State(leaf)->loopsLeft, -1) << "leaves loop for ever";
        EXPECT_EQ(State(leaf)->weight, 1.0f);
    }
    EXPECT_EQ(State(walk)->animation, &data_->anims[1]);

    // Idle alone holds the bone at x 0; walk alone carries it to x 4.
    port_.SetNodeBlend(idle, 1.0f, 0.0f, -1.0f, 0x1000);
    port_.SetNodeBlend(walk, 0.0f, 0.0f, -1.0f, 0x1000);
    Animate(2);
    EXPECT_NEAR(actor_->nodes[1].position.x, 0.0f, 1e-4f);
    port_.SetNodeBlend(idle, 0.0f, 0.0f, -1.0f, 0x1000);
    port_.SetNodeBlend(walk, 1.0f, 0.0f, -1.0f, 0x1000);
    Animate(2);
    EXPECT_GT(actor_->nodes[1].position.x, 1.0f);
}

TEST_F(PlayerAnimationTree, OtherTopLevelNodesComeOutUntilOneTheLayerKeeps)
{
    // Newer nodes come first at the top: the move group, then "upper", then the kept one.
    PlayerAnimNode* kept = port_.AddAnimGroup(&model_, HashName("kept"));
    PlayerAnimNode* other = port_.AddAnimGroup(&model_, HashName("upper"));
    PlayerAnimNode* group = port_.AddAnimGroup(&model_, HashNameExact("move"));
    ASSERT_NE(group, nullptr);
    ASSERT_NE(port_.AddAnimLeaf(&model_, other, HashName("wave")), nullptr);
    State(kept)->flags |= kAnimStateLocked;
    EXPECT_EQ(TopLevel().size(), 3u);

    EXPECT_EQ(port_.OtherTopLevelNode(&model_, group), other);
    std::vector<PlayerAnimNode*> asked;
    std::vector<bool> removed;
    while (PlayerAnimNode* next = port_.OtherTopLevelNode(&model_, group)) {
        asked.push_back(next);
        removed.push_back(port_.RemoveNode(&model_, next));
        if (!removed.back())
            break;
    }
    EXPECT_EQ(asked, (std::vector<PlayerAnimNode*>{other, kept}));
    EXPECT_EQ(removed, (std::vector<bool>{true, false})) << "the kept node ends the removal";
    std::vector<AnimStateNode*> left = TopLevel();
    EXPECT_EQ(left.size(), 2u);
    EXPECT_NE(std::find(left.begin(), left.end(), State(group)), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), State(kept)), left.end());
    EXPECT_EQ(bCountAnimStateChildren(State(group)), 0);
}

TEST_F(PlayerAnimationTree, RootMotionIsTheLastUpdatesWithItsStep)
{
    PlayerAnimNode* group = port_.AddAnimGroup(&model_, HashNameExact("move"));
    ASSERT_NE(port_.AddAnimLeaf(&model_, group, HashName("walk")), nullptr);
    Animate(1);
    GetActorLibrary().AnimateActor(model_.actor, 2.0f);
    Vector3 displacement{};
    float step = 0.0f;
    ASSERT_TRUE(port_.RootMotion(&model_, &displacement, &step));
    EXPECT_EQ(step, 2.0f);
    EXPECT_GT(displacement.z, 0.0f) << "walk carries the root forward";
    Quaternion turn{};
    ASSERT_TRUE(port_.RootTurn(&model_, &turn));
    EXPECT_NEAR(turn.w, 1.0f, 1e-5f) << "walk does not turn";
}

TEST_F(PlayerAnimationTree, AModelWithoutActorOrTreeHasNothingToAnswer)
{
    CQActorInstance bare(0, "bare", 0, 0, 0);
    Vector3 displacement{};
    float step = 0.0f;
    EXPECT_EQ(port_.AddAnimGroup(&bare, HashNameExact("move")), nullptr);
    EXPECT_FALSE(port_.RootMotion(&bare, &displacement, &step));
    EXPECT_FALSE(port_.HasBone(&bare, "bone1"));
    EXPECT_TRUE(port_.HasBone(&model_, "bone1"));
    EXPECT_FALSE(port_.HasBone(&model_, "bone9"));

    // An actor made without a tree (no anim-graph creation flag) has no group to give.
    CQActorInstance plain(0, "plain", 0, 0, 0);
    plain.actor = GetActorLibrary().CreateActor(data_.get(), 1, 0, 0, "plain");
    ASSERT_NE(plain.actor, nullptr);
    EXPECT_EQ(port_.AddAnimGroup(&plain, HashNameExact("move")), nullptr);
    EXPECT_TRUE(port_.RootMotion(&plain, &displacement, &step));
    GetActorLibrary().FreeActor(plain.actor);
    plain.actor = nullptr;
}

} // namespace
