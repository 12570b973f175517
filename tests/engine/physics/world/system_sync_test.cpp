// The synchronisation of bodies, systems and animated actors through a world update: follow
// impulses, the systems-from-actors test and its batches, the per-kind batches of the system
// work, the write-back batches, the node update, the drag of a ragdoll with drag, and world
// flag 0x400000 that stops all of it. Systems are records made by hand and linked into a real
// world's system ring; the real task pool runs the write-back on workers and inline.

#include "engine/physics/world/system_sync.h"

#include "engine/animation/actor.h"
#include "engine/collision/mesh.h"
#include "engine/physics/collision/collision_tree.h"
#include "engine/physics/dynamics/ragdoll_drive.h"
#include "engine/physics/dynamics/sim_system.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "maths/quaternion.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"

#include "../../animation/actor_fixture.h"
#include "support/actor_data_writer.h"
#include "support/case_names.h"
#include "support/collision_mesh_writer.h"
#include "support/contact_probe.h"
#include "support/mesh_queries.h"
#include "support/sim_bodies.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::CaseNameFrom;
using test_support::P;

constexpr uint32_t kLimitsFollowers = 0x2000;

// What a submitter saw of one batch.
struct Submitted {
    std::string name;
    int pool;
    int slot;
    int32_t count;
};
std::vector<Submitted> g_submitted;

void RecordAndRun(const char* name, int pool, int slot, SimSystemRecord** systems, int32_t count, TaskJobFunction job,
                  uintptr_t value1, uintptr_t value2)
{
    g_submitted.push_back({name, pool, slot, count});
    job(systems, count, int(sizeof(SimSystemRecord*)), value1, value2);
}

void RecordAndSubmit(const char* name, int pool, int slot, SimSystemRecord** systems, int32_t count,
                     TaskJobFunction job, uintptr_t value1, uintptr_t value2)
{
    g_submitted.push_back({name, pool, slot, count});
    bkSubmitTask(pool, systems, count, int(sizeof(SimSystemRecord*)), job, value1, value2, 1, nullptr);
}

// A world of 16 pairs with bodies and hand-made system records in its ring; actors from a
// two-node chain. Everything goes back as it was.
class SystemSync : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        ASSERT_EQ(simCreateWorld(&world, 16, 0, nullptr, 0, 0, 0, 0, 0, 0), &world);
        data_ = std::make_unique<animation_test::FixedActorData>(test_support::ChainActorDesc(2, 0));
        ASSERT_NE(data_->get(), nullptr);
        previousSubmit_ = simSetSystemJobSubmit(RecordAndRun);
        g_submitted.clear();
    }
    void TearDown() override
    {
        simSetSystemJobSubmit(previousSubmit_);
        g_submitted.clear();
        for (SimActor* body : inWorld)
            simWorldRemoveActor(&world, body);
        for (auto& system : systems) {
            system->ring.prev->next = system->ring.next;
            system->ring.next->prev = system->ring.prev;
            for (int32_t i = 0; i < system->bodyCount; ++i)
                simActorSetSystem(system->bodies[i], nullptr);
        }
        world.systemCount = 0;
        systems.clear();
        for (Actor* actor : actors)
            bDeleteActor(actor);
        actors.clear();
        for (collNodeRef& node : nodes)
            collNodeRelease(&node, "test group");
        nodes.clear();
        simDestroyWorld(&world);
        data_.reset();
        BodyTest::TearDown();
    }

    Actor* MakeActor()
    {
        Actor* actor = bCreateActor(nullptr, data_->get(), 1, 0, 0, 0);
        EXPECT_NE(actor, nullptr);
        actor->position = P(0, 0, 0);
        actor->orientation = {0, 0, 0, 1};
        actor->scale = {1, 1, 1, 1};
        actor->lastStep = 1.0f;
        bUpdateActorMatrix(actor);
        actors.push_back(actor);
        return actor;
    }
    // A system record with parts (free spheres at `at`), linked at the front of the ring.
    SimSystemRecord* AddSystem(uint32_t kind, int32_t mode, Actor* actor, int partCount = 1,
                               const Vector3& at = P(0, 0, 0))
    {
        systems.push_back(std::make_unique<SimSystemRecord>());
        SimSystemRecord* s = systems.back().get();
        s->kind = kind;
        s->mode = mode;
        s->flags = kSimSystemParts;
        s->node = kCollNullNode;
        s->groupNodes[0] = kCollNullNode;
        s->groupNodes[1] = kCollNullNode;
        s->scale = 1.0f;
        s->driveStrength = 1.0f;
        s->followStrength = -1.0f;
        s->partFrameOffset = P(0, 0, 0);
        s->actor = actor;
        s->world = &world;
        partStore.emplace_back();
        for (int i = 0; i < partCount; ++i) {
            SimActor* part = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, at);
            simActorSetSystem(part, s);
            partStore.back().push_back(part);
        }
        s->bodies = partStore.back().data();
        s->bodyCount = partCount;
        SimRingLink* sentinel = world.systemRing;
        s->ring.next = sentinel->next;
        s->ring.prev = sentinel;
        sentinel->next->prev = &s->ring;
        sentinel->next = &s->ring;
        ++world.systemCount;
        return s;
    }
    SimActor* AddBody(uint32_t flags, const Vector3& at = P(0, 0, 0))
    {
        SimActor* body = Body(Sphere(0.5f, 2.0f), flags, at);
        simWorldAddActor(&world, body, kCollNullNode);
        inWorld.push_back(body);
        return body;
    }
    collNodeRef GroupNode(uint32_t kind)
    {
        collNodeRef node = kCollNullNode;
        EXPECT_EQ(collNodeInit(&node, kind, nullptr, nullptr, "test group"), 1);
        nodes.push_back(node);
        return node;
    }

    SimWorld world{};
    std::unique_ptr<animation_test::FixedActorData> data_;
    std::vector<std::unique_ptr<SimSystemRecord>> systems;
    std::vector<std::vector<SimActor*>> partStore;
    std::vector<Actor*> actors;
    std::vector<SimActor*> inWorld;
    std::vector<collNodeRef> nodes;
    SimSystemJobSubmit previousSubmit_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Which systems need their parts placed from the animation.

