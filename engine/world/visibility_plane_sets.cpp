// Visibility volumes in a pool of planes: sets chained by relative links, built from boxes
// and from an eye and a polygon, and tested against spheres, boxes and polygons.

#include "engine/world/visibility_plane_sets.h"

#include "engine/collision/polygon_clip.h"
#include "maths/frustum.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kHidden = 0;
constexpr int kVisible = 1;
constexpr int kPartly = 2;

int TestedPlanes(const VisibilityPlaneSets& pool, int set)
{
    return std::min(pool.SetCount(set), kPlaneSetTestedPlanes);
}

// 0 outside one plane, 1 inside all, 2 crossing.
int ClassifyPolygonAgainst(const Vector4* polygon, int n, const Vector4* planes, int count)
{
    int result = kVisible;
    for (int p = 0; p < count; ++p) {
        int inside = 0;
        for (int i = 0; i < n; ++i)
            if (planes[p].x * polygon[i].x + planes[p].y * polygon[i].y + planes[p].z * polygon[i].z - planes[p].w >= 0.0f)
                ++inside;
        if (inside == 0)
            return kHidden;
        if (inside < n)
            result = kPartly;
    }
    return result;
}

} // namespace

VisibilityPlaneSets::VisibilityPlaneSets(int capacity)
{
    if (capacity != 0)
        Reserve(capacity);
}

VisibilityPlaneSets::~VisibilityPlaneSets()
{
    if (!(flags & kPlaneSetsNotOwned)) {
        std::free(planes);
        std::free(links);
    }
}

void VisibilityPlaneSets::Reserve(int newCapacity)
{
    if (flags & kPlaneSetsNotOwned)
        return;
    std::free(planes);
    std::free(links);
    planes = nullptr;
    links = nullptr;
    capacity = 0;
    used = 0;
    newCapacity = std::clamp(newCapacity, 0, kPlaneSetsMaxCapacity);
    if (newCapacity == 0)
        return;
    planes = static_cast<Vector4*>(std::malloc(sizeof(Vector4) * size_t(newCapacity)));
    links = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * size_t(newCapacity)));
    if (planes == nullptr || links == nullptr) {
        std::free(planes);
        std::free(links);
        planes = nullptr;
        links = nullptr;
        return;
    }
    capacity = newCapacity;
}

PlaneRange VisibilityPlaneSets::AddSet(const Vector4* setPlanes, int count, bool inverted, PlaneRange* parent,
                                       float offset)
{
    if (count <= 0 || capacity < used + count)
        return {};
    const float shift = inverted ? -offset : offset;
    const uint16_t invertedBit = inverted ? kPlaneLinkInverted : 0;
    for (int i = 0; i < count; ++i) {
        planes[used + i] = setPlanes[i];
        planes[used + i].w -= shift;
        links[used + i] = invertedBit;
    }
    links[used] = uint16_t(std::min(count, int(kPlaneLinkCountMask)) | invertedBit);
    const PlaneRange result{uint16_t(used), uint16_t(count)};
    used += count;
    if (parent != nullptr)
        AppendRange(parent, result);
    return result;
}

void VisibilityPlaneSets::AppendRange(PlaneRange* range, PlaneRange other)
{
    if (other.Empty())
        return;
    if (range->Empty()) {
        *range = other;
        return;
    }
    const int last = LastSetOf(*range);
    const int distance = int(other.first) - last;
    // Links run forward only: a chain never reaches back to a set made before its own last.
    if (distance <= 0 || distance >= (1 << (16 - kPlaneLinkNextShift)))
        return;
    links[last] = uint16_t((links[last] & (kPlaneLinkCountMask | kPlaneLinkInverted)) |
                           (distance << kPlaneLinkNextShift));
    range->total = uint16_t(range->total + other.total);
}

int VisibilityPlaneSets::LastSetOf(PlaneRange range) const
{
    if (range.Empty())
        return 0;
    int set = range.first;
    for (int next = NextSet(set); next >= 0; next = NextSet(set))
        set = next;
    return set;
}

