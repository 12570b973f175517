// The physics step on the world's own thread ("SimulationThread") reports a player's contact:
// while the step is under way the frame's processing reads nothing and posts nothing; once it
// has completed the records are analysed and answered.

#include "player_contacts_arena.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_thread.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "platform/kernel/tasks/threads.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>

namespace resource_tests {
namespace {

using namespace player_contacts;

constexpr float kThreadedFrame = 1.0f / 60.0f;

PlayerCollisionListener* g_threadedListener = nullptr;
std::atomic<int> g_threadedHold{0};
std::atomic<int> g_threadedHolding{0};
std::atomic<uint32_t> g_threadedCaller{0};

int ThreadedContact(SimWorld* world, SimActor* body, SimActor* other, void* records, int32_t count, int32_t side)
{
    g_threadedCaller.store(bGetCurrentThreadId());
    return g_threadedListener->Contact(world, body, other, records, count, side) ? 1 : 0;
}

// The step's first substep waits (bounded) while the test holds it.
void ThreadedAfterSubstep(SimWorld*)
{
    if (g_threadedHold.load() != 0) {
        g_threadedHolding.store(1);
        test_support::WaitUntil([] { return g_threadedHold.load() == 0; });
    }
}

class ThreadedContacts : public PlayerArenaTest {
protected:
    void SetUp() override
    {
        PlayerArenaTest::SetUp();
        ASSERT_EQ(bkInitThreads(), 1);
        OpenArena(ContactArena());
    }
    void TearDown() override
    {
        g_threadedListener = nullptr;
        g_threadedHold = 0;
        g_threadedHolding = 0;
        PlayerArenaTest::TearDown();
    }
};

TEST_F(ThreadedContacts, TheStepOnItsThreadIsReadOnlyOnceItHasCompleted)
{
    ASSERT_FALSE(HasFatalFailure());
    PlayerCollisionListener* listener = player_->collisionListener;
    ASSERT_NE(listener, nullptr);
    PutPlayer(player_, kFloorX, kFloorY + kHalf + kBodyRadius - 5.0f, 0.0f, 0.0f);
    MessageCounter counter(player_, {PlayerMessage_ContactSummary::TypeId(), PlayerMessage_WallContact::TypeId()});

    // A world of its own with a thread: a sphere standing for the player's body, 5 into a box
    // standing for the floor's, both naming the arena's nodes.
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 16, kSimCreateThread, nullptr, 0, 8, 0, 0, 0, 0), &world);
    ASSERT_NE(world.threadBlock, nullptr);
    CollSphere sphere{};
    sphere.centre = {0.0f, 0.0f, 0.0f, 1.0f};
    sphere.radius = kBodyRadius;
    CollOrientedBox box{};
    box.centre = {0.0f, 0.0f, 0.0f, 1.0f};
    box.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    box.halfExtents = {kHalf, kHalf, kHalf, 0.0f};
    CollShape* ballShape = collShapeSetup(nullptr, kCollKindSphere, &sphere, 1.0f, nullptr, kCollShapeCopiedData, nullptr);
    CollShape* boxShape = collShapeSetup(nullptr, kCollKindOrientedBox, &box, 0.0f, nullptr, kCollShapeCopiedData, nullptr);
    ASSERT_TRUE(ballShape != nullptr && boxShape != nullptr);
    const Vector3 ballAt = {kFloorX, kFloorY + kHalf + kBodyRadius - 5.0f, 0.0f, 1.0f};
    const Vector3 boxAt = {kFloorX, kFloorY, 0.0f, 1.0f};
    SimActor* ball = simCreateActor(nullptr, ballShape, &ballAt, nullptr, kSimActorDynamic, 0, nullptr, nullptr);
    SimActor* floor = simCreateActor(nullptr, boxShape, &boxAt, nullptr, 0, 0, nullptr, nullptr);
    ASSERT_TRUE(ball != nullptr && floor != nullptr);
    ball->worldNode = player_->node;
    floor->worldNode = Named("Floor");
    ball->contactCallback = &ThreadedContact;
    g_threadedListener = listener;
    simWorldAddActor(&world, ball, kCollNullNode);
    simWorldAddActor(&world, floor, kCollNullNode);

    world.afterSubstep = ThreadedAfterSubstep;
    g_threadedHold = 1;
    SimThreadBlock* block = world.threadBlock;
    block->frameTime.store(kThreadedFrame, std::memory_order_release);
    block->flags.store(kSimUpdateKeepFlags, std::memory_order_release);
    block->collisionOptions.store(0, std::memory_order_release);
    block->pending.store(1, std::memory_order_release);
    bSignalSemaphore(block->semaphore, 0);
    const bool held = test_support::WaitUntil([] { return g_threadedHolding.load() == 1; });
    EXPECT_TRUE(held);
    if (held) {
        EXPECT_GT(listener->RecordCount(), 0) << "the step reported the contact before it was held";
        EXPECT_NE(g_threadedCaller.load(), bGetCurrentThreadId()) << "from the simulation thread";
        listener->ProcessContacts();
        EXPECT_EQ(counter.Of<PlayerMessage_ContactSummary>(), 0) << "nothing is read while the step runs";
        EXPECT_GT(listener->RecordCount(), 0);
    }
    g_threadedHold = 0;
    EXPECT_TRUE(test_support::WaitUntil([block] {
        return block->busy.load(std::memory_order_acquire) == 0 && block->pending.load(std::memory_order_acquire) == 0;
    }));
    listener->ProcessContacts();
    EXPECT_EQ(counter.Of<PlayerMessage_ContactSummary>(), 1);
    EXPECT_GE(counter.Of<PlayerMessage_WallContact>(), 1);
    EXPECT_EQ(listener->RecordCount(), 0);
    EXPECT_GT(player_->velocity.y, 0.0f) << "the floor bounced the player";

    simWorldRemoveActor(&world, ball);
    simWorldRemoveActor(&world, floor);
    simDestroyWorld(&world);
    simDestroyActor(ball);
    simDestroyActor(floor);
    collShapeRelease(ballShape);
    collShapeRelease(boxShape);
    listener->reportingWorld = nullptr;
}

} // namespace
} // namespace resource_tests
