#include "engine/core/engine_services.h"

#include "platform/kernel/language.h"
#include "platform/kernel/modules.h"
#include "platform/kernel/name_hash.h"

#include <chrono>
#include <thread>

namespace {

EngineServiceSet g_defaultServices;
EngineServiceSet* g_services = &g_defaultServices;

constexpr uint64_t kNanosecondsPerSecond = 1000000000;
constexpr float kMillisecondsPerSecond = 1000.0f;

} // namespace

uint64_t EngineServiceSet::Ticks()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

uint64_t EngineServiceSet::TicksPerSecond()
{
    return kNanosecondsPerSecond;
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
