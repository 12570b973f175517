#include "engine/features/placement/placement_features.h"

#include <cmath>
#include <cstddef>

#include "engine/behaviours/group_behaviour.h"
#include "engine/behaviours/spline_behaviour.h"
#include "engine/core/application.h"
#include "engine/core/frame_loop.h"
#include "engine/features/engine_features.h"
#include "engine/features/feature_nodes.h"
#include "engine/world/node_attachments.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kSplineThousandths = 1000.0f;
constexpr float kSplineDamping = 0.5f;
constexpr uint32_t kAttachOptionBits = 0xF;
constexpr int kParametrisationDistance = 0;
constexpr int kParametrisationPoints = 1;
constexpr int kParametrisationFraction = 2;
constexpr int kEndClamp = 1;
constexpr float kDefaultFrameRate = 60.0f;

void ResetVector(Vector3* v)
{
    *v = Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

SimulationObjectBase* SimulationOf(const CQWorldNode* node)
{
    return AsSimulationObject(node->SimulationObject());
}

// The moving transform's second movement vector when the node's transform is one; a plain
// transform has no motion fields to read.
const Vector3* SecondMovement(const CQWorldNode* node)
{
    const Transform* transform = node->TransformField();
    if (transform == nullptr || (transform->flags & kTransformMoving) == 0)
        return nullptr;
    return &static_cast<const MovingTransform*>(transform)->positionB;
}

void SwitchGroup(CQFunctionActionParms* feature, SwitchGroupParams& p, bool show)
{
    auto* group = static_cast<CQBehaviourGroup*>(
        FindNodeValueBehaviour(&p.group, kBehaviourKindGroup, FeatureActionNode(feature)));
    if (group == nullptr || group->members == nullptr)
        return;
    const int32_t last = group->lastIndex < group->capacity ? group->lastIndex : group->capacity - 1;
    for (int32_t i = 0; i <= last; ++i) {
        CQWorldNode* member = group->members[i].node;
        if (member == nullptr)
            continue;
        if (show)
            member->Show(p.on != 0 ? 1u : 0u, 0);
        else
            member->Enable(p.on != 0 ? 1 : 0, 0);
    }
}

void SwitchNode(CQFunctionActionParms* feature, SwitchNodeParams& p, bool show)
{
    CQWorldNode* node = ResolveFeatureNode(feature, &p.node);
    if (node == nullptr)
        return;
    const int recursive = (p.bits & kNodeSwitchRecursive) != 0 ? 1 : 0;
    if (show)
        node->Show(p.bits & kNodeSwitchOn, recursive);
    else
        node->Enable((p.bits & kNodeSwitchOn) != 0 ? 1 : 0, recursive);
}

// The look-at rotation of the unit vector from `from` to `to`; `out` stays when they meet.
void FacingFrom(const Vector3& from, const Vector3& to, Quaternion* out)
{
    Vector3 d{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const float length = std::sqrt(bVectorLengthSquared(d));
    if (!(length > 0.0f))
        return;
    d.x /= length;
    d.y /= length;
    d.z /= length;
    bQuatLookAt(out, d, nullptr);
}

} // namespace

float ConfiguredFrameRate()
{
    if (g_application != nullptr && g_application->rateStepCount > 0 && g_application->rateSteps[0] > 0.0f)
        return g_application->rateSteps[0];
    return kDefaultFrameRate;
}

// --- parameters -----------------------------------------------------------------------------

FeatureParamList AttachNodeParamList()
{
    using P = AttachNodeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, parent, "parentnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, attachPoint, "attachpoint", kPropStringCrc),
        ENGINE_FEATURE_KEYED_PARAM(P, options, "attachoptions", kPropBitfield),
        {HashName("followposition"), uint16_t(offsetof(P, options)), kPropBitfieldEntry, 1, 0, kAttachPosition},
        {HashName("followrotation"), uint16_t(offsetof(P, options)), kPropBitfieldEntry, 1, 0, kAttachOrientation},
        {HashName("followscale"), uint16_t(offsetof(P, options)), kPropBitfieldEntry, 1, 0, kAttachScale},
        {HashName("keepattachoffset"), uint16_t(offsetof(P, options)), kPropBitfieldEntry, 1, 0, kAttachKeepPose},
    };
    return ParamsOf(params);
}

FeatureParamList NodeOnlyParamList()
{
    using P = NodeOnlyParams;
    static const FeatureParam params[] = {ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode)};
    return ParamsOf(params);
}

