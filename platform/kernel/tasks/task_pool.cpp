#include "platform/kernel/tasks/task_pool.h"

#include "platform/kernel/base/lock.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/tasks/float_settings.h"
#include "platform/kernel/tasks/threads.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <windows.h>

struct TaskJob {
    std::atomic<int> inUse;
    int pool;
    int taskCount;
    TaskRecord* tasks[kMaxTasksPerJob];
};

struct TaskWorkerManager {
    bkLock lock;
    ThreadRecord* workers[kMaxWorkers];
    uint16_t processors;
    std::atomic<uint16_t> idleMask;
    int initialCount;
    uint32_t stackSize;
    std::atomic<int> wanted;
    // The main thread's floating-point settings, packed; every worker runs with them.
    std::atomic<uint64_t> floatSettings;
};

namespace {

constexpr int kIdlePolls = 1000;
constexpr float kProgressDone = 100.0f;
constexpr int kImmediateTaskSize = 96;
constexpr uint32_t kRandomMultiplier = 214013;
constexpr uint32_t kRandomIncrement = 2531011;
constexpr int kRandomShift = 16;
constexpr uint32_t kRandomMask = 0x7FFF;
constexpr int kMaxProcessors = 0xFFFF;
constexpr int kAffinityBits = 32;
constexpr uint32_t kWorkerStopSleepMs = 1;
constexpr uint32_t kWorkerCreateFlags = kThreadCreateWakeable | kThreadCreateStoppable;
constexpr char kWorkerHeap[] = "default";
constexpr uint64_t kNoFloatSettings = ~uint64_t(0);

struct TaskPool {
    bkLock lock;  // made with the system, so workers never meet a destroyed lock
    TaskRecord** slotLists;
    TaskRecord* runList;
    uint16_t slotValue;
    uint16_t currentSlot;
    std::atomic<int> running;
    std::atomic<uint32_t> open;
    std::atomic<int> state;
};

struct TaskSystem {
    std::atomic<bool> started{false};
    int poolCount = 0;
    TaskPool* pools = nullptr;
    TaskRecord* tasks = nullptr;
    int maxTasks = 0;
    TaskRecord** freeTasks = nullptr;
    int freeCount = 0;
    uint8_t* immediate = nullptr;  // reserved for the engine, unused
    bkLock lock;
    TaskJob jobs[kTaskJobCount];
};

TaskSystem g_tasks;

bkLock* SystemLock()
{
    static bkProcessLock lock;
    return &lock.lock;
}


TaskWorkerManager* g_manager = nullptr;
std::atomic<uint32_t> g_randomState{1};
std::atomic<int> g_idleCounter{kIdlePolls};
// What this worker last took of the manager's floating-point settings.
thread_local uint64_t t_workerFloatSettings = kNoFloatSettings;

uint64_t PackFloatSettings(const FloatSettings& settings)
{
    return uint64_t(settings.x87Control) << 32 | settings.sseControl;
}

FloatSettings UnpackFloatSettings(uint64_t packed)
{
    return FloatSettings{uint16_t(packed >> 32), uint32_t(packed)};
}

// Only the main thread's settings count: the manager is made there and the frame loop
// updates the workers from there, so a change it makes later (a display device that
// lowers the x87 precision) reaches the workers within a frame.
void TakeMainFloatSettings(TaskWorkerManager* manager)
{
    if (bkGetMainThreadId() == GetCurrentThreadId())
        manager->floatSettings = PackFloatSettings(bkGetFloatSettings());
}

bool ValidPool(int index)
{
    return g_tasks.started && index >= 0 && index < g_tasks.poolCount && g_tasks.pools != nullptr;
}

TaskPool* Pool(int index)
{
    return ValidPool(index) ? &g_tasks.pools[index] : nullptr;
}

bool OwnsTask(const TaskRecord* task)
{
    return task != nullptr && g_tasks.tasks != nullptr && task >= g_tasks.tasks &&
           task < g_tasks.tasks + g_tasks.maxTasks;
}

// The pool of a task record that is in use, or null.
TaskPool* PoolOfLiveTask(TaskRecord* task)
{
    if (!OwnsTask(task) || (task->flags & kTaskInUse) == 0)
        return nullptr;
    return Pool(task->pool);
}

// The task system's lock, then the pool's: the one order every caller takes them in. A caller
// that already holds both (noLock) takes neither.
struct TaskAndPoolLocks {
    bkScopedLock taskGuard;
    bkScopedLock poolGuard;
    explicit TaskAndPoolLocks(TaskPool* pool, bool take = true)
        : taskGuard(take ? SystemLock() : nullptr), poolGuard(take ? &pool->lock : nullptr)
    {
    }
};

bool SlotBusy(const TaskPool* pool, int slot)
{
    const int state = pool->state;
    return state != kPoolReady && state != kPoolFinished && slot == pool->currentSlot;
}

// The pools, task records, free list and immediate-task room (start-up failure, shutdown).
void FreeTaskTables()
{
    free(g_tasks.pools);
    free(g_tasks.tasks);
    free(g_tasks.freeTasks);
    free(g_tasks.immediate);
    g_tasks.pools = nullptr;
    g_tasks.tasks = nullptr;
    g_tasks.freeTasks = nullptr;
    g_tasks.immediate = nullptr;
}

// Makes `change` to a task in use under both locks (unless the caller holds them); 1 when
// made, 0 when the task is not in use or its slot is being run.
template <class Change>
int ChangeIdleTask(TaskRecord* task, int noLock, Change change)
{
    TaskPool* pool = PoolOfLiveTask(task);
    if (pool == nullptr)
        return 0;
    const TaskAndPoolLocks locks(pool, noLock == 0);
    if (SlotBusy(pool, task->slot))
        return 0;
    change();
    return 1;
}

// The head a task hangs from: its parent's child list or its pool's slot list.
TaskRecord** HeadOf(TaskRecord* task)
{
    if (task->parent != nullptr)
        return &task->parent->firstChild;
    return &g_tasks.pools[task->pool].slotLists[task->slot];
}

void Unlink(TaskRecord* task)
{
    if ((task->flags & kTaskLinked) == 0)
        return;
    if (task->previousSibling != nullptr)
        task->previousSibling->nextSibling = task->nextSibling;
    else
        *HeadOf(task) = task->nextSibling;
    if (task->nextSibling != nullptr)
        task->nextSibling->previousSibling = task->previousSibling;
    task->previousSibling = nullptr;
    task->nextSibling = nullptr;
    task->flags &= ~kTaskLinked;
}

// Lists stay in descending order value: a task goes before the first one not greater.
void LinkOrdered(TaskRecord** head, TaskRecord* task)
{
    TaskRecord* previous = nullptr;
    TaskRecord* at = *head;
    while (at != nullptr && at->order > task->order) {
        previous = at;
        at = at->nextSibling;
    }
    task->previousSibling = previous;
    task->nextSibling = at;
    if (previous != nullptr)
        previous->nextSibling = task;
    else
        *head = task;
    if (at != nullptr)
        at->previousSibling = task;
    task->flags |= kTaskLinked;
}

void MoveChildren(TaskRecord* task, TaskRecord* newParent)
{
    while (TaskRecord* child = task->firstChild) {
        Unlink(child);
        child->parent = newParent;
        LinkOrdered(HeadOf(child), child);
    }
}

void FreeTask(TaskRecord* task, int mode)
{
    if (mode >= 3) {
        while (TaskRecord* child = task->firstChild) {
            Unlink(child);
            FreeTask(child, mode);
        }
    } else {
        MoveChildren(task, mode == 1 ? task->parent : nullptr);
    }
    Unlink(task);
    std::memset(task, 0, sizeof *task);
    g_tasks.freeTasks[g_tasks.freeCount++] = task;
}

int WalkSlot(TaskRecord* first, bool finishing)
{
    int count = 0;
    for (TaskRecord* task = first; task != nullptr; task = task->nextSibling) {
        const TaskSlotCallback callback = finishing ? task->finish : task->prepare;
        if (callback != nullptr)
            callback(task);
        ++count;
        count += WalkSlot(task->firstChild, finishing);
    }
    return count;
}

void RunTask(TaskRecord* task)
{
    if (const TaskRecord* parent = task->parent) {
        if ((task->flags & kTaskInheritData) != 0)
            std::memcpy(task->block.data, parent->block.data, sizeof task->block.data);
        if ((task->flags & kTaskInheritRange0) != 0)
            std::memcpy(task->block.ranges[0], parent->block.ranges[0], sizeof task->block.ranges[0]);
        if ((task->flags & kTaskInheritRange1) != 0)
            std::memcpy(task->block.ranges[1], parent->block.ranges[1], sizeof task->block.ranges[1]);
    }
    task->block.progress = 0.0f;
    task->block.progressReported = 0;
    if (task->execute != nullptr)
        task->execute(&task->block);
    if (task->block.progressReported == 0)
        task->block.progress = kProgressDone;
}

void ExecuteJobTask(TaskBlock* block)
{
    block->jobFunction(block->items, block->itemCount, block->itemSize, block->userValue1, block->userValue2);
}

int WorkerCount()
{
    return g_manager != nullptr ? bkCountWorkers(g_manager) : 0;
}

// Helps the pool until its pass has finished.
void HelpUntilDone(int poolIndex)
{
    for (;;) {
        const int busy = bkGetTaskPoolState(poolIndex);
        if (bkIsTaskPoolDone(poolIndex) || !bkIsTaskPoolOpen(poolIndex))
            return;
        if (busy != 0)
            Sleep(0);
    }
}

void ReleaseJobTasks(TaskJob* job)
{
    TaskPool* pool = &g_tasks.pools[job->pool];
    const TaskAndPoolLocks locks(pool);
    for (int i = 0; i < job->taskCount; ++i)
        FreeTask(job->tasks[i], 3);
    job->taskCount = 0;
}

void RunInline(void* items, int itemCount, int itemSize, TaskJobFunction function, uintptr_t userValue1,
               uintptr_t userValue2)
{
    if (itemCount > 0)
        function(items, itemCount, itemSize, userValue1, userValue2);
}

TaskJob* TakeJobRecord()
{
    bkScopedLock guard(SystemLock());
    for (TaskJob& job : g_tasks.jobs) {
        if (job.inUse == 0) {
            job.inUse = 1;
            job.taskCount = 0;
            return &job;
        }
    }
    return nullptr;
}

int PollTaskWork()
{
    if (!g_tasks.started || g_tasks.poolCount == 0)
        return 0;
    const uint32_t state = g_randomState.load() * kRandomMultiplier + kRandomIncrement;
    g_randomState = state;
    const int count = g_tasks.poolCount;
    const int start = int(((state >> kRandomShift) & kRandomMask) % uint32_t(count + 1)) % count;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        const int index = (start + i) % count;
        if (g_tasks.pools[index].open != 0 && bkGetTaskPoolState(index) != 0)
            result = 1;
    }
    return result;
}

