#pragma once
// The triggers that act on players: a sphere that kills the player inside it, and a box in
// which one player may pass through one wall (the start door opens its wall this way). The
// plane that kills a player falling through it is the engine's plane trigger on a node of the
// designer class `WendralPlayerDeathTrigger`.

#include "game/world/game_behaviours.h"

#include <cstdint>

// Designer class `WendralPlayerDeathSphereTrigger`; it kills from the start.
class CWendralPlayerDeathSphereTrigger : public CWendralTrigger<CQBehaviourTriggerSphere> {
public:
    static constexpr char kClassName[] = "CWendralPlayerDeathSphereTrigger";
    explicit CWendralPlayerDeathSphereTrigger(CQWorldNode* node) : CWendralTrigger(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    bool active = true;
};

// Designer class `WendralPlayerIgnoreWallCollisionTrigger`: a node reference to the wall that
// may be passed, then the number of the player who may pass it (u32, default 0). Closed until
// a designer action opens it.
class CWendralPlayerIgnoreWallCollisionTrigger : public CWendralTrigger<CQBehaviourTriggerBox> {
public:
    static constexpr char kClassName[] = "CWendralPlayerIgnoreWallCollisionTrigger";
    explicit CWendralPlayerIgnoreWallCollisionTrigger(CQWorldNode* node) : CWendralTrigger(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // The wall the record names, or null.
    CQWorldNode* PassableWall() const;
    uint32_t PlayerNumber() const;
    // Writes the record's player number; false without a record that has one.
    bool SetPlayerNumber(uint32_t number);

    bool active = false;
};
