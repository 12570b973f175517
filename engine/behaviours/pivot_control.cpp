#include "engine/behaviours/pivot_control.h"

#include <cmath>

#include "engine/core/debug_cameras.h"
#include "engine/core/frame_loop.h"
#include "engine/core/settings.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr float kFullDeflection = 32760.0f;
constexpr float kMoveSpeed = 10.0f / kFullDeflection;  // units a second at full deflection
constexpr float kTurnSpeed = 1.0f / kFullDeflection;
constexpr float kStickTurn = 0.05f;
constexpr float kToggleZoomRate = 0.1f;
constexpr float kTurboFactor = 5.0f;
constexpr float kSlowFactor = 0.2f;
constexpr float kFullTurn = 6.2831855f;
constexpr float kQuarterTurn = 1.5707964f;

// Into [0, a turn): a fast mouse may turn by more than a turn in one update, and a tiny negative
// angle plus a turn rounds up to a whole turn.
float WrapTurn(float angle)
{
    float wrapped = std::fmod(angle, kFullTurn);
    if (wrapped < 0.0f)
        wrapped += kFullTurn;
    return wrapped < kFullTurn ? wrapped : 0.0f;
}

void Move(Vector3& position, const Vector3& delta)
{
    position.x += delta.x;
    position.y += delta.y;
    position.z += delta.z;
}

} // namespace

namespace korvex::engine {

BehaviourPivotControl::BehaviourPivotControl(CQWorldNode* owner, float tiltAngle, float headingAngle, float rollAngle,
                                             int pad)
    : BehaviourControl(owner), tilt(tiltAngle), heading(headingAngle), spin(rollAngle),
      invertX(GetSettingInt("debuginvertxaxis", "dcix", 0))
{
    moveSpeed = kMoveSpeed;
    turnSpeed = kTurnSpeed;
    BehaviourPivotControl::SetPadIndex(pad);
}

uint32_t BehaviourPivotControl::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourPivotControl::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourControl::IsA(typeId);
}

void BehaviourPivotControl::SetPadIndex(int pad)
{
    controller.Clear();
    padIndex = pad;
    if (GetSettingInt("debugcampcinput", "dcpc", 1) != 0)
        controller.Bind(pad, kDebugCamChannelCount, kDebugCamChannels, kDebugCamPivotBindings);
    controller.Disable();
}

void BehaviourPivotControl::SetPivot(const Vector3& point)
{
    Transform* transform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (transform == nullptr)
        return;
    Vector3 offset;
    bVectorFromAngles(&offset, Vector3{0.0f, 0.0f, -distance, 1.0f}, -tilt, -heading);
    transform->SetPositionXYZ(point.x + offset.x, point.y + offset.y, point.z + offset.z);
}

void BehaviourPivotControl::SetDistance(float value, const Vector3& point)
{
    distance = value;
    SetPivot(point);
}

void BehaviourPivotControl::OnSectorUpdate()
{
    // Without the pad's channels (none bound) there is no input to follow.
    if (active == 0 || controller.ChannelCount() < kDebugCamChannelCount || node == nullptr || node->IsNone())
        return;
    Transform* transform = node->TransformField();
    if (transform == nullptr)
        return;
    auto value = [this](int channel) { return float(controller.Channel(channel)->value); };
    const float dt = timedelta;
    Vector3& position = transform->position;

    Vector3 toPivot;
    bVectorFromAngles(&toPivot, Vector3{0.0f, 0.0f, distance, 1.0f}, -tilt, -heading);
    Move(position, toPivot);

    if (swapSticks != 0)
        tilt += value(kDebugCamForwardBack) / kFullDeflection * (invertY != 0 ? kStickTurn : -kStickTurn);
    else if (value(kDebugCamAllowMouse) != 0.0f)
        tilt += value(kDebugCamRotateUpDown) / kFullDeflection * (invertY != 0 ? 1.0f : -1.0f);
    else if (value(kDebugCamToggleInput) != 0.0f)
        distance += value(kDebugCamRotateUpDown) * dt * kToggleZoomRate;
    tilt = WrapTurn(tilt);

    if (swapSticks != 0)
        heading -= value(kDebugCamStrafe) / kFullDeflection * (invertX != 0 ? kStickTurn : -kStickTurn);
    else if (value(kDebugCamAllowMouse) != 0.0f)
        heading -= value(kDebugCamLeftRight) / kFullDeflection * (invertX != 0 ? 1.0f : -1.0f);
    heading = WrapTurn(heading);

    float s = dt * moveSpeed;
    if (value(kDebugCamTurbo) != 0.0f)
        s *= kTurboFactor;
    else if (value(kDebugCamSlow) != 0.0f)
        s *= kSlowFactor;

    position.y += value(kDebugCamMoveUpDown) * s;

    Vector3 travel;
    bVectorRotateY(&travel, Vector3{0.0f, 0.0f, value(swapSticks != 0 ? kDebugCamLeftRight : kDebugCamStrafe) * s, 1.0f},
                   kQuarterTurn - heading);
    Move(position, travel);

    distance += s * value(swapSticks != 0 ? kDebugCamRotateUpDown : kDebugCamForwardBack);
    if (distance < minimumDistance)
        distance = minimumDistance;
    else if (distance > maximumDistance)
        distance = maximumDistance;

    Vector3 back;
    bVectorFromAngles(&back, Vector3{0.0f, 0.0f, -distance, 1.0f}, -tilt, -heading);
    Move(position, back);
    transform->SetEulerAngles(tilt, heading, spin);
}

} // namespace korvex::engine

void RegisterPivotControl()
{
    RegisterBehaviourClass<korvex::engine::BehaviourPivotControl>(korvex::engine::BehaviourPivotControl::kClassName, 0);
}
