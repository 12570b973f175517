#pragma once
// The menu core's menu systems as the main menu system and the transition system need them:
// one built for a set from the sectors, updated once a frame, deleted on the shutdown notice.
// Until the menu core installs its port, the stand-in builds none (so nothing is shown) and
// each of its calls says so once in the debug log.

#include "engine/core/port_slot.h"
#include "framework/base/framework_events.h"

#include <cstdint>

class FrameworkMode;
class MenuSystem;
struct FrameworkSectorList;

class MenuSystemPort {
public:
    virtual ~MenuSystemPort() = default;

    virtual MenuSystem* Create(FrameworkMode* owner, FrameworkSectorList* sectorList, FrameworkEventSource* events,
                               int32_t allocId, const char* setName, int32_t priority);
    // Updates the menu system with the local users and 1.
    virtual void Update(MenuSystem* menuSystem);
    virtual void Destroy(MenuSystem* menuSystem);

private:
    StandInNotice create_;
    StandInNotice update_;
    StandInNotice destroy_;
};

MenuSystemPort& GetMenuSystemPort();
// Installs a port (null restores the stand-in); answers the previous one.
MenuSystemPort* SetMenuSystemPort(MenuSystemPort* port);
