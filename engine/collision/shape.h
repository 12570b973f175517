#pragma once
// Collision shapes: a kind, the kind's data record, and the mass properties derived from them
// (shape_mass.h computes those). Set-up re-expresses a data record about the shape's centre
// of mass; compound shapes gather child shapes, each with an offset and an orientation;
// release frees a shape once nothing uses it.

#include "engine/collision/contact.h"
#include "engine/collision/record_pointers.h"
#include "maths/box.h"
#include "maths/maths_types.h"
#include "platform/kernel/memory/memory.h"

#include <cstddef>
#include <cstdint>

// The shape kinds, which are also the rows and columns of the shape-pair table.
enum CollShapeKind : int32_t {
    kCollKindPoint = 0,
    kCollKindSegment = 1,
    kCollKindTriangle = 2,
    kCollKindPlane = 3,             // only ever shape B of a pair
    kCollKindTriList = 4,
    kCollKindMesh = 5,
    kCollKindCylinder = 6,          // axis +y
    kCollKindCylinderFrame = 7,
    kCollKindAABox = 8,
    kCollKindOrientedBox = 9,
    kCollKindSphere = 10,
    kCollKindCapsule = 11,          // axis +y
    kCollKindCapsuleFrame = 12,
    kCollKindCompound = 13,
    kCollKindTriListAlt = 14,       // the same record and behaviour as kind 4 everywhere
    kCollKindCone = 15,             // axis +y
    kCollKindConeFrame = 16,
    kCollKindUser = 17,
    kCollKindNone = 18,             // never collides; no data record
    kCollKindUnbounded = 19,        // collides with everything at once; no data record
    kCollKindSphereSet = 20,
};
constexpr int32_t kCollKindCount = 21;

constexpr bool collIsTriList(int32_t kind)
{
    return kind == kCollKindTriList || kind == kCollKindTriListAlt;
}

// Kinds whose data record begins with its position vector (the framed ones follow it with their
// quaternion): moving or placing one moves that vector alone.
constexpr bool collKindLeadsWithPosition(int32_t kind)
{
    return kind == kCollKindPoint || kind == kCollKindCylinder || kind == kCollKindCylinderFrame ||
           kind == kCollKindOrientedBox || kind == kCollKindSphere || kind == kCollKindCapsule ||
           kind == kCollKindCapsuleFrame || kind == kCollKindCone || kind == kCollKindConeFrame;
}

// Flag bits of CollShape.
constexpr uint32_t kCollShapeOwnsData = 0x1;          // release frees the data record
constexpr uint32_t kCollShapeOwnsChildren = 0x2;      // a compound's release releases its children
constexpr uint32_t kCollShapeCopiedData = 0x4;        // set-up copied the data record
constexpr uint32_t kCollShapeEqualMoments = 0x8;      // diagonal tensor with three equal moments
constexpr uint32_t kCollShapeNoPool = 0x10000000;     // blocks are allocated outside the heap pools
constexpr uint32_t kCollShapeBodyOwned = 0x20000000;  // read by the bodies' shape binding
constexpr uint32_t kCollShapeReleased = 0x40000000;   // released while lying in caller storage
constexpr uint32_t kCollShapeCallerStorage = 0x80000000;

// The data records of the kinds. A vector's fourth float is carried along, never read as a
// coordinate. Records are float-only, so their layouts do not depend on the pointer width.

struct CollPoint {
    alignas(16) Vector3 position;
};

struct CollSegment {
    alignas(16) Vector3 start;
    alignas(16) Vector3 end;
};

// Three corners and the unit normal (vertex 1 - vertex 0) x (vertex 2 - vertex 1).
struct CollTriangle {
    alignas(16) Vector3 vertex[3];
    alignas(16) Vector3 normal;
};

// Points with normal . x = d lie on the plane; the solid half-space is normal . x < d.
struct CollPlane {
    float normal[3];
    float d;
};

// Upright cylinder or cone: base disc centre, radius, height along +y.
struct CollCylinder {
    alignas(16) Vector3 base;
    float radius;
    float height;
};
using CollCone = CollCylinder;

// The upright shape turned by the orientation about the base centre.
struct CollCylinderFrame {
    alignas(16) Vector3 position;
    alignas(16) Quaternion orientation;
    float radius;
    float height;
};
using CollConeFrame = CollCylinderFrame;

using CollAABox = AABox;
using CollOrientedBox = OrientedBox;

struct CollSphere {
    alignas(16) Vector3 centre;
    float radius;
};

// The core segment runs from base to base + (0, height, 0).
struct CollCapsule {
    alignas(16) Vector3 base;
    float radius;
    float height;
};

// The core segment runs from base along the turned +y axis.
struct CollCapsuleFrame {
    alignas(16) Vector3 base;
    alignas(16) Quaternion rotation;
    float radius;
    float height;
};

// One child of a compound: its centre of mass relative to the compound's, and its rotation
// within the compound.
struct CollChildFrame {
    alignas(16) Vector3 offset;
    alignas(16) Quaternion orientation;
};

static_assert(sizeof(CollPoint) == 16 && sizeof(CollSegment) == 32 && sizeof(CollTriangle) == 64);
static_assert(sizeof(CollPlane) == 16 && sizeof(CollCylinder) == 32 && sizeof(CollCylinderFrame) == 48);
static_assert(sizeof(CollAABox) == 32 && sizeof(CollOrientedBox) == 48 && sizeof(CollSphere) == 32);
static_assert(sizeof(CollCapsule) == 32 && sizeof(CollCapsuleFrame) == 48 && sizeof(CollChildFrame) == 32);

