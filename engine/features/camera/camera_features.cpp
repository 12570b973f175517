#include "engine/features/camera/camera_features.h"

#include <cstring>

#include "engine/animation/actor_feature_seam.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "engine/behaviours/camera_behaviour.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/behaviours/spline_follower.h"
#include "engine/behaviours/stock_cameras.h"
#include "engine/behaviours/stock_player_support.h"
#include "engine/core/camera_context.h"
#include "engine/core/current_world.h"
#include "engine/core/simulation_control_hooks.h"
#include "engine/designer/action_context.h"
#include "engine/designer/entity_class.h"
#include "engine/features/bounded_text.h"
#include "engine/resources/resource_manager.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "engine/world/world_reference_data.h"
#include "platform/kernel/base/name_hash.h"

namespace {

// The name a behaviour made without designer data goes by.
constexpr char kUnknownBehaviourName[] = "Unknown";

// The prop behaviour the reference names (of the prop class, not just filed under its kind).
CQBehaviourProp* PropOf(CQFunctionActionParms* instance, NodeValue* reference)
{
    CQBehaviour* found = FindNodeValueBehaviour(reference, kBehaviourKindProp, FeatureActionNode(instance));
    if (found == nullptr || !found->IsA(CQBehaviourProp::GetTypeId()))
        return nullptr;
    return static_cast<CQBehaviourProp*>(found);
}

// The prop's model when it is one of the animated kinds and says it is animated.
CQAnimatedActorInstance* AnimatedModel(CQBehaviourProp* prop)
{
    CQActorInstance* model = prop != nullptr ? prop->model : nullptr;
    if (model == nullptr || (model->options & kOptAnimated) == 0)
        return nullptr;
    if (model->kind != kInstanceKindAnimTree && model->kind != kInstanceKindAnimGraph &&
        model->kind != kInstanceKindPlayback)
        return nullptr;
    return static_cast<CQAnimatedActorInstance*>(model);
}

// The prop's model when it plays through a tree of animated nodes.
CQAnimGraphActorInstance* TreeModel(CQBehaviourProp* prop)
{
    CQAnimatedActorInstance* model = AnimatedModel(prop);
    if (model == nullptr || (model->options & kOptAnimGraph) == 0 || model->kind != kInstanceKindAnimGraph)
        return nullptr;
    return static_cast<CQAnimGraphActorInstance*>(model);
}

// The prop's model when it is queue-driven (plays in the actor's slots).
CQAnimTreeActorInstance* SlotModel(CQBehaviourProp* prop)
{
    CQAnimatedActorInstance* model = AnimatedModel(prop);
    if (model == nullptr || (model->options & kOptAnimGraph) != 0 || model->kind != kInstanceKindAnimTree)
        return nullptr;
    return static_cast<CQAnimTreeActorInstance*>(model);
}

// The graph of the node's prop when its model is a playback instance that has one.
bPlaybackInstance* PropGraph(CQWorldNode* node)
{
    if (node == nullptr || (node->StateFlags() & kNodeStateProp) == 0)
        return nullptr;
    CQBehaviour* found = node->GetBehaviour(kBehaviourKindProp);
    if (found == nullptr || !found->IsA(CQBehaviourProp::GetTypeId()))
        return nullptr;
    CQActorInstance* model = static_cast<CQBehaviourProp*>(found)->model;
    if (model == nullptr || model->kind != kInstanceKindPlayback)
        return nullptr;
    return static_cast<CQPlaybackActorInstance*>(model)->GetAnimGraph();
}

// The anim-graph resource the Asset holds, or null.
CQResource* GraphResource(const AssetValue& asset)
{
    return asset.handle != nullptr && asset.handle->type == kResourceTypeAnimGraph ? asset.handle : nullptr;
}

template <class T>
void PutSetting(CQEntityClass* settings, uint32_t classHash, uint32_t key, const T& value)
{
    const int32_t at = StockSettingOffset(classHash, key);
    if (at >= 0)
        std::memcpy(settings->Attributes() + at, &value, sizeof value);
}

// Both followers are missing or have passed the end of their splines.
bool TrackingFinished(const CQBehaviourTrackingCamera* camera)
{
    for (const SplineFollower* follower : {camera->positionFollower, camera->targetFollower})
        if (follower != nullptr && follower->IsFinished() == 0)
            return false;
    return true;
}

// The graph actions: the prop of the Node parameter, its graph, and the graph resource.
struct GraphTarget {
    bPlaybackInstance* graph;
    CQResource* resource;
};
GraphTarget FindGraphTarget(CQFunctionActionParms* instance, AnimGraphParams& p)
{
    if (FeatureActionNode(instance) == nullptr)
        return {nullptr, nullptr};
    return {PropGraph(ResolveFeatureNode(instance, &p.prop)), GraphResource(p.graph)};
}

} // namespace

