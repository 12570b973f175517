#pragma once
// The player's trigger component: whether the player is in a death zone (and where a player
// that crossed a death plane flies off the screen), which wall it may pass through, and which
// attach point is the nearest one in sight.

#include "game/player/player_components.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQWorldNode;

extern const PlayerComponentType kPlayerTriggerComponentType;

// The segment tests of the line of sight skip bodies of these categories.
constexpr uint32_t kAttachSightMask = 0xFFAF0000u;
// A crossed floor or ceiling sends the player this far beyond the view's edge.
constexpr float kDeathExitMargin = 25.0f;

class PlayerTriggerComponent : public PlayerComponent {
public:
    const PlayerComponentType* GetTypeRecord() const override { return &kPlayerTriggerComponentType; }
    void OnAttached() override;
    void OnDetached() override { enabled = 0; }

    // 1 when the player is in a death zone; attached 1 while it hangs on an attach point.
    int CheckDeathTriggers(int attached);
    // 1 and the wall the player may pass, or 0 and null.
    int FindIgnoredWall(CQWorldNode** out);
    CQWorldNode* FindNearestAttachPoint();
    Vector4 ComputeDeathExitTarget(const Vector4& normal) const;

    uint32_t deathByPlane = 0;
    Vector4 exitTarget = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector4 deathNormal = {0.0f, 0.0f, 0.0f, 1.0f};
    class CWendralPlayer* owner = nullptr;
};
