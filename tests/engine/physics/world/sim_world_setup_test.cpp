#include "engine/physics/world/sim_world_setup.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/world/sim_contact.h"
#include "engine/physics/world/sim_thread.h"
#include "engine/physics/world/sim_world_rings.h"
#include "platform/kernel/memory/memory.h"

#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/node_pools.h"
#include "support/sim_bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

namespace {

using test_support::CaseNameFrom;

bool SelfLinked(const SimActor* sentinel)
{
    return sentinel->nextInWorld == sentinel && sentinel->prevInWorld == sentinel &&
           sentinel->nextActive == sentinel && sentinel->prevActive == sentinel;
}

bool SelfLinked(const SimRingLink* sentinel)
{
    return sentinel->next == sentinel && sentinel->prev == sentinel;
}

uintptr_t Address(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// ---------------------------------------------------------------------------------------------
// Solver rows: requested rows, flags and capacities against the rows the world gets.

struct RowsCase {
    const char* name;
    int32_t requested;
    uint32_t flags;
    int32_t joints, pairs;
    int32_t expected;
};
void PrintTo(const RowsCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimWorldRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(SimWorldRows, RowsAndWorkspaceOfTheirSize)
{
    test_support::ScopedNodePools pools;
    const RowsCase& c = GetParam();
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, c.pairs, c.flags, nullptr, 0, 4, c.joints, 0, c.requested, 0), &world);
    EXPECT_EQ(world.solverRows, c.expected);
    const size_t h = size_t(c.expected);
    const SimSolverWorkspace& w = world.workspace;
    if (h == 0) {
        EXPECT_EQ(w.matrixA, nullptr);
        EXPECT_EQ(w.quads[2], nullptr);
    } else {
        // Pieces back to back: h², h², 10 x h, h², 2 x h, 3 x 4h floats.
        EXPECT_EQ(w.matrixB - w.matrixA, ptrdiff_t(h * h));
        EXPECT_EQ(w.vectors[0] - w.matrixB, ptrdiff_t(h * h));
        EXPECT_EQ(w.vectors[9] - w.vectors[0], ptrdiff_t(9 * h));
        EXPECT_EQ(w.matrixC - w.vectors[9], ptrdiff_t(h));
        EXPECT_EQ(w.vectorsB[0] - w.matrixC, ptrdiff_t(h * h));
        EXPECT_EQ(w.quads[0] - w.vectorsB[1], ptrdiff_t(h));
        const float* end = w.quads[2] + 4 * h;
        EXPECT_EQ(end - w.matrixA, ptrdiff_t(3 * h * h + 24 * h));
        const SimWorldBlockLayout layout = simWorldBlockLayout(world.pairCapacity, world.contactCapacity,
                                                               world.solverRows, world.createFlags);
        EXPECT_LE(Address(end), Address(world.block) + layout.size);
    }
    simDestroyWorld(&world);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimWorldRows,
    ::testing::Values(RowsCase{"ExplicitFiveRoundsToEight", 5, 0, 10, 30, 8},
                      RowsCase{"ZeroRowsNoWorkspace", 0, 0, 10, 30, 0},
                      RowsCase{"NegativeWithoutAutoIsZero", -1, 0, 10, 30, 0},
                      RowsCase{"AutoTwoPerPair", -1, 0x4, 10, 30, 120},
                      RowsCase{"AutoOnePerPairRoundsUp", -1, 0x4 | 0x8, 10, 30, 92},
                      RowsCase{"AutoNoPairRows", -1, 0x4 | 0x10, 10, 30, 60},
                      RowsCase{"AutoNoJointRows", -1, 0x4 | 0x20, 10, 30, 60},
                      RowsCase{"AutoNoRowsAtAll", -1, 0x4 | 0x10 | 0x20, 10, 30, 0},
                      RowsCase{"AutoCappedAt200", -1, 0x4, 100, 100, 200},
                      RowsCase{"AutoOddPairsRoundUp", -1, 0x4 | 0x8 | 0x20, 10, 33, 36},
                      RowsCase{"ExplicitIgnoresAutoFlag", 6, 0x4, 10, 30, 8}),
    CaseNameFrom(&RowsCase::name));

// ---------------------------------------------------------------------------------------------
// Creation in caller storage, the block's order and the defaults; destruction and creating again.

TEST(SimWorldCreate, CallerRecordGetsBlockInOrderWithDefaultsAndIsMadeAgainAfterDestruction)
{
    test_support::ScopedNodePools pools;
    SimWorld world{};
    world.owner = &world;  // nothing of the old contents survives
    const uint32_t flags = 0x1 | 0x2 | 0x4 | 0x400;
    ASSERT_EQ(simCreateWorld(&world, 7, flags, nullptr, 0, 0, 3, 11, -1, 22), &world);

    EXPECT_EQ(world.createFlags, 0x80000000u | 0x4u | 0x400u) << "the built-in table clears 0x1 and 0x2";
    EXPECT_EQ(world.contactCapacity, 8) << "capacity 0 takes the default";
    EXPECT_EQ(world.pairCapacity, 7);
    EXPECT_EQ(world.solverRows, 6 * 3 + 2 * 7 + 0) << "32 is a multiple of 4 already";
    EXPECT_EQ(world.userValue, 11u);
    EXPECT_EQ(world.lastArgument, 22);
    EXPECT_EQ(world.owner, nullptr);

    // The block starts with the actor sentinel, and its pieces follow in order.
    EXPECT_EQ(static_cast<void*>(world.allBodies), world.block);
    const uintptr_t order[] = {Address(world.allBodies),  Address(world.awakeRings[0]), Address(world.awakeRings[1]),
                               Address(world.jointRing),  Address(world.springRing),    Address(world.systemRing),
                               Address(world.contacts),   Address(world.events),        Address(world.contactCache),
                               Address(world.pairTable),  Address(world.workspace.matrixA)};
    for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
        EXPECT_LT(order[i - 1], order[i]) << i;
    EXPECT_GE(Address(world.events), Address(world.contacts) + 8 * sizeof(CollContact));
    EXPECT_GE(Address(world.pairTable), Address(world.contactCache) + 7 * sizeof(SimContact));
    EXPECT_GE(Address(world.workspace.matrixA), Address(world.pairTable) + 8 * sizeof(SimPairSlot))
        << "7 pair slots round up to 8";

    EXPECT_TRUE(SelfLinked(world.allBodies));
    EXPECT_TRUE(SelfLinked(world.awakeRings[0]));
    EXPECT_TRUE(SelfLinked(world.awakeRings[1]));
    EXPECT_TRUE(SelfLinked(world.jointRing));
    EXPECT_TRUE(SelfLinked(world.springRing));
    EXPECT_TRUE(SelfLinked(world.systemRing));
    EXPECT_TRUE(SelfLinked(&world.listeners));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(world.contactCache[i].index, i);
        EXPECT_EQ(world.contactCache[i].flags, 0u);
        EXPECT_EQ(world.contactCache[i].storedForce[0], 0.0f);
        EXPECT_EQ(world.contactCache[i].storedImpulse[1], 0.0f);
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(world.pairTable[i].actorA, nullptr);
    EXPECT_EQ(world.threadBlock, nullptr);
    EXPECT_EQ(world.highestContact, -1);
    EXPECT_EQ(world.contactCount, 0);

    struct FloatField {
        const char* name;
        float value, expected;
    };
    const FloatField fields[] = {
        {"contact stiffness", world.contactStiffness, 2000.0f},  {"contact damping", world.contactDampingRate, 40.0f},
        {"third rate", world.thirdRate, 40.0f},                   {"joint stiffness", world.jointStiffnessRate, 2000.0f},
        {"joint damping", world.jointDampingRate, 40.0f},         {"step", world.stepLength, 1.0f / 120.0f},
        {"pass", world.passLength, 1.0f / 120.0f},                {"gravity y", world.gravity.y, -9.8f},
        {"gravity w", world.gravity.w, 1.0f},                     {"rest linear", world.restLinearSquared, 0.01f},
        {"rest angular", world.restAngularSquared, 0.25f},        {"rest lin acc", world.restLinearAccelerationSquared, 25.0f},
        {"rest ang acc", world.restAngularAccelerationSquared, 1600.0f}, {"delay", world.restDelay, 0.5f},
        {"drift", world.restDistanceSquared, 0.01f},              {"orientation", world.restAngleLimit, 0.1f},
        {"dead zone", world.restThreshold, 1e-10f},               {"max linear", world.maximumLinearSpeed, 1e6f},
        {"max angular", world.maximumAngularSpeed, 10000.0f},     {"viscosity", world.mediumViscosity, 1.81e-5f},
        {"tolerance squared", world.toleranceSquared, 1.0f},      {"tolerance", world.tolerance, 0.1f},
        {"base tolerance", world.baseTolerance, 1.0f},            {"mask w", world.velocityMask.w, 1.0f},
    };
    for (const FloatField& f : fields)
        EXPECT_EQ(f.value, f.expected) << f.name;
    EXPECT_EQ(world.flags, 0x8000u);
    EXPECT_EQ(world.stageFlags, 0x240u);
    EXPECT_EQ(world.collisionOptions, 8u);
    EXPECT_EQ(world.maximumPasses, 4);
    EXPECT_EQ(world.materialCount, 15);
    EXPECT_EQ(world.materials, simBuiltInMaterials());
    EXPECT_EQ(world.secondMaterials, simBuiltInSecondMaterials());
    EXPECT_EQ(world.secondMaterials[10], 8000.0f);

    simDestroyWorld(&world);
    EXPECT_NE(world.createFlags & 0x40000000u, 0u);
    EXPECT_EQ(world.block, nullptr);

    ASSERT_EQ(simCreateWorld(&world, 2, 0, nullptr, 0, 5, 0, 0, -1, 0), &world);
    EXPECT_EQ(world.createFlags, 0x80000000u) << "made again: the destroyed mark is gone";
    EXPECT_EQ(world.contactCapacity, 5);
    EXPECT_NE(world.block, nullptr);
    simDestroyWorld(&world);
}

TEST(SimWorldCreate, CallersMaterialTableKeepsItsCountAndPairFlags)
{
    test_support::ScopedNodePools pools;
    const float table[4 * 5] = {};
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 1, 0x1, table, 2, 1, 0, 0, 0, 0), &world);
    EXPECT_EQ(world.materials, table);
    EXPECT_EQ(world.materialCount, 2);
    EXPECT_EQ(world.secondMaterials, nullptr);
    EXPECT_EQ(world.createFlags & 0x1u, 0x1u);
    simDestroyWorld(&world);
}

