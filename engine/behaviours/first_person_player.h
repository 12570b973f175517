#pragma once
// The ready-made first-person walker: a prop whose node is steered by a controller
// behaviour. The second stick looks up, down and round, the first walks in the looking
// direction, a channel jumps, and two designer action lists run on jumping and on landing.
// With a physics body the walk goes through the simulation object's character; without one
// the node's moving transform is driven directly.

#include "engine/behaviours/prop_behaviour.h"

#include <cstdint>


// Where each setting lies in the designer class's attribute block at this program's pointer
// width; -1 for a setting the class lacks.
struct FirstPersonLayout {
    uint32_t classHash;
    int32_t turnSpeed;
    int32_t moveSpeed;
    int32_t jumpHeight;
    int32_t jumpActions;
    int32_t landActions;
    int32_t controller;
    int32_t jumpChannel;
};
const FirstPersonLayout& GetFirstPersonLayout();

class CQBehaviourPlayer1stPerson : public CQBehaviourProp {
public:
    static constexpr char kClassName[] = "CQBehaviourPlayer1stPerson";
    static constexpr char kSettingsClassName[] = "DefaultStrellPlayer1stPerson";
    // Updates after leaving the ground in which a jump is still allowed, the leaving one included.
    static constexpr uint8_t kGroundFrames = 8;
    // Beyond this pitch the angles are not read back from the node: near the poles the
    // orientation no longer gives them back.
    static constexpr float kReadBackPitch = 1.5393804f;
    static constexpr float kPitchLimit = 1.5707964f;

    explicit CQBehaviourPlayer1stPerson(CQWorldNode* node);

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 9: the character and the jump speed from the body's world gravity.
    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override;

    float pitch = 0.0f;
    float yaw = 0.0f;
    uint8_t groundFrames = 0;
    float jumpSpeed = 0.0f;
};

void RegisterFirstPersonPlayer();
