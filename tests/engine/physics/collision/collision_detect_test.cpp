#include "engine/physics/collision/collision_detect.h"
#include "engine/physics/collision/collision_pairs.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/world/contact_lookup.h"

#include "engine/collision/mesh_resource.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/mesh_queries.h"
#include "support/sim_bodies.h"
#include "support/wait_until.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Which pairs may collide.

struct MayCase {
    const char* name;
    uint32_t flagsP, flagsQ;
    int32_t groupP, groupQ;
    int systemP, systemQ;      // 0 none, 1 the first system, 2 the second
    uint32_t kind1, kind2;     // of the two systems
    uint32_t systemFlags;      // of the first system
    int linkP, linkQ;          // 0 none, else the link's flags are linkFlags
    uint32_t linkFlags;
    int joint;                 // 0 none, 1 joins p and q, 2 joins q and p, 3 joins p and another
    int expected;
};
void PrintTo(const MayCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimMayCollide : public testing::TestWithParam<MayCase> {};

TEST_P(SimMayCollide, RulesApplyInTheirOrder)
{
    const MayCase& c = GetParam();
    SimActor p{}, q{}, other{};
    p.flags = c.flagsP;
    q.flags = c.flagsQ;
    p.jointGroup = c.groupP;
    q.jointGroup = c.groupQ;
    SimSystemRecord systems[2] = {};
    systems[0].kind = c.kind1;
    systems[1].kind = c.kind2;
    systems[0].flags = c.systemFlags;
    p.system = c.systemP ? &systems[c.systemP - 1] : nullptr;
    q.system = c.systemQ ? &systems[c.systemQ - 1] : nullptr;
    SimAnimLink links[2] = {};
    links[0].flags = c.linkFlags;
    links[1].flags = c.linkFlags;
    p.animLink = c.linkP ? &links[0] : nullptr;
    q.animLink = c.linkQ ? &links[1] : nullptr;
    // Joint records begin with their two bodies.
    SimActor* joint[2] = {nullptr, nullptr};
    if (c.joint == 1)
        joint[0] = &p, joint[1] = &q;
    else if (c.joint == 2)
        joint[0] = &q, joint[1] = &p;
    else if (c.joint == 3)
        joint[0] = &p, joint[1] = &other;
    void* joints[1] = {joint};
    systems[0].joints = c.joint ? joints : nullptr;
    systems[0].jointCount = c.joint ? 1 : 0;
    EXPECT_EQ(simActorsMayCollide(&p, &q), c.expected);
    EXPECT_EQ(simActorsMayCollide(&q, &p), c.expected) << "either order";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimMayCollide,
    testing::Values(
        MayCase{"r1_same_joint_group_with_0x4", 0x4, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        MayCase{"r1_group_zero_is_no_group", 0x4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        MayCase{"r1_different_groups", 0x4, 0x4, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        MayCase{"r1_same_group_without_0x4", 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        MayCase{"r2_one_without_system_despite_0x18", 0x18, 0x18, 0, 0, 1, 0, 2, 2, 0, 0, 0, 0, 0, 1},
        MayCase{"r3_systems_of_different_kinds_despite_0x18", 0x18, 0, 0, 0, 1, 2, 2, 3, 0, 0, 0, 0, 0, 1},
        MayCase{"r4_same_kind_with_0x10", 0x10, 0, 0, 0, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0},
        MayCase{"r5_different_systems_despite_0x8", 0x8, 0, 0, 0, 1, 2, 2, 2, 0, 0, 0, 0, 0, 1},
        MayCase{"r6_same_system_with_0x8", 0, 0x8, 0, 0, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0},
        MayCase{"r7_one_without_link", 0, 0, 0, 0, 1, 1, 2, 2, 0x4, 1, 0, 0x2, 1, 1},
        MayCase{"r8_both_links_following", 0, 0, 0, 0, 1, 1, 2, 2, 0, 1, 1, 0x2, 0, 0},
        MayCase{"r9_system_without_0x4_ignores_its_joints", 0, 0, 0, 0, 1, 1, 2, 2, 0, 1, 1, 0, 1, 1},
        MayCase{"r10_joined_a_to_b", 0, 0, 0, 0, 1, 1, 2, 2, 0x4, 1, 1, 0, 1, 0},
        MayCase{"r10_joined_b_to_a", 0, 0, 0, 0, 1, 1, 2, 2, 0x4, 1, 1, 0, 2, 0},
        MayCase{"r11_joined_to_someone_else", 0, 0, 0, 0, 1, 1, 2, 2, 0x4, 1, 1, 0, 3, 1},
        MayCase{"r11_no_joints", 0, 0, 0, 0, 1, 1, 2, 2, 0x4, 1, 1, 0, 0, 1}),
    test_support::CaseNameFrom(&MayCase::name));

// ---------------------------------------------------------------------------------------------
// The most contacts of a pair.

struct MaxCase {
    const char* name;
    int32_t kindA, kindB;
    int32_t meshLimit;  // A's own
    int32_t capacity;   // the world's contact capacity
    int32_t expected;
};
void PrintTo(const MaxCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimMaximumContactsTable : public testing::TestWithParam<MaxCase> {};

TEST_P(SimMaximumContactsTable, ByKindsLimitAndCapacity)
{
    const MaxCase& c = GetParam();
    SimActor a{}, b{};
    a.kind = uint32_t(c.kindA);
    b.kind = uint32_t(c.kindB);
    a.meshContactLimit = c.meshLimit;
    SimWorld world{};
    world.contactCapacity = c.capacity;
    EXPECT_EQ(simMaximumContacts(&world, &a, &b), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimMaximumContactsTable,
    testing::Values(MaxCase{"own_mesh_limit", kCollKindOrientedBox, kCollKindMesh, 7, 300, 7},
                    MaxCase{"own_limit_for_a_sphere_too", kCollKindSphere, kCollKindMesh, 9, 300, 9},
                    MaxCase{"sphere_on_mesh", kCollKindSphere, kCollKindMesh, 0, 300, 4},
                    MaxCase{"capsule_on_mesh", kCollKindCapsule, kCollKindMesh, 0, 300, 4},
                    MaxCase{"framed_capsule_on_mesh", kCollKindCapsuleFrame, kCollKindMesh, 0, 300, 4},
                    MaxCase{"box_on_mesh", kCollKindOrientedBox, kCollKindMesh, 0, 300, 255},
                    MaxCase{"box_on_mesh_small_capacity", kCollKindOrientedBox, kCollKindMesh, 0, 64, 64},
                    MaxCase{"mesh_against_box", kCollKindMesh, kCollKindOrientedBox, 0, 300, 255},
                    MaxCase{"sphere_sphere", kCollKindSphere, kCollKindSphere, 0, 300, 1},
                    MaxCase{"sphere_capsule", kCollKindSphere, kCollKindCapsuleFrame, 0, 300, 1},
                    MaxCase{"sphere_box", kCollKindSphere, kCollKindOrientedBox, 0, 300, 4},
                    MaxCase{"box_box_capacity_two", kCollKindOrientedBox, kCollKindOrientedBox, 0, 2, 2}),
    test_support::CaseNameFrom(&MaxCase::name));

// ---------------------------------------------------------------------------------------------
// The shape tests of a pair, through a recording pair table.

struct TestCall {
    const void* a;
    const void* b;
    uint32_t flags;
    int32_t maximum;
};
std::vector<TestCall> g_calls;
int32_t g_perCall = 2;

int32_t RecordingTest(const void* a, const void* b, const Vector3*, uint32_t flags, CollContact* contacts,
                      int32_t maximum, CollMeshNodeCache*)
{
    g_calls.push_back({a, b, flags, maximum});
    const int32_t n = g_perCall < maximum ? g_perCall : maximum;
    for (int32_t i = 0; i < n; ++i) {
        contacts[i].depth = float(g_calls.size());
        contacts[i].childA = 99;
        contacts[i].childB = 99;
    }
    return n;
}

class SimCollideActorsTest : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        table_ = collBuiltPairTable();
        for (int32_t x : {kCollKindSphere, kCollKindOrientedBox, kCollKindPlane})
            for (int32_t y : {kCollKindSphere, kCollKindOrientedBox, kCollKindPlane})
                table_.pair[x][y] = RecordingTest;
        previous_ = collInstallPairTable(&table_);
        g_calls.clear();
        g_perCall = 2;
    }
    void TearDown() override
    {
        collInstallPairTable(previous_ == &table_ ? nullptr : previous_);
        g_calls.clear();
        test_support::BodyTest::TearDown();
    }
    // A bare body of a kind over a placed record.
    static SimActor Bare(int32_t kind, void* placed, CollShape* shape = nullptr)
    {
        SimActor body{};
        body.kind = uint32_t(kind);
        body.placedShape = placed;
        body.shape = shape;
        return body;
    }

    CollisionPairTable table_{};
    const CollisionPairTable* previous_ = nullptr;
};

TEST_F(SimCollideActorsTest, BoxAndPlaneEitherWayGetTheBoxPlaneBitAndEveryPairThePassBit)
{
    CollOrientedBox box{};
    CollPlane plane{};
    CollSphere sphere{};
    SimActor b = Bare(kCollKindOrientedBox, &box);
    SimActor p = Bare(kCollKindPlane, &plane);
    SimActor s = Bare(kCollKindSphere, &sphere);
    CollContact contacts[8];
    EXPECT_EQ(simCollideActors(&b, &p, nullptr, 0x16, contacts, 8), 2);
    EXPECT_EQ(simCollideActors(&p, &b, nullptr, 0x16, contacts, 8), 2);
    EXPECT_EQ(simCollideActors(&s, &p, nullptr, 0x16, contacts, 8), 2);
    EXPECT_EQ(simCollideActors(&s, &b, nullptr, 0x1016, contacts, 8), 2);
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0].flags, 0x16u | 0x1000u | 0x800000u);
    EXPECT_EQ(g_calls[0].a, &box);
    EXPECT_EQ(g_calls[1].flags, 0x16u | 0x1000u | 0x800000u);
    EXPECT_EQ(g_calls[1].a, &plane);
    EXPECT_EQ(g_calls[2].flags, 0x16u | 0x800000u) << "a sphere on a plane takes no box-plane bit";
    EXPECT_EQ(g_calls[3].flags, 0x1016u | 0x800000u);
}

struct UserCall {
    SimActor* a;
    SimActor* b;
    uint32_t flags;
    int32_t maximum;
};
std::vector<UserCall> g_userCalls;

int32_t UserTest(SimActor* a, SimActor* b, const Vector3*, uint32_t flags, CollContact*, int32_t maximum,
                 CollMeshNodeCache*)
{
    g_userCalls.push_back({a, b, flags, maximum});
    return 1;
}

TEST_F(SimCollideActorsTest, AUserShapeOnEitherSideRunsItsOwnTestWithThePairInOrder)
{
    CollUserShape user{};
    user.pairTest = UserTest;
    CollSphere sphere{};
    SimActor u = Bare(kCollKindUser, &user);
    SimActor s = Bare(kCollKindSphere, &sphere);
    CollContact contacts[4];
    g_userCalls.clear();
    EXPECT_EQ(simCollideActors(&u, &s, nullptr, 0x16, contacts, 3), 1);
    EXPECT_EQ(simCollideActors(&s, &u, nullptr, 0x16, contacts, 3), 1);
    ASSERT_EQ(g_userCalls.size(), 2u);
    EXPECT_EQ(g_userCalls[0].a, &u);
    EXPECT_EQ(g_userCalls[0].b, &s);
    EXPECT_EQ(g_userCalls[1].a, &s);
    EXPECT_EQ(g_userCalls[1].b, &u);
    EXPECT_EQ(g_userCalls[1].flags, 0x16u | 0x800000u);
    EXPECT_EQ(g_userCalls[1].maximum, 3);
    EXPECT_TRUE(g_calls.empty()) << "the pair table is not asked";
    g_userCalls.clear();
}

TEST_F(SimCollideActorsTest, CompoundsShareTheMaximumChildByChildAndNameTheChildren)
{
    // Two compounds of two spheres; the placed copies are the test's own records.
    CollShape* compoundA = nullptr;
    CollShape* compoundB = nullptr;
    for (CollShape** compound : {&compoundA, &compoundB})
        for (int i = 0; i < 2; ++i) {
            *compound = collShapeAddChild(*compound, Sphere(0.5f, 1.0f), nullptr, nullptr, 4, nullptr);
            ASSERT_NE(*compound, nullptr);
        }
    CollSphere copies[4] = {};
    void* placedA[2] = {&copies[0], &copies[1]};
    void* placedB[2] = {&copies[2], &copies[3]};
    SimActor a = Bare(kCollKindCompound, placedA, compoundA);
    SimActor b = Bare(kCollKindCompound, placedB, compoundB);
    CollSphere lone{};
    SimActor s = Bare(kCollKindSphere, &lone);
    CollContact contacts[8];

    // Each child pair writes 2 while there is room: (0,0) 2, (0,1) 2, (1,0) the last 1.
    EXPECT_EQ(simCollideActors(&a, &b, nullptr, 0x16, contacts, 5), 5);
    ASSERT_EQ(g_calls.size(), 3u);
    const int32_t rooms[3] = {5, 3, 1};
    const void* firsts[3] = {&copies[0], &copies[0], &copies[1]};
    const void* seconds[3] = {&copies[2], &copies[3], &copies[2]};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(g_calls[k].maximum, rooms[k]) << k;
        EXPECT_EQ(g_calls[k].a, firsts[k]) << k;
        EXPECT_EQ(g_calls[k].b, seconds[k]) << k;
    }
    const int16_t childA[5] = {0, 0, 0, 0, 1};
    const int16_t childB[5] = {0, 0, 1, 1, 0};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(contacts[k].childA, childA[k]) << k;
        EXPECT_EQ(contacts[k].childB, childB[k]) << k;
    }

    g_calls.clear();
    EXPECT_EQ(simCollideActors(&a, &s, nullptr, 0x16, contacts, 8), 4);
    EXPECT_EQ(contacts[2].childA, 1);
    EXPECT_EQ(contacts[3].childB, -1);
    g_calls.clear();
    EXPECT_EQ(simCollideActors(&s, &b, nullptr, 0x16, contacts, 3), 3);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].maximum, 1);
    EXPECT_EQ(contacts[0].childA, -1);
    EXPECT_EQ(contacts[0].childB, 0);
    EXPECT_EQ(contacts[2].childB, 1);
    collShapeRelease(compoundA);
    collShapeRelease(compoundB);
}

