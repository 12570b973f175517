#include "engine/overlays/mesh_overlay.h"

#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/anim_resources.h"
#include "engine/animation/animated_instances.h"
#include "engine/core/camera.h"
#include "engine/core/frame_loop.h"
#include "engine/core/light_stand_in.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/data_reader.h"
#include "engine/world/light_set.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "maths/euler.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace korvex::overlay {
namespace {

constexpr char kNoMesh[] = "<nomesh>";
// Model names in the designer stream hold up to 32 characters.
constexpr size_t kModelNameLength = 33;
constexpr uint32_t kCameraFlags = 7;
constexpr uint32_t kCameraRecompute = 0x20;
constexpr float kHalfSquareDiagonal = 1.4142135f * 0.5f;
constexpr float kRadiansPerDegree = 3.1415927f / 180.0f;

bool IsAnimatedModel(const CQActorInstance* model)
{
    return model != nullptr && model->kind != kInstanceKindPlain;
}

void ReleaseHandle(CQResource* handle)
{
    if (handle != nullptr)
        handle->Release();
}

float Fraction(float value)
{
    return value - std::floor(value);
}

// Gives a model a transform of its own, so that placing it moves no other user's model.
void GiveOwnTransform(CQActorInstance* model)
{
    if (model == nullptr)
        return;
    auto* own = new Transform(0);
    if (own == nullptr)
        return;
    if (model->transform != nullptr)
        own->Copy(*model->transform);
    model->SetTransform(own);
    own->Release(0);
}

} // namespace

BehaviourMeshOverlay::BehaviourMeshOverlay(CQWorldNode* owner) : BehaviourOverlay(owner)
{
    camera = new (std::nothrow) CQCamera("CQCamera", kCameraFlags);
}

BehaviourMeshOverlay::~BehaviourMeshOverlay()
{
    if (camera != nullptr)
        camera->Release();
    camera = nullptr;
    ReleaseModel();
    DestroyLightSet(lightList);
    lightList = nullptr;
}

uint32_t BehaviourMeshOverlay::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourMeshOverlay::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourOverlay::IsA(typeId);
}

void BehaviourMeshOverlay::ReleaseModel()
{
    ReleaseHandle(animData);
    animData = nullptr;
    ReleaseHandle(model);
    model = nullptr;
}

void BehaviourMeshOverlay::CreateModel(const char* name)
{
    ReleaseModel();
    if (animationKind == 0) {
        model = new (std::nothrow) CQActorInstance(0, name, 0, kMeshOverlayPlainModelFlags, 0);
    } else {
        animData = new (std::nothrow) CQAnimDataResource(0, name);
        if ((meshFlags & kMeshOverlayAnimGraph) != 0)
            model = new (std::nothrow) CQAnimGraphActorInstance(0, name, animationKind, kMeshOverlayAnimatedModelFlags, 0);
        else
            model = new (std::nothrow) CQAnimTreeActorInstance(0, name, animationKind, kMeshOverlayAnimatedModelFlags, 0);
    }
    if (model == nullptr)
        return;
    GiveOwnTransform(model);
    if (node != nullptr && !node->IsNone())
        model->worldNode = node;
    meshFlags |= kMeshOverlayChanged;
}

