#include "platform/kernel/base/frame_state.h"

#include <atomic>

namespace bk_frame_state {
std::atomic<uint32_t> g_frameCounter{0};
} // namespace bk_frame_state

namespace {
std::atomic<uint32_t> g_displayState{0};
using bk_frame_state::g_frameCounter;
} // namespace

void bkAdvanceFrameCounter()
{
    g_frameCounter.fetch_add(1, std::memory_order_relaxed);
}

void bkResetFrameCounter()
{
    g_frameCounter.store(0, std::memory_order_relaxed);
}

void bkSetDisplayState(uint32_t state)
{
    g_displayState.store(state, std::memory_order_relaxed);
}

uint32_t bkGetDisplayState()
{
    return g_displayState.load(std::memory_order_relaxed);
}
