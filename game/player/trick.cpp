#include "game/player/trick.h"

#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "game/player/player_movement.h"
#include "game/player/trick_component.h"
#include "game/player/trick_detectors.h"
#include "game/player/trick_table.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/level_objects.h"
#include "game/world/node_kinds.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstring>

namespace {

// The product's detectors in slot order; tests put their own in place.
TrickCreator g_trickCreators[kTrickDetectorCount] = {
    &MakeTrickMShape,  &MakeTrickCentipede, &MakeTrickSponge, &MakeTrickSquare, &MakeTrickTriangle,
    &MakeTrickPancake, &MakeTrickRopeBridge, &MakeTrickWendral, &MakeTrickBig0,  &MakeTrickBounce,
    &MakeTrickShowOff, &MakeTrickRisky,     &MakeTrickCut,    &MakeTrickGetIt,  &MakeTrickHit};

Vector4 NodePosition(CQWorldNode* node)
{
    Transform* transform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    return transform != nullptr ? transform->position : Vector4{0.0f, 0.0f, 0.0f, 1.0f};
}

// The unit vector from the player's attach point to the player in the plane; false unattached
// or when the player sits on the point.
bool AttachRadius(const CWendralPlayer* player, float* rx, float* ry)
{
    if (player == nullptr || player->attachPoint == nullptr)
        return false;
    const Vector4 point = NodePosition(player->attachPoint);
    const Vector4 at = player->WorldPosition();
    const float dx = at.x - point.x;
    const float dy = at.y - point.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0f))
        return false;
    *rx = dx / length;
    *ry = dy / length;
    return true;
}

} // namespace

TrickCreator* TrickCreators()
{
    return g_trickCreators;
}

TrickCreator SetTrickCreator(int32_t slot, TrickCreator creator)
{
    if (slot < 0 || slot >= kTrickDetectorCount) {
        bkMessage("SetTrickCreator: slot %d is outside the %d detectors\n", int(slot), int(kTrickDetectorCount));
        return nullptr;
    }
    TrickCreator previous = g_trickCreators[slot];
    g_trickCreators[slot] = creator;
    return previous;
}

CTrick::CTrick(CWendralPlayer* owner) : player(owner)
{
    event.playerNode = owner != nullptr ? owner->node : nullptr;
    event.detector = this;
}

CTrick::~CTrick() = default;

void CTrick::OnPerformed()
{
    const TrickDefinition* definition = GetDefinition();
    if (definition != nullptr && definition->category != 0)
        if (PlayerMovementComponent* movement = MovementOf(player); movement != nullptr)
            movement->AddGauge(event.gauge);
    event.detector = this;
    PostGameEvent("OnPlayerTrick", nullptr, &event);
    // The effects follow the path: without one there is nothing to show.
    if (pathCount > 0) {
        PostGameEvent("OnTrickFx", nullptr, &event);
        if (player != nullptr)
            player->NotifyTrickPerformed(this);
    }
    event.phase = 0;
}

void CTrick::Reset()
{
    pathCount = 0;
    lastEntryTime = 0.0f;
    event.phase = 0;
}

void CTrick::RecordStep(bool isBreak)
{
    if (pathCount >= kTrickPathLength || player == nullptr || player->trailCount <= 0)
        return;
    if (isBreak) {
        path[pathCount++] = kTrickPathBreak;
        return;
    }
    const float now = float(g_elapsedGameTime);
    if (pathCount > 0 && now - lastEntryTime < kTrickPathSpacing)
        return;
    lastEntryTime = now;
    path[pathCount++] = int16_t((player->trailWrite + kPlayerTrailSamples - 1) % kPlayerTrailSamples);
}

void CTrick::LoadParameters()
{
    const TrickDefinition* definition = GetDefinition();
    if (definition == nullptr)
        return;
    const CQEntityClassList* rows = FindTrickParameterTable();
    if (rows == nullptr) {
        // Without the table the trick is worth its definition and fills no gauge.
        event.gauge = 0.0f;
        points = definition->value;
        bkMessage("CTrick::LoadParameters: no \"TricksParameters EC\" in the \"Global\" world for trick %d\n",
                  int(definition->id));
        return;
    }
    for (uint32_t i = 0; i < rows->count; ++i) {
        TrickTableRow row;
        if (!ReadTrickTableRow(rows, int32_t(i), &row))
            continue;
        if (!row.hasId || !row.hasPoints || !row.hasGauge) {
            bkMessage("CTrick::LoadParameters: parameter row %u lacks its trick id, points or gauge\n", unsigned(i));
            continue;
        }
        if (row.id != definition->id)
            continue;
        // The row is outside input: a gauge that is not a number or infinite would poison the
        // player's trick gauge.
        if (!std::isfinite(row.gauge)) {
            bkMessage("CTrick::LoadParameters: parameter row %u of trick %d has a gauge that is not finite, 0 kept\n",
                      unsigned(i), int(row.id));
            row.gauge = 0.0f;
        }
        event.gauge = row.gauge;
        points = row.points;
    }
}

CTrickList::~CTrickList()
{
    Clear();
}

