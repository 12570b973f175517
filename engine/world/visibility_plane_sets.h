#pragma once
// A pool of planes in which the world builds its visibility volumes each frame: the camera's
// volume, one volume per portal seen through it and inverted volumes in the shadow of
// occluders. Sets are contiguous runs of planes chained by 16-bit relative links; a range
// names a chain. An object is visible through a range when it lies inside at least one of
// the chain's ordinary sets and inside none of its inverted sets; an empty range shows
// everything.

#include "maths/frustum.h"
#include "maths/maths_types.h"

#include <cstdint>

// Link word of a plane. The count sits on a set's first plane only.
constexpr uint16_t kPlaneLinkCountMask = 0xF;
constexpr uint16_t kPlaneLinkInverted = 0x10;
constexpr int kPlaneLinkNextShift = 5;
// Tests read at most this many planes of a set.
constexpr int kPlaneSetTestedPlanes = 15;
// The relative link reaches 2047 planes on: no pool is larger.
constexpr int kPlaneSetsMaxCapacity = 2048;
// The world's pool.
constexpr int kWorldVisibilityPlanes = 300;
// A polygon volume is its edges' planes and a cap: at most 31 points.
constexpr int kPlaneSetMaxPolygonPoints = 31;
// Clipping keeps at most 20 points a piece and 64 in all.
constexpr int kPlaneSetClipPieceMax = 20;
constexpr int kPlaneSetClipTotalMax = 64;

// {first plane of the chain's first set, planes in the chain}; total 0 is empty.
struct PlaneRange {
    uint16_t first = 0;
    uint16_t total = 0;

    bool Empty() const { return total == 0; }
};

class VisibilityPlaneSets {
public:
    explicit VisibilityPlaneSets(int capacity = 0);
    virtual ~VisibilityPlaneSets();
    VisibilityPlaneSets(const VisibilityPlaneSets&) = delete;
    VisibilityPlaneSets& operator=(const VisibilityPlaneSets&) = delete;

    // Drops the owned storage and takes room for capacity planes (at most 2048); used 0.
    virtual void Reserve(int capacity);
    // Every range handed out becomes invalid.
    virtual void Clear() { used = 0; }

    // The planes as a new set; the empty range, with nothing stored, when they do not fit.
    // Ordinary sets move their planes outward by offset, inverted sets inward. With a parent
    // the set joins the parent's chain (an empty parent becomes the new range).
    PlaneRange AddSet(const Vector4* setPlanes, int count, bool inverted, PlaneRange* parent, float offset);
    PlaneRange AddBox(const Vector4* sixPlanes, bool inverted, PlaneRange* parent, float offset)
    {
        return AddSet(sixPlanes, 6, inverted, parent, offset);
    }
    // The volume from the eye through the polygon (at most 31 points): an ordinary set holds
    // what lies behind the polygon seen from the eye, an inverted one the polygon's shadow.
    // With a clip range an ordinary polygon is first cut to it, each piece a set, the pieces
    // chained; an inverted one is added only when the clip range does not hide it.
    PlaneRange AddFromPoint(const Vector3& eye, const Vector3* polygon, int n, bool inverted, PlaneRange* parent,
                            const PlaneRange* clip);
    // Chains other behind range.
    void AppendRange(PlaneRange* range, PlaneRange other);
    // The first plane of the chain's last set; 0 for an empty range.
    int LastSetOf(PlaneRange range) const;
    // The polygon cut to the range's ordinary sets, less its inverted sets: the pieces'
    // points one after the other, a start marker set on each piece's first point. Stops at
    // the first piece that does not fit. The number of points written.
    int ClipPolygon(const Vector4* polygon, int n, Vector4* out, int capacity, uint8_t* startMarkers,
                    const PlaneRange* range) const;

    // 0 hidden, 1 visible, 2 partly.
    int ClassifySphere(const Vector3& centre, float radius, PlaneRange range) const;
    // Set i of the chain is skipped when bit i of skip is set; the sets decided for the object
    // are added to the mask written to outMask (when given). 0 hidden, 1 visible.
    int TestSphere(const Vector3& centre, float radius, PlaneRange range, uint64_t skip, uint64_t* outMask) const;
    // As TestSphere for an axis-aligned box; 2 partly.
    int TestBox(const Vector3& centre, const Vector3& halfExtents, PlaneRange range, uint64_t skip,
                uint64_t* outMask) const;
    // axes: columns are the box's axes. 0 hidden, 1 visible.
    int TestOrientedBox(const Vector3& centre, const Vector3& halfExtents, const Matrix44& axes,
                        PlaneRange range) const;
    int TestAABox(const Vector3& centre, const Vector3& halfExtents, PlaneRange range) const;
    // The sphere first, the box where the sphere crosses; visible when either range says so.
    int TestSphereThenBox(const Vector3& centre, float radius, const Vector3& boxCentre, const Vector3& halfExtents,
                          const Matrix44& axes, PlaneRange a, PlaneRange b) const;
    // 0 hidden, else the classification of the first ordinary set that does not reject it.
    int TestPolygon(const Vector4* polygon, int n, PlaneRange range) const;

    // The walk of a chain shared by the sphere and box tests; reportCrossing keeps answer 2.
    int TestBoxOrSphere(const Vector3& centre, const Vector3* halfExtents, float radius, PlaneRange range,
                        uint64_t skip, uint64_t* outMask, bool reportCrossing) const;

    int SetCount(int firstPlane) const { return links[firstPlane] & kPlaneLinkCountMask; }
    bool SetInverted(int firstPlane) const { return (links[firstPlane] & kPlaneLinkInverted) != 0; }
    // The first plane of the next set of the chain, or -1 at its end.
    int NextSet(int firstPlane) const
    {
        const int next = links[firstPlane] >> kPlaneLinkNextShift;
        return next == 0 ? -1 : firstPlane + next;
    }

    Vector4* planes = nullptr;
    uint16_t* links = nullptr;
    uint32_t flags = 0;  // kPlaneSetsNotOwned
    int32_t capacity = 0;
    int32_t used = 0;
};

// The storage is lent: not freed and not replaced by Reserve.
constexpr uint32_t kPlaneSetsNotOwned = 0x1;
