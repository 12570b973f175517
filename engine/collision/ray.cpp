#include "engine/collision/ray.h"

#include "maths/vector.h"

#include <cmath>

namespace {

constexpr float kLargest = 3.4028235e38f;

float Component(const Vector3& v, int axis)
{
    return (&v.x)[axis];
}

} // namespace

void collRayFromDisplacement(CollRay* ray, const Vector3& origin, const Vector3& displacement)
{
    ray->origin = origin;
    const float length = std::sqrt(displacement.x * displacement.x + displacement.y * displacement.y +
                                   displacement.z * displacement.z);
    Vector3 unit = {displacement.x, displacement.y, displacement.z, 1.0f};
    if (length > 0.0f)
        bVectorNormalise(&unit, unit);
    ray->direction = {unit.x, unit.y, unit.z, length};
    auto inverseOf = [](float d) { return d != 0.0f ? 1.0f / d : 0.0f; };
    ray->inverse = {inverseOf(displacement.x), inverseOf(displacement.y), inverseOf(displacement.z), 0.0f};
    const Vector3 end = {origin.x + displacement.x, origin.y + displacement.y, origin.z + displacement.z, 1.0f};
    bVectorMin(&ray->boundsMin, origin, end);
    bVectorMax(&ray->boundsMax, origin, end);
}

void collSortComponents(Vector3* lo, Vector3* hi, const Vector3& a, const Vector3& b)
{
    for (int axis = 0; axis < 3; ++axis) {
        const float x = Component(a, axis), y = Component(b, axis);
        (&lo->x)[axis] = x <= y ? x : y;
        (&hi->x)[axis] = x <= y ? y : x;
    }
}

bool collRayOverlapsBox(const CollRay& ray, const AABox& box)
{
    if (!bAABoxOverlap(AABox{ray.boundsMin, ray.boundsMax}, box))
        return false;
    if (bAABoxContainsPoint(ray.origin, box))
        return true;
    Vector3 t1, t2;
    for (int axis = 0; axis < 3; ++axis) {
        const float inverse = Component(ray.inverse, axis);
        (&t1.x)[axis] = (Component(box.min, axis) - Component(ray.origin, axis)) * inverse;
        (&t2.x)[axis] = (Component(box.max, axis) - Component(ray.origin, axis)) * inverse;
    }
    Vector3 nearer, farther;
    collSortComponents(&nearer, &farther, t1, t2);
    float tNear = -kLargest, tFar = kLargest;
    for (int axis = 0; axis < 3; ++axis) {
        if (Component(ray.inverse, axis) == 0.0f)
            continue;
        tNear = std::fmax(tNear, Component(nearer, axis));
        tFar = std::fmin(tFar, Component(farther, axis));
    }
    return tNear <= tFar && tFar >= 0.0f && tNear <= 1.0f;
}

bool collRayNearSphere(const CollRay& ray, const Vector3& centre, float squaredRadius)
{
    const float dx = centre.x - ray.origin.x, dy = centre.y - ray.origin.y, dz = centre.z - ray.origin.z;
    const float q = dx * dx + dy * dy + dz * dz;
    if (q < squaredRadius)
        return true;
    const float p = ray.direction.x * dx + ray.direction.y * dy + ray.direction.z * dz;
    if (p < 0.0f)
        return false;
    const float s = q - p * p;
    if (s > squaredRadius)
        return false;
    const float length = ray.direction.w;
    if (p <= length)
        return true;
    const float beyond = p - length;
    return beyond * beyond + s <= squaredRadius;
}
