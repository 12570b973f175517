#include "game/objects/game_sounds.h"

#include "engine/world/world_mode.h"
#include "game/objects/wendral_camera.h"
#include "platform/kernel/log/messages.h"

namespace {

InGameSoundManager* g_inGameSounds = nullptr;
// The world last told it has no master (one message per level).
const CQMode_World* g_reportedWorld = nullptr;
bool g_reportedNoWorld = false;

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

void ReportNoInGameSoundManager(const CQMode_World* world)
{
    if (world != nullptr ? world == g_reportedWorld : g_reportedNoWorld)
        return;
    bkMessage("Sounds: no in-game master sound manager in this level; its sounds are not played\n");
    if (world != nullptr)
        g_reportedWorld = world;
    else
        g_reportedNoWorld = true;
}

void ForgetNoInGameSoundManagerReports()
{
    g_reportedWorld = nullptr;
    g_reportedNoWorld = false;
}

InGameSoundManager* CheckedInGameSoundManager(CQMode_World* world)
{
    if (g_inGameSounds == nullptr)
        ReportNoInGameSoundManager(world);
    return g_inGameSounds;
}
