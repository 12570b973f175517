#include "engine/animation/playback/queue_transitions.h"

#include "engine/animation/actor_data.h"
#include "support/actor_data_writer.h"
#include "support/anim_event_action_writer.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/playback_test_nodes.h"

#include "engine/animation/actor_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::EnsureMemorySystem;
using test_support::PlaybackCall;
using test_support::PlaybackTrace;
using test_support::QueueTestAnimNode;
using test_support::QueueTestSwitcherNode;
using test_support::ScopedHeap;
using test_support::ScopedQueueNodeTypes;

constexpr int32_t kBones = 12;

ActorAnim MakeAnim(int32_t firstFrame, int32_t lastFrame)
{
    ActorAnim anim{};
    anim.firstFrame = firstFrame;
    anim.lastFrame = lastFrame;
    return anim;
}

class QueueTransitions : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        heap_ = std::make_unique<ScopedHeap>(8u << 20);
        params = MemoryCategoryTable[kMemCategoryDefault];
        params.heap = heap_->get();
        baseline = heap_->get()->blocksUsed;
    }
    void TearDown() override
    {
        if (queue != nullptr) {
            if (queue->snapshotChild != nullptr)
                controller.OnChildRemoved(queue, queue->snapshotChild, Allocator());
            DestroyTree(queue, Allocator());
        }
        if (context != nullptr)
            PlaybackContext::Destroy(context);
        EXPECT_EQ(heap_->get()->blocksUsed, baseline) << "blocks leaked";
        heap_.reset();
    }

    void Build(int32_t capacity, int32_t snapshotSlots = 1)
    {
        config = AnimQueuePlaybackConfig();
        config.snapshotSlots = snapshotSlots;
        context = PlaybackContext::Create(&params);
        ASSERT_EQ(context->Init(&config, kBones, 0, nullptr, nullptr, &params), 1);
        ComputeNodeLayout(&queueLayout, &test_support::QueueTestSwitcherNodeType(), capacity, kBones);
        ComputeNodeLayout(&childLayout, &test_support::QueueTestAnimNodeType(), 0, kBones);
        queue = dynamic_cast<QueueTestSwitcherNode*>(CreatePlaybackNode(&queueLayout, Allocator(), kPlaybackMaskMode));
        ASSERT_NE(queue, nullptr);
        queue->controller = &controller;
        controller.snapshot = ContextSnapshot(context);
        nodeContext = PlaybackProviderTriple{&context->provider, &context->nodeListA, &context->nodeListB};
        spawn.layout = &childLayout;
        spawn.nodeContext = nodeContext;
        spawn.listeners = PlaybackListenerSet{{&context->timeListeners, &context->eventListeners, nullptr}};
        spawn.allocator = Allocator();
    }

    PlaybackPoolAllocator* Allocator() const { return context->NodeAllocator(); }
    int NodesInUse() const { return context->nodePool.allocator->InUse(); }
    PlaybackNodeLink* Blend(const char* name, float seconds)
    {
        return controller.PushBlend(queue, &childLayout, name, seconds, nodeContext, Allocator());
    }
    PlaybackNodeLink* Queued(const char* name, int32_t kind)
    {
        return controller.PushQueued(queue, &childLayout, name, kind, 0.0f, nodeContext, Allocator());
    }
    // A child made without the controller: fader Off, no name but the given one.
    PlaybackNodeLink* Plain(const char* name)
    {
        PlaybackNodeLink* link = CreateChild(queue, &childLayout, Allocator(), kPlaybackMaskMode);
        if (link != nullptr)
            link->child->name = name;
        return link;
    }
    static PlaybackFader& Fader(PlaybackNodeLink* link) { return LinkFaderWeight(link)->fader; }
    static QueueTestAnimNode* Anim(PlaybackNodeLink* link) { return static_cast<QueueTestAnimNode*>(link->child); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (PlaybackNodeLink* link = queue->FirstLink(); !queue->IsEnd(link); link = link->next)
            names.push_back(link->child->name != nullptr ? link->child->name : "?");
        return names;
    }
    void StartChild(PlaybackNodeLink* link, const ActorAnim* anim, int32_t mode)
    {
        AnimPlayRequest request{};
        request.animation = anim;
        request.playMode = mode;
        request.speed = 1.0f;
        request.repeatCount = 1;
        Anim(link)->StartPlay(request, nullptr, 0, nullptr);
    }

    ScopedQueueNodeTypes types;
    std::unique_ptr<ScopedHeap> heap_;
    AllocParams params{};
    uint32_t baseline = 0;
    PlaybackContextConfig config{};
    PlaybackContext* context = nullptr;
    PlaybackNodeLayout queueLayout{};
    PlaybackNodeLayout childLayout{};
    QueueTestSwitcherNode* queue = nullptr;
    AnimQueueController controller;
    PlaybackProviderTriple nodeContext{};
    QueueSpawnArgs spawn{};
};

