#include "engine/animation/playback/anim_queue_player.h"

#include "engine/animation/actor.h"
#include "engine/animation/actor_data.h"
#include "support/actor_data_writer.h"
#include "support/actor_ptr.h"
#include "support/anim_event_action_writer.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/playback_test_nodes.h"

#include "engine/animation/actor_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::ActorDeleter;
using test_support::EnsureMemorySystem;
using test_support::MessageCapture;
using test_support::PlaybackCall;
using test_support::PlaybackTrace;
using test_support::QueueTestAnimNode;
using test_support::ScopedHeap;
using test_support::ScopedQueueNodeTypes;

constexpr int kNodes = 4;
constexpr int32_t kCapacity = 4;

// Animations of 1, 30 and 60 frames.
test_support::ActorDataDesc PlayerDesc()
{
    test_support::ActorDataDesc desc = test_support::ChainActorDesc(kNodes, 0);
    const int32_t lengths[] = {1, 30, 60};
    const char* names[] = {"blink", "wave", "walk"};
    for (int i = 0; i < 3; ++i) {
        test_support::ActorAnimDesc anim;
        anim.name = names[i];
        anim.firstFrame = 0;
        anim.lastFrame = lengths[i] * kAnimUnitsPerFrame;
        desc.anims.push_back(anim);
    }
    return desc;
}

struct CallbackLog {
    std::vector<std::string> calls;
    CQAnimQueuePlayer* player = nullptr;
    bool rootWhenStarted = false;
    int childrenWhenStarted = -1;
};
void Started(void* user)
{
    auto* log = static_cast<CallbackLog*>(user);
    log->calls.push_back("started");
    log->rootWhenStarted = log->player->Root() != nullptr;
    log->childrenWhenStarted = log->player->Root() != nullptr ? log->player->Root()->ChildCount() : -1;
}
void Stopped(void* user)
{
    static_cast<CallbackLog*>(user)->calls.push_back("stopped");
}

class AnimQueuePlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        heap_ = std::make_unique<ScopedHeap>(8u << 20);
        params = MemoryCategoryTable[kMemCategoryDefault];
        params.heap = heap_->get();
        data_ = std::make_unique<animation_test::FixedActorData>(PlayerDesc());
        ASSERT_NE(data_->get(), nullptr);
        actor_.reset(bCreateActor(nullptr, data_->get(), 1, 0, 0, 0));
        ASSERT_NE(actor_, nullptr);
        baseline = heap_->get()->blocksUsed;
        player = std::make_unique<CQAnimQueuePlayer>();
        log.player = player.get();
        player->SetUserCallbacks(&log, &Started, &Stopped);
        player->Bind(actor_.get(), &flags, nullptr, nullptr, 0);
    }
    void TearDown() override
    {
        player.reset();
        EXPECT_EQ(heap_->get()->blocksUsed, baseline) << "blocks leaked";
        actor_.reset();
        data_.reset();
        heap_.reset();
    }
    const ActorAnim* Anim(int index) const { return &data_->get()->anims[index]; }
    static QueueTestAnimNode* Node(PlaybackNodeLink* link) { return static_cast<QueueTestAnimNode*>(link->child); }
    static PlaybackFader& Fader(PlaybackNodeLink* link) { return LinkFaderWeight(link)->fader; }
    PlaybackNodeLink* Play(int anim, int32_t kind)
    {
        return player->PlayAnim(Anim(anim), kPlayModeRepeat, kind, 0.0f, 1.0f, 1, "", 0.0f);
    }
    int NodesInUse() const { return player->Context()->nodePool.allocator->InUse(); }

    ScopedQueueNodeTypes types;
    std::unique_ptr<ScopedHeap> heap_;
    AllocParams params{};
    uint32_t baseline = 0;
    std::unique_ptr<animation_test::FixedActorData> data_;
    std::unique_ptr<Actor, ActorDeleter> actor_;
    std::unique_ptr<CQAnimQueuePlayer> player;
    uint32_t flags = kAnimQueueOwnerActive;
    CallbackLog log;
};

