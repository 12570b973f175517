#include "engine/collision/triangle_tests.h"

#include "engine/collision/pair_table.h"
#include "engine/collision/point_segment_detail.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/sphere_tests.h"
#include "engine/collision/triangle_plane.h"
#include "maths/segment.h"
#include "maths/vector.h"

using namespace coll_ps;

namespace {

constexpr float kInsideLow = -kCollPlaneTolerance;
constexpr float kInsideHigh = 1.0f + kCollPlaneTolerance;

// The partner's test against the triangle with the roles exchanged. Its feature fields are
// cleared first, so a test that writes no feature code moves 0.
int32_t SwapRoles(CollPairTest inner, const void* triangle, const void* partner, const Vector3* displacement,
                  uint32_t flags, CollContact* contacts, int32_t maximum)
{
    if (maximum < 1)
        return 0;
    for (int32_t i = 0; i < maximum; ++i)
        contacts[i].featureB = kCollFeatureNone;
    const int32_t count = collPairTestSwapped(inner, triangle, partner, displacement, flags, contacts, maximum, false);
    for (int32_t i = 0; i < count; ++i) {
        contacts[i].featureA = contacts[i].featureB;
        contacts[i].featureB = kCollFeatureSwappedPartner;
    }
    return count;
}

Vector3 PlaneRecord(const CollPlane& plane)
{
    return {plane.normal[0], plane.normal[1], plane.normal[2], plane.d};
}

} // namespace

int32_t collTestTrianglePoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return SwapRoles(collTestPointTriangle, shapeA, shapeB, displacement, flags, contacts, maximum);
}

int32_t collTestTriangleSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    return SwapRoles(collTestSegmentTriangle, shapeA, shapeB, displacement, flags, contacts, maximum);
}

int32_t collTestTriangleSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache)
{
    const auto& sphere = *static_cast<const CollSphere*>(shapeB);
    if (sphere.radius < kCollDegenerateExtent) {
        const CollPoint point = {sphere.centre};
        return collTestTrianglePoint(shapeA, &point, displacement, flags, contacts, maximum, nodeCache);
    }
    return SwapRoles(collTestSphereTriangle, shapeA, shapeB, displacement, flags, contacts, maximum);
}

int32_t collTestTrianglePlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& t = *static_cast<const CollTriangle*>(shapeA);
    const auto& plane = *static_cast<const CollPlane*>(shapeB);
    const Vector3 n = {plane.normal[0], plane.normal[1], plane.normal[2], 1.0f};
    const Vector3 record = PlaneRecord(plane);
    const float e = plane.d;
    contacts[0].contactFlags = 0;
    float f[3];
    int32_t count = 0;
    for (int i = 0; i < 3; ++i) {
        f[i] = bVector3Dot(n, t.vertex[i]);
        if (count < maximum && e >= f[i]) {
            CollContact& out = contacts[count++];
            out.contactFlags = 0;
            if (flags & kCollPairPoint)
                out.point = t.vertex[i];
            if (flags & kCollPairFraction)
                out.fraction = 0.0f;
            if (flags & kCollPairNormal)
                out.normal = record;
            if (flags & kCollPairDepth)
                out.depth = e - f[i];
        }
    }
    if (count > 0 || !displacement)
        return count;
    int low;
    if (f[0] < f[1])
        low = f[2] <= f[0] ? 2 : 0;
    else
        low = f[2] <= f[1] ? 2 : 1;
    const float w = bVector3Dot(n, *displacement);
    const float gap = e - f[low];
    if (gap < w)
        return 0;
    const float fraction = gap / w;
    CollContact& out = contacts[0];
    if (flags & (kCollPairFraction | kCollPairPoint))
        out.fraction = fraction;
    if (flags & kCollPairNormal)
        out.normal = record;
    if (flags & kCollPairPoint)
        SetXYZ(&out.point, Along(t.vertex[low], *displacement, fraction));
    if (flags & kCollPairDepth)
        out.depth = 0.0f;
    return 1;
}

