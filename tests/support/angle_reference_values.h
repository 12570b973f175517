#pragma once
// Angles the behaviour tests compute their expectations from, in double precision and written
// out here rather than taken from the maths headers, so that a wrong constant there fails a test.

namespace test_support {

constexpr double kPiDouble = 3.14159265358979323846;
// The sine and cosine of 45 degrees: the parts of a quarter turn's quaternion.
inline const float kHalfRoot2 = float(0.70710678118654752440);

// Degrees to radians, rounded once to the float a behaviour stores.
inline float Radians(double degrees)
{
    return float(degrees * kPiDouble / 180.0);
}

} // namespace test_support
