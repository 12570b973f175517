#include "engine/physics/sim_body.h"

#include "engine/collision/collision_node.h"
#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/world/sim_world_rings.h"
#include "platform/kernel/base/frame_state.h"

#include "support/case_names.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"
#include "support/sim_world_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace {

using test_support::BodyTest;
using test_support::NodeCall;
using test_support::NodeCallRecorder;
using test_support::SimWorldRecorder;
using test_support::SimTestWorld;
using test_support::WorldCall;

int g_callbacks = 0;
void CountCallback(SimWorld*, SimActor*)
{
    ++g_callbacks;
}

bool Cleared(const Vector3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f && v.w == 1.0f;
}

class SimBodySleep : public BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        g_callbacks = 0;
    }
    SimActor* Dynamic() { return Body(Sphere(0.5f, 1.0f), kSimActorDynamic); }
    SimActor* Asleep()
    {
        SimActor* body = Dynamic();
        simActorSleep(body, 1, 0, 1);
        return body;
    }
};

struct WakeCase {
    const char* name;
    bool dynamic;
    uint32_t sleepState;  // 0: awake
    int force;
    bool wakes;
};
void PrintTo(const WakeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodyWake : public SimBodySleep, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(SimBodyWake, OnlyAsleepDynamicBodiesWakeAndDeepSleepNeedsForce)
{
    const WakeCase& c = GetParam();
    SimActor* body = Body(Sphere(0.5f, 1.0f), c.dynamic ? kSimActorDynamic : 0);
    if (c.sleepState) {
        body->flags |= kSimActorDynamic;  // a static body cannot be put to sleep otherwise unforced
        simActorSleep(body, 1, (c.sleepState & kSimStateDeepSleep) ? 1 : 0, 1);
        if (!c.dynamic)
            body->flags &= ~kSimActorDynamic;
        body->state |= kSimStateReadyToSleep | kSimStateAtRest;
    }
    const uint32_t before = body->state;
    body->sleepCallback = CountCallback;
    body->velocity = {1.0f, 2.0f, 3.0f, 1.0f};
    simActorWake(body, c.force);
    if (c.wakes) {
        EXPECT_EQ(body->state & (kSimStateAsleep | kSimStateReadyToSleep | kSimStateAtRest | kSimStateDeepSleep), 0u);
        EXPECT_NE(body->state & kSimStateJustWoken, 0u);
        EXPECT_EQ(BodyTest::NodeWord(body, 0) & kCollNodeStateSkipped, 0u);
        EXPECT_EQ(BodyTest::NodeWord(body, 1) & kCollNodeStateSkipped, 0u);
        EXPECT_TRUE(Cleared(body->velocity)) << "a woken body starts still";
        EXPECT_EQ(g_callbacks, 1);
    } else {
        EXPECT_EQ(body->state, before);
        EXPECT_EQ(body->velocity.x, 1.0f);
        EXPECT_EQ(g_callbacks, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBodyWake,
    ::testing::Values(WakeCase{"AsleepDynamic", true, kSimStateAsleep, 0, true},
                      WakeCase{"DeepUnforced", true, kSimStateAsleep | kSimStateDeepSleep, 0, false},
                      WakeCase{"DeepForced", true, kSimStateAsleep | kSimStateDeepSleep, 1, true},
                      WakeCase{"AsleepStatic", false, kSimStateAsleep, 1, false},
                      WakeCase{"AwakeDynamic", true, 0, 1, false}),
    test_support::CaseNameFrom(&WakeCase::name));

TEST_F(SimBodySleep, ASleepingBodyHoldsNoMotionAndSitsOnItsPlacement)
{
    SimActor* body = Dynamic();
    SimTestWorld w;
    w.Add(body);
    body->position = {1.0f, 2.0f, 3.0f, 1.0f};
    body->targetPosition = {9.0f, 9.0f, 9.0f, 1.0f};
    body->previousPosition = {8.0f, 8.0f, 8.0f, 1.0f};
    body->orientation = test_support::kQuarterTurnY;
    body->velocity = {1.0f, 0.0f, 0.0f, 1.0f};
    body->angularVelocity = {0.0f, 1.0f, 0.0f, 1.0f};
    body->force = {5.0f, 0.0f, 0.0f, 1.0f};
    body->torque = {0.0f, 5.0f, 0.0f, 1.0f};
    body->islandId = 7;
    int support = 0;
    body->supportContact = &support;
    body->sleepCallback = CountCallback;
    ASSERT_EQ(w.Ring(0).size(), 1u);

    simActorSleep(body, 0, 0, 0);
    EXPECT_EQ(body->state & (kSimStateAsleep | kSimStateDeepSleep), kSimStateAsleep);
    for (const Vector3* v : {&body->velocity, &body->angularVelocity, &body->force, &body->torque})
        EXPECT_TRUE(Cleared(*v));
    for (const Vector3* v : {&body->targetPosition, &body->previousPosition})
        EXPECT_TRUE(v->x == 1.0f && v->y == 2.0f && v->z == 3.0f);
    EXPECT_EQ(body->targetOrientation.y, test_support::kQuarterTurnY.y);
    EXPECT_EQ(body->previousOrientation.w, test_support::kQuarterTurnY.w);
    EXPECT_EQ(body->islandId, 0);
    EXPECT_EQ(body->supportContact, nullptr);
    EXPECT_EQ(body->sleepFrame, bkGetFrameCounter());
    EXPECT_EQ(g_callbacks, 1);
    EXPECT_NE(BodyTest::NodeWord(body, 0) & kCollNodeStateSkipped, 0u);
    EXPECT_NE(BodyTest::NodeWord(body, 1) & kCollNodeStateSkipped, 0u);
    EXPECT_TRUE(w.Ring(0).empty()) << "out of the awake ring";
    EXPECT_EQ(body->nextActive, nullptr);
    EXPECT_TRUE(w.RingsConsistent());
    Destroy(body);
}

struct SleepCase {
    const char* name;
    uint32_t flags;
    uint32_t state;
    int deep;
    int force;
    uint32_t expectState;  // asleep bits after the call
};
void PrintTo(const SleepCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodySleepGuards : public SimBodySleep, public ::testing::WithParamInterface<SleepCase> {};

TEST_P(SimBodySleepGuards, NeverSleepsAndKeptAwakeYieldOnlyToForce)
{
    const SleepCase& c = GetParam();
    SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic | c.flags);
    body->state |= c.state;
    simActorSleep(body, 0, c.deep, c.force);
    EXPECT_EQ(body->state & (kSimStateAsleep | kSimStateDeepSleep), c.expectState);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBodySleepGuards,
    ::testing::Values(SleepCase{"Plain", 0, 0, 0, 0, kSimStateAsleep},
                      SleepCase{"Deep", 0, 0, 1, 0, kSimStateAsleep | kSimStateDeepSleep},
                      SleepCase{"NeverSleepsUnforced", kSimActorNeverSleeps, 0, 0, 0, 0},
                      SleepCase{"NeverSleepsForced", kSimActorNeverSleeps, 0, 0, 1, kSimStateAsleep},
                      SleepCase{"KeptAwakeUnforced", 0, kSimStateKeptAwake, 0, 0, 0},
                      SleepCase{"KeptAwakeForced", 0, kSimStateKeptAwake, 1, 1, kSimStateAsleep | kSimStateDeepSleep}),
    test_support::CaseNameFrom(&SleepCase::name));

// Where the other body's node stands against the node of the body put to sleep.
enum class Place { Apart, Beside, Above, TwoAbove, Below };

struct AncestorCase {
    const char* name;
    Place other;
    bool otherAwake;
    int force;
    bool sleeps;
};
void PrintTo(const AncestorCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodySleepAncestors : public SimBodySleep, public ::testing::WithParamInterface<AncestorCase> {
protected:
    collNodeRef MakeGroup()
    {
        collNodeRef node = kCollNullNode;
        EXPECT_EQ(collGetNodeCalls().init(&node, 0, nullptr, nullptr, 0, "group", 0), 1);
        return node;
    }
};

TEST_P(SimBodySleepAncestors, OnlyAnAwakeBodyAboveKeepsABodyAwake)
{
    const AncestorCase& c = GetParam();
    SimTestWorld w;
    SimActor* body = Dynamic();
    SimActor* other = Dynamic();
    const collNodeRef bodyNode = {body->node.handle, body->node.block};
    const collNodeRef otherNode = {other->node.handle, other->node.block};
    collNodeRef group = MakeGroup();
    switch (c.other) {
    case Place::Apart:
        w.Add(other);
        w.Add(body);
        break;
    case Place::Beside:
        collGetNodeCalls().treeInsert(w.Tree(), group, kCollNullNode, 0);
        simWorldAddActor(&w.world, other, group);
        simWorldAddActor(&w.world, body, group);
        break;
    case Place::Above:
        w.Add(other);
        simWorldAddActor(&w.world, body, otherNode);
        break;
    case Place::TwoAbove:
        w.Add(other);
        collGetNodeCalls().treeInsert(w.Tree(), group, otherNode, 0);
        simWorldAddActor(&w.world, body, group);
        break;
    case Place::Below:
        w.Add(body);
        simWorldAddActor(&w.world, other, bodyNode);
        break;
    }
    ASSERT_EQ(body->world, &w.world);
    if (!c.otherAwake) {
        simActorSleep(other, 0, 0, 1);
        ASSERT_NE(other->state & kSimStateAsleep, 0u);
    }

    simActorSleep(body, 0, 0, c.force);
    EXPECT_EQ((body->state & kSimStateAsleep) != 0, c.sleeps);
    EXPECT_EQ(body->nextActive == nullptr, c.sleeps) << "an asleep body leaves the awake ring";
    EXPECT_EQ((other->state & kSimStateAsleep) == 0, c.otherAwake) << "the other body is left as it was";
    EXPECT_TRUE(w.RingsConsistent());
    // The lower node goes first so that no body is destroyed with another hung under it.
    if (c.other == Place::Below) {
        Destroy(other);
        Destroy(body);
    } else {
        Destroy(body);
        Destroy(other);
    }
    collGetNodeCalls().release(&group, "group", 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBodySleepAncestors,
    ::testing::Values(AncestorCase{"ApartAwake", Place::Apart, true, 0, true},
                      AncestorCase{"BesideAwake", Place::Beside, true, 0, true},
                      AncestorCase{"BesideAwakeForced", Place::Beside, true, 1, true},
                      AncestorCase{"BesideAsleep", Place::Beside, false, 0, true},
                      AncestorCase{"AboveAwake", Place::Above, true, 0, false},
                      AncestorCase{"AboveAwakeForced", Place::Above, true, 1, false},
                      AncestorCase{"AboveAsleep", Place::Above, false, 0, true},
                      AncestorCase{"TwoAboveAwake", Place::TwoAbove, true, 0, false},
                      AncestorCase{"TwoAboveAsleep", Place::TwoAbove, false, 0, true},
                      AncestorCase{"BelowAwake", Place::Below, true, 0, true}),
    test_support::CaseNameFrom(&AncestorCase::name));

// A node above the body whose object is not a body: whatever its bytes say, it never keeps the
// body awake. The stand-in object is laid out as an awake body that points back at the node, so
// only the node's kind tells it apart; without a back-pointer the kind alone is not enough.
struct OwnerCase {
    const char* name;
    uint32_t kind;
    bool pointsBack;
    bool sleeps;
};
void PrintTo(const OwnerCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodySleepOwners : public SimBodySleep, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(SimBodySleepOwners, ANodeAboveCountsOnlyWhenItHoldsABody)
{
    const OwnerCase& c = GetParam();
    SimTestWorld w;
    auto standIn = std::make_unique<SimActor>();
    standIn->state = 0;
    standIn->node = {kCollNoNode, nullptr};
    collNodeRef node = kCollNullNode;
    ASSERT_EQ(collGetNodeCalls().init(&node, c.kind, standIn.get(), nullptr, 0, "owned", 0), 1);
    if (c.pointsBack)
        standIn->node = {node.handle, node.block};
    collGetNodeCalls().treeInsert(w.Tree(), node, kCollNullNode, 0);
    SimActor* body = Dynamic();
    simWorldAddActor(&w.world, body, node);

    simActorSleep(body, 0, 0, 1);
    EXPECT_EQ((body->state & kSimStateAsleep) != 0, c.sleeps);
    EXPECT_TRUE(w.RingsConsistent());
    Destroy(body);
    collGetNodeCalls().release(&node, "owned", 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimBodySleepOwners,
    ::testing::Values(OwnerCase{"BodyLikeNodeCounts", 0, true, false},
                      OwnerCase{"NoBackPointer", 0, false, true},
                      OwnerCase{"SystemNodeKind", 0x1041, true, true},
                      OwnerCase{"FollowerGroupKind", 0x1244, true, true},
                      OwnerCase{"BoundsFromChildren", 0x40, true, true},
                      OwnerCase{"BoxedVolume", 0x400, true, true}),
    test_support::CaseNameFrom(&OwnerCase::name));

TEST_F(SimBodySleep, WakingOneOfARingOfThreeWakesAllInOrderAndSpendsTheLinks)
{
    for (uint32_t worldFlags : {0u, kSimWorldKeepWakeLinks}) {
        SimTestWorld w;
        w.world.flags = worldFlags;
        SimActor* ring[3] = {Dynamic(), Dynamic(), Dynamic()};
        for (int i = 0; i < 3; ++i) {
            w.Add(ring[i]);
            ring[i]->wakeLink = ring[(i + 1) % 3];
        }
        for (SimActor* body : ring)
            simActorSleep(body, 1, 0, 1);
        ASSERT_TRUE(w.Ring(0).empty());
        simActorWake(ring[0], 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ring[i]->state & kSimStateAsleep, 0u) << "member " << i;
            EXPECT_EQ(ring[i]->wakeLink, worldFlags ? ring[(i + 1) % 3] : nullptr) << "member " << i;
        }
        const std::vector<SimActor*> expected = {ring[0], ring[1], ring[2]};
        EXPECT_EQ(w.Ring(0), expected) << "each goes behind the last awake body";
        EXPECT_TRUE(w.RingsConsistent());
        for (SimActor* body : ring)
            Destroy(body);
    }
}

TEST_F(SimBodySleep, TheWakeWalkStopsAtAnAwakeMember)
{
    SimActor* ring[3] = {Asleep(), Dynamic(), Asleep()};
    for (int i = 0; i < 3; ++i)
        ring[i]->wakeLink = ring[(i + 1) % 3];
    simActorWake(ring[0], 0);
    EXPECT_EQ(ring[0]->state & kSimStateAsleep, 0u);
    EXPECT_NE(ring[2]->state & kSimStateAsleep, 0u) << "the walk ended at the awake member";
    // Outside a world the links stay, so the next walk from the far side goes round.
    simActorWake(ring[2], 0);
    EXPECT_EQ(ring[2]->state & kSimStateAsleep, 0u);
}

TEST_F(SimBodySleep, AnimatedBodiesGoToTheFrontOfTheRingTheirLinkChooses)
{
    SimTestWorld w;
    SimActor* plain = Dynamic();
    w.Add(plain);
    SimActor* first = Dynamic();
    SimActor* second = Dynamic();
    for (SimActor* body : {first, second}) {
        int actor = 0;
        ASSERT_EQ(simActorSetAnimLink(body, &actor, body == second ? 0x2u : 0x2u | 0x10u, nullptr, nullptr, nullptr,
                                      nullptr),
                  1);
        body->animLink->actor = nullptr;
        body->flags |= kSimActorAnimated;
        w.Add(body);
        simActorSleep(body, 0, 0, 1);
        simActorWake(body, 0);
    }
    const std::vector<SimActor*> firstRing = {first, plain};
    const std::vector<SimActor*> secondRing = {second};
    EXPECT_EQ(w.Ring(0), firstRing);
    EXPECT_EQ(w.Ring(1), secondRing);
    EXPECT_TRUE(w.RingsConsistent());
    for (SimActor* body : {plain, first, second})
        Destroy(body);
    EXPECT_TRUE(w.Ring(0).empty() && w.Ring(1).empty());
}

// The walk of each thread stops at its own first body. Thread one holds its walk open inside a
// member's callback while thread two walks a ring whose middle member puts the first back to
// sleep: thread two's walk must still stop at its first body, leaving it asleep.
TEST_F(SimBodySleep, WakeWalksOnTwoThreadsEachStopAtTheirOwnFirstBody)
{
    static std::atomic<int> stage;
    static SimActor* secondFirst;
    stage = 0;
    SimActor* a1 = Asleep();
    SimActor* x = Asleep();
    SimActor* a2 = Asleep();
    SimActor* y = Asleep();
    secondFirst = a2;
    a1->wakeLink = x;
    x->wakeLink = a1;
    a2->wakeLink = y;
    y->wakeLink = a2;
    x->sleepCallback = [](SimWorld*, SimActor*) {
        if (stage.load() != 0)
            return;
        stage = 1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (stage.load() != 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    };
    y->sleepCallback = [](SimWorld*, SimActor* self) {
        if (!(self->state & kSimStateAsleep))
            simActorSleep(secondFirst, 1, 0, 1);
    };
    std::thread one([&] { simActorWake(a1, 0); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stage.load() != 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(stage.load(), 1) << "thread one reached its callback";
    std::thread two([&] { simActorWake(a2, 0); });
    two.join();
    stage = 2;
    one.join();
    EXPECT_NE(a2->state & kSimStateAsleep, 0u) << "thread two's walk stopped at a2";
    EXPECT_EQ(y->state & kSimStateAsleep, 0u);
    EXPECT_EQ(a1->state & kSimStateAsleep, 0u);
    EXPECT_EQ(x->state & kSimStateAsleep, 0u);
    // A later walk on this thread starts afresh: nothing of the two walks is left behind.
    simActorSleep(a1, 1, 0, 1);
    simActorSleep(x, 1, 0, 1);
    x->sleepCallback = nullptr;
    simActorWake(x, 0);
    EXPECT_EQ(a1->state & kSimStateAsleep, 0u);
}

TEST_F(SimBodySleep, ClearingDynamicOnAStaticBodyStillZeroesItsMassAndSnapsItToItsTarget)
{
    SimActor* body = Body(Sphere(0.5f, 2.0f), 0);
    body->shape->inverseMass = 0.5f;
    body->shape->inverseInertia.m[0][0] = 3.0f;
    body->worldInverseInertia.m[1][1] = 3.0f;
    body->targetPosition = {4.0f, 5.0f, 6.0f, 1.0f};
    body->velocity = {1.0f, 1.0f, 1.0f, 1.0f};
    simActorSetFlags(body, kSimActorDynamic, 0);
    EXPECT_EQ(body->shape->inverseMass, 0.0f);
    EXPECT_EQ(body->shape->inverseInertia.m[0][0], 0.0f);
    EXPECT_EQ(body->worldInverseInertia.m[1][1], 0.0f);
    EXPECT_EQ(body->position.x, 4.0f);
    EXPECT_EQ(body->position.z, 6.0f);
    EXPECT_TRUE(Cleared(body->velocity));
    EXPECT_EQ(body->pushClasses & 1u, 1u);
    const uint16_t slot = collHandleSlot(body->node.handle);
    EXPECT_EQ(body->node.block->startPosition[slot].y, 5.0f) << "the node follows without motion";
    EXPECT_EQ(body->node.block->displacement[slot].x, 0.0f);
}

TEST_F(SimBodySleep, MakingAStaticBodyDynamicGivesItItsInverseMassAndWakesIt)
{
    SimActor* body = Body(Sphere(0.5f, 4.0f), 0);
    ASSERT_EQ(body->shape->inverseMass, 0.0f);
    ASSERT_NE(body->state & kSimStateAsleep, 0u) << "a static body sleeps";
    simActorSetFlags(body, kSimActorDynamic, kSimActorDynamic);
    EXPECT_EQ(body->shape->inverseMass, 0.25f);
    // A solid sphere: I = 2/5 m r^2 = 0.4, so its inverse is 2.5 on each axis.
    EXPECT_NEAR(body->shape->inverseInertia.m[1][1], 2.5f, 1e-4f);
    EXPECT_NEAR(body->worldInverseInertia.m[2][2], 2.5f, 1e-4f);
    EXPECT_EQ(body->state & kSimStateAsleep, 0u);
    EXPECT_EQ(body->pushClasses & 1u, 0u);
    EXPECT_EQ(BodyTest::NodeKind(body) & 0x7u, 0x1u);
}

struct NodeKindCase {
    const char* name;
    uint32_t mask;
    uint32_t values;
    uint32_t expectKind;  // under 0x7
};
void PrintTo(const NodeKindCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodyNodeKind : public SimBodySleep, public ::testing::WithParamInterface<NodeKindCase> {};

TEST_P(SimBodyNodeKind, DynamicAndFlag200WriteTheNodeKindFlagsUnderMask7)
{
    const NodeKindCase& c = GetParam();
    SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic);
    body->node.block->kindFlags[collHandleSlot(body->node.handle)] |= 0x4u;
    simActorSetFlags(body, c.mask, c.values);
    EXPECT_EQ(BodyTest::NodeKind(body) & 0x7u, c.expectKind);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBodyNodeKind,
                         ::testing::Values(NodeKindCase{"Dynamic", 0x1, 0x1, 0x1},
                                           NodeKindCase{"Static", 0x1, 0x0, 0x0},
                                           NodeKindCase{"Flag200", 0x200, 0x200, 0x1 | 0x2},
                                           NodeKindCase{"OtherBitsLeaveIt", 0x800, 0x800, 0x1 | 0x4}),
                         test_support::CaseNameFrom(&NodeKindCase::name));

TEST_F(SimBodySleep, LockingAndIntegrationBitsKeepPushClassesAndAccumulatorsInStep)
{
    SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic | kSimActorNoIntegration);
    body->pushClasses = 0x6;
    simActorSetFlags(body, kSimActorLocked, kSimActorLocked);
    EXPECT_EQ(body->pushClasses, 0x7u);
    simActorSetFlags(body, kSimActorLocked, 0);
    EXPECT_EQ(body->pushClasses, 0x6u);
    body->force = {1.0f, 2.0f, 3.0f, 1.0f};
    body->torque = {1.0f, 2.0f, 3.0f, 1.0f};
    simActorSetFlags(body, kSimActorNoIntegration, kSimActorNoIntegration);
    EXPECT_EQ(body->force.x, 1.0f) << "setting the bit keeps the sums";
    simActorSetFlags(body, kSimActorNoIntegration, 0);
    EXPECT_TRUE(Cleared(body->force));
    EXPECT_TRUE(Cleared(body->torque));
}

TEST_F(SimBodySleep, NoCollisionTakesTheNodeOutOfTheTreeAndPutsItBack)
{
    NodeCallRecorder nodes;
    SimTestWorld w;
    SimActor* body = Dynamic();
    w.Add(body);
    EXPECT_EQ(nodes.Count(NodeCall::Insert, 1), 1) << "entering the world files the node";
    simActorSetFlags(body, kSimActorNoCollision, 0);  // nothing to clear
    EXPECT_EQ(nodes.Count(NodeCall::Insert), 1);
    simActorSleep(body, 0, 0, 1);
    simActorSetFlags(body, kSimActorNoCollision, kSimActorNoCollision);
    EXPECT_EQ(nodes.Count(NodeCall::Remove), 1);
    EXPECT_EQ(body->node.block->tree[collHandleSlot(body->node.handle)], nullptr);
    EXPECT_EQ(body->state & kSimStateAsleep, 0u) << "leaving the tree wakes it";
    simActorSetFlags(body, kSimActorNoCollision, 0);
    EXPECT_EQ(nodes.Count(NodeCall::Insert, 1), 2);
    EXPECT_EQ(body->node.block->tree[collHandleSlot(body->node.handle)], w.Tree());
    // The animation bit re-files the body in the world's rings; with no link it stays at the back.
    SimActor* other = Dynamic();
    w.Add(other);
    EXPECT_EQ(simActorSetFlags(body, kSimActorAnimated, kSimActorAnimated), body);
    EXPECT_EQ(body->flags & kSimActorAnimated, 0u) << "no link: the flag follows the link";
    EXPECT_EQ(w.Actors(), (std::vector<SimActor*>{other, body}));
    EXPECT_EQ(w.Ring(0), (std::vector<SimActor*>{other, body}));
    EXPECT_TRUE(w.RingsConsistent());
    simActorSleep(body, 0, 0, 1);
    Destroy(body);
    Destroy(other);
}

TEST_F(SimBodySleep, ARefitAsksForTheParentOnlyInAWorldAndATree)
{
    NodeCallRecorder nodes;
    SimTestWorld w;
    SimActor* body = Dynamic();
    simActorRefitCollision(body, 1);
    w.Add(body);
    simActorRefitCollision(body, 1);
    EXPECT_EQ(nodes.Count(NodeCall::Refit), 0) << "not in a tree";
    collNodeRef parent = kCollNullNode;
    ASSERT_EQ(collGetNodeCalls().init(&parent, 0, nullptr, nullptr, 0, "parent", 0), 1);
    collGetNodeCalls().treeInsert(w.Tree(), {body->node.handle, body->node.block}, parent, 1);
    simActorRefitCollision(body, 1);
    simActorRefitCollision(body, 0);
    EXPECT_EQ(nodes.Count(NodeCall::Refit, 5), 1);
    EXPECT_EQ(nodes.Count(NodeCall::Refit, 1), 1);
    Destroy(body);
    collGetNodeCalls().release(&parent, "parent", 0);
}

} // namespace