// ---------------------------------------------------------------------------------------------
// Detection in a real world.

class SimDetect : public test_support::BodyTest {
protected:
    void MakeWorld(int32_t pairs)
    {
        ASSERT_EQ(simCreateWorld(&world_, pairs, 0, nullptr, 0, 0, 0, 0, 0, 0), &world_);
        made_ = true;
    }
    void TearDown() override
    {
        test_support::BodyTest::TearDown();
        if (made_)
            simDestroyWorld(&world_);
        made_ = false;
    }
    SimActor* Add(CollShape* shape, uint32_t flags, const Vector3& at)
    {
        SimActor* body = Body(shape, flags, at);
        EXPECT_NE(body, nullptr);
        simWorldAddActor(&world_, body, kCollNullNode);
        return body;
    }
    std::vector<SimCollisionEvent> Events() const
    {
        const int32_t n = world_.eventCount < world_.pairCapacity ? world_.eventCount : world_.pairCapacity;
        return std::vector<SimCollisionEvent>(world_.events, world_.events + n);
    }

    SimWorld world_{};
    bool made_ = false;
};

TEST_F(SimDetect, ADynamicSphereOnAStaticBoxIsActorAWhicheverCameFirst)
{
    for (bool boxFirst : {true, false}) {
        SCOPED_TRACE(boxFirst ? "box first" : "sphere first");
        TearDown();
        MakeWorld(16);
        SimActor* box = nullptr;
        SimActor* ball = nullptr;
        if (boxFirst)
            box = Add(Box(2, 0.5f, 2, 0), 0, {0, -0.5f, 0, 1});
        ball = Add(Sphere(0.5f, 1), kSimActorDynamic, {0, 0.45f, 0, 1});
        if (!boxFirst)
            box = Add(Box(2, 0.5f, 2, 0), 0, {0, -0.5f, 0, 1});
        // Leftovers of an earlier pass: the count and their flags are cleared.
        world_.eventCount = 5;
        for (int i = 0; i < 5; ++i)
            world_.events[i].handledFlags = 0x1;
        simCollisionDetect(&world_);
        ASSERT_EQ(world_.eventCount, 1);
        const SimCollisionEvent& e = world_.events[0];
        EXPECT_EQ(e.actorA, ball);
        EXPECT_EQ(e.actorB, box);
        EXPECT_EQ(e.handledFlags, 0u);
        EXPECT_EQ(e.cachedContact, nullptr);
        EXPECT_NEAR(e.contact.depth, 0.05f, 1e-5f);
        EXPECT_NEAR(e.contact.normal.y, 1.0f, 1e-5f) << "from B towards A";
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ(world_.events[i].handledFlags, 0u) << i;
    }
}

