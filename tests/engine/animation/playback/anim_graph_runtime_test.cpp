// The update of a run-time anim graph, end to end: a started designer graph whose top node's
// playback node crosses event keys compiled by the engine's feature tables; requests are
// handled in the update, names posted, and other keys delivered to the actor.

#include "engine/animation/playback/anim_graph_runtime.h"

#include "engine/animation/actor.h"
#include "engine/animation/playback/anim_events.h"
#include "engine/animation/playback/playback_nodes.h"
#include "support/actor_ptr.h"
#include "support/anim_event_action_writer.h"
#include "support/designer_test_nodes.h"
#include "support/memory_system.h"
#include "support/playback_test_nodes.h"

#include "../actor_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using animation_test::FixedActorData;
using namespace test_support;

constexpr int32_t kGraphAnimLastFrame = 30;

// Bone1: graph events "step" at 5 and "jump" at 10, a transition point "exit" at 12, a wait
// at 20. One animation over frames 0 to 30.
ActorDataDesc GraphEventDesc()
{
    ActorDataDesc desc = ChainActorDesc(2, 0);
    for (ActorNodeDesc& node : desc.nodes)
        node.flags = 0;
    desc.nodes[1].keys = {{5, kEventKeyAction, AnimEventActionBytes({GraphEventAction("step")}), 1},
                          {10, kEventKeyAction, AnimEventActionBytes({GraphEventAction("jump")}), 1},
                          {12, kEventKeyAction, AnimEventActionBytes({TransitionPointAction("exit")}), 1},
                          {20, kEventKeyAction, AnimEventActionBytes({WaitAction()}), 1}};
    ActorAnimDesc anim;
    anim.name = "walk";
    anim.firstFrame = KeyTimeOfFrame(0);
    anim.lastFrame = KeyTimeOfFrame(kGraphAnimLastFrame);
    desc.anims.push_back(anim);
    return desc;
}

class AnimGraphUpdate : public ::testing::Test {
protected:
    static constexpr int32_t kBones = 2;

    static std::unique_ptr<ScopedHeap> MakeHeap()
    {
        EnsureMemorySystem();
        return std::make_unique<ScopedHeap>(4u << 20);
    }
    AllocParams HeapParams() const
    {
        AllocParams p = MemoryCategoryTable[kMemCategoryDefault];
        p.heap = heap_->get();
        return p;
    }

    void SetUp() override
    {
        keys_ = std::make_unique<ScopedCompiledEventKeys>();
        data_ = std::make_unique<FixedActorData>(GraphEventDesc());
        ASSERT_NE(data_->get(), nullptr);
        actor_.reset(bCreateActor(nullptr, data_->get(), 1, 0, 0, 0));
        ASSERT_NE(actor_, nullptr);
        config = AnimGraphPlaybackConfig();
        config.snapshotSlots = 0;
        context = PlaybackContext::Create(&params);
        ASSERT_EQ(context->Init(&config, kBones, 0, nullptr, nullptr, &params), 1);
        posted.Reserve(32);
        requests.Reserve(32);
        records.Reserve(32);

        ComputeNodeLayout(&top.layout, &TestSwitcherNodeType(), 4, kBones);
        ComputeNodeLayout(&leaf.layout, &TestAnimNodeType(), 0, kBones);
        top.Connect(&leaf);
        top.watchedNames = &posted;
        StartDesignerNode(context, &top);
        ASSERT_NE(top.playbackNode, nullptr);
        timeLink.InitUnlinked();
        eventLink.InitUnlinked();
        context->timeListeners.AddListener(&timeLink, &source, top.playbackNode);
        context->eventListeners.AddListener(&eventLink, &source, top.playbackNode);
        source.state.animation = &data_->get()->anims[0];
        source.state.playMode = kPlayModeLoop;

        graph.top = &top;
        graph.context = context;
        graph.postedEvents = &posted;
        graph.requests = &requests;
        graph.eventRecords = &records;
    }
    void TearDown() override
    {
        context->timeListeners.RemoveListener(&timeLink);
        context->eventListeners.RemoveListener(&eventLink);
        StopDesignerNode(context, &top);
        PlaybackContext::Destroy(context);
        actor_.reset();
        data_.reset();
        keys_.reset();
    }
    // The top's animation advances from one frame to another in its next update.
    void Advance(int32_t fromFrame, int32_t toFrame, PlaybackPhase phase)
    {
        source.phase = phase;
        source.state.previousTime = KeyTimeOfFrame(fromFrame);
        source.state.currentTime = KeyTimeOfFrame(toFrame);
    }
    void AdvanceWithoutWrap(int32_t fromFrame, int32_t toFrame)
    {
        const float from = float(fromFrame) / kGraphAnimLastFrame;
        const float to = float(toFrame) / kGraphAnimLastFrame;
        Advance(fromFrame, toFrame, PlaybackPhase{1, from, to, to, 0});
    }
    std::vector<std::string> Posted() const { return std::vector<std::string>(posted.Begin(), posted.End()); }

