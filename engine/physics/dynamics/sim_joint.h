#pragma once
// Joint records: a joint is one to four consecutive SimJointRecord records (the head first, with
// flag 0x40000), each one point constraint between an anchor on body A and one on body B with
// optional angular levers; a compact spring (type 22) is the smaller SimSpring record. Both are
// linked into a world's rings (engine/physics/world/sim_world_rings.h) through their ring links.

#include "engine/physics/sim_world.h"
#include "maths/maths_types.h"
#include "platform/kernel/memory/memory.h"

#include <cstddef>
#include <cstdint>

struct SimActor;
struct SimSystemRecord;

// Joint record flags (the articulated joints share the low ones: 0x8 and 0x10 name a record's
// twist and swing levers, 0x40000 its head, 0x8000 a record the world's passes leave out).
constexpr uint32_t kSimJointEnabled = 0x1;
constexpr uint32_t kSimJointWorldFrame = 0x2;
constexpr uint32_t kSimJointLevers = 0x4;
constexpr uint32_t kSimJointSecondSpring = 0x8;
constexpr uint32_t kSimJointFirstSpring = 0x10;
constexpr uint32_t kSimJointFourLimits = 0x40;
constexpr uint32_t kSimJointDiscLimits = 0x80;             // disc limit in mode 2, sphere in mode 3
constexpr uint32_t kSimJointPreparedWhileDisabled = 0x100; // head only
constexpr uint32_t kSimJointAnimatedPosition = 0x200;
constexpr uint32_t kSimJointWorldAnchors = 0x800;          // creation only: anchors in world axes
constexpr uint32_t kSimJointWorldAxes = 0x1000;            // the block's axes in world axes
constexpr uint32_t kSimJointDestroyWithWorld = 0x2000;
constexpr uint32_t kSimJointConsumed = 0x4000;             // placed in an island by the current pass
constexpr uint32_t kSimJointGrouped = 0x8000;
constexpr uint32_t kSimJointSpringRecord = 0x10000;        // the point pair is held by a spring
constexpr uint32_t kSimJointOutOfIslands = 0x20000;
constexpr uint32_t kSimJointFirstRecord = 0x40000;
constexpr uint32_t kSimJointSingleRow = 0x80000;           // may be one row along the separation
constexpr uint32_t kSimJointAnimationDriven = 0x100000;
constexpr uint32_t kSimJointOwnStiffness = 0x200000;
constexpr uint32_t kSimJointOwnDamping = 0x400000;
constexpr uint32_t kSimJointSuspension = 0x800000;
constexpr uint32_t kSimJointChained = 0x1000000;           // point B measured from the chained record's
constexpr uint32_t kSimJointSystemSolved = 0x2000000;
constexpr uint32_t kSimJointNoFriction = 0x4000000;
constexpr uint32_t kSimJointTargetWithoutSeparation = 0x10000000;
constexpr uint32_t kSimJointLeverRows = 0x20000000;        // with 0x4: lever rows in the passes
constexpr uint32_t kSimJointDestroyed = 0x40000000;
constexpr uint32_t kSimJointCallerStorage = 0x80000000;

// Lever roles: the factors a lever takes from its record differ.
constexpr int32_t kSimLeverSwing = 0;
constexpr int32_t kSimLeverTwist = 1;
// Lever kinds.
constexpr int32_t kSimLeverAtLeast = 0;
constexpr int32_t kSimLeverAtMost = 1;

// Compact spring flags.
constexpr uint32_t kSimSpringEnabled = 0x1;
constexpr uint32_t kSimSpringBreakable = 0x4;
constexpr uint32_t kSimSpringOwnStiffness = 0x8;
constexpr uint32_t kSimSpringOwnDamping = 0x400000;