// An earlier pass's events past the one a sphere on a box writes: a stale count (possibly past
// the array) and a marker in every slot's flags.
struct LeftoverCase {
    const char* name;
    int32_t staleCount;
};
void PrintTo(const LeftoverCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.staleCount << ")";
}

class SimDetectLeftovers : public SimDetect, public testing::WithParamInterface<LeftoverCase> {};

TEST_P(SimDetectLeftovers, OnlyTheEarlierPassesEventsLoseTheirFlags)
{
    constexpr int32_t kSlots = 8;
    constexpr uint32_t kMarker = 0x8;
    const LeftoverCase& c = GetParam();
    MakeWorld(kSlots);
    ASSERT_EQ(world_.pairCapacity, kSlots);
    SimActor* box = Add(Box(2, 0.5f, 2, 0), 0, {0, -0.5f, 0, 1});
    SimActor* ball = Add(Sphere(0.5f, 1), kSimActorDynamic, {0, 0.45f, 0, 1});
    for (int32_t i = 0; i < kSlots; ++i)
        world_.events[i].handledFlags = kMarker;
    world_.eventCount = c.staleCount;
    simCollisionDetect(&world_);
    ASSERT_EQ(world_.eventCount, 1);
    EXPECT_EQ(world_.events[0].actorA, ball);
    EXPECT_EQ(world_.events[0].actorB, box);
    EXPECT_EQ(world_.events[0].handledFlags, 0u) << "written by this pass";
    // Slots the earlier pass had written are cleared; those it never reached keep what they held.
    const int32_t stale = c.staleCount < kSlots ? c.staleCount : kSlots;
    for (int32_t i = 1; i < kSlots; ++i)
        EXPECT_EQ(world_.events[i].handledFlags, i < stale ? 0u : kMarker) << i;
}

INSTANTIATE_TEST_SUITE_P(Table, SimDetectLeftovers,
                         testing::Values(LeftoverCase{"none", 0}, LeftoverCase{"as_many_as_now", 1},
                                         LeftoverCase{"more_than_now", 5}, LeftoverCase{"all_slots", 8},
                                         LeftoverCase{"counted_past_the_array", 19}),
                         test_support::CaseNameFrom(&LeftoverCase::name));

TEST_F(SimDetect, ABatchJobTestsEachRequestAndARequestWithoutABodyFindsNothing)
{
    MakeWorld(16);
    SimActor* box = Add(Box(2, 0.5f, 2, 0), 0, {0, -0.5f, 0, 1});
    SimActor* ball = Add(Sphere(0.5f, 1), kSimActorDynamic, {0, 0.45f, 0, 1});
    simCollisionDetect(&world_);  // places both shapes
    ASSERT_EQ(world_.eventCount, 1);
    // Missing bodies before, between and after the real pairs, where a job looks ahead.
    SimActor* const pairs[5][2] = {{ball, box}, {nullptr, box}, {ball, nullptr}, {ball, box}, {nullptr, nullptr}};
    const uint8_t expected[5] = {1, 0, 0, 1, 0};
    CollContact slots[5] = {};
    SimPairRequest requests[5] = {};
    for (int i = 0; i < 5; ++i) {
        requests[i].actorA = pairs[i][0];
        requests[i].actorB = pairs[i][1];
        requests[i].testFlags = kSimPairTestFlagsUncached;
        requests[i].slots = &slots[i];
        requests[i].maximum = 1;
        requests[i].found = 0xFF;
    }
    simCollisionBatchJob(requests, 5, int(sizeof(SimPairRequest)), 0, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(requests[i].found, expected[i]) << i;
    // The sphere's centre is 0.45 above the box's top: 0.05 deep, the normal from the box up.
    EXPECT_NEAR(slots[0].depth, 0.05f, 1e-5f);
    EXPECT_NEAR(slots[3].depth, 0.05f, 1e-5f);
    EXPECT_NEAR(slots[3].normal.y, 1.0f, 1e-5f);
}

TEST_F(SimDetect, TwoStaticBodiesAreOrderedWithTheSecondNodesBodyFirst)
{
    MakeWorld(16);
    SimActor* one = Add(Box(1, 1, 1, 0), 0, {0, 0, 0, 1});
    SimActor* two = Add(Box(1, 1, 1, 0), 0, {1, 0, 0, 1});
    const collNodeRef n1 = {one->node.handle, one->node.block};
    const collNodeRef n2 = {two->node.handle, two->node.block};
    auto* tree = static_cast<CollTree*>(world_.collisionTree);
    world_.eventCount = 0;
    EXPECT_EQ(simTreePairCallback(tree, n1, n2, &world_), 0);
    ASSERT_GE(world_.eventCount, 1);
    EXPECT_EQ(world_.events[0].actorA, two);
    EXPECT_EQ(world_.events[0].actorB, one);
    world_.eventCount = 0;
    simTreePairCallback(tree, n2, n1, &world_);
    ASSERT_GE(world_.eventCount, 1);
    EXPECT_EQ(world_.events[0].actorA, one);
    // A static and a dynamic body: the dynamic one is A in either order.
    SimActor* ball = Add(Sphere(0.5f, 1), kSimActorDynamic, {0, 1.4f, 0, 1});
    const collNodeRef n3 = {ball->node.handle, ball->node.block};
    for (const collNodeRef* first : {&n1, &n3}) {
        world_.eventCount = 0;
        simTreePairCallback(tree, *first, first == &n1 ? n3 : n1, &world_);
        ASSERT_GE(world_.eventCount, 1);
        EXPECT_EQ(world_.events[0].actorA, ball);
    }
}

TEST_F(SimDetect, AFullEventArrayDropsLaterContactsFirstComeFirstKept)
{
    // Every box pair writes three contacts.
    CollisionPairTable table = collBuiltPairTable();
    table.pair[kCollKindOrientedBox][kCollKindOrientedBox] = RecordingTest;
    const CollisionPairTable* previous = collInstallPairTable(&table);
    g_calls.clear();
    g_perCall = 3;
    MakeWorld(16);
    // The floor first, then seven boxes: the search meets them newest first.
    SimActor* floor = Add(Box(40, 0.5f, 40, 0), 0, {0, -0.5f, 0, 1});
    std::vector<SimActor*> boxes;
    for (int i = 0; i < 7; ++i)
        boxes.push_back(Add(Box(0.5f, 0.5f, 0.5f, 1), kSimActorDynamic, {float(3 * i), 0.49f, 0, 1}));
    simCollisionDetect(&world_);
    collInstallPairTable(previous == &table ? nullptr : previous);
    // Five pairs fill 15 events; the sixth keeps one of its three and counts all three; the
    // seventh finds the array full and is not tested.
    EXPECT_EQ(world_.eventCount, 18);
    EXPECT_EQ(g_calls.size(), 6u);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(world_.events[k].actorA, boxes[size_t(6 - k / 3)]) << k;
        EXPECT_EQ(world_.events[k].actorB, floor) << k;
        EXPECT_EQ(world_.events[k].contact.depth, float(k / 3 + 1)) << "the test call that wrote it, " << k;
    }
    g_calls.clear();
}

