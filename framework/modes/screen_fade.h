#pragma once
// The screen fade: an overlay set that drives a fade level between 0 and a target level over a
// given time, and the full fade, which applies that level as the opacity of the first overlay
// directly below it, covering or uncovering the screen. The framework's fade service and boot
// states reach it through the overlay calls (FrameworkOverlayCalls, installed by the
// composition root).

#include "engine/overlays/overlay_calls.h"
#include "engine/overlays/overlay_set.h"

#include <cstdint>

namespace korvex::framework::utils {

// Designer fields of Framework_ScreenFade.
constexpr uint32_t kFadeTimeKey = 0xfcda9de6;   // m_fadetime
constexpr uint32_t kFadeLevelKey = 0x2138cdf2;  // m_fadelevel
constexpr float kDefaultFadeTime = 0.5f;
constexpr float kDefaultFadeLevel = 1.0f;
constexpr uint8_t kFadeRunning = 0x1;

class CScreenFade : public korvex::overlay::BehaviourOverlaySet {
public:
    static constexpr char kClassName[] = "CScreenFade";

    explicit CScreenFade(CQWorldNode* node) : BehaviourOverlaySet(node) {}
    ~CScreenFade() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    void OnSectorUpdate() override { UpdateFade(); }

    // The level one frame's step further, held within 0..target; a fade without duration
    // reaches its end level at once.
    virtual void AdvanceFade();
    // At the end level: the fade stops and OnFadeFinished is called.
    virtual void CheckFadeDone();
    virtual int OnFadeBegin(float duration) = 0;
    virtual void OnFadeFinished() = 0;
    virtual void ApplyFade() = 0;

    // 1 when no fade runs; otherwise one frame of the running fade.
    int UpdateFade();
    // Runs a fade for the duration to the level (clamped to 0..1) from 0 when rising, from the
    // level when falling, or from the current level when it is kept.
    int BeginFade(bool rising, float duration, float level, bool keepLevel);
    // BeginFade with the duration and level of the fade's designer record.
    int StartFade(bool rising, bool keepLevel);
    bool IsRunning() const { return (fadeFlags & kFadeRunning) != 0; }

    float fadeLevel = 0.0f;
    float fadeTarget = 1.0f;
    float fadeRate = 0.0f;  // per second; infinite for a fade without duration
    int32_t fadeRising = 0;
    uint8_t fadeFlags = 0;
};

class CScreenFade_FullFade : public CScreenFade {
public:
    static constexpr char kClassName[] = "korvex::framework::utils::CScreenFade_FullFade";

    explicit CScreenFade_FullFade(CQWorldNode* node) : CScreenFade(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // After the set's, on the loaded notification: the overlay of the first direct child that
    // carries one becomes the overlay driven.
    int Notify(CQMode_World* world, int stage) override;
    int OnFadeBegin(float /*duration*/) override { return 0; }
    void OnFadeFinished() override {}
    // The driven overlay's alpha becomes the level's byte at once; nothing without one.
    void ApplyFade() override;

    korvex::overlay::BehaviourOverlay* fadeOverlay = nullptr;
};

// The screen fade of a behaviour, or null.
CScreenFade* ScreenFadeOf(CQBehaviour* behaviour);

} // namespace korvex::framework::utils

// The overlay calls with the screen fade's answered by the fades themselves: direction 1
// covers (the level rises), 0 reveals; a behaviour that is no fade is left alone and never
// runs.
class FrameworkOverlayCalls : public EngineOverlayCalls {
public:
    void BeginFade(CQBehaviour* fade, int32_t direction, float duration, float level, bool keepLevel) override;
    void StartFade(CQBehaviour* fade, int32_t direction, int32_t keepLevel) override;
    bool IsFadeRunning(CQBehaviour* fade) override;
};
