// The world's queues of model instances fading in a pass: each instance once per pass with
// one reference, the flush that lets them go, and the draw of the queued instances by their
// props, the first 256 of a queue sorted by depth.

#include "engine/animation/actor_draw.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/render_pass.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/core/world_hooks.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "engine/world/world_system_port.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourFixture;
using test_support::BehaviourLog;
using test_support::LoggingBehaviour;
using test_support::TestWorld;

class ActorQueueTest : public ::testing::Test {
protected:
    ActorQueueTest()
    {
        savedPort_ = SetWorldPort(&port_);
        savedWorld_ = g_currentWorld;
        savedPass_ = g_renderPassMode;
        g_currentWorld = &world_;
        g_renderPassMode = 1;
        BehaviourLog().clear();
    }
    ~ActorQueueTest() override
    {
        for (int pass = 0; pass < kRenderPassCount; ++pass) {
            g_renderPassMode = pass;
            world_.FlushQueuedActors();
        }
        g_renderPassMode = savedPass_;
        g_currentWorld = savedWorld_;
        SetWorldPort(savedPort_);
    }
    // An instance shown by a node of the sector with a prop that logs its draws.
    CQActorInstance* Shown(const std::string& name, float depth, bool renderable = true, bool propState = true)
    {
        instances_.push_back(std::make_unique<CQActorInstance>(0, name.c_str(), 0, 0, 0));
        CQActorInstance* instance = instances_.back().get();
        CQWorldNode* node = AddTopLevelNode(sector_, 0, 1);
        node->GetOrCreateRenderInfo()->viewDepth = depth;
        node->AddBehaviour(new LoggingBehaviour(nullptr, kBehaviourKindProp, names_.emplace_back(name).c_str()));
        node->Flags() = renderable ? node->Flags() | kNodeRenderable : node->Flags() & ~kNodeRenderable;
        node->StateFlags() = propState ? node->StateFlags() | kNodeStateProp : node->StateFlags() & ~kNodeStateProp;
        instance->worldNode = node;
        return instance;
    }

    BehaviourFixture fixture_{16};
    WorldSystemPort port_;
    WorldPort* savedPort_ = nullptr;
    CQMode* savedWorld_ = nullptr;
    int savedPass_ = 0;
    std::vector<std::unique_ptr<CQActorInstance>> instances_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<std::string> names_ = std::vector<std::string>(0);
};

TEST_F(ActorQueueTest, EachInstanceIsQueuedOncePerPassAndHoldsOneReference)
{
    names_.reserve(4);
    CQActorInstance* a = Shown("a", 1.0f);
    CQActorInstance* b = Shown("b", 2.0f);
    // Through the world port, as an instance entering the pass queues itself.
    a->SetCurrentPassFlag(1);
    a->SetCurrentPassFlag(1);
    world_.QueueActorForPass(a);
    b->SetCurrentPassFlag(1);
    EXPECT_EQ(world_.actorQueues[1].count, 2);
    EXPECT_EQ(world_.actorQueues[1].head, a);
    EXPECT_EQ(world_.actorQueues[1].tail, b);
    EXPECT_TRUE(world_.IsActorQueued(a));
    EXPECT_TRUE(world_.IsActorQueued(b)) << "the tail has no link but is queued";
    EXPECT_EQ(a->refCount, 2);

    g_renderPassMode = 0;
    EXPECT_FALSE(world_.IsActorQueued(a)) << "each pass has its own queue";
    a->SetCurrentPassFlag(1);
    EXPECT_EQ(world_.actorQueues[0].count, 1);
    EXPECT_EQ(a->refCount, 3);

    g_renderPassMode = 1;
    world_.FlushQueuedActors();
    EXPECT_EQ(world_.actorQueues[1].count, 0);
    EXPECT_EQ(world_.actorQueues[1].head, nullptr);
    EXPECT_FALSE(world_.IsActorQueued(a));
    EXPECT_EQ(a->stateFlags & kInstFadingPass1, 0u);
    EXPECT_NE(a->stateFlags & kInstFadingPass0, 0u) << "the other pass keeps its flag";
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(b->refCount, 1);
    EXPECT_EQ(a->passLinks[1], nullptr);

    // Flushed, an instance entering the pass again is queued again.
    b->SetCurrentPassFlag(1);
    EXPECT_TRUE(world_.IsActorQueued(b));
    EXPECT_EQ(b->refCount, 2);
}

