#include "engine/behaviours/joint_behaviours.h"

#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/physics/dynamics/sim_joint.h"
#include "engine/physics/joint_hooks.h"
#include "engine/registry/data_reader.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cmath>

namespace {

constexpr float kJointBoxHalfSize = 20.0f;
constexpr uint32_t kJointNodeFlags = 0x80300;
constexpr uint8_t kJointDrawLayers[4] = {192, 0, 64, 96};
// The stage at which the bodies are found and the joint built.
constexpr int kJointBuildStage = 2;
constexpr uint16_t kTransformChangedBit = 0x800;

// The record's options handed to the simulation as its own joint flags.
struct OptionFlag {
    uint32_t option;
    uint32_t simulationFlag;
};
constexpr OptionFlag kPassedOptions[] = {
    {kJointOption10, 0x20000000}, {kJointOption8, 0x80}, {kJointOption4, 0x2}, {kJointOption20, 0x1}};

// The record's flag bits in the order the designer data gives them.
constexpr uint32_t kReadFlagOrder[6] = {kJointOption20, kJointEnabled, kJointOption10,
                                        kJointBreakable, kJointOption4, kJointOption8};

// Turns by the rotation (local to world) and back (world to local).
Vector3 Turn(const Quaternion& q, const Vector3& v)
{
    Matrix44 m;
    bQuatToMatrix(&m, q);
    Vector3 out = v;
    bMatrixRotateVector(&out, m, v);
    return out;
}
Vector3 TurnBack(const Quaternion& q, const Vector3& v)
{
    Matrix44 m;
    bQuatToMatrix(&m, q);
    Vector3 out = v;
    bMatrixRotateVectorTransposed(&out, m, v);
    return out;
}
Vector3 UnitAxis(uint8_t index)
{
    Vector3 axis{0.0f, 0.0f, 0.0f, 1.0f};
    (&axis.x)[index] = 1.0f;
    return axis;
}
void Put(float* out, const Vector3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = v.w;
}
// Both ends 0 read as no limit.
void ReadRange(CQDataReader& reader, float* range)
{
    range[0] = reader.ReadFloat() * kDegreesToRadians;
    range[1] = reader.ReadFloat() * kDegreesToRadians;
    if (range[0] == 0.0f && range[1] == 0.0f) {
        range[0] = kJointUnlimited;
        range[1] = kJointUnlimited;
    }
}

SimulationObjectBase* SimulationObjectOf(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? AsSimulationObject(node->SimulationObject()) : nullptr;
}

} // namespace

JointCreationRecord::JointCreationRecord()
{
    for (int i = 0; i < 3; ++i) {
        bounds[i] = -kJointBoxHalfSize;
        bounds[4 + i] = kJointBoxHalfSize;
    }
    bounds[3] = 1.0f;
    bounds[7] = 1.0f;
    nodeFlags = kJointNodeFlags;
    placementPresent = 1;
    for (int i = 0; i < 4; ++i)
        drawLayers[i] = kJointDrawLayers[i];
    lightGroups = 0xffff;
    passMask = 1;
    viewportMask = 0xffffffff;
    maxDistance = 0.0f;
}

