#pragma once
// What the menu core asks of the layers above the menus: whether a user is still a valid
// controller and whether it is present, the online session state, the framework stage,
// whether the global monitor is busy, the framework's current controller, the online
// layer's session calls of a menu reset, and the string table of a name hash. The layers
// above fill the hooks; until then every user is taken as valid and present, no online
// session runs, the stage is boot, the monitor is idle, there is no current controller, a
// reset leaves no session and no table is found.

#include "engine/core/port_slot.h"
#include "framework/base/framework_services.h"

#include <cstdint>

class CQResource;
class CUser;

class MenuUserHooks {
public:
    virtual ~MenuUserHooks() = default;

    // The user, or null when it is none or no longer a valid controller.
    virtual CUser* ValidOrNull(CUser* user) { return user; }
    virtual bool IsPresent(CUser* /*user*/) { return true; }
    // 1 while an online session runs.
    virtual int32_t OnlineSessionState() { return 0; }
    // One of the kFrameworkStage values.
    virtual int32_t FrameworkStage() { return 0; }
    virtual bool IsGlobalMonitorBusy() { return false; }
    virtual CUser* CurrentController() { return nullptr; }
    // The online layer's calls of a menu reset: leave the session, and reset the online mode's
    // session state while it is in one.
    virtual void OnlineLeaveSession() {}
    virtual void OnlineResetSessionState() {}
    // The string table with the name hash, null when none is loaded.
    virtual CQResource* StringTable(uint32_t /*nameHash*/) { return nullptr; }
    // The controller's user has a signed-in profile.
    virtual bool IsSignedIn(CUser* /*user*/) { return false; }
};

MenuUserHooks& GetMenuUserHooks();
// Installs the hooks (null puts the fallback back); answers the previous ones.
MenuUserHooks* SetMenuUserHooks(MenuUserHooks* hooks);
