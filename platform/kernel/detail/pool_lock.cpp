#include "platform/kernel/detail/pool_lock.h"

#include <windows.h>

namespace {

constexpr DWORD kSpinCount = 4000;

CRITICAL_SECTION* Section(unsigned char* storage)
{
    return reinterpret_cast<CRITICAL_SECTION*>(storage);
}

} // namespace

static_assert(sizeof(CRITICAL_SECTION) <= 48, "PoolLock storage is too small for a critical section");

PoolLock::PoolLock()
{
    InitializeCriticalSectionAndSpinCount(Section(section_), kSpinCount);
}

PoolLock::~PoolLock()
{
    DeleteCriticalSection(Section(section_));
}

void PoolLock::Lock()
{
    EnterCriticalSection(Section(section_));
}

void PoolLock::Unlock()
{
    LeaveCriticalSection(Section(section_));
}