enum Group { kNone, kPlain, kNeverPaired };

struct NeedsDriveCase {
    const char* name;
    int32_t mode;
    int parts;
    int last;
    Group a;
    Group b;
    uint32_t flags;
    int expected;
};
void PrintTo(const NeedsDriveCase& c, std::ostream* os)
{
    *os << c.name;
}

class NeedsDrive : public SystemSync, public ::testing::WithParamInterface<NeedsDriveCase> {};

TEST_P(NeedsDrive, FollowsModeGroupsAndTheLastSubstep)
{
    const NeedsDriveCase& c = GetParam();
    SimSystemRecord* s = AddSystem(kSimSystemRagdoll, c.mode, nullptr, c.parts);
    s->flags |= c.flags;
    const Group groups[2] = {c.a, c.b};
    for (int g = 0; g < 2; ++g)
        if (groups[g] != kNone)
            s->groupNodes[g] = GroupNode(0x10 | (groups[g] == kNeverPaired ? 0x200u : 0u));
    EXPECT_EQ(simSystemNeedsDrive(s, c.last), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NeedsDrive,
    ::testing::Values(NeedsDriveCase{"LastSubstepInModeZero", 0, 1, 1, kNone, kNone, 0, 1},
                      NeedsDriveCase{"LastSubstepInModeOne", 1, 1, 1, kNone, kNone, 0, 1},
                      NeedsDriveCase{"DrivenModeNever", 2, 1, 1, kPlain, kPlain, 0, 0},
                      NeedsDriveCase{"RagdollModeNever", 6, 1, 1, kPlain, kPlain, 0, 0},
                      NeedsDriveCase{"NoPartsNever", 0, 0, 1, kPlain, kNone, 0, 0},
                      NeedsDriveCase{"NoGroupsNotLast", 0, 1, 0, kNone, kNone, 0, 0},
                      NeedsDriveCase{"PairedGroupA", 0, 1, 0, kPlain, kNone, 0, 1},
                      NeedsDriveCase{"PairedGroupB", 0, 1, 0, kNone, kPlain, 0, 1},
                      NeedsDriveCase{"NeverPairedGroupA", 0, 1, 0, kNeverPaired, kNone, 0, 0},
                      NeedsDriveCase{"BothNeverPairedCollide", 0, 1, 0, kNeverPaired, kNeverPaired, 0, 1},
                      NeedsDriveCase{"BothNeverPairedNoSelfCollision", 0, 1, 0, kNeverPaired, kNeverPaired,
                                     kSimSystemNoSelfCollision, 0}),
    CaseNameFrom(&NeedsDriveCase::name));

// ---------------------------------------------------------------------------------------------
// The batches of the three jobs.

enum Stage { kFromActors, kSystemWork, kActorsFromSystems };

struct BatchCase {
    const char* name;
    Stage stage;
    uint32_t kind;
    int32_t mode;
    bool withActor;
    uint32_t systemFlags;
    uint32_t worldFlags;
    const char* job;  // null: nothing batched
    int slot;
    bool firstPartAsleep = false;
};
void PrintTo(const BatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class Batches : public SystemSync, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(Batches, TwoHundredSystemsMakeJobsOf128And72)
{
    const BatchCase& c = GetParam();
    Actor* actor = c.withActor ? MakeActor() : nullptr;
    for (int i = 0; i < 200; ++i) {
        SimSystemRecord* s = AddSystem(c.kind, c.mode, actor, 1, P(float(i), 0, 0));
        s->flags |= c.systemFlags;
        if (c.firstPartAsleep)
            s->bodies[0]->state |= kSimStateAsleep;
    }
    world.flags = c.worldFlags;
    switch (c.stage) {
    case kFromActors:
        simWorldSystemsFromActors(&world, 1.0f / 120.0f);
        break;
    case kSystemWork:
        simWorldSystemWork(&world, 1.0f / 120.0f);
        break;
    case kActorsFromSystems:
        simWorldActorsFromSystems(&world);
        break;
    }
    if (c.job == nullptr) {
        EXPECT_TRUE(g_submitted.empty());
        return;
    }
    ASSERT_EQ(g_submitted.size(), 2u);
    EXPECT_EQ(g_submitted[0].count, 128);
    EXPECT_EQ(g_submitted[1].count, 72);
    for (const Submitted& s : g_submitted) {
        EXPECT_EQ(s.name, c.job);
        EXPECT_EQ(s.pool, 0);
        EXPECT_EQ(s.slot, c.slot);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, Batches,
    ::testing::Values(
        BatchCase{"FromActorsOnTheLastSubstep", kFromActors, kSimSystemRagdoll, 0, true, 0,
                  kSimWorldLastSubstep, "Simulation Systems Update From Actors", 3},
        BatchCase{"FromActorsDrivenEachStep", kFromActors, kSimSystemRagdoll, 2, true, kSimSystemDriveEachStep, 0,
                  "Simulation Systems Update From Actors", 2},
        BatchCase{"FromActorsNothingToDrive", kFromActors, kSimSystemRagdoll, 0, true, 0, 0, nullptr, 0},
        BatchCase{"FromActorsNeedsAnActor", kFromActors, kSimSystemRagdoll, 0, false, 0, kSimWorldLastSubstep,
                  nullptr, 0},
        BatchCase{"SystemWorkOfParticleSystems", kSystemWork, kSimSystemParticles, 0, false, 0, 0,
                  "Simulation Systems Update / Ragdoll", 4},
        BatchCase{"SystemWorkOfRagdollsWithDrag", kSystemWork, kSimSystemDragRagdoll, 6, false, 0, 0,
                  "Simulation Systems Update / Ragdoll", 4},
        BatchCase{"SystemWorkNothingForPlainRagdolls", kSystemWork, kSimSystemRagdoll, 6, false, 0, 0, nullptr, 0},
        BatchCase{"SystemWorkNothingForRagdollsWithDragAsleep", kSystemWork, kSimSystemDragRagdoll, 6, false, 0, 0,
                  nullptr, 0, true},
        BatchCase{"SystemWorkOfSpringMeshes", kSystemWork, kSimSystemSpringMesh, 0, false, 0, 0,
                  "Simulation Systems Update / Ragdoll", 4},
        BatchCase{"SystemWorkNothingForSpringMeshesAsleep", kSystemWork, kSimSystemSpringMesh, 0, false, 0, 0, nullptr,
                  0, true},
        BatchCase{"SystemWorkOfParticleSystemsAsleep", kSystemWork, kSimSystemParticles, 0, false, 0, 0,
                  "Simulation Systems Update / Ragdoll", 4, true},
        BatchCase{"SystemWorkNothingForArticulatedWithoutJoints", kSystemWork, kSimSystemArticulated, 6, false, 0, 0,
                  nullptr, 0},
        BatchCase{"WriteBackOfRagdollMode", kActorsFromSystems, kSimSystemRagdoll, 6, true, 0, 0,
                  "Simulation Update Actors From Systems", 1},
        BatchCase{"WriteBackOfAnimatedModeRunsAtOnce", kActorsFromSystems, kSimSystemRagdoll, 0, true, 0, 0,
                  nullptr, 0}),
    CaseNameFrom(&BatchCase::name));

// ---------------------------------------------------------------------------------------------
// The write-back on the task pool.

class PoolWriteBack : public SystemSync {
protected:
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
        if (tasks_) {
            test_support::RunBounded([] {
                bkShutdownTasks();
                bkShutdownThreads();
            });
            tasks_ = false;
        }
        SystemSync::TearDown();
    }
    // 200 ragdolls, each the reference part of its own actor, the part at (i, 1, 0) and the
    // actor at (0, 0, i): the root node's local position must become (i, 1, -i).
    void MakeRagdolls()
    {
        for (int i = 0; i < 200; ++i) {
            Actor* actor = MakeActor();
            actor->position = P(0, 0, float(i));
            SimSystemRecord* s = AddSystem(kSimSystemRagdoll, 6, actor, 1, P(float(i), 1, 0));
            ASSERT_EQ(simActorSetAnimLink(s->bodies[0], actor, kSimLinkDrivesActor | kSimLinkReference,
                                          &actor->nodes[0], nullptr, nullptr, nullptr),
                      1);
            actor->nodes[0].position = P(-1, -1, -1);
        }
    }
    void ExpectWrittenBack()
    {
        for (size_t i = 0; i < actors.size(); ++i) {
            const Vector3& local = actors[i]->nodes[0].position;
            ASSERT_EQ(local.x, float(i)) << i;
            ASSERT_EQ(local.y, 1.0f) << i;
            ASSERT_EQ(local.z, -float(i)) << i;
        }
    }
    bool tasks_ = false;
};

TEST_F(PoolWriteBack, WorkersAndTheInlinePathWriteBackEverySystem)
{
    simSetSystemJobSubmit(RecordAndSubmit);
    StartTasks();
    MakeRagdolls();
    test_support::RunBounded([&] { simWorldActorsFromSystems(&world); }, std::chrono::milliseconds(60000));
    ExpectWrittenBack();
    ASSERT_EQ(g_submitted.size(), 2u);
    EXPECT_EQ(g_submitted[0].name, kSimActorsFromSystemsJobName);

    // Inline: every job record of the pool is held by a job nobody waits for yet.
    for (Actor* actor : actors)
        actor->nodes[0].position = P(-1, -1, -1);
    TaskJob* held[kTaskJobCount] = {};
    static int items[kTaskJobCount][64];
    auto nothing = [](void*, int, int, uintptr_t, uintptr_t) {};
    for (int k = 0; k < kTaskJobCount; ++k)
        bkSubmitTask(k + 1, items[k], 64, sizeof(int), nothing, 0, 0, 0, &held[k]);
    test_support::RunBounded([&] { simWorldActorsFromSystems(&world); }, std::chrono::milliseconds(60000));
    test_support::RunBounded([&] {
        for (TaskJob* job : held)
            if (job)
                bkWaitTask(job);
    });
    ExpectWrittenBack();
}

// ---------------------------------------------------------------------------------------------
// Follow impulses.

enum ContactSide { kNoContact, kSideA, kSideB };

struct FollowCase {
    const char* name;
    uint32_t linkFlags;
    float systemStrength;  // below -1: the body belongs to no system
    ContactSide contact;
    Vector3 velocity;
    Vector3 expected;
};
void PrintTo(const FollowCase& c, std::ostream* os)
{
    *os << c.name;
}

class FollowImpulses : public SystemSync, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowImpulses, PullTheVelocityTowardTheAnimationsMotion)
{
    const FollowCase& c = GetParam();
    Actor* actor = MakeActor();
    actor->motionTranslation = P(0, 0, 0);  // the animated actor rests
    SimActor* body = AddBody(kSimActorDynamic | kSimActorNoGravity);
    ASSERT_EQ(simActorSetAnimLink(body, actor, c.linkFlags, &actor->nodes[0], nullptr, nullptr, nullptr), 1);
    body->velocity = c.velocity;
    if (c.systemStrength >= -1.0f) {
        SimSystemRecord* s = AddSystem(kSimSystemRagdoll, 6, nullptr, 0);
        s->followStrength = c.systemStrength;
        body->system = s;
    }
    SimActor* wall = nullptr;
    if (c.contact != kNoContact) {
        wall = Body(Sphere(0.5f, 0.0f), kLimitsFollowers, P(2, 0, 0));
        SimContact& contact = world.contactCache[0];
        contact.actorA = c.contact == kSideA ? body : wall;
        contact.actorB = c.contact == kSideA ? wall : body;
        contact.contact.normal = {1, 0, 0, 0};
        body->contactSlots[0].body = wall;
        body->contactSlots[0].index = 0;
    }
    world.passLength = 1.0f / 120.0f;
    simWorldFollowImpulses(&world, 1.0f / 60.0f);
    EXPECT_NEAR(body->velocity.x, c.expected.x, 1e-5f);
    EXPECT_NEAR(body->velocity.y, c.expected.y, 1e-5f);
    EXPECT_NEAR(body->velocity.z, c.expected.z, 1e-5f);
    body->system = nullptr;
    body->contactSlots[0].body = nullptr;
    world.contactCache[0].actorA = world.contactCache[0].actorB = nullptr;
}

constexpr uint32_t kFollow = 0x1 | 0x2 | 0x100;

INSTANTIATE_TEST_SUITE_P(
    Cases, FollowImpulses,
    ::testing::Values(
        FollowCase{"RestingAnimationTakesAFifthOfTheVelocity", kFollow, -2.0f, kNoContact, P(5, 0, -10), P(4, 0, -8)},
        FollowCase{"DrivenPartsFollowToo", 0x1 | 0x20 | 0x100, -2.0f, kNoContact, P(5, 0, 0), P(4, 0, 0)},
        FollowCase{"WithoutTheImpulseFlagNothing", 0x1 | 0x2, -2.0f, kNoContact, P(5, 0, 0), P(5, 0, 0)},
        FollowCase{"InactiveLinkNothing", 0x2 | 0x100, -2.0f, kNoContact, P(5, 0, 0), P(5, 0, 0)},
        FollowCase{"SystemStrengthHalf", kFollow, 0.5f, kNoContact, P(5, 0, 0), P(2.5f, 0, 0)},
        FollowCase{"NegativeSystemStrengthTakesTheDefault", kFollow, -1.0f, kNoContact, P(5, 0, 0), P(4, 0, 0)},
        FollowCase{"ZeroSystemStrengthNothing", kFollow, 0.0f, kNoContact, P(5, 0, 0), P(5, 0, 0)},
        FollowCase{"KeepHeightLeavesY", kFollow | 0x80, -2.0f, kNoContact, P(5, 5, 0), P(4, 5, 0)},
        FollowCase{"TargetIntoALimitingBodyAsALosesThatComponent", kFollow, -2.0f, kSideA, P(5, 0, 5), P(5, 0, 4)},
        FollowCase{"AsBTheSameTargetPullsAway", kFollow, -2.0f, kSideB, P(5, 0, 5), P(4, 0, 4)}),
    CaseNameFrom(&FollowCase::name));

TEST_F(SystemSync, TheFollowTargetIsTheAnimationsDisplacementPerSecond)
{
    Actor* actor = MakeActor();
    actor->lastStep = 2.0f;
    actor->motionTranslation = P(0.2f, 0, 0);  // over two frames: 6 units a second
    SimActor* body = AddBody(kSimActorDynamic | kSimActorNoGravity);
    ASSERT_EQ(simActorSetAnimLink(body, actor, kFollow, &actor->nodes[0], nullptr, nullptr, nullptr), 1);
    body->velocity = P(1, 0, 0);
    world.passLength = 1.0f / 120.0f;
    simWorldFollowImpulses(&world, 1.0f / 60.0f);
    EXPECT_NEAR(body->velocity.x, 1.0f + 0.2f * 5.0f, 1e-5f);
}

TEST_F(SystemSync, WorldFlag400KeepsTheFollowImpulsesOff)
{
    Actor* actor = MakeActor();
    SimActor* body = AddBody(kSimActorDynamic | kSimActorNoGravity);
    ASSERT_EQ(simActorSetAnimLink(body, actor, kFollow, &actor->nodes[0], nullptr, nullptr, nullptr), 1);
    body->velocity = P(5, 0, 0);
    world.passLength = 1.0f / 120.0f;
    world.flags = kSimWorldNoFollowImpulses;
    simWorldFollowImpulses(&world, 1.0f / 60.0f);
    EXPECT_EQ(body->velocity.x, 5.0f);
    world.flags = 0;
    simWorldFollowImpulses(&world, 1.0f / 60.0f);
    EXPECT_NEAR(body->velocity.x, 4.0f, 1e-5f);
}

// ---------------------------------------------------------------------------------------------
// The node update, the drag and world flag 0x400000.

TEST_F(SystemSync, TheNodeUpdateMovesTheActorAndRefreshesItsMatricesOnTheLastSubstepOnly)
{
    Actor* actor = MakeActor();
    SimActor* body = AddBody(kSimActorDynamic | kSimActorNoGravity, P(3, 0, 0));
    ASSERT_EQ(simActorSetAnimLink(body, actor, 0x1 | 0x10 | 0x40, &actor->nodes[0], nullptr, nullptr, nullptr), 1);
    body->previousPosition = P(2, 0, 0);
    actor->flags |= kActorSimulated;

    world.flags = 0;
    simWorldUpdateNodes(&world);
    EXPECT_EQ(actor->position.x, 1.0f);
    EXPECT_EQ(actor->world.m[3][0], 0.0f);

    world.flags = kSimWorldLastSubstep;
    simWorldUpdateNodes(&world);
    EXPECT_EQ(actor->position.x, 2.0f);
    EXPECT_EQ(actor->world.m[3][0], 2.0f);

    // A body that belongs to a system is the system's to write back.
    SimSystemRecord* s = AddSystem(kSimSystemRagdoll, 6, nullptr, 0);
    body->system = s;
    simWorldUpdateNodes(&world);
    EXPECT_EQ(actor->position.x, 2.0f);
    body->system = nullptr;
}

TEST_F(SystemSync, DragPullsEachPartAgainstItsVelocityUnlessSwitchedOff)
{
    SimSystemRecord* s = AddSystem(kSimSystemDragRagdoll, 6, nullptr, 2);
    s->dragWords[2] = 7;
    simDragSystemInit(s);
    EXPECT_EQ(s->dragFlags, 2u);
    for (uint32_t word : s->dragWords)
        EXPECT_EQ(word, 0u);
    s->dragFactor = 3.0f;
    world.mediumViscosity = 0.5f;
    s->bodies[0]->velocity = P(2, 0, -4);
    s->bodies[1]->velocity = P(0, 1, 0);
    float r = 0, f = 0, t = 0, drag = 0, angular = 0;
    simGetMaterialPairParams(&world, s->bodies[0]->material, s->bodies[0]->material, &r, &f, &t, &drag, &angular);
    const float k = 3.0f * drag * 0.5f;

    simDragSystemApply(s);
    EXPECT_FLOAT_EQ(s->bodies[0]->force.x, -2.0f * k);
    EXPECT_FLOAT_EQ(s->bodies[0]->force.z, 4.0f * k);
    EXPECT_FLOAT_EQ(s->bodies[1]->force.y, -k);

    s->dragFlags |= 0x1;
    const Vector3 before = s->bodies[0]->force;
    simDragSystemApply(s);
    EXPECT_EQ(s->bodies[0]->force.x, before.x);
    EXPECT_EQ(s->bodies[0]->force.z, before.z);
}

TEST_F(SystemSync, WorldFlag400000StopsEverySynchronisation)
{
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "running");
        Actor* actor = MakeActor();
        SimActor* follower = AddBody(kSimActorDynamic | kSimActorNoGravity | kSimActorNoDrag, P(0, 5, 0));
        ASSERT_EQ(simActorSetAnimLink(follower, actor, kFollow, &actor->nodes[0], nullptr, nullptr, nullptr), 1);
        follower->velocity = P(5, 0, 0);
        SimSystemRecord* s = AddSystem(kSimSystemRagdoll, 6, actor, 1, P(3, 0, 0));
        ASSERT_EQ(simActorSetAnimLink(s->bodies[0], actor, kSimLinkDrivesActor | kSimLinkReference, &actor->nodes[1],
                                      nullptr, nullptr, nullptr),
                  1);
        actor->nodes[1].position = P(-1, -1, -1);
        world.passLength = 1.0f / 120.0f;
        simWorldUpdate(&world, 1.0f / 60.0f, stopped ? kSimWorldNoSystemSync : 0, 0);
        if (stopped) {
            EXPECT_EQ(follower->velocity.x, 5.0f);
            EXPECT_EQ(actor->nodes[1].position.x, -1.0f);
        } else {
            EXPECT_LT(follower->velocity.x, 5.0f);
            EXPECT_EQ(actor->nodes[1].position.x, 3.0f);
        }
        simWorldRemoveActor(&world, follower);
        inWorld.pop_back();
    }
}

