#pragma once
// Turning a vector about an axis the way the simulation turns a body's axes, worked out
// independently of the engine's maths for the joint tests to compare against.

#include "maths/maths_types.h"

#include <cmath>

namespace test_support {

// A turn of v about the unit axis k by a quaternion of the angle, as a body's orientation matrix
// turns its axes: the fixture's quarter turn about +y carries x to (0, 0, 1), which is the
// right-handed (Rodrigues) turn by minus the angle, written out.
inline Vector3 TurnAbout(const Vector3& v, const Vector3& k, float angle)
{
    const float c = std::cos(-angle);
    const float s = std::sin(-angle);
    const float kv = k.x * v.x + k.y * v.y + k.z * v.z;
    const Vector3 kxv = {k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x, 0.0f};
    return {v.x * c + kxv.x * s + k.x * kv * (1.0f - c), v.y * c + kxv.y * s + k.y * kv * (1.0f - c),
            v.z * c + kxv.z * s + k.z * kv * (1.0f - c), v.w};
}

} // namespace test_support
