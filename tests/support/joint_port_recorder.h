#pragma once
// A recording stand-in for the physics simulation as the joint behaviours reach it: bodies
// whose physics exists or can be built as the test says, actors with poses, and a log of the
// joints made, set up, added to and taken out of worlds and destroyed. Installed while it
// lives; the previous port is put back after.

#include "engine/physics/joint_hooks.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace test_support {

class RecordingJointPort : public JointPort {
public:
    struct Body {
        bool physics = false;    // exists now
        bool buildable = true;   // BuildPhysics makes it
        int32_t kind = 0;
        SimActor* single = nullptr;
        std::map<uint32_t, SimActor*> named;
        SimActor* fallback = nullptr;
        int builds = 0;
    };
    struct Joint {
        SimActor* a = nullptr;
        SimActor* b = nullptr;
        Vector3 anchorA{};
        Vector3 anchorB{};
        uint32_t flags = 0;
        int32_t type = 0;
        std::vector<float> params;
        float radiusAtCreation = 0.0f;
        std::vector<float> six;
        float value = 0.0f;
        float pair[2] = {};
        bool breakSet = false;
        uint32_t breakMode = 0;
        float breakThreshold = 0.0f;
        uint32_t setFlags = 0;  // the flags word after JointSetFlags calls
        SimWorld* world = nullptr;
        bool destroyed = false;
    };

    RecordingJointPort();
    ~RecordingJointPort() override;
    RecordingJointPort(const RecordingJointPort&) = delete;
    RecordingJointPort& operator=(const RecordingJointPort&) = delete;

    // A distinct actor address with a pose.
    SimActor* Actor(const Vector3& position, const Quaternion& rotation);
    // A distinct world address.
    SimWorld* World();

    bool PhysicsExists(SimulationObjectBase* object) override;
    void BuildPhysics(SimulationObjectBase* object) override;
    int32_t ObjectKind(SimulationObjectBase* object) override;
    SimActor* SingleActor(SimulationObjectBase* object) override;
    SimActor* FindActor(SimulationObjectBase* object, uint32_t nameHash) override;
    SimActor* DefaultActor(SimulationObjectBase* object) override;
    SimActorPose ActorPose(SimActor* actor) override;
    float MinJointRadius() override { return minRadius; }
    void SetMinJointRadius(float radius) override { minRadius = radius; }
    SimJoint* CreateJoint(SimWorld* world, SimActor* a, SimActor* b, const Vector3& anchorA, const Vector3& anchorB,
                          uint32_t flags, int32_t type, const float* params, int paramCount) override;
    void DestroyJoint(SimJoint* joint) override;
    void JointSetParams(SimJoint* joint, const float* six) override;
    void JointSetValue(SimJoint* joint, float value) override;
    void JointSetRecordPair(SimJoint* joint, float first, float second) override;
    void JointSetBreak(SimJoint* joint, uint32_t mode, float threshold, float second,
                       SimJointBreakCallback* callback) override;
    void JointSetFlags(SimJoint* joint, uint32_t flags, uint32_t mask) override;
    SimWorld* JointWorld(SimJoint* joint) override;
    SimWorld* WorldOf(BehaviourSimulationBase* simulation) override;
    void WorldAddJoint(SimWorld* world, SimJoint* joint) override;
    void WorldRemoveJoint(SimWorld* world, SimJoint* joint) override;

    // The record of a joint this port made.
    Joint& Of(SimJoint* joint);

    std::map<SimulationObjectBase*, Body> bodies;
    std::map<BehaviourSimulationBase*, SimWorld*> worlds;
    std::vector<Joint> joints;  // in creation order; a joint's address is its index + 1
    std::vector<std::string> calls;
    float minRadius = 0.01f;

private:
    JointPort* previous_;
    std::vector<SimActorPose> poses_;
    int worldCount_ = 0;
};

} // namespace test_support
