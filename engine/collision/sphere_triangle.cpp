// The sphere against one triangle: the face, the edges and the corners, at rest and swept.
// Shared edges of a mesh can be switched off per triangle, so that a sphere rolling across a
// flat floor does not catch on the seams between its triangles.

#include "engine/collision/point_segment_detail.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/sphere_tests.h"
#include "engine/collision/triangle_plane.h"
#include "maths/segment.h"

#include <cmath>

using namespace coll_ps;
using coll_tri::PlaneCoordinates;
using coll_tri::Vec2;

namespace {

constexpr float kInsideLow = -kCollPlaneTolerance;
constexpr float kInsideHigh = 1.0f + kCollPlaneTolerance;
constexpr uint32_t kAllFields = kCollPairFraction | kCollPairPoint | kCollPairNormal | kCollPairDepth;

// Where a projected point lies along an edge: before its start, along it, beyond its end.
enum Region { kBefore = 0, kAlong = 1, kBeyond = 2 };

int RegionOf(const Vec2& p, const Vec2& e)
{
    const float along = coll_tri::Dot2(p, e);
    if (along <= 0.0f)
        return kBefore;
    return along >= coll_tri::Dot2(e, e) ? kBeyond : kAlong;
}

bool Inside(float s, float t)
{
    return s >= kInsideLow && t >= kInsideLow && s <= kInsideHigh && t <= kInsideHigh && s + t <= kInsideHigh;
}

// The coefficients and the region codes of one point of the plane.
struct PlanePoint {
    float s = 0.0f, t = 0.0f;
    int c01 = 0, c02 = 0, c12 = 0;
};
PlanePoint Locate(const PlaneCoordinates& plane, const Vector3& x)
{
    PlanePoint p;
    const Vec2 q = plane.Offset(x);
    plane.Solve(q, &p.s, &p.t);
    const Vec2 e1 = plane.e1(), e2 = plane.e2();
    p.c01 = RegionOf(q, e1);
    p.c02 = RegionOf(q, e2);
    p.c12 = RegionOf({q.g - e1.g, q.h - e1.h}, {e2.g - e1.g, e2.h - e1.h});
    return p;
}

// The static answer of a difference vector d from the touched point to the centre.
int TouchByDifference(float r, const Vector3& d, const Vector3& touched, const Vector3& alongZero, uint32_t flags,
                      CollContact* contact)
{
    const float squared = bVector3Dot(d, d);
    if (squared > r * r)
        return 0;
    const float length = std::sqrt(squared);
    if (flags & kCollPairNormal) {
        if (flags & kCollPairRawNormal) {
            contact->normal = {d.x, d.y, d.z, 1.0f};
        } else {
            // A centre on the feature itself has no direction of its own to leave by.
            contact->normal = length > 0.0f ? bVectorScaled(d, 1.0f / length, 1.0f) : alongZero;
            contact->depth = r - length;
        }
    }
    if (flags & kCollPairPoint)
        SetXYZ(&contact->point, touched);
    if (flags & kCollPairDepth)
        contact->depth = r - length;
    if (flags & kCollPairFraction)
        contact->fraction = 0.0f;
    return 1;
}

// The three edges: their ends, the codes of their ends and of the edge, the bit that disables it.
struct Edge {
    int from, to;
    int codeFrom, codeTo, code;
    uint32_t disabled;
};
constexpr Edge kEdge01 = {0, 1, kCollFeatureCorner0, kCollFeatureCorner1, kCollFeatureEdge01, kCollPairNoEdge01};
constexpr Edge kEdge02 = {0, 2, kCollFeatureCorner0, kCollFeatureCorner2, kCollFeatureEdge20, kCollPairNoEdge20};
constexpr Edge kEdge12 = {1, 2, kCollFeatureCorner1, kCollFeatureCorner2, kCollFeatureEdge12, kCollPairNoEdge12};

// A corner is skipped when both edges meeting there are off.
constexpr uint32_t kCornerEdges[3] = {kCollPairNoEdge01 | kCollPairNoEdge20, kCollPairNoEdge01 | kCollPairNoEdge12,
                                      kCollPairNoEdge12 | kCollPairNoEdge20};
bool CornerSkipped(uint32_t flags, int corner)
{
    return (flags & kCornerEdges[corner]) == kCornerEdges[corner];
}
constexpr uint32_t kAllEdges = kCollPairNoEdge01 | kCollPairNoEdge12 | kCollPairNoEdge20;

class SphereTriangle {
public:
    SphereTriangle(const CollSphere& sphere, const CollTriangle& triangle, uint32_t flags, CollContact* out)
        : sphere_(sphere), triangle_(triangle), flags_(flags), out_(out)
    {
        for (CollContact& c : local_)
            c.contactFlags = 0;
    }

