#include "engine/behaviours/roller_ball.h"

#include "engine/behaviours/stock_player_support.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/controller.h"
#include "engine/designer/entity_class.h"
#include "engine/physics/character_hooks.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "maths/euler.h"
#include "maths/frustum.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr uint32_t kKeyForce = 0x1d28c8c4;       // m_korvexrollerballvalue1
constexpr uint32_t kKeyController = 0x515a6fdf;  // m_controller
constexpr int kPushStick = 0;

} // namespace

CQBehaviourRollerBall::CQBehaviourRollerBall(CQWorldNode* owner) : CQBehaviourProp(owner)
{
    SetCallbackFlags(1, 1, 1, 0, 1);
}

uint32_t CQBehaviourRollerBall::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourRollerBall::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourProp::IsA(typeId);
}

void CQBehaviourRollerBall::OnSectorUpdate()
{
    static const uint32_t classHash = HashName(kSettingsClassName);
    static const int32_t forceAt = StockSettingOffset(classHash, kKeyForce);
    static const int32_t controllerAt = StockSettingOffset(classHash, kKeyController);

    CQEntityClass* settings = StockSettings(GetEntityInstance(true), classHash);
    CQCamera* camera = g_currentCamera;
    SimulationObjectBase* object =
        node != nullptr && !node->IsNone() ? AsSimulationObject(node->SimulationObject()) : nullptr;
    CQBehaviourProp::OnSectorUpdate();

    CQController* input = StockFindInput(settings, controllerAt, node);
    CharacterPort& port = GetCharacterPort();
    if (input == nullptr || camera == nullptr || object == nullptr || !port.HasPhysics(object))
        return;
    const ControllerStick& stick = input->Stick(kPushStick);
    const float m = stick.magnitude;
    Vector3 force = {0.0f, 0.0f, -StockFloat(settings, forceAt) * m, 1.0f};
    if ((camera->flags & kCameraViewDirty) != 0)
        camera->ComputeView(nullptr);
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    bQuatToEulerAngles2(camera->rotation, &pitch, &yaw, &roll);
    Quaternion turn;
    bQuatFromEulerXYZ(&turn, 0.0f, yaw + stick.direction, 0.0f);
    bQuatRotateVectorInPlace(turn, &force);
    SimActor* body = CharacterMoveBody(object);
    if (m > kDeadZone && body != nullptr)
        port.AddForceAtPoint(body, force, nullptr);
}

void RegisterRollerBall()
{
    RegisterBehaviourClass<CQBehaviourRollerBall>(CQBehaviourRollerBall::kClassName, 0);
}
