// A world's own simulation thread with a real thread and semaphore: its start with the named
// kernel objects, one update per request with the block's arguments, the stop while it waits and
// while an update runs, the undoing of a failed start, the transform snapshots of its bodies, and
// an update on the thread that matches the same update on the main thread bit for bit. The test
// itself is the side that asks for steps.

#include "engine/collision/shape.h"
#include "engine/collision/sim_actor.h"
#include "engine/physics/sim_body.h"
#include "engine/physics/world/sim_thread.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"
#include "engine/physics/world/sim_world_update.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/tasks/float_settings.h"
#include "platform/kernel/tasks/threads.h"

#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/sim_bodies.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::WaitUntil;

constexpr uint32_t kThreaded = 0x20000000;
constexpr float kThreadFrame = 1.0f / 60.0f;

// What the world asked of the kernel, passed on to the platform unless told to fail.
struct KernelLog {
    int threadsMade = 0;
    int semaphoresMade = 0;
    int waits = 0;
    int signals = 0;
    int closes = 0;
    std::string threadName;
    std::string semaphoreName;
    int semaphoreMaximum = 0;
    int priority = -1;
    uint32_t heapHash = 0;
    uint32_t affinity = 0;
    uint32_t creationFlags = ~0u;
    bool failThread = false;
    bool failSemaphore = false;
};
KernelLog* g_kernelLog = nullptr;

ThreadRecord* LoggedCreateThread(ThreadBody body, uintptr_t user, int priority, uint32_t stack, const char* name,
                                 uint32_t heap, uint32_t flags, uint32_t affinity, ThreadCallback callback)
{
    ++g_kernelLog->threadsMade;
    g_kernelLog->threadName = name;
    g_kernelLog->priority = priority;
    g_kernelLog->heapHash = heap;
    g_kernelLog->affinity = affinity;
    g_kernelLog->creationFlags = flags;
    if (g_kernelLog->failThread)
        return nullptr;
    return bkCreateThread(body, user, priority, stack, name, heap, flags, affinity, callback);
}
int LoggedCreateSemaphore(void** handle, const char* name, int maximum)
{
    ++g_kernelLog->semaphoresMade;
    g_kernelLog->semaphoreName = name;
    g_kernelLog->semaphoreMaximum = maximum;
    if (g_kernelLog->failSemaphore) {
        *handle = nullptr;
        return 0;
    }
    return bCreateSemaphore(handle, name, maximum);
}
// Waits run on the simulation thread: counted atomically apart.
std::atomic<int> g_waits{0};
int LoggedWait(void* handle)
{
    g_waits.fetch_add(1);
    return bWaitSemaphore(handle);
}
int LoggedSignal(void* handle, uint32_t flags)
{
    ++g_kernelLog->signals;
    return bSignalSemaphore(handle, flags);
}
int LoggedClose(void* handle)
{
    ++g_kernelLog->closes;
    return bCloseSemaphore(handle);
}
const SimThreadCalls kLoggedCalls = {LoggedCreateThread, LoggedCreateSemaphore, LoggedWait, LoggedSignal,
                                     LoggedClose};

// Counts the substeps that finish; while `hold` is set the first one waits (bounded) until it is
// cleared, so a test can act while an update is under way.
std::atomic<int> g_substeps{0};
std::atomic<int> g_holding{0};
std::atomic<int> g_hold{0};
void AfterSubstep(SimWorld*)
{
    if (g_hold.load()) {
        g_holding.store(1);
        WaitUntil([] { return g_hold.load() == 0; });
    }
    g_substeps.fetch_add(1);
}

