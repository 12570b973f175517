#include "engine/collision/contact_ops.h"

#include "maths/quaternion.h"

#include <cmath>

namespace {

constexpr float kEdgeTolerance = 0.002f;

float Axis(const Vector3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

Vector3 Corner(const AABox& box, int corner)
{
    // Corners 0-3 go round the minimum z face from the minimum, 4-7 the same at maximum z.
    static const int kX[8] = {0, 1, 1, 0, 0, 1, 1, 0};
    static const int kY[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    return {kX[corner] ? box.max.x : box.min.x, kY[corner] ? box.max.y : box.min.y,
            corner >= 4 ? box.max.z : box.min.z, 1.0f};
}

void RemoveAt(CollMeshQuery* query, int32_t at)
{
    for (int32_t i = at; i + 1 < query->count; ++i)
        query->contacts[i] = query->contacts[i + 1];
    --query->count;
}

int32_t Run(CollPairTest test, const void* partner, uint32_t extraFlags, CollMeshQuery* query)
{
    const int32_t room = query->maximum - query->count;
    if (room <= 0)
        return 0;
    int32_t n = test(query->shape, partner, query->displacement, query->flags | extraFlags,
                     query->contacts + query->count, room, query->nodeCache);
    n = n < 0 ? 0 : (n > room ? room : n);
    query->count += n;
    return n;
}

} // namespace

int collSweptBoxFacesEdges(const AABox& box, CollPairTest edgeTest, CollPairTest faceTest, CollMeshQuery* query)
{
    if (!bAABoxOverlap(box, AABox{query->boxMin, query->boxMax}))
        return 0;
    if (faceTest && collBoxFacesTest(box, faceTest, query))
        return 1;
    return edgeTest ? collBoxEdgesTest(box, edgeTest, query) : 0;
}

int collBoxFacesTest(const AABox& box, CollPairTest faceTest, CollMeshQuery* query)
{
    const Vector3 c = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f,
                       1.0f};
    for (int face = 0; face < 6; ++face) {
        const int axis = face % 3;
        const bool positive = face < 3;
        const float at = positive ? Axis(box.max, axis) : Axis(box.min, axis);
        if (at < Axis(query->boxMin, axis) || at > Axis(query->boxMax, axis))
            continue;
        CollPlane plane = {{0.0f, 0.0f, 0.0f}, positive ? at : -at};
        plane.normal[axis] = positive ? 1.0f : -1.0f;
        const int32_t first = query->count;
        Run(faceTest, &plane, kCollPairPoint, query);
        for (int32_t i = first; i < query->count;) {
            const Vector3& p = query->contacts[i].point;
            bool on = true;
            for (int k = 0; k < 3 && on; ++k) {
                const float v = Axis(p, k), lo = Axis(box.min, k), hi = Axis(box.max, k);
                if (k != axis)
                    on = v >= lo - kEdgeTolerance && v <= hi + kEdgeTolerance;
                else if (positive)
                    on = v >= Axis(c, k) && v <= hi + kEdgeTolerance;
                else
                    on = v >= lo - kEdgeTolerance && v <= Axis(c, k);
            }
            if (on)
                ++i;
            else
                RemoveAt(query, i);
        }
        if (query->count >= query->maximum)
            return 1;
    }
    return 0;
}

int collBoxEdgesTest(const AABox& box, CollPairTest edgeTest, CollMeshQuery* query)
{
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                      {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
    const Vector3 c = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f,
                       1.0f};
    for (const auto& edge : kEdges) {
        const CollSegment segment = {Corner(box, edge[0]), Corner(box, edge[1])};
        bool outside = false;
        for (int k = 0; k < 3 && !outside; ++k)
            outside = (Axis(segment.start, k) < Axis(query->boxMin, k) && Axis(segment.end, k) < Axis(query->boxMin, k)) ||
                      (Axis(segment.start, k) > Axis(query->boxMax, k) && Axis(segment.end, k) > Axis(query->boxMax, k));
        if (outside)
            continue;
        const int32_t first = query->count;
        Run(edgeTest, &segment, kCollPairNormal, query);
        for (int32_t i = first; i < query->count;) {
            const CollContact& contact = query->contacts[i];
            bool away = true;
            for (int k = 0; k < 3 && away; ++k)
                away = (Axis(contact.point, k) - Axis(c, k)) * Axis(contact.normal, k) > -kEdgeTolerance;
            if (away)
                ++i;
            else
                RemoveAt(query, i);
        }
        if (query->count >= query->maximum)
            return 1;
    }
    return 0;
}

void collPlanarToContacts(CollContact* contacts, const CollPlanarContact* planar, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const CollPlanarContact& p = planar[i];
        CollContact& c = contacts[i];
        c.point = {p.point.x, p.point.y, 0.0f, 1.0f};
        c.normal = {p.normal.x, p.normal.y, 0.0f, 1.0f};
        c.fraction = p.fraction;
        c.contactFlags = p.status;
        c.depth = p.depth;
        c.extra = p.point.z;
    }
}

