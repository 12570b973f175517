#include "engine/features/node_query/node_query_features.h"

#include <cmath>

#include "engine/animation/actor_instance.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/behaviours/trigger.h"
#include "engine/designer/action_context.h"
#include "engine/designer/entity_class.h"
#include "engine/features/engine_features.h"
#include "engine/features/feature_nodes.h"
#include "engine/features/node_query/node_query_hooks.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_pools.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"

namespace {

const Transform* TransformOf(const CQWorldNode* node)
{
    return node != nullptr ? node->GetTransform(0) : nullptr;
}

void ResetVector(Vector3* v, float x)
{
    *v = Vector3{x, 0.0f, 0.0f, 1.0f};
}

// The sector a sector reference names: the one bound into it, else the one of its name in
// the current world.
CQSector* SectorOf(const NodeValue& reference)
{
    if (reference.handle != nullptr)
        return static_cast<CQSector*>(reference.handle);
    CQMode_World* world = GetCurrentWorld();
    return world != nullptr && reference.nameHash != 0 ? world->FindSectorByHash(reference.nameHash) : nullptr;
}

// --- ffIsNearNodeOfType -----------------------------------------------------------------------

struct NearSearch {
    const CQWorldNode* centre;
    Vector3 at;
    float r2;
    const CQEntityClass* example;  // the class filter, or null
    int32_t count = 0;
    float best;
    CQWorldNode* nearest = nullptr;
};

void Consider(NearSearch& s, CQWorldNode* candidate)
{
    if (s.example != nullptr) {
        const CQEntityClass* instance = candidate->EntityInstance();
        if (instance == nullptr || !instance->IsKindOf(s.example->typeHash))
            return;
    }
    const Transform* t = candidate->TransformField();
    if (t == nullptr)
        return;
    const float d2 = bVectorDistanceSquared(s.at, t->position);
    if (!(d2 <= s.r2))
        return;
    ++s.count;
    // Among equal distances the later candidate wins.
    if (s.best >= d2) {
        s.best = d2;
        s.nearest = candidate;
    }
}

} // namespace

// --- parameters -----------------------------------------------------------------------------

FeatureParamList AreNodesWithinDistanceParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(AreNodesWithinDistanceParams, first, "firstnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(AreNodesWithinDistanceParams, second, "secondnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(AreNodesWithinDistanceParams, distance, "distance", kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList NodeTestParamList()
{
    static const FeatureParam params[] = {ENGINE_FEATURE_KEYED_PARAM(NodeTestParams, node, "node", kPropNode)};
    return ParamsOf(params);
}

FeatureParamList SectorTestParamList()
{
    // A sector reference: once bound its handle holds the sector.
    static const FeatureParam params[] = {
        {HashName("sector"), uint16_t(offsetof(NodeTestParams, node)), kPropNode, 1, kAttrFlag40},
    };
    return ParamsOf(params);
}

FeatureParamList NodeVisibleParamList()
{
    using P = NodeVisibleParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, onScreen, "onscreen", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList InTriggerZoneParamList()
{
    using P = InTriggerZoneParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, boundsCentre, "boundscentre", kPropByteBool),
        ENGINE_FEATURE_KEYED_PARAM(P, trigger, "triggernode", kPropNode),
    };
    return ParamsOf(params);
}

FeatureParamList CrossedTriggerPlaneParamList()
{
    using P = CrossedTriggerPlaneParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, trigger, "triggernode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, direction, "direction", kPropEnum),
        ENGINE_FEATURE_KEYED_PARAM(P, ignoreExtent, "ignoreextent", kPropByteBool),
        ENGINE_FEATURE_KEYED_PARAM(P, lastSide, "lastside", kPropInt8),
    };
    return ParamsOf(params);
}

FeatureParamList IsNearNodeOfTypeParamList()
{
    using P = IsNearNodeOfTypeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, radius, "radius", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, centre, "centrenode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, example, "examplenode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, match, "matchflags", kPropBitfield),
        {HashName("samekind"), uint16_t(offsetof(P, match)), kPropBitfieldEntry, 1, 0, kNearMatchKind},
        {HashName("sameclass"), uint16_t(offsetof(P, match)), kPropBitfieldEntry, 1, 0, kNearMatchClass},
        ENGINE_FEATURE_KEYED_PARAM(P, nearest, "nearestnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, direction, "direction", kPropVector3),
        ENGINE_FEATURE_KEYED_PARAM(P, distance, "distanceout", kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList NodesHaveLineOfSightParamList()
{
    using P = NodesHaveLineOfSightParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, from, "fromnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, to, "tonode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, radius, "radius", kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, obstruction, "obstruction", kPropVector3),
    };
    return ParamsOf(params);
}

