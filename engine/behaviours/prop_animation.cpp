// The prop's frame: animating its models on the main thread, refreshing the node's bounds and
// the draw stages once the model has loaded, culling by part records and drawing the model,
// its light-map model and its shadow model with the render states each stage needs.

#include "engine/behaviours/prop_behaviour.h"

#include "display/device/display_record.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/animation/actor_idle_step.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/actor_mesh_draw.h"
#include "engine/animation/render_pass.h"
#include "engine/core/frame_loop.h"
#include "engine/core/light_stand_in.h"
#include "engine/core/lighting_context.h"
#include "engine/world/light_behaviour.h"
#include "engine/world/light_set.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/transform.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr uint32_t kRequestDrawStage1 = 0x8;
constexpr uint32_t kRequestDrawStage2 = 0x10;
constexpr uint32_t kDrawStageRequests = kRequestDrawStage1 | kRequestDrawStage2;
constexpr uint32_t kPartSets = kInstFirstSet | kInstSecondSet;
constexpr float kLightMapDepthOffset = -0.02f;
constexpr int kLightMapVerboseLevel = 2;
constexpr uint32_t kLightMapVerboseMask = 0x10;
constexpr int kCullVisible = 1;
constexpr int kCullHidden = 3;

struct StateEntry {
    int state;
    int value;
};

// The world of the node's sector, or none.
CQMode_World* WorldOf(CQWorldNode* node)
{
    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    return sector != nullptr ? sector->world : nullptr;
}

// The record a light behaviour's light keeps in its lighting context, or none.
LightRecord* RecordOf(CQBehaviour* behaviour)
{
    auto* light = static_cast<CQBehaviourLight*>(behaviour);
    return light != nullptr && light->light != nullptr ? &light->light->record : nullptr;
}

// The light node whose projector a lit node receives: its receiver's choice, else the node of
// the set's shadow light.
CQWorldNode* ProjectorLightNode(CQWorldNode* node, const LightSet* set)
{
    if (node->StateFlags() & kNodeStateShadowReceiver) {
        if (auto* receiver = static_cast<CQBehaviourShadowMapReceiver*>(node->GetBehaviour(kBehaviourKindShadowReceiver)))
            return receiver->lightNode;
    }
    if (set != nullptr && set->shadowEntry != nullptr && set->shadowEntry->light != nullptr)
        return set->shadowEntry->light->node;
    return nullptr;
}

void SetStates(const StateEntry* entries, int count)
{
    for (int i = 0; i < count; ++i)
        bdSetRenderState(entries[i].state, entries[i].value, 0);
}

bool Loaded(const CQActorInstance* instance)
{
    return instance != nullptr && instance->IsBound();
}

// UpdatePose reported a change: the pose goes into the actor record unless it is held.
void ApplyChangedPose(CQActorInstance* instance)
{
    if ((instance->stateFlags & kInstPrepared) == 0)
        instance->PrepareActor(0, 1);
}

} // namespace

bool CQBehaviourProp::DrawsInThisPass() const
{
    return (propFlags & kPropReflectionOnly) == 0 || g_reflectionPassDrawing != 0;
}

float CQBehaviourProp::DrawRadius() const
{
    const NodeRenderItem* item = node != nullptr && !node->IsNone() ? node->RenderItem() : nullptr;
    return item != nullptr ? item->radius : 0.0f;
}

void CQBehaviourProp::MarkOnScreen(CQActorInstance* instance) const
{
    if (instance == nullptr || instance->actor == nullptr)
        return;
    const NodeRenderItem* item = node != nullptr && !node->IsNone() ? node->RenderItem() : nullptr;
    GetActorLibrary().SetActorOnScreen(instance->actor, item != nullptr ? item->visibility : 0);
}

void CQBehaviourProp::UpdateModel()
{
    if (model == nullptr)
        return;
    if (model->actor != nullptr) {
        const NodeRenderItem* item = node != nullptr && !node->IsNone() ? node->RenderItem() : nullptr;
        const bool seen = (item != nullptr && item->viewportBits != 0) ||
                          (node != nullptr && !node->IsNone() && (node->StateFlags() & kNodeStateVisible) != 0);
        GetActorLibrary().SetActorOnScreen(model->actor, seen ? 1 : 0);
        if (!seen)
            model->SyncTransform(0, 0);
    }
    if (ActorlessStepChangesNothing(*model) || model->ScheduleUpdate(timedelta) == 0) {
        PostAnimate();
    } else if (!DeferAnimationStep()) {
        AnimateSteps(this);
        UpdateActorAnimation(this);
    }
    // Until the model has loaded the refresh stays pending and does nothing.
    if ((propFlags & kPropRefreshBounds) != 0 && Loaded(model))
        RefreshNodeBounds(true);
}

