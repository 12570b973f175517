#pragma once
// The overlay calls of the framework's cursors, cursor regions and boot screens answered by
// the overlays themselves; the string overlays' text stays with the stand-in until they are
// built, and the screen fade's calls are the framework's (FrameworkOverlayCalls, which the
// composition root installs in place of this).

#include "engine/overlays/overlay_calls_stand_in.h"

class EngineOverlayCalls : public OverlayCallsPort {
public:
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
