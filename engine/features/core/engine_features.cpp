#include "engine/features/core/engine_features.h"

#include "engine/features/core/feature_base.h"
#include "engine/features/counters/counter_features.h"
#include "engine/features/events/event_features.h"
#include "engine/features/logic/logic_features.h"
#include "engine/features/node_query/node_query_features.h"
#include "engine/features/placement/placement_features.h"
#include "engine/features/postprocess/postprocess_features.h"
#include "engine/features/pools/pool_features.h"

namespace {

// Record 0 of each table is the empty record that answers a hash not in the table.
constexpr FeatureTableEntry kFunctions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteNodeExists, kNodeExistsHash, ffNodeExists::Create, ffNodeExists::kName},  // 0x06f6c178
    {ExecuteTestInputChannel, kTestInputChannelHash, ffTestInputChannel::Create,
     ffTestInputChannel::kName},  // 0x0d23e511
    {ExecuteTestNodeCounter, kTestNodeCounterHash, ffTestNodeCounter::Create,
     ffTestNodeCounter::kName},  // 0x2db503da
    {ExecuteIsNearNodeOfType, kIsNearNodeOfTypeHash, ffIsNearNodeOfType::Create,
     ffIsNearNodeOfType::kName},  // 0x330b318b
    {ExecuteNodeEnabled, kNodeEnabledHash, ffNodeEnabled::Create, ffNodeEnabled::kName},  // 0x330f5831
    {ExecuteTestUserFlag, kTestUserFlagHash, ffTestUserFlag::Create, ffTestUserFlag::kName},  // 0x38493ff0
    {ExecuteInTriggerZone, kInTriggerZoneHash, ffInTriggerZone::Create,
     ffInTriggerZone::kName},  // 0x4d810cea
    {ExecuteEvaluateExpression, kEvaluateExpressionHash, ffEvaluateExpression::Create,
     ffEvaluateExpression::kName},  // 0x5129d04b
    {ExecuteTestCurrentStateCompletedUpdates, kTestCurrentStateCompletedUpdatesHash,
     ffTestCurrentStateCompletedUpdates::Create, ffTestCurrentStateCompletedUpdates::kName},  // 0x5e746983
    {ExecuteTestNodeTimer, kTestNodeTimerHash, ffTestNodeTimer::Create,
     ffTestNodeTimer::kName},  // 0x652d66ff
    {ExecuteAreNodesWithinDistance, kAreNodesWithinDistanceHash, ffAreNodesWithinDistance::Create,
     ffAreNodesWithinDistance::kName},  // 0x6ad0cbb2
    {ExecuteTestBool, kTestBoolHash, ffTestBool::Create, ffTestBool::kName},  // 0x95f47e37
    {ExecuteCrossedTriggerPlane, kCrossedTriggerPlaneHash, ffCrossedTriggerPlane::Create,
     ffCrossedTriggerPlane::kName},  // 0x9627ccba
    {ExecuteNodeVisible, kNodeVisibleHash, ffNodeVisible::Create, ffNodeVisible::kName},  // 0x9b8fcec7
    {ExecuteAreRequiredSectorsLoaded, kAreRequiredSectorsLoadedHash, ffAreRequiredSectorsLoaded::Create,
     ffAreRequiredSectorsLoaded::kName},  // 0xa9937d8d
    {nullptr, kTransitionConditionStringMatchHash, ffTransitionConditionStringMatch::Create,
     ffTransitionConditionStringMatch::kName},  // 0xaaad3168
    {ExecuteInputEdge, kInputEdgeHash, ffInputEdge::Create, ffInputEdge::kName},  // 0xaefc859b
    {ExecuteConditionIsExecuting, kConditionIsExecutingHash, ffConditionIsExecuting::Create,
     ffConditionIsExecuting::kName},  // 0xd307a945
    {ExecuteIsSectorLoaded, kIsSectorLoadedHash, ffIsSectorLoaded::Create,
     ffIsSectorLoaded::kName},  // 0xe8683891
    {ExecuteNodesHaveLineOfSight, kNodesHaveLineOfSightHash, ffNodesHaveLineOfSight::Create,
     ffNodesHaveLineOfSight::kName},  // 0xf3f13b22
    {ExecuteIsInContact, kIsInContactHash, ffIsInContact::Create, ffIsInContact::kName},  // 0xf4b755c8
};