FeatureParamList IsInContactParamList()
{
    using P = IsInContactParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, first, "firstnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, standingOnly, "standingonly", kPropByteBool),
        ENGINE_FEATURE_KEYED_PARAM(P, second, "secondnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, touched, "touchednode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, normal, "normal", kPropVector3),
    };
    return ParamsOf(params);
}

// --- classes --------------------------------------------------------------------------------

const PropertyView& ffAreNodesWithinDistance::View()
{
    return EngineFeatureProperties().View(kEngineFeatureAreNodesWithinDistance);
}

void ffAreNodesWithinDistance::SetDefaults(AreNodesWithinDistanceParams* p)
{
    ClearNodeValue(&p->first);
    ClearNodeValue(&p->second);
    p->distance = kAreNodesWithinDistanceDefault;
}

ffAreNodesWithinDistance::ffAreNodesWithinDistance()
{
    ClearNodeValue(&params.first);
    ClearNodeValue(&params.second);
}

void ffNodeExists::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
}
void ffNodeEnabled::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
}
void ffNodeVisible::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
    p->onScreen = 0;
}
void ffIsSectorLoaded::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
}
void ffAreRequiredSectorsLoaded::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
}
void ffInTriggerZone::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
    p->boundsCentre = 0;
    ClearNodeValue(&p->trigger);
}
void ffCrossedTriggerPlane::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
    ClearNodeValue(&p->trigger);
    p->direction = kCrossToNegative;
    p->ignoreExtent = 1;
    p->lastSide = kNoSideSeen;
}
void ffIsNearNodeOfType::SetDefaults(Params* p)
{
    p->radius = kNearSearchRadiusDefault;
    ClearNodeValue(&p->centre);
    ClearNodeValue(&p->example);
    p->match = kNearMatchKind | kNearMatchClass;
    ClearNodeValue(&p->nearest);
    ResetVector(&p->direction, 1.0f);
    p->distance = 0.0f;
}
void ffNodesHaveLineOfSight::SetDefaults(Params* p)
{
    ClearNodeValue(&p->from);
    ClearNodeValue(&p->to);
    p->radius = kSightRadiusDefault;
    ResetVector(&p->obstruction, 0.0f);
}
void ffIsAnimating::SetDefaults(Params* p)
{
    ClearNodeValue(&p->node);
}
void ffIsInContact::SetDefaults(Params* p)
{
    ClearNodeValue(&p->first);
    p->standingOnly = 0;
    ClearNodeValue(&p->second);
    ClearNodeValue(&p->touched);
    ResetVector(&p->normal, 0.0f);
}

// --- execute functions ----------------------------------------------------------------------

int ExecuteAreNodesWithinDistance(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<ffAreNodesWithinDistance>(feature);
    const Transform* a = TransformOf(ResolveFeatureNode(feature, &p.first));
    const Transform* b = TransformOf(ResolveFeatureNode(feature, &p.second));
    if (a == nullptr || b == nullptr)
        return 0;
    return bVectorDistanceSquared(a->position, b->position) < p.distance * p.distance ? 1 : 0;
}

int ExecuteNodeExists(CQFunctionActionParms* feature)
{
    // The cached node is not trusted: the name is looked up afresh.
    const NodeValue& reference = FeatureParamsOf<ffNodeExists>(feature).node;
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr || reference.nameHash == 0)
        return 0;
    return world->FindNodeByHash(reference.nameHash, nullptr, nullptr, 0) != nullptr ? 1 : 0;
}

int ExecuteNodeEnabled(CQFunctionActionParms* feature)
{
    const CQWorldNode* node = ResolveFeatureNode(feature, &FeatureParamsOf<ffNodeEnabled>(feature).node);
    return node != nullptr && (node->Flags() & kNodeEnabled) != 0 ? 1 : 0;
}

