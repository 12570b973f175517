#include "engine/core/camera_context.h"

#include "engine/core/blend_curves.h"
#include "engine/core/display_seam.h"
#include "engine/core/frame_loop.h"
#include "engine/registry/class_factories.h"
#include "maths/scalar.h"
#include "platform/kernel/log/messages.h"

#include <cmath>

CQCamera* g_currentCamera = nullptr;

namespace {

constexpr float kDefaultFieldOfViewRadians = 1.2217305f;
constexpr float kTwoPiF = 6.2831855f;

} // namespace

CQCameraContext::CQCameraContext(const char* name) : CQNamedRefCounted(name), head_{&head_, &head_, nullptr} {}

CQCameraContext::~CQCameraContext()
{
    ReleaseCameras();
}

void CQCameraContext::Detach(CQCamera* camera)
{
    if (current_ == camera)
        SetCamera(nullptr, kBlendNone, 1.0f);
    CameraListLink& link = camera->link_;
    link.prev->next = link.next;
    link.next->prev = link.prev;
    link.next = link.prev = &link;
    camera->context_ = nullptr;
}

int CQCameraContext::AddCamera(CQCamera* camera)
{
    if (camera == nullptr) {
        bkMessage("CQCameraContext::AddCamera: no camera given\n");
        return 0;
    }
    if (camera->context_ != nullptr) {
        bkMessage("CQCameraContext::AddCamera: the camera is already in a context\n");
        return 0;
    }
    CameraListLink& link = camera->link_;
    link.prev = head_.prev;
    link.next = &head_;
    head_.prev->next = &link;
    head_.prev = &link;
    camera->context_ = this;
    camera->AddRef();
    return 1;
}

int CQCameraContext::RemoveCamera(CQCamera* camera)
{
    if (camera == nullptr || camera->context_ != this) {
        bkMessage("CQCameraContext::RemoveCamera: the camera is not in this context\n");
        return 0;
    }
    Detach(camera);
    camera->Release();
    return 1;
}

void CQCameraContext::ReleaseCameras()
{
    // Each camera leaves the list before its reference goes, so a camera that lives on
    // never points back at this context and is never released twice.
    while (head_.next != &head_) {
        CQCamera* camera = head_.next->camera;
        Detach(camera);
        camera->Release();
    }
}

int CQCameraContext::CameraCount() const
{
    int n = 0;
    for (const CameraListLink* link = head_.next; link != &head_; link = link->next)
        ++n;
    return n;
}

CQCamera* CQCameraContext::CameraAt(int index) const
{
    for (const CameraListLink* link = head_.next; link != &head_; link = link->next) {
        if (index-- == 0)
            return link->camera;
    }
    return nullptr;
}

void CQCameraContext::InputCameras(float step)
{
    for (CameraListLink* link = head_.next; link != &head_;) {
        CQCamera* camera = link->camera;
        link = link->next;
        if ((camera->flags & kCameraEveryFrame) != 0 || ((camera->flags & kCameraWhenCurrent) != 0 && camera == current_))
            camera->Input(step);
    }
}

void CQCameraContext::Update(float step)
{
    if (shakeKind != kShakeNone) {
        const float t = timedelta;
        shakeTime += t;
        shakeAmplitude -= shakeDecay * t;
        if (shakeAmplitude < 0.0f) {
            shakeAmplitude = 0.0f;
            shakeKind = kShakeNone;
        }
        shakeOffset = {0.0f, 0.0f, 0.0f, 1.0f};
        const float wave = std::sin(shakeTime * shakeFrequency * kTwoPiF) * shakeAmplitude;
        if (shakeKind == kShakeSineX) {
            shakeOffset.x = wave;
        } else if (shakeKind == kShakeSineY) {
            shakeOffset.y = wave;
        } else if (shakeKind == kShakeRandom) {
            const float r1 = bkRandomSigned();
            const float r2 = bkRandomSigned();
            shakeOffset.x = r1 * shakeAmplitude;
            shakeOffset.y = r2 * shakeAmplitude;
        }
    }
    for (CameraListLink* link = head_.next; link != &head_;) {
        CQCamera* camera = link->camera;
        link = link->next;
        if ((camera->flags & kCameraEveryFrame) != 0 ||
            ((camera->flags & kCameraWhenCurrent) != 0 && camera->ActiveCount() != 0))
            camera->Update(step);
    }
}

void CQCameraContext::SetCamera(CQCamera* camera, int kind, float duration)
{
    if (camera == current_)
        return;
    if (camera != nullptr && camera->context_ != this) {
        bkMessage("CQCameraContext::SetCamera: the camera is not in this context\n");
        return;
    }
    if (kind != 0 && camera != nullptr && current_ != nullptr)
        camera->BeginBlendFrom(current_, kind, duration);
    if (current_ != nullptr) {
        CQCamera* previous = current_;
        previous->OnReleasedCurrent();
        previous->Deactivate();
        previous->EndBlend();
    }
    current_ = camera;
    if (camera == nullptr)
        return;
    camera->Activate(1);
    camera->OnMadeCurrent();
    camera->OnAfterMadeCurrent();
    if ((camera->flags & kCameraSetsFieldOfView) == 0)
        GetDisplayPort().SetFieldOfView(kDefaultFieldOfViewRadians, 0.0f);
}

void CQCameraContext::Apply()
{
    if (current_ == nullptr)
        return;
    current_->BuildMatrices(this);
    g_currentCamera = current_;
}

void CQCameraContext::Shake(float amplitude, float duration, int kind, float frequency)
{
    shakeKind = kind;
    shakeAmplitude = std::fabs(amplitude);
    shakeDecay = duration != 0.0f ? std::fabs(amplitude) / duration : 0.0f;
    shakeTime = 0.0f;
    shakeFrequency = frequency;
}

void CQCameraContext::RegisterClass()
{
    RegisterRefCountedType("CQCameraContext", alignof(CQCameraContext) > 4 ? alignof(CQCameraContext) : 4, 1, 0,
                           sizeof(CQCameraContext), CreateClassInstance<CQCameraContext>,
                           ConstructClassInstance<CQCameraContext>);
}