// --- cameras -----------------------------------------------------------------------------------

int ExecuteCameraWobble(CQFunctionActionParms* instance)
{
    const CameraWobbleParams& p = FeatureParamsOf<faCameraWobble>(instance);
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr || world->cameraContext == nullptr)
        return 0;
    if (p.kind < kWobbleHorizontal || p.kind > kWobbleRandom)
        return 0;
    // Run in one pass the shake cannot be waited out: it lasts until another replaces it.
    const bool onePass = (static_cast<CQActionListEntry*>(instance)->flags & kActionExecutingOnePass) != 0;
    world->cameraContext->Shake(p.amplitude, onePass ? 0.0f : p.duration, p.kind, p.frequency);
    return 0;
}

int ExecuteSetActiveCamera(CQFunctionActionParms* instance)
{
    SetActiveCameraParams& p = FeatureParamsOf<faSetActiveCamera>(instance);
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr || p.viewport >= kWorldViewportCount)
        return 0;
    CQBehaviour* found = FindNodeValueBehaviour(&p.camera, kBehaviourKindCamera, FeatureActionNode(instance));
    if (found == nullptr || !found->IsA(CQBehaviourCamera::GetTypeId()))
        return 0;
    world->SetCamera(static_cast<CQBehaviourCamera*>(found), p.viewport);
    return 0;
}

void faUpdateTrackingCamera::SetDefaults(TrackingCameraParams* p)
{
    *p = {};
    p->speed = 1.0f;
    p->parametrisation = 1;
    p->endBehaviour = 2;
}

faUpdateTrackingCamera::~faUpdateTrackingCamera()
{
    OnRelease();
}

int faUpdateTrackingCamera::OnActivate(CQMode_World* world, CQWorldNode* node)
{
    OnRelease();
    CQWorldNode* cameraNode = ResolveNodeValue(&params.camera, node);
    if (cameraNode == nullptr)
        return 0;
    static const uint32_t cameraClass = HashName(CQBehaviourTrackingCamera::kClassName);
    static const uint32_t settingsClass = HashName(CQBehaviourTrackingCamera::kSettingsClassName);
    // Made through the class table like any behaviour, but kept by the action: the node's list
    // never holds it, so nothing else updates or releases it.
    CQBehaviour* made = CQBehaviour::Create(cameraClass, cameraNode, kUnknownBehaviourName, nullptr, nullptr);
    if (made == nullptr)
        return 0;
    if (!made->IsA(CQBehaviourTrackingCamera::GetTypeId())) {
        delete made;
        return 0;
    }
    auto* camera = static_cast<CQBehaviourTrackingCamera*>(made);
    WorldReferenceStore* references = world != nullptr ? world->referenceData : nullptr;
    CQEntityClass* settings = references != nullptr ? references->CreateInstance(settingsClass, world)
                                                    : GlobalReferenceData().CreateInstance(settingsClass, world);
    if (settings == nullptr) {
        delete camera;
        return 0;
    }
    // The settings go in by their keys: the designer class places them at this width.
    const TrackingCameraParams& p = params;
    const NodeValue position{p.position.nameHash, p.position.scope, nullptr};
    const NodeValue target{p.target.nameHash, p.target.scope, nullptr};
    PutSetting(settings, settingsClass, kTrackingKeyPositionNode, position);
    PutSetting(settings, settingsClass, kTrackingKeyPositionPart, p.positionPart);
    PutSetting(settings, settingsClass, kTrackingKeyTargetNode, target);
    PutSetting(settings, settingsClass, kTrackingKeyTargetPart, p.targetPart);
    PutSetting(settings, settingsClass, kTrackingKeySpeed, p.speed);
    PutSetting(settings, settingsClass, kTrackingKeySplineMode, p.parametrisation);
    PutSetting(settings, settingsClass, kTrackingKeyOptions, p.options);
    PutSetting(settings, settingsClass, kTrackingKeySplineWrap, p.endBehaviour);
    camera->SetOwnSettings(settings);
    settings->Release();  // the camera holds it now
    if (camera->camera == nullptr)
        camera->camera = camera->CreateCamera();
    tracking = camera;
    trackingNode = cameraNode->CheckedHandle();
    camera->Notify(world, 0);
    return 0;
}