TEST(AnimQueuePlayerConfig, ThePlayerSetsAsideItsFixedPools)
{
    CQAnimQueuePlayer player;
    const PlaybackContextConfig& config = player.Config();
    EXPECT_EQ(config.nodeSlots, 20);
    EXPECT_EQ(config.nodeSlotBytes, PlaybackNodeSlotBytes(int32_t(sizeof(void*))));
    EXPECT_EQ(config.poseBuffers, 10);
    EXPECT_EQ(config.syncClockCapacity, 1);
    EXPECT_EQ(config.snapshotSlots, 1);
    EXPECT_EQ(config.eventListenerFlag, 1);
    EXPECT_EQ(config.externalPools, nullptr);
    EXPECT_FALSE(player.Running());
    EXPECT_EQ(player.snapshotReservation, 1);
    EXPECT_EQ(player.controller.snapshotEnabled, 1);
}

TEST(AnimQueuePlayerSwitch, ThePlaybackGraphSwitchStartsOff)
{
    // Nothing in the system sets it; tests that do restore it.
    EXPECT_EQ(gPlaybackGraphSwitch, 0);
}

TEST_F(AnimQueuePlayerTest, StartBuildsTheRootQueueAndRunsAFirstUpdate)
{
    player->controller.defaultAnimation = Anim(2);
    ASSERT_EQ(player->Start(&params, kCapacity), 1);
    EXPECT_TRUE(player->Running());
    CQPlaybackGraphNodeSwitcher* root = player->Root();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, "AnimQueueRoot");
    EXPECT_EQ(player->Context()->root, root);
    EXPECT_EQ(player->Context()->rootMotion, 1);
    EXPECT_EQ(root->owner, player.get());
    EXPECT_NE(root->ownerWord, nullptr);
    EXPECT_EQ(root->controller, &player->controller);
    EXPECT_EQ(root->childCapacity, kCapacity);
    EXPECT_EQ(root->snapshotReservation, 1);
    EXPECT_EQ(player->controller.snapshot, ContextSnapshot(player->Context()));
    EXPECT_NE(player->controller.snapshot, nullptr);
    EXPECT_EQ(root->snapshotRecord, player->controller.snapshot);
    EXPECT_TRUE(root->listenerLinks[0].IsLinked()) << "the root hears time steps";
    EXPECT_EQ(root->provider, &player->Context()->provider);
    // The layouts: the queue type with the capacity, the anim type without children.
    EXPECT_EQ(player->RootLayout().type, &test_support::QueueTestSwitcherNodeType());
    EXPECT_EQ(player->RootLayout().childCount, kCapacity);
    EXPECT_EQ(player->RootLayout().actorNodeCount, kNodes);
    EXPECT_EQ(player->ChildLayout().type, &test_support::QueueTestAnimNodeType());
    EXPECT_EQ(player->ChildLayout().childCount, 0);
    // Called before the first update, which then started the default animation.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"started"}));
    EXPECT_TRUE(log.rootWhenStarted);
    EXPECT_EQ(log.childrenWhenStarted, 0);
    ASSERT_NE(player->controller.current, nullptr);
    EXPECT_STREQ(player->controller.current->child->name, "Default");
    EXPECT_EQ(Node(player->controller.current)->play.animation, Anim(2));
}

TEST_F(AnimQueuePlayerTest, StartWithoutTheNodeTypesFailsWithAMessageAndHoldsNothing)
{
    player.reset();
    {
        // Types looked up at construction: none registered now.
        UnregisterPlaybackNodeType(&test_support::QueueTestAnimNodeType());
        CQAnimQueuePlayer bare;
        bare.Bind(actor_.get(), &flags, nullptr, nullptr, 0);
        MessageCapture messages;
        EXPECT_EQ(bare.Start(&params, kCapacity), 0);
        EXPECT_FALSE(bare.Running());
        EXPECT_EQ(messages.CountStartingWith("CQAnimQueuePlayer::Start:"), 1);
        EXPECT_EQ(heap_->get()->blocksUsed, baseline);
        RegisterPlaybackNodeType(&test_support::QueueTestAnimNodeType());
    }
}

