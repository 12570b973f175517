#include "engine/world/behaviour_entity_class.h"

#include "engine/designer/entity_class.h"
#include "engine/world/behaviour.h"

bool IsBehaviourOfEntityClass(const CQBehaviour* behaviour, uint32_t classHash, int exact, int)
{
    const CQEntityClass* instance = behaviour != nullptr ? behaviour->GetEntityInstance(true) : nullptr;
    if (instance == nullptr)
        return false;
    return exact != 0 ? instance->typeHash == classHash : instance->IsKindOf(classHash);
}
