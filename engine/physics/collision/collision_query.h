#pragma once
// Collision queries: what a ray or a moving shape would hit in a simulation world, without
// moving anything. A ray query walks the world's collision tree with a segment that carries its
// box and per-axis inverse delta, so that each node costs a box overlap, a slab test and a
// sphere test; every candidate body goes to the exact shape tests (CollidePair). A query
// reports every hit through a callback that may stop it, or only the nearest, shortening
// itself at each hit so that only nearer bodies can follow.

#include "engine/collision/collision_node.h"
#include "engine/collision/contact.h"
#include "maths/maths_types.h"

#include <cstdint>

struct CollTree;
struct SimActor;
struct SimWorld;

// Query flags: bits 0-7 go to the shape tests (0x1: fractions clamped to 0..1, the test swept).
constexpr uint32_t kSimQueryTestFlags = 0xFF;
constexpr uint32_t kSimQuerySwept = 0x1;
constexpr uint32_t kSimQueryNearest = 0x100;
// Every query carries this category: a node ignoring it is invisible to queries.
constexpr uint32_t kSimQueryCategory = 0x80;
// The category bit an excluded body's subtree carries while a query runs.
constexpr uint32_t kSimQueryExcluded = 0x2000;
// The contacts a query keeps when its caller gives no array.
constexpr int32_t kSimQueryStore = 8;

struct SimQueryParams {
    uint32_t flags;           // default 0x80
    int32_t maximum;          // contacts wanted from one body; default 1
    uint32_t category;
    uint32_t ignore;
    CollContact* contacts;    // at least `maximum`; null: the query's own store of 8
    SimActor* hit;            // out: the body hit last, null when nothing was hit
    uint32_t triangleMask;    // mesh contacts whose target feature word shares a bit are dropped
};

struct SimQuerySegment {
    Vector3 start;
    Vector3 direction;        // the delta normalised (zero for a delta too short to normalise)
    float length;             // shortened by nearest-hit queries
    Vector3 inverseDelta;     // 1/delta per axis, 0 where the delta is 0; over the current length
    uint32_t category;        // the query's category | 0x80
    uint32_t ignore;
    float fractionScale;      // keeps contact fractions relative to the segment as first made
    AABox box;                // of the whole segment as first made
};

// A ray query's hit step for one node holding a body: -1 ends the search, 0 skips the node's
// children, any other value counts a hit.
using CollSegmentHitStep = int (*)(CollTree* tree, const collNodeRef& node, SimQuerySegment* segment, void* context);

using SimRayCallback = int(SimWorld* world, SimActor* body, const Vector3* start, const Vector3* delta,
                           CollContact* contacts, int32_t count, void* data);
using SimShapeCallback = int(SimWorld* world, SimActor* body, int32_t kind, const void* shape, const Vector3* motion,
                             CollContact* contacts, int32_t count, void* data);

// The object of a shape query's node: the shape and its motion (null: at rest), with the scale
// that keeps contact fractions relative to the motion as first given. A nearest-hit query
// shortens the motion here; the node's bounds keep the whole sweep.
struct SimQueryShape {
    int32_t kind;
    const void* shape;
    Vector3* motion;
    float fractionScale;
};

// What a world query carries from body to body: the callback and its data, the flags after the
// adjustments, the contacts (the caller's array or the query's own store) and their maximum,
// the count and body of the last hit kept, and the triangle mask.
struct SimQueryContext {
    SimWorld* world;
    SimRayCallback* rayCallback;
    SimShapeCallback* shapeCallback;
    void* data;
    uint32_t flags;
    CollContact* contacts;
    int32_t maximum;
    int32_t count;
    SimActor* hit;
    uint32_t triangleMask;
};

// Kind bits of a query node: one object, dynamic.
constexpr uint32_t kSimQueryNodeKind = 0x8001;

SimQueryParams* simInitQueryParams(SimQueryParams* params);
void simInitSegment(SimQuerySegment* segment, const Vector3& start, const Vector3& delta, uint32_t category,
                    uint32_t ignore);

