#include "engine/features/physics/physics_features.h"

#include <cstddef>

#include "engine/animation/actor_feature_seam.h"
#include "engine/animation/actor_instance.h"
#include "engine/behaviours/joint_behaviours.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/core/simulation_control_hooks.h"
#include "engine/physics/joint_hooks.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/world_node.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

namespace {

// The node's transform as a moving transform; a plain transform has no motion fields to write.
MovingTransform* MovingTransformOf(CQWorldNode* node)
{
    Transform* transform = node->TransformField();
    if (transform == nullptr || (transform->flags & kTransformMoving) == 0)
        return nullptr;
    return static_cast<MovingTransform*>(transform);
}

bool IsZero(const Vector3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

void SwitchCollision(CQWorldNode* node, int on, bool recursive)
{
    GetSimulationControlPort().EnableCollision(node, on);
    if (!recursive)
        return;
    // The children form a ring: the walk ends back at the first.
    const CQNodeHandle first = node->FirstChild();
    CQNodeHandle at = first;
    while (CQWorldNode* child = at.Resolve()) {
        at = child->NextSibling();
        SwitchCollision(child, on, true);
        if (at == first || at.IsNone())
            break;
    }
}

// The node a node-reference behaviour on the node designates, or null.
CQWorldNode* DesignatedNode(CQWorldNode* node)
{
    CQBehaviour* found = node->GetBehaviour(kBehaviourKindNodeRef);
    if (found == nullptr || !found->IsA(CQBehaviourNodeRef::GetTypeId()))
        return nullptr;
    return static_cast<CQBehaviourNodeRef*>(found)->GetTarget();
}

} // namespace

int ExecuteEnableActorNodePhysics(CQFunctionActionParms* instance)
{
    ActorNodePhysicsParams& p = FeatureParamsOf<faEnableActorNodePhysics>(instance);
    CQBehaviour* found = FindNodeValueBehaviour(&p.prop, kBehaviourKindProp, FeatureActionNode(instance));
    if (found == nullptr || !found->IsA(CQBehaviourProp::GetTypeId()))
        return 0;
    CQActorInstance* model = static_cast<CQBehaviourProp*>(found)->model;
    if (model == nullptr || model->actor == nullptr)
        return 0;
    bActorNode* node = model->FindActorNode(p.actorNode.attributeHash);
    if (node == nullptr)
        return 0;
    // The library takes the two leading settings swapped, and the fourth before the third.
    ActorNodePhysics settings{};
    settings.enable = p.enable;
    settings.first = p.second;
    settings.second = p.first;
    settings.third = p.fourth;
    settings.fourth = p.third;
    settings.mode = p.secondSwitch != 0 ? kActorNodePhysicsMode : 0;
    for (int i = 0; i < 4; ++i)
        settings.angles[i] = p.angles[i];
    GetActorFeaturePort().EnableNodePhysics(node, model->actor, settings);
    return 0;
}

int ExecuteEnableCollision(CQFunctionActionParms* instance)
{
    EnableCollisionParams& p = FeatureParamsOf<faEnableCollision>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    const int on = (p.bits & kCollisionOn) != 0 ? 1 : 0;
    const bool recursive = (p.bits & kCollisionRecursive) != 0;
    SwitchCollision(node, on, recursive);
    // The designated node is switched once; its own references are not followed, so two
    // placeholders naming each other cannot loop.
    CQWorldNode* designated = DesignatedNode(node);
    if (designated != nullptr && designated != node)
        SwitchCollision(designated, on, recursive);
    return 0;
}

int ExecuteEnableJoint(CQFunctionActionParms* instance)
{
    EnableJointParams& p = FeatureParamsOf<faEnableJoint>(instance);
    CQBehaviour* found = FindNodeValueBehaviour(&p.joint, kBehaviourKindJoint, FeatureActionNode(instance));
    if (found == nullptr || !found->IsA(korvex::engine::BehaviourJointBase::GetTypeId()))
        return 0;
    auto* joint = static_cast<korvex::engine::BehaviourJointBase*>(found);
    if (!joint->HasJoint())
        return 0;
    SimJoint* simJoint = nullptr;
    joint->GetJoint(&simJoint);
    if (simJoint != nullptr)
        GetJointPort().JointSetFlags(simJoint, p.enable != 0 ? kJointRecordEnabled : 0, kJointRecordEnabled);
    return 0;
}

int ExecuteExcludeFromSimulation(CQFunctionActionParms* instance)
{
    ExcludeParams& p = FeatureParamsOf<faExcludeFromSimulation>(instance);
    if (CQWorldNode* node = ResolveFeatureNode(instance, &p.node))
        GetSimulationControlPort().Freeze(node, p.freeze != 0 ? 1 : 0, p.recursive != 0 ? 1 : 0);
    return 0;
}

int ExecuteSetVelocity(CQFunctionActionParms* instance)
{
    VelocityParams& p = FeatureParamsOf<faSetVelocity>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    if (MovingTransform* moving = MovingTransformOf(node)) {
        Vector3 perFrame{p.velocity.x * kPerFrame, p.velocity.y * kPerFrame, p.velocity.z * kPerFrame, 1.0f};
        if (p.ownAxes != 0)
            bQuatRotateVectorInPlace(moving->rotation, &perFrame);
        moving->positionA.x = perFrame.x;
        moving->positionA.y = perFrame.y;
        moving->positionA.z = perFrame.z;
    }
    SimulationControlPort& simulation = GetSimulationControlPort();
    if (void* body = simulation.FindBody(node)) {
        if ((simulation.BodyFlags(body) & kBodyDynamic) == 0 && !IsZero(p.velocity))
            simulation.SetBodyFlags(body, kBodyDynamic, kBodyDynamic);
        simulation.SetBodyVelocity(body, p.velocity, p.ownAxes != 0 ? 1 : 0);
        return 0;
    }
    if (void* system = simulation.FindSystem(node))
        simulation.SetSystemVelocity(system, p.velocity);
    return 0;
}

int ExecuteSetAngularVelocity(CQFunctionActionParms* instance)
{
    VelocityParams& p = FeatureParamsOf<faSetAngularVelocity>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    SimulationControlPort& simulation = GetSimulationControlPort();
    if (void* body = simulation.FindBody(node)) {
        if ((simulation.BodyFlags(body) & kBodyDynamic) == 0 && !IsZero(p.velocity))
            simulation.SetBodyFlags(body, kBodyDynamic, kBodyDynamic);
        simulation.SetBodyAngularVelocity(body, p.velocity);
        return 0;
    }
    if (void* system = simulation.FindSystem(node))
        simulation.SetSystemAngularVelocity(system, p.velocity);
    return 0;
}

int ExecuteSetGravityMultiplier(CQFunctionActionParms* instance)
{
    GravityParams& p = FeatureParamsOf<faSetGravityMultiplier>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    SimulationControlPort& simulation = GetSimulationControlPort();
    if (void* body = simulation.FindBody(node))
        simulation.SetBodyGravityMultiplier(body, p.multiplier);
    else if (void* system = simulation.FindSystem(node))
        simulation.SetSystemGravityMultiplier(system, p.multiplier);
    return 0;
}

int ExecuteSetMaterialFriction(CQFunctionActionParms* instance)
{
    const FrictionParams& p = FeatureParamsOf<faSetMaterialFriction>(instance);
    // The table has 15 entries: any other index would write past it.
    if (p.material < 0 || p.material >= kDefaultMaterialCount)
        return 0;
    GetSimulationControlPort().SetDefaultMaterialFriction(p.material, p.friction);
    return 0;
}

int ExecuteSetGearboxTorque(CQFunctionActionParms* instance)
{
    TorqueParams& p = FeatureParamsOf<faSetGearboxTorque>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    SimulationControlPort& simulation = GetSimulationControlPort();
    if (simulation.FindSystem(node) == nullptr)
        return 0;
    void* part = simulation.FindSystemPart(node, kGearboxPartKey);
    if (part != nullptr && simulation.PartKind(part) == kGearboxPartKind)
        simulation.SetPartTorque(part, p.torque);
    return 0;
}

void faEnableActorNodePhysics::SetDefaults(ActorNodePhysicsParams* p)
{
    *p = {};
    p->enable = 1;
    p->first = 0.15f;
    p->second = 0.1f;
    p->secondSwitch = 1;
}

void faEnableCollision::SetDefaults(EnableCollisionParams* p)
{
    *p = {};
}

void faEnableJoint::SetDefaults(EnableJointParams* p)
{
    *p = {};
}

void faExcludeFromSimulation::SetDefaults(ExcludeParams* p)
{
    *p = {};
}

void faSetVelocity::SetDefaults(VelocityParams* p)
{
    *p = {};
    p->velocity.w = 1.0f;
}

void faSetAngularVelocity::SetDefaults(VelocityParams* p)
{
    *p = {};
    p->velocity.w = 1.0f;
}

void faSetGravityMultiplier::SetDefaults(GravityParams* p)
{
    *p = {};
    p->multiplier = 1.0f;
}

void faSetMaterialFriction::SetDefaults(FrictionParams* p)
{
    *p = {};
    p->friction = 0.5f;
}

void faSetGearboxTorque::SetDefaults(TorqueParams* p)
{
    *p = {};
}

FeatureParamList EnableActorNodePhysicsParamList()
{
    using P = ActorNodePhysicsParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, prop, kPropNode),
        ENGINE_FEATURE_PARAM(P, actorNode, kPropAssetAttribute),
        ENGINE_FEATURE_PARAM(P, enable, kPropByteBool),
        ENGINE_FEATURE_PARAM(P, first, kPropFloat),
        ENGINE_FEATURE_PARAM(P, second, kPropFloat),
        ENGINE_FEATURE_PARAM(P, third, kPropFloat),
        ENGINE_FEATURE_PARAM(P, secondSwitch, kPropByteBool),
        ENGINE_FEATURE_PARAM(P, fourth, kPropFloat),
        {HashName("angle0"), uint16_t(offsetof(P, angles) + 0 * sizeof(float)), kPropFloat},
        {HashName("angle1"), uint16_t(offsetof(P, angles) + 1 * sizeof(float)), kPropFloat},
        {HashName("angle2"), uint16_t(offsetof(P, angles) + 2 * sizeof(float)), kPropFloat},
        {HashName("angle3"), uint16_t(offsetof(P, angles) + 3 * sizeof(float)), kPropFloat},
    };
    return ParamsOf(params);
}

