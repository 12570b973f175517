// The player's rope joint.

#include "engine/physics/dynamics/joint_rope.h"

#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/world/sim_world_rings.h"
#include "platform/kernel/log/messages.h"

namespace {

// Enabled, its own stiffness, no friction.
constexpr uint32_t kRopeFlags = kSimJointEnabled | kSimJointOwnStiffness | kSimJointNoFriction;  // 0x4200001
constexpr float kRopeStiffnessFactor = 10000.0f;
constexpr float kRopeDampingFactor = 1.0f;
// Solved first: the rope is what the player feels.
constexpr int32_t kRopeOrder = 0;

} // namespace

SimJoint* simCreateRopeJoint(SimWorld* world, SimActor* body, const Vector3& attachPoint)
{
    if (!world || !body) {
        bkMessage("simCreateRopeJoint: a rope needs a world and a body\n");
        return nullptr;
    }
    Vector3 anchorA = attachPoint;
    anchorA.w = 1.0f;
    const Vector3 centre = {0.0f, 0.0f, 0.0f, 1.0f};
    SimJoint* rope = simCreateJoint(nullptr, nullptr, body, &anchorA, &centre, kRopeFlags, kSimJointTypeBall, nullptr, nullptr);
    if (!rope)
        return nullptr;
    simJointSetParams(rope, kRopeStiffnessFactor, kRopeDampingFactor, kRopeStiffnessFactor, kRopeDampingFactor,
                      kRopeStiffnessFactor, kRopeDampingFactor);
    simWorldAddJoint(world, rope, kRopeOrder);
    return rope;
}

void simReleaseRopeJoint(SimJoint* rope)
{
    // Destroying takes it out of its world first.
    simDestroyJoint(rope);
}
