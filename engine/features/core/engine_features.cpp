#include "engine/features/core/engine_features.h"

#include "engine/features/core/feature_base.h"
#include "engine/features/logic/logic_features.h"
#include "engine/features/node_query/node_query_features.h"

namespace {

// Record 0 of each table is the empty record that answers a hash not in the table.
// A record without an execute function is read and kept, and tests false until its test is
// built.
constexpr FeatureTableEntry kFunctions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteEvaluateExpression, kEvaluateExpressionHash, ffEvaluateExpression::Create, ffEvaluateExpression::kName},
    {ExecuteTestCurrentStateCompletedUpdates, kTestCurrentStateCompletedUpdatesHash,
     ffTestCurrentStateCompletedUpdates::Create, ffTestCurrentStateCompletedUpdates::kName},
    {nullptr, kAreNodesWithinDistanceHash, ffAreNodesWithinDistance::Create, ffAreNodesWithinDistance::kName},
    {nullptr, kTransitionConditionStringMatchHash, ffTransitionConditionStringMatch::Create,
     ffTransitionConditionStringMatch::kName},
    {ExecuteConditionIsExecuting, kConditionIsExecutingHash, ffConditionIsExecuting::Create,
     ffConditionIsExecuting::kName},
};

// Every action record has an execute function: a firing step calls it unasked.
constexpr FeatureTableEntry kActions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteNothing, kDebugEchoHash, faDebugEcho::Create, faDebugEcho::kName},
    {ExecuteExecuteActionList, kExecuteActionListHash, faExecuteActionList::Create, faExecuteActionList::kName},
    {ExecuteExecCompleteStateMachine, kExecCompleteStateMachineHash, faExecCompleteStateMachine::Create,
     faExecCompleteStateMachine::kName},
    {ExecuteResetActionList, kResetActionListHash, faResetActionList::Create, faResetActionList::kName},
    {ExecuteResetCondition, kResetConditionHash, faResetCondition::Create, faResetCondition::kName},
    {ExecuteEnableActionList, kEnableActionListHash, faEnableActionList::Create, faEnableActionList::kName},
    {ExecuteAttachActionList, kAttachActionListHash, faAttachActionList::Create, faAttachActionList::kName},
    {ExecuteNothing, kTransitionPointHash, faTransitionPoint::Create, faTransitionPoint::kName},
    {ExecuteResetStateMachine, kResetStateMachineHash, faResetStateMachine::Create, faResetStateMachine::kName},
    {ExecuteEnableStateMachine, kEnableStateMachineHash, FaEnableStateMachine::Create, FaEnableStateMachine::kName},
    {ExecuteSetActionListProperties, kSetActionListPropertiesHash, FaSetActionListProperties::Create,
     FaSetActionListProperties::kName},
    {ExecuteNothing, kWaitHash, faWait::Create, faWait::kName},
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
    };
    return table;
}

void RegisterEngineFeatureTables()
{
    RegisterFeatureFunctions(kFeatureModuleEngine, EngineFeatureFunctionCount(), EngineFeatureFunctions());
    RegisterFeatureActions(kFeatureModuleEngine, EngineFeatureActionCount(), EngineFeatureActions());
}
