#include "game/world/level_objects.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"
#include "game/world/designer_values.h"
#include "game/world/level_player.h"
#include "game/world/node_kinds.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr uint8_t kAttachPointActiveDefault = 1;

uint32_t PlayerSpawnClass()
{
    static const uint32_t hash = HashName("PlayerSpawn");
    return hash;
}

uint32_t IsActiveField()
{
    static const uint32_t hash = HashName("m_IsActive");
    return hash;
}

} // namespace

uint32_t CAttachPoint::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CAttachPoint::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

bool CAttachPoint::OnPlayerAttached(LevelPlayer* player)
{
    if (player == nullptr)
        return false;
    const int32_t index = player->PlayerIndex();
    if (index < 0 || index >= kAttachPointSlots) {
        bkMessage("CAttachPoint::OnPlayerAttached: player index %d has no slot (0-3)\n", index);
        return false;
    }
    occupants[index] = player;
    return true;
}

void CAttachPoint::OnPlayerDetached(LevelPlayer* player)
{
    if (player == nullptr)
        return;
    const int32_t index = player->PlayerIndex();
    if (index >= 0 && index < kAttachPointSlots && occupants[index] == player)
        occupants[index] = nullptr;
}

LevelPlayer* CAttachPoint::Occupant(int32_t slot) const
{
    return slot >= 0 && slot < kAttachPointSlots ? occupants[slot] : nullptr;
}

void CAttachPoint::NotifyNearestPlayer(int32_t playerIndex, bool gaugeFull)
{
    AttachPointNearestPlayerMessage message;
    message.playerIndex = playerIndex;
    message.gaugeFull = gaugeFull ? 1 : 0;
    hub.Post(&message, 1);
}

void CAttachPoint::NotifyAttachAttempt(int32_t playerIndex, bool accepted)
{
    AttachPointAttachAttemptMessage message;
    message.playerIndex = playerIndex;
    message.accepted = accepted ? 1 : 0;
    hub.Post(&message, 1);
}

bool CAttachPoint::IsActive() const
{
    uint8_t active = kAttachPointActiveDefault;
    ReadDesignerField(DesignerRecordOf(this, GameClasses().attachPoint), IsActiveField(), kTypeByteBool, &active,
                      sizeof active);
    return active != 0;
}

uint32_t CGravityVortex::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CGravityVortex::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

Vector3 CGravityVortex::Position() const
{
    Transform* transform = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    return transform != nullptr ? transform->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
}

float CGravityVortex::Attraction() const
{
    float value = 0.0f;
    ReadDesignerValueAt(DesignerRecordOf(this, GameClasses().gravityVortex), 0, kTypeFloat, &value, sizeof value);
    return value;
}

float CGravityVortex::Drag() const
{
    float value = 0.0f;
    ReadDesignerValueAt(DesignerRecordOf(this, GameClasses().gravityVortex), 1, kTypeFloat, &value, sizeof value);
    return value;
}

uint32_t CPlayerSpawn::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CPlayerSpawn::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

float CPlayerSpawn::ImmunityTime() const
{
    float value = 0.0f;
    ReadFirstDesignerValueOfType(DesignerRecordOf(this, PlayerSpawnClass()), kTypeFloat, &value, sizeof value);
    return value;
}

int32_t CPlayerSpawn::ServedPlayer() const
{
    CQEntityClass* record = DesignerRecordOf(this, PlayerSpawnClass());
    int32_t value = kAnyPlayer;
    if (!ReadFirstDesignerValueOfType(record, kTypeInt32, &value, sizeof value))
        ReadFirstDesignerValueOfType(record, kTypeEnum, &value, sizeof value);
    return value;
}

void CPlayerSpawn::SpawnPlayer(LevelPlayer* player)
{
    if (player == nullptr)
        return;
    const float immunity = ImmunityTime();
    CQWorldNode* playerNode = player->PlayerNode();
    Transform* here = node != nullptr && !node->IsNone() ? node->TransformField() : nullptr;
    const bool placed = playerNode != nullptr && !playerNode->IsNone() && here != nullptr;
    const Vector3 position = placed ? here->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    player->SetImmunityTimer(immunity);
    if (placed)
        playerNode->PlaceAt(&position, nullptr, nullptr, nullptr, 1);
    player->Spawn();
    // The spawn resets the player, which clears its immunity and puts it back where it first
    // stood: the point's immunity and place are given again so that they hold.
    player->SetImmunityTimer(immunity);
    if (placed)
        playerNode->PlaceAt(&position, nullptr, nullptr, nullptr, 1);
}

void CPlayerSpawn::OnSectorUpdate()
{
    LevelPlayerPort* port = GetLevelPlayerPort();
    if (port == nullptr)
        return;
    const int32_t served = ServedPlayer();
    LevelPlayer* chosen = nullptr;
    const int32_t count = port->PlayerCount();
    for (int32_t i = 0; i < count; ++i) {
        LevelPlayer* player = port->PlayerAt(i);
        if (player == nullptr || !player->WaitsForSpawnPoint())
            continue;
        if (served != kAnyPlayer && player->PlayerIndex() != served)
            continue;
        if (chosen == nullptr || player->PlayerIndex() < chosen->PlayerIndex())
            chosen = player;
    }
    SpawnPlayer(chosen);
}
