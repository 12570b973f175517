#include "platform/kernel/tasks/threads.h"

#include "support/message_capture.h"
#include "support/process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using test_support::RunBounded;
using test_support::UniqueName;
using test_support::WaitUntil;

// What one test thread did, shared with the test through the user value.
struct Probe {
    std::atomic<int> calls{0};
    std::atomic<int> starts{0};
    std::atomic<int> exits{0};
    std::atomic<int> endAfter{-1};   // body returns 2 once calls reach this
    std::atomic<int> result{kThreadRunAgain};
    std::atomic<int> selfWake{-1};
    HANDLE gate = nullptr;           // when set, the first call waits for it
};

int ProbeBody(ThreadContext* context, uintptr_t userValue)
{
    auto* probe = reinterpret_cast<Probe*>(userValue);
    const int call = ++probe->calls;
    if (call == 1 && probe->gate != nullptr)
        WaitForSingleObject(probe->gate, DWORD(test_support::kWaitLimit.count()));
    if (probe->selfWake < 0)
        probe->selfWake = bkWaitThread(context->record, 0, 1, 0);
    if (probe->endAfter >= 0 && call >= probe->endAfter)
        return kThreadEnd;
    return probe->result;
}

void ProbeCallback(ThreadContext*, uintptr_t userValue, int starting)
{
    auto* probe = reinterpret_cast<Probe*>(userValue);
    if (starting != 0)
        ++probe->starts;
    else
        ++probe->exits;
}

class ThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(bkInitThreads(), 1); }
    void TearDown() override { bkShutdownThreads(); }

    ThreadRecord* Create(Probe& probe, uint32_t flags, int priority = 0)
    {
        return bkCreateThread(ProbeBody, reinterpret_cast<uintptr_t>(&probe), priority, 0,
                              UniqueName("probe").c_str(), 0, flags, kThreadAffinityAny, ProbeCallback);
    }

    static bool Registered(Probe& probe)
    {
        const uintptr_t userValue = reinterpret_cast<uintptr_t>(&probe);
        return bkCountThreads(ProbeBody, &userValue) != 0;
    }

    static bool Sleeping(ThreadRecord* record) { return (bkGetThreadFlags(record) & kThreadSleeping) != 0; }

    // A wakeable, stoppable thread whose body asks to sleep, once it sleeps; null otherwise.
    ThreadRecord* StartSleeping(Probe& probe)
    {
        probe.result = kThreadSleep;
        probe.selfWake = 0;
        ThreadRecord* record = Create(probe, kThreadCreateWakeable | kThreadCreateStoppable);
        if (record == nullptr || !WaitUntil([&] { return Sleeping(record); }))
            return nullptr;
        return record;
    }
};

TEST_F(ThreadsTest, ThreadWithoutANameIsRefused)
{
    Probe probe;
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(bkCreateThread(ProbeBody, reinterpret_cast<uintptr_t>(&probe), 0, 0, name, 0, 0,
                                 kThreadAffinityAny, nullptr),
                  nullptr);
    }
    EXPECT_EQ(probe.calls, 0);
}

TEST_F(ThreadsTest, OutOfRangePriorityIsRefused)
{
    Probe probe;
    for (int priority : {3, -3, 16, -16, 100})
        EXPECT_EQ(Create(probe, 0, priority), nullptr) << priority;
    EXPECT_EQ(probe.calls, 0);
}

TEST_F(ThreadsTest, BodyRunsUntilItEndsThenLeavesTheRegistry)
{
    Probe probe;
    probe.endAfter = 5;
    ASSERT_NE(Create(probe, 0, THREAD_PRIORITY_BELOW_NORMAL), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !Registered(probe); }));
    EXPECT_EQ(probe.calls, 5);
    EXPECT_EQ(probe.starts, 1);
    EXPECT_EQ(probe.exits, 1);
}

