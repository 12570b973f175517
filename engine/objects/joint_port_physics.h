#pragma once
// The joint behaviours' port answered by the simulation itself: the simulation objects' bodies,
// the joint creation and operations, and the worlds of the simulation behaviours. The
// engine's start-up installs it.

#include "engine/physics/joint_hooks.h"

class PhysicsJointPort : public JointPort {
public:
    bool PhysicsExists(SimulationObjectBase* object) override;
    void BuildPhysics(SimulationObjectBase* object) override;
    int32_t ObjectKind(SimulationObjectBase* object) override;
    SimActor* SingleActor(SimulationObjectBase* object) override;
    // A system object's part (or its single body) whose key is the name hash; null for any other
    // object or when no body carries the key, and the default actor then stands in.
    SimActor* FindActor(SimulationObjectBase* object, uint32_t nameHash) override;
    SimActor* DefaultActor(SimulationObjectBase* object) override;
    SimActorPose ActorPose(SimActor* actor) override;

    // The shared joint length unit.
    float MinJointRadius() override;
    void SetMinJointRadius(float radius) override;

    SimJoint* CreateJoint(SimWorld* world, SimActor* a, SimActor* b, const Vector3& anchorA, const Vector3& anchorB,
                          uint32_t flags, int32_t type, const float* params, int paramCount) override;
    void DestroyJoint(SimJoint* joint) override;
    void JointSetParams(SimJoint* joint, const float* six) override;
    // The joint value is the head's axial torque.
    void JointSetValue(SimJoint* joint, float value) override;
    // The pair is the joint's friction: angular rate, linear rate.
    void JointSetRecordPair(SimJoint* joint, float first, float second) override;
    void JointSetBreak(SimJoint* joint, uint32_t mode, float threshold, float second,
                       SimJointBreakCallback* callback) override;
    void JointSetFlags(SimJoint* joint, uint32_t flags, uint32_t mask) override;
    SimWorld* JointWorld(SimJoint* joint) override;
    // Anchors: the world positions of side A and side B; forces: the last constraint force and
    // the last stored impulse of the head.
    int JointGetState(SimJoint* joint, Vector3* anchors, Vector3* forces) override;

    SimWorld* WorldOf(BehaviourSimulationBase* simulation) override;
    void WorldAddJoint(SimWorld* world, SimJoint* joint) override;
    void WorldRemoveJoint(SimWorld* world, SimJoint* joint) override;
};
