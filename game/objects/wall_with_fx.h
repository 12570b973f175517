#pragma once
// A wall with effects (designer class `WallWithFX`, a `Wall` with effect settings): besides
// what every wall does to a player, it plays the sound emitter on its node through the in-game
// master sound manager, one-shot or held, and stops it.

#include "game/world/game_behaviours.h"
#include "maths/maths_types.h"

#include <cstdint>

class CWallWithFx : public CWendralProp {
public:
    static constexpr char kClassName[] = "CWallWithFx";
    explicit CWallWithFx(CQWorldNode* node) : CWendralProp(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // The sound emitter on its node, or null.
    CQBehaviour* Emitter() const;
    // The emitter's one-shot sample at a position.
    void PlaySound(const Vector3& position);
    // The emitter's held sound at a position, for `duration` seconds when above 0.
    void StartSound(const Vector3& position, float duration);
    void StopSound(int32_t immediate);
};
