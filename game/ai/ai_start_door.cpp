#include "game/ai/ai_start_door.h"

#include "engine/behaviours/trigger.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/world/world_node.h"
#include "framework/input/controllers.h"
#include "game/player/human_input.h"
#include "game/player/wendral_player.h"
#include "game/world/designer_values.h"
#include "game/world/game_records.h"
#include "game/world/node_kinds.h"
#include "game/world/player_triggers.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr int kStageBuild = 2;
constexpr int kKillChannelA = 2;
constexpr int kKillChannelB = 3;

CWendralPlayer* PlayerOf(CQWorldNode* node)
{
    CQBehaviour* prop = node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindProp) : nullptr;
    return prop != nullptr && prop->IsA(CWendralPlayer::GetTypeId()) ? static_cast<CWendralPlayer*>(prop) : nullptr;
}

CQWorldNode* NodeField(CQEntityClass* record, const char* field, CQWorldNode* context)
{
    if (record == nullptr)
        return nullptr;
    PropertyRef ref = PropertyRef::Init();
    if (record->FindProperty(HashName(field), &ref) == 0 || ref.indirect != 0 || ref.type.typeHash != kTypeNode)
        return nullptr;
    return DesignerNodeOf(ref.address, context);
}

CQBehaviourTrigger* TriggerOf(CQWorldNode* node)
{
    CQBehaviour* behaviour = node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindTrigger) : nullptr;
    return static_cast<CQBehaviourTrigger*>(behaviour);
}

} // namespace

// ---- start door -----------------------------------------------------------------------------

CAIStartLevelDoor::~CAIStartLevelDoor()
{
    UnsubscribeGameEvent(&subscription);
}

uint32_t CAIStartLevelDoor::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CAIStartLevelDoor::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralBehaviour::IsA(typeId);
}

int CAIStartLevelDoor::Notify(CQMode_World* world, int stage)
{
    const int result = CWendralBehaviour::Notify(world, stage);
    if (stage == kStageBuild) {
        CQEntityClass* record = GetEntityInstance(true);
        ReadDesignerField(record, HashName("m_StartSpawnDelay"), kTypeFloat, &m_StartSpawnDelay, sizeof(float));
        ReadDesignerField(record, HashName("m_SpawnInterval"), kTypeFloat, &m_SpawnInterval, sizeof(float));
        wallPassTrigger = NodeField(record, "m_WallPassTrigger", node);
        passageTrigger = NodeField(record, "m_PassageTrigger", node);
        UnsubscribeGameEvent(&subscription);
        SubscribeGameEvent("OnGameStart", &subscription, &CAIStartLevelDoor::OnGameStart, this);
    }
    return result;
}

void CAIStartLevelDoor::OnGameStart(const char*, const char*, const void* data, void* context)
{
    auto* self = static_cast<CAIStartLevelDoor*>(context);
    const auto* record = static_cast<const GameStartRecord*>(data);
    if (self == nullptr || record == nullptr)
        return;
    self->playerCount = 0;
    self->passedCount = 0;
    self->nextPlayer = 0;
    self->openingTimer = 0.0f;
    self->spawnTimer = 0.0f;
    self->opening = 0;
    for (uint8_t& flag : self->passed)
        flag = 0;
    const int32_t count = record->playerNodeCount;
    for (int32_t i = 0; i < count; ++i) {
        CWendralPlayer* player = PlayerOf(GameStartPlayerNode(record, i));
        if (player == nullptr)
            continue;
        if (self->playerCount >= kDoorPlayerCount) {
            bkMessage("CAIStartLevelDoor::OnGameStart: the door holds %d players; player %d is not held\n",
                      kDoorPlayerCount, int(player->PlayerIndex()));
            continue;
        }
        self->players[self->playerCount++] = player;
        player->allowedToRespawn = 0;
    }
    self->active = 1;
}

void CAIStartLevelDoor::OnSectorUpdate()
{
    if (active == 0)
        return;
    openingTimer += timedelta;
    if (opening == 0) {
        if (openingTimer > m_StartSpawnDelay) {
            opening = 1;
            if (node != nullptr && !node->IsNone())
                node->Flags() |= kDoorOpenFlag;
        }
    } else {
        spawnTimer += timedelta;
        if (spawnTimer > m_SpawnInterval) {
            spawnTimer = 0.0f;
            Release();
        }
    }
    if (active != 0)
        TestPassage();
}

void CAIStartLevelDoor::Release()
{
    if (nextPlayer >= playerCount) {
        active = 0;
        return;
    }
    CWendralPlayer* player = players[nextPlayer++];
    CQBehaviour* pass = wallPassTrigger != nullptr && !wallPassTrigger->IsNone()
                            ? wallPassTrigger->GetBehaviour(kBehaviourKindTrigger)
                            : nullptr;
    if (pass != nullptr && pass->IsA(CWendralPlayerIgnoreWallCollisionTrigger::GetTypeId()))
        static_cast<CWendralPlayerIgnoreWallCollisionTrigger*>(pass)->SetPlayerNumber(uint32_t(player->PlayerIndex()));
    player->Spawn();
    player->allowedToRespawn = 1;
}

void CAIStartLevelDoor::TestPassage()
{
    CQBehaviourTrigger* trigger = TriggerOf(passageTrigger);
    if (trigger == nullptr)
        return;
    for (int32_t i = 0; i < playerCount; ++i) {
        if (passed[i] != 0)
            continue;
        const Vector4 at = players[i]->WorldPosition();
        const float point[4] = {at.x, at.y, at.z, 1.0f};
        if (trigger->IsInside(point)) {
            passed[i] = 1;
            ++passedCount;
        }
    }
    if (passedCount == playerCount && playerCount > 0 && node != nullptr && !node->IsNone())
        node->Flags() |= kDoorAllPassedFlag;
}

// ---- debug kill input -----------------------------------------------------------------------

uint32_t CDebugDeathInput::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CDebugDeathInput::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

void CDebugDeathInput::OnSectorUpdate()
{
    CQMode_World* world = node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
    if (!gathered && world != nullptr) {
        gathered = true;
        WorldNodeIterator nodes(GameClasses().wendralPlayer, world);
        int32_t count = 0;
        while (CQWorldNode* n = nodes.Next())
            if (CWendralPlayer* player = PlayerOf(n); player != nullptr && count < kDoorPlayerCount)
                players[count++] = player;
    }
    for (int32_t i = 0; i < kDoorPlayerCount; ++i) {
        CWendralPlayer* player = players[i];
        if (player == nullptr || player->active == 0)
            continue;
        korvex::framework::controller::CController* controller = PlayerController(player);
        if (controller == nullptr)
            continue;
        auto pressed = [&](int channel, float* value) {
            *value = controller->GetChannelAnalogue(channel, 0);
            return *value != 0.0f && controller->IsChannelActive(channel, 0);
        };
        // Channel 2 kills slots 0 and 2, channel 3 slots 1 and 3, by the value's sign.
        int32_t victim = -1;
        float value = 0.0f;
        if (pressed(kKillChannelA, &value))
            victim = value < 0.0f ? 0 : 2;
        else if (pressed(kKillChannelB, &value))
            victim = value > 0.0f ? 1 : 3;
        // A held channel reports a press every frame: a player already dying or waiting is not
        // killed again (each death costs a life).
        if (victim < 0 || players[victim] == nullptr || players[victim]->dying != 0 ||
            players[victim]->waitingForRespawn != 0)
            continue;
        players[victim]->creditedKiller = victim != i ? player : nullptr;
        players[victim]->Die();
    }
}