class SimWorldHeap : public ::testing::Test {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
};

TEST_F(SimWorldHeap, OwnRecordIsFreedWithTheWorld)
{
    test_support::ScopedNodePools pools;
    test_support::ScopedHeap heap(4u << 20, true, 0);
    const uint32_t before = bkGetHeapFreeSize(nullptr, heap.get(), 16, 0);
    {
        test_support::RedirectDefaultHeap redirect(heap.get());
        SimWorld* world = simCreateWorld(nullptr, 20, 0x4, nullptr, 0, 8, 4, 0, -1, 0);
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(world->createFlags & 0x80000000u, 0u);
        EXPECT_LT(bkGetHeapFreeSize(nullptr, heap.get(), 16, 0), before);
        simDestroyWorld(world);
    }
    EXPECT_EQ(bkGetHeapFreeSize(nullptr, heap.get(), 16, 0), before);
}

TEST_F(SimWorldHeap, FailedBlockReturnsNullAndLeavesNothingHeld)
{
    test_support::ScopedNodePools pools;
    test_support::AllocatorMessageCapture messages;
    {
        // Room for the record, not for a block of 20000 cache records.
        test_support::ScopedHeap heap(256u << 10, true, 0);
        const uint32_t before = bkGetHeapFreeSize(nullptr, heap.get(), 16, 0);
        {
            test_support::RedirectDefaultHeap redirect(heap.get());
            EXPECT_EQ(simCreateWorld(nullptr, 20000, 0, nullptr, 0, 8, 0, 0, 0, 0), nullptr);
        }
        EXPECT_EQ(bkGetHeapFreeSize(nullptr, heap.get(), 16, 0), before) << "the record went back";
    }
    EXPECT_TRUE(messages.Contains("simCreateWorld:"));

    test_support::FullHeap full;
    SimWorld world{};
    world.block = &world;  // whatever it held is not taken for a live block
    {
        test_support::RedirectDefaultHeap redirect(full.get());
        EXPECT_EQ(simCreateWorld(nullptr, 4, 0, nullptr, 0, 8, 0, 0, 0, 0), nullptr);
        EXPECT_EQ(simCreateWorld(&world, 4, 0, nullptr, 0, 8, 0, 0, 0, 0), nullptr);
    }
    EXPECT_EQ(world.createFlags, 0x80000000u | 0x40000000u) << "left marked destroyed";
    EXPECT_EQ(world.block, nullptr);
    EXPECT_EQ(world.allBodies, nullptr);
}

