#pragma once
// The paged pools' lock until the kernel lock is in place: a critical section entered with
// a spin count of 4000, held by a scoped guard. The critical section lives in storage of
// this record so that no platform header is needed here.

#include <cstdint>

class PoolLock {
public:
    PoolLock();
    ~PoolLock();
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

    void Lock();
    void Unlock();

private:
    alignas(8) unsigned char section_[48];
};

class PoolLockGuard {
public:
    explicit PoolLockGuard(PoolLock& lock) : lock_(lock) { lock_.Lock(); }
    ~PoolLockGuard() { lock_.Unlock(); }
    PoolLockGuard(const PoolLockGuard&) = delete;
    PoolLockGuard& operator=(const PoolLockGuard&) = delete;

private:
    PoolLock& lock_;
};
