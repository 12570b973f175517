#include "platform/kernel/tasks/threads.h"

#include "platform/kernel/base/lock.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/tasks/task_pool.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <windows.h>

struct ThreadRecord {
    HANDLE thread;
    std::atomic<uint32_t> threadId;
    ThreadBody body;
    uintptr_t userValue;
    ThreadCallback callback;
    uint32_t stackSize;
    std::atomic<uint32_t> flags;
    HANDLE semaphore;
    bkLock lock;  // entered with its own spin count
    uint32_t affinityMask;
    std::atomic<uint32_t> wakeCount;  // wake-ups from the semaphore, so a waiter cannot miss a short one
};

namespace {

constexpr uint32_t kRecordLockSpin = 1000;
constexpr char kSemaphoreSuffix[] = "Sema";
constexpr DWORD kExitEnded = 0;
constexpr DWORD kExitOther = 1;

struct ThreadPair {
    uint32_t threadId;
    ThreadRecord* record;
};

// Records never move once made: running threads hold them. Growth adds blocks of 32.
struct Registry {
    bool started = false;
    ThreadRecord* blocks[1 + 0xFFFF / kThreadRegistryBlock] = {};
    int blockCount = 0;
    ThreadPair* pairs = nullptr;
    int count = 0;
    int capacity = 0;
};

Registry g_registry;

// Never deleted: threads ending during shutdown still unregister under it.
bkLock* Lock()
{
    static bkProcessLock lock;
    return &lock.lock;
}

struct StartBlock {
    ThreadRecord* record;
    uint32_t heapNameHash;
    std::atomic<int> started;
    std::atomic<int> running;
    std::atomic<int> hold;
};

bool ValidPriority(int priority)
{
    return priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL ||
           (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST);
}

ThreadRecord* AddBlock()
{
    auto* block = static_cast<ThreadRecord*>(calloc(kThreadRegistryBlock, sizeof(ThreadRecord)));
    if (block == nullptr)
        return nullptr;
    for (int i = 0; i < kThreadRegistryBlock; ++i)
        block[i].lock.Init(kRecordLockSpin);
    g_registry.blocks[g_registry.blockCount++] = block;
    return block;
}

int FindSlot(uint32_t threadId)
{
    int low = 0;
    int high = g_registry.count;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (g_registry.pairs[mid].threadId < threadId)
            low = mid + 1;
        else
            high = mid;
    }
    return (low < g_registry.count && g_registry.pairs[low].threadId == threadId) ? low : -1;
}

void InsertThread(uint32_t threadId, ThreadRecord* record)
{
    int at = 0;
    while (at < g_registry.count && g_registry.pairs[at].threadId <= threadId)
        ++at;
    std::memmove(&g_registry.pairs[at + 1], &g_registry.pairs[at], sizeof(ThreadPair) * size_t(g_registry.count - at));
    g_registry.pairs[at] = {threadId, record};
    ++g_registry.count;
}

// Called by the ending thread under its record lock.
void RemoveThread(ThreadRecord* record)
{
    bkScopedLock guard(Lock());
    if (record->semaphore != nullptr)
        CloseHandle(record->semaphore);
    record->semaphore = nullptr;
    if (record->thread != nullptr)
        CloseHandle(record->thread);
    record->thread = nullptr;
    const int slot = FindSlot(record->threadId);
    if (slot >= 0) {
        std::memmove(&g_registry.pairs[slot], &g_registry.pairs[slot + 1],
                     sizeof(ThreadPair) * size_t(g_registry.count - slot - 1));
        --g_registry.count;
    }
    record->flags = 0;
}

ThreadRecord* AllocRecord()
{
    if (g_registry.count >= g_registry.capacity)
        return nullptr;
    for (int b = 0; b < g_registry.blockCount; ++b) {
        for (int i = (b == 0 ? 1 : 0); i < kThreadRegistryBlock; ++i) {
            ThreadRecord* record = &g_registry.blocks[b][i];
            if ((record->flags & kThreadInUse) == 0)
                return record;
        }
    }
    return nullptr;
}

