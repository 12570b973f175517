#include "engine/behaviours/third_person_player.h"

#include "engine/animation/actor_instance.h"
#include "engine/behaviours/player_animation_seam.h"
#include "engine/behaviours/stock_player_support.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/core/controller.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/action_context.h"
#include "engine/designer/action_list.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/feature_base.h"
#include "engine/physics/character_hooks.h"
#include "engine/world/simulation.h"
#include "engine/world/world_node.h"
#include "maths/euler.h"
#include "maths/fast_maths.h"
#include "maths/frustum.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"

#include <cmath>
#include <cstring>

namespace {

// Keys of the settings in the designer class.
constexpr uint32_t kKeyIdleAnim = 0xa2b1a8bc;        // m_breatheanim
constexpr uint32_t kKeyWalkAnim = 0x114fb62d;        // m_walkanim
constexpr uint32_t kKeyRunAnim = 0x06384c91;         // m_runanim
constexpr uint32_t kKeyTurnRate = 0x53b9c7c0;        // m_commonvaluea
constexpr uint32_t kKeyMaxSpeed = 0xc15de9ec;        // m_runspeed
constexpr uint32_t kKeyJumpHeight = 0x4497e9ef;      // m_jumpheight
constexpr uint32_t kKeyCameraRelative = 0x6f6c8aae;  // m_player3rdpersonflag1
constexpr uint32_t kKeyController = 0x515a6fdf;      // m_controller
constexpr uint32_t kKeyStartActions = 0xd644f1ac;    // m_player3rdpersonactions1
constexpr uint32_t kKeyScripted = 0x91f2ea73;        // m_player3rdpersonflag2
constexpr uint32_t kKeyTarget = 0xecd64e34;          // m_player3rdpersonvector1

constexpr uint32_t kBlendFlags = 0x1000;
constexpr uint32_t kBodyFlagCharacter = 0x20;
constexpr int kModelLoaded = 2;
constexpr int kModelUnloaded = 1;
constexpr int kStartStage = 8;
constexpr int kCharacterStage = 9;
constexpr int kMoveStick = 0;
constexpr float kFullTurn = 6.2831855f;
constexpr float kSixtieth = 0.016666668f;
constexpr float kSnapHigh = 0.98f;
constexpr float kSnapLow = 0.02f;
constexpr float kIdleFade = 0.1f;
constexpr float kMoveFade = 0.2f;
constexpr float kFromCurrent = -1.0f;

struct Layout {
    uint32_t classHash;
    int32_t idleAnim, walkAnim, runAnim, turnRate, maxSpeed, jumpHeight, cameraRelative, controller, startActions,
        scripted, target;
};

const Layout& GetLayout()
{
    static const Layout layout = [] {
        Layout l{};
        l.classHash = HashName(CQBehaviourPlayer3rdPerson::kSettingsClassName);
        l.idleAnim = StockSettingOffset(l.classHash, kKeyIdleAnim);
        l.walkAnim = StockSettingOffset(l.classHash, kKeyWalkAnim);
        l.runAnim = StockSettingOffset(l.classHash, kKeyRunAnim);
        l.turnRate = StockSettingOffset(l.classHash, kKeyTurnRate);
        l.maxSpeed = StockSettingOffset(l.classHash, kKeyMaxSpeed);
        l.jumpHeight = StockSettingOffset(l.classHash, kKeyJumpHeight);
        l.cameraRelative = StockSettingOffset(l.classHash, kKeyCameraRelative);
        l.controller = StockSettingOffset(l.classHash, kKeyController);
        l.startActions = StockSettingOffset(l.classHash, kKeyStartActions);
        l.scripted = StockSettingOffset(l.classHash, kKeyScripted);
        l.target = StockSettingOffset(l.classHash, kKeyTarget);
        return l;
    }();
    return layout;
}

// An animation reference keeps the animation's name hash in its second word.
uint32_t AnimationHash(CQEntityClass* settings, int32_t offset)
{
    uint32_t words[2] = {};
    if (settings != nullptr && offset >= 0)
        std::memcpy(words, settings->Attributes() + offset, sizeof words);
    return words[1];
}

Vector3 TargetVector(CQEntityClass* settings, int32_t offset)
{
    Vector3 v = {0.0f, 0.0f, 0.0f, 1.0f};
    if (settings != nullptr && offset >= 0)
        std::memcpy(&v, settings->Attributes() + offset, sizeof v);
    return v;
}

// Near 0 and 1 the blend snaps, so that an almost still or almost full stick shows one cycle.
float Snap(float q)
{
    if (q > kSnapHigh)
        return 1.0f;
    if (q < kSnapLow)
        return 0.0f;
    return q;
}

float HeadingOf(const Quaternion& q)
{
    float a = 0.0f, b = 0.0f, c = 0.0f;
    bQuatToEulerAngles2(q, &a, &b, &c);
    return b;
}

Quaternion Conjugate(const Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

// The orientation whose y axis is the up direction.
Quaternion FromUp(const Vector3& up)
{
    Quaternion q;
    bQuatFromToDefault(&q, Vector3{0.0f, 1.0f, 0.0f, 1.0f}, up);
    return q;
}

} // namespace

CQBehaviourPlayer3rdPerson::CQBehaviourPlayer3rdPerson(CQWorldNode* owner) : CQBehaviourProp(owner)
{
    SetCallbackFlags(1, 1, 1, 0, 1);
}

CQBehaviourPlayer3rdPerson::~CQBehaviourPlayer3rdPerson()
{
    if (model != nullptr && modelCallback.owner != nullptr)
        model->RemoveCallback(&modelCallback, 0);
}

uint32_t CQBehaviourPlayer3rdPerson::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourPlayer3rdPerson::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourProp::IsA(typeId);
}

