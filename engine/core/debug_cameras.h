#pragma once
// Two debugging cameras steered straight from a pad or the keyboard and mouse: the free camera
// flies, the pivot camera orbits a point. Both move by the measured frame time, so they keep
// moving while the game is slowed or paused.

#include "engine/core/camera.h"
#include "engine/core/controller.h"

// Channels of both cameras, in table order.
constexpr int kDebugCamLeftRight = 0;
constexpr int kDebugCamRotateUpDown = 1;
constexpr int kDebugCamMoveUpDown = 2;
constexpr int kDebugCamForwardBack = 3;
constexpr int kDebugCamStrafe = 4;
constexpr int kDebugCamTurbo = 5;
constexpr int kDebugCamSlow = 6;
constexpr int kDebugCamToggleInput = 7;
constexpr int kDebugCamAllowMouse = 8;
constexpr int kDebugCamChannelCount = 9;

// The channel table of both cameras, and each camera's bindings (ended by channel -1); the
// fly-around and pivot control behaviours bind the same.
extern const ControllerChannelDesc kDebugCamChannels[kDebugCamChannelCount];
extern const ControllerBinding kDebugCamFreeBindings[];
extern const ControllerBinding kDebugCamPivotBindings[];

class CQFlyAroundCamera : public CQCamera {
public:
    static constexpr float kPitchLimit = 1.5607964f;

    explicit CQFlyAroundCamera(int pad = 0);

    void Activate(int markDirty) override;
    void Deactivate() override;
    void Input(float step) override;
    void GetDisplayName(char* buffer) const override;
    CQCamera* CopyTo(CQCamera* target) override;
    virtual void BindPad(int pad);

    CQController& Controller() { return controller_; }
    static void RegisterClass();

    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
    float moveSpeed;
    float turnSpeed;
    int32_t invertY;
    int32_t swapSticks;
    int32_t inputOn = 1;
    int32_t pad = 0;

private:
    CQController controller_;
};

class CQPivotCamera : public CQCamera {
public:
    explicit CQPivotCamera(int pad = 0);

    void Activate(int markDirty) override;
    void Deactivate() override;
    void Input(float step) override;
    void GetDisplayName(char* buffer) const override;
    CQCamera* CopyTo(CQCamera* target) override;
    virtual void BindPad(int pad);

    CQController& Controller() { return controller_; }
    static void RegisterClass();

    float moveSpeed;
    int32_t invertX;
    int32_t invertY;
    int32_t swapSticks;
    int32_t inputOn = 1;
    float distance;
    float minimumDistance;
    float maximumDistance;
    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
    int32_t pad = 0;

private:
    CQController controller_;
};
