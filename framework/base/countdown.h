#pragma once
// A countdown value: a period, what remains of it, and its running and endless flags.

#include <cstdint>

struct CCountdown {
    static constexpr uint8_t kFlagRunning = 0x1;  // cleared by a reset
    static constexpr uint8_t kFlagEndless = 0x2;
    static constexpr float kEndlessPeriod = -1.0f;

    uint32_t accumulators[4];
    float period;
    float remaining;
    uint8_t flags;

    void SetPeriod(float newPeriod);
    void SetEndless(int endless);
    void Reset();
};
