#include "engine/core/frame_loop.h"

#include "engine/core/application.h"
#include "engine/core/display_context.h"
#include "engine/core/display_seam.h"
#include "engine/core/mode_stack.h"
#include "engine/core/render_hooks.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/tasks/task_pool.h"
#include "platform/kernel/tasks/threads.h"

namespace {

constexpr float kStartTimeStep = 1.0f / 60.0f;
constexpr float kUncappedRate = 59.0f;       // targets above this are not waited for
constexpr float kMsPerSecond = 1000.0f;
constexpr float kSleepAboveMs = 2.0f;        // sleep 1 ms while more than this remains
constexpr float kYieldAboveMs = 0.5f;        // yield while more than this remains, then spin
constexpr int kPresentFlags = 1;
constexpr int kFromBottom = 0;

} // namespace

float timedelta = kStartTimeStep;
float g_measuredFrameTime = kStartTimeStep;
float g_frameStepSixtieths = 1.0f;
float g_measuredFrameTimeSixtieths = 1.0f;
double g_elapsedTimeSixtieths = 0.0;
double g_elapsedGameTime = 0.0;
uint32_t g_frameCounter = 0;

void ResetFrameTime()
{
    timedelta = kStartTimeStep;
    g_measuredFrameTime = kStartTimeStep;
    g_frameStepSixtieths = 1.0f;
    g_measuredFrameTimeSixtieths = 1.0f;
    g_elapsedTimeSixtieths = 0.0;
    g_elapsedGameTime = 0.0;
    g_frameCounter = 0;
}

int64_t EngineTickDelta(uint64_t earlier, uint64_t later)
{
    return int64_t(later - earlier);
}

float EngineTicksToRate(int64_t ticks)
{
    if (ticks <= 0)
        return 0.0f;
    return float(double(bGetTickFrequency()) / double(ticks));
}

float EngineTicksToMs(int64_t ticks)
{
    const uint64_t frequency = bGetTickFrequency();
    if (frequency == 0)
        return 0.0f;
    return float(double(ticks) * kMsPerSecond / double(frequency));
}

void EngineWaitFrame(float, float targetRate)
{
    if (targetRate > kUncappedRate)
        return;
    DisplayPort& display = GetDisplayPort();
    const float frameMs = kMsPerSecond / targetRate;
    float budget = frameMs - display.LastPresentMs();
    if (!(budget > 0.0f))
        budget = 0.0f;
    const uint64_t presentEnd = display.LastPresentEndTicks();
    for (;;) {
        const float elapsed = EngineTicksToMs(EngineTickDelta(presentEnd, bGetTicks()));
        if (!(budget > elapsed))
            return;
        const float remaining = budget - elapsed;
        if (remaining > kSleepAboveMs)
            bSleep(1);
        else if (remaining > kYieldAboveMs)
            bSleep(0);
        // else spin: the present should land close to the target time
    }
}

void EnginePaceFrame(uint64_t ticksBeforePacing)
{
    CQApplication* app = g_application;
    if (app == nullptr || app->rateStepCount <= 0)
        return;
    const float measured =
        EngineTicksToRate(EngineTickDelta(GetDisplayPort().LastPresentEndTicks(), ticksBeforePacing));
    float target = app->rateSteps[app->rateStepCount - 1];
    for (int i = 0; i < app->rateStepCount; ++i) {
        if (!(app->rateSteps[i] > measured)) {
            target = app->rateSteps[i];
            break;
        }
    }
    EngineWaitFrame(measured, target);
}

void ChoosePresentRect(int32_t rect4[4])
{
    const CQDisplayContext* context = g_globalDisplayContext;
    if (g_modeStack != nullptr) {
        const CQMode* mode = g_modeStack->FindTopMode(kModeCallbackRender, kCallbackNormal, kFromBottom);
        if (mode != nullptr && mode->displayContext != nullptr &&
            (mode->displayContext->flags & kDisplayContextClear) != 0)
            context = mode->displayContext;
    }
    for (int i = 0; i < 4; ++i)
        rect4[i] = context != nullptr ? context->viewport[i] : 0;
}

void EngineFrame(CQAppGlobals*)
{
    CQApplication* app = g_application;
    if (app == nullptr) {
        bkMessage("EngineFrame: no application core\n");
        return;
    }
    if (TaskWorkerManager* workers = bkGetWorkerManager())
        bkUpdateWorkers(workers);
    app->Update();
    if (!app->NoRendering()) {
        int32_t rect[4] = {0, 0, 0, 0};
        ChoosePresentRect(rect);
        const uint64_t t0 = bGetTicks();
        EnginePaceFrame(t0);
        app->paceWaitTicks = uint64_t(EngineTickDelta(t0, bGetTicks()));
        RenderPort& render = GetRenderPort();
        render.UnlockRecordingBuffers();
        GetDisplayPort().PresentFrame(rect, kPresentFlags);
        render.LockRecordingBuffers();
    }
    app->BeginFrame();
}
