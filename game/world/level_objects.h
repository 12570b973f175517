#pragma once
// The level objects the players meet: the attach point a rope hooks onto, the gravity vortex
// that pulls a player in, and the spawn point that brings a waiting player back.

#include "game/world/game_behaviours.h"
#include "game/world/message_hub.h"
#include "maths/maths_types.h"
#include "maths/typed_message.h"

#include <cstdint>

class LevelPlayer;

// Attach points hold one slot per player index.
constexpr int32_t kAttachPointSlots = 4;

// The attach point's feedback: the player it is nearest to, with whether that player's gauge
// is full; and a player's try to attach, with whether the point took it.
class AttachPointNearestPlayerMessage : public TypedDelegate<AttachPointNearestPlayerMessage> {
public:
    int32_t playerIndex = 0;
    int32_t gaugeFull = 0;
};
class AttachPointAttachAttemptMessage : public TypedDelegate<AttachPointAttachAttemptMessage> {
public:
    int32_t playerIndex = 0;
    int32_t accepted = 0;
};

// Designer class `AttachPoint`: its first field `m_IsActive` (byte, default 1).
class CAttachPoint : public CWendralProp {
public:
    static constexpr char kClassName[] = "CAttachPoint";
    explicit CAttachPoint(CQWorldNode* node) : CWendralProp(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // Fills the slot of the player's index; a player index outside 0-3 finds no slot (a
    // message, nothing written).
    bool OnPlayerAttached(LevelPlayer* player);
    // Clears the slot of the player's index when it holds that player.
    void OnPlayerDetached(LevelPlayer* player);
    LevelPlayer* Occupant(int32_t slot) const;

    void NotifyNearestPlayer(int32_t playerIndex, bool gaugeFull);
    void NotifyAttachAttempt(int32_t playerIndex, bool accepted);

    // Whether players may choose the point (the designer's switch).
    bool IsActive() const;

    // The point's feedback channel: its effects and sounds listen here.
    MessageHub hub;
    LevelPlayer* occupants[kAttachPointSlots] = {};
};

// Designer class `GravityVortex`: its first two values are the attraction and the drag.
class CGravityVortex : public CWendralProp {
public:
    static constexpr char kClassName[] = "CGravityVortex";
    explicit CGravityVortex(CQWorldNode* node) : CWendralProp(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // The node's world position; the origin without a transform.
    Vector3 Position() const;
    // 0 when the designer gave none.
    float Attraction() const;
    float Drag() const;

    bool active = true;
};

// Designer class `PlayerSpawn`: the immunity time it gives (its first Float, default 0) and
// the player index it serves (its first integer, -1 any).
class CPlayerSpawn : public CWendralBehaviour {
public:
    static constexpr char kClassName[] = "CPlayerSpawn";
    static constexpr int32_t kAnyPlayer = -1;
    explicit CPlayerSpawn(CQWorldNode* node) : CWendralBehaviour(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // Each frame: the lowest-index player that waits for a spawn point and that this point
    // serves is spawned here.
    void OnSectorUpdate() override;

    // Gives the player the point's immunity time, moves its node to the point and spawns it.
    void SpawnPlayer(LevelPlayer* player);

    float ImmunityTime() const;
    int32_t ServedPlayer() const;
};
