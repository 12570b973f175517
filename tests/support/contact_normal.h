#pragma once
// Contact normals for tests that write cached contacts by hand.

#include "maths/maths_types.h"

namespace test_support {

// A contact normal, written with w 1 like the points beside it (test_support::P).
inline Vector3 N(float x, float y, float z)
{
    return {x, y, z, 1.0f};
}

} // namespace test_support
