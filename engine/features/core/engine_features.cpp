#include "engine/features/core/engine_features.h"

#include "engine/features/core/feature_base.h"
#include "engine/features/counters/counter_features.h"
#include "engine/features/events/event_features.h"
#include "engine/features/logic/logic_features.h"
#include "engine/features/node_query/node_query_features.h"

namespace {

// Record 0 of each table is the empty record that answers a hash not in the table.
// A record without an execute function is read and kept, and tests false until its test is
// built.
constexpr FeatureTableEntry kFunctions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteTestInputChannel, kTestInputChannelHash, ffTestInputChannel::Create,
     ffTestInputChannel::kName},  // 0x0d23e511
    {ExecuteTestNodeCounter, kTestNodeCounterHash, ffTestNodeCounter::Create,
     ffTestNodeCounter::kName},  // 0x2db503da
    {ExecuteTestUserFlag, kTestUserFlagHash, ffTestUserFlag::Create, ffTestUserFlag::kName},  // 0x38493ff0
    {ExecuteEvaluateExpression, kEvaluateExpressionHash, ffEvaluateExpression::Create,
     ffEvaluateExpression::kName},  // 0x5129d04b
    {ExecuteTestCurrentStateCompletedUpdates, kTestCurrentStateCompletedUpdatesHash,
     ffTestCurrentStateCompletedUpdates::Create, ffTestCurrentStateCompletedUpdates::kName},  // 0x5e746983
    {ExecuteTestNodeTimer, kTestNodeTimerHash, ffTestNodeTimer::Create, ffTestNodeTimer::kName},  // 0x652d66ff
    {nullptr, kAreNodesWithinDistanceHash, ffAreNodesWithinDistance::Create,
     ffAreNodesWithinDistance::kName},  // 0x6ad0cbb2
    {ExecuteTestBool, kTestBoolHash, ffTestBool::Create, ffTestBool::kName},  // 0x95f47e37
    {nullptr, kTransitionConditionStringMatchHash, ffTransitionConditionStringMatch::Create,
     ffTransitionConditionStringMatch::kName},  // 0xaaad3168
    {ExecuteInputEdge, kInputEdgeHash, ffInputEdge::Create, ffInputEdge::kName},  // 0xaefc859b
    {ExecuteConditionIsExecuting, kConditionIsExecutingHash, ffConditionIsExecuting::Create,
     ffConditionIsExecuting::kName},  // 0xd307a945
};

// Every action record has an execute function: a firing step calls it unasked.
constexpr FeatureTableEntry kActions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteSetNodeCounterAsString, kSetNodeCounterAsStringHash, faSetNodeCounterAsString::Create,
     faSetNodeCounterAsString::kName},  // 0x03327108
    {ExecuteDataOnlyStep, kDebugEchoHash, faDebugEcho::Create, faDebugEcho::kName},  // 0x163e711b
    {ExecuteIncrementNodeCounter, kIncrementNodeCounterHash, faIncrementNodeCounter::Create,
     faIncrementNodeCounter::kName},  // 0x216f7dbb
    {ExecuteExecuteActionList, kExecuteActionListHash, faExecuteActionList::Create,
     faExecuteActionList::kName},  // 0x2eaa9e34
    {ExecuteZendricEventWindow, kZendricEventWindowHash, faZendricEventWindow::Create,
     faZendricEventWindow::kName},  // 0x303f2420
    {ExecuteIncrementNodeTimer, kIncrementNodeTimerHash, faIncrementNodeTimer::Create,
     faIncrementNodeTimer::kName},  // 0x33445088
    {ExecuteSetUserFlag, kSetUserFlagHash, faSetUserFlag::Create, faSetUserFlag::kName},  // 0x39e57cb4
    {ExecuteSetNodeCounter, kSetNodeCounterHash, faSetNodeCounter::Create, faSetNodeCounter::kName},  // 0x3ceb75b6
    {ExecuteExecCompleteStateMachine, kExecCompleteStateMachineHash, faExecCompleteStateMachine::Create,
     faExecCompleteStateMachine::kName},  // 0x43c7f0d9
    {ExecuteResetActionList, kResetActionListHash, faResetActionList::Create,
     faResetActionList::kName},  // 0x50b9537d
    {ExecuteResetCondition, kResetConditionHash, faResetCondition::Create, faResetCondition::kName},  // 0x5fc5697e
    {ExecutePauseNodeTimer, kPauseNodeTimerHash, faPauseNodeTimer::Create, faPauseNodeTimer::kName},  // 0x606f4239
    {ExecuteEnableActionList, kEnableActionListHash, faEnableActionList::Create,
     faEnableActionList::kName},  // 0x6eddaf38
    {ExecuteZendricEvent, kZendricEventHash, faZendricEvent::Create, faZendricEvent::kName},  // 0x85fd1399
    {ExecuteSetNodeTimerAsString, kSetNodeTimerAsStringHash, faSetNodeTimerAsString::Create,
     faSetNodeTimerAsString::kName},  // 0x87b4ce1f
    {ExecuteAttachActionList, kAttachActionListHash, faAttachActionList::Create,
     faAttachActionList::kName},  // 0x99a2ae8c
    {ExecuteDataOnlyStep, kTransitionPointHash, faTransitionPoint::Create, faTransitionPoint::kName},  // 0xa824459f
    {ExecuteResetStateMachine, kResetStateMachineHash, faResetStateMachine::Create,
     faResetStateMachine::kName},  // 0xae2226c2
    {ExecuteEnableStateMachine, kEnableStateMachineHash, FaEnableStateMachine::Create,
     FaEnableStateMachine::kName},  // 0xb2aac748
    {ExecuteRandomiseNodeCounter, kRandomiseNodeCounterHash, faRandomiseNodeCounter::Create,
     faRandomiseNodeCounter::kName},  // 0xb7615a35
    {ExecuteSetNodeTimer, kSetNodeTimerHash, faSetNodeTimer::Create, faSetNodeTimer::kName},  // 0xcdaf3f48
    {ExecuteRandomiseNodeTimer, kRandomiseNodeTimerHash, faRandomiseNodeTimer::Create,
     faRandomiseNodeTimer::kName},  // 0xde923387
    {ExecuteSetFloatAsString, kSetFloatAsStringHash, faSetFloatAsString::Create,
     faSetFloatAsString::kName},  // 0xdebc94fc
    {ExecuteSetSystemControllerPower, kSetSystemControllerPowerHash, faSetSystemControllerPower::Create,
     faSetSystemControllerPower::kName},  // 0xdf8b34b3
    {ExecuteSetActionListProperties, kSetActionListPropertiesHash, FaSetActionListProperties::Create,
     FaSetActionListProperties::kName},  // 0xe17d9f76
    {ExecuteSetSystemControllerPowerFromInput, kSetSystemControllerPowerFromInputHash,
     faSetSystemControllerPowerFromInput::Create, faSetSystemControllerPowerFromInput::kName},  // 0xf67c4faa
    {ExecuteDataOnlyStep, kWaitHash, faWait::Create, faWait::kName},  // 0xf81b7b13
};