// The stop's sleeps on the main thread; the n-th lets a held update go.
std::atomic<int> g_sleeps{0};
std::atomic<int> g_releaseAtSleep{0};
uint32_t g_mainThread = 0;
void CountingSleep(uint32_t ms)
{
    if (bGetCurrentThreadId() != g_mainThread) {
        bYield();
        return;
    }
    // Counted without sleeping until the update is let go; from then on the sleeps are real, so
    // that the thread gets the time to finish before the stop's waits run out, however busy the
    // machine is.
    if (g_sleeps.fetch_add(1) + 1 >= g_releaseAtSleep.load()) {
        g_hold.store(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

class SimThreadTest : public test_support::BodyTest {
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        ASSERT_EQ(bkInitThreads(), 1);
        g_kernelLog = &log;
        g_waits = 0;
        g_substeps = 0;
        g_holding = 0;
        g_hold = 0;
        g_sleeps = 0;
        g_releaseAtSleep = 0;
        g_mainThread = bGetCurrentThreadId();
        previous = simSetThreadCalls(&kLoggedCalls);
    }
    void TearDown() override
    {
        g_hold = 0;
        bSetSleepHook(nullptr);
        simSetThreadCalls(previous);
        g_kernelLog = nullptr;
        BodyTest::TearDown();
    }
    // Asks for one update whose after-substep callback holds it, and waits until it is held
    // (the update is then busy on the thread).
    static bool StartHeldUpdate(SimWorld* world)
    {
        world->afterSubstep = AfterSubstep;
        SimThreadBlock* block = world->threadBlock;
        g_hold = 1;
        block->frameTime.store(kThreadFrame);
        block->flags.store(kSimUpdateKeepFlags);
        block->pending.store(1);
        bSignalSemaphore(block->semaphore, 0);
        return WaitUntil([] { return g_holding.load() == 1; });
    }
    // Leaves the arguments in the block, signals once and waits for the update to be done.
    static bool Request(SimWorld* world, float frameTime, uint32_t flags, uint32_t options)
    {
        SimThreadBlock* block = world->threadBlock;
        if (block->busy.load() || block->pending.load())
            return false;
        block->frameTime.store(frameTime, std::memory_order_release);
        block->flags.store(flags, std::memory_order_release);
        block->collisionOptions.store(options, std::memory_order_release);
        block->pending.store(1, std::memory_order_release);
        bSignalSemaphore(block->semaphore, 0);
        return WaitUntil([block] { return block->pending.load(std::memory_order_acquire) == 0; });
    }
    static int Threads(SimWorld* world)
    {
        const uintptr_t value = reinterpret_cast<uintptr_t>(world);
        return bkCountThreads(simThreadMain, &value);
    }

    KernelLog log;
    const SimThreadCalls* previous = nullptr;
};

TEST_F(SimThreadTest, StartsNamedThreadOnItsSemaphoreAndStopsItWithoutAnUpdateWhileItWaits)
{
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 16, kThreaded, nullptr, 0, 8, 0, 0, 0, 0), &world);
    world.afterSubstep = AfterSubstep;
    SimThreadBlock* block = world.threadBlock;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->running.load(), 1u);
    EXPECT_EQ(block->semaphoreCreated.load(), 1u);
    EXPECT_NE(block->threadMemory, nullptr);
    EXPECT_EQ(block->busy.load(), 0u);
    EXPECT_EQ(block->pending.load(), 0u);
    EXPECT_EQ(block->stopRequest.load(), 0u);
    EXPECT_EQ(Threads(&world), 1);

    EXPECT_EQ(log.semaphoreName, "PhysicsSema");
    EXPECT_EQ(log.semaphoreMaximum, 1);
    EXPECT_EQ(log.threadName, "SimulationThread");
    EXPECT_EQ(log.priority, 0);
    EXPECT_EQ(log.heapHash, HashName("default"));
    EXPECT_EQ(log.affinity, 0xFFFFFFFFu);
    EXPECT_EQ(log.creationFlags, 0u) << "the body runs its own loop: neither wakeable nor stoppable";

    // The thread is parked on the semaphore before the stop comes.
    ASSERT_TRUE(WaitUntil([] { return g_waits.load() == 1; }));
    simDestroyWorld(&world);
    EXPECT_EQ(g_substeps.load(), 0) << "a stop is not an update";
    EXPECT_EQ(Threads(&world), 0);
    EXPECT_EQ(log.signals, 1);
    EXPECT_EQ(log.closes, 1);
    EXPECT_EQ(world.threadBlock, nullptr);
}

