#pragma once
// The floating-point control state of a thread: the x87 control word (precision, rounding,
// exception masks) and the SSE control bits (rounding, flush-to-zero, denormals-are-zero,
// exception masks). A new thread starts with the system's defaults, not its creator's, and
// code that must give the same bits on every thread (physics, replays, online play) runs on
// the task pools' workers as on the main thread; so the workers copy the main thread's state.

#include <cstdint>

struct FloatSettings {
    uint16_t x87Control;
    uint32_t sseControl;  // the control bits only: the sticky status flags are left out
};

FloatSettings bkGetFloatSettings();
void bkSetFloatSettings(const FloatSettings& settings);
bool bkSameFloatSettings(const FloatSettings& a, const FloatSettings& b);
