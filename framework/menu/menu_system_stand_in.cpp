#include "framework/menu/menu_system_stand_in.h"

namespace {

constexpr char kMenuCore[] = "the menu core";

constinit StandInSlot<MenuSystemPort> g_port;

} // namespace

MenuSystem* MenuSystemPort::Create(FrameworkMode*, FrameworkSectorList*, FrameworkEventSource*, int32_t, const char*,
                                   int32_t)
{
    create_.Tell("MenuSystemPort::Create", kMenuCore, "no menu system built");
    return nullptr;
}

void MenuSystemPort::Update(MenuSystem*)
{
    update_.Tell("MenuSystemPort::Update", kMenuCore, "no menu system updated");
}

void MenuSystemPort::Destroy(MenuSystem*)
{
    destroy_.Tell("MenuSystemPort::Destroy", kMenuCore, "no menu system deleted");
}

MenuSystemPort& GetMenuSystemPort()
{
    return g_port.Get();
}

MenuSystemPort* SetMenuSystemPort(MenuSystemPort* port)
{
    return g_port.Set(port);
}
