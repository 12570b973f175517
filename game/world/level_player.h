#pragma once
// What the level objects ask of a player: the player behaviour answers it, and the running
// game lists its players through the port the program installs. Without a port there are no
// players to spawn.

#include <cstdint>

class CQWorldNode;

class LevelPlayer {
public:
    virtual ~LevelPlayer() = default;
    virtual int32_t PlayerIndex() const = 0;
    virtual CQWorldNode* PlayerNode() const = 0;
    // The time the player cannot be hurt, in seconds.
    virtual float ImmunityTimer() const = 0;
    virtual void SetImmunityTimer(float seconds) = 0;
    // Active, human, waiting to respawn, allowed to respawn, and not one that respawns on its
    // own input: such a player waits for a spawn point.
    virtual bool WaitsForSpawnPoint() const = 0;
    // Brings the player back into the game where its node stands.
    virtual void Spawn() = 0;
};

class LevelPlayerPort {
public:
    virtual ~LevelPlayerPort() = default;
    virtual int32_t PlayerCount() = 0;
    // Player i of the running game, or null.
    virtual LevelPlayer* PlayerAt(int32_t i) = 0;
};

// Installs the port (null: none); answers the one it replaces.
LevelPlayerPort* SetLevelPlayerPort(LevelPlayerPort* port);
// The installed port, or null.
LevelPlayerPort* GetLevelPlayerPort();
