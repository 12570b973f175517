#include "engine/features/logic/logic_features.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "engine/animation/actor_feature_seam.h"
#include "engine/animation/animated_instances.h"
#include "engine/behaviours/behaviour_condition.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/designer/action_list.h"
#include "engine/designer/condition_tree.h"
#include "engine/designer/feature_comparison.h"
#include "engine/features/feature_nodes.h"
#include "engine/world/action_list_behaviour.h"
#include "engine/world/node_link_behaviours.h"
#include "engine/world/state_machine.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

namespace {

// The behaviour of the kind on the named node when it is of the class asked for.
template <class Behaviour>
Behaviour* BehaviourOf(NodeValue& value, uint8_t kind, uint32_t typeId, CQActionContext* context)
{
    CQBehaviour* found = FindNodeValueBehaviour(&value, kind, GetActionNode(context));
    return found != nullptr && found->IsA(typeId) ? static_cast<Behaviour*>(found) : nullptr;
}

CQStateMachine* MachineOf(NodeValue& value, CQActionContext* context)
{
    return BehaviourOf<CQStateMachine>(value, kBehaviourKindStateMachine, CQStateMachine::GetTypeId(), context);
}

CQBehaviourCondition* ConditionOf(NodeValue& value, CQActionContext* context)
{
    return BehaviourOf<CQBehaviourCondition>(value, kBehaviourKindCondition, CQBehaviourCondition::GetTypeId(),
                                             context);
}

// Links `ring` in after the last entry of `head`'s ring.
void AppendRing(CQActionListEntry* head, CQActionListEntry* ring)
{
    CQActionListEntry* last = head->previous;
    CQActionListEntry* ringLast = ring->previous;
    last->next = ring;
    ring->previous = last;
    ringLast->next = head;
    head->previous = ringLast;
}

bool InRing(CQActionListEntry* head, const CQActionListEntry* entry)
{
    CQActionListEntry* at = head;
    do {
        if (at == entry)
            return true;
        at = at->next;
    } while (at != head);
    return false;
}

// A frame count taken from a number of any sign: what cannot be counted is 0, what is too
// large is the largest count.
uint32_t FramesFrom(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= double(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return uint32_t(value);
}

// Stores the countdown in the step's own unit: a number meant for the other unit is taken by
// its value, never by its bits.
void StoreCountdown(CQActionListEntry* step, bool valueInFrames, ActionTime value)
{
    const bool stepInFrames = (step->flags & kActionCountdownInFrames) != 0;
    if (stepInFrames == valueInFrames) {
        step->countdown = value;
    } else if (stepInFrames) {
        step->countdown.frames = FramesFrom(value.seconds);
    } else {
        step->countdown.seconds = float(value.frames);
    }
}

void StoreSignedFrames(CQActionListEntry* step, int32_t frames)
{
    ActionTime value{};
    value.frames = FramesFrom(frames);
    StoreCountdown(step, true, value);
}

void StoreSeconds(CQActionListEntry* step, float seconds)
{
    ActionTime value{};
    value.seconds = seconds;
    StoreCountdown(step, false, value);
}

void Retime(CQActionListEntry* step, const SetActionListPropertiesParams& p)
{
    if ((step->flags & kActionDone) == 0) {
        switch (p.pendingSource) {
        case kCountdownFromSeconds:
            StoreSeconds(step, p.pendingSeconds);
            break;
        case kCountdownFromFrames:
            StoreSignedFrames(step, p.pendingFrames);
            break;
        case kCountdownFromStep:
            StoreCountdown(step, (step->flags & kActionIntervalInFrames) != 0, step->repeatInterval);
            break;
        default:
            break;
        }
    } else {
        switch (p.doneSource) {
        case kCountdownFromSeconds:
            StoreSeconds(step, p.doneSeconds);
            break;
        case kCountdownFromFrames:
            StoreSignedFrames(step, p.doneFrames);
            break;
        case kCountdownFromStep:
            StoreCountdown(step, (step->flags & kActionDelayInFrames) != 0, step->startDelay);
            break;
        default:
            break;
        }
    }
    if (p.setRepeatCount != 0)
        step->repeatCount = uint16_t(uint32_t(p.repeatCount) & 0xFFFF);
    if (p.setRepeatForever != 0) {
        if (p.repeatForever != 0)
            step->flags |= kActionRepeatForever;
        else
            step->flags &= ~kActionRepeatForever;
    }
}

CQActionListEntry* ListToRetime(SetActionListPropertiesParams& p, CQActionContext* context)
{
    switch (p.which) {
    case kRetimeConditionTrueList:
    case kRetimeConditionFalseList: {
        CQBehaviourCondition* condition = ConditionOf(p.conditionNode, context);
        if (condition == nullptr)
            return nullptr;
        return p.which == kRetimeConditionTrueList ? condition->trueList : condition->falseList;
    }
    case kRetimeNodeList: {
        CQWorldNode* node = ResolveNodeValue(&p.listNode, GetActionNode(context));
        return node != nullptr ? node->GetActionList() : nullptr;
    }
    default:
        return nullptr;
    }
}

// Resets the node's own behaviours, then those of the node a node reference placed there.
void ResetNodeBehaviours(CQWorldNode* node)
{
    for (int i = 0;; ++i) {
        CQBehaviour* behaviour = node->GetBehaviourAt(i);
        if (behaviour == nullptr)
            break;
        behaviour->Reset();
    }
    const CQBehaviour* placeholder = node->GetBehaviour(kBehaviourKindNodeRef);
    CQWorldNode* target =
        placeholder != nullptr ? static_cast<const CQBehaviourNodeRef*>(placeholder)->GetTarget() : nullptr;
    if (target != nullptr && target != node)
        ResetNodeBehaviours(target);
}

} // namespace

int ExecuteAttachActionList(CQFunctionActionParms* instance)
{
    AttachActionListParams& p = FeatureParamsOf<faAttachActionList>(instance);
    CQWorldNode* target = ResolveFeatureNode(instance, &p.target);
    CQWorldNode* source = ResolveFeatureNode(instance, &p.source);
    if (target == nullptr || source == nullptr)
        return 0;
    CQActionListEntry* targetList = target->GetActionList();
    CQActionListEntry* sourceList = source->GetActionList();
    if (targetList == nullptr || sourceList == nullptr)
        return 0;
    if (p.copy != 0) {
        CQActionListEntry* copy = CloneActionList(sourceList, target->Sector(), target, nullptr);
        if (copy != nullptr)
            AppendRing(targetList, copy);
        return 0;
    }
    // A ring cannot be moved into itself: the node would lose its own list.
    if (InRing(targetList, sourceList))
        return 0;
    AppendRing(targetList, sourceList);
    source->SetActionList(nullptr);
    return 0;
}

int ExecuteEnableActionList(CQFunctionActionParms* instance)
{
    NodeSwitchParams& p = FeatureParamsOf<faEnableActionList>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    if (p.on != 0)
        node->Flags() |= kNodeActionListRunning;
    else
        node->Flags() &= ~kNodeActionListRunning;
    return 0;
}

int ExecuteResetActionList(CQFunctionActionParms* instance)
{
    CQWorldNode* node = ResolveFeatureNode(instance, &FeatureParamsOf<faResetActionList>(instance).node);
    if (node == nullptr)
        return 0;
    if (CQActionListEntry* list = node->GetActionList()) {
        ResetActionList(list);
        node->Flags() |= kNodeActionListRunning;
    }
    return 0;
}

int ExecuteExecuteActionList(CQFunctionActionParms* instance)
{
    auto* step = static_cast<faExecuteActionList*>(instance);
    ExecuteActionListParams& p = step->params;
    if ((p.options & (kNestedListRestart | kNestedListFinished)) == (kNestedListRestart | kNestedListFinished)) {
        ResetActionList(p.list);
        p.options &= ~kNestedListFinished;
    }
    if (RunActionListStep(p.list, step->context) != 0) {
        step->flags |= kActionDone;
        p.options |= kNestedListFinished;
    } else {
        step->flags &= ~kActionDone;
    }
    return 0;
}

int ExecuteSetActionListProperties(CQFunctionActionParms* instance)
{
    SetActionListPropertiesParams& p = FeatureParamsOf<FaSetActionListProperties>(instance);
    CQActionListEntry* head = ListToRetime(p, instance->context);
    if (head == nullptr)
        return 0;
    if (p.allSteps != 0) {
        CQActionListEntry* step = head;
        do {
            Retime(step, p);
            step = step->next;
        } while (step != head);
        return 0;
    }
    // A negative index names no step.
    if (p.stepIndex < 0)
        return 0;
    CQActionListEntry* step = head;
    for (int32_t i = 0; i < p.stepIndex; ++i) {
        step = step->next;
        if (step == head)
            return 0;
    }
    Retime(step, p);
    return 0;
}

int ExecuteResetCondition(CQFunctionActionParms* instance)
{
    NodeSwitchParams& p = FeatureParamsOf<faResetCondition>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    if (p.on != 0 && (node->Flags() & kNodeEnabled) == 0)
        node->Enable(1, 0);
    ResetNodeBehaviours(node);
    return 0;
}

int ExecuteConditionIsExecuting(CQFunctionActionParms* instance)
{
    const CQBehaviourCondition* condition =
        ConditionOf(FeatureParamsOf<ffConditionIsExecuting>(instance).node, instance->context);
    return condition != nullptr && condition->state == kConditionInterval ? 1 : 0;
}

int ExecuteTransitionConditionStringMatch(CQFunctionActionParms* instance)
{
    // The action node's prop (found by its node state flag) must play through a playback
    // graph; the graph's current transition name must equal the text exactly.
    CQWorldNode* node = FeatureActionNode(instance);
    if (node == nullptr || (node->StateFlags() & kNodeStateProp) == 0)
        return 0;
    CQBehaviour* found = node->GetBehaviour(kBehaviourKindProp);
    if (found == nullptr || !found->IsA(CQBehaviourProp::GetTypeId()))
        return 0;
    CQActorInstance* model = static_cast<CQBehaviourProp*>(found)->model;
    if (model == nullptr || model->kind != kInstanceKindPlayback)
        return 0;
    bPlaybackInstance* graph = static_cast<CQPlaybackActorInstance*>(model)->GetAnimGraph();
    if (graph == nullptr)
        return 0;
    const char* current = GetActorFeaturePort().CurrentEventName(graph);
    const TransitionNameParams& p = FeatureParamsOf<ffTransitionConditionStringMatch>(instance);
    // The text field need not end inside its 64 bytes.
    const size_t length = strnlen(p.name, sizeof p.name);
    return current != nullptr && std::strlen(current) == length && std::memcmp(current, p.name, length) == 0 ? 1 : 0;
}

int ExecuteEvaluateExpression(CQFunctionActionParms* instance)
{
    return EvaluateCondition(&FeatureParamsOf<ffEvaluateExpression>(instance).expression, instance->context);
}

int ExecuteEnableStateMachine(CQFunctionActionParms* instance)
{
    EnableStateMachineParams& p = FeatureParamsOf<FaEnableStateMachine>(instance);
    if (CQStateMachine* machine = MachineOf(p.node, instance->context))
        machine->SetEnabled(p.enable != 0, p.restartFinished != 0);
    return 0;
}

int ExecuteExecCompleteStateMachine(CQFunctionActionParms* instance)
{
    const NodeSwitchParams& p = FeatureParamsOf<faExecCompleteStateMachine>(instance);
    // Looked up in the current world on each call and not kept: outside a world the machine's
    // node is not found even after an earlier call found it.
    NodeValue lookup = p.node;
    CQWorldNode* node = ResolveNodeValue(&lookup, nullptr);
    CQBehaviour* found = node != nullptr ? node->GetBehaviour(kBehaviourKindStateMachine) : nullptr;
    if (found != nullptr && found->IsA(CQStateMachine::GetTypeId()))
        static_cast<CQStateMachine*>(found)->RunToCompletion(p.on != 0);
    return 0;
}

int ExecuteResetStateMachine(CQFunctionActionParms* instance)
{
    if (CQStateMachine* machine = MachineOf(FeatureParamsOf<faResetStateMachine>(instance).node, instance->context))
        machine->ResetNow();
    return 0;
}

int ExecuteTestCurrentStateCompletedUpdates(CQFunctionActionParms* instance)
{
    StateUpdatesParams& p = FeatureParamsOf<ffTestCurrentStateCompletedUpdates>(instance);
    const CQStateMachine* machine = MachineOf(p.node, instance->context);
    if (machine == nullptr || machine->currentState == nullptr)
        return 0;
    int32_t reference = p.reference;
    if (const CQWorldNode* added = ResolveFeatureNode(instance, &p.addNode))
        reference = int32_t(uint32_t(reference) + uint32_t(added->GetCounterValue()));
    return CompareFeatureValues(p.comparison, int32_t(machine->currentState->loops), reference);
}

int ExecuteDataOnlyStep(CQFunctionActionParms*)
{
    return 0;
}

void FaSetActionListProperties::SetDefaults(SetActionListPropertiesParams* p)
{
    *p = {};
    p->which = kRetimeNodeList;
    p->repeatCount = 1;
    p->pendingSource = kCountdownFromStep;
    p->doneSource = kCountdownFromStep;
    p->allSteps = 1;
}

void ffTestCurrentStateCompletedUpdates::SetDefaults(StateUpdatesParams* p)
{
    *p = {};
    p->comparison = kCompareEqual;
}


FeatureParamList AttachActionListParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(AttachActionListParams, target, kPropNode),
        ENGINE_FEATURE_PARAM(AttachActionListParams, source, kPropNode),
        ENGINE_FEATURE_PARAM(AttachActionListParams, copy, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList EnableActionListParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(NodeSwitchParams, node, kPropNode),
        {HashName("enable"), uint16_t(offsetof(NodeSwitchParams, on)), kPropByteBool},
    };
    return ParamsOf(params);
}