FeatureParamList SwitchNodeParamList()
{
    using P = SwitchNodeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, bits, "switchoptions", kPropBitfield),
        {HashName("on"), uint16_t(offsetof(P, bits)), kPropBitfieldEntry, 1, 0, kNodeSwitchOn},
        {HashName("recursive"), uint16_t(offsetof(P, bits)), kPropBitfieldEntry, 1, 0, kNodeSwitchRecursive},
    };
    return ParamsOf(params);
}

FeatureParamList SwitchGroupParamList()
{
    using P = SwitchGroupParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, group, "groupnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, on, "on", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList MoveNodeParamList()
{
    using P = MoveNodeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, offset, "offset", kPropVector3),
        ENGINE_FEATURE_KEYED_PARAM(P, ownAxes, "ownaxes", kPropByteBool),
        ENGINE_FEATURE_KEYED_PARAM(P, perSecond, "persecond", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList RotateNodeParamList()
{
    using P = RotateNodeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, degrees, "rotation", kPropVector3),
        ENGINE_FEATURE_KEYED_PARAM(P, incrementFirst, "incrementfirst", kPropByteBool),
        ENGINE_FEATURE_KEYED_PARAM(P, physicsOption, "physicsrotation", kPropEnum),
    };
    return ParamsOf(params);
}

FeatureParamList ScaleNodeParamList()
{
    using P = ScaleNodeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, x, "xscale", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, y, "yscale", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, z, "zscale", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, relative, "relative", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList SetNodeOrientationParamList()
{
    using P = SetNodeOrientationParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, direction, "direction", kPropVector3),
    };
    return ParamsOf(params);
}

FeatureParamList CopyOrientationParamList()
{
    using P = CopyOrientationParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, from, "fromnode", kPropNode),
    };
    return ParamsOf(params);
}

FeatureParamList PlaceNodeParamList()
{
    using P = PlaceNodeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, from, "placementnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, rotation, "copyrotation", kPropByteBool),
        ENGINE_FEATURE_KEYED_PARAM(P, scale, "copyscale", kPropByteBool),
        ENGINE_FEATURE_KEYED_PARAM(P, children, "updatechildren", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList FollowNodeParamList()
{
    using P = FollowNodeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, follower, "follower", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, target, "target", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, damping, "damping", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, maxVelocityChange, "maxvelocitychange", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, maxSpeed, "maxspeed", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, rotation, "followrotation", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList SetNodeToLookAtParamList()
{
    using P = SetNodeToLookAtParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, target, "target", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, curve, "curve", kPropEnum),
    };
    return ParamsOf(params);
}

FeatureParamList FollowSplineParamList()
{
    using P = FollowSplineParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, spline, "splinenode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, moving, "movingnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, mode, "followmode", kPropBitfield),
        {HashName("bydistance"), uint16_t(offsetof(P, mode)), kPropBitfieldEntry, 1, 0, kFollowByDistance},
        {HashName("bysplinetimer"), uint16_t(offsetof(P, mode)), kPropBitfieldEntry, 1, 0, kFollowBySplineTimer},
        {HashName("restartsplinetimer"), uint16_t(offsetof(P, mode)), kPropBitfieldEntry, 1, 0, kFollowRestartSplineTimer},
        {HashName("bymovingtimer"), uint16_t(offsetof(P, mode)), kPropBitfieldEntry, 1, 0, kFollowByMovingTimer},
        {HashName("restartmovingtimer"), uint16_t(offsetof(P, mode)), kPropBitfieldEntry, 1, 0, kFollowRestartMovingTimer},
        {HashName("facealong"), uint16_t(offsetof(P, mode)), kPropBitfieldEntry, 1, 0, kFollowFaceAlong},
        {HashName("keeptangentsign"), uint16_t(offsetof(P, mode)), kPropBitfieldEntry, 1, 0, kFollowKeepTangentSign},
        ENGINE_FEATURE_KEYED_PARAM(P, speed, "speed", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, parametrisation, "parametrisation", kPropEnum),
        ENGINE_FEATURE_KEYED_PARAM(P, endBehaviour, "endbehaviour", kPropEnum),
        ENGINE_FEATURE_KEYED_PARAM(P, offset, "offset", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, maxSpeed, "maxspeed", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, accumulator, "accumulator", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, unused, "unused", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList ReplicateNodeParamList()
{
    using P = ReplicateNodeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, source, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, parent, "parentnode", kPropNode),
        {HashName("sector"), uint16_t(offsetof(P, sector)), kPropNode, 1, kAttrFlag40},
        ENGINE_FEATURE_KEYED_PARAM(P, copy, "copy", kPropNode),
    };
    return ParamsOf(params);
}