TEST_F(SimThreadTest, OneRequestRunsOneUpdateWithTheBlocksArguments)
{
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 16, kThreaded, nullptr, 0, 8, 0, 0, 0, 0), &world);
    world.afterSubstep = AfterSubstep;
    // 1/60 s in steps of 1/120 s: two substeps; bit 31 keeps the world's flags.
    ASSERT_TRUE(Request(&world, kThreadFrame, kSimUpdateKeepFlags, 0));
    EXPECT_EQ(g_substeps.load(), 2);
    EXPECT_EQ(world.threadBlock->busy.load(), 0u);
    EXPECT_EQ(world.time, 2.0f * (1.0f / 120.0f)) << "the block's frame time";
    ASSERT_TRUE(Request(&world, kThreadFrame, kSimUpdateKeepFlags, 0));
    EXPECT_EQ(g_substeps.load(), 4);
    simDestroyWorld(&world);
    EXPECT_EQ(g_substeps.load(), 4);
}

TEST_F(SimThreadTest, SemaphoreCountStaysAtOneSoTwoSignalsGiveOneUpdate)
{
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 16, kThreaded, nullptr, 0, 8, 0, 0, 0, 0), &world);
    SimThreadBlock* block = world.threadBlock;
    ASSERT_TRUE(StartHeldUpdate(&world));
    EXPECT_EQ(block->busy.load(), 1u);
    // While busy: the first signal is kept, the second finds the count at its maximum of 1.
    bSignalSemaphore(block->semaphore, 0);
    bSignalSemaphore(block->semaphore, 0);
    g_hold = 0;
    ASSERT_TRUE(WaitUntil([] { return g_substeps.load() == 4; }));
    ASSERT_TRUE(WaitUntil([] { return g_waits.load() == 3; })) << "parked again after the second update";
    EXPECT_EQ(g_substeps.load(), 4);
    simDestroyWorld(&world);
    EXPECT_EQ(g_substeps.load(), 4);
}

TEST_F(SimThreadTest, StopDuringAnUpdateLetsTheUpdateFinishFirst)
{
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 16, kThreaded, nullptr, 0, 8, 0, 0, 0, 0), &world);
    g_releaseAtSleep = 3;
    bSetSleepHook(CountingSleep);
    ASSERT_TRUE(StartHeldUpdate(&world));

    test_support::MessageCapture messages;
    simDestroyWorld(&world);
    EXPECT_EQ(g_substeps.load(), 2) << "both substeps of the update ran before the thread ended";
    EXPECT_GE(g_sleeps.load(), 3) << "the stop waited in 10 ms sleeps";
    EXPECT_EQ(messages.CountStartingWith("simWorldStopThread:"), 0) << "well within 5 s";
    EXPECT_EQ(Threads(&world), 0);
}

TEST_F(SimThreadTest, StopReportsASlowThreadOnceAndKeepsWaiting)
{
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 16, kThreaded, nullptr, 0, 8, 0, 0, 0, 0), &world);
    // 500 waits of 10 ms are 5 s; the update is let go well after that.
    g_releaseAtSleep = 1200;
    bSetSleepHook(CountingSleep);
    ASSERT_TRUE(StartHeldUpdate(&world));

    test_support::MessageCapture messages;
    simDestroyWorld(&world);
    EXPECT_EQ(messages.CountStartingWith("simWorldStopThread:"), 1);
    EXPECT_GE(g_sleeps.load(), 1200);
    EXPECT_EQ(g_substeps.load(), 2) << "the world went only after its update";
    EXPECT_EQ(Threads(&world), 0);
}

