#pragma once
// What a player's input component gives the movement: one byte per action, bit 0 went down
// this frame, bit 1 went up, bit 2 held. Action 0 attaches or lets go, action 1 reverses.

#include "game/player/player_components.h"

#include <cstdint>

constexpr uint8_t kActionWentDown = 0x1;
constexpr uint8_t kActionWentUp = 0x2;
constexpr uint8_t kActionHeld = 0x4;
constexpr int kPlayerActionCount = 2;
constexpr int kActionAttach = 0;
constexpr int kActionReverse = 1;

// The abstract input kind under the control component; the human and computer inputs derive
// from it and write the bytes in their pass A.
class PlayerInputComponent : public PlayerComponent {
public:
    const PlayerComponentType* GetTypeRecord() const override { return &kPlayerInputComponentType; }
    void OnAttached() override { ListenOnHub(); }
    void OnDetached() override { StopListeningOnHub(); }

    bool WentDown(int action) const { return Valid(action) && (actions[action] & kActionWentDown) != 0; }
    bool Held(int action) const { return Valid(action) && (actions[action] & kActionHeld) != 0; }

    uint8_t actions[kPlayerActionCount] = {};

private:
    static bool Valid(int action) { return action >= 0 && action < kPlayerActionCount; }
};
