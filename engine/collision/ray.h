#pragma once
// A ray through boxes: the record a moving probe or a cast builds once and tests against many
// boxes (mesh tree nodes, the physics node tree) with a slab test.

#include "maths/box.h"
#include "maths/maths_types.h"

#include <cstdint>

struct CollRay {
    alignas(16) Vector3 origin;
    alignas(16) Vector3 direction;  // unit (x, y, z); w: the ray's length
    alignas(16) Vector3 inverse;    // per axis 1 / d of the whole displacement, 0 for a zero component
    uint32_t queryWords[4];         // the caster's own settings; never read here
    alignas(16) Vector3 boundsMin;  // of origin and origin + displacement
    alignas(16) Vector3 boundsMax;
};
static_assert(sizeof(CollRay) == 96);

// Fills a ray from its origin and whole displacement; the query words are left as they are.
void collRayFromDisplacement(CollRay* ray, const Vector3& origin, const Vector3& displacement);
// Whether the ray between its origin (t = 0) and its end (t = 1) meets the box: its bounds must
// overlap the box strictly, and an origin strictly inside answers at once; axes the ray does
// not move along are left to the bounds.
bool collRayOverlapsBox(const CollRay& ray, const AABox& box);
// Whether the ray comes within the sphere of `centre` and squared radius: an origin inside
// answers at once; a sphere behind the origin or off the ray's line is missed, and one beyond
// the ray's length only counts when the end lies in it.
bool collRayNearSphere(const CollRay& ray, const Vector3& centre, float squaredRadius);
// Per axis the smaller of a and b to lo, the larger to hi.
void collSortComponents(Vector3* lo, Vector3* hi, const Vector3& a, const Vector3& b);
