#include "engine/features/node_query/node_query_features.h"

#include "engine/features/core/engine_features.h"
#include "platform/kernel/base/name_hash.h"

namespace {

void ClearNode(NodeValue* node)
{
    node->nameHash = 0;
    node->scope = 0;
    node->handle = nullptr;
}

} // namespace

FeatureParamList AreNodesWithinDistanceParamList()
{
    static const FeatureParam params[] = {
        {HashName("firstnode"), uint16_t(offsetof(AreNodesWithinDistanceParams, first)), kPropNode},
        {HashName("secondnode"), uint16_t(offsetof(AreNodesWithinDistanceParams, second)), kPropNode},
        {HashName("distance"), uint16_t(offsetof(AreNodesWithinDistanceParams, distance)), kPropFloat},
    };
    return ParamsOf(params);
}

const PropertyView& ffAreNodesWithinDistance::View()
{
    return EngineFeatureProperties().View(kEngineFeatureAreNodesWithinDistance);
}

void ffAreNodesWithinDistance::SetDefaults(AreNodesWithinDistanceParams* p)
{
    ClearNode(&p->first);
    ClearNode(&p->second);
    p->distance = kAreNodesWithinDistanceDefault;
}

ffAreNodesWithinDistance::ffAreNodesWithinDistance()
{
    ClearNode(&params.first);
    ClearNode(&params.second);
}
