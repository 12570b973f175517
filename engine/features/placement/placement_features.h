#pragma once
// Feature actions that show, enable, attach, detach, delete, move, turn, scale, place and
// copy world nodes, and make nodes follow other nodes and splines.

#include <cstdint>

#include "engine/core/node_reference.h"
#include "engine/features/engine_features.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/value_layout.h"
#include "maths/animated_float.h"
#include "maths/maths_types.h"

constexpr uint32_t kAttachNodeHash = 0xfdca72ab;          // HashName("faAttachNode")
constexpr uint32_t kDetachNodeHash = 0x9cdfd985;          // HashName("faDetachNode")
constexpr uint32_t kDeleteNodeHash = 0x039e15d4;          // HashName("faDeleteNode")
constexpr uint32_t kEnableNodeHash = 0x7d839ec7;          // HashName("faEnableNode")
constexpr uint32_t kShowNodeHash = 0x46e0b3af;            // HashName("faShowNode")
constexpr uint32_t kEnableGroupHash = 0x082c48e1;         // HashName("faEnableGroup")
constexpr uint32_t kShowGroupHash = 0x94788610;           // HashName("faShowGroup")
constexpr uint32_t kMoveNodeHash = 0x6f357608;            // HashName("faMoveNode")
constexpr uint32_t kRotateNodeHash = 0x0cf694df;          // HashName("faRotateNode")
constexpr uint32_t kScaleNodeHash = 0x43e9425a;           // HashName("faScaleNode")
constexpr uint32_t kSetNodeOrientationHash = 0xd4063276;  // HashName("faSetNodeOrientation")
constexpr uint32_t kCopyOrientationHash = 0x582e7096;     // HashName("faCopyOrientation")
constexpr uint32_t kPlaceNodeHash = 0x9b993e10;           // HashName("faPlaceNode")
constexpr uint32_t kFollowNodeHash = 0x0723667d;          // HashName("faFollowNode")
constexpr uint32_t kSetNodeToLookAtHash = 0xe98600ea;     // HashName("faSetNodeToLookAt")
constexpr uint32_t kFollowSplineHash = 0xa0d5107e;        // HashName("faFollowSpline")
constexpr uint32_t kReplicateNodeHash = 0x1d8d9ecb;       // HashName("faReplicateNode")

// Bits of the show and enable actions.
constexpr uint32_t kNodeSwitchOn = 0x1;
constexpr uint32_t kNodeSwitchRecursive = 0x2;

// Mode bits of faFollowSpline.
constexpr uint32_t kFollowByDistance = 0x1;
constexpr uint32_t kFollowBySplineTimer = 0x2;
constexpr uint32_t kFollowRestartSplineTimer = 0x4;
constexpr uint32_t kFollowByMovingTimer = 0x8;
constexpr uint32_t kFollowRestartMovingTimer = 0x10;
constexpr uint32_t kFollowFaceAlong = 0x20;
constexpr uint32_t kFollowKeepTangentSign = 0x40;

// The configured frame rate: the application's first rate step ("fps", 60 by default). Steps
// that count their repeats as frames take their duration from it.
float ConfiguredFrameRate();

// The name a replica takes: the source's name, "-Copy" and the unique suffix.
constexpr char kReplicaNamePattern[] = "%s-Copy";

