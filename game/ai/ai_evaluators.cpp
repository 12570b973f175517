#include "game/ai/ai_evaluators.h"

#include "engine/collision/planar.h"
#include "engine/core/frame_loop.h"
#include "engine/world/world_node.h"
#include "game/ai/ai_world_view.h"
#include "game/player/contact_messages.h"
#include "game/player/player_messages.h"
#include "game/player/player_movement.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/level_objects.h"
#include "game/world/node_kinds.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <new>

namespace {

constexpr int kStageBuild = 2;
constexpr float kFullTurn = 6.2831855f;
constexpr float kHalfTurn = 3.1415927f;

Vector4 NodePosition(CQWorldNode* node)
{
    Transform* transform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    return transform != nullptr ? transform->position : Vector4{0.0f, 0.0f, 0.0f, 1.0f};
}

float NodeRadius(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->Radius() : 0.0f;
}

CWendralPlayer* PlayerOf(CQWorldNode* node)
{
    CQBehaviour* prop = node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

CAttachPoint* AttachPointOf(CQWorldNode* node)
{
    CQBehaviour* prop = node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CAttachPoint::GetTypeId()) ? static_cast<CAttachPoint*>(prop) : nullptr;
}

float Distance(const Vector4& a, const Vector4& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float DistanceSquared(const Vector4& a, const Vector4& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool SameNode(const CQWorldNode* a, const CQWorldNode* b)
{
    return a != nullptr && b != nullptr && a->Handle() == b->Handle();
}

// Other players in the point's four slots.
int32_t OtherOccupants(CQWorldNode* pointNode, CQWorldNode* self)
{
    CAttachPoint* point = AttachPointOf(pointNode);
    if (point == nullptr)
        return 0;
    int32_t count = 0;
    for (int32_t slot = 0; slot < kAttachPointSlots; ++slot)
        if (LevelPlayer* occupant = point->Occupant(slot); occupant != nullptr && !SameNode(occupant->PlayerNode(), self))
            ++count;
    return count;
}

// Whether the planar segment from a to b meets the circle of the AI's death-sphere radius.
bool SegmentMeetsDeathSphere(const Vector4& a, const Vector4& b, const Vector4& centre)
{
    const float segment[4] = {a.x, a.y, b.x, b.y};
    const float circle[4] = {centre.x, centre.y, kAIDeathSphereRadius, 0.0f};
    CollPlanarContact records[2];
    return collSweepQuery(segment, circle, nullptr, 0.0f, nullptr, kCollPlanarContains | kCollPlanarPoint, records, 2) >
           0;
}

// The wall's collision box: its node's bounds in its own frame.
struct WallBox {
    Vector4 centre;  // local
    float half[3];
    Quaternion rotation;
    Vector4 position;
};
WallBox BoxOf(CQWorldNode* wall)
{
    WallBox box{};
    const NodeBounds& bounds = wall->Bounds();
    for (int k = 0; k < 3; ++k)
        box.half[k] = 0.5f * (bounds.max[k] - bounds.min[k]);
    box.centre = {0.5f * (bounds.max[0] + bounds.min[0]), 0.5f * (bounds.max[1] + bounds.min[1]),
                  0.5f * (bounds.max[2] + bounds.min[2]), 1.0f};
    Transform* transform = wall->TransformField();
    box.rotation = transform != nullptr ? transform->rotation : Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
    box.position = transform != nullptr ? transform->position : Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    return box;
}

bool SphereTouchesBox(const Vector4& centre, float radius, const WallBox& box)
{
    // Into the box's frame: the inverse rotation of the offset from its position.
    const Quaternion inverse = {-box.rotation.x, -box.rotation.y, -box.rotation.z, box.rotation.w};
    Vector3 local;
    bQuatRotateVector(&local, inverse, {centre.x - box.position.x, centre.y - box.position.y,
                                        centre.z - box.position.z, 0.0f});
    const float at[3] = {local.x - box.centre.x, local.y - box.centre.y, local.z - box.centre.z};
    float squared = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float outside = std::fabs(at[k]) - box.half[k];
        if (outside > 0.0f)
            squared += outside * outside;
    }
    return squared <= radius * radius;
}

const CQArray<Vector4>* PathFor(const CAIWorldView* view, CWendralPlayer* player)
{
    return view != nullptr && player != nullptr ? view->PathOf(player->PlayerIndex()) : nullptr;
}

} // namespace

float AIDeathZoneDistance(const CAIWorldView* view, const Vector4& from)
{
    float best = kAINoDistance;
    if (view == nullptr)
        return best;
    const uint32_t planeClass = GameClasses().playerDeathTrigger;
    for (uint32_t i = 0; i < view->deathZones.Count(); ++i) {
        CQWorldNode* zone = view->deathZones[i];
        const Vector4 at = NodePosition(zone);
        const float d = zone->IsOfClass(planeClass, 0) ? std::fabs(at.y - from.y) : Distance(at, from);
        if (d < best)
            best = d;
    }
    return best;
}

#define AI_EVALUATOR_BODY(Name, Base, ...)                                                                            \
    Name::Name(CQWorldNode* node) : Base(node __VA_OPT__(, ) __VA_ARGS__) {}                                         \
    uint32_t Name::GetTypeId()                                                                                        \
    {                                                                                                                 \
        static const uint32_t id = HashName(kClassName);                                                              \
        return id;                                                                                                    \
    }                                                                                                                 \
    bool Name::IsA(uint32_t typeId) const { return typeId == GetTypeId() || Base::IsA(typeId); }                      \
    float Name::Evaluate(int32_t registration, CQWorldNode* player, CQWorldNode* attachPoint, int32_t)               \
    {                                                                                                                 \
        return ClampToRange(Measure(registration, player, attachPoint));                                             \
    }

AI_EVALUATOR_BODY(CAIEvalAttachPointPickupProximity, CAIFixedInput)
AI_EVALUATOR_BODY(CAIEvalAttachPointEnemyProximity, CAIFixedInput)
AI_EVALUATOR_BODY(CAIEvalAttachPointDeathZoneDistance, CAIFixedInput)
AI_EVALUATOR_BODY(CAIEvalPlayerDeathZoneDistance, CAIFixedInput)
AI_EVALUATOR_BODY(CAIEvalAttachPointPlayerRotationSpeed, CAIFixedInput)
AI_EVALUATOR_BODY(CAIEvalAttachPointPlayerDropSpeed, CAIFixedInput)
AI_EVALUATOR_BODY(CAIEvalPickupCountActive, CAIFixedInput)
AI_EVALUATOR_BODY(CAIEvalTrajectoryDeathZoneDistanceDelta, CAIFixedInput)
AI_EVALUATOR_BODY(CAIEvalTrajectoryAttachPointWithEnemy, CAIFixedInput)
AI_EVALUATOR_BODY(CAIEvalTrajectoryAttachPointWithPickup, CAIFixedInput)
AI_EVALUATOR_BODY(CAIEvalTimeElapsedAttach, CAITimerInput)
AI_EVALUATOR_BODY(CAIEvalTimeElapsedFlying, CAITimerInput)
AI_EVALUATOR_BODY(CAIEvalTimeElapsedPlayerInFlyCollision, CAIMessageTimerInput)
AI_EVALUATOR_BODY(CAIEvalTimeElapsedRopeCut, CAIMessageTimerInput)
AI_EVALUATOR_BODY(CAIEvalTrajectoryPickupProximity, CAIScratchInput, kAIPickupScratchReserve)
AI_EVALUATOR_BODY(CAIEvalTrajectoryObjTueurProximity, CAIScratchInput, kAIKillerScratchReserve)
AI_EVALUATOR_BODY(CAIEvalAttachPointObjTueurProximity, CAIScratchInput, kAIAnglePointReserve)

#undef AI_EVALUATOR_BODY

// ---- stateless ------------------------------------------------------------------------------

float CAIEvalAttachPointPickupProximity::Measure(int32_t, CQWorldNode* player, CQWorldNode* attachPoint)
{
    if (attachPoint == nullptr || worldView == nullptr)
        return 0.0f;
    const Vector4 a = NodePosition(attachPoint);
    const float orbit = Distance(NodePosition(player), a);
    const float playerRadius = NodeRadius(player);
    int32_t count = 0;
    for (uint32_t i = 0; i < worldView->pickups.Count(); ++i) {
        CQWorldNode* pickup = worldView->pickups[i];
        if (std::fabs(Distance(NodePosition(pickup), a) - orbit) <= NodeRadius(pickup) + playerRadius)
            ++count;
    }
    return float(count);
}

float CAIEvalAttachPointEnemyProximity::Measure(int32_t, CQWorldNode* player, CQWorldNode* attachPoint)
{
    CAttachPoint* point = AttachPointOf(attachPoint);
    if (point == nullptr)
        return 0.0f;
    const Vector4 a = NodePosition(attachPoint);
    const float orbit = Distance(NodePosition(player), a);
    int32_t count = 0;
    for (int32_t slot = 0; slot < kAttachPointSlots; ++slot) {
        LevelPlayer* occupant = point->Occupant(slot);
        if (occupant == nullptr || SameNode(occupant->PlayerNode(), player))
            continue;
        if (Distance(NodePosition(occupant->PlayerNode()), a) > orbit)
            ++count;
    }
    return float(count);
}

float CAIEvalAttachPointDeathZoneDistance::Measure(int32_t, CQWorldNode*, CQWorldNode* attachPoint)
{
    if (attachPoint == nullptr)
        return kAINoDistance;
    return AIDeathZoneDistance(worldView, NodePosition(attachPoint));
}

float CAIEvalPlayerDeathZoneDistance::Measure(int32_t, CQWorldNode* player, CQWorldNode*)
{
    return AIDeathZoneDistance(worldView, NodePosition(player));
}

float CAIEvalAttachPointPlayerRotationSpeed::Measure(int32_t, CQWorldNode* player, CQWorldNode* attachPoint)
{
    CWendralPlayer* p = PlayerOf(player);
    if (attachPoint == nullptr || p == nullptr)
        return 0.0f;
    const Vector4 a = NodePosition(attachPoint);
    const Vector4 at = NodePosition(player);
    const float dx = at.x - a.x, dy = at.y - a.y, dz = at.z - a.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0.0f))
        return 0.0f;
    return std::fabs(p->velocity.x * (dy / length) - p->velocity.y * (dx / length));
}

