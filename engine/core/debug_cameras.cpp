#include "engine/core/debug_cameras.h"

#include "engine/core/frame_loop.h"
#include "engine/core/settings.h"
#include "engine/registry/class_factories.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "maths/vector.h"
#include "platform/input/input_map.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/string_lib.h"

namespace {

constexpr float kFullScale = 32760.0f;
constexpr float kFreeMoveSpeed = 5.0f / kFullScale;
constexpr float kFreeTurnSpeed = 0.3f / kFullScale;
constexpr float kPivotMoveSpeed = 10.0f / kFullScale;
constexpr float kPivotDistance = 500.0f;
constexpr float kPivotMinimumDistance = 1.0f;
constexpr float kPivotMaximumDistance = 100000.0f;
constexpr float kSameRotation = 0.999f;
constexpr float kTwoPiF = 6.2831855f;
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kTurboScale = 30.0f;
constexpr float kTurboBase = 25.0f;
constexpr float kFreeSlowFactor = 0.5f;
constexpr float kFreeNormalFactor = 5.0f;
constexpr float kPivotTurboFactor = 5.0f;
constexpr float kPivotSlowFactor = 0.2f;
constexpr float kPivotStickTurn = 0.05f;
constexpr float kPivotZoomRate = 0.1f;
constexpr uint32_t kChannelFlags = 4;
constexpr uint32_t kFreeCameraFlags = kCameraPlainFlags | kCameraStereo;


// Reads a controller's channels; Ready() is false when the map was never bound, and then
// no channel is read at all.
class Controls {
public:
    explicit Controls(const CQController& controller) : controller_(controller) {}
    bool Ready() const { return controller_.ChannelCount() >= kDebugCamChannelCount; }
    float Value(int channel) const { return float(controller_.Channel(channel)->value); }
    bool Pressed(int channel) const { return (controller_.Channel(channel)->edgeCode & kEdgePress) != 0; }
    // The channel's analogue amount, 0 to 1.
    float Amount(int channel) const
    {
        const InputChannel* c = controller_.Channel(channel);
        return c->maximum != 0 ? float(c->value) / float(c->maximum) : 0.0f;
    }

private:
    const CQController& controller_;
};

float WrapTurn(float angle)
{
    if (angle < 0.0f)
        angle += kTwoPiF;
    else if (angle > kTwoPiF)
        angle -= kTwoPiF;
    return angle;
}

void AddToPosition(Transform* transform, const Vector3& delta)
{
    transform->position.x += delta.x;
    transform->position.y += delta.y;
    transform->position.z += delta.z;
    transform->flags |= kTransformChanged;
}

void BindDebugPad(CQController& controller, int pad, const ControllerBinding* bindings)
{
    controller.Clear();
    if (GetSettingInt("debugcampcinput", "dcpc", 1) != 0)
        controller.Bind(pad, kDebugCamChannelCount, kDebugCamChannels, bindings);
    controller.SetActive(0);
}

template <class T>
void RegisterDebugCamera(const char* name)
{
    RegisterRefCountedType(name, alignof(T) > 4 ? alignof(T) : 4, 1, 0, sizeof(T), CreateClassInstance<T>,
                           ConstructClassInstance<T>);
}

} // namespace

const ControllerChannelDesc kDebugCamChannels[kDebugCamChannelCount] = {
    {"LeftRight", "Rotate Camera Left/Right", kChannelFlags, 0, 0, 0, 8},
    {"RotateUpDown", "Rotate Camera Up/Down", kChannelFlags, 0, 0, 0, 8},
    {"MoveUpDown", "Move camera Up/Down", kChannelFlags, 0, 0, 0, 8},
    {"ForwardBack", "Move camera Forward/Back", kChannelFlags, 0, 0, 0, 12},
    {"Strafe", "Move camera Left/Right", kChannelFlags, 0, 0, 0, 8},
    {"Turbo", "Turbo Modifier", kChannelFlags, 0, 0, 0, 8},
    {"Slow", "Slow Movement Modifier", kChannelFlags, 0, 0, 0, 8},
    {"ToggleInput", "Toggle Camera Inputs", kChannelFlags, 0, 0, 0, 8},
    {"AllowMouse", "Allow Mouse Inputs", kChannelFlags, 0, 0, 0, 8},
};

const ControllerBinding kDebugCamFreeBindings[] = {
    {0, 5, 0, 0},     {1, 6, 0, 0},     {2, 169, 170, 0}, {3, 174, 173, 20}, {4, 176, 175, 20}, {5, 124, 0, 0},
    {6, 122, 0, 0},   {7, 4, 0, 0},     {8, 0, 0, 0},     {0, 190, 0, 20},   {1, 191, 0, 20},   {2, 200, 197, 0},
    {3, 189, 0, 20},  {4, 188, 0, 20},  {5, 199, 0, 0},   {6, 196, 0, 0},    {7, 193, 0, 0},    {-1, 0, 0, 0},
};

