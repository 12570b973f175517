#include "framework/menu/main_menu_stand_in.h"

namespace {

constexpr char kMainMenus[] = "the main menu";

constinit StandInSlot<MainMenuPort> g_port;

} // namespace

bool MainMenuPort::HasMenuSystem(FrameworkSystem*)
{
    hasMenuSystem_.Tell("MainMenuPort::HasMenuSystem", kMainMenus, "there is no menu system");
    return false;
}

void MainMenuPort::AddPages(FrameworkSystem*, FrameworkSectorList*)
{
    addPages_.Tell("MainMenuPort::AddPages", kMainMenus, "no menu pages added");
}

void MainMenuPort::RemovePages(FrameworkSystem*, FrameworkMode*)
{
    removePages_.Tell("MainMenuPort::RemovePages", kMainMenus, "no menu pages removed");
}

bool MainMenuPort::CanNavigate(FrameworkSystem*)
{
    canNavigate_.Tell("MainMenuPort::CanNavigate", kMainMenus, "its menus count as navigable");
    return true;
}

void MainMenuPort::SubscribeHandlers(FrameworkSystem*, CMessageDispatcher*)
{
    subscribeHandlers_.Tell("MainMenuPort::SubscribeHandlers", kMainMenus, "no handlers subscribed");
}

MainMenuPort& GetMainMenuPort()
{
    return g_port.Get();
}

MainMenuPort* SetMainMenuPort(MainMenuPort* port)
{
    return g_port.Set(port);
}