    std::unique_ptr<ScopedHeap> heap_ = MakeHeap();
    AllocParams params = HeapParams();
    // The workspace's lists, on the test's heap.
    CQArray<const char*> posted{params};
    CQArray<TransitionRequest> requests{params};
    CQArray<AnimEventRecord> records{params};
    std::unique_ptr<ScopedCompiledEventKeys> keys_;
    std::unique_ptr<FixedActorData> data_;
    std::unique_ptr<Actor, ActorDeleter> actor_;
    PlaybackContextConfig config{};
    PlaybackContext* context = nullptr;
    ScopedPlaybackNodeTypes types;
    TestDesignerNode top{0};
    TestDesignerNode leaf{1};
    EventSourceListener source;
    PlaybackListenerLink timeLink{};
    PlaybackListenerLink eventLink{};
    AnimGraphRuntime graph;
};

TEST_F(AnimGraphUpdate, ARequestAtAQuarterEvaluatesTheRestOfTheStepAgain)
{
    // A wrap from phase 0.75 to 0.75: (1 - 0.75) / ((1 - 0.75) + 0.75) puts the keys at 0.25
    // of the step; of the frames, "step" lies in the part after the wrap, [0, 6].
    Advance(28, 6, PlaybackPhase{1, 0.75f, 0.75f, 1.75f, 1});
    source.state.playMode = kPlayModeOnce;  // play mode 0: the wrap splits the step
    top.reopenOnBegin = 1;
    DesignerTrace trace;
    graph.Update(actor_.get(), 0, 2.0f);
    ASSERT_EQ(source.valueCount, 2);
    EXPECT_FLOAT_EQ(source.values[0], 2.0f);
    EXPECT_FLOAT_EQ(source.values[1], 2.0f * 0.75f);
    ASSERT_EQ(requests.Count(), 1u);
    EXPECT_STREQ(requests[0].name, "step");
    EXPECT_EQ(requests[0].state, kRequestTaken);
    EXPECT_EQ(requests[0].node, nullptr);
    // The re-evaluation saw the handled name; after the update it is left posted.
    EXPECT_EQ(std::vector<std::string>(top.namesAtTick.begin(), top.namesAtTick.end()),
              std::vector<std::string>{"step"});
    EXPECT_EQ(Posted(), std::vector<std::string>{"step"});
    EXPECT_EQ(graph.current, top.playbackNode);
    // The begin walk of the re-evaluation does not reset: only the reopened top is evaluated.
    EXPECT_EQ(trace.Ids(DesignerCall::Finish), (std::vector<int>{0, 1, 0}));
}

