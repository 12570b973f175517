#include "framework/menu/menu_user_hooks.h"

namespace {

constinit HookSlot<MenuUserHooks> g_hooks;

} // namespace

MenuUserHooks& GetMenuUserHooks()
{
    return g_hooks.Get();
}

MenuUserHooks* SetMenuUserHooks(MenuUserHooks* hooks)
{
    return g_hooks.Set(hooks);
}
