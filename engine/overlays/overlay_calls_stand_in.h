#pragma once
// The overlay calls the framework's screen fade, debug information display and cursor regions
// make: a text overlay's text, the at-once alterations of alpha, vertical position and scale,
// an overlay's base size, scale and font for measuring, its placement on screen, and the
// screen fade's start, begin and running flag. Its fallback is a stand-in: overlays show
// nothing, have no size, a fade ends as soon as it is begun (nothing runs it), and each call
// says so once in the debug log. The overlays answer the calls they can (EngineOverlayCalls,
// installed by the composition root, and the framework's fades through FrameworkOverlayCalls);
// the text calls stay here until the string overlays are built.

#include "engine/core/port_slot.h"
#include "maths/maths_types.h"

#include <cstdint>

class CQBehaviour;
class CQResource;
struct bdFont;
struct bdTexture;

// What an overlay looks like now: its alpha (0..127), orientation about the screen normal and
// scale.
struct OverlayLook {
    int32_t alpha = 0;
    float angle = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};

// What the line layout reads of an overlay: its base size in pixels, its scale and its font.
struct OverlayMetrics {
    float width = 0.0f;
    float height = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    const bdFont* font = nullptr;
};

// Where an overlay sits: its position (pixels about the display centre), size in pixels, pivot
// (fractions of the size), whether it lives in the 3-D scene, its world matrix, and the size of
// the display context it renders into (0: the default size).
struct OverlayPlacement {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float pivotX = 0.0f;
    float pivotY = 0.0f;
    int32_t in3D = 0;
    Matrix44 world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    int32_t contextWidth = 0;
    int32_t contextHeight = 0;
};

class OverlayCallsPort {
public:
    virtual ~OverlayCallsPort() = default;

    // A string overlay's text (16-bit, terminated).
    virtual void SetText(CQBehaviour* overlay, const uint16_t* text);
    // Alpha 0..127; duration 0 sets it at once.
    virtual void AlterToAlpha(CQBehaviour* overlay, int32_t alpha, float duration);
    virtual void AlterToPositionY(CQBehaviour* overlay, float y, float duration);
    virtual void AlterToScale(CQBehaviour* overlay, float x, float y, float duration);
    // False (and the output untouched) when the behaviour is not an overlay.
    virtual bool GetMetrics(CQBehaviour* overlay, OverlayMetrics* out);
    // False (and the output untouched) when the behaviour is not an overlay.
    virtual bool GetPlacement(CQBehaviour* overlay, OverlayPlacement* out);
    // Writes the overlay's current position, orientation and scale into its node's transform.
    virtual void UpdateNodeTransform(CQBehaviour* overlay);

    // The screen fade: direction 0 reveals, 1 covers. BeginFade runs it for the duration from
    // the level (clamped to 0..1; reset unless kept); StartFade with the fade's own settings.
    virtual void BeginFade(CQBehaviour* fade, int32_t direction, float duration, float level,
                           bool keepLevel);
    virtual void StartFade(CQBehaviour* fade, int32_t direction, int32_t flag);
    virtual bool IsFadeRunning(CQBehaviour* fade);

    // The cursor nodes' calls: the position (pixels about the display centre) and the
    // orientation about the screen normal, each with duration 0 at once; whether the overlay
    // takes the overlay kind (1: a texture overlay); a texture overlay's texture; and the
    // overlay's current alpha, orientation and scale (false, output untouched, for no overlay).
    virtual void AlterToPosition(CQBehaviour* overlay, float x, float y, float duration);
    virtual void AlterToOrientation(CQBehaviour* overlay, float angle, float duration);
    virtual bool AcceptsKind(CQBehaviour* overlay, int32_t kind);
    virtual void SetTexture(CQBehaviour* overlay, CQResource* texture);
    // A picture drawn in place of the texture overlay's resource (a video's frame); null goes
    // back to the resource.
    virtual void SetDisplayTexture(CQBehaviour* overlay, bdTexture* texture);
    virtual bool GetLook(CQBehaviour* overlay, OverlayLook* out);

private:
    // Each call says once that it did nothing.
    StandInNotice setText_;
    StandInNotice alterToAlpha_;
    StandInNotice alterToPositionY_;
    StandInNotice alterToScale_;
    StandInNotice getMetrics_;
    StandInNotice getPlacement_;
    StandInNotice updateNodeTransform_;
    StandInNotice beginFade_;
    StandInNotice startFade_;
    StandInNotice isFadeRunning_;
    StandInNotice alterToPosition_;
    StandInNotice alterToOrientation_;
    StandInNotice acceptsKind_;
    StandInNotice setTexture_;
    StandInNotice setDisplayTexture_;
    StandInNotice getLook_;
};

OverlayCallsPort& GetOverlayCallsPort();
// Installs a port (null restores the fallback); returns the previous one.
OverlayCallsPort* SetOverlayCallsPort(OverlayCallsPort* port);
