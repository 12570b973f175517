#include "engine/core/engine_services.h"

#include "platform/kernel/language.h"
#include "platform/kernel/modules.h"
#include "platform/kernel/name_hash.h"
#include "platform/kernel/timers.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

EngineServiceSet g_defaultServices;
EngineServiceSet* g_services = &g_defaultServices;

constexpr float kMillisecondsPerSecond = 1000.0f;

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
