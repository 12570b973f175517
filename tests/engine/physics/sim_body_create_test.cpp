#include "engine/physics/sim_body.h"

#include "engine/collision/collision_node.h"
#include "platform/kernel/memory/memory.h"

#include "engine/physics/world/sim_world_rings.h"
#include "support/case_names.h"
#include "support/contact_probe.h"
#include "support/maths_compare.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/sim_bodies.h"
#include "support/sim_test_world.h"
#include "support/sim_world_recorder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using test_support::BodyTest;
using test_support::Near3;
using test_support::NodeCall;
using test_support::NodeCallRecorder;
using test_support::P;
using test_support::SimWorldRecorder;
using test_support::TestContact;
using test_support::SimTestWorld;
using test_support::WorldCall;

class SimBodyCreate : public BodyTest {
protected:
    size_t NodesUsed() const { return collGetNodePool()->CountUsed(); }
};

TEST_F(SimBodyCreate, WithoutAShapeABodyCarriesItsOwnOfKind18AndNeverEntersATree)
{
    NodeCallRecorder nodes;
    SimActor* body = Body(nullptr, kSimActorDynamic, P(1, 2, 3));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->shape, reinterpret_cast<CollShape*>(body + 1)) << "right behind the record";
    EXPECT_EQ(body->shape->kind, kCollKindNone);
    EXPECT_EQ(body->kind, uint32_t(kCollKindNone));
    EXPECT_EQ(body->placedShape, nullptr);
    EXPECT_EQ(body->shape->useCount, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(body) % 16, 0u);
    EXPECT_TRUE(Near3(body->position, P(1, 2, 3), 0.0f));
    EXPECT_EQ(body->flags & kSimActorDynamic, 0u) << "a massless shape makes it static";
    SimTestWorld w;
    w.Add(body);
    body->flags |= kSimActorNoCollision;
    simActorSetFlags(body, kSimActorNoCollision, 0);
    EXPECT_EQ(nodes.Count(NodeCall::Insert), 0);
    EXPECT_EQ(body->node.block->tree[collHandleSlot(body->node.handle)], nullptr);
    Destroy(body);
}

TEST_F(SimBodyCreate, TheNodeIsMadeForTheBodyAndOwnedByIt)
{
    const size_t before = NodesUsed();
    SimActor* body = Body(Sphere(0.5f, 1.0f), kSimActorDynamic);
    EXPECT_EQ(NodesUsed(), before + 1);
    const uint16_t slot = collHandleSlot(body->node.handle);
    EXPECT_EQ(body->node.block->owner[slot], body);
    EXPECT_NE(body->node.block->kindFlags[slot] & kCollNodeKindInitialised, 0u);
    Destroy(body);
    EXPECT_EQ(NodesUsed(), before) << "destruction gives the node back";
}

