#pragma once
// Small vector arithmetic and contact writing shared by the point and segment tests.

#include "engine/collision/point_segment_tests.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/vector.h"

#include <cmath>

namespace coll_ps {

// a + s b, with a's fourth float.
inline Vector3 Along(const Vector3& a, const Vector3& b, float s)
{
    return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z, a.w};
}
inline bool IsZero(const Vector3& a)
{
    return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f;
}
inline bool SameXYZ(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
// Both ends closer than the degenerate extent on every axis.
inline bool Degenerate(const Vector3& a, const Vector3& b)
{
    return std::fabs(a.x - b.x) < kCollDegenerateExtent && std::fabs(a.y - b.y) < kCollDegenerateExtent &&
           std::fabs(a.z - b.z) < kCollDegenerateExtent;
}
// v normalised (fourth float 1), or v itself with the raw-normal flag.
inline Vector3 Normalised(const Vector3& v, uint32_t flags)
{
    Vector3 out = {v.x, v.y, v.z, 1.0f};
    if (!(flags & kCollPairRawNormal))
        bVectorNormalise(&out, out);
    return out;
}
inline float Coordinate(const Vector3& v, int axis)
{
    return (&v.x)[axis];
}
inline void SetXYZ(Vector3* out, const Vector3& v)
{
    out->x = v.x;
    out->y = v.y;
    out->z = v.z;
}

// The perpendicular of a direction used where the tests need one: u x z, or (1, 0, 0) for a
// direction along z.
inline Vector3 PerpendicularOf(const Vector3& u, uint32_t flags)
{
    if (u.x == 0.0f && u.y == 0.0f)
        return kCollFallbackPerpendicular;
    return Normalised(bVectorCrossed(u, {0.0f, 0.0f, 1.0f, 1.0f}), flags);
}

// The fields of src that the flags ask for go to dst, with the given contact flag word.
inline void CopyWanted(CollContact* dst, const CollContact& src, uint32_t flags, uint32_t contactFlags)
{
    dst->contactFlags = contactFlags;
    if (flags & kCollPairFraction)
        dst->fraction = src.fraction;
    if (flags & kCollPairPoint)
        dst->point = src.point;
    if (flags & kCollPairNormal)
        dst->normal = src.normal;
    if (flags & kCollPairDepth)
        dst->depth = src.depth;
}

// A segment's box, per axis the smaller and the larger end coordinate.
inline AABox SegmentBox(const Vector3& p0, const Vector3& p1)
{
    return {{std::fmin(p0.x, p1.x), std::fmin(p0.y, p1.y), std::fmin(p0.z, p1.z), 1.0f},
            {std::fmax(p0.x, p1.x), std::fmax(p0.y, p1.y), std::fmax(p0.z, p1.z), 1.0f}};
}

// The matrices of a frame: turning into it (the transposed rotation) and back out.
struct Frame {
    Matrix44 into;
    Matrix44 out;
    explicit Frame(const Quaternion& q)
    {
        into = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        out = into;
        bQuatToMatrix3x3Transposed(&into, q);
        bQuatToMatrix3x3(&out, q);
    }
};

// Contacts found in a frame turned back about the pivot: points (flag 0x2), normals (0x4),
// fraction 0 (0x1).
void ContactsOutOfFrame(const Frame& frame, const Vector3& pivot, uint32_t flags, CollContact* contacts,
                        int32_t count);
// Contacts found in a frame whose origin lies at `origin`: points turned out and moved there,
// normals turned out, fraction 0, under the same flags.
void ContactsFromFrameAt(const Frame& frame, const Vector3& origin, uint32_t flags, CollContact* contacts,
                         int32_t count);

// The barycentric test of a point of a triangle's plane: 1 inside (with the plane margin), 0
// outside, -1 for a triangle too thin in the projection to tell.
int InsideTriangle(const CollTriangle& triangle, const Vector3& x);

} // namespace coll_ps
