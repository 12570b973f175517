// The geometry of cylinders and cones that their pair tests share: projections on an axis,
// extreme points, the closest point of a solid cylinder, and the bounds of the four kinds.

#include "engine/collision/cylinder_cells.h"
#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_detail.h"

#include <cmath>

using namespace coll_ps;

namespace {

// The cone's interval [e - c, e + c] of its base disc, widened to hold the apex at e + apex.
void ConeInterval(float* minimum, float* maximum, float e, float c, float apex)
{
    float lo = e - c, hi = e + c;
    const float top = e + apex;
    if (top > hi)
        hi = top;
    else if (top < lo)
        lo = top;
    *minimum = lo;
    *maximum = hi;
}

CollCone UprightForm(const CollConeFrame& cone, const Frame& frame)
{
    CollCone upright{};
    bMatrixRotateVector(&upright.base, frame.into, cone.position);
    upright.base.w = cone.position.w;
    upright.radius = cone.radius;
    upright.height = cone.height;
    return upright;
}

// The box around the turned local points: each carried by the frame, then by the position.
void TurnedPointsBox(const CollCylinderFrame& shape, const Vector3* local, int count, AABox* bounds)
{
    const Frame frame(shape.orientation);
    for (int i = 0; i < count; ++i) {
        Vector3 p{};
        bMatrixRotateVector(&p, frame.out, local[i]);
        p = bVectorAdd(p, shape.position, 1.0f);
        if (i == 0) {
            SetXYZ(&bounds->min, p);
            SetXYZ(&bounds->max, p);
            continue;
        }
        bounds->min.x = std::fmin(bounds->min.x, p.x);
        bounds->min.y = std::fmin(bounds->min.y, p.y);
        bounds->min.z = std::fmin(bounds->min.z, p.z);
        bounds->max.x = std::fmax(bounds->max.x, p.x);
        bounds->max.y = std::fmax(bounds->max.y, p.y);
        bounds->max.z = std::fmax(bounds->max.z, p.z);
    }
}

// The cube of the given half side about the position, grown by the displacement.
void CubeAbout(const Vector3& centre, float half, AABox* bounds, const Vector3* displacement)
{
    const Vector3 min = {centre.x - half, centre.y - half, centre.z - half, 0.0f};
    const Vector3 max = {centre.x + half, centre.y + half, centre.z + half, 0.0f};
    SetXYZ(&bounds->min, min);
    SetXYZ(&bounds->max, max);
    collBoxSweep(bounds, displacement);
}

} // namespace

void collCylinderProject(float* minimum, float* maximum, const CollCylinder& cylinder, const Vector3& n)
{
    const float c = cylinder.radius * std::sqrt(n.x * n.x + n.z * n.z);
    const float e = bVector3Dot(n, cylinder.base);
    const float f = e + n.y * cylinder.height;
    if (n.y >= 0.0f) {
        *minimum = e - c;
        *maximum = f + c;
    } else {
        *minimum = f - c;
        *maximum = e + c;
    }
}

void collConeProject(float* minimum, float* maximum, const CollCone& cone, const Vector3& n)
{
    const float c = cone.radius * std::sqrt(n.x * n.x + n.z * n.z);
    ConeInterval(minimum, maximum, bVector3Dot(n, cone.base), c, n.y * cone.height);
}

void collConeFrameProject(float* minimum, float* maximum, const CollConeFrame& cone, const Vector3& n)
{
    const Frame frame(cone.orientation);
    Vector3 l{};
    bMatrixRotateVector(&l, frame.into, n);
    const float c = cone.radius * std::sqrt(l.x * l.x + l.z * l.z);
    ConeInterval(minimum, maximum, bVector3Dot(n, cone.position), c, l.y * cone.height);
}

void collCylinderSupport(Vector3* out, const Vector3& d, const CollCylinder& cylinder)
{
    const float s = d.x * d.x + d.z * d.z;
    const float t = d.y > 0.0f ? cylinder.height : 0.0f;
    const Vector3& b = cylinder.base;
    if (s <= 0.0001f) {
        out->x = b.x;
        out->y = b.y + t;
        out->z = b.z;
        return;
    }
    const float k = cylinder.radius / std::sqrt(s);
    out->x = b.x + d.x * k;
    out->y = b.y + t;
    out->z = b.z + d.z * k;
}

