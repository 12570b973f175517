#include "engine/core/frame_loop.h"

#include "engine/core/application.h"
#include "engine/core/engine_services.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr float kStartTimeStep = 1.0f / 60.0f;
constexpr float kUncappedRate = 59.0f;       // targets above this are not waited for
constexpr float kMsPerSecond = 1000.0f;
constexpr float kSleepAboveMs = 2.0f;        // sleep 1 ms while more than this remains
constexpr float kYieldAboveMs = 0.5f;        // yield while more than this remains, then spin
constexpr int kPresentFlags = 1;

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

void EngineWaitFrame(float, float targetRate)
{
    if (targetRate > kUncappedRate)
        return;
    EngineServiceSet& services = GetEngineServices();
    const float frameMs = kMsPerSecond / targetRate;
    float budget = frameMs - services.LastPresentMs();
    if (!(budget > 0.0f))
        budget = 0.0f;
    const uint64_t presentEnd = services.LastPresentEndTicks();
    for (;;) {
        const float elapsed = EngineTicksToMs(EngineTickDelta(presentEnd, services.Ticks()));
        if (!(budget > elapsed))
            return;
        const float remaining = budget - elapsed;
        if (remaining > kSleepAboveMs)
            services.Sleep(1);
        else if (remaining > kYieldAboveMs)
            services.Sleep(0);
        // else spin: the present should land close to the target time
    }
}

void EnginePaceFrame(uint64_t ticksBeforePacing)
{
    CQApplication* app = g_application;
    if (app == nullptr || app->rateStepCount <= 0)
        return;
    EngineServiceSet& services = GetEngineServices();
    const float measured = EngineTicksToRate(EngineTickDelta(services.LastPresentEndTicks(), ticksBeforePacing));
    float target = app->rateSteps[app->rateStepCount - 1];
    for (int i = 0; i < app->rateStepCount; ++i) {
        if (!(app->rateSteps[i] > measured)) {
            target = app->rateSteps[i];
            break;
        }
    }
    EngineWaitFrame(measured, target);
}

void EngineFrame(CQAppGlobals*)
{
    CQApplication* app = g_application;
    if (app == nullptr) {
        bkMessage("EngineFrame: no application core\n");
        return;
    }
    EngineServiceSet& services = GetEngineServices();
    services.UpdateWorkers();
    app->Update();
    if (!app->NoRendering()) {
        int32_t rect[4] = {0, 0, 0, 0};
        services.GetPresentRect(rect);
        const uint64_t t0 = services.Ticks();
        EnginePaceFrame(t0);
        app->paceWaitTicks = uint64_t(EngineTickDelta(t0, services.Ticks()));
        services.UnlockRecordingBuffers();
        services.PresentFrame(rect, kPresentFlags);
        services.LockRecordingBuffers();
    }
    app->BeginFrame();
}
