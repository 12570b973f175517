#include "engine/effects/camera_plane.h"

#include "display/materials/material.h"
#include "display/resources/buffers.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "engine/core/node_reference.h"
#include "engine/core/world_hooks.h"
#include "engine/effects/effect_data.h"
#include "engine/resources/render_target_resource.h"
#include "engine/resources/small_resources.h"
#include "engine/world/behaviour_kinds.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "engine/core/camera.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kKeyRenderPass = 0x0A9E569C;
constexpr uint32_t kKeyCamera = 0x646EB265;
constexpr uint32_t kKeyRenderTarget = 0x85899DCD;
constexpr uint32_t kKeyMaterial = 0x5FBF1999;
constexpr uint32_t kKeyBlendMode = 0x68830339;
constexpr uint32_t kKeyUseZTest = 0xD97420FF;
constexpr uint32_t kKeyDrawPlane = 0xFB013CCE;
constexpr uint32_t kKeyUseZBias = 0x49CCEABD;
constexpr uint32_t kKeyOffsetDistance = 0xFC242717;
constexpr uint32_t kKeyColour = 0x30EDDDA8;
constexpr uint32_t kKeyClearColour = 0xAC82E4BA;
constexpr uint32_t kKeyTwoSided = 0x4A956024;

constexpr uint32_t kPlaneCallbacks = 0x840;
constexpr uint32_t kListCallbacks = 0x818;
constexpr uint32_t kRequestSubmit = 0x800;
constexpr uint32_t kRequestSolid = 0x8;
constexpr uint32_t kRequestBlended = 0x10;

EffectPlaceTable g_planePlaces;

template <class T>
void WriteValue(CQEntityClass* data, uint32_t key, const T& value)
{
    const int32_t at = data != nullptr ? EffectFieldOffset(data->typeHash, key) : -1;
    if (at >= 0)
        std::memcpy(data->Attributes() + at, &value, sizeof value);
}

CQWorldNode* ResolveNode(const NodeValue& value, CQWorldNode* context)
{
    if (value.nameHash == 0 && value.handle == nullptr)
        return nullptr;
    CQNodeReference reference{value.nameHash, uint32_t(value.scope), kNoNodeHandle};
    std::memcpy(&reference.handle, &value.handle, sizeof reference.handle);
    return reference.Resolve(context);
}

bdRenderTarget* TargetOf(const AssetValue& asset)
{
    auto* resource = static_cast<CQRenderTargetResource*>(asset.handle);
    if (resource == nullptr || !resource->IsBound())
        return nullptr;
    return resource->target;
}

Vector3 Row(const Matrix44& m, int row)
{
    return Vector3{m.m[row][0], m.m[row][1], m.m[row][2], 0.0f};
}

} // namespace

CameraPlaneSettings ReadCameraPlaneSettings(CQEntityClass* data)
{
    CameraPlaneSettings s;
    if (data == nullptr)
        return s;
    EffectFieldReader r(data, &g_planePlaces);
    r.Field(kKeyRenderPass, &s.renderPass);
    r.Field(kKeyCamera, &s.camera);
    r.Field(kKeyRenderTarget, &s.renderTarget);
    r.Field(kKeyMaterial, &s.material);
    r.Field(kKeyBlendMode, &s.blendMode);
    r.Flag(kKeyUseZTest, &s.useZTest);
    r.Flag(kKeyDrawPlane, &s.drawPlane);
    r.Flag(kKeyUseZBias, &s.useZBias);
    r.Field(kKeyOffsetDistance, &s.offsetDistance);
    r.Field(kKeyColour, &s.colour);
    r.Field(kKeyClearColour, &s.clearColour);
    r.Flag(kKeyTwoSided, &s.twoSided);
    return s;
}

CQBehaviourCameraPlane::CQBehaviourCameraPlane(CQWorldNode* owner) : CQBehaviourTriggerPlane(owner)
{
    SetCallbackFlags(kPlaneCallbacks, kPlaneCallbacks, 1, 0, 1);
    PlaneFlags = 0;
    FacingNormal = WorldMatrix.m[1];
}

CQBehaviourCameraPlane::~CQBehaviourCameraPlane()
{
    FacingNormal = nullptr;
}

uint32_t CQBehaviourCameraPlane::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourCameraPlane::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourTriggerPlane::IsA(typeId);
}

int CQBehaviourCameraPlane::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage == kWorldLastStage) {
        if (world != nullptr)
            world->worldFlags |= kWorldReflectionPlanes;
        ApplySettings();
    }
    return result;
}

void CQBehaviourCameraPlane::OnAddToWorld(CQMode_World* world)
{
    if (world != nullptr)
        world->worldFlags |= kWorldReflectionPlanes;
}

