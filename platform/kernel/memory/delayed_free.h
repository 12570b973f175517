#pragma once
// The delayed-release queue: blocks that the frame being presented may still read are
// released one present later. Any thread may queue; the present of every frame runs a step.

#include <cstdint>

// A callback that releases the block itself answers 0; non-zero asks the queue to free it.
using DelayedFreeCallback = int (*)(void* block, uintptr_t user);

// Entries per batch of the queue.
constexpr int kDelayedBatchEntries = 63;

void bkInitDelayedFree();
void bkShutdownDelayedFree();
// Returns 1 when queued. With `noWait` the caller may hold a heap's lock and frees the
// block itself when 0 comes back; without it the queue releases a block it cannot queue.
int bkDelayedFree(void* block, DelayedFreeCallback callback, uintptr_t user, int noWait);
// Forgets the queued blocks inside a stretch of memory that goes away (a heap being closed):
// memory given to a new heap later would otherwise have its live blocks freed by them.
void bkDropDelayedFreesIn(const void* base, uint64_t size);
// One step; with `all`, steps until nothing is pending.
void bkFlushDelayedFrees(int all);
uint32_t bkCountDelayedFrees();