FeatureParamList ResetActionListParamList()
{
    static const FeatureParam params[] = {ENGINE_FEATURE_PARAM(NodeOnlyParams, node, kPropNode)};
    return ParamsOf(params);
}

FeatureParamList ExecuteActionListParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(ExecuteActionListParams, list, kPropActionList),
        ENGINE_FEATURE_PARAM(ExecuteActionListParams, options, kPropBitfield),
        {HashName("restart"), uint16_t(offsetof(ExecuteActionListParams, options)), kPropBitfieldEntry, 1, 0,
         kNestedListRestart},
        {HashName("finished"), uint16_t(offsetof(ExecuteActionListParams, options)), kPropBitfieldEntry, 1, 0,
         kNestedListFinished},
    };
    return ParamsOf(params);
}

FeatureParamList SetActionListPropertiesParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, which, kPropEnum),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, conditionNode, kPropNode),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, listNode, kPropNode),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, setRepeatCount, kPropByteBool),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, repeatCount, kPropInt32),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, setRepeatForever, kPropByteBool),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, repeatForever, kPropByteBool),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, unreadA, kPropByteBool),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, unreadB, kPropByteBool),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, pendingSource, kPropEnum),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, pendingSeconds, kPropFloat),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, pendingFrames, kPropInt32),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, doneSource, kPropEnum),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, doneSeconds, kPropFloat),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, doneFrames, kPropInt32),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, allSteps, kPropByteBool),
        ENGINE_FEATURE_PARAM(SetActionListPropertiesParams, stepIndex, kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList ResetConditionParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(NodeSwitchParams, node, kPropNode),
        {HashName("enablefirst"), uint16_t(offsetof(NodeSwitchParams, on)), kPropByteBool},
    };
    return ParamsOf(params);
}