void CQBehaviourCameraPlane::ApplySettings()
{
    PlaneFlags |= kCameraPlaneMatrixDirty;
    CQEntityClass* data = GetEntityInstance(true);
    CameraPlaneSettings s = ReadCameraPlaneSettings(data);
    if (!s.useZTest) {
        s.useZBias = false;
        s.offsetDistance = 0.0f;
        WriteValue(data, kKeyUseZBias, uint8_t(0));
        WriteValue(data, kKeyOffsetDistance, 0.0f);
    } else if (s.useZBias) {
        s.offsetDistance = 0.0f;
        WriteValue(data, kKeyOffsetDistance, 0.0f);
    }
    if (s.drawPlane) {
        const uint32_t colour = bdPackColour7(s.colour[0], s.colour[1], s.colour[2], s.colour[3]);
        for (int i = 0; i < 4; ++i) {
            Vertices[i].u = float(i & 1);
            Vertices[i].v = float((i & 2) / 2);
            Vertices[i].colour = colour;
        }
    }
    BuildQuad();
    const bool isStatic = node != nullptr && !node->IsNone() && (node->Flags() & kNodeStatic) != 0;
    const bool named = (s.camera.nameHash != 0 || s.camera.handle != nullptr) && s.renderTarget.handle != nullptr;
    uint32_t value = 0;
    if (!isStatic || named)
        value |= kRequestSubmit;
    if (s.blendMode == kCameraPlaneOpaque || (s.blendMode == 0 && s.colour[3] == 127))
        value |= kRequestSolid;
    else
        value |= kRequestBlended;
    SetCallbackFlags(value, kListCallbacks, 1, 0, 1);
}

void CQBehaviourCameraPlane::RebuildMatrix()
{
    if (!(PlaneFlags & kCameraPlaneMatrixDirty))
        return;
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (t == nullptr)
        return;
    t->GetMatrix(&WorldMatrix);
    if (node->Flags() & kNodeStatic)
        PlaneFlags &= ~kCameraPlaneMatrixDirty;
}

void CQBehaviourCameraPlane::BuildQuad()
{
    RebuildMatrix();
    const CameraPlaneSettings s = ReadCameraPlaneSettings(GetEntityInstance(true));
    const float a = -width / 2.0f;
    const float b = height / 2.0f;
    const Vector3 x = Row(WorldMatrix, 0);
    const Vector3 y = Row(WorldMatrix, 1);
    const Vector3 z = Row(WorldMatrix, 2);
    const Vector3 hw = bVectorScaled(x, a);
    const Vector3 hh = bVectorScaled(z, b);
    Vector3 centre{WorldMatrix.m[3][0], WorldMatrix.m[3][1], WorldMatrix.m[3][2], 1.0f};
    if (s.offsetDistance != 0.0f) {
        Vector3 along = y;
        bVectorNormaliseCopy(&along, y, s.offsetDistance);
        centre = bVectorAdd(centre, along, 1.0f);
    }
    const Vector3 corners[4] = {bVectorAdd(bVectorAdd(centre, hw), hh), bVectorAdd(bVectorSub(centre, hw), hh),
                                bVectorSub(bVectorAdd(centre, hw), hh), bVectorSub(bVectorSub(centre, hw), hh)};
    for (int i = 0; i < 4; ++i) {
        Vertices[i].x = corners[i].x;
        Vertices[i].y = corners[i].y;
        Vertices[i].z = corners[i].z;
        Vertices[i].nx = y.x;
        Vertices[i].ny = y.y;
        Vertices[i].nz = y.z;
    }
}

bool CQBehaviourCameraPlane::IsFacingCamera()
{
    const CameraPlaneSettings s = ReadCameraPlaneSettings(GetEntityInstance(true));
    if (s.twoSided)
        return true;
    RebuildMatrix();
    Vector4 k;
    bdGetCameraPosition(&k);
    const Transform* t = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    const Vector3 p = t != nullptr ? t->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    const float d = FacingNormal[0] * (p.x - k.x) + FacingNormal[1] * (p.y - k.y) + FacingNormal[2] * (p.z - k.z);
    return d < 0.0f;
}