void faUpdateTrackingCamera::OnRelease()
{
    // The camera's destructor lets go of its settings and transforms; it never reaches its node.
    delete tracking;
    tracking = nullptr;
    trackingNode = kNoNodeHandle;
}

int ExecuteUpdateTrackingCamera(CQFunctionActionParms* instance)
{
    auto* action = static_cast<faUpdateTrackingCamera*>(instance);
    if (action->tracking == nullptr || action->trackingNode.GetNode() == nullptr)
        return 0;
    action->tracking->OnSectorUpdate();
    if ((action->flags & kActionRepeatForever) != 0 && TrackingFinished(action->tracking))
        action->flags |= kActionDone;
    return 0;
}

// --- animation ---------------------------------------------------------------------------------

int ExecutePlayAnim(CQFunctionActionParms* instance)
{
    PlayAnimParams& p = FeatureParamsOf<faPlayAnim>(instance);
    CQBehaviourProp* prop = PropOf(instance, &p.prop);
    const uint32_t animation = p.animation.attributeHash;
    if (CQAnimGraphActorInstance* tree = TreeModel(prop)) {
        // The named node is one of the tree's own (a group carrying the name), not a bone.
        ActorLibrary& library = GetActorLibrary();
        bActorNode* node =
            p.treeNode != 0 && tree->actor != nullptr ? library.FindTreeNode(tree->actor, p.treeNode) : nullptr;
        if (tree->actor != nullptr)
            library.FadeOutActiveNodes(tree->actor, p.blendTime);
        const int plays = p.loop != 0 ? kPlayCountLooping : kPlayCountOnce;
        if (p.alternative != 0)
            tree->PlayNodeAnimationVariant(node, animation, 1.0f, 1.0f, 0.0f, plays, p.blendTime);
        else
            tree->PlayNodeAnimation(node, animation, 1.0f, 1.0f, 0.0f, plays, p.blendTime);
        return 0;
    }
    CQAnimTreeActorInstance* slots = SlotModel(prop);
    if (slots == nullptr)
        return 0;
    const uint32_t flags = p.append != 0 ? kAnimContinueSlots : 0;
    if (p.alternative != 0) {
        slots->PlayAnimationVariant(animation, p.loop != 0 ? kPlayModeLoop : kPlayModeOnce, 0, flags, -1, p.blendTime,
                                    1.0f, 0.0f, nullptr);
        return 0;
    }
    // Without the data bound the request waits in the queue, which a new request empties
    // unless it appends.
    slots->QueueAnim(animation, p.loop != 0 ? kPlayTypeLoop : kPlayTypeOnce, flags, p.blendTime, 1.0f, 0.0f, nullptr);
    return 0;
}

void faPlayAnim::SetDefaults(PlayAnimParams* p)
{
    *p = {};
}

int ExecuteSetDefaultAnim(CQFunctionActionParms* instance)
{
    SetDefaultAnimParams& p = FeatureParamsOf<faSetDefaultAnim>(instance);
    if (CQAnimatedActorInstance* model = AnimatedModel(PropOf(instance, &p.prop)))
        model->SetDefaultAnimation(p.animation.attributeHash, p.now != 0 ? 1 : 0, 0);
    return 0;
}

