#pragma once
// Feature actions that steer cameras (shakes, the active camera, a scripted tracking camera)
// and animation: animations on props, default animations, animation data, anim trees and
// anim graphs on props, prop models, and the animation mode of simulated systems.

#include <cstdint>

#include "engine/core/node_reference.h"
#include "engine/features/engine_features.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/value_layout.h"

class CQBehaviourTrackingCamera;

constexpr uint32_t kCameraWobbleHash = 0x42b08400;             // HashName("faCameraWobble")
constexpr uint32_t kSetActiveCameraHash = 0x230b432f;          // HashName("faSetActiveCamera")
constexpr uint32_t kUpdateTrackingCameraHash = 0x407263a1;     // HashName("faUpdateTrackingCamera")
constexpr uint32_t kPlayAnimHash = 0x3ce4e034;                 // HashName("faPlayAnim")
constexpr uint32_t kSetDefaultAnimHash = 0xeb267ad8;           // HashName("faSetDefaultAnim")
constexpr uint32_t kAddAnimationToPropHash = 0xc7bed729;       // HashName("faAddAnimationToProp")
constexpr uint32_t kSetAnimTreeOnPropHash = 0x88068eba;        // HashName("faSetAnimTreeOnProp")
constexpr uint32_t kSetPropMeshHash = 0x243342a0;              // HashName("faSetPropMesh")
constexpr uint32_t kAttachAnimGraphHash = 0x7fe25d1e;          // HashName("faAttachAnimGraph")
constexpr uint32_t kDetachAnimGraphHash = 0xf01e4b70;          // HashName("faDetachAnimGraph")
constexpr uint32_t kCreateAnimGraphInstanceHash = 0xa75192a6;  // HashName("faCreateAnimGraphInstance")
constexpr uint32_t kDestroyAnimGraphInstanceHash = 0x9583838c;  // HashName("faDestroyAnimGraphInstance")
constexpr uint32_t kSetSystemAnimTypeHash = 0xa9b7cb03;        // HashName("faSetSystemAnimType")

constexpr int kTrackingNodeNameSize = 32;
constexpr int kAnimGraphEventNameSize = 32;
constexpr int kAnimGraphInstanceNameSize = 64;

// Shake kinds a wobble may ask for.
constexpr int32_t kWobbleHorizontal = 1;
constexpr int32_t kWobbleVertical = 2;
constexpr int32_t kWobbleRandom = 3;

// System animation types and the modes of simulated systems.
constexpr int32_t kSystemAnimTypeLast = 6;
constexpr uint32_t kSystemAnimFlagMask = 0x300;
constexpr uint32_t kSystemAnimFlagFollow = 0x100;
constexpr uint32_t kSystemAnimFlagDrive = 0x200;

// Play counts of an animation played on an anim-tree node.
constexpr int kPlayCountLooping = 255;
constexpr int kPlayCountOnce = 1;
// Play types of an animation queued on an instance.
constexpr int kPlayTypeOnce = 1;
constexpr int kPlayTypeLoop = 2;
// Play modes of an animation played directly.
constexpr int kPlayModeOnce = 0;
constexpr int kPlayModeLoop = 2;

struct CameraWobbleParams {
    float amplitude;
    float duration;  // seconds
    float frequency;
    int32_t kind;
};
struct SetActiveCameraParams {
    NodeValue camera;
    uint8_t viewport;
};
// The camera node, then the settings copied into the tracking camera's designer data.
struct TrackingCameraParams {
    NodeValue camera;
    NodeValue position;
    char positionPart[kTrackingNodeNameSize];
    NodeValue target;
    char targetPart[kTrackingNodeNameSize];
    float speed;
    int32_t parametrisation;
    uint32_t options;  // kTrackingUseWrap, kTrackingSplineTimer
    int32_t endBehaviour;
};
struct PlayAnimParams {
    NodeValue prop;
    AssetAttributeValue animation;
    uint8_t loop;
    uint8_t append;
    uint32_t treeNode;  // name hash of the anim-tree node, 0 none
    uint8_t alternative;
    float blendTime;
};
struct SetDefaultAnimParams {
    NodeValue prop;
    AssetAttributeValue animation;
    uint8_t now;
};
struct AddAnimationParams {
    NodeValue prop;
    AssetValue animData;
};
struct SetAnimTreeParams {
    AssetValue graph;
    NodeValue prop;
    float weight;
};
struct SetPropMeshParams {
    NodeValue prop;
    AssetValue model;
    AssetValue animData;
    AssetAttributeValue attribute;
};
struct AnimGraphEventParams {
    char event[kAnimGraphEventNameSize];
    NodeValue prop;  // empty: the action's node
};
struct AnimGraphParams {
    NodeValue prop;
    AssetValue graph;
    char name[kAnimGraphInstanceNameSize];
};
struct SystemAnimTypeParams {
    NodeValue node;
    int32_t type;
    uint8_t flag;
};

