#pragma once
// What the kernel knows of the display's frames: the frame counter that the display's
// present advances, read by the heaps and their pools as the current frame, and the display
// state word that the display sets, read by the resource registry. The display sits above
// the kernel, so it writes these here rather than the kernel asking it.

#include <atomic>
#include <cstdint>

// Display state bit: the display fixes up and releases the device resource types itself.
constexpr uint32_t kDisplayStateDeviceResources = 0x80;

namespace bk_frame_state {
// Read by every thread that frees heap memory, written by the thread that presents; read
// inline, as per-object passes ask for it once an object.
extern std::atomic<uint32_t> g_frameCounter;
} // namespace bk_frame_state

inline uint32_t bkGetFrameCounter()
{
    return bk_frame_state::g_frameCounter.load(std::memory_order_relaxed);
}
// Counts one presented frame.
void bkAdvanceFrameCounter();
// Sets the counter back to 0, as the display's defaults do.
void bkResetFrameCounter();

void bkSetDisplayState(uint32_t state);
uint32_t bkGetDisplayState();