struct UserFlagsCase {
    const char* name;
    uint32_t flags;
};
void PrintTo(const UserFlagsCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodyUserFlags : public SimBodyCreate, public ::testing::WithParamInterface<UserFlagsCase> {};

TEST_P(SimBodyUserFlags, UserFlagsStartAtFfffWhateverTheFlags)
{
    SimActor* body = Body(Sphere(0.5f, 1.0f), GetParam().flags);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->userFlags, 0x0000ffffu);
    EXPECT_NE(body->flags & kSimActorContactCallback, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBodyUserFlags,
                         ::testing::Values(UserFlagsCase{"None", 0}, UserFlagsCase{"Dynamic", kSimActorDynamic},
                                           UserFlagsCase{"Many", 0x1 | 0x40 | 0x800 | 0x4000 | 0x1000000},
                                           UserFlagsCase{"NoCollision", kSimActorDynamic | kSimActorNoCollision}),
                         test_support::CaseNameFrom(&UserFlagsCase::name));

TEST_F(SimBodyCreate, CallerStorageSurvivesDestructionMarkedAndAHeapBodyIsFreed)
{
    SimActor storage;
    CollShape* shape = Sphere(0.5f, 1.0f);
    SimActor* body = simCreateActor(&storage, shape, nullptr, nullptr, kSimActorDynamic, 3, nullptr, nullptr);
    ASSERT_EQ(body, &storage);
    EXPECT_NE(body->flags & kSimActorCallerStorage, 0u);
    EXPECT_EQ(body->material, 3u);
    EXPECT_EQ(shape->useCount, 1);
    EXPECT_EQ(simDestroyActor(body), &storage);
    EXPECT_NE(storage.state & kSimStateDestroyed, 0u);
    EXPECT_EQ(storage.shape, nullptr);
    EXPECT_EQ(storage.node.handle, kCollNoNode);
    EXPECT_EQ(shape->useCount, 0);

    test_support::ScopedHeap heap(1 << 20);
    const AllocParams params{heap.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    const uint32_t blocks = heap->blocksUsed;
    SimActor* owned = simCreateActor(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, &params);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(heap->blocksUsed, blocks + 1) << "one block holds the body and its own shape";
    EXPECT_EQ(simDestroyActor(owned), nullptr);
    EXPECT_EQ(heap->blocksUsed, blocks);
}

TEST_F(SimBodyCreate, APreLaidBlockKeepsItsNodeLinkAndPlacedCopy)
{
    SimActor* body = nullptr;
    CollShape* shape = nullptr;
    void* data = nullptr;
    size_t dataSize = 0;
    const size_t total = simCreateActorBlock(kCollKindSphere, &body, &shape, &data, &dataSize, 1, nullptr);
    ASSERT_NE(total, 0u);
    ASSERT_EQ(dataSize, sizeof(CollSphere));
    auto* sphere = static_cast<CollSphere*>(data);
    sphere->centre = P(0, 0, 0);
    sphere->radius = 0.5f;
    ASSERT_EQ(collShapeSetup(shape, kCollKindSphere, data, 1.0f, nullptr, 0, nullptr), shape);
    const uint32_t node = body->node.handle;
    SimAnimLink* link = body->animLink;
    void* placed = body->placedShape;
    ASSERT_NE(link, nullptr);
    link->flags = 0x51;
    SimActor* made = simCreateActor(body, shape, nullptr, nullptr, kSimActorDynamic | kSimActorPreLaid, 0, nullptr,
                                    nullptr);
    ASSERT_EQ(made, body);
    EXPECT_EQ(made->node.handle, node);
    EXPECT_EQ(made->animLink, link);
    EXPECT_EQ(made->placedShape, placed) << "the copy is filled in the block";
    EXPECT_EQ(static_cast<CollSphere*>(placed)->radius, 0.5f);
    EXPECT_EQ(simDestroyActor(made), body);
    EXPECT_EQ(body->animLink, link) << "the link stays in the block";
    EXPECT_EQ(link->flags, 0u);
    bkFree(body, 1);
}

TEST_F(SimBodyCreate, AnExhaustedNodePoolRefusesTheBodyAndHoldsNothing)
{
    test_support::ScopedHeap heap(1 << 20);
    const AllocParams params{heap.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    SimActor* first = simCreateActor(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, &params);
    ASSERT_NE(first, nullptr);
    const uint32_t blocks = heap->blocksUsed;
    const size_t nodes = collGetNodePool()->CountUsed();
    collGetNodePool()->SetFlags(kPoolClosed, 1);
    test_support::MessageCapture messages;
    EXPECT_EQ(simCreateActor(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, &params), nullptr);
    EXPECT_EQ(heap->blocksUsed, blocks) << "the block taken is given back";
    SimActor storage;
    EXPECT_EQ(simCreateActor(&storage, nullptr, nullptr, nullptr, 0, 0, nullptr, &params), nullptr);
    EXPECT_EQ(collGetNodePool()->CountUsed(), nodes);
    EXPECT_TRUE(messages.Has("simCreateActor:"));
    collGetNodePool()->SetFlags(kPoolClosed, 0);
    simDestroyActor(first);
    EXPECT_EQ(heap->blocksUsed, blocks - 1);
}

TEST_F(SimBodyCreate, AFailedAllocationRefusesTheBodyAndTakesNoNode)
{
    test_support::ScopedHeap heap(1 << 20);
    const AllocParams params{heap.get(), "Tests", kAllocLock, kAllocTagDefault, kPlaceBySize, nullptr};
    // Fill the heap so that no body fits.
    std::vector<void*> filler;
    for (size_t size = 1 << 19; size >= 64; size /= 2)
        while (void* block = bkAlloc(size, &params, kAllocKindRaw, 16, __FILE__, __LINE__))
            filler.push_back(block);
    const size_t nodes = collGetNodePool()->CountUsed();
    test_support::MessageCapture messages;
    EXPECT_EQ(simCreateActor(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, &params), nullptr);
    EXPECT_EQ(collGetNodePool()->CountUsed(), nodes);
    EXPECT_TRUE(messages.Has("simCreateActor:"));
    for (void* block : filler)
        bkFree(block, 1);
}

int g_destroyCalls = 0;
SimWorld* g_destroyWorld = nullptr;
size_t g_removalSaw = 0;
const SimWorldRecorder* g_removalCalls = nullptr;

TEST_F(SimBodyCreate, DestructionRunsTheCallbackContactsRemovalAndReleases)
{
    SimWorldRecorder calls;
    SimTestWorld w;
    CollShape* shape = Sphere(0.5f, 1.0f);
    SimActor* body = Body(shape, kSimActorDynamic | kSimActorFreesOwner);
    body->owner = bkAlloc(32, nullptr, kAllocKindRaw, 16, __FILE__, __LINE__);
    w.Add(body);
    simActorSleep(body, 0, 0, 1);
    TestContact contacts[3] = {{&contacts[1]}, {&contacts[2]}, {nullptr}};
    body->contacts = &contacts[0];
    g_destroyCalls = 0;
    // The removal comes after the callback and the contacts: the listener counts what came first.
    g_removalSaw = 0;
    g_removalCalls = &calls;
    SimWorldListener listener{};
    listener.callback = [](SimWorld*, SimActor*, SimWorldListener*) { g_removalSaw = g_removalCalls->calls.size(); };
    simWorldAddListener(&w.world, &listener);
    body->destroyCallback = [](SimWorld* world, SimActor*) {
        ++g_destroyCalls;
        g_destroyWorld = world;
    };
    Destroy(body);
    EXPECT_EQ(g_destroyCalls, 1);
    EXPECT_EQ(g_destroyWorld, &w.world);
    EXPECT_EQ(calls.Count(WorldCall::DestroyContact), 3);
    EXPECT_EQ(body->world, nullptr);
    ASSERT_EQ(calls.Count(WorldCall::DropPairs), 1) << "once, by the removal: out of the world before the shape goes";
    EXPECT_EQ(g_removalSaw, 3u) << "the listener ran after the callback's world and the three contacts";
    EXPECT_EQ(shape->useCount, 0);
    EXPECT_TRUE(w.Ring(0).empty());
    EXPECT_EQ(w.world.bodyCount, 0);
    EXPECT_TRUE(w.RingsConsistent());
    simWorldRemoveListener(&w.world, &listener);
}

TEST_F(SimBodyCreate, CopyingSettingsTakesOnlyTheMaskedFlagsAndTheHighUserFlags)
{
    SimActor* source = Body(Sphere(0.5f, 1.0f), kSimActorDynamic);
    SimActor* destination = Body(Sphere(0.5f, 1.0f), kSimActorDynamic);
    source->gravityScale = 0.5f;
    source->material = 9;
    source->maxSpeed = 20.0f;
    source->minSpeed = 0.25f;
    source->meshContactLimit = 4;
    source->pushMask = 6;
    source->pushClasses = 2;
    source->contactParamA = 0.3f;
    source->contactParamB = 0.7f;
    source->frictionOverride = 2.0f;
    source->userFlags = 0xabcd1234;
    destination->userFlags = 0x5678ffee;
    const uint32_t kept = 0xf8f00000u;
    source->flags = (source->flags & 0x1u) | 0x040 | 0x800 | 0x00100000 | 0x00400000 | 0x08000000 | 0x40000000;
    destination->flags = (destination->flags & ~kept) | 0x00200000 | 0x10000000;
    const uint32_t destinationKept = destination->flags & kept;
    simActorCopySettings(destination, source);
    EXPECT_EQ(destination->flags & 0x070fffffu, source->flags & 0x070fffffu);
    EXPECT_EQ(destination->flags & kept, destinationKept);
    EXPECT_EQ(destination->userFlags, 0xabcdffeeu);
    EXPECT_EQ(destination->gravityScale, 0.5f);
    EXPECT_EQ(destination->material, 9u);
    EXPECT_EQ(destination->maxSpeed, 20.0f);
    EXPECT_EQ(destination->minSpeed, 0.25f);
    EXPECT_EQ(destination->meshContactLimit, 4);
    EXPECT_EQ(destination->pushMask, 6u);
    EXPECT_EQ(destination->contactParamA, 0.3f);
    EXPECT_EQ(destination->contactParamB, 0.7f);
    EXPECT_EQ(destination->frictionOverride, 2.0f);
}

} // namespace

namespace {

struct PushClassCase {
    const char* name;
    uint32_t flags;
    bool immovable;  // static or locked: push class bit 0
};
void PrintTo(const PushClassCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBodyCreatedPushClass : public SimBodyCreate, public ::testing::WithParamInterface<PushClassCase> {};

TEST_P(SimBodyCreatedPushClass, ABodyStaticOrLockedFromCreationCountsAsImmovable)
{
    const PushClassCase& c = GetParam();
    SimActor* body = Body(Sphere(0.5f, 1.0f), c.flags);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->pushClasses & 1u, c.immovable ? 1u : 0u);
    EXPECT_EQ(body->flags & kSimActorLocked, c.flags & kSimActorLocked);
    if (!(c.flags & kSimActorLocked) || !(c.flags & kSimActorDynamic))
        return;
    // Unlocked, a dynamic body is movable again; locked once more, immovable.
    simActorSetFlags(body, kSimActorLocked, 0);
    EXPECT_EQ(body->pushClasses & 1u, 0u);
    simActorSetFlags(body, kSimActorLocked, kSimActorLocked);
    EXPECT_EQ(body->pushClasses & 1u, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimBodyCreatedPushClass,
                         ::testing::Values(PushClassCase{"Dynamic", kSimActorDynamic, false},
                                           PushClassCase{"DynamicLocked", kSimActorDynamic | kSimActorLocked, true},
                                           PushClassCase{"Static", 0, true},
                                           PushClassCase{"StaticLocked", kSimActorLocked, true}),
                         test_support::CaseNameFrom(&PushClassCase::name));

} // namespace
