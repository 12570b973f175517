#pragma once
// A stand-in for the overlays' calls, installed for its lifetime: it keeps what each overlay
// was last given (text, alpha, vertical position, scale) with a log of every call, answers the
// sizes, scales and fonts the test sets, and runs screen fades for their duration on the time
// the test advances (Tick), so a fade ends when its time has passed.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/overlays/overlay_calls_stand_in.h"

namespace test_support {

class RecordingOverlayCalls : public OverlayCallsPort {
public:
    RecordingOverlayCalls();
    ~RecordingOverlayCalls() override;
    RecordingOverlayCalls(const RecordingOverlayCalls&) = delete;
    RecordingOverlayCalls& operator=(const RecordingOverlayCalls&) = delete;

    void SetText(CQBehaviour* overlay, const uint16_t* text) override;
    void AlterToAlpha(CQBehaviour* overlay, int32_t alpha, float duration) override;
    void AlterToPositionY(CQBehaviour* overlay, float y, float duration) override;
    void AlterToScale(CQBehaviour* overlay, float x, float y, float duration) override;
    bool GetMetrics(CQBehaviour* overlay, OverlayMetrics* out) override;
    bool GetPlacement(CQBehaviour* overlay, OverlayPlacement* out) override;
    void UpdateNodeTransform(CQBehaviour* overlay) override;
    void BeginFade(CQBehaviour* fade, int32_t direction, float duration, float level, bool keepLevel) override;
    void StartFade(CQBehaviour* fade, int32_t direction, int32_t flag) override;
    bool IsFadeRunning(CQBehaviour* fade) override;
    void AlterToPosition(CQBehaviour* overlay, float x, float y, float duration) override;
    void AlterToOrientation(CQBehaviour* overlay, float angle, float duration) override;
    bool AcceptsKind(CQBehaviour* overlay, int32_t kind) override;
    void SetTexture(CQBehaviour* overlay, CQResource* texture) override;
    void SetDisplayTexture(CQBehaviour* overlay, bdTexture* texture) override;
    // An overlay's look from what it was last given (alpha 0 before any); false for one the
    // test has not named in `placements`, `metrics` or `textureOverlays`.
    bool GetLook(CQBehaviour* overlay, OverlayLook* out) override;

    // Advances every running fade by the seconds; a fade whose time has passed stops.
    void Tick(float seconds);

    struct OverlayState {
        std::string text;  // the 16-bit text narrowed
        int32_t alpha = -1;  // -1: never set
        float y = 0.0f;
        bool placed = false;
        float scaleX = 0.0f;
        float scaleY = 0.0f;
        bool scaled = false;
        float x = 0.0f;
        float angle = 0.0f;
        float alphaDuration = 0.0f;  // of the last alpha change
        CQResource* texture = nullptr;
        bdTexture* displayTexture = nullptr;
    };
    struct Fade {
        int32_t direction = 0;
        float duration = 0.0f;
        float level = 0.0f;
        bool keepLevel = false;
        float elapsed = 0.0f;
        bool running = false;
    };

    // What each overlay was last given.
    std::map<CQBehaviour*, OverlayState> overlays;
    // The metrics answered for an overlay; one without an entry is no overlay.
    std::map<CQBehaviour*, OverlayMetrics> metrics;
    std::map<CQBehaviour*, Fade> fades;
    // The placement answered for an overlay; one without an entry is no overlay.
    std::map<CQBehaviour*, OverlayPlacement> placements;
    // How often each overlay's node transform was brought up to date.
    std::map<CQBehaviour*, int> transformUpdates;
    // "BeginFade 1 0.50 1.00 keep", "StartFade 0 1", "Alpha 127", ... in call order (calls
    // that name no overlay are logged too).
    std::vector<std::string> log;
    // Overlays that take overlay kind 1 (texture overlays).
    std::map<CQBehaviour*, bool> textureOverlays;
    // How long a fade started with its own settings runs.
    float ownFadeDuration = 0.5f;

private:
    OverlayCallsPort* previous_;
};

} // namespace test_support
