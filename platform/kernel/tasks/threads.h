#pragma once
// Engine threads: a body the platform calls again and again, sleeping on the thread's own
// semaphore between runs when asked, woken or stopped by other threads; every engine thread
// is listed in one registry sorted by thread id. Also the thin platform wrappers for
// threads, critical sections and semaphores.

#include <cstdint>

struct ThreadRecord;
struct _RTL_CRITICAL_SECTION;

struct ThreadContext {
    ThreadRecord* record;
    uint32_t threadId;
    uint32_t heapNameHash;
};

// Body results: run again, sleep until woken, end (exit code 0); any other value ends with
// exit code 1.
constexpr int kThreadRunAgain = 0;
constexpr int kThreadSleep = 1;
constexpr int kThreadEnd = 2;

using ThreadBody = int (*)(ThreadContext* context, uintptr_t userValue);
// Called with starting 1 before the first body call and 0 when the thread ends.
using ThreadCallback = void (*)(ThreadContext* context, uintptr_t userValue, int starting);

// Creation flags of bkCreateThread.
constexpr uint32_t kThreadCreateWakeable = 0x1;
constexpr uint32_t kThreadCreateStoppable = 0x2;
constexpr uint32_t kThreadCreateAsleep = 0x4;

// Flags of a thread record.
constexpr uint32_t kThreadInUse = 0x80000000;
constexpr uint32_t kThreadMain = 0x1;
constexpr uint32_t kThreadWakeable = 0x2;
constexpr uint32_t kThreadStoppable = 0x4;
constexpr uint32_t kThreadSleepRequested = 0x10;
constexpr uint32_t kThreadStopRequested = 0x20;
constexpr uint32_t kThreadSleeping = 0x40;
constexpr uint32_t kThreadReleased = 0x80;
constexpr uint32_t kThreadWakePending = 0x100;

constexpr uint32_t kThreadAffinityAny = 0xFFFFFFFF;
constexpr int kThreadRegistryBlock = 32;
constexpr int kThreadNameSize = 128;
constexpr int kThreadSemaphoreMax = 256;

int bkInitThreads();
// Returns 0 when the registry was not started.
int bkShutdownThreads();
// Raises the registry's capacity to at least `capacity` threads (a multiple of 32).
int bkStartWorkers(int capacity);
int bkGetThreadCapacity();

// Priority: a Win32 thread priority, applied after the start when not 0. Returns the
// record, or null (empty name, full registry, no semaphore, no thread).
ThreadRecord* bkCreateThread(ThreadBody body, uintptr_t userValue, int priority, uint32_t stackSize,
                             const char* name, uint32_t heapNameHash, uint32_t creationFlags,
                             uint32_t affinityMask, ThreadCallback callback);

// Asks a stoppable thread to end; clears *record. With `wait` (from another thread) returns
// once the thread has run its exit callback, left the registry and ended.
int bkSignalThread(ThreadRecord** record, int wait, uint32_t sleepMs);
// Wakes a thread sleeping on its semaphore; a wake-up while it is busy (force 0) is kept
// for its next sleep and 0 returned.
int bkWaitThread(ThreadRecord* record, int wait, int force, uint32_t sleepMs);

ThreadRecord* bkFindThread(uint32_t threadId, int lock);
uint32_t bkGetMainThreadId();
// With both null: every registered thread; otherwise those matching what is given.
int bkCountThreads(ThreadBody body, const uintptr_t* userValue);
uint32_t bkGetThreadFlags(const ThreadRecord* record);
uint32_t bkGetThreadId(const ThreadRecord* record);

// Platform wrappers.
int bSetThreadPriority(ThreadRecord* record, int priority);
void bYield();
void bSleep(uint32_t milliseconds);
// Replaces what bSleep does (tests that drive the tick source by hand move their clock
// instead of waiting); null restores the system's sleep.
using SleepHook = void (*)(uint32_t milliseconds);
void bSetSleepHook(SleepHook hook);
uint32_t bGetCurrentThreadId();
int bCreateSemaphore(void** handle, const char* name, int maximumCount);
int bWaitSemaphore(void* handle);
constexpr uint32_t kSemaphoreQuietWhenFull = 0x1;
int bSignalSemaphore(void* handle, uint32_t flags);
int bCloseSemaphore(void* handle);
_RTL_CRITICAL_SECTION* bInitCriticalSection(_RTL_CRITICAL_SECTION* section, uint32_t spinCount);
int bSetCriticalSectionSpinCount(_RTL_CRITICAL_SECTION* section, uint32_t spinCount);
int bEnterCriticalSection(_RTL_CRITICAL_SECTION* section);
int bTryEnterCriticalSection(_RTL_CRITICAL_SECTION* section);
int bLeaveCriticalSection(_RTL_CRITICAL_SECTION* section);
int bDeleteCriticalSection(_RTL_CRITICAL_SECTION* section);
