#pragma once
// The pair tests whose shape A is a point or a segment: the probes of the collision system.
// A moving point is tested as the segment of its path, and the segment tests are what every
// swept test rests on. All are CollPairTest functions (contact.h): the normal points from B
// towards A, depth is 0 for a contact found by sweeping, fraction 0 for one present at the
// start, and a field is written only when its flag asks for it unless a test says otherwise.
// None keeps state or allocates: scratch contacts and built records live on the stack, so
// the simulation thread and the main thread run them at once.

#include "engine/collision/contact.h"
#include "engine/collision/shape.h"

#include <cmath>

// What the option bits mean to these tests.
constexpr uint32_t kCollSheetPlane = 0x80;                      // point-plane: two-sided, crossings only
constexpr uint32_t kCollInvertedShape = kCollPairPointOption;   // point tests: B's outside is solid
constexpr uint32_t kCollCrossingMode = kCollPairInnerTest;      // segment-sphere/capsule: surface crossings;
                                                                // segment-triangle: face normal only;
                                                                // segment-cylinder: no both-caps answer
constexpr uint32_t kCollKnownCoplanar = kCollPairFromTriangle;  // segment-segment, point-triangle
constexpr uint32_t kCollWallOnly = kCollPairSingleOption;       // segment-cylinder: no caps

// Shared tolerances.
constexpr float kCollDegenerateExtent = 0.00001f;  // smaller sizes are a point
constexpr float kCollPlaneTolerance = 0.002f;      // on a plane, in a triangle, within a box
constexpr float kCollLooseTolerance = 0.1f;        // segment-point collinearity, on squared products
constexpr float kCollCollinearHigh = 1.001f;       // point-segment collinearity, relative
constexpr float kCollCollinearLow = 0.999f;
constexpr Vector3 kCollDefaultNormal = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr Vector3 kCollFallbackPerpendicular = {1.0f, 0.0f, 0.0f, 1.0f};

inline bool collNearEqual(float a, float b)
{
    return std::fabs(a - b) <= kCollPlaneTolerance;
}
inline bool collNearEqualLoose(float a, float b)
{
    return std::fabs(a - b) <= kCollLooseTolerance;
}
// The axis a plane of normal n is seen along (0 x, 1 y, 2 z); ties go to the later axis.
inline int collDominantAxis(const Vector3& n)
{
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax <= ay)
        return ay <= az ? 2 : 1;
    return ax <= az ? 2 : 0;
}

// Bounds of the point and the segment (rows 25 and 26).
void collPointBounds(const void* point, AABox* box);
void collPointSweptBounds(const void* point, AABox* box, const Vector3* displacement);
void collSegmentBounds(const void* segment, AABox* box);
void collSegmentSweptBounds(const void* segment, AABox* box, const Vector3* displacement);

// Segment (shape A) against a point, a segment and a plane.
int32_t collTestSegmentPoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestSegmentSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestSegmentPlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Segment against a triangle (static: pierce point; swept: up to five candidates in fraction
// order) and a sphere (closest approach, surface crossings with kCollCrossingMode, swept).
int32_t collTestSegmentTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestSegmentSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Segment against the solids of fixed form: static, fraction 0, a displacement ignored.
int32_t collTestSegmentAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestSegmentOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                   CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// The upright cylinder: crossings of its caps and wall; through both caps, one contact.
int32_t collTestSegmentCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestSegmentCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                     CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// The upright cone: crossings of its base disc (unless kCollWallOnly) and of its slanted side,
// in order along the segment, each with the outward normal there (the apex's straight up) and
// the depth of the end lying deepest inside the side.
int32_t collTestSegmentCone(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestSegmentConeFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Closest approach: one contact.
int32_t collTestSegmentCapsule(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Surface crossings of the upright capsule.
int32_t collTestSegmentCapsuleCrossing(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                       CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Closest approach, or surface crossings with kCollCrossingMode.
int32_t collTestSegmentCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                    CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// Point (shape A) against every kind. The curved and box shapes share one static pattern
// (inside, or outside with kCollInvertedShape) and, moving, a crossing sweep of the path.
int32_t collTestPointPlane(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestPointPoint(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestPointSegment(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestPointTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// The moving point through a triangle's plane inside the triangle; contactFlags untouched.
int32_t collTestPointTriangleSwept(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                   CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestPointSphere(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                            CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestPointAABox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                           CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestPointOrientedBox(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                 CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestPointCylinder(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                              CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestPointCylinderFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                   CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Inside the cone: the nearer of its side and its base gives the normal and depth; outside an
// inverted cone: back in through the side, or through the base or across the apex's height.
int32_t collTestPointCone(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                          CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestPointConeFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                               CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestPointCapsule(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                             CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
int32_t collTestPointCapsuleFrame(const void* shapeA, const void* shapeB, const Vector3* displacement, uint32_t flags,
                                  CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);

// The per-triangle test of a point moving vertically (only the displacement's y is read): it
// crosses the triangle's plane within the step inside the triangle seen from above.
int32_t collVerticalPointTriangle(const void* shapeA, const void* shapeB, const Vector3* displacement,
                                  uint32_t flags, CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// A point moving by (0, height, 0) against a grid or tree mesh whose frame does not rotate;
// contacts in the world, earliest first with the fraction flag. An actor-bound mesh asks each
// part through the point's part callback.
int32_t collTestPointMeshVertical(const void* point, const CollMesh* mesh, float height, uint32_t flags,
                                  CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