// --- classes --------------------------------------------------------------------------------

void faAttachNode::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
    ClearNodeValue(&p->parent);
    p->attachPoint = 0;
    p->options = kAttachOptionBits;
}
void faDetachNode::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
}
void faDeleteNode::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
}
void faEnableNode::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
    p->bits = 0;
}
void faShowNode::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
    p->bits = 0;
}
void faEnableGroup::SetDefaults(Params* p)
{
    ClearNodeValue(&p->group);
    p->on = 0;
}
void faShowGroup::SetDefaults(Params* p)
{
    ClearNodeValue(&p->group);
    p->on = 0;
}
void faMoveNode::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
    ResetVector(&p->offset);
    p->ownAxes = 0;
    p->perSecond = 0;
}
void faRotateNode::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
    ResetVector(&p->degrees);
    p->incrementFirst = 0;
    p->physicsOption = 1;
}
void faScaleNode::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
    p->x = p->y = p->z = 1.0f;
    p->relative = 0;
}
void faSetNodeOrientation::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
    ResetVector(&p->direction);
}
void faCopyOrientation::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
    ClearNodeValue(&p->from);
}
void faPlaceNode::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
    ClearNodeValue(&p->from);
    p->rotation = p->scale = p->children = 0;
}
void faFollowNode::SetDefaults(Params* p)
{
    ClearNodeValue(&p->follower);
    ClearNodeValue(&p->target);
    p->damping = 0.5f;
    p->maxVelocityChange = 10.0f;
    p->maxSpeed = 1000.0f;
    p->rotation = 0;
}
void faSetNodeToLookAt::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
    ClearNodeValue(&p->target);
    p->curve = 0;
}

int faSetNodeToLookAt::OnActivate(CQMode_World*, CQWorldNode*)
{
    if (params.turnMade == 0) {
        InitAnimatedFloat(&params.turn, 0.0f, 0);
        params.turnMade = 1;
    }
    AnimateFloatFromTo(&params.turn, 0.0f, 1.0f, float(repeatCount) / ConfiguredFrameRate(), 0.0f,
                       uint8_t(params.curve), kLoopOnce, 0);
    flags |= kActionRepeatForever;
    params.rememberTaken = 0;
    params.remembered = kNoNodeHandle;
    return 0;
}

void faSetNodeToLookAt::OnRelease()
{
    if (params.turnMade != 0)
        StopAnimatedFloats(&params.turn, 1);
    params.turnMade = 0;
}

void faFollowSpline::SetDefaults(Params* p)
{
    ClearNodeValue(&p->spline);
    ClearNodeValue(&p->moving);
    p->mode = kFollowBySplineTimer;
    p->speed = 1000.0f;
    p->parametrisation = kParametrisationPoints;
    p->endBehaviour = kSplineWrapLoop;
    p->offset = 0.0f;
    p->maxSpeed = 0.0f;
    p->accumulator = 0.0f;
    p->unused = 0;
}
void faReplicateNode::SetDefaults(Params* p)
{
    ClearNodeValue(&p->source);
    ClearNodeValue(&p->parent);
    ClearNodeValue(&p->sector);
    ClearNodeValue(&p->copy);
}

// --- execute functions ----------------------------------------------------------------------

int ExecuteShowNode(CQFunctionActionParms* feature)
{
    SwitchNode(feature, FeatureParamsOf<faShowNode>(feature), true);
    return 0;
}

int ExecuteEnableNode(CQFunctionActionParms* feature)
{
    SwitchNode(feature, FeatureParamsOf<faEnableNode>(feature), false);
    return 0;
}

int ExecuteShowGroup(CQFunctionActionParms* feature)
{
    SwitchGroup(feature, FeatureParamsOf<faShowGroup>(feature), true);
    return 0;
}

int ExecuteEnableGroup(CQFunctionActionParms* feature)
{
    SwitchGroup(feature, FeatureParamsOf<faEnableGroup>(feature), false);
    return 0;
}

