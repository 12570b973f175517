#pragma once
// Feature functions that test world nodes. Each is its own parameter block on the feature
// pattern; its execute function is the test. A node, behaviour or transform that cannot be
// found makes a test answer 0.

#include <cstddef>
#include <cstdint>

#include "engine/designer/feature_base.h"
#include "engine/features/engine_features.h"
#include "engine/registry/value_layout.h"
#include "maths/maths_types.h"

// ffAreNodesWithinDistance: whether two nodes lie closer than a distance.
constexpr uint32_t kAreNodesWithinDistanceHash = 0x6ad0cbb2;  // HashName("ffAreNodesWithinDistance")
constexpr uint32_t kAreNodesWithinDistanceLayout = 0x1e9c82f2;
constexpr float kAreNodesWithinDistanceDefault = 100.0f;

constexpr uint32_t kNodeExistsHash = 0x06f6c178;             // HashName("ffNodeExists")
constexpr uint32_t kIsNearNodeOfTypeHash = 0x330b318b;       // HashName("ffIsNearNodeOfType")
constexpr uint32_t kIsAnimatingHash = 0x49daf16d;            // HashName("ffIsAnimating")
constexpr uint32_t kNodeEnabledHash = 0x330f5831;            // HashName("ffNodeEnabled")
constexpr uint32_t kInTriggerZoneHash = 0x4d810cea;          // HashName("ffInTriggerZone")
constexpr uint32_t kCrossedTriggerPlaneHash = 0x9627ccba;    // HashName("ffCrossedTriggerPlane")
constexpr uint32_t kNodeVisibleHash = 0x9b8fcec7;            // HashName("ffNodeVisible")
constexpr uint32_t kAreRequiredSectorsLoadedHash = 0xa9937d8d;  // HashName("ffAreRequiredSectorsLoaded")
constexpr uint32_t kIsSectorLoadedHash = 0xe8683891;         // HashName("ffIsSectorLoaded")
constexpr uint32_t kNodesHaveLineOfSightHash = 0xf3f13b22;   // HashName("ffNodesHaveLineOfSight")
constexpr uint32_t kIsInContactHash = 0xf4b755c8;            // HashName("ffIsInContact")

// Match bits of ffIsNearNodeOfType.
constexpr uint32_t kNearMatchKind = 0x1;   // the example's first behaviour's kind
constexpr uint32_t kNearMatchClass = 0x2;  // the example's entity class
constexpr float kNearSearchRadiusDefault = 300.0f;

// Directions of ffCrossedTriggerPlane.
constexpr int32_t kCrossToNegative = 0;
constexpr int32_t kCrossToPositive = 1;
constexpr int32_t kCrossEither = 2;
// The side memory before the first evaluation.
constexpr int8_t kNoSideSeen = -1;

// The line-of-sight segment test: fraction, position and normal wanted; one hit; objects
// carrying collision flag 0x2000 are skipped, and both nodes' objects carry it meanwhile.
constexpr uint32_t kSightQueryFlags = 0x187;
constexpr uint32_t kSightExclusion = 0x2000;
constexpr float kSightRadiusDefault = 20.0f;

// A standing contact's normal points up at least this much.
constexpr float kStandingNormalY = 0.7f;

struct AreNodesWithinDistanceParams {
    NodeValue first;
    NodeValue second;
    float distance;
};
// Two Node values, then the distance, each at its own alignment.
static_assert(offsetof(AreNodesWithinDistanceParams, second) == NodeLayout(kNativePointerWidth).whole.size);
static_assert(offsetof(AreNodesWithinDistanceParams, distance) == 2 * NodeLayout(kNativePointerWidth).whole.size);

class ffAreNodesWithinDistance
    : public FeatureClass<ffAreNodesWithinDistance, CQFunctionActionParms, AreNodesWithinDistanceParams> {
public:
    static constexpr char kName[] = "ffAreNodesWithinDistance";
    static constexpr uint32_t kLayoutId = kAreNodesWithinDistanceLayout;
    static const PropertyView& View();
    static void SetDefaults(AreNodesWithinDistanceParams* p);
    // Both node references start empty, with no cached node.
    ffAreNodesWithinDistance();
};

// The parameters, in block order: the first node, the second node, the distance.
FeatureParamList AreNodesWithinDistanceParamList();

struct NodeTestParams {
    NodeValue node;
};
struct NodeVisibleParams {
    NodeValue node;
    uint8_t onScreen;
};
struct InTriggerZoneParams {
    NodeValue node;
    uint8_t boundsCentre;
    NodeValue trigger;
};
struct CrossedTriggerPlaneParams {
    NodeValue node;
    NodeValue trigger;
    int32_t direction;
    uint8_t ignoreExtent;
    int8_t lastSide;
};
struct IsNearNodeOfTypeParams {
    float radius;
    NodeValue centre;
    NodeValue example;
    uint32_t match;
    NodeValue nearest;  // output
    Vector3 direction;  // output
    float distance;     // output
};
struct NodesHaveLineOfSightParams {
    NodeValue from;
    NodeValue to;
    float radius;
    Vector3 obstruction;  // output
};
struct IsInContactParams {
    NodeValue first;
    uint8_t standingOnly;
    NodeValue second;
    NodeValue touched;  // output
    Vector3 normal;     // output
};