TEST_F(SimDetect, AnAwakeBodyIsPreparedWhereItWillBeUnlessItIsSwept)
{
    struct Case {
        const char* name;
        uint32_t bodyFlags;
        uint32_t worldFlags;
        bool atStart;
        bool treeWithoutSweeps;
    };
    const Case cases[] = {{"plain", 0, 0, false, false},
                          {"swept", kSimActorSwept, 0, true, false},
                          {"swept in a one-pass world", kSimActorSwept, kSimWorldOnePass, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        MakeWorld(16);
        SimActor* ball = Add(Sphere(0.5f, 1), kSimActorDynamic, {0, 5, 0, 1});
        SimActor* sleeper = Add(Sphere(0.5f, 1), kSimActorDynamic, {9, 5, 0, 1});
        simActorSleep(sleeper, 0, 0, 1);
        sleeper->position = {9, 6, 0, 1};
        if (c.bodyFlags)
            simActorSetFlags(ball, c.bodyFlags, c.bodyFlags);
        world_.flags = c.worldFlags;
        ball->targetPosition = {0.3f, 4.6f, 0, 1};
        ball->displacement = {0.3f, -0.4f, 0, 1};
        ball->state |= kSimStateKeptAwake | kSimStateJustWoken | kSimStatePlacementPending;
        const collNodeRef node = {ball->node.handle, ball->node.block};
        collNodeKind(node) |= kCollNodeSkipSleepers;
        simCollisionDetect(&world_);

        EXPECT_EQ(ball->previousPosition.y, 5.0f);
        EXPECT_EQ(ball->sweepRadius, 0.5f) << "|(0.3, -0.4, 0)|";
        EXPECT_EQ(ball->state & (kSimStateKeptAwake | kSimStateJustWoken), 0u);
        EXPECT_EQ(collNodeKind(node) & kCollNodeSkipSleepers, 0u);
        const auto* placed = static_cast<const CollSphere*>(ball->placedShape);
        EXPECT_NEAR(placed->centre.y, c.atStart ? 5.0f : 4.6f, 1e-6f);
        EXPECT_NEAR(ball->boundsMin.y, (c.atStart ? 5.0f : 4.6f) - 0.5f, 1e-5f) << "the body's own box";
        const uint16_t slot = collHandleSlot(node.handle);
        EXPECT_EQ(node.block->displacement[slot].w, 0.5f);
        EXPECT_EQ(node.block->startPosition[slot].y, 5.0f);
        EXPECT_NEAR(node.block->endPosition[slot].y, 4.6f, 1e-6f);
        EXPECT_EQ(node.block->radius[slot], 0.5f);
        EXPECT_EQ((static_cast<CollTree*>(world_.collisionTree)->options & kCollTreeNoSweeps) != 0,
                  c.treeWithoutSweeps);
        EXPECT_EQ(sleeper->previousPosition.y, 5.0f) << "a sleeper is not prepared";
    }
}

// A search keeps its sorted rings and the pair table's index from pass to pass. They belong to
// the world, whichever thread searched, and leave with it: nothing of them may wait for a
// thread's exit, which can come after the memory system has closed.
TEST_F(SimDetect, WhatASearchKeepsBelongsToTheWorldAndLeavesWithIt)
{
    MakeWorld(256);
    // Enough touching bodies in one ring for it to be sorted and swept.
    for (int i = 0; i < 48; ++i)
        Add(Sphere(0.5f, 1), kSimActorDynamic, {float(i % 8) * 0.9f, 0.0f, float(i / 8) * 0.9f, 1});
    std::thread search([this] { simCollisionDetect(&world_); });
    search.join();
    EXPECT_GT(world_.eventCount, 0);
    ASSERT_NE(world_.pairIndex, nullptr);
    const auto* tree = static_cast<CollTree*>(world_.collisionTree);
    EXPECT_NE(tree->keptOrders, nullptr);
    EXPECT_EQ(collPairKeptOrderSize(const_cast<CollTree*>(tree), tree->rings.root), 48);
    // A second pass on this thread finds the same index.
    const SimPairIndex* index = world_.pairIndex;
    simCollisionDetect(&world_);
    EXPECT_EQ(world_.pairIndex, index);
    TearDown();
    EXPECT_EQ(world_.pairIndex, nullptr);
    EXPECT_EQ(world_.collisionTree, nullptr);
}

TEST_F(SimDetect, TwoDynamicBodiesAreOrderedByCreationNeverByRingOrAddress)
{
    MakeWorld(16);
    SimActor* older = Body(Sphere(0.5f, 1), kSimActorDynamic, {0, 0, 0, 1});
    SimActor* newer = Body(Sphere(0.5f, 1), kSimActorDynamic, {0.9f, 0, 0, 1});
    ASSERT_LT(older->creationSerial, newer->creationSerial);
    // Added newest first and oldest first: the ring order differs, the pair's order does not.
    for (bool olderFirst : {true, false}) {
        SCOPED_TRACE(olderFirst ? "older added first" : "newer added first");
        for (SimActor* body : {olderFirst ? older : newer, olderFirst ? newer : older})
            simWorldAddActor(&world_, body, kCollNullNode);
        simCollisionDetect(&world_);
        ASSERT_EQ(world_.eventCount, 1);
        EXPECT_EQ(world_.events[0].actorA, older);
        EXPECT_EQ(world_.events[0].actorB, newer);
        simWorldRemoveActor(&world_, older);
        simWorldRemoveActor(&world_, newer);
    }
}

// A body resting on one cached contact: the contact record it links to, index 3.
struct CarryCase {
    const char* name;
    uint32_t flags;       // besides dynamic
    uint32_t state;
    int links;            // links in use
    int32_t ringCount;
    int32_t age;
    float dy;             // predicted motion along y
    bool carried;
};
void PrintTo(const CarryCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimDetectCarry : public SimDetect, public testing::WithParamInterface<CarryCase> {};

TEST_P(SimDetectCarry, ASingleCachedContactIsCarriedInThreePassesOfFour)
{
    const CarryCase& c = GetParam();
    MakeWorld(16);
    SimActor* floor = Add(Box(5, 0.5f, 5, 0), 0, {0, -0.5f, 0, 1});
    SimActor* ball = Add(Sphere(0.5f, 1), kSimActorDynamic, {0, 0.45f, 0, 1});
    SimActor* other = Add(Sphere(0.5f, 1), kSimActorDynamic, {9, 0.45f, 0, 1});
    ball->flags |= c.flags;
    ball->state |= c.state;
    ball->velocity = {0.5f, -1.25f, 0, 1};
    ball->targetPosition = {0, 0.45f + c.dy, 0, 1};
    for (int i = 0; i < c.links; ++i) {
        ball->contactSlots[i].body = i == 0 ? floor : other;
        ball->contactSlots[i].index = 3 + i;
    }
    SimContact& record = world_.contactCache[3];
    record.actorA = ball;
    record.actorB = floor;
    record.contact.normal = {0, 1, 0, 0};
    record.contact.point = {0, -0.05f, 0, 1};
    record.contact.depth = 0.05f;
    record.ringCount = c.ringCount;
    record.age = c.age;
    record.flags = 0x8;
    record.relativeVelocity = {0, 0, 0, 1};
    simCollisionDetect(&world_);
    const collNodeRef node = {ball->node.handle, ball->node.block};
    if (c.carried) {
        // e = dy; the depth takes the predicted approach.
        EXPECT_NEAR(record.contact.depth, 0.05f - c.dy, 1e-6f);
        EXPECT_EQ(record.flags, 0x8u | 0x1002u);
        EXPECT_EQ(record.age, c.age + 1);
        EXPECT_NEAR(record.relativeVelocity.x, 0.5f, 1e-6f) << "the ball's velocity against a static floor";
        EXPECT_NEAR(record.relativeVelocity.y, -1.25f, 1e-6f);
        EXPECT_NE(collNodeKind(node) & kCollNodeSkipSleepers, 0u);
    } else {
        EXPECT_EQ(record.contact.depth, 0.05f);
        EXPECT_EQ(record.flags, 0x8u);
        EXPECT_EQ(record.age, c.age);
        EXPECT_EQ(collNodeKind(node) & kCollNodeSkipSleepers, 0u);
    }
    for (auto& link : ball->contactSlots)
        link.body = nullptr;
    ball->state &= ~c.state;
}

constexpr uint32_t kCarryFlags = kSimActorNeverSleeps | kSimActorNoRotation;
constexpr uint32_t kTouching = 0x80;

INSTANTIATE_TEST_SUITE_P(
    Table, SimDetectCarry,
    testing::Values(CarryCase{"carried", kCarryFlags, kTouching, 1, 1, 5, -0.02f, true},
                    CarryCase{"carried_when_rising_less_than_the_depth", kCarryFlags, kTouching, 1, 1, 7, 0.03f, true},
                    CarryCase{"rising_past_the_depth", kCarryFlags, kTouching, 1, 1, 5, 0.06f, false},
                    CarryCase{"age_a_multiple_of_four", kCarryFlags, kTouching, 1, 1, 8, -0.02f, false},
                    CarryCase{"two_records_in_the_ring", kCarryFlags, kTouching, 1, 2, 5, -0.02f, false},
                    CarryCase{"two_links_in_use", kCarryFlags, kTouching, 2, 1, 5, -0.02f, false},
                    CarryCase{"moving_two_units", kCarryFlags, kTouching, 1, 1, 5, -2.0f, false},
                    CarryCase{"touching_a_dynamic_body", kCarryFlags, kTouching | 0x100, 1, 1, 5, -0.02f, false},
                    CarryCase{"not_touching", kCarryFlags, 0, 1, 1, 5, -0.02f, false},
                    CarryCase{"may_sleep", kSimActorNoRotation, kTouching, 1, 1, 5, -0.02f, false},
                    CarryCase{"turns", kSimActorNeverSleeps, kTouching, 1, 1, 5, -0.02f, false}),
    test_support::CaseNameFrom(&CarryCase::name));

TEST_F(SimDetect, APairTouchingInTheCacheCarriesItsRecordAndTheCachedTestFlags)
{
    CollisionPairTable table = collBuiltPairTable();
    table.pair[kCollKindSphere][kCollKindOrientedBox] = RecordingTest;
    const CollisionPairTable* previous = collInstallPairTable(&table);
    g_calls.clear();
    g_perCall = 1;
    MakeWorld(16);
    SimActor* floor = Add(Box(5, 0.5f, 5, 0), 0, {0, -0.5f, 0, 1});
    SimActor* ball = Add(Sphere(0.5f, 1), kSimActorDynamic, {0, 0.45f, 0, 1});
    simCollisionDetect(&world_);
    ASSERT_EQ(world_.eventCount, 1);
    EXPECT_EQ(world_.events[0].cachedContact, nullptr);
    ball->state |= 0x80;
    floor->state |= 0x80;
    ball->contactSlots[0].body = floor;
    ball->contactSlots[0].index = 6;
    simCollisionDetect(&world_);
    ASSERT_EQ(world_.eventCount, 1);
    EXPECT_EQ(world_.events[0].cachedContact, &world_.contactCache[6]);
    // Only one side touching: no look-up.
    floor->state &= ~0x80u;
    simCollisionDetect(&world_);
    EXPECT_EQ(world_.events[0].cachedContact, nullptr);
    collInstallPairTable(previous == &table ? nullptr : previous);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].flags, 0x1016u | 0x800000u);
    EXPECT_EQ(g_calls[1].flags, 0x16u | 0x800000u);
    EXPECT_EQ(g_calls[2].flags, 0x1016u | 0x800000u);
    ball->contactSlots[0].body = nullptr;
    ball->state &= ~0x80u;
    g_calls.clear();
}

