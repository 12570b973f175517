#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <xmmintrin.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <vector>

namespace {

using test_support::RunBounded;

constexpr int kMaxTasks = 256;
constexpr int kMaxImmediate = 64;
constexpr int kPools = 7;

struct PoolSetup {
    int index;
    int slotValue;
};
constexpr PoolSetup kEnginePools[] = {{0, 3}, {1, 2}, {2, 2}, {3, 0}, {4, 0}, {5, 1}};

void CountItems(void* first, int count, int itemSize, uintptr_t, uintptr_t)
{
    auto* bytes = static_cast<uint8_t*>(first);
    for (int i = 0; i < count; ++i)
        ++*reinterpret_cast<std::atomic<int>*>(bytes + size_t(i) * size_t(itemSize));
}

struct CallLog {
    std::atomic<int> calls{0};
    std::atomic<int> items{0};
};

void LogCall(void*, int count, int, uintptr_t log, uintptr_t)
{
    auto* calls = reinterpret_cast<CallLog*>(log);
    ++calls->calls;
    calls->items += count;
}

class TaskPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(bkInitThreads(), 1);
        ASSERT_EQ(bkInitTasks(kMaxTasks, kMaxImmediate, kPools), 1);
        for (const PoolSetup& pool : kEnginePools)
            ASSERT_EQ(bkCreateTaskPool(pool.index, pool.slotValue), 1);
    }

    void TearDown() override
    {
        RunBounded([] {
            bkShutdownTasks();
            bkShutdownThreads();
        });
    }

    static void ExpectEachOnce(const std::vector<std::atomic<int>>& items)
    {
        int wrong = 0;
        for (const std::atomic<int>& item : items)
            wrong += item.load() != 1 ? 1 : 0;
        EXPECT_EQ(wrong, 0) << "of " << items.size();
    }
};

TEST(TaskSplit, PlansMatchTheRunnerRule)
{
    struct Case {
        int items;
        int runners;
        std::vector<int> counts;
    };
    std::vector<int> thousand;
    for (int k = 0; k < 12; ++k)
        thousand.push_back(k < 4 ? 59 : 58);  // 700 = 12 x 58 + 4
    thousand.insert(thousand.end(), 12, 25);  // 3 x 4 tail tasks of 250 / 10
    const Case cases[] = {
        {1000, 4, thousand},
        {20, 4, {2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1}},  // m = 5: 5 tails of 1, 15 over 8
        {3, 4, {1, 1, 1}},
        {1, 1, {1}},
        {7, 1, {3, 2, 1, 1}},                               // m = 7: 2 tails of 1, 5 over 2
    };
    for (const Case& c : cases) {
        int counts[kMaxTasksPerJob] = {};
        const int made = bkPlanTaskSplit(c.items, c.runners, counts);
        EXPECT_EQ(std::vector<int>(counts, counts + made), c.counts) << c.items << " items, " << c.runners;
    }
}

TEST(TaskSplit, EveryItemIsCoveredForAnyRunnerCount)
{
    for (int runners = 1; runners <= kMaxWorkers + 1; ++runners) {
        for (int items = 1; items <= 5000; items += (items < 100 ? 1 : 97)) {
            int counts[kMaxTasksPerJob] = {};
            const int made = bkPlanTaskSplit(items, runners, counts);
            ASSERT_GE(made, 1);
            ASSERT_LE(made, kMaxTasksPerJob);
            EXPECT_EQ(std::accumulate(counts, counts + made, 0), items) << items << " items, " << runners;
            for (int k = 0; k < made; ++k)
                ASSERT_GT(counts[k], 0) << items << " items, " << runners << " runners, task " << k;
        }
    }
}

