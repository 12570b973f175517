#pragma once
// The camera half of a mode's contexts: the mode's cameras, the current one with an optional
// blend from the previous one, the view shake, and the camera applied to the display each frame.

#include "engine/core/camera.h"
#include "engine/core/ref_counted.h"

#include <cstdint>

// Shake kinds.
constexpr int32_t kShakeNone = 0;
constexpr int32_t kShakeSineX = 1;
constexpr int32_t kShakeSineY = 2;
constexpr int32_t kShakeRandom = 3;

class CQCameraContext : public CQNamedRefCounted {
public:
    explicit CQCameraContext(const char* name = "CQCameraContext");
    ~CQCameraContext() override;

    virtual void InputCameras(float step);
    virtual void Update(float step);
    virtual void SetCamera(CQCamera* camera, int kind, float duration);
    virtual void Apply();
    virtual void Shake(float amplitude, float duration, int kind, float frequency);

    // Takes a reference; a camera already in a list is refused with a message.
    int AddCamera(CQCamera* camera);
    // A camera that is not in this context's list is refused with a message.
    int RemoveCamera(CQCamera* camera);
    // Lets go of every camera, oldest first.
    void ReleaseCameras();

    CQCamera* CurrentCamera() const { return current_; }
    int CameraCount() const;
    CQCamera* CameraAt(int index) const;

    static void RegisterClass();

    int32_t value = 3;
    float shakeAmplitude = 0.0f;
    float shakeDecay = 0.0f;
    float shakeFrequency = 0.0f;
    float shakeTime = 0.0f;
    int32_t shakeKind = kShakeNone;
    Vector4 shakeOffset = {0.0f, 0.0f, 0.0f, 1.0f};

private:
    friend class CQCamera;
    // Unlinks the camera and clears its context and currency, without releasing it.
    void Detach(CQCamera* camera);

    CameraListLink head_;
    CQCamera* current_ = nullptr;
};

// The camera the last applied context made current (no reference held).
extern CQCamera* g_currentCamera;