TEST_F(ActorQueueTest, OutsideTheTwoPassesNothingIsQueued)
{
    names_.reserve(2);
    CQActorInstance* a = Shown("a", 1.0f);
    g_renderPassMode = 2;
    world_.QueueActorForPass(a);
    EXPECT_EQ(world_.actorQueues[0].count + world_.actorQueues[1].count, 0);
    EXPECT_FALSE(world_.IsActorQueued(a));
    EXPECT_EQ(a->refCount, 1);
}

struct QueuedActor {
    float depth;
    bool renderable;
    bool propState;
};

struct DrawOrderCase {
    const char* name;
    std::vector<QueuedActor> queue;  // named q0, q1, ... in queue order
    std::vector<int> expected;       // indices in draw order
};

void PrintTo(const DrawOrderCase& c, std::ostream* os)
{
    *os << c.name;
}

// More than one sorted batch: the instances beyond it in queue order, then the batch from
// the deepest.
DrawOrderCase Beyond256()
{
    DrawOrderCase c{"beyond_the_sorted_256_in_queue_order_first", {}, {}};
    const int count = kSortedQueuedActors + 3;
    for (int i = 0; i < count; ++i)
        c.queue.push_back({float((i * 37) % kSortedQueuedActors), true, true});
    for (int i = kSortedQueuedActors; i < count; ++i)
        c.expected.push_back(i);
    for (int depth = kSortedQueuedActors - 1; depth >= 0; --depth)
        for (int i = 0; i < kSortedQueuedActors; ++i)
            if (int(c.queue[size_t(i)].depth) == depth)
                c.expected.push_back(i);
    return c;
}

class QueuedDraws : public ActorQueueTest, public ::testing::WithParamInterface<DrawOrderCase> {};

void Visit(CQActorInstance* actor, void* user)
{
    static_cast<std::vector<CQActorInstance*>*>(user)->push_back(actor);
}

TEST_P(QueuedDraws, PropsDrawTheirInstancesFarthestFirst)
{
    const DrawOrderCase& c = GetParam();
    names_.reserve(c.queue.size());
    std::vector<CQActorInstance*> queued;
    for (size_t i = 0; i < c.queue.size(); ++i) {
        const QueuedActor& q = c.queue[i];
        queued.push_back(Shown("q" + std::to_string(i), q.depth, q.renderable, q.propState));
        world_.QueueActorForPass(queued.back());
    }
    std::vector<CQActorInstance*> visited;
    world_.ForEachQueuedActor(Visit, &visited);
    std::vector<std::string> expectedDraws;
    std::vector<CQActorInstance*> expectedVisits;
    for (int index : c.expected) {
        expectedDraws.push_back("q" + std::to_string(index) + ":DrawStage2");
        expectedVisits.push_back(queued[size_t(index)]);
    }
    EXPECT_EQ(BehaviourLog(), expectedDraws);
    EXPECT_EQ(visited, expectedVisits) << "the function sees each instance before its prop draws it";
    // Without a function the props still draw.
    BehaviourLog().clear();
    world_.ForEachQueuedActor(nullptr, nullptr);
    EXPECT_EQ(BehaviourLog(), expectedDraws);
}

INSTANTIATE_TEST_SUITE_P(
    WorldFrame, QueuedDraws,
    ::testing::Values(
        DrawOrderCase{"deepest_first", {{1, true, true}, {5, true, true}, {3, true, true}}, {1, 2, 0}},
        DrawOrderCase{"unrenderable_nodes_are_left_out", {{1, false, true}, {2, true, true}}, {1}},
        DrawOrderCase{"nodes_without_props_are_left_out", {{1, true, false}, {2, true, true}}, {1}},
        DrawOrderCase{"nothing_renderable_draws_nothing", {{1, false, true}, {2, false, true}}, {}},
        DrawOrderCase{"empty_queue", {}, {}}, Beyond256()),
    test_support::CaseNameFrom(&DrawOrderCase::name));

// What a draw of the queued instances finds while each is drawn.
struct DrawSwitches {
    int drawingQueued;
    int drawAllGroups;
    bool operator==(const DrawSwitches& o) const
    {
        return drawingQueued == o.drawingQueued && drawAllGroups == o.drawAllGroups;
    }
};

void NoteSwitches(CQActorInstance*, void* user)
{
    static_cast<std::vector<DrawSwitches>*>(user)->push_back({g_drawingQueuedActors, bActorDrawAllGroups()});
}

