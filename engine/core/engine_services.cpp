#include "engine/core/engine_services.h"

#include "display/present.h"
#include "engine/core/display_context.h"
#include "engine/core/mode_stack.h"
#include "engine/resources/package_handler.h"
#include "platform/app/platform_startup.h"
#include "platform/app/window_shell.h"
#include "platform/app/window_settings.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/base/timers.h"
#include "engine/core/application.h"

#include <chrono>
#include <cstring>
#include <cmath>
#include <thread>

namespace {

EngineServiceSet g_defaultServices;
EngineServiceSet* g_services = &g_defaultServices;

constexpr float kMillisecondsPerSecond = 1000.0f;

// The period of the present without a device (a 60 Hz vertical blank).
constexpr float kStandInFrameMs = 16.0f;

// The window shell's client size, kept until the display opens a device.
constexpr int kShellClientWidth = 640;
constexpr int kShellClientHeight = 480;

// The project's identity until the game fills its own.
constexpr char kStandInCompany[] = "Wendral Team";
constexpr char kStandInProduct[] = "Wendral";
constexpr char kStandInSubname[] = "PC";

} // namespace

uint64_t EngineServiceSet::Ticks()
{
    return bGetTicks();
}

uint64_t EngineServiceSet::TicksPerSecond()
{
    return bGetTickFrequency();
}