// These classes read whatever layout is stored: their designer data carries no layout ids.
#define CAMERA_FEATURE_CLASS(Name, Params, Index)                                \
    class Name : public EngineFeature<Name, CQActionListEntry, Params, Index> { \
    public:                                                                      \
        static constexpr char kName[] = #Name;                                   \
        static constexpr uint32_t kLayoutId = kAnyFeatureLayout;                 \
        static void SetDefaults(Params* p);                                      \
    }

CAMERA_FEATURE_CLASS(faCameraWobble, CameraWobbleParams, kEngineFeatureCameraWobble);
CAMERA_FEATURE_CLASS(faSetActiveCamera, SetActiveCameraParams, kEngineFeatureSetActiveCamera);
CAMERA_FEATURE_CLASS(faPlayAnim, PlayAnimParams, kEngineFeaturePlayAnim);
CAMERA_FEATURE_CLASS(faSetDefaultAnim, SetDefaultAnimParams, kEngineFeatureSetDefaultAnim);
CAMERA_FEATURE_CLASS(faAddAnimationToProp, AddAnimationParams, kEngineFeatureAddAnimationToProp);
CAMERA_FEATURE_CLASS(faSetAnimTreeOnProp, SetAnimTreeParams, kEngineFeatureSetAnimTreeOnProp);
CAMERA_FEATURE_CLASS(faSetPropMesh, SetPropMeshParams, kEngineFeatureSetPropMesh);
CAMERA_FEATURE_CLASS(faAnimGraphEvent, AnimGraphEventParams, kEngineFeatureAnimGraphEvent);
CAMERA_FEATURE_CLASS(faAttachAnimGraph, AnimGraphParams, kEngineFeatureAttachAnimGraph);
CAMERA_FEATURE_CLASS(faDetachAnimGraph, AnimGraphParams, kEngineFeatureDetachAnimGraph);
CAMERA_FEATURE_CLASS(faCreateAnimGraphInstance, AnimGraphParams, kEngineFeatureCreateAnimGraphInstance);
CAMERA_FEATURE_CLASS(faDestroyAnimGraphInstance, AnimGraphParams, kEngineFeatureDestroyAnimGraphInstance);
CAMERA_FEATURE_CLASS(faSetSystemAnimType, SystemAnimTypeParams, kEngineFeatureSetSystemAnimType);

#undef CAMERA_FEATURE_CLASS

// One of the four classes that add behaviour to activation and release: it makes a tracking
// camera of its own for the camera node when activated and destroys it when released.
class faUpdateTrackingCamera : public EngineFeature<faUpdateTrackingCamera, CQActionListEntry, TrackingCameraParams,
                                                    kEngineFeatureUpdateTrackingCamera> {
public:
    static constexpr char kName[] = "faUpdateTrackingCamera";
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static void SetDefaults(TrackingCameraParams* p);

    ~faUpdateTrackingCamera() override;
    // Resolves the camera node and gives it a tracking camera with these settings.
    int OnActivate(CQMode_World* world, CQWorldNode* node) override;
    // Destroys the tracking camera and, with it, its settings.
    void OnRelease() override;

    // Run time, not designer data: the camera made at activation, and its node's handle (the
    // camera is not in the node's list, so a node that went must not be reached through it).
    CQBehaviourTrackingCamera* tracking = nullptr;
    CQCheckedNodeHandle trackingNode = kNoNodeHandle;
};

int ExecuteCameraWobble(CQFunctionActionParms* instance);
int ExecuteSetActiveCamera(CQFunctionActionParms* instance);
int ExecuteUpdateTrackingCamera(CQFunctionActionParms* instance);
int ExecutePlayAnim(CQFunctionActionParms* instance);
int ExecuteSetDefaultAnim(CQFunctionActionParms* instance);
int ExecuteAddAnimationToProp(CQFunctionActionParms* instance);
int ExecuteSetAnimTreeOnProp(CQFunctionActionParms* instance);
int ExecuteSetPropMesh(CQFunctionActionParms* instance);
int ExecuteAnimGraphEvent(CQFunctionActionParms* instance);
int ExecuteAttachAnimGraph(CQFunctionActionParms* instance);
int ExecuteDetachAnimGraph(CQFunctionActionParms* instance);
int ExecuteCreateAnimGraphInstance(CQFunctionActionParms* instance);
int ExecuteDestroyAnimGraphInstance(CQFunctionActionParms* instance);
int ExecuteSetSystemAnimType(CQFunctionActionParms* instance);

FeatureParamList CameraWobbleParamList();
FeatureParamList SetActiveCameraParamList();
FeatureParamList UpdateTrackingCameraParamList();
FeatureParamList PlayAnimParamList();
FeatureParamList SetDefaultAnimParamList();
FeatureParamList AddAnimationToPropParamList();
FeatureParamList SetAnimTreeOnPropParamList();
FeatureParamList SetPropMeshParamList();
FeatureParamList AnimGraphEventParamList();
FeatureParamList AnimGraphParamList();
FeatureParamList SetSystemAnimTypeParamList();