TEST_F(ThreadsTest, SleepResultWithoutWakeFlagRunsAgainAtOnce)
{
    Probe probe;
    probe.result = kThreadSleep;
    probe.endAfter = 3;
    ASSERT_NE(Create(probe, 0), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !Registered(probe); }));
    EXPECT_EQ(probe.calls, 3);
}

TEST_F(ThreadsTest, WakeSentWhileBusyIsKeptForTheNextSleep)
{
    Probe probe;
    probe.result = kThreadSleep;
    probe.selfWake = 0;  // no self-wake test here
    probe.gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ThreadRecord* record = Create(probe, kThreadCreateWakeable | kThreadCreateStoppable);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return probe.calls == 1; }));
    EXPECT_EQ(bkWaitThread(record, 0, 0, 0), 0);
    EXPECT_NE(bkGetThreadFlags(record) & kThreadWakePending, 0u);
    SetEvent(probe.gate);
    // The kept wake-up lets the body run a second time without anyone waking it again.
    ASSERT_TRUE(WaitUntil([&] { return probe.calls >= 2 && Sleeping(record); }));
    EXPECT_EQ(probe.calls, 2);
    RunBounded([&] { EXPECT_EQ(bkSignalThread(&record, 1, 1), 1); });
    CloseHandle(probe.gate);
}

TEST_F(ThreadsTest, WakeFromTheThreadItselfReturnsZero)
{
    Probe probe;
    probe.endAfter = 1;
    ASSERT_NE(Create(probe, kThreadCreateWakeable), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !Registered(probe); }));
    EXPECT_EQ(probe.selfWake, 0);
}

TEST_F(ThreadsTest, WokenThreadRunsAgainAndWaitingCallerReturnsOnceAwake)
{
    Probe probe;
    ThreadRecord* record = StartSleeping(probe);
    ASSERT_NE(record, nullptr);
    const int before = probe.calls;
    RunBounded([&] { EXPECT_EQ(bkWaitThread(record, 1, 0, 1), 1); });
    ASSERT_TRUE(WaitUntil([&] { return probe.calls == before + 1; }));
    RunBounded([&] { bkSignalThread(&record, 1, 1); });
}

TEST_F(ThreadsTest, StoppingASleepingThreadReturnsAfterItsExitCallback)
{
    Probe probe;
    ThreadRecord* record = StartSleeping(probe);
    ASSERT_NE(record, nullptr);
    RunBounded([&] { EXPECT_EQ(bkSignalThread(&record, 1, 1), 1); });
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(probe.exits, 1);
    EXPECT_FALSE(Registered(probe));
}

// A shutdown while a thread still runs (a subsystem stopped in the wrong order) leaves the
// thread its record: it is still asleep on it after the registry starts again, and a stop
// through it ends the thread as usual.
TEST_F(ThreadsTest, AThreadStillRunningAtShutdownKeepsItsRecord)
{
    Probe probe;
    ThreadRecord* record = StartSleeping(probe);
    ASSERT_NE(record, nullptr);
    {
        test_support::MessageCapture messages;
        ASSERT_EQ(bkShutdownThreads(), 1);
        EXPECT_EQ(messages.CountStartingWith("bkShutdownThreads: 1 threads still running"), 1);
    }
    // The registry's new blocks must not take the running thread's place.
    ASSERT_EQ(bkInitThreads(), 1);
    Probe other;
    ThreadRecord* next = StartSleeping(other);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, record);
    EXPECT_TRUE(Sleeping(record)) << "the first thread still sleeps on its own record";
    RunBounded([&] { EXPECT_EQ(bkSignalThread(&record, 1, 1), 1); });
    EXPECT_EQ(probe.exits, 1);
    RunBounded([&] { EXPECT_EQ(bkSignalThread(&next, 1, 1), 1); });
    EXPECT_EQ(other.exits, 1);
}