// Every action record has an execute function: a firing step calls it unasked.
constexpr FeatureTableEntry kActions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteSetNodeCounterAsString, kSetNodeCounterAsStringHash, faSetNodeCounterAsString::Create,
     faSetNodeCounterAsString::kName},  // 0x03327108
    {ExecuteDeleteNode, kDeleteNodeHash, faDeleteNode::Create, faDeleteNode::kName},  // 0x039e15d4
    {ExecuteFollowNode, kFollowNodeHash, faFollowNode::Create, faFollowNode::kName},  // 0x0723667d
    {ExecuteEnableGroup, kEnableGroupHash, faEnableGroup::Create, faEnableGroup::kName},  // 0x082c48e1
    {ExecuteRotateNode, kRotateNodeHash, faRotateNode::Create, faRotateNode::kName},  // 0x0cf694df
    {ExecuteDataOnlyStep, kDebugEchoHash, faDebugEcho::Create, faDebugEcho::kName},  // 0x163e711b
    {ExecutePostProcessingFilter<bdSetHdrSampleLuminanceInitialConstants>,
     kPostProcessingFilterHdrSampleLuminanceInitialHash, faPostProcessingFilterHdrSampleLuminanceInitial::Create,
     faPostProcessingFilterHdrSampleLuminanceInitial::kName},  // 0x1cb65c03
    {ExecuteReplicateNode, kReplicateNodeHash, faReplicateNode::Create,
     faReplicateNode::kName},  // 0x1d8d9ecb
    {ExecuteIncrementNodeCounter, kIncrementNodeCounterHash, faIncrementNodeCounter::Create,
     faIncrementNodeCounter::kName},  // 0x216f7dbb
    {ExecutePostProcessingFilter<bdSetSSAOSoftenConstants>,
     kPostProcessingFilterSSAOSoftenHash, faPostProcessingFilterSSAOSoften::Create,
     faPostProcessingFilterSSAOSoften::kName},  // 0x22aa15c9
    {ExecutePostProcessingFilter<bdSetHdrBloomHorizontalConstants>,
     kPostProcessingFilterHdrBloomRTHorizontalHash, faPostProcessingFilterHdrBloomRTHorizontal::Create,
     faPostProcessingFilterHdrBloomRTHorizontal::kName},  // 0x25119e2b
    {ExecuteExecuteActionList, kExecuteActionListHash, faExecuteActionList::Create,
     faExecuteActionList::kName},  // 0x2eaa9e34
    {ExecuteZendricEventWindow, kZendricEventWindowHash, faZendricEventWindow::Create,
     faZendricEventWindow::kName},  // 0x303f2420
    {ExecuteEmptyPostProcessingFilter,
     kPostProcessingFilterZvRenderDownsampleHash, faPostProcessingFilterZvRenderDownsample::Create,
     faPostProcessingFilterZvRenderDownsample::kName},  // 0x31229179
    {ExecuteIncrementNodeTimer, kIncrementNodeTimerHash, faIncrementNodeTimer::Create,
     faIncrementNodeTimer::kName},  // 0x33445088
    {ExecutePostProcessingFilter<bdSetDOFDownSampleConstants>,
     kPostProcessingFilterDOFDownSampleHash, faPostProcessingFilterDOFDownSample::Create,
     faPostProcessingFilterDOFDownSample::kName},  // 0x33cafa6d
    {ExecuteSetUserFlag, kSetUserFlagHash, faSetUserFlag::Create, faSetUserFlag::kName},  // 0x39e57cb4
    {ExecutePostProcessingFilter<bdSetHdrDownsample4x4Constants>,
     kPostProcessingFilterHdrDownsample4x4Hash, faPostProcessingFilterHdrDownsample4x4::Create,
     faPostProcessingFilterHdrDownsample4x4::kName},  // 0x3a6f4057
    {ExecuteSetNodeCounter, kSetNodeCounterHash, faSetNodeCounter::Create,
     faSetNodeCounter::kName},  // 0x3ceb75b6
    {ExecuteExecCompleteStateMachine, kExecCompleteStateMachineHash, faExecCompleteStateMachine::Create,
     faExecCompleteStateMachine::kName},  // 0x43c7f0d9
    {ExecuteScaleNode, kScaleNodeHash, faScaleNode::Create, faScaleNode::kName},  // 0x43e9425a
    {ExecuteShowNode, kShowNodeHash, faShowNode::Create, faShowNode::kName},  // 0x46e0b3af
    {ExecutePostProcessingFilter<bdSetSSAOConstants>,
     kPostProcessingFilterSSAOHash, faPostProcessingFilterSSAO::Create,
     faPostProcessingFilterSSAO::kName},  // 0x4841f07d
    {ExecuteResetActionList, kResetActionListHash, faResetActionList::Create,
     faResetActionList::kName},  // 0x50b9537d
    {ExecuteCopyOrientation, kCopyOrientationHash, faCopyOrientation::Create,
     faCopyOrientation::kName},  // 0x582e7096
    {ExecuteResetCondition, kResetConditionHash, faResetCondition::Create,
     faResetCondition::kName},  // 0x5fc5697e
    {ExecutePauseNodeTimer, kPauseNodeTimerHash, faPauseNodeTimer::Create,
     faPauseNodeTimer::kName},  // 0x606f4239
    {ExecuteEnableActionList, kEnableActionListHash, faEnableActionList::Create,
     faEnableActionList::kName},  // 0x6eddaf38
    {ExecuteMoveNode, kMoveNodeHash, faMoveNode::Create, faMoveNode::kName},  // 0x6f357608
    {ExecuteEnableNode, kEnableNodeHash, faEnableNode::Create, faEnableNode::kName},  // 0x7d839ec7
    {ExecutePostProcessingFilter<bdSetDOFResultConstants>,
     kPostProcessingFilterDOFResultHash, faPostProcessingFilterDOFResult::Create,
     faPostProcessingFilterDOFResult::kName},  // 0x7dbc3287
    {ExecuteZendricEvent, kZendricEventHash, faZendricEvent::Create, faZendricEvent::kName},  // 0x85fd1399
    {ExecuteEmptyPostProcessingFilter,
     kPostProcessingFilterZvRenderBloomBlurHorizontalHash, faPostProcessingFilterZvRenderBloomBlurHorizontal::Create,
     faPostProcessingFilterZvRenderBloomBlurHorizontal::kName},  // 0x86358765
    {ExecuteSetNodeTimerAsString, kSetNodeTimerAsStringHash, faSetNodeTimerAsString::Create,
     faSetNodeTimerAsString::kName},  // 0x87b4ce1f
    {ExecuteShowGroup, kShowGroupHash, faShowGroup::Create, faShowGroup::kName},  // 0x94788610
    {ExecuteEmptyPostProcessingFilter,
     kPostProcessingFilterZvRenderBloomBlurVerticalHash, faPostProcessingFilterZvRenderBloomBlurVertical::Create,
     faPostProcessingFilterZvRenderBloomBlurVertical::kName},  // 0x95d711fe
    {ExecuteEmptyPostProcessingFilter,
     kPostProcessingFilterZvRenderBloomResultHash, faPostProcessingFilterZvRenderBloomResult::Create,
     faPostProcessingFilterZvRenderBloomResult::kName},  // 0x97757b47
    {ExecuteAttachActionList, kAttachActionListHash, faAttachActionList::Create,
     faAttachActionList::kName},  // 0x99a2ae8c
    {ExecutePlaceNode, kPlaceNodeHash, faPlaceNode::Create, faPlaceNode::kName},  // 0x9b993e10
    {ExecuteDetachNode, kDetachNodeHash, faDetachNode::Create, faDetachNode::kName},  // 0x9cdfd985
    {ExecuteFollowSpline, kFollowSplineHash, faFollowSpline::Create, faFollowSpline::kName},  // 0xa0d5107e
    {ExecuteDataOnlyStep, kTransitionPointHash, faTransitionPoint::Create,
     faTransitionPoint::kName},  // 0xa824459f
    {ExecutePostProcessingFilter<bdSetHdrBrightPassFilterConstants>,
     kPostProcessingFilterHdrBrightPassFilterHash, faPostProcessingFilterHdrBrightPassFilter::Create,
     faPostProcessingFilterHdrBrightPassFilter::kName},  // 0xadd3c97f
    {ExecuteResetStateMachine, kResetStateMachineHash, faResetStateMachine::Create,
     faResetStateMachine::kName},  // 0xae2226c2
    {ExecutePostProcessingFilter<bdSetHdrAdaptLuminanceConstants>,
     kPostProcessingFilterHdrAdaptLuminanceHash, faPostProcessingFilterHdrAdaptLuminance::Create,
     faPostProcessingFilterHdrAdaptLuminance::kName},  // 0xaea347c2
    {ExecutePostProcessingFilter<bdSetHdrGauss5x5Constants>,
     kPostProcessingFilterHdrGauss5x5Hash, faPostProcessingFilterHdrGauss5x5::Create,
     faPostProcessingFilterHdrGauss5x5::kName},  // 0xb16ab787
    {ExecuteEnableStateMachine, kEnableStateMachineHash, FaEnableStateMachine::Create,
     FaEnableStateMachine::kName},  // 0xb2aac748
    {ExecuteRandomiseNodeCounter, kRandomiseNodeCounterHash, faRandomiseNodeCounter::Create,
     faRandomiseNodeCounter::kName},  // 0xb7615a35
    {ExecutePostProcessingFilter<bdSetSSAOCombineConstants>,
     kPostProcessingFilterSSAOCombineHash, faPostProcessingFilterSSAOCombine::Create,
     faPostProcessingFilterSSAOCombine::kName},  // 0xc2042e74
    {ExecutePostProcessingFilter<bdSetSSAOPreCalcConstants>,
     kPostProcessingFilterSSAOPreCalcHash, faPostProcessingFilterSSAOPreCalc::Create,
     faPostProcessingFilterSSAOPreCalc::kName},  // 0xc433d2d0
    {ExecuteProcessHDR, kProcessHDRHash, faProcessHDR::Create, faProcessHDR::kName},  // 0xc62611c1
    {ExecutePostProcessingFilter<bdSetHdrFogConstants>,
     kPostProcessingFilterHdrFogHash, faPostProcessingFilterHdrFog::Create,
     faPostProcessingFilterHdrFog::kName},  // 0xc782771b
    {ExecuteLockPoolNode, kLockPoolNodeHash, faLockPoolNode::Create, faLockPoolNode::kName},  // 0xc7996d00
    {ExecuteTransferNodeRefs, kTransferNodeRefsHash, faTransferNodeRefs::Create,
     faTransferNodeRefs::kName},  // 0xcc447c39
    {ExecuteSetNodeTimer, kSetNodeTimerHash, faSetNodeTimer::Create, faSetNodeTimer::kName},  // 0xcdaf3f48
    {ExecutePostProcessingFilter<bdSetHdrResultConstants>,
     kPostProcessingFilterHdrResultHash, faPostProcessingFilterHdrResult::Create,
     faPostProcessingFilterHdrResult::kName},  // 0xd13f4cac
    {ExecuteSetNodeOrientation, kSetNodeOrientationHash, faSetNodeOrientation::Create,
     faSetNodeOrientation::kName},  // 0xd4063276
    {ExecuteRandomiseNodeTimer, kRandomiseNodeTimerHash, faRandomiseNodeTimer::Create,
     faRandomiseNodeTimer::kName},  // 0xde923387
    {ExecuteSetFloatAsString, kSetFloatAsStringHash, faSetFloatAsString::Create,
     faSetFloatAsString::kName},  // 0xdebc94fc
    {ExecuteSetSystemControllerPower, kSetSystemControllerPowerHash, faSetSystemControllerPower::Create,
     faSetSystemControllerPower::kName},  // 0xdf8b34b3
    {ExecuteSetPoolReserveSize, kSetPoolReserveSizeHash, faSetPoolReserveSize::Create,
     faSetPoolReserveSize::kName},  // 0xe03d6c90
    {ExecuteSetActionListProperties, kSetActionListPropertiesHash, FaSetActionListProperties::Create,
     FaSetActionListProperties::kName},  // 0xe17d9f76
    {ExecuteEmptyPostProcessingFilter, kPostProcessingFilterZvRenderBloomRescaleLuminanceHash,
     faPostProcessingFilterZvRenderBloomRescaleLuminance::Create,
     faPostProcessingFilterZvRenderBloomRescaleLuminance::kName},  // 0xe27fd76b
    {ExecuteSetNodeToLookAt, kSetNodeToLookAtHash, faSetNodeToLookAt::Create,
     faSetNodeToLookAt::kName},  // 0xe98600ea
    {ExecuteLockNodeRefAssignment, kLockNodeRefAssignmentHash, faLockNodeRefAssignment::Create,
     faLockNodeRefAssignment::kName},  // 0xef09fa52
    {ExecuteDeactivatePoolNode, kDeactivatePoolNodeHash, faDeactivatePoolNode::Create,
     faDeactivatePoolNode::kName},  // 0xf590cdcd
    {ExecutePlacePoolNodes, kPlacePoolNodesHash, faPlacePoolNodes::Create,
     faPlacePoolNodes::kName},  // 0xf672f982
    {ExecuteSetSystemControllerPowerFromInput, kSetSystemControllerPowerFromInputHash,
     faSetSystemControllerPowerFromInput::Create, faSetSystemControllerPowerFromInput::kName},  // 0xf67c4faa
    {ExecutePostProcessingFilter<bdSetHdrBloomVerticalConstants>,
     kPostProcessingFilterHdrBloomRTVerticalHash, faPostProcessingFilterHdrBloomRTVertical::Create,
     faPostProcessingFilterHdrBloomRTVertical::kName},  // 0xf71134c1
    {ExecuteDataOnlyStep, kWaitHash, faWait::Create, faWait::kName},  // 0xf81b7b13
    {ExecutePostProcessingFilter<bdSetDOFBlurConstants>,
     kPostProcessingFilterDOFBlurHash, faPostProcessingFilterDOFBlur::Create,
     faPostProcessingFilterDOFBlur::kName},  // 0xfb087657
    {ExecutePostProcessingFilter<bdSetHdrSampleLuminanceFinalConstants>,
     kPostProcessingFilterHdrSampleLuminanceFinalHash, faPostProcessingFilterHdrSampleLuminanceFinal::Create,
     faPostProcessingFilterHdrSampleLuminanceFinal::kName},  // 0xfb6bcac7
    {ExecuteAttachNode, kAttachNodeHash, faAttachNode::Create, faAttachNode::kName},  // 0xfdca72ab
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
        // Node pool, lifecycle and placement, and node query features.
        LockNodeRefAssignmentParamList(),
        TransferNodeRefsParamList(),
        DeactivatePoolNodeParamList(),
        LockPoolNodeParamList(),
        PlacePoolNodesParamList(),
        SetPoolReserveSizeParamList(),
        AttachNodeParamList(),
        NodeOnlyParamList(),
        NodeOnlyParamList(),
        SwitchNodeParamList(),
        SwitchNodeParamList(),
        SwitchGroupParamList(),
        SwitchGroupParamList(),
        MoveNodeParamList(),
        RotateNodeParamList(),
        ScaleNodeParamList(),
        SetNodeOrientationParamList(),
        CopyOrientationParamList(),
        PlaceNodeParamList(),
        FollowNodeParamList(),
        SetNodeToLookAtParamList(),
        FollowSplineParamList(),
        ReplicateNodeParamList(),
        NodeTestParamList(),
        NodeTestParamList(),
        NodeVisibleParamList(),
        SectorTestParamList(),
        NodeTestParamList(),
        InTriggerZoneParamList(),
        CrossedTriggerPlaneParamList(),
        IsNearNodeOfTypeParamList(),
        NodesHaveLineOfSightParamList(),
        IsInContactParamList(),
        // Action-list, condition and state-machine features.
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
        // Counter, timer and flag features.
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
        // Event and input features.
        ZendricEventParamList(),
        ZendricEventWindowParamList(),
        InputEdgeParamList(),
        TestInputChannelParamList(),
        SetSystemControllerPowerParamList(),
        SetSystemControllerPowerFromInputParamList(),
        // Post-processing filter features.
        ProcessHDRParamList(),
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
    };
    return table;
}

void RegisterEngineFeatureTables()
{
    RegisterFeatureFunctions(kFeatureModuleEngine, EngineFeatureFunctionCount(), EngineFeatureFunctions());
    RegisterFeatureActions(kFeatureModuleEngine, EngineFeatureActionCount(), EngineFeatureActions());
}
