#pragma once
// Steering a built system while it lives: its forms (single body or parts) and other flags, its
// mode (how the parts relate to the animation of its actor), velocities, the mass factor of its
// animation-following parts, sleeping and waking, the flag words of its collision nodes, its
// owner, look-ups of parts and controllers, the shape of a single part, joint friction and
// parameters, attachment to a carrying body and its joint solver. Every operation works on the
// records at once; none queues work for the step.

#include "engine/physics/dynamics/sim_system.h"
#include "maths/maths_types.h"
#include "platform/kernel/memory/memory.h"

#include <cstdint>

struct SimSystemController;

// The highest mode; modes 2 to 5 drive the parts toward the animation, 6 leaves them to physics.
constexpr int32_t kSimSystemModeLast = 6;

// Body flags a mode writes on the parts and on the single body.
constexpr uint32_t kSimModePartBodyMask = 0xD00;
constexpr uint32_t kSimModeSingleBodyMask = 0x500;
// Link flags a mode writes.
constexpr uint32_t kSimModeLinkMask = 0x3E;
// Joint flags a mode writes (0x2000000 and 0x8000 are added by the system's state).
constexpr uint32_t kSimModeJointMask = 0x2108101;

// Body and link flags that system flags are applied under by simSystemSetFlags.
constexpr uint32_t kSimSystemBodyFlagMask = 0x1A;
constexpr uint32_t kSimSystemLinkFlagMask = 0xC0;
constexpr uint32_t kSimSystemForms = kSimSystemSingleBody | kSimSystemParts;

// Sets the system flags under the mask to the values, keeping at least one form the system can
// have; re-links the system when its form changes in a world; applies the flags to the bodies,
// their links and the joints and places the animated parts.
void simSystemSetFlags(SimSystemRecord* system, uint32_t mask, uint32_t values);

// Puts the whole system (part null) or the part and the parts under it into the mode, with the
// joints snapped onto their anchors (modes 2 to 6) and their limits opened on request. A whole
// system stores the mode. 1 done; 0 with a message for a mode outside 0..6 (nothing changed).
int simSystemSetMode(SimSystemRecord* system, int32_t mode, SimActor* part, int snap, int freeLimits);

// Linear velocity of every part (relative: the same offset to each, taken from the reference
// body) and of the single body (always the value given); with `zeroSpin` the spin is stopped.
void simSystemSetVelocity(SimSystemRecord* system, const Vector3& velocity, int zeroSpin, int relative);
// Angular velocity of every part and of the single body; with `carryParts` the parts other than
// the reference body also move as points of one turning body.
void simSystemSetAngularVelocity(SimSystemRecord* system, const Vector3& angularVelocity, int carryParts,
                                 int relative);
// The mass factor of the parts that follow the animation; their masses are rescaled by the
// change. The single body keeps its mass.
void simSystemSetMassFactor(SimSystemRecord* system, float factor);

void simSystemWake(SimSystemRecord* system, int force);
// Puts every part and the single body to sleep; the sleeping parts form one ring through their
// wake links, a lone part has none.
void simSystemSleep(SimSystemRecord* system, int wakeLock, int force);

// The two flag words of every collision node of the system (parts, single body, group nodes B
// and A, the system's own); only the nodes other than the parts refit their parents on request.
void simSystemSetNodeFlags(SimSystemRecord* system, uint32_t mask1, uint32_t value1, uint32_t mask2,
                           uint32_t value2, int refit);
void simSystemSetOwner(SimSystemRecord* system, void* owner);

// The first part with the key, the first controller with the name key; null when none has it.
SimActor* simSystemFindPartByKey(const SimSystemRecord* system, uint32_t key);
SimSystemController* simSystemFindController(const SimSystemRecord* system, uint32_t key);

// Gives the part a capsule (half length above 0; lying along z when `turned`) or a sphere about
// `offset`, of the mass it had, its shape centre kept; the joints on it keep their world
// anchors. The part, or null for an index outside the parts (nothing changed).
SimActor* simSystemSetPartShape(SimSystemRecord* system, int32_t index, float radius, float halfLength,
                                const Vector3& offset, int turned, const AllocParams* params);

// Angular friction on every joint (linear 0).
void simSystemSetJointFriction(SimSystemRecord* system, float friction);
// The six factors on every joint; a zero keeps that parameter.
void simSystemSetJointParams(SimSystemRecord* system, float stiffness, float damping, float swingStiffness,
                             float swingDamping, float twistStiffness, float twistDamping);

// Carries the system on the body (null: on nothing) at the offset and rotation given (null:
// none and identity).
void simSystemAttachBody(SimSystemRecord* system, SimActor* body, const Vector3* offset, const Quaternion* rotation);

// Replaces the system's joint solver by a new one over its joints; every joint is then solved
// by it.
void simSystemCreateJointSolver(SimSystemRecord* system, uint32_t flags, const AllocParams* params);

// The tree parent of the first of the system's nodes that is in a tree (own node, single body's,
// group node A, group node B); the null node when none is.
collNodeRef* simSystemGetLinkParent(collNodeRef* out, const SimSystemRecord* system);
