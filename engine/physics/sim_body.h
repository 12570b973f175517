#pragma once
// The operations on simulation bodies: creation and destruction, sleep and wake with the flag
// setter, placement and velocities, mass and inertia, forces and impulses, and binding a shape.
// Bodies are touched by the thread that steps their world, or while it does not step; only the
// wake walk may run on several threads at once (each thread keeps its own walk).

#include "engine/collision/sim_actor.h"
#include "maths/maths_types.h"
#include "platform/kernel/memory/memory.h"

#include <cstdint>

// Reference points of the placement operations.
constexpr int kSimRefShapeOrigin = 0;  // the origin of the shape's own frame
constexpr int kSimRefShapeCentre = 1;  // the centre of the shape's bounding sphere
constexpr int kSimRefCentreOfMass = 2; // `position` itself
// Frames of vectors and tensors.
constexpr int kSimFrameBody = 0;
constexpr int kSimFrameWorld = 1;

// simActorUpdateShape flag: recompute the shape's mass properties too.
constexpr uint32_t kSimUpdateMass = 0x1;

// The link to an animated actor.

// Links the body to an animated actor's nodes (allocating the link with the parameters given or
// those of "Simulation"), or removes the link without an actor. 0 when a link could not be
// allocated.
int simActorSetAnimLink(SimActor* body, void* actor, uint32_t flags, ActorNode* first, ActorNode* second,
                        SimActor* partner, const AllocParams* params);
// Sets the link flags by mask and values and keeps the second node's flag 0x2 in step; 0 when
// the body has no link.
int simActorSetAnimLinkFlags(SimActor* body, uint32_t mask, uint32_t values);

// Creation and destruction.

// Creates a body in the storage given (kept on destruction) or in a new "Simulation" block,
// with its node, placement, shape (the embedded kind-18 shape without one) and flags. Null with
// a message, and nothing held, when the node or the block cannot be had.
SimActor* simCreateActor(SimActor* storage, CollShape* shape, const Vector3* position, const Quaternion* orientation,
                         uint32_t flags, uint32_t material, void* owner, const AllocParams* params);
// Takes the body out of its world and releases what it holds; returns the body when its
// storage is the caller's (state 0x40000000), else frees it and returns null.
SimActor* simDestroyActor(SimActor* body);
// Copies the settings a designer gives a body, the flags under 0x070fffff and the high half of
// the user flags.
void simActorCopySettings(SimActor* destination, const SimActor* source);

// Sleep, wake and flags.

void simActorWake(SimActor* body, int force);
// Force passes over never-sleeps and kept-awake; nothing puts a body to sleep while a body above
// its node in the tree is awake. Bodies beside it, and nodes holding no body, do not count.
void simActorSleep(SimActor* body, int keepWakeLink, int deep, int force);
SimActor* simActorSetFlags(SimActor* body, uint32_t mask, uint32_t values);
void simActorClearMotion(SimActor* body);
void simActorClearAccumulators(SimActor* body);
void simActorRefitCollision(SimActor* body, int full);
// Takes the body out of the world's awake ring it is in (both links cleared).
void simActorUnlinkActive(SimActor* body);

// Placement and velocities.

void simActorSetPosition(SimActor* body, const Vector3& point, int reference, int teleport);
void simActorGetPosition(const SimActor* body, Vector3* out, int reference);
void simActorSetOrientation(SimActor* body, const Quaternion& orientation, int reference);
void simActorSetPlacement(SimActor* body, const Vector3& point, const Quaternion& orientation, int reference);
void simActorTranslate(SimActor* body, const Vector3& delta, int teleport);
void simActorSetVelocity(SimActor* body, const Vector3& velocity, int frame);
void simActorGetVelocity(const SimActor* body, Vector3* out, int frame);
void simActorSetAngularVelocity(SimActor* body, const Vector3& velocity, int frame);
void simActorGetAngularState(const SimActor* body, Vector3* out, int frame);
void simActorSetHorizontalVelocity(SimActor* body, const Vector3& velocity, int frame);
void simActorSetVelocityAlong(SimActor* body, const Vector3& velocity, float factor, int keepVertical);
void simActorBlendAngularVelocity(SimActor* body, const Vector3& target, float factor);
void simActorGetGravityDirection(const SimActor* body, Vector3* out);
void simActorSnapVelocity(SimActor* body);
void simActorFollowAnimation(SimActor* body, int ignored, int deriveVelocity);
void simActorPushAnimation(SimActor* body);
void simActorCommitMove(SimActor* body);

// Mass and inertia.

void simActorSetInertia(SimActor* body, const Matrix44& tensor, int frame);
void simActorGetInertia(const SimActor* body, Matrix44* out, int frame);
void simActorUpdateWorldInertia(SimActor* body);
void simActorSetMass(SimActor* body, float mass, int scaleInertia, int refreshJoints);
void simActorScaleInertia(SimActor* body, const Vector3& factors);
float simEffectiveMass(const SimActor* a, const SimActor* b);
void simActorScale(SimActor* body, float factor);
void simActorShiftCentreOfMass(SimActor* body, const Vector3& offset, float mass, const Matrix44* tensor,
                               int moveJoints, int frame);
void simActorMoveShapeCentre(SimActor* body, const Vector3& offset, int keepPlace, int frame, int moveJoints);
void simActorShiftJointAnchors(SimActor* body, const Vector3& offset);
void simActorSetShapeRotation(SimActor* body, const Quaternion& rotation);
void simActorGetShapeRotation(const SimActor* body, Quaternion* out);

// Forces, impulses and proximity tests. Points are offsets from `position` in world axes.

void simActorAddForceScaled(SimActor* body, float scale, const Vector3& force, const Vector3* point);
void simActorAddForceAtPoint(SimActor* body, const Vector3& force, const Vector3* point);
void simActorAddTorqueAtPoint(SimActor* body, const Vector3& force, const Vector3& point);
void simActorAddTorque(SimActor* body, const Vector3& torque);
void simActorAddLocalTorque(SimActor* body, const Vector3& torque);
void simActorApplyImpulse(SimActor* body, float scale, const Vector3& impulse, const Vector3* point);
void simActorCorrectPosition(SimActor* body, float magnitude, const Vector3& direction, const Vector3* point);
void simActorImpulseResponse(const SimActor* body, Vector3* out, const Vector3& point, const Vector3& direction);
float simActorInverseMassAlong(const SimActor* body, const Vector3& point, const Vector3& direction);
int simActorTouchesSphere(const SimActor* body, const Vector3& centre, float radius);
int simActorSphereNear(const Vector3& a, const Vector3& b, float radius);
int simSphereOverlap(const Vector3& a, float radiusA, const Vector3& b, float radiusB);

// Shape binding.

void simActorSetShape(SimActor* body, CollShape* shape, const Vector3& position);
void simActorUpdateShape(SimActor* body, const Vector3* position, const Quaternion* orientation, uint32_t flags);
void simActorReleaseShape(SimActor* body, CollShape** out);
// Rebuilds the placed shape at the body's placement (clearing placement pending).
void simActorPlaceShape(SimActor* body);
