#pragma once
// Shape shorthands the collision tests share: turns and directions, the plane and triangle
// records as the pair tests take them, and pair cases and shape records for their tables.

#include "engine/collision/shape.h"
#include "engine/collision/triangle_tests.h"
#include "maths/box.h"

#include "support/contact_probe.h"
#include "support/maths_reference_values.h"

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace test_support {

// No displacement: a pair at rest.
constexpr Vector3 kNoMotion = {0, 0, 0, 0};
constexpr Vector3 kUp = {0, 1, 0, 0};

constexpr Quaternion kIdentity = {0, 0, 0, 1};
// A quarter turn about z: local +x turns onto world -y, local +y onto world +x.
constexpr Quaternion kQuarterZ = {0, 0, kHalfSqrt2, kHalfSqrt2};

inline Quaternion AboutZ(float angle)
{
    return {0, 0, std::sin(angle / 2), std::cos(angle / 2)};
}

// x, y and z only: the fourth float is carried along, never read.
inline bool FiniteXYZ(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline float Uniform(std::mt19937& random, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(random);
}

inline AABox Box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return {{x0, y0, z0, 1.0f}, {x1, y1, z1, 1.0f}};
}

inline CollPlane Plane(float nx, float ny, float nz, float d)
{
    CollPlane plane{};
    plane.normal[0] = nx;
    plane.normal[1] = ny;
    plane.normal[2] = nz;
    plane.d = d;
    return plane;
}

// The plane y = 0, solid below.
inline const CollPlane kFloorPlane = Plane(0, 1, 0, 0);

// A triangle with its normal worked out from its winding.
inline CollTriangle Triangle(const Vector3& a, const Vector3& b, const Vector3& c)
{
    CollTriangle t = {{a, b, c}, {0, 0, 0, 1}};
    collTriangleComputeNormal(&t);
    return t;
}

// A wide floor triangle in y = 0, facing +y.
inline const CollTriangle kFloorTriangle = Triangle(P(-5, 0, -5), P(-5, 0, 10), P(10, 0, -5));

// ---- Tables of pair cases ----

// A pair case from its fields; at most three expected contacts are kept.
inline PairCase Case(const char* name, CollPairTest test, const ShapeRecord& a, const ShapeRecord& b, bool swept,
                     const Vector3& displacement, uint32_t options, int32_t maximum, int32_t count,
                     std::vector<ExpectedContact> expected)
{
    PairCase c{};
    c.name = name;
    c.test = test;
    c.a = a;
    c.b = b;
    c.swept = swept;
    c.displacement = displacement;
    c.options = options;
    c.maximum = maximum;
    c.count = count;
    for (size_t i = 0; i < expected.size() && i < 3; ++i)
        c.expected[i] = expected[i];
    return c;
}
// A pair at rest.
inline PairCase Case(const char* name, CollPairTest test, const ShapeRecord& a, const ShapeRecord& b,
                     uint32_t options, int32_t maximum, int32_t count, std::vector<ExpectedContact> expected)
{
    return Case(name, test, a, b, false, {}, options, maximum, count, std::move(expected));
}

// A shape-record builder takes the Record suffix where the plain name already builds the
// collision record itself (Plane, Triangle, Box).
template <typename T>
ShapeRecord R(const T& record)
{
    return ShapeRecord::Of(record);
}

inline ShapeRecord Point(float x, float y, float z)
{
    return ShapeRecord::Of(CollPoint{P(x, y, z)});
}
inline ShapeRecord Segment(Vector3 a, Vector3 b)
{
    return ShapeRecord::Of(CollSegment{a, b});
}
inline ShapeRecord PlaneRecord(float nx, float ny, float nz, float d)
{
    return ShapeRecord::Of(CollPlane{{nx, ny, nz}, d});
}
// The triangle (0, 0, 0), (2, 0, 0), (0, 2, 0) with normal +z.
inline ShapeRecord TriangleRecord()
{
    return ShapeRecord::Of(CollTriangle{{P(0, 0, 0), P(2, 0, 0), P(0, 2, 0)}, {0, 0, 1, 0}});
}
inline ShapeRecord Sphere(Vector3 c, float r)
{
    return ShapeRecord::Of(CollSphere{c, r});
}
// About the origin.
inline ShapeRecord Sphere(float r)
{
    return ShapeRecord::Of(CollSphere{P(0, 0, 0), r});
}
inline ShapeRecord BoxRecord(Vector3 lo, Vector3 hi)
{
    return ShapeRecord::Of(AABox{lo, hi});
}
// From (-1, -1, -1) to (1, 1, 1).
inline ShapeRecord BoxRecord()
{
    return ShapeRecord::Of(AABox{P(-1, -1, -1), P(1, 1, 1)});
}
inline ShapeRecord Cylinder(Vector3 base, float radius, float height)
{
    return ShapeRecord::Of(CollCylinder{base, radius, height});
}
// Upright cylinder (and cone) from the origin: radius 1, height 4.
inline ShapeRecord Cylinder()
{
    return ShapeRecord::Of(CollCylinder{P(0, 0, 0), 1, 4});
}
inline ShapeRecord Capsule(Vector3 base, float radius, float height)
{
    return ShapeRecord::Of(CollCapsule{base, radius, height});
}
// Upright capsule: core from the origin to (0, 2, 0), radius 1.
inline ShapeRecord Capsule()
{
    return ShapeRecord::Of(CollCapsule{P(0, 0, 0), 1, 2});
}

} // namespace test_support