// These classes read whatever layout is stored: their designer data carries no layout ids.
class ffNodeExists
    : public EngineFeature<ffNodeExists, CQFunctionActionParms, NodeTestParams, kEngineFeatureNodeExists> {
public:
    static constexpr char kName[] = "ffNodeExists";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(NodeTestParams* p);
};
class ffNodeEnabled
    : public EngineFeature<ffNodeEnabled, CQFunctionActionParms, NodeTestParams, kEngineFeatureNodeEnabled> {
public:
    static constexpr char kName[] = "ffNodeEnabled";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(NodeTestParams* p);
};
class ffNodeVisible
    : public EngineFeature<ffNodeVisible, CQFunctionActionParms, NodeVisibleParams, kEngineFeatureNodeVisible> {
public:
    static constexpr char kName[] = "ffNodeVisible";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(NodeVisibleParams* p);
};
class ffIsSectorLoaded
    : public EngineFeature<ffIsSectorLoaded, CQFunctionActionParms, NodeTestParams, kEngineFeatureIsSectorLoaded> {
public:
    static constexpr char kName[] = "ffIsSectorLoaded";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(NodeTestParams* p);
};
class ffAreRequiredSectorsLoaded
    : public EngineFeature<ffAreRequiredSectorsLoaded, CQFunctionActionParms, NodeTestParams,
                           kEngineFeatureAreRequiredSectorsLoaded> {
public:
    static constexpr char kName[] = "ffAreRequiredSectorsLoaded";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(NodeTestParams* p);
};
class ffInTriggerZone
    : public EngineFeature<ffInTriggerZone, CQFunctionActionParms, InTriggerZoneParams, kEngineFeatureInTriggerZone> {
public:
    static constexpr char kName[] = "ffInTriggerZone";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(InTriggerZoneParams* p);
};
class ffCrossedTriggerPlane
    : public EngineFeature<ffCrossedTriggerPlane, CQFunctionActionParms, CrossedTriggerPlaneParams,
                           kEngineFeatureCrossedTriggerPlane> {
public:
    static constexpr char kName[] = "ffCrossedTriggerPlane";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(CrossedTriggerPlaneParams* p);
};
class ffIsNearNodeOfType
    : public EngineFeature<ffIsNearNodeOfType, CQFunctionActionParms, IsNearNodeOfTypeParams,
                           kEngineFeatureIsNearNodeOfType> {
public:
    static constexpr char kName[] = "ffIsNearNodeOfType";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(IsNearNodeOfTypeParams* p);
};
class ffNodesHaveLineOfSight
    : public EngineFeature<ffNodesHaveLineOfSight, CQFunctionActionParms, NodesHaveLineOfSightParams,
                           kEngineFeatureNodesHaveLineOfSight> {
public:
    static constexpr char kName[] = "ffNodesHaveLineOfSight";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(NodesHaveLineOfSightParams* p);
};
class ffIsInContact
    : public EngineFeature<ffIsInContact, CQFunctionActionParms, IsInContactParams, kEngineFeatureIsInContact> {
public:
    static constexpr char kName[] = "ffIsInContact";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(IsInContactParams* p);
};
class ffIsAnimating
    : public EngineFeature<ffIsAnimating, CQFunctionActionParms, NodeTestParams, kEngineFeatureIsAnimating> {
public:
    static constexpr char kName[] = "ffIsAnimating";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(NodeTestParams* p);
};

int ExecuteAreNodesWithinDistance(CQFunctionActionParms* feature);
int ExecuteNodeExists(CQFunctionActionParms* feature);
int ExecuteNodeEnabled(CQFunctionActionParms* feature);
int ExecuteNodeVisible(CQFunctionActionParms* feature);
int ExecuteIsSectorLoaded(CQFunctionActionParms* feature);
int ExecuteAreRequiredSectorsLoaded(CQFunctionActionParms* feature);
int ExecuteInTriggerZone(CQFunctionActionParms* feature);
int ExecuteCrossedTriggerPlane(CQFunctionActionParms* feature);
int ExecuteIsNearNodeOfType(CQFunctionActionParms* feature);
int ExecuteNodesHaveLineOfSight(CQFunctionActionParms* feature);
int ExecuteIsInContact(CQFunctionActionParms* feature);
// True when the node's prop has a model and anything plays on it.
int ExecuteIsAnimating(CQFunctionActionParms* feature);

FeatureParamList NodeTestParamList();
FeatureParamList SectorTestParamList();
FeatureParamList NodeVisibleParamList();
FeatureParamList InTriggerZoneParamList();
FeatureParamList CrossedTriggerPlaneParamList();
FeatureParamList IsNearNodeOfTypeParamList();
FeatureParamList NodesHaveLineOfSightParamList();
FeatureParamList IsInContactParamList();