const ControllerBinding kDebugCamPivotBindings[] = {
    {0, 5, 0, 0},   {1, 6, 0, 0},     {3, 0, 7, 0},   {3, 174, 173, 0}, {2, 169, 170, 0}, {4, 176, 175, 0},
    {5, 124, 0, 0}, {6, 122, 0, 0},   {7, 4, 0, 0},   {8, 2, 0, 0},     {0, 190, 0, 0},   {1, 191, 0, 0},
    {3, 189, 0, 0}, {2, 200, 197, 0}, {4, 188, 0, 0}, {5, 199, 0, 0},   {6, 196, 0, 0},   {7, 193, 0, 0},
    {-1, 0, 0, 0},
};

CQFlyAroundCamera::CQFlyAroundCamera(int padIndex)
    : CQCamera("CQFlyAroundCamera", kFreeCameraFlags), moveSpeed(kFreeMoveSpeed), turnSpeed(kFreeTurnSpeed),
      invertY(GetSettingInt("debuginvertyaxis", "dciy", 0)), swapSticks(GetSettingInt("debugswapsticks", "dcss", 0))
{
    cameraKind = kCameraKindFree;
    BindPad(padIndex);
}

void CQFlyAroundCamera::BindPad(int padIndex)
{
    pad = padIndex;
    BindDebugPad(controller_, padIndex, kDebugCamFreeBindings);
}

void CQFlyAroundCamera::Activate(int markDirty)
{
    CQCamera::Activate(markDirty);
    if (activeCount_ == 1)
        controller_.SetActive(1);
}

void CQFlyAroundCamera::Deactivate()
{
    if (activeCount_ == 1)
        controller_.SetActive(0);
    CQCamera::Deactivate();
}

void CQFlyAroundCamera::GetDisplayName(char* buffer) const
{
    bkStrCopyN(buffer, "Free Camera", kDisplayNameCapacity);
}

CQCamera* CQFlyAroundCamera::CopyTo(CQCamera* target)
{
    if (target == nullptr)
        target = new CQFlyAroundCamera(pad);
    auto* copy = dynamic_cast<CQFlyAroundCamera*>(target);
    if (copy == nullptr) {
        bkMessage("CQFlyAroundCamera::CopyTo: the target is not a free camera\n");
        return target;
    }
    copy->moveSpeed = moveSpeed;
    copy->turnSpeed = turnSpeed;
    copy->invertY = invertY;
    copy->swapSticks = swapSticks;
    copy->inputOn = inputOn;
    return target;
}

void CQFlyAroundCamera::Input(float)
{
    const Controls in(controller_);
    Transform* transform = GetTransform();
    if (!in.Ready() || transform == nullptr)
        return;
    const float s = g_measuredFrameTimeSixtieths;
    if (in.Pressed(kDebugCamToggleInput))
        inputOn = inputOn == 0 ? 1 : 0;
    if (inputOn == 0)
        return;

    Quaternion q;
    bQuatFromEulerAngles(&q, pitch, yaw, roll);
    if (bQuatDotAbs(transform->rotation, q) < kSameRotation)
        bQuatToEulerAngles(transform->rotation, &pitch, &yaw, &roll);  // someone else turned the camera

    const float sign = invertY != 0 ? 1.0f : -1.0f;
    pitch += turnSpeed * s * sign * in.Value(swapSticks != 0 ? kDebugCamForwardBack : kDebugCamRotateUpDown);
    if (pitch < -kPitchLimit)
        pitch = -kPitchLimit;
    else if (pitch > kPitchLimit)
        pitch = kPitchLimit;
    yaw = WrapTurn(yaw - turnSpeed * s * in.Value(swapSticks != 0 ? kDebugCamStrafe : kDebugCamLeftRight));
    transform->SetEulerAngles(pitch, yaw, roll);

    float m = s * moveSpeed;
    if (in.Value(kDebugCamTurbo) != 0.0f)
        m *= in.Amount(kDebugCamTurbo) * kTurboScale + kTurboBase;
    else if (in.Value(kDebugCamSlow) != 0.0f)
        m *= kFreeSlowFactor;
    else
        m *= kFreeNormalFactor;
    const Vector3 v = {in.Value(swapSticks != 0 ? kDebugCamLeftRight : kDebugCamStrafe) * m,
                       in.Value(kDebugCamMoveUpDown) * m,
                       -(in.Value(swapSticks != 0 ? kDebugCamRotateUpDown : kDebugCamForwardBack) * m), 1.0f};
    Vector3 delta;
    bVectorFromAngles(&delta, v, -pitch, -yaw);
    AddToPosition(transform, delta);
}

