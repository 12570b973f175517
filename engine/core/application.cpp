#include "engine/core/application.h"

#include "engine/core/boot_settings.h"
#include "engine/core/engine_services.h"
#include "engine/core/frame_loop.h"
#include "engine/core/settings.h"
#include "engine/registry/class_registry.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"

CQApplication* g_application = nullptr;

namespace {

constexpr int kDefaultFps = 60;
constexpr float kStepBaseRate = 60.0f;
constexpr float kModulePollMs = 2.0f;
constexpr float kMsPerSecond = 1000.0f;
constexpr float kSixtiethsPerSecond = 60.0f;

// Settings that only a device needs read as 0 without rendering, unless the command line
// gives them.
const char* const kDeviceOnlySettings[] = {"stereoscopySupport", "maxvisiblenodes", "verts2d", "verts3d"};

struct FlagSetting {
    const char* key;
    uint32_t bit;
};

const FlagSetting kDisplayFlagSettings[] = {
    {"pspclipping", kDisplayFlagPspClipping},
    {"reqstenshadsoft", kDisplayFlagStencilShadowsSoft},
    {"refraster", kDisplayFlagReferenceRaster},
    {"pcframebufalpha", kDisplayFlagFrameBufferAlpha},
    {"matchConsoleRes", kDisplayFlagMatchConsoleRes},
};

double NowMs()
{
    EngineServiceSet& services = GetEngineServices();
    const uint64_t frequency = services.TicksPerSecond();
    return frequency != 0 ? double(services.Ticks()) * kMsPerSecond / double(frequency) : 0.0;
}

void PollModules()
{
    GetEngineServices().PollModules(kModulePollMs, NowMs());
}

// A language id's bit in the supported-language mask.
bool LanguageSupported(uint32_t mask, int language)
{
    return language >= kLanguageFirst && language <= kLanguageLast && (mask & (1u << language)) != 0;
}

} // namespace

int BuildRateSteps(int fps, float steps[CQApplication::kRateStepCount])
{
    if (fps < 1)
        return 0;
    steps[0] = float(fps);
    const int n = int(kStepBaseRate / float(fps));
    for (int i = 1; i < CQApplication::kRateStepCount; ++i)
        steps[i] = kStepBaseRate / float(n + i);
    return CQApplication::kRateStepCount;
}

CQApplication::CQApplication()
{
    ResetFrameTime();
}

void CQApplication::Init()
{
    EngineServiceSet& services = GetEngineServices();
    int fps = BootSettingInt("fps");
    rateStepCount = BuildRateSteps(fps, rateSteps);
    if (rateStepCount == 0) {
        // A rate below 1 would make the pacing wait forever.
        bkMessage("CQApplication::Init: fps %d refused, using %d\n", fps, kDefaultFps);
        fps = kDefaultFps;
        rateStepCount = BuildRateSteps(fps, rateSteps);
    }
    minimumRate = BootSettingFloat("minfps");
    width = uint16_t(BootSettingInt("xres"));
    height = uint16_t(BootSettingInt("yres"));
    colourDepth = uint8_t(BootSettingInt("bpp"));
    depthBits = uint8_t(BootSettingInt("zdepth"));
    displayFlags = uint32_t(BootSettingInt("dispflags"));
    services.SetFontBufferSize(BootSettingInt("fontbuffersize"));

    if (NoRendering() && g_settings != nullptr) {
        for (const char* key : kDeviceOnlySettings)
            g_settings->Set(key, "0", 0);
    }
    for (const FlagSetting& setting : kDisplayFlagSettings) {
        if (BootSettingInt(setting.key) != 0)
            displayFlags |= setting.bit;
    }
    if (BootSettingInt("fullscreen") == 0)
        displayFlags |= kDisplayFlagWindowed;
    else
        displayFlags &= ~kDisplayFlagWindowed;
    if (BootSettingInt("pcxbgreyscale") != 0)
        secondDisplayFlags |= kSecondDisplayFlagGreyscale;

    timeout = BootSettingInt("timeout");
    halfWidth = float(width) * 0.5f;
    halfHeight = float(height) * 0.5f;

    currentChangedSetting = requestedChangedSetting;
    InitLanguage();

    currentFrameTicks = services.Ticks();
    paceWaitTicks = 0;

    services.SetSoundRingBuffer(BootSettingInt("ringbuffersize"), BootSettingInt("ringbufferthreshold"));
    unitScale = 1.0f;
    services.AllocVisibleLights(BootSettingInt("maxnoofpotlights"));
    services.SetDisplayFlags(displayFlags);
}

