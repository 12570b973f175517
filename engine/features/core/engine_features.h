#pragma once
// The engine's feature catalogue: its feature-function and feature-action tables, registered
// by the world system's start-up under the engine's module key, and the property table that
// the views of its feature classes share. A family of features adds its classes here: a row
// in the sorted table (by unsigned name hash), its parameter list in the property table, and
// its class index below.

#include <cstdint>

#include "engine/features/core/feature_property_table.h"
#include "engine/features/core/feature_registry.h"

// Index of each engine feature class's view in the shared property table.
enum EngineFeatureClass : uint32_t {
    kEngineFeatureAreNodesWithinDistance,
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
    kEngineFeatureClassCount,
};

uint32_t EngineFeatureFunctionCount();
const FeatureTableEntry* EngineFeatureFunctions();
uint32_t EngineFeatureActionCount();
const FeatureTableEntry* EngineFeatureActions();

// The shared property table of the engine's feature classes.
const FeaturePropertyTable& EngineFeatureProperties();

// Registers both tables under the engine's module key.
void RegisterEngineFeatureTables();
