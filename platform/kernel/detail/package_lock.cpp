#include "platform/kernel/detail/package_lock.h"

#include <windows.h>

namespace package_detail {

static_assert(sizeof(CRITICAL_SECTION) <= 64, "critical section fits the lock's storage");

PackageLock::PackageLock()
{
    InitializeCriticalSectionAndSpinCount(reinterpret_cast<CRITICAL_SECTION*>(storage_), kLockSpinCount);
}

PackageLock::~PackageLock()
{
    DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}

void PackageLock::Enter()
{
    EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}

void PackageLock::Leave()
{
    LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}

PackageLock& SharedCopyLock()
{
    static PackageLock lock;
    return lock;
}

} // namespace package_detail