ThreadRecord* NoThread(ThreadBody, uintptr_t, int, uint32_t, const char*, uint32_t, uint32_t, uint32_t, ThreadCallback)
{
    return nullptr;
}

TEST(SimWorldCreate, ThreadedWorldCannotStartItsThreadAndIsDestroyed)
{
    test_support::ScopedNodePools pools;
    SimThreadCalls calls = simGetThreadCalls();
    calls.createThread = NoThread;
    const SimThreadCalls* previous = simSetThreadCalls(&calls);
    SimWorld world{};
    EXPECT_EQ(simCreateWorld(&world, 4, 0x20000000, nullptr, 0, 8, 0, 0, 0, 0), nullptr);
    simSetThreadCalls(previous);
    EXPECT_NE(world.createFlags & 0x40000000u, 0u);
    EXPECT_EQ(world.block, nullptr);
    EXPECT_EQ(world.threadBlock, nullptr);
}

// Destruction takes out what is not a system's and unlinks every spring and joint first; a
// system's body is passed over (never destroyed with the world) but still leaves the rings.
class SimWorldDestroy : public test_support::BodyTest {};

TEST_F(SimWorldDestroy, RemovesFreeBodiesPassesOverSystemBodiesAndUnlinksSprings)
{
    test_support::ScopedNodePools pools;
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 4, 0, nullptr, 0, 8, 0, 0, 0, 0), &world);
    SimActor* free = Body(nullptr, 0x1);
    SimActor* owned = Body(nullptr, 0x1);
    SimSystemRecord system{};
    owned->system = &system;
    // Owned by the world: a free body would be destroyed with it, a system's is not.
    constexpr uint32_t kOwnedByWorld = 0x10000000;
    owned->flags |= kOwnedByWorld;
    simWorldAddActor(&world, free, kCollNullNode);
    simWorldAddActor(&world, owned, kCollNullNode);
    SimSpring spring{};
    spring.bodyA = free;
    spring.bodyB = owned;
    spring.type = kSimJointTypeSpring;
    spring.ring = {&spring.ring, &spring.ring};
    simWorldAddSpring(&world, &spring);

    simDestroyWorld(&world);
    EXPECT_EQ(free->world, nullptr);
    EXPECT_EQ(free->nextInWorld, nullptr);
    EXPECT_EQ(owned->state & kSimStateDestroyed, 0u) << "a system's body is not destroyed with the world";
    EXPECT_EQ(owned->world, nullptr) << "but keeps no link into the freed block";
    EXPECT_EQ(owned->nextInWorld, nullptr);
    EXPECT_EQ(spring.ring.next, &spring.ring);
    EXPECT_EQ(spring.ring.prev, &spring.ring);
    EXPECT_NE(world.createFlags & 0x40000000u, 0u);
    owned->flags &= ~kOwnedByWorld;
    owned->system = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Gravity, parameters, step length, rest thresholds and the integrator.

