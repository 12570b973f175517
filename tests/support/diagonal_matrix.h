#pragma once
// A diagonal matrix, as the physics tests write inertia tensors by hand.

#include "maths/maths_types.h"

namespace test_support {

// diag(a, b, c, 1).
inline Matrix44 Diagonal(float a, float b, float c)
{
    Matrix44 m{};
    m.m[0][0] = a;
    m.m[1][1] = b;
    m.m[2][2] = c;
    m.m[3][3] = 1.0f;
    return m;
}

} // namespace test_support
