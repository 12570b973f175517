#include "engine/objects/joint_port_physics.h"

#include "engine/collision/sim_actor.h"
#include "engine/objects/node_query_physics.h"
#include "engine/objects/simulation_object.h"
#include "engine/physics/dynamics/joint_create.h"
#include "engine/physics/dynamics/joint_ops.h"
#include "engine/physics/dynamics/sim_system_control.h"
#include "engine/physics/sim_world.h"
#include "engine/physics/world/sim_world_rings.h"
#include "engine/physics/world/sim_world_setup.h"

namespace {

// Joints of the behaviours are filed in the world's joint ring at this key.
constexpr int32_t kJointKey = 0;

} // namespace

bool PhysicsJointPort::PhysicsExists(SimulationObjectBase* object)
{
    const CQSimulationObject* own = CQSimulationObject::From(object);
    if (own == nullptr)
        return false;
    return own->objectKind == kSimObjectBody ? own->body != nullptr : own->system != nullptr;
}

void PhysicsJointPort::BuildPhysics(SimulationObjectBase* object)
{
    if (CQSimulationObject* own = CQSimulationObject::From(object))
        own->BuildPhysics();
}

int32_t PhysicsJointPort::ObjectKind(SimulationObjectBase* object)
{
    const CQSimulationObject* own = CQSimulationObject::From(object);
    return own != nullptr ? int32_t(own->objectKind) : 0;
}

SimActor* PhysicsJointPort::SingleActor(SimulationObjectBase* object)
{
    const CQSimulationObject* own = CQSimulationObject::From(object);
    return own != nullptr ? own->body : nullptr;
}

SimActor* PhysicsJointPort::FindActor(SimulationObjectBase* object, uint32_t nameHash)
{
    const CQSimulationObject* own = CQSimulationObject::From(object);
    if (own == nullptr || own->objectKind != kSimObjectSystem || own->system == nullptr)
        return nullptr;
    if (SimActor* part = simSystemFindPartByKey(own->system, nameHash))
        return part;
    SimActor* single = own->system->singleBody;
    return single != nullptr && single->key == nameHash ? single : nullptr;
}

SimActor* PhysicsJointPort::DefaultActor(SimulationObjectBase* object)
{
    const CQSimulationObject* own = CQSimulationObject::From(object);
    if (own == nullptr)
        return nullptr;
    SimActor* body = nullptr;
    SimActor** slot = own->GetBody(&body);
    return slot != nullptr ? *slot : nullptr;
}

SimActorPose PhysicsJointPort::ActorPose(SimActor* actor)
{
    if (actor == nullptr)
        return JointPort::ActorPose(actor);
    return {actor->position, actor->orientation};
}

float PhysicsJointPort::MinJointRadius()
{
    return simSharedJointScale();
}

void PhysicsJointPort::SetMinJointRadius(float radius)
{
    simSetSharedJointScale(radius);
}

SimJoint* PhysicsJointPort::CreateJoint(SimWorld*, SimActor* a, SimActor* b, const Vector3& anchorA,
                                        const Vector3& anchorB, uint32_t flags, int32_t type, const float* params,
                                        int paramCount)
{
    return simCreateJoint(nullptr, a, b, &anchorA, &anchorB, flags, type, paramCount > 0 ? params : nullptr, nullptr);
}

void PhysicsJointPort::DestroyJoint(SimJoint* joint)
{
    simDestroyJoint(joint);
}

void PhysicsJointPort::JointSetParams(SimJoint* joint, const float* six)
{
    simJointSetParams(joint, six[0], six[1], six[2], six[3], six[4], six[5]);
}

void PhysicsJointPort::JointSetValue(SimJoint* joint, float value)
{
    simJointSetAxialTorque(joint, value);
}

void PhysicsJointPort::JointSetRecordPair(SimJoint* joint, float first, float second)
{
    simJointSetFriction(joint, first, second);
}

void PhysicsJointPort::JointSetBreak(SimJoint* joint, uint32_t mode, float threshold, float second,
                                     SimJointBreakCallback* callback)
{
    simJointSetBreakable(joint, mode, threshold, second, callback);
}

void PhysicsJointPort::JointSetFlags(SimJoint* joint, uint32_t flags, uint32_t mask)
{
    simJointSetFlags(joint, mask, flags);
}

SimWorld* PhysicsJointPort::JointWorld(SimJoint* joint)
{
    return joint != nullptr && joint->type != kSimJointTypeSpring ? joint->world : nullptr;
}

int PhysicsJointPort::JointGetState(SimJoint* joint, Vector3* anchors, Vector3* forces)
{
    if (joint == nullptr || joint->type == kSimJointTypeSpring)
        return 0;
    if (anchors != nullptr) {
        simJointGetAnchor(joint, &anchors[0], 0, false);
        simJointGetAnchor(joint, &anchors[1], 1, false);
        anchors[0].w = 1.0f;
        anchors[1].w = 1.0f;
    }
    if (forces != nullptr) {
        const SimJointRecord* head = simJointHead(joint);
        forces[0] = head->constraintForce;
        forces[1] = head->storedImpulse;
    }
    return 1;
}

SimWorld* PhysicsJointPort::WorldOf(BehaviourSimulationBase* simulation)
{
    return NodeQueryPhysics::WorldOf(simulation);
}

void PhysicsJointPort::WorldAddJoint(SimWorld* world, SimJoint* joint)
{
    if (world != nullptr && joint != nullptr)
        simWorldAddJoint(world, joint, kJointKey);
}

void PhysicsJointPort::WorldRemoveJoint(SimWorld* world, SimJoint* joint)
{
    if (world != nullptr && joint != nullptr)
        simWorldRemoveJoint(world, joint);
}
