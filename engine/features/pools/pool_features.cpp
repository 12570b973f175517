#include "engine/features/pools/pool_features.h"

#include <cstddef>

#include "engine/features/engine_features.h"
#include "engine/features/feature_nodes.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_pools.h"
#include "engine/world/node_referencing.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

using korvex::engine::BehaviourPoolInfo;

namespace {

// A node the pool actions may touch: the world marks pooled nodes renderable.
bool IsPoolable(const CQWorldNode* node)
{
    return node != nullptr && (node->Flags() & kNodeRenderable) != 0;
}

// The replica pool of a poolable source node, or null.
NodePool* ReplicaPoolOf(const CQWorldNode* source)
{
    if (!IsPoolable(source))
        return nullptr;
    BehaviourPoolInfo* info = FindPoolInfo(source);
    return info != nullptr ? static_cast<NodePool*>(info->NodePool()) : nullptr;
}

// The pool member of that index; null for an index outside the pool's members.
CQWorldNode* MemberAt(const NodePool* pool, int32_t index)
{
    if (pool == nullptr || index < 0 || index >= pool->count)
        return nullptr;
    return pool->members[index];
}

// The node's pool lock: its membership decides what the lock holds on to, the node's flag
// records it.
void SetPoolLock(CQWorldNode* node, int lock)
{
    BehaviourPoolInfo* info = FindPoolInfo(node);
    if (info != nullptr)
        ReleasePoolMember(info->Membership(), lock);
    if (lock != 0)
        node->Flags() |= kNodeLockedInPool;
    else
        node->Flags() &= ~kNodeLockedInPool;
}

// The root, then its descendants carrying a reference point, depth first in child order,
// until `out` holds kMaxPlacementPoints.
void CollectPlacementPoints(CQWorldNode* node, CQWorldNode** out, int* count)
{
    CQWorldNode* first = node->FirstChild().Resolve();
    if (first == nullptr)
        return;
    CQWorldNode* child = first;
    do {
        if (*count >= kMaxPlacementPoints)
            return;
        // A reference point marks a placement point.
        if (child->GetBehaviour(kBehaviourKindRefPoint) != nullptr)
            out[(*count)++] = child;
        CollectPlacementPoints(child, out, count);
        child = child->NextSibling().Resolve();
    } while (child != nullptr && child->Handle() != first->Handle());
}

} // namespace

// --- parameters -----------------------------------------------------------------------------

FeatureParamList LockNodeRefAssignmentParamList()
{
    using P = LockNodeRefAssignmentParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, referenceNode, "noderefnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, pooledNode, "poolednode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, lock, "lock", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList TransferNodeRefsParamList()
{
    using P = TransferNodeRefsParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, from, "fromnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, to, "tonode", kPropNode),
    };
    return ParamsOf(params);
}

