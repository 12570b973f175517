#pragma once
// Approximations for per-frame code (inverse square root from the bit pattern, parabolic
// sine with a rounding-bias range reduction), clamped arc sine and arc cosine, and the
// conversion between floats and 16-bit half floats used by packed vertex elements.
// Every named step stores its value as a float, so results are reproducible to the bit.

#include <cstdint>

// Approximately 1/sqrt(x): estimate from the bits, two Newton steps. x must be positive.
float InverseSqrt(float x);

// Approximately sqrt(x): x times an inverse square root refined by three Newton steps;
// 0 for 0. x must not be negative.
float bFastSqrt(float x);

// Parabolic sine of w in [-pi, pi].
float bFastSinApprox(float w);
// Parabolic sine of x in [0, pi].
float bFastSinPositive(float x);
// Sine and cosine of any angle above about -62800, reduced to [-pi, pi) first.
float bFastSin(float x);
float bFastCos(float x);
void SinCos(float x, float* sine, float* cosine);

// Arc cosine and arc sine that never pass an argument outside [-1, 1] to the library.
float bAcosClamped(float x);
float bAsinClamped(float x);

// Float to half by truncation of the mantissa. Magnitudes beyond the largest half
// (65504) saturate to it; magnitudes below the smallest normal half become half
// subnormals (truncated), so 0 stays 0. The half is in the low 16 bits.
uint32_t bFloatToHalf(const float* value);
// Converts four floats in order; returns the last half.
uint32_t bVector4ToHalf(uint16_t out[4], const float values[4]);
// Half to float: exponent field 0 is zero or a subnormal; every other field e means
// 2^(e-15)*(1 + m/1024), 31 included (this library never writes infinities).
float bHalfToFloat(uint16_t half);
