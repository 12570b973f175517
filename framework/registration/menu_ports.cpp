#include "framework/registration/menu_ports.h"

#include "framework/registration/flow_components_ports.h"
#include "framework/registration/main_menu_bindings.h"
#include "framework/registration/service_feature_ports.h"

#include "framework/actions/action_list_runner.h"
#include "framework/base/acting_user.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_mode.h"
#include "framework/base/framework_services.h"
#include "framework/base/item_actions.h"
#include "framework/base/menu_flow_hooks.h"
#include "framework/base/overlay_actions.h"
#include "maths/dispatcher.h"
#include "framework/input/controllers.h"
#include "framework/menu/main_menu_stand_in.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_flow_actions.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item_actions.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_stand_in.h"
#include "framework/menu/string_overlay_action.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/framework_strings.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_actions_work.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_system.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"

namespace {

using korvex::framework::menu::MenuInputSet;

// The local users' first controllers and cursors, in the user manager's order.
void CollectLocalInputs(MenuInputSet* inputs)
{
    inputs->count = 0;
    UserList* locals = UserManager::GetLocalUsers(GetUserSystem());
    for (uint32_t i = 0; locals != nullptr && i < locals->Count(); ++i) {
        korvex::framework::user::CUserLocal* user = AsLocalUser((*locals)[i]);
        if (user != nullptr)
            inputs->Add({user, user->controllerA, &user->cursors});
    }
}

// The online menus are drawn over the main menus' page and read the same keys: while they are
// up the main menus take none, so that one key does not move both. The other sets (dialogs over
// the online menus, transitions) keep theirs.
bool TakesInput(const MenuSystem* menuSystem)
{
    const MainMenuSystem* mainMenus = MainMenuSystem::Instance();
    if (mainMenus == nullptr || mainMenus->Menus() != menuSystem)
        return true;
    return !GetOnlineLayerPort().AreOnlineMenusUp();
}

class MenuCorePort : public MenuSystemPort {
public:
    MenuSystem* Create(FrameworkMode* owner, FrameworkSectorList* sectorList, FrameworkEventSource* events,
                       int32_t allocId, const char* setName, int32_t priority) override
    {
        return NewInFrameworkHeap<MenuSystem>(allocId, owner, sectorList, events, allocId, setName, priority);
    }
    void Update(MenuSystem* menuSystem) override
    {
        if (menuSystem == nullptr)
            return;
        MenuInputSet inputs;
        CollectLocalInputs(&inputs);
        menuSystem->Update(&inputs, TakesInput(menuSystem) ? 1 : 0);
    }
    void Destroy(MenuSystem* menuSystem) override { DeleteFromFrameworkHeap(menuSystem); }
};

MenuSystem* MenusOf(FrameworkSystem* mainMenus)
{
    auto* system = static_cast<MainMenuSystem*>(mainMenus);
    return system != nullptr ? system->Menus() : nullptr;
}

class MainMenuCorePort : public MainMenuPort {
public:
    bool HasMenuSystem(FrameworkSystem* mainMenus) override { return MenusOf(mainMenus) != nullptr; }
    void AddPages(FrameworkSystem* mainMenus, FrameworkSectorList* sectorList) override
    {
        if (MenuSystem* menus = MenusOf(mainMenus))
            menus->AddPages(sectorList);
    }
    void RemovePages(FrameworkSystem* mainMenus, FrameworkMode* mode) override
    {
        if (MenuSystem* menus = MenusOf(mainMenus))
            menus->RemovePages(mode);
    }
    // A set that declined to start has nothing to navigate: it never holds the modes' input
    // back.
    bool CanNavigate(FrameworkSystem* mainMenus) override
    {
        MenuSystem* menus = MenusOf(mainMenus);
        return menus == nullptr || !menus->IsStarted() || menus->CanNavigate();
    }
    // The main menu bindings: the bound items, the pause state, closing on a transition and the
    // menu system dropped with the shutdown notice, before the pages' world goes.
    void SubscribeHandlers(FrameworkSystem* mainMenus, CMessageDispatcher* listener) override
    {
        korvex::framework::menu::SubscribeMainMenuBindings(static_cast<MainMenuSystem*>(mainMenus), listener);
    }
};

class FrameworkMenuUserHooks : public MenuUserHooks {
public:
    CUser* ValidOrNull(CUser* user) override
    {
        return user != nullptr && user->type == kUserTypeLocal ? user : nullptr;
    }
    int32_t FrameworkStage() override
    {
        return GetFrameworkStage(dynamic_cast<FrameworkFlowSystem*>(GetFrameworkSystem(kSystemFlow)));
    }
    bool IsGlobalMonitorBusy() override { return GlobalMonitor_IsBusy() != 0; }
    CQResource* StringTable(uint32_t nameHash) override { return FindStringTable(nameHash); }
    bool IsSignedIn(CUser* user) override
    {
        return user != nullptr && user->profile != nullptr && user->profile->IsSignedIn();
    }
};

// The online actions' online system: the Global mode's, while it runs.
OnlineSystem* MenuOnlineSystem()
{
    return dynamic_cast<OnlineSystem*>(GetFrameworkSystem(kSystemOnline));
}

MenuCorePort g_menuCore;
MainMenuCorePort g_mainMenus;
FrameworkMenuUserHooks g_userHooks;

} // namespace

void InstallMenuPorts()
{
    SetMenuSystemPort(&g_menuCore);
    SetMainMenuPort(&g_mainMenus);
    SetMenuUserHooks(&g_userHooks);
    SetMenuFlowHooks(MenuFlowActionHooks());
    SetMenuItemActionHooks(MenuItemActionWork());
    SetStringOverlayHooks(StringOverlayActionWork());
    SetActingUserSource(&MenuActingUser);
    InstallFlowComponentsPort();
    InstallServiceFeaturePorts();
    InstallOnlineActions(&MenuOnlineSystem);
}

void RemoveMenuPorts()
{
    SetMenuSystemPort(nullptr);
    SetMainMenuPort(nullptr);
    SetMenuUserHooks(nullptr);
    SetMenuFlowHooks(nullptr);
    SetMenuItemActionHooks(nullptr);
    SetStringOverlayHooks(nullptr);
    SetActingUserSource(nullptr);
    RemoveFlowComponentsPort();
    RemoveServiceFeaturePorts();
    RemoveOnlineActions();
}
