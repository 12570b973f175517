#pragma once
// What the joint behaviours ask of the physics simulation: the simulation objects' physics and
// actors, and the constraints (joints) between actors in a simulation world. The engine's
// start-up installs the simulation objects' answers (PhysicsJointPort); the fallback has no
// physics, so no joint is ever built.

#include "engine/physics/dynamics/sim_joint.h"
#include "maths/maths_types.h"

#include <cstdint>

class BehaviourSimulationBase;
class SimulationObjectBase;
struct SimActor;
struct SimJoint;
struct SimWorld;

// The object kind of a simulation object with exactly one actor.
constexpr int32_t kSimObjectSingleActor = 1;
// Joint flags the behaviours set.
constexpr uint32_t kSimJointOff = 0x8000;
constexpr uint32_t kSimJointBreakOnForce = 0x2000;

struct SimActorPose {
    Vector3 position;
    Quaternion rotation;
};

class JointPort {
public:
    virtual ~JointPort() = default;

    // The simulation object's physics.
    virtual bool PhysicsExists(SimulationObjectBase* /*object*/) { return false; }
    virtual void BuildPhysics(SimulationObjectBase* /*object*/) {}
    virtual int32_t ObjectKind(SimulationObjectBase* /*object*/) { return 0; }
    virtual SimActor* SingleActor(SimulationObjectBase* /*object*/) { return nullptr; }
    // The actor of the name hash, or null.
    virtual SimActor* FindActor(SimulationObjectBase* /*object*/, uint32_t /*nameHash*/) { return nullptr; }
    virtual SimActor* DefaultActor(SimulationObjectBase* /*object*/) { return nullptr; }
    virtual SimActorPose ActorPose(SimActor* /*actor*/) { return {{0, 0, 0, 1}, {0, 0, 0, 1}}; }

    // The radius below which no joint is made, shared by every joint of the simulation.
    virtual float MinJointRadius() { return 0.0f; }
    virtual void SetMinJointRadius(float /*radius*/) {}

    // simCreateJoint: a joint of the type between the actors (either may be none: the world),
    // anchors in the actors' frames, with its type's parameter block; null when none is made.
    virtual SimJoint* CreateJoint(SimWorld* /*world*/, SimActor* /*a*/, SimActor* /*b*/, const Vector3& /*anchorA*/,
                                  const Vector3& /*anchorB*/, uint32_t /*flags*/, int32_t /*type*/,
                                  const float* /*params*/, int /*paramCount*/)
    {
        return nullptr;
    }
    virtual void DestroyJoint(SimJoint* /*joint*/) {}
    virtual void JointSetParams(SimJoint* /*joint*/, const float* /*six*/) {}
    virtual void JointSetValue(SimJoint* /*joint*/, float /*value*/) {}
    virtual void JointSetRecordPair(SimJoint* /*joint*/, float /*first*/, float /*second*/) {}
    virtual void JointSetBreak(SimJoint* /*joint*/, uint32_t /*mode*/, float /*threshold*/, float /*second*/,
                               SimJointBreakCallback* /*callback*/) {}
    virtual void JointSetFlags(SimJoint* /*joint*/, uint32_t /*flags*/, uint32_t /*mask*/) {}
    // The world the joint is in, or null.
    virtual SimWorld* JointWorld(SimJoint* /*joint*/) { return nullptr; }
    // simJointGetState: anchors (two vectors) and forces (two vectors); 0 without a state.
    virtual int JointGetState(SimJoint* /*joint*/, Vector3* /*anchors*/, Vector3* /*forces*/) { return 0; }

    // The physics world a simulation behaviour owns, or null.
    virtual SimWorld* WorldOf(BehaviourSimulationBase* /*simulation*/) { return nullptr; }
    virtual void WorldAddJoint(SimWorld* /*world*/, SimJoint* /*joint*/) {}
    virtual void WorldRemoveJoint(SimWorld* /*world*/, SimJoint* /*joint*/) {}
};

JointPort& GetJointPort();
// Installs the port (null: the fallback) and returns the one it replaces.
JointPort* SetJointPort(JointPort* port);