void faSetDefaultAnim::SetDefaults(SetDefaultAnimParams* p)
{
    *p = {};
    p->now = 1;
}

int ExecuteAddAnimationToProp(CQFunctionActionParms* instance)
{
    AddAnimationParams& p = FeatureParamsOf<faAddAnimationToProp>(instance);
    CQAnimatedActorInstance* model = AnimatedModel(PropOf(instance, &p.prop));
    if (model == nullptr || model->animData == nullptr || p.animData.handle == nullptr || g_resourceManager == nullptr)
        return 0;
    g_resourceManager->AddDependency(model->animData, p.animData.handle, 1);
    return 0;
}

void faAddAnimationToProp::SetDefaults(AddAnimationParams* p)
{
    *p = {};
}

int ExecuteSetAnimTreeOnProp(CQFunctionActionParms* instance)
{
    SetAnimTreeParams& p = FeatureParamsOf<faSetAnimTreeOnProp>(instance);
    if (CQAnimGraphActorInstance* tree = TreeModel(PropOf(instance, &p.prop)))
        tree->SetAnimGraph(p.graph.handle, p.weight);
    return 0;
}

void faSetAnimTreeOnProp::SetDefaults(SetAnimTreeParams* p)
{
    *p = {};
}

int ExecuteSetPropMesh(CQFunctionActionParms* instance)
{
    SetPropMeshParams& p = FeatureParamsOf<faSetPropMesh>(instance);
    CQBehaviourProp* prop = PropOf(instance, &p.prop);
    if (prop == nullptr || prop->model == nullptr)
        return 0;
    prop->propFlags |= kPropRefreshBounds | kPropRefreshCallbacks;
    if (CQAnimatedActorInstance* model = AnimatedModel(prop)) {
        model->SetAnimDataAndMesh(p.model.nameHash, p.animData.nameHash, p.attribute.attributeHash, 0);
        return 0;
    }
    prop->model->SetLodMeshByHash(p.model.nameHash, 0);
    return 0;
}

void faSetPropMesh::SetDefaults(SetPropMeshParams* p)
{
    *p = {};
}

int ExecuteAnimGraphEvent(CQFunctionActionParms* instance)
{
    AnimGraphEventParams& p = FeatureParamsOf<faAnimGraphEvent>(instance);
    CQWorldNode* node = p.prop.nameHash != 0 ? ResolveFeatureNode(instance, &p.prop) : FeatureActionNode(instance);
    bPlaybackInstance* graph = PropGraph(node);
    if (graph == nullptr)
        return 0;
    const BoundedText<kAnimGraphEventNameSize> event(p.event);
    GetActorFeaturePort().SendEvent(graph, event.text);
    return 0;
}

void faAnimGraphEvent::SetDefaults(AnimGraphEventParams* p)
{
    *p = {};
}

int ExecuteAttachAnimGraph(CQFunctionActionParms* instance)
{
    AnimGraphParams& p = FeatureParamsOf<faAttachAnimGraph>(instance);
    const GraphTarget target = FindGraphTarget(instance, p);
    const BoundedText<kAnimGraphInstanceNameSize> name(p.name);
    if (target.graph != nullptr && target.resource != nullptr)
        GetActorFeaturePort().Attach(target.graph, name.text, target.resource);
    return 0;
}

int ExecuteDetachAnimGraph(CQFunctionActionParms* instance)
{
    AnimGraphParams& p = FeatureParamsOf<faDetachAnimGraph>(instance);
    const GraphTarget target = FindGraphTarget(instance, p);
    const BoundedText<kAnimGraphInstanceNameSize> name(p.name);
    if (target.graph != nullptr && target.resource != nullptr)
        GetActorFeaturePort().Detach(target.graph, name.text, target.resource);
    return 0;
}