void CQBehaviourCameraPlane::SubmitRender()
{
    if (CurrentRenderCallbackPass().kind != 0 || !IsFacingCamera())
        return;
    BuildQuad();
    const CameraPlaneSettings s = ReadCameraPlaneSettings(GetEntityInstance(true));
    bdRenderTarget* target = TargetOf(s.renderTarget);
    if (target == nullptr)
        return;
    CQWorldNode* cameraNode = ResolveNode(s.camera, node);
    auto* cameraBehaviour = cameraNode != nullptr
                                ? static_cast<CameraBehaviourBase*>(cameraNode->GetBehaviour(kBehaviourKindCamera))
                                : nullptr;
    CQCamera* camera = cameraBehaviour != nullptr ? cameraBehaviour->camera : nullptr;
    const Transform* cameraTransform = camera != nullptr ? camera->GetTransform() : nullptr;
    if (cameraTransform == nullptr && cameraNode != nullptr && camera != nullptr)
        cameraTransform = cameraNode->TransformField();
    if (camera == nullptr || cameraTransform == nullptr)
        return;
    CQMode_World* world = node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
    RenderCallback.BeginRenderCallbackPass(kCameraPlanePassKind, uint16_t(s.renderPass), node);
    Matrix44 view;
    bQuatToMatrix(&view, cameraTransform->rotation);
    view.m[3][0] = cameraTransform->position.x;
    view.m[3][1] = cameraTransform->position.y;
    view.m[3][2] = cameraTransform->position.z;
    view.m[3][3] = 1.0f;
    bdSetCameraMatrix(view);
    bdSetCameraPosition(cameraTransform->position.x, cameraTransform->position.y, cameraTransform->position.z);
    bdRefreshCamera();
    float fovH = 0.0f;
    float fovV = 0.0f;
    bdGetFieldOfView(&fovH, &fovV);
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    bdGetNearFarPlanes(&nearPlane, &farPlane);
    Frustum frustum;
    frustum.SetFromHalfAngles(bdGetCameraOrientation(), cameraTransform->position, farPlane, std::sin(fovH * 0.5f),
                              std::cos(fovH * 0.5f), std::sin(fovV * 0.5f), std::cos(fovV * 0.5f));
    // The clear takes colour bytes and a 7-bit alpha; the designer colour is 7-bit throughout.
    const uint32_t clear = bdPackColour7(s.clearColour[0], s.clearColour[1], s.clearColour[2], 0);
    bdSetRenderTarget(target, int((clear >> 16) & 0xFF), int((clear >> 8) & 0xFF), int(clear & 0xFF),
                      s.clearColour[3], 1.0f, 0, kBindClearColour | kBindClearDepth);
    if (world != nullptr)
        for (uint32_t i = 0; i < world->SectorCount(); ++i) {
            CQSector* sector = world->SectorAt(i);
            // A streamed sector counts once its package is in.
            if (sector != nullptr && (sector->sectorFlags & kSectorActive) &&
                (!(sector->sectorFlags & kSectorStreamed) || sector->IsLoaded()) && sector->RenderTables() != nullptr)
                sector->DrawRenderTables(&frustum, 1, nullptr, nullptr);
        }
    bdSetRenderTarget(nullptr, 0, 0, 0, 127, 1.0f, 0, 0);
    RenderCallback.EndRenderCallbackPass();
}

void CQBehaviourCameraPlane::DrawStage1(void*)
{
    Draw();
}

void CQBehaviourCameraPlane::DrawStage2(void*)
{
    Draw();
}

void CQBehaviourCameraPlane::Draw()
{
    if (CurrentRenderCallbackPass().kind != 0 || !IsFacingCamera())
        return;
    const CameraPlaneSettings s = ReadCameraPlaneSettings(GetEntityInstance(true));
    bdMaterial* material = nullptr;
    if (s.material.handle != nullptr) {
        auto* resource = static_cast<CQMaterialResource*>(s.material.handle);
        if (!resource->IsBound() || resource->GetMaterial() == nullptr)
            return;
        material = resource->GetMaterial();
    }
    bdResetObjectMatrix();
    bdSetRenderMode(kRenderMode3D, 0);
    if (s.useZBias)
        bdSetProjectionOffset(kCameraPlaneZBias);
    if (bdRenderTarget* target = TargetOf(s.renderTarget))
        bdSetRenderTargetTexture(target, 0, 0);
    else
        bdSetTexture(0, nullptr);
    if (material != nullptr) {
        bdBeginMaterial(material, nullptr, 0);
        bdBeginMaterialPassDefault(material, 0, nullptr, 0);
    } else {
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRsAlphaBlend, s.blendMode != kCameraPlaneOpaque ? 1 : 0, 0);
        bdSetRenderState(kRsBlendMode, s.blendMode, 0);
        bdSetRenderState(kRsDepthCompare, s.useZTest ? kCompareLess : kCompareAlways, 0);
        bdSetRenderState(kRsDepthWrite, (flags & kCallbackDrawStage1) != 0 ? 1 : 0, 0);
    }
    bdDrawPrimitiveDefault(kPrimitiveTriangleStrip, Vertices, 4);
    if (s.useZBias)
        bdSetProjectionOffset(0.0f);
    if (material != nullptr) {
        bdEndMaterialPass(nullptr, material, 0);
        bdEndMaterial(material, nullptr, 1, 0);
    } else if (!s.useZTest) {
        bdSetRenderState(kRsDepthCompare, kCompareLess, 0);
    }
}
