#pragma once
// Display statistics: 80 counters raised by the engine during a frame, kept for the last
// frame and summed over each second. A counter's hold count is 5 in a second where it was
// non-zero and runs down by one each later second, so a statistics display can keep showing
// it for a while after it stopped.

#include <cstdint>

constexpr int kStatisticCount = 80;
constexpr uint32_t kStatisticHoldSeconds = 5;

struct bdStatistics {
    uint32_t current[kStatisticCount];
    uint32_t lastFrame[kStatisticCount];
    uint32_t runningSecond[kStatisticCount];
    uint32_t perSecond[kStatisticCount];
    uint32_t hold[kStatisticCount];
    uint64_t secondTicks;  // ticks of the running second so far
};

const bdStatistics& bdGetStatistics();
// Adds to a counter of the current frame; an index out of range is refused with a message.
void bdAddStatistic(int counter, uint32_t amount);

void bdResetStatistics();
// Computes the sum counters, keeps the frame's counters and adds them to the running second.
void bdEndFrameStatistics();
// Clears the frame's counters and closes the second once a second's ticks have run.
void bdStartFrameStatistics(uint64_t frameTicks);