void BehaviourMeshOverlay::ReadData(CQMode_World* world)
{
    BehaviourOverlay::ReadData(world);
    CQDataReader& reader = world->reader;
    if (reader.ReadInt() != 0) {
        animationKind = uint8_t(reader.ReadInt());
        if (animationKind != 0) {
            if ((reader.ReadInt() & 1) != 0)
                meshFlags |= kMeshOverlayAnimGraph;
            else
                meshFlags &= ~kMeshOverlayAnimGraph;
            defaultAnimation = reader.ReadHash();
        }
        const int32_t count = reader.ReadInt();
        packageSelector = reader.ReadInt();
        bool made = false;
        for (int32_t i = 0; i < count && !reader.RanOut() && (reader.flags & CQDataReader::kFlagTypeError) == 0; ++i) {
            char name[kModelNameLength] = {};
            reader.ReadString(name, sizeof name);
            const float value = reader.ReadFloat();
            if (std::strcmp(name, kNoMesh) == 0)
                continue;
            if (!made) {
                CreateModel(name);
                made = true;
            }
            if (model != nullptr)
                model->AddLodLevel(name, value, nullptr);
        }
    }
    fieldOfView = reader.ReadFloat();
    // A field of view of 0 or less frames the model from infinitely far away; one that is no
    // number frames it nowhere.
    if (!(fieldOfView > 0.0f) || !std::isfinite(fieldOfView))
        fieldOfView = kMeshOverlayFallbackFieldOfView;
    cameraDistance = reader.ReadFloat();
    elevation = reader.ReadFloat();
    lightingEnabled = reader.ReadInt();
    if (lightingEnabled != 0) {
        const int32_t capacity = reader.ReadInt();
        const uint16_t selector = uint16_t(reader.ReadHash());
        SetLightSet(uint8_t(std::clamp(capacity, 0, 255)), selector);
    }
    cameraMode = reader.ReadInt();
    for (float& axis : modelPosition)
        axis = reader.ReadFloat();
    meshFlags |= kMeshOverlayChanged;
    cameraDirty = 1;
}

void BehaviourMeshOverlay::ReadEntityData(const NodeCreationRecord* base, int flag)
{
    BehaviourOverlay::ReadEntityData(base, flag);
    if (base == nullptr)
        return;
    const auto& record = *static_cast<const MeshOverlayCreationRecord*>(base);
    SetModel(record.model);
    packageSelector = record.packageSelector;
    animationKind = record.animationKind;
    cameraDistance = record.cameraDistance;
    fieldOfView = record.fieldOfView > 0.0f && std::isfinite(record.fieldOfView) ? record.fieldOfView
                                                                                : kMeshOverlayFallbackFieldOfView;
    lightingEnabled = record.lightingEnabled;
    lightSelector = record.lightSelector != 0 ? record.lightSelector : kMeshOverlayAnyLights;
    lightCapacity = record.lightCapacity;
}

void BehaviourMeshOverlay::SetModel(CQActorInstance* handle)
{
    // The new model is held before the old one goes: it may be the one held.
    CQActorInstance* held = nullptr;
    if (handle != nullptr) {
        if ((handle->flags & kResShared) != 0) {
            handle->AddRef();
            held = handle;
        } else {
            held = static_cast<CQActorInstance*>(handle->Clone(nullptr));
            if (held != nullptr) {
                // The clone shares its source's transform; it is placed on its own.
                GiveOwnTransform(held);
                if (node != nullptr && !node->IsNone())
                    held->worldNode = node;
                if ((handle->flags & kResRegistered) != 0)
                    held = static_cast<CQActorInstance*>(CQResource::Register(held, 0, 0, packageSelector, 0, 1));
            }
        }
        if (held != nullptr && held->transform == nullptr)
            GiveOwnTransform(held);
    }
    ReleaseModel();
    model = held;
    cameraDirty = 1;
    meshFlags |= kMeshOverlayChanged;
}

int BehaviourMeshOverlay::SetAnimation(uint32_t animation)
{
    if (model == nullptr)
        return 0;
    if (IsAnimatedModel(model))
        static_cast<CQAnimatedActorInstance*>(model)->LinkAnimDataByHash(packageSelector, animation, 0);
    else
        model->SetLodMeshByHash(animation, 0);
    cameraDirty = 1;
    meshFlags |= kMeshOverlayChanged;
    return 1;
}

void BehaviourMeshOverlay::SetLightSet(uint8_t capacity, uint16_t selector)
{
    if (capacity == lightCapacity && selector == lightSelector && (capacity == 0 || lightList != nullptr))
        return;
    if (capacity != lightCapacity) {
        DestroyLightSet(lightList);
        lightList = nullptr;
    }
    lightCapacity = capacity;
    lightSelector = selector;
    if (capacity != 0 && lightList == nullptr) {
        CQMode_World* world = node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
        if (world == nullptr)
            world = GetCurrentWorld();
        if (world != nullptr)
            lightList = world->CreateLightSet(capacity, kMeshOverlayLightFadeStep);
    }
}