TEST_F(QueueTransitions, TheFirstBlendIsFullAtOnceAndTheNextFadesOverItsTime)
{
    Build(4);
    PlaybackNodeLink* first = Blend("first", 0.5f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Fader(first).state, Full);
    EXPECT_EQ(Fader(first).GetWeight(), 1.0f);
    EXPECT_EQ(controller.current, first);

    PlaybackNodeLink* second = Blend("second", 0.5f);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(controller.current, second);
    EXPECT_EQ(Fader(second).state, FadingIn);
    EXPECT_EQ(Fader(second).GetWeight(), 0.0f);
    EXPECT_EQ(Fader(second).duration, 0.5f);
    EXPECT_EQ(Fader(first).state, FadingOut);
    EXPECT_EQ(Fader(first).duration, 0.5f);
    EXPECT_EQ(LinkFaderWeight(first)->leaving, 1);
    EXPECT_EQ(LinkFaderWeight(second)->leaving, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(QueueTransitions, KindZeroBlendsAndAnyOtherKindQueues)
{
    Build(4, 0);
    controller.snapshotEnabled = 0;
    ASSERT_NE(controller.Push(queue, &childLayout, "a", 0, 0.0f, nodeContext, Allocator()), nullptr);
    PlaybackNodeLink* waiting = controller.Push(queue, &childLayout, "b", 2, 0.0f, nodeContext, Allocator());
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(Fader(waiting).state, Pending);
    EXPECT_STREQ(controller.current->child->name, "a");
    PlaybackNodeLink* blended = controller.Push(queue, &childLayout, "c", 0, 0.0f, nodeContext, Allocator());
    EXPECT_EQ(controller.current, blended);
}

struct FullCase {
    const char* name;
    int32_t capacity;
    int32_t reservation;
    int32_t children;
    bool snapshotChild;
    bool full;
};
void PrintTo(const FullCase& c, std::ostream* os)
{
    *os << c.name;
}

class QueueFull : public QueueTransitions, public ::testing::WithParamInterface<FullCase> {};

TEST_P(QueueFull, CountsTheSnapshotChildOnlyWithoutAReservation)
{
    const FullCase& c = GetParam();
    Build(c.capacity);
    queue->SetSnapshotReservation(c.reservation, 1);
    for (int32_t i = 0; i < c.children; ++i)
        ASSERT_NE(Plain("child"), nullptr);
    if (c.snapshotChild)
        queue->snapshotChild = queue->FirstLink();
    EXPECT_EQ(queue->IsQueueFull(), c.full);
    queue->snapshotChild = nullptr;  // an ordinary node stood in for it
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueueFull,
    ::testing::Values(FullCase{"reservedFourWithSnapshotChild", 4, 1, 4, true, true},
                      FullCase{"reservedThreeWithoutSnapshotChild", 4, 1, 3, false, true},
                      FullCase{"reservedThreeWithSnapshotChild", 4, 1, 3, true, false},
                      FullCase{"reservedTwo", 4, 1, 2, false, false},
                      FullCase{"unreservedFour", 4, 0, 4, false, true},
                      FullCase{"unreservedThree", 4, 0, 3, false, false},
                      FullCase{"unreservedThreeWithSnapshotChild", 4, 0, 3, true, false}),
    test_support::CaseNameFrom(&FullCase::name));

TEST_F(QueueTransitions, TheReservationIsTheGivenValueOnlyWhenEnabled)
{
    Build(2);
    queue->SetSnapshotReservation(1, 7);
    EXPECT_EQ(queue->snapshotReservation, 7);
    queue->SetSnapshotReservation(0, 7);
    EXPECT_EQ(queue->snapshotReservation, 0);
}

struct QueuedCase {
    const char* name;
    int32_t capacity;
    int32_t snapshotEnabled;
    int32_t children;
    bool created;
};
void PrintTo(const QueuedCase& c, std::ostream* os)
{
    *os << c.name;
}

class QueuedPush : public QueueTransitions, public ::testing::WithParamInterface<QueuedCase> {};

TEST_P(QueuedPush, NeedsRoomForTheCurrentTheWaitingAndTheSnapshotChild)
{
    const QueuedCase& c = GetParam();
    Build(c.capacity);
    controller.snapshotEnabled = c.snapshotEnabled;
    PlaybackNodeLink* current = nullptr;
    for (int32_t i = 0; i < c.children; ++i)
        current = Blend("playing", 0.0f);
    const int before = NodesInUse();
    PlaybackNodeLink* link = Queued("waiting", 2);
    EXPECT_EQ(link != nullptr, c.created);
    EXPECT_EQ(controller.current, current) << "a queued push never changes the current child";
    if (link != nullptr) {
        EXPECT_EQ(Fader(link).state, Pending);
        EXPECT_STREQ(link->child->name, "waiting");
        EXPECT_EQ(NodesInUse(), before + 1);
    } else {
        EXPECT_EQ(NodesInUse(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QueuedPush,
                         ::testing::Values(QueuedCase{"capacity2WithSnapshotAndAChild", 2, 1, 1, false},
                                           QueuedCase{"capacity2WithoutSnapshotAndAChild", 2, 0, 1, true},
                                           QueuedCase{"capacity3WithSnapshotAndAChild", 3, 1, 1, true},
                                           QueuedCase{"capacity1WithoutSnapshotAndAChild", 1, 0, 1, false},
                                           QueuedCase{"emptyCapacity1", 1, 1, 0, true}),
                         test_support::CaseNameFrom(&QueuedCase::name));

TEST_F(QueueTransitions, KindOneReplacesWhatWaitsAndKindTwoKeepsIt)
{
    struct Case {
        int32_t kind;
        std::vector<std::string> names;
    };
    const Case cases[] = {{1, {"playing", "later"}}, {2, {"playing", "sooner", "later"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Build(4);
        PlaybackTrace trace;
        Blend("playing", 0.0f);
        PlaybackNodeLink* sooner = Queued("sooner", c.kind);
        ASSERT_NE(sooner, nullptr);
        const int soonerId = Anim(sooner)->id;
        ASSERT_NE(Queued("later", c.kind), nullptr);
        EXPECT_EQ(Names(), c.names);
        const bool replaced = c.kind == 1;
        EXPECT_EQ(trace.Ids(PlaybackCall::Destroy), replaced ? std::vector<int>{soonerId} : std::vector<int>{});
        EXPECT_EQ(trace.Ids(PlaybackCall::Stop), replaced ? std::vector<int>{soonerId} : std::vector<int>{});
        DestroyTree(queue, Allocator());
        queue = nullptr;
        PlaybackContext::Destroy(context);
        context = nullptr;
    }
}

TEST_F(QueueTransitions, TheWeakestChildGoesWhenTheQueueIsFull)
{
    Build(3, 0);
    controller.snapshotEnabled = 0;
    const float weights[] = {0.3f, 0.1f, 0.1f};
    const char* names[] = {"a", "b", "c"};
    PlaybackNodeLink* links[3];
    for (int i = 0; i < 3; ++i) {
        links[i] = Plain(names[i]);
        ASSERT_NE(links[i], nullptr);
        Fader(links[i]).SetFull();
        Fader(links[i]).weight = weights[i];
    }
    EXPECT_EQ(controller.FindWeakestChild(queue), links[1]) << "ties keep the earlier child";
    controller.current = links[1];
    EXPECT_EQ(controller.EvictIfFull(queue, 0.0f, nodeContext, Allocator()), 1) << "the current child went";
    EXPECT_EQ(controller.current, nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c"}));
    // No longer full: nothing more goes.
    EXPECT_EQ(controller.EvictIfFull(queue, 0.0f, nodeContext, Allocator()), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(QueueTransitions, TheWeakestChildIsNeverTheSnapshotChildAndNoneWithoutChildren)
{
    Build(3, 0);
    EXPECT_EQ(controller.FindWeakestChild(queue), nullptr);
    PlaybackNodeLink* held = Plain("held");
    PlaybackNodeLink* strong = Plain("strong");
    Fader(held).SetOff();
    Fader(strong).SetFull();
    queue->snapshotChild = held;
    EXPECT_EQ(controller.FindWeakestChild(queue), strong);
    queue->snapshotChild = nullptr;
}

TEST_F(QueueTransitions, AnOverflowChildWithoutASnapshotSlotIsRemovedAndASlotRequested)
{
    Build(3);
    CQPlaybackGraphNodeSnapshot* snapshot = controller.snapshot;
    ASSERT_NE(snapshot, nullptr);
    snapshot->BeginUpdate();
    Blend("a", 0.0f);
    PlaybackNodeLink* b = Blend("b", 0.0f);
    Blend("c", 0.0f);
    queue->overflowChild = b;
    EXPECT_EQ(controller.EvictIfFull(queue, 0.2f, nodeContext, Allocator()), 0);
    EXPECT_EQ(queue->overflowChild, nullptr);
    EXPECT_EQ(queue->snapshotChild, nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c"}));
    ASSERT_EQ(snapshot->Requests().Count(), 1u);
    EXPECT_EQ(snapshot->Requests()[0].queue, queue);
}

// The slot a failed fold asked for is granted at the end of the update, and the next
// update's fold goes through it instead of removing the overflow child outright.
TEST_F(QueueTransitions, TheSlotAFailedFoldAskedForServesTheNextUpdatesFold)
{
    Build(4);
    queue->SetSnapshotReservation(1, 1);
    CQPlaybackGraphNodeSnapshot* snapshot = controller.snapshot;
    ASSERT_NE(snapshot, nullptr);
    snapshot->BeginUpdate();
    Blend("a", 0.0f);
    PlaybackNodeLink* b = Blend("b", 0.0f);
    Blend("c", 0.0f);
    ASSERT_TRUE(queue->IsQueueFull());
    queue->overflowChild = b;
    ASSERT_NE(Blend("d", 0.0f), nullptr);
    EXPECT_EQ(queue->snapshotChild, nullptr) << "no slot yet: b was removed";
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c", "d"}));
    snapshot->EndUpdate();
    EXPECT_EQ(snapshot->Slot(0).state, kSnapshotSlotAssigned);
    EXPECT_EQ(snapshot->Slot(0).owner, queue);

    snapshot->BeginUpdate();
    queue->overflowChild = queue->FirstLink();  // a
    ASSERT_NE(Blend("e", 0.0f), nullptr);
    ASSERT_NE(queue->snapshotChild, nullptr);
    EXPECT_EQ(queue->snapshotChild->child, snapshot->Slot(0).root);
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "d", "playbackNodeSnapshotRoot", "e"}));
    snapshot->EndUpdate();
    EXPECT_EQ(snapshot->Slot(0).state, kSnapshotSlotInUse) << "a slot in use outlives the update";
}

TEST_F(QueueTransitions, AGrantedSlotTakesTheOverflowChildThenMergesTheNext)
{
    Build(4);
    queue->SetSnapshotReservation(1, 1);
    CQPlaybackGraphNodeSnapshot* snapshot = controller.snapshot;
    ASSERT_NE(snapshot, nullptr);
    PlaybackNodeLink* a = Blend("a", 0.0f);
    PlaybackNodeLink* b = Blend("b", 0.0f);
    PlaybackNodeLink* c = Blend("c", 0.0f);
    // b is halfway out over 0.5 s; c is current and full.
    Fader(b).weight = 0.5f;
    Fader(b).FadeOut(0.5f);
    const PlaybackFader bBefore = [&] {
        PlaybackFader f;
        f.CopyFader(Fader(b));
        return f;
    }();
    ASSERT_TRUE(queue->IsQueueFull());
    ASSERT_NE(snapshot->AssignSlot(queue), nullptr);
    const int nodesBefore = NodesInUse();
    queue->overflowChild = b;
    PlaybackNodeLink* d = Blend("d", 0.25f);
    ASSERT_NE(d, nullptr);
    SnapshotSlot& slot = snapshot->Slot(0);
    ASSERT_NE(queue->snapshotChild, nullptr);
    EXPECT_EQ(queue->snapshotChild->child, slot.root);
    EXPECT_EQ(slot.state, kSnapshotSlotInUse);
    EXPECT_EQ(slot.snapshotChild, queue->snapshotChild);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c", "playbackNodeSnapshotRoot", "d"}));
    // The snapshot took b's fade over (a copy made before the new blend stretched others).
    const PlaybackFader& held = Fader(queue->snapshotChild);
    EXPECT_EQ(held.weight, bBefore.weight);
    EXPECT_EQ(held.rate, bBefore.rate);
    EXPECT_EQ(held.state, FadingOut);
    EXPECT_EQ(LinkFaderWeight(queue->snapshotChild)->leaving, 1);
    // b's node went, the slot's nodes stayed; d came.
    EXPECT_EQ(NodesInUse(), nodesBefore);
    (void)a;
    (void)c;

    // The second fold merges into the slot in use.
    PlaybackNodeLink* victim = queue->FirstLink();  // a, faded out by now in this story
    Fader(victim).weight = 0.25f;
    Fader(victim).FadeOut(1.0f);
    Fader(queue->snapshotChild).weight = 0.5f;
    Fader(queue->snapshotChild).FadeOut(0.5f);
    const float ws = 0.5f;
    const float wv = 0.25f;
    queue->overflowChild = victim;
    ASSERT_TRUE(queue->IsQueueFull());
    ASSERT_NE(Blend("e", 0.0f), nullptr);
    auto* root = dynamic_cast<PlaybackSnapshotNode*>(slot.root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->captureFlag, 1);
    EXPECT_EQ(root->storedWeight, ws);
    EXPECT_EQ(root->FirstLink()->weight->weight, wv);
    // Merged: the weights add up (below 1) and fade together.
    EXPECT_FLOAT_EQ(Fader(queue->snapshotChild).weight, ws + wv);
    EXPECT_EQ(Fader(queue->snapshotChild).target, 0.0f);
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "playbackNodeSnapshotRoot", "d", "e"}));
}

TEST_F(QueueTransitions, RemovingTheSnapshotChildFreesTheSlotButKeepsItsNodes)
{
    Build(4);
    queue->SetSnapshotReservation(1, 1);
    CQPlaybackGraphNodeSnapshot* snapshot = controller.snapshot;
    Blend("a", 0.0f);
    PlaybackNodeLink* b = Blend("b", 0.0f);
    Blend("c", 0.0f);
    ASSERT_NE(snapshot->AssignSlot(queue), nullptr);
    queue->overflowChild = b;
    Blend("d", 0.0f);
    ASSERT_NE(queue->snapshotChild, nullptr);
    const int nodes = NodesInUse();
    PlaybackTrace trace;
    EXPECT_EQ(controller.OnChildRemoved(queue, queue->snapshotChild, Allocator()), 0);
    EXPECT_EQ(queue->snapshotChild, nullptr);
    EXPECT_EQ(snapshot->Slot(0).state, kSnapshotSlotFree);
    EXPECT_EQ(NodesInUse(), nodes);
    EXPECT_EQ(snapshot->Slot(0).root->refCount, 0);
    EXPECT_TRUE(trace.Ids(PlaybackCall::Destroy).empty());
}

TEST_F(QueueTransitions, FadingOutAllFadesTheCurrentAndStretchesOnlyShorterFades)
{
    Build(6, 0);
    PlaybackNodeLink* quick = Plain("quick");
    PlaybackNodeLink* slow = Plain("slow");
    PlaybackNodeLink* resting = Plain("resting");
    PlaybackNodeLink* current = Plain("current");
    PlaybackNodeLink* waiting = Plain("waiting");
    Fader(quick).weight = 0.2f;
    Fader(quick).FadeOut(0.1f);  // 6 frames left
    Fader(slow).weight = 0.2f;
    Fader(slow).FadeOut(2.0f);
    const float slowRate = Fader(slow).rate;
    Fader(resting).SetFull();
    Fader(current).SetFull();
    MarkChildPending(waiting);
    controller.current = current;

    controller.FadeOutAll(queue, 0.5f);
    EXPECT_EQ(Fader(current).state, FadingOut);
    EXPECT_EQ(Fader(current).duration, 0.5f);
    EXPECT_EQ(LinkFaderWeight(current)->leaving, 1);
    // Slowed to the new time: 0.2 over 30 frames.
    EXPECT_EQ(Fader(quick).duration, 0.5f);
    EXPECT_FLOAT_EQ(Fader(quick).rate, -0.2f / 30.0f);
    EXPECT_EQ(LinkFaderWeight(quick)->leaving, 0);
    EXPECT_EQ(Fader(slow).rate, slowRate);
    EXPECT_EQ(Fader(slow).duration, 2.0f);
    EXPECT_EQ(Fader(resting).state, Full);
    EXPECT_EQ(Fader(waiting).state, Pending);
}

TEST_F(QueueTransitions, SetCurrentPromotesWithItsOffsetAndFadesTheRestOut)
{
    Build(4);
    PlaybackNodeLink* old = Blend("old", 0.0f);
    PlaybackNodeLink* next = Queued("next", 2);
    controller.SetCurrent(queue, next, 0.25f, 0.5f);
    EXPECT_EQ(controller.current, next);
    EXPECT_EQ(Fader(next).state, FadingIn);
    EXPECT_EQ(TransitionBits(next->child), kTransitionPromoted);
    EXPECT_EQ(next->child->flags & kTransitionMask, 0x20u);
    EXPECT_EQ(Anim(next)->startOffset, 0.25f);
    EXPECT_EQ(Fader(old).state, FadingOut);
    EXPECT_EQ(LinkFaderWeight(old)->leaving, 1);
}

struct StepCase {
    const char* name;
    int32_t playMode;
    int32_t playing;
    float previous;
    float raw;
    int32_t wrapCount;
    bool waiting;
    bool ends;
    float rest;  // the expected part of the step after the end
};
void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

class QueueStep : public QueueTransitions, public ::testing::WithParamInterface<StepCase> {};

TEST_P(QueueStep, EndsThePlayAndReturnsTheRestOfTheStep)
{
    const StepCase& c = GetParam();
    Build(4);
    const ActorAnim anim = MakeAnim(0, 60 * kAnimUnitsPerFrame);
    PlaybackNodeLink* current = Blend("current", 0.0f);
    StartChild(current, &anim, c.playMode);
    PlaybackNodeLink* waiting = c.waiting ? Queued("waiting", 2) : nullptr;
    QueueTestAnimNode* node = Anim(current);
    node->time.playing = c.playing;
    node->phaseRecord.previous = c.previous;
    node->phaseRecord.raw = c.raw;
    node->phaseRecord.wrapCount = c.wrapCount;

    CQPlaybackGraphNode* out = nullptr;
    const float r = controller.Step(queue, spawn, &out);
    EXPECT_FLOAT_EQ(r, c.rest);
    if (c.ends && c.waiting) {
        EXPECT_EQ(controller.current, waiting);
        EXPECT_EQ(out, waiting->child);
        EXPECT_EQ(Fader(waiting).state, Full);
        EXPECT_EQ(TransitionBits(waiting->child), kTransitionPromoted);
        EXPECT_FLOAT_EQ(Anim(waiting)->startOffset, c.rest);
        EXPECT_EQ(Fader(current).state, Off) << "cut without a blend";
    } else {
        EXPECT_EQ(controller.current, current);
        EXPECT_EQ(out, nullptr);
        if (waiting != nullptr) {
            EXPECT_EQ(Fader(waiting).state, Pending);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueueStep,
    ::testing::Values(
        StepCase{"wrappingWithAWaitingChildEndsAtItsWrap", 0, 1, 0.9f, 1.1f, 1, true, true, 1.0f - 0.1f / 0.2f},
        StepCase{"wrappingWithoutAWaitingChildNeverEnds", 0, 1, 0.9f, 1.1f, 1, false, false, 0.0f},
        StepCase{"wrappingBeforeItsWrapPlaysOn", 0, 1, 0.5f, 0.7f, 0, true, false, 0.0f},
        StepCase{"endedPlayHandsOverTheRest", 3, 0, 0.8f, 1.2f, 1, true, true, 1.0f - 0.2f / 0.4f},
        StepCase{"anEndWithinTheStepLeavesNoRest", 3, 0, 0.9f, 0.95f, 0, true, true, 0.0f},
        StepCase{"aZeroStepHandsOverAllOfIt", 3, 0, 1.0f, 1.0f, 0, true, true, 1.0f},
        StepCase{"stillPlayingReturnsNothing", 3, 1, 0.2f, 0.4f, 0, true, false, 0.0f},
        StepCase{"endedWithNothingToFollowStays", 3, 0, 0.8f, 1.2f, 1, false, true, 1.0f - 0.2f / 0.4f}),
    test_support::CaseNameFrom(&StepCase::name));

TEST_F(QueueTransitions, WithoutACurrentChildStepStartsTheDefaultOrDoesNothing)
{
    Build(4);
    CQPlaybackGraphNode* out = nullptr;
    EXPECT_EQ(controller.Step(queue, spawn, &out), 0.0f);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(queue->ChildCount(), 0);

    const ActorAnim anim = MakeAnim(0, 30 * kAnimUnitsPerFrame);
    controller.defaultAnimation = &anim;
    EXPECT_EQ(controller.Step(queue, spawn, &out), 1.0f);
    ASSERT_NE(controller.current, nullptr);
    EXPECT_EQ(out, controller.current->child);
    EXPECT_STREQ(out->name, "Default");
    QueueTestAnimNode* node = Anim(controller.current);
    EXPECT_EQ(node->play.animation, &anim);
    EXPECT_EQ(node->play.playMode, 3);
    EXPECT_EQ(node->play.startPhase, 0.0f);
    EXPECT_EQ(node->play.speed, 1.0f);
    EXPECT_EQ(node->play.repeatCount, 1);
    EXPECT_EQ(node->time.playing, 1);
    EXPECT_EQ(node->startOffset, 1.0f);
    EXPECT_EQ(Fader(controller.current).state, Full);
    EXPECT_EQ(TransitionBits(node), kTransitionPromoted);
    // Registered with the provider and listening to time steps.
    EXPECT_EQ(node->provider, &context->provider);
    EXPECT_TRUE(node->listenerLinks[0].IsLinked());
    EXPECT_EQ(node->listenerLinks[0].data, static_cast<PlaybackListener*>(node));
    // Playing on: nothing more ends.
    EXPECT_EQ(controller.Step(queue, spawn, &out), 0.0f);
}

TEST_F(QueueTransitions, WithoutACurrentChildTheWaitingOneTakesTheWholeStep)
{
    Build(4);
    PlaybackNodeLink* waiting = Queued("waiting", 2);
    ASSERT_EQ(controller.current, nullptr);
    CQPlaybackGraphNode* out = nullptr;
    EXPECT_EQ(controller.Step(queue, spawn, &out), 1.0f);
    EXPECT_EQ(controller.current, waiting);
    EXPECT_EQ(out, waiting->child);
    EXPECT_EQ(Anim(waiting)->startOffset, 1.0f);
}

TEST_F(QueueTransitions, RemovingAChildReleasesItsTreeAndSaysWhetherItWasCurrent)
{
    Build(4);
    PlaybackTrace trace;
    PlaybackNodeLink* older = Blend("older", 0.0f);
    PlaybackNodeLink* current = Blend("current", 0.0f);
    const int olderId = Anim(older)->id;
    const int currentId = Anim(current)->id;
    const int before = NodesInUse();
    EXPECT_EQ(controller.OnChildRemoved(queue, older, Allocator()), 0);
    EXPECT_EQ(controller.current, current);
    EXPECT_EQ(NodesInUse(), before - 1);
    EXPECT_EQ(controller.OnChildRemoved(queue, current, Allocator()), 1);
    EXPECT_EQ(controller.current, nullptr);
    EXPECT_EQ(trace.Ids(PlaybackCall::Destroy), (std::vector<int>{olderId, currentId}));
    EXPECT_EQ(trace.Ids(PlaybackCall::Stop), (std::vector<int>{olderId, currentId}));
    EXPECT_EQ(queue->ChildCount(), 0);
}

TEST_F(QueueTransitions, ChildrenWhoseFaderWentOffAreDroppedInThePreparation)
{
    Build(4);
    PlaybackNodeLink* first = Blend("first", 0.0f);
    PlaybackNodeLink* second = Blend("second", 0.0f);
    ASSERT_EQ(Fader(first).state, Off);
    UpdatePlaybackTree(queue, context, nullptr, 1, 1.0f, 1.0f, nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"second"}));
    EXPECT_EQ(controller.current, second);

    // The current child fading out to its end leaves the queue without a current child.
    Fader(second).FadeOut(0.0f);
    UpdatePlaybackTree(queue, context, nullptr, 1, 1.0f, 1.0f, nullptr);
    EXPECT_EQ(queue->ChildCount(), 0);
    EXPECT_EQ(controller.current, nullptr);
}

TEST_F(QueueTransitions, ACopyTakesTheCurrentChildTheSnapshotSwitchAndTheSpareWord)
{
    AnimQueueController source;
    PlaybackNodeLink link{};
    const ActorAnim anim = MakeAnim(0, 1024);
    source.current = &link;
    source.snapshotEnabled = 0;
    source.spareWord = 0x1234;
    source.defaultAnimation = &anim;
    AnimQueueController copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.current, &link);
    EXPECT_EQ(copy.snapshotEnabled, 0);
    EXPECT_EQ(copy.spareWord, 0x1234u);
    EXPECT_EQ(copy.defaultAnimation, nullptr);
}

TEST_F(QueueTransitions, StartPlayCopiesTheRequestAndRestartsThePhase)
{
    Build(2);
    const ActorAnim anim = MakeAnim(2 * kAnimUnitsPerFrame, 32 * kAnimUnitsPerFrame);
    PlaybackNodeLink* link = Blend("child", 0.0f);
    QueueTestAnimNode* node = Anim(link);
    node->phaseRecord = PlaybackPhase{1, 0.5f, 0.75f, 1.25f, 2};
    node->wrapped = 1;
    struct Case {
        int32_t mode;
        int32_t repeats;
        int32_t expectedRepeats;
    };
    const Case cases[] = {{0, 5, 0}, {1, 5, 1}, {2, 5, 0}, {3, 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        AnimPlayRequest request{};
        request.animation = &anim;
        request.playMode = c.mode;
        request.startPhase = 0.375f;
        request.speed = 2.0f;
        request.repeatCount = c.repeats;
        node->StartPlay(request, nullptr, 0xBEEF, nullptr);
        EXPECT_EQ(node->play.animation, &anim);
        EXPECT_EQ(node->play.speed, 2.0f);
        EXPECT_EQ(node->time.Phase(), 0.375f);
        EXPECT_EQ(node->time.playing, 1);
        EXPECT_EQ(node->time.playMode, c.mode);
        EXPECT_EQ(node->time.repeatCount, c.expectedRepeats);
        // 30 frames of animation: 1/30 of it a frame.
        EXPECT_FLOAT_EQ(node->time.phaseRate, 1.0f / 30.0f);
        EXPECT_EQ(node->wrapped, 0);
        EXPECT_EQ(node->value, 0xBEEFu);
        EXPECT_EQ(node->phaseRecord.updated, 0);
        EXPECT_EQ(node->phaseRecord.previous, 0.0f);
        EXPECT_EQ(node->phaseRecord.phase, 0.0f);
        EXPECT_EQ(node->phaseRecord.wrapCount, 0);
        EXPECT_EQ(node->phaseRecord.raw, 1.25f) << "the raw phase is left";
        EXPECT_EQ(node->PhaseRecord(), &node->phaseRecord);
    }
    AnimOverrideRecord overrideRecord{};
    AnimPlayRequest request{};
    request.animation = &anim;
    node->StartPlay(request, &overrideRecord, 0, nullptr);
    EXPECT_EQ(node->PhaseRecord(), &overrideRecord.phase);
}

TEST_F(QueueTransitions, AttachingListenersLinksTheNodeIntoEachPresentList)
{
    Build(2);
    PlaybackNodeLink* link = Blend("child", 0.0f);
    QueueTestAnimNode* node = Anim(link);
    struct Second : PlaybackListener {
        void Receive(float) override {}
    } second;
    node->secondListener = &second;
    PlaybackListenerList third;
    AnimOverrideRecord overrideRecord{};
    overrideRecord.phase.previous = 0.5f;
    overrideRecord.phase.phase = 0.75f;
    overrideRecord.phase.raw = 0.8f;

    node->AttachListeners(PlaybackListenerSet{{&context->timeListeners, &context->eventListeners, &third}},
                          &overrideRecord);
    // The empty third list restarts the override's phase pair.
    EXPECT_EQ(overrideRecord.phase.previous, 0.0f);
    EXPECT_EQ(overrideRecord.phase.phase, 0.0f);
    EXPECT_EQ(overrideRecord.phase.raw, 0.8f);
    EXPECT_EQ(context->timeListeners.Head()->next, &node->listenerLinks[0]);
    EXPECT_EQ(node->listenerLinks[0].data, static_cast<PlaybackListener*>(node));
    EXPECT_EQ(node->listenerLinks[1].data, &second);
    EXPECT_EQ(node->listenerLinks[2].data, static_cast<PlaybackListener*>(node));
    EXPECT_EQ(node->listenerLinks[2].node, node);

    // Attached again with the third list no longer empty: the pair stays; only present lists.
    overrideRecord.phase.phase = 0.5f;
    PlaybackListenerLink other;
    other.InitUnlinked();
    third.AddListener(&other, nullptr, nullptr);
    node->AttachListeners(PlaybackListenerSet{{&context->timeListeners, nullptr, &third}}, &overrideRecord);
    EXPECT_EQ(overrideRecord.phase.phase, 0.5f);
    EXPECT_FALSE(node->listenerLinks[1].IsLinked());
    EXPECT_TRUE(node->listenerLinks[2].IsLinked());
    // The node leaves every list when it goes.
    controller.OnChildRemoved(queue, link, Allocator());
    EXPECT_EQ(third.Head()->next, &other);
    EXPECT_EQ(other.next, third.Head());
    third.RemoveListener(&other);
}

// Transition points: keys whose first action is "faTransitionPoint", read by the package's
// own action reader through the real feature tables.
test_support::ActorEventKeyDesc PointKey(int32_t frame, const char* name)
{
    return {frame, kEventKeyAction,
            test_support::AnimEventActionBytes({test_support::TransitionPointAction(name)}), 1};
}

struct PointCase {
    const char* name;
    const char* point;
    bool found;
    int32_t frame;
};
void PrintTo(const PointCase& c, std::ostream* os)
{
    *os << c.name;
}

class TransitionPoints : public QueueTransitions, public ::testing::WithParamInterface<PointCase> {
protected:
    void SetUp() override
    {
        QueueTransitions::SetUp();
        keys_ = std::make_unique<test_support::ScopedCompiledEventKeys>();
    }
    void TearDown() override
    {
        data_.reset();
        keys_.reset();
        QueueTransitions::TearDown();
    }
    // Frames 2 to 30; in walk order "stop" is last matched on the second node at frame 10.
    const ActorAnim* MakeData()
    {
        test_support::ActorDataDesc desc = test_support::ChainActorDesc(3, 0);
        desc.nodes[0].keys = {PointKey(5, "stop"),
                              PointKey(8, "go"),
                              PointKey(12, "stop"),
                              PointKey(40, "stop"),
                              PointKey(1, "early"),
                              PointKey(30, "edge"),
                              {14, kEventKeyNamed, "named", 0},
                              {16, kEventKeyAction,
                               test_support::AnimEventActionBytes({test_support::WaitAction()}), 1},
                              {18, kEventKeyAction,
                               test_support::AnimEventActionBytes({test_support::GraphEventAction("graph")}), 1}};
        desc.nodes[1].keys = {PointKey(10, "stop")};
        test_support::ActorAnimDesc anim;
        anim.name = "walk";
        anim.firstFrame = 2 * kAnimUnitsPerFrame;
        anim.lastFrame = 30 * kAnimUnitsPerFrame;
        desc.anims = {anim};
        data_ = std::make_unique<animation_test::FixedActorData>(desc);
        if (data_->get() == nullptr)
            return nullptr;
        return data_->get()->animCount > 0 ? &data_->get()->anims[0] : nullptr;
    }

    std::unique_ptr<test_support::ScopedCompiledEventKeys> keys_;
    std::unique_ptr<animation_test::FixedActorData> data_;
};

TEST_P(TransitionPoints, TheLastKeyWithTheExactNameInsideTheFramesGivesThePhase)
{
    const PointCase& c = GetParam();
    Build(2);
    const ActorAnim* anim = MakeData();
    ASSERT_NE(anim, nullptr);
    PlaybackNodeLink* link = Blend("child", 0.0f);
    QueueTestAnimNode* node = Anim(link);
    AnimPlayRequest request{};
    request.animation = anim;
    request.playMode = 3;
    request.startPhase = 0.125f;
    request.repeatCount = 1;
    node->StartPlay(request, nullptr, 0, nullptr);
    const float expected = float(c.frame * 1024 - 2 * 1024) / float(28 * 1024);
    float phase = -1.0f;
    EXPECT_EQ(node->FindTransitionPoint(&phase, c.point), c.found);
    if (c.found)
        EXPECT_FLOAT_EQ(phase, expected);
    else
        EXPECT_EQ(phase, -1.0f) << "untouched";

    // Started at the point, the play begins at its phase; else at the requested one.
    node->StartPlay(request, nullptr, 0, c.point);
    EXPECT_FLOAT_EQ(node->time.Phase(), c.found ? expected : 0.125f);
    EXPECT_FLOAT_EQ(node->play.startPhase, c.found ? expected : 0.125f);
}

INSTANTIATE_TEST_SUITE_P(Cases, TransitionPoints,
                         ::testing::Values(PointCase{"laterInWalkOrderWins", "stop", true, 10},
                                           PointCase{"single", "go", true, 8},
                                           PointCase{"lastFrameIncluded", "edge", true, 30},
                                           PointCase{"beforeTheFirstFrame", "early", false, 0},
                                           PointCase{"prefixIsNoMatch", "sto", false, 0},
                                           PointCase{"longerIsNoMatch", "stopper", false, 0},
                                           PointCase{"namedKeysDoNotCount", "named", false, 0},
                                           PointCase{"graphEventsDoNotCount", "graph", false, 0}),
                         test_support::CaseNameFrom(&PointCase::name));

TEST_F(QueueTransitions, FindingATransitionPointNeedsAPhaseANameAndAnAnimation)
{
    Build(2);
    PlaybackNodeLink* link = Blend("child", 0.0f);
    float phase = 0.0f;
    EXPECT_FALSE(Anim(link)->FindTransitionPoint(&phase, "stop")) << "no animation";
    const ActorAnim anim = MakeAnim(0, 1024);
    StartChild(link, &anim, 3);
    EXPECT_FALSE(Anim(link)->FindTransitionPoint(nullptr, "stop"));
    EXPECT_FALSE(Anim(link)->FindTransitionPoint(&phase, nullptr));
}

} // namespace
