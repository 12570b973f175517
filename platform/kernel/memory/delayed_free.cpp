#include "platform/kernel/memory/delayed_free.h"

#include "platform/kernel/base/lock.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/memory/memory_copy.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr int kSlots = 3;
constexpr int kSets = 2;
// A full flush ends within three steps unless callbacks keep queueing; this bounds it.
constexpr int kFlushStepLimit = 64;

struct DelayedEntry {
    void* block;
    DelayedFreeCallback callback;
    uintptr_t user;
};

struct DelayedBatch {
    DelayedEntry entries[kDelayedBatchEntries];
    uint32_t count;
    DelayedBatch* next;
};
static_assert(sizeof(DelayedEntry) == 24 && sizeof(DelayedBatch) == 1528);

struct DelayedSet {
    DelayedBatch* first[kSlots];
    DelayedBatch* current[kSlots];
    uint32_t slot;
    uint32_t pending;
};

DelayedSet g_sets[kSets];
int g_active = 0;

struct StaticLocks {
    bkLock queue;  // the sets and the active-set flag
    bkLock step;   // one step at a time
    ~StaticLocks()
    {
        if (queue.state & kLockCreated)
            queue.Destroy();
        if (step.state & kLockCreated)
            step.Destroy();
        queue.state &= ~kLockConstructed;
        step.state &= ~kLockConstructed;
    }
};

StaticLocks& Locks()
{
    static StaticLocks locks;
    return locks;
}

// Releases one entry's block: through its callback, then by the queue when it asks.
void Release(void* block, DelayedFreeCallback callback, uintptr_t user)
{
    if (block == nullptr)
        return;  // dropped with its heap
    if (callback == nullptr || callback(block, user) != 0)
        bkFree(block, 1);
}

void ProcessSet(DelayedSet* set)
{
    const uint32_t current = set->slot;
    const uint32_t retired = (current + 2) % kSlots;
    DelayedBatch* batch;
    {
        bkScopedLock guard(&Locks().queue);
        set->slot = (current + 1) % kSlots;
        batch = set->first[retired];
        set->first[retired] = nullptr;
        set->current[retired] = nullptr;
    }
    while (batch != nullptr) {
        for (uint32_t i = 0; i < batch->count; ++i)
            Release(batch->entries[i].block, batch->entries[i].callback, batch->entries[i].user);
        {
            bkScopedLock guard(&Locks().queue);
            set->pending -= batch->count;
        }
        DelayedBatch* next = batch->next;
        bkFree(batch, 1);
        batch = next;
    }
}

void Step()
{
    for (int half = 0; half < kSets; ++half) {
        DelayedSet* retired;
        {
            bkScopedLock guard(&Locks().queue);
            retired = &g_sets[g_active];
            g_active ^= 1;
        }
        if (retired->pending != 0)
            ProcessSet(retired);
    }
}

} // namespace

void bkInitDelayedFree()
{
    StaticLocks& locks = Locks();
    if (!(locks.queue.state & kLockCreated))
        locks.queue.Init(kLockSpinCount);
    if (!(locks.step.state & kLockCreated))
        locks.step.Init(kLockSpinCount);
    bkMemClearAuto(g_sets, sizeof g_sets);
    g_active = 0;
}

void bkShutdownDelayedFree()
{
    StaticLocks& locks = Locks();
    if (!(locks.queue.state & kLockCreated))
        return;
    bkFlushDelayedFrees(1);
    locks.queue.Destroy();
    locks.step.Destroy();
}

int bkDelayedFree(void* block, DelayedFreeCallback callback, uintptr_t user, int noWait)
{
    if (block == nullptr)
        return 0;
    StaticLocks& locks = Locks();
    if (!(locks.queue.state & kLockCreated)) {
        if (!noWait)
            Release(block, callback, user);
        return 0;
    }
    bkScopedLock guard(&locks.queue);
    bkScopedLock mainGuard;
    DelayedSet* set = &g_sets[g_active];
    DelayedBatch* batch = set->current[set->slot];
    if (batch == nullptr || batch->count >= kDelayedBatchEntries) {
        DelayedBatch* fresh;
        if (noWait) {
            // The caller may hold any heap's lock: taking the main heap's lock here could
            // deadlock against a thread that holds it and waits for the queue, so the batch
            // comes from the C runtime.
            fresh = static_cast<DelayedBatch*>(bkSystemAlloc(sizeof(DelayedBatch), alignof(DelayedBatch)));
        } else {
            // Lock order: the main heap before the queue.
            guard.Release();
            bkHeap* main = bkGetMainHeap();
            if (main != nullptr && (main->flags & kHeapHasLock))
                mainGuard.Acquire(main->lock);
            guard.Acquire(&locks.queue);
            set = &g_sets[g_active];
            batch = set->current[set->slot];
            fresh = nullptr;
            if (batch == nullptr || batch->count >= kDelayedBatchEntries) {
                const AllocParams params{nullptr,          bkGetHeapCategory(nullptr), kAllocLock | kAllocInternal | kAllocMainHeap,
                                         kAllocTagDefault, kPlaceBySize,               nullptr};
                fresh = static_cast<DelayedBatch*>(
                    bkAlloc(sizeof(DelayedBatch), &params, kAllocKindRaw, alignof(DelayedBatch), nullptr, 0));
                if (fresh == nullptr) {
                    guard.Release();
                    mainGuard.Release();
                    Release(block, callback, user);
                    return 0;
                }
            }
            mainGuard.Release();
        }
        if (noWait && fresh == nullptr)
            return 0;
        if (fresh != nullptr) {
            fresh->count = 0;
            fresh->next = nullptr;
            const uint32_t slot = set->slot;
            if (set->current[slot] != nullptr)
                set->current[slot]->next = fresh;
            else
                set->first[slot] = fresh;
            set->current[slot] = fresh;
            batch = fresh;
        }
    }
    batch->entries[batch->count++] = {block, callback, user};
    ++set->pending;
    return 1;
}

void bkDropDelayedFreesIn(const void* base, uint64_t size)
{
    StaticLocks& locks = Locks();
    if (base == nullptr || !(locks.queue.state & kLockCreated))
        return;
    const uintptr_t from = reinterpret_cast<uintptr_t>(base);
    bkScopedLock guard(&locks.queue);
    for (DelayedSet& set : g_sets) {
        for (DelayedBatch* first : set.first) {
            for (DelayedBatch* batch = first; batch != nullptr; batch = batch->next) {
                for (uint32_t i = 0; i < batch->count; ++i) {
                    DelayedEntry& entry = batch->entries[i];
                    if (reinterpret_cast<uintptr_t>(entry.block) - from < size)
                        entry = {nullptr, nullptr, 0};
                }
            }
        }
    }
}

void bkFlushDelayedFrees(int all)
{
    StaticLocks& locks = Locks();
    if (!(locks.queue.state & kLockCreated))
        return;
    bkScopedLock stepGuard(&locks.step);
    Step();
    if (!all)
        return;
    for (int steps = 1; bkCountDelayedFrees() != 0; ++steps) {
        if (steps >= kFlushStepLimit) {
            bkMessage("bkFlushDelayedFrees: releases keep queueing more; %u left\n", bkCountDelayedFrees());
            return;
        }
        Step();
    }
}

uint32_t bkCountDelayedFrees()
{
    StaticLocks& locks = Locks();
    if (!(locks.queue.state & kLockCreated))
        return 0;
    bkScopedLock guard(&locks.queue);
    return g_sets[0].pending + g_sets[1].pending;
}