void BehaviourMeshOverlay::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    BehaviourOverlay::Activate(world, firstPackage, sectorPackage);
    if (model == nullptr)
        return;
    model = static_cast<CQActorInstance*>(
        CQResource::Register(model, firstPackage, uint32_t(sectorPackage), packageSelector, 0, 1));
    if (model == nullptr)
        return;
    CQAnimatedActorInstance* animated =
        IsAnimatedModel(model) ? static_cast<CQAnimatedActorInstance*>(model) : nullptr;
    if (animData != nullptr) {
        animData = static_cast<CQAnimDataResource*>(CQResource::Register(
            animData, firstPackage, uint32_t(sectorPackage), packageSelector,
            (meshFlags & kMeshOverlayRegisterOption) != 0 ? 1 : 0, 1));
        if (animated != nullptr && animData != nullptr)
            animated->SetAnimData(animData);
    }
    if (animated != nullptr && defaultAnimation != 0)
        animated->SetDefaultAnimation(defaultAnimation, 1, 0);
}

void BehaviourMeshOverlay::Deactivate()
{
    ReleaseModel();
    BehaviourOverlay::Deactivate();
}

void BehaviourMeshOverlay::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* toNode,
                                  const AllocParams* params)
{
    BehaviourOverlay::CopyTo(target, sector, toNode, params);
    if (target == nullptr || target == this || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<BehaviourMeshOverlay*>(target);
    copy->packageSelector = packageSelector;
    copy->fieldOfView = fieldOfView;
    copy->cameraDistance = cameraDistance;
    copy->animationKind = animationKind;
    copy->SetModel(model);
    if (animData != nullptr) {
        copy->animData = (animData->flags & kResShared) != 0
                             ? (animData->AddRef(), animData)
                             : static_cast<CQAnimDataResource*>(animData->Clone(nullptr));
        if (copy->animData != nullptr && IsAnimatedModel(copy->model))
            static_cast<CQAnimatedActorInstance*>(copy->model)->SetAnimData(copy->animData);
    }
    copy->SetLightSet(lightCapacity, lightSelector);
    copy->cameraDirty = 1;
}

void BehaviourMeshOverlay::Refresh()
{
    BehaviourOverlay::Refresh();
    if (model == nullptr)
        return;
    if (model->ScheduleUpdate(g_measuredFrameTime) != 0 && (model->stateFlags & kInstPrepared) == 0)
        model->PrepareActor(0, 1);
}

float BehaviourMeshOverlay::FramingDistance(float distance, float fieldOfViewDegrees, bool hasBounds, float radius)
{
    if (distance != 0.0f)
        return distance;
    if (!hasBounds)
        return kMeshOverlayUnboundedDistance;
    return radius / std::tan(fieldOfViewDegrees * kDegreesToRadians * 0.5f);
}

bool BehaviourMeshOverlay::ModelBounds(Vector3* low, Vector3* high) const
{
    if (model == nullptr)
        return false;
    ActorLibrary& library = GetActorLibrary();
    if (model->actor != nullptr) {
        library.GetActorBox(model->actor, low, high);
        return true;
    }
    const void* mesh = model->CurrentMesh();
    ModelInfo info{};
    if (mesh == nullptr || !library.DescribeModel(mesh, &info))
        return false;
    *low = info.boxMin;
    *high = info.boxMax;
    return true;
}

void BehaviourMeshOverlay::PlaceCamera()
{
    if (camera == nullptr)
        return;
    Vector3 low{}, high{};
    const bool bounded = ModelBounds(&low, &high);
    const float dx = high.x - low.x, dy = high.y - low.y, dz = high.z - low.z;
    const float radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    const float d = FramingDistance(cameraDistance, fieldOfView, bounded, radius);
    const Vector3 eye = {0.0f, std::sin(elevation) * d, -std::cos(elevation) * d, 1.0f};
    const Vector3 origin = {0.0f, 0.0f, 0.0f, 1.0f};
    Matrix44 look;
    bMatrixLookAtPoint(&look, eye, origin, 0.0f);
    camera->OwnTransform().SetFromMatrix(look);
    cameraDirty = 0;
}

bool BehaviourMeshOverlay::ScreenRectangle(float* left, float* top, float* screenWidth, float* screenHeight) const
{
    float vx, vy, vw, vh, cx, cy;
    bdGetViewport(&vx, &vy, &vw, &vh);
    bdGetViewportCentre(&cx, &cy);
    const CQMode_World* world = DisplayWorld();
    const float dw = world != nullptr ? world->headerFloats[0] : 640.0f;
    const float dh = world != nullptr ? world->headerFloats[1] : 480.0f;
    const float sx = channels.channel[kOverlayScaleX].value;
    const float sy = channels.channel[kOverlayScaleY].value;
    const float tx = matrix.m[3][0];
    const float ty = matrix.m[3][1];
    *left = vw / dw * tx + cx - vw * (width * sx * pivotX) / dw;
    *screenWidth = vw / dw * width * sx;
    *top = cy - vh / dh * ty - vh * (height * sy * pivotY) / dh;
    *screenHeight = vh / dh * height * sy;
    return !(*left > vx + vw || vx > *left + *screenWidth || *top > vy + vh || vy > *top + *screenHeight);
}

void BehaviourMeshOverlay::LightModel(CQMode_World* world)
{
    LightPort& lights = GetLightPort();
    CQMode_World* own = node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
    Transform* nodeTransform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (lightList != nullptr && own != nullptr && own->lightManagement == kLightsPerNode && nodeTransform != nullptr &&
        model != nullptr) {
        // The lights are those around the model, not around the overlay's own place.
        const Vector3 kept = nodeTransform->position;
        if (model->transform != nullptr)
            nodeTransform->position = model->transform->position;
        own->GatherLights(node, lightList, lightSelector, nullptr);
        own->UpdateLights(lightList, node);
        nodeTransform->position = kept;
        uint8_t ambient[4] = {};
        own->GetAmbientColour(node, ambient);
        lights.SetAmbientLight(ambient[0], ambient[1], ambient[2]);
        return;
    }
    if (world == nullptr)
        return;
    world->UpdateGlobalLightsForNode(node);
    lights.SetAmbientLight(world->ambientColour[0], world->ambientColour[1], world->ambientColour[2]);
}

void BehaviourMeshOverlay::Render2D()
{
    float left, top, screenWidth, screenHeight;
    if (!ScreenRectangle(&left, &top, &screenWidth, &screenHeight))
        return;
    // The whole view goes back afterwards as it was; with no room to save it, nothing is drawn.
    if (bdPushView() == 0)
        return;
    bdSetViewport(int(left), int(top), int(std::max(screenWidth, 1.0f)), int(std::max(screenHeight, 1.0f)));
    bdSetRenderMode(kRenderMode3D, 1);
    bdResetObjectMatrix();
    const bool ownStates = ApplyOverlayRenderStateBlock(this) != 1;
    if (ownStates) {
        bdSetRenderState(kRsDepthWrite, 1, 0);
        bdSetRenderState(kRsDepthCompare, kCompareLess, 0);
    }

    Vector3 low{}, high{};
    if (model != nullptr && camera != nullptr && ModelBounds(&low, &high)) {
        if (cameraDirty != 0)
            PlaceCamera();
        if ((meshFlags & kMeshOverlayChanged) != 0) {
            meshFlags &= ~kMeshOverlayChanged;
            camera->flags |= kCameraRecompute;
        }
        const float vertical = width != 0.0f ? fieldOfView * height / width : fieldOfView;
        camera->SetFieldOfView(fieldOfView, vertical, kBlendAtOnce, 1.0f);
        camera->Update(0.0f);
        camera->BuildMatrices(nullptr);

        Transform* placed = model->transform;
        if (placed != nullptr && cameraMode != kMeshCameraModelTransform) {
            if (cameraMode == kMeshCameraFit) {
                const float z = camera->position.z;
                float cosineH, cosineV;
                FitCosines(&cosineH, &cosineV);
                const float x = (z * kHalfSquareDiagonal * Fraction(left)) / (screenWidth * cosineH) -
                                (low.x + high.x) / 2.0f;
                const float y = (z * kHalfSquareDiagonal * Fraction(top)) / (screenHeight * cosineV) -
                                (low.y + high.y) / 2.0f;
                placed->SetPosition({x, y, -(low.z + high.z) / 2.0f, 1.0f});
            } else {
                placed->SetPosition({modelPosition[0], modelPosition[1], modelPosition[2], 1.0f});
            }
            TurnModel(placed);
            placed->SetScale(channels.channel[kOverlayScaleX].value, channels.channel[kOverlayScaleY].value, 1.0f);
        }
        model->SyncTransform(1, 1);

        LightModel(GetCurrentWorld());

        if (model->actor != nullptr)
            GetActorLibrary().SetActorOnScreen(model->actor, 1);
        const bool setStates = renderStateBlock == nullptr && (node == nullptr || node->IsNone() ||
                                                               (node->Flags() & kNodeOwnRenderStates) == 0);
        if (setStates) {
            bdSetRenderState(kRsDepthCompare, kCompareLess, 0);
            bdSetRenderState(kRsDepthWrite, 1, 0);
            bdSetRenderState(kRsAlphaBlend, 0, 0);
            bdSetRenderState(kRsBlendMode, 0, 0);
            bdSetRenderState(kRsLighting, lightCapacity != 0 ? 1 : 0, 0);
        }
        model->RenderPrimary(0.0f, 0);
        model->RenderSecondary(0.0f, 0);
        if (setStates) {
            bdSetRenderState(kRsDepthWrite, 0, 0);
            bdSetRenderState(kRsDepthCompare, kCompareLessEqual, 0);
            bdSetRenderState(kRsAlphaBlend, 1, 0);
            bdSetRenderState(kRsBlendMode, 0, 0);
        }
        if (((model->stateFlags & kInstThirdSet) != 0 || model->IsInCurrentPass()) &&
            (model->stateFlags & kInstHidden) == 0)
            model->DrawThirdSet(0.0f, 0);
    }

    bdPopView();
    bdRecordStageTexture(0, nullptr);
}

namespace {

bool SameBits(const float* a, const float* b, size_t count)
{
    return std::memcmp(a, b, count * sizeof(float)) == 0;
}

} // namespace

void BehaviourMeshOverlay::TurnModel(Transform* placed)
{
    const float angles[3] = {channels.channel[kOverlayOrientationX].value * kRadiansPerDegree,
                             channels.channel[kOverlayOrientationX + 1].value * kRadiansPerDegree,
                             channels.channel[kOverlayOrientationX + 2].value * kRadiansPerDegree};
    if (!turnKnown_ || !SameBits(angles, turnAngles_, 3)) {
        bQuatFromEulerAngles(&turn_, angles[0], angles[1], angles[2]);
        std::memcpy(turnAngles_, angles, sizeof angles);
        turnKnown_ = true;
    }
    // As setting the angles does: the rotated bit follows the angles, not the quaternion.
    placed->SetRotation(turn_);
    placed->SetFlags(kTransformRotated, angles[0] != 0.0f || angles[1] != 0.0f || angles[2] != 0.0f);
}

void BehaviourMeshOverlay::FitCosines(float* horizontal, float* vertical)
{
    const float fov[2] = {camera->fovH, camera->fovV};
    if (!fitKnown_ || !SameBits(fov, fitFov_, 2)) {
        const float f = fov[0] * kDegreesToRadians;
        const float g = fov[1] != 0.0f ? fov[1] * kDegreesToRadians : 0.75f * f;
        fitCosines_[0] = std::cos(f / 2.0f);
        fitCosines_[1] = std::cos(g / 2.0f);
        std::memcpy(fitFov_, fov, sizeof fov);
        fitKnown_ = true;
    }
    *horizontal = fitCosines_[0];
    *vertical = fitCosines_[1];
}

} // namespace korvex::overlay