// ---------------------------------------------------------------------------------------------
// Stage 9's followers and stage 11's head vectors.

TEST_F(SystemSync, AFollowerTakesItsActorsPoseAndMeasuresItsVelocityOnTheFirstSubstepOnly)
{
    Actor* actor = MakeActor();
    actor->position = P(1, 0, 0);
    bUpdateActorMatrix(actor);
    SimActor* follower = AddBody(kSimActorDynamic | kSimActorNoGravity, P(1, 0.5f, 0));
    ASSERT_EQ(simActorSetAnimLink(follower, actor, 0x1 | 0x2, &actor->nodes[0], nullptr, nullptr, nullptr), 1);
    follower->previousPosition = P(1, 0.5f, 0);
    // A part of a system (not its single body) is the system's to place.
    SimActor* part = AddBody(kSimActorDynamic | kSimActorNoGravity, P(5, 5, 5));
    ASSERT_EQ(simActorSetAnimLink(part, actor, 0x1 | 0x2, &actor->nodes[0], nullptr, nullptr, nullptr), 1);
    SimSystemRecord* s = AddSystem(kSimSystemRagdoll, 6, nullptr, 0);
    part->system = s;

    world.flags = kSimWorldFirstSubstep;
    simWorldSystemsFromActors(&world, 1.0f / 120.0f);
    EXPECT_NEAR(follower->position.x, 1.0f, 1e-6f);
    EXPECT_NEAR(follower->position.y, 0.0f, 1e-6f);
    // (0, -0.5, 0) over a frame-time value of 1: -30 units a second.
    EXPECT_NEAR(follower->velocity.y, -30.0f, 1e-4f);
    EXPECT_EQ(part->position.x, 5.0f);

    // Later substeps use the stored velocity, whatever the body did meanwhile.
    follower->velocity = P(0, 0, 0);
    world.flags = 0;
    simWorldSystemsFromActors(&world, 1.0f / 120.0f);
    EXPECT_NEAR(follower->velocity.y, -30.0f, 1e-4f);
    part->system = nullptr;
}

