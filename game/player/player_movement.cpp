#include "game/player/player_movement.h"

#include "engine/core/frame_loop.h"
#include "engine/core/settings.h"
#include "engine/objects/simulation_object.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_services.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/mode_systems.h"
#include "game/player/player_input.h"
#include "game/player/player_messages.h"
#include "game/player/player_trigger_component.h"
#include "game/player/wendral_player.h"
#include "game/world/level_objects.h"
#include "game/world/node_kinds.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

const PlayerComponentType kPlayerMovementComponentType = {&kPlayerComponentType, player_component_ids::kMovement};

namespace {

// The framework is between its modes while its flow reports the transition stage.
bool FrameworkInTransition()
{
    return GetFrameworkStage(dynamic_cast<FrameworkFlowSystem*>(GetFrameworkSystem(kSystemFlow))) ==
           kFrameworkStageInTransition;
}

PlayerMovementQueries gQueries = {&FrameworkInTransition, nullptr};

bool ModeTransitionInProgress()
{
    return gQueries.modeTransitionInProgress != nullptr && gQueries.modeTransitionInProgress();
}

bool GameMenuOpen()
{
    return gQueries.gameMenuOpen != nullptr && gQueries.gameMenuOpen();
}

float Length3(const Vector4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Transform* NodeTransform(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
}

// The transform the node's motion is written to: its base one when it has one.
Transform* MovingTransformOf(CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    return node->BaseTransform() != nullptr ? node->BaseTransform() : node->TransformField();
}

Vector4 PositionOf(CQWorldNode* node)
{
    Transform* transform = NodeTransform(node);
    return transform != nullptr ? transform->position : Vector4{0.0f, 0.0f, 0.0f, 1.0f};
}

// A position history sample: x and y truncated to 16-bit integers.
PlayerTrailSample TrailSampleOf(const Vector4& at)
{
    return {int16_t(at.x), int16_t(at.y)};
}

bool AddAccelerationOn()
{
    const char* value = GetSettingString("AddAcceleration", "AddAcceleration", nullptr);
    return value != nullptr && value[0] == '1';
}

} // namespace

PlayerMovementQueries SetPlayerMovementQueries(const PlayerMovementQueries& queries)
{
    const PlayerMovementQueries previous = gQueries;
    gQueries = queries;
    return previous;
}

PlayerMovementComponent::~PlayerMovementComponent()
{
    if (player != nullptr)
        Detach();
    owner = nullptr;
}

void PlayerMovementComponent::OnAttached()
{
    owner = player;
    ListenOnHub();
    if (owner != nullptr) {
        owner->forcedMove = 0;
        owner->trailWrite = 0;
        owner->trailCount = 0;
        owner->trailTimer = 0.0f;
    }
}

void PlayerMovementComponent::OnDetached()
{
    StopListeningOnHub();
}

void PlayerMovementComponent::Init()
{
    dispatcher.AddHandler(PlayerMessage_Reset::TypeId(), &PlayerMovementComponent::OnReset, this);
    dispatcher.AddHandler(PlayerMessage_ReverseRequested::TypeId(), &PlayerMovementComponent::OnReverse, this);
}

void PlayerMovementComponent::OnReset(const Delegate*, void* context)
{
    static_cast<PlayerMovementComponent*>(context)->ResetMovement();
}

void PlayerMovementComponent::OnReverse(const Delegate*, void* context)
{
    auto* self = static_cast<PlayerMovementComponent*>(context);
    if (self->owner == nullptr)
        return;
    self->owner->chargeGauge = 0.0f;
    self->ChangeRotationDirection();
}

PlayerInputComponent* PlayerMovementComponent::Input() const
{
    return owner != nullptr
               ? static_cast<PlayerInputComponent*>(owner->components.FindByKind(player_component_ids::kInput))
               : nullptr;
}

void PlayerMovementComponent::PlaceNode(const Vector4& position)
{
    Transform* moving = MovingTransformOf(playerNode);
    if (moving == nullptr)
        return;
    moving->SetPositionXYZ(position.x, position.y, 0.0f);
    moving->flags |= kTransformChanged;
    if (Transform* own = NodeTransform(playerNode); own != nullptr && own != moving)
        own->SetPositionXYZ(position.x, position.y, 0.0f);
    if (CQSimulationObject* object = owner->Simulation())
        object->PlaceFromNode(1, 0, 0.0f);
}

void PlayerMovementComponent::PreUpdate()
{
    if (owner == nullptr || playerNode == nullptr)
        return;
    owner->previousVelocity = owner->velocity;
    owner->previousPosition = PositionOf(playerNode);
    if (Transform* own = NodeTransform(playerNode))
        own->position.z = 0.0f;
    if (Transform* moving = MovingTransformOf(playerNode))
        moving->position.z = 0.0f;
    if (owner->forcedMove != 0)
        MoveTowardTarget();
    Update();
}

void PlayerMovementComponent::Update()
{
    CWendralPlayer* p = owner;
    if (p == nullptr || ModeTransitionInProgress())
        return;
    const WendralSimulationSettings& s = p->settings;
    const float dt = timedelta;
    // 1.
    PlayerTriggerComponent* triggers = TriggersOf(p);
    PlayerInputComponent* input = Input();
    // 2.
    p->wasSliding = p->onWall != 0 && p->slideSpeed > 0.0f ? 1 : 0;
    // 3.
    p->killerCreditTimer += dt;
    if (p->killerCreditTimer > kKillerCreditTime) {
        p->creditedKiller = nullptr;
        p->killerCreditTimer = 0.0f;
    }
    // 4. Posted from a copy: a handler may defer more, which wait for the next update.
    if (p->deferredEvents.Count() > 0) {
        PlayerDeferredEvent pending[8];
        const uint32_t count = std::min<uint32_t>(p->deferredEvents.Count(), 8);
        for (uint32_t i = 0; i < count; ++i)
            pending[i] = p->deferredEvents[i];
        p->deferredEvents.Clear();
        for (uint32_t i = 0; i < count; ++i)
            PostGameEvent(pending[i].name, nullptr, pending[i].data);
    }
    // 5.
    if (p->dying != 0) {
        if (CQSimulationObject* object = p->Simulation())
            object->SetFrozen(1, 0, 0);
        p->deathCountdown -= dt;
        if (p->deathCountdown >= 0.0f) {
            if (p->noFlightWhileDying != 1)
                IntegrateFlight();
            return;
        }
        if (playerNode != nullptr && !playerNode->IsNone())
            playerNode->Show(0, 0);
        p->dying = 0;
        if (p->active != 0) {
            p->WaitForRespawn();
            if (p->WorldHasNodeOfClass("WendralGameModeSoloGeneric")) {
                p->respawnOnInput = 1;
                return;
            }
        }
    }
    // 6.
    if (p->active == 0) {
        if (p->joinPending == 1 && p->fields.joinable == 1 && input != nullptr && input->WentDown(kActionAttach)) {
            p->joinPending = 0;
            p->SetActive(1, 0);
            PostGameEvent("OnPlayerJoin", nullptr, &p->joinBlock);
            p->WaitForRespawn();
        }
        return;
    }
    // 7.
    if (p->waitingForRespawn != 0) {
        if (p->respawnOnInput == 1 && input != nullptr && input->WentDown(kActionAttach))
            p->Spawn();
        return;
    }
    // 8.
    if (p->skipNextUpdate != 0) {
        p->skipNextUpdate = 0;
        return;
    }
    // 9.
    const Vector4 at = PositionOf(playerNode);
    const float m = s.m_OutOfScreenRopeReductionDistance;
    p->outOfScreen = at.x < -m || at.x > 1920.0f + m || at.y < -m || at.y > 1080.0f + m ? 1 : 0;
    // 10.
    if (p->immunityTimer > 0.0f) {
        p->immunityTimer -= dt;
        if (p->immunityTimer <= 0.0f) {
            p->immunityTimer = 0.0f;
            p->SetTintAlpha(1.0f);
        } else {
            const float scaled = p->immunityTimer * 5.0f;
            const float f = scaled - std::floor(scaled);
            const float g = std::max(f, 1.0f - f);
            const float w = 2.0f * g - 1.0f;
            p->SetTintAlpha(w * w * w);
        }
    }
    // 11.
    if (p->stunTimer > 0.0f)
        p->stunTimer = std::max(p->stunTimer - dt, 0.0f);
    const bool gaugeFull = p->chargeGauge == 1.0f || p->trickGauge == 1.0f;
    // 12.
    if (p->letGo != 0 && gaugeFull)
        p->letGo = 0;
    // 13.
    if (p->keepLast == 0)
        p->lastAttachPoint = p->attachPoint;
    else
        p->keepLast = 0;
    // 14.
    p->nearestAttachPoint = triggers != nullptr ? triggers->FindNearestAttachPoint() : nullptr;
    CQBehaviour* nearestBehaviour =
        p->nearestAttachPoint != nullptr ? p->nearestAttachPoint->GetBehaviour(kBehaviourKindProp) : nullptr;
    CAttachPoint* nearestProp = nearestBehaviour != nullptr && nearestBehaviour->IsA(CAttachPoint::GetTypeId())
                                    ? static_cast<CAttachPoint*>(nearestBehaviour)
                                    : nullptr;
    if (nearestProp != nullptr)
        nearestProp->NotifyNearestPlayer(p->fields.m_PlayerIndex, gaugeFull);
    // 15.
    bool accepted = false;
    CQWorldNode* taken = nullptr;
    const bool menuOpen = GameMenuOpen();
    if (p->onWall == 0 && !menuOpen && input != nullptr) {
        bool attempt = false;
        if (input->WentDown(kActionAttach)) {
            p->wallContact = 0;
            attempt = true;
        } else if (s.m_AutoAttachIfButtonDown != 0 && p->wallContact == 0 && p->lastAttachPoint == nullptr &&
                   input->Held(kActionAttach)) {
            attempt = true;
        } else if (!input->Held(kActionAttach) && p->lastAttachPoint != nullptr) {
            Detach();
        }
        if (attempt && p->nearestAttachPoint != nullptr) {
            int chargeFlag = 0;
            int trickFlag = 0;
            if (CanAttach(&chargeFlag, &trickFlag) == 1) {
                if (chargeFlag != 0) {
                    p->chargeGauge = 0.0f;
                    PlayerMessage_ChargeSpent spent;
                    p->Post(&spent);
                } else if (trickFlag != 0) {
                    p->trickGauge = 0.0f;
                    PlayerMessage_GaugeSpent spent;
                    p->Post(&spent);
                }
                if (nearestProp != nullptr)
                    nearestProp->NotifyAttachAttempt(p->fields.m_PlayerIndex, true);
                accepted = true;
                taken = p->nearestAttachPoint;
            } else if (nearestProp != nullptr) {
                nearestProp->NotifyAttachAttempt(p->fields.m_PlayerIndex, false);
            }
        }
    }
    // 16.
    if (CAttachPoint* point = p->AttachPointProp(); point != nullptr && !point->IsActive())
        Detach();
    // 17.
    if (p->onWall == 1 && ((input != nullptr && input->WentDown(kActionAttach)) || p->detachRequest != 0) &&
        !menuOpen) {
        const Vector4 n = p->wallNormal;
        const float speed = p->jumpOffSpeed;
        Vector4 v;
        int32_t kind;
        if (p->slideSpeed > 0.0f) {
            v = {p->velocity.x + n.x * speed, p->velocity.y + n.y * speed, p->velocity.z + n.z * speed, 0.0f};
            kind = 1;
        } else {
            v = {n.x * speed, n.y * speed, n.z * speed, 0.0f};
            kind = 2;
        }
        p->LeaveSurface(kind);
        p->velocity = {v.x, v.y, 0.0f, 0.0f};
        // The body's radius: the node's bounding radius, which its simulation body sets.
        const float r = playerNode != nullptr && !playerNode->IsNone() ? playerNode->Radius() : 0.0f;
        const float push = 1.1f * (r - r * s.m_WallDistanceFactor);
        const Vector4 here = PositionOf(playerNode);
        PlaceNode({here.x + n.x * push, here.y + n.y * push, 0.0f, 1.0f});
        PlayerMessage_Detached detached;
        p->Post(&detached);
    }
    // 18.
    {
        float f = 1.0f;
        if (s.m_BeamUseGainSpeed != 0)
            f = std::max(Length3(p->velocity) / s.m_BeamGainSpeedRatio, 1.0f);
        const float h = p->stunTimer > 0.0f ? s.m_StunnedChargeFactor : 1.0f;
        const float charge = p->chargeGauge + s.m_BeamGainRate * dt * float(p->chargeBonus + 1) * f * h;
        p->chargeGauge = std::min(std::max(charge, 0.0f), 1.0f);
    }
    // 19. An accepted press hooks on whenever the player hangs on nothing now: the point let go
    // of stays the last update's one update longer, and a press in that update has already
    // spent its gauge and told the point it took it.
    if (accepted && p->attachPoint == nullptr && p->onWall == 0) {
        CQBehaviour* behaviour = taken != nullptr ? taken->GetBehaviour(kBehaviourKindProp) : nullptr;
        AttachTo(behaviour != nullptr && behaviour->IsA(CAttachPoint::GetTypeId()) ? static_cast<CAttachPoint*>(behaviour)
                                                                                   : nullptr);
        Orbit();
    } else if (p->attachPoint != nullptr) {
        Orbit();
    } else if (p->onWall == 0) {
        IntegrateFlight();
        const float speed = Length3(p->velocity);
        if (speed > s.m_MaxAirSpeed) {
            const float k = s.m_MaxAirSpeed / speed;
            p->velocity = {p->velocity.x * k, p->velocity.y * k, p->velocity.z * k, p->velocity.w};
        }
    }
    // 20.
    if (triggers != nullptr && triggers->CheckDeathTriggers(p->attachPoint != nullptr ? 1 : 0) != 0) {
        if (triggers->deathByPlane != 0) {
            Vector4 target = triggers->exitTarget;
            Teleport(&target);
            const Vector4 n = triggers->deathNormal;
            const Vector3 y = {n.x, n.y, n.z, 0.0f};
            const Vector3 z = {n.y, -n.x, 0.0f, 0.0f};
            const Vector3 x = bVectorCrossed(z, y);
            Matrix44 axes;
            bMatrixFromAxes(&axes, z, y, &x);
            Quaternion turn;
            bMatrixToQuat(&turn, axes);
            if (Transform* moving = MovingTransformOf(playerNode))
                moving->SetRotation(turn);
            if (Transform* own = NodeTransform(playerNode))
                own->SetRotation(turn);
        }
        p->Die();
        p->velocity = {0.0f, 0.0f, 0.0f, 1.0f};
        p->velocityAtAttach = {0.0f, 0.0f, 0.0f, 1.0f};
        p->noFlightWhileDying = 1;
        bool nearVortex = false;
        WorldNodeIterator vortices(GameClasses().gravityVortex, playerNode->GetWorld());
        const Vector4 here = PositionOf(playerNode);
        for (CQWorldNode* vortex = vortices.Next(); vortex != nullptr && !nearVortex; vortex = vortices.Next()) {
            const Vector4 there = PositionOf(vortex);
            const Vector4 d = {there.x - here.x, there.y - here.y, there.z - here.z, 0.0f};
            nearVortex = Length3(d) < kVortexKillDistance;
        }
        if (nearVortex) {
            PlayerMessage_Killed killed;
            p->Post(&killed);
        } else {
            PlayerMessage_KilledByTrigger killed;
            p->Post(&killed);
        }
        PlayerMessage_Sliding sliding;
        sliding.value = 0;
        p->Post(&sliding);
    }
    // 21.
    if (p->onWall == 1 && p->slideSpeed > 0.0f) {
        p->velocity.x = p->slideSpeed * p->slideDirection.x;
        p->velocity.y = p->slideSpeed * p->slideDirection.y;
        if (Transform* moving = MovingTransformOf(playerNode)) {
            const Vector4 base = NodeTransform(playerNode)->position;
            moving->SetPositionXYZ(base.x + p->velocity.x * dt, base.y + p->velocity.y * dt, base.z + p->velocity.z * dt);
        }
    }
    // 22.
    if (Transform* moving = MovingTransformOf(playerNode)) {
        moving->position.z = 0.0f;
        moving->flags |= kTransformChanged;
    }
}

void PlayerMovementComponent::SampleTrail()
{
    if (owner == nullptr)
        return;
    owner->trailTimer += timedelta;
    if (owner->trailTimer < kTrailSampleInterval)
        return;
    owner->trailTimer -= kTrailSampleInterval;
    const Vector4 at = PositionOf(playerNode);
    owner->trail[owner->trailWrite] = TrailSampleOf(at);
    owner->trailWrite = (owner->trailWrite + 1) % kPlayerTrailSamples;
    if (owner->trailCount < kPlayerTrailSamples)
        ++owner->trailCount;
}

void PlayerMovementComponent::AttachTo(CAttachPoint* point)
{
    CWendralPlayer* p = owner;
    if (p == nullptr)
        return;
    if (p->attachPoint != nullptr)
        ReleaseAttachPoint();
    p->attachPoint = point != nullptr ? point->node : nullptr;
    if (p->attachPoint == nullptr)
        p->keepLast = 1;
    p->wallContact = 1;
    if (point == nullptr)
        return;
    point->OnPlayerAttached(p);
    const Vector4 a = PositionOf(p->attachPoint);
    const Vector4 at = PositionOf(playerNode);
    const Vector4 d = {a.x - at.x, a.y - at.y, a.z - at.z, 0.0f};
    // On the point itself the rope starts at its shortest, never at 0.
    p->ropeLength = std::min(std::max(Length3(d), kMinRopeLength), kMaxRopeLength);
    OnAttachSpeedLevel();
    p->attachRecord.attachPoint = p->attachPoint;
    PostGameEvent("OnPlayerAttach", nullptr, &p->attachRecord);
    PlayerMessage_AttachChanged changed;
    changed.attached = 1;
    p->Post(&changed);
    PlayerMessage_AttachAnim anim;
    p->Post(&anim);
    PlayerMessage_AttachAnim2 anim2;
    p->Post(&anim2);
}

void PlayerMovementComponent::OnAttachSpeedLevel()
{
    CWendralPlayer* p = owner;
    const WendralSimulationSettings& s = p->settings;
    const Vector4 a = PositionOf(p->attachPoint);
    const Vector4 at = PositionOf(playerNode);
    const Vector4 n = bVectorNormalised({a.x - at.x, a.y - at.y, a.z - at.z, 0.0f});
    const Vector4 t = {n.y, -n.x, 0.0f, 0.0f};
    const Vector4 vn = bVectorNormalised(p->velocity);
    if (AddAccelerationOn()) {
        const float alignment = std::fabs(vn.x * t.x + vn.y * t.y + vn.z * t.z);
        if (alignment >= float(p->speedLevel) * s.m_SpeedLevelThresholdStep + s.m_SpeedLevelThreshold)
            p->speedLevel = std::min(p->speedLevel + 1, kMaxSpeedLevel);
        else
            p->speedLevel = 0;
    } else {
        p->speedLevel = 0;
    }
    p->orbitSpeedCap = float(p->speedLevel) * s.m_SpeedLevelStep + s.m_MaxLinearSpeed;
    p->turnSpeedCap = p->orbitSpeedCap / p->nominalRopeLength;
    p->velocityAtAttach = p->velocity;
}

void PlayerMovementComponent::Orbit()
{
    CWendralPlayer* p = owner;
    const WendralSimulationSettings& s = p->settings;
    const float dt = timedelta;
    // 1. The reverse is handled before the velocity is read.
    if (PlayerInputComponent* input = Input(); input != nullptr && input->WentDown(kActionReverse)) {
        PlayerMessage_ReverseRequested reverse;
        p->Post(&reverse);
    }
    if (p->attachPoint == nullptr)
        return;
    const Vector4 A = PositionOf(p->attachPoint);
    const Vector4 P = PositionOf(playerNode);
    // 2.
    const Vector4 n = bVectorNormalised({A.x - P.x, A.y - P.y, A.z - P.z, 0.0f});
    const Vector4 t = {n.y, -n.x, 0.0f, 0.0f};
    const float vt = p->velocity.x * t.x + p->velocity.y * t.y + p->velocity.z * t.z;
    const float sign = vt >= 0.0f ? 1.0f : -1.0f;
    // 3.
    float e = 0.0f;
    if (p->swingBoostTimer > 0.0f) {
        const float r = p->swingBoostTimer / s.m_SwingBoostDuration;
        e = (1.0f - r) * s.m_SwingBoostAcceleration;
    }
    p->swingBoostTimer = std::max(p->swingBoostTimer - dt, 0.0f);
    // 4.
    float v = vt + sign * (s.m_RopeAcceleration * vt * vt + e) * dt;
    if (sign > 0.0f)
        v = std::max(v, 0.0f);
    else
        v = std::min(v, 0.0f);
    // 5.
    Vector4 g;
    p->GetGravity(&g);
    v += (g.x * t.x + g.y * t.y + g.z * t.z) * dt;
    // 6.
    if (std::fabs(v) > p->orbitSpeedCap)
        v = v < 0.0f ? -p->orbitSpeedCap : p->orbitSpeedCap;
    // 7.
    float w = v / p->ropeLength;
    if (std::fabs(w) > p->turnSpeedCap)
        w = w < 0.0f ? -p->turnSpeedCap : p->turnSpeedCap;
    p->turnSpeed = w;
    // 8.
    const float theta = w * dt;
    const float c = std::cos(theta);
    const float sn = std::sin(theta);
    const float rx = P.x - A.x;
    const float ry = P.y - A.y;
    const Vector4 turned = {A.x + rx * c - ry * sn, A.y + rx * sn + ry * c, P.z, 1.0f};
    // 9.
    const Vector4 u = bVectorNormalised({A.x - turned.x, A.y - turned.y, A.z - turned.z, 0.0f});
    const float len = p->ropeLength;
    PlaceNode({A.x - u.x * len, A.y - u.y * len, A.z - u.z * len, 1.0f});
    // 10.
    p->velocity = {v * u.y, -v * u.x, 0.0f, v};
    const float speed = len * w;
    p->orbitVelocity = {speed * u.y, -speed * u.x, 0.0f, speed};
    PushOrbitSample(p->orbitVelocity.x, p->orbitVelocity.y, float(g_elapsedGameTime));
    // 11.
    if (v * vt < 0.0f) {
        const Vector4 gn = bVectorNormalised(g);
        const float down = -u.x * gn.x - u.y * gn.y - u.z * gn.z;
        p->swingBoostTimer = s.m_SwingBoostDuration * std::max(down, 0.0f);
    }
    // 12.
    if (p->ropeLength > p->nominalRopeLength && p->outOfScreen != 0 && s.m_OutOfScreenRopeReductionSpeed > 0.0f)
        p->ropeLength = std::max(p->ropeLength - s.m_OutOfScreenRopeReductionSpeed * dt, p->nominalRopeLength);
    // 13.
    if (p->ropeLength < p->nominalRopeLength && std::fabs(p->turnSpeed) > 0.5f * p->turnSpeedCap)
        p->ropeLength = std::max(std::min(p->ropeLength + 50.0f * dt, p->nominalRopeLength), 0.00001f);
    // 14.
    p->ropeLength = std::min(std::max(p->ropeLength, kMinRopeLength), kMaxRopeLength);
}

void PlayerMovementComponent::PushOrbitSample(float vx, float vy, float time)
{
    CWendralPlayer* p = owner;
    p->orbitHistory[p->orbitWrite] = {vx, vy, time};
    p->orbitWrite = uint8_t((p->orbitWrite + 1) % kOrbitHistorySamples);
    if (p->orbitWrite == p->orbitOldest)
        p->orbitOldest = uint8_t((p->orbitOldest + 1) % kOrbitHistorySamples);
}

int32_t PlayerMovementComponent::OrbitSampleCount() const
{
    return (owner->orbitWrite - owner->orbitOldest + kOrbitHistorySamples) % kOrbitHistorySamples;
}

void PlayerMovementComponent::EstimateVelocity(float* outX, float* outY) const
{
    const CWendralPlayer* p = owner;
    const WendralSimulationSettings& s = p->settings;
    *outX = 0.0f;
    *outY = 0.0f;
    const int32_t count = OrbitSampleCount();
    if (count == 0)
        return;  // no history: (0, 0)
    const float t0 = float(g_elapsedGameTime) - s.m_DropSpeedLatency;
    const float sigma = s.m_DropSpeedAttenuation;
    auto slot = [&](int32_t i) { return (p->orbitOldest + i) % kOrbitHistorySamples; };
    // B: the last sample before t0 (else the oldest); N: the first at or after t0, else the
    // newest (the write slot holds nothing yet).
    int32_t b = 0;
    int32_t nIndex = -1;
    for (int32_t i = 0; i < count; ++i) {
        const OrbitVelocitySample& sample = p->orbitHistory[slot(i)];
        if (sample.time < t0)
            b = i;
        else {
            nIndex = i;
            break;
        }
    }
    if (nIndex < 0)
        nIndex = count - 1;
    const OrbitVelocitySample& B = p->orbitHistory[slot(b)];
    const OrbitVelocitySample& N = p->orbitHistory[slot(nIndex)];
    float delta = N.time - B.time;
    if (delta == 0.0f)
        delta = 0.0001f;
    // P0 lies between B and N: when both are one sample (no sample before t0, or none after it)
    // the factor would reach far outside them and multiply the velocities past their range.
    const float k = std::min(std::max(1.0f - (N.time - t0) / delta, 0.0f), 1.0f);
    const OrbitVelocitySample P0 = {B.vx * (1.0f - k) + N.vx * k, B.vy * (1.0f - k) + N.vy * k, t0};
    OrbitVelocitySample samples[5];
    int used = 0;
    if (b > 0)
        samples[used++] = p->orbitHistory[slot(b - 1)];
    samples[used++] = B;
    samples[used++] = P0;
    samples[used++] = N;
    if (nIndex + 1 < count)
        samples[used++] = p->orbitHistory[slot(nIndex + 1)];
    const float sigma2 = sigma * sigma;
    float sum = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    for (int i = 0; i < used; ++i) {
        const float d = 100.0f * (samples[i].time - t0);
        const float weight = std::pow(2.71828f, -(d * d) / (2.0f * sigma2)) / (2.0f * kPi * sigma2);
        sum += weight;
        x += samples[i].vx * weight;
        y += samples[i].vy * weight;
    }
    if (sum > 0.0f) {
        *outX = s.m_DropSpeedBoost * (x / sum);
        *outY = s.m_DropSpeedBoost * (y / sum);
    }
}

void PlayerMovementComponent::Detach()
{
    CWendralPlayer* p = owner;
    if (p == nullptr || p->attachPoint == nullptr)
        return;
    ReleaseAttachPoint();
    PushOrbitSample(p->velocity.x, p->velocity.y, float(g_elapsedGameTime));
    float x = 0.0f;
    float y = 0.0f;
    EstimateVelocity(&x, &y);
    p->velocity.x = x;
    p->velocity.y = y;
}

void PlayerMovementComponent::ReleaseAttachPoint()
{
    CWendralPlayer* p = owner;
    if (p == nullptr || p->attachPoint == nullptr)
        return;
    if (CAttachPoint* point = p->AttachPointProp())
        point->OnPlayerDetached(p);
    p->lastAttachPoint = p->attachPoint;
    p->keepLast = 1;
    p->attachPoint = nullptr;
    PlayerMessage_AttachChanged changed;
    changed.attached = 0;
    p->Post(&changed);
    PlayerMessage_Detached detached;
    p->Post(&detached);
}

void PlayerMovementComponent::ChangeRotationDirection()
{
    CWendralPlayer* p = owner;
    p->velocity = {-p->velocity.x, -p->velocity.y, -p->velocity.z, -p->velocity.w};
    p->directionRecord.value = 0;
    PostGameEvent("OnChangeRotationDirection", nullptr, &p->directionRecord);
    PlayerMessage_DirectionChanged changed;
    p->Post(&changed);
}

void PlayerMovementComponent::Teleport(Vector4* position)
{
    CWendralPlayer* p = owner;
    if (playerNode != nullptr && !playerNode->IsNone() && playerNode->Attachment() != nullptr)
        playerNode->DetachFromNode();
    position->z = 0.0f;
    PlaceNode(*position);
    PostGameEvent("OnPlayerTeleport", nullptr, &p->teleportBlock);
}

void PlayerMovementComponent::IntegrateFlight()
{
    CWendralPlayer* p = owner;
    const float dt = timedelta;
    Vector4 g;
    p->GetGravity(&g);
    p->velocity.x += g.x * dt;
    p->velocity.y += g.y * dt;
    p->velocity.z += g.z * dt;
    const Vector4 at = PositionOf(playerNode);
    PlaceNode({at.x + p->velocity.x * dt, at.y + p->velocity.y * dt, at.z + p->velocity.z * dt, 1.0f});
}

int PlayerMovementComponent::CanAttach(int* chargeFlag, int* trickFlag) const
{
    const CWendralPlayer* p = owner;
    if (p->immunityTimer > 0.0f && p->stunTimer <= 0.0f)
        return 1;
    if (p->chargeGauge >= 1.0f) {
        *chargeFlag = 1;
        return 1;
    }
    if (p->trickGauge == 1.0f) {
        *trickFlag = 1;
        return 1;
    }
    return 0;
}

int PlayerMovementComponent::CanAttachAlways(int* firstFlag, int*) const
{
    *firstFlag = 1;
    return 1;
}

void PlayerMovementComponent::AddGauge(float value)
{
    if (owner->immunityTimer <= 0.0f)
        owner->trickGauge = std::min(std::max(owner->trickGauge + value, 0.0f), 1.0f);
}

void PlayerMovementComponent::SetForcedMove(uint32_t flag)
{
    owner->forcedMove = flag;
}

void PlayerMovementComponent::MoveTowardTarget()
{
    CWendralPlayer* p = owner;
    const Vector4 at = PositionOf(playerNode);
    const Vector4 d = {p->forcedTargetX - at.x, p->forcedTargetY - at.y, 0.0f, 0.0f};
    if (Length3(d) <= 1.0f) {
        p->forcedMove = 0;
        return;
    }
    const Vector4 step = bVectorNormalised(d);
    Vector4 target = {at.x + step.x * 10.0f * timedelta, at.y + step.y * 10.0f * timedelta, 0.0f, 1.0f};
    Teleport(&target);
    if (p->attachPoint != nullptr) {
        const Vector4 a = PositionOf(p->attachPoint);
        const float dx = p->forcedTargetX - a.x;
        const float dy = p->forcedTargetY - a.y;
        p->ropeLength = std::sqrt(dx * dx + dy * dy);
    }
}

void PlayerMovementComponent::ResetMovement()
{
    CWendralPlayer* p = owner;
    if (p == nullptr)
        return;
    Vector4 home = p->spawnPosition;
    Teleport(&home);
    p->ResetRotation();
    if (Transform* moving = MovingTransformOf(playerNode))
        moving->SetRotation({0.0f, 0.0f, 0.0f, 1.0f});
    if (CAttachPoint* point = p->AttachPointProp())
        point->OnPlayerDetached(p);
    ReleaseAttachPoint();
    p->lastAttachPoint = nullptr;
    p->velocity = {0.0f, 0.0f, 0.0f, 1.0f};
    p->velocityAtAttach = {0.0f, 0.0f, 0.0f, 1.0f};
    p->turnSpeed = 0.0f;
    p->trailWrite = 0;
    p->trailCount = 0;
    // The last life's positions are no history of this one: until this life's own samples
    // overwrite them, every slot holds the place it starts from.
    std::fill(std::begin(p->trail), std::end(p->trail), TrailSampleOf(home));
}