TEST(SimWorldSettings, GravityFlagOnlyForZeroVector)
{
    test_support::ScopedNodePools pools;
    struct Case {
        Vector3 gravity;
        bool zero;
    };
    const Case cases[] = {{{0, 0, 0, 1}, true}, {{0, -0.001f, 0, 1}, false}, {{0.5f, 0, 0, 0}, false},
                          {{0, 0, 0, 7}, true}, {{0, 0, -1, 1}, false}};
    SimWorld world{};
    for (const Case& c : cases) {
        world.flags = 0x8000;
        simWorldSetGravity(&world, c.gravity);
        EXPECT_EQ((world.flags & 0x40u) != 0, c.zero) << c.gravity.y;
        EXPECT_EQ(world.flags & 0x8000u, 0x8000u);
        EXPECT_EQ(world.gravity.w, c.gravity.w);
    }
    world.flags = 0x40;
    simWorldSetGravity(&world, {0, -1, 0, 1});
    EXPECT_EQ(world.flags, 0u) << "a flag left from before is cleared";
}

struct TypeCase {
    const char* name;
    int32_t type;
    uint32_t stage, world;
};
void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.name;
}
class SimWorldTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(SimWorldTypes, TypeSetsBothFlagWords)
{
    test_support::ScopedNodePools pools;
    const TypeCase& c = GetParam();
    SimWorld world{};
    world.flags = 0xffffffff;
    world.stageFlags = 0xffffffff;
    const float saved = simSharedJointScale();
    simWorldSetParameters(&world, c.type, 1.0f, 0.0f, 0.0f, 1.0f / 60.0f);
    simSetSharedJointScale(saved);
    EXPECT_EQ(world.stageFlags, c.stage);
    EXPECT_EQ(world.flags, c.world);
}

