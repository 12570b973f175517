#pragma once
// What the kernel knows of the display's frames: the frame counter that the display's
// present advances, read by the heaps and their pools as the current frame, and the display
// state word that the display sets, read by the resource registry. The display sits above
// the kernel, so it writes these here rather than the kernel asking it.

#include <cstdint>

// Display state bit: the display fixes up and releases the device resource types itself.
constexpr uint32_t kDisplayStateDeviceResources = 0x80;

uint32_t bkGetFrameCounter();
// Counts one presented frame.
void bkAdvanceFrameCounter();
// Sets the counter back to 0, as the display's defaults do.
void bkResetFrameCounter();

void bkSetDisplayState(uint32_t state);
uint32_t bkGetDisplayState();