void CQFlyAroundCamera::RegisterClass()
{
    RegisterDebugCamera<CQFlyAroundCamera>("CQFlyAroundCamera");
}

CQPivotCamera::CQPivotCamera(int padIndex)
    : CQCamera("CQPivotCamera", kCameraPlainFlags), moveSpeed(kPivotMoveSpeed),
      invertX(GetSettingInt("debuginvertxaxis", "dcix", 0)), invertY(GetSettingInt("debuginvertyaxis", "dciy", 0)),
      swapSticks(GetSettingInt("debugswapsticks", "dcss", 0)), distance(kPivotDistance),
      minimumDistance(kPivotMinimumDistance), maximumDistance(kPivotMaximumDistance)
{
    cameraKind = kCameraKindPivot;
    BindPad(padIndex);
}

void CQPivotCamera::BindPad(int padIndex)
{
    pad = padIndex;
    BindDebugPad(controller_, padIndex, kDebugCamPivotBindings);
}

void CQPivotCamera::Activate(int markDirty)
{
    CQCamera::Activate(markDirty);
    if (activeCount_ == 1)
        controller_.SetActive(1);
}

void CQPivotCamera::Deactivate()
{
    if (activeCount_ == 1)
        controller_.SetActive(0);
    CQCamera::Deactivate();
}

void CQPivotCamera::GetDisplayName(char* buffer) const
{
    bkStrCopyN(buffer, "Pivot Camera", kDisplayNameCapacity);
}

CQCamera* CQPivotCamera::CopyTo(CQCamera* target)
{
    if (target == nullptr)
        target = new CQPivotCamera(pad);
    auto* copy = dynamic_cast<CQPivotCamera*>(target);
    if (copy == nullptr) {
        bkMessage("CQPivotCamera::CopyTo: the target is not a pivot camera\n");
        return target;
    }
    copy->moveSpeed = moveSpeed;
    copy->invertY = invertY;
    copy->swapSticks = swapSticks;
    copy->inputOn = inputOn;
    return target;
}

void CQPivotCamera::Input(float)
{
    const Controls in(controller_);
    Transform* transform = GetTransform();
    if (!in.Ready() || transform == nullptr || inputOn == 0)
        return;
    const float s = g_measuredFrameTimeSixtieths;

    Vector3 toPivot;
    bVectorFromAngles(&toPivot, Vector3{0.0f, 0.0f, distance, 1.0f}, -pitch, -yaw);
    AddToPosition(transform, toPivot);

    if (swapSticks != 0)
        pitch += in.Value(kDebugCamForwardBack) / kFullScale * (invertY != 0 ? kPivotStickTurn : -kPivotStickTurn);
    else if (in.Value(kDebugCamAllowMouse) != 0.0f)
        pitch += in.Value(kDebugCamRotateUpDown) / kFullScale * (invertY != 0 ? 1.0f : -1.0f);
    else if (in.Value(kDebugCamToggleInput) != 0.0f)
        distance += in.Value(kDebugCamRotateUpDown) * s * kPivotZoomRate;
    pitch = WrapTurn(pitch);

    if (swapSticks != 0)
        yaw -= in.Value(kDebugCamStrafe) / kFullScale * (invertX != 0 ? kPivotStickTurn : -kPivotStickTurn);
    else if (in.Value(kDebugCamAllowMouse) != 0.0f)
        yaw -= in.Value(kDebugCamLeftRight) / kFullScale * (invertX != 0 ? 1.0f : -1.0f);
    yaw = WrapTurn(yaw);

    float m = s * moveSpeed;
    if (in.Value(kDebugCamTurbo) != 0.0f)
        m *= kPivotTurboFactor;
    else if (in.Value(kDebugCamSlow) != 0.0f)
        m *= kPivotSlowFactor;
    transform->position.y += in.Value(kDebugCamMoveUpDown) * m;

    Vector3 strafe;
    bVectorRotateY(&strafe, Vector3{0.0f, 0.0f, in.Value(swapSticks != 0 ? kDebugCamLeftRight : kDebugCamStrafe) * m, 1.0f},
                   kQuarterTurn - yaw);
    AddToPosition(transform, strafe);

    distance += in.Value(swapSticks != 0 ? kDebugCamRotateUpDown : kDebugCamForwardBack) * m;
    if (minimumDistance > distance)
        distance = minimumDistance;
    else if (distance > maximumDistance)
        distance = maximumDistance;

    Vector3 back;
    bVectorFromAngles(&back, Vector3{0.0f, 0.0f, -distance, 1.0f}, -pitch, -yaw);
    AddToPosition(transform, back);
    transform->SetEulerAngles(pitch, yaw, roll);
}

void CQPivotCamera::RegisterClass()
{
    RegisterDebugCamera<CQPivotCamera>("CQPivotCamera");
}
