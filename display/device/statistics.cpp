#include "display/device/statistics.h"

#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

bdStatistics g_statistics;

// Counters that are sums of others, filled at the end of each frame.
struct SumCounter {
    int counter;
    int first;
    int count;
};
constexpr SumCounter kSums[] = {{0, 2, 4}, {1, 6, 2}, {33, 34, 3}, {46, 42, 3}};

} // namespace

const bdStatistics& bdGetStatistics()
{
    return g_statistics;
}

void bdAddStatistic(int counter, uint32_t amount)
{
    if (counter < 0 || counter >= kStatisticCount) {
        bkMessage("bdAddStatistic: no counter %d\n", counter);
        return;
    }
    g_statistics.current[counter] += amount;
}

void bdResetStatistics()
{
    std::memset(&g_statistics, 0, sizeof g_statistics);
}

void bdEndFrameStatistics()
{
    bdStatistics& s = g_statistics;
    for (const SumCounter& sum : kSums) {
        uint32_t total = 0;
        for (int i = 0; i < sum.count; ++i)
            total += s.current[sum.first + i];
        s.current[sum.counter] = total;
    }
    for (int i = 0; i < kStatisticCount; ++i) {
        s.lastFrame[i] = s.current[i];
        s.runningSecond[i] += s.current[i];
    }
}

void bdStartFrameStatistics(uint64_t frameTicks)
{
    bdStatistics& s = g_statistics;
    std::memset(s.current, 0, sizeof s.current);
    s.secondTicks += frameTicks;
    if (s.secondTicks < bGetTickFrequency())
        return;
    s.secondTicks = 0;
    for (int i = 0; i < kStatisticCount; ++i) {
        s.perSecond[i] = s.runningSecond[i];
        s.runningSecond[i] = 0;
        if (s.perSecond[i] != 0)
            s.hold[i] = kStatisticHoldSeconds;
        else if (s.hold[i] != 0)
            --s.hold[i];
    }
}