bool MarkWorkerIdle(TaskWorkerManager* manager, const ThreadRecord* record)
{
    if (!manager->lock.TryLock())
        return false;
    bool marked = false;
    for (int i = 0; i < kMaxWorkers; ++i) {
        if (manager->workers[i] == record) {
            manager->idleMask |= uint16_t(1u << i);
            marked = true;
        }
    }
    manager->lock.Unlock();
    return marked;
}

void StopAllWorkers()
{
    if (g_manager == nullptr)
        return;
    const int wanted = bkGetWantedWorkers(g_manager);
    bkSetWantedWorkers(g_manager, 0);
    while (bkCountWorkers(g_manager) > 0 && bkUpdateWorkers(g_manager) != 0) {
    }
    g_manager->wanted = wanted;
}

} // namespace

int bkInitTasks(int maxTasks, int maxImmediateTasks, int poolCount)
{
    bkScopedLock guard(SystemLock());
    if (g_tasks.started)
        return 0;
    if (maxTasks <= 0 || poolCount <= 0) {
        g_tasks.started = true;
        return 1;
    }
    g_tasks.pools = static_cast<TaskPool*>(calloc(size_t(poolCount), sizeof(TaskPool)));
    g_tasks.tasks = static_cast<TaskRecord*>(calloc(size_t(maxTasks), sizeof(TaskRecord)));
    g_tasks.freeTasks = static_cast<TaskRecord**>(calloc(size_t(maxTasks), sizeof(TaskRecord*)));
    if (maxImmediateTasks > 0)
        g_tasks.immediate = static_cast<uint8_t*>(calloc(size_t(maxImmediateTasks), kImmediateTaskSize + sizeof(void*)));
    if (g_tasks.pools == nullptr || g_tasks.tasks == nullptr || g_tasks.freeTasks == nullptr ||
        (maxImmediateTasks > 0 && g_tasks.immediate == nullptr)) {
        FreeTaskTables();
        bkMessage("bkInitTasks: no memory for %d tasks and %d pools\n", maxTasks, poolCount);
        return 0;
    }
    for (int i = 0; i < poolCount; ++i) {
        g_tasks.pools[i].lock.Init(kLockSpinCount);
        g_tasks.pools[i].state = kPoolFinished;
    }
    g_tasks.maxTasks = maxTasks;
    for (int i = 0; i < maxTasks; ++i)
        g_tasks.freeTasks[i] = &g_tasks.tasks[maxTasks - 1 - i];
    g_tasks.freeCount = maxTasks;
    for (TaskJob& job : g_tasks.jobs) {
        job.inUse = 0;
        job.taskCount = 0;
    }
    g_tasks.poolCount = poolCount;
    g_tasks.started = true;
    return 1;
}