FeatureParamList EnableCollisionParamList()
{
    using P = EnableCollisionParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, node, kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, bits, "collisionoptions", kPropBitfield),
        {HashName("enable"), uint16_t(offsetof(P, bits)), kPropBitfieldEntry, 1, 0, kCollisionOn},
        {HashName("recursive"), uint16_t(offsetof(P, bits)), kPropBitfieldEntry, 1, 0, kCollisionRecursive},
    };
    return ParamsOf(params);
}

FeatureParamList EnableJointParamList()
{
    using P = EnableJointParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, joint, kPropNode),
        ENGINE_FEATURE_PARAM(P, enable, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList ExcludeFromSimulationParamList()
{
    using P = ExcludeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, node, kPropNode),
        ENGINE_FEATURE_PARAM(P, freeze, kPropByteBool),
        ENGINE_FEATURE_PARAM(P, recursive, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList SetVelocityParamList()
{
    using P = VelocityParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, node, kPropNode),
        ENGINE_FEATURE_PARAM(P, velocity, kPropVector3),
        ENGINE_FEATURE_PARAM(P, ownAxes, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList SetAngularVelocityParamList()
{
    using P = VelocityParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, node, kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, velocity, "angularvelocity", kPropVector3),
        ENGINE_FEATURE_PARAM(P, ownAxes, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList SetGravityMultiplierParamList()
{
    using P = GravityParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, node, kPropNode),
        ENGINE_FEATURE_PARAM(P, multiplier, kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList SetMaterialFrictionParamList()
{
    using P = FrictionParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, material, kPropEnum),
        ENGINE_FEATURE_PARAM(P, friction, kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList SetGearboxTorqueParamList()
{
    using P = TorqueParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, node, kPropNode),
        ENGINE_FEATURE_PARAM(P, torque, kPropFloat),
    };
    return ParamsOf(params);
}
