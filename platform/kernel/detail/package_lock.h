#pragma once
// The kernel lock of the package code until the kernel's own lock serves it: a critical
// section entered with a spin count of 4000, built on first use, taken by scoped guards.

#include <cstdint>

namespace package_detail {

constexpr uint32_t kLockSpinCount = 4000;

class PackageLock {
public:
    PackageLock();
    ~PackageLock();
    PackageLock(const PackageLock&) = delete;
    PackageLock& operator=(const PackageLock&) = delete;
    void Enter();
    void Leave();

private:
    // Room for the platform's critical section, which this header does not name.
    alignas(8) unsigned char storage_[64];
};

class LockGuard {
public:
    explicit LockGuard(PackageLock& lock) : lock_(lock) { lock_.Enter(); }
    ~LockGuard() { lock_.Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    PackageLock& lock_;
};

// Guards the shared copy table and the decompression windows.
PackageLock& SharedCopyLock();

} // namespace package_detail