void collConeSupport(Vector3* out, const Vector3& d, const CollCone& cone)
{
    const float s = d.x * d.x + d.z * d.z;
    const Vector3& b = cone.base;
    if (d.y > 0.0f && cone.radius * std::sqrt(s) < d.y * cone.height) {
        out->x = b.x;
        out->y = b.y + cone.height;
        out->z = b.z;
    } else if (s <= 0.0f) {
        out->x = b.x;
        out->y = b.y;
        out->z = b.z;
    } else {
        const float k = cone.radius / std::sqrt(s);
        out->x = b.x + d.x * k;
        out->y = b.y;
        out->z = b.z + d.z * k;
    }
}

void collConeFrameSupport(Vector3* out, const Vector3& d, const CollConeFrame& cone)
{
    const Frame frame(cone.orientation);
    const CollCone upright = UprightForm(cone, frame);
    Vector3 local{};
    bMatrixRotateVector(&local, frame.into, d);
    Vector3 p = upright.base;
    collConeSupport(&p, local, upright);
    Vector3 world{};
    bMatrixRotateVector(&world, frame.out, p);
    SetXYZ(out, world);
}

bool collCylinderClampPoint(const CollCylinder& cylinder, Vector3* point, bool pushOut)
{
    const Vector3& b = cylinder.base;
    const float r = cylinder.radius, h = cylinder.height;
    float qx = point->x - b.x, qz = point->z - b.z;
    const float f = qx * qx + qz * qz;
    bool inside = true;
    float sx = qx, sz = qz;  // q on the side wall, when it has a direction
    if (f > 0.0f) {
        const float k = r / std::sqrt(f);
        sx = qx * k;
        sz = qz * k;
    }
    if (f > r * r) {
        qx = sx;
        qz = sz;
        inside = false;
    }
    const float a = point->y - b.y;
    float height = a;
    if (a < 0.0f) {
        height = 0.0f;
        inside = false;
    } else if (a > h) {
        height = h;
        inside = false;
    }
    if (inside && pushOut && f != 0.0f) {
        // The nearest of the side, the bottom and the top; a tie keeps the earlier.
        float distance = r - std::sqrt(f);
        float px = sx, pz = sz;
        height = a;
        if (a < distance) {
            px = qx;
            pz = qz;
            height = 0.0f;
            distance = a;
        }
        if (distance > h - a) {
            px = qx;
            pz = qz;
            height = h;
        }
        qx = px;
        qz = pz;
    }
    point->x = b.x + qx;
    point->y = b.y + height;
    point->z = b.z + qz;
    return inside;
}

void collCylinderBounds(const void* shape, AABox* bounds)
{
    const auto& cylinder = *static_cast<const CollCylinder*>(shape);
    const Vector3& b = cylinder.base;
    const float r = cylinder.radius;
    SetXYZ(&bounds->min, {b.x - r, b.y, b.z - r, 0.0f});
    SetXYZ(&bounds->max, {b.x + r, b.y + cylinder.height, b.z + r, 0.0f});
}

void collCylinderSweptBounds(const void* shape, AABox* bounds, const Vector3* displacement)
{
    collCylinderBounds(shape, bounds);
    collBoxSweep(bounds, displacement);
}

void collCylinderFrameSweptBounds(const void* shape, AABox* bounds, const Vector3* displacement)
{
    const auto& cylinder = *static_cast<const CollCylinderFrame*>(shape);
    const float r = cylinder.radius, h = cylinder.height;
    CubeAbout(cylinder.position, std::sqrt(r * r + h * h), bounds, displacement);
}

void collConeFrameSweptBounds(const void* shape, AABox* bounds, const Vector3* displacement)
{
    const auto& cone = *static_cast<const CollConeFrame*>(shape);
    CubeAbout(cone.position, std::fmax(cone.radius, cone.height), bounds, displacement);
}

void collCylinderFrameBounds(const void* shape, AABox* bounds)
{
    const auto& cylinder = *static_cast<const CollCylinderFrame*>(shape);
    const float r = cylinder.radius, h = cylinder.height;
    const Vector3 corners[8] = {{-r, 0, -r, 0}, {r, 0, -r, 0}, {-r, 0, r, 0}, {r, 0, r, 0},
                                {-r, h, -r, 0}, {r, h, -r, 0}, {-r, h, r, 0}, {r, h, r, 0}};
    TurnedPointsBox(cylinder, corners, 8, bounds);
}

void collConeFrameBounds(const void* shape, AABox* bounds)
{
    const auto& cone = *static_cast<const CollConeFrame*>(shape);
    const float r = cone.radius, h = cone.height;
    const Vector3 points[5] = {{-r, 0, -r, 0}, {r, 0, -r, 0}, {-r, 0, r, 0}, {r, 0, r, 0}, {0, h, 0, 0}};
    TurnedPointsBox(cone, points, 5, bounds);
}