// Decides, under the record lock, what follows a body result: run again, or end.
int AfterBody(ThreadRecord* record, int result)
{
    bkScopedLock guard(&record->lock, kRecordLockSpin);
    if ((record->flags & kThreadStopRequested) != 0)
        return kThreadEnd;
    if ((record->flags & kThreadSleepRequested) == 0 && result != kThreadSleep)
        return kThreadRunAgain;
    if ((record->flags & kThreadWakeable) == 0)
        return kThreadRunAgain;
    if ((record->flags & kThreadWakePending) != 0) {
        record->flags &= ~kThreadWakePending;
        return kThreadRunAgain;
    }
    record->flags &= ~kThreadSleepRequested;
    record->flags |= kThreadSleeping;
    guard.Release();
    WaitForSingleObject(record->semaphore, INFINITE);
    guard.Acquire(&record->lock, kRecordLockSpin);
    record->flags &= ~(kThreadSleeping | kThreadReleased);
    ++record->wakeCount;
    return (record->flags & kThreadStopRequested) != 0 ? kThreadEnd : kThreadRunAgain;
}

DWORD WINAPI ThreadEntry(void* parameter)
{
    auto* start = static_cast<StartBlock*>(parameter);
    ThreadRecord* record = start->record;
    ThreadContext context{record, uint32_t(GetCurrentThreadId()), start->heapNameHash};
    record->threadId = context.threadId;
    start->started = 1;
    while (start->hold != 0)
        Sleep(0);
    start->running = 1;

    const ThreadBody body = record->body;
    const uintptr_t userValue = record->userValue;
    const ThreadCallback callback = record->callback;
    if (callback != nullptr)
        callback(&context, userValue, 1);

    int result = kThreadRunAgain;
    for (;;) {
        const bool controlled = (record->flags & (kThreadWakeable | kThreadStoppable)) != 0;
        if (result == kThreadRunAgain || result == kThreadSleep)
            result = controlled || result == kThreadSleep ? AfterBody(record, result) : kThreadRunAgain;
        if (result != kThreadRunAgain) {
            // The exit callback and the removal run under the record lock, so a waiter that
            // sees the thread gone knows its callback has finished.
            bkScopedLock guard(&record->lock, kRecordLockSpin);
            if (callback != nullptr)
                callback(&context, userValue, 0);
            RemoveThread(record);
            return result == kThreadEnd ? kExitEnded : kExitOther;
        }
        result = body(&context, userValue);
    }
}

bool IsRegistered(uint32_t threadId, const ThreadRecord* record)
{
    bkScopedLock guard(Lock());
    const int slot = FindSlot(threadId);
    return slot >= 0 && g_registry.pairs[slot].record == record;
}

void WaitUntilGone(const ThreadRecord* record, uint32_t threadId, uint32_t sleepMs)
{
    Sleep(0);
    while (IsRegistered(threadId, record))
        Sleep(sleepMs);
}

void WaitUntilWoken(const ThreadRecord* record, uint32_t threadId, uint32_t sleepMs, uint32_t wakeCount)
{
    Sleep(0);
    while (IsRegistered(threadId, record) && record->wakeCount == wakeCount)
        Sleep(sleepMs);
}

} // namespace

int bkInitThreads()
{
    {
        bkScopedLock guard(Lock());
        if (g_registry.started)
            return 1;
        g_registry.pairs = static_cast<ThreadPair*>(calloc(kThreadRegistryBlock, sizeof(ThreadPair)));
        ThreadRecord* fixed = g_registry.pairs != nullptr ? AddBlock() : nullptr;
        if (fixed == nullptr) {
            free(g_registry.pairs);
            g_registry.pairs = nullptr;
            bkMessage("bkInitThreads: no memory for the thread registry\n");
            return 0;
        }
        fixed[0].threadId = GetCurrentThreadId();
        fixed[0].flags = kThreadInUse | kThreadMain;
        fixed[0].affinityMask = 1;
        g_registry.capacity = kThreadRegistryBlock;
        g_registry.count = 0;
        InsertThread(fixed[0].threadId, &fixed[0]);
        g_registry.started = true;
    }
    bkCreateWorkerManager();
    return 1;
}

