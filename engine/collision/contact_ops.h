#pragma once
// Collision operations beside the shape-pair table: a moving shape tested against an
// axis-aligned box through its faces and edges, planar contacts turned into contacts, the
// sorting and merging of contact arrays, and small geometry the pair tests and the physics
// share.

#include "engine/collision/contact.h"
#include "engine/collision/mesh.h"
#include "engine/collision/planar.h"
#include "engine/collision/shape.h"

// The query's shape against the box's six faces (face test: (shape, plane)) and twelve edges
// (edge test: (shape, segment)), each result kept only where it lies on the box. 1 when the
// contact array became full.
int collSweptBoxFacesEdges(const AABox& box, CollPairTest edgeTest, CollPairTest faceTest, CollMeshQuery* query);
int collBoxFacesTest(const AABox& box, CollPairTest faceTest, CollMeshQuery* query);
int collBoxEdgesTest(const AABox& box, CollPairTest edgeTest, CollMeshQuery* query);

void collPlanarToContacts(CollContact* contacts, const CollPlanarContact* planar, int32_t count);
// Orders contacts by decreasing depth, moving whole records: for each position the first of
// the deepest among the rest is swapped into it, so equal depths keep no promised order.
void collContactsSortByDepth(CollContact* contacts, int32_t count);
// After the contacts of an equal fraction; a full array drops its last. Returns the count.
int32_t collContactInsertByFraction(CollContact* contacts, int32_t count, int32_t maximum, const CollContact& contact);
int32_t collContactsMergeByFraction(CollContact* contacts, int32_t count, int32_t maximum, const CollContact* added,
                                    int32_t number);

// The core segment of a framed cylinder, cone or capsule record: base to base + length along
// the turned +y axis; the sub-segment is cut short by t x radius at both ends.
void collFramedAxisSegment(CollSegment* out, const CollCapsuleFrame& framed);
void collFramedAxisSubSegment(CollSegment* out, const CollCapsuleFrame& framed, float t);
// 1 with the crossing point when the ends lie on opposite sides (one below, one on or above).
int collSegmentCrossPlane(Vector3* out, const CollPlane& plane, const Vector3& p0, const Vector3& p1);
// Takes away the part of v moving into the surface and (restitution) more of it back out.
void collBounceVelocity(Vector3* v, const Vector3& normal, float restitution);