// The three steps touch only this prop's models, so the world's job may run them on a worker;
// the actor library's update stays on the main thread.
void CQBehaviourProp::AnimateSteps(CQBehaviour* owner)
{
    auto* prop = static_cast<CQBehaviourProp*>(owner);
    prop->AnimPrepare();
    prop->AnimEvaluate();
    prop->AnimBlend();
}

void CQBehaviourProp::UpdateActorAnimation(CQBehaviour* owner)
{
    auto* prop = static_cast<CQBehaviourProp*>(owner);
    if (prop->model != nullptr && prop->model->actor != nullptr)
        GetActorLibrary().UpdateActorAnimation(prop->model->actor);
}

bool CQBehaviourProp::DeferAnimationStep()
{
    // A full list (or no world) leaves the prop to animate at once, on the main thread.
    if ((propFlags & kPropMayDefer) == 0 || node == nullptr || node->IsNone())
        return false;
    CQMode_World* world = node->GetWorld();
    return world != nullptr &&
           world->DeferAnimation(DeferredAnimation{model, this, &AnimateSteps, &UpdateActorAnimation}) != 0;
}

void CQBehaviourProp::OnSectorUpdate()
{
    UpdateModel();
}

void CQBehaviourProp::AnimPrepare()
{
    if (model != nullptr)
        model->AdvanceAnimation(timedelta);
}

void CQBehaviourProp::AnimEvaluate()
{
    if (model != nullptr)
        model->ApplyAnimation();
}

void CQBehaviourProp::AnimBlend()
{
    if (model == nullptr)
        return;
    model->FinishAnimation(timedelta);
    PostAnimate();
}

void CQBehaviourProp::PostAnimate()
{
    if (model != nullptr && !ActorlessStepChangesNothing(*model)) {
        if (model->AnimateActor(timedelta) != 0)
            ApplyChangedPose(model);
        model->ApplyMotionAverage();
    }
    if (lightMapModel != nullptr && lightMapModel->ScheduleUpdate(timedelta) != 0)
        ApplyChangedPose(lightMapModel);
    // A shadow model that is the model has its pose already.
    if (shadowModel != nullptr && shadowModel != model) {
        shadowModel->CopyPoseFrom(model, 0, 1);
        shadowModel->stateFlags = (shadowModel->stateFlags & ~kInstPrepared) | kInstPoseDirtyOnce;
        shadowModel->PrepareActor(0, 1);
    }
}

void CQBehaviourProp::RefreshNodeBounds(bool onlyIfPending)
{
    if (onlyIfPending && (propFlags & kPropRefreshBounds) == 0)
        return;
    if (!Loaded(model) || node == nullptr || node->IsNone() || (node->Flags() & kNodeFixedBounds) != 0)
        return;
    node->UpdateBounds();
    propFlags &= ~kPropRefreshBounds;
}

void CQBehaviourProp::RefreshDrawCallbacks(bool onlyIfPending)
{
    if (onlyIfPending && (propFlags & kPropRefreshCallbacks) == 0)
        return;
    if (!Loaded(model))
        return;
    uint32_t wanted = 0;
    if (model->stateFlags & kInstThirdSet)
        wanted |= kRequestDrawStage2;
    if (model->stateFlags & kPartSets)
        wanted |= kRequestDrawStage1;
    SetCallbackFlags(wanted, kDrawStageRequests, 1, 0, 0);
    propFlags &= ~kPropRefreshCallbacks;
}

void CQBehaviourProp::OnTransformChanged()
{
    if (model != nullptr)
        model->SyncTransform(0, 0);
}

void CQBehaviourProp::OnShow(bool show)
{
    if (show && model != nullptr && node != nullptr && !node->IsNone() && (node->Flags() & kNodeShown) == 0)
        model->ScheduleUpdate(0.0f);
}

bool CQBehaviourProp::GetLocalBounds(float* box, float* radius)
{
    (void)radius;
    if (model == nullptr || box == nullptr)
        return false;
    if (!model->HasParts() && (propFlags & kPropKeepNodeBounds) == 0) {
        Vector3 low{};
        Vector3 high{};
        ActorLibrary& library = GetActorLibrary();
        if (model->actor != nullptr) {
            library.GetActorBox(model->actor, &low, &high);
        } else if (model->meshes[0] != nullptr) {
            ModelInfo info{};
            if (!library.DescribeModel(model->meshes[0], &info))
                return false;
            low = info.boxMin;
            high = info.boxMax;
        } else {
            return false;
        }
        const float corners[8] = {low.x, low.y, low.z, 1.0f, high.x, high.y, high.z, 1.0f};
        for (int i = 0; i < 8; ++i)
            box[i] = corners[i];
        return true;
    }
    if (node == nullptr || node->IsNone())
        return false;
    const NodeBounds& own = node->Bounds();
    for (int i = 0; i < 4; ++i) {
        box[i] = own.min[i];
        box[4 + i] = own.max[i];
    }
    return true;
}