float CAIEvalAttachPointPlayerDropSpeed::Measure(int32_t, CQWorldNode* player, CQWorldNode*)
{
    PlayerMovementComponent* movement = MovementOf(PlayerOf(player));
    if (movement == nullptr)
        return 0.0f;
    float x = 0.0f, y = 0.0f;
    movement->EstimateVelocity(&x, &y);
    return std::sqrt(x * x + y * y);
}

float CAIEvalPickupCountActive::Measure(int32_t, CQWorldNode*, CQWorldNode*)
{
    return worldView != nullptr ? float(worldView->pickups.Count()) : 0.0f;
}

int CAIEvalTrajectoryDeathZoneDistanceDelta::Notify(CQMode_World* world, int stage)
{
    const int result = CAIFixedInput::Notify(world, stage);
    if (stage == kStageBuild)
        m_TrajectoryPredictionDuration = DesignerFloat("m_TrajectoryPredictionDuration", 0.0f);
    return result;
}

float CAIEvalTrajectoryDeathZoneDistanceDelta::Measure(int32_t, CQWorldNode* player, CQWorldNode*)
{
    CWendralPlayer* p = PlayerOf(player);
    if (p == nullptr)
        return 0.0f;
    const float t = m_TrajectoryPredictionDuration;
    Vector4 g;
    p->GetGravity(&g);
    const Vector4 at = NodePosition(player);
    const Vector4& v = p->velocity;
    const Vector4 ahead = {at.x + v.x * t + 0.5f * g.x * t * t, at.y + v.y * t + 0.5f * g.y * t * t,
                           at.z + v.z * t + 0.5f * g.z * t * t, 1.0f};
    return AIDeathZoneDistance(worldView, ahead) - AIDeathZoneDistance(worldView, at);
}

