#pragma once
// Values the maths tests build their cases and expectations from, written out here rather
// than taken from the maths headers, so that a wrong constant there fails a test.

#include "maths/maths_types.h"

namespace test_support {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
// The sine and cosine of an eighth of a turn.
constexpr float kHalfSqrt2 = 0.70710678f;

inline Matrix44 Identity()
{
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

} // namespace test_support
