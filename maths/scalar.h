#pragma once
// Scalar operations shared by every layer: clamps, branch-free integer minimum and clamp,
// angle wrapping and interpolation, the program-wide random floats and Catmull-Rom.

#include <cstdint>

float bClampFloat(float value, float lo, float hi);
int32_t bMinInt(int32_t a, int32_t b);
// hi wins when lo > hi.
int32_t bClampInt(int32_t value, int32_t lo, int32_t hi);
// A float truncated towards zero into [lo, hi] (lo <= hi); an infinity gives its end and NaN
// gives ifNaN. A plain conversion of a value outside the int range is undefined and gives
// INT_MIN on x86, which would then index tables and reach devices as a huge unsigned value.
int32_t bClampFloatToInt(float value, int32_t lo, int32_t hi, int32_t ifNaN);
// base plus offset truncated towards zero, kept in the int32 range; NaN adds nothing. For a
// time stepped by a float product (a rate times a frame time) that may be huge.
int32_t bOffsetIntClamped(int32_t base, float offset);
// value when it is finite, else fallback.
float bFiniteOr(float value, float fallback);

// Into [-pi, pi].
float bWrapAngle(float angle);
// fmod(a, b), plus |b| when a < 0 (so a negative exact multiple of b gives |b|).
float bFloatModPositive(float a, float b);
// b - a wrapped into (-period/2, period/2].
float bAngleDifference(float a, float b, float period);
// May return a negative angle: fmod keeps the dividend's sign.
float bLerpAngle(float a, float b, float t);

// The program-wide random state: every user advances it as state*214013 + 2531011 and
// draws bits 16-30. Assigning it re-seeds the sequence.
extern uint32_t bkRandomSeed;
// One step of the shared state, taken atomically, and its bits 16-30 (0 to 32767). Threads
// that draw at once (the animation workers) each get a step of their own and none is lost;
// on one thread the sequence is the plain formula's.
uint32_t bkRandomStep();
// A uniform float between a and b, both included.
float bRandomFloatRange(float a, float b);
// The engine's shared generator over bkRandomSeed: a float from -1 to 1.
float bkRandomSigned();

void bCatmullRom(float* out, float t, float p0, float p1, float p2, float p3);