TEST_F(AnimGraphUpdate, HandledNamesStayInRequestOrderAndALaterPostFollowsThem)
{
    AdvanceWithoutWrap(4, 11);  // "step" and "jump", both at the end of the step
    graph.Update(actor_.get(), 0, 1.0f);
    EXPECT_EQ(Posted(), (std::vector<std::string>{"step", "jump"}));
    ASSERT_EQ(requests.Count(), 2u);
    EXPECT_EQ(requests[0].state, kRequestTaken);
    EXPECT_EQ(requests[1].state, kRequestTaken);

    posted.PushBack("late");
    top.namesAtTick.clear();
    graph.Update(actor_.get(), 0, 1.0f);  // nothing crossed
    EXPECT_EQ(std::vector<std::string>(top.namesAtTick.begin(), top.namesAtTick.end()),
              std::vector<std::string>{"late"});
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(requests.Count(), 0u);
}

TEST_F(AnimGraphUpdate, ARepeatedNameInOneUpdateIsHandledOnce)
{
    // The same keys twice in one step: a loop that wraps past its start a second time.
    Advance(4, 11, PlaybackPhase{1, 4.0f / 30, 11.0f / 30, 41.0f / 30, 1});
    source.state.previousTime = KeyTimeOfFrame(4);
    graph.Update(actor_.get(), 0, 1.0f);
    // (4, 30] then [0, 11]: step, jump, exit, then step and jump again.
    ASSERT_EQ(requests.Count(), 5u);
    int taken = 0;
    int duplicates = 0;
    for (uint32_t i = 0; i < requests.Count(); ++i) {
        taken += requests[i].state == kRequestTaken ? 1 : 0;
        duplicates += requests[i].state == kRequestDuplicate ? 1 : 0;
    }
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(duplicates, 2);
}

TEST_F(AnimGraphUpdate, ATransitionPointGoesToTheOwnerOfItsNode)
{
    struct Case {
        int answer;
        int evaluations;
    };
    top.reopenOnBegin = 1;  // so that an answered transition has something to evaluate
    for (const Case c : {Case{0, 1}, Case{1, 2}}) {
        top.answer = c.answer;
        top.answered = nullptr;
        source.valueCount = 0;
        AdvanceWithoutWrap(11, 13);
        DesignerTrace trace;
        graph.Update(actor_.get(), 0, 1.0f);
        EXPECT_EQ(trace.Ids(DesignerCall::AnswerTransition), std::vector<int>{0}) << c.answer;
        ASSERT_EQ(requests.Count(), 1u);
        EXPECT_EQ(top.answered, &requests[0]);
        EXPECT_EQ(requests[0].state, kRequestTaken);
        EXPECT_EQ(source.valueCount, c.evaluations) << c.answer;
        // Not posted for the evaluation, but left in the list with the other handled names.
        EXPECT_TRUE(top.namesAtTick.empty());
        EXPECT_EQ(Posted(), std::vector<std::string>{"exit"});
    }
}

TEST_F(AnimGraphUpdate, ATransitionPointWhoseNodeWentIsInvalidNotAnswered)
{
    PlaybackNodeLayout layout{};
    ComputeNodeLayout(&layout, &TestAnimNodeType(), 0, kBones);
    CQPlaybackGraphNode* gone = CreatePlaybackNode(&layout, context->NodeAllocator(), kPlaybackMaskMode);
    ASSERT_NE(gone, nullptr);
    gone->owner = &top;
    DestroyTree(gone, context->NodeAllocator());
    top.requestOnTick.requester = &leaf;
    top.requestOnTick.node = gone;
    top.requestOnTick.name = "gone";
    top.requestOnTick.transitionPoint = 1;
    top.requestOnTick.kind = kRequestKindTransitionPoint;
    top.requestList = &requests;
    top.answer = 1;
    DesignerTrace trace;
    graph.Update(actor_.get(), 0, 1.0f);
    ASSERT_EQ(requests.Count(), 1u);
    EXPECT_EQ(requests[0].state, kRequestInvalid);
    EXPECT_EQ(requests[0].node, nullptr);
    EXPECT_TRUE(trace.Ids(DesignerCall::AnswerTransition).empty());
}

