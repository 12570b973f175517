#include "engine/animation/actor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "actor_fixture.h"
#include "maths/quaternion.h"
#include "platform/kernel/tasks/float_settings.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"
#include "support/wait_until.h"

using animation_test::FixedActorData;
using namespace test_support;

namespace {

constexpr int kActors = 24;
constexpr int kNodes = 40;

void PrepActors(void* first, int count, int, uintptr_t, uintptr_t)
{
    auto** actors = static_cast<Actor**>(first);
    for (int i = 0; i < count; ++i) {
        bUpdateActorNodes(actors[i]);
        bApplyActorConstraints(actors[i]);
    }
}

ActorDataDesc PrepDesc()
{
    ActorDataDesc desc = ChainActorDesc(kNodes, kNodes);
    desc.flags = kActorDataPrepNeeded;
    ActorAnimDesc anim;
    anim.name = "sway";
    anim.lastFrame = KeyTimeOfFrame(30);
    for (int n = 0; n < kNodes; ++n) {
        desc.nodes[size_t(n)].flags = kDataNodePositionKeys | kDataNodeOrientKeys;
        desc.nodes[size_t(n)].orientation.offset = {-1, -1, -1, -1};
        desc.nodes[size_t(n)].orientation.scale = {0.0001f, 0.0001f, 0.0001f, 0.0001f};
        ActorChannelDesc keys;
        keys.positionTimes = {0, 10, 20, 30};
        keys.positions = {{0, 100, 0}, {uint16_t(n), 100, 3}, {7, 100, uint16_t(n)}, {0, 100, 0}};
        keys.orientTimes = keys.positionTimes;
        keys.orients = {{10000, 10000, 10000, 20000}, {10000, 12000, 10000, 19000}, {11000, 10000, 10000, 19500},
                        {10000, 10000, 10000, 20000}};
        anim.channelNodes.push_back(n);
        anim.channels.push_back(keys);
    }
    desc.anims = {anim};
    return desc;
}

// Node updates and the constraint solve on the task pool's workers give what the main
// thread gives, bit for bit: the solve's arc functions come from the C runtime, whose
// results follow the thread's floating-point settings.
TEST(ActorPrep, ParallelNodeUpdatesMatchASequentialRun)
{
    ASSERT_EQ(bInitActors(), 1);
    ASSERT_EQ(bkInitThreads(), 1);
    ASSERT_EQ(bkInitTasks(256, 64, 7), 1);
    ASSERT_EQ(bkCreateTaskPool(0, 3), 1);
    // As the frame loop does on the main thread: the workers take its current settings.
    bkUpdateWorkers(bkGetWorkerManager());
    FixedActorData data(PrepDesc());
    ASSERT_NE(data.get(), nullptr);
    std::vector<Actor*> sequential;
    std::vector<Actor*> parallel;
    for (int i = 0; i < 2 * kActors; ++i) {
        Actor* actor = bCreateActor(nullptr, data.get(), 1, 2, 0, 0);
        ASSERT_NE(actor, nullptr);
        ASSERT_NE(actor->constraints, nullptr);
        const int k = i % kActors;
        actor->scale = {1.0f + 0.01f * float(k), 1, 1, 1};
        bQuatFromRotationY(&actor->orientation, 0.1f * float(k));
        bUpdateActorMatrix(actor);
        bQueueActorAnim(actor, kSlotPlay, &data->anims[0], 1024 + 37 * k, -1, 0, kSlotLoop, nullptr, 0, 1);
        bAdvanceActor(actor, 3.25f + 0.5f * float(k));
        // A two-bone reach down the chain toward a target it can reach.
        actor->constraints[0] = ActorConstraint{{0.5f + 0.05f * float(k), 10.0f, 0.25f, 1}, &actor->nodes[10],
                                                &actor->nodes[11], &actor->nodes[12], 0.75f, 0, {}};
        actor->constraintCount = 1;
        (i < kActors ? sequential : parallel).push_back(actor);
    }
    for (Actor* actor : sequential)
        PrepActors(&actor, 1, sizeof(Actor*), 0, 0);
    const FloatSettings mainSettings = bkGetFloatSettings();
    RunBounded([&] {
        // The submitting thread helps with the job; it stands in for the main thread.
        bkSetFloatSettings(mainSettings);
        EXPECT_EQ(bkSubmitTask(0, parallel.data(), kActors, sizeof(Actor*), PrepActors, 0, 0, 1, nullptr), 1);
    });
    for (int i = 0; i < kActors; ++i) {
        for (int n = 0; n < kNodes; ++n)
            EXPECT_EQ(std::memcmp(&sequential[size_t(i)]->nodes[n].model, &parallel[size_t(i)]->nodes[n].model,
                                  sizeof(Matrix44)),
                      0)
                << i << " " << n;
        EXPECT_EQ(std::memcmp(sequential[size_t(i)]->palette, parallel[size_t(i)]->palette,
                              sizeof(float) * kNodes * kPaletteRowFloats),
                  0)
            << i;
    }
    for (Actor* actor : sequential)
        bDeleteActor(actor);
    for (Actor* actor : parallel)
        bDeleteActor(actor);
    RunBounded([] {
        bkShutdownTasks();
        bkShutdownThreads();
    });
    bShutdownActors();
}

} // namespace