void EngineServiceSet::Sleep(int milliseconds)
{
    if (milliseconds <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void EngineServiceSet::SetStreamWindow(int, int, int) {}

void EngineServiceSet::AddSearchPath(const char* directory)
{
    bkAddSearchPath(directory);
}

void EngineServiceSet::ClearSearchPaths()
{
    bkClearSearchPaths();
}

void* EngineServiceSet::UpdateInput(float)
{
    // Without rendering no present services the platform, so the frame does it here.
    if (g_application != nullptr && g_application->NoRendering())
        bkUpdate(kUpdateWaiting);
    if (bGetQuitFlag() != 0 && g_application != nullptr)
        g_application->quit = 1;
    return nullptr;
}

void EngineServiceSet::PresentFrame(const int32_t*, int flags)
{
    bdPresentFrame(uint32_t(flags));
    bkUpdate(kModuleMaskAll);
    // Without a device nothing waits for the vertical blank: hold the frame to its period so
    // that the loop does not spin.
    const float elapsedMs = EngineTicksToMs(EngineTickDelta(presentEnd_, Ticks()));
    if (presentEnd_ != 0 && elapsedMs < kStandInFrameMs)
        Sleep(int(kStandInFrameMs - elapsedMs));
    presentEnd_ = Ticks();
}

void EngineServiceSet::UpdateGlobalDisplayContext(float frameStepSixtieths)
{
    if (g_globalDisplayContext != nullptr)
        g_globalDisplayContext->Update(frameStepSixtieths);
}

void EngineServiceSet::UpdateModeStack(void* inputState)
{
    if (g_modeStack != nullptr)
        g_modeStack->Update(inputState);
}

void EngineServiceSet::QueueModePush(void* mode, int argument)
{
    if (g_modeStack != nullptr)
        g_modeStack->QueuePushMode(nullptr, static_cast<CQMode*>(mode), 0, argument);
}

void EngineServiceSet::UpdatePackageHandler()
{
    if (g_packageHandler != nullptr)
        g_packageHandler->Update();
}

void EngineServiceSet::DropPackageRequests(CQMode* owner)
{
    // A request's owner is known by its address only; dropping reads nothing through it.
    if (g_packageHandler != nullptr)
        g_packageHandler->ReleaseRequestsOf(reinterpret_cast<PackageOwner*>(owner));
}

void EngineServiceSet::PackageCallback(int code, void* record, uint32_t packageId)
{
    if (g_modeStack != nullptr)
        g_modeStack->PackageCallback(code, record, packageId);
}

int EngineServiceSet::OpenDisplay(int, int, int, int, uint32_t)
{
    bdResizeWindowClient(bGetApplicationWindow(), kShellClientWidth, kShellClientHeight);
    return 1;
}

void EngineServiceSet::SetWindowSettings(uintptr_t parentWindow, uintptr_t notifyWindow, int x, int y, float scale,
                                         int width, int height, int, int, int)
{
    bdSetParentWindow(reinterpret_cast<HWND__*>(parentWindow));
    bdSetNotifyWindow(reinterpret_cast<HWND__*>(notifyWindow));
    bdSetWindowSettings(x, y, scale, width, height);
}

int EngineServiceSet::StartPlatform(const void* projectSettings, const void* companion, uint64_t heapBytes,
                                    uint64_t reserveBytes, uint32_t initFlags)
{
    return bInitHAL(projectSettings, companion, nullptr, heapBytes, reserveBytes, initFlags);
}

void EngineServiceSet::StopPlatform()
{
    bShutdownHAL();
}

void EngineServiceSet::CallModules(uint32_t mask, int slot)
{
    bkCallModules(mask, slot);
}

void EngineServiceSet::GameProjectSettings(void* settings, void*)
{
    auto* bytes = static_cast<char*>(settings);
    memset(bytes, 0, kProjectSettingsSize);
    bkStrCopyN(bytes + kProjectCompanyOffset, kStandInCompany, kProjectTextSize);
    bkStrCopyN(bytes + kProjectProductOffset, kStandInProduct, kProjectTextSize);
    bkStrCopyN(bytes + kProjectSubnameOffset, kStandInSubname, kProjectTextSize);
}

void EngineServiceSet::PollModules(float minimumMs, double nowMs)
{
    bkPollModulesAt(minimumMs, nowMs);
}

int EngineServiceSet::SystemLanguage()
{
    return bGetSystemLanguage();
}

void EngineServiceSet::GetPresentRect(int32_t* rect4)
{
    for (int i = 0; i < 4; ++i)
        rect4[i] = 0;
}

float EngineServiceSet::FieldOfViewFromAspect(float horizontalRadians)
{
    // Without a display the aspect ratio is the classic 4:3.
    constexpr float kDefaultAspect = 4.0f / 3.0f;
    return 2.0f * std::atan(std::tan(horizontalRadians * 0.5f) / kDefaultAspect);
}

void EngineServiceSet::GetProjectionOffsets(float* offsets2)
{
    offsets2[0] = offsets2[1] = 0.0f;
}

uint32_t EngineServiceSet::PackColour(int r, int g, int b, int a)
{
    // 7-bit channels to bytes, alpha highest.
    auto byte = [](int c) { return uint32_t(c * 2 + (c >> 6)) & 0xFFu; };
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

void EngineServiceSet::GetRenderTargetInfo(void*, int* width, int* height)
{
    *width = ScreenWidth();
    *height = ScreenHeight();
}

EngineServiceSet& GetEngineServices()
{
    return *g_services;
}

EngineServiceSet* SetEngineServices(EngineServiceSet* services)
{
    EngineServiceSet* previous = g_services;
    g_services = services != nullptr ? services : &g_defaultServices;
    return previous;
}

int64_t EngineTickDelta(uint64_t earlier, uint64_t later)
{
    return int64_t(later - earlier);
}

float EngineTicksToRate(int64_t ticks)
{
    if (ticks <= 0)
        return 0.0f;
    return float(double(GetEngineServices().TicksPerSecond()) / double(ticks));
}

float EngineTicksToMs(int64_t ticks)
{
    const uint64_t frequency = GetEngineServices().TicksPerSecond();
    if (frequency == 0)
        return 0.0f;
    return float(double(ticks) * kMillisecondsPerSecond / double(frequency));
}

uint32_t EngineServiceSet::HashTextureNameInPackage(uint32_t nameHash)
{
    const char* code = bkGetLanguageCode(bkGetLanguage());
    const uint32_t withUnderscore = HashNameExact("_", nameHash);
    return code != nullptr ? HashNameExact(code, withUnderscore) : withUnderscore;
}
