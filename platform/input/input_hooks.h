#pragma once
// The clock and system-event services input and save storage take from the kernel, behind
// one small seam so that tests can drive time and see the events.

#include <cstddef>
#include <cstdint>

// Tick counter and its frequency (ticks per second).
uint64_t biHookTicks();
uint64_t biHookTickFrequency();
// Milliseconds on the system's coarse clock (the mouse latch).
uint32_t biHookMilliseconds();
uint64_t biHookMsToTicks(uint32_t ms);

// A replacement clock; null restores the system clock.
struct InputClock {
    uint64_t (*ticks)(void* user);
    uint64_t frequency;
    uint32_t (*milliseconds)(void* user);
    void* user;
};
void biSetClock(const InputClock* clock);

// System events registered at input start-up and deleted at shutdown.
int biHookRegisterEvent(const char* name);
void biHookDeleteEvent(const char* name);

// Sees every event registration (registered 1) and deletion (0); null removes it.
using InputEventObserver = void (*)(const char* name, int registered);
void biSetEventObserver(InputEventObserver observer);

// Memory for maps, binding arrays and XInput records. A replacement allocator lets tests
// refuse a request; null restores the default. Blocks are freed with biHookFree whichever
// allocator made them, so a replacement must allocate with ::operator new.
void* biHookAllocate(size_t size);
void biHookFree(void* block);
using InputAllocator = void* (*)(size_t size);
void biSetAllocator(InputAllocator allocator);
