#include "framework/registration/menu_ports.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_mode.h"
#include "framework/base/framework_services.h"
#include "maths/dispatcher.h"
#include "framework/input/controllers.h"
#include "framework/menu/main_menu_stand_in.h"
#include "framework/menu/highlight_manager.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_button_bar.h"
#include "framework/menu/menu_request_queue.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_stand_in.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/framework_strings.h"
#include "framework/modes/mode_systems.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_profiles.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"

namespace {

using korvex::framework::menu::HighLightManager;
using korvex::framework::menu::MenuButtonRequests;
using korvex::framework::menu::MenuHighlightManager;
using korvex::framework::menu::MenuInputSet;
using korvex::overlay::BehaviourOverlay;

constexpr int32_t kBarTween = 0;
constexpr int kBarUnforced = 0;

// A menu set's highlights: the highlight manager, as the menu system drives it.
class SetHighlights : public MenuHighlightManager {
public:
    SetHighlights(const FrameworkSectorList* sectors, const korvex::framework::actions::MenuDefaultActions* defaults,
                  CQWorldNode* root, CActionListRunner* runner, CMessageBroadcaster* eventSource, int32_t heapId)
        : manager_(sectors, defaults, root, runner, eventSource, heapId)
    {
    }
    void PagesAdded(const FrameworkSectorList* sectors) override { manager_.PagesAdded(sectors); }
    void PagesRemoved(const FrameworkSectorList* sectors) override { manager_.PagesRemoved(sectors); }
    void Update() override { manager_.Update(); }

private:
    HighLightManager manager_;
};

MenuHighlightManager* MakeSetHighlights(const FrameworkSectorList* sectors,
                                        const korvex::framework::actions::MenuDefaultActions* defaults,
                                        CQWorldNode* root, CActionListRunner* runner, CMessageBroadcaster* eventSource,
                                        int32_t heapId)
{
    return new SetHighlights(sectors, defaults, root, runner, eventSource, heapId);
}

// The button bar's slot changes through a menu request queue of its own: a prompt's table is
// found by its name hash, a literal is widened (the queue keeps its own copy).
class BarRequests : public MenuButtonRequests {
public:
    BarRequests(int32_t heapId, uint32_t fades, uint32_t texts, uint32_t textures)
        : queue_(heapId, fades, texts, textures)
    {
    }
    void QueueTexture(BehaviourOverlay* overlay, CQResource* texture, float fade, int32_t alpha) override
    {
        queue_.QueueTexture(overlay, texture, fade, kBarTween, kBarUnforced, uint8_t(alpha));
    }
    void QueueText(BehaviourOverlay* overlay, uint32_t tableHash, uint32_t stringId, float fade,
                   int32_t alpha) override
    {
        queue_.QueueText(overlay, FindStringTable(tableHash), stringId, fade, kBarTween, kBarUnforced, uint8_t(alpha));
    }
    void QueueLiteralText(BehaviourOverlay* overlay, const char* text, float fade, int32_t alpha) override
    {
        if (text == nullptr) {
            queue_.QueueLiteralText(overlay, nullptr, fade, kBarTween, kBarUnforced, uint8_t(alpha));
            return;
        }
        char16_t wide[MenuRequestQueue::kMaxLiteral + 1];
        uint32_t length = 0;
        for (; length < MenuRequestQueue::kMaxLiteral && text[length] != 0; ++length)
            wide[length] = char16_t(static_cast<unsigned char>(text[length]));
        wide[length] = 0;
        queue_.QueueLiteralText(overlay, wide, fade, kBarTween, kBarUnforced, uint8_t(alpha));
    }
    void Process() override { queue_.Process(); }

private:
    MenuRequestQueue queue_;
};

MenuButtonRequests* MakeBarRequests(int32_t heapId, uint32_t fades, uint32_t texts, uint32_t textures)
{
    return new BarRequests(heapId, fades, texts, textures);
}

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
        menuSystem->Update(&inputs, 1);
    }
    void Destroy(MenuSystem* menuSystem) override { DeleteFromFrameworkHeap(menuSystem); }
};

MenuSystem* MenusOf(FrameworkSystem* mainMenus)
{
    auto* system = static_cast<MainMenuSystem*>(mainMenus);
    return system != nullptr ? system->Menus() : nullptr;
}

// The main menus' handlers and deferred requests stay with the stand-in until the main menu
// bindings and the request queue arrive.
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
    // The menu system must go with the shutdown notice, before the pages' world does; the main
    // menus' other handlers are the main menu bindings'.
    void SubscribeHandlers(FrameworkSystem* mainMenus, CMessageDispatcher* listener) override
    {
        MainMenuPort::SubscribeHandlers(mainMenus, listener);
        if (listener != nullptr)
            listener->AddHandler(FrameworkShutdownMessage::TypeId(), &OnShutdown, mainMenus);
    }

private:
    static void OnShutdown(const Delegate*, void* context)
    {
        static_cast<MainMenuSystem*>(static_cast<FrameworkSystem*>(context))->DestroyMenus();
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
};

MenuCorePort g_menuCore;
MainMenuCorePort g_mainMenus;
FrameworkMenuUserHooks g_userHooks;

} // namespace

void InstallMenuPorts()
{
    SetMenuSystemPort(&g_menuCore);
    SetMainMenuPort(&g_mainMenus);
    SetMenuUserHooks(&g_userHooks);
    korvex::framework::menu::SetMenuHighlightManagerMaker(&MakeSetHighlights);
    korvex::framework::menu::SetMenuButtonRequestsMaker(&MakeBarRequests);
}

void RemoveMenuPorts()
{
    SetMenuSystemPort(nullptr);
    SetMainMenuPort(nullptr);
    SetMenuUserHooks(nullptr);
    korvex::framework::menu::SetMenuHighlightManagerMaker(nullptr);
    korvex::framework::menu::SetMenuButtonRequestsMaker(nullptr);
}
