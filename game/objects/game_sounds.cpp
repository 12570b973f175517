#include "game/objects/game_sounds.h"

#include "engine/world/world_mode.h"
#include "game/objects/wendral_camera.h"

namespace {

InGameSoundManager* g_inGameSounds = nullptr;

} // namespace

bool WorldHasGameCamera(CQMode_World* world)
{
    return world != nullptr && world->FindNodeOfClass(kWendralCameraClassHash, 1, nullptr) != nullptr;
}

GameSoundPlace PlaceGameSound(CQMode_World* world, float x, float y, GameSoundUse use)
{
    GameSoundPlace place{{x, y, kGameSoundDepth, 1.0f}, kGameSoundMinDistance, kGameSoundMaxDistance, true};
    if (WorldHasGameCamera(world))
        return place;
    place.position = {kGameSoundCentreX, kGameSoundCentreY, kGameSoundDepth, 1.0f};
    place.inLevel = false;
    if (use == GameSoundUse::kOneShot)
        place.maxDistance = kGameSoundCentredOneShotMaxDistance;
    return place;
}

InGameSoundManager* SetInGameSoundManager(InGameSoundManager* manager)
{
    InGameSoundManager* previous = g_inGameSounds;
    g_inGameSounds = manager;
    return previous;
}

InGameSoundManager* GetInGameSoundManager()
{
    return g_inGameSounds;
}
