#include "platform/kernel/base/modules.h"
#include "platform/kernel/base/timers.h"

#include <new>

namespace {

struct KernelModule {
    uint32_t key;
    ModuleCallback callbacks[kModuleSlotCount];
    uintptr_t userValue;
    KernelModule* next;
};
static_assert(sizeof(KernelModule) == 88);

KernelModule* g_head = nullptr;
bool g_polled = false;
double g_lastPollMs = 0.0;

bool Selected(const KernelModule& module, uint32_t mask)
{
    return mask == kModuleMaskAll || (module.key & mask) != 0;
}

KernelModule* Find(uint32_t key)
{
    for (KernelModule* module = g_head; module != nullptr; module = module->next) {
        if (module->key == key)
            return module;
    }
    return nullptr;
}

} // namespace

int bkRegisterModule(uint32_t key, const ModuleCallback (&callbacks)[kModuleSlotCount], uintptr_t userValue)
{
    if (key != 0) {
        if (KernelModule* existing = Find(key)) {
            for (int slot = 0; slot < kModuleSlotCount; ++slot) {
                if (existing->callbacks[slot] == nullptr)
                    existing->callbacks[slot] = callbacks[slot];
            }
            return 0;
        }
    }
    auto* module = new (std::nothrow) KernelModule{};
    if (module == nullptr)
        return 0;
    module->key = key;
    for (int slot = 0; slot < kModuleSlotCount; ++slot)
        module->callbacks[slot] = callbacks[slot];
    module->userValue = userValue;
    module->next = g_head;
    g_head = module;
    return 1;
}

void bkUnregisterModule(uint32_t key)
{
    for (KernelModule** link = &g_head; *link != nullptr; link = &(*link)->next) {
        KernelModule* module = *link;
        if (module->key != key)
            continue;
        *link = module->next;
        if (module->callbacks[kModuleSlotShutdown] != nullptr)
            module->callbacks[kModuleSlotShutdown](module->userValue);
        delete module;
        return;
    }
}

void bkCallModules(uint32_t mask, int slot)
{
    if (slot < 0 || slot >= kModuleSlotCount)
        return;
    for (KernelModule* module = g_head; module != nullptr;) {
        // A callback may unregister its own module: step on first.
        KernelModule* next = module->next;
        if (Selected(*module, mask) && module->callbacks[slot] != nullptr)
            module->callbacks[slot](module->userValue);
        module = next;
    }
}

void bkStartModules()
{
    bkCallModules(kModuleMaskAll, kModuleSlotStart);
}

void bkShutdownModules()
{
    bkCallModules(kModuleMaskAll, kModuleSlotShutdown);
    while (g_head != nullptr) {
        KernelModule* next = g_head->next;
        delete g_head;
        g_head = next;
    }
}

void bkPollModulesAt(float milliseconds, double nowMs)
{
    double elapsed = nowMs - g_lastPollMs;
    // A clock that went backwards counts as no time at all.
    if (elapsed < 0.0)
        elapsed = 0.0;
    const bool due = !g_polled || elapsed > double(milliseconds);
    g_polled = true;
    g_lastPollMs = nowMs;
    if (due)
        bkCallModules(kModuleKeyTransport, kModuleSlotAfterUpdate);
}

void bkPollModules(float milliseconds)
{
    constexpr double kMsPerSecond = 1000.0;
    const uint64_t frequency = bGetTickFrequency();
    const double now = frequency != 0 ? double(bGetTicks()) * kMsPerSecond / double(frequency) : 0.0;
    bkPollModulesAt(milliseconds, now);
}
