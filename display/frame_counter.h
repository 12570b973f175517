#pragma once
// The display's frame counter and the present that advances it. The heap pools and the heap
// back-ends read the counter as the current frame.

#include <cstdint>

// Present flag: do not run the delayed-release step of this present.
constexpr uint32_t kPresentSkipDelayedFrees = 0x4;

// Runs one delayed-release step (unless kPresentSkipDelayedFrees is set), then counts the
// frame.
void bdPresentFrame(uint32_t flags);
uint32_t bdGetFrameCounter();
// Sets the counter back to 0, as the display's defaults do.
void bdResetFrameCounter();
