#pragma once
// Contact tests in a plane, on two coordinates: points, segments and circles, one of them
// (shape A) possibly moving by a displacement and turning about a pivot during the step.
// Shapes are records of four floats: a point (x, y), a segment (x0, y0, x1, y1), a circle
// (centre x, centre y, radius). Every test takes (shape A, shape B, displacement (dx, dy) or
// null, angle in radians (0 for none), pivot or null (A's first point), flags, records, room)
// and returns the number of records written. The status of the first record is always
// cleared first; bit 0 there says the shapes already touched at the start of a moving test.

#include "maths/maths_types.h"

#include <cstdint>

struct CollPlanarContact {
    Vector3 point;          // x, y used
    Vector3 normal;         // from shape B toward shape A
    Vector3 pivotPosition;  // where the pivot is at the time of contact
    float fraction;
    uint32_t status;
    float depth;
};
static_assert(sizeof(CollPlanarContact) == 60);

constexpr uint32_t kCollPlanarFraction = 0x1;
constexpr uint32_t kCollPlanarPoint = 0x2;
constexpr uint32_t kCollPlanarNormal = 0x4;
constexpr uint32_t kCollPlanarPivot = 0x8;
constexpr uint32_t kCollPlanarDepth = 0x10;
constexpr uint32_t kCollPlanarContains = 0x100;   // lying wholly inside circle B touches it
constexpr uint32_t kCollPlanarContainer = 0x200;  // with 0x100: circle B holds A (outside counts)
constexpr uint32_t kCollPlanarRawNormal = 0x400;
constexpr uint32_t kCollPlanarStopAtStart = 0x800;
constexpr uint32_t kCollPlanarRing = 0x1000;      // only crossings of circle A's boundary count
constexpr uint32_t kCollPlanarStartedTouching = 0x1;

using CollPlanarTest = int32_t (*)(const float* a, const float* b, const float* displacement, float angle,
                                   const float* pivot, uint32_t flags, CollPlanarContact* records, int32_t maximum);

// A point of A at `fraction` of the step: turned by fraction x angle about the pivot (when
// both are given), then moved by fraction x displacement. out may be in.
void collPlanarMovePoint(float out[2], const float in[2], const float* displacement, float angle, const float* pivot,
                         float fraction);
// The signed distance of p from the line of segment q, 0 for a segment of no length.
float collPlanarLineDistance(const float p[2], const float q[4]);

int32_t collSweepPointSegment(const float* point, const float* segment, const float* displacement, float angle,
                              const float* pivot, uint32_t flags, CollPlanarContact* records, int32_t maximum);
int32_t collSweepPointCircle(const float* point, const float* circle, const float* displacement, float angle,
                             const float* pivot, uint32_t flags, CollPlanarContact* records, int32_t maximum);
int32_t collSweepSegmentSegment(const float* a, const float* b, const float* displacement, float angle,
                                const float* pivot, uint32_t flags, CollPlanarContact* records, int32_t maximum);
// Segment against circle; the AI's path checks call it statically with two records.
int32_t collSweepQuery(const float* segment, const float* circle, const float* displacement, float angle,
                       const float* pivot, uint32_t flags, CollPlanarContact* records, int32_t maximum);
int32_t collSweepCircleSegment(const float* circle, const float* segment, const float* displacement, float angle,
                               const float* pivot, uint32_t flags, CollPlanarContact* records, int32_t maximum);
int32_t collSweepCircleCircle(const float* a, const float* b, const float* displacement, float angle,
                              const float* pivot, uint32_t flags, CollPlanarContact* records, int32_t maximum);
