#include "platform/kernel/loader_clock.h"

#include <windows.h>

namespace {

constexpr double kSecondsPerMs = 0.001;

} // namespace

uint64_t bkLoaderTicks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return uint64_t(now.QuadPart);
}

uint64_t bkLoaderTickFrequency()
{
    static const uint64_t frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return uint64_t(value.QuadPart);
    }();
    return frequency;
}

float bkTicksToMs(uint64_t ticks)
{
    return float(double(ticks) / (double(bkLoaderTickFrequency()) * kSecondsPerMs));
}

float bkTicksToSeconds(uint64_t ticks)
{
    return float(double(ticks) / double(bkLoaderTickFrequency()));
}

uint64_t bkMsToTicks(float milliseconds)
{
    return uint64_t(double(bkLoaderTickFrequency()) * double(milliseconds) * kSecondsPerMs);
}
