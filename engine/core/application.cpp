#include "engine/core/application.h"

#include "engine/core/audio_stream_manager.h"

#include "engine/core/quad_index_buffer.h"

#include "engine/core/boot_settings.h"
#include "engine/core/display_context.h"
#include "engine/core/display_seam.h"
#include "engine/core/frame_loop.h"
#include "engine/core/game_hooks.h"
#include "engine/core/media_hooks.h"
#include "engine/core/mode_stack.h"
#include "engine/core/package_service.h"
#include "engine/core/quad_index_buffer.h"
#include "engine/core/render_hooks.h"
#include "engine/core/settings.h"
#include "engine/core/world_hooks.h"
#include "engine/registry/class_registry.h"
#include "platform/app/platform_startup.h"
#include "platform/app/window_shell.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/log/messages.h"

#include <new>

CQApplication* g_application = nullptr;

namespace {

constexpr int kDefaultFps = 60;
constexpr int kDefaultMinimumRate = 10;
// A step of a millisecond: a higher floor on the rate slows game time to a crawl.
constexpr float kMaxMinimumRate = 1000.0f;
constexpr float kStepBaseRate = 60.0f;
constexpr float kModulePollMs = 2.0f;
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

void PollModules()
{
    bkPollModules(kModulePollMs);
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
    int fps = BootSettingInt("fps");
    rateStepCount = BuildRateSteps(fps, rateSteps);
    if (rateStepCount == 0) {
        // A rate below 1 would make the pacing wait forever.
        bkMessage("CQApplication::Init: fps %d refused, using %d\n", fps, kDefaultFps);
        fps = kDefaultFps;
        rateStepCount = BuildRateSteps(fps, rateSteps);
    }
    minimumRate = BootSettingFloat("minfps");
    if (!(minimumRate >= 0.0f && minimumRate <= kMaxMinimumRate)) {
        // A huge rate makes every step next to nothing: game time would stand still.
        bkMessage("CQApplication::Init: minfps %g refused (0 to %g), using %d\n", double(minimumRate),
                  double(kMaxMinimumRate), kDefaultMinimumRate);
        minimumRate = float(kDefaultMinimumRate);
    }
    width = uint16_t(BootSettingInt("xres"));
    height = uint16_t(BootSettingInt("yres"));
    colourDepth = uint8_t(BootSettingInt("bpp"));
    depthBits = uint8_t(BootSettingInt("zdepth"));
    displayFlags = uint32_t(BootSettingInt("dispflags"));
    GetDisplayPort().SetFontBufferSize(BootSettingInt("fontbuffersize"));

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

    currentFrameTicks = bGetTicks();
    paceWaitTicks = 0;

    GetMediaPort().SetSoundRingBuffer(BootSettingInt("ringbuffersize"), BootSettingInt("ringbufferthreshold"));
    unitScale = 1.0f;
    GetWorldPort().AllocVisibleLights(BootSettingInt("maxnoofpotlights"));
    GetDisplayPort().SetDisplayFlags(displayFlags);
}

void CQApplication::InitLanguage()
{
    GameHooks& game = GetGameHooks();
    supportedLanguageMask = game.SupportedLanguages();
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
        const int system = bGetSystemLanguage();
        if (LanguageSupported(supportedLanguageMask, system))
            language = system;
    }
    if (language == 0)
        language = game.DefaultLanguage();
    bkSetLanguage(language);
}