int CQBehaviourPlayer3rdPerson::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourProp::Notify(world, stage);
    if (node == nullptr || node->IsNone())
        return result;
    const Layout& l = GetLayout();
    CQEntityClass* settings = StockSettings(GetEntityInstance(true), l.classHash);
    if (stage == kCharacterStage) {
        if (SimulationObjectBase* object = AsSimulationObject(node->SimulationObject()))
            GetCharacterPort().CreateCharacter(object, 1, 1, 1, 1);
    } else if (stage == kStartStage) {
        auto* list = static_cast<CQActionListEntry*>(StockPointer(settings, l.startActions));
        if (list != nullptr && startRun == 0) {
            CQActionContext context(node, this, nullptr);
            RunActionListStep(list, &context);
            startRun = 1;
        }
    }
    return result;
}

void CQBehaviourPlayer3rdPerson::Deactivate()
{
    if (model != nullptr && modelCallback.owner != nullptr)
        model->RemoveCallback(&modelCallback, 0);
    modelCallback.owner = nullptr;
    CQBehaviourProp::Deactivate();
}

CQActorInstance* CQBehaviourPlayer3rdPerson::CreateModel(int32_t packageId, const char* name)
{
    CQActorInstance* made = CQBehaviourProp::CreateModel(packageId, name);
    // Later models (the light-map model) are the prop's own: linking the one record into a
    // second model's list would break the first list.
    if (made != nullptr && modelCallback.owner == nullptr)
        made->AddCallback(&modelCallback, &CQBehaviourPlayer3rdPerson::OnModelEvent, reinterpret_cast<uintptr_t>(this));
    return made;
}

void CQBehaviourPlayer3rdPerson::OnModelEvent(int event, CQResource*, CQResource*, uintptr_t user)
{
    auto* self = reinterpret_cast<CQBehaviourPlayer3rdPerson*>(user);
    if (self == nullptr)
        return;
    if (event == kModelLoaded) {
        self->BuildMoveGroup();
    } else if (event == kModelUnloaded) {
        self->moveGroup = self->idleLeaf = self->walkLeaf = self->runLeaf = nullptr;
        self->startRun = 0;
    }
}

