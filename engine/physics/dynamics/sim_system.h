#pragma once
// Simulation systems: allocation and destruction of the record (engine/physics/sim_world.h),
// linking into and out of a world, placing, turning and scaling a system as a whole, and the
// spring-mesh step. Systems are assembled by their builders; the world's step runs each kind's
// per-step work.

#include "engine/physics/sim_world.h"
#include "maths/maths_types.h"
#include "platform/kernel/memory/memory.h"

#include <cstddef>
#include <cstdint>

struct SimJointRecord;

// Modes (the animation drive gives their meaning).
constexpr int32_t kSimSystemModeAnimated = 0;
constexpr int32_t kSimSystemModeSingleBody = 1;
constexpr int32_t kSimSystemModeRagdoll = 6;

// Animation link flags a system reads when it links and moves its parts.
constexpr uint32_t kSimLinkReference = 0x1;      // the part stands for the system
constexpr uint32_t kSimLinkFollows = 0x2;        // the part follows the animation
constexpr uint32_t kSimLinkDrivesActor = 0x10;   // physics drives the animation
constexpr uint32_t kSimLinkSingleInMode1 = 0x100;
// A part follows its animation when its link flags under this mask equal kSimLinkFollows.
constexpr uint32_t kSimLinkFollowMask = 0x12;

// Body flag of the body that stands for a system.
constexpr uint32_t kSimActorSystemReference = 0x200000;
// Collision node flags of a system's nodes.
constexpr uint32_t kSimSystemNodeFlags = 0x1041;
constexpr uint32_t kSimSystemNodeKindFlags = 0x4100;   // taken off the single body's node
constexpr uint32_t kSimSystemNodeKindInTree = 0x4000;  // taken off the system's node when inserted
constexpr uint32_t kSimSystemNodeSingleBody = 0x100;

// Below this a scale is ignored.
constexpr float kSimSystemMinimumScale = 1e-7f;

// The laid-out size of a system record of the kind at the given pointer width (4 or 8): the
// common record and the kind's fields. 0 for a kind outside 1..7.
size_t simSystemRecordSize(int32_t kind, size_t pointerWidth);

// The mode every new system starts in (6 at start); a simulation object sets it around a
// creation. Returns the previous mode.
int32_t simSetDefaultSystemMode(int32_t mode);
int32_t simGetDefaultSystemMode();

// Makes a system record: in the storage given (flag 0x80000000) or a new one of at least
// `recordSize` bytes; one block for the parts, joints and controllers arrays (none when all
// counts are 0); the extra block (16-aligned) when its size is not 0; the system's collision
// node. The parameters given, else those of "Simulation". Null (with a message) and nothing
// held when any piece cannot be had.
SimSystemRecord* simAllocSystem(SimSystemRecord* storage, int32_t kind, size_t recordSize, size_t extraSize,
                                int32_t partCount, int32_t jointCount, int32_t controllerCount, uint32_t flags,
                                const AllocParams* params);
// Unlinks the system, calls its destroy callback, destroys its joints, controllers, parts,
// single body and joint solver, frees the extra block, releases its three collision nodes and
// frees the arrays; a record in caller storage is marked 0x40000000, any other freed.
void simDestroySystem(SimSystemRecord* system);

// Links the system at the front of the world's system ring, in single-body or parts form under
// the parent node.
void simWorldAddSystem(SimWorld* world, SimSystemRecord* system, const collNodeRef& parent);
// Takes the system out of its world: ring, single body, its joints and every world joint that
// touches one of its parts, its parts and its collision nodes.
void simWorldRemoveSystem(SimWorld* world, SimSystemRecord* system);

// The system that holds a ring link.
inline SimSystemRecord* simSystemFromRing(SimRingLink* link)
{
    return reinterpret_cast<SimSystemRecord*>(reinterpret_cast<unsigned char*>(link) -
                                              offsetof(SimSystemRecord, ring));
}

// The joint at index i of the system's joints array (null when the entry is empty).
inline SimJointRecord* simSystemJoint(const SimSystemRecord* system, int32_t i)
{
    return static_cast<SimJointRecord*>(system->joints[i]);
}

// Positions take the bodies' references (kSimRefShapeOrigin, kSimRefShapeCentre, kSimRefCentreOfMass).
void simSystemGetPosition(const SimSystemRecord* system, Vector3* out, int32_t reference);
// 1 when moved, 0 when the position callback rejected the move.
int simSystemSetPosition(SimSystemRecord* system, const Vector3& position, int clearMotion, int animatedOnly);
void simSystemGetOrientation(const SimSystemRecord* system, Quaternion* out);
// 1 when turned, 0 when the orientation callback rejected the turn.
int simSystemSetOrientation(SimSystemRecord* system, const Quaternion& orientation, int animatedOnly,
                            int32_t reference);
// Scales the parts about the system's position, its joints, controllers and offsets; a scale
// equal to the current one or below 1e-7 is ignored.
void simSystemSetScale(SimSystemRecord* system, float scale);

// The per-step work of a spring mesh (kind 7): its triangle vertices and mesh body, then its
// springs when extension flag 0x80 is set.
void simSpringMeshStep(SimSystemRecord* system, float dt);
