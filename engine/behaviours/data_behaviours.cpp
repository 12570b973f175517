#include "engine/behaviours/data_behaviours.h"

#include "engine/behaviours/group_behaviour.h"

void RegisterDataBehaviours()
{
    RegisterBehaviourClass<CQBehaviourGroup>(CQBehaviourGroup::kClassName, 0);
}