void CQBehaviourPlayer3rdPerson::BuildMoveGroup()
{
    PlayerAnimationPort& anim = GetPlayerAnimationPort();
    moveGroup = model != nullptr ? anim.AddAnimGroup(model, HashNameExact("move")) : nullptr;
    idleLeaf = walkLeaf = runLeaf = nullptr;
    if (moveGroup == nullptr)
        return;
    const Layout& l = GetLayout();
    CQEntityClass* settings = StockSettings(GetEntityInstance(true), l.classHash);
    idleLeaf = anim.AddAnimLeaf(model, moveGroup, AnimationHash(settings, l.idleAnim));
    walkLeaf = anim.AddAnimLeaf(model, moveGroup, AnimationHash(settings, l.walkAnim));
    runLeaf = anim.AddAnimLeaf(model, moveGroup, AnimationHash(settings, l.runAnim));
    const struct {
        PlayerAnimNode* leaf;
        float target;
    } starts[] = {{idleLeaf, 1.0f}, {walkLeaf, 0.0f}, {runLeaf, 0.0f}};
    for (const auto& s : starts)
        if (s.leaf != nullptr)
            anim.SetNodeBlend(s.leaf, s.target, 0.0f, kFromCurrent, kBlendFlags);
    if (idleLeaf == nullptr && walkLeaf == nullptr && runLeaf == nullptr) {
        anim.RemoveNode(model, moveGroup);
        moveGroup = nullptr;
        return;
    }
    // The move group is left alone at the top; a node the animation layer keeps ends the removal.
    while (PlayerAnimNode* other = anim.OtherTopLevelNode(model, moveGroup))
        if (!anim.RemoveNode(model, other))
            break;
}

void CQBehaviourPlayer3rdPerson::SetMoveBlend(float f)
{
    if (moveGroup == nullptr)
        return;
    PlayerAnimationPort& anim = GetPlayerAnimationPort();
    auto blend = [&anim](PlayerAnimNode* leaf, float target, float seconds) {
        if (leaf != nullptr)
            anim.SetNodeBlend(leaf, target, seconds, kFromCurrent, kBlendFlags);
    };
    if (f >= 0.5f) {
        const float q = Snap((f - 0.5f) * 2.0f);
        blend(idleLeaf, 0.0f, kIdleFade);
        blend(walkLeaf, 1.0f - q, kMoveFade);
        blend(runLeaf, q, kMoveFade);
    } else {
        const float q = Snap(2.0f * f);
        blend(runLeaf, 0.0f, kMoveFade);
        blend(walkLeaf, q, kMoveFade);
        blend(idleLeaf, 1.0f - q, kIdleFade);
    }
}

