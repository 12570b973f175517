#pragma once
// The loader's clock: the platform's performance counter and the conversions between its
// ticks and milliseconds or seconds.

#include <cstdint>

// The performance counter now, and its ticks per second.
uint64_t bkLoaderTicks();
uint64_t bkLoaderTickFrequency();

float bkTicksToMs(uint64_t ticks);
float bkTicksToSeconds(uint64_t ticks);
uint64_t bkMsToTicks(float milliseconds);