void bkShutdownTasks()
{
    if (!g_tasks.started)
        return;
    // Workers read the pools: they are stopped and joined before anything is freed.
    StopAllWorkers();
    for (int i = 0; i < g_tasks.poolCount; ++i)
        bkDestroyTaskPool(i);
    bkScopedLock guard(SystemLock());
    g_tasks.started = false;
    for (int i = 0; i < g_tasks.poolCount; ++i)
        g_tasks.pools[i].lock.Destroy();
    FreeTaskTables();
    g_tasks.poolCount = 0;
    g_tasks.maxTasks = 0;
    g_tasks.freeCount = 0;
}

int bkCreateTaskPool(int index, int slotValue)
{
    TaskPool* pool = Pool(index);
    if (pool == nullptr || slotValue < 0 || slotValue > 0xFFFF) {
        bkMessage("bkCreateTaskPool: no pool %d\n", index);
        return 0;
    }
    bkScopedLock guard(&pool->lock);
    if (pool->open != 0)
        return 0;
    pool->slotLists = static_cast<TaskRecord**>(calloc(size_t(slotValue) + 1, sizeof(TaskRecord*)));
    if (pool->slotLists == nullptr)
        return 0;
    pool->runList = nullptr;
    pool->currentSlot = 0;
    pool->running = 0;
    pool->slotValue = uint16_t(slotValue);
    pool->state = kPoolFinished;
    pool->open = 1;
    return 1;
}

