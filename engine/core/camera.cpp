#include "engine/core/camera.h"

#include "engine/core/application.h"
#include "engine/core/blend_curves.h"
#include "engine/core/camera_context.h"
#include "engine/core/display_seam.h"
#include "engine/core/frame_loop.h"
#include "engine/core/render_hooks.h"
#include "engine/registry/class_factories.h"
#include "maths/fast_maths.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

namespace {

constexpr float kReferenceAspect = 1.3333334f;
constexpr int kEyeMatrixFloats = 16;

// Scales a field of view by the display's aspect against 4:3; 1 without a display size.
float AspectFactor()
{
    if (g_application == nullptr || g_application->height == 0)
        return 1.0f;
    return (float(g_application->width) / float(g_application->height)) / kReferenceAspect;
}

// The current eye record when the camera renders per eye, else null.
const float* StereoEye(uint32_t flags)
{
    if ((flags & kCameraStereo) == 0)
        return nullptr;
    RenderPort& render = GetRenderPort();
    return render.OutputStereo() != 0 ? render.OutputEyeRecord() : nullptr;
}

} // namespace

CQCamera::CQCamera(const char* name, uint32_t cameraFlags)
    : CQNamedRefCounted(name), flags(cameraFlags | kCameraViewDirty), link_{&link_, &link_, this},
      ownTransform_(kTransformRotated), transform_(&ownTransform_)
{
    position = {0.0f, 0.0f, 0.0f, 1.0f};
    rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    unshakenPosition = position;
    ownTransform_.Set(kTransformRotated, nullptr, nullptr);
    ownTransform_.AddRef(0);
}

CQCamera::~CQCamera()
{
    --activeCount_;
    EndBlend();
    if (g_currentCamera == this)
        g_currentCamera = nullptr;
    if (transform_ != nullptr)
        transform_->Release(0);
    transform_ = nullptr;
    if (context_ != nullptr)
        context_->Detach(this);
}

void CQCamera::Activate(int markDirty)
{
    ++activeCount_;
    if (markDirty != 0)
        flags |= kCameraViewDirty;
}

void CQCamera::Deactivate()
{
    --activeCount_;
}

void CQCamera::EndBlend()
{
    blendKind = 0;
    if (blendSource_ != nullptr) {
        CQCamera* source = blendSource_;
        blendSource_ = nullptr;
        source->Release();
    }
}

void CQCamera::Update(float)
{
    if (blendKind != 0) {
        blendElapsed += timedelta;
        if (blendDuration < blendElapsed)
            EndBlend();
    }
    if ((flags & kCameraSetsFieldOfView) != 0 && fovBlendKind != 0) {
        fovBlendElapsed += timedelta;
        const float w = fovBlendDuration != 0.0f ? BlendCurve(fovBlendKind, fovBlendElapsed / fovBlendDuration) : 1.0f;
        for (int i = 0; i < 2; ++i)
            targetFov[i] = w >= 1.0f ? fovBlendEnd[i] : w * fovBlendEnd[i] + (1.0f - w) * fovBlendStart[i];
        if (w >= 1.0f)
            fovBlendKind = 0;
    }
    flags |= kCameraViewDirty;
}

void CQCamera::ComputeView(CQCameraContext* context)
{
    flags &= ~kCameraViewDirty;
    if (blendKind != 0 && blendSource_ != nullptr && transform_ != nullptr) {
        const float w = blendDuration <= 0.0f ? 1.0f : BlendCurve(blendKind, blendElapsed / blendDuration);
        BlendFrom(&position, &rotation, &fovH, &fovV, w);
    } else {
        if (transform_ != nullptr) {
            position = transform_->position;
            position.w = 1.0f;
            rotation = transform_->rotation;
        }
        fovH = targetFov[0];
        fovV = targetFov[1];
    }
    if (!scaleKnown_ || std::memcmp(&scaledFov_, &fovH, sizeof fovH) != 0) {
        float s, c;
        SinCos(fovH * kDegreesToRadians * 0.5f, &s, &c);
        scaleOfFov_ = s != 0.0f ? c / s : 0.0f;
        scaledFov_ = fovH;
        scaleKnown_ = true;
    }
    projectionScale = scaleOfFov_;
    unshakenPosition = position;

    const CQCameraContext* shaker = context != nullptr ? context : context_;
    if (shaker != nullptr && shaker->shakeKind != kShakeNone) {
        Matrix44 m;
        bQuatToMatrix(&m, rotation);
        Vector3 offset;
        bMatrixRotateVector(&offset, m, shaker->shakeOffset);
        position.x += offset.x;
        position.y += offset.y;
        position.z += offset.z;
    }
}