float CAIEvalTrajectoryAttachPointWithEnemy::Measure(int32_t, CQWorldNode* player, CQWorldNode*)
{
    CWendralPlayer* p = PlayerOf(player);
    const CQArray<Vector4>* path = PathFor(worldView, p);
    if (path == nullptr)
        return 0.0f;
    const float nearSquared = kAIEnemyPointDistance * kAIEnemyPointDistance;
    int32_t best = 0;
    for (uint32_t i = 1; i < path->Count(); ++i)
        for (uint32_t k = 0; k < worldView->attachPoints.Count(); ++k) {
            CQWorldNode* point = worldView->attachPoints[k];
            if (SameNode(point, p->attachPoint) || DistanceSquared((*path)[i], NodePosition(point)) >= nearSquared)
                continue;
            const int32_t count = OtherOccupants(point, player);
            if (count > best)
                best = count;
        }
    return float(best);
}

int CAIEvalTrajectoryAttachPointWithPickup::Notify(CQMode_World* world, int stage)
{
    const int result = CAIFixedInput::Notify(world, stage);
    if (stage == kStageBuild)
        m_Radius = DesignerFloat("m_Radius", 0.0f);
    return result;
}

float CAIEvalTrajectoryAttachPointWithPickup::Measure(int32_t, CQWorldNode* player, CQWorldNode* attachPoint)
{
    const CQArray<Vector4>* path = PathFor(worldView, PlayerOf(player));
    if (path == nullptr)
        return 0.0f;
    const float r2 = m_Radius * m_Radius;
    const float outer2 = 4.0f * r2;
    const uint32_t sphereClass = GameClasses().playerDeathSphereTrigger;
    int32_t bestInner = 0;
    int32_t bestOuter = 0;
    for (uint32_t i = 1; i < path->Count(); ++i) {
        const Vector4& at = (*path)[i];
        for (uint32_t k = 0; k < worldView->attachPoints.Count(); ++k) {
            CQWorldNode* pointNode = worldView->attachPoints[k];
            if (SameNode(pointNode, attachPoint))
                continue;
            const Vector4 a = NodePosition(pointNode);
            const float d2 = DistanceSquared(at, a);
            int32_t inner = 0;
            int32_t outer = 0;
            for (uint32_t q = 0; q < worldView->pickups.Count(); ++q) {
                const float s2 = DistanceSquared(NodePosition(worldView->pickups[q]), a);
                if (d2 <= r2 && s2 <= r2)
                    ++inner;
                else if (d2 > r2 && d2 <= outer2 && s2 > r2 && s2 <= outer2)
                    ++outer;
            }
            if (inner > bestInner || outer > bestOuter)
                for (uint32_t z = 0; z < worldView->deathZones.Count(); ++z) {
                    CQWorldNode* zone = worldView->deathZones[z];
                    if (zone->IsOfClass(sphereClass, 0) && SegmentMeetsDeathSphere(at, a, NodePosition(zone))) {
                        inner = 0;
                        outer = 0;
                        break;
                    }
                }
            if (inner > bestInner)
                bestInner = inner;
            if (outer > bestOuter)
                bestOuter = outer;
        }
    }
    return float(bestInner != 0 ? bestInner : bestOuter);
}

