#include "engine/collision/point_segment_detail.h"
#include "engine/collision/point_segment_tests.h"
#include "engine/collision/triangle_tests.h"

#include <cmath>

using namespace coll_ps;

namespace {

// Edge orders: A's edges cut B's plane as (0, 1), (0, 2), (2, 1); every other edge walk runs
// (2, 0), (0, 1), (1, 2).
constexpr int kCutEdges[3][2] = {{0, 1}, {0, 2}, {2, 1}};
constexpr int kEdges[3][2] = {{2, 0}, {0, 1}, {1, 2}};

// Keeps the array in order of fraction, earliest first: a candidate goes after the equal ones,
// and a full array drops its last (or the candidate, when it comes after all of them).
int32_t InsertByFraction(CollContact* contacts, int32_t count, int32_t maximum, const CollContact& candidate)
{
    int32_t at = 0;
    while (at < count && !(contacts[at].fraction > candidate.fraction))
        ++at;
    if (at >= maximum)
        return count;
    const int32_t last = count < maximum ? count : maximum - 1;
    for (int32_t i = last; i > at; --i)
        contacts[i] = contacts[i - 1];
    contacts[at] = candidate;
    return count < maximum ? count + 1 : count;
}

void FinishStatic(CollContact* c, uint32_t flags, const Vector3& normal, float depth)
{
    c->contactFlags = 0;
    if (flags & kCollPairFraction)
        c->fraction = 0.0f;
    if (flags & kCollPairNormal)
        c->normal = normal;
    if (flags & kCollPairDepth)
        c->depth = depth;
}

} // namespace

int32_t collTestTriangleTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache*)
{
    if (maximum < 1)
        return 0;
    const auto& a = *static_cast<const CollTriangle*>(shapeA);
    const auto& b = *static_cast<const CollTriangle*>(shapeB);
    contacts[0].contactFlags = 0;

    // Where A cuts B's plane; a height of 0 counts as above.
    const Vector3& n = b.normal;
    const float e = bVector3Dot(n, b.vertex[0]);
    float h[3];
    for (int i = 0; i < 3; ++i)
        h[i] = bVector3Dot(n, a.vertex[i]) - e;
    Vector3 cut[2];
    int cuts = 0;
    for (const auto& edge : kCutEdges) {
        const float hp = h[edge[0]], hq = h[edge[1]];
        if ((hp < 0.0f) == (hq < 0.0f) || cuts == 2)
            continue;
        const Vector3& p = a.vertex[edge[0]];
        const Vector3& q = a.vertex[edge[1]];
        const float wp = std::fabs(hq), wq = std::fabs(hp), sum = wp + wq;
        cut[cuts++] = {(p.x * wp + q.x * wq) / sum, (p.y * wp + q.y * wq) / sum, (p.z * wp + q.z * wq) / sum, 1.0f};
    }

    int32_t count = 0;
    if (cuts == 2) {
        // The normal points to the side of B's plane where A mostly lies; the depth is how far A
        // reaches through it on the other side.
        int reference = 0;
        for (int i = 1; i < 3; ++i)
            if (std::fabs(h[i]) >= std::fabs(h[reference]))
                reference = i;
        Vector3 normal = {n.x, n.y, n.z, 1.0f};
        float depth;
        if (h[reference] < 0.0f) {
            normal = bVectorNegated(normal);
            depth = std::fmax(h[0], std::fmax(h[1], h[2]));
        } else {
            depth = std::fmin(h[0], std::fmin(h[1], h[2]));
        }
        depth = std::fabs(depth);

        // Per-call scratch: only the in-plane tests' counts are read.
        CollContact scratch[2];
        int inside = 0;
        for (const Vector3& x : cut) {
            const CollPoint point = {x};
            if (collTestPointTriangle(&point, &b, nullptr, kCollKnownCoplanar, scratch, 2, nullptr) == 0)
                continue;
            ++inside;
            CollContact& c = contacts[count++];
            if (flags & kCollPairPoint)
                c.point = x;
            FinishStatic(&c, flags, normal, depth);
            if (count == maximum)
                return count;
        }
        if (inside < 2 && !Degenerate(cut[0], cut[1])) {
            const CollSegment chord = {cut[0], cut[1]};
            for (const auto& edge : kEdges) {
                const Vector3& p = b.vertex[edge[0]];
                const Vector3& q = b.vertex[edge[1]];
                if (Degenerate(p, q))
                    continue;
                const CollSegment side = {p, q};
                if (collTestSegmentSegment(&chord, &side, nullptr, kCollKnownCoplanar | kCollPairPoint,
                                           &contacts[count], 1, nullptr) == 0)
                    continue;
                FinishStatic(&contacts[count++], flags, normal, depth);
                if (count == maximum)
                    return count;
            }
        }
    }
    if (count > 0 || !displacement)
        return count;

    // Moving: every edge pair and every corner against the other face, kept in order of
    // fraction. Each candidate is finished whole in a local record, so the fraction is asked for.
    const uint32_t candidateFlags = flags | kCollPairFraction;
    for (const auto& edgeA : kEdges) {
        const CollSegment sa = {a.vertex[edgeA[0]], a.vertex[edgeA[1]]};
        for (const auto& edgeB : kEdges) {
            const CollSegment sb = {b.vertex[edgeB[0]], b.vertex[edgeB[1]]};
            CollContact c{};
            if (collTestSegmentSegment(&sa, &sb, displacement, candidateFlags, &c, 1, nullptr) == 0)
                continue;
            if ((flags & kCollPairNormal) && bVector3Dot(c.normal, *displacement) > 0.0f)
                c.normal = bVectorNegated(c.normal);
            count = InsertByFraction(contacts, count, maximum, c);
        }
    }
    for (const Vector3& corner : a.vertex) {
        const CollPoint point = {corner};
        CollContact c{};
        if (collTestPointTriangle(&point, &b, displacement, candidateFlags, &c, 1, nullptr) > 0)
            count = InsertByFraction(contacts, count, maximum, c);
    }
    for (const Vector3& corner : b.vertex) {
        const CollPoint point = {corner};
        CollContact c{};
        if (collTestTrianglePoint(&a, &point, displacement, candidateFlags, &c, 1, nullptr) > 0)
            count = InsertByFraction(contacts, count, maximum, c);
    }
    return count;
}
