#include "platform/kernel/base/lock.h"

#include <windows.h>

static_assert(sizeof(CRITICAL_SECTION) <= kCriticalSectionBytes, "critical section room");

namespace {

CRITICAL_SECTION* Section(bkLock* lock)
{
    return reinterpret_cast<CRITICAL_SECTION*>(lock->section);
}

// The static memory lock; its exit-time destructor deletes the critical section.
struct StaticLock {
    bkLock lock;
    ~StaticLock()
    {
        if (lock.state & kLockCreated)
            lock.Destroy();
        lock.state &= ~kLockConstructed;
    }
};

} // namespace

int bkLock::Init(uint32_t spin)
{
    spinCount = spin;
    if (spin != 0)
        InitializeCriticalSectionAndSpinCount(Section(this), spin);
    else
        InitializeCriticalSection(Section(this));
    state |= kLockCreated;
    return 1;
}

int bkLock::Lock(uint32_t spin)
{
    if (spin != spinCount) {
        SetCriticalSectionSpinCount(Section(this), spin);
        spinCount = spin;
    }
    EnterCriticalSection(Section(this));
    return 1;
}

int bkLock::Unlock()
{
    LeaveCriticalSection(Section(this));
    return 1;
}

int bkLock::TryLock()
{
    return TryEnterCriticalSection(Section(this)) ? 1 : 0;
}

int bkLock::Destroy()
{
    if (!(state & kLockCreated)) {
        state |= kLockDestroyMissed;
        return 0;
    }
    DeleteCriticalSection(Section(this));
    state &= ~kLockCreated;
    return 1;
}

void bkScopedLock::Acquire(bkLock* lock, uint32_t spin)
{
    held = lock;
    if (lock != nullptr)
        lock->Lock(spin);
}

void bkScopedLock::Release()
{
    if (held != nullptr) {
        held->Unlock();
        held = nullptr;
    }
}

void bkSwitchLock(bkScopedLock& holder, bkLock* other)
{
    if (other == holder.held)
        return;
    if (other != nullptr)
        other->Lock(kLockSpinCount);
    if (holder.held != nullptr)
        holder.held->Unlock();
    holder.held = other;
}

bkLock* bkGetMemoryLock()
{
    static StaticLock memoryLock;
    return &memoryLock.lock;
}
