#pragma once
// Where the game's sounds play and who plays them. The play area is a 1920 x 1080 screen: a
// sound is placed at (x, y, 750) in a level, which a world knows by a node of the game camera's
// designer class; elsewhere (menus and other worlds) at the screen's centre. The in-game master
// sound manager plays the level objects' emitters; it names itself in the slot below while it
// lives, and a call without one plays nothing and says so once for the level.

#include "maths/maths_types.h"

#include <cstdint>

class CQBehaviour;
class CQMode_World;

constexpr float kGameSoundCentreX = 960.0f;
constexpr float kGameSoundCentreY = 540.0f;
constexpr float kGameSoundDepth = 750.0f;
constexpr float kGameSoundMinDistance = 19999.0f;
constexpr float kGameSoundMaxDistance = 90000.0f;
// A one-shot emitter sound outside a level is heard only this far.
constexpr float kGameSoundCentredOneShotMaxDistance = 20000.0f;

// Whether the world holds a node of the game camera's designer class.
bool WorldHasGameCamera(CQMode_World* world);

// What a sound is played with.
enum class GameSoundUse {
    kOneShot,  // an emitter's one-shot sample
    kHandle,   // an emitter's current handle
};
struct GameSoundPlace {
    Vector3 position;  // w = 1
    float minDistance;
    float maxDistance;
    bool inLevel;  // the world has the game camera: the given x and y were used
};
GameSoundPlace PlaceGameSound(CQMode_World* world, float x, float y, GameSoundUse use);

// The master sound manager's operations that the level objects call with their emitter.
class InGameSoundManager {
public:
    virtual ~InGameSoundManager() = default;
    // A one-shot sample of the emitter at a position.
    virtual void Play(CQBehaviour* emitter, const Vector3& position) = 0;
    // The emitter's current handle at a position; a duration above 0 limits it in seconds.
    virtual void PlayAt(CQBehaviour* emitter, const Vector3& position, float duration) = 0;
    virtual void StopEmitter(CQBehaviour* emitter, int32_t immediate) = 0;
};
// Names the in-game master (null: none); answers the one it replaces.
InGameSoundManager* SetInGameSoundManager(InGameSoundManager* manager);
InGameSoundManager* GetInGameSoundManager();

// The slot's master, checked: without one the first call in a world says so (once per level)
// and the answer is null.
InGameSoundManager* CheckedInGameSoundManager(CQMode_World* world);
// Says once per world that it has no master; a null world counts as one world.
void ReportNoInGameSoundManager(const CQMode_World* world);
// A master came or went: the next world without one is told again.
void ForgetNoInGameSoundManagerReports();
