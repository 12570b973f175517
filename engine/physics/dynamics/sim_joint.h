#pragma once
// Joint records: a joint is one to four consecutive SimJointRecord records (the head first, with
// flag 0x40000), each one point constraint between an anchor on body A and one on body B with
// optional angular levers; a compact spring (type 22) is the smaller SimSpring record. Both are
// linked into a world's rings (engine/physics/world/sim_world_rings.h) through their ring links.

#include "engine/physics/sim_world.h"
#include "maths/maths_types.h"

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
constexpr uint32_t kSimJointDestroyWithWorld = 0x2000;
constexpr uint32_t kSimJointGrouped = 0x8000;
constexpr uint32_t kSimJointFirstRecord = 0x40000;
constexpr uint32_t kSimJointOwnStiffness = 0x200000;
constexpr uint32_t kSimJointOwnDamping = 0x400000;
constexpr uint32_t kSimJointSuspension = 0x800000;

// Compact spring flags.
constexpr uint32_t kSimSpringEnabled = 0x1;
constexpr uint32_t kSimSpringBreakable = 0x4;
constexpr uint32_t kSimSpringOwnStiffness = 0x8;
constexpr uint32_t kSimSpringOwnDamping = 0x400000;

constexpr int32_t kSimJointTypeSpring = 22;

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
    int32_t type;                      // 0..23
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
