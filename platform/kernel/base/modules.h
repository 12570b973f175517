#pragma once
// Kernel modules: other subsystems hook callbacks into the platform's start, update, present
// and shutdown through this registry.

#include <cstdint>

using ModuleCallback = void (*)(uintptr_t userValue);

// Callback slots and when they are called.
enum ModuleSlot : int {
    kModuleSlotStart = 0,         // once, after the kernel services, before the display
    kModuleSlotUnused = 1,
    kModuleSlotBeforeUpdate = 2,  // bkUpdate, before the platform update
    kModuleSlotAfterUpdate = 3,   // bkUpdate after the platform update, and bkPollModules
    kModuleSlotBeforePresent = 4,
    kModuleSlotAfterPresent = 5,
    kModuleSlotBeforeShutdown = 6,
    kModuleSlotShutdown = 7,      // when the module goes away
    kModuleSlotCount = 8,
};

// Module keys of the registered subsystems.
constexpr uint32_t kModuleKeyTransport = 0x200;
constexpr uint32_t kModuleKeyDisplay = 0x800;
constexpr uint32_t kModuleKeyTransportSecond = 0x20000;
constexpr uint32_t kModuleKeyAchievements = 0x40000;

// The mask that selects every module; any other mask selects keys sharing a bit with it.
constexpr uint32_t kModuleMaskAll = 0x7FFFFF;

// With an existing module of this (non-zero) key, fills only its empty slots and returns 0;
// otherwise adds a new module at the head of the list and returns 1 (0 when it could not
// be allocated).
int bkRegisterModule(uint32_t key, const ModuleCallback (&callbacks)[kModuleSlotCount], uintptr_t userValue);
// Unlinks the first module with this key, calls its shutdown slot and frees it.
void bkUnregisterModule(uint32_t key);
// Calls `slot` of every module selected by `mask`, newest first.
void bkCallModules(uint32_t mask, int slot);
void bkStartModules();
// Calls every module's shutdown slot, then frees them all.
void bkShutdownModules();

// Calls slot 3 of the transport modules when more than `milliseconds` have passed since the
// previous call (and on the first call). `nowMs` is the caller's clock reading.
void bkPollModulesAt(float milliseconds, double nowMs);
// bkPollModulesAt on the platform timer.
void bkPollModules(float milliseconds);
