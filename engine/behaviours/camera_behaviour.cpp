#include "engine/behaviours/camera_behaviour.h"

#include "engine/behaviours/follow_camera.h"
#include "engine/core/blend_curves.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

#include <new>

namespace {

// Bit 0 of the stored lens word asks for the aspect-scaled field of view.
constexpr int32_t kLensAspectScaled = 0x1;
// The vertical field of view follows from the horizontal one.
constexpr float kVerticalFromAspect = -1.0f;
constexpr float kAtOnceDuration = 1.0f;

} // namespace

CQBehaviourCamera::CQBehaviourCamera(CQWorldNode* owner) : CameraBehaviourBase(owner) {}

CQBehaviourCamera::~CQBehaviourCamera()
{
    ReleaseCamera();
}

uint32_t CQBehaviourCamera::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourCamera::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

CQCamera* CQBehaviourCamera::CreateCamera()
{
    return new (std::nothrow) CQCamera("CQCamera", kMadeCameraFlags);
}

void CQBehaviourCamera::ReleaseCamera()
{
    if (camera != nullptr) {
        CQCamera* old = camera;
        camera = nullptr;
        old->Release();
    }
}

void CQBehaviourCamera::RemakeCamera()
{
    ReleaseCamera();
    camera = CreateCamera();
}

void CQBehaviourCamera::JoinCameraContext(CQMode_World* world)
{
    if (camera != nullptr && world != nullptr && world->cameraContext != nullptr && camera->Context() == nullptr)
        world->cameraContext->AddCamera(camera);
}

void CQBehaviourCamera::ReadData(CQMode_World* world)
{
    RemakeCamera();
    CQDataReader& reader = world->reader;
    const float fieldOfView = reader.ReadFloat();
    const float nearClip = reader.ReadFloat();
    const float farClip = reader.ReadFloat();
    const int32_t lens = reader.ReadInt();
    if (camera == nullptr)
        return;
    camera->SetNearFar(nearClip, farClip);
    if ((lens & kLensAspectScaled) != 0)
        camera->flags |= kCameraAspectScaled;
    else
        camera->flags &= ~kCameraAspectScaled;
    camera->SetFieldOfView(fieldOfView * kRadiansToDegrees, kVerticalFromAspect, kBlendAtOnce, kAtOnceDuration);
}

int CQBehaviourCamera::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage == 0) {
        if (camera == nullptr)
            camera = CreateCamera();
        Transform* transform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
        // A node without a transform leaves the camera looking through its own.
        if (camera != nullptr && transform != nullptr)
            camera->SetTransform(transform);
    } else if (stage == 2) {
        JoinCameraContext(world);
    }
    return result;
}

void CQBehaviourCamera::OnAddToWorld(CQMode_World* world)
{
    JoinCameraContext(world);
}

void CQBehaviourCamera::OnRemoveFromWorld(CQMode_World* world)
{
    if (camera != nullptr && world != nullptr && camera->Context() != nullptr &&
        camera->Context() == world->cameraContext)
        world->cameraContext->RemoveCamera(camera);
    if (world == nullptr)
        return;
    // No viewport keeps showing a camera whose node has left.
    for (int n = 0; n < kWorldViewportCount; ++n)
        if (world->viewports[n].camera == this)
            world->SetCamera(nullptr, n);
}

void CQBehaviourCamera::OnStageReset(int stage)
{
    if (stage == 0)
        ReleaseCamera();
}

void CQBehaviourCamera::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                               const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (!target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourCamera*>(target);
    copy->RemakeCamera();
    if (copy->camera == nullptr || camera == nullptr)
        return;
    // The copy is handed the field of view as this camera holds it now, already scaled when
    // the aspect bit is set; the copy scales it again by the same rule.
    copy->camera->flags = camera->flags;
    copy->camera->SetFieldOfView(camera->fovH, camera->fovV, kBlendAtOnce, kAtOnceDuration);
    copy->camera->SetNearFar(camera->nearClip, camera->farClip);
}

void CQBehaviourCamera::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    RemakeCamera();
}

void RegisterCameraBehaviours()
{
    RegisterBehaviourClass<CQBehaviourCamera>(CQBehaviourCamera::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourFollowCamera>(CQBehaviourFollowCamera::kClassName, 0);
}