TEST_F(AnimQueuePlayerTest, StopReleasesEverythingAndCallsBack)
{
    ASSERT_EQ(player->Start(&params, kCapacity), 1);
    Play(1, 0);
    Play(2, 2);
    player->Stop();
    EXPECT_FALSE(player->Running());
    EXPECT_EQ(player->Root(), nullptr);
    EXPECT_EQ(player->Workspace(), nullptr);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"started", "stopped"}));
    EXPECT_EQ(heap_->get()->blocksUsed, baseline);
    player->Stop();
    EXPECT_EQ(log.calls.size(), 2u);
    // Started again, it plays as before.
    ASSERT_EQ(player->Start(&params, kCapacity), 1);
    EXPECT_NE(Play(1, 0), nullptr);
}

TEST_F(AnimQueuePlayerTest, ARequestToWaitIsQueuedAndAnyOtherCrossFadesAtOnce)
{
    ASSERT_EQ(player->Start(&params, kCapacity), 1);
    PlaybackNodeLink* first = player->PlayAnim(Anim(1), kPlayModeRepeat, 0, 0.25f, 1.5f, 2, "first", 0.2f);
    ASSERT_NE(first, nullptr);
    QueueTestAnimNode* node = Node(first);
    EXPECT_EQ(node->play.animation, Anim(1));
    EXPECT_EQ(node->play.playMode, kPlayModeRepeat);
    EXPECT_EQ(node->play.startPhase, 0.25f);
    EXPECT_EQ(node->time.Phase(), 0.25f);
    EXPECT_EQ(node->play.speed, 1.5f);
    EXPECT_EQ(node->play.repeatCount, 2);
    EXPECT_EQ(TransitionBits(node), 0u);
    EXPECT_EQ(node->provider, &player->Context()->provider);
    EXPECT_TRUE(node->listenerLinks[0].IsLinked());
    EXPECT_EQ(player->controller.current, first);

    PlaybackNodeLink* waiting = player->PlayAnim(Anim(2), kPlayModeRepeat, 2, 0.0f, 1.0f, 1, "waiting", 0.0f);
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(TransitionBits(waiting->child), kTransitionQueued);
    EXPECT_EQ(waiting->child->flags & kTransitionMask, 0x10u);
    EXPECT_EQ(Fader(waiting).state, Pending);
    EXPECT_EQ(player->controller.current, first);

    PlaybackNodeLink* now = player->PlayAnim(Anim(2), kPlayModeRepeat, 0, 0.0f, 1.0f, 1, "now", 0.5f);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(player->controller.current, now);
    EXPECT_EQ(Fader(now).state, FadingIn);
    EXPECT_EQ(Fader(first).state, FadingOut);
}

TEST_F(AnimQueuePlayerTest, TheRestOfAStepAfterAChildEndsIsPlayedByTheNextChild)
{
    ASSERT_EQ(player->Start(&params, kCapacity), 1);
    PlaybackNodeLink* wave = Play(1, 0);  // 30 frames
    PlaybackNodeLink* walk = Play(2, 2);  // 60 frames, waiting
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(walk, nullptr);
    QueueTestAnimNode* waveNode = Node(wave);
    QueueTestAnimNode* walkNode = Node(walk);
    // 20 frames: the wave plays on, the walk waits.
    player->Update(20.0f);
    EXPECT_EQ(player->LastPassCount(), 1);
    EXPECT_FLOAT_EQ(waveNode->framesReceived, 20.0f);
    EXPECT_EQ(walkNode->framesReceived, 0.0f);
    // 20 more: the wave ends after 10; the walk plays the other 10 in the same update.
    player->Update(20.0f);
    EXPECT_EQ(player->LastPassCount(), 2);
    EXPECT_EQ(player->controller.current, walk);
    EXPECT_FLOAT_EQ(waveNode->framesReceived, 40.0f);
    EXPECT_FLOAT_EQ(walkNode->framesReceived, 10.0f);
    EXPECT_FLOAT_EQ(walkNode->startOffset, 0.5f);
    EXPECT_FLOAT_EQ(walkNode->time.Phase(), 10.0f / 60.0f);
    EXPECT_EQ(TransitionBits(walkNode), kTransitionPromoted);
}

