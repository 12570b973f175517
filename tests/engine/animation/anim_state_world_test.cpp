// Channel actors made by the library come with their animation state share; the world's
// animation job advances, samples and blends each listed model's states on the task pool's
// threads, and the main thread hands the deferred events over afterwards, once a frame, in
// list order.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "engine/animation/actor.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/anim_state_actor.h"
#include "engine/animation/anim_state_events.h"
#include "engine/animation/anim_state_playback.h"
#include "engine/core/frame_loop.h"
#include "engine/core/task_pools.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"
#include "support/actor_ptr.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"
#include "support/wait_until.h"

using animation_test::FixedActorData;
using namespace test_support;

namespace {

// Two nodes moving along x: node 0 one unit a frame (x reads the frame), node 1 twice as
// fast; node 1 carries a named key at frame 10 and an action key at frame 20 of 30.
ActorDataDesc StrideDesc()
{
    ActorDataDesc desc = ChainActorDesc(2, 0);
    desc.nodes[0].flags = kDataNodePositionKeys;
    desc.nodes[1].flags = kDataNodePositionKeys;
    desc.nodes[1].keys = {{10, kEventKeyNamed, "foot", 0}, {20, kEventKeyAction, "", 0}};
    ActorAnimDesc anim;
    anim.name = "stride";
    anim.lastFrame = KeyTimeOfFrame(30);
    anim.flags = kAnimHasEvents;
    anim.channelNodes = {0, 1};
    ActorChannelDesc a;
    a.positionTimes = {0, 30};
    a.positions = {{0, 0, 0}, {30, 0, 0}};
    ActorChannelDesc b;
    b.positionTimes = a.positionTimes;
    b.positions = {{0, 9, 0}, {60, 9, 0}};
    anim.channels = {a, b};
    desc.anims = {anim};
    return desc;
}

// What creation gives: the share only for channel actors with slots.
struct ShareCase {
    const char* name;
    uint32_t flags;
    int slots;
    bool share;
    uint16_t entrySize;
};

void PrintTo(const ShareCase& c, std::ostream* os)
{
    *os << c.name;
}

class StateShareCreation : public ::testing::TestWithParam<ShareCase> {};

TEST_P(StateShareCreation, ChannelActorsComeWithTheirStateShare)
{
    EnsureMemorySystem();
    const ShareCase& c = GetParam();
    FixedActorData data(StrideDesc());
    ASSERT_NE(data.get(), nullptr);
    ActorPtr actor(bCreateActor(nullptr, data.get(), c.slots, 0, c.flags, 0));
    ASSERT_NE(actor, nullptr);
    if (!c.share) {
        EXPECT_EQ(actor->animStates, nullptr);
        return;
    }
    AnimStateActor* share = actor->animStates;
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(int(share->tree.capacity), c.slots);
    EXPECT_EQ(share->eventCapacity, 32);
    EXPECT_EQ(share->entrySize, c.entrySize);
    EXPECT_EQ(share->poses.slotSize, 2u * c.entrySize);
    // The root: a locked blend group without children; the other nodes are free.
    ASSERT_NE(share->tree.root, nullptr);
    EXPECT_EQ(share->tree.root->mode, 3);
    EXPECT_EQ(share->tree.root->flags & 0x8u, 0x8u);
    EXPECT_EQ(share->tree.root->firstChild, nullptr);
    for (int i = 1; i < c.slots; ++i)
        EXPECT_NE(bCreateAnimState(&share->tree, nullptr), nullptr) << "node " << i;
    EXPECT_EQ(bCreateAnimState(&share->tree, nullptr), nullptr) << "the pool holds the slot count";
}

INSTANTIATE_TEST_SUITE_P(Cases, StateShareCreation,
                         ::testing::Values(ShareCase{"OrdinaryActor", 0, 4, false, 0},
                                           ShareCase{"ChannelActor", kCreateActorChannels, 4, true, 48},
                                           ShareCase{"ChannelActorWithoutScale",
                                                     kCreateActorChannels | kCreateActorNoScale, 3, true, 32},
                                           ShareCase{"ChannelActorWithoutSlots", kCreateActorChannels, 0, false, 0}),
                         CaseNameFrom(&ShareCase::name));

// A model whose animation step is the library's, recording the threads it ran on.
class StateModel : public CQActorInstance {
public:
    explicit StateModel(Actor* real) : CQActorInstance(0, "stride", 0, 0, 0) { actor = reinterpret_cast<bActor*>(real); }
    int AnimateActor(float step) override
    {
        animatedOn = GetCurrentThreadId();
        return GetActorLibrary().AnimateActor(actor, step);
    }
    Actor* Real() const { return reinterpret_cast<Actor*>(actor); }
    DWORD animatedOn = 0;
};

struct WorldHandled {
    Actor* actor;
    ActorNode* node;
    int32_t frame;
    DWORD thread;
};
std::vector<WorldHandled>* gWorldHandled = nullptr;

void HandleWorldEvent(Actor* actor, ActorNode* node, const AnimEventKey* event, const ActorAnim*, AnimStateNode*,
                      int32_t, int32_t, int)
{
    if (gWorldHandled != nullptr)
        gWorldHandled->push_back({actor, node, event->frame, GetCurrentThreadId()});
}

struct WorkerCase {
    const char* name;
    int workers;
};

void PrintTo(const WorkerCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorldStateAnimation : public ::testing::TestWithParam<WorkerCase> {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        ASSERT_EQ(bkInitThreads(), 1);
        ASSERT_EQ(bkInitTasks(256, 64, 7), 1);
        ASSERT_EQ(bkCreateTaskPool(kMainTaskPool, kMainTaskPoolSlots), 1);
        TaskWorkerManager* manager = bkGetWorkerManager();
        ASSERT_NE(manager, nullptr);
        const int workers = GetParam().workers;
        bkSetWantedWorkers(manager, workers);
        RunBounded([manager] { bkUpdateWorkers(manager); });
        ASSERT_TRUE(WaitUntil([manager, workers] { return bkCountWorkers(manager) == workers; }));
        ASSERT_EQ(bkInitEvents(), 1);
        ASSERT_EQ(bkRegisterEvent(kAnimEventName), 1);
        queue_ = bkAddEventQueue(kAnimEventName, 256, 0, 1);
        ASSERT_NE(queue_, nullptr);
        previous_ = bSetAnimStateEventHandler(HandleWorldEvent);
        gWorldHandled = &handled_;
        world_ = std::make_unique<TestWorld>();
        world_->AllocateRenderLists();
        savedStep_ = g_frameStepSixtieths;
    }
    void TearDown() override
    {
        models_.clear();
        world_.reset();
        data_.reset();
        gWorldHandled = nullptr;
        bSetAnimStateEventHandler(previous_);
        bkRemoveEventClient(&queue_);
        bkDeleteEvent(kAnimEventName);
        g_frameStepSixtieths = savedStep_;
        RunBounded([] {
            bkShutdownTasks();
            bkShutdownThreads();
        });
    }
    std::vector<std::string> Posted()
    {
        std::vector<std::string> out;
        char parameter[kEventParameterSize];
        while (bkGetQueuedEvent(queue_, parameter, nullptr) == 1)
            out.push_back(parameter);
        return out;
    }
    // One frame of the world's animation with the given step; returns the thread that ran it.
    DWORD Frame(float step)
    {
        g_frameStepSixtieths = step;
        for (auto& model : models_)
            EXPECT_EQ(world_->DeferAnimation(model.get()), 1);
        DWORD mainThread = 0;
        RunBounded([this, &mainThread] {
            mainThread = GetCurrentThreadId();
            world_->AnimationPrep();
        });
        return mainThread;
    }

    BehaviourFixture fixture_{16};
    EventClient* queue_ = nullptr;
    AnimStateEventHandler previous_ = nullptr;
    std::vector<WorldHandled> handled_;
    std::unique_ptr<FixedActorData> data_;
    std::unique_ptr<TestWorld> world_;
    std::vector<std::unique_ptr<StateModel>> models_;
    float savedStep_ = 0.0f;
};

TEST_P(WorldStateAnimation, TheJobPosesEachActorAndTheMainThreadHandsOverItsEventsOnce)
{
    constexpr int kModels = 24;
    data_ = std::make_unique<FixedActorData>(StrideDesc());
    ASSERT_NE(data_->get(), nullptr);
    for (int i = 0; i < kModels; ++i) {
        Actor* actor = bCreateActor(nullptr, data_->get(), 4, 0, kCreateActorChannels, 0);
        ASSERT_NE(actor, nullptr);
        ASSERT_NE(actor->animStates, nullptr);
        models_.emplace_back(new StateModel(actor));
        AnimStateTree* tree = bActorStateTree(actor);
        AnimStateNode* node = bCreateAnimState(tree, nullptr);
        ASSERT_NE(node, nullptr);
        // Actors start a frame apart, so each actor's pose tells whether it was stepped.
        bStartNodeAnimation(tree, node, &(*data_)->anims[0], 1.0f, float(i % 3) / 30.0f, 0, kLoopForEver);
    }
    // 15 frames: the named key at frame 10 is passed by every actor (start 0, 1 or 2).
    // Each frame runs on a thread of its own that stands for the main thread.
    Frame(15.0f);
    std::vector<std::string> posted = Posted();
    EXPECT_EQ(int(posted.size()), kModels);
    for (int i = 0; i < kModels; ++i) {
        const Actor* a = models_[size_t(i)]->Real();
        const float frame = 15.0f + float(i % 3);
        EXPECT_NEAR(a->nodes[0].position.x, frame, 0.02f) << "model " << i;
        EXPECT_NEAR(a->nodes[1].position.x, 2.0f * frame, 0.04f) << "model " << i;
        EXPECT_FLOAT_EQ(a->nodes[1].position.y, 9.0f) << "model " << i;
    }
    EXPECT_TRUE(handled_.empty()) << "the action key at frame 20 is not reached yet";

    // 4.4 more (19.4 rounds to frame 19): actors that started at 1 or 2 pass frame 20; their
    // deferred events reach the handler on the main thread, in list order.
    const DWORD secondFrame = Frame(4.4f);
    std::vector<Actor*> expected;
    for (int i = 0; i < kModels; ++i)
        if (i % 3 != 0)
            expected.push_back(models_[size_t(i)]->Real());
    ASSERT_EQ(handled_.size(), expected.size());
    for (size_t k = 0; k < handled_.size(); ++k) {
        EXPECT_EQ(handled_[k].actor, expected[k]) << "event " << k;
        EXPECT_EQ(handled_[k].node, &expected[k]->nodes[1]) << "event " << k;
        EXPECT_EQ(handled_[k].frame, 20) << "event " << k;
        EXPECT_EQ(handled_[k].thread, secondFrame) << "event " << k;
    }
    // The next frame hands over only what it queued itself: model 0's stride reaches 20.
    handled_.clear();
    Frame(1.0f);
    std::vector<Actor*> thirdFrame;
    for (const WorldHandled& h : handled_)
        thirdFrame.push_back(h.actor);
    std::vector<Actor*> zeros;
    for (int i = 0; i < kModels; i += 3)
        zeros.push_back(models_[size_t(i)]->Real());
    EXPECT_EQ(thirdFrame, zeros);
    EXPECT_TRUE(Posted().empty());
    if (GetParam().workers == 0) {
        const DWORD fourth = Frame(1.0f);
        for (auto& model : models_)
            EXPECT_EQ(model->animatedOn, fourth);
    }
}

TEST_P(WorldStateAnimation, AnActorWithAnEmptyStateTreeKeepsItsOwnPose)
{
    data_ = std::make_unique<FixedActorData>(StrideDesc());
    ASSERT_NE(data_->get(), nullptr);
    Actor* actor = bCreateActor(nullptr, data_->get(), 2, 0, kCreateActorChannels, 0);
    ASSERT_NE(actor, nullptr);
    models_.emplace_back(new StateModel(actor));
    actor->nodes[0].position.x = 123.0f;
    Frame(15.0f);
    EXPECT_FLOAT_EQ(actor->nodes[0].position.x, 123.0f);
    EXPECT_EQ(actor->animStates->leaves.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Workers, WorldStateAnimation,
                         ::testing::Values(WorkerCase{"MainThreadOnly", 0}, WorkerCase{"TwoWorkers", 2}),
                         CaseNameFrom(&WorkerCase::name));

} // namespace