// ---- timers ---------------------------------------------------------------------------------

CAITimerInput::CAITimerInput(CQWorldNode* node) : CAIFixedInput(node) {}

int32_t CAITimerInput::BuildRuleSet(CQWorldNode* caller, int32_t)
{
    const uint32_t index = timers.Count();
    timers.PushBack({caller, 0.0f});
    if (timers.Count() == index) {
        bkMessage("CAITimerInput::BuildRuleSet: no room for a timer\n");
        return kAIRegistrationRefused;
    }
    return int32_t(index);
}

void CAITimerInput::OnSectorUpdate()
{
    for (uint32_t i = 0; i < timers.Count(); ++i) {
        AITimerEntry& entry = timers[i];
        entry.seconds += timedelta;
        if (ResetsNow(entry))
            entry.seconds = 0.0f;
    }
}

float CAITimerInput::TimerOf(int32_t registration) const
{
    return registration >= 0 && uint32_t(registration) < timers.Count() ? timers[uint32_t(registration)].seconds : 0.0f;
}

float CAIEvalTimeElapsedAttach::Measure(int32_t registration, CQWorldNode*, CQWorldNode*)
{
    return TimerOf(registration);
}

bool CAIEvalTimeElapsedAttach::ResetsNow(const AITimerEntry& entry) const
{
    const CWendralPlayer* p = PlayerOf(entry.player);
    return p == nullptr || p->lastAttachPoint == nullptr;
}