    int32_t Run(const Vector3* displacement);

private:
    const Vector3& V(int i) const { return triangle_.vertex[i]; }
    bool EdgeOff(const Edge& e) const { return (flags_ & e.disabled) != 0; }

    // Copies a found candidate out with its feature code.
    int32_t Answer(const CollContact& found, int code, uint32_t extra = 0)
    {
        CopyWanted(out_, found, flags_ | extra, 0u);
        out_->featureB = uint16_t(code);
        return 1;
    }
    int32_t Face(const Vector3& point, const Vector3& normal, float depth, float fraction)
    {
        CollContact& c = local_[0];
        c.point = {point.x, point.y, point.z, 1.0f};
        c.normal = normal;
        c.depth = depth;
        c.fraction = fraction;
        return Answer(c, kCollFeatureFace);
    }
    // A swept edge as the test's answer: disabled or missed gives 0.
    int32_t SweptEdge(const Edge& e, const Vector3& d)
    {
        if (EdgeOff(e))
            return 0;
        const int code = collSphereSweptEdge(sphere_, V(e.from), V(e.to), d, (flags_ & kCollPairRawNormal) | kAllFields,
                                             &local_[0], e.codeFrom, e.codeTo, e.code);
        return code ? Answer(local_[0], code, kCollPairPoint) : 0;
    }
    int32_t StaticFeatures(const PlanePoint& q);
    int32_t VertexRegion(int corner, const PlanePoint& p, float dist, const Vector3& d);

