#include "engine/features/engine_features.h"

#include "engine/animation/playback/anim_event_actions.h"
#include "engine/designer/feature_base.h"
#include "engine/features/alterations/alteration_features.h"
#include "engine/features/camera/camera_features.h"
#include "engine/features/counters/counter_features.h"
#include "engine/features/effects/effect_features.h"
#include "engine/features/events/event_features.h"
#include "engine/features/logic/logic_features.h"
#include "engine/features/node_query/node_query_features.h"
#include "engine/features/physics/physics_features.h"
#include "engine/features/placement/placement_features.h"
#include "engine/features/pools/pool_features.h"
#include "engine/features/postprocess/postprocess_features.h"
#include "engine/features/rendering/light_features.h"
#include "engine/features/rendering/render_features.h"
#include "engine/features/sound/sound_features.h"
#include "engine/features/world/world_features.h"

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
    {ExecuteIsAnimating, kIsAnimatingHash, ffIsAnimating::Create, ffIsAnimating::kName},  // 0x49daf16d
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
    {ExecuteTransitionConditionStringMatch, kTransitionConditionStringMatchHash,
     ffTransitionConditionStringMatch::Create, ffTransitionConditionStringMatch::kName},  // 0xaaad3168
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
    {ExecuteSetReverbGeneric, kSetReverbGenericHash, faSetReverbGeneric::Create,
     faSetReverbGeneric::kName},  // 0x084a08aa
    {ExecuteSetLightIntensity, kSetLightIntensityHash, faSetLightIntensity::Create,
     faSetLightIntensity::kName},  // 0x0c066f3a
    {ExecuteRotateNode, kRotateNodeHash, faRotateNode::Create, faRotateNode::kName},  // 0x0cf694df
    {ExecuteDataOnlyStep, kPlaySoundHash, faPlaySound::Create, faPlaySound::kName},  // 0x111c6899
    {ExecuteDataOnlyStep, kDebugEchoHash, faDebugEcho::Create, faDebugEcho::kName},  // 0x163e711b
    {ExecuteDisableStencilShadows, kDisableStencilShadowsHash, faDisableStencilShadows::Create,
     faDisableStencilShadows::kName},  // 0x1925d0ea
    {ExecuteSetSoundPackages, kSetSoundPackagesHash, faSetSoundPackages::Create,
     faSetSoundPackages::kName},  // 0x1baddbfe
    {ExecutePostProcessingFilter<bdSetHdrSampleLuminanceInitialConstants>,
     kPostProcessingFilterHdrSampleLuminanceInitialHash, faPostProcessingFilterHdrSampleLuminanceInitial::Create,
     faPostProcessingFilterHdrSampleLuminanceInitial::kName},  // 0x1cb65c03
    {ExecuteSwitchOnEffect, kSwitchOnEffectHash, faSwitchOnEffect::Create, faSwitchOnEffect::kName},  // 0x1d23add2
    {ExecuteReplicateNode, kReplicateNodeHash, faReplicateNode::Create,
     faReplicateNode::kName},  // 0x1d8d9ecb
    {ExecuteIncrementNodeCounter, kIncrementNodeCounterHash, faIncrementNodeCounter::Create,
     faIncrementNodeCounter::kName},  // 0x216f7dbb
    {ExecuteStopSoundEmitter, kStopSoundEmitterHash, faStopSoundEmitter::Create,
     faStopSoundEmitter::kName},  // 0x21a9df6b
    {ExecutePostProcessingFilter<bdSetSSAOSoftenConstants>,
     kPostProcessingFilterSSAOSoftenHash, faPostProcessingFilterSSAOSoften::Create,
     faPostProcessingFilterSSAOSoften::kName},  // 0x22aa15c9
    {ExecuteSetActiveCamera, kSetActiveCameraHash, faSetActiveCamera::Create, faSetActiveCamera::kName},  // 0x230b432f
    {ExecuteOverlayAlteration<faAlterPositionXYZ>, kAlterPositionXYZHash, faAlterPositionXYZ::Create,
     faAlterPositionXYZ::kName},  // 0x23d019e0
    {ExecuteSetPropMesh, kSetPropMeshHash, faSetPropMesh::Create, faSetPropMesh::kName},  // 0x243342a0
    {ExecuteSetAudioStreamEmitterVolume, kSetAudioStreamEmitterVolumeHash, faSetAudioStreamEmitterVolume::Create,
     faSetAudioStreamEmitterVolume::kName},  // 0x24ddb172
    {ExecutePostProcessingFilter<bdSetHdrBloomHorizontalConstants>,
     kPostProcessingFilterHdrBloomRTHorizontalHash, faPostProcessingFilterHdrBloomRTHorizontal::Create,
     faPostProcessingFilterHdrBloomRTHorizontal::kName},  // 0x25119e2b
    {ExecuteExcludeFromSimulation, kExcludeFromSimulationHash, faExcludeFromSimulation::Create,
     faExcludeFromSimulation::kName},  // 0x292d1d66
    {ExecuteStartSoundEmitter, kStartSoundEmitterHash, faStartSoundEmitter::Create,
     faStartSoundEmitter::kName},  // 0x2a391568
    {ExecuteSetLightIntensityOverTime, kSetLightIntensityOverTimeHash, faSetLightIntensityOverTime::Create,
     faSetLightIntensityOverTime::kName},  // 0x2a578073
    {ExecuteSetFXAAv3ShaderConstants, kSetFXAAv3ShaderConstantsHash, FaZvRenderSetFXAAv3ShaderConstants::Create,
     FaZvRenderSetFXAAv3ShaderConstants::kName},  // 0x2ae445eb
    {ExecuteOverlayAlteration<faAlterTime>, kAlterTimeHash, faAlterTime::Create, faAlterTime::kName},  // 0x2dc25361
    {ExecutePlaySound3D, kPlaySound3DHash, faPlaySound3D::Create, faPlaySound3D::kName},  // 0x2e745876
    {ExecuteExecuteActionList, kExecuteActionListHash, faExecuteActionList::Create,
     faExecuteActionList::kName},  // 0x2eaa9e34
    {ExecuteDataOnlyStep, kSetReverbGameCubeHash, faSetReverbGameCube::Create,
     faSetReverbGameCube::kName},  // 0x2ec928a3
    {ExecuteZendricEventWindow, kZendricEventWindowHash, faZendricEventWindow::Create,
     faZendricEventWindow::kName},  // 0x303f2420
    {ExecuteEmptyPostProcessingFilter,
     kPostProcessingFilterZvRenderDownsampleHash, faPostProcessingFilterZvRenderDownsample::Create,
     faPostProcessingFilterZvRenderDownsample::kName},  // 0x31229179
    {ExecuteLoadWorld, kLoadWorldHash, faLoadWorld::Create, faLoadWorld::kName},  // 0x333c5918
    {ExecuteIncrementNodeTimer, kIncrementNodeTimerHash, faIncrementNodeTimer::Create,
     faIncrementNodeTimer::kName},  // 0x33445088
    {ExecutePostProcessingFilter<bdSetDOFDownSampleConstants>,
     kPostProcessingFilterDOFDownSampleHash, faPostProcessingFilterDOFDownSample::Create,
     faPostProcessingFilterDOFDownSample::kName},  // 0x33cafa6d
    {ExecuteSetAngularVelocity, kSetAngularVelocityHash, faSetAngularVelocity::Create,
     faSetAngularVelocity::kName},  // 0x37a9bcdc
    {ExecuteSetUserFlag, kSetUserFlagHash, faSetUserFlag::Create, faSetUserFlag::kName},  // 0x39e57cb4
    {ExecutePostProcessingFilter<bdSetHdrDownsample4x4Constants>,
     kPostProcessingFilterHdrDownsample4x4Hash, faPostProcessingFilterHdrDownsample4x4::Create,
     faPostProcessingFilterHdrDownsample4x4::kName},  // 0x3a6f4057
    {ExecuteZvRenderSetLightReach, kZvRenderSetPointLightRadiusHash, faZvRenderSetPointLightRadius::Create,
     faZvRenderSetPointLightRadius::kName},  // 0x3c4c7757
    {ExecutePlayAnim, kPlayAnimHash, faPlayAnim::Create, faPlayAnim::kName},  // 0x3ce4e034
    {ExecuteSetNodeCounter, kSetNodeCounterHash, faSetNodeCounter::Create,
     faSetNodeCounter::kName},  // 0x3ceb75b6
    {ExecuteOverlayAlteration<faAlterRGB>, kAlterRGBHash, faAlterRGB::Create, faAlterRGB::kName},  // 0x3d0423c3
    {ExecuteRestartEffect, kRestartEffectHash, faRestartEffect::Create, faRestartEffect::kName},  // 0x3e47bd21
    {ExecuteZvRenderSetLightCone, kZvRenderSetSpotLightOuterConeAngleHash, faZvRenderSetSpotLightOuterConeAngle::Create,
     faZvRenderSetSpotLightOuterConeAngle::kName},  // 0x3e6cbddb
    {ExecuteOverlayAlteration<faAlterScale>, kAlterScaleHash, faAlterScale::Create, faAlterScale::kName},  // 0x3f3833a2
    {ExecuteSetLightGroups, kSetLightGroupsHash, faSetLightGroups::Create,
     faSetLightGroups::kName},  // 0x4054ee19
    {ExecuteUpdateTrackingCamera, kUpdateTrackingCameraHash, faUpdateTrackingCamera::Create,
     faUpdateTrackingCamera::kName},  // 0x407263a1
    {ExecuteCameraWobble, kCameraWobbleHash, faCameraWobble::Create, faCameraWobble::kName},  // 0x42b08400
    {ExecuteOverlayAlteration<faAlterFromOrientationY>, kAlterFromOrientationYHash, faAlterFromOrientationY::Create,
     faAlterFromOrientationY::kName},  // 0x43b022a9
    {ExecuteExecCompleteStateMachine, kExecCompleteStateMachineHash, faExecCompleteStateMachine::Create,
     faExecCompleteStateMachine::kName},  // 0x43c7f0d9
    {ExecuteScaleNode, kScaleNodeHash, faScaleNode::Create, faScaleNode::kName},  // 0x43e9425a
    {ExecuteOverlayAlteration<faAlterToAnimationSpeed>, kAlterToAnimationSpeedHash, faAlterToAnimationSpeed::Create,
     faAlterToAnimationSpeed::kName},  // 0x441990a7
    {ExecutePopStreamGroup, kPopStreamGroupHash, faPopStreamGroup::Create, faPopStreamGroup::kName},  // 0x45c25cdb
    {ExecuteShowNode, kShowNodeHash, faShowNode::Create, faShowNode::kName},  // 0x46e0b3af
    {ExecuteOverlayAlteration<faAlterFromOrientationX>, kAlterFromOrientationXHash, faAlterFromOrientationX::Create,
     faAlterFromOrientationX::kName},  // 0x47713f1e
    {ExecutePostProcessingFilter<bdSetSSAOConstants>,
     kPostProcessingFilterSSAOHash, faPostProcessingFilterSSAO::Create,
     faPostProcessingFilterSSAO::kName},  // 0x4841f07d
    {ExecuteOverlayAlteration<faAlterFromPositionXY>, kAlterFromPositionXYHash, faAlterFromPositionXY::Create,
     faAlterFromPositionXY::kName},  // 0x48bc422c
    {ExecuteOverlayAlteration<faAlterToAlpha>, kAlterToAlphaHash, faAlterToAlpha::Create,
     faAlterToAlpha::kName},  // 0x49915f26
    {ExecuteSetInvViewportSizeConstants, kSetEDAAShaderConstantsHash, FaZvRenderSetEDAAShaderConstants::Create,
     FaZvRenderSetEDAAShaderConstants::kName},  // 0x4b4974b2
    {ExecuteMakePortalPassable, kMakePortalPassableHash, faMakePortalPassable::Create,
     faMakePortalPassable::kName},  // 0x4d494240
    {ExecuteSetReverbPC, kSetReverbPCHash, faSetReverbPC::Create, faSetReverbPC::kName},  // 0x4db2d750
    {ExecuteOverlayAlteration<faAlterFromOrientationZ>, kAlterFromOrientationZHash, faAlterFromOrientationZ::Create,
     faAlterFromOrientationZ::kName},  // 0x4ef30470
    {ExecuteOverlayAlteration<faAlterFromScale>, kAlterFromScaleHash, faAlterFromScale::Create,
     faAlterFromScale::kName},  // 0x4f9b5e3c
    {ExecuteResetActionList, kResetActionListHash, faResetActionList::Create,
     faResetActionList::kName},  // 0x50b9537d
    {ExecuteStartVideoStream, kStartVideoStreamHash, faStartVideoStream::Create,
     faStartVideoStream::kName},  // 0x51262767
    {ExecuteOverlayAlteration<faAlterOrientationZ>, kAlterOrientationZHash, faAlterOrientationZ::Create,
     faAlterOrientationZ::kName},  // 0x51945169
    {ExecuteOverlayAlteration<faAlterToPositionXYZ>, kAlterToPositionXYZHash, faAlterToPositionXYZ::Create,
     faAlterToPositionXYZ::kName},  // 0x51d373ea
    {ExecuteOverlayAlteration<faAlterToPositionXY>, kAlterToPositionXYHash, faAlterToPositionXY::Create,
     faAlterToPositionXY::kName},  // 0x54f57e65
    {ExecuteZvRenderSetLightColour, kZvRenderSetLightColourHash, faZvRenderSetLightColour::Create,
     faZvRenderSetLightColour::kName},  // 0x56589020
    {ExecuteSetGravityMultiplier, kSetGravityMultiplierHash, faSetGravityMultiplier::Create,
     faSetGravityMultiplier::kName},  // 0x56961288
    {ExecuteSetGearboxTorque, kSetGearboxTorqueHash, faSetGearboxTorque::Create,
     faSetGearboxTorque::kName},  // 0x5727ec20
    {ExecuteOverlayAlteration<faAlterOrientationX>, kAlterOrientationXHash, faAlterOrientationX::Create,
     faAlterOrientationX::kName},  // 0x58166a07
    {ExecuteCopyOrientation, kCopyOrientationHash, faCopyOrientation::Create,
     faCopyOrientation::kName},  // 0x582e7096
    {ExecuteOverlayAlteration<faAlterPositionXY>, kAlterPositionXYHash, faAlterPositionXY::Create,
     faAlterPositionXY::kName},  // 0x5abbf3af
    {ExecuteRemoveRenderCallback, kRemoveRenderCallbackHash, faRemoveRenderCallback::Create,
     faRemoveRenderCallback::kName},  // 0x5afbc641
    {ExecuteSetMaterialFriction, kSetMaterialFrictionHash, faSetMaterialFriction::Create,
     faSetMaterialFriction::kName},  // 0x5bb959fc
    {ExecuteSetLightAreaOfEffect, kSetLightAreaOfEffectHash, faSetLightAreaOfEffect::Create,
     faSetLightAreaOfEffect::kName},  // 0x5bdcb016
    {ExecuteZvRenderSetLightFalloff, kZvRenderSetPointLightFalloffPowerHash, faZvRenderSetPointLightFalloffPower::Create,
     faZvRenderSetPointLightFalloffPower::kName},  // 0x5ca097b8
    {ExecuteOverlayAlteration<faAlterOrientationY>, kAlterOrientationYHash, faAlterOrientationY::Create,
     faAlterOrientationY::kName},  // 0x5cd777b0
    {ExecuteZvRenderSetLightFalloff, kZvRenderSetSpotLightDistFalloffHash, faZvRenderSetSpotLightDistFalloff::Create,
     faZvRenderSetSpotLightDistFalloff::kName},  // 0x5dd09c68
    {ExecuteResetCondition, kResetConditionHash, faResetCondition::Create,
     faResetCondition::kName},  // 0x5fc5697e
    {ExecutePauseNodeTimer, kPauseNodeTimerHash, faPauseNodeTimer::Create,
     faPauseNodeTimer::kName},  // 0x606f4239
    {ExecuteOverlayAlteration<faAlterFromPositionXYZ>, kAlterFromPositionXYZHash, faAlterFromPositionXYZ::Create,
     faAlterFromPositionXYZ::kName},  // 0x61f27afe
    {ExecuteSetLightColour, kSetLightColourHash, faSetLightColour::Create,
     faSetLightColour::kName},  // 0x64438c17
    {ExecuteMakePortalTransparent, kMakePortalTransparentHash, faMakePortalTransparent::Create,
     faMakePortalTransparent::kName},  // 0x66f6eefe
    {ExecuteAlterLightColourOverTime, kAlterLightColourOverTimeHash, faAlterLightColourOverTime::Create,
     faAlterLightColourOverTime::kName},  // 0x6971c702
    {ExecuteEnableActionList, kEnableActionListHash, faEnableActionList::Create,
     faEnableActionList::kName},  // 0x6eddaf38
    {ExecuteMoveNode, kMoveNodeHash, faMoveNode::Create, faMoveNode::kName},  // 0x6f357608
    {ExecuteSetFXAAShaderConstants, kSetFXAAShaderConstantsHash, FaZvRenderSetFXAAShaderConstants::Create,
     FaZvRenderSetFXAAShaderConstants::kName},  // 0x7137c17f
    {ExecuteEnableJoint, kEnableJointHash, faEnableJoint::Create, faEnableJoint::kName},  // 0x717fd2ae
    {ExecutePushVideoStreamGroup, kPushVideoStreamGroupHash, faPushVideoStreamGroup::Create,
     faPushVideoStreamGroup::kName},  // 0x7905b684
    {ExecuteOverlayAlteration<faAlterToOrientationYXZ>, kAlterToOrientationYXZHash, faAlterToOrientationYXZ::Create,
     faAlterToOrientationYXZ::kName},  // 0x7a14a89e
    {ExecuteDataOnlyStep, kSetReverbPS2Hash, faSetReverbPS2::Create, faSetReverbPS2::kName},  // 0x7a7d6b49
    {ExecuteEnableNode, kEnableNodeHash, faEnableNode::Create, faEnableNode::kName},  // 0x7d839ec7
    {ExecutePostProcessingFilter<bdSetDOFResultConstants>,
     kPostProcessingFilterDOFResultHash, faPostProcessingFilterDOFResult::Create,
     faPostProcessingFilterDOFResult::kName},  // 0x7dbc3287
    {ExecuteAttachAnimGraph, kAttachAnimGraphHash, faAttachAnimGraph::Create, faAttachAnimGraph::kName},  // 0x7fe25d1e
    {ExecuteOverlayAlteration<faAlterAlpha>, kAlterAlphaHash, faAlterAlpha::Create, faAlterAlpha::kName},  // 0x81eaa757
    {ExecutePauseVideoStream, kPauseVideoStreamHash, faPauseVideoStream::Create,
     faPauseVideoStream::kName},  // 0x83e40ca5
    {ExecuteZendricEvent, kZendricEventHash, faZendricEvent::Create, faZendricEvent::kName},  // 0x85fd1399
    {ExecuteEmptyPostProcessingFilter,
     kPostProcessingFilterZvRenderBloomBlurHorizontalHash, faPostProcessingFilterZvRenderBloomBlurHorizontal::Create,
     faPostProcessingFilterZvRenderBloomBlurHorizontal::kName},  // 0x86358765
    {ExecuteSetNodeTimerAsString, kSetNodeTimerAsStringHash, faSetNodeTimerAsString::Create,
     faSetNodeTimerAsString::kName},  // 0x87b4ce1f
    {ExecuteSetAnimTreeOnProp, kSetAnimTreeOnPropHash, faSetAnimTreeOnProp::Create,
     faSetAnimTreeOnProp::kName},  // 0x88068eba
    {ExecutePushStreamGroup, kPushStreamGroupHash, faPushStreamGroup::Create, faPushStreamGroup::kName},  // 0x89b3044f
    {ExecuteAlterAlongSpline, kAlterAlongSplineHash, faAlterAlongSpline::Create, faAlterAlongSpline::kName},  // 0x8ce32549
    {ExecuteSetSectorsRequiredForRoom, kSetSectorsRequiredForRoomHash, faSetSectorsRequiredForRoom::Create,
     faSetSectorsRequiredForRoom::kName},  // 0x923fd7a0
    {ExecuteOverlayAlteration<faAlterPositionX>, kAlterPositionXHash, faAlterPositionX::Create,
     faAlterPositionX::kName},  // 0x93b09803
    {ExecuteShowGroup, kShowGroupHash, faShowGroup::Create, faShowGroup::kName},  // 0x94788610
    {ExecuteOverlayAlteration<faAlterToTime>, kAlterToTimeHash, faAlterToTime::Create, faAlterToTime::kName},  // 0x9495dfe4
    {ExecuteDestroyAnimGraphInstance, kDestroyAnimGraphInstanceHash, faDestroyAnimGraphInstance::Create,
     faDestroyAnimGraphInstance::kName},  // 0x9583838c
    {ExecuteEmptyPostProcessingFilter,
     kPostProcessingFilterZvRenderBloomBlurVerticalHash, faPostProcessingFilterZvRenderBloomBlurVertical::Create,
     faPostProcessingFilterZvRenderBloomBlurVertical::kName},  // 0x95d711fe
    {ExecuteOverlayAlteration<faAlterPositionY>, kAlterPositionYHash, faAlterPositionY::Create,
     faAlterPositionY::kName},  // 0x977185b4
    {ExecuteEmptyPostProcessingFilter,
     kPostProcessingFilterZvRenderBloomResultHash, faPostProcessingFilterZvRenderBloomResult::Create,
     faPostProcessingFilterZvRenderBloomResult::kName},  // 0x97757b47
    {ExecuteOffsetEffect, kOffsetEffectHash, faOffsetEffect::Create, faOffsetEffect::kName},  // 0x97b527c6
    {ExecuteOverlayAlteration<faAlterFromOrientationYXZ>, kAlterFromOrientationYXZHash, faAlterFromOrientationYXZ::Create,
     faAlterFromOrientationYXZ::kName},  // 0x98f8f7fb
    {ExecuteAttachActionList, kAttachActionListHash, faAttachActionList::Create,
     faAttachActionList::kName},  // 0x99a2ae8c
    {ExecuteOverlayAlteration<faAlterPositionZ>, kAlterPositionZHash, faAlterPositionZ::Create,
     faAlterPositionZ::kName},  // 0x9a32a36d
    {ExecutePlaceNode, kPlaceNodeHash, faPlaceNode::Create, faPlaceNode::kName},  // 0x9b993e10
    {ExecuteDetachNode, kDetachNodeHash, faDetachNode::Create, faDetachNode::kName},  // 0x9cdfd985
    {ExecuteFollowSpline, kFollowSplineHash, faFollowSpline::Create, faFollowSpline::kName},  // 0xa0d5107e
    {ExecuteOverlayAlteration<faAlterToColour>, kAlterToColourHash, faAlterToColour::Create,
     faAlterToColour::kName},  // 0xa1143615
    {ExecuteOverlayAlteration<faAlterColour>, kAlterColourHash, faAlterColour::Create, faAlterColour::kName},  // 0xa16e3a34
    {ExecuteOverlayAlteration<faAlterFromAnimationSpeed>, kAlterFromAnimationSpeedHash, faAlterFromAnimationSpeed::Create,
     faAlterFromAnimationSpeed::kName},  // 0xa6f5cfc2
    {ExecuteZvRenderSetLightReach, kZvRenderSetSpotLightRangeHash, faZvRenderSetSpotLightRange::Create,
     faZvRenderSetSpotLightRange::kName},  // 0xa710d58f
    {ExecuteCreateAnimGraphInstance, kCreateAnimGraphInstanceHash, faCreateAnimGraphInstance::Create,
     faCreateAnimGraphInstance::kName},  // 0xa75192a6
    {ExecuteCloseWorld, kCloseWorldHash, faCloseWorld::Create, faCloseWorld::kName},  // 0xa77e74f0
    {ExecuteDataOnlyStep, kTransitionPointHash, faTransitionPoint::Create,
     faTransitionPoint::kName},  // 0xa824459f
    {ExecuteSetSystemAnimType, kSetSystemAnimTypeHash, faSetSystemAnimType::Create,
     faSetSystemAnimType::kName},  // 0xa9b7cb03
    {ExecuteAnimGraphEvent, kAnimGraphEventHash, faAnimGraphEvent::Create, faAnimGraphEvent::kName},  // 0xaaff82cc
    {ExecuteSetVelocity, kSetVelocityHash, faSetVelocity::Create, faSetVelocity::kName},  // 0xac3cc07e
    {ExecuteLoadRequiredSectors, kLoadRequiredSectorsHash, faLoadRequiredSectors::Create,
     faLoadRequiredSectors::kName},  // 0xad56a6ee
    {ExecutePostProcessingFilter<bdSetHdrBrightPassFilterConstants>,
     kPostProcessingFilterHdrBrightPassFilterHash, faPostProcessingFilterHdrBrightPassFilter::Create,
     faPostProcessingFilterHdrBrightPassFilter::kName},  // 0xadd3c97f
    {ExecuteResetStateMachine, kResetStateMachineHash, faResetStateMachine::Create,
     faResetStateMachine::kName},  // 0xae2226c2
    {ExecutePostProcessingFilter<bdSetHdrAdaptLuminanceConstants>,
     kPostProcessingFilterHdrAdaptLuminanceHash, faPostProcessingFilterHdrAdaptLuminance::Create,
     faPostProcessingFilterHdrAdaptLuminance::kName},  // 0xaea347c2
    {ExecuteStopVideoStream, kStopVideoStreamHash, faStopVideoStream::Create, faStopVideoStream::kName},  // 0xaf9881f0
    {ExecutePopVideoStreamGroup, kPopVideoStreamGroupHash, faPopVideoStreamGroup::Create,
     faPopVideoStreamGroup::kName},  // 0xb158b9f9
    {ExecutePostProcessingFilter<bdSetHdrGauss5x5Constants>,
     kPostProcessingFilterHdrGauss5x5Hash, faPostProcessingFilterHdrGauss5x5::Create,
     faPostProcessingFilterHdrGauss5x5::kName},  // 0xb16ab787
    {ExecuteEnableActorNodePhysics, kEnableActorNodePhysicsHash, faEnableActorNodePhysics::Create,
     faEnableActorNodePhysics::kName},  // 0xb2161ad5
    {ExecuteOverlayAlteration<faAlterToOrientationX>, kAlterToOrientationXHash, faAlterToOrientationX::Create,
     faAlterToOrientationX::kName},  // 0xb24a468e
    {ExecuteEnableStateMachine, kEnableStateMachineHash, FaEnableStateMachine::Create,
     FaEnableStateMachine::kName},  // 0xb2aac748
    {ExecuteOverlayAlteration<faAlterFromRGB>, kAlterFromRGBHash, faAlterFromRGB::Create,
     faAlterFromRGB::kName},  // 0xb5db7270
    {ExecuteOverlayAlteration<faAlterToOrientationY>, kAlterToOrientationYHash, faAlterToOrientationY::Create,
     faAlterToOrientationY::kName},  // 0xb68b5b39
    {ExecuteRandomiseNodeCounter, kRandomiseNodeCounterHash, faRandomiseNodeCounter::Create,
     faRandomiseNodeCounter::kName},  // 0xb7615a35
    {ExecuteOverlayAlteration<faAlterToRGB>, kAlterToRGBHash, faAlterToRGB::Create, faAlterToRGB::kName},  // 0xb8c3bdc4
    {ExecuteEnableViewport, kEnableViewportHash, faEnableViewport::Create,
     faEnableViewport::kName},  // 0xb943fad8
    {ExecuteOverlayAlteration<faAlterToOrientationZ>, kAlterToOrientationZHash, faAlterToOrientationZ::Create,
     faAlterToOrientationZ::kName},  // 0xbbc87de0
    {ExecuteOverlayAlteration<faAlterFromTime>, kAlterFromTimeHash, faAlterFromTime::Create,
     faAlterFromTime::kName},  // 0xbd97ed37
    {ExecuteSetViewportArea, kSetViewportAreaHash, faSetViewportArea::Create,
     faSetViewportArea::kName},  // 0xbedadd3f
    {ExecuteEnableCollision, kEnableCollisionHash, faEnableCollision::Create, faEnableCollision::kName},  // 0xc0d9c6ed
    {ExecutePostProcessingFilter<bdSetSSAOCombineConstants>,
     kPostProcessingFilterSSAOCombineHash, faPostProcessingFilterSSAOCombine::Create,
     faPostProcessingFilterSSAOCombine::kName},  // 0xc2042e74
    {ExecutePostProcessingFilter<bdSetSSAOPreCalcConstants>,
     kPostProcessingFilterSSAOPreCalcHash, faPostProcessingFilterSSAOPreCalc::Create,
     faPostProcessingFilterSSAOPreCalc::kName},  // 0xc433d2d0
    {ExecuteProcessHDR, kProcessHDRHash, faProcessHDR::Create, faProcessHDR::kName},  // 0xc62611c1
    {ExecuteSwitchOffEffect, kSwitchOffEffectHash, faSwitchOffEffect::Create, faSwitchOffEffect::kName},  // 0xc6f62a08
    {ExecuteStartAmbientSound, kStartAmbientSoundHash, faStartAmbientSound::Create,
     faStartAmbientSound::kName},  // 0xc71d6594
    {ExecutePostProcessingFilter<bdSetHdrFogConstants>,
     kPostProcessingFilterHdrFogHash, faPostProcessingFilterHdrFog::Create,
     faPostProcessingFilterHdrFog::kName},  // 0xc782771b
    {ExecuteLockPoolNode, kLockPoolNodeHash, faLockPoolNode::Create, faLockPoolNode::kName},  // 0xc7996d00
    {ExecuteAddAnimationToProp, kAddAnimationToPropHash, faAddAnimationToProp::Create,
     faAddAnimationToProp::kName},  // 0xc7bed729
    {ExecuteTransferNodeRefs, kTransferNodeRefsHash, faTransferNodeRefs::Create,
     faTransferNodeRefs::kName},  // 0xcc447c39
    {ExecuteStopAmbientSound, kStopAmbientSoundHash, faStopAmbientSound::Create,
     faStopAmbientSound::kName},  // 0xcc8daf97
    {ExecuteSetNodeTimer, kSetNodeTimerHash, faSetNodeTimer::Create, faSetNodeTimer::kName},  // 0xcdaf3f48
    {ExecutePostProcessingFilter<bdSetHdrResultConstants>,
     kPostProcessingFilterHdrResultHash, faPostProcessingFilterHdrResult::Create,
     faPostProcessingFilterHdrResult::kName},  // 0xd13f4cac
    {ExecuteOverlayAlteration<faAlterOrientationYXZ>, kAlterOrientationYXZHash, faAlterOrientationYXZ::Create,
     faAlterOrientationYXZ::kName},  // 0xd2d5c752
    {ExecuteSetNodeOrientation, kSetNodeOrientationHash, faSetNodeOrientation::Create,
     faSetNodeOrientation::kName},  // 0xd4063276
    {ExecuteOverlayAlteration<faAlterToPositionZ>, kAlterToPositionZHash, faAlterToPositionZ::Create,
     faAlterToPositionZ::kName},  // 0xd530242d
    {ExecuteOverlayAlteration<faAlterToPositionY>, kAlterToPositionYHash, faAlterToPositionY::Create,
     faAlterToPositionY::kName},  // 0xd87302f4
    {ExecuteEnablePostProcessingPipeline, kEnablePostProcessingPipelineHash, faEnablePostProcessingPipeline::Create,
     faEnablePostProcessingPipeline::kName},  // 0xd96ce2b1
    {ExecuteOverlayAlteration<faAlterToPositionX>, kAlterToPositionXHash, faAlterToPositionX::Create,
     faAlterToPositionX::kName},  // 0xdcb21f43
    {ExecuteDataOnlyStep, kSetReverbXboxHash, faSetReverbXbox::Create, faSetReverbXbox::kName},  // 0xdd33daeb
    {ExecuteAlterLightIntensityOverTime, kAlterLightIntensityOverTimeHash, faAlterLightIntensityOverTime::Create,
     faAlterLightIntensityOverTime::kName},  // 0xdde7d26e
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
    {ExecuteOverlayAlteration<faAlterFromColour>, kAlterFromColourHash, faAlterFromColour::Create,
     faAlterFromColour::kName},  // 0xe2b7b9d3
    {ExecuteSetInvViewportSizeConstants, kSetDLAAHighPrePassShaderConstantsHash, FaZvRenderSetDLAAHighPrePassShaderConstants::Create,
     FaZvRenderSetDLAAHighPrePassShaderConstants::kName},  // 0xe2cceb55
    {ExecuteSetLightColourOverTime, kSetLightColourOverTimeHash, faSetLightColourOverTime::Create,
     faSetLightColourOverTime::kName},  // 0xe609d2b2
    {ExecuteOverlayAlteration<faAlterFromPositionZ>, kAlterFromPositionZHash, faAlterFromPositionZ::Create,
     faAlterFromPositionZ::kName},  // 0xe6f51c5a
    {ExecuteAddRenderCallback, kAddRenderCallbackHash, faAddRenderCallback::Create,
     faAddRenderCallback::kName},  // 0xe703f691
    {ExecuteForceSectorLoaded, kForceSectorLoadedHash, faForceSectorLoaded::Create,
     faForceSectorLoaded::kName},  // 0xe77be7a1
    {ExecuteSetNodeToLookAt, kSetNodeToLookAtHash, faSetNodeToLookAt::Create,
     faSetNodeToLookAt::kName},  // 0xe98600ea
    {ExecuteSetInvViewportSizeConstants, kSetDLAAMainPassShaderConstantsHash, FaZvRenderSetDLAAMainPassShaderConstants::Create,
     FaZvRenderSetDLAAMainPassShaderConstants::kName},  // 0xea2b82dd
    {ExecuteSetDefaultAnim, kSetDefaultAnimHash, faSetDefaultAnim::Create, faSetDefaultAnim::kName},  // 0xeb267ad8
    {ExecuteOverlayAlteration<faAlterFromPositionY>, kAlterFromPositionYHash, faAlterFromPositionY::Create,
     faAlterFromPositionY::kName},  // 0xebb63a83
    {ExecuteOverlayAlteration<faAlterAnimationSpeed>, kAlterAnimationSpeedHash, faAlterAnimationSpeed::Create,
     faAlterAnimationSpeed::kName},  // 0xecd8ff6b
    {ExecuteLockNodeRefAssignment, kLockNodeRefAssignmentHash, faLockNodeRefAssignment::Create,
     faLockNodeRefAssignment::kName},  // 0xef09fa52
    {ExecuteOverlayAlteration<faAlterFromPositionX>, kAlterFromPositionXHash, faAlterFromPositionX::Create,
     faAlterFromPositionX::kName},  // 0xef772734
    {ExecuteDetachAnimGraph, kDetachAnimGraphHash, faDetachAnimGraph::Create, faDetachAnimGraph::kName},  // 0xf01e4b70
    {ExecuteOverlayAlteration<faAlterFromAlpha>, kAlterFromAlphaHash, faAlterFromAlpha::Create,
     faAlterFromAlpha::kName},  // 0xf149cac9
    {ExecuteDeactivatePoolNode, kDeactivatePoolNodeHash, faDeactivatePoolNode::Create,
     faDeactivatePoolNode::kName},  // 0xf590cdcd
    {ExecutePlacePoolNodes, kPlacePoolNodesHash, faPlacePoolNodes::Create,
     faPlacePoolNodes::kName},  // 0xf672f982
    {ExecuteSetSystemControllerPowerFromInput, kSetSystemControllerPowerFromInputHash,
     faSetSystemControllerPowerFromInput::Create, faSetSystemControllerPowerFromInput::kName},  // 0xf67c4faa
    {ExecutePostProcessingFilter<bdSetHdrBloomVerticalConstants>,
     kPostProcessingFilterHdrBloomRTVerticalHash, faPostProcessingFilterHdrBloomRTVertical::Create,
     faPostProcessingFilterHdrBloomRTVertical::kName},  // 0xf71134c1
    {ExecuteOverlayAlteration<faAlterToScale>, kAlterToScaleHash, faAlterToScale::Create,
     faAlterToScale::kName},  // 0xf743cbd3
    {ExecuteDataOnlyStep, kWaitHash, faWait::Create, faWait::kName},  // 0xf81b7b13
    {ExecuteEnableStencilShadows, kEnableStencilShadowsHash, faEnableStencilShadows::Create,
     faEnableStencilShadows::kName},  // 0xf81fa792
    {ExecutePostProcessingFilter<bdSetDOFBlurConstants>,
     kPostProcessingFilterDOFBlurHash, faPostProcessingFilterDOFBlur::Create,
     faPostProcessingFilterDOFBlur::kName},  // 0xfb087657
    {ExecutePostProcessingFilter<bdSetHdrSampleLuminanceFinalConstants>,
     kPostProcessingFilterHdrSampleLuminanceFinalHash, faPostProcessingFilterHdrSampleLuminanceFinal::Create,
     faPostProcessingFilterHdrSampleLuminanceFinal::kName},  // 0xfb6bcac7
    {ExecutePlaySound2D, kPlaySound2DHash, faPlaySound2D::Create, faPlaySound2D::kName},  // 0xfc6d99aa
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
        NodeTestParamList(),  // ffIsAnimating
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
        // Timed alteration and effect features.
        AlterColourParamList(),
        AlterColourOneWayParamList(),
        AlterColourOneWayParamList(),
        AlterColourParamList(),
        AlterColourOneWayParamList(),
        AlterColourOneWayParamList(),
        AlterAlphaParamList(),
        AlterAlphaOneWayParamList(),
        AlterAlphaOneWayParamList(),
        AlterFloatsParamList(3),
        AlterFloatsOneWayParamList(3),
        AlterFloatsOneWayParamList(3),
        AlterFloatsParamList(2),
        AlterFloatsOneWayParamList(2),
        AlterFloatsOneWayParamList(2),
        AlterFloatsParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsParamList(2),
        AlterFloatsOneWayParamList(2),
        AlterFloatsOneWayParamList(2),
        AlterFloatsParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsParamList(3),
        AlterFloatsOneWayParamList(3),
        AlterFloatsOneWayParamList(3),
        AlterFloatsParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterFloatsOneWayParamList(1),
        AlterColourParamList(),
        AlterLightIntensityParamList(),
        AlterAlongSplineParamList(),
        OffsetEffectParamList(),
        RestartEffectParamList(),
        SwitchEffectParamList(),
        SwitchEffectParamList(),
        // World, sector and portal features.
        WorldAssetParamList(),
        WorldAssetParamList(),
        ForceSectorLoadedParamList(),
        LoadRequiredSectorsParamList(),
        SetSectorsRequiredForRoomParamList(),
        PortalSwitchParamList(),
        PortalSwitchParamList(),
        // Camera and animation features.
        CameraWobbleParamList(),
        SetActiveCameraParamList(),
        UpdateTrackingCameraParamList(),
        PlayAnimParamList(),
        SetDefaultAnimParamList(),
        AddAnimationToPropParamList(),
        SetAnimTreeOnPropParamList(),
        SetPropMeshParamList(),
        AnimGraphEventParamList(),
        AnimGraphParamList(),
        AnimGraphParamList(),
        AnimGraphParamList(),
        AnimGraphParamList(),
        SetSystemAnimTypeParamList(),
        // Physics features.
        EnableActorNodePhysicsParamList(),
        EnableCollisionParamList(),
        EnableJointParamList(),
        ExcludeFromSimulationParamList(),
        SetVelocityParamList(),
        SetAngularVelocityParamList(),
        SetGravityMultiplierParamList(),
        SetMaterialFrictionParamList(),
        SetGearboxTorqueParamList(),
        // Sound and video features.
        PlaySoundParamList(),
        PlaySound2DParamList(),
        PlaySound3DParamList(),
        StartAmbientSoundParamList(),
        StopAmbientSoundParamList(),
        StartSoundEmitterParamList(),
        StopSoundEmitterParamList(),
        SetAudioStreamEmitterVolumeParamList(),
        ReverbParamList(),
        ReverbParamList(),
        ReverbParamList(),
        ReverbParamList(),
        ReverbParamList(),
        SetSoundPackagesParamList(),
        PushStreamGroupParamList(),
        StreamGroupParamList(),
        StreamGroupParamList(),
        StreamGroupParamList(),
        PauseVideoStreamParamList(),
        StartVideoStreamParamList(),
        StopVideoStreamParamList(),
        // Rendering control features.
        AddRenderCallbackParamList(),
        RemoveRenderCallbackParamList(),
        EnableViewportParamList(),
        SetViewportAreaParamList(),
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
        // Rendering control, anti-aliasing and light features.
        EnableStencilShadowsParamList(),
        DisableStencilShadowsParamList(),
        EnablePostProcessingPipelineParamList(),
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        LightAreaOfEffectParamList(),
        LightColourParamList(),
        LightColourOverTimeParamList(),
        LightGroupsParamList(),
        LightIntensityParamList(),
        LightIntensityOverTimeParamList(),
        LightColourParamList(),
        LightDataFloatParamList(),
        LightDataFloatParamList(),
        LightDataFloatParamList(),
        LightDataFloatParamList(),
        LightDataFloatParamList(),
    };
    return table;
}

void RegisterEngineFeatureTables()
{
    RegisterFeatureFunctions(kFeatureModuleEngine, EngineFeatureFunctionCount(), EngineFeatureFunctions());
    RegisterFeatureActions(kFeatureModuleEngine, EngineFeatureActionCount(), EngineFeatureActions());
}