INSTANTIATE_TEST_SUITE_P(Table, SimWorldTypes,
                         ::testing::Values(TypeCase{"Type0", 0, 0x240, 0}, TypeCase{"Type1", 1, 0x258, 0},
                                           TypeCase{"Type2", 2, 0x3d8, 0x100}, TypeCase{"Type3", 3, 0x3d9, 0},
                                           TypeCase{"Type4", 4, 0x21b, 0x1280}, TypeCase{"Type5", 5, 0x318, 0},
                                           TypeCase{"Type6Unknown", 6, 0, 0}, TypeCase{"NegativeUnknown", -1, 0, 0}),
                         CaseNameFrom(&TypeCase::name));

struct StepCase {
    const char* name;
    float step;
    float stiffness;
};
void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}
class SimWorldStepLengths : public ::testing::TestWithParam<StepCase> {};

TEST_P(SimWorldStepLengths, StiffnessRateAndStepDerivedValues)
{
    test_support::ScopedNodePools pools;
    const StepCase& c = GetParam();
    const float s = 2.0f;
    SimWorld world{};
    world.gravity.w = 3.0f;
    const float saved = simSharedJointScale();
    simWorldSetParameters(&world, 1, s, 7.0f, 99.0f, c.step);
    const float shared = simSharedJointScale();
    simSetSharedJointScale(saved);
    EXPECT_EQ(world.jointStiffnessRate, c.stiffness);
    EXPECT_EQ(world.stepLength, c.step);
    EXPECT_FLOAT_EQ(world.restThreshold, 0.0002f / c.step);
    EXPECT_FLOAT_EQ(world.jointDampingRate, 0.75f / c.step);
    EXPECT_FLOAT_EQ(world.contactDampingRate, 0.75f / c.step);
    EXPECT_FLOAT_EQ(world.thirdRate, 0.75f / c.step);
    EXPECT_EQ(shared, 0.5f);
    EXPECT_EQ(world.gravity.y, -19.6f);
    EXPECT_EQ(world.gravity.w, 3.0f) << "the fourth component is kept";
    EXPECT_FLOAT_EQ(world.restLinearSquared, 0.04f);
    EXPECT_FLOAT_EQ(world.restLinearAccelerationSquared, 100.0f);
    EXPECT_FLOAT_EQ(world.restDistanceSquared, 0.04f);
    EXPECT_EQ(world.maximumLinearSpeed, 200.0f);
    EXPECT_EQ(world.maximumAngularSpeed, 100.0f);
    EXPECT_EQ(world.contactStiffness, 2000.0f);
    EXPECT_FLOAT_EQ(world.tolerance, 0.002f);
    EXPECT_FLOAT_EQ(world.toleranceSquared, 0.004f);
    EXPECT_EQ(world.baseTolerance, 0.001f);
    EXPECT_EQ(world.baseValue, 7.0f);
    EXPECT_EQ(world.unitScale, s);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimWorldStepLengths,
    ::testing::Values(StepCase{"Step250th", 1.0f / 250.0f, 2000.0f},
                      StepCase{"Exactly0_005IsNotBelow", 0.005f, 1800.0f},
                      StepCase{"Step150th", 1.0f / 150.0f, 1800.0f},
                      StepCase{"Exactly140thIsNotBelow", 1.0f / 140.0f, 1500.0f},
                      StepCase{"Step120th", 1.0f / 120.0f, 1500.0f},
                      StepCase{"Exactly110thIsNotBelow", 1.0f / 110.0f, 1200.0f},
                      StepCase{"Step100th", 1.0f / 100.0f, 1200.0f},
                      StepCase{"Exactly80thIsNotBelow", 0.0125f, 800.0f},
                      StepCase{"Step60th", 1.0f / 60.0f, 800.0f}),
    CaseNameFrom(&StepCase::name));