    const CollSphere& sphere_;
    const CollTriangle& triangle_;
    const uint32_t flags_;
    CollContact* out_;
    CollContact local_[2] = {};
    Vector3 alongZero_ = kCollDefaultNormal;
    const PlaneCoordinates* plane_ = nullptr;
};

int32_t SphereTriangle::StaticFeatures(const PlanePoint& q)
{
    const uint32_t inner = (flags_ & kCollPairRawNormal) | kAllFields;
    CollContact& c = local_[0];
    auto corner = [&](int i, int code) -> int32_t {
        if (CornerSkipped(flags_, i))
            return 0;
        return collSphereVertexOverlap(sphere_, V(i), inner, &c, alongZero_) ? Answer(c, code) : 0;
    };
    auto edge = [&](const Edge& e) -> int32_t {
        if (EdgeOff(e))
            return 0;
        return collSphereEdgeOverlap(sphere_, V(e.from), V(e.to), inner, &c, alongZero_) ? Answer(c, e.code) : 0;
    };
    if (q.c01 == kBefore && q.c02 == kBefore)
        return corner(0, kCollFeatureCorner0);
    if (q.c01 == kBeyond && q.c12 == kBefore)
        return corner(1, kCollFeatureCorner1);
    if (q.c02 == kBeyond && q.c12 == kBeyond)
        return corner(2, kCollFeatureCorner2);
    if (q.s < 0.0f) {
        if (q.c02 == kAlong)
            return edge(kEdge02);
        return edge(q.c02 == kBeyond ? kEdge12 : kEdge01);
    }
    if (q.t < 0.0f && q.c01 == kAlong)
        return edge(kEdge01);
    return edge(kEdge12);
}

int32_t SphereTriangle::VertexRegion(int corner, const PlanePoint& p, float dist, const Vector3& d)
{
    if (CornerSkipped(flags_, corner))
        return 0;
    const Vector3& n = triangle_.normal;
    const Vector3& c = sphere_.centre;
    const float r = sphere_.radius;
    // A second reference point: where the sphere has just passed wholly through the plane, or
    // the end of the motion.
    const float m = bVector3Dot(n, d);
    Vector3 y = Along(c, d, 1.0f);
    if (dist <= 0.0f && dist + m > r)
        y = Along(c, d, -(dist - r) / m);
    else if (dist >= 0.0f && dist + m < -r)
        y = Along(c, d, -(dist + r) / m);
    const float height = bVector3Dot(n, y) - bVector3Dot(n, V(0));
    const PlanePoint q = Locate(*plane_, Along(y, n, -height));
    const bool yInside = Inside(q.s, q.t);
    auto both = [](int a, int b) { return a == kAlong && b == kAlong; };
    auto either = [](int a, int b) { return a == kAlong || b == kAlong; };

    const Edge* chosen = nullptr;
    bool decide = yInside;
    if (!yInside) {
        switch (corner) {
        case 0:
            if (!either(p.c01, q.c01))
                chosen = &kEdge02;
            else if (!either(p.c02, q.c02))
                chosen = &kEdge01;
            else
                decide = true;
            break;
        case 1:
            if (either(p.c01, q.c01)) {
                if (either(p.c12, q.c12))
                    decide = true;
                else
                    chosen = &kEdge01;
            } else {
                chosen = &kEdge12;
            }
            break;
        default:
            if (either(p.c02, q.c02)) {
                if (either(p.c12, q.c12))
                    decide = true;
                else
                    chosen = &kEdge02;
            } else {
                chosen = &kEdge12;
            }
            break;
        }
    }
    if (!chosen && decide) {
        switch (corner) {
        case 0:
            chosen = both(p.c02, q.c02) ? &kEdge02 : (both(p.c01, q.c01) ? &kEdge01 : nullptr);
            break;
        case 1:
            chosen = both(p.c12, q.c12) ? &kEdge12 : (both(p.c01, q.c01) ? &kEdge01 : nullptr);
            break;
        default:
            chosen = both(p.c12, q.c12) ? &kEdge12 : (both(p.c02, q.c02) ? &kEdge02 : nullptr);
            break;
        }
    }
    if (chosen)
        return SweptEdge(*chosen, d);

    // Both edges of the region, in the order 01, 02, 12; the earlier impact wins.
    const Edge* region[2] = {};
    switch (corner) {
    case 0:
        region[0] = &kEdge01;
        region[1] = &kEdge02;
        break;
    case 1:
        region[0] = &kEdge01;
        region[1] = &kEdge12;
        break;
    default:
        region[0] = &kEdge02;
        region[1] = &kEdge12;
        break;
    }
    int codes[2] = {0, 0};
    int hits = 0;
    for (const Edge* e : region) {
        if (EdgeOff(*e))
            continue;
        const int code = collSphereSweptEdge(sphere_, V(e->from), V(e->to), d, (flags_ & kCollPairRawNormal) | kAllFields,
                                             &local_[hits], e->codeFrom, e->codeTo, e->code);
        if (code)
            codes[hits++] = code;
    }
    if (hits == 0)
        return 0;
    int pick = 0;
    if (hits == 2 && (flags_ & kCollPairFraction) && local_[1].fraction < local_[0].fraction)
        pick = 1;
    return Answer(local_[pick], codes[pick], kCollPairPoint);
}

int32_t SphereTriangle::Run(const Vector3* displacement)
{
    const Vector3& c = sphere_.centre;
    const float r = sphere_.radius;
    const Vector3& n = triangle_.normal;
    const float dist = bVector3Dot(n, c) - bVector3Dot(n, V(0));
    const bool oneSided = (flags_ & kCollPairOneSided) != 0;
    const PlaneCoordinates plane(triangle_);
    plane_ = &plane;
    alongZero_ = dist < 0.0f ? bVectorNegated(n) : n;
    alongZero_.w = 1.0f;

    PlanePoint p;
    if (std::fabs(dist) <= r) {
        if (!plane.valid())
            return 0;
        const Vector3 q = Along(c, n, -dist);
        p = Locate(plane, q);
        if (Inside(p.s, p.t)) {
            const bool behind = dist < 0.0f && !oneSided;
            return Face(q, behind ? bVectorNegated(n) : n, oneSided ? r - dist : r - std::fabs(dist), 0.0f);
        }
        if ((flags_ & kAllEdges) == kAllEdges)
            return 0;
        if (StaticFeatures(p))
            return 1;
        if (!displacement)
            return 0;
    } else {
        if (!displacement)
            return 0;
        // The plane approach: where the sphere first touches the plane.
        const Vector3& d = *displacement;
        const float m = bVector3Dot(n, d);
        float t0;
        Vector3 x;
        if (dist < 0.0f) {
            if (dist + m <= -r)
                return 0;
            t0 = -(dist + r) / m;
            x = Along(Along(c, d, t0), n, r);
        } else {
            if (dist + m >= r)
                return 0;
            t0 = -(dist - r) / m;
            x = Along(Along(c, d, t0), n, -r);
        }
        if (!plane.valid())
            return 0;
        p = Locate(plane, x);
        if (Inside(p.s, p.t)) {
            return Face(x, dist < 0.0f ? bVectorNegated(n) : n, 0.0f, t0);
        }
        if ((flags_ & kAllEdges) == kAllEdges)
            return 0;
    }

    // Swept edges and corners, by where the reference point lies.
    const Vector3& d = *displacement;
    if (p.s + p.t <= 1.0f) {
        if (p.s >= 0.0f)
            return SweptEdge(kEdge01, d);
        if (p.t >= 0.0f)
            return SweptEdge(kEdge02, d);
        return VertexRegion(0, p, dist, d);
    }
    if (p.s >= 0.0f && p.t >= 0.0f)
        return SweptEdge(kEdge12, d);
    if (p.s < 0.0f)
        return VertexRegion(2, p, dist, d);
    return VertexRegion(1, p, dist, d);
}

} // namespace