void CQBehaviourPlayer3rdPerson::GetMotion(Vector3* velocity, Vector3* up)
{
    *velocity = {0.0f, 0.0f, 0.0f, 1.0f};
    *up = {0.0f, 1.0f, 0.0f, 1.0f};
    if (node == nullptr || node->IsNone())
        return;
    const Layout& l = GetLayout();
    CQEntityClass* settings = StockSettings(GetEntityInstance(true), l.classHash);
    CQController* input = StockFindInput(settings, l.controller, node);
    CharacterPort& physics = GetCharacterPort();
    PlayerAnimationPort& anim = GetPlayerAnimationPort();
    SimulationObjectBase* object = AsSimulationObject(node->SimulationObject());
    SimActor* first = object != nullptr ? physics.FirstBody(object) : nullptr;
    if (physics.InPhysicsWorld(first)) {
        Vector3 down;
        physics.GravityDirection(first, &down);
        *up = {-down.x, -down.y, -down.z, 1.0f};
    }
    const Quaternion qu = FromUp(*up);
    const Quaternion qi = Conjugate(qu);
    const bool scripted = StockBool(settings, l.scripted);
    const bool animated = model != nullptr && anim.HasActor(model);

    if (input == nullptr && !scripted) {
        Vector3 displacement;
        float step = 0.0f;
        if (animated && anim.RootMotion(model, &displacement, &step) && step != 0.0f)
            *velocity = {displacement.x * 60.0f / step, displacement.y * 60.0f / step, displacement.z * 60.0f / step,
                         1.0f};
        return;
    }
    Transform* base = node->BaseTransform() != nullptr ? node->BaseTransform() : node->TransformField();
    if (base == nullptr)
        return;
    Quaternion turn;
    if (animated && anim.RootTurn(model, &turn)) {
        Quaternion turned;
        bQuatMultiply(&turned, base->rotation, turn);
        base->SetRotation(turned);
    }
    Quaternion qr;
    bQuatMultiply(&qr, base->rotation, qi);
    float yaw = HeadingOf(qr);
    Quaternion qy;
    bQuatFromEulerAngles(&qy, 0.0f, yaw, 0.0f);

    const float turnRate = StockFloat(settings, l.turnRate);
    const float maxSpeed = StockFloat(settings, l.maxSpeed);
    // The heading closes the share 1 - (1 - turnRate)^k of its gap in a step of k 60ths.
    auto approach = [&](float wanted) {
        const float k = timedelta * 60.0f;
        yaw = bLerpAngle(yaw, bWrapAngle(wanted), 1.0f - std::pow(1.0f - turnRate, k));
        bQuatFromEulerAngles(&qy, 0.0f, yaw, 0.0f);
    };
    float f = 0.0f;
    if (!scripted) {
        const ControllerStick& stick = input->Stick(kMoveStick);
        CQCamera* camera = g_currentCamera;
        if (camera == nullptr || !StockBool(settings, l.cameraRelative)) {
            f = -StockChannelShare(input->Channel(stick.yChannel));
            yaw -= StockChannelShare(input->Channel(stick.xChannel)) * turnRate * kFullTurn * timedelta;
            bQuatFromEulerAngles(&qy, 0.0f, yaw, 0.0f);
        } else {
            f = stick.magnitude;
            if (f > 0.0f) {
                if ((camera->flags & kCameraViewDirty) != 0)
                    camera->ComputeView(nullptr);
                Quaternion view;
                bQuatMultiply(&view, camera->rotation, qi);
                approach(HeadingOf(view) + stick.direction);
            }
        }
    } else {
        Vector3 d;
        bQuatRotateVector(&d, qi, TargetVector(settings, l.target));
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // No top speed (or a negative one) walks nowhere rather than dividing by it.
        f = maxSpeed > 0.0f ? (length < maxSpeed ? length : maxSpeed) / maxSpeed : 0.0f;
        if (f > 0.0f) {
            const Vector3 direction = {d.x / length, d.y / length, d.z / length, 1.0f};
            Quaternion facing;
            bQuatLookAt(&facing, direction, nullptr);
            approach(HeadingOf(facing));
        }
    }
    Quaternion placed;
    bQuatMultiply(&placed, qy, qu);
    base->SetRotation(placed);
    bQuatRotateVector(velocity, placed, Vector3{0.0f, 0.0f, -maxSpeed * f, 1.0f});
    velocity->w = 1.0f;
    SetMoveBlend(f);
}

SimLegIK* CQBehaviourPlayer3rdPerson::SetupLegIK()
{
    SimulationObjectBase* object =
        node != nullptr && !node->IsNone() ? AsSimulationObject(node->SimulationObject()) : nullptr;
    CharacterPort& physics = GetCharacterPort();
    PlayerAnimationPort& anim = GetPlayerAnimationPort();
    SimCharacter* character = object != nullptr ? physics.Character(object) : nullptr;
    if (character == nullptr || model == nullptr || !anim.HasActor(model) || physics.LegIK(character) != nullptr)
        return nullptr;
    return StockSetupLegIK(character, model);
}

CQController* CQBehaviourPlayer3rdPerson::FindInput()
{
    const Layout& l = GetLayout();
    CQEntityClass* settings = StockSettings(GetEntityInstance(true), l.classHash);
    return StockFindInput(settings, l.controller, node);
}

void CQBehaviourPlayer3rdPerson::RunStartList()
{
    const Layout& l = GetLayout();
    CQEntityClass* settings = StockSettings(GetEntityInstance(true), l.classHash);
    auto* list = static_cast<CQActionListEntry*>(StockPointer(settings, l.startActions));
    if (list != nullptr && ((list->flags & kActionExecuting) != 0 || startRun == 0)) {
        CQActionContext context(node, this, nullptr);
        RunActionListStep(list, &context);
        startRun = 1;
    }
}