int bkIsTaskPoolOpen(int index)
{
    TaskPool* pool = Pool(index);
    return pool != nullptr && pool->open != 0 ? 1 : 0;
}

int bkIsTaskPoolDone(int index)
{
    TaskPool* pool = Pool(index);
    return pool != nullptr && pool->state == kPoolFinished ? 1 : 0;
}

int bkDestroyTaskPool(int index)
{
    TaskPool* pool = Pool(index);
    if (pool == nullptr || pool->open == 0)
        return 0;
    // Tasks still running use the pool: finish the pass first.
    HelpUntilDone(index);
    const TaskAndPoolLocks locks(pool);
    if (pool->open == 0)
        return 0;
    for (int slot = 0; slot <= pool->slotValue; ++slot) {
        while (TaskRecord* task = pool->slotLists[slot])
            FreeTask(task, 3);
    }
    pool->open = 0;
    free(pool->slotLists);
    pool->slotLists = nullptr;
    pool->runList = nullptr;
    return 1;
}

TaskRecord* bkCreateTask(int poolIndex, int noLock)
{
    TaskPool* pool = Pool(poolIndex);
    if (pool == nullptr || pool->open == 0)
        return nullptr;
    bkScopedLock guard(noLock == 0 ? SystemLock() : nullptr);
    if (g_tasks.freeCount == 0)
        return nullptr;
    TaskRecord* task = g_tasks.freeTasks[--g_tasks.freeCount];
    std::memset(task, 0, sizeof *task);
    task->flags = kTaskInUse;
    task->pool = poolIndex;
    return task;
}

