#pragma once
// What a mode (or the whole program) sets on the display before it renders: viewport, clear
// colour and clear kind, and fog, each of which can blend over time.

#include "engine/core/blend_curves.h"
#include "engine/core/ref_counted.h"

#include <cstdint>

// Display context flags.
constexpr uint32_t kDisplayContextFog = 0x01;
constexpr uint32_t kDisplayContextClear = 0x02;
constexpr uint32_t kDisplayContextClearDepth = 0x04;
constexpr uint32_t kDisplayContextViewport = 0x08;
constexpr uint32_t kDisplayContextQuadClear = 0x10;

// Stereo layout bits of the display output.
constexpr uint32_t kStereoLayoutSideBySide = 0x1;
constexpr uint32_t kStereoLayoutTopBottom = 0x2;
constexpr uint32_t kStereoLayoutTopBottomTarget = 0x4;
constexpr uint32_t kStereoLayoutQuarter = 0x8;

// A value of N channels that blends from a start to an end over a duration.
template <int N>
struct BlendedValue {
    float current[N];
    float end[N];
    float start[N];
    float duration = 0.0f;
    float elapsed = 0.0f;
    int32_t kind = 0;
};

class CQDisplayContext : public CQNamedRefCounted {
public:
    static constexpr int kColourFull = 127;
    static constexpr float kDefaultFogNear = 10.0f;
    static constexpr float kDefaultFogFar = 10000.0f;

    explicit CQDisplayContext(const char* name = "CQDisplayContext");
    ~CQDisplayContext() override;

    void SetClearColour(int r, int g, int b, int a, int kind, float duration);
    void SetFogColour(int r, int g, int b, int kind, float duration);
    void SetFogRange(float fogNear, float fogFar, int kind, float duration);
    // A width or height below 0 follows the display's.
    void SetViewport(int x, int y, int width, int height, int kind, float duration);

    void Update(float step);
    void Apply(int skipClear);

    static void RegisterClass();

    BlendedValue<2> fogRange;
    BlendedValue<3> fogColourBlend;
    BlendedValue<4> clearColourBlend;
    BlendedValue<4> viewportBlend;
    int32_t clearColour[4] = {};
    int32_t fogColour[3] = {};
    float fogNear = kDefaultFogNear;
    float fogFar = kDefaultFogFar;
    int32_t viewport[4] = {};
    uint32_t flags = 0;

private:
    void ApplyViewport();
    void ClearViewport();
};

// The context last applied (no reference held).
extern CQDisplayContext* g_currentDisplayContext;
// The engine's own context, applied as the frame's scene begins; null until start-up makes it.
extern CQDisplayContext* g_globalDisplayContext;
