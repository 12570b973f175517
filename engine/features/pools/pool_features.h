#pragma once
// Feature actions that drive node pools: hand members out to placement points, switch a
// member off, lock it in its pool, size the pool's reserve, and move node references between
// nodes. Each acts only on a node the world marks renderable (node flag 0x80000).

#include <cstdint>

#include "engine/features/engine_features.h"
#include "engine/registry/value_layout.h"

constexpr uint32_t kLockNodeRefAssignmentHash = 0xef09fa52;  // HashName("faLockNodeRefAssignment")
constexpr uint32_t kTransferNodeRefsHash = 0xcc447c39;       // HashName("faTransferNodeRefs")
constexpr uint32_t kDeactivatePoolNodeHash = 0xf590cdcd;     // HashName("faDeactivatePoolNode")
constexpr uint32_t kLockPoolNodeHash = 0xc7996d00;           // HashName("faLockPoolNode")
constexpr uint32_t kPlacePoolNodesHash = 0xf672f982;         // HashName("faPlacePoolNodes")
constexpr uint32_t kSetPoolReserveSizeHash = 0xe03d6c90;     // HashName("faSetPoolReserveSize")

// The default source of faPlacePoolNodes: "$self", searched with scope 1.
constexpr uint32_t kSelfNodeHash = 0xdc26d74a;  // HashName("$self")
constexpr int32_t kSelfNodeScope = 1;
// At most this many placement points take a pool member each.
constexpr int kMaxPlacementPoints = 9;

struct LockNodeRefAssignmentParams {
    NodeValue referenceNode;  // carries a node-reference behaviour
    NodeValue pooledNode;
    uint8_t lock;
};
struct TransferNodeRefsParams {
    NodeValue from;
    NodeValue to;
};
struct DeactivatePoolNodeParams {
    NodeValue source;
    int32_t index;
};
struct LockPoolNodeParams {
    NodeValue source;
    int32_t index;
    uint8_t lock;
};
struct PlacePoolNodesParams {
    NodeValue source;
    NodeValue root;
    NodeValue placed;  // output: the first node placed
};
struct SetPoolReserveSizeParams {
    NodeValue source;
    uint32_t reserve;
};

// These classes read whatever layout is stored: their designer data carries no layout ids.
class faLockNodeRefAssignment
    : public EngineFeature<faLockNodeRefAssignment, CQActionListEntry, LockNodeRefAssignmentParams,
                           kEngineFeatureLockNodeRefAssignment> {
public:
    static constexpr char kName[] = "faLockNodeRefAssignment";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(LockNodeRefAssignmentParams* p);
};
class faTransferNodeRefs
    : public EngineFeature<faTransferNodeRefs, CQActionListEntry, TransferNodeRefsParams,
                           kEngineFeatureTransferNodeRefs> {
public:
    static constexpr char kName[] = "faTransferNodeRefs";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(TransferNodeRefsParams* p);
};
class faDeactivatePoolNode
    : public EngineFeature<faDeactivatePoolNode, CQActionListEntry, DeactivatePoolNodeParams,
                           kEngineFeatureDeactivatePoolNode> {
public:
    static constexpr char kName[] = "faDeactivatePoolNode";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(DeactivatePoolNodeParams* p);
};
class faLockPoolNode
    : public EngineFeature<faLockPoolNode, CQActionListEntry, LockPoolNodeParams, kEngineFeatureLockPoolNode> {
public:
    static constexpr char kName[] = "faLockPoolNode";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(LockPoolNodeParams* p);
};
class faPlacePoolNodes
    : public EngineFeature<faPlacePoolNodes, CQActionListEntry, PlacePoolNodesParams, kEngineFeaturePlacePoolNodes> {
public:
    static constexpr char kName[] = "faPlacePoolNodes";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(PlacePoolNodesParams* p);
};
class faSetPoolReserveSize
    : public EngineFeature<faSetPoolReserveSize, CQActionListEntry, SetPoolReserveSizeParams,
                           kEngineFeatureSetPoolReserveSize> {
public:
    static constexpr char kName[] = "faSetPoolReserveSize";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(SetPoolReserveSizeParams* p);
};

int ExecuteLockNodeRefAssignment(CQFunctionActionParms* feature);
int ExecuteTransferNodeRefs(CQFunctionActionParms* feature);
int ExecuteDeactivatePoolNode(CQFunctionActionParms* feature);
int ExecuteLockPoolNode(CQFunctionActionParms* feature);
int ExecutePlacePoolNodes(CQFunctionActionParms* feature);
int ExecuteSetPoolReserveSize(CQFunctionActionParms* feature);

FeatureParamList LockNodeRefAssignmentParamList();
FeatureParamList TransferNodeRefsParamList();
FeatureParamList DeactivatePoolNodeParamList();
FeatureParamList LockPoolNodeParamList();
FeatureParamList PlacePoolNodesParamList();
FeatureParamList SetPoolReserveSizeParamList();