void CQCamera::BlendFrom(Vector3* outPosition, Quaternion* outRotation, float* outFovH, float* outFovV, float w)
{
    CQCamera* source = blendSource_;
    if ((source->flags & kCameraViewDirty) != 0)
        source->ComputeView(nullptr);
    const Vector3& own = transform_->position;
    const Vector3& from = source->unshakenPosition;
    *outPosition = {w * own.x + (1.0f - w) * from.x, w * own.y + (1.0f - w) * from.y,
                    w * own.z + (1.0f - w) * from.z, 1.0f};
    bQuatSlerp(outRotation, transform_->rotation, source->rotation, 1.0f - w);
    *outFovH = (1.0f - w) * source->targetFov[0] + w * targetFov[0];
    *outFovV = (1.0f - w) * source->targetFov[1] + w * targetFov[1];
}

void CQCamera::BuildMatrices(CQCameraContext* context)
{
    DisplayPort& display = GetDisplayPort();
    if ((flags & kCameraViewDirty) != 0)
        ComputeView(context);
    Matrix44 view;
    bQuatToMatrix(&view, rotation);
    view.m[3][0] = position.x;
    view.m[3][1] = position.y;
    view.m[3][2] = position.z;
    view.m[3][3] = position.w;
    const float* eye = StereoEye(flags);
    if (eye != nullptr) {
        // The eye's offset lives in camera space, so it applies before the camera matrix.
        Matrix44 eyeMatrix;
        for (int i = 0; i < kEyeMatrixFloats; ++i)
            eyeMatrix.m[i / 4][i % 4] = eye[i];
        Matrix44 product;
        bMatrixMultiply(&product, view, eyeMatrix);
        view = product;
    }
    display.SetCameraMatrix(&view.m[0][0]);

    const float offsets[2] = {eye != nullptr ? eye[kEyeMatrixFloats] : 0.0f,
                              eye != nullptr ? eye[kEyeMatrixFloats + 1] : 0.0f};
    if ((flags & kCameraOrthographic) != 0) {
        if ((flags & kCameraSetsClip) != 0)
            display.SetOrthoNearFar(nearClip, farClip);
        if ((flags & kCameraSetsFieldOfView) != 0) {
            float stored[2];
            display.GetProjectionOffsets(stored);
            display.BuildOrthoMatrix(fovH * 0.5f, fovV * 0.5f, stored[0], stored[1], display.OrthoDepthValue(),
                                     nearClip, farClip);
            display.SetRenderMode(display.StoredRenderMode(), 1);
        }
    } else {
        if ((flags & kCameraSetsClip) != 0)
            display.SetNearFarPlanes(nearClip, farClip);
        if ((flags & kCameraSetsFieldOfView) != 0)
            display.SetFieldOfView(fovH * kDegreesToRadians, fovV * kDegreesToRadians);
        float stored[2];
        display.GetProjectionOffsets(stored);
        if (offsets[0] != stored[0] || offsets[1] != stored[1]) {
            display.SetProjectionOffsets(offsets[0], offsets[1]);
            display.BuildPerspective();
        }
    }
    display.RefreshCamera();
}

