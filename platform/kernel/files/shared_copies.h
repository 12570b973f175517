#pragma once
// The shared copy table: data that several packages would otherwise each hold (such as a
// collision mesh's) is kept once under its key, kind and sub-kind and shared by use count.

#include <cstdint>

struct bkLock;

// Guards the shared copy table and the decompression windows; never destroyed.
bkLock* bkGetSharedCopyLock();

// Appends an item with use count 1 (1); nothing when the table is full or not configured (0).
int bkAddSharedCopy(uint32_t key, uint32_t kind, uint32_t subKind, void* data);
// The data of a matching item with its use count raised, or null.
void* bkAcquireSharedCopy(uint32_t key, uint32_t kind, uint32_t subKind);
// Lowers the use count; at 0 the item goes and its data is handed back (1), for the caller
// to free. 0 while others still use it or when no item matches.
int bkReleaseSharedCopy(uint32_t key, uint32_t kind, uint32_t subKind, void** data);
// Sizes the table and the default decompression window; returns 1 or 0.
int bkConfigureSharedCopies(uint32_t windowSize, uint32_t capacity, uint32_t alignment);
void bkShutdownSharedCopies();