TEST_F(ThreadsTest, ThreadNotCreatedStoppableCannotBeStopped)
{
    Probe probe;
    probe.result = kThreadSleep;
    probe.selfWake = 0;
    ThreadRecord* record = Create(probe, kThreadCreateWakeable);
    ASSERT_NE(record, nullptr);
    ThreadRecord* handle = record;
    EXPECT_EQ(bkSignalThread(&handle, 1, 1), 0);
    EXPECT_EQ(handle, record);
    // End it by letting the body say so, once its first call has put it to sleep: told before
    // that call, it would end at once and never sleep.
    ASSERT_TRUE(WaitUntil([&] { return Sleeping(record); }));
    probe.endAfter = 0;
    bkWaitThread(record, 0, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Registered(probe); }));
}

TEST_F(ThreadsTest, ThreadStartedAsleepRunsOnlyWhenWoken)
{
    Probe probe;
    probe.endAfter = 1;
    ThreadRecord* record = Create(probe, kThreadCreateAsleep);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Sleeping(record); }));
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(probe.starts, 1);
    EXPECT_EQ(bkWaitThread(record, 0, 0, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return !Registered(probe); }));
    EXPECT_EQ(probe.calls, 1);
}

TEST_F(ThreadsTest, FullRegistryRefusesAndReusesFreedRecords)
{
    const int room = bkGetThreadCapacity() - bkCountThreads(nullptr, nullptr);
    ASSERT_GT(room, 0);
    std::vector<Probe> probes(size_t(room) + 1);
    std::vector<ThreadRecord*> records;
    for (Probe& probe : probes) {
        probe.result = kThreadSleep;
        probe.selfWake = 0;
    }
    for (int i = 0; i < room; ++i) {
        ThreadRecord* record = Create(probes[size_t(i)], kThreadCreateWakeable | kThreadCreateStoppable);
        ASSERT_NE(record, nullptr) << i;
        records.push_back(record);
    }
    EXPECT_EQ(Create(probes[size_t(room)], kThreadCreateStoppable), nullptr);

    RunBounded([&] { bkSignalThread(&records[0], 1, 1); });
    ThreadRecord* again = Create(probes[size_t(room)], kThreadCreateWakeable | kThreadCreateStoppable);
    EXPECT_NE(again, nullptr);
    records[0] = again;
    RunBounded([&] {
        for (ThreadRecord*& record : records)
            bkSignalThread(&record, 1, 1);
    });
    EXPECT_EQ(bkCountThreads(ProbeBody, nullptr), 0);
}

TEST_F(ThreadsTest, CapacityGrowsInBlocksOf32)
{
    const int start = bkGetThreadCapacity();
    ASSERT_EQ(start % kThreadRegistryBlock, 0);
    struct Case {
        int asked;
        int expected;
    };
    const Case cases[] = {
        {1, start},
        {start + 1, start + 32},
        {start + 40, start + 64},
        {start, start + 64},  // never shrinks
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bkStartWorkers(c.asked), 1);
        EXPECT_EQ(bkGetThreadCapacity(), c.expected) << c.asked;
    }
}

TEST_F(ThreadsTest, MainThreadIsRecordZero)
{
    EXPECT_EQ(bkGetMainThreadId(), GetCurrentThreadId());
    ThreadRecord* main = bkFindThread(GetCurrentThreadId(), 1);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(bkGetThreadFlags(main), kThreadInUse | kThreadMain);
    EXPECT_EQ(bkWaitThread(main, 0, 0, 0), 0);
}

std::vector<uint32_t> g_hookedSleeps;

void HookedSleep(uint32_t milliseconds)
{
    g_hookedSleeps.push_back(milliseconds);
}

TEST(SleepHook, TakesTheSleepsWhileInstalledAndTheSystemSleepsAgainAfter)
{
    g_hookedSleeps.clear();
    bSetSleepHook(HookedSleep);
    bSleep(60000);  // would hold the test for a minute without the hook
    bSleep(0);
    bSetSleepHook(nullptr);
    bSleep(1);
    EXPECT_EQ(g_hookedSleeps, (std::vector<uint32_t>{60000, 0}));
}

} // namespace
