#pragma once
// The engine's main function: start-up in one fixed order, the frame loop, and shutdown in
// every case, in a fixed order that skips what never started.

#include <cstdint>

class CQAppGlobals;

// Run once by the window shell with the user value 0.
void EngineMain(uintptr_t userValue);

// 1 when the engine is up, 0 when a step failed. The application globals are handed back
// through `globals` as soon as they exist.
int EngineStartup(CQAppGlobals** globals);
// The two halves of start-up around the platform layer's start: the early boot settings,
// the game's project settings and the sound layer's limits before it; everything else once
// the platform runs (a test runs the kernel services it needs in its place).
void EngineStartupBeforePlatform();
int EngineStartupOnPlatform(CQAppGlobals** globals);
// Runs frames until the application core's quit flag is set and no quit is pending.
void EngineRun(CQAppGlobals* globals);
// Stops everything that started, the platform layer last, and clears the caller's pointer.
void EngineShutdown(CQAppGlobals** globals);
// Registers the engine's core classes with the class registry.
void RegisterCoreClasses();
// Requests the "mode", "world" and "package" values of the boot settings.
void EngineLoadBootContent();

// The project-settings record the game filled (128 bytes of 32-character texts).
const char* EngineProjectSettings();

constexpr int kMaxWorldClassName = 127;
constexpr int kMaxWorldFolder = 127;
// World creation modes: a world given with its folder, a world named by the plain getter.
constexpr int kWorldCreateWithFolder = 1;
constexpr int kWorldCreateByName = 2;
// Boot packages are requested with the highest priority and no owner.
constexpr int kBootPackagePriority = 4;