struct StartFailureCase {
    const char* name;
    bool failSemaphore;
    bool failThread;
    bool callerStorage;
    int threadsAsked;
    int closes;
};
void PrintTo(const StartFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimThreadStartFailure : public SimThreadTest, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(SimThreadStartFailure, UndoesEverythingAndCreationAnswersNull)
{
    const StartFailureCase& c = GetParam();
    log.failSemaphore = c.failSemaphore;
    log.failThread = c.failThread;
    test_support::MessageCapture messages;
    SimWorld record{};
    SimWorld* const storage = c.callerStorage ? &record : nullptr;
    EXPECT_EQ(simCreateWorld(storage, 16, kThreaded, nullptr, 0, 8, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(log.semaphoresMade, 1);
    EXPECT_EQ(log.threadsMade, c.threadsAsked);
    EXPECT_EQ(log.closes, c.closes) << "a semaphore made is closed again";
    EXPECT_EQ(log.signals, 0);
    EXPECT_EQ(messages.CountStartingWith("simWorldStartThread:"), 1);
    EXPECT_EQ(messages.CountStartingWith("simCreateWorld:"), 1);
    if (c.callerStorage) {
        EXPECT_NE(record.createFlags & 0x40000000u, 0u);
        EXPECT_EQ(record.block, nullptr);
        EXPECT_EQ(record.threadBlock, nullptr);
    }
}

const StartFailureCase kStartFailures[] = {
    {"NoSemaphore", true, false, true, 0, 0},
    {"NoThread", false, true, true, 1, 1},
    {"NoThreadOwnRecord", false, true, false, 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, SimThreadStartFailure, ::testing::ValuesIn(kStartFailures),
                         test_support::CaseNameFrom(&StartFailureCase::name));

TEST_F(SimThreadTest, WorldWithoutThreadBlockTouchesNoSemaphore)
{
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 16, 0, nullptr, 0, 8, 0, 0, 0, 0), &world);
    EXPECT_EQ(world.threadBlock, nullptr);
    SimActor* ball = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, {0.0f, 2.0f, 0.0f, 1.0f});
    simWorldAddActor(&world, ball, kCollNullNode);
    EXPECT_EQ(ball->transformSnapshot, nullptr);
    simWorldUpdate(&world, kThreadFrame, kSimUpdateKeepFlags, 0);
    simWorldRemoveActor(&world, ball);
    simDestroyWorld(&world);
    EXPECT_EQ(log.semaphoresMade + log.signals + log.closes + log.threadsMade + g_waits.load(), 0);
}

TEST_F(SimThreadTest, BodiesOfAThreadedWorldCarryASnapshotWhileTheyAreIn)
{
    SimWorld world{};
    ASSERT_EQ(simCreateWorld(&world, 16, kThreaded, nullptr, 0, 8, 0, 0, 0, 0), &world);
    SimActor* ball = Body(Sphere(0.5f, 1.0f), kSimActorDynamic, {1.0f, 2.0f, 3.0f, 1.0f});
    simWorldAddActor(&world, ball, kCollNullNode);
    const SimTransformSnapshot* s = ball->transformSnapshot;
    ASSERT_NE(s, nullptr);
    const float expected[16] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    const float* got = &s->position.x;
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(got[i], expected[i]) << "float " << i;
    simWorldRemoveActor(&world, ball);
    EXPECT_EQ(ball->transformSnapshot, nullptr);
    // A second removal finds nothing to free.
    simWorldRemoveActor(&world, ball);
    EXPECT_EQ(ball->transformSnapshot, nullptr);
    simDestroyWorld(&world);
}

// Balls dropped in a ring onto a floor, in two worlds built alike: one stepped on the main
// thread, one on its simulation thread; every body's state matches bit for bit, frame by frame,
// also when the main thread rounds towards zero and flushes denormals (a new thread starts with
// the system's floating-point state, so the world's thread takes its creator's).
struct FloatCase {
    const char* name;
    uint32_t sseSet;
};
void PrintTo(const FloatCase& c, std::ostream* os)
{
    *os << c.name;
}
class SimThreadMatch : public SimThreadTest, public ::testing::WithParamInterface<FloatCase> {};

TEST_P(SimThreadMatch, ThreadedUpdatesMatchMainThreadUpdatesBitForBit)
{
    const FloatSettings saved = bkGetFloatSettings();
    FloatSettings changed = saved;
    changed.sseControl |= GetParam().sseSet;
    bkSetFloatSettings(changed);
    SimWorld plain{};
    SimWorld threaded{};
    ASSERT_EQ(simCreateWorld(&plain, 64, 0, nullptr, 0, 0, 0, 0, 0, 0), &plain);
    ASSERT_EQ(simCreateWorld(&threaded, 64, kThreaded, nullptr, 0, 0, 0, 0, 0, 0), &threaded);
    std::vector<SimActor*> bodies[2];
    SimWorld* worlds[2] = {&plain, &threaded};
    for (int w = 0; w < 2; ++w) {
        SimActor* floor = Body(Box(20.0f, 0.5f, 20.0f, 0.0f), 0, {0.0f, -0.5f, 0.0f, 1.0f});
        simWorldAddActor(worlds[w], floor, kCollNullNode);
        bodies[w].push_back(floor);
        for (int i = 0; i < 12; ++i) {
            const float x = float(i % 4) * 0.9f - 1.35f;
            const float z = float(i / 4) * 0.9f - 0.9f + 0.05f * float(i);
            SimActor* ball = Body(Sphere(0.4f, 1.0f), kSimActorDynamic, {x, 1.0f + 0.7f * float(i), z, 1.0f});
            simWorldAddActor(worlds[w], ball, kCollNullNode);
            bodies[w].push_back(ball);
        }
    }
    int mismatches = 0;
    for (int frame = 0; frame < 240 && mismatches == 0; ++frame) {
        simWorldUpdate(&plain, kThreadFrame, kSimUpdateKeepFlags, 0);
        ASSERT_TRUE(Request(&threaded, kThreadFrame, kSimUpdateKeepFlags, 0));
        for (size_t i = 0; i < bodies[0].size(); ++i) {
            const SimActor* a = bodies[0][i];
            const SimActor* b = bodies[1][i];
            if (std::memcmp(&a->position, &b->position, sizeof a->position) != 0 ||
                std::memcmp(&a->orientation, &b->orientation, sizeof a->orientation) != 0 ||
                std::memcmp(&a->velocity, &b->velocity, sizeof a->velocity) != 0 ||
                std::memcmp(&a->angularVelocity, &b->angularVelocity, sizeof a->angularVelocity) != 0) {
                ADD_FAILURE() << "body " << i << " differs at frame " << frame;
                ++mismatches;
            }
        }
    }
    EXPECT_EQ(plain.time, threaded.time);
    // The balls fell and landed: the comparison was of moving bodies.
    EXPECT_LT(bodies[0][12]->position.y, 1.0f + 0.7f * 11.0f - 1.0f);
    for (int w = 0; w < 2; ++w)
        for (SimActor* body : bodies[w])
            simWorldRemoveActor(worlds[w], body);
    simDestroyWorld(&threaded);
    simDestroyWorld(&plain);
    bkSetFloatSettings(saved);
}

// SSE control bits: 0x6000 rounding towards zero, 0x8000 flush to zero, 0x40 denormals are zero.
const FloatCase kFloatCases[] = {
    {"AsTheProgramRuns", 0u},
    {"TowardsZeroFlushingDenormals", 0x6000u | 0x8000u | 0x40u},
};
INSTANTIATE_TEST_SUITE_P(Cases, SimThreadMatch, ::testing::ValuesIn(kFloatCases),
                         test_support::CaseNameFrom(&FloatCase::name));

} // namespace