// Each hand-over passes on the rest of the pass it ended in: 100, then 99, then 98 frames
// (not 100 x 98/99 for the third).
TEST_F(AnimQueuePlayerTest, ChildrenEndingInOneUpdateHandTheRestOnInTurn)
{
    ASSERT_EQ(player->Start(&params, kCapacity), 1);
    PlaybackNodeLink* first = Play(0, 0);  // 1 frame each
    PlaybackNodeLink* second = Play(0, 2);
    PlaybackNodeLink* third = Play(0, 2);
    ASSERT_NE(third, nullptr);
    QueueTestAnimNode* nodes[] = {Node(first), Node(second), Node(third)};
    player->Update(100.0f);
    EXPECT_EQ(player->LastPassCount(), 3);
    EXPECT_NEAR(nodes[0]->framesReceived, 100.0f, 1e-3f);
    EXPECT_NEAR(nodes[1]->framesReceived, 99.0f, 1e-3f);
    EXPECT_NEAR(nodes[2]->framesReceived, 98.0f, 1e-3f);
    EXPECT_EQ(nodes[2]->time.playing, 0);
}

TEST_F(AnimQueuePlayerTest, ChildrenThatEndAtOnceCannotSpinTheUpdate)
{
    // A one-frame default animation ends within every pass of a 100-frame step and starts
    // again: one pass per child the queue holds, plus one, and the update is over.
    player->controller.defaultAnimation = Anim(0);
    ASSERT_EQ(player->Start(&params, kCapacity), 1);
    player->Update(100.0f);
    EXPECT_EQ(player->LastPassCount(), kCapacity + 1);
    EXPECT_LE(player->Root()->ChildCount(), kCapacity);
}

TEST_F(AnimQueuePlayerTest, AnInactiveOwnerOrAStoppedPlayerUpdatesNothing)
{
    ASSERT_EQ(player->Start(&params, kCapacity), 1);
    PlaybackNodeLink* wave = Play(1, 0);
    flags = 0;
    EXPECT_EQ(player->Update(5.0f), 1);
    EXPECT_EQ(Node(wave)->framesReceived, 0.0f);
    EXPECT_EQ(player->PreUpdate(), 1);
    EXPECT_EQ(player->Context()->posePending, 0);
    flags = kAnimQueueOwnerActive;
    player->Update(5.0f);
    EXPECT_FLOAT_EQ(Node(wave)->framesReceived, 5.0f);
    player->Stop();
    EXPECT_EQ(player->Update(5.0f), 1);
    EXPECT_EQ(player->PreUpdate(), 1);
    EXPECT_EQ(player->UpdateTime(5.0f), 1);
    EXPECT_EQ(player->PlayAnim(Anim(1), 3, 0, 0.0f, 1.0f, 1, "", 0.0f), nullptr);
}

TEST_F(AnimQueuePlayerTest, OneFrameRunsThePendingPoseToItsWrite)
{
    ASSERT_EQ(player->Start(&params, kCapacity), 1);
    Play(1, 0);
    PlaybackTrace trace;
    player->PreUpdate();
    EXPECT_EQ(player->Context()->posePending, 1);
    player->Update(1.0f);
    player->UpdateTime(1.5f);
    EXPECT_EQ(actor_->lastStep, 1.5f);
    EXPECT_TRUE(player->Root()->Evaluated());
    player->AfterPose();
    EXPECT_EQ(flags & kAnimQueueNoPosePending, 0u) << "the pose is still pending";
    player->WritePose();
    EXPECT_EQ(player->Context()->posePending, 0);
    player->AfterPose();
    EXPECT_NE(flags & kAnimQueueNoPosePending, 0u);
    // The next update starts with nothing evaluated.
    player->Update(1.0f);
    EXPECT_FALSE(player->Root()->Evaluated());
}