int ExecuteCreateAnimGraphInstance(CQFunctionActionParms* instance)
{
    AnimGraphParams& p = FeatureParamsOf<faCreateAnimGraphInstance>(instance);
    const GraphTarget target = FindGraphTarget(instance, p);
    if (target.graph != nullptr && target.resource != nullptr)
        GetActorFeaturePort().CreateInstance(target.graph, target.resource,
                                          BoundedText<kAnimGraphInstanceNameSize>(p.name).text);
    return 0;
}

int ExecuteDestroyAnimGraphInstance(CQFunctionActionParms* instance)
{
    AnimGraphParams& p = FeatureParamsOf<faDestroyAnimGraphInstance>(instance);
    const GraphTarget target = FindGraphTarget(instance, p);
    if (target.graph != nullptr && target.resource != nullptr)
        GetActorFeaturePort().DestroyInstance(target.graph, target.resource);
    return 0;
}

void faAttachAnimGraph::SetDefaults(AnimGraphParams* p)
{
    *p = {};
}
void faDetachAnimGraph::SetDefaults(AnimGraphParams* p)
{
    *p = {};
}
void faCreateAnimGraphInstance::SetDefaults(AnimGraphParams* p)
{
    *p = {};
}
void faDestroyAnimGraphInstance::SetDefaults(AnimGraphParams* p)
{
    *p = {};
}

// --- simulated systems -------------------------------------------------------------------------

int ExecuteSetSystemAnimType(CQFunctionActionParms* instance)
{
    SystemAnimTypeParams& p = FeatureParamsOf<faSetSystemAnimType>(instance);
    if (p.type < 0 || p.type > kSystemAnimTypeLast)
        return 0;
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    SimulationControlPort& simulation = GetSimulationControlPort();
    void* system = simulation.FindSystem(node);
    if (system == nullptr)
        return 0;
    const bool set = p.flag != 0;
    switch (p.type) {
    case 0:
        simulation.SetSystemFlags(system, kSystemAnimFlagMask, set ? kSystemAnimFlagDrive : 0);
        simulation.SetSystemMode(system, 0, 0);
        break;
    case 1:
        simulation.SetSystemFlags(system, set ? kSystemAnimFlagFollow : kSystemAnimFlagMask, kSystemAnimFlagFollow);
        simulation.SetSystemMode(system, 1, 0);
        break;
    case 2:
    case 6:
        // Type 6 is type 2 by another name.
        simulation.SetSystemFlags(system, kSystemAnimFlagMask, kSystemAnimFlagDrive);
        simulation.SetSystemMode(system, 6, 1);
        break;
    default:
        simulation.SetSystemMode(system, p.type, 1);
        break;
    }
    return 0;
}

void faSetSystemAnimType::SetDefaults(SystemAnimTypeParams* p)
{
    *p = {};
    p->type = 1;
    p->flag = 1;
}

// --- the rest of the cameras' defaults and the parameter lists ----------------------------------

void faCameraWobble::SetDefaults(CameraWobbleParams* p)
{
    *p = {};
    p->amplitude = 50.0f;
    p->duration = 1.0f;
    p->frequency = 2.0f;
    p->kind = kWobbleRandom;
}

void faSetActiveCamera::SetDefaults(SetActiveCameraParams* p)
{
    *p = {};
}

FeatureParamList CameraWobbleParamList()
{
    using P = CameraWobbleParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, amplitude, kPropFloat),
        ENGINE_FEATURE_PARAM(P, duration, kPropFloat),
        ENGINE_FEATURE_PARAM(P, frequency, kPropFloat),
        ENGINE_FEATURE_KEYED_PARAM(P, kind, "shaketype", kPropEnum),
    };
    return ParamsOf(params);
}

FeatureParamList SetActiveCameraParamList()
{
    using P = SetActiveCameraParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, camera, kPropNode),
        ENGINE_FEATURE_PARAM(P, viewport, kPropUInt8),
    };
    return ParamsOf(params);
}