int CQApplication::InitDisplay()
{
    if (NoRendering())
        return 1;
    DisplayPort& display = GetDisplayPort();
    if (display.OpenDisplay(width, height, colourDepth, depthBits, displayFlags) == 0) {
        const bool fullScreen = (displayFlags & kDisplayFlagWindowed) == 0;
        // A desktop that offers no full-screen mode at all (a monitor that changed since the
        // modes were recorded) still shows the game, in a window.
        if (!fullScreen || display.OpenDisplay(width, height, colourDepth, depthBits,
                                               displayFlags | kDisplayFlagWindowed) == 0) {
            bkMessage("CQApplication::InitDisplay: the display did not open at %d x %d, %d bits, %s\n", int(width),
                      int(height), int(colourDepth), fullScreen ? "full screen or in a window" : "in a window");
            return 0;
        }
        bkMessage("CQApplication::InitDisplay: no full-screen display of %d x %d; the game runs in a window\n",
                  int(width), int(height));
        displayFlags |= kDisplayFlagWindowed;
    }
    display.CreateGreyscaleShader(secondDisplayFlags);
    int w = width, h = height, bpp = colourDepth, depth = depthBits;
    display.GetDisplayMode(&w, &h, &bpp, &depth);
    width = uint16_t(w);
    height = uint16_t(h);
    colourDepth = uint8_t(bpp);
    depthBits = uint8_t(depth);

    static const uint32_t kFullScreenToggleHash = HashName("CQMode_FullScreenToggle");
    auto* toggle = static_cast<CQMode*>(CreateModeByHash(kFullScreenToggleHash, nullptr, nullptr, nullptr, nullptr));
    if (toggle == nullptr) {
        bkMessage("CQApplication::InitDisplay: the full-screen toggle mode is not registered\n");
    } else if (g_modeStack == nullptr) {
        bkMessage("CQApplication::InitDisplay: no mode stack for the full-screen toggle mode\n");
        toggle->Release();
    } else {
        g_modeStack->QueuePushMode(nullptr, toggle, kModePushBelow, 0);
    }
    return 1;
}

void CQApplication::ApplyChangedSetting()
{
    currentChangedSetting = requestedChangedSetting;
}

void CQApplication::CreateQuadIndexBuffer(int quadCount)
{
    delete quadIndices_;
    quadIndices_ = new (std::nothrow) CQQuadIndexBuffer(quadCount);
}

void CQApplication::ReleaseQuadIndexBuffer()
{
    delete quadIndices_;
    quadIndices_ = nullptr;
}

void CQApplication::Shutdown()
{
    GetWorldPort().FreeVisibleLights();
    ReleaseQuadIndexBuffer();
    for (DynamicVertexArray& array : vertexArrays)
        array.Release();
    if (!NoRendering())
        GetDisplayPort().CloseDisplay();
}

void CQApplication::UpdateInput()
{
    // Without rendering no present services the platform, so the frame does it here.
    if (NoRendering())
        bkUpdate(kUpdateWaiting);
    biUpdate(g_measuredFrameTime);
    // The input maps are read where they are used: the modes get no state of their own.
    inputState = nullptr;
    if (bGetQuitFlag() != 0)
        quit = 1;
}

void CQApplication::Update()
{
    DisplayPort& display = GetDisplayPort();
    MediaPort& media = GetMediaPort();
    UpdateInput();
    if (g_globalDisplayContext != nullptr)
        g_globalDisplayContext->Update(g_frameStepSixtieths);
    if (!NoRendering())
        display.ResetViewport();
    if (g_modeStack != nullptr)
        g_modeStack->Update(inputState);
    if (!NoRendering())
        display.SetViewport(0, 0, width, height);
    if (g_packageService != nullptr)
        g_packageService->Update();
    PollModules();
    if (g_audioStreamManager != nullptr)
        g_audioStreamManager->Update();
    media.UpdateAudioStreams();
    PollModules();
    media.UpdateVideo();
    PollModules();
    media.UpdateSound();
    media.UpdateAudioService(float(g_elapsedGameTime));
    PollModules();
    if (requestedChangedSetting != currentChangedSetting)
        ApplyChangedSetting();
}

void CQApplication::BeginFrame()
{
    ++g_frameCounter;
    GetRenderPort().ResetVertexArrays();
    previousFrameTicks = currentFrameTicks;
    currentFrameTicks = bGetTicks();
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
    if (GetDisplayPort().ParentWindowLost()) {
        bkMessage("********* Parent window lost. Quiting Korvex ********\n");
        quit = 1;
    }
}
