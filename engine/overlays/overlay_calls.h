#pragma once
// The overlay calls of the framework's cursors, cursor regions, boot screens and state
// reporter answered by the overlays themselves, and the counter features' text shown by the
// string overlays; the screen fade's calls are the framework's (FrameworkOverlayCalls, which
// the composition root installs in place of this, with EngineOverlayText).

#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/overlays/overlay_text_stand_in.h"

class EngineOverlayCalls : public OverlayCallsPort {
public:
    // A string overlay's literal text; nothing for other behaviours.
    void SetText(CQBehaviour* overlay, const uint16_t* text) override;
    // The overlay's size; a string overlay's glyph scale and its font as loaded.
    bool GetMetrics(CQBehaviour* overlay, OverlayMetrics* out) override;
    void AlterToAlpha(CQBehaviour* overlay, int32_t alpha, float duration) override;
    void AlterToPositionY(CQBehaviour* overlay, float y, float duration) override;
    void AlterToScale(CQBehaviour* overlay, float x, float y, float duration) override;
    bool GetPlacement(CQBehaviour* overlay, OverlayPlacement* out) override;
    void UpdateNodeTransform(CQBehaviour* overlay) override;
    void AlterToPosition(CQBehaviour* overlay, float x, float y, float duration) override;
    void AlterToOrientation(CQBehaviour* overlay, float angle, float duration) override;
    bool AcceptsKind(CQBehaviour* overlay, int32_t kind) override;
    void SetTexture(CQBehaviour* overlay, CQResource* texture) override;
    void SetDisplayTexture(CQBehaviour* overlay, bdTexture* texture) override;
    bool GetLook(CQBehaviour* overlay, OverlayLook* out) override;
};

// A string overlay shows the number (SetInt, SetFloat); other behaviours show nothing.
class EngineOverlayText : public OverlayTextPort {
public:
    void ShowInteger(CQBehaviour* overlay, int32_t value) override;
    void ShowNumber(CQBehaviour* overlay, float value, int32_t decimals) override;
};