void collContactsSortByDepth(CollContact* contacts, int32_t count)
{
    for (int32_t i = 0; i + 1 < count; ++i) {
        int32_t deepest = i;
        for (int32_t j = i + 1; j < count; ++j)
            if (contacts[j].depth > contacts[deepest].depth)
                deepest = j;
        if (deepest != i) {
            const CollContact t = contacts[i];
            contacts[i] = contacts[deepest];
            contacts[deepest] = t;
        }
    }
}

int32_t collContactInsertByFraction(CollContact* contacts, int32_t count, int32_t maximum, const CollContact& contact)
{
    int32_t at = 0;
    while (at < count && !(contact.fraction < contacts[at].fraction))
        ++at;
    if (at == count) {
        if (count < maximum)
            contacts[count++] = contact;
        return count;
    }
    const int32_t last = count < maximum ? count : maximum - 1;
    for (int32_t i = last; i > at; --i)
        contacts[i] = contacts[i - 1];
    contacts[at] = contact;
    return count < maximum ? count + 1 : count;
}

int32_t collContactsMergeByFraction(CollContact* contacts, int32_t count, int32_t maximum, const CollContact* added,
                                    int32_t number)
{
    for (int32_t i = 0; i < number; ++i)
        count = collContactInsertByFraction(contacts, count, maximum, added[i]);
    return count;
}

void collFramedAxisSegment(CollSegment* out, const CollCapsuleFrame& framed)
{
    Vector3 axis;
    bQuatAxisY(&axis, framed.rotation);
    out->start = framed.base;
    out->end = {framed.base.x + framed.height * axis.x, framed.base.y + framed.height * axis.y,
                framed.base.z + framed.height * axis.z, framed.base.w};
}

void collFramedAxisSubSegment(CollSegment* out, const CollCapsuleFrame& framed, float t)
{
    Quaternion upright, turned;
    bQuatFromAngles(&upright, Vector3{0.0f, 1.0f, 0.0f, 1.0f}, 0.0f);
    bQuatMultiply(&turned, upright, framed.rotation);
    Vector3 dir;
    bQuatAxisAndElevation(&dir, turned);
    const float a = t * framed.radius;
    const float b = framed.height - a;
    const Vector3& base = framed.base;
    out->start = {base.x + a * dir.x, base.y + a * dir.y, base.z + a * dir.z, 1.0f};
    out->end = {base.x + b * dir.x, base.y + b * dir.y, base.z + b * dir.z, 1.0f};
}

int collSegmentCrossPlane(Vector3* out, const CollPlane& plane, const Vector3& p0, const Vector3& p1)
{
    const float* n = plane.normal;
    const float s0 = n[0] * p0.x + n[1] * p0.y + n[2] * p0.z - plane.d;
    const float s1 = n[0] * p1.x + n[1] * p1.y + n[2] * p1.z - plane.d;
    if ((s0 < 0.0f) == (s1 < 0.0f))
        return 0;
    const float a0 = std::fabs(s0), a1 = std::fabs(s1);
    const float sum = a0 + a1;
    *out = {(p0.x * a1 + p1.x * a0) / sum, (p0.y * a1 + p1.y * a0) / sum, (p0.z * a1 + p1.z * a0) / sum, 1.0f};
    return 1;
}

void collBounceVelocity(Vector3* v, const Vector3& n, float restitution)
{
    const float s = v->x * n.x + v->y * n.y + v->z * n.z;
    if (s >= 0.0f)
        return;
    const float k = (1.0f + restitution) * s;
    v->x -= k * n.x;
    v->y -= k * n.y;
    v->z -= k * n.z;
}
