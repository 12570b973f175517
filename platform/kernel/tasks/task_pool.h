#pragma once
// The task system: jobs (an array of items and a function) cut into at most 128 tasks and
// run, slot by slot, by the worker threads and by callers that help. The engine opens three
// pools: "Main Engine Task Pool" (index 0, highest slot 3), "Animation Task Pool" (1, 2) and
// "Visibility Task Pool" (2, 2).

#include <cstdint>

struct ThreadContext;
struct TaskRecord;
struct TaskJob;
struct TaskWorkerManager;

constexpr int kMaxTasksPerJob = 128;
constexpr int kTaskJobCount = 4;
constexpr int kMaxWorkers = 16;
constexpr uint32_t kWorkerStackSize = 0x40000;

// Pool states.
constexpr int kPoolReady = 0;
constexpr int kPoolPreparing = 1;
constexpr int kPoolFinishingSlot = 2;
constexpr int kPoolHandingOut = 3;
constexpr int kPoolAllHandedOut = 4;
constexpr int kPoolFinished = 5;

// Task record flags.
constexpr uint32_t kTaskInUse = 0x1;
constexpr uint32_t kTaskLinked = 0x2;
constexpr uint32_t kTaskInheritData = 0x8;
constexpr uint32_t kTaskInheritRange0 = 0x10;
constexpr uint32_t kTaskInheritRange1 = 0x20;

using TaskJobFunction = void (*)(void* firstItem, int itemCount, int itemSize, uintptr_t userValue1,
                                 uintptr_t userValue2);

// The part of a task handed to its execute callback.
struct TaskBlock {
    uintptr_t userValue1;
    uintptr_t userValue2;
    uintptr_t data[2];
    TaskJobFunction jobFunction;
    int itemCount;
    void* items;
    int itemSize;
    int ranges[2][2];
    float progress;  // percent
    uint8_t progressReported;
    uint32_t reserved;
};

using TaskExecute = void (*)(TaskBlock* block);
// Called once per pass for every task of a slot, before and after the slot runs.
using TaskSlotCallback = void (*)(TaskRecord* task);

struct TaskRecord {
    uint32_t flags;
    TaskBlock block;
    TaskExecute execute;
    int pool;
    TaskRecord* parent;
    TaskRecord* previousSibling;
    TaskRecord* nextSibling;
    TaskRecord* firstChild;
    TaskRecord* nextRun;
    uintptr_t prepareOutputs[2];
    uint16_t slot;
    uint16_t order;
    TaskSlotCallback prepare;
    TaskSlotCallback finish;
};

int bkInitTasks(int maxTasks, int maxImmediateTasks, int poolCount);
// Stops the workers, then destroys every open pool and frees the system.
void bkShutdownTasks();

int bkCreateTaskPool(int index, int slotValue);
int bkIsTaskPoolOpen(int index);
int bkIsTaskPoolDone(int index);
// Waits (helping) until the pool's pass has finished, then closes it.
int bkDestroyTaskPool(int index);

TaskRecord* bkCreateTask(int poolIndex, int noLock);
// Modes: 1 children move to the task's parent (or the slot list), 2 to the slot list,
// 3 and above they are released too.
int bkReleaseTask(TaskRecord* task, int mode);
int bkSetTaskOrder(TaskRecord* task, int order, int noLock);
int bkAddTaskToSlot(TaskRecord* task, int slot, int noLock);
// keep 1: the task keeps its children; 0: they take its place.
int bkUnlinkTask(TaskRecord* task, int noLock, int keep);

// The item counts of the tasks a job of `itemCount` items is cut into for `runners`
// runners: main tasks first, then the smaller tail tasks. Returns the number of tasks.
int bkPlanTaskSplit(int itemCount, int runners, int counts[kMaxTasksPerJob]);

// Runs `function` over every item exactly once. With callerHelps the call returns when the
// job is done; otherwise the job handle goes to *job (null when the job already ran on the
// caller) for bkWaitTask.
int bkSubmitTask(int poolIndex, void* items, int itemCount, int itemSize, TaskJobFunction function,
                 uintptr_t userValue1, uintptr_t userValue2, int callerHelps, TaskJob** job);
void bkWaitTask(TaskJob* job);

// Advances the pool's pass on the calling thread: 1 while the pass is not finished.
int bkGetTaskPoolState(int poolIndex);
int bkStartTaskPool(int poolIndex, int wake, int run);

// The worker manager, made by the thread registry's start.
void bkCreateWorkerManager();
void bkDestroyWorkerManager();
TaskWorkerManager* bkGetWorkerManager();
void bkSetWantedWorkers(TaskWorkerManager* manager, int wanted);
int bkGetWantedWorkers(TaskWorkerManager* manager);
int bkCountWorkers(TaskWorkerManager* manager);
int bkUpdateWorkers(TaskWorkerManager* manager);
int bkWakeWorkers(TaskWorkerManager* manager, int count);
int bkWorkerThreadMain(ThreadContext* context, uintptr_t userValue);