int ExecuteNodeVisible(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<ffNodeVisible>(feature);
    const CQWorldNode* node = ResolveFeatureNode(feature, &p.node);
    if (node == nullptr)
        return 0;
    if (p.onScreen != 0)
        return node->IsVisible() ? 1 : 0;
    return (node->Flags() & kNodeShown) != 0 ? 1 : 0;
}

int ExecuteIsSectorLoaded(CQFunctionActionParms* feature)
{
    const CQSector* sector = SectorOf(FeatureParamsOf<ffIsSectorLoaded>(feature).node);
    return sector != nullptr && sector->IsLoaded() ? 1 : 0;
}

int ExecuteAreRequiredSectorsLoaded(CQFunctionActionParms* feature)
{
    const CQWorldNode* node = ResolveFeatureNode(feature, &FeatureParamsOf<ffAreRequiredSectorsLoaded>(feature).node);
    return node != nullptr && CQWorldNode::IsReady(node) ? 1 : 0;
}

int ExecuteInTriggerZone(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<ffInTriggerZone>(feature);
    CQWorldNode* at = FeatureActionNode(feature);
    const CQWorldNode* node = ResolveNodeValue(&p.node, at);
    auto* trigger = static_cast<CQBehaviourTrigger*>(FindNodeValueBehaviour(&p.trigger, kBehaviourKindTrigger, at));
    const Transform* t = TransformOf(node);
    if (t == nullptr || trigger == nullptr)
        return 0;
    Vector3 point = t->position;
    if (p.boundsCentre != 0)
        node->GetBoundsCentre(&point);
    const float asArray[4] = {point.x, point.y, point.z, 1.0f};
    return trigger->IsInside(asArray) ? 1 : 0;
}

int ExecuteCrossedTriggerPlane(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<ffCrossedTriggerPlane>(feature);
    CQWorldNode* at = FeatureActionNode(feature);
    const Transform* moving = TransformOf(ResolveNodeValue(&p.node, at));
    auto* trigger = static_cast<CQBehaviourTrigger*>(FindNodeValueBehaviour(&p.trigger, kBehaviourKindTrigger, at));
    if (moving == nullptr || trigger == nullptr || trigger->shape != kTriggerPlane)
        return 0;
    auto* plane = static_cast<CQBehaviourTriggerPlane*>(trigger);
    const float position[4] = {moving->position.x, moving->position.y, moving->position.z, 1.0f};
    const int8_t side = plane->SignedDistance(position, nullptr) > 0.0f ? 1 : 0;
    if (p.lastSide == kNoSideSeen) {
        p.lastSide = side;
        return 0;
    }
    if (side == p.lastSide)
        return 0;
    // The new side is kept before the extent test: a crossing outside the extent is spent.
    p.lastSide = side;
    if (p.ignoreExtent == 0) {
        const Transform* frame = TransformOf(trigger->node);
        if (frame == nullptr)
            return 0;
        Matrix44 inverse;
        frame->GetInverseMatrix(&inverse);
        Vector4 local{position[0], position[1], position[2], 1.0f};
        bmTransformPoint4(inverse, &local);
        float u = 0.0f;
        float v = 0.0f;
        switch (plane->axis) {
        case 0:
            u = local.x;
            v = local.z;
            break;
        case 1:
            u = local.x;
            v = local.y;
            break;
        case 2:
            u = local.z;
            v = local.y;
            break;
        default:
            break;
        }
        if (std::fabs(u) > plane->width * 0.5f || std::fabs(v) > plane->height * 0.5f)
            return 0;
    }
    switch (p.direction) {
    case kCrossToNegative:
        return side == 0 ? 1 : 0;
    case kCrossToPositive:
        return side == 1 ? 1 : 0;
    case kCrossEither:
        return 1;
    default:
        return 0;
    }
}

