#include "framework/registration/main_menu_bindings.h"

#include "engine/world/behaviour_entity_class.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_mode.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_value_items.h"
#include "framework/modes/default_colour.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_system.h"
#include "framework/users/game_save_system.h"
#include "maths/dispatcher.h"

namespace korvex::framework::menu {

namespace {

constexpr int kNotExact = 0;
constexpr int kCheckEnabled = 1;
constexpr uint32_t kAllMaskBits = 0xffffffffu;
constexpr int32_t kStageInGame = 2;

MainMenuSystem* MainMenusOf(void* context)
{
    return static_cast<MainMenuSystem*>(context);
}

MenuItem* BoundItem(MainMenuSystem* mainMenus, uint32_t itemId, uint32_t designerClass, uint32_t behaviourType)
{
    MenuSystem* menus = mainMenus != nullptr ? mainMenus->Menus() : nullptr;
    MenuItem* item = menus != nullptr ? menus->FindItem(itemId, nullptr) : nullptr;
    if (item == nullptr || item->node == nullptr || !item->IsA(behaviourType))
        return nullptr;
    return IsBehaviourOfEntityClass(item, designerClass, kNotExact, kCheckEnabled) ? item : nullptr;
}

bool OnlineIsUsable()
{
    const auto* online = dynamic_cast<const OnlineSystem*>(GetFrameworkSystem(kSystemOnline));
    return online != nullptr && online->Availability() != nullptr && online->Availability()->IsUsable();
}

int32_t CurrentStage()
{
    return GetFrameworkStage(dynamic_cast<FrameworkFlowSystem*>(GetFrameworkSystem(kSystemFlow)));
}

void OnMenuStarted(const Delegate*, void* context)
{
    SynchroniseMainMenuItems(MainMenusOf(context), 1);
    UpdateMainMenuPauseState(MainMenusOf(context), 1);
}

void OnMenuStopped(const Delegate*, void* context)
{
    UpdateMainMenuPauseState(MainMenusOf(context), 0);
}

void OnSaveDone(const Delegate* message, void* context)
{
    const SaveOperationReport* report = static_cast<const SaveOperationDone*>(message)->report;
    if (report != nullptr && report->kind == kSaveOperationLoad && report->outcome == kSaveOutcomeDone)
        SynchroniseMainMenuItems(MainMenusOf(context), 1);
}

void OnStorageState(const Delegate* message, void* context)
{
    const int32_t state = static_cast<const StorageStateChanged*>(message)->state;
    if (state != 0 && state != 1)
        return;
    if (MenuItem* item = BoundItem(MainMenusOf(context), kAutoSaveItemId, kStateItemClass,
                                   MenuItem_StateItem::GetTypeId()))
        item->SetLockedState(state == 0 ? 1 : 0);
}

void OnDefaultColour(const Delegate*, void* context)
{
    SynchroniseMainMenuItems(MainMenusOf(context), 0);
}

void OnTransitionStarted(const Delegate*, void*)
{
    SendFrameworkEvent(EventSourceMenuSystems, CloseMenusRequest(0));
}

void OnShutdown(const Delegate*, void* context)
{
    if (MainMenuSystem* mainMenus = MainMenusOf(context))
        mainMenus->DestroyMenus();
}

} // namespace

void SubscribeMainMenuBindings(MainMenuSystem* mainMenus, CMessageDispatcher* listener)
{
    if (mainMenus == nullptr || listener == nullptr)
        return;
    listener->AddHandler(MenuStartedNotice::TypeId(), &OnMenuStarted, mainMenus);
    listener->AddHandler(MenuStoppedNotice::TypeId(), &OnMenuStopped, mainMenus);
    listener->AddHandler(SaveOperationDone::TypeId(), &OnSaveDone, mainMenus);
    listener->AddHandler(StorageStateChanged::TypeId(), &OnStorageState, mainMenus);
    listener->AddHandler(SetDefaultColourMessage::TypeId(), &OnDefaultColour, mainMenus);
    listener->AddHandler(TransitionBeganMessage::TypeId(), &OnTransitionStarted, mainMenus);
    listener->AddHandler(FrameworkShutdownMessage::TypeId(), &OnShutdown, mainMenus);
}

void SynchroniseMainMenuItems(MainMenuSystem* mainMenus, int stateItem)
{
    if (mainMenus == nullptr)
        return;
    if (stateItem != 0) {
        if (MenuItem* item = BoundItem(mainMenus, kAutoSaveItemId, kStateItemClass, MenuItem_StateItem::GetTypeId())) {
            int32_t answer = 1;
            SendFrameworkEvent(EventSourceMainMenus, IsAutoSaveOn(&answer));
            static_cast<MenuItem_StateItem*>(item)->SetState(answer != 0, false);
        }
    }
    float colour[kColourItemCount] = {0.0f, 0.0f, 0.0f, 0.0f};
    SendFrameworkEvent(EventSourceColours, GetDefaultColourMessage(colour));
    for (uint32_t i = 0; i < kColourItemCount; ++i) {
        MenuItem* item =
            BoundItem(mainMenus, kFirstColourItemId + i, kValueItemClass, MenuItem_ValueItem::GetTypeId());
        auto* value = static_cast<MenuItem_ValueItem*>(item);
        // An equal value is left alone: setting it again would announce a change.
        if (value != nullptr && value->GetValue() != colour[i])
            value->SetValue(colour[i]);
    }
}

void UpdateMainMenuPauseState(MainMenuSystem* mainMenus, int check)
{
    if (mainMenus == nullptr)
        return;
    const uint8_t state = check == 1 && CurrentStage() == kStageInGame && !OnlineIsUsable() ? 1 : 0;
    uint8_t& flags = mainMenus->Flags();
    if ((flags & MainMenuSystem::kFlagPausing) == state)
        return;
    flags = uint8_t((flags & ~MainMenuSystem::kFlagPausing) | state);
    if ((GetFrameworkProjectFlags() & kProjectFlagMenusPauseModes) != 0) {
        if (FrameworkMode* mode = mainMenus->Owner())
            mode->SetExclusiveMask(state != 0 ? kMenuPauseWithheldKinds : 0, kAllMaskBits);
    } else {
        SendFrameworkEvent(EventSourceSuspend, MenuPauseStateMessage(state));
    }
}

} // namespace korvex::framework::menu