int bkReleaseTask(TaskRecord* task, int mode)
{
    if (!OwnsTask(task) || (task->flags & kTaskInUse) == 0 || mode == 0)
        return 0;
    TaskPool* pool = Pool(task->pool);
    if (pool == nullptr)
        return 0;
    const TaskAndPoolLocks locks(pool);
    FreeTask(task, mode);
    return 1;
}

int bkSetTaskOrder(TaskRecord* task, int order, int noLock)
{
    return ChangeIdleTask(task, noLock, [&] {
        task->order = uint16_t(order);
        if ((task->flags & kTaskLinked) != 0) {
            Unlink(task);
            LinkOrdered(HeadOf(task), task);
        }
    });
}

int bkAddTaskToSlot(TaskRecord* task, int slot, int noLock)
{
    TaskPool* pool = PoolOfLiveTask(task);
    if (pool == nullptr)
        return 0;
    const TaskAndPoolLocks locks(pool, noLock == 0);
    if (pool->open == 0 || slot < 0 || slot > pool->slotValue || SlotBusy(pool, slot))
        return 0;
    if ((task->flags & kTaskLinked) != 0 && SlotBusy(pool, task->slot))
        return 0;
    Unlink(task);
    task->parent = nullptr;
    task->slot = uint16_t(slot);
    LinkOrdered(&pool->slotLists[slot], task);
    return 1;
}

int bkUnlinkTask(TaskRecord* task, int noLock, int keep)
{
    return ChangeIdleTask(task, noLock, [&] {
        if (keep == 0)
            MoveChildren(task, task->parent);
        Unlink(task);
    });
}

int bkPlanTaskSplit(int itemCount, int runners, int counts[kMaxTasksPerJob])
{
    if (itemCount <= 0)
        return 0;
    const int r = runners > 0 ? runners : 1;
    const int m = itemCount / r;
    int tailTasks = 0;
    int tailSize = 0;
    int mainTasks = 2 * r;
    if (m >= 10) {
        tailTasks = 3 * r;
        tailSize = m / 10;
        mainTasks = 3 * r;
    } else if (m >= 4) {
        tailTasks = r + 1;
        tailSize = m / 4;
    }
    // Leave room for main tasks whatever the runner count.
    if (tailTasks > kMaxTasksPerJob / 2)
        tailTasks = kMaxTasksPerJob / 2;
    const int mainItems = itemCount - tailTasks * tailSize;
    if (mainTasks > mainItems)
        mainTasks = mainItems;
    if (mainTasks >= kMaxTasksPerJob - tailTasks)
        mainTasks = kMaxTasksPerJob - tailTasks;
    else if (mainTasks < 1)
        mainTasks = 1;
    for (int k = 0; k < mainTasks; ++k)
        counts[k] = mainItems / mainTasks + (k < mainItems % mainTasks ? 1 : 0);
    for (int k = 0; k < tailTasks; ++k)
        counts[mainTasks + k] = tailSize;
    return mainTasks + tailTasks;
}

