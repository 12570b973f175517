#include "framework/modes/mode_systems.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_services.h"
#include "framework/input/cursor_manager.h"
#include "framework/menu/main_menu_stand_in.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/screen_dialog.h"
#include "framework/modes/boot_system.h"
#include "framework/modes/default_colour.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/framework_strings.h"
#include "framework/modes/mode_change_system.h"
#include "framework/modes/state_reporter_system.h"
#include "framework/online/online_system.h"

namespace {

struct SystemKindRow {
    const char* name;
    int32_t allocId;
};

constexpr SystemKindRow kKinds[kFrameworkSystemKindCount] = {
    {"BootSystem", kFrameworkAllocBoot},
    {"FrameworkFlowSystem", kFrameworkAllocFlow},
    {"FrameworkStringsSystem", kFrameworkAllocStrings},
    {"DefaultColourSystem", kFrameworkAllocColours},
    {"GameSaveSystem", kFrameworkAllocGameSave},
    {"StateReporterSystem", kFrameworkAllocStateReporter},
    {"OnlineSystem", kFrameworkAllocOnline},
    {"UserSystem", kFrameworkAllocUsers},
    {"ScreenDialogSystem", kFrameworkAllocStateReporter},
    {"ModeChangeSystem", kFrameworkAllocModeChange},
    {"MainMenuSystem", kFrameworkAllocMainMenu},
    {"FrontEndFlowSystem", kFrameworkAllocFrontEndMode},
    {"GameFlowSystem", kFrameworkAllocGameMode},
};

bool ValidKind(FrameworkSystemKind kind)
{
    return kind >= 0 && kind < kFrameworkSystemKindCount;
}

void SyncPointerWithoutManager()
{
    korvex::framework::cursor::SyncWin32Pointer(nullptr);
}

template <class System, FrameworkSystemKind Kind>
FrameworkSystem* CreateOwn(FrameworkMode* owner)
{
    return new (GetFrameworkSystemAllocId(Kind)) System(owner);
}

template <FrameworkSystemKind Kind>
FrameworkSystem* CreatePlain(FrameworkMode* owner)
{
    return CreatePlainFrameworkSystem(Kind, owner);
}

// The creators a kind has while none is installed.
constexpr FrameworkSystemCreator kDefaultCreators[kFrameworkSystemKindCount] = {
    &CreateOwn<BootSystem, kSystemBoot>,
    &CreateOwn<FrameworkFlowSystem, kSystemFlow>,
    &CreateOwn<FrameworkStringsSystem, kSystemStrings>,
    &CreateOwn<DefaultColourSystem, kSystemDefaultColour>,
    &CreatePlain<kSystemGameSave>,
    &CreateOwn<StateReporterSystem, kSystemStateReporter>,
    &CreateOwn<OnlineSystem, kSystemOnline>,
    &CreatePlain<kSystemUser>,
    &CreateOwn<ScreenDialogSystem, kSystemScreenDialog>,
    &CreateOwn<ModeChangeSystem, kSystemModeChange>,
    &CreateOwn<MainMenuSystem, kSystemMainMenu>,
    &CreateOwn<FrontEndFlowSystem, kSystemFrontEnd>,
    &CreateOwn<GameFlowSystem, kSystemGame>,
};

FrameworkSystemCreator g_creators[kFrameworkSystemKindCount] = {};
FrameworkSystem* g_held[kFrameworkSystemKindCount] = {};

CursorVisibilityUpdate g_cursorVisibilityUpdate = &SyncPointerWithoutManager;
BootPackageEventHandler g_bootPackageEventHandler = &HandleBootPackageEvent;

} // namespace

const FrameworkSystemKind kGlobalCreationOrder[kGlobalSystemCount] = {
    kSystemFlow,          kSystemStrings, kSystemDefaultColour, kSystemGameSave,  kSystemStateReporter,
    kSystemOnline,        kSystemUser,    kSystemScreenDialog,  kSystemModeChange,
};

const FrameworkSystemKind kGlobalInitialiseOrder[kGlobalSystemCount] = {
    kSystemFlow,     kSystemDefaultColour, kSystemUser,    kSystemOnline,     kSystemStateReporter,
    kSystemGameSave, kSystemScreenDialog,  kSystemStrings, kSystemModeChange,
};

const FrameworkSystemKind kGlobalDeletionOrder[kGlobalSystemCount] = {
    kSystemGameSave,      kSystemOnline,  kSystemStateReporter, kSystemUser,       kSystemScreenDialog,
    kSystemDefaultColour, kSystemStrings, kSystemFlow,          kSystemModeChange,
};

int32_t GetFrameworkSystemAllocId(FrameworkSystemKind kind)
{
    return ValidKind(kind) ? kKinds[kind].allocId : 0;
}

const char* GetFrameworkSystemKindName(FrameworkSystemKind kind)
{
    return ValidKind(kind) ? kKinds[kind].name : "";
}

FrameworkSystemCreator SetFrameworkSystemCreator(FrameworkSystemKind kind, FrameworkSystemCreator creator)
{
    if (!ValidKind(kind))
        return nullptr;
    const FrameworkSystemCreator previous = GetFrameworkSystemCreator(kind);
    g_creators[kind] = creator;
    return previous;
}

FrameworkSystemCreator GetFrameworkSystemCreator(FrameworkSystemKind kind)
{
    if (!ValidKind(kind))
        return nullptr;
    return g_creators[kind] != nullptr ? g_creators[kind] : kDefaultCreators[kind];
}

FrameworkSystem* CreatePlainFrameworkSystem(FrameworkSystemKind kind, FrameworkMode* owner)
{
    return new (GetFrameworkSystemAllocId(kind)) FrameworkSystem(owner);
}

FrameworkSystem* GetFrameworkSystem(FrameworkSystemKind kind)
{
    return ValidKind(kind) ? g_held[kind] : nullptr;
}

FrameworkSystem* CreateHeldSystem(FrameworkSystemKind kind, FrameworkMode* owner)
{
    if (!ValidKind(kind))
        return nullptr;
    FrameworkSystem* fresh = GetFrameworkSystemCreator(kind)(owner);
    ReplaceFrameworkObject(g_held[kind], fresh);
    return fresh;
}

void DeleteHeldSystem(FrameworkSystemKind kind)
{
    if (ValidKind(kind))
        DeleteFrameworkObject(g_held[kind]);
}

void DeleteHeldSystemOf(FrameworkSystemKind kind, const FrameworkMode* owner)
{
    if (ValidKind(kind) && g_held[kind] != nullptr && g_held[kind]->Owner() == owner)
        DeleteFrameworkObject(g_held[kind]);
}

FrameworkSystem* GetMainMenusWithMenuSystem()
{
    FrameworkSystem* mainMenus = GetFrameworkSystem(kSystemMainMenu);
    return mainMenus != nullptr && GetMainMenuPort().HasMenuSystem(mainMenus) ? mainMenus : nullptr;
}

CursorVisibilityUpdate SetCursorVisibilityUpdate(CursorVisibilityUpdate update)
{
    const CursorVisibilityUpdate previous = g_cursorVisibilityUpdate;
    g_cursorVisibilityUpdate = update;
    return previous;
}

CursorVisibilityUpdate GetCursorVisibilityUpdate()
{
    return g_cursorVisibilityUpdate;
}

BootPackageEventHandler SetBootPackageEventHandler(BootPackageEventHandler handler)
{
    const BootPackageEventHandler previous = g_bootPackageEventHandler;
    g_bootPackageEventHandler = handler;
    return previous;
}

BootPackageEventHandler GetBootPackageEventHandler()
{
    return g_bootPackageEventHandler;
}