struct AttachNodeParams {
    NodeValue node;
    NodeValue parent;
    uint32_t attachPoint;  // name hash of the parent's actor node
    uint32_t options;      // attach flags: position, rotation, scale, keep the attach point's offset
};
struct SwitchNodeParams {
    NodeValue node;
    uint32_t bits;  // kNodeSwitchOn, kNodeSwitchRecursive
};
struct SwitchGroupParams {
    NodeValue group;
    uint8_t on;
};
struct MoveNodeParams {
    NodeValue node;
    Vector3 offset;
    uint8_t ownAxes;
    uint8_t perSecond;
};
struct RotateNodeParams {
    NodeValue node;
    Vector3 degrees;
    uint8_t incrementFirst;
    int32_t physicsOption;
};
struct ScaleNodeParams {
    NodeValue node;
    float x, y, z;
    uint8_t relative;
};
struct SetNodeOrientationParams {
    NodeValue node;
    Vector3 direction;
};
struct CopyOrientationParams {
    NodeValue node;
    NodeValue from;
};
struct PlaceNodeParams {
    NodeValue node;
    NodeValue from;
    uint8_t rotation;
    uint8_t scale;
    uint8_t children;
};
struct SetNodeToLookAtParams {
    NodeValue node;
    NodeValue target;
    int32_t curve;  // easing of the turn
    // Run time, not designer data: the turn's progress from 0 to 1, and the node the turning
    // node observed before the turn began.
    AnimatedFloat turn;
    uint8_t turnMade;
    uint8_t rememberTaken;
    CQCheckedNodeHandle remembered;
};
struct FollowNodeParams {
    NodeValue follower;
    NodeValue target;
    float damping;
    float maxVelocityChange;
    float maxSpeed;
    uint8_t rotation;
};
struct FollowSplineParams {
    NodeValue spline;
    NodeValue moving;
    uint32_t mode;
    float speed;
    int32_t parametrisation;
    int32_t endBehaviour;
    float offset;
    float maxSpeed;
    float accumulator;
    uint8_t unused;
};
struct ReplicateNodeParams {
    NodeValue source;
    NodeValue parent;
    NodeValue sector;  // its handle holds the sector once bound
    NodeValue copy;    // output
};

// These classes read whatever layout is stored: their designer data carries no layout ids.
class faAttachNode : public EngineFeature<faAttachNode, CQActionListEntry, AttachNodeParams, kEngineFeatureAttachNode> {
public:
    static constexpr char kName[] = "faAttachNode";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(AttachNodeParams* p);
};
class faDetachNode : public EngineFeature<faDetachNode, CQActionListEntry, NodeOnlyParams, kEngineFeatureDetachNode> {
public:
    static constexpr char kName[] = "faDetachNode";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(NodeOnlyParams* p);
};
class faDeleteNode : public EngineFeature<faDeleteNode, CQActionListEntry, NodeOnlyParams, kEngineFeatureDeleteNode> {
public:
    static constexpr char kName[] = "faDeleteNode";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(NodeOnlyParams* p);
};
class faEnableNode : public EngineFeature<faEnableNode, CQActionListEntry, SwitchNodeParams, kEngineFeatureEnableNode> {
public:
    static constexpr char kName[] = "faEnableNode";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(SwitchNodeParams* p);
};
class faShowNode : public EngineFeature<faShowNode, CQActionListEntry, SwitchNodeParams, kEngineFeatureShowNode> {
public:
    static constexpr char kName[] = "faShowNode";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(SwitchNodeParams* p);
};
class faEnableGroup
    : public EngineFeature<faEnableGroup, CQActionListEntry, SwitchGroupParams, kEngineFeatureEnableGroup> {
public:
    static constexpr char kName[] = "faEnableGroup";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(SwitchGroupParams* p);
};
class faShowGroup : public EngineFeature<faShowGroup, CQActionListEntry, SwitchGroupParams, kEngineFeatureShowGroup> {
public:
    static constexpr char kName[] = "faShowGroup";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(SwitchGroupParams* p);
};
class faMoveNode : public EngineFeature<faMoveNode, CQActionListEntry, MoveNodeParams, kEngineFeatureMoveNode> {
public:
    static constexpr char kName[] = "faMoveNode";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(MoveNodeParams* p);
};
class faRotateNode : public EngineFeature<faRotateNode, CQActionListEntry, RotateNodeParams, kEngineFeatureRotateNode> {
public:
    static constexpr char kName[] = "faRotateNode";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(RotateNodeParams* p);
};
class faScaleNode : public EngineFeature<faScaleNode, CQActionListEntry, ScaleNodeParams, kEngineFeatureScaleNode> {
public:
    static constexpr char kName[] = "faScaleNode";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(ScaleNodeParams* p);
};
class faSetNodeOrientation
    : public EngineFeature<faSetNodeOrientation, CQActionListEntry, SetNodeOrientationParams,
                           kEngineFeatureSetNodeOrientation> {
public:
    static constexpr char kName[] = "faSetNodeOrientation";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(SetNodeOrientationParams* p);
};
class faCopyOrientation
    : public EngineFeature<faCopyOrientation, CQActionListEntry, CopyOrientationParams, kEngineFeatureCopyOrientation> {
public:
    static constexpr char kName[] = "faCopyOrientation";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(CopyOrientationParams* p);
};
class faPlaceNode : public EngineFeature<faPlaceNode, CQActionListEntry, PlaceNodeParams, kEngineFeaturePlaceNode> {
public:
    static constexpr char kName[] = "faPlaceNode";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(PlaceNodeParams* p);
};
class faFollowNode : public EngineFeature<faFollowNode, CQActionListEntry, FollowNodeParams, kEngineFeatureFollowNode> {
public:
    static constexpr char kName[] = "faFollowNode";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(FollowNodeParams* p);
};