TEST_F(TaskPoolTest, HelpedJobRunsEveryItemOnce)
{
    for (int count : {1, 7, 100, 1000, 100000}) {
        std::vector<std::atomic<int>> items(static_cast<size_t>(count));
        RunBounded([&] {
            EXPECT_EQ(bkSubmitTask(0, items.data(), count, sizeof(std::atomic<int>), CountItems, 0, 0, 1, nullptr), 1);
        });
        ExpectEachOnce(items);
        EXPECT_EQ(bkIsTaskPoolDone(0), 1);
    }
}

TEST_F(TaskPoolTest, AsyncJobsFinishOnWaitAndAFifthRunsInline)
{
    constexpr int kCount = 5000;
    std::vector<std::vector<std::atomic<int>>> jobs;
    for (int j = 0; j <= kTaskJobCount; ++j)
        jobs.emplace_back(static_cast<size_t>(kCount));
    TaskJob* handles[kTaskJobCount + 1] = {};
    RunBounded([&] {
        for (int j = 0; j <= kTaskJobCount; ++j) {
            EXPECT_EQ(bkSubmitTask(j, jobs[size_t(j)].data(), kCount, sizeof(std::atomic<int>), CountItems, 0, 0, 0,
                                   &handles[j]),
                      1);
        }
    });
    for (int j = 0; j < kTaskJobCount; ++j)
        EXPECT_NE(handles[j], nullptr) << j;
    // No job record left: the fifth ran on the caller before returning.
    EXPECT_EQ(handles[kTaskJobCount], nullptr);
    ExpectEachOnce(jobs[kTaskJobCount]);
    RunBounded([&] {
        for (int j = 0; j < kTaskJobCount; ++j)
            bkWaitTask(handles[j]);
    });
    for (int j = 0; j < kTaskJobCount; ++j)
        ExpectEachOnce(jobs[size_t(j)]);
}

TEST_F(TaskPoolTest, SecondJobOnABusyPoolNeverRunsTheFirstAgain)
{
    constexpr int kCount = 2000;
    std::vector<std::atomic<int>> first(kCount);
    std::vector<std::atomic<int>> second(kCount);
    TaskJob* handle = nullptr;
    RunBounded([&] {
        bkSubmitTask(0, first.data(), kCount, sizeof(std::atomic<int>), CountItems, 0, 0, 0, &handle);
        bkSubmitTask(0, second.data(), kCount, sizeof(std::atomic<int>), CountItems, 0, 0, 1, nullptr);
        bkWaitTask(handle);
    });
    ExpectEachOnce(first);
    ExpectEachOnce(second);
}

TEST_F(TaskPoolTest, SingleRunnerRunsTheJobInlineInOneCall)
{
    TaskWorkerManager* manager = bkGetWorkerManager();
    ASSERT_NE(manager, nullptr);
    bkSetWantedWorkers(manager, 0);
    RunBounded([&] { EXPECT_EQ(bkUpdateWorkers(manager), 1); });
    ASSERT_EQ(bkCountWorkers(manager), 0);
    CallLog log;
    bkSubmitTask(0, nullptr, 500, 4, LogCall, reinterpret_cast<uintptr_t>(&log), 0, 1, nullptr);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.items, 500);
}

TEST_F(TaskPoolTest, WorkerCountFollowsTheWantedCount)
{
    TaskWorkerManager* manager = bkGetWorkerManager();
    ASSERT_NE(manager, nullptr);
    const int initial = bkCountWorkers(manager);
    for (int wanted : {2, 0, kMaxWorkers + 4, 1, initial}) {
        bkSetWantedWorkers(manager, wanted);
        RunBounded([&] { EXPECT_EQ(bkUpdateWorkers(manager), 1); });
        EXPECT_EQ(bkCountWorkers(manager), wanted > kMaxWorkers ? kMaxWorkers : wanted);
    }
}

struct SlotRecorder {
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> prepared{0};
    std::atomic<int> finished{0};
};

void RecordSlot(TaskBlock* block)
{
    auto* recorder = reinterpret_cast<SlotRecorder*>(block->userValue2);
    std::lock_guard<std::mutex> guard(recorder->lock);
    recorder->order.push_back(int(block->userValue1));
}

