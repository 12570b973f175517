#include "game/objects/wall_with_fx.h"

#include "engine/world/world_node.h"
#include "game/objects/game_sounds.h"
#include "game/objects/level_interactives.h"
#include "platform/kernel/base/name_hash.h"

uint32_t CWallWithFx::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CWallWithFx::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CWendralProp::IsA(typeId);
}

CQBehaviour* CWallWithFx::Emitter() const
{
    return NodeSoundEmitter(node);
}

// Without an emitter nothing plays; without a master nothing plays and the level is told once.
void CWallWithFx::PlaySound(const Vector3& position)
{
    CQBehaviour* emitter = Emitter();
    InGameSoundManager* sounds = emitter != nullptr ? CheckedInGameSoundManager(node->GetWorld()) : nullptr;
    if (sounds != nullptr)
        sounds->Play(emitter, position);
}

void CWallWithFx::StartSound(const Vector3& position, float duration)
{
    CQBehaviour* emitter = Emitter();
    InGameSoundManager* sounds = emitter != nullptr ? CheckedInGameSoundManager(node->GetWorld()) : nullptr;
    if (sounds != nullptr)
        sounds->PlayAt(emitter, position, duration);
}

void CWallWithFx::StopSound(int32_t immediate)
{
    CQBehaviour* emitter = Emitter();
    InGameSoundManager* sounds = emitter != nullptr ? CheckedInGameSoundManager(node->GetWorld()) : nullptr;
    if (sounds != nullptr)
        sounds->StopEmitter(emitter, immediate);
}
