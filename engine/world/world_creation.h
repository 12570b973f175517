#pragma once
// Opening worlds by name: one replaceable world-open function (by default CreateWorldMode),
// which the engine's start-up calls for each "world" boot setting and the feature actions at
// run time. It makes a mode of the configured world class (by default "CQMode_World") through
// the mode factory, queues its push on the mode stack and names it.

#include <cstdint>

class CQMode;
class CQMode_World;

// What the engine's start-up and the feature actions open a world for.
constexpr int kWorldOpenBootSetting = 1;
constexpr int kWorldOpenDefault = 2;
constexpr int kWorldOpenLoadAction = 4;
constexpr int kWorldOpenKeepReservations = 7;  // clears world flag 0x1000
constexpr int kWorldOpenNoReservations = 8;    // sets world flag 0x1000

constexpr int kWorldClassNameLength = 128;

// Makes the mode a world is opened as, in place of the mode factory.
struct WorldCreator {
    CQMode* (*create)(const char* name, int a, int b, WorldCreator* self);
};

using WorldOpenFunction = CQMode_World* (*)(WorldCreator* creator, uint32_t classHash, const char* name,
                                            const char* folder, int type);

// The world mode, its push queued and its name given; null when no world class makes one, or
// when the mode made is not a world or no name is given (the push stays queued).
CQMode_World* CreateWorldMode(WorldCreator* creator, uint32_t classHash, const char* name, const char* folder,
                              int type);

// The world-open function in use; null restores CreateWorldMode. Answers the previous one.
WorldOpenFunction SetWorldOpenFunction(WorldOpenFunction function);
CQMode_World* OpenWorld(WorldCreator* creator, uint32_t classHash, const char* name, const char* folder, int type);

// The world class modes are made of when no class is given; cut to 127 characters. Null or
// empty leaves it.
void SetWorldClassName(const char* name);
const char* WorldClassName();
