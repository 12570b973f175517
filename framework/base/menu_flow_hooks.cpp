#include "framework/base/menu_flow_hooks.h"

namespace {

constinit HookSlot<MenuFlowHooks> g_hooks;

} // namespace

MenuFlowHooks& GetMenuFlowHooks()
{
    return g_hooks.Get();
}

MenuFlowHooks* SetMenuFlowHooks(MenuFlowHooks* hooks)
{
    return g_hooks.Set(hooks);
}