// A search started from inside a pair test of another world's search: the inner one reads its
// own world's pairs, and the outer one goes on finding its cached records once it returns.
SimWorld* g_nestedWorld = nullptr;
int32_t NestingTest(const void* a, const void* b, const Vector3* sweep, uint32_t flags, CollContact* contacts,
                    int32_t maximum, CollMeshNodeCache* cache)
{
    if (SimWorld* inner = g_nestedWorld) {
        g_nestedWorld = nullptr;
        simCollisionDetect(inner);
    }
    return RecordingTest(a, b, sweep, flags, contacts, maximum, cache);
}

class SimDetectNested : public SimDetect {
protected:
    void TearDown() override
    {
        SimDetect::TearDown();
        if (innerMade_)
            simDestroyWorld(&inner_);
        innerMade_ = false;
        g_nestedWorld = nullptr;
    }
    // A dynamic ball resting on a static floor, their pair cached in `slot` of the world.
    SimActor* CachedPair(SimWorld* world, float x, int32_t slot)
    {
        SimActor* floor = Body(Box(0.5f, 0.5f, 0.5f, 0), 0, {x, -0.5f, 0, 1});
        SimActor* ball = Body(Sphere(0.5f, 1), kSimActorDynamic, {x, 0.45f, 0, 1});
        simWorldAddActor(world, floor, kCollNullNode);
        simWorldAddActor(world, ball, kCollNullNode);
        ball->state |= 0x80;
        floor->state |= 0x80;
        ball->contactSlots[0].body = floor;
        ball->contactSlots[0].index = slot;
        return ball;
    }
    static void Uncache(SimActor* ball)
    {
        ball->contactSlots[0].body->state &= ~0x80u;
        ball->contactSlots[0].body = nullptr;
        ball->state &= ~0x80u;
    }

