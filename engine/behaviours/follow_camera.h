#pragma once
// The follow camera: a camera behaviour that moves its node every sector update to orbit a
// target node. It keeps a smoothed pivot above the target, holds the horizontal distance in
// a band (optionally widened with the target's speed), keeps the height within a tolerance,
// swings behind an upright target, lets a pad turn and zoom, pulls in front of the first
// sector's geometry and looks at the pivot. Its settings live in its entity instance and are
// read afresh every update.

#include "engine/behaviours/camera_behaviour.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQController;
class CQEntityClass;
class Transform;

// Where each setting lies in the entity instance's attribute block, taken from the designer
// catalogue's layout at this program's pointer width; -1 for a setting the class lacks.
struct FollowCameraLayout {
    uint32_t classHash;
    int32_t target;
    int32_t pivotHeight;
    int32_t pivotForward;
    int32_t localFrame;
    int32_t pivotSmoothing;
    int32_t distanceSmoothing;
    int32_t minDistance;
    int32_t maxDistance;
    int32_t speedZoom;
    int32_t speedForMaxDistance;
    int32_t heightTolerance;
    int32_t cameraHeight;
    int32_t yawOffset;
    int32_t yawTolerance;
    int32_t yawSmoothing;
};
const FollowCameraLayout& GetFollowCameraLayout();

// The settings as values (a copy of the instance's).
struct FollowCameraSettings {
    uint32_t targetHash = 0;
    float pivotHeight = 0.0f;
    float pivotForward = 0.0f;
    bool localFrame = false;
    float pivotSmoothing = 1.0f;
    float distanceSmoothing = 1.0f;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    bool speedZoom = false;
    float speedForMaxDistance = 0.0f;
    float heightTolerance = 0.0f;
    float cameraHeight = 0.0f;
    float yawOffset = 0.0f;
    float yawTolerance = 0.0f;
    float yawSmoothing = 1.0f;
};

// Copies the settings out of an instance of the follow camera's class (or one derived from it);
// false for any other instance.
bool ReadFollowCameraSettings(CQEntityClass* instance, FollowCameraSettings* out);
// Writes them back (the target's name hash is left alone); false for another class.
bool WriteFollowCameraSettings(CQEntityClass* instance, const FollowCameraSettings& settings);

// The share of a gap a smoothing factor closes in a step of dt seconds: 1 - (1 - s)^dt.
float FollowBlend(float smoothing, float dt);

class CQBehaviourFollowCamera : public CQBehaviourCamera {
public:
    static constexpr char kClassName[] = "CQBehaviourFollowCamera";
    static constexpr char kSettingsClassName[] = "DefaultStrellFollowCamera";
    static constexpr int kChannelLeftRight = 0;
    static constexpr int kChannelMoveInOut = 1;

    explicit CQBehaviourFollowCamera(CQWorldNode* node);
    // Lets go of the controller and the target's transform.
    ~CQBehaviourFollowCamera() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 0: the pad controller, the camera's transform, the target and the first pivot.
    int Notify(CQMode_World* world, int stage) override;
    // One update without smoothing or tolerances at the middle distance: the camera jumps to
    // its resting place. The settings are as they were afterwards.
    void Reset() override;
    void OnSectorUpdate() override;

    Vector3 lastDesiredPivot = {0.0f, 0.0f, 0.0f, 1.0f};
    // The target node's transform, held with one reference; null: no target.
    Transform* targetTransform = nullptr;
    Vector3 pivot = {0.0f, 0.0f, 0.0f, 1.0f};
    // Owned (one reference).
    CQController* controller = nullptr;

private:
    void HoldTargetTransform(Transform* transform);
    void ReleaseController();
    // A channel's value over its range (0 without the channel).
    float ChannelShare(int channel) const;
};
