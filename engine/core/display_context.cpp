#include "engine/core/display_context.h"

#include "engine/core/application.h"
#include "engine/core/blend_curves.h"
#include "engine/core/display_seam.h"
#include "engine/core/mode_stack.h"
#include "engine/core/render_hooks.h"
#include "engine/registry/class_factories.h"

CQDisplayContext* g_currentDisplayContext = nullptr;
CQDisplayContext* g_globalDisplayContext = nullptr;

namespace {

constexpr float kFogOffNear = 1000000.0f;
constexpr float kFogOffFar = 1100000.0f;
constexpr int kRenderStateDepthWrite = 1;
constexpr int kRenderStateAlphaBlend = 4;
constexpr int kRenderStateBlendMode = 5;
constexpr int kRenderStateFog = 27;
constexpr int kClearColourMask = 15;
constexpr int kClearDepthMask = 16;
constexpr int kPrimitiveStrip = 4;
constexpr int kQuadVertices = 4;
constexpr int kRenderModeScreen = 0;
constexpr int kEyeSecond = 3;

int DisplayWidth()
{
    return g_application != nullptr ? g_application->width : 0;
}

int DisplayHeight()
{
    return g_application != nullptr ? g_application->height : 0;
}

// Advances a blend by step; answers true while values are still being written from it.
template <int N>
void StepBlend(BlendedValue<N>& value, float step)
{
    if (value.kind == 0)
        return;
    value.elapsed += step;
    const float w = BlendCurve(value.kind, value.elapsed / value.duration);
    for (int i = 0; i < N; ++i)
        value.current[i] = w >= 1.0f ? value.end[i] : w * value.end[i] + (1.0f - w) * value.start[i];
    if (w >= 1.0f)
        value.kind = 0;
}

// Kind 0 changes nothing; kind 5 or no duration sets the value at once; others blend from
// the current value. Answers true when the value was set at once.
template <int N>
bool StartBlend(BlendedValue<N>& value, const float* target, const float* from, int kind, float duration)
{
    if (kind == kBlendNone)
        return false;
    if (kind == kBlendAtOnce || duration == 0.0f) {
        for (int i = 0; i < N; ++i)
            value.current[i] = target[i];
        value.kind = 0;
        return true;
    }
    for (int i = 0; i < N; ++i) {
        value.end[i] = target[i];
        value.start[i] = from[i];
    }
    value.duration = duration;
    value.elapsed = 0.0f;
    value.kind = kind;
    return false;
}

} // namespace

CQDisplayContext::CQDisplayContext(const char* name) : CQNamedRefCounted(name)
{
    fogRange = {{kDefaultFogNear, kDefaultFogFar}, {}, {}};
    fogColourBlend = {{float(kColourFull), float(kColourFull), float(kColourFull)}, {}, {}};
    clearColourBlend = {{0.0f, 0.0f, 0.0f, float(kColourFull)}, {}, {}};
    viewportBlend = {{0.0f, 0.0f, -1.0f, -1.0f}, {}, {}};
    Update(1.0f);
}

CQDisplayContext::~CQDisplayContext()
{
    if (g_currentDisplayContext == this)
        g_currentDisplayContext = nullptr;
    if (g_globalDisplayContext == this)
        g_globalDisplayContext = nullptr;
}

void CQDisplayContext::SetClearColour(int r, int g, int b, int a, int kind, float duration)
{
    const float target[4] = {float(r), float(g), float(b), float(a)};
    const float from[4] = {float(clearColour[0]), float(clearColour[1]), float(clearColour[2]),
                           float(clearColour[3])};
    if (StartBlend(clearColourBlend, target, from, kind, duration)) {
        const int32_t values[4] = {r, g, b, a};
        for (int i = 0; i < 4; ++i)
            clearColour[i] = values[i];
    }
}

void CQDisplayContext::SetFogColour(int r, int g, int b, int kind, float duration)
{
    const float target[3] = {float(r), float(g), float(b)};
    const float from[3] = {float(fogColour[0]), float(fogColour[1]), float(fogColour[2])};
    if (StartBlend(fogColourBlend, target, from, kind, duration)) {
        fogColour[0] = r;
        fogColour[1] = g;
        fogColour[2] = b;
    }
}

void CQDisplayContext::SetFogRange(float nearDistance, float farDistance, int kind, float duration)
{
    const float target[2] = {nearDistance, farDistance};
    const float from[2] = {fogNear, fogFar};
    if (StartBlend(fogRange, target, from, kind, duration)) {
        fogNear = nearDistance;
        fogFar = farDistance;
    }
}

void CQDisplayContext::SetViewport(int x, int y, int width, int height, int kind, float duration)
{
    const float target[4] = {float(x), float(y), float(width), float(height)};
    const float from[4] = {float(viewport[0]), float(viewport[1]), float(viewport[2]), float(viewport[3])};
    if (StartBlend(viewportBlend, target, from, kind, duration)) {
        viewport[0] = x;
        viewport[1] = y;
        viewport[2] = width < 0 ? DisplayWidth() : width;
        viewport[3] = height < 0 ? DisplayHeight() : height;
    }
}

void CQDisplayContext::Update(float step)
{
    StepBlend(fogColourBlend, step);
    for (int i = 0; i < 3; ++i)
        fogColour[i] = int32_t(fogColourBlend.current[i]);
    StepBlend(clearColourBlend, step);
    for (int i = 0; i < 4; ++i)
        clearColour[i] = int32_t(clearColourBlend.current[i]);
    if (fogRange.kind != 0) {
        StepBlend(fogRange, step);
        fogNear = fogRange.current[0];
        fogFar = fogRange.current[1];
    }
    StepBlend(viewportBlend, step);
    viewport[0] = int32_t(viewportBlend.current[0]);
    viewport[1] = int32_t(viewportBlend.current[1]);
    viewport[2] = viewportBlend.current[2] < 0.0f ? DisplayWidth() : int32_t(viewportBlend.current[2]);
    viewport[3] = viewportBlend.current[3] < 0.0f ? DisplayHeight() : int32_t(viewportBlend.current[3]);
}