// The segment's box and the box overlap strictly, then the start lies strictly inside or the
// slab intervals of the axes the segment moves along meet within fractions 0 to 1.
bool bSegmentOverlapsBox(const SimQuerySegment& segment, const AABox& box);
// The segment passes within the radius of the centre (the squared radius given).
bool bSegmentOverlapsSphere(const SimQuerySegment& segment, const Vector3& centre, float radiusSquared);
// Bounds test of a node: against its plane (and box), or its box and bounding sphere.
bool collNodeSegmentOverlap(const collNodeRef& node, const SimQuerySegment& segment);

// Depth-first segment search of one ring (from `first` up to its head) and the rings below.
// Returns the hits, or -1 when a hit step ended the search.
int collRingQuerySegment(CollTree* tree, SimQuerySegment* segment, collNodeRef first, collNodeRef head,
                         CollSegmentHitStep step, void* context);
int collTreeQuerySegment(CollTree* tree, SimQuerySegment* segment, CollSegmentHitStep step, void* context);

// The exact test of a (moving) shape against one body, at most 8 contacts, filtered: mesh
// contacts by the triangle mask; with plane clip 4 on a static body, contacts outside its box
// or farther from its position than its bounding radius. Returns min(count, maximum).
int32_t simActorQueryShape(const SimActor* body, int32_t kind, const void* shape, const Vector3* sweep,
                           uint32_t flags, CollContact* contacts, int32_t maximum, int32_t planeClip,
                           uint32_t triangleMask);
int32_t simActorQuerySegment(const SimActor* body, const SimQuerySegment& segment, uint32_t flags,
                             CollContact* contacts, int32_t maximum, int32_t planeClip, uint32_t triangleMask);
// One ray against one body; without an array it keeps at most 8 contacts itself.
int32_t simActorRayTest(const SimActor* body, const Vector3& start, const Vector3& delta, uint32_t flags,
                        CollContact* contacts, int32_t maximum, uint32_t triangleMask);

// Sets a node made with collNodeCreate up as a query node of the world: kind 0x8001, category
// | 0x80, the ignore word, one object (none yet), no links, the world's tree named but never
// linked into.
void simInitQueryNode(SimWorld* world, const collNodeRef& node, uint32_t category, uint32_t ignore);
// Whether a shape kind can be a query's shape: points, segments, triangles, cylinders, boxes,
// spheres and capsules (0-2, 6-12).
bool simQueryShapeSupported(int32_t kind);
// Points the query node at the description and gives it the shape's box (made in `box`), centre,
// radius and motion: swept with a motion, moving when it is at least 0.0002 long. 0, with nothing
// changed, for a kind that cannot be a query's shape.
int simQueryNodeSetShape(const collNodeRef& node, SimQueryShape* description, CollAABox* box);

// The shape query's step for its node and one node of the tree holding a body, in the pair
// search's visit form: -1 ends the search, 0 keeps it out of the other node's children, 1 is a
// hit kept in the context. A nearest-hit query shortens the description's motion at each hit.
int simQueryShapeHit(CollTree* tree, const collNodeRef& queryNode, const collNodeRef& other, void* context);

// A (moving) shape over the world's tree through a query node the caller keeps (made with
// collNodeCreate and simInitQueryNode). Candidates follow the pair search's rules for the node
// against the tree's rings. Returns the contact count of the last body kept (the nearest with
// 0x100) and names it in params->hit; for a kind that cannot be a query's shape, 0 after the
// flag adjustments alone. The
// node holds no object or box of the query afterwards.
int32_t simWorldShapeQueryNode(SimWorld* world, const collNodeRef& node, int32_t kind, const void* shape,
                               const Vector3* motion, SimQueryParams* params, SimShapeCallback* callback, void* data,
                               SimActor* excluded);
// The same with a query node of its own, made and freed around the query.
int32_t simWorldShapeQuery(SimWorld* world, int32_t kind, const void* shape, const Vector3* motion,
                           SimQueryParams* params, SimShapeCallback* callback, void* data, SimActor* excluded);

// A ray over the world's tree. Returns the contact count of the last body kept (the nearest
// with 0x100) and names it in params->hit.
int32_t simWorldRayTest(SimWorld* world, const Vector3& start, const Vector3& delta, SimQueryParams* params,
                        SimRayCallback* callback, void* data, SimActor* excluded);