TEST_F(AnimQueuePlayerTest, StopAllReleasesEveryChildAndKeepsTheRoot)
{
    player->controller.defaultAnimation = nullptr;
    ASSERT_EQ(player->Start(&params, kCapacity), 1);
    const int empty = NodesInUse();
    PlaybackNodeLink* a = Play(1, 0);
    PlaybackNodeLink* b = Play(2, 2);
    const int ids[] = {Node(a)->id, Node(b)->id};
    PlaybackTrace trace;
    player->StopAll();
    EXPECT_EQ(player->controller.current, nullptr);
    EXPECT_EQ(player->Root()->ChildCount(), 0);
    EXPECT_EQ(NodesInUse(), empty);
    const std::vector<int> destroyed = trace.Ids(PlaybackCall::Destroy);
    EXPECT_EQ(destroyed, (std::vector<int>{ids[1], ids[0]}));
    EXPECT_TRUE(player->Running());
    EXPECT_NE(Play(1, 0), nullptr);
}

TEST_F(AnimQueuePlayerTest, UpdatesAllocateNothing)
{
    ASSERT_EQ(player->Start(&params, kCapacity), 1);
    Play(1, 0);
    Play(2, 2);
    player->Update(1.0f);
    const uint32_t blocks = heap_->get()->blocksUsed;
    for (int i = 0; i < 80; ++i) {
        player->PreUpdate();
        player->Update(1.0f);
        player->UpdateTime(1.0f);
        player->WritePose();
        player->AfterPose();
        if (i % 20 == 0)
            Play(i % 3, i % 40 == 0 ? 0 : 2);
    }
    EXPECT_EQ(heap_->get()->blocksUsed, blocks);
}

// The keys a queue child crosses become records of the update; the actor's own keys (those
// that start with no graph event or transition point) are delivered to its deferred records,
// and graph events are consumed by the tree update.
TEST(AnimQueuePlayerEvents, CrossedKeysReachTheActorsDeferredRecords)
{
    EnsureMemorySystem();
    ScopedQueueNodeTypes types;
    test_support::ScopedCompiledEventKeys keys;
    test_support::ActorDataDesc desc = PlayerDesc();
    desc.nodes[1].keys = {{5, kEventKeyAction, test_support::AnimEventActionBytes({test_support::WaitAction()}), 1},
                          {10, kEventKeyAction,
                           test_support::AnimEventActionBytes({test_support::GraphEventAction("step")}), 1},
                          {20, kEventKeyAction, test_support::AnimEventActionBytes({test_support::WaitAction()}), 1}};
    animation_test::FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    std::unique_ptr<Actor, ActorDeleter> actor(bCreateActor(nullptr, data.get(), 1, 0, 0, 0));
    ASSERT_NE(actor, nullptr);
    ASSERT_GT(actor->deferredEventCapacity, 0);
    uint32_t flags = kAnimQueueOwnerActive;
    CQAnimQueuePlayer player;
    player.Bind(actor.get(), &flags, nullptr, nullptr, 0);
    ASSERT_EQ(player.Start(nullptr, kCapacity), 1);
    const ActorAnim* wave = &data->anims[1];  // 30 frames
    ASSERT_NE(player.PlayAnim(wave, kPlayModeRepeat, 0, 0.0f, 1.0f, 1, "", 0.0f), nullptr);
    const AnimEventKey* keysOfBone = data->nodeTable[1]->keys;

    actor->deferredEventCount = 0;
    player.Update(8.0f);  // frames 0 to 8: the wait at 5
    ASSERT_EQ(actor->deferredEventCount, 1);
    EXPECT_EQ(actor->deferredEvents[0].key, &keysOfBone[0]);
    EXPECT_EQ(actor->deferredEvents[0].anim, wave);

    actor->deferredEventCount = 0;
    player.Update(8.0f);  // 8 to 16: only the graph event at 10, which is not the actor's
    EXPECT_EQ(actor->deferredEventCount, 0);

    player.Update(8.0f);  // 16 to 24: the wait at 20
    ASSERT_EQ(actor->deferredEventCount, 1);
    EXPECT_EQ(actor->deferredEvents[0].key, &keysOfBone[2]);
    player.Stop();
}

} // namespace
