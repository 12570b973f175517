#include "platform/input/input_hooks.h"

#include <windows.h>

#include <new>

namespace {

const InputClock* g_clock = nullptr;
InputEventObserver g_eventObserver = nullptr;

constexpr uint64_t kMsPerSecond = 1000;

} // namespace

void biSetClock(const InputClock* clock) { g_clock = clock; }

uint64_t biHookTicks()
{
    if (g_clock != nullptr)
        return g_clock->ticks(g_clock->user);
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return uint64_t(now.QuadPart);
}

uint64_t biHookTickFrequency()
{
    if (g_clock != nullptr)
        return g_clock->frequency;
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return uint64_t(frequency.QuadPart);
}

uint32_t biHookMilliseconds()
{
    if (g_clock != nullptr)
        return g_clock->milliseconds(g_clock->user);
    return GetTickCount();
}

uint64_t biHookMsToTicks(uint32_t ms) { return biHookTickFrequency() * ms / kMsPerSecond; }

void biSetEventObserver(InputEventObserver observer) { g_eventObserver = observer; }

int biHookRegisterEvent(const char* name)
{
    if (g_eventObserver != nullptr)
        g_eventObserver(name, 1);
    return 1;
}

void biHookDeleteEvent(const char* name)
{
    if (g_eventObserver != nullptr)
        g_eventObserver(name, 0);
}

namespace {
InputAllocator g_allocator = nullptr;
} // namespace

void biSetAllocator(InputAllocator allocator) { g_allocator = allocator; }

void* biHookAllocate(size_t size)
{
    if (g_allocator != nullptr)
        return g_allocator(size);
    return ::operator new(size, std::nothrow);
}

void biHookFree(void* block) { ::operator delete(block); }