CAIEvalTimeElapsedFlying::~CAIEvalTimeElapsedFlying()
{
    UnsubscribeGameEvent(&spawnSubscription);
}

int CAIEvalTimeElapsedFlying::Notify(CQMode_World* world, int stage)
{
    const int result = CAITimerInput::Notify(world, stage);
    if (stage == kStageBuild) {
        UnsubscribeGameEvent(&spawnSubscription);
        SubscribeGameEvent("OnPlayerSpawn", &spawnSubscription, &CAIEvalTimeElapsedFlying::OnPlayerSpawn, this);
    }
    return result;
}

void CAIEvalTimeElapsedFlying::OnPlayerSpawn(const char*, const char*, const void* data, void* context)
{
    auto* self = static_cast<CAIEvalTimeElapsedFlying*>(context);
    if (self == nullptr || data == nullptr)
        return;
    const auto* block = static_cast<const PlayerNodeBlock*>(data);
    for (uint32_t i = 0; i < self->timers.Count(); ++i)
        if (SameNode(self->timers[i].player, block->node))
            self->timers[i].seconds = 0.0f;
}

float CAIEvalTimeElapsedFlying::Measure(int32_t registration, CQWorldNode*, CQWorldNode*)
{
    return TimerOf(registration);
}

bool CAIEvalTimeElapsedFlying::ResetsNow(const AITimerEntry& entry) const
{
    const CWendralPlayer* p = PlayerOf(entry.player);
    return p != nullptr && p->attachPoint != nullptr;
}

CAIMessageTimerInput::CAIMessageTimerInput(CQWorldNode* node) : CAIFixedInput(node) {}

CAIMessageTimerInput::~CAIMessageTimerInput()
{
    for (uint32_t i = 0; i < timers.Count(); ++i) {
        AIMessageTimer* timer = timers[i];
        // The player may have gone first; its hub then went with it.
        if (timer->player != nullptr && WendralPlayerAt(timer->playerIndex) == timer->player &&
            timer->player->hub != nullptr)
            timer->player->hub->RemoveListener(timer->handler);
        delete timer->handler;
        delete timer;
    }
    timers.Clear();
}

int32_t CAIMessageTimerInput::BuildRuleSet(CQWorldNode* caller, int32_t)
{
    CWendralPlayer* player = PlayerOf(caller);
    auto* timer = new (std::nothrow) AIMessageTimer{caller, 0.0f, nullptr, player, player != nullptr ? player->PlayerIndex() : -1};
    if (timer != nullptr)
        timer->handler = new (std::nothrow) CMessageDispatcher(nullptr, 0);
    const uint32_t index = timers.Count();
    if (timer != nullptr && timer->handler != nullptr)
        timers.PushBack(timer);
    if (timers.Count() == index) {
        bkMessage("CAIMessageTimerInput::BuildRuleSet: no room for a timer\n");
        if (timer != nullptr)
            delete timer->handler;
        delete timer;
        return kAIRegistrationRefused;
    }
    RegisterResets(timer->handler, timer);
    if (player != nullptr && player->hub != nullptr)
        player->hub->AddListener(timer->handler, 0);
    return int32_t(index);
}

void CAIMessageTimerInput::OnSectorUpdate()
{
    for (uint32_t i = 0; i < timers.Count(); ++i)
        timers[i]->seconds += timedelta;
}

float CAIMessageTimerInput::TimerOf(int32_t registration) const
{
    return registration >= 0 && uint32_t(registration) < timers.Count() ? timers[uint32_t(registration)]->seconds
                                                                          : 0.0f;
}

void CAIMessageTimerInput::Reset(const Delegate*, void* context)
{
    if (auto* timer = static_cast<AIMessageTimer*>(context))
        timer->seconds = 0.0f;
}

void CAIEvalTimeElapsedPlayerInFlyCollision::RegisterResets(CMessageDispatcher* handler, AIMessageTimer* timer)
{
    handler->AddHandler(PlayerMessage_PlayerContact::TypeId(), &CAIMessageTimerInput::Reset, timer);
    handler->AddHandler(PlayerMessage_ProjectileContact::TypeId(), &CAIMessageTimerInput::Reset, timer);
}

