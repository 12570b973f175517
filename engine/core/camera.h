#pragma once
// The camera: a view position and orientation taken from a shared transform, a field of view,
// clip distances and the flags that say which of them it sets on the display. It can blend
// from another camera and blend its own field of view.

#include "engine/core/blend_curves.h"
#include "maths/frustum.h"
#include "maths/transform.h"
#include "engine/core/ref_counted.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQCamera;
class CQCameraContext;

// Camera flags (the view-dirty and orthographic bits are the volume builders', maths/frustum.h).
constexpr uint32_t kCameraSetsFieldOfView = 0x01;
constexpr uint32_t kCameraSetsClip = 0x02;
constexpr uint32_t kCameraWhenCurrent = 0x04;
constexpr uint32_t kCameraEveryFrame = 0x08;
constexpr uint32_t kCameraAspectScaled = 0x10;
constexpr uint32_t kCameraStereo = 0x40;
constexpr uint32_t kCameraPlainFlags = 0x07;

// Camera kinds.
constexpr int32_t kCameraKindPlain = 0;
constexpr int32_t kCameraKindFree = 1;
constexpr int32_t kCameraKindPivot = 2;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

// A link of a context's camera list; the list head's camera is null.
struct CameraListLink {
    CameraListLink* next;
    CameraListLink* prev;
    CQCamera* camera;
};

class CQCamera : public CQNamedRefCounted {
public:
    static constexpr float kDefaultFieldOfView = 70.0f;
    static constexpr float kDefaultNear = 50.0f;
    static constexpr float kDefaultFar = 50000.0f;
    static constexpr int kDisplayNameCapacity = 32;

    CQCamera(const char* name = "CQCamera", uint32_t flags = kCameraPlainFlags);
    ~CQCamera() override;

    virtual void Activate(int markDirty);
    virtual void Deactivate();
    virtual void OnMadeCurrent() {}
    virtual void OnReleasedCurrent() {}
    virtual void Input(float /*step*/) {}
    virtual void Update(float step);
    virtual void ComputeView(CQCameraContext* context);
    virtual void BuildMatrices(CQCameraContext* context);
    virtual void OnAfterMadeCurrent() {}
    virtual void BlendFrom(Vector3* outPosition, Quaternion* outRotation, float* outFovH, float* outFovV,
                           float weight);
    // Copies the name into a buffer of kDisplayNameCapacity characters.
    virtual void GetDisplayName(char* buffer) const;
    // Null makes a new camera; answers the target.
    virtual CQCamera* CopyTo(CQCamera* target);

    void SetFieldOfView(float h, float v, int kind, float duration);
    float GetFieldOfViewRadians() const;
    void SetNearFar(float nearClip, float farClip);
    void SetTransform(Transform* transform);
    void GetPosition(Vector3* out);
    void BeginBlendFrom(CQCamera* source, int kind, float duration);
    // Breaks off a running camera blend, releasing its source.
    void EndBlend();

    Transform* GetTransform() const { return transform_; }
    Transform& OwnTransform() { return ownTransform_; }
    CQCameraContext* Context() const { return context_; }
    CQCamera* BlendSource() const { return blendSource_; }
    int32_t ActiveCount() const { return activeCount_; }

    static void RegisterClass();

    Vector3 position;
    Quaternion rotation;
    Vector3 unshakenPosition;
    float fovH = kDefaultFieldOfView;
    float fovV = 0.0f;
    float projectionScale = 0.0f;
    int32_t cameraKind = kCameraKindPlain;
    int32_t blendKind = 0;
    float blendDuration = 0.0f;
    float blendElapsed = 0.0f;
    float targetFov[2] = {kDefaultFieldOfView, 0.0f};
    float fovBlendEnd[2] = {kDefaultFieldOfView, 0.0f};
    float fovBlendStart[2] = {kDefaultFieldOfView, 0.0f};
    float fovBlendDuration = 0.0f;
    float fovBlendElapsed = 0.0f;
    int32_t fovBlendKind = 0;
    float nearClip = kDefaultNear;
    float farClip = kDefaultFar;
    uint32_t flags;

protected:
    int32_t activeCount_ = 0;

private:
    friend class CQCameraContext;

    CQCameraContext* context_ = nullptr;
    CameraListLink link_;
    CQCamera* blendSource_ = nullptr;
    Transform ownTransform_;
    Transform* transform_;
    // The field of view the projection scale was last worked out for: the view is computed
    // again every frame, the field of view seldom changes.
    float scaledFov_ = 0.0f;
    float scaleOfFov_ = 0.0f;
    bool scaleKnown_ = false;
};