int CQBehaviourProp::CullTest(void* view, int a, int b)
{
    (void)a;
    (void)b;
    const auto* frustum = static_cast<const Frustum*>(view);
    if (frustum == nullptr || node == nullptr || node->IsNone() || node->RenderItem() == nullptr)
        return kCullHidden;
    if (!node->UpdateRenderDistance(frustum->eye))
        return kCullHidden;
    if (model == nullptr)
        return kCullHidden;
    const int seen = model->TestVisibility(0, DrawRadius(), frustum->eye, frustum, nullptr, 1.0f);
    return seen != 0 ? kCullVisible : kCullHidden;
}

void CQBehaviourProp::Animate(void* view)
{
    if (!Loaded(model) || !DrawsInThisPass() || (model->stateFlags & kPartSets) == 0)
        return;
    const uintptr_t user = reinterpret_cast<uintptr_t>(view);
    MarkOnScreen(model);
    bdSetRenderMode(kRenderMode3D, 0);
    model->RenderPrimary(DrawRadius(), user);
    model->RenderSecondary(DrawRadius(), user);
}

void CQBehaviourProp::DrawStage1(void* view)
{
    const bool lightMapReady = lightMapModel != nullptr && (lightMapModel->stateFlags & kInstThirdSet) != 0;
    if (!(Loaded(model) || lightMapReady) || !DrawsInThisPass())
        return;
    RefreshDrawCallbacks(true);
    bdSetRenderMode(kRenderMode3D, 0);
    const uintptr_t user = reinterpret_cast<uintptr_t>(view);
    const float radius = DrawRadius();
    if (model != nullptr && (model->stateFlags & kPartSets) != 0) {
        const int lit = (propFlags & kPropLit) != 0 ? 1 : 0;
        const StateEntry opaque[] = {{kRsLighting, lit},
                                     {kRsDepthWrite, 1},
                                     {kRsDepthCompare, kCompareLessEqual},
                                     {kRsAlphaBlend, 0},
                                     {kRsBlendMode, 0}};
        SetStates(opaque, int(sizeof opaque / sizeof opaque[0]));
        BeginLighting();
        MarkOnScreen(model);
        model->RenderPrimary(radius, user);
        model->RenderSecondary(radius, user);
        EndLighting();
    }
    if (lightMapModel != nullptr && (lightMapModel->stateFlags & kInstFirstSet) != 0) {
        // The light map is laid over the model: drawn a little nearer, blended, without
        // writing depth, and with the blend and depth writes locked against the model's states.
        bdSetProjectionOffset(kLightMapDepthOffset);
        bkPushVerboseLevel(kLightMapVerboseLevel, kLightMapVerboseMask, 0);
        bdPushRenderState(kRsAlphaBlend, 1, 0);
        bdLockRenderState(kRsAlphaBlend);
        bdSetRenderState(kRsDepthCompare, kCompareLessEqual, 0);
        bdSetRenderState(kRsBlendMode, 2, 0);
        bdSetRenderState(kRsCullMode, 1, 0);
        bdPushRenderState(kRsDepthWrite, 0, 0);
        bdLockRenderState(kRsDepthWrite);
        MarkOnScreen(lightMapModel);
        lightMapModel->RenderPrimary(radius, user);
        bdUnlockRenderState(kRsDepthWrite);
        bdPopRenderState(kRsDepthWrite);
        bdUnlockRenderState(kRsAlphaBlend);
        bdPopRenderState(kRsAlphaBlend);
        bkPopVerboseLevel();
        bdSetProjectionOffset(0.0f);
    }
}

void CQBehaviourProp::DrawStage2(void* view)
{
    if (!Loaded(model) || (model->stateFlags & kInstHidden) != 0)
        return;
    RefreshDrawCallbacks(true);
    bool selected = false;
    if (g_perPassSelection == 0)
        selected = (model->stateFlags & kInstThirdSet) != 0;
    else if (g_renderPassMode == 0)
        selected = (model->stateFlags & kInstFadingPass0) != 0;
    else if (g_renderPassMode == 1)
        selected = (model->stateFlags & kInstFadingPass1) != 0;
    if (!selected)
        return;
    bdSetRenderMode(kRenderMode3D, 0);
    const StateEntry alpha[] = {{kRsDepthWrite, 0},
                                {kRsDepthCompare, kCompareLessEqual},
                                {kRsAlphaBlend, 1},
                                {kRsLighting, (propFlags & kPropLit) != 0 ? 1 : 0}};
    SetStates(alpha, int(sizeof alpha / sizeof alpha[0]));
    BeginLighting();
    if ((model->stateFlags & kInstThirdSet) != 0 || model->IsInCurrentPass()) {
        MarkOnScreen(model);
        model->DrawThirdSet(DrawRadius(), reinterpret_cast<uintptr_t>(view));
    }
    EndLighting();
}