TEST(SimWorldSettings, StepLengthRescalesRatesAndKeepsStiffness)
{
    test_support::ScopedNodePools pools;
    SimWorld world{};
    const float saved = simSharedJointScale();
    simWorldSetParameters(&world, 0, 1.0f, 0.0f, 0.0f, 1.0f / 60.0f);
    simSetSharedJointScale(saved);
    const SimWorld before = world;
    simWorldSetStepLength(&world, 1.0f / 120.0f);
    EXPECT_FLOAT_EQ(world.jointDampingRate, 2.0f * before.jointDampingRate);
    EXPECT_FLOAT_EQ(world.contactDampingRate, 2.0f * before.contactDampingRate);
    EXPECT_FLOAT_EQ(world.thirdRate, 2.0f * before.thirdRate);
    EXPECT_FLOAT_EQ(world.restThreshold, 2.0f * before.restThreshold);
    EXPECT_EQ(world.jointStiffnessRate, 800.0f);
    EXPECT_EQ(world.stepLength, 1.0f / 120.0f);
    simWorldSetStepLength(&world, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(world.jointDampingRate, 0.5f * before.jointDampingRate);
}

TEST(SimWorldSettings, RestThresholdsSquaresAndTheDelayRule)
{
    test_support::ScopedNodePools pools;
    struct Case {
        const char* name;
        uint32_t flagsBefore;
        float delay;
        float expectedDelay;
        uint32_t expectedFlags;
    };
    const Case cases[] = {{"PositiveDelaySetsFlag", 0x8000, 2.0f, 2.0f, 0x108000},
                          {"ZeroDelayKeepsDelayAndNoFlag", 0x8000, 0.0f, 0.5f, 0x8000},
                          {"NegativeDelayKeepsSetFlag", 0x100000, -1.0f, 0.5f, 0x100000}};
    for (const Case& c : cases) {
        SimWorld world{};
        world.flags = c.flagsBefore;
        world.restDelay = 0.5f;
        simWorldSetRestThresholds(&world, 2.0f, 3.0f, 4.0f, 5.0f, c.delay, 6.0f, 0.7f);
        EXPECT_EQ(world.restLinearSquared, 4.0f) << c.name;
        EXPECT_EQ(world.restAngularSquared, 9.0f) << c.name;
        EXPECT_EQ(world.restLinearAccelerationSquared, 16.0f) << c.name;
        EXPECT_EQ(world.restAngularAccelerationSquared, 25.0f) << c.name;
        EXPECT_EQ(world.restDistanceSquared, 36.0f) << c.name;
        EXPECT_EQ(world.restAngleLimit, 0.7f) << c.name;
        EXPECT_EQ(world.restDelay, c.expectedDelay) << c.name;
        EXPECT_EQ(world.flags, c.expectedFlags) << c.name;
    }
}

void OwnIntegrate(SimWorld*, SimActor*, float) {}

TEST(SimWorldSettings, IntegratorInstalledAndNullRestoresBuiltIn)
{
    test_support::ScopedNodePools pools;
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 1, 0, nullptr, 0, 1, 0, 0, 0, 0), &world);
    EXPECT_EQ(world.integrateCallback, nullptr) << "the built-in one";
    simWorldSetIntegrator(&world, OwnIntegrate);
    EXPECT_EQ(world.integrateCallback, &OwnIntegrate);
    simWorldSetIntegrator(&world, nullptr);
    EXPECT_EQ(world.integrateCallback, nullptr);
    simDestroyWorld(&world);
}

// ---------------------------------------------------------------------------------------------
// Material pairs.

struct PairCase {
    const char* name;
    uint32_t flags;      // 0: per material with the built-in table
    uint32_t a, b;
    float expected[5];
};
void PrintTo(const PairCase& c, std::ostream* os)
{
    *os << c.name;
}
class SimMaterialPairs : public ::testing::TestWithParam<PairCase> {};

// A table whose entry i holds (i, i + 0.25, i + 0.5, i + 0.75, -i): the entry read shows itself.
std::vector<float> IndexTable(int entries)
{
    std::vector<float> t;
    for (int i = 0; i < entries; ++i)
        for (float add : {0.0f, 0.25f, 0.5f, 0.75f})
            t.push_back(float(i) + add);
    for (int i = 0; i < entries; ++i)
        t.insert(t.begin() + i * 5 + 4, -float(i));
    return t;
}

