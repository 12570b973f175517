#pragma once
// A world's own simulation thread, "SimulationThread": it sleeps on the semaphore "PhysicsSema"
// and runs one world update each time the semaphore is signalled, with the frame time, flags and
// collision options left in the world's thread block. Whoever asks for the steps writes those
// three words while the thread is idle (busy and pending both 0) and then signals once; this
// system only starts the thread, runs its body and stops it. While busy is 1 the world belongs
// to the thread: its owner neither changes nor reads it.

#include "engine/physics/sim_world.h"
#include "platform/kernel/tasks/float_settings.h"
#include "platform/kernel/tasks/threads.h"

#include <atomic>
#include <cstdint>

// The words are shared by the world's owner and its thread: every one is atomic, written with
// release and read with acquire order, so the update's results are seen once busy reads 0.
struct SimThreadBlock {
    std::atomic<float> frameTime;
    std::atomic<uint32_t> flags;
    std::atomic<uint32_t> collisionOptions;
    void* semaphore;                       // "PhysicsSema", initial count 0, maximum 1
    std::atomic<uint32_t> running;         // 1 while the thread exists
    std::atomic<uint32_t> semaphoreCreated;
    void* threadMemory;                    // a zero-length block of the default heap
    std::atomic<uint32_t> busy;            // 1 while the thread runs an update
    std::atomic<uint32_t> stopRequest;     // set by the stop, cleared by the thread as it ends
    std::atomic<uint32_t> pending;         // cleared by the thread after each update
    ThreadRecord* thread;
    // The starting thread's floating-point state: a new thread starts with the system's, and the
    // world's updates must give the same bits on either thread.
    FloatSettings floatSettings;
};

// What an actor added to a threaded world carries: four 4-float vectors, the first the actor's
// position when added, the second and third (0, 0, 0, 1), the fourth starting (0, 0, ...).
struct SimTransformSnapshot {
    Vector3 position;
    Quaternion orientation;
    Quaternion previousOrientation;
    Vector3 extra;
};

constexpr char kSimThreadName[] = "SimulationThread";
constexpr char kSimThreadSemaphoreName[] = "PhysicsSema";
constexpr char kSimThreadHeapName[] = "default";
constexpr int kSimThreadSemaphoreMax = 1;
constexpr uint32_t kSimThreadStopUpdateMask = 0x8;
constexpr uint32_t kSimThreadStopSleepMs = 10;
// The stop says once that the thread is slow to end after this many waits of 10 ms (5 s).
constexpr uint32_t kSimThreadStopReportWaits = 500;

// Starts the world's thread (the world has a thread block). 1 when it runs; 0 when the
// semaphore or the thread could not be made, with everything made undone.
int simWorldStartThread(SimWorld* world);
// Stops the world's thread and releases its semaphore and memory; waits as long as a running
// update takes (the world is never freed under it). Returns 1.
int simWorldStopThread(SimWorld* world);
// The thread body: one update per signal until asked to stop; returns 2 when it ends.
int simThreadMain(ThreadContext* context, uintptr_t world);

// Gives an actor added to a threaded world its snapshot, and takes it away on removal.
void simWorldAttachSnapshot(SimWorld* world, SimActor* body);
void simWorldDetachSnapshot(SimActor* body);

// The kernel calls the thread uses: the platform's own unless replaced (a test counts or fails
// them). Null restores the platform's; returns the table in use before.
struct SimThreadCalls {
    ThreadRecord* (*createThread)(ThreadBody body, uintptr_t userValue, int priority, uint32_t stackSize,
                                  const char* name, uint32_t heapNameHash, uint32_t creationFlags,
                                  uint32_t affinityMask, ThreadCallback callback);
    int (*createSemaphore)(void** handle, const char* name, int maximumCount);
    int (*waitSemaphore)(void* handle);
    int (*signalSemaphore)(void* handle, uint32_t flags);
    int (*closeSemaphore)(void* handle);
};
const SimThreadCalls& simGetThreadCalls();
const SimThreadCalls* simSetThreadCalls(const SimThreadCalls* calls);