    SimWorld inner_{};
    bool innerMade_ = false;
};

TEST_F(SimDetectNested, ASearchInsideAPairTestKeepsEachWorldsCachedRecords)
{
    CollisionPairTable table = collBuiltPairTable();
    table.pair[kCollKindSphere][kCollKindOrientedBox] = NestingTest;
    const CollisionPairTable* previous = collInstallPairTable(&table);
    g_calls.clear();
    g_perCall = 1;
    MakeWorld(16);
    ASSERT_EQ(simCreateWorld(&inner_, 16, 0, nullptr, 0, 0, 0, 0, 0, 0), &inner_);
    innerMade_ = true;
    SimActor* first = CachedPair(&world_, 0.0f, 6);
    SimActor* second = CachedPair(&world_, 20.0f, 3);
    SimActor* innerBall = CachedPair(&inner_, 0.0f, 5);
    // The outer search runs the inner one from its first pair test.
    g_nestedWorld = &inner_;
    simCollisionDetect(&world_);
    EXPECT_EQ(g_nestedWorld, nullptr) << "the inner search ran";
    collInstallPairTable(previous == &table ? nullptr : previous);

    ASSERT_EQ(inner_.eventCount, 1);
    EXPECT_EQ(inner_.events[0].actorA, innerBall);
    EXPECT_EQ(inner_.events[0].cachedContact, &inner_.contactCache[5]);
    ASSERT_EQ(world_.eventCount, 2);
    for (int32_t i = 0; i < 2; ++i) {
        const SimCollisionEvent& event = world_.events[i];
        ASSERT_TRUE(event.actorA == first || event.actorA == second) << i;
        EXPECT_EQ(event.cachedContact, &world_.contactCache[event.actorA == first ? 6 : 3]) << i;
    }
    ASSERT_EQ(g_calls.size(), 3u);
    for (const auto& call : g_calls)
        EXPECT_EQ(call.flags, 0x16u | 0x800000u) << "every pair tested as cached";
    for (SimActor* ball : {first, second, innerBall})
        Uncache(ball);
    g_calls.clear();
}

struct SweepPairCase {
    const char* name;
    Vector3 motionA;   // of the swept body
    Vector3 motionB;   // of the other, static when zero
    bool swept;
};
void PrintTo(const SweepPairCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<Vector3> g_sweeps;
int32_t SweepRecorder(const void*, const void*, const Vector3* sweep, uint32_t flags, CollContact* contacts,
                      int32_t maximum, CollMeshNodeCache*)
{
    g_sweeps.push_back(sweep ? *sweep : Vector3{0, 0, 0, -1});
    g_calls.push_back({nullptr, nullptr, flags, maximum});
    contacts[0].fraction = 0.5f;
    return 1;
}

class SimDetectSweep : public SimDetect, public testing::WithParamInterface<SweepPairCase> {};

TEST_P(SimDetectSweep, APairIsTestedAlongItsRelativeMotionWhenItMatters)
{
    const SweepPairCase& c = GetParam();
    CollisionPairTable table = collBuiltPairTable();
    table.pair[kCollKindSphere][kCollKindSphere] = SweepRecorder;
    const CollisionPairTable* previous = collInstallPairTable(&table);
    g_calls.clear();
    g_sweeps.clear();
    MakeWorld(16);
    const bool otherMoves = c.motionB.x != 0.0f;
    SimActor* other = Add(Sphere(0.5f, otherMoves ? 1.0f : 0.0f), otherMoves ? kSimActorDynamic : 0,
                        {otherMoves ? 0.9f : 1.5f, 0, 0, 1});
    SimActor* mover = Add(Sphere(0.5f, 1), kSimActorDynamic, {0, 0, 0, 1});
    simActorSetFlags(mover, kSimActorSwept, kSimActorSwept);
    for (SimActor* body : {mover, other}) {
        body->displacement = body == mover ? c.motionA : c.motionB;
        body->targetPosition = {body->position.x + body->displacement.x, body->position.y + body->displacement.y,
                                body->position.z + body->displacement.z, 1};
    }
    simCollisionDetect(&world_);
    collInstallPairTable(previous == &table ? nullptr : previous);
    ASSERT_EQ(g_calls.size(), 1u);
    ASSERT_EQ(world_.eventCount, 1);
    EXPECT_EQ(g_calls[0].flags & kSimPairTestSwept, c.swept ? 1u : 0u);
    EXPECT_EQ(world_.events[0].handledFlags, c.swept ? kSimEventSwept : 0u);
    if (c.swept) {
        EXPECT_NEAR(std::fabs(g_sweeps[0].x), std::fabs(c.motionA.x - c.motionB.x), 1e-6f);
    } else {
        EXPECT_EQ(g_sweeps[0].w, -1.0f) << "no sweep vector";
    }
    g_calls.clear();
    g_sweeps.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimDetectSweep,
    testing::Values(SweepPairCase{"towards_a_static_body", {1, 0, 0, 1}, {0, 0, 0, 1}, true},
                    SweepPairCase{"both_moving_together", {1, 0, 0, 1}, {1, 0, 0, 1}, false},
                    SweepPairCase{"relative_motion_below_the_threshold", {1.0001f, 0.0001f, 0.0001f, 1},
                                  {1, 0, 0, 1}, false},
                    SweepPairCase{"relative_motion_at_the_threshold_on_one_axis", {1.0f, 0.0003f, 0, 1},
                                  {1, 0, 0, 1}, true}),
    test_support::CaseNameFrom(&SweepPairCase::name));

struct Submit {
    std::string name;
    int pool;
    int count;
    int itemSize;
    int slot;
    int callerHelps;
    bool queued;  // a job handle came back: the pool's workers test the batch
};
std::vector<Submit> g_submits;
SimBatchSubmit g_forward = nullptr;

void RecordSubmit(const char* name, int pool, SimPairRequest* requests, int count, int itemSize,
                  TaskJobFunction callback, int slot, int callerHelps, TaskJob** job)
{
    g_forward(name, pool, requests, count, itemSize, callback, slot, callerHelps, job);
    g_submits.push_back({name, pool, count, itemSize, slot, callerHelps, job && *job});
}

// Spheres resting on a mesh floor, each on its own.
class SimDetectBatches : public SimDetect {
protected:
    void Build(int spheres)
    {
        MakeWorld(1024);
        desc_ = test_support::MakeTriangleMesh({{-100, 0, -100, 1}, {-100, 0, 100, 1}, {100, 0, 100, 1},
                                                {100, 0, -100, 1}},
                                               {{0, 1, 2}, {0, 2, 3}});
        mesh_ = std::make_unique<test_support::LoadedMesh>(desc_);
        ASSERT_NE(mesh_->get(), nullptr);
        CollShape* floorShape = collShapeSetup(nullptr, kCollKindMesh, mesh_->get(), 0.0f, nullptr, 0, nullptr);
        ASSERT_NE(floorShape, nullptr);
        meshShape_ = floorShape;
        Add(floorShape, 0, {0, 0, 0, 1});
        CollShape* ball = Sphere(0.5f, 1.0f);
        for (int i = 0; i < spheres; ++i)
            Add(ball, kSimActorDynamic, {float(i % 20) * 3 - 30, 0.45f, float(i / 20) * 3 - 30, 1});
    }
    void Record()
    {
        g_submits.clear();
        g_forward = simSetBatchSubmit(RecordSubmit);
        recording_ = true;
    }
    void StartTasks()
    {
        ASSERT_EQ(bkInitThreads(), 1);
        ASSERT_EQ(bkInitTasks(256, 64, 7), 1);
        tasks_ = true;
        for (int pool = 0; pool <= kTaskJobCount; ++pool)
            ASSERT_EQ(bkCreateTaskPool(pool, 2), 1);
        bkUpdateWorkers(bkGetWorkerManager());
    }
    void TearDown() override
    {
        simSetCollisionSettings(saved_);
        if (recording_)
            simSetBatchSubmit(g_forward);
        recording_ = false;
        g_submits.clear();
        if (tasks_) {
            test_support::RunBounded([] {
                bkShutdownTasks();
                bkShutdownThreads();
            });
        }
        tasks_ = false;
        SimDetect::TearDown();
        if (meshShape_ && meshShape_->useCount == 0)
            collShapeRelease(meshShape_);
        meshShape_ = nullptr;
        mesh_.reset();
    }

    test_support::CollisionMeshDesc desc_;
    std::unique_ptr<test_support::LoadedMesh> mesh_;
    CollShape* meshShape_ = nullptr;
    SimCollisionSettings saved_ = simGetCollisionSettings();
    bool recording_ = false;
    bool tasks_ = false;
};

bool SameEvents(const std::vector<SimCollisionEvent>& x, const std::vector<SimCollisionEvent>& y)
{
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::memcmp(&x[i].contact, &y[i].contact,
                        sizeof(CollContact)) != 0 ||
            x[i].actorA != y[i].actorA || x[i].actorB != y[i].actorB || x[i].handledFlags != y[i].handledFlags)
            return false;
    }
    return true;
}