// Turns a node toward a target over the entry's repeat count in frames of the configured
// rate; the step repeats until the turn ends, then the node keeps observing the target.
class faSetNodeToLookAt : public EngineFeature<faSetNodeToLookAt, CQActionListEntry, SetNodeToLookAtParams,
                                               kEngineFeatureSetNodeToLookAt> {
public:
    static constexpr char kName[] = "faSetNodeToLookAt";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(SetNodeToLookAtParams* p);
    // Starts the turn from 0 to 1, makes the step repeat, forgets the remembered node.
    int OnActivate(CQMode_World* world, CQWorldNode* node) override;
    // Stops the turn.
    void OnRelease() override;
};
class faFollowSpline
    : public EngineFeature<faFollowSpline, CQActionListEntry, FollowSplineParams, kEngineFeatureFollowSpline> {
public:
    static constexpr char kName[] = "faFollowSpline";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(FollowSplineParams* p);
};
class faReplicateNode
    : public EngineFeature<faReplicateNode, CQActionListEntry, ReplicateNodeParams, kEngineFeatureReplicateNode> {
public:
    static constexpr char kName[] = "faReplicateNode";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(ReplicateNodeParams* p);
};

int ExecuteAttachNode(CQFunctionActionParms* feature);
int ExecuteDetachNode(CQFunctionActionParms* feature);
int ExecuteDeleteNode(CQFunctionActionParms* feature);
int ExecuteEnableNode(CQFunctionActionParms* feature);
int ExecuteShowNode(CQFunctionActionParms* feature);
int ExecuteEnableGroup(CQFunctionActionParms* feature);
int ExecuteShowGroup(CQFunctionActionParms* feature);
int ExecuteMoveNode(CQFunctionActionParms* feature);
int ExecuteRotateNode(CQFunctionActionParms* feature);
int ExecuteScaleNode(CQFunctionActionParms* feature);
int ExecuteSetNodeOrientation(CQFunctionActionParms* feature);
int ExecuteCopyOrientation(CQFunctionActionParms* feature);
int ExecutePlaceNode(CQFunctionActionParms* feature);
int ExecuteFollowNode(CQFunctionActionParms* feature);
int ExecuteSetNodeToLookAt(CQFunctionActionParms* feature);
int ExecuteFollowSpline(CQFunctionActionParms* feature);
int ExecuteReplicateNode(CQFunctionActionParms* feature);

FeatureParamList AttachNodeParamList();
FeatureParamList NodeOnlyParamList();
FeatureParamList SwitchNodeParamList();
FeatureParamList SwitchGroupParamList();
FeatureParamList MoveNodeParamList();
FeatureParamList RotateNodeParamList();
FeatureParamList ScaleNodeParamList();
FeatureParamList SetNodeOrientationParamList();
FeatureParamList CopyOrientationParamList();
FeatureParamList PlaceNodeParamList();
FeatureParamList FollowNodeParamList();
FeatureParamList SetNodeToLookAtParamList();
FeatureParamList FollowSplineParamList();
FeatureParamList ReplicateNodeParamList();
