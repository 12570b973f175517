#pragma once
// The kernel lock: a critical section with a spin count, and the scoped holder that takes
// and releases it. Every lock of the system is entered with the same spin count.

#include <cstdint>

constexpr uint32_t kLockSpinCount = 4000;

// Bits of bkLock::state.
constexpr uint32_t kLockConstructed = 0x1;
constexpr uint32_t kLockCreated = 0x2;
constexpr uint32_t kLockDestroyMissed = 0x20;

// Room for the platform's critical section, kept opaque so that no header needs the
// platform's declarations (the source checks that it fits).
constexpr int kCriticalSectionBytes = 40;

struct bkLock {
    uint32_t state = kLockConstructed;
    uint32_t spinCount = 0;
    alignas(8) unsigned char section[kCriticalSectionBytes] = {};

    // Creates the critical section (a plain one for spin count 0). Returns 1.
    int Init(uint32_t spin);
    // Applies the spin count when it differs from the one last applied, then enters.
    int Lock(uint32_t spin = kLockSpinCount);
    int Unlock();
    // Enters only when no other thread holds the lock: 1 when entered, 0 otherwise.
    int TryLock();
    // Returns 0 and sets kLockDestroyMissed when there is no critical section.
    int Destroy();
};
static_assert(sizeof(bkLock) == 48);

// A lock for the whole process, created when first constructed (make it a function-local
// static) and never deleted, so that a thread using it during shutdown never meets a
// deleted lock.
struct bkProcessLock {
    bkProcessLock() { lock.Init(kLockSpinCount); }
    bkLock lock;
};

// The scoped guard of every lock: holds one lock, or none. Release is safe on an empty
// holder; the destructor releases whatever is still held so that every return path lets go.
// A caller that already holds the lock passes null and the holder stays empty.
struct bkScopedLock {
    bkLock* held = nullptr;

    bkScopedLock() = default;
    explicit bkScopedLock(bkLock* lock, uint32_t spin = kLockSpinCount) { Acquire(lock, spin); }
    ~bkScopedLock() { Release(); }
    bkScopedLock(const bkScopedLock&) = delete;
    bkScopedLock& operator=(const bkScopedLock&) = delete;

    // Null leaves the holder empty. A lock made with its own spin count is entered with it.
    void Acquire(bkLock* lock, uint32_t spin = kLockSpinCount);
    void Release();
};

// Moves a holder to another lock: enters the other one first, then leaves the held one.
// Nothing happens when the holder already holds it.
void bkSwitchLock(bkScopedLock& holder, bkLock* other);

// The memory system's own lock, constructed on first use; the memory system's start-up
// creates its critical section and its shutdown deletes it.
bkLock* bkGetMemoryLock();