float CAIEvalTimeElapsedPlayerInFlyCollision::Measure(int32_t registration, CQWorldNode*, CQWorldNode*)
{
    return TimerOf(registration);
}

void CAIEvalTimeElapsedRopeCut::RegisterResets(CMessageDispatcher* handler, AIMessageTimer* timer)
{
    handler->AddHandler(PlayerMessage_KnockedOff::TypeId(), &CAIMessageTimerInput::Reset, timer);
}

float CAIEvalTimeElapsedRopeCut::Measure(int32_t registration, CQWorldNode*, CQWorldNode*)
{
    return TimerOf(registration);
}

// ---- scratch lists --------------------------------------------------------------------------

template <typename T>
CAIScratchInput<T>::CAIScratchInput(CQWorldNode* node, uint32_t reserve) : CAIFixedInput(node)
{
    for (CQArray<T>& list : lists)
        list.Reserve(reserve);
    inUse.Reserve(kAIScratchListCount);
}

template <typename T>
int32_t CAIScratchInput<T>::BuildRuleSet(CQWorldNode*, int32_t)
{
    const uint32_t index = inUse.Count();
    if (index >= uint32_t(kAIScratchListCount)) {
        bkMessage("CAIScratchInput::BuildRuleSet: %08x already serves %d callers\n",
                  node != nullptr ? unsigned(node->NameHash()) : 0u, kAIScratchListCount);
        return kAIRegistrationRefused;
    }
    inUse.PushBack(&lists[index]);
    return int32_t(index);
}

template <typename T>
CQArray<T>* CAIScratchInput<T>::ListOf(int32_t registration)
{
    return registration >= 0 && uint32_t(registration) < inUse.Count() ? inUse[uint32_t(registration)] : nullptr;
}

template class CAIScratchInput<AIFlaggedObject>;
template class CAIScratchInput<Vector4>;

float CAIEvalTrajectoryPickupProximity::Measure(int32_t registration, CQWorldNode* player, CQWorldNode*)
{
    CQArray<AIFlaggedObject>* list = ListOf(registration);
    const CQArray<Vector4>* path = PathFor(worldView, PlayerOf(player));
    if (list == nullptr || path == nullptr)
        return 0.0f;
    list->Clear();
    for (uint32_t q = 0; q < worldView->pickups.Count(); ++q)
        list->PushBack({worldView->pickups[q], 1});
    const float playerRadius = NodeRadius(player);
    int32_t count = 0;
    for (uint32_t i = 1; i < path->Count(); ++i)
        for (uint32_t k = 0; k < list->Count(); ++k) {
            AIFlaggedObject& entry = (*list)[k];
            if (entry.flag != 0 &&
                Distance(NodePosition(entry.object), (*path)[i]) <= NodeRadius(entry.object) + playerRadius) {
                entry.flag = 0;
                ++count;
            }
        }
    return float(count);
}

float CAIEvalTrajectoryObjTueurProximity::Measure(int32_t registration, CQWorldNode* player, CQWorldNode*)
{
    CQArray<AIFlaggedObject>* list = ListOf(registration);
    const CQArray<Vector4>* path = PathFor(worldView, PlayerOf(player));
    if (list == nullptr || path == nullptr)
        return 0.0f;
    list->Clear();
    for (uint32_t w = 0; w < worldView->killerWalls.Count(); ++w)
        list->PushBack({worldView->killerWalls[w], 1});
    for (uint32_t z = 0; z < worldView->deathZones.Count(); ++z)
        list->PushBack({worldView->deathZones[z], 1});
    const GameNodeClasses& classes = GameClasses();
    const float playerRadius = NodeRadius(player);
    int32_t count = 0;
    for (uint32_t i = 1; i < path->Count(); ++i)
        for (uint32_t k = 0; k < list->Count(); ++k) {
            AIFlaggedObject& entry = (*list)[k];
            if (entry.flag == 0)
                continue;
            bool hit = false;
            if (entry.object->IsOfClass(classes.playerDeathSphereTrigger, 0))
                hit = SegmentMeetsDeathSphere((*path)[i - 1], (*path)[i], NodePosition(entry.object));
            else if (!entry.object->IsOfClass(classes.playerDeathTrigger, 0))
                hit = SphereTouchesBox((*path)[i], playerRadius, BoxOf(entry.object));
            if (hit) {
                entry.flag = 0;
                ++count;
            }
        }
    return float(count);
}