int bkShutdownThreads()
{
    if (!g_registry.started)
        return 0;
    bkDestroyWorkerManager();
    bkScopedLock guard(Lock());
    // A thread still running goes on using its record, and ends through it: the records are
    // left to it (and lost) rather than freed under it.
    int running = 0;
    for (int i = 0; i < g_registry.count; ++i)
        running += (g_registry.pairs[i].record->flags & kThreadMain) != 0 ? 0 : 1;
    if (running > 0)
        bkMessage("bkShutdownThreads: %d threads still running; their records are kept\n", running);
    for (int b = 0; b < g_registry.blockCount; ++b) {
        if (running == 0) {
            for (int i = 0; i < kThreadRegistryBlock; ++i)
                g_registry.blocks[b][i].lock.Destroy();
            free(g_registry.blocks[b]);
        }
        g_registry.blocks[b] = nullptr;
    }
    g_registry.blockCount = 0;
    free(g_registry.pairs);
    g_registry.pairs = nullptr;
    g_registry.count = 0;
    g_registry.capacity = 0;
    g_registry.started = false;
    return 1;
}

int bkStartWorkers(int capacity)
{
    if (!g_registry.started && bkInitThreads() == 0)
        return 0;
    bkScopedLock guard(Lock());
    int wanted = capacity > g_registry.capacity ? capacity : g_registry.capacity;
    wanted = (wanted + kThreadRegistryBlock - 1) / kThreadRegistryBlock * kThreadRegistryBlock;
    const int maxCapacity = int(sizeof g_registry.blocks / sizeof g_registry.blocks[0]) * kThreadRegistryBlock;
    if (wanted > maxCapacity)
        wanted = maxCapacity;
    if (wanted == g_registry.capacity)
        return 1;
    auto* pairs = static_cast<ThreadPair*>(realloc(g_registry.pairs, sizeof(ThreadPair) * size_t(wanted)));
    if (pairs == nullptr) {
        bkMessage("bkStartWorkers: no memory for %d threads\n", wanted);
        return 0;
    }
    g_registry.pairs = pairs;
    while (g_registry.blockCount * kThreadRegistryBlock < wanted) {
        if (AddBlock() == nullptr) {
            bkMessage("bkStartWorkers: no memory for %d threads\n", wanted);
            break;
        }
    }
    g_registry.capacity = g_registry.blockCount * kThreadRegistryBlock;
    return 1;
}

int bkGetThreadCapacity()
{
    bkScopedLock guard(Lock());
    return g_registry.capacity;
}