PlaneRange VisibilityPlaneSets::AddFromPoint(const Vector3& eye, const Vector3* polygon, int n, bool inverted,
                                             PlaneRange* parent, const PlaneRange* clip)
{
    n = std::min(n, kPlaneSetMaxPolygonPoints);
    if (n < 3)
        return {};
    Vector4 built[kPlaneSetMaxPolygonPoints + 1];
    const bool clipped = clip != nullptr && !clip->Empty();
    if (!clipped || inverted) {
        if (clipped && TestPolygon(polygon, n, *clip) == kHidden)
            return {};
        bPlaneSetFromPolygon(eye, polygon, n, built, 1, inverted ? 0 : 1);
        return AddSet(built, n + 1, inverted, parent, 1.0f);
    }
    Vector4 pieces[kPlaneSetClipTotalMax];
    uint8_t starts[kPlaneSetClipTotalMax] = {};
    const int written = ClipPolygon(polygon, n, pieces, kPlaneSetClipTotalMax, starts, clip);
    PlaneRange result;
    for (int begin = 0; begin < written;) {
        int end = begin + 1;
        while (end < written && !starts[end])
            ++end;
        const int points = end - begin;
        if (points >= 3) {
            bPlaneSetFromPolygon(eye, pieces + begin, points, built, 1, 1);
            // Each piece is its own set; chaining them lets every piece count in the tests.
            AppendRange(&result, AddSet(built, points + 1, false, nullptr, 1.0f));
        }
        begin = end;
    }
    if (parent != nullptr)
        AppendRange(parent, result);
    return result;
}

int VisibilityPlaneSets::ClipPolygon(const Vector4* polygon, int n, Vector4* out, int outCapacity,
                                     uint8_t* startMarkers, const PlaneRange* range) const
{
    n = std::min(n, kPlaneSetClipPieceMax);
    if (n <= 0 || outCapacity <= 0)
        return 0;
    if (range == nullptr || range->Empty()) {
        const int count = std::min(n, outCapacity);
        for (int i = 0; i < count; ++i) {
            out[i] = polygon[i];
            startMarkers[i] = i == 0;
        }
        return count;
    }
    int written = 0;
    Vector4 piece[kPlaneSetClipPieceMax];
    Vector4 cut[kPlaneSetClipPieceMax];
    Vector4 scratch[kPlaneSetClipPieceMax];
    for (int set = range->first; set >= 0; set = NextSet(set)) {
        if (SetInverted(set))
            continue;
        int32_t status = 0;
        int count = collClipPolygonCell(polygon, piece, scratch, n, kPlaneSetClipPieceMax, planes + set,
                                        TestedPlanes(*this, set), &status, kCollClipIntersect);
        if (status == kCollClipNothingLeft)
            continue;
        for (int other = range->first; other >= 0 && count > 0; other = NextSet(other)) {
            if (!SetInverted(other))
                continue;
            count = collClipPolygonSubtractCell(piece, cut, scratch, count, kPlaneSetClipPieceMax, planes + other,
                                                TestedPlanes(*this, other), &status);
            if (status == kCollClipNothingLeft)
                count = 0;
            std::copy(cut, cut + count, piece);
        }
        if (count <= 0)
            continue;
        if (written + count > outCapacity)
            break;
        for (int i = 0; i < count; ++i) {
            out[written + i] = piece[i];
            startMarkers[written + i] = i == 0;
        }
        written += count;
    }
    return written;
}

int VisibilityPlaneSets::ClassifySphere(const Vector3& centre, float radius, PlaneRange range) const
{
    return TestBoxOrSphere(centre, nullptr, radius, range, 0, nullptr, true);
}

int VisibilityPlaneSets::TestSphere(const Vector3& centre, float radius, PlaneRange range, uint64_t skip,
                                    uint64_t* outMask) const
{
    const int answer = TestBoxOrSphere(centre, nullptr, radius, range, skip, outMask, false);
    return answer == kHidden ? kHidden : kVisible;
}

int VisibilityPlaneSets::TestBox(const Vector3& centre, const Vector3& halfExtents, PlaneRange range, uint64_t skip,
                                 uint64_t* outMask) const
{
    return TestBoxOrSphere(centre, &halfExtents, 0.0f, range, skip, outMask, true);
}