TEST_F(ActorQueueTest, QueuedInstancesDrawWithTheLibrarysAlphaGroupsHeldBackThenBackOn)
{
    names_.reserve(2);
    world_.QueueActorForPass(Shown("a", 1.0f));
    world_.QueueActorForPass(Shown("b", 2.0f));
    ASSERT_EQ(bActorDrawAllGroups(), 1);
    std::vector<DrawSwitches> seen;
    world_.ForEachQueuedActor(NoteSwitches, &seen);
    EXPECT_EQ(seen, (std::vector<DrawSwitches>{{1, 0}, {1, 0}}));
    EXPECT_EQ(g_drawingQueuedActors, 0);
    EXPECT_EQ(bActorDrawAllGroups(), 1);
}

TEST_F(ActorQueueTest, EachViewsGatherStartsFromAnEmptyQueueWithTheStaticTasksInstances)
{
    names_.reserve(2);
    world_.AllocateRenderLists();
    world_.AllocateVisibility();
    CQActorInstance* earlier = Shown("earlier", 1.0f);
    CQActorInstance* tasked = Shown("tasked", 2.0f);
    world_.QueueActorForPass(earlier);
    ASSERT_EQ(earlier->refCount, 2);
    // What the static-visibility task found for this view, waiting for the main thread.
    world_.visibility->task.passedActors.Reserve(4);
    world_.visibility->task.passedActors.PushBack(PassedActor{tasked, 1});
    world_.worldFlags |= kWorldVisibilityPending;

    world_.GatherVisible();
    EXPECT_FALSE(world_.IsActorQueued(earlier)) << "the last view's queue is let go";
    EXPECT_EQ(earlier->refCount, 1);
    EXPECT_TRUE(world_.IsActorQueued(tasked));
    EXPECT_EQ(tasked->refCount, 2);
    EXPECT_EQ(world_.actorQueues[1].count, 1);
    EXPECT_EQ(world_.visibility->task.passedActors.Count(), 0u);

    // The next view's gather lets the task's instances go too: it found its own.
    world_.GatherVisible();
    EXPECT_EQ(world_.actorQueues[1].count, 0);
    EXPECT_EQ(tasked->refCount, 1);
}

// A queue as instance names in order: "m" the prop's model, "l" its light-map model, the
// others instances of other nodes.
struct PropReleaseCase {
    const char* name;
    std::string queued;
    std::string left;
};

void PrintTo(const PropReleaseCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.queued << " -> " << c.left << ")";
}

class PropRelease : public ActorQueueTest, public ::testing::WithParamInterface<PropReleaseCase> {};

TEST_P(PropRelease, ThePropsModelsLeaveTheQueueAndTheRestKeepTheirOrder)
{
    const PropReleaseCase& c = GetParam();
    names_.reserve(c.queued.size());
    CQWorldNode* node = AddTopLevelNode(sector_, 0, 1);
    auto* prop = new CQBehaviourProp(node);
    ASSERT_EQ(node->AddBehaviour(prop), 1);
    // The prop owns one reference on each of its models.
    prop->model = new CQActorInstance(0, "m", 0, 0, 0);
    prop->lightMapModel = new CQActorInstance(0, "l", 0, 0, 0);
    std::vector<std::pair<char, CQActorInstance*>> by;
    for (char n : c.queued) {
        CQActorInstance* instance = n == 'm' ? prop->model : n == 'l' ? prop->lightMapModel : Shown(std::string(1, n), 1.0f);
        world_.QueueActorForPass(instance);
        by.emplace_back(n, instance);
    }
    CQActorInstance* model = prop->model;
    CQActorInstance* lightMap = prop->lightMapModel;
    model->AddRef();  // kept past the prop to look at it
    lightMap->AddRef();

    node->RemoveBehaviour(prop, 0, 1);
    std::string left;
    const ActorPassQueue& queue = world_.actorQueues[1];
    CQActorInstance* last = nullptr;
    for (CQActorInstance* at = queue.head; at != nullptr; at = at->passLinks[1]) {
        for (const auto& [n, instance] : by)
            if (instance == at)
                left += n;
        last = at;
    }
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(queue.count, int32_t(c.left.size()));
    EXPECT_EQ(queue.tail, last);
    for (CQActorInstance* gone : {model, lightMap}) {
        EXPECT_FALSE(world_.IsActorQueued(gone));
        EXPECT_EQ(gone->passLinks[1], nullptr);
        EXPECT_EQ(gone->refCount, 1) << "the queue's and the prop's references are given back";
        gone->Release();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Queues, PropRelease,
    ::testing::Values(PropReleaseCase{"model_first_light_map_last", "mabl", "ab"},
                      PropReleaseCase{"between_others", "amblc", "abc"},
                      PropReleaseCase{"only_the_model_queued", "amc", "ac"},
                      PropReleaseCase{"nothing_of_the_prop_queued", "ab", "ab"}),
    test_support::CaseNameFrom(&PropReleaseCase::name));

} // namespace