FeatureParamList ConditionIsExecutingParamList()
{
    return ResetActionListParamList();
}

FeatureParamList EvaluateExpressionParamList()
{
    static const FeatureParam params[] = {ENGINE_FEATURE_PARAM(EvaluateExpressionParams, expression, kPropExpression)};
    return ParamsOf(params);
}

FeatureParamList EnableStateMachineParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(EnableStateMachineParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(EnableStateMachineParams, enable, kPropByteBool),
        ENGINE_FEATURE_PARAM(EnableStateMachineParams, restartFinished, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList ExecCompleteStateMachineParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(NodeSwitchParams, node, kPropNode),
        {HashName("onepass"), uint16_t(offsetof(NodeSwitchParams, on)), kPropByteBool},
    };
    return ParamsOf(params);
}

FeatureParamList ResetStateMachineParamList()
{
    return ResetActionListParamList();
}

FeatureParamList TestCurrentStateCompletedUpdatesParamList()
{
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(StateUpdatesParams, node, kPropNode),
        ENGINE_FEATURE_PARAM(StateUpdatesParams, addNode, kPropNode),
        ENGINE_FEATURE_PARAM(StateUpdatesParams, reference, kPropInt32),
        ENGINE_FEATURE_PARAM(StateUpdatesParams, comparison, kPropEnum),
    };
    return ParamsOf(params);
}

FeatureParamList TransitionConditionStringMatchParamList()
{
    static const FeatureParam params[] = {
        {HashName("name"), uint16_t(offsetof(TransitionNameParams, name)), kPropString, kTransitionNameSize},
    };
    return ParamsOf(params);
}

FeatureParamList TransitionPointParamList()
{
    return TransitionConditionStringMatchParamList();
}

FeatureParamList DebugEchoParamList()
{
    static const FeatureParam params[] = {
        {HashName("message"), uint16_t(offsetof(DebugEchoParams, message)), kPropString, kDebugMessageSize},
        ENGINE_FEATURE_PARAM(DebugEchoParams, flag, kPropByteBool),
    };
    return ParamsOf(params);
}