void CountPrepare(TaskRecord* task)
{
    ++reinterpret_cast<SlotRecorder*>(task->block.userValue2)->prepared;
}

void CountFinish(TaskRecord* task)
{
    ++reinterpret_cast<SlotRecorder*>(task->block.userValue2)->finished;
}

TEST_F(TaskPoolTest, SlotsRunInOrderAndThePassEndsAfterTheLast)
{
    SlotRecorder recorder;
    for (int slot : {3, 1, 2, 0, 3}) {
        TaskRecord* task = bkCreateTask(0, 0);
        ASSERT_NE(task, nullptr);
        task->execute = RecordSlot;
        task->prepare = CountPrepare;
        task->finish = CountFinish;
        task->block.userValue1 = uintptr_t(slot);
        task->block.userValue2 = reinterpret_cast<uintptr_t>(&recorder);
        ASSERT_EQ(bkAddTaskToSlot(task, slot, 0), 1);
    }
    ASSERT_EQ(bkStartTaskPool(0, 0, 0), 1);
    EXPECT_EQ(bkStartTaskPool(0, 0, 0), 0);  // already running
    RunBounded([] {
        while (bkIsTaskPoolDone(0) == 0) {
            if (bkGetTaskPoolState(0) != 0)
                Sleep(0);
        }
    });
    EXPECT_EQ(recorder.order, (std::vector<int>{0, 1, 2, 3, 3}));
    EXPECT_EQ(recorder.prepared, 5);
    EXPECT_EQ(recorder.finished, 5);
    EXPECT_EQ(bkGetTaskPoolState(0), 0);
}

TEST_F(TaskPoolTest, DestroyingAPoolWaitsForItsJob)
{
    constexpr int kCount = 20000;
    std::vector<std::atomic<int>> items(kCount);
    TaskJob* handle = nullptr;
    RunBounded([&] {
        bkSubmitTask(1, items.data(), kCount, sizeof(std::atomic<int>), CountItems, 0, 0, 0, &handle);
        EXPECT_EQ(bkDestroyTaskPool(1), 1);
    });
    ExpectEachOnce(items);
    EXPECT_EQ(bkIsTaskPoolOpen(1), 0);
}

TEST_F(TaskPoolTest, ClosedOrUnknownPoolsAnswerZero)
{
    for (int index : {-1, kPools, kPools + 10, 6}) {
        EXPECT_EQ(bkGetTaskPoolState(index), 0) << index;
        EXPECT_EQ(bkStartTaskPool(index, 1, 1), 0) << index;
        EXPECT_EQ(bkCreateTask(index, 0), nullptr) << index;
        EXPECT_EQ(bkDestroyTaskPool(index), 0) << index;
    }
    EXPECT_EQ(bkCreateTaskPool(0, 3), 0);  // already open
    // Items of a job for a closed pool still run, on the caller.
    CallLog log;
    EXPECT_EQ(bkSubmitTask(6, nullptr, 10, 4, LogCall, reinterpret_cast<uintptr_t>(&log), 0, 1, nullptr), 1);
    EXPECT_EQ(log.items, 10);
}

// The thread's control state read directly, apart from the code under test.
struct ThreadFloatState {
    uint32_t threadId;
    uint16_t x87Control;
    uint32_t sseControl;
};

ThreadFloatState ReadThreadFloatState()
{
    ThreadFloatState state{uint32_t(GetCurrentThreadId()), 0, _mm_getcsr() & ~0x3Fu};
    __asm__ volatile("fnstcw %0" : "=m"(state.x87Control));
    return state;
}

void WriteThreadFloatState(uint16_t x87Control, uint32_t sseControl)
{
    __asm__ volatile("fldcw %0" : : "m"(x87Control));
    _mm_setcsr(sseControl);
}

