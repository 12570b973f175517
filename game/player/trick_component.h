#pragma once
// The player's trick component: owns the player's trick list, runs it once a frame and resets
// its detectors when the player dies or reverses.

#include "game/player/player_components.h"
#include "game/player/trick.h"

extern const PlayerComponentType kPlayerTrickComponentType;

class PlayerTrickComponent : public PlayerComponent {
public:
    const PlayerComponentType* GetTypeRecord() const override { return &kPlayerTrickComponentType; }
    void Init() override;
    void PassA() override { list.Update(); }
    // Builds the list for the player and listens on its hub.
    void OnAttached() override;
    void OnDetached() override;

    CTrickList list;

private:
    static void OnDied(const Delegate* message, void* context);
    static void OnReverse(const Delegate* message, void* context);
};
