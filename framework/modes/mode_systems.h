#pragma once
// The framework systems that the framework's modes create and own, each held in one
// process-wide pointer: the boot system (BootLoad), the nine Global systems, the main menu
// system (Menu), the front-end flow system (FrontEnd) and the game flow system (Game).
//
// Every kind is made through a creator. The kinds whose subsystem is part of the program have
// their own creator; a kind whose subsystem comes later is, until its creator is installed, a
// plain framework system under the kind's allocation id, so that the modes, the registry and
// the lifecycle messages see the same objects in the same order as they will then. The user
// and game save systems sit above the modes: the framework's class registration installs their
// creators.

#include "framework/base/framework_system.h"

#include <cstdint>

class FrameworkMode;

enum FrameworkSystemKind : int32_t {
    kSystemBoot,
    // The Global systems in the order Global creates them.
    kSystemFlow,
    kSystemStrings,
    kSystemDefaultColour,
    kSystemGameSave,
    kSystemStateReporter,
    kSystemOnline,
    kSystemUser,
    kSystemScreenDialog,
    kSystemModeChange,
    kSystemMainMenu,
    kSystemFrontEnd,
    kSystemGame,
    kFrameworkSystemKindCount,
};

constexpr int32_t kGlobalSystemCount = 9;
// Creation order of the Global systems.
extern const FrameworkSystemKind kGlobalCreationOrder[kGlobalSystemCount];
// The order in which Global initialises them when it becomes ready.
extern const FrameworkSystemKind kGlobalInitialiseOrder[kGlobalSystemCount];
// The order in which Global deletes them when it goes.
extern const FrameworkSystemKind kGlobalDeletionOrder[kGlobalSystemCount];

// The framework allocation id the kind's system is made under; 0 for a kind outside the table.
int32_t GetFrameworkSystemAllocId(FrameworkSystemKind kind);
// The kind's name, for messages.
const char* GetFrameworkSystemKindName(FrameworkSystemKind kind);

// Makes a system of the kind owned by the mode (null when it cannot be made).
using FrameworkSystemCreator = FrameworkSystem* (*)(FrameworkMode* owner);
// Installs the kind's creator (null: the kind's own default); answers the one replaced.
FrameworkSystemCreator SetFrameworkSystemCreator(FrameworkSystemKind kind, FrameworkSystemCreator creator);
FrameworkSystemCreator GetFrameworkSystemCreator(FrameworkSystemKind kind);
// The plain system of a kind whose subsystem is not part of the program yet.
FrameworkSystem* CreatePlainFrameworkSystem(FrameworkSystemKind kind, FrameworkMode* owner);

// The held system of the kind, or null.
FrameworkSystem* GetFrameworkSystem(FrameworkSystemKind kind);
// Makes a new system of the kind first, then deletes the one held (if any), then holds the new
// one; a failed creation leaves the kind empty. Answers the new system.
FrameworkSystem* CreateHeldSystem(FrameworkSystemKind kind, FrameworkMode* owner);
// Deletes the held system, clearing the pointer first.
void DeleteHeldSystem(FrameworkSystemKind kind);
// Deletes the held system only when the mode owns it.
void DeleteHeldSystemOf(FrameworkSystemKind kind, const FrameworkMode* owner);

// The game save system sits above the modes (framework/users/game_save_system.h): the
// framework's class registration installs its creator. The screen dialogs' system is the menu
// core's (framework/menu/screen_dialog.h).

// The held main menu system when it has its menu system, else null.
FrameworkSystem* GetMainMenusWithMenuSystem();

// The BootLoad mode's per-frame update of the system mouse pointer's visibility: before the
// users bring the cursor manager, the boot keeps the Win32 pointer in step alone
// (SyncWin32Pointer without a manager) unless a test puts another in; null: none. Answers the
// previous one.
using CursorVisibilityUpdate = void (*)();
CursorVisibilityUpdate SetCursorVisibilityUpdate(CursorVisibilityUpdate update);
CursorVisibilityUpdate GetCursorVisibilityUpdate();

// The boot system's share of the BootLoad mode's package events; none until the boot system
// installs it. Answers the previous one.
struct ModePackageEventData;
using BootPackageEventHandler = void (*)(FrameworkSystem* bootSystem, int event, const ModePackageEventData* data);
BootPackageEventHandler SetBootPackageEventHandler(BootPackageEventHandler handler);
BootPackageEventHandler GetBootPackageEventHandler();
