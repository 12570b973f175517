#pragma once
// What the modes and the main menu system ask of the main menus, which come with the menu
// pages: whether the main menu system has its menu system, adding and removing a mode's menu
// pages, whether its menus can be navigated and the main menus' own handlers. Until the menus
// install their port, the stand-in answers that there is no menu system and does nothing, and
// each of its calls says so once in the debug log.

#include "engine/core/port_slot.h"

class CMessageDispatcher;
class FrameworkMode;
class FrameworkSystem;
struct FrameworkSectorList;

class MainMenuPort {
public:
    virtual ~MainMenuPort() = default;

    virtual bool HasMenuSystem(FrameworkSystem* mainMenus);
    virtual void AddPages(FrameworkSystem* mainMenus, FrameworkSectorList* sectorList);
    virtual void RemovePages(FrameworkSystem* mainMenus, FrameworkMode* mode);
    virtual bool CanNavigate(FrameworkSystem* mainMenus);
    // The main menus' own handlers on the main menu system's listener (menu pages, save games,
    // the default colour, transitions and the shutdown notice).
    virtual void SubscribeHandlers(FrameworkSystem* mainMenus, CMessageDispatcher* listener);

private:
    StandInNotice hasMenuSystem_;
    StandInNotice addPages_;
    StandInNotice removePages_;
    StandInNotice canNavigate_;
    StandInNotice subscribeHandlers_;
};

MainMenuPort& GetMainMenuPort();
// Installs a port (null restores the stand-in); answers the previous one.
MainMenuPort* SetMainMenuPort(MainMenuPort* port);
