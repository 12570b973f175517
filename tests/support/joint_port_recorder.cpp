#include "support/joint_port_recorder.h"

#include <cstdint>

namespace test_support {

namespace {

// Actors, worlds and joints are numbered handles, never dereferenced: the values are
// addresses only to the behaviour.
template <class T>
T* HandleOf(uintptr_t number, uintptr_t space)
{
    return reinterpret_cast<T*>(space * 0x10000 + number * 16);
}
template <class T>
uintptr_t NumberOf(T* handle, uintptr_t space)
{
    return (reinterpret_cast<uintptr_t>(handle) - space * 0x10000) / 16;
}
constexpr uintptr_t kActorSpace = 1;
constexpr uintptr_t kWorldSpace = 2;
constexpr uintptr_t kJointSpace = 3;

} // namespace

RecordingJointPort::RecordingJointPort() : previous_(SetJointPort(this)) {}

RecordingJointPort::~RecordingJointPort()
{
    SetJointPort(previous_);
}

SimActor* RecordingJointPort::Actor(const Vector3& position, const Quaternion& rotation)
{
    poses_.push_back({position, rotation});
    return HandleOf<SimActor>(poses_.size(), kActorSpace);
}

SimWorld* RecordingJointPort::World()
{
    return HandleOf<SimWorld>(uintptr_t(++worldCount_), kWorldSpace);
}

bool RecordingJointPort::PhysicsExists(SimulationObjectBase* object)
{
    auto found = bodies.find(object);
    return found != bodies.end() && found->second.physics;
}

void RecordingJointPort::BuildPhysics(SimulationObjectBase* object)
{
    Body& body = bodies[object];
    ++body.builds;
    calls.push_back("BuildPhysics");
    if (body.buildable)
        body.physics = true;
}

int32_t RecordingJointPort::ObjectKind(SimulationObjectBase* object)
{
    return bodies[object].kind;
}

SimActor* RecordingJointPort::SingleActor(SimulationObjectBase* object)
{
    return bodies[object].single;
}

SimActor* RecordingJointPort::FindActor(SimulationObjectBase* object, uint32_t nameHash)
{
    const Body& body = bodies[object];
    auto found = body.named.find(nameHash);
    return found != body.named.end() ? found->second : nullptr;
}

SimActor* RecordingJointPort::DefaultActor(SimulationObjectBase* object)
{
    return bodies[object].fallback;
}

SimActorPose RecordingJointPort::ActorPose(SimActor* actor)
{
    const uintptr_t number = NumberOf(actor, kActorSpace);
    return number >= 1 && number <= poses_.size() ? poses_[number - 1] : SimActorPose{};
}

SimJoint* RecordingJointPort::CreateJoint(SimWorld* world, SimActor* a, SimActor* b, const Vector3& anchorA,
                                          const Vector3& anchorB, uint32_t flags, int32_t type, const float* params,
                                          int paramCount)
{
    Joint joint;
    joint.world = world;
    joint.a = a;
    joint.b = b;
    joint.anchorA = anchorA;
    joint.anchorB = anchorB;
    joint.flags = flags;
    joint.setFlags = flags;
    joint.type = type;
    joint.params.assign(params, params + paramCount);
    joint.radiusAtCreation = minRadius;
    joints.push_back(joint);
    calls.push_back("CreateJoint");
    return HandleOf<SimJoint>(joints.size(), kJointSpace);
}

RecordingJointPort::Joint& RecordingJointPort::Of(SimJoint* joint)
{
    return joints.at(NumberOf(joint, kJointSpace) - 1);
}

void RecordingJointPort::DestroyJoint(SimJoint* joint)
{
    Of(joint).destroyed = true;
    calls.push_back("DestroyJoint");
}

void RecordingJointPort::JointSetParams(SimJoint* joint, const float* six)
{
    Of(joint).six.assign(six, six + 6);
}

void RecordingJointPort::JointSetValue(SimJoint* joint, float value)
{
    Of(joint).value = value;
}

void RecordingJointPort::JointSetRecordPair(SimJoint* joint, float first, float second)
{
    Of(joint).pair[0] = first;
    Of(joint).pair[1] = second;
}

void RecordingJointPort::JointSetBreak(SimJoint* joint, uint32_t mode, float threshold, float, SimJointBreakCallback*)
{
    Joint& record = Of(joint);
    record.breakSet = true;
    record.breakMode = mode;
    record.breakThreshold = threshold;
}

void RecordingJointPort::JointSetFlags(SimJoint* joint, uint32_t flags, uint32_t mask)
{
    Joint& record = Of(joint);
    record.setFlags = (record.setFlags & ~mask) | (flags & mask);
    calls.push_back("JointSetFlags");
}

SimWorld* RecordingJointPort::JointWorld(SimJoint* joint)
{
    return Of(joint).world;
}

SimWorld* RecordingJointPort::WorldOf(BehaviourSimulationBase* simulation)
{
    auto found = worlds.find(simulation);
    return found != worlds.end() ? found->second : nullptr;
}

void RecordingJointPort::WorldAddJoint(SimWorld* world, SimJoint* joint)
{
    Of(joint).world = world;
    calls.push_back("WorldAddJoint");
}

void RecordingJointPort::WorldRemoveJoint(SimWorld*, SimJoint* joint)
{
    Of(joint).world = nullptr;
    calls.push_back("WorldRemoveJoint");
}

} // namespace test_support