int bkSubmitTask(int poolIndex, void* items, int itemCount, int itemSize, TaskJobFunction function,
                 uintptr_t userValue1, uintptr_t userValue2, int callerHelps, TaskJob** jobOut)
{
    if (jobOut != nullptr)
        *jobOut = nullptr;
    if (function == nullptr || itemCount <= 0)
        return itemCount == 0 ? 1 : 0;
    TaskPool* pool = Pool(poolIndex);
    int runners = WorkerCount() + (callerHelps != 0 ? 1 : 0);
    if (runners < 1)
        runners = 1;
    TaskJob* job = nullptr;
    if (pool != nullptr && pool->open != 0 && !(callerHelps != 0 && runners == 1))
        job = TakeJobRecord();
    if (job == nullptr) {
        RunInline(items, itemCount, itemSize, function, userValue1, userValue2);
        return 1;
    }

    int counts[kMaxTasksPerJob];
    const int planned = bkPlanTaskSplit(itemCount, runners, counts);
    {
        const TaskAndPoolLocks locks(pool);
        // Another job's pass or tasks on this pool would run (or re-run) beside ours.
        const bool poolFree = pool->open != 0 && pool->state == kPoolFinished && pool->slotLists[0] == nullptr;
        int made = 0;
        while (poolFree && made < planned) {
            TaskRecord* task = bkCreateTask(poolIndex, 1);
            if (task == nullptr)
                break;
            job->tasks[made++] = task;
        }
        if (made < planned && made > 0) {
            // Out of task records: the last task made takes every item left.
            int rest = 0;
            for (int k = made - 1; k < planned; ++k)
                rest += counts[k];
            counts[made - 1] = rest;
            bkMessage("bkSubmitTask: %d of %d tasks made; the last takes %d items\n", made, planned, rest);
        }
        auto* cursor = static_cast<uint8_t*>(items);
        for (int k = 0; k < made; ++k) {
            TaskRecord* task = job->tasks[k];
            task->execute = ExecuteJobTask;
            task->block.jobFunction = function;
            task->block.items = cursor;
            task->block.itemCount = counts[k];
            task->block.itemSize = itemSize;
            task->block.userValue1 = userValue1;
            task->block.userValue2 = userValue2;
            task->order = uint16_t(counts[k]);
            task->slot = 0;
            LinkOrdered(&pool->slotLists[0], task);
            cursor += size_t(itemSize) * size_t(counts[k]);
        }
        job->pool = poolIndex;
        job->taskCount = made;
    }
    if (job->taskCount == 0) {
        job->inUse = 0;
        RunInline(items, itemCount, itemSize, function, userValue1, userValue2);
        return 1;
    }

    bkStartTaskPool(poolIndex, 1, 1);
    if (callerHelps != 0) {
        HelpUntilDone(poolIndex);
        ReleaseJobTasks(job);
        job->inUse = 0;
        return 1;
    }
    if (jobOut != nullptr) {
        *jobOut = job;
    } else {
        // Nobody could wait for it: finish it here.
        bkWaitTask(job);
    }
    return 1;
}

void bkWaitTask(TaskJob* job)
{
    if (job == nullptr || job->inUse == 0)
        return;
    HelpUntilDone(job->pool);
    ReleaseJobTasks(job);
    // Freed last, so that no other job takes the record while its tasks are released.
    job->inUse = 0;
}