int VisibilityPlaneSets::TestBoxOrSphere(const Vector3& centre, const Vector3* halfExtents, float radius,
                                         PlaneRange range, uint64_t skip, uint64_t* outMask,
                                         bool reportCrossing) const
{
    uint64_t mask = skip;
    if (outMask != nullptr)
        *outMask = mask;
    if (range.Empty())
        return kVisible;
    int ordinary = -1;
    bool anyOrdinary = false;
    bool crossedInverted = false;
    int index = 0;
    for (int set = range.first; set >= 0; set = NextSet(set), ++index) {
        const uint64_t bit = index < 64 ? uint64_t(1) << index : 0;
        if (skip & bit)
            continue;
        const bool inverted = SetInverted(set);
        if (!inverted && ordinary > 0)
            continue;
        const int count = TestedPlanes(*this, set);
        const int c = halfExtents != nullptr ? bPlaneSetTestBoxN(centre, *halfExtents, planes + set, count)
                                             : bPlaneSetTestSphereN(centre, radius, planes + set, count);
        if (inverted) {
            if (c == kVisible)
                return kHidden;
            if (c == kHidden)
                mask |= bit;
            else
                crossedInverted = true;
            continue;
        }
        anyOrdinary = true;
        if (c == kHidden)
            mask |= bit;
        else
            ordinary = c;
    }
    if (outMask != nullptr)
        *outMask = mask;
    if (ordinary < 0)
        return anyOrdinary ? kHidden : (crossedInverted && reportCrossing ? kPartly : kVisible);
    if (ordinary == kVisible && crossedInverted && reportCrossing)
        return kPartly;
    return reportCrossing ? ordinary : kVisible;
}

int VisibilityPlaneSets::TestOrientedBox(const Vector3& centre, const Vector3& halfExtents, const Matrix44& axes,
                                         PlaneRange range) const
{
    if (range.Empty())
        return kVisible;
    bool anyOrdinary = false;
    bool accepted = false;
    for (int set = range.first; set >= 0; set = NextSet(set)) {
        const int count = TestedPlanes(*this, set);
        if (SetInverted(set)) {
            if (bPlaneSetTestOrientedBoxN(centre, halfExtents, axes, planes + set, count) == kVisible)
                return kHidden;
            continue;
        }
        anyOrdinary = true;
        if (!accepted && bPlaneSetOverlapsOrientedBoxN(centre, halfExtents, axes, planes + set, count))
            accepted = true;
    }
    return accepted || !anyOrdinary ? kVisible : kHidden;
}

int VisibilityPlaneSets::TestAABox(const Vector3& centre, const Vector3& halfExtents, PlaneRange range) const
{
    if (range.Empty())
        return kVisible;
    bool anyOrdinary = false;
    bool accepted = false;
    for (int set = range.first; set >= 0; set = NextSet(set)) {
        const int count = TestedPlanes(*this, set);
        if (SetInverted(set)) {
            if (bPlaneSetTestBoxN(centre, halfExtents, planes + set, count) == kVisible)
                return kHidden;
            continue;
        }
        anyOrdinary = true;
        if (!accepted && bPlaneSetOverlapsBoxN(centre, halfExtents, planes + set, count))
            accepted = true;
    }
    return accepted || !anyOrdinary ? kVisible : kHidden;
}

int VisibilityPlaneSets::TestSphereThenBox(const Vector3& centre, float radius, const Vector3& boxCentre,
                                           const Vector3& halfExtents, const Matrix44& axes, PlaneRange a,
                                           PlaneRange b) const
{
    if (a.Empty() && b.Empty())
        return kVisible;
    for (const PlaneRange& range : {a, b}) {
        if (range.Empty())
            continue;
        int answer = ClassifySphere(centre, radius, range);
        if (answer == kPartly)
            answer = TestOrientedBox(boxCentre, halfExtents, axes, range);
        if (answer == kVisible)
            return kVisible;
    }
    return kHidden;
}

int VisibilityPlaneSets::TestPolygon(const Vector4* polygon, int n, PlaneRange range) const
{
    if (range.Empty())
        return kVisible;
    int ordinary = -1;
    bool anyOrdinary = false;
    for (int set = range.first; set >= 0; set = NextSet(set)) {
        const int count = TestedPlanes(*this, set);
        const int c = ClassifyPolygonAgainst(polygon, n, planes + set, count);
        if (SetInverted(set)) {
            if (c == kVisible)
                return kHidden;
            continue;
        }
        anyOrdinary = true;
        if (ordinary <= 0 && c != kHidden)
            ordinary = c;
    }
    if (ordinary < 0)
        return anyOrdinary ? kHidden : kVisible;
    return ordinary;
}