int ExecuteIsNearNodeOfType(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<ffIsNearNodeOfType>(feature);
    CQWorldNode* at = FeatureActionNode(feature);
    CQWorldNode* centre = ResolveNodeValue(&p.centre, at);
    CQWorldNode* example = ResolveNodeValue(&p.example, at);
    const Transform* centreTransform = centre != nullptr ? centre->TransformField() : nullptr;
    if (example == nullptr || centreTransform == nullptr)
        return 0;

    NearSearch s{};
    s.centre = centre;
    s.at = centreTransform->position;
    s.r2 = p.radius * p.radius;
    s.best = s.r2;
    s.example = (p.match & kNearMatchClass) != 0 ? example->EntityInstance() : nullptr;
    int kind = -1;
    if ((p.match & kNearMatchKind) != 0) {
        if (const CQBehaviour* first = example->GetBehaviourAt(0))
            kind = first->kind;
    }

    korvex::engine::BehaviourPoolInfo* info = FindPoolInfo(example);
    const auto* pool = info != nullptr ? static_cast<const NodePool*>(info->NodePool()) : nullptr;
    if (pool != nullptr) {
        // A pool's members stand for its kind: the shown ones count, the centre among them.
        for (int32_t i = 0; i < pool->count; ++i) {
            CQWorldNode* member = pool->members[i];
            if (member != nullptr && (member->Flags() & kNodeShown) != 0)
                Consider(s, member);
        }
    } else {
        CQMode_World* world = GetActionWorld(feature->context);
        const uint32_t sectors = world != nullptr ? world->SectorCount() : 0;
        for (uint32_t i = 0; i < sectors; ++i) {
            const CQSector* sector = world->SectorAt(i);
            if (sector == nullptr)
                continue;
            if (kind >= 0 && kind < kSectorKindCount) {
                const uint32_t count = sector->KindCount(kind);
                for (uint32_t k = 0; k < count; ++k) {
                    CQBehaviour* behaviour = sector->KindAt(kind, k);
                    CQWorldNode* node = behaviour != nullptr ? behaviour->node : nullptr;
                    if (node != nullptr && node != centre && !node->IsNone() && node->Handle() != centre->Handle())
                        Consider(s, node);
                }
            } else {
                for (int list = 0; list < kSectorListCount; ++list) {
                    for (CQWorldNode* node = sector->NextNodeInList(list, nullptr, 0); node != nullptr;
                         node = sector->NextNodeInList(list, node, 0)) {
                        if (node->Handle() != centre->Handle())
                            Consider(s, node);
                    }
                }
            }
        }
    }
    if (s.count == 0 || s.nearest == nullptr)
        return 0;
    const Vector3 to = s.nearest->TransformField()->position;
    Vector3 d{to.x - s.at.x, to.y - s.at.y, to.z - s.at.z, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A match at the centre itself has no direction: the old one stays.
    if (length > 0.0f)
        p.direction = Vector3{d.x / length, d.y / length, d.z / length, p.direction.w};
    p.distance = length;
    PointNodeValueAt(&p.nearest, s.nearest);
    return s.count;
}

int ExecuteNodesHaveLineOfSight(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<ffNodesHaveLineOfSight>(feature);
    CQWorldNode* at = FeatureActionNode(feature);
    CQWorldNode* from = ResolveNodeValue(&p.from, at);
    CQWorldNode* to = ResolveNodeValue(&p.to, at);
    const Transform* a = TransformOf(from);
    const Transform* b = TransformOf(to);
    if (a == nullptr || b == nullptr)
        return 0;
    NodeQueryPhysicsPort& physics = GetNodeQueryPhysicsPort();
    SimulationObjectBase* objects[2] = {AsSimulationObject(from->SimulationObject()),
                                        AsSimulationObject(to->SimulationObject())};
    auto* simulation = static_cast<BehaviourSimulationBase*>(from->FindSimulation(1));

    // Each object's own flag is put back as it was: an attached node keeps its 0x2000.
    uint32_t saved[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (objects[i] != nullptr)
            saved[i] = physics.CollisionFlags(objects[i]) & kSightExclusion;
    }
    for (SimulationObjectBase* object : objects) {
        if (object != nullptr)
            physics.SetCollisionFlags(object, kSightExclusion, kSightExclusion);
    }
    PhysicsSegmentQuery query{};
    query.flags = kSightQueryFlags;
    query.maxHits = 1;
    query.exclusionMask = kSightExclusion;
    query.radius = p.radius;
    const Vector3 segment{b->position.x - a->position.x, b->position.y - a->position.y,
                          b->position.z - a->position.z, 0.0f};
    PhysicsSegmentHit hit{};
    const int hits = physics.TestSegment(simulation, a->position, segment, query, &hit);
    if (hits > 0)
        p.obstruction = hit.position;
    else
        ResetVector(&p.obstruction, 0.0f);
    for (int i = 1; i >= 0; --i) {
        if (objects[i] != nullptr)
            physics.SetCollisionFlags(objects[i], kSightExclusion, saved[i]);
    }
    return hits > 0 ? 0 : 1;
}

int ExecuteIsAnimating(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<ffIsAnimating>(feature);
    CQWorldNode* at = FeatureActionNode(feature);
    auto* prop = static_cast<CQBehaviourProp*>(FindNodeValueBehaviour(&p.node, kBehaviourKindProp, at));
    return prop != nullptr && prop->model != nullptr && prop->model->IsAnimating() != 0 ? 1 : 0;
}

namespace {

// The contact of one body as the test asks for it, with the touched node and the normal as
// seen from the body written out; false when it has none.
bool TestBody(NodeQueryPhysicsPort& physics, const void* body, bool standingOnly, IsInContactParams& p)
{
    if (body == nullptr)
        return false;
    const PhysicsContact* contact = nullptr;
    if (standingOnly) {
        contact = physics.BodyStandingContact(body);
    } else if (physics.BodyTouching(body)) {
        for (int i = 0; i < kBodyContactSlots && contact == nullptr; ++i)
            contact = physics.BodyContactSlot(body, i);
    }
    if (contact == nullptr)
        return false;
    const bool mine = contact->first == body;
    const Vector3& stored = contact->normal;
    const Vector3 normal = mine ? stored : Vector3{-stored.x, -stored.y, -stored.z, stored.w};
    if (standingOnly && !(normal.y > kStandingNormalY))
        return false;
    const void* other = mine ? contact->second : contact->first;
    if (other == nullptr)
        return false;
    PointNodeValueAt(&p.touched, physics.BodyNode(other));
    p.normal = Vector3{normal.x, normal.y, normal.z, p.normal.w};
    return true;
}

} // namespace

int ExecuteIsInContact(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<ffIsInContact>(feature);
    CQWorldNode* at = FeatureActionNode(feature);
    auto* first = static_cast<SimulationObjectBase*>(
        FindNodeValueBehaviour(&p.first, kBehaviourKindSimulationObject, at));
    auto* second = static_cast<SimulationObjectBase*>(
        FindNodeValueBehaviour(&p.second, kBehaviourKindSimulationObject, at));
    ForgetNodeValueHandle(&p.touched);
    if (first == nullptr)
        return 0;
    NodeQueryPhysicsPort& physics = GetNodeQueryPhysicsPort();
    if (second != nullptr) {
        const PhysicsContact* contact = nullptr;
        switch (physics.ObjectKind(second)) {
        case kPhysicsKindBody: {
            const void* secondBody = physics.ObjectBody(second);
            const int shape = secondBody != nullptr ? physics.BodyShapeKind(secondBody) : kCollShapeNone;
            if (secondBody == nullptr || shape == kCollShapeMesh || shape == kCollShapeNone)
                contact = physics.FindContactWith(second, physics.ObjectBody(first));
            else
                contact = physics.FindContactWith(first, secondBody);
            break;
        }
        case kPhysicsKindSystem:
            contact = physics.FindSystemContact(first, physics.ObjectSystem(second));
            break;
        default:
            return 0;
        }
        if (contact == nullptr)
            return 0;
        PointNodeValueAt(&p.touched, second->node);
        return 1;
    }
    const bool standing = p.standingOnly != 0;
    switch (physics.ObjectKind(first)) {
    case kPhysicsKindBody:
        return TestBody(physics, physics.ObjectBody(first), standing, p) ? 1 : 0;
    case kPhysicsKindSystem: {
        const void* system = physics.ObjectSystem(first);
        if (system == nullptr)
            return 0;
        if (const void* root = physics.SystemRootBody(system))
            return TestBody(physics, root, standing, p) ? 1 : 0;
        const int parts = physics.SystemPartCount(system);
        for (int i = 0; i < parts; ++i) {
            if (TestBody(physics, physics.SystemPartBody(system, i), standing, p))
                return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}
