#include "display/frame_counter.h"

#include "platform/kernel/memory/delayed_free.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_frameCounter{0};
}

void bdPresentFrame(uint32_t flags)
{
    if (!(flags & kPresentSkipDelayedFrees))
        bkFlushDelayedFrees(0);
    g_frameCounter.fetch_add(1, std::memory_order_relaxed);
}

uint32_t bdGetFrameCounter()
{
    return g_frameCounter.load(std::memory_order_relaxed);
}

void bdResetFrameCounter()
{
    g_frameCounter.store(0, std::memory_order_relaxed);
}
