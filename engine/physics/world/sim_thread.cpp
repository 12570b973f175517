#include "engine/physics/world/sim_thread.h"

#include "engine/collision/sim_actor.h"
#include "engine/physics/world/sim_world_update.h"
#include "platform/app/platform_startup.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <new>

namespace {

constexpr int kSimThreadPriority = 0;
constexpr uint32_t kSimThreadMemoryAlignment = 4;
constexpr uint32_t kSnapshotAlignment = 16;

const SimThreadCalls kPlatformCalls = {bkCreateThread, bCreateSemaphore, bWaitSemaphore, bSignalSemaphore,
                                       bCloseSemaphore};
const SimThreadCalls* g_calls = &kPlatformCalls;

const AllocParams& DefaultHeapParams()
{
    return MemoryCategoryTable[kMemCategoryDefault];
}

} // namespace

const SimThreadCalls& simGetThreadCalls()
{
    return *g_calls;
}

const SimThreadCalls* simSetThreadCalls(const SimThreadCalls* calls)
{
    const SimThreadCalls* previous = g_calls;
    g_calls = calls ? calls : &kPlatformCalls;
    return previous;
}

int simWorldStartThread(SimWorld* world)
{
    SimThreadBlock* const block = world->threadBlock;
    const SimThreadCalls& calls = simGetThreadCalls();
    block->threadMemory = nullptr;
    block->thread = nullptr;
    block->running.store(0, std::memory_order_release);

    if (!calls.createSemaphore(&block->semaphore, kSimThreadSemaphoreName, kSimThreadSemaphoreMax)) {
        block->semaphore = nullptr;
        bkMessage("simWorldStartThread: no semaphore \"%s\"\n", kSimThreadSemaphoreName);
        return 0;
    }
    block->semaphoreCreated.store(1, std::memory_order_release);
    block->threadMemory = bkAlloc(0, &DefaultHeapParams(), kAllocKindRaw, kSimThreadMemoryAlignment, __FILE__, __LINE__);

    // The words the body reads are set before it can run: it may wait on the semaphore at once.
    block->busy.store(0, std::memory_order_relaxed);
    block->stopRequest.store(0, std::memory_order_relaxed);
    block->pending.store(0, std::memory_order_relaxed);
    block->frameTime.store(0.0f, std::memory_order_relaxed);
    block->flags.store(0, std::memory_order_relaxed);
    block->collisionOptions.store(0, std::memory_order_release);
    block->floatSettings = bkGetFloatSettings();

    block->thread = calls.createThread(simThreadMain, reinterpret_cast<uintptr_t>(world), kSimThreadPriority, 0,
                                       kSimThreadName, HashName(kSimThreadHeapName), 0, kThreadAffinityAny, nullptr);
    if (!block->thread) {
        calls.closeSemaphore(block->semaphore);
        block->semaphore = nullptr;
        block->semaphoreCreated.store(0, std::memory_order_release);
        if (block->threadMemory)
            bkFree(block->threadMemory, 1);
        block->threadMemory = nullptr;
        block->running.store(0, std::memory_order_release);
        bkMessage("simWorldStartThread: the thread \"%s\" could not be made\n", kSimThreadName);
        return 0;
    }
    block->running.store(1, std::memory_order_release);
    return 1;
}

int simThreadMain(ThreadContext*, uintptr_t worldValue)
{
    SimWorld* const world = reinterpret_cast<SimWorld*>(worldValue);
    SimThreadBlock* const block = world->threadBlock;
    const SimThreadCalls& calls = simGetThreadCalls();
    bkSetFloatSettings(block->floatSettings);
    while (block->stopRequest.load(std::memory_order_acquire) == 0) {
        calls.waitSemaphore(block->semaphore);
        if (block->stopRequest.load(std::memory_order_acquire) != 0)
            break;
        block->busy.store(1, std::memory_order_release);
        simWorldUpdate(world, block->frameTime.load(std::memory_order_acquire),
                       block->flags.load(std::memory_order_acquire),
                       block->collisionOptions.load(std::memory_order_acquire));
        block->busy.store(0, std::memory_order_release);
        block->pending.store(0, std::memory_order_release);
    }
    block->busy.store(0, std::memory_order_release);
    block->pending.store(0, std::memory_order_release);
    // The last word the thread touches: once the stop sees it cleared, the block may go.
    block->stopRequest.store(0, std::memory_order_release);
    return kThreadEnd;
}

int simWorldStopThread(SimWorld* world)
{
    SimThreadBlock* const block = world->threadBlock;
    const SimThreadCalls& calls = simGetThreadCalls();
    if (block->running.load(std::memory_order_acquire)) {
        block->stopRequest.store(1, std::memory_order_release);
        calls.signalSemaphore(block->semaphore, 0);
        // A running update is waited for however long it takes: the world must never be freed
        // under it. A thread that is slow to end is reported once.
        uint32_t waits = 0;
        while (block->stopRequest.load(std::memory_order_acquire) == 1) {
            bkUpdate(kSimThreadStopUpdateMask);
            bSleep(kSimThreadStopSleepMs);
            if (++waits == kSimThreadStopReportWaits)
                bkMessage("simWorldStopThread: the simulation thread has not ended after 5 s; still waiting\n");
        }
        // The body has returned; its record leaves the registry a moment later.
        const uintptr_t value = reinterpret_cast<uintptr_t>(world);
        while (bkCountThreads(simThreadMain, &value) > 0)
            bYield();
        block->thread = nullptr;
        block->running.store(0, std::memory_order_release);
    }
    if (block->semaphoreCreated.load(std::memory_order_acquire)) {
        calls.closeSemaphore(block->semaphore);
        block->semaphore = nullptr;
        block->semaphoreCreated.store(0, std::memory_order_release);
    }
    if (block->threadMemory) {
        bkFree(block->threadMemory, 1);
        block->threadMemory = nullptr;
    }
    return 1;
}

void simWorldAttachSnapshot(SimWorld*, SimActor* body)
{
    if (body->transformSnapshot)
        return;
    void* memory = bkAlloc(sizeof(SimTransformSnapshot), &MemoryCategoryTable[kMemCategorySimulation], kAllocKindRaw,
                           kSnapshotAlignment, __FILE__, __LINE__);
    if (!memory) {
        bkMessage("simWorldAddActor: no memory for a transform snapshot\n");
        return;
    }
    auto* snapshot = new (memory) SimTransformSnapshot{};
    snapshot->position = body->position;
    snapshot->orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    snapshot->previousOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    snapshot->extra = {0.0f, 0.0f, 0.0f, 0.0f};
    body->transformSnapshot = snapshot;
}

void simWorldDetachSnapshot(SimActor* body)
{
    if (!body->transformSnapshot)
        return;
    bkFree(body->transformSnapshot, 1);
    body->transformSnapshot = nullptr;
}
