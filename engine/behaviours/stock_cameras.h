#pragma once
// Two cameras that move without input. The security camera pans to and fro about its node's
// vertical axis, resting at each end. The tracking camera stands on one thing and looks at
// another: each may be a node carrying a spline (the camera then travels along it), or a
// node itself. Both take their settings from their entity instance (the tracking camera's
// own, when it was given one, else its node's); the data stream gives them only the lens. A
// tracking camera's source may also be a named part of a node's prop model.

#include "engine/behaviours/camera_behaviour.h"

#include <cstddef>
#include <cstdint>

class AttachedTransform;
class BlendedTransform;
class CQEntityClass;
class PropPartSource;
class SplineFollower;
class SweepTransform;
class Transform;

class CQBehaviourSecurityCamera : public CQBehaviourCamera {
public:
    static constexpr char kClassName[] = "CQBehaviourSecurityCamera";
    static constexpr char kSettingsClassName[] = "DefaultStrellSecurityCamera";

    explicit CQBehaviourSecurityCamera(CQWorldNode* node);
    ~CQBehaviourSecurityCamera() override;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    // Stage 0: the sweep, based on a copy of the node's transform, becomes the camera's
    // transform and the node's extra transform.
    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override;

    // Held with one reference; null before stage 0.
    SweepTransform* sweep = nullptr;
    float elapsed = 0.0f;
};

// Tracking options.
constexpr uint32_t kTrackingUseWrap = 0x1;
constexpr uint32_t kTrackingSplineTimer = 0x2;

// Keys of the tracking camera's settings in its designer class.
constexpr uint32_t kTrackingKeyPositionNode = 0xe61b2592;  // m_source
constexpr uint32_t kTrackingKeyPositionPart = 0x0c7a6ec7;  // m_trackingcameratext1
constexpr uint32_t kTrackingKeyTargetNode = 0xfe701d84;    // m_target
constexpr uint32_t kTrackingKeyTargetPart = 0xaf3b835a;    // m_targetnode
constexpr uint32_t kTrackingKeySpeed = 0xede56387;         // m_trackingspeed
constexpr uint32_t kTrackingKeySplineMode = 0xc2f2dc85;    // m_splineposition
constexpr uint32_t kTrackingKeyOptions = 0x8003d74f;       // m_trackingflags
constexpr uint32_t kTrackingKeySplineWrap = 0x5cdf2193;    // m_trackingcameramode2
// The part-name settings' text length.
constexpr size_t kTrackingPartNameSize = 32;

class CQBehaviourTrackingCamera : public CQBehaviourCamera {
public:
    static constexpr char kClassName[] = "CQBehaviourTrackingCamera";
    static constexpr char kSettingsClassName[] = "DefaultStrellTrackingCamera";

    explicit CQBehaviourTrackingCamera(CQWorldNode* node);
    ~CQBehaviourTrackingCamera() override;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    // Stage 0: the look transform and its two sources from the settings.
    int Notify(CQMode_World* world, int stage) override;
    void OnSectorUpdate() override;

    // Gives the camera settings of its own (one reference held; null: the node's).
    void SetOwnSettings(CQEntityClass* settings);
    CQEntityClass* Settings() const;

    // Each held with one reference, or null.
    SplineFollower* positionFollower = nullptr;
    AttachedTransform* positionAttachment = nullptr;
    SplineFollower* targetFollower = nullptr;
    AttachedTransform* targetAttachment = nullptr;
    BlendedTransform* look = nullptr;
    float elapsed = 0.0f;
    CQEntityClass* ownSettings = nullptr;

private:
    void ReleaseTransforms();
    struct SourceSlots {
        SplineFollower** follower;
        AttachedTransform** attachment;
        PropPartSource** part;
    };
    // The source for a node setting: a follower on its spline, an attachment to the named part
    // of its prop's model, or its transform; the camera node's own transform when the setting
    // names nothing (hasNode false).
    Transform* MakeSource(CQMode_World* world, int32_t nodeAt, int32_t partAt, const SourceSlots& slots,
                          bool* hasNode);

    // Where the attachments read their model's parts (owned).
    PropPartSource* positionPart_ = nullptr;
    PropPartSource* targetPart_ = nullptr;
};

void RegisterStockCameras();