void CQDisplayContext::ApplyViewport()
{
    DisplayPort& display = GetDisplayPort();
    RenderPort& render = GetRenderPort();
    int x = viewport[0], y = viewport[1], w = viewport[2], h = viewport[3];
    const int screenW = display.ScreenWidth();
    const int screenH = display.ScreenHeight();
    const uint32_t layout = render.OutputLayout();
    const bool stereo = render.OutputStereo() != 0;
    if (stereo) {
        const bool secondEye = render.OutputEye() == kEyeSecond;
        if ((layout & kStereoLayoutQuarter) != 0) {
            x /= 2;
            y /= 2;
            w /= 2;
            h /= 2;
        } else if (render.OutputFourWay() != 0) {
            x /= 2;
            y /= 2;
            w /= 2;
            h /= 2;
            if (secondEye)
                x += screenW / 2;
            if (render.OutputRow() == 1)
                y += screenH / 2;
        } else if ((layout & (kStereoLayoutTopBottomTarget | kStereoLayoutTopBottom)) != 0) {
            y /= 2;
            h /= 2;
            if (secondEye)
                y += screenH / 2;
        } else if ((layout & kStereoLayoutSideBySide) != 0) {
            x /= 2;
            w /= 2;
            if (secondEye)
                x += screenW / 2;
        }
    }
    void* target = nullptr;
    void* pipeline = render.CurrentPostProcessPipeline();
    void* current = display.CurrentRenderTarget();
    if (pipeline != nullptr && current != display.BackBuffer() && current == render.PostProcessPipelineTarget(pipeline))
        target = current;
    else if (stereo && (layout & kStereoLayoutTopBottomTarget) != 0)
        target = current;
    if (target != nullptr && screenW > 0 && screenH > 0) {
        int targetW = 0, targetH = 0;
        display.GetRenderTargetInfo(target, &targetW, &targetH);
        x = x * targetW / screenW;
        y = y * targetH / screenH;
        w = w * targetW / screenW;
        h = h * targetH / screenH;
    }
    display.SetViewport(x, y, w, h);
}

void CQDisplayContext::ClearViewport()
{
    DisplayPort& display = GetDisplayPort();
    const CQMode* first = g_modeStack != nullptr ? g_modeStack->FindTopMode(kModeCallbackRender, kCallbackNormal, 0)
                                                 : nullptr;
    // The frame's first rendering mode draws over a cleared target already.
    if (first == nullptr || first->displayContext == this)
        return;
    const int alpha = clearColour[3];
    if ((flags & kDisplayContextQuadClear) == 0 || alpha >= kColourFull) {
        const int a = (flags & kDisplayContextQuadClear) != 0 ? kColourFull : alpha;
        display.Clear(clearColour[0], clearColour[1], clearColour[2], a, 0.0f, 0, kClearColourMask);
        return;
    }
    display.SetRenderMode(0, kRenderModeScreen);
    display.ResetObjectMatrix();
    display.SetTexture(0, nullptr);
    display.PushRenderState(kRenderStateAlphaBlend, 1);
    display.PushRenderState(kRenderStateBlendMode, 0);
    display.PushRenderState(kRenderStateDepthWrite, 0);
    const int width = DisplayWidth();
    const int height = DisplayHeight();
    const float left = float(-width / 2), top = float(-height / 2);
    const float right = float(width >> 1), bottom = float(height >> 1);
    const uint32_t colour = display.PackColour(clearColour[0], clearColour[1], clearColour[2], alpha);
    const ScreenVertex quad[kQuadVertices] = {
        {left, top, 0.0f, colour}, {left, bottom, 0.0f, colour}, {right, top, 0.0f, colour}, {right, bottom, 0.0f, colour}};
    display.DrawPrimitiveDefault(kPrimitiveStrip, quad, kQuadVertices);
    display.PopRenderState(kRenderStateDepthWrite);
    display.PopRenderState(kRenderStateBlendMode);
    display.PopRenderState(kRenderStateAlphaBlend);
}

void CQDisplayContext::Apply(int skipClear)
{
    DisplayPort& display = GetDisplayPort();
    g_currentDisplayContext = this;
    if ((flags & kDisplayContextViewport) != 0)
        ApplyViewport();
    if ((flags & kDisplayContextFog) != 0) {
        display.SetFogRange(fogNear, fogFar);
        display.SetFogColour(fogColour[0], fogColour[1], fogColour[2]);
        display.SetRenderState(kRenderStateFog, 1);
    } else {
        display.SetFogRange(kFogOffNear, kFogOffFar);
        display.SetRenderState(kRenderStateFog, 0);
    }
    if (skipClear != 0)
        return;
    if ((flags & kDisplayContextClearDepth) != 0)
        display.Clear(0, 0, 0, 0, 1.0f, 0, kClearDepthMask);
    if ((flags & kDisplayContextClear) != 0)
        ClearViewport();
}

void CQDisplayContext::RegisterClass()
{
    RegisterRefCountedType("CQDisplayContext", alignof(CQDisplayContext) > 4 ? alignof(CQDisplayContext) : 4, 1, 0,
                           sizeof(CQDisplayContext), CreateClassInstance<CQDisplayContext>,
                           ConstructClassInstance<CQDisplayContext>);
}