int ExecuteAttachNode(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faAttachNode>(feature);
    CQWorldNode* node = ResolveFeatureNode(feature, &p.node);
    CQWorldNode* parent = ResolveFeatureNode(feature, &p.parent);
    if (node == nullptr || parent == nullptr || node == parent)
        return 0;
    node->AttachToNode(parent, p.attachPoint, p.options & kAttachOptionBits, nullptr, 0);
    return 0;
}

int ExecuteDetachNode(CQFunctionActionParms* feature)
{
    if (CQWorldNode* node = ResolveFeatureNode(feature, &FeatureParamsOf<faDetachNode>(feature).node))
        node->DetachFromNode();
    return 0;
}

int ExecuteDeleteNode(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faDeleteNode>(feature);
    if (CQWorldNode* node = ResolveFeatureNode(feature, &p.node)) {
        node->QueueDelete();
        ForgetNodeValueHandle(&p.node);
    }
    return 0;
}

int ExecuteMoveNode(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faMoveNode>(feature);
    CQWorldNode* node = ResolveFeatureNode(feature, &p.node);
    Transform* current = node != nullptr ? node->GetTransform(0) : nullptr;
    if (current == nullptr)
        return 0;
    Vector3 offset{p.offset.x, p.offset.y, p.offset.z, 0.0f};
    if (p.ownAxes != 0)
        bQuatRotateVectorInPlace(current->rotation, &offset);
    if (p.perSecond != 0) {
        offset.x *= timedelta;
        offset.y *= timedelta;
        offset.z *= timedelta;
    }
    // An attached node keeps its place as an offset from its parent: that offset moves.
    auto* attachment = static_cast<NodeAttachment*>(node->Attachment());
    if (attachment != nullptr && attachment->offset != nullptr)
        attachment->offset->Translate(offset);
    else
        current->Translate(offset);
    if (SimulationObjectBase* simulation = SimulationOf(node))
        simulation->OnMoveNotice(1, 0, bVectorLengthSquared(offset));
    current->SetFlags(kTransformChanged, 1);
    return 0;
}

int ExecuteRotateNode(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faRotateNode>(feature);
    CQWorldNode* node = ResolveFeatureNode(feature, &p.node);
    Transform* current = node != nullptr ? node->GetTransform(0) : nullptr;
    if (current == nullptr)
        return 0;
    Quaternion increment{};
    bQuatFromEulerXYZ(&increment, p.degrees.x * kRadiansPerDegree, p.degrees.y * kRadiansPerDegree,
                      p.degrees.z * kRadiansPerDegree);
    Quaternion turned{};
    if (p.incrementFirst != 0)
        bQuatMultiply(&turned, increment, current->rotation);
    else
        bQuatMultiply(&turned, current->rotation, increment);
    Quaternion normalised{};
    bQuatNormalise(&normalised, turned);
    current->SetRotation(normalised);
    if (SimulationObjectBase* simulation = SimulationOf(node)) {
        simulation->SetTurnAboutCentreOfMass(p.physicsOption != 0 ? 1 : 0);
        simulation->OnMoveNotice(0, 1, -1.0f);
    }
    current->SetFlags(kTransformChanged, 1);
    return 0;
}

int ExecuteScaleNode(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faScaleNode>(feature);
    CQWorldNode* node = ResolveFeatureNode(feature, &p.node);
    Transform* current = node != nullptr ? node->GetTransform(0) : nullptr;
    if (current == nullptr)
        return 0;
    if (p.relative != 0) {
        const Transform* own = node->TransformField();
        current->SetScale(p.x * own->scale.x, p.y * own->scale.y, p.z * own->scale.z);
    } else {
        current->SetScale(p.x, p.y, p.z);
    }
    return 0;
}

int ExecuteSetNodeOrientation(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faSetNodeOrientation>(feature);
    CQWorldNode* node = ResolveFeatureNode(feature, &p.node);
    Transform* current = node != nullptr ? node->GetTransform(0) : nullptr;
    const float length = std::sqrt(bVectorLengthSquared(p.direction));
    // No direction gives no rotation to face: normalising it would fill the rotation with
    // NaNs.
    if (current == nullptr || !(length > 0.0f))
        return 0;
    p.direction.x /= length;
    p.direction.y /= length;
    p.direction.z /= length;
    Quaternion facing{};
    bQuatLookAt(&facing, p.direction, nullptr);
    Quaternion normalised{};
    bQuatNormalise(&normalised, facing);
    current->SetRotation(normalised);
    if (SimulationObjectBase* simulation = SimulationOf(node))
        simulation->OnMoveNotice(0, 1, -1.0f);
    current->SetFlags(kTransformChanged, 1);
    return 0;
}