int collSphereVertexOverlap(const CollSphere& sphere, const Vector3& vertex, uint32_t flags, CollContact* contact,
                            const Vector3& alongZero)
{
    return TouchByDifference(sphere.radius, bVectorSub(sphere.centre, vertex, 1.0f), vertex, alongZero, flags, contact);
}

int collSphereEdgeOverlap(const CollSphere& sphere, const Vector3& a, const Vector3& b, uint32_t flags,
                          CollContact* contact, const Vector3& alongZero)
{
    const Vector3 s = bVectorSub(b, a, 1.0f);
    const float squared = bVector3Dot(s, s);
    const float u = squared > 0.0f ? bVector3Dot(bVectorSub(sphere.centre, a, 1.0f), s) / squared : 0.0f;
    const Vector3 foot = Along(a, s, u);
    return TouchByDifference(sphere.radius, bVectorSub(sphere.centre, foot, 1.0f), foot, alongZero, flags, contact);
}

int collSphereSweptVertex(const CollSphere& sphere, const Vector3& vertex, const Vector3& displacement,
                          uint32_t flags, CollContact* contact)
{
    const float length = std::sqrt(bVector3Dot(displacement, displacement));
    // Without motion there is no time of impact to find.
    if (!(length > 0.0f) || !std::isfinite(length))
        return 0;
    const Vector3 u = bVectorScaled(displacement, 1.0f / length, 1.0f);
    const Vector3 w = bVectorSub(vertex, sphere.centre, 1.0f);
    const float a = bVector3Dot(w, u);
    if (a < 0.0f)
        return 0;
    const float r = sphere.radius;
    const float k = r * r - (bVector3Dot(w, w) - a * a);
    if (k <= 0.0f)
        return 0;
    const float travel = a - std::sqrt(k);
    if (travel < 0.0f || travel > length)
        return 0;
    if (flags & kCollPairNormal) {
        const Vector3 atImpact = Along(sphere.centre, u, travel);
        contact->normal = bVectorScaled(bVectorSub(atImpact, vertex, 1.0f), 1.0f / r, 1.0f);
    }
    if (flags & kCollPairPoint)
        contact->point = vertex;
    if (flags & kCollPairDepth)
        contact->depth = 0.0f;
    if (flags & kCollPairFraction)
        contact->fraction = travel / length;
    return 1;
}