namespace korvex::engine {

BehaviourJointBase::BehaviourJointBase(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindJoint) {}

uint32_t BehaviourJointBase::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourJointBase::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void BehaviourJointBase::WatchDistance()
{
    if (record.activationDistance != 0.0f)
        SetCallbackFlags(1, 1, 1, 0, 1);
}

void BehaviourJointBase::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    JointCreationRecord& r = record;
    r.jointType = reader.ReadInt();
    r.bodyANode = reader.ReadHash();
    r.bodyAActor = reader.ReadHash();
    r.bodyBNode = reader.ReadHash();
    r.bodyBActor = reader.ReadHash();
    r.secondAnchor[0] = reader.ReadFloat();
    r.secondAnchor[1] = reader.ReadFloat();
    r.secondAnchor[2] = reader.ReadFloat();
    r.secondAnchor[3] = 1.0f;
    r.jointFlags = 0;
    for (uint32_t bit : kReadFlagOrder)
        if (reader.ReadInt() != 0)
            r.jointFlags |= bit;
    r.p0 = reader.ReadFloat();
    r.p1 = reader.ReadFloat();
    r.p2 = reader.ReadFloat();
    r.radius = reader.ReadFloat();
    r.p4 = reader.ReadFloat();
    r.p5 = reader.ReadFloat();
    if ((r.jointFlags & kJointBreakable) != 0)
        r.breakThreshold = reader.ReadFloat();
    r.activationDistance = reader.ReadFloat();
    WatchDistance();
    int32_t a[3];
    for (int32_t& index : a)
        index = reader.ReadInt();
    if (r.jointType == kSimJointTypePointInPlane || r.jointType == kSimJointTypePlanar) {
        // The first axis is the one the other two leave.
        if (a[0] != 0 && a[1] != 0)
            a[0] = 0;
        else if (a[0] == 0)
            a[0] = 3 - a[1];
        else
            a[0] = 3 - a[0];
    }
    for (int i = 0; i < 3; ++i) {
        if (a[i] < 0 || a[i] > 2) {
            bkMessage("BehaviourJointBase::ReadData: axis %d is not x, y or z; reading stops\n", a[i]);
            reader.status = kWorldLoadStopped;
            r.jointType = -1;
            return;
        }
        r.axes[i] = uint8_t(a[i]);
    }
    ReadRange(reader, r.firstRange);
    ReadRange(reader, r.secondRange);
    for (float& value : r.upper)
        value = reader.ReadFloat();
    for (float& value : r.lower)
        value = reader.ReadFloat();
    r.twist = reader.ReadFloat() * kDegreesToRadians;
    r.spring[0] = reader.ReadFloat();
    r.spring[1] = reader.ReadFloat();
    r.jointValue = reader.ReadFloat();
}

void BehaviourJointBase::ReadEntityData(const NodeCreationRecord* source, int flag)
{
    CQBehaviour::ReadEntityData(source, flag);
    if (source == nullptr)
        return;
    const auto& given = *static_cast<const JointCreationRecord*>(source);
    NodeCreationRecord& nodePart = record;
    nodePart.Copy(given);
    const NodeCreationRecord kept = nodePart;
    record = given;
    static_cast<NodeCreationRecord&>(record) = kept;
    record.renderInstance = nullptr;
    // An axis outside x, y, z would index past the three unit vectors.
    for (uint8_t& axis : record.axes)
        if (axis > 2)
            record.jointType = -1;
    WatchDistance();
}

int BehaviourJointBase::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage != kJointBuildStage || world == nullptr)
        return result;
    bodyMissing = false;
    const uint32_t hashes[2] = {record.bodyANode, record.bodyBNode};
    SimulationObjectBase** bodies[2] = {&bodyA, &bodyB};
    for (int i = 0; i < 2; ++i) {
        if (hashes[i] == 0)
            continue;  // the world holds this end
        *bodies[i] = SimulationObjectOf(world->FindNodeByHash(hashes[i]));
        if (*bodies[i] == nullptr)
            bodyMissing = true;
    }
    BuildJoint(world);
    return result;
}

void BehaviourJointBase::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<BehaviourJointBase*>(target);
    copy->DestroyJoint();
    const NodeCreationRecord kept = copy->record;
    copy->record = record;
    static_cast<NodeCreationRecord&>(copy->record) = kept;
    copy->record.Copy(record);
    copy->anchorA = anchorA;
    copy->anchorB = anchorB;
    copy->axis0 = axis0;
    copy->axis1 = axis1;
    copy->axis2 = axis2;
    copy->WatchDistance();
}

} // namespace korvex::engine

CQBehaviourJoint::~CQBehaviourJoint()
{
    CQBehaviourJoint::DestroyJoint();
}

uint32_t CQBehaviourJoint::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourJoint::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourJointBase::IsA(typeId);
}

void CQBehaviourJoint::OnStageReset(int stage)
{
    if (stage != 0 || joint == nullptr)
        return;
    JointPort& port = GetJointPort();
    if (SimWorld* world = port.JointWorld(joint))
        port.WorldRemoveJoint(world, joint);
}

void CQBehaviourJoint::DestroyJoint()
{
    if (joint == nullptr)
        return;
    JointPort& port = GetJointPort();
    if (SimWorld* world = port.JointWorld(joint))
        port.WorldRemoveJoint(world, joint);
    port.DestroyJoint(joint);
    joint = nullptr;
}

int CQBehaviourJoint::GetJointState(Vector3* anchors, Vector3* forces)
{
    return joint != nullptr ? GetJointPort().JointGetState(joint, anchors, forces) : 0;
}

