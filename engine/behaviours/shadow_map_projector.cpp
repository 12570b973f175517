#include "engine/behaviours/shadow_map_projector.h"

#include "display/materials/material.h"
#include "display/resources/render_target.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/shaders/shader_constants.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/light_shadow_record.h"
#include "engine/behaviours/shadow_map_behaviours.h"
#include "engine/core/blend_curves.h"
#include "engine/core/camera_context.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/log/messages.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr char kProjectorCameraClass[] = "CFCamera";
constexpr int kRenderStateCull = 7;
constexpr int kRenderStateDepthWrite = 1;
constexpr int kRenderStateBlend = 4;
constexpr int kRenderStateAlphaTest = 6;
constexpr int kClearAlpha = 127;
// The built-in pair that draws a caster's biased depth ("cBias" in the vertex shader).
constexpr int kShaderKindShadowCaster = 32;
// Node state flags the drawing reads.
constexpr uint32_t kStateTestsVisibility = 0x40;
constexpr uint32_t kStateSubmitRender = 0x800;
constexpr uint32_t kStateSubmitted = 0x1000;

// The camera's view volume from its place, turn and fields of view.
void CameraFrustum(const CQCamera& camera, Frustum* out)
{
    Matrix44 rotation;
    bQuatToMatrix(&rotation, camera.rotation);
    const float half = camera.fovH * kDegreesToRadians * 0.5f;
    const float halfV = (camera.fovV > 0.0f ? camera.fovV : camera.fovH) * kDegreesToRadians * 0.5f;
    out->SetFromHalfAngles(rotation, camera.position, camera.farClip, std::sin(half), std::cos(half), std::sin(halfV),
                           std::cos(halfV));
}

bool NodeUsable(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone();
}

template <typename F>
void EachKind(CQWorldNode* node, uint8_t kind, F f)
{
    EachBehaviour(node, [&](CQBehaviour* b) {
        if (b->kind == kind)
            f(b);
    });
}

} // namespace

ShadowMapProjector::ShadowMapProjector(CQWorldNode* owner)
    : CQBehaviourShadowMapProjector(owner), camera(kProjectorCameraClass, kCameraPlainFlags)
{
    camera.SetNearFar(kNear, kFar);
    textureMatrix = projectorMatrix;
}

ShadowMapProjector::~ShadowMapProjector()
{
    if (g_currentCamera == &camera)
        g_currentCamera = nullptr;
    camera.SetTransform(nullptr);
    delete frameRecord;
}

int ShadowMapProjector::Notify(CQMode_World* world, int stage)
{
    if (stage == 2) {
        const DynamicLight* light = DynamicLightOf(node);
        if (light != nullptr && light->lightKind == kLightKindDirectional) {
            camera.flags |= kCameraOrthographic;
            projection[0] = projection[1] = kDirectionalSize;
            if (NodeUsable(node) && (node->Flags() & kNodeFixedBounds)) {
                const NodeBounds& b = node->Bounds();
                projection[0] = 2.0f * std::max(std::fabs(b.min[0]), std::fabs(b.max[0]));
                projection[1] = 2.0f * std::max(std::fabs(b.min[1]), std::fabs(b.max[1]));
            }
            projectionSet = true;
        } else if (light != nullptr && light->lightKind == kLightKindSpot) {
            projection[0] = projection[1] = light->coneAngle * kRadiansToDegrees;
            projectionSet = true;
        }
        // A huge cone or box from a file would give the camera an infinite projection.
        if (projectionSet && !(std::isfinite(projection[0]) && std::isfinite(projection[1]))) {
            bkMessage("ShadowMapProjector::Notify: the light's projection is not finite; it stays as it was\n");
            projectionSet = false;
            projection[0] = projection[1] = 0.0f;
        }
        if (projectionSet)
            camera.SetFieldOfView(projection[0], projection[1], kBlendAtOnce, 1.0f);
        if (frameRecord == nullptr)
            frameRecord = new LightShadowRecord(this);
        frameRecord->Enter(world);
    }
    return CQBehaviourShadowMapProjector::Notify(world, stage);
}

void ShadowMapProjector::OnRemoveFromWorld(CQMode_World* world)
{
    if (frameRecord != nullptr)
        frameRecord->Leave();
    CQBehaviourShadowMapProjector::OnRemoveFromWorld(world);
}

void ShadowMapProjector::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                const AllocParams* params)
{
    if (auto* to = dynamic_cast<ShadowMapProjector*>(target); to != nullptr && to != this) {
        to->bias = bias;
        to->farDistance = farDistance;
    }
    CQBehaviourShadowMapProjector::CopyTo(target, sector, targetNode, params);
}

void ShadowMapProjector::BeginDraw()
{
    bdSetRenderMode(kRenderMode3D, 0);
    savedTarget = bdGetCurrentRenderTarget();
    bdGetViewport(&savedViewport_[0], &savedViewport_[1], &savedViewport_[2], &savedViewport_[3]);
    bdPushRenderState(kRenderStateCull, int(cullValue), 0);
    bdSetRenderState(kRenderStateDepthWrite, 1, 0);
    bdSetRenderState(kRenderStateBlend, 0, 0);
    bdPushRenderState(kRenderStateAlphaTest, 1, 0);
    bdSetRenderTarget(renderBuffer, 0, 0, 0, kClearAlpha, 1.0f, 0,
                      (optionFlags & kProjectorClearsTarget) != 0 ? kClearFlags : 0);
    bdSetShadowReceiverValue(bias);
    bdSetShadowReceiverTechniqueSwitch(1);
    camera.BuildMatrices(nullptr);
    Matrix44 viewProjection;
    bMatrixMultiply(&viewProjection, bdGetCurrentProjection(), bdGetViewMatrix());
    if (textureMatrix != nullptr)
        std::copy(&viewProjection.m[0][0], &viewProjection.m[0][0] + 16, textureMatrix);
}

