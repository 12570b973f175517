#include "platform/kernel/base/timers.h"

#include <windows.h>

#include <cpuid.h>
#include <x86intrin.h>

namespace {

constexpr unsigned kCpuidFeatures = 1;
constexpr unsigned kEdxTimeStampCounter = 1u << 4;
constexpr unsigned kEdxMmx = 1u << 23;
constexpr unsigned kEdxSse = 1u << 25;
constexpr unsigned kEcxSpeedStep = 1u << 7;
// The time-stamp counter is measured over this fraction of a second.
constexpr int64_t kMeasureDivisor = 20;
constexpr double kRateScale = 10000.0;
constexpr double kMsPerSecond = 1000.0;
constexpr uint32_t kSecondsPerHour = 3600;
constexpr uint32_t kSecondsPerMinute = 60;

int g_mode = kTimerTickCount;
uint64_t g_frequency = kTickCountFrequency;
uint64_t g_performanceFrequency = 0;
uint64_t g_timeStampFrequency = 0;
uint32_t g_cpuFeatures = 0;
TickSource g_tickSource = nullptr;
uint64_t g_tickSourceFrequency = 0;

bool HasTimeStampCounter()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(kCpuidFeatures, &a, &b, &c, &d) && (d & kEdxTimeStampCounter);
}

uint64_t PerformanceCounter()
{
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return uint64_t(value.QuadPart);
}

uint64_t Frequency()
{
    return g_tickSource != nullptr ? g_tickSourceFrequency : g_frequency;
}

} // namespace

void bInitTimers()
{
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        g_performanceFrequency = uint64_t(frequency.QuadPart);
    if (HasTimeStampCounter() && g_performanceFrequency != 0) {
        const uint64_t performanceStart = PerformanceCounter();
        const uint64_t stampStart = __rdtsc();
        const uint64_t wait = g_performanceFrequency / kMeasureDivisor;
        uint64_t performanceNow;
        do {
            performanceNow = PerformanceCounter();
        } while (performanceNow - performanceStart < wait);
        const uint64_t stampDelta = __rdtsc() - stampStart;
        const double seconds = double(performanceNow - performanceStart) / double(g_performanceFrequency);
        g_timeStampFrequency = uint64_t(double(stampDelta) / seconds);
    }
    bSelectTimer(kTimerPerformanceCounter);
}

void bSelectTimer(int mode)
{
    if (mode == kTimerPerformanceCounter && g_performanceFrequency != 0) {
        g_mode = mode;
        g_frequency = g_performanceFrequency;
    } else if (mode <= kTimerTimeStampCounter && g_timeStampFrequency != 0) {
        g_mode = kTimerTimeStampCounter;
        g_frequency = g_timeStampFrequency;
    } else {
        g_mode = kTimerTickCount;
        g_frequency = kTickCountFrequency;
    }
}

int bGetTimerMode()
{
    return g_mode;
}

uint64_t bGetTickFrequency()
{
    return Frequency();
}

uint64_t bGetTicks()
{
    if (g_tickSource != nullptr)
        return g_tickSource();
    switch (g_mode) {
    case kTimerTimeStampCounter:
        return __rdtsc();
    case kTimerPerformanceCounter:
        return PerformanceCounter();
    default:
        return GetTickCount();
    }
}

uint64_t bTickDelta(uint64_t oldTicks, uint64_t newTicks)
{
    if (newTicks >= oldTicks)
        return newTicks - oldTicks;
    return (UINT64_MAX - oldTicks) + newTicks;
}

float bTicksToRate(uint64_t ticks)
{
    if (ticks == 0)
        return 0.0f;
    const uint64_t scaled = Frequency() * uint64_t(kRateScale) / ticks;
    return float(double(scaled) / kRateScale);
}

float bkTicksToMs(uint64_t ticks)
{
    return float(double(ticks) / (double(Frequency()) / kMsPerSecond));
}

bool bkTicksReachingMs(float ms, uint64_t* ticks)
{
    // bkTicksToMs never falls as the ticks grow, so the counts that reach `ms` are one run up
    // to the top: bracket its first from an estimate, then halve the bracket.
    auto reaches = [ms](uint64_t t) { return bkTicksToMs(t) >= ms; };
    if (reaches(0)) {
        *ticks = 0;
        return true;
    }
    if (!reaches(UINT64_MAX))
        return false;
    const double guess = double(ms) * (double(Frequency()) / kMsPerSecond);
    const uint64_t start = !(guess > 0.0) ? 0 : guess >= 18446744073709549568.0 ? UINT64_MAX : uint64_t(guess);
    uint64_t lo = 0;
    uint64_t hi = UINT64_MAX;
    if (reaches(start)) {
        hi = start;
        for (uint64_t step = 1;; step <<= 1) {
            const uint64_t c = hi > step ? hi - step : 0;
            if (!reaches(c)) {
                lo = c;
                break;
            }
            hi = c;
        }
    } else {
        lo = start;
        for (uint64_t step = 1;; step <<= 1) {
            const uint64_t c = UINT64_MAX - lo > step ? lo + step : UINT64_MAX;
            if (reaches(c)) {
                hi = c;
                break;
            }
            lo = c;
        }
    }
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (reaches(mid))
            hi = mid;
        else
            lo = mid;
    }
    *ticks = hi;
    return true;
}

float bkTicksToSeconds(uint64_t ticks)
{
    return float(double(ticks) / double(Frequency()));
}

void bSetTickSource(TickSource source, uint64_t frequency)
{
    g_tickSource = source;
    g_tickSourceFrequency = frequency;
}

uint32_t bDetectCpuFeatures()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    g_cpuFeatures = 0;
    if (!__get_cpuid(kCpuidFeatures, &a, &b, &c, &d))
        return 0;
    if (d & kEdxMmx)
        g_cpuFeatures |= kCpuMmx;
    if (d & kEdxSse)
        g_cpuFeatures |= kCpuSse;
    if (c & kEcxSpeedStep)
        g_cpuFeatures |= kCpuFrequencyScaling;
    return g_cpuFeatures;
}

uint32_t bGetCpuFeatures()
{
    return g_cpuFeatures;
}

void CStopwatch::Assign(const CStopwatch& other)
{
    flags = other.flags;
    startTick = other.startTick;
}

uint64_t CStopwatch::Start(bool restart)
{
    if (restart)
        startTick = bGetTicks();
    if (flags & kRunning)
        return kAlreadyRunning;
    flags |= kRunning;
    startTick = bGetTicks();
    return startTick;
}

void CStopwatch::Stop()
{
    flags &= uint8_t(~kRunning);
}

void CStopwatch::Restamp()
{
    startTick = bGetTicks();
}

float CStopwatch::GetElapsedMs() const
{
    if (!(flags & kRunning))
        return 0.0f;
    return bkTicksToMs(bTickDelta(startTick, bGetTicks()));
}

float CStopwatch::GetElapsedSeconds() const
{
    return float(GetElapsedMs() * (1.0 / kMsPerSecond));
}

void CStopwatch::GetElapsedHms(uint32_t* hours, uint32_t* minutes, uint32_t* seconds) const
{
    const uint32_t whole = uint32_t(GetElapsedSeconds());
    *hours = whole / kSecondsPerHour;
    *minutes = (whole / kSecondsPerMinute) % kSecondsPerMinute;
    *seconds = whole % kSecondsPerMinute;
}