// The record of a triangle list (kinds 4 and 14). Its triangles stay where they were given;
// radius 0 means the bounding sphere is not known yet.
template <template <class> class P>
struct CollTriListRecord {
    int32_t count;
    float radius;
    uint32_t flags;          // merged into the pair flags when the list is shape B
    alignas(16) Vector3 centre;
    P<CollTriangle> triangles;
    P<AABox> boxes;          // one per triangle for culling, or null
};
using CollTriList = CollTriListRecord<CollPtr>;

template <template <class> class P>
struct CollSphereSetRecord {
    int32_t count;
    P<CollSphere> spheres;
};
using CollSphereSet = CollSphereSetRecord<CollPtr>;

// The callbacks of a user shape (function types).
using CollUserMassFn = void(void* user, float mass, Matrix44* tensor);
// Any out may be null; nonzero when it answered.
using CollUserGeometryFn = int(void* user, Vector3* centreOfMass, Vector3* centre, float* radius);
// Called by the physics pass in place of the shape-pair table.
using CollUserPairTestFn = int32_t(SimActor* bodyA, SimActor* bodyB, const Vector3* displacement, uint32_t flags,
                                   CollContact* contacts, int32_t maximum, CollMeshNodeCache* nodeCache);
// Fills the body's box when the body's shape is placed.
using CollUserBoundsFn = void(SimActor* body, SimActor* other);

template <template <class> class P>
struct CollUserShapeRecord {
    P<void> user;            // passed back to the callbacks
    P<CollUserMassFn> massCallback;
    P<CollUserGeometryFn> geometryCallback;
    P<CollUserPairTestFn> pairTest;
    P<CollUserBoundsFn> boundsCallback;
};
using CollUserShape = CollUserShapeRecord<CollPtr>;

template <template <class> class P>
struct CollShapeRecord {
    int32_t kind;
    P<void> data;            // none for kinds 18 and 19; a compound's child-frame table
    P<void> owner;           // kept for the owner, never read here
    float radius;            // bounding radius about centre
    alignas(16) Vector3 centre;
    alignas(16) Vector3 centreOfMass;  // the data record is expressed relative to it
    Matrix44 inertia;        // about the centre of mass (upper-left 3x3)
    Matrix44 inverseInertia;
    float mass;              // 0 for immovable shapes
    float inverseMass;
    P<CollShapeRecord> prev; // ring of a compound's children
    P<CollShapeRecord> next; // in a compound: the head record of its ring of children
    float volume;
    uint32_t flags;
    int32_t useCount;        // bodies binding it and compounds holding it
    float minMoment;
};
using CollShape = CollShapeRecord<CollPtr>;

static_assert(sizeof(CollShapeRecord<CollPointer32>) == 208);
static_assert(sizeof(CollTriListRecord<CollPointer32>) == 48);
static_assert(sizeof(CollSphereSetRecord<CollPointer32>) == 8);
static_assert(sizeof(CollUserShapeRecord<CollPointer32>) == 20);

// Size of a kind's data record for a copy; 0 for kinds without one of fixed size.
size_t collShapeRecordSize(int32_t kind);

// The front door of set-up: collShapeInitCopy when flags has kCollShapeCopiedData, else
// collShapeInit. Without storage the record is allocated with the parameters given, or with
// the "Collision Geometry" category's. Null when a block could not be allocated.
CollShape* collShapeSetup(CollShape* storage, int32_t kind, void* data, float mass, void* owner, uint32_t flags,
                          const AllocParams* params);
// Set-up with the data record in place.
CollShape* collShapeInit(CollShape* storage, int32_t kind, void* data, float mass, void* owner, uint32_t flags,
                         const AllocParams* params);
// Set-up on a copy of the data record, which the shape then owns. Compounds and sphere sets
// cannot be copied (null, nothing allocated).
CollShape* collShapeInitCopy(CollShape* storage, int32_t kind, void* data, float mass, void* owner, uint32_t flags,
                             const AllocParams* params);

// Adds child to a compound and returns the compound. A shape that is not a compound is first
// wrapped as the only child of a new one; without a compound a new one is made with room for
// `capacity` children. A child beyond the capacity, or a capacity below 1, is refused (null,
// nothing changed).
CollShape* collShapeAddChild(CollShape* compound, CollShape* child, const Vector3* offset,
                             const Quaternion* orientation, int32_t capacity, const AllocParams* params);

// Releases a shape nobody uses (useCount 0); a record in caller storage is marked released.
void collShapeRelease(CollShape* shape);

// The children of a compound, in ring order: the first (null without one) and the next after
// child (null after the last).
CollShape* collShapeFirstChild(const CollShape* compound);
CollShape* collShapeNextChild(const CollShape* compound, const CollShape* child);
int32_t collShapeChildCount(const CollShape* compound);
int32_t collShapeChildCapacity(const CollShape* compound);

// Per-kind data access for simulation objects building their shapes.
void collShapeSetPosition(void* data, int32_t kind, const Vector3& position);
void collShapeSetOrientation(void* data, int32_t kind, const Quaternion& orientation);
void collShapeGetOrientation(const void* data, int32_t kind, Quaternion* orientation);
