#include "engine/features/effects/effect_features.h"

#include <cstddef>

#include "engine/effects/effect_behaviour.h"
#include "engine/features/feature_nodes.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_pools.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

using korvex::engine::BehaviourPoolInfo;

namespace {

// The replica pool of a node the world marks as a pool's source (renderable, with pool info),
// or null.
NodePool* SourcePoolOf(const CQWorldNode* node)
{
    if ((node->Flags() & kNodeRenderable) == 0 || (node->StateFlags() & kNodeStatePoolInfo) == 0)
        return nullptr;
    BehaviourPoolInfo* info = FindPoolInfo(node);
    return info != nullptr ? static_cast<NodePool*>(info->NodePool()) : nullptr;
}

} // namespace

FeatureParamList OffsetEffectParamList()
{
    using P = OffsetEffectParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, offset, "starttimeoffset", kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList RestartEffectParamList()
{
    using P = RestartEffectParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, recursive, "recursive", kPropByteBool),
        ENGINE_FEATURE_KEYED_PARAM(P, placement, "placementnode", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, copyOrientation, "copyorientation", kPropByteBool),
        ENGINE_FEATURE_KEYED_PARAM(P, usePool, "usepool", kPropByteBool),
        ENGINE_FEATURE_KEYED_PARAM(P, pickByIndex, "pickbyindex", kPropByteBool),
        ENGINE_FEATURE_KEYED_PARAM(P, index, "poolindex", kPropUInt8),
        ENGINE_FEATURE_KEYED_PARAM(P, output, "output", kPropNode),
    };
    return ParamsOf(params);
}

FeatureParamList SwitchEffectParamList()
{
    using P = SwitchEffectParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_KEYED_PARAM(P, node, "node", kPropNode),
        ENGINE_FEATURE_KEYED_PARAM(P, recursive, "recursive", kPropByteBool),
    };
    return ParamsOf(params);
}

void faOffsetEffect::SetDefaults(OffsetEffectParams* p)
{
    ClearNodeValue(&p->node);
    p->offset = 0.0f;
}

void faRestartEffect::SetDefaults(RestartEffectParams* p)
{
    ClearNodeValue(&p->node);
    p->recursive = 0;
    ClearNodeValue(&p->placement);
    p->copyOrientation = 1;
    p->usePool = 1;
    p->pickByIndex = 0;
    p->index = 0;
    ClearNodeValue(&p->output);
}

void faSwitchOnEffect::SetDefaults(SwitchEffectParams* p)
{
    ClearNodeValue(&p->node);
    p->recursive = 0;
}

void faSwitchOffEffect::SetDefaults(SwitchEffectParams* p)
{
    ClearNodeValue(&p->node);
    p->recursive = 0;
}

int ExecuteOffsetEffect(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faOffsetEffect>(feature);
    // The running effect keeps its timer: the offset applies from its next reset or restart.
    CQBehaviour* effect = FindNodeValueBehaviour(&p.node, kBehaviourKindEffect, FeatureActionNode(feature));
    if (effect != nullptr && effect->IsA(CQBehaviourEffect::GetTypeId()))
        static_cast<CQBehaviourEffect*>(effect)->SetStartTimeOffset(p.offset);
    return 0;
}

int ExecuteRestartEffect(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faRestartEffect>(feature);
    CQWorldNode* at = FeatureActionNode(feature);
    CQWorldNode* node = ResolveNodeValue(&p.node, at);
    if (node == nullptr)
        return 0;
    NodePool* pool = SourcePoolOf(node);
    if (pool == nullptr || p.usePool == 0) {
        node->NotifyBehaviours(p.recursive);
    } else if (p.pickByIndex != 0) {
        // Only a member of the pool: an index past its members restarts nothing.
        if (p.index >= pool->count || pool->members[p.index] == nullptr)
            return 0;
        node = pool->members[p.index];
        node->NotifyBehaviours(p.recursive);
    } else {
        // An exhausted pool hands out nothing: there is no node to place or hand on.
        node = node->SpawnFromPool(p.recursive, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (node == nullptr)
            return 0;
    }
    if (CQWorldNode* placement = ResolveNodeValue(&p.placement, at))
        node->CopyTransformFrom(placement, p.copyOrientation, 0, 1);
    PointNodeValueAt(&p.output, node);
    return 0;
}

int ExecuteSwitchOnEffect(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faSwitchOnEffect>(feature);
    CQWorldNode* node = ResolveFeatureNode(feature, &p.node);
    if (node == nullptr)
        return 0;
    // An exhausted pool (its listener told) falls back on the source node's own effects.
    if (node->SpawnFromPoolOrFail(p.recursive, nullptr, nullptr, nullptr, nullptr, nullptr) == nullptr)
        node->NotifySwitchOn(p.recursive);
    return 0;
}

int ExecuteSwitchOffEffect(CQFunctionActionParms* feature)
{
    auto& p = FeatureParamsOf<faSwitchOffEffect>(feature);
    if (CQWorldNode* node = ResolveFeatureNode(feature, &p.node))
        SwitchOffEffects(node, p.recursive);
    return 0;
}
