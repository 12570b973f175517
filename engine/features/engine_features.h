#pragma once
// The engine's feature catalogue: its feature-function and feature-action tables, registered
// by the world system's start-up under the engine's module key, and the property table that
// the views of its feature classes share. A family of features adds its classes here: a row
// in the sorted table (by unsigned name hash), its parameter list in the property table, and
// its class index below.

#include <cstddef>
#include <cstdint>

#include "platform/kernel/base/name_hash.h"

#include "engine/designer/feature_base.h"
#include "engine/designer/feature_property_table.h"
#include "engine/designer/feature_registry.h"

// Index of each engine feature class's view in the shared property table.
enum EngineFeatureClass : uint32_t {
    kEngineFeatureAreNodesWithinDistance,
    // Node pool, lifecycle and placement, and node query features.
    kEngineFeatureLockNodeRefAssignment,
    kEngineFeatureTransferNodeRefs,
    kEngineFeatureDeactivatePoolNode,
    kEngineFeatureLockPoolNode,
    kEngineFeaturePlacePoolNodes,
    kEngineFeatureSetPoolReserveSize,
    kEngineFeatureAttachNode,
    kEngineFeatureDetachNode,
    kEngineFeatureDeleteNode,
    kEngineFeatureEnableNode,
    kEngineFeatureShowNode,
    kEngineFeatureEnableGroup,
    kEngineFeatureShowGroup,
    kEngineFeatureMoveNode,
    kEngineFeatureRotateNode,
    kEngineFeatureScaleNode,
    kEngineFeatureSetNodeOrientation,
    kEngineFeatureCopyOrientation,
    kEngineFeaturePlaceNode,
    kEngineFeatureFollowNode,
    kEngineFeatureSetNodeToLookAt,
    kEngineFeatureFollowSpline,
    kEngineFeatureReplicateNode,
    kEngineFeatureNodeExists,
    kEngineFeatureNodeEnabled,
    kEngineFeatureNodeVisible,
    kEngineFeatureIsSectorLoaded,
    kEngineFeatureAreRequiredSectorsLoaded,
    kEngineFeatureInTriggerZone,
    kEngineFeatureCrossedTriggerPlane,
    kEngineFeatureIsNearNodeOfType,
    kEngineFeatureNodesHaveLineOfSight,
    kEngineFeatureIsInContact,
    kEngineFeatureIsAnimating,
    // Action-list, condition and state-machine features.
    kEngineFeatureAttachActionList,
    kEngineFeatureEnableActionList,
    kEngineFeatureResetActionList,
    kEngineFeatureExecuteActionList,
    kEngineFeatureSetActionListProperties,
    kEngineFeatureResetCondition,
    kEngineFeatureConditionIsExecuting,
    kEngineFeatureEvaluateExpression,
    kEngineFeatureEnableStateMachine,
    kEngineFeatureExecCompleteStateMachine,
    kEngineFeatureResetStateMachine,
    kEngineFeatureTestCurrentStateCompletedUpdates,
    kEngineFeatureTransitionConditionStringMatch,
    kEngineFeatureTransitionPoint,
    kEngineFeatureWait,
    kEngineFeatureDebugEcho,
    // Counter, timer and flag features.
    kEngineFeatureIncrementNodeCounter,
    kEngineFeatureIncrementNodeTimer,
    kEngineFeatureSetNodeCounter,
    kEngineFeatureSetNodeTimer,
    kEngineFeatureRandomiseNodeCounter,
    kEngineFeatureRandomiseNodeTimer,
    kEngineFeaturePauseNodeTimer,
    kEngineFeatureSetUserFlag,
    kEngineFeatureTestNodeCounter,
    kEngineFeatureTestNodeTimer,
    kEngineFeatureTestUserFlag,
    kEngineFeatureTestBool,
    kEngineFeatureSetNodeCounterAsString,
    kEngineFeatureSetNodeTimerAsString,
    kEngineFeatureSetFloatAsString,
    // Event and input features.
    kEngineFeatureZendricEvent,
    kEngineFeatureZendricEventWindow,
    kEngineFeatureInputEdge,
    kEngineFeatureTestInputChannel,
    kEngineFeatureSetSystemControllerPower,
    kEngineFeatureSetSystemControllerPowerFromInput,
    // Timed alteration and effect features.
    kEngineFeatureAlterColour,
    kEngineFeatureAlterFromColour,
    kEngineFeatureAlterToColour,
    kEngineFeatureAlterRGB,
    kEngineFeatureAlterFromRGB,
    kEngineFeatureAlterToRGB,
    kEngineFeatureAlterAlpha,
    kEngineFeatureAlterFromAlpha,
    kEngineFeatureAlterToAlpha,
    kEngineFeatureAlterPositionXYZ,
    kEngineFeatureAlterFromPositionXYZ,
    kEngineFeatureAlterToPositionXYZ,
    kEngineFeatureAlterPositionXY,
    kEngineFeatureAlterFromPositionXY,
    kEngineFeatureAlterToPositionXY,
    kEngineFeatureAlterPositionX,
    kEngineFeatureAlterFromPositionX,
    kEngineFeatureAlterToPositionX,
    kEngineFeatureAlterPositionY,
    kEngineFeatureAlterFromPositionY,
    kEngineFeatureAlterToPositionY,
    kEngineFeatureAlterPositionZ,
    kEngineFeatureAlterFromPositionZ,
    kEngineFeatureAlterToPositionZ,
    kEngineFeatureAlterScale,
    kEngineFeatureAlterFromScale,
    kEngineFeatureAlterToScale,
    kEngineFeatureAlterOrientationX,
    kEngineFeatureAlterFromOrientationX,
    kEngineFeatureAlterToOrientationX,
    kEngineFeatureAlterOrientationY,
    kEngineFeatureAlterFromOrientationY,
    kEngineFeatureAlterToOrientationY,
    kEngineFeatureAlterOrientationZ,
    kEngineFeatureAlterFromOrientationZ,
    kEngineFeatureAlterToOrientationZ,
    kEngineFeatureAlterOrientationYXZ,
    kEngineFeatureAlterFromOrientationYXZ,
    kEngineFeatureAlterToOrientationYXZ,
    kEngineFeatureAlterTime,
    kEngineFeatureAlterFromTime,
    kEngineFeatureAlterToTime,
    kEngineFeatureAlterAnimationSpeed,
    kEngineFeatureAlterFromAnimationSpeed,
    kEngineFeatureAlterToAnimationSpeed,
    kEngineFeatureAlterLightColourOverTime,
    kEngineFeatureAlterLightIntensityOverTime,
    kEngineFeatureAlterAlongSpline,
    kEngineFeatureOffsetEffect,
    kEngineFeatureRestartEffect,
    kEngineFeatureSwitchOnEffect,
    kEngineFeatureSwitchOffEffect,
    // World, sector and portal features.
    kEngineFeatureLoadWorld,
    kEngineFeatureCloseWorld,
    kEngineFeatureForceSectorLoaded,
    kEngineFeatureLoadRequiredSectors,
    kEngineFeatureSetSectorsRequiredForRoom,
    kEngineFeatureMakePortalPassable,
    kEngineFeatureMakePortalTransparent,
    // Camera and animation features.
    kEngineFeatureCameraWobble,
    kEngineFeatureSetActiveCamera,
    kEngineFeatureUpdateTrackingCamera,
    kEngineFeaturePlayAnim,
    kEngineFeatureSetDefaultAnim,
    kEngineFeatureAddAnimationToProp,
    kEngineFeatureSetAnimTreeOnProp,
    kEngineFeatureSetPropMesh,
    kEngineFeatureAnimGraphEvent,
    kEngineFeatureAttachAnimGraph,
    kEngineFeatureDetachAnimGraph,
    kEngineFeatureCreateAnimGraphInstance,
    kEngineFeatureDestroyAnimGraphInstance,
    kEngineFeatureSetSystemAnimType,
    // Physics features.
    kEngineFeatureEnableActorNodePhysics,
    kEngineFeatureEnableCollision,
    kEngineFeatureEnableJoint,
    kEngineFeatureExcludeFromSimulation,
    kEngineFeatureSetVelocity,
    kEngineFeatureSetAngularVelocity,
    kEngineFeatureSetGravityMultiplier,
    kEngineFeatureSetMaterialFriction,
    kEngineFeatureSetGearboxTorque,
    // Sound and video features.
    kEngineFeaturePlaySound,
    kEngineFeaturePlaySound2D,
    kEngineFeaturePlaySound3D,
    kEngineFeatureStartAmbientSound,
    kEngineFeatureStopAmbientSound,
    kEngineFeatureStartSoundEmitter,
    kEngineFeatureStopSoundEmitter,
    kEngineFeatureSetAudioStreamEmitterVolume,
    kEngineFeatureSetReverbGeneric,
    kEngineFeatureSetReverbPC,
    kEngineFeatureSetReverbGameCube,
    kEngineFeatureSetReverbPS2,
    kEngineFeatureSetReverbXbox,
    kEngineFeatureSetSoundPackages,
    kEngineFeaturePushStreamGroup,
    kEngineFeaturePopStreamGroup,
    kEngineFeaturePushVideoStreamGroup,
    kEngineFeaturePopVideoStreamGroup,
    kEngineFeaturePauseVideoStream,
    kEngineFeatureStartVideoStream,
    kEngineFeatureStopVideoStream,
    // Rendering control features.
    kEngineFeatureAddRenderCallback,
    kEngineFeatureRemoveRenderCallback,
    kEngineFeatureEnableViewport,
    kEngineFeatureSetViewportArea,
    // Post-processing filter features.
    kEngineFeatureProcessHDR,
    kEngineFeaturePostProcessingFilterDOFDownSample,
    kEngineFeaturePostProcessingFilterDOFBlur,
    kEngineFeaturePostProcessingFilterDOFResult,
    kEngineFeaturePostProcessingFilterHdrFog,
    kEngineFeaturePostProcessingFilterHdrDownsample4x4,
    kEngineFeaturePostProcessingFilterHdrSampleLuminanceInitial,
    kEngineFeaturePostProcessingFilterHdrSampleLuminanceFinal,
    kEngineFeaturePostProcessingFilterHdrAdaptLuminance,
    kEngineFeaturePostProcessingFilterHdrBrightPassFilter,
    kEngineFeaturePostProcessingFilterHdrGauss5x5,
    kEngineFeaturePostProcessingFilterHdrBloomRTHorizontal,
    kEngineFeaturePostProcessingFilterHdrBloomRTVertical,
    kEngineFeaturePostProcessingFilterHdrResult,
    kEngineFeaturePostProcessingFilterSSAOPreCalc,
    kEngineFeaturePostProcessingFilterSSAO,
    kEngineFeaturePostProcessingFilterSSAOSoften,
    kEngineFeaturePostProcessingFilterSSAOCombine,
    kEngineFeaturePostProcessingFilterZvRenderDownsample,
    kEngineFeaturePostProcessingFilterZvRenderBloomRescaleLuminance,
    kEngineFeaturePostProcessingFilterZvRenderBloomBlurHorizontal,
    kEngineFeaturePostProcessingFilterZvRenderBloomBlurVertical,
    kEngineFeaturePostProcessingFilterZvRenderBloomResult,
    // Rendering control, anti-aliasing and light features.
    kEngineFeatureEnableStencilShadows,
    kEngineFeatureDisableStencilShadows,
    kEngineFeatureEnablePostProcessingPipeline,
    kEngineFeatureSetDLAAHighPrePassShaderConstants,
    kEngineFeatureSetDLAAMainPassShaderConstants,
    kEngineFeatureSetEDAAShaderConstants,
    kEngineFeatureSetFXAAShaderConstants,
    kEngineFeatureSetFXAAv3ShaderConstants,
    kEngineFeatureSetLightAreaOfEffect,
    kEngineFeatureSetLightColour,
    kEngineFeatureSetLightColourOverTime,
    kEngineFeatureSetLightGroups,
    kEngineFeatureSetLightIntensity,
    kEngineFeatureSetLightIntensityOverTime,
    kEngineFeatureZvRenderSetLightColour,
    kEngineFeatureZvRenderSetPointLightRadius,
    kEngineFeatureZvRenderSetPointLightFalloffPower,
    kEngineFeatureZvRenderSetSpotLightRange,
    kEngineFeatureZvRenderSetSpotLightDistFalloff,
    kEngineFeatureZvRenderSetSpotLightOuterConeAngle,
    kEngineFeatureClassCount,
};

