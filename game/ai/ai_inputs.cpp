#include "game/ai/ai_inputs.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"
#include "game/ai/ai_world_view.h"
#include "game/world/designer_values.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr int kStageBuild = 2;

} // namespace

uint32_t CAIGenericInput::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CAIGenericInput::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

float CAIGenericInput::Evaluate(int32_t, CQWorldNode*, CQWorldNode*, int32_t)
{
    return 0.0f;
}

int32_t CAIGenericInput::BuildRuleSet(CQWorldNode*, int32_t)
{
    return 0;
}

uint32_t CAIFuzzyInput::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CAIFuzzyInput::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CAIGenericInput::IsA(typeId);
}

CAIGenericInput* AIInputOf(CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    CQBehaviour* behaviour = node->GetBehaviour(kBehaviourKindRefPoint);
    return behaviour != nullptr && behaviour->IsA(CAIGenericInput::GetTypeId())
               ? static_cast<CAIGenericInput*>(behaviour)
               : nullptr;
}

uint32_t CAIFixedInput::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CAIFixedInput::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CAIGenericInput::IsA(typeId);
}

int CAIFixedInput::Notify(CQMode_World* world, int stage)
{
    const int result = CAIGenericInput::Notify(world, stage);
    if (stage == kStageBuild) {
        fields = GetEntityInstance(true);
        rangeMin = DesignerFloat("m_RangeMin", 0.0f);
        rangeMax = DesignerFloat("m_RangeMax", 0.0f);
        // Evaluators sit two levels under the world view's node.
        CQWorldNode* parent = node != nullptr && !node->IsNone() ? node->Parent().Resolve() : nullptr;
        CQWorldNode* grandparent = parent != nullptr ? parent->Parent().Resolve() : nullptr;
        worldView = AIWorldViewOf(grandparent);
    }
    return result;
}

float CAIFixedInput::ClampToRange(float x) const
{
    if (x > rangeMax)
        return rangeMax;
    if (x > rangeMin)
        return x;
    return rangeMin;
}

float CAIFixedInput::DesignerFloat(const char* field, float fallback) const
{
    float value = fallback;
    if (!ReadDesignerField(fields != nullptr ? fields : GetEntityInstance(true), HashName(field), kTypeFloat, &value,
                           sizeof value))
        return fallback;
    return value;
}