int ExecuteCopyOrientation(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faCopyOrientation>(feature);
    CQWorldNode* node = ResolveFeatureNode(feature, &p.node);
    CQWorldNode* from = ResolveFeatureNode(feature, &p.from);
    Transform* current = node != nullptr ? node->GetTransform(0) : nullptr;
    const Transform* model = from != nullptr ? from->GetTransform(0) : nullptr;
    if (current != nullptr && model != nullptr)
        current->SetRotation(model->rotation);
    return 0;
}

int ExecutePlaceNode(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faPlaceNode>(feature);
    CQWorldNode* node = ResolveFeatureNode(feature, &p.node);
    CQWorldNode* from = ResolveFeatureNode(feature, &p.from);
    if (node == nullptr || from == nullptr || node == from)
        return 0;
    if (node->CopyTransformFrom(from, p.rotation, p.scale, p.children) == 0)
        return 0;
    node->GetTransform(1)->SetFlags(kTransformChanged, 1);
    if (node->Room() == from->Room() && node->Sector() == from->Sector())
        return 0;
    if (from->GetBehaviour(kBehaviourKindRoom) != nullptr)
        node->Reparent(from, nullptr, 1, from->Sector());
    else if (from->Sector() != nullptr && from->Sector() != node->Sector())
        node->Reparent(nullptr, nullptr, 1, from->Sector());
    return 0;
}

int ExecuteFollowNode(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faFollowNode>(feature);
    CQWorldNode* follower = ResolveFeatureNode(feature, &p.follower);
    CQWorldNode* target = ResolveFeatureNode(feature, &p.target);
    const Transform* goal = target != nullptr ? target->GetTransform(0) : nullptr;
    if (follower == nullptr || goal == nullptr || follower == target)
        return 0;
    follower->MoveWithDamping(goal->position, p.rotation != 0 ? &goal->rotation : nullptr, p.maxSpeed, p.damping,
                              p.maxVelocityChange);
    return 0;
}

int ExecuteSetNodeToLookAt(CQFunctionActionParms* feature)
{
    auto* entry = static_cast<faSetNodeToLookAt*>(feature);
    auto& p = entry->params;
    CQWorldNode* node = ResolveFeatureNode(feature, &p.node);
    Transform* current = node != nullptr ? node->GetTransform(0) : nullptr;
    if (current == nullptr)
        return 0;
    // A step fired without activation starts its turn now: an unmade turn holds no record.
    if (p.turnMade == 0)
        entry->OnActivate(nullptr, nullptr);
    if (p.rememberTaken == 0) {
        p.remembered = CheckedHandleOf(node->GetObservedNode());
        node->SetObservedNode(nullptr);
        p.rememberTaken = 1;
    }
    CQWorldNode* target = ResolveFeatureNode(feature, &p.target);
    const Transform* goal = target != nullptr ? target->GetTransform(0) : nullptr;
    if (goal == nullptr)
        return 0;
    uint32_t animating = 1;
    CollectChangedAnimatedFloats(&p.turn, 1, timedelta, &animating);
    if (p.turn.interpolator == kNoInterpolator) {
        entry->flags |= kActionDone;
        node->SetObservedNode(target);
        entry->OnActivate(nullptr, nullptr);
        return 0;
    }
    Quaternion start = current->rotation;
    if (CQWorldNode* before = p.remembered.GetNode()) {
        if (const Transform* seen = before->GetTransform(0))
            FacingFrom(seen->position, current->position, &start);
    }
    Quaternion end = current->rotation;
    FacingFrom(goal->position, current->position, &end);
    Quaternion turned{};
    bQuatSlerp(&turned, start, end, p.turn.value);
    current->SetRotation(turned);
    return 0;
}