// The joint types, numbered as designer data and packages give them; 2, 3, 4 and 8 are not
// built. A record's type field keeps the plain number, since the data may hold any value.
enum SimJointType : int32_t {
    kSimJointTypeBall = 0,               // anchors coincide
    kSimJointTypeConeTwist = 1,          // ball with a cone limit and a twist range
    kSimJointTypeHinge = 5,
    kSimJointTypeLimitedHinge = 6,       // hinge with an angle range; two records
    kSimJointTypeSprungHinge = 7,        // limited hinge with a spring toward a rest angle
    kSimJointTypeTwoAxis = 9,
    kSimJointTypeWheel = 10,             // suspension, axle and steering
    kSimJointTypeLine = 11,              // a point slides on a line, turning free
    kSimJointTypeSlidingConeTwist = 12,
    kSimJointTypePrismatic = 13,
    kSimJointTypeLimitedPrismatic = 14,
    kSimJointTypeSprungSlide = 15,
    kSimJointTypePointInPlane = 16,
    kSimJointTypePlanar = 17,            // moves in a plane, turns only about its normal
    kSimJointTypeLimitedPlanar = 18,     // planar with a box range, a cone and a twist range
    kSimJointTypeBox = 19,               // a point kept inside a box or a sphere
    kSimJointTypeFixed = 20,             // all six freedoms removed
    kSimJointTypeDistanceSpring = 21,
    kSimJointTypeSpring = 22,            // the compact spring, a SimSpring record
    kSimJointTypeLimitedSlide = 23,      // slide spring and linear friction
};
constexpr int32_t kSimJointTypeCount = 24;  // types 0..23

// An angle limit held as a distance limit between two lever points, one on each side.
struct SimJointLever {
    alignas(16) Vector3 pointA;        // anchor A plus or minus the length unit along the A-side axis
    alignas(16) Vector3 pointB;
    alignas(16) Vector3 worldPointA;
    alignas(16) Vector3 worldPointB;
    alignas(16) Vector3 errorVector;
    alignas(16) Vector3 errorDirection;
    float excess;
    float limitDistanceSquared;
    float limitDistance;
    float distanceSquared;
    float distance;
    int32_t kind;                      // 1: at most the limit; 0: at least
    float storedForce;
    float storedImpulse;
    float stiffness;
    float stiffnessFactor;
    float damping;
    float dampingFactor;
    int32_t elliptic;
    float ellipticScale;
};

using SimJointBreakCallback = void(struct SimJointRecord* record, uint32_t reason);

struct SimJointRecord {
    SimActor* bodyA;                   // null: the world
    SimActor* bodyB;
    uint32_t flags;
    int32_t type;                      // a SimJointType, 0..23
    alignas(16) Vector3 anchorA;
    alignas(16) Vector3 anchorB;
    alignas(16) Vector3 worldOffsetA;
    alignas(16) Vector3 worldOffsetB;
    alignas(16) Vector3 frameAxes[3];
    alignas(16) Vector3 worldFrameAxes[3];
    alignas(16) Vector3 swingAxisA, referenceA, thirdAxisA;
    alignas(16) Vector3 worldSwingAxisA, worldReferenceA, worldThirdAxisA;
    alignas(16) Vector3 swingAxisB, twistReferenceB;
    alignas(16) Vector3 worldSwingAxisB, worldTwistReferenceB;
    alignas(16) Vector3 constraintForce;
    alignas(16) Vector3 storedImpulse;
    alignas(16) Vector3 parkedAnchor;
    SimActor* parkedBody;              // a body the preparation took off its side
    int32_t solveOrder;                // key of the world's joint ring, ascending
    float swingLimit;
    float swingLimitCopy;
    int32_t pointMode;
    float halfRanges[3];
    float offsets[3];
    float slideSpring;
    float twistLimit;
    uint32_t breakMode;
    float minimumForceSquared;
    float maximumForceSquared;
    SimJointBreakCallback* breakCallback;
    SimRingLink ring;                  // links in the world's joint ring
    SimJointLever* swingLever;         // owned; present with flag 0x10
    SimJointLever* twistLever;         // owned; present with flag 0x8
    float errors[3];
    alignas(16) Vector3 separation;
    alignas(16) Vector3 separationDirection;
    alignas(16) Vector3 rangeCentreOffset;
    alignas(16) Vector3 linearDriveAxis;
    alignas(16) Vector3 angularDriveAxis;
    int32_t islandNumber;
    float stiffness;
    float stiffnessFactor;
    float damping;
    float dampingFactor;
    float axialTorque;
    float axialForce;
    SimJointRecord* chainedRecord;
    void* extraBlock;                  // owned
    SimJointRecord* islandLink;
    float restLength;
    SimWorld* world;                   // the world whose ring holds the record
    SimSystemRecord* system;
    float linearFriction;
    float angularFriction;
    uint32_t key;
    float turnFactors[3];
    alignas(16) Quaternion driveOrientation;
    float lengthUnit;
    void* userValue;
    float driveWeight;
};