void CQBehaviourJoint::OnSectorUpdate()
{
    const float distance = record.activationDistance;
    if (joint == nullptr || distance == 0.0f || g_currentCamera == nullptr || node == nullptr || node->IsNone())
        return;
    Transform* transform = node->TransformField();
    if (transform == nullptr)
        return;
    Vector3 camera{};
    g_currentCamera->GetPosition(&camera);
    const Vector3 apart = bVectorSub(camera, transform->position);
    const bool inRange = bVector3Dot(apart, apart) < distance * distance;
    GetJointPort().JointSetFlags(joint, inRange ? 0u : kSimJointOff, kSimJointOff);
}

int CQBehaviourJoint::ParameterBlock(float* out)
{
    const JointCreationRecord& r = record;
    switch (r.jointType) {
    case kSimJointTypeBall:
    case kSimJointTypeFixed:
        return 0;
    case kSimJointTypeConeTwist:
        Put(out, axis0);
        Put(out + 4, axis2);
        out[8] = r.firstRange[1];
        out[9] = r.secondRange[0];
        out[10] = r.secondRange[1];
        return 11;
    case kSimJointTypeHinge:
        Put(out, axis0);
        Put(out + 4, axis0);
        return 8;
    case kSimJointTypeLimitedHinge:
        Put(out, axis0);
        out[4] = r.firstRange[0];
        out[5] = r.firstRange[1];
        return 6;
    case kSimJointTypeSprungHinge:
        Put(out, axis0);
        out[4] = r.firstRange[0];
        out[5] = r.firstRange[1];
        out[6] = r.twist;
        out[7] = r.spring[1];
        return 8;
    case kSimJointTypeLine:
    case kSimJointTypeSlidingConeTwist: {
        // The slide is centred between its limits: the anchor moves to the centre.
        const float centre = (r.upper[0] + r.lower[0]) / 2.0f;
        if (centre != 0.0f && (r.jointFlags & kJointFramesComputed) == 0) {
            anchorA.x += axis1.x * centre;
            anchorA.y += axis1.y * centre;
            anchorA.z += axis1.z * centre;
        }
        Put(out, axis1);
        if (r.jointType == kSimJointTypeLine) {
            out[4] = r.upper[0] - centre;
            return 5;
        }
        Put(out + 4, axis0);
        Put(out + 8, axis2);
        out[12] = r.upper[0] - centre;
        out[13] = r.firstRange[1];
        out[14] = r.secondRange[0];
        out[15] = r.secondRange[1];
        return 16;
    }
    case kSimJointTypePointInPlane:
    case kSimJointTypePlanar:
        Put(out, axis0);
        return 4;
    case kSimJointTypeLimitedPlanar:
        Put(out, axis0);
        Put(out + 4, axis1);
        Put(out + 8, axis2);
        out[12] = r.upper[0];
        out[13] = r.upper[1];
        out[14] = r.firstRange[1];
        out[15] = r.secondRange[0];
        out[16] = r.secondRange[1];
        return 17;
    case kSimJointTypeBox:
        Put(out, axis0);
        Put(out + 4, axis1);
        out[8] = r.upper[0];
        out[9] = r.upper[1];
        out[10] = r.upper[2];
        return 11;
    default:
        return -1;
    }
}