int collSphereSweptEdge(const CollSphere& sphere, const Vector3& a, const Vector3& b, const Vector3& displacement,
                        uint32_t flags, CollContact* contact, int codeA, int codeB, int codeEdge)
{
    const Vector3& c = sphere.centre;
    const Vector3& d = displacement;
    const float motion = bVector3Dot(d, d);
    if (!(motion > 0.0f) || !std::isfinite(motion))
        return 0;
    const Vector3 s = bVectorSub(b, a, 1.0f);
    const float edge = bVector3Dot(s, s);
    if (!(edge > 0.0f))
        return 0;
    const Vector3 end = Along(c, d, 1.0f);
    const float t0 = bVector3Dot(bVectorSub(c, a, 1.0f), s) / edge;
    const float t1 = bVector3Dot(bVectorSub(end, a, 1.0f), s) / edge;
    if (t0 < 0.0f && t1 < 0.0f && collSphereSweptVertex(sphere, a, d, flags, contact))
        return codeA;
    if (t0 > 1.0f && t1 > 1.0f && collSphereSweptVertex(sphere, b, d, flags, contact))
        return codeB;
    // A corner hit counts when the centre at impact lies beyond that end of the edge.
    auto beyondEnd = [&](const Vector3& corner, bool atStart) {
        if (!collSphereSweptVertex(sphere, corner, d, flags | kCollPairFraction, contact))
            return false;
        const Vector3 at = Along(c, d, contact->fraction);
        const float u = bVector3Dot(bVectorSub(at, a, 1.0f), s) / edge;
        return atStart ? u <= 0.0f : u >= 1.0f;
    };
    if ((t0 < 0.0f || t1 < 0.0f) && beyondEnd(a, true))
        return codeA;
    if ((t0 > 1.0f || t1 > 1.0f) && beyondEnd(b, false))
        return codeB;

    float e = 0.0f, tm = 0.0f;
    if (!bSegmentSegmentClosest(c, end, a, b, &e, &tm, nullptr))
        return 0;
    const float r = sphere.radius;
    if (r <= e)
        return 0;
    const float h = std::sqrt(r * r - e * e);
    Vector3 across = bVectorCrossed(s, bVectorCrossed(s, d));
    bVectorNormalise(&across, across);
    const float f = bVector3Dot(d, across);
    if (f == 0.0f)
        return 0;
    const float t = tm + h / f;
    const Vector3 p = Along(c, d, t);
    const float fraction = bVector3Dot(bVectorSub(p, c, 1.0f), d) / motion;
    const float u = bVector3Dot(bVectorSub(p, a, 1.0f), s) / edge;
    if (!(fraction >= 0.0f && fraction <= 1.0f && u >= 0.0f && u <= 1.0f))
        return 0;
    const Vector3 touched = Along(a, s, u);
    SetXYZ(&contact->point, touched);
    if (flags & kCollPairFraction)
        contact->fraction = fraction;
    if (flags & kCollPairNormal)
        contact->normal = Normalised(bVectorSub(p, touched, 1.0f), flags);
    if (flags & kCollPairDepth)
        contact->depth = 0.0f;
    return codeEdge;
}

int32_t collTestSphereTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    SphereTriangle test(*static_cast<const CollSphere*>(shapeA), *static_cast<const CollTriangle*>(shapeB), flags,
                        contacts);
    return test.Run(displacement);
}