int32_t collTestPlaneTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    for (int32_t i = 0; i < maximum; ++i)
        contacts[i].featureA = kCollFeatureNone;
    const int32_t count =
        collPairTestSwapped(collTestTrianglePlane, shapeA, shapeB, displacement, flags, contacts, maximum, false);
    for (int32_t i = 0; i < count; ++i) {
        contacts[i].featureB = contacts[i].featureA;
        contacts[i].featureA = kCollFeatureSwappedPartner;
    }
    return count;
}

void collTriangleBounds(const void* shape, AABox* box)
{
    const auto& t = *static_cast<const CollTriangle*>(shape);
    box->min = t.vertex[0];
    box->max = t.vertex[0];
    for (int i = 1; i < 3; ++i)
        for (int axis = 0; axis < 3; ++axis) {
            const float v = Coordinate(t.vertex[i], axis);
            if (v < Coordinate(box->min, axis))
                (&box->min.x)[axis] = v;
            else if (v > Coordinate(box->max, axis))
                (&box->max.x)[axis] = v;
        }
}

void collTriangleSweptBounds(const void* shape, AABox* box, const Vector3* displacement)
{
    collTriangleBounds(shape, box);
    collBoxSweep(box, displacement);
}

void collTriangleProjectInterval(float* minimum, float* maximum, const CollTriangle& t, const Vector3& axis)
{
    const float p0 = bVector3Dot(t.vertex[0], axis), p1 = bVector3Dot(t.vertex[1], axis),
                p2 = bVector3Dot(t.vertex[2], axis);
    *minimum = p0 < p1 ? p0 : p1;
    *maximum = p0 < p1 ? p1 : p0;
    if (p2 > *maximum)
        *maximum = p2;
    else if (p2 < *minimum)
        *minimum = p2;
}

int collTriangleSupportVertex(Vector3* vertex, const Vector3& direction, const CollTriangle& t)
{
    const float p0 = bVector3Dot(t.vertex[0], direction), p1 = bVector3Dot(t.vertex[1], direction),
                p2 = bVector3Dot(t.vertex[2], direction);
    int index;
    if (p1 < p0)
        index = p0 < p2 ? 2 : 0;
    else
        index = p1 < p2 ? 2 : 1;
    *vertex = t.vertex[index];
    return index;
}

void collTriangleComputeNormal(CollTriangle* t)
{
    Vector3 n =
        bVectorCrossed(bVectorSub(t->vertex[1], t->vertex[0], 1.0f), bVectorSub(t->vertex[2], t->vertex[1], 1.0f));
    bVectorNormalise(&n, n);
    SetXYZ(&t->normal, n);
}

void collTriangleClosestPoint(const CollTriangle& t, Vector3* point)
{
    const Vector3& n = t.normal;
    const Vector3 d = bVectorSub(*point, t.vertex[0], 1.0f);
    const Vector3 offset = Along(d, n, -bVector3Dot(n, d));
    const coll_tri::PlaneCoordinates plane(t);
    if (!plane.valid())
        return;
    float a, b;
    plane.SolveInOrder(plane.Project(offset), &a, &b);
    if (a >= kInsideLow && a <= kInsideHigh && b >= kInsideLow && b <= kInsideHigh && a + b <= kInsideHigh) {
        SetXYZ(point, bVectorAdd(t.vertex[0], offset, 1.0f));
        return;
    }
    // Only the one edge the coefficients point to is looked at.
    const bool exchanged = plane.exchanged();
    if (a < 0.0f)
        bClosestPointOnSegment(t.vertex[0], exchanged ? t.vertex[1] : t.vertex[2], point);
    else if (b < 0.0f)
        bClosestPointOnSegment(t.vertex[0], exchanged ? t.vertex[2] : t.vertex[1], point);
    else
        bClosestPointOnSegment(t.vertex[1], t.vertex[2], point);
}
