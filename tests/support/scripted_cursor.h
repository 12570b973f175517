#pragma once
// A framework cursor that a test places in pixels about the centre of its display context (the
// reference screen, 1280 x 720, what framework units are scaled to without a display, unless the
// test gives the context's half size) and whose select button it holds or lets go.

#include "engine/overlays/behaviour_overlay.h"
#include "framework/input/cursors.h"

namespace test_support {

class ScriptedCursor : public korvex::framework::cursor::CCursor {
public:
    static constexpr float kHalfWidth = 640.0f;
    static constexpr float kHalfHeight = 360.0f;

    void MoveTo(float px, float py)
    {
        x = px / halfWidth;
        y = py / halfHeight;
    }
    // Over the point in the units of the overlay's set (its pixels are those units scaled by
    // the set; an overlay in no set is placed in pixels).
    void AimAt(const korvex::overlay::BehaviourOverlay* overlay, float unitsX, float unitsY)
    {
        float px = unitsX, py = unitsY;
        if (overlay != nullptr && overlay->set != nullptr) {
            const korvex::overlay::OverlaySetScale scale = overlay->SetScale();
            px = scale.sx != 0.0f ? unitsX * scale.sx : unitsX;
            py = scale.sy != 0.0f ? unitsY * scale.sy : unitsY;
        }
        MoveTo(px, py);
    }
    float PixelX() const { return x * halfWidth; }
    float PixelY() const { return y * halfHeight; }
    float GetPosition(int component) const override { return component == 0 ? x : (component == 1 ? y : 0.0f); }
    void GetPositionXY(float out[2]) const override
    {
        out[0] = x;
        out[1] = y;
    }
    // Select is channel 0 while held.
    int32_t GetChannelState(int channel) const override { return held && channel == 0 ? 1 : 0; }

    float x = 0.0f;
    float y = 0.0f;
    bool held = false;
    float halfWidth = kHalfWidth;
    float halfHeight = kHalfHeight;
};

} // namespace test_support
