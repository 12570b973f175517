#pragma once
// The time base of the platform: a 64-bit tick count from one of three sources, its
// frequency and the conversions; the stopwatch; the processor feature bits; and the root
// class of polymorphic helper objects.

#include <cstdint>

// Tick sources of bSelectTimer.
constexpr int kTimerPerformanceCounter = 0;
constexpr int kTimerTimeStampCounter = 1;
constexpr int kTimerTickCount = 2;
constexpr uint64_t kTickCountFrequency = 1000;

// Processor feature bits.
constexpr uint32_t kCpuMmx = 0x1;
constexpr uint32_t kCpuSse = 0x2;
constexpr uint32_t kCpuFrequencyScaling = 0x4;

// Measures the time-stamp counter's frequency (when the processor has one) and the
// performance counter's, then selects the performance counter.
void bInitTimers();
// Falls back from the performance counter to the time-stamp counter to the tick count when
// a source's frequency is not known.
void bSelectTimer(int mode);
int bGetTimerMode();
uint64_t bGetTickFrequency();
uint64_t bGetTicks();
// new - old; a counter that wrapped counts on from the top.
uint64_t bTickDelta(uint64_t oldTicks, uint64_t newTicks);
// Events per second for an interval of `ticks`; 0 for 0.
float bTicksToRate(uint64_t ticks);
float bkTicksToMs(uint64_t ticks);
// The fewest ticks whose bkTicksToMs reaches `ms` at the present frequency, so that a test of
// elapsed time against a fixed limit each frame needs no conversion; false when none does.
bool bkTicksReachingMs(float ms, uint64_t* ticks);
float bkTicksToSeconds(uint64_t ticks);

// Replaces the tick source (tests drive time with it); null restores the selected one.
using TickSource = uint64_t (*)();
void bSetTickSource(TickSource source, uint64_t frequency);

uint32_t bDetectCpuFeatures();
uint32_t bGetCpuFeatures();

class CStopwatch {
public:
    static constexpr uint8_t kRunning = 0x2;
    // Start's answer when the stopwatch was already running.
    static constexpr uint64_t kAlreadyRunning = 2;

    CStopwatch() = default;
    void Assign(const CStopwatch& other);
    // With `restart` the start tick is taken now first. Returns kAlreadyRunning when running,
    // otherwise starts and returns the start tick.
    uint64_t Start(bool restart);
    void Stop();
    void Restamp();
    float GetElapsedMs() const;
    float GetElapsedSeconds() const;
    void GetElapsedHms(uint32_t* hours, uint32_t* minutes, uint32_t* seconds) const;
    bool IsRunning() const { return (flags & kRunning) != 0; }

    uint8_t flags = 0;
    uint64_t startTick = 0;
};

// The root of polymorphic helper objects: only its virtual destructor.
class CPolymorphicBase {
public:
    virtual ~CPolymorphicBase() = default;
};
