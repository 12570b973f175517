#include "engine/behaviours/first_person_player.h"

#include "engine/behaviours/stock_player_support.h"
#include "engine/core/controller.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/action_context.h"
#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/physics/character_hooks.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"

#include <cmath>

namespace {

// Keys of the settings in the designer class.
constexpr uint32_t kKeyTurnSpeed = 0x745e2db3;    // m_turnspeed
constexpr uint32_t kKeyMoveSpeed = 0xc15de9ec;    // m_runspeed
constexpr uint32_t kKeyJumpHeight = 0x4497e9ef;   // m_jumpheight
constexpr uint32_t kKeyJumpActions = 0x9625fe7b;  // m_player1stpersonactions1
constexpr uint32_t kKeyLandActions = 0x7bd0ae02;  // m_player1stpersonactions2
constexpr uint32_t kKeyController = 0x515a6fdf;   // m_controller
constexpr uint32_t kKeyJumpChannel = 0x873f90b3;  // m_jumpchannel

constexpr int kCharacterStage = 9;
constexpr int kLookStick = 1;
constexpr int kWalkStick = 0;
constexpr float kDegreesToRadiansF = 0.017453292f;
constexpr float kFullTurn = 6.2831855f;
constexpr float kSixtieths = 60.0f;
// A support contact steeper than this is a wall, not ground.
constexpr float kGroundNormalY = 0.7f;

float Clamp(float value, float lo, float hi)
{
    return value < lo ? lo : (value > hi ? hi : value);
}

void RunList(void* list, CQWorldNode* node, CQBehaviour* behaviour)
{
    if (list == nullptr)
        return;
    CQActionContext context(node, behaviour, nullptr);
    ExecuteActionList(static_cast<CQActionListEntry*>(list), &context, 0);
}

} // namespace

const FirstPersonLayout& GetFirstPersonLayout()
{
    static const FirstPersonLayout layout = [] {
        FirstPersonLayout l{};
        l.classHash = HashName(CQBehaviourPlayer1stPerson::kSettingsClassName);
        l.turnSpeed = StockSettingOffset(l.classHash, kKeyTurnSpeed);
        l.moveSpeed = StockSettingOffset(l.classHash, kKeyMoveSpeed);
        l.jumpHeight = StockSettingOffset(l.classHash, kKeyJumpHeight);
        l.jumpActions = StockSettingOffset(l.classHash, kKeyJumpActions);
        l.landActions = StockSettingOffset(l.classHash, kKeyLandActions);
        l.controller = StockSettingOffset(l.classHash, kKeyController);
        l.jumpChannel = StockSettingOffset(l.classHash, kKeyJumpChannel);
        return l;
    }();
    return layout;
}

CQBehaviourPlayer1stPerson::CQBehaviourPlayer1stPerson(CQWorldNode* owner) : CQBehaviourProp(owner)
{
    SetCallbackFlags(1, 1, 1, 0, 1);
}

uint32_t CQBehaviourPlayer1stPerson::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourPlayer1stPerson::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourProp::IsA(typeId);
}

int CQBehaviourPlayer1stPerson::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourProp::Notify(world, stage);
    if (stage != kCharacterStage || node == nullptr || node->IsNone())
        return result;
    SimulationObjectBase* object = AsSimulationObject(node->SimulationObject());
    if (object == nullptr)
        return result;
    CharacterPort& port = GetCharacterPort();
    port.CreateCharacter(object, 1, 1, 1, 1);
    SimActor* first = port.FirstBody(object);
    if (!port.InPhysicsWorld(first))
        return result;
    const FirstPersonLayout& l = GetFirstPersonLayout();
    CQEntityClass* settings = StockSettings(GetEntityInstance(true), l.classHash);
    const float height = StockFloat(settings, l.jumpHeight);
    // Gravity pointing up or a negative height has no jump: no root of a negative number.
    const float squared = -port.WorldGravity(first).y * height * 2.0f;
    jumpSpeed = squared > 0.0f ? std::sqrt(squared) : 0.0f;
    return result;
}

