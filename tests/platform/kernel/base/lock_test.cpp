#include "platform/kernel/base/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr auto kPatience = std::chrono::seconds(10);

// Waits for the flag, giving up after kPatience so a deadlock fails instead of hanging.
bool WaitFor(const std::atomic<bool>& flag)
{
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(KernelLock, DestroyWithoutACriticalSectionReturnsZeroAndSetsBitFive)
{
    bkLock lock;
    EXPECT_EQ(lock.Destroy(), 0);
    EXPECT_TRUE(lock.state & kLockDestroyMissed);
    bkLock second;
    second.Init(kLockSpinCount);
    EXPECT_EQ(second.Destroy(), 1);
    EXPECT_EQ(second.Destroy(), 0);
    EXPECT_TRUE(second.state & kLockDestroyMissed);
}

TEST(KernelLock, ReleasingAnEmptyOrReleasedHolderDoesNothing)
{
    bkScopedLock empty;
    empty.Acquire(nullptr);
    empty.Release();
    EXPECT_EQ(empty.held, nullptr);
    bkLock lock;
    lock.Init(kLockSpinCount);
    bkScopedLock holder(&lock);
    holder.Release();
    holder.Release();
    EXPECT_EQ(holder.held, nullptr);
    lock.Destroy();
}

TEST(KernelLock, APlainLockGetsTheSpinCountAtFirstUse)
{
    bkLock lock;
    lock.Init(0);
    EXPECT_EQ(lock.spinCount, 0u);
    {
        bkScopedLock holder(&lock);
        EXPECT_EQ(lock.spinCount, kLockSpinCount);
    }
    lock.Destroy();
}

TEST(KernelLock, AHolderEntersALockMadeWithItsOwnSpinCountWithThatCount)
{
    constexpr uint32_t kOwnSpin = 1000;
    bkLock lock;
    lock.Init(kOwnSpin);
    {
        bkScopedLock holder(&lock, kOwnSpin);
        EXPECT_EQ(lock.spinCount, kOwnSpin);
        holder.Release();
        holder.Acquire(&lock, kOwnSpin);
        EXPECT_EQ(holder.held, &lock);
        EXPECT_EQ(lock.spinCount, kOwnSpin);
    }
    EXPECT_EQ(lock.TryLock(), 1) << "the holder let go when it went";
    lock.Unlock();
    lock.Destroy();
}

TEST(KernelLock, TheOwnerMayReenterAndMustReleaseAsOften)
{
    bkLock lock;
    lock.Init(kLockSpinCount);
    std::atomic<bool> started{false};
    std::atomic<bool> entered{false};
    lock.Lock();
    lock.Lock();
    std::thread other([&] {
        started = true;
        bkScopedLock holder(&lock);
        entered = true;
    });
    ASSERT_TRUE(WaitFor(started));
    lock.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    lock.Unlock();
    EXPECT_TRUE(WaitFor(entered));
    other.join();
    lock.Destroy();
}

TEST(KernelLock, SwitchLockEntersTheOtherBeforeLeavingTheHeld)
{
    bkLock a;
    bkLock b;
    a.Init(kLockSpinCount);
    b.Init(kLockSpinCount);
    std::atomic<bool> gotA{false};
    {
        bkScopedLock holder(&a);
        bkSwitchLock(holder, &b);
        EXPECT_EQ(holder.held, &b);
        std::thread other([&] {
            bkScopedLock mine(&a);
            gotA = true;
        });
        EXPECT_TRUE(WaitFor(gotA));
        other.join();
        bkSwitchLock(holder, &b);
        EXPECT_EQ(holder.held, &b);
    }
    a.Destroy();
    b.Destroy();
}

TEST(KernelLock, TheMemoryLockIsOneStaticRecord)
{
    EXPECT_EQ(bkGetMemoryLock(), bkGetMemoryLock());
    EXPECT_TRUE(bkGetMemoryLock()->state & kLockConstructed);
}

} // namespace

TEST(KernelLock, TryLockEntersOnlyWhenNoOtherThreadHoldsTheLock)
{
    bkLock lock;
    lock.Init(kLockSpinCount);
    auto tryFromAnotherThread = [&lock] {
        int entered = -1;
        std::thread other([&] {
            entered = lock.TryLock();
            if (entered == 1)
                lock.Unlock();
        });
        other.join();
        return entered;
    };
    lock.Lock();
    EXPECT_EQ(tryFromAnotherThread(), 0);
    lock.Unlock();
    EXPECT_EQ(tryFromAnotherThread(), 1);
    lock.Destroy();
}

TEST(KernelLock, AProcessLockIsCreatedWhenConstructed)
{
    static bkProcessLock processLock;
    EXPECT_NE(processLock.lock.state & kLockCreated, 0u);
    bkScopedLock held(&processLock.lock);
    EXPECT_EQ(held.held, &processLock.lock);
}
