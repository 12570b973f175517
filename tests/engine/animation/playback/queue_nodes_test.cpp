#include "engine/animation/playback/queue_nodes.h"

#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/playback/anim_queue_player.h"
#include "engine/animation/playback/pose_sampling.h"
#include "support/actor_data_writer.h"
#include "support/actor_ptr.h"
#include "support/memory_system.h"

#include "engine/animation/actor_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using test_support::ActorDeleter;

// Registers the product's types for a scope, as the actor library's start-up does.
class ProductNodeTypes {
public:
    ProductNodeTypes() { RegisterPlaybackGraphNodeTypes(); }
    ~ProductNodeTypes() { UnregisterPlaybackGraphNodeTypes(); }
    ProductNodeTypes(const ProductNodeTypes&) = delete;
    ProductNodeTypes& operator=(const ProductNodeTypes&) = delete;
};

TEST(PlaybackGraphNodeTypes, TheProductRegistersItsThreeTypesOnceAndTakesThemOutAgain)
{
    const int before = PlaybackNodeTypeCount();
    struct Case {
        const char* className;
        const PlaybackNodeType* type;
    };
    const Case cases[] = {{"CQPlaybackGraphNodeAnim", &PlaybackAnimNodeType()},
                          {"CQPlaybackGraphNodeSwitcher", &PlaybackQueueNodeType()},
                          {"CQPlaybackGraphNodeSnapshot", &PlaybackSnapshotNodeType()}};
    {
        ProductNodeTypes types;
        RegisterPlaybackGraphNodeTypes();  // a second start-up step adds nothing
        EXPECT_EQ(PlaybackNodeTypeCount(), before + 3);
        for (const Case& c : cases)
            EXPECT_EQ(FindPlaybackNodeType(c.className), c.type) << c.className;
    }
    EXPECT_EQ(PlaybackNodeTypeCount(), before);
    for (const Case& c : cases)
        EXPECT_EQ(FindPlaybackNodeType(c.className), nullptr) << c.className;
}

TEST(PlaybackGraphNodeTypes, TheActorLibrarysStartUpRegistersThemAndItsShutdownRemovesThem)
{
    test_support::EnsureMemorySystem();
    ASSERT_EQ(bInitActors(), 1);
    EXPECT_EQ(FindPlaybackNodeType("CQPlaybackGraphNodeAnim"), &PlaybackAnimNodeType());
    EXPECT_EQ(FindPlaybackNodeType("CQPlaybackGraphNodeSnapshot"), &PlaybackSnapshotNodeType());
    bShutdownActors();
    EXPECT_EQ(FindPlaybackNodeType("CQPlaybackGraphNodeSwitcher"), nullptr);
}

TEST(PlaybackGraphSwitch, TheSetterTurnsItOnAndOff)
{
    const int32_t saved = gPlaybackGraphSwitch;
    const int32_t cases[][2] = {{1, 1}, {0, 0}, {7, 1}, {-1, 1}};
    for (const auto& c : cases) {
        SetPlaybackGraphSwitch(c[0]);
        EXPECT_EQ(gPlaybackGraphSwitch, c[1]) << c[0];
    }
    gPlaybackGraphSwitch = saved;
}

constexpr int kPoseNodes = 2;

// Node 0 is keyed by position: "left" holds it at (10, 0, 0), "right" at (0, 20, 0).
test_support::ActorDataDesc BlendDesc()
{
    test_support::ActorDataDesc desc = test_support::ChainActorDesc(kPoseNodes, 0);
    desc.nodes[0].flags = kDataNodePositionKeys;
    const char* names[] = {"left", "right"};
    const std::array<uint16_t, 3> places[] = {{10, 0, 0}, {0, 20, 0}};
    for (int i = 0; i < 2; ++i) {
        test_support::ActorChannelDesc channel;
        channel.positionTimes = {0};
        channel.positions = {places[i]};
        test_support::ActorAnimDesc anim;
        anim.name = names[i];
        anim.firstFrame = 0;
        anim.lastFrame = KeyTimeOfFrame(60);
        anim.channelNodes = {0};
        anim.channels = {channel};
        desc.anims.push_back(anim);
    }
    return desc;
}

class QueueNodeBlend : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        heap_ = std::make_unique<test_support::ScopedHeap>(8u << 20);
        params_ = MemoryCategoryTable[kMemCategoryDefault];
        params_.heap = heap_->get();
        data_ = std::make_unique<animation_test::FixedActorData>(BlendDesc());
        ASSERT_NE(data_->get(), nullptr);
        actor_.reset(bCreateActor(nullptr, data_->get(), 1, 0, 0, 0));
        ASSERT_NE(actor_, nullptr);
        player_ = std::make_unique<CQAnimQueuePlayer>();
        player_->Bind(actor_.get(), &flags_, nullptr, nullptr, 0);
        ASSERT_EQ(player_->Start(&params_, 4), 1);
    }
    void TearDown() override
    {
        player_.reset();
        actor_.reset();
        data_.reset();
        heap_.reset();
    }
    const ActorAnim* Anim(int index) const { return &data_->get()->anims[index]; }
    static const PoseEntry& Entry(const CQPlaybackGraphNode* node, int i)
    {
        return static_cast<const PoseEntry*>(node->poseBlock)[i];
    }

    ProductNodeTypes types_;
    std::unique_ptr<test_support::ScopedHeap> heap_;
    AllocParams params_{};
    std::unique_ptr<animation_test::FixedActorData> data_;
    std::unique_ptr<Actor, ActorDeleter> actor_;
    std::unique_ptr<CQAnimQueuePlayer> player_;
    uint32_t flags_ = kAnimQueueOwnerActive;
};

