#include "engine/features/core/engine_features.h"

#include "engine/features/core/feature_base.h"
#include "engine/features/node_query/node_query_features.h"
#include "engine/features/placement/placement_features.h"
#include "engine/features/pools/pool_features.h"

namespace {

// Record 0 of each table is the empty record that answers a hash not in the table.
constexpr FeatureTableEntry kFunctions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteNodeExists, kNodeExistsHash, ffNodeExists::Create, ffNodeExists::kName},
    {ExecuteIsNearNodeOfType, kIsNearNodeOfTypeHash, ffIsNearNodeOfType::Create, ffIsNearNodeOfType::kName},
    {ExecuteNodeEnabled, kNodeEnabledHash, ffNodeEnabled::Create, ffNodeEnabled::kName},
    {ExecuteInTriggerZone, kInTriggerZoneHash, ffInTriggerZone::Create, ffInTriggerZone::kName},
    {ExecuteAreNodesWithinDistance, kAreNodesWithinDistanceHash, ffAreNodesWithinDistance::Create,
     ffAreNodesWithinDistance::kName},
    {ExecuteCrossedTriggerPlane, kCrossedTriggerPlaneHash, ffCrossedTriggerPlane::Create, ffCrossedTriggerPlane::kName},
    {ExecuteNodeVisible, kNodeVisibleHash, ffNodeVisible::Create, ffNodeVisible::kName},
    {ExecuteAreRequiredSectorsLoaded, kAreRequiredSectorsLoadedHash, ffAreRequiredSectorsLoaded::Create,
     ffAreRequiredSectorsLoaded::kName},
    {ExecuteIsSectorLoaded, kIsSectorLoadedHash, ffIsSectorLoaded::Create, ffIsSectorLoaded::kName},
    {ExecuteNodesHaveLineOfSight, kNodesHaveLineOfSightHash, ffNodesHaveLineOfSight::Create,
     ffNodesHaveLineOfSight::kName},
    {ExecuteIsInContact, kIsInContactHash, ffIsInContact::Create, ffIsInContact::kName},
};

constexpr FeatureTableEntry kActions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteDeleteNode, kDeleteNodeHash, faDeleteNode::Create, faDeleteNode::kName},
    {ExecuteFollowNode, kFollowNodeHash, faFollowNode::Create, faFollowNode::kName},
    {ExecuteEnableGroup, kEnableGroupHash, faEnableGroup::Create, faEnableGroup::kName},
    {ExecuteRotateNode, kRotateNodeHash, faRotateNode::Create, faRotateNode::kName},
    {ExecuteReplicateNode, kReplicateNodeHash, faReplicateNode::Create, faReplicateNode::kName},
    {ExecuteScaleNode, kScaleNodeHash, faScaleNode::Create, faScaleNode::kName},
    {ExecuteShowNode, kShowNodeHash, faShowNode::Create, faShowNode::kName},
    {ExecuteCopyOrientation, kCopyOrientationHash, faCopyOrientation::Create, faCopyOrientation::kName},
    {ExecuteMoveNode, kMoveNodeHash, faMoveNode::Create, faMoveNode::kName},
    {ExecuteEnableNode, kEnableNodeHash, faEnableNode::Create, faEnableNode::kName},
    {ExecuteShowGroup, kShowGroupHash, faShowGroup::Create, faShowGroup::kName},
    {ExecutePlaceNode, kPlaceNodeHash, faPlaceNode::Create, faPlaceNode::kName},
    {ExecuteDetachNode, kDetachNodeHash, faDetachNode::Create, faDetachNode::kName},
    {ExecuteFollowSpline, kFollowSplineHash, faFollowSpline::Create, faFollowSpline::kName},
    {ExecuteLockPoolNode, kLockPoolNodeHash, faLockPoolNode::Create, faLockPoolNode::kName},
    {ExecuteTransferNodeRefs, kTransferNodeRefsHash, faTransferNodeRefs::Create, faTransferNodeRefs::kName},
    {ExecuteSetNodeOrientation, kSetNodeOrientationHash, faSetNodeOrientation::Create, faSetNodeOrientation::kName},
    {ExecuteSetPoolReserveSize, kSetPoolReserveSizeHash, faSetPoolReserveSize::Create, faSetPoolReserveSize::kName},
    {ExecuteSetNodeToLookAt, kSetNodeToLookAtHash, faSetNodeToLookAt::Create, faSetNodeToLookAt::kName},
    {ExecuteLockNodeRefAssignment, kLockNodeRefAssignmentHash, faLockNodeRefAssignment::Create,
     faLockNodeRefAssignment::kName},
    {ExecuteDeactivatePoolNode, kDeactivatePoolNodeHash, faDeactivatePoolNode::Create, faDeactivatePoolNode::kName},
    {ExecutePlacePoolNodes, kPlacePoolNodesHash, faPlacePoolNodes::Create, faPlacePoolNodes::kName},
    {ExecuteAttachNode, kAttachNodeHash, faAttachNode::Create, faAttachNode::kName},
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
        AreNodesWithinDistanceParamList(), LockNodeRefAssignmentParamList(), TransferNodeRefsParamList(),
        DeactivatePoolNodeParamList(),     LockPoolNodeParamList(),          PlacePoolNodesParamList(),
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
    };
    return table;
}

void RegisterEngineFeatureTables()
{
    RegisterFeatureFunctions(kFeatureModuleEngine, EngineFeatureFunctionCount(), EngineFeatureFunctions());
    RegisterFeatureActions(kFeatureModuleEngine, EngineFeatureActionCount(), EngineFeatureActions());
}
