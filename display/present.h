#pragma once
// The display's present: the end of every frame, which runs the kernel's delayed-release step
// and counts the frame in the kernel's frame counter (the heaps and their pools read it).

#include <cstdint>

// Present flag: do not run the delayed-release step of this present.
constexpr uint32_t kPresentSkipDelayedFrees = 0x4;

// Runs one delayed-release step (unless kPresentSkipDelayedFrees is set), then counts the
// frame.
void bdPresentFrame(uint32_t flags);
