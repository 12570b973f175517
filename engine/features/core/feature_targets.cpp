#include "engine/features/core/feature_targets.h"

#include <cstring>

#include "engine/features/core/action_context.h"
#include "engine/world/node_reference.h"

namespace {

// The checked handle lives in the low four bytes of the value's handle word; a word never
// written (a reference not yet activated) holds no handle, not the handle of slot 0.
CQNodeReference ReferenceOf(const NodeValue& value)
{
    CQNodeReference reference{value.nameHash, uint32_t(value.scope), kNoNodeHandle};
    if (value.handle != nullptr)
        std::memcpy(&reference.handle, &value.handle, sizeof reference.handle);
    return reference;
}

template <class T>
int Compare(int32_t code, T measured, T reference)
{
    switch (code) {
    case kCompareAtMost:
        return measured <= reference ? 1 : 0;
    case kCompareBelow:
        return measured < reference ? 1 : 0;
    case kCompareAtLeast:
        return measured >= reference ? 1 : 0;
    case kCompareAbove:
        return measured > reference ? 1 : 0;
    case kCompareEqual:
        return measured == reference ? 1 : 0;
    case kCompareNotEqual:
        return measured != reference ? 1 : 0;
    default:
        return 0;
    }
}

} // namespace

CQWorldNode* FeatureNode(const NodeValue& value, CQActionContext* context)
{
    CQNodeReference reference = ReferenceOf(value);
    return reference.Resolve(GetActionNode(context));
}

CQWorldNode* FeatureNodeInCurrentWorld(const NodeValue& value)
{
    CQNodeReference reference = ReferenceOf(value);
    return reference.Resolve(nullptr);
}

CQBehaviour* FeatureBehaviour(const NodeValue& value, uint8_t kind, CQActionContext* context)
{
    CQNodeReference reference = ReferenceOf(value);
    return reference.FindBehaviour(kind, GetActionNode(context));
}

int CompareFeatureValues(int32_t code, int32_t measured, int32_t reference)
{
    return Compare(code, measured, reference);
}

int CompareFeatureValues(int32_t code, float measured, float reference)
{
    return Compare(code, measured, reference);
}