FeatureParamList DeactivatePoolNodeParamList()
{
    using P = DeactivatePoolNodeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, source, "poolnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, index, "index", kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList LockPoolNodeParamList()
{
    using P = LockPoolNodeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, source, "poolnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, index, "index", kPropInt32),
        ENGINE_FEATURE_KEYED_PARAM(P, lock, "lock", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList PlacePoolNodesParamList()
{
    using P = PlacePoolNodesParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, source, "poolnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, root, "placementroot", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, placed, "firstplaced", kPropNode),
    };
    return ParamsOf(params);
}

FeatureParamList SetPoolReserveSizeParamList()
{
    using P = SetPoolReserveSizeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, source, "poolnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, reserve, "reservesize", kPropUInt32),
    };
    return ParamsOf(params);
}

// --- classes --------------------------------------------------------------------------------

void faLockNodeRefAssignment::SetDefaults(Params* p)
{
    ClearNodeValue(&p->referenceNode);
    ClearNodeValue(&p->pooledNode);
    p->lock = 1;
}

void faTransferNodeRefs::SetDefaults(Params* p)
{
    ClearNodeValue(&p->from);
    ClearNodeValue(&p->to);
}

void faDeactivatePoolNode::SetDefaults(Params* p)
{
    ClearNodeValue(&p->source);
    p->index = 0;
}

void faLockPoolNode::SetDefaults(Params* p)
{
    ClearNodeValue(&p->source);
    p->index = 0;
    p->lock = 1;
}

void faPlacePoolNodes::SetDefaults(Params* p)
{
    ClearNodeValue(&p->source);
    p->source.nameHash = kSelfNodeHash;
    p->source.scope = kSelfNodeScope;
    ClearNodeValue(&p->root);
    ClearNodeValue(&p->placed);
}

void faSetPoolReserveSize::SetDefaults(Params* p)
{
    ClearNodeValue(&p->source);
    p->reserve = 0;
}

// --- execute functions ----------------------------------------------------------------------

int ExecuteLockNodeRefAssignment(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faLockNodeRefAssignment>(feature);
    CQWorldNode* at = FeatureActionNode(feature);
    CQWorldNode* pooled = ResolveNodeValue(&p.pooledNode, at);
    auto* placeholder =
        static_cast<CQBehaviourNodeRef*>(FindNodeValueBehaviour(&p.referenceNode, kBehaviourKindNodeRef, at));
    if (pooled != nullptr && placeholder == nullptr) {
        if (IsPoolable(pooled))
            SetPoolLock(pooled, p.lock);
    } else if (pooled == nullptr && placeholder != nullptr) {
        if (CQWorldNode* designated = placeholder->GetTarget())
            SetPoolLock(designated, p.lock);
    }
    return 0;
}

int ExecuteTransferNodeRefs(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faTransferNodeRefs>(feature);
    CQWorldNode* at = FeatureActionNode(feature);
    CQWorldNode* from = ResolveNodeValue(&p.from, at);
    CQWorldNode* to = ResolveNodeValue(&p.to, at);
    if (!IsPoolable(from) || !IsPoolable(to) || from == to)
        return 0;
    while (auto* referencing = static_cast<CQNodeReferencing*>(from->GetBehaviour(kBehaviourKindNodeReferencing))) {
        referencing->ReleaseAllNodes();
        // A behaviour that cannot join the other node stays: the walk must not spin on it.
        if (to->MoveBehaviourFrom(from, referencing) == 0)
            break;
        referencing->AdoptPoolNodes();
    }
    return 0;
}

int ExecuteDeactivatePoolNode(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faDeactivatePoolNode>(feature);
    NodePool* pool = ReplicaPoolOf(ResolveFeatureNode(feature, &p.source));
    if (CQWorldNode* member = MemberAt(pool, p.index))
        member->SetActive(0, 0, 1, 0);
    return 0;
}

int ExecuteLockPoolNode(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faLockPoolNode>(feature);
    NodePool* pool = ReplicaPoolOf(ResolveFeatureNode(feature, &p.source));
    CQWorldNode* member = MemberAt(pool, p.index);
    BehaviourPoolInfo* info = FindPoolInfo(member);
    if (info != nullptr)
        ReleasePoolMember(info->Membership(), p.lock);
    return 0;
}

int ExecutePlacePoolNodes(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faPlacePoolNodes>(feature);
    CQWorldNode* at = FeatureActionNode(feature);
    CQWorldNode* source = ResolveNodeValue(&p.source, at);
    CQWorldNode* root = ResolveNodeValue(&p.root, at);
    BehaviourPoolInfo* info = IsPoolable(source) ? FindPoolInfo(source) : nullptr;
    if (info == nullptr || root == nullptr || (info->NodePool() == nullptr && info->PoolReference() == nullptr))
        return 0;
    CQWorldNode* points[kMaxPlacementPoints] = {root};
    int count = 1;
    CollectPlacementPoints(root, points, &count);
    CQWorldNode* first = nullptr;
    for (int i = 0; i < count; ++i) {
        // A point without a place takes no node from the pool.
        const Transform* point = points[i]->GetTransform(0);
        if (point == nullptr)
            continue;
        CQWorldNode* placed = source->GetPooledNode(1);
        if (placed == nullptr)
            continue;
        const Vector3 position = point->position;
        placed->PlaceAt(&position, nullptr, placed->Parent().Resolve(), placed->Sector(), 1);
        placed->SetActive(1, 1, 1, 1);
        if (first == nullptr)
            first = placed;
    }
    if (first != nullptr)
        PointNodeValueAt(&p.placed, first);
    return 0;
}

int ExecuteSetPoolReserveSize(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faSetPoolReserveSize>(feature);
    NodePool* pool = ReplicaPoolOf(ResolveFeatureNode(feature, &p.source));
    if (pool != nullptr && p.reserve < uint32_t(pool->count))
        pool->reserve = uint16_t(p.reserve);
    return 0;
}