TEST_F(SimDetectBatches, WorkersTheInlinePathAndDirectTestsGiveTheSameEventsAtTheRealFlushPoints)
{
    constexpr int kSpheres = 300;
    Build(kSpheres);
    ASSERT_GE(world_.contactCapacity, 4);

    // Reference: every pair tested at once on this thread.
    simSetCollisionSettings({0, 0, 1});
    simCollisionDetect(&world_);
    const std::vector<SimCollisionEvent> direct = Events();
    simSetCollisionSettings(saved_);
    ASSERT_GE(direct.size(), size_t(kSpheres)) << "every sphere touches the floor";
    for (const SimCollisionEvent& e : direct)
        EXPECT_EQ(e.actorB->kind, uint32_t(kCollKindMesh));

    StartTasks();
    Record();
    // On the workers: a sphere on a mesh reserves 4 slots, so a buffer takes 64 requests.
    test_support::RunBounded([&] { simCollisionDetect(&world_); });
    const std::vector<SimCollisionEvent> workers = Events();
    ASSERT_EQ(g_submits.size(), 5u);
    const int counts[5] = {64, 64, 64, 64, 44};
    const int slots[5] = {5, 5, 5, 5, 6};  // 256 slots reserved, then 176
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(g_submits[k].name, "Simulation Collision Detection (Array full)");
        EXPECT_EQ(g_submits[k].pool, 0);
        EXPECT_EQ(g_submits[k].count, counts[k]) << k;
        EXPECT_EQ(g_submits[k].slot, slots[k]) << k;
        EXPECT_EQ(g_submits[k].callerHelps, 0);
        EXPECT_EQ(g_submits[k].itemSize, int(sizeof(SimPairRequest)));
        EXPECT_TRUE(g_submits[k].queued) << k;
    }
    EXPECT_TRUE(SameEvents(workers, direct)) << "batched events come in request order";

    // Inline: the four pending-job slots are held by jobs on other pools nobody waits for yet.
    TaskJob* held[kTaskJobCount] = {};
    static int items[kTaskJobCount][64];
    auto nothing = [](void*, int, int, uintptr_t, uintptr_t) {};
    for (int k = 0; k < kTaskJobCount; ++k) {
        bkSubmitTask(k + 1, items[k], 64, sizeof(int), nothing, 0, 0, 0, &held[k]);
        EXPECT_NE(held[k], nullptr) << k;
    }
    g_submits.clear();
    test_support::RunBounded([&] { simCollisionDetect(&world_); });
    const std::vector<SimCollisionEvent> inlined = Events();
    test_support::RunBounded([&] {
        for (TaskJob* job : held)
            if (job)
                bkWaitTask(job);
    });
    ASSERT_EQ(g_submits.size(), 5u);
    for (const Submit& submit : g_submits)
        EXPECT_FALSE(submit.queued) << "tested on the calling thread";
    EXPECT_TRUE(SameEvents(inlined, direct));
}