TEST_P(SimMaterialPairs, FiveValues)
{
    test_support::ScopedNodePools pools;
    const PairCase& c = GetParam();
    const std::vector<float> table = IndexTable(15 * 15);
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 1, c.flags, c.flags ? table.data() : nullptr, 15, 1, 0, 0, 0, 0), &world);
    float out[5] = {-1, -1, -1, -1, -1};
    simGetMaterialPairParams(&world, c.a, c.b, &out[0], &out[1], &out[2], &out[3], &out[4]);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << i;
    simDestroyWorld(&world);
}

// Triangle entry of (lo, hi) of 15: lo x 15 + hi - (lo² + lo) / 2.
constexpr float kTriangle37 = 3 * 15 + 7 - 6;
constexpr float kMatrix37 = 7 * 15 + 3;
constexpr float kMatrix73 = 3 * 15 + 7;

INSTANTIATE_TEST_SUITE_P(
    Table, SimMaterialPairs,
    ::testing::Values(
        PairCase{"PerMaterial2And9", 0, 2, 9, {0.2f * 0.9f, 0.3f * 0.1f, 1.0f - 0.97f * 1.0f, 1.0f, 1.0f}},
        PairCase{"PerMaterialDragFromA", 0, 14, 0, {0.05f, 0.5f, 1.0f - 0.99f * 0.99f, 100.0f, 5000.0f}},
        PairCase{"PerMaterialLowByte", 0, 0x102, 0x909, {0.2f * 0.9f, 0.3f * 0.1f, 1.0f - 0.97f * 1.0f, 1.0f, 1.0f}},
        PairCase{"AOutOfRange", 0, 15, 2, {0.6f, 0.6f, 0.99f, 0.6f, 500.0f}},
        PairCase{"A255OutOfRange", 0, 255, 200, {0.6f, 0.6f, 0.99f, 0.6f, 500.0f}},
        PairCase{"BOutOfRange", 0, 2, 15, {0.5f, 0.5f, 0.01f, 0.6f, 500.0f}},
        PairCase{"Triangle37", 0x2, 3, 7, {kTriangle37, kTriangle37 + 0.25f, kTriangle37 + 0.5f, kTriangle37 + 0.75f, -kTriangle37}},
        PairCase{"Triangle73", 0x2, 7, 3, {kTriangle37, kTriangle37 + 0.25f, kTriangle37 + 0.5f, kTriangle37 + 0.75f, -kTriangle37}},
        PairCase{"TriangleWinsOverMatrix", 0x3, 7, 3, {kTriangle37, kTriangle37 + 0.25f, kTriangle37 + 0.5f, kTriangle37 + 0.75f, -kTriangle37}},
        PairCase{"Matrix37", 0x1, 3, 7, {kMatrix37, kMatrix37 + 0.25f, kMatrix37 + 0.5f, kMatrix37 + 0.75f, -kMatrix37}},
        PairCase{"Matrix73", 0x1, 7, 3, {kMatrix73, kMatrix73 + 0.25f, kMatrix73 + 0.5f, kMatrix73 + 0.75f, -kMatrix73}},
        PairCase{"MatrixBOutOfRange", 0x1, 3, 20, {0.5f, 0.5f, 0.01f, 0.6f, 500.0f}}),
    CaseNameFrom(&PairCase::name));

TEST(SimMaterialPairOuts, OnlyGivenOutsAreWritten)
{
    test_support::ScopedNodePools pools;
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 1, 0, nullptr, 0, 1, 0, 0, 0, 0), &world);
    float restitution = -1.0f;
    float drag = -1.0f;
    simGetMaterialPairParams(&world, 2, 9, &restitution, nullptr, nullptr, &drag, nullptr);
    EXPECT_FLOAT_EQ(restitution, 0.18f);
    EXPECT_EQ(drag, 1.0f);
    float third = -1.0f;
    simGetMaterialPairParams(&world, 2, 9, nullptr, nullptr, &third, nullptr, nullptr);
    EXPECT_NEAR(third, 0.03f, 1e-6f);
    simDestroyWorld(&world);
}

} // namespace