float CQBehaviourPlayer3rdPerson::MaxSpeed()
{
    const Layout& l = GetLayout();
    return StockFloat(StockSettings(GetEntityInstance(true), l.classHash), l.maxSpeed);
}

void CQBehaviourPlayer3rdPerson::ReadyJump(SimActor* first, bool alongY)
{
    if (first == nullptr || jumpSpeed != 0.0f)
        return;
    CharacterPort& physics = GetCharacterPort();
    physics.SetFlags(first, kBodyFlagCharacter, kBodyFlagCharacter);
    if (!physics.InPhysicsWorld(first))
        return;
    const Layout& l = GetLayout();
    const float height = StockFloat(StockSettings(GetEntityInstance(true), l.classHash), l.jumpHeight);
    const Vector3 g = physics.WorldGravity(first);
    const float gravity = alongY ? -g.y : bFastSqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    // A negative height, gravity or gravity factor gives no jump: no root of a negative number.
    const float squared = physics.GravityFactor(first) * gravity * height * 2.0f;
    jumpSpeed = squared > 0.0f ? std::sqrt(squared) : 0.0f;
}

void CQBehaviourPlayer3rdPerson::ApplyMoveVelocity(const Vector3& velocity, SimCharacter* character,
                                                   SimulationObjectBase* object)
{
    CharacterPort& physics = GetCharacterPort();
    if (character != nullptr && physics.HasPhysics(object)) {
        physics.SetMoveVelocity(character, velocity, 0);
        return;
    }
    // A transform that integrates on its own whatever its node does keeps its velocity.
    Transform* transform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    if (transform != nullptr && (transform->flags & kTransformMoving) != 0 &&
        (transform->flags & kMovingIntegrateAlways) == 0) {
        Vector3& moving = static_cast<MovingTransform*>(transform)->positionA;
        moving.x = velocity.x * kSixtieth;
        moving.y = velocity.y * kSixtieth;
        moving.z = velocity.z * kSixtieth;
    }
}

void CQBehaviourPlayer3rdPerson::OnSectorUpdate()
{
    if (node == nullptr || node->IsNone()) {
        CQBehaviourProp::OnSectorUpdate();
        return;
    }
    CQController* input = FindInput();
    RunStartList();

    CharacterPort& physics = GetCharacterPort();
    SimulationObjectBase* object = AsSimulationObject(node->SimulationObject());
    SimCharacter* character = object != nullptr ? physics.Character(object) : nullptr;
    SimActor* first = object != nullptr ? physics.FirstBody(object) : nullptr;
    ReadyJump(first, false);
    if (model != nullptr && GetPlayerAnimationPort().HasActor(model) && character != nullptr &&
        physics.LegIK(character) == nullptr && (physics.Flags(character) & kSimCharacterNoLegIK) == 0)
        SetupLegIK();

    Vector3 velocity, up;
    GetMotion(&velocity, &up);
    ApplyMoveVelocity(velocity, character, object);

    const InputChannel* jump = input != nullptr ? input->Channel(kJumpChannel) : nullptr;
    if (first != nullptr && character != nullptr && jump != nullptr && jump->edgeCode != 0 &&
        (physics.Flags(character) & kSimCharacterJumping) == 0 &&
        (physics.OnGround(character) != 0 || (physics.State(first) & kSimBodyStateFlagged) != 0))
        physics.SetVelocity(character, Vector3{up.x * jumpSpeed, up.y * jumpSpeed, up.z * jumpSpeed, 1.0f}, 1, 0);

    if (Transform* transform = node->TransformField())
        transform->flags |= kTransformChanged;
    if (Transform* base = node->BaseTransform())
        base->flags |= kTransformChanged;
    CQBehaviourProp::OnSectorUpdate();
}

void RegisterThirdPersonPlayer()
{
    RegisterBehaviourClass<CQBehaviourPlayer3rdPerson>(CQBehaviourPlayer3rdPerson::kClassName, 0);
}