void CQBehaviourJoint::BuildJoint(CQMode_World*)
{
    if (joint != nullptr || bodyMissing || node == nullptr || node->IsNone())
        return;
    JointPort& port = GetJointPort();
    // Both bodies need their physics; a body without it calls again once it has it.
    for (SimulationObjectBase* body : {bodyA, bodyB}) {
        if (body == nullptr || port.PhysicsExists(body))
            continue;
        port.BuildPhysics(body);
        if (!port.PhysicsExists(body))
            return;
    }
    JointCreationRecord& r = record;
    uint32_t simFlags = (r.jointFlags & kJointEnabled) == 0 ? kSimJointOff : 0u;
    for (const OptionFlag& pass : kPassedOptions)
        if ((r.jointFlags & pass.option) != 0)
            simFlags |= pass.simulationFlag;

    auto actorOf = [&port](SimulationObjectBase* body, uint32_t actorHash) -> SimActor* {
        if (body == nullptr)
            return nullptr;
        if (port.ObjectKind(body) == kSimObjectSingleActor)
            return port.SingleActor(body);
        SimActor* named = actorHash != 0 ? port.FindActor(body, actorHash) : nullptr;
        return named != nullptr ? named : port.DefaultActor(body);
    };
    SimActor* actorA = actorOf(bodyA, r.bodyAActor);
    SimActor* actorB = actorOf(bodyB, r.bodyBActor);

    const bool computed = (r.jointFlags & kJointFramesComputed) != 0;
    if (!computed) {
        Transform* transform = node->TransformField();
        const Vector3 position = transform != nullptr ? transform->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
        const Quaternion turn = transform != nullptr ? transform->rotation : Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
        const Vector3 second{r.secondAnchor[0], r.secondAnchor[1], r.secondAnchor[2], r.secondAnchor[3]};
        axis0 = Turn(turn, UnitAxis(r.axes[0]));
        axis1 = Turn(turn, UnitAxis(r.axes[1]));
        axis2 = Turn(turn, UnitAxis(r.axes[2]));
        anchorA = position;
        anchorB = second;
        if (actorA != nullptr) {
            const SimActorPose pose = port.ActorPose(actorA);
            anchorA = TurnBack(pose.rotation, bVectorSub(position, pose.position));
            axis0 = TurnBack(pose.rotation, axis0);
            axis1 = TurnBack(pose.rotation, axis1);
        }
        if (actorB != nullptr) {
            const SimActorPose pose = port.ActorPose(actorB);
            anchorB = TurnBack(pose.rotation, bVectorSub(second, pose.position));
            axis2 = TurnBack(pose.rotation, axis2);
        }
        if ((r.jointType == kSimJointTypeConeTwist || r.jointType == kSimJointTypeSlidingConeTwist) &&
            (actorA == nullptr || bVector3Dot(axis0, anchorA) >= 0.0f) &&
            (actorB == nullptr || bVector3Dot(axis2, anchorB) >= 0.0f)) {
            axis0 = Vector3{-axis0.x, -axis0.y, -axis0.z, axis0.w};
            axis2 = Vector3{-axis2.x, -axis2.y, -axis2.z, axis2.w};
        }
    }
    if (r.radius == 0.0f) {
        float radius = kJointUnlimited;
        if (actorA != nullptr && bVectorLength(anchorA) < radius)
            radius = bVectorLength(anchorA);
        if (actorB != nullptr && bVectorLength(anchorB) < radius)
            radius = bVectorLength(anchorB);
        const float least = port.MinJointRadius();
        r.radius = radius > least ? radius : least;
    }

    float block[kMaxParams] = {};
    const int count = ParameterBlock(block);
    if (count < 0)
        return;  // no joint of this type
    if (actorB != nullptr && r.jointType == kSimJointTypeHinge) {
        Vector3 second = axis0;
        if (actorA != nullptr)
            second = Turn(port.ActorPose(actorA).rotation, second);
        second = TurnBack(port.ActorPose(actorB).rotation, second);
        Put(block + 4, second);
    } else if (actorA != nullptr && r.jointType == kSimJointTypeHinge) {
        Put(block + 4, Turn(port.ActorPose(actorA).rotation, axis0));
    }

    const float savedRadius = port.MinJointRadius();
    if (r.radius != 0.0f)
        port.SetMinJointRadius(r.radius);
    joint = port.CreateJoint(nullptr, actorA, actorB, anchorA, anchorB, simFlags, r.jointType, block, count);
    if (r.radius != 0.0f)
        port.SetMinJointRadius(savedRadius);
    if (joint == nullptr)
        return;
    const float six[6] = {r.p0, r.p2, r.p1, r.p2, r.p1, r.p2};
    port.JointSetParams(joint, six);
    port.JointSetValue(joint, r.jointValue);
    port.JointSetRecordPair(joint, r.p5, r.p4);
    if ((r.jointFlags & kJointBreakable) != 0)
        port.JointSetBreak(joint, kSimJointBreakOnForce, r.breakThreshold, 0.0f, nullptr);

    CQBehaviour* simulation = node->FindSimulation(1);
    if (simulation != nullptr && simulation->kind == kBehaviourKindSimulation) {
        if (SimWorld* world = port.WorldOf(static_cast<BehaviourSimulationBase*>(simulation)))
            port.WorldAddJoint(world, joint);
    }
    if (Transform* transform = node->TransformField())
        transform->SetFlags(kTransformChangedBit, 1);
    r.jointFlags |= kJointFramesComputed;
}