TEST_F(AnimGraphUpdate, OtherKeysReachTheActorAsDeferredEvents)
{
    actor_->deferredEventCount = 0;
    AdvanceWithoutWrap(19, 21);
    graph.Update(actor_.get(), 0, 1.0f);
    ASSERT_EQ(actor_->deferredEventCount, 1);
    const DeferredEvent& event = actor_->deferredEvents[0];
    EXPECT_EQ(event.key, &data_->get()->nodeTable[1]->keys[3]);
    EXPECT_EQ(event.node, &actor_->nodes[1]);
    EXPECT_EQ(event.anim, &data_->get()->anims[0]);
    EXPECT_EQ(static_cast<void*>(event.channel), static_cast<void*>(&top));
    EXPECT_EQ(event.values[0], KeyTimeOfFrame(19));
    EXPECT_EQ(event.values[1], KeyTimeOfFrame(21));
    EXPECT_EQ(event.flags, 0x3u);  // still on its owner's current node
    EXPECT_TRUE(requests.Count() == 0u);
    actor_->deferredEventCount = 0;
}

TEST_F(AnimGraphUpdate, WithEventsOffNothingFinishesAndNothingIsCollected)
{
    AdvanceWithoutWrap(4, 21);
    actor_->deferredEventCount = 0;
    DesignerTrace trace;
    graph.Update(actor_.get(), 1, 1.0f);
    EXPECT_TRUE(trace.Ids(DesignerCall::Finish).empty());
    EXPECT_EQ(records.Count(), 0u);
    EXPECT_EQ(requests.Count(), 0u);
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(actor_->deferredEventCount, 0);
    EXPECT_EQ(trace.Ids(DesignerCall::Tick), (std::vector<int>{0, 1}));
}

struct SnapshotUpdateCalls {
    static void Begin(PlaybackContext* context) { Note(context, "begin"); }
    static void End(PlaybackContext* context) { Note(context, "end"); }
    static void Note(PlaybackContext* context, const char* call)
    {
        // The pose blocks handed out are counted from the start of each update.
        calls->push_back(std::string(call) + " " + std::to_string(context->provider.handedOut));
    }
    static inline std::vector<std::string>* calls = nullptr;
};

TEST_F(AnimGraphUpdate, TheSnapshotObjectIsToldOfEachUpdatesStartAndEnd)
{
    std::vector<std::string> calls;
    SnapshotUpdateCalls::calls = &calls;
    const SnapshotUpdatePort saved = gSnapshotUpdatePort;
    gSnapshotUpdatePort = SnapshotUpdatePort{&SnapshotUpdateCalls::Begin, &SnapshotUpdateCalls::End};
    context->provider.handedOut = 5;
    AdvanceWithoutWrap(4, 11);
    graph.Update(actor_.get(), 0, 1.0f);
    graph.Update(actor_.get(), 0, 1.0f);
    gSnapshotUpdatePort = saved;
    SnapshotUpdateCalls::calls = nullptr;
    EXPECT_EQ(calls, (std::vector<std::string>{"begin 5", "end 0", "begin 0", "end 0"}));
}

TEST_F(AnimGraphUpdate, WithoutATopNodeNothingHappens)
{
    graph.top = nullptr;
    AdvanceWithoutWrap(4, 21);
    posted.PushBack("kept");
    DesignerTrace trace;
    graph.Update(actor_.get(), 0, 1.0f);
    EXPECT_EQ(source.valueCount, 0);
    EXPECT_EQ(Posted(), std::vector<std::string>{"kept"});
    EXPECT_TRUE(trace.Ids(DesignerCall::BeginStep).empty());
}

TEST_F(AnimGraphUpdate, AnUpdateAllocatesNothing)
{
    AdvanceWithoutWrap(4, 21);
    graph.Update(actor_.get(), 0, 1.0f);
    const uint32_t before = heap_->get()->blocksUsed;
    AdvanceWithoutWrap(4, 21);
    graph.Update(actor_.get(), 0, 1.0f);
    EXPECT_EQ(heap_->get()->blocksUsed, before);
    actor_->deferredEventCount = 0;
}

} // namespace