void ShadowMapProjector::EndDraw()
{
    bdSetRenderTarget(savedTarget, 0, 0, 0, 0, 1.0f, 0, 0);
    savedTarget = nullptr;
    bdSetVertexShaderRef(nullptr, 0, 0);
    bdSetPixelShaderRef(nullptr, 0, 0);
    bdPopRenderState(kRenderStateCull);
    bdPopRenderState(kRenderStateAlphaTest);
    bdSetViewport(int(savedViewport_[0]), int(savedViewport_[1]), int(savedViewport_[2]), int(savedViewport_[3]));
    bdSetShadowReceiverTechniqueSwitch(0);
    bdSetShadowReceiverValue(0.0f);
}

void ShadowMapProjector::PrepareNode(CQWorldNode* target)
{
    if (target == nullptr || !(target->StateFlags() & kNodeStateProp))
        return;
    bool hasProp = false;
    EachKind(target, kBehaviourKindProp, [&](CQBehaviour*) { hasProp = true; });
    if (!hasProp)
        return;
    bdShader* vertex = bdGetBuiltInVertexShader(kShaderKindShadowCaster);
    bdShader* pixel = bdGetBuiltInPixelShader(kShaderKindShadowCaster);
    if (vertex == nullptr || pixel == nullptr)
        return;
    bdSetVertexShaderRef(vertex, 0, 0);
    Matrix44 world = kMatrixIdentity;
    if (Transform* t = target->GetTransform(0))
        t->GetMatrix(&world);
    bdSetObjectMatrix(world);
    bdSetPixelShaderRef(pixel, 0, 0);
    bdShaderConstantHandle handle{};
    if (bdFindShaderConstant(&handle, vertex, "cBias", kBiasHash) != nullptr)
        bdSetShaderConstantFloat(vertex, &handle, bias);
}

void ShadowMapProjector::DrawShadowMap(CQMode_World* world)
{
    drawnCasters = 0;
    if (world == nullptr || !NodeUsable(node) || !(node->Flags() & kNodeEnabled) ||
        !(optionFlags & kProjectorActive) || g_currentCamera == nullptr)
        return;
    if (renderBuffer == nullptr) {
        // The option is on by default, yet nothing has given the projector a target.
        if (!toldNoBuffer_)
            bkMessage("ShadowMapProjector::DrawShadowMap: no render buffer; nothing is drawn\n");
        toldNoBuffer_ = true;
        return;
    }
    CQCamera* saved = g_currentCamera;
    camera.Activate(1);
    camera.SetNearFar(kNear, farDistance);
    camera.SetTransform(node->GetTransform(0));
    camera.flags |= kCameraViewDirty;
    g_currentCamera = &camera;
    camera.ComputeView(nullptr);
    Frustum view{};
    CameraFrustum(camera, &view);

    BeginDraw();
    DynamicLight* light = DynamicLightOf(node);
    for (uint32_t s = 0; s < world->SectorCount(); ++s) {
        CQSector* sector = world->SectorAt(s);
        if (!(sector->sectorFlags & kSectorVisible))
            continue;
        for (uint32_t k = 0; k < sector->KindCount(kBehaviourKindShadowCaster); ++k) {
            auto* caster = static_cast<ShadowMapCaster*>(sector->KindAt(kBehaviourKindShadowCaster, k));
            CQWorldNode* target = caster != nullptr ? caster->node : nullptr;
            if (target == nullptr || !(caster->casterFlags & kShadowCasts) || !(target->Flags() & kNodeShown))
                continue;
            uint32_t& state = target->StateFlags();
            NodeRenderItem* item = target->RenderItem();
            if (!(state & (kStateTestsVisibility | kNodeStateVisible)) || item == nullptr)
                continue;
            if (light != nullptr && light->LightReaches(nullptr, target, nullptr) == 0)
                continue;
            const uint8_t remembered = item->visibility;
            const bool tests = (state & kStateTestsVisibility) != 0;
            if (tests && target->UpdateVisibility(&view, camera.position, nullptr) == 0) {
                item->visibility = remembered;
                continue;
            }
            if ((state & kStateSubmitRender) && !(state & kStateSubmitted)) {
                target->Behaviours().CallSubmitRender();
                state |= kStateSubmitted;
            }
            PrepareNode(target);
            // A behaviour's animate slot is its first draw stage: the props draw their models
            // with the caster shaders PrepareNode bound.
            EachBehaviour(target, [](CQBehaviour* b) { b->Animate(nullptr); });
            if (bdGetPixelShader() == bdGetBuiltInPixelShader(kShaderKindShadowCaster)) {
                bdSetVertexShaderRef(nullptr, 0, 0);
                bdSetPixelShaderRef(nullptr, 0, 0);
            }
            if (tests)
                item->visibility = remembered;
            ++drawnCasters;
        }
    }
    EndDraw();
    camera.Deactivate();
    camera.SetTransform(nullptr);
    g_currentCamera = saved;
    saved->BuildMatrices(nullptr);
}