void CQApplication::InitLanguage()
{
    EngineServiceSet& services = GetEngineServices();
    supportedLanguageMask = services.SupportedLanguageMask();
    language = 0;
    const char* wanted = BootSettingString("language");
    if (wanted != nullptr && wanted[0] != 0) {
        for (int id = kLanguageFirst; id <= kLanguageLast && language == 0; ++id) {
            const char* code = bkGetLanguageCode(id);
            if (LanguageSupported(supportedLanguageMask, id) && code != nullptr && bkStrICmp(code, wanted, 0) == 0)
                language = id;
        }
    }
    if (language == 0) {
        const int system = services.SystemLanguage();
        if (LanguageSupported(supportedLanguageMask, system))
            language = system;
    }
    if (language == 0)
        language = services.DefaultLanguage();
    bkSetLanguage(language);
}

int CQApplication::InitDisplay()
{
    if (NoRendering())
        return 1;
    EngineServiceSet& services = GetEngineServices();
    if (services.OpenDisplay(width, height, colourDepth, depthBits, displayFlags) == 0)
        return 0;
    services.CreateGreyscaleShader(secondDisplayFlags);
    int w = width, h = height, bpp = colourDepth, depth = depthBits;
    services.GetDisplayMode(&w, &h, &bpp, &depth);
    width = uint16_t(w);
    height = uint16_t(h);
    colourDepth = uint8_t(bpp);
    depthBits = uint8_t(depth);

    static const uint32_t kFullScreenToggleHash = HashName("CQMode_FullScreenToggle");
    void* toggle = CreateModeByHash(kFullScreenToggleHash, nullptr, nullptr, nullptr, nullptr);
    if (toggle != nullptr)
        services.QueueModePush(toggle, 0);
    else
        bkMessage("CQApplication::InitDisplay: the full-screen toggle mode is not registered\n");
    return 1;
}

void CQApplication::ApplyChangedSetting()
{
    currentChangedSetting = requestedChangedSetting;
}

void CQApplication::Shutdown()
{
    EngineServiceSet& services = GetEngineServices();
    services.FreeVisibleLights();
    if (!NoRendering())
        services.CloseDisplay();
}

void CQApplication::Update()
{
    EngineServiceSet& services = GetEngineServices();
    inputState = services.UpdateInput(g_measuredFrameTime);
    services.UpdateGlobalDisplayContext(g_frameStepSixtieths);
    if (!NoRendering())
        services.ResetViewport();
    services.UpdateModeStack(inputState);
    if (!NoRendering())
        services.SetViewport(0, 0, width, height);
    services.UpdatePackageHandler();
    PollModules();
    services.UpdateAudioStreams();
    PollModules();
    services.UpdateVideo();
    PollModules();
    services.UpdateSound();
    services.UpdateAudioService(float(g_elapsedGameTime));
    PollModules();
    if (requestedChangedSetting != currentChangedSetting)
        ApplyChangedSetting();
}

void CQApplication::BeginFrame()
{
    EngineServiceSet& services = GetEngineServices();
    ++g_frameCounter;
    services.ResetVertexArrays();
    previousFrameTicks = currentFrameTicks;
    currentFrameTicks = services.Ticks();
    float rate = EngineTicksToRate(EngineTickDelta(previousFrameTicks, currentFrameTicks));
    // An empty interval measures nothing: both times keep the previous frame's values.
    if (rate != 0.0f) {
        g_measuredFrameTime = 1.0f / rate;
        // The step never counts a frame as longer than 1 / minfps seconds.
        if (rate < minimumRate)
            rate = minimumRate;
        timedelta = 1.0f / rate;
    }
    g_measuredFrameTimeSixtieths = g_measuredFrameTime * kSixtiethsPerSecond;
    g_frameStepSixtieths = timedelta * kSixtiethsPerSecond;
    g_elapsedTimeSixtieths += double(g_frameStepSixtieths);
    g_elapsedGameTime += double(timedelta);
    if (timeout > 0 && double(timeout) < g_elapsedGameTime)
        quit = 1;
    if (services.ParentWindowLost()) {
        bkMessage("********* Parent window lost. Quiting Korvex ********\n");
        quit = 1;
    }
}
