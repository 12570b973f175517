#pragma once
// The kernel's shared scratch array of pointers: main thread only, for work that needs a
// transient list of up to kScratchArrayEntries pointers and gives it back before returning.

#include <cstddef>

constexpr size_t kScratchArrayEntries = 4096;

void** bkGetScratchArray();