ThreadRecord* bkCreateThread(ThreadBody body, uintptr_t userValue, int priority, uint32_t stackSize,
                             const char* name, uint32_t heapNameHash, uint32_t creationFlags,
                             uint32_t affinityMask, ThreadCallback callback)
{
    if (!g_registry.started) {
        bkMessage("bkCreateThread: the thread registry is not started\n");
        return nullptr;
    }
    if (name == nullptr || name[0] == 0) {
        bkMessage("bkCreateThread: a thread needs a name\n");
        return nullptr;
    }
    if (body == nullptr) {
        bkMessage("bkCreateThread: thread '%s' has no body\n", name);
        return nullptr;
    }
    if (priority != 0 && !ValidPriority(priority)) {
        bkMessage("bkCreateThread: thread '%s' priority %d out of range\n", name, priority);
        return nullptr;
    }

    StartBlock start{};
    ThreadRecord* record = nullptr;
    {
        bkScopedLock guard(Lock());
        record = AllocRecord();
        if (record == nullptr) {
            bkMessage("bkCreateThread: no free thread record for '%s'\n", name);
            return nullptr;
        }
        record->flags = kThreadInUse;
        record->body = body;
        record->userValue = userValue;
        record->callback = callback;
        record->stackSize = stackSize;
        record->affinityMask = affinityMask;
        record->semaphore = nullptr;
        record->thread = nullptr;
        record->threadId = 0;
        if ((creationFlags & kThreadCreateAsleep) != 0) {
            record->flags |= kThreadSleepRequested;
            creationFlags |= kThreadCreateWakeable;
        }
        if ((creationFlags & (kThreadCreateWakeable | kThreadCreateStoppable)) != 0) {
            char semaphoreName[kThreadNameSize];
            bkSnprintf(semaphoreName, sizeof semaphoreName, "%s%s", name, kSemaphoreSuffix);
            // A body that cannot sleep or be stopped must not start at all.
            if (bCreateSemaphore(reinterpret_cast<void**>(&record->semaphore), semaphoreName, kThreadSemaphoreMax) == 0) {
                bkMessage("bkCreateThread: no semaphore '%s'\n", semaphoreName);
                record->flags = 0;
                return nullptr;
            }
            if ((creationFlags & kThreadCreateWakeable) != 0)
                record->flags |= kThreadWakeable;
            if ((creationFlags & kThreadCreateStoppable) != 0)
                record->flags |= kThreadStoppable;
        }

        start.record = record;
        start.heapNameHash = heapNameHash;
        start.hold = 1;
        DWORD threadId = 0;
        record->thread = CreateThread(nullptr, stackSize, ThreadEntry, &start, 0, &threadId);
        if (record->thread == nullptr) {
            bkMessage("bkCreateThread: CreateThread failed for '%s'\n", name);
            if (record->semaphore != nullptr)
                CloseHandle(record->semaphore);
            record->semaphore = nullptr;
            record->flags = 0;
            return nullptr;
        }
        if (affinityMask != kThreadAffinityAny)
            SetThreadAffinityMask(record->thread, DWORD_PTR(affinityMask));
        while (start.started == 0)
            Sleep(0);
        InsertThread(record->threadId, record);
    }
    start.hold = 0;
    while (start.running == 0)
        Sleep(0);
    if (priority != 0)
        bSetThreadPriority(record, priority);
    return record;
}

int bkSignalThread(ThreadRecord** recordHandle, int wait, uint32_t sleepMs)
{
    if (recordHandle == nullptr || *recordHandle == nullptr)
        return 0;
    ThreadRecord* record = *recordHandle;
    if ((record->flags & kThreadStoppable) == 0)
        return 0;
    *recordHandle = nullptr;
    HANDLE join = nullptr;
    uint32_t threadId = 0;
    {
        bkScopedLock guard(&record->lock, kRecordLockSpin);
        threadId = record->threadId;
        if (wait != 0 && threadId != GetCurrentThreadId() && record->thread != nullptr)
            DuplicateHandle(GetCurrentProcess(), record->thread, GetCurrentProcess(), &join, SYNCHRONIZE, FALSE, 0);
        record->flags |= kThreadStopRequested;
        if ((record->flags & kThreadSleeping) != 0 && (record->flags & kThreadReleased) == 0) {
            record->flags |= kThreadReleased;
            ReleaseSemaphore(record->semaphore, 1, nullptr);
        }
    }
    if (join != nullptr) {
        WaitUntilGone(record, threadId, sleepMs);
        // The thread has left the registry; let it leave its last instructions too, so
        // that its record may be freed.
        WaitForSingleObject(join, INFINITE);
        CloseHandle(join);
    }
    return 1;
}

int bkWaitThread(ThreadRecord* record, int wait, int force, uint32_t sleepMs)
{
    if (record == nullptr || record->threadId == GetCurrentThreadId() || (record->flags & kThreadWakeable) == 0)
        return 0;
    const uint32_t threadId = record->threadId;
    uint32_t wakeCount = 0;
    {
        bkScopedLock guard(&record->lock, kRecordLockSpin);
        wakeCount = record->wakeCount;
        if ((record->flags & kThreadSleeping) == 0 && force == 0) {
            record->flags |= kThreadWakePending;
            record->flags &= ~kThreadSleepRequested;
            return 0;
        }
        if ((record->flags & kThreadReleased) == 0) {
            record->flags |= kThreadReleased;
            ReleaseSemaphore(record->semaphore, 1, nullptr);
        }
    }
    if (wait != 0)
        WaitUntilWoken(record, threadId, sleepMs, wakeCount);
    return 1;
}