TEST_F(SystemSync, ASystemOutOfTheTreeTakesItsSingleBodysLeadingVectors)
{
    SimSystemRecord* s = AddSystem(kSimSystemRagdoll, 6, nullptr, 0);
    SimActor* single = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(2, 3, 4));
    single->boundsMin = P(1, 2, 3);
    single->boundsMax = P(4, 5, 6);
    s->singleBody = single;
    simWorldSystemWork(&world, 1.0f / 120.0f);
    EXPECT_EQ(s->headVectors[0].x, 1.0f);
    EXPECT_EQ(s->headVectors[0].z, 3.0f);
    EXPECT_EQ(s->headVectors[1].y, 5.0f);
    s->singleBody = nullptr;
}

struct MatrixCase {
    const char* name;
    int32_t mode;
    uint32_t worldFlags;
    bool refreshed;
};
void PrintTo(const MatrixCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActorMatrices : public SystemSync, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(ActorMatrices, AreRefreshedForFollowingModesOnTheFirstSubstep)
{
    const MatrixCase& c = GetParam();
    Actor* actor = MakeActor();
    AddSystem(kSimSystemRagdoll, c.mode, actor, 0);
    actor->position = P(4, 0, 0);  // the matrices still say the origin
    world.flags = c.worldFlags;
    simWorldSystemsFromActors(&world, 1.0f / 120.0f);
    EXPECT_EQ(actor->world.m[3][0], c.refreshed ? 4.0f : 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActorMatrices,
    ::testing::Values(MatrixCase{"Mode0FirstSubstep", 0, kSimWorldFirstSubstep, true},
                      MatrixCase{"Mode1FirstSubstep", 1, kSimWorldFirstSubstep, true},
                      MatrixCase{"Mode0LaterSubstep", 0, kSimWorldLastSubstep, false},
                      MatrixCase{"Mode6FirstSubstep", 6, kSimWorldFirstSubstep, false},
                      MatrixCase{"Mode2FirstSubstep", 2, kSimWorldFirstSubstep, false}),
    CaseNameFrom(&MatrixCase::name));

// ---------------------------------------------------------------------------------------------
// The hooks of a deforming mesh: a mesh of parts bound to an actor.

test_support::CollisionMeshDesc MeshPiece(float x)
{
    test_support::CollisionMeshDesc d =
        test_support::MakeTriangleMesh({{x, 0, 0, 1}, {x, 0, 1, 1}, {x + 1, 0, 1, 1}}, {{0, 1, 2}});
    d.form = kCollMeshTree;
    return d;
}

TEST_F(SystemSync, MeshHooksMeasureAndStoreTheMotionOfADeformingMesh)
{
    test_support::CollisionMeshDesc desc;
    desc.form = kCollMeshParts;
    desc.boxFromVertices = false;
    test_support::CollisionMeshDesc root = MeshPiece(0);
    root.parts = {MeshPiece(1)};
    desc.parts = {root};
    test_support::LoadedMesh mesh(desc);
    ASSERT_NE(mesh.get(), nullptr);
    Actor* actor = MakeActor();
    CollShape* shape = collShapeSetup(nullptr, kCollKindMesh, mesh.get(), 0.0f, nullptr, 0, nullptr);
    ASSERT_NE(shape, nullptr);
    collShapeSetupActorMesh(shape, actor);
    SimActor* body = Body(shape, 0, P(0, 0, 0));
    ASSERT_NE(body, nullptr);
    CollMesh* part = mesh->firstPart;
    ASSERT_NE(part, nullptr);
    // The actor rises by one unit over half a second.
    actor->world.m[3][1] += 1.0f;
    const float dt = 0.5f;

    body->flags |= kSimActorNotTreeMesh;
    EXPECT_EQ(simMeshUpdateHook(&world, body, &dt), 1);
    EXPECT_EQ(part->linearVelocity.y, 0.0f);

    body->flags &= ~kSimActorNotTreeMesh;
    EXPECT_EQ(simMeshUpdateHook(&world, body, &dt), 1);
    EXPECT_NEAR(part->linearVelocity.y, 2.0f, 1e-5f);

    // The end of the update keeps this pose as the next update's starting point.
    EXPECT_EQ(simMeshEndHook(&world, body), 1);
    EXPECT_EQ(simMeshUpdateHook(&world, body, &dt), 1);
    EXPECT_EQ(part->linearVelocity.y, 0.0f);
    Destroy(body);
    collShapeRelease(shape);
}

TEST_F(SystemSync, AnAttachedSystemFollowsItsBodyWithItsOffsetAndTurn)
{
    SimSystemRecord* s = AddSystem(kSimSystemRagdoll, 6, nullptr, 1, P(0, 0, 0));
    // The body stands at (5, 0, 0) turned a quarter about y; the system hangs one unit along the
    // body's z axis, which that turn takes to -x (row 2 of the turn's matrix is (-1, 0, 0)).
    const float h = 0.70710678f;
    SimActor* carrier = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, P(5, 0, 0));
    simActorSetOrientation(carrier, {0, h, 0, h}, kSimRefCentreOfMass);
    s->attachedBody = carrier;
    s->attachmentOffset = P(0, 0, 1);
    s->attachmentOrientation = {0, 0, 0, 1};
    simWorldSystemWork(&world, 1.0f / 120.0f);
    EXPECT_NEAR(s->bodies[0]->position.x, 4.0f, 1e-5f);
    EXPECT_NEAR(s->bodies[0]->position.y, 0.0f, 1e-5f);
    EXPECT_NEAR(s->bodies[0]->position.z, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(s->bodies[0]->orientation.y), h, 1e-5f);
    EXPECT_NEAR(std::fabs(s->bodies[0]->orientation.w), h, 1e-5f);
    s->attachedBody = nullptr;
}

} // namespace