void CQCamera::GetDisplayName(char* buffer) const
{
    bkStrCopyN(buffer, "Default Camera", kDisplayNameCapacity);
}

CQCamera* CQCamera::CopyTo(CQCamera* target)
{
    if (target == nullptr)
        target = new CQCamera("CQCamera", kCameraPlainFlags);
    target->flags = flags;
    target->cameraKind = cameraKind;
    for (int i = 0; i < 2; ++i) {
        target->fovBlendEnd[i] = fovBlendEnd[i];
        target->fovBlendStart[i] = fovBlendStart[i];
        target->targetFov[i] = targetFov[i];
    }
    target->fovBlendDuration = fovBlendDuration;
    target->fovBlendKind = fovBlendKind;
    target->fovBlendElapsed = fovBlendElapsed;
    target->nearClip = nearClip;
    target->farClip = farClip;
    if (transform_ == &ownTransform_) {
        if (target->transform_ != nullptr)
            target->transform_->Copy(ownTransform_);
    } else {
        target->SetTransform(transform_);
    }
    target->flags |= kCameraViewDirty;
    return target;
}

void CQCamera::SetFieldOfView(float h, float v, int kind, float duration)
{
    if (kind == kBlendNone)
        return;
    if (v < 0.0f)
        v = GetDisplayPort().FieldOfViewFromAspect(h * kDegreesToRadians) * kRadiansToDegrees;
    if ((flags & kCameraAspectScaled) != 0) {
        const float e = AspectFactor();
        h *= e;
        v *= e;
    }
    if (kind == kBlendAtOnce) {
        targetFov[0] = h;
        targetFov[1] = v;
        fovBlendKind = 0;
        if (blendKind == 0) {
            fovH = h;
            fovV = v;
        }
        return;
    }
    fovBlendKind = kind;
    fovBlendDuration = duration;
    fovBlendElapsed = 0.0f;
    fovBlendEnd[0] = h;
    fovBlendEnd[1] = v;
    fovBlendStart[0] = targetFov[0];
    fovBlendStart[1] = targetFov[1];
}

float CQCamera::GetFieldOfViewRadians() const
{
    if (fovV > 0.0f)
        return fovV * kDegreesToRadians;
    return GetDisplayPort().FieldOfViewFromAspect(fovH * kDegreesToRadians);
}

void CQCamera::SetNearFar(float nearDistance, float farDistance)
{
    nearClip = nearDistance;
    farClip = farDistance;
}

void CQCamera::SetTransform(Transform* transform)
{
    // Take the new reference first: the new transform may be the current one.
    if (transform != nullptr)
        transform->AddRef(0);
    if (transform_ != nullptr)
        transform_->Release(0);
    transform_ = transform;
}

void CQCamera::GetPosition(Vector3* out)
{
    if ((flags & kCameraViewDirty) != 0)
        ComputeView(context_);
    *out = position;
}

void CQCamera::BeginBlendFrom(CQCamera* source, int kind, float duration)
{
    if (source == nullptr) {
        bkMessage("CQCamera::BeginBlendFrom: no camera to blend from\n");
        return;
    }
    if (kind == kBlendNone) {
        blendKind = 0;
        return;
    }
    if (kind == kBlendAtOnce) {
        blendKind = 0;
        if (transform_ != nullptr && source->transform_ != nullptr)
            transform_->Copy(*source->transform_);
        SetFieldOfView(source->targetFov[0], source->targetFov[1], kBlendAtOnce, 1.0f);
        return;
    }
    source->AddRef();
    EndBlend();  // a blend already running lets go of its source
    blendSource_ = source;
    blendDuration = duration;
    blendKind = kind;
    blendElapsed = 0.0f;
}

void CQCamera::RegisterClass()
{
    RegisterRefCountedType("CQCamera", alignof(CQCamera) > 4 ? alignof(CQCamera) : 4, 1, 0, sizeof(CQCamera),
                           CreateClassInstance<CQCamera>, ConstructClassInstance<CQCamera>);
}