void CQBehaviourProp::DrawStage3(void* view)
{
    (void)view;
    if ((propFlags & kPropCastsShadows) == 0 || !Loaded(shadowModel))
        return;
    // A shadow model that is the model is where the model is already.
    if (shadowModel != model) {
        if (model != nullptr && model->transform != nullptr && shadowModel->transform != nullptr)
            shadowModel->transform->Copy(*model->transform);
        shadowModel->stateFlags = (shadowModel->stateFlags & ~kInstTransformCopied) | kInstTransformDirtyOnce;
        shadowModel->SyncTransform(0, 1);
    }
    CQMode_World* current = GetCurrentWorld();
    LightSet* set = (propFlags & kPropOwnLights) ? lightSet : current != nullptr ? current->lightSet : nullptr;
    if (set == nullptr)
        return;
    // One shadow for each light of the set, cast from that light.
    bdSetRenderState(kRsLighting, 1, 0);
    LightPort& lights = GetLightPort();
    const float radius = DrawRadius();
    const uintptr_t user = reinterpret_cast<uintptr_t>(view);
    const LightSetEntry* entries = set->Entries();
    for (uint8_t i = 0; i < set->count; ++i) {
        lights.SetShadowLight(RecordOf(entries[i].light));
        shadowModel->RenderPrimary(radius, user);
    }
    lights.SetShadowLight(nullptr);
}

void CQBehaviourProp::SubmitRender()
{
    if ((propFlags & kPropOwnLights) == 0 || lightSet == nullptr || node == nullptr || node->IsNone())
        return;
    CQMode_World* current = GetCurrentWorld();
    if (current == nullptr)
        return;
    const NodeRenderItem* item = node->RenderItem();
    current->GatherLights(node, lightSet, item != nullptr ? item->lightGroups : 0, nullptr);
}

namespace {

// The actor library's switches as a lit draw found them, while it draws through the library's
// lit programs: its meshes read the lights only through those.
struct LitDrawSwitches {
    bool active = false;
    ActorDrawSwitches saved{};
};
LitDrawSwitches g_litDraw;

void BeginLitDraw()
{
    if (g_litDraw.active)
        return;
    g_litDraw.saved = bActorDrawSwitches();
    ActorDrawSwitches lit = g_litDraw.saved;
    lit.alternativeLighting = 1;
    bSetActorDrawSwitches(&lit);
    g_litDraw.active = true;
}

void EndLitDraw()
{
    if (!g_litDraw.active)
        return;
    bSetActorDrawSwitches(&g_litDraw.saved);
    g_litDraw.active = false;
}

} // namespace

void CQBehaviourProp::BeginLighting()
{
    CQMode_World* world = WorldOf(node);
    if (world == nullptr || world->lightManagement != kLightsPerNode)
        return;
    if (propFlags & kPropLit) {
        BeginLitDraw();
        const bool own = (propFlags & kPropOwnLights) != 0 && lightSet != nullptr;
        CQMode_World* current = GetCurrentWorld();
        if (own)
            world->UpdateLights(lightSet, node);
        else if (current != nullptr)
            current->UpdateGlobalLightsForNode(node);
        const LightSet* set = own ? lightSet : current != nullptr ? current->lightSet : nullptr;
        CQWorldNode* lightNode = ProjectorLightNode(node, set);
        if (lightNode != nullptr && !lightNode->IsNone() && (lightNode->StateFlags() & kNodeStateShadowProjector)) {
            auto* projector =
                static_cast<CQBehaviourShadowMapProjector*>(lightNode->GetBehaviour(kBehaviourKindShadowProjector));
            if (projector != nullptr && (projector->optionFlags & kProjectorActive)) {
                projector->frameStamp = bkGetFrameCounter();
                if (projector->shadowTexture != nullptr)
                    bdSetProjectorState(projector->shadowTexture, RecordOf(lightNode->GetBehaviour(kBehaviourKindLight)),
                                        projector->projectorMatrix);
            }
        }
    }
    if (propFlags & kPropLightMatrix)
        world->ApplyAmbientLight(node);
    else
        GetLightPort().SetAmbientLight(world->ambientColour[0], world->ambientColour[1], world->ambientColour[2]);
}

void CQBehaviourProp::EndLighting()
{
    EndLitDraw();
    if (propFlags & kPropLit)
        bdClearProjector();
}
