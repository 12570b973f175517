#pragma once
// What a player's input component gives the movement: one byte per action, bit 0 went down
// this frame, bit 1 went up, bit 2 held. Action 0 attaches or lets go, action 1 reverses.

#include "game/player/player_components.h"

#include <cstdint>

constexpr uint8_t kActionWentDown = 0x1;
constexpr uint8_t kActionWentUp = 0x2;
constexpr uint8_t kActionHeld = 0x4;
constexpr int kPlayerActionCount = 2;
// Room for more actions than the two the game uses.
constexpr int kActionStateCount = 15;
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

    // Bits 0 and 1 of every state: what the previous frame saw go down or up is forgotten.
    void ClearEdges()
    {
        for (uint8_t& state : actions)
            state = uint8_t(state & ~(kActionWentDown | kActionWentUp));
    }
    // Held this frame: "went down" only on the first frame it is held.
    void SetActionDown(int action)
    {
        if (!Valid(action))
            return;
        uint8_t state = actions[action];
        if ((state & kActionHeld) == 0)
            state |= kActionWentDown;
        actions[action] = uint8_t((state & ~kActionWentUp) | kActionHeld);
    }
    // Not held this frame.
    void SetActionUp(int action)
    {
        if (Valid(action))
            actions[action] = uint8_t((actions[action] & ~(kActionWentDown | kActionHeld)) | kActionWentUp);
    }

    uint8_t actions[kActionStateCount] = {};

private:
    static bool Valid(int action) { return action >= 0 && action < kActionStateCount; }
};
