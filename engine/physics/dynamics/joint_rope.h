#pragma once
// The player's rope: a ball joint from a world point (the hook's attach point) to the centre of
// the player's body, stiff, with its own stiffness and no friction, at the front of the world's
// joint ring. Letting go takes it out of the world and destroys it.

#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/sim_world.h"
#include "maths/maths_types.h"

// Null (with a message) without a world or a body, or when the joint cannot be made.
SimJoint* simCreateRopeJoint(SimWorld* world, SimActor* body, const Vector3& attachPoint);
// Removes the rope from its world and destroys it; null: nothing.
void simReleaseRopeJoint(SimJoint* rope);