TEST_F(QueueNodeBlend, TheQueuesPoseIsTheMeanOfItsChildrensPosesByTheirFaderWeights)
{
    ASSERT_NE(player_->PlayAnim(Anim(0), kPlayModeLoop, 0, 0.0f, 1.0f, 1, "left", 0.0f), nullptr);
    player_->Update(1.0f);
    PlaybackNodeLink* right = player_->PlayAnim(Anim(1), kPlayModeLoop, 0, 0.0f, 1.0f, 1, "right", 1.0f);
    ASSERT_NE(right, nullptr);
    player_->PreUpdate();
    player_->Update(15.0f);
    player_->WritePose();

    CQPlaybackGraphNodeSwitcher* root = player_->Root();
    ASSERT_TRUE((root->flags & kPlaybackNodePoseValid) != 0);
    // Independently: the mean of every child's sampled pose by the weight on its link.
    float sum = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    int posed = 0;
    for (PlaybackNodeLink* link = root->FirstLink(); !root->IsEnd(link); link = link->next) {
        const CQPlaybackGraphNode* child = link->child;
        if ((child->flags & kPlaybackNodePoseValid) == 0 || !(link->weight->weight > 0.0f))
            continue;
        ++posed;
        sum += link->weight->weight;
        x += link->weight->weight * Entry(child, 0).position.x;
        y += link->weight->weight * Entry(child, 0).position.y;
    }
    ASSERT_GE(posed, 2) << "the cross-fade is under way";
    EXPECT_NEAR(Entry(root, 0).position.x, x / sum, 1e-4f);
    EXPECT_NEAR(Entry(root, 0).position.y, y / sum, 1e-4f);
    // A quarter of the way into a one-second fade: right brings a quarter of its place.
    EXPECT_NEAR(LinkFaderWeight(right)->weight, 0.25f, 1e-4f);
    EXPECT_GT(Entry(root, 0).position.y, 0.0f);
    EXPECT_LT(Entry(root, 0).position.y, 20.0f);
    // What was written is the blended pose (node 0 has no base offset here).
    EXPECT_NEAR(actor_->nodes[0].position.y, Entry(root, 0).position.y, 1e-4f);
    EXPECT_NEAR(actor_->nodes[0].position.x, Entry(root, 0).position.x, 1e-4f);
}

TEST_F(QueueNodeBlend, AChildAloneGivesItsOwnPoseAndItsTimeMovesByItsSpeed)
{
    // The actor starts in the first animation's pose ("left"): the second shows the write.
    ASSERT_NEAR(actor_->nodes[0].position.x, 10.0f, 1e-4f);
    PlaybackNodeLink* left = player_->PlayAnim(Anim(1), kPlayModeLoop, 0, 0.0f, 2.0f, 1, "right", 0.0f);
    ASSERT_NE(left, nullptr);
    player_->PreUpdate();
    player_->Update(6.0f);
    player_->WritePose();
    auto* node = static_cast<PlaybackAnimNode*>(left->child);
    // 6 frames at speed 2 over a 60-frame animation.
    EXPECT_NEAR(node->time.Phase(), 12.0f / 60.0f, 1e-5f);
    EXPECT_EQ(node->PhaseRecord()->updated, 1);
    EXPECT_NEAR(actor_->nodes[0].position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(actor_->nodes[0].position.y, 20.0f, 1e-4f);
}

TEST_F(QueueNodeBlend, NodesGiveTheirPoseBlocksBackWhenTheyGo)
{
    PoseBufferProvider& provider = player_->Context()->provider;
    auto* poses = static_cast<PlaybackBitmapPool*>(provider.pose);
    const int before = poses->InUse();
    for (int round = 0; round < 30; ++round) {
        ASSERT_NE(player_->PlayAnim(Anim(round % 2), kPlayModeLoop, 0, 0.0f, 1.0f, 1, "", 0.0f), nullptr);
        player_->PreUpdate();
        player_->Update(1.0f);
        player_->WritePose();
    }
    // Only the live nodes hold blocks: the root and its one child playing now at most.
    EXPECT_LE(poses->InUse(), before + 2);
    ASSERT_TRUE((player_->Root()->flags & kPlaybackNodePoseValid) != 0) << "never ran dry";
    player_->StopAll();
    EXPECT_EQ(poses->InUse(), before + 1) << "the root alone";
}

} // namespace