int bkGetTaskPoolState(int poolIndex)
{
    TaskPool* pool = Pool(poolIndex);
    if (pool == nullptr)
        return 0;
    const int quick = pool->state;
    if (quick == kPoolPreparing || quick == kPoolFinishingSlot || quick == kPoolAllHandedOut)
        return 1;
    if (quick == kPoolFinished)
        return 0;

    bkScopedLock guard(&pool->lock);
    if (pool->open == 0)
        return 0;
    const int state = pool->state;
    if (state == kPoolReady) {
        pool->state = kPoolPreparing;
        TaskRecord* first = pool->slotLists[pool->currentSlot];
        guard.Release();
        const int count = WalkSlot(first, false);
        guard.Acquire(&pool->lock);
        for (TaskRecord* task = first; task != nullptr; task = task->nextSibling)
            task->nextRun = task->nextSibling;
        pool->runList = first;
        pool->state = kPoolHandingOut;
        guard.Release();
        if (count > 0 && g_manager != nullptr && bkCountWorkers(g_manager) > 0)
            bkWakeWorkers(g_manager, count);
        return 1;
    }
    if (state != kPoolHandingOut)
        return state != kPoolFinished ? 1 : 0;
    if (TaskRecord* task = pool->runList) {
        pool->runList = task->nextRun;
        ++pool->running;
        guard.Release();
        RunTask(task);
        guard.Acquire(&pool->lock);
        --pool->running;
        TaskRecord* child = task->firstChild;
        if (child != nullptr) {
            TaskRecord* last = child;
            for (; last->nextSibling != nullptr; last = last->nextSibling)
                last->nextRun = last->nextSibling;
            last->nextRun = pool->runList;
            pool->runList = child;
        }
        // Whoever polls next sees the list again and can finish the slot.
        pool->state = kPoolHandingOut;
        return 1;
    }
    if (pool->running > 0) {
        pool->state = kPoolAllHandedOut;
        return 1;
    }
    pool->state = kPoolFinishingSlot;
    TaskRecord* first = pool->slotLists[pool->currentSlot];
    guard.Release();
    WalkSlot(first, true);
    guard.Acquire(&pool->lock);
    if (pool->currentSlot >= pool->slotValue) {
        pool->currentSlot = 0;
        pool->state = kPoolFinished;
        return 0;
    }
    ++pool->currentSlot;
    pool->state = kPoolReady;
    return 1;
}

int bkStartTaskPool(int poolIndex, int wake, int run)
{
    TaskPool* pool = Pool(poolIndex);
    if (pool == nullptr)
        return 0;
    {
        bkScopedLock guard(&pool->lock);
        if (pool->open == 0 || pool->state != kPoolFinished)
            return 0;
        pool->state = kPoolReady;
    }
    if (WorkerCount() > 0) {
        if (wake != 0)
            bkWakeWorkers(g_manager, 1);
    } else if (run != 0) {
        HelpUntilDone(poolIndex);
    }
    return 1;
}

void bkCreateWorkerManager()
{
    if (g_manager != nullptr)
        return;
    auto* manager = static_cast<TaskWorkerManager*>(calloc(1, sizeof(TaskWorkerManager)));
    if (manager == nullptr) {
        bkMessage("bkCreateWorkerManager: no memory\n");
        return;
    }
    manager->lock.Init(kLockSpinCount);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const DWORD processors = info.dwNumberOfProcessors;
    manager->processors = uint16_t(processors > DWORD(kMaxProcessors) ? kMaxProcessors : (processors > 0 ? processors : 1));
    manager->stackSize = kWorkerStackSize;
    int wanted = manager->processors - 1;
    manager->wanted = wanted > kMaxWorkers ? kMaxWorkers : wanted;
    manager->initialCount = manager->wanted;
    manager->floatSettings = kNoFloatSettings;
    TakeMainFloatSettings(manager);
    g_manager = manager;
    bkUpdateWorkers(manager);
}

void bkDestroyWorkerManager()
{
    TaskWorkerManager* manager = g_manager;
    if (manager == nullptr)
        return;
    manager->wanted = 0;
    while (bkCountWorkers(manager) > 0 && bkUpdateWorkers(manager) != 0) {
    }
    g_manager = nullptr;
    manager->lock.Destroy();
    free(manager);
}

TaskWorkerManager* bkGetWorkerManager()
{
    return g_manager;
}

void bkSetWantedWorkers(TaskWorkerManager* manager, int wanted)
{
    if (manager != nullptr)
        manager->wanted = wanted < 0 ? 0 : wanted;
}

int bkGetWantedWorkers(TaskWorkerManager* manager)
{
    return manager != nullptr ? manager->wanted.load() : 0;
}

int bkCountWorkers(TaskWorkerManager* manager)
{
    if (manager == nullptr)
        return 0;
    const uintptr_t userValue = reinterpret_cast<uintptr_t>(manager);
    return bkCountThreads(bkWorkerThreadMain, &userValue);
}

