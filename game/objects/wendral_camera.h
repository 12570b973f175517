#pragma once
// The game's camera behaviour: an engine camera behaviour whose camera is the game's own
// object, so that what looks for the game's camera (sound placement) finds it by class.

#include "engine/behaviours/camera_behaviour.h"
#include "engine/core/camera.h"
#include "game/world/game_behaviours.h"

#include <cstdint>

// The camera's flags: field of view, clip distances, applied when current.
constexpr uint32_t kWendralCameraFlags = 7;
// The designer class of the game's camera nodes.
constexpr uint32_t kWendralCameraClassHash = 0x0ef60d42;  // WendralCamera

class WendralCameraObject : public CQCamera {
public:
    WendralCameraObject() : CQCamera("CQCamera", kWendralCameraFlags) {}
};

class CWendralCamera : public WendralBehaviourMixin<CQBehaviourCamera> {
public:
    static constexpr char kClassName[] = "CWendralCamera";
    explicit CWendralCamera(CQWorldNode* node) : WendralBehaviourMixin(node) {}
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    CQCamera* CreateCamera() override;
};