TEST_F(SimDetectBatches, TheDependencySlotFollowsHowFullTheBatchIs)
{
    struct Case {
        int spheres;
        std::vector<int> counts;
        std::vector<int> slots;
    };
    // Four slots each: 59 reserve 236, 60 reserve 240, 64 fill the buffer, a 65th starts another.
    const Case cases[] = {{59, {59}, {6}}, {60, {60}, {5}}, {64, {64}, {5}}, {65, {64, 1}, {5, 6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spheres << " spheres");
        TearDown();
        Build(c.spheres);
        Record();
        simCollisionDetect(&world_);
        std::vector<int> counts, slots;
        for (const Submit& submit : g_submits) {
            counts.push_back(submit.count);
            slots.push_back(submit.slot);
        }
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(slots, c.slots);
        EXPECT_GE(world_.eventCount, c.spheres);
    }
}

TEST_F(SimDetectBatches, TwoSpheresAreQueuedWithRoomForOneWhenEveryPairIsBatched)
{
    MakeWorld(64);
    Add(Sphere(0.5f, 1), kSimActorDynamic, {0, 0, 0, 1});
    Add(Sphere(0.5f, 1), kSimActorDynamic, {0.9f, 0, 0, 1});
    Record();
    simSetCollisionSettings({1, 1, 1});
    simCollisionDetect(&world_);
    ASSERT_EQ(g_submits.size(), 1u);
    EXPECT_EQ(g_submits[0].count, 1);
    EXPECT_EQ(g_submits[0].slot, 6);
    EXPECT_EQ(world_.eventCount, 1);
}

// A body of a system over a tree-form mesh of 18 triangles; the system keeps a mesh cache.
class SimDetectMeshCache : public SimDetect {
protected:
    void Build(float height)
    {
        MakeWorld(16);
        std::vector<Vector3> corners;
        std::vector<std::vector<uint16_t>> triangles;
        for (int z = 0; z < 4; ++z)
            for (int x = 0; x < 4; ++x)
                corners.push_back({float(4 * x - 6), 0, float(4 * z - 6), 1});
        for (int z = 0; z < 3; ++z)
            for (int x = 0; x < 3; ++x) {
                const uint16_t i = uint16_t(4 * z + x);
                triangles.push_back({i, uint16_t(i + 4), uint16_t(i + 5)});
                triangles.push_back({i, uint16_t(i + 5), uint16_t(i + 1)});
            }
        desc_ = test_support::MakeTriangleMesh(corners, triangles);
        desc_.form = kCollMeshTree;
        mesh_ = std::make_unique<test_support::LoadedMesh>(desc_);
        ASSERT_NE(mesh_->get(), nullptr);
        meshShape_ = collShapeSetup(nullptr, kCollKindMesh, mesh_->get(), 0.0f, nullptr, 0, nullptr);
        ASSERT_NE(meshShape_, nullptr);
        floor_ = Add(meshShape_, 0, {0, 0, 0, 1});
        ball_ = Add(Sphere(0.5f, 1), kSimActorDynamic, {0.3f, height, 0.2f, 1});
        system_.meshCache = &cache_;
        ball_->system = &system_;
        simCollisionDetect(&world_);  // places both shapes
        ASSERT_EQ(MeshOfFloor()->triangleCount, 18u);
    }
    void TearDown() override
    {
        if (ball_)
            ball_->system = nullptr;
        ball_ = nullptr;
        SimDetect::TearDown();
        if (meshShape_ && meshShape_->useCount == 0)
            collShapeRelease(meshShape_);
        meshShape_ = nullptr;
        mesh_.reset();
    }
    const CollMesh* MeshOfFloor() const { return &static_cast<const CollMeshInstance*>(floor_->placedShape)->mesh; }

    test_support::CollisionMeshDesc desc_;
    std::unique_ptr<test_support::LoadedMesh> mesh_;
    CollShape* meshShape_ = nullptr;
    SimActor* floor_ = nullptr;
    SimActor* ball_ = nullptr;
    SimSystemRecord system_{};
    CollMeshNodeCache cache_{};
};

TEST_F(SimDetectMeshCache, ACacheIsRefreshedWhenOlderThanTwoFramesOrOneForItsOwnMesh)
{
    Build(0.45f);
    struct Case {
        uint32_t age;
        bool ownMesh;
        bool refreshed;
    };
    const Case cases[] = {{3, false, true}, {2, false, false}, {2, true, true}, {1, true, false}, {0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "age " << c.age << (c.ownMesh ? " own mesh" : " other mesh"));
        const uint32_t now = bkGetFrameCounter();
        cache_ = CollMeshNodeCache{};
        cache_.frame = now - c.age;
        cache_.mesh = c.ownMesh ? MeshOfFloor() : nullptr;
        EXPECT_EQ(simRefreshSystemMeshCache(nullptr, ball_, floor_), c.refreshed ? 1 : 0);
        EXPECT_EQ(cache_.frame, c.refreshed ? now : now - c.age);
        if (c.refreshed) {
            EXPECT_EQ(cache_.mesh, MeshOfFloor());
            EXPECT_GT(cache_.count, 0);
        }
    }
    // Without the setting the cache is left alone.
    const SimCollisionSettings saved = simSetCollisionSettings({1, 0, 0});
    cache_ = CollMeshNodeCache{};
    cache_.frame = bkGetFrameCounter() - 5;
    EXPECT_EQ(simRefreshSystemMeshCache(nullptr, ball_, floor_), 0);
    simSetCollisionSettings(saved);
}

const CollMeshNodeCache* g_lastCache = nullptr;
int g_meshTests = 0;
int32_t MeshRecorder(const void*, const void*, const Vector3*, uint32_t, CollContact*, int32_t,
                     CollMeshNodeCache* cache)
{
    g_lastCache = cache;
    ++g_meshTests;
    return 0;
}

TEST_F(SimDetectMeshCache, AHeldCacheIsPassedToTheMeshTestAndAnEmptyOneAnswersAtOnce)
{
    for (float height : {0.45f, 5.0f}) {
        SCOPED_TRACE(testing::Message() << "height " << height);
        TearDown();
        Build(height);
        cache_ = CollMeshNodeCache{};
        cache_.frame = bkGetFrameCounter() - 3;
        ASSERT_EQ(simRefreshSystemMeshCache(nullptr, ball_, floor_), 1);
        CollisionPairTable table = collBuiltPairTable();
        table.pair[kCollKindSphere][kCollKindMesh] = MeshRecorder;
        const CollisionPairTable* previous = collInstallPairTable(&table);
        g_lastCache = nullptr;
        g_meshTests = 0;
        CollContact contacts[4];
        EXPECT_EQ(simCollideActors(ball_, floor_, nullptr, 0x16, contacts, 4), 0);
        collInstallPairTable(previous == &table ? nullptr : previous);
        if (height < 1.0f) {
            ASSERT_GT(cache_.count, 0);
            EXPECT_EQ(g_meshTests, 1);
            EXPECT_EQ(g_lastCache, &cache_);
        } else {
            ASSERT_EQ(cache_.count, 0) << "nothing near a ball high above";
            EXPECT_EQ(g_meshTests, 0) << "the empty region answers";
        }
    }
}

TEST_F(SimDetectMeshCache, ACompoundGathersTheMeshNearItsBoxFirstAndNothingNearIsNoContact)
{
    Build(0.45f);
    ASSERT_NE(MeshOfFloor()->flags & kCollMeshPlacedCopy, 0u);
    ASSERT_EQ(MeshOfFloor()->flags & kCollMeshRotated, 0u);
    CollShape* compound = nullptr;
    for (int i = 0; i < 2; ++i)
        compound = collShapeAddChild(compound, Sphere(0.5f, 1.0f), nullptr, nullptr, 4, nullptr);
    ASSERT_NE(compound, nullptr);
    for (float height : {0.45f, 5.0f}) {
        SCOPED_TRACE(testing::Message() << "height " << height);
        CollSphere copies[2] = {};
        copies[0].centre = {0, height, 0, 1};
        copies[1].centre = {0.8f, height, 0, 1};
        copies[0].radius = copies[1].radius = 0.5f;
        void* placed[2] = {&copies[0], &copies[1]};
        SimActor a{};
        a.kind = uint32_t(kCollKindCompound);
        a.shape = compound;
        a.placedShape = placed;
        a.boundsMin = {-0.5f, height - 0.5f, -0.5f, 1};
        a.boundsMax = {1.3f, height + 0.5f, 0.5f, 1};
        CollisionPairTable table = collBuiltPairTable();
        table.pair[kCollKindSphere][kCollKindMesh] = MeshRecorder;
        const CollisionPairTable* previous = collInstallPairTable(&table);
        g_lastCache = nullptr;
        g_meshTests = 0;
        CollContact contacts[8];
        EXPECT_EQ(simCollideActors(&a, floor_, nullptr, 0x16, contacts, 8), 0);
        collInstallPairTable(previous == &table ? nullptr : previous);
        if (height < 1.0f) {
            EXPECT_EQ(g_meshTests, 2) << "each child against the mesh";
            EXPECT_NE(g_lastCache, nullptr) << "starting from the part gathered";
        } else {
            EXPECT_EQ(g_meshTests, 0);
        }
    }
    collShapeRelease(compound);
}

} // namespace
