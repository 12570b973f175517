#include "engine/features/feature_nodes.h"

#include <cstring>

#include "engine/core/node_reference.h"
#include "engine/designer/action_context.h"
#include "engine/designer/feature_base.h"
#include "engine/world/world_node.h"

namespace {

// The handle word keeps the four bytes of the checked handle at its start; the rest of a
// pointer-wide word stays zero.
CQNodeReference ReferenceOf(const NodeValue* value)
{
    CQNodeReference reference{value->nameHash, uint32_t(value->scope), kNoNodeHandle};
    if (value->handle != nullptr)
        std::memcpy(&reference.handle, &value->handle, sizeof reference.handle);
    return reference;
}

void StoreHandle(NodeValue* value, const CQCheckedNodeHandle& handle)
{
    value->handle = nullptr;
    std::memcpy(&value->handle, &handle, sizeof handle);
}

} // namespace

void ClearNodeValue(NodeValue* value)
{
    value->nameHash = 0;
    value->scope = 0;
    value->handle = nullptr;
}

CQWorldNode* ResolveNodeValue(NodeValue* value, CQWorldNode* context)
{
    if (value->nameHash == 0 && value->handle == nullptr)
        return nullptr;
    CQNodeReference reference = ReferenceOf(value);
    CQWorldNode* node = reference.Resolve(context);
    StoreHandle(value, CheckedHandleOf(node));
    return node;
}

CQBehaviour* FindNodeValueBehaviour(NodeValue* value, int kind, CQWorldNode* context)
{
    if (ResolveNodeValue(value, context) == nullptr)
        return nullptr;
    CQNodeReference reference = ReferenceOf(value);
    return reference.FindBehaviour(kind, context);
}

void PointNodeValueAt(NodeValue* value, CQWorldNode* node)
{
    if (node == nullptr || node->IsNone()) {
        ClearNodeValue(value);
        return;
    }
    value->nameHash = node->NameHash();
    value->scope = 0;
    StoreHandle(value, node->CheckedHandle());
}

void ForgetNodeValueHandle(NodeValue* value)
{
    value->handle = nullptr;
}

CQWorldNode* FeatureActionNode(CQFunctionActionParms* feature)
{
    return feature != nullptr ? GetActionNode(feature->context) : nullptr;
}

CQWorldNode* ResolveFeatureNode(CQFunctionActionParms* feature, NodeValue* value)
{
    return ResolveNodeValue(value, FeatureActionNode(feature));
}
