#include "game/ai/ai_world_view.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"
#include "game/objects/level_interactives.h"
#include "game/player/player_movement.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/level_objects.h"
#include "game/world/node_kinds.h"
#include "game/world/player_triggers.h"
#include "game/world/walls.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr int kStageBuild = 2;
// A path longer than this is cut: designer data asking for more (a tiny step over a long
// time) would grow it without bound.
constexpr uint32_t kAIMaxPathPoints = 256;

template <typename T>
T* PropOf(CQWorldNode* node, uint8_t kind)
{
    CQBehaviour* behaviour = node != nullptr && !node->IsNone() ? node->GetBehaviour(kind) : nullptr;
    return behaviour != nullptr && behaviour->IsA(T::GetTypeId()) ? static_cast<T*>(behaviour) : nullptr;
}

CWendralPlayer* PlayerOfNode(CQWorldNode* node)
{
    return PropOf<CWendralPlayer>(node, kBehaviourKindProp);
}

} // namespace

CAIWorldView::CAIWorldView(CQWorldNode* node) : CWendralBehaviour(node)
{
    pickups.Reserve(kAIPickupReserve);
    deathZones.Reserve(kAIDeathZoneReserve);
    killerWalls.Reserve(kAIKillerWallReserve);
    players.Reserve(kAIPlayerReserve);
    attachPoints.Reserve(kAIAttachPointReserve);
    for (int32_t i = 0; i < kAIPathCount; ++i) {
        paths[i].Reserve(kAIPathReserve);
        pathOf[i] = &paths[i];
    }
}

uint32_t CAIWorldView::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CAIWorldView::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CAIWorldView::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == kStageBuild) {
        CQEntityClass* record = GetEntityInstance(true);
        ReadDesignerField(record, HashName("m_TrajectoryPredictionDuration"), kTypeFloat,
                          &m_TrajectoryPredictionDuration, sizeof(float));
        ReadDesignerField(record, HashName("m_TrajectoryPredictionStep"), kTypeFloat, &m_TrajectoryPredictionStep,
                          sizeof(float));
    }
    return result;
}

const CQArray<Vector4>* CAIWorldView::PathOf(int32_t playerIndex) const
{
    return playerIndex >= 0 && playerIndex < kAIPathCount ? pathOf[playerIndex] : nullptr;
}

void CAIWorldView::Refresh()
{
    if (gathered != 0)
        return;
    CQMode_World* world = node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
    const GameNodeClasses& classes = GameClasses();
    pickups.Clear();
    deathZones.Clear();
    killerWalls.Clear();
    players.Clear();
    attachPoints.Clear();
    if (world != nullptr) {
        WorldNodeIterator pickupNodes(classes.pickUp, world);
        while (CQWorldNode* n = pickupNodes.Next()) {
            CPickUp* pickup = PropOf<CPickUp>(n, kBehaviourKindProp);
            if (pickup != nullptr && pickup->availability == 1 && (n->Flags() & kNodeShown) != 0)
                pickups.PushBack(n);
        }
        WorldNodeIterator planes(classes.playerDeathTrigger, world);
        while (CQWorldNode* n = planes.Next())
            deathZones.PushBack(n);
        WorldNodeIterator spheres(classes.playerDeathSphereTrigger, world);
        while (CQWorldNode* n = spheres.Next()) {
            auto* sphere = PropOf<CWendralPlayerDeathSphereTrigger>(n, kBehaviourKindTrigger);
            if (sphere != nullptr && sphere->active)
                deathZones.PushBack(n);
        }
        WorldNodeIterator walls(classes.wall, world);
        while (CQWorldNode* n = walls.Next()) {
            CWall wall;
            if (ReadWall(n, &wall) && wall.m_Kill != 0)
                killerWalls.PushBack(n);
        }
        WorldNodeIterator playerNodes(classes.wendralPlayer, world);
        while (CQWorldNode* n = playerNodes.Next()) {
            CWendralPlayer* player = PlayerOfNode(n);
            if (player != nullptr && player->active != 0 && player->waitingForRespawn == 0)
                players.PushBack(n);
        }
    }
    PredictPaths();
    if (world != nullptr) {
        WorldNodeIterator points(classes.attachPoint, world);
        while (CQWorldNode* n = points.Next()) {
            CAttachPoint* point = PropOf<CAttachPoint>(n, kBehaviourKindProp);
            if (point != nullptr && point->IsActive())
                attachPoints.PushBack(n);
        }
    }
    gathered = 1;
    ++gatherCount;
}

void CAIWorldView::PredictPaths()
{
    const float duration = m_TrajectoryPredictionDuration;
    const float step = m_TrajectoryPredictionStep;
    const bool stepUsable = step > 0.0f;
    if (duration > 0.0f && !stepUsable && !stepRefused_) {
        bkMessage("CAIWorldView::Refresh: a prediction step of %g never ends the prediction; paths hold the present "
                  "position only\n",
                  double(step));
        stepRefused_ = true;
    }
    for (uint32_t i = 0; i < players.Count(); ++i) {
        CWendralPlayer* player = PlayerOfNode(players[i]);
        const int32_t index = player != nullptr ? player->PlayerIndex() : -1;
        if (index < 0 || index >= kAIPathCount) {
            if (!indexRefused_) {
                bkMessage("CAIWorldView::Refresh: player index %d has no path (0-%d); it is skipped\n", int(index),
                          kAIPathCount - 1);
                indexRefused_ = true;
            }
            continue;
        }
        Vector4 g;
        player->GetGravity(&g);
        float vx = player->velocity.x;
        float vy = player->velocity.y;
        if (player->attachPoint != nullptr)
            if (PlayerMovementComponent* movement = MovementOf(player))
                movement->EstimateVelocity(&vx, &vy);
        float vz = player->attachPoint != nullptr ? 0.0f : player->velocity.z;
        CQArray<Vector4>& path = paths[index];
        path.Clear();
        Vector4 at = player->WorldPosition();
        path.PushBack(at);
        if (!(duration > 0.0f) || !stepUsable)
            continue;
        float t = 0.0f;
        do {
            vx += g.x * step;
            vy += g.y * step;
            vz += g.z * step;
            at = {at.x + vx * step, at.y + vy * step, at.z + vz * step, 1.0f};
            path.PushBack(at);
            t += step;
        } while (duration > t && path.Count() < kAIMaxPathPoints);
    }
}

CAIWorldView* AIWorldViewOf(CQWorldNode* node)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    CQBehaviour* behaviour = node->GetBehaviour(kBehaviourKindRefPoint);
    return behaviour != nullptr && behaviour->IsA(CAIWorldView::GetTypeId()) ? static_cast<CAIWorldView*>(behaviour)
                                                                              : nullptr;
}
