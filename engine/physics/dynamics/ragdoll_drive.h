#pragma once
// The traffic between a system's parts and the animated actor they were built from: parts placed
// at their animated pose or pulled toward it by velocities, joints turned toward the animation's
// relative orientations, and the parts' poses written back into the actor's nodes or into a pose
// buffer. Also the joint-limit operations with which a mode change prepares the joints.
//
// Each part's animation link (SimAnimLink) names the actor, node A (the node the part stands
// for), node B (with system flag 0x100000 the part lies between the two), the velocity the last
// placement measured, the two nodes' rest orientations and the part of the nearest ancestor node.

#include "engine/collision/sim_actor.h"
#include "engine/physics/dynamics/sim_system.h"
#include "maths/maths_types.h"

#include <cstdint>

struct Actor;
struct ActorNode;
struct AnimStateNode;
struct SimJointRecord;

// Animation link flags of the parts of a system, beside those the system record names.
constexpr uint32_t kSimLinkDrivePosition = 0x4;
constexpr uint32_t kSimLinkDriveTurn = 0x8;
constexpr uint32_t kSimLinkDrivenToPose = 0x20;
constexpr uint32_t kSimLinkCarriesActor = 0x40;
constexpr uint32_t kSimLinkKeepHeight = 0x80;
constexpr uint32_t kSimLinkCarriesChildren = 0x200;

// A joint flag the drive reads. A fixed joint (kSimJointTypeFixed) ends the joint drive, and its
// node is written back only while the joint is disabled.
constexpr uint32_t kSimJointWritesAnimation = 0x100;   // its node takes the animated target

// Above this many parts a system gets no joint drive.
constexpr int32_t kSimDriveMostParts = 100;
// Pose-buffer entries (the buffer is an animation state node's pose array, indexed by node index):
// position and orientation for actors with flag 0x100, and a scale after them otherwise.

// A node's position in the world: its model-space position carried by the actor's matrix.
Vector3 simNodeWorldPosition(const Actor* actor, const ActorNode* node);

// Places one part at its animated pose: 1 placed, 0 not. With `animatedOnly` only a part that
// follows its animation and does not drive it is placed; with `measureVelocity` the displacement
// since the last measured placement becomes its velocity (zero when the actor's frame-time value
// is 0), else the link's stored velocity is used.
int simSystemPlacePart(SimSystemRecord* system, SimActor* part, int animatedOnly, int measureVelocity);
// Places the parts in order; a part without a link ends the walk. Parts with link flag 0x200
// carry the later parts under them rigidly. With `refreshShapes` placed shapes follow; with both
// `refreshShapes` and `refit` the system's collision nodes are refitted.
void simSystemPlaceParts(SimSystemRecord* system, int animatedOnly, int measureVelocity, int refreshShapes,
                         int refit);
// Pulls parts with link flag 0x20 toward their animated position (0x4) and orientation (0x8).
void simSystemDrivePartVelocities(SimSystemRecord* system, float dt);
// Turns body B of each animation-driven joint toward the animation's relative orientation; with
// `rebuildTargets` the targets are taken from the nodes again, else the stored ones are used.
void simSystemDriveJoints(SimSystemRecord* system, float dt, int rebuildTargets);
// Writes the parts' poses back into the actor's nodes, or into the pose buffer of the state node
// given (null: the system's own, if any).
void simSystemUpdateActor(SimSystemRecord* system, AnimStateNode* poseBuffer);
// The local position and orientation of node N that reproduce the joint's present relative pose.
// Writes nothing when a body is missing and the joint has no parked body to stand for it; the
// position is written only for joints with flag 0x200 or 0x10000000.
void simJointAnimatedTarget(SimSystemRecord* system, SimJointRecord* joint, ActorNode* node, Vector3* position,
                            Quaternion* orientation);

// The node that drives the joint's part (body B's), or null when it has no link.
ActorNode* simSystemGetJointBone(const SimSystemRecord* system, const SimJointRecord* joint);
// 1 when the part is the joint's body B (A without B) or one of its link ancestors.
int simSystemJointInSubtree(const SimSystemRecord* system, const SimJointRecord* joint, const SimActor* part);

// Joint-limit operations over every joint, or with a part over the joints under it.
void simSystemRestoreJointLimits(SimSystemRecord* system, const SimActor* part);
void simSystemWidenJointLimits(SimSystemRecord* system, const SimActor* part);
void simSystemOpenJointLimits(SimSystemRecord* system, const SimActor* part);
void simSystemSnapJoints(SimSystemRecord* system, const SimActor* part, float fraction, int gradual);