float CAIEvalAttachPointObjTueurProximity::Measure(int32_t registration, CQWorldNode* player, CQWorldNode* attachPoint)
{
    CQArray<Vector4>* points = ListOf(registration);
    CWendralPlayer* p = PlayerOf(player);
    if (attachPoint == nullptr || points == nullptr || p == nullptr || worldView == nullptr)
        return kAIFullTurnDegrees;
    const Vector4 a = NodePosition(attachPoint);
    const Vector4 at = NodePosition(player);
    const float ux0 = at.x - a.x, uy0 = at.y - a.y;
    const float orbit = std::sqrt(ux0 * ux0 + uy0 * uy0);
    if (!(orbit > 0.0f))
        return kAIFullTurnDegrees;
    const float ux = ux0 / orbit, uy = uy0 / orbit;
    const Vector4& v = p->velocity;
    int sense = 0;
    if (p->attachPoint != nullptr)
        sense = v.y * -ux + v.x * uy >= 0.0f ? 1 : 2;
    points->Clear();
    CollPlanarContact records[2];
    const float c1[4] = {a.x, a.y, orbit + NodeRadius(player), 0.0f};
    for (uint32_t w = 0; w < worldView->killerWalls.Count(); ++w) {
        const WallBox box = BoxOf(worldView->killerWalls[w]);
        const float hx = box.half[0], hy = box.half[1];
        const Vector3 local[4] = {{box.centre.x - hx, box.centre.y - hy, 0.0f, 0.0f},
                                  {box.centre.x + hx, box.centre.y - hy, 0.0f, 0.0f},
                                  {box.centre.x + hx, box.centre.y + hy, 0.0f, 0.0f},
                                  {box.centre.x - hx, box.centre.y + hy, 0.0f, 0.0f}};
        Vector3 corner[4];
        for (int k = 0; k < 4; ++k) {
            bQuatRotateVector(&corner[k], box.rotation, local[k]);
            corner[k].x += box.position.x;
            corner[k].y += box.position.y;
        }
        for (int k = 0; k < 4; ++k) {
            const Vector3& from = corner[k];
            const Vector3& to = corner[(k + 1) % 4];
            const float edge[4] = {from.x, from.y, to.x, to.y};
            const int32_t found = collSweepQuery(edge, c1, nullptr, 0.0f, nullptr, kCollPlanarPoint, records, 2);
            for (int32_t r = 0; r < found; ++r)
                points->PushBack(records[r].point);
        }
    }
    const float c0[4] = {a.x, a.y, orbit, 0.0f};
    const uint32_t sphereClass = GameClasses().playerDeathSphereTrigger;
    for (uint32_t z = 0; z < worldView->deathZones.Count(); ++z) {
        CQWorldNode* zone = worldView->deathZones[z];
        if (!zone->IsOfClass(sphereClass, 0))
            continue;
        const Vector4 centre = NodePosition(zone);
        const float circle[4] = {centre.x, centre.y, kAIDeathSphereRadius, 0.0f};
        const int32_t found =
            collSweepCircleCircle(circle, c0, nullptr, 0.0f, nullptr, kCollPlanarRing | kCollPlanarPoint, records, 2);
        for (int32_t r = 0; r < found; ++r)
            points->PushBack(records[r].point);
    }
    float best = kFullTurn;
    for (uint32_t k = 0; k < points->Count(); ++k) {
        const Vector4& q = (*points)[k];
        const float wx0 = q.x - a.x, wy0 = q.y - a.y;
        const float wl = std::sqrt(wx0 * wx0 + wy0 * wy0);
        if (!(wl > 0.0f))
            continue;
        const float wx = wx0 / wl, wy = wy0 / wl;
        const float dot = wx * ux + wy * uy;
        float alpha = dot >= 1.0f ? 0.0f : dot <= -1.0f ? kHalfTurn : std::acos(dot);
        const float c = uy * wx - wy * ux;
        if ((c < 0.0f && sense == 1) || (c > 0.0f && sense == 2))
            alpha = kFullTurn - alpha;
        if (alpha < best)
            best = alpha;
    }
    return best * kAIRadiansToDegrees;
}