uint32_t EngineFeatureFunctionCount();
const FeatureTableEntry* EngineFeatureFunctions();
uint32_t EngineFeatureActionCount();
const FeatureTableEntry* EngineFeatureActions();

// The shared property table of the engine's feature classes.
const FeaturePropertyTable& EngineFeatureProperties();

// An engine feature class: the per-class pattern with its view taken from the engine's shared
// property table at its class index. Self still gives kName, kLayoutId and SetDefaults.
template <class Self, class Base, class P, EngineFeatureClass Index>
class EngineFeature : public FeatureClass<Self, Base, P> {
public:
    static const PropertyView& View() { return EngineFeatureProperties().View(Index); }
};

// The parameter block of an engine feature handed to its execute function.
template <class Feature>
typename Feature::Params& FeatureParamsOf(CQFunctionActionParms* instance)
{
    return static_cast<Feature*>(instance)->params;
}

// A parameter list row under the name hash of the key.
#define ENGINE_FEATURE_KEYED_PARAM(Params, field, key, type) \
    FeatureParam { HashName(key), uint16_t(offsetof(Params, field)), type }
// A parameter list row whose key is the name hash of the field's own name.
#define ENGINE_FEATURE_PARAM(Params, field, type) ENGINE_FEATURE_KEYED_PARAM(Params, field, #field, type)

// Registers both tables under the engine's module key.
void RegisterEngineFeatureTables();