// A joint names its head record; every record of it lies right behind.
struct SimJoint : SimJointRecord {};
static_assert(sizeof(SimJoint) == sizeof(SimJointRecord));

// The compact spring (type 22). It shares the first four fields with a joint record, so that
// any record's type can be read before knowing which it is.
struct SimSpring {
    SimActor* bodyA;
    SimActor* bodyB;
    uint32_t flags;
    int32_t type;                      // 22
    alignas(16) Vector3 anchorA;
    alignas(16) Vector3 anchorB;
    float stiffness;
    float damping;
    float restLength;
    float maximumForceSquared;
    SimRingLink ring;                  // links in the world's spring ring; a lone spring links to itself
    void* userValue;
};
static_assert(offsetof(SimSpring, flags) == offsetof(SimJointRecord, flags));
static_assert(offsetof(SimSpring, type) == offsetof(SimJointRecord, type));

// Records of a joint of this type whose head is given.
int32_t simJointCount(int32_t type, const SimJointRecord* head);
// The head of the joint that holds the record.
SimJointRecord* simJointHead(SimJointRecord* record);

// The record or spring that holds a ring link.
inline SimJointRecord* simJointFromRing(SimRingLink* link)
{
    return reinterpret_cast<SimJointRecord*>(reinterpret_cast<unsigned char*>(link) -
                                             offsetof(SimJointRecord, ring));
}
inline SimSpring* simSpringFromRing(SimRingLink* link)
{
    return reinterpret_cast<SimSpring*>(reinterpret_cast<unsigned char*>(link) - offsetof(SimSpring, ring));
}

// The common initialisation of a record: flags plus 0x4000000 (and 0x8000 with 0x10000); in the
// storage given (flag 0x80000000 added) or in a new block of `recordCount` records (the
// parameters given, else those of "Simulation"), of which only the first is initialised.
// Missing anchors are (0, 0, 0, 1); every limit is FLT_MAX and every factor 1.0; the length unit
// is the shared joint scale. Null (with a message) when the block cannot be had.
SimJointRecord* simJointInitRecord(SimJointRecord* storage, SimActor* bodyA, SimActor* bodyB, const Vector3* anchorA,
                                   const Vector3* anchorB, uint32_t flags, void* userValue, int32_t recordCount,
                                   const AllocParams* params);

// Recomputes the record's world-space offsets, frame and lever axes from its bodies' current
// orientations; a side A without body sets flag 0x2. simJointRefresh does every record of the joint.
void simJointRefreshRecord(SimJointRecord* record);
void simJointRefresh(SimJointRecord* record);

// The reference frame of a two-point hinge about `axis` (A axes): `first` leans from the anchor
// towards B's centre, `second` = first x axis; both unit and normal to the axis.
void simJointHingeFrame(const SimActor* bodyA, const SimActor* bodyB, const Vector3& anchorA, const Vector3& anchorB,
                        const Vector3& axis, Vector3* first, Vector3* second);
// Two directions normal to the axis: (1, 0, 0) and (0, 1, 0) for an axis along z.
void simJointPerpendicular(const Vector3& axis, Vector3* first, Vector3* second);

// Fills a lever that holds the angle between `a` (A axes) and `b` (B axes) within theta: at most
// 2L sin(theta/2) between the lever points up to a right angle, beyond it at least 2L cos(theta/2)
// with point A flipped. role: kSimLeverSwing or kSimLeverTwist.
void simJointBuildLever(SimJointRecord* record, SimJointLever* lever, const Vector3& a, const Vector3& b, float theta,
                        int32_t role);
// Create (or reuse) and fill the record's swing or twist lever and set its flag. Null, with the
// flag left clear and a message, when no lever can be allocated. The twist lever reads the
// record's world vectors: refresh the record first.
SimJointLever* simJointAddSwingLever(SimJointRecord* record, const AllocParams* params);
SimJointLever* simJointAddTwistLever(SimJointRecord* record, const AllocParams* params);
// Recomputes lever point A of the twist lever from the record's current world vectors.
void simJointUpdateTwistLever(SimJointRecord* record);
