#pragma once
// The overlay calls the framework's screen fade and debug information display make: a text
// overlay's text, the at-once alterations of alpha, vertical position and scale, an overlay's
// base size, scale and font for measuring, and the screen fade's start, begin and running
// flag. The composition root installs the overlays' own port; until one is, overlays show
// nothing, have no size, and a fade ends as soon as it is begun (nothing runs it).

#include <cstdint>

class CQBehaviour;
struct bdFont;

// What the line layout reads of an overlay: its base size in pixels, its scale and its font.
struct OverlayMetrics {
    float width = 0.0f;
    float height = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    const bdFont* font = nullptr;
};

class OverlayCallsPort {
public:
    virtual ~OverlayCallsPort() = default;

    // A string overlay's text (16-bit, terminated).
    virtual void SetText(CQBehaviour* /*overlay*/, const uint16_t* /*text*/) {}
    // Alpha 0..127; duration 0 sets it at once.
    virtual void AlterToAlpha(CQBehaviour* /*overlay*/, int32_t /*alpha*/, float /*duration*/) {}
    virtual void AlterToPositionY(CQBehaviour* /*overlay*/, float /*y*/, float /*duration*/) {}
    virtual void AlterToScale(CQBehaviour* /*overlay*/, float /*x*/, float /*y*/, float /*duration*/) {}
    // False (and the output untouched) when the behaviour is not an overlay.
    virtual bool GetMetrics(CQBehaviour* /*overlay*/, OverlayMetrics* /*out*/) { return false; }

    // The screen fade: direction 0 reveals, 1 covers. BeginFade runs it for the duration from
    // the level (clamped to 0..1; reset unless kept); StartFade with the fade's own settings.
    virtual void BeginFade(CQBehaviour* /*fade*/, int32_t /*direction*/, float /*duration*/, float /*level*/,
                           bool /*keepLevel*/)
    {
    }
    virtual void StartFade(CQBehaviour* /*fade*/, int32_t /*direction*/, int32_t /*flag*/) {}
    virtual bool IsFadeRunning(CQBehaviour* /*fade*/) { return false; }
};

OverlayCallsPort& GetOverlayCallsPort();
// Installs a port (null restores the fallback); returns the previous one.
OverlayCallsPort* SetOverlayCallsPort(OverlayCallsPort* port);
