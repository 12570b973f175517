#pragma once
// The roller ball: a prop whose physics ball the first stick pushes, in the direction the
// current camera looks, so that pushing forward always rolls it away from the viewer. The
// rolling itself is the simulation's.

#include "engine/behaviours/prop_behaviour.h"

#include <cstdint>

class CQBehaviourRollerBall : public CQBehaviourProp {
public:
    static constexpr char kClassName[] = "CQBehaviourRollerBall";
    static constexpr char kSettingsClassName[] = "KorvexRollerBall";
    // Stick deflections up to this push nothing.
    static constexpr float kDeadZone = 0.1f;

    explicit CQBehaviourRollerBall(CQWorldNode* node);

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Animates the model, then pushes the ball; the settings are read afresh each time.
    void OnSectorUpdate() override;
};

void RegisterRollerBall();