FeatureParamList UpdateTrackingCameraParamList()
{
    using P = TrackingCameraParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, camera, kPropNode),
        ENGINE_FEATURE_PARAM(P, position, kPropNode),
        {HashName("positionPart"), uint16_t(offsetof(P, positionPart)), kPropString, kTrackingNodeNameSize},
        ENGINE_FEATURE_PARAM(P, target, kPropNode),
        {HashName("targetPart"), uint16_t(offsetof(P, targetPart)), kPropString, kTrackingNodeNameSize},
        ENGINE_FEATURE_PARAM(P, speed, kPropFloat),
        ENGINE_FEATURE_PARAM(P, parametrisation, kPropEnum),
        ENGINE_FEATURE_PARAM(P, options, kPropBitfield),
        {HashName("useendbehaviour"), uint16_t(offsetof(P, options)), kPropBitfieldEntry, 1, 0, kTrackingUseWrap},
        {HashName("splinetimer"), uint16_t(offsetof(P, options)), kPropBitfieldEntry, 1, 0, kTrackingSplineTimer},
        ENGINE_FEATURE_PARAM(P, endBehaviour, kPropEnum),
    };
    return ParamsOf(params);
}

FeatureParamList PlayAnimParamList()
{
    using P = PlayAnimParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, prop, kPropNode),
        ENGINE_FEATURE_PARAM(P, animation, kPropAssetAttribute),
        ENGINE_FEATURE_PARAM(P, loop, kPropByteBool),
        ENGINE_FEATURE_PARAM(P, append, kPropByteBool),
        ENGINE_FEATURE_PARAM(P, treeNode, kPropStringCrc),
        ENGINE_FEATURE_PARAM(P, alternative, kPropByteBool),
        ENGINE_FEATURE_PARAM(P, blendTime, kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList SetDefaultAnimParamList()
{
    using P = SetDefaultAnimParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, prop, kPropNode),
        ENGINE_FEATURE_PARAM(P, animation, kPropAssetAttribute),
        ENGINE_FEATURE_PARAM(P, now, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList AddAnimationToPropParamList()
{
    using P = AddAnimationParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, prop, kPropNode),
        {HashName("animData"), uint16_t(offsetof(P, animData)), kPropAsset, 1, kAttrAcquire},
    };
    return ParamsOf(params);
}

FeatureParamList SetAnimTreeOnPropParamList()
{
    using P = SetAnimTreeParams;
    static const FeatureParam params[] = {
        {HashName("graph"), uint16_t(offsetof(P, graph)), kPropAsset, 1, kAttrAcquire},
        ENGINE_FEATURE_PARAM(P, prop, kPropNode),
        ENGINE_FEATURE_PARAM(P, weight, kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList SetPropMeshParamList()
{
    using P = SetPropMeshParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, prop, kPropNode),
        {HashName("model"), uint16_t(offsetof(P, model)), kPropAsset, 1, kAttrAcquire},
        {HashName("animData"), uint16_t(offsetof(P, animData)), kPropAsset, 1, kAttrAcquire},
        ENGINE_FEATURE_PARAM(P, attribute, kPropAssetAttribute),
    };
    return ParamsOf(params);
}

FeatureParamList AnimGraphEventParamList()
{
    using P = AnimGraphEventParams;
    static const FeatureParam params[] = {
        {HashName("event"), uint16_t(offsetof(P, event)), kPropString, kAnimGraphEventNameSize},
        ENGINE_FEATURE_PARAM(P, prop, kPropNode),
    };
    return ParamsOf(params);
}

FeatureParamList AnimGraphParamList()
{
    using P = AnimGraphParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, prop, kPropNode),
        {HashName("graph"), uint16_t(offsetof(P, graph)), kPropAsset, 1, kAttrAcquire},
        {HashName("name"), uint16_t(offsetof(P, name)), kPropString, kAnimGraphInstanceNameSize},
    };
    return ParamsOf(params);
}

FeatureParamList SetSystemAnimTypeParamList()
{
    using P = SystemAnimTypeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, node, kPropNode),
        ENGINE_FEATURE_PARAM(P, type, kPropEnum),
        ENGINE_FEATURE_PARAM(P, flag, kPropByteBool),
    };
    return ParamsOf(params);
}