int ExecuteFollowSpline(CQFunctionActionParms* feature)
{
    auto* entry = static_cast<faFollowSpline*>(feature);
    auto& p = entry->params;
    CQWorldNode* at = FeatureActionNode(feature);
    auto* spline = static_cast<CQBehaviourSpline*>(FindNodeValueBehaviour(&p.spline, kBehaviourKindSpline, at));
    CQWorldNode* splineNode = ResolveNodeValue(&p.spline, at);
    CQWorldNode* moving = ResolveNodeValue(&p.moving, at);
    if (spline == nullptr || splineNode == nullptr || moving == nullptr || (entry->flags & kActionDone) != 0)
        return 0;

    int parametrisation = p.parametrisation;
    float t = 0.0f;
    if ((p.mode & kFollowByDistance) != 0) {
        if (const Vector3* moved = SecondMovement(moving))
            p.accumulator += std::sqrt(bVectorLengthSquared(*moved));
        t = p.offset + p.accumulator;
        parametrisation = kParametrisationDistance;
    } else if ((p.mode & kFollowBySplineTimer) != 0) {
        if ((p.mode & kFollowRestartSplineTimer) != 0)
            splineNode->SetTimer(0.0f);
        t = p.speed * splineNode->GetTimerValue() + p.offset;
    } else if ((p.mode & kFollowByMovingTimer) != 0) {
        if ((p.mode & kFollowRestartMovingTimer) != 0)
            moving->SetTimer(0.0f);
        t = p.speed * moving->GetTimerValue() + p.offset;
    } else {
        p.accumulator += timedelta;
        t = p.speed * p.accumulator + p.offset;
    }

    Vector3 position{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 tangent{0.0f, 0.0f, 0.0f, 0.0f};
    float roll = 0.0f;
    float fraction = 0.0f;
    const bool facing = (p.mode & kFollowFaceAlong) != 0;
    spline->Evaluate(&position, &roll, t, parametrisation, p.endBehaviour, 0, &fraction, facing ? &tangent : nullptr,
                     1, 0);
    Quaternion rotation{};
    const float tangentLength = std::sqrt(bVectorLengthSquared(tangent));
    const bool turn = facing && tangentLength > 0.0f;
    if (turn) {
        const float sign = (p.mode & kFollowKeepTangentSign) != 0 ? 1.0f : -1.0f;
        const Vector3 along{sign * tangent.x / tangentLength, sign * tangent.y / tangentLength,
                            sign * tangent.z / tangentLength, 0.0f};
        const Vector3 up{0.0f, 1.0f, 0.0f, 0.0f};
        bQuatLookAt(&rotation, along, &up);
    }

    if ((entry->flags & kActionRepeatForever) != 0 && p.endBehaviour == kEndClamp) {
        bool atEnd = false;
        bool known = true;
        switch (parametrisation) {
        case kParametrisationDistance:
            atEnd = t >= spline->statedLength;
            break;
        case kParametrisationPoints:
            atEnd = t >= float(spline->pointCount) * kSplineThousandths;
            break;
        case kParametrisationFraction:
            atEnd = t >= kSplineThousandths;
            break;
        default:
            known = false;
            break;
        }
        if (!known) {
            entry->flags &= ~kActionDone;
        } else if (atEnd) {
            entry->flags |= kActionDone;
            p.accumulator = 0.0f;
        }
    }
    moving->MoveWithDamping(position, turn ? &rotation : nullptr, p.maxSpeed, kSplineDamping, 0.0f);
    return 0;
}

int ExecuteReplicateNode(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faReplicateNode>(feature);
    CQWorldNode* at = FeatureActionNode(feature);
    CQWorldNode* source = ResolveNodeValue(&p.source, at);
    if (source == nullptr)
        return 0;
    CQWorldNode* parent = ResolveNodeValue(&p.parent, at);
    // Once bound, the sector reference holds the sector itself.
    auto* sector = static_cast<CQSector*>(p.sector.handle);
    if (sector == nullptr && p.sector.nameHash != 0) {
        CQMode_World* world = at != nullptr ? at->GetWorld() : nullptr;
        if (world == nullptr)
            world = GetCurrentWorld();
        sector = world != nullptr ? world->FindSectorByHash(p.sector.nameHash) : nullptr;
    }
    if (sector == nullptr && parent == nullptr) {
        parent = source->Parent().Resolve();
        sector = source->Sector();
    }
    if (sector == nullptr && parent != nullptr)
        sector = parent->Sector();
    if (sector == nullptr)
        return 0;
    CQWorldNode* copy = source->Clone(parent, sector, 0, kReplicaNamePattern, 1, 0, 1, nullptr);
    if (copy != nullptr)
        PointNodeValueAt(&p.copy, copy);
    return 0;
}
