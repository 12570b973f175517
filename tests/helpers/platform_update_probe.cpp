// Runs the platform's per-update work as the first of its kind in a fresh process: the first
// module poll and the first timed update behave differently from every later one, and no
// test in a shared process can know that it comes first. The scenario is the first argument;
// the exit code is 0 when it behaved, otherwise the number of the failed check.

#include "platform/app/platform_startup.h"
#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/timers.h"

#include <cstdint>
#include <string>

namespace {

int g_polls = 0;

void CountPoll(uintptr_t)
{
    ++g_polls;
}

// The first poll runs the transport modules even though less than the interval has passed
// since the clock's zero; the next one within the interval does not.
int FirstPoll()
{
    const ModuleCallback transport[kModuleSlotCount] = {nullptr, nullptr, nullptr, CountPoll};
    if (bkRegisterModule(kModuleKeyTransport, transport, 0) != 1)
        return 1;
    bkPollModulesAt(2.0f, 1.0);
    if (g_polls != 1)
        return 2;
    bkPollModulesAt(2.0f, 2.0);
    if (g_polls != 1)
        return 3;
    bkShutdownModules();
    return 0;
}

uint64_t g_fakeTicks = 0;

uint64_t FakeTicks()
{
    return g_fakeTicks;
}

// The first timed update only takes the tick; later ones add the time since the previous
// timed update, and an update without a time flag measures nothing.
int UpdateMilliseconds()
{
    constexpr uint64_t kMsFrequency = 1000;
    bSetTickSource(FakeTicks, kMsFrequency);
    g_fakeTicks = 5000;
    if (bGetUpdateMilliseconds() != 0.0)
        return 1;
    bUpdateHAL(kUpdateTimeFlag);
    if (bGetUpdateMilliseconds() != 0.0)
        return 2;
    g_fakeTicks += 25;
    bUpdateHAL(kUpdateTimeFlag);
    if (bGetUpdateMilliseconds() != 25.0)
        return 3;
    g_fakeTicks += 10;
    bUpdateHAL(0);
    if (bGetUpdateMilliseconds() != 25.0)
        return 4;
    bUpdateHAL(kUpdateStreamsFlag);
    if (bGetUpdateMilliseconds() != 35.0)
        return 5;
    bSetTickSource(nullptr, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "first-poll")
        return FirstPoll();
    if (scenario == "update-milliseconds")
        return UpdateMilliseconds();
    return 99;
}