void RecordFloatState(void* first, int count, int, uintptr_t, uintptr_t)
{
    auto* states = static_cast<ThreadFloatState*>(first);
    for (int i = 0; i < count; ++i) {
        states[i] = ReadThreadFloatState();
        // Long enough that the workers take part of the job.
        for (int spin = 0; spin < 2000; ++spin) {
            __asm__ volatile("" : : "r"(spin));
        }
    }
}

struct FloatCase {
    const char* name;
    uint16_t x87Control;  // precision bits 8-9, rounding bits 10-11, all exceptions masked
    uint32_t sseControl;  // rounding bits 13-14, flush-to-zero 0x8000, denormals-are-zero 0x40
    bool freshWorkers;    // workers started after the change, or running before it
};

void PrintTo(const FloatCase& c, std::ostream* out)
{
    *out << c.name;
}

class WorkerFloatSettings : public ::testing::TestWithParam<FloatCase> {};

// Work on a worker must give the bits it gives on the main thread: whatever the main thread
// runs with, a worker runs its tasks with too, whether it started before or after.
TEST_P(WorkerFloatSettings, WorkersRunTasksWithTheMainThreadsSettings)
{
    const FloatCase& c = GetParam();
    const ThreadFloatState saved = ReadThreadFloatState();
    if (c.freshWorkers)
        WriteThreadFloatState(c.x87Control, c.sseControl);
    ASSERT_EQ(bkInitThreads(), 1);
    ASSERT_EQ(bkInitTasks(kMaxTasks, kMaxImmediate, kPools), 1);
    ASSERT_EQ(bkCreateTaskPool(0, 3), 1);
    TaskWorkerManager* manager = bkGetWorkerManager();
    ASSERT_NE(manager, nullptr);
    bkSetWantedWorkers(manager, 3);
    if (!c.freshWorkers)
        WriteThreadFloatState(c.x87Control, c.sseControl);
    // As the frame loop does on the main thread every frame.
    RunBounded([&] { EXPECT_EQ(bkUpdateWorkers(manager), 1); });
    bkUpdateWorkers(manager);
    const ThreadFloatState main = ReadThreadFloatState();
    EXPECT_EQ(main.x87Control, c.x87Control);
    EXPECT_EQ(main.sseControl, c.sseControl);

    std::vector<ThreadFloatState> states(512);
    int onWorkers = 0;
    for (int attempt = 0; attempt < 50 && onWorkers == 0; ++attempt) {
        uint32_t helper = 0;
        RunBounded([&] {
            // The submitting thread helps; it stands in for the main thread.
            WriteThreadFloatState(c.x87Control, c.sseControl);
            helper = uint32_t(GetCurrentThreadId());
            EXPECT_EQ(bkSubmitTask(0, states.data(), int(states.size()), sizeof(ThreadFloatState), RecordFloatState,
                                   0, 0, 1, nullptr),
                      1);
        });
        for (const ThreadFloatState& state : states) {
            if (state.threadId == helper)
                continue;
            ++onWorkers;
            EXPECT_EQ(state.x87Control, c.x87Control) << "thread " << state.threadId;
            EXPECT_EQ(state.sseControl, c.sseControl) << "thread " << state.threadId;
        }
    }
    EXPECT_GT(onWorkers, 0) << "no item ran on a worker";
    RunBounded([] {
        bkShutdownTasks();
        bkShutdownThreads();
    });
    WriteThreadFloatState(saved.x87Control, saved.sseControl);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerFloatSettings,
    ::testing::Values(FloatCase{"SinglePrecisionDownwardFlushing", 0x047F, 0x3F80 | 0x8000 | 0x40, false},
                      FloatCase{"ExtendedPrecisionNearest", 0x037F, 0x1F80, false},
                      FloatCase{"DoublePrecisionTowardZeroFresh", 0x0E7F, 0x7F80, true},
                      FloatCase{"SinglePrecisionUpwardFresh", 0x087F, 0x5F80, true}),
    [](const ::testing::TestParamInfo<FloatCase>& info) { return std::string(info.param.name); });

} // namespace
