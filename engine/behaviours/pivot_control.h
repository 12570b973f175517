#pragma once
// The pivot control: a debugging control that swings its node (as a rule a camera's) round a
// pivot point by two angles and a distance, and lets the pad move the pivot itself. The
// angles follow the pad only while "AllowMouse" or "ToggleInput" is held or the sticks are
// swapped, so a pad left alone only travels, rises and zooms.

#include "engine/behaviours/control_behaviours.h"
#include "maths/maths_types.h"

#include <cstdint>

namespace korvex::engine {

class BehaviourPivotControl : public BehaviourControl {
public:
    static constexpr char kClassName[] = "korvex::engine::BehaviourPivotControl";
    static constexpr float kStartDistance = 500.0f;
    static constexpr float kMinimumDistance = 1.0f;
    static constexpr float kMaximumDistance = 100000.0f;

    explicit BehaviourPivotControl(CQWorldNode* node, float tilt = 0.0f, float heading = 0.0f, float roll = 0.0f,
                                   int pad = 0);

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override;
    void SetPad(int pad) override { SetPadIndex(pad); }

    // Rebinds the nine channels to the pad ("debugcampcinput" 0: none), then switches them off.
    virtual void SetPadIndex(int pad);
    // Places the node `distance` back from the point along the current angles.
    virtual void SetPivot(const Vector3& point);
    // Not clamped here: only the pad's zoom is held within the limits.
    virtual void SetDistance(float distance, const Vector3& point);

    // Radians; tilt and heading stay within one turn.
    float tilt;
    float heading;
    float spin;
    int32_t padIndex = 0;
    int32_t invertX;
    float distance = kStartDistance;
    float minimumDistance = kMinimumDistance;
    float maximumDistance = kMaximumDistance;
};

} // namespace korvex::engine

void RegisterPivotControl();