void CTrickList::Build(CWendralPlayer* owner)
{
    if (player != nullptr || owner == nullptr)
        return;
    player = owner;
    count = 0;
    for (int32_t slot = 0; slot < kTrickDetectorCount; ++slot) {
        CTrick* trick = g_trickCreators[slot] != nullptr ? g_trickCreators[slot](owner) : nullptr;
        slots[slot] = trick;
        if (trick != nullptr)
            trick->LoadParameters();
    }
    count = uint8_t(kTrickDetectorCount);
    enabledMask = 0xffffffffu;
    SubscribeGameEvent("OnPlayerTrick", &trickSubscription, &CTrickList::OnPlayerTrick, this);
    SubscribeGameEvent("OnPlayerCollide", &collideSubscription, &CTrickList::OnPlayerCollide, this);
}

CTrick* CTrickList::FindById(int32_t id) const
{
    for (int32_t i = 0; i < count; ++i) {
        const TrickDefinition* definition = slots[i] != nullptr ? slots[i]->GetDefinition() : nullptr;
        if (definition != nullptr && definition->id == id)
            return slots[i];
    }
    return nullptr;
}

void CTrickList::ResetAll()
{
    for (int32_t i = 0; i < count; ++i)
        if (slots[i] != nullptr)
            slots[i]->Reset();
}

void CTrickList::ResetIdle()
{
    for (int32_t i = 0; i < count; ++i)
        if (slots[i] != nullptr && slots[i]->keepsOnReverse == 0)
            slots[i]->Reset();
}

void CTrickList::Clear()
{
    trickSubscription.Release();
    collideSubscription.Release();
    for (CTrick*& trick : slots) {
        delete trick;
        trick = nullptr;
    }
    count = 0;
    enabledMask = 0;
    player = nullptr;
}

void CTrickList::Update()
{
    if (player == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i) {
        CTrick* trick = slots[i];
        if (trick == nullptr)
            continue;
        const TrickDefinition* definition = trick->GetDefinition();
        if (definition != nullptr && (definition->bitMask & enabledMask) != 0)
            trick->Update();
        else
            trick->Reset();
    }
    player->trickSeenPoint = player->attachPoint;
}

void CTrickList::OnPlayerTrick(const char*, const char*, const void* data, void* context)
{
    auto* list = static_cast<CTrickList*>(context);
    const auto* event = static_cast<const TrickEventData*>(data);
    if (list == nullptr || event == nullptr || list->player == nullptr || event->playerNode != list->player->node)
        return;
    const CTrick* performer = event->detector;
    const TrickDefinition* definition = performer != nullptr ? performer->GetDefinition() : nullptr;
    if (definition == nullptr || definition->flag != 0 || performer->keepsOthers != 0)
        return;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->slots[i] != nullptr && list->slots[i] != performer)
            list->slots[i]->Reset();
}

void CTrickList::OnPlayerCollide(const char*, const char*, const void* data, void* context)
{
    auto* list = static_cast<CTrickList*>(context);
    const auto* event = static_cast<const PlayerCollideEventData*>(data);
    if (list == nullptr || event == nullptr || list->player == nullptr || event->playerNode != list->player->node)
        return;
    CQCheckedNodeHandle handle = event->touchedNode;
    CQWorldNode* touched = handle.GetNode();
    if (!IsWallKind(touched))
        return;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->slots[i] != nullptr && list->slots[i]->keepsOnWall == 0)
            list->slots[i]->Reset();
}

CTrickList* TrickListOf(const CWendralPlayer* player)
{
    if (player == nullptr)
        return nullptr;
    PlayerComponent* component = player->components.FindById(player_component_ids::kTrick);
    return component != nullptr ? &static_cast<PlayerTrickComponent*>(component)->list : nullptr;
}

float AngleOnAttachPoint(const CWendralPlayer* player)
{
    float rx = 0.0f;
    float ry = 0.0f;
    if (!AttachRadius(player, &rx, &ry))
        return 0.0f;
    const float clamped = rx > 1.0f ? 1.0f : rx < -1.0f ? -1.0f : rx;
    float angle = std::acos(clamped);
    if (ry < 0.0f)
        angle = kTwoPi - angle;
    return angle >= kTwoPi ? 0.0f : angle;
}

int32_t AttachTurnDirection(const CWendralPlayer* player)
{
    float rx = 0.0f;
    float ry = 0.0f;
    if (player == nullptr || player->attachPoint == nullptr)
        return 0;
    if (!AttachRadius(player, &rx, &ry))
        return 1;
    const float along = player->velocity.x * ry - player->velocity.y * rx;
    return along >= 0.0f ? 1 : 2;
}

bool IsBetterTrickPlayer(const CWendralPlayer* player, const CWendralPlayer* other)
{
    if (player == nullptr || other == nullptr)
        return player != nullptr;
    if (player->trickGauge != other->trickGauge)
        return player->trickGauge > other->trickGauge;
    auto speed = [](const CWendralPlayer* p) {
        return std::sqrt(p->velocity.x * p->velocity.x + p->velocity.y * p->velocity.y + p->velocity.z * p->velocity.z);
    };
    return speed(player) >= speed(other);
}