void CQBehaviourPlayer1stPerson::OnSectorUpdate()
{
    CQBehaviourProp::OnSectorUpdate();
    if (node == nullptr || node->IsNone())
        return;
    const FirstPersonLayout& l = GetFirstPersonLayout();
    CQEntityClass* settings = StockSettings(GetEntityInstance(true), l.classHash);
    CQController* input = StockFindInput(settings, l.controller, node);
    Transform* transform = node->TransformField();
    if (input == nullptr || transform == nullptr)
        return;  // the node keeps its last velocity
    Transform* base = node->BaseTransform() != nullptr ? node->BaseTransform() : transform;

    // Other code may have turned the node: take its angles back while they still mean something.
    if (std::fabs(pitch) < kReadBackPitch) {
        float roll = 0.0f;
        bQuatToEulerAngles(transform->rotation, &pitch, &yaw, &roll);
    }

    const float dt = timedelta;
    const float turn = StockFloat(settings, l.turnSpeed) * kDegreesToRadiansF * dt;
    const ControllerStick& look = input->Stick(kLookStick);
    pitch -= StockChannelShare(input->Channel(look.yChannel)) * turn;
    yaw -= StockChannelShare(input->Channel(look.xChannel)) * turn;
    pitch = Clamp(pitch, -kPitchLimit, kPitchLimit);
    if (yaw > kFullTurn)
        yaw -= kFullTurn;
    if (yaw < 0.0f)
        yaw += kFullTurn;

    const ControllerStick& walk = input->Stick(kWalkStick);
    Quaternion heading;
    bQuatFromEulerAngles(&heading, 0.0f, yaw + walk.direction, 0.0f);
    transform->SetEulerAngles(pitch, yaw, 0.0f);
    const float m = walk.magnitude;
    const float moveSpeed = StockFloat(settings, l.moveSpeed);

    SimulationObjectBase* object = AsSimulationObject(node->SimulationObject());
    CharacterPort& port = GetCharacterPort();
    if (object == nullptr || !port.HasPhysics(object)) {
        // Units per 60th of a second along the node's forward direction, -z.
        if ((transform->flags & kTransformMoving) != 0) {
            Vector3 velocity;
            bQuatRotateVector(&velocity, base->rotation, Vector3{0.0f, 0.0f, -moveSpeed * m / kSixtieths, 1.0f});
            static_cast<MovingTransform*>(transform)->positionA = velocity;
        }
    } else {
        Vector3 velocity;
        bQuatRotateVector(&velocity, heading, Vector3{0.0f, 0.0f, -moveSpeed * m, 1.0f});
        SimActor* ground = CharacterMoveBody(object);
        if (groundFrames != 0)
            --groundFrames;
        SimCharacter* character = port.Character(object);
        if (ground != nullptr) {
            Vector3 normal;
            const bool standing = port.SupportNormal(ground, &normal)
                                      ? normal.y > kGroundNormalY
                                      : (port.State(ground) & kSimBodyStateResting) != 0;
            if (standing) {
                if (groundFrames == 0)
                    RunList(StockPointer(settings, l.landActions), node, this);
                groundFrames = kGroundFrames;
            }
            // Without a character there is nothing to launch or walk.
            const InputChannel* jump = input->Channel(StockInt(settings, l.jumpChannel));
            if (character != nullptr && groundFrames != 0 && jump != nullptr && jump->edgeCode != 0) {
                port.SetVelocity(character, Vector3{0.0f, jumpSpeed, 0.0f, 1.0f}, 1, 0);
                RunList(StockPointer(settings, l.jumpActions), node, this);
                groundFrames = 0;
            }
            if (character != nullptr)
                port.SetMoveVelocity(character, velocity, 0);
        }
    }
    transform->flags |= kTransformChanged;
    base->flags |= kTransformChanged;
}

void RegisterFirstPersonPlayer()
{
    RegisterBehaviourClass<CQBehaviourPlayer1stPerson>(CQBehaviourPlayer1stPerson::kClassName, 0);
}