ThreadRecord* bkFindThread(uint32_t threadId, int lock)
{
    bkScopedLock guard;
    if (lock != 0)
        guard.Acquire(Lock());
    ThreadRecord* found = nullptr;
    if (g_registry.started) {
        const int slot = FindSlot(threadId);
        if (slot >= 0)
            found = g_registry.pairs[slot].record;
    }
    return found;
}

uint32_t bkGetMainThreadId()
{
    bkScopedLock guard(Lock());
    return g_registry.started ? g_registry.blocks[0][0].threadId.load() : 0;
}

int bkCountThreads(ThreadBody body, const uintptr_t* userValue)
{
    bkScopedLock guard(Lock());
    int count = 0;
    for (int i = 0; i < g_registry.count; ++i) {
        const ThreadRecord* record = g_registry.pairs[i].record;
        if (body != nullptr && record->body != body)
            continue;
        if (userValue != nullptr && record->userValue != *userValue)
            continue;
        ++count;
    }
    return count;
}

uint32_t bkGetThreadFlags(const ThreadRecord* record)
{
    return record != nullptr ? record->flags.load() : 0;
}

uint32_t bkGetThreadId(const ThreadRecord* record)
{
    return record != nullptr ? record->threadId.load() : 0;
}

int bSetThreadPriority(ThreadRecord* record, int priority)
{
    if (record == nullptr || record->thread == nullptr)
        return 0;
    return SetThreadPriority(record->thread, priority) ? 1 : 0;
}

void bYield()
{
    Sleep(0);
}

namespace {
std::atomic<SleepHook> g_sleepHook{nullptr};
}

void bSleep(uint32_t milliseconds)
{
    if (SleepHook hook = g_sleepHook.load(std::memory_order_acquire)) {
        hook(milliseconds);
        return;
    }
    Sleep(milliseconds);
}

void bSetSleepHook(SleepHook hook)
{
    g_sleepHook.store(hook, std::memory_order_release);
}

uint32_t bGetCurrentThreadId()
{
    return GetCurrentThreadId();
}

int bCreateSemaphore(void** handle, const char* name, int maximumCount)
{
    HANDLE semaphore = CreateSemaphoreA(nullptr, 0, maximumCount, name);
    // A thread's semaphore is its own: when the name is already taken (another thread or
    // another process of the same name), sharing it would pass wake-ups between them.
    if (semaphore != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(semaphore);
        semaphore = CreateSemaphoreA(nullptr, 0, maximumCount, nullptr);
    }
    *handle = semaphore;
    return semaphore != nullptr ? 1 : 0;
}

int bWaitSemaphore(void* handle)
{
    return WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
}

int bSignalSemaphore(void* handle, uint32_t)
{
    return ReleaseSemaphore(handle, 1, nullptr) ? 1 : 0;
}

int bCloseSemaphore(void* handle)
{
    return CloseHandle(handle) ? 1 : 0;
}

_RTL_CRITICAL_SECTION* bInitCriticalSection(_RTL_CRITICAL_SECTION* section, uint32_t spinCount)
{
    if (spinCount != 0)
        InitializeCriticalSectionAndSpinCount(section, spinCount);
    else
        InitializeCriticalSection(section);
    return section;
}

int bSetCriticalSectionSpinCount(_RTL_CRITICAL_SECTION* section, uint32_t spinCount)
{
    SetCriticalSectionSpinCount(section, spinCount);
    return 1;
}

int bEnterCriticalSection(_RTL_CRITICAL_SECTION* section)
{
    EnterCriticalSection(section);
    return 1;
}

int bTryEnterCriticalSection(_RTL_CRITICAL_SECTION* section)
{
    return TryEnterCriticalSection(section) ? 1 : 0;
}

int bLeaveCriticalSection(_RTL_CRITICAL_SECTION* section)
{
    LeaveCriticalSection(section);
    return 1;
}

int bDeleteCriticalSection(_RTL_CRITICAL_SECTION* section)
{
    DeleteCriticalSection(section);
    return 1;
}
