#include "engine/behaviours/logic_behaviours.h"

#include "engine/behaviours/behaviour_condition.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/behaviours/trigger.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/node_referencing.h"
#include "engine/world/state_machine.h"
#include "engine/world/timer_counter.h"

void RegisterLogicBehaviours()
{
    using namespace korvex::engine;
    RegisterBehaviourClass<BehaviourActionList>(BehaviourActionList::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourCondition>(CQBehaviourCondition::kClassName, 0);
    RegisterBehaviourClass<BehaviourTimerCounter>(BehaviourTimerCounter::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourNodeRef>(CQBehaviourNodeRef::kClassName, 0);
    RegisterBehaviourClass<CQNodeReferencing>(CQNodeReferencing::kClassName, 0);
    RegisterBehaviourClass<BehaviourObserveNode>(BehaviourObserveNode::kClassName, 0);
    RegisterBehaviourClass<BehaviourPoolInfo>(BehaviourPoolInfo::kClassName, 0);
    RegisterBehaviourClass<CQStateMachine>("CQStateMachine", 0);
    RegisterBehaviourClass<CQBehaviourProp>(CQBehaviourProp::kClassName, 0);
    RegisterStateMachineElements();
    RegisterBehaviourClass<CQBehaviourTriggerBeam>(CQBehaviourTriggerBeam::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourTriggerBox>(CQBehaviourTriggerBox::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourTriggerPlane>(CQBehaviourTriggerPlane::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourTriggerSphere>(CQBehaviourTriggerSphere::kClassName, 0);
}