static_assert(FeatureTableSorted(kFunctions));
static_assert(FeatureTableSorted(kActions));

} // namespace

uint32_t EngineFeatureFunctionCount()
{
    return uint32_t(sizeof(kFunctions) / sizeof(kFunctions[0]));
}

const FeatureTableEntry* EngineFeatureFunctions()
{
    return kFunctions;
}

uint32_t EngineFeatureActionCount()
{
    return uint32_t(sizeof(kActions) / sizeof(kActions[0]));
}

const FeatureTableEntry* EngineFeatureActions()
{
    return kActions;
}

const FeaturePropertyTable& EngineFeatureProperties()
{
    // One parameter list per class, in the order of EngineFeatureClass.
    static const FeaturePropertyTable table{
        AreNodesWithinDistanceParamList(),
        AttachActionListParamList(),
        EnableActionListParamList(),
        ResetActionListParamList(),
        ExecuteActionListParamList(),
        SetActionListPropertiesParamList(),
        ResetConditionParamList(),
        ConditionIsExecutingParamList(),
        EvaluateExpressionParamList(),
        EnableStateMachineParamList(),
        ExecCompleteStateMachineParamList(),
        ResetStateMachineParamList(),
        TestCurrentStateCompletedUpdatesParamList(),
        TransitionConditionStringMatchParamList(),
        TransitionPointParamList(),
        kNoFeatureParams,  // faWait
        DebugEchoParamList(),
        IncrementNodeCounterParamList(),
        IncrementNodeTimerParamList(),
        SetNodeCounterParamList(),
        SetNodeTimerParamList(),
        RandomiseNodeCounterParamList(),
        RandomiseNodeTimerParamList(),
        PauseNodeTimerParamList(),
        SetUserFlagParamList(),
        TestNodeCounterParamList(),
        TestNodeTimerParamList(),
        TestUserFlagParamList(),
        TestBoolParamList(),
        SetNodeCounterAsStringParamList(),
        SetNodeTimerAsStringParamList(),
        SetFloatAsStringParamList(),
        ZendricEventParamList(),
        ZendricEventWindowParamList(),
        InputEdgeParamList(),
        TestInputChannelParamList(),
        SetSystemControllerPowerParamList(),
        SetSystemControllerPowerFromInputParamList(),
    };
    return table;
}

void RegisterEngineFeatureTables()
{
    RegisterFeatureFunctions(kFeatureModuleEngine, EngineFeatureFunctionCount(), EngineFeatureFunctions());
    RegisterFeatureActions(kFeatureModuleEngine, EngineFeatureActionCount(), EngineFeatureActions());
}