int bkUpdateWorkers(TaskWorkerManager* manager)
{
    if (manager == nullptr)
        return 0;
    if (manager->wanted > kMaxWorkers)
        manager->wanted = kMaxWorkers;
    TakeMainFloatSettings(manager);
    const int wanted = manager->wanted;
    const uintptr_t userValue = reinterpret_cast<uintptr_t>(manager);
    int count = bkCountWorkers(manager);
    while (count < wanted) {
        int slot = -1;
        {
            bkScopedLock guard(&manager->lock);
            for (int i = 0; i < kMaxWorkers && slot < 0; ++i) {
                if (manager->workers[i] == nullptr)
                    slot = i;
            }
        }
        if (slot < 0)
            return 0;
        char name[kThreadNameSize];
        bkSnprintf(name, sizeof name, "Worker %d", slot);
        const int cores = manager->processors < kAffinityBits ? manager->processors : kAffinityBits;
        const uint32_t affinity = 1u << ((slot + 1) % cores);
        ThreadRecord* record = bkCreateThread(bkWorkerThreadMain, userValue, 0, manager->stackSize, name,
                                              HashName(kWorkerHeap), kWorkerCreateFlags, affinity, nullptr);
        if (record == nullptr)
            return 0;
        {
            bkScopedLock guard(&manager->lock);
            manager->workers[slot] = record;
        }
        ++count;
    }
    while (count > wanted) {
        ThreadRecord* record = nullptr;
        {
            bkScopedLock guard(&manager->lock);
            int chosen = -1;
            for (int i = kMaxWorkers - 1; i >= 0 && chosen < 0; --i) {
                if (manager->workers[i] != nullptr && (manager->idleMask & (1u << i)) != 0)
                    chosen = i;
            }
            for (int i = kMaxWorkers - 1; i >= 0 && chosen < 0; --i) {
                if (manager->workers[i] != nullptr)
                    chosen = i;
            }
            if (chosen < 0)
                return 0;
            manager->idleMask &= uint16_t(~(1u << chosen));
            record = manager->workers[chosen];
            manager->workers[chosen] = nullptr;
        }
        bkSignalThread(&record, 1, kWorkerStopSleepMs);
        --count;
    }
    return 1;
}

int bkWakeWorkers(TaskWorkerManager* manager, int count)
{
    if (manager == nullptr)
        return 0;
    const int limit = count < kMaxWorkers ? count : kMaxWorkers;
    int woken = 0;
    bkScopedLock guard(&manager->lock);
    for (int i = 0; i < kMaxWorkers && woken < limit; ++i) {
        if ((manager->idleMask & (1u << i)) == 0 || manager->workers[i] == nullptr)
            continue;
        manager->idleMask &= uint16_t(~(1u << i));
        // Forced: a worker that marked itself idle but is not yet asleep wakes at once.
        bkWaitThread(manager->workers[i], 0, 1, 0);
        ++woken;
    }
    return woken;
}

int bkWorkerThreadMain(ThreadContext* context, uintptr_t userValue)
{
    auto* manager = reinterpret_cast<TaskWorkerManager*>(userValue);
    // Before the first task and whenever the main thread's settings changed: work on a
    // worker must give the bits it gives on the main thread.
    const uint64_t settings = manager->floatSettings;
    if (settings != t_workerFloatSettings && settings != kNoFloatSettings) {
        bkSetFloatSettings(UnpackFloatSettings(settings));
        t_workerFloatSettings = settings;
    }
    if (PollTaskWork() != 0) {
        g_idleCounter = kIdlePolls;
        Sleep(0);
        return kThreadRunAgain;
    }
    if (g_idleCounter > 0) {
        --g_idleCounter;
        Sleep(0);
        return kThreadRunAgain;
    }
    g_idleCounter = kIdlePolls;
    if (MarkWorkerIdle(manager, context->record))
        return kThreadSleep;
    Sleep(0);
    return kThreadRunAgain;
}
