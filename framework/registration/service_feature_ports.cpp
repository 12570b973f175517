#include "framework/registration/service_feature_ports.h"

#include "engine/features/feature_nodes.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/acting_user.h"
#include "framework/base/feature_functions.h"
#include "framework/base/framework_events.h"
#include "framework/base/service_actions.h"
#include "framework/input/controller_set.h"
#include "framework/input/controllers.h"
#include "framework/menu/menu_component.h"
#include "framework/menu/menu_handles.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_value_items.h"
#include "framework/menu/screen_messages.h"
#include "framework/modes/default_colour.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_system.h"
#include "framework/users/game_save_system.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "framework/users/users.h"

namespace {

using namespace korvex::framework::menu;
using korvex::framework::user::CUserLocal;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;

// Highlights set by the controller-map page item.
constexpr int32_t kMapItemHighlightKind = 4;
constexpr int32_t kDefaultLevelCount = DefaultColourSystem::kChannels;

// The node a parameter names, seen from the entry's node. The acting node (scope 6) and the
// scopes after it are relative to whichever node the entry acts for, so what they found for
// one run is not kept for the next.
CQWorldNode* ResolveParam(CQFunctionActionParms& entry, NodeValue& value)
{
    if (value.scope == kOwnNodeScope)
        return FeatureActionNode(&entry);
    if (value.scope > kOwnNodeScope)
        ForgetNodeValueHandle(&value);
    CQWorldNode* node = ResolveFeatureNode(&entry, &value);
    return node != nullptr && !node->IsNone() ? node : nullptr;
}

// The behaviour of the kind of a node of the designer class (derived classes too).
CQBehaviour* BehaviourOfClass(CQWorldNode* node, uint32_t classHash, uint8_t kind)
{
    if (node == nullptr || !node->IsOfClass(classHash, 0))
        return nullptr;
    return node->GetBehaviour(kind);
}

template <class Item>
Item* ItemOfClass(CQWorldNode* node, uint32_t classHash)
{
    MenuItem* item = AsMenuItem(BehaviourOfClass(node, classHash, kBehaviourKindOverlay));
    return item != nullptr && item->IsA(Item::GetTypeId()) ? static_cast<Item*>(item) : nullptr;
}

template <class Component>
Component* ComponentOfClass(CQWorldNode* node, uint32_t classHash)
{
    MenuComponent* component = AsMenuComponent(BehaviourOfClass(node, classHash, kBehaviourKindOverlay));
    return component != nullptr && component->IsA(Component::GetTypeId()) ? static_cast<Component*>(component)
                                                                          : nullptr;
}

// The local user with its pad's controller (its binding), or null.
CUserLocal* BoundUser(CUser* user)
{
    CUserLocal* local = AsLocalUser(user);
    return local != nullptr && local->controllerA != nullptr ? local : nullptr;
}

// The map row the user's pad reads now: the one its second controller was given.
int32_t CurrentMapRow(const CUserLocal& user)
{
    return user.controllerB != nullptr ? user.controllerB->mapRow : user.controllerA->mapRow;
}

class ServiceActionWork final : public ServiceActionHooks {
public:
    void ResetScreenMessage(faFramework_ResetScreenMessage& action) override
    {
        CQWorldNode* node = ResolveParam(action, action.params.messageNode);
        BehaviourOverlay* overlay = node != nullptr ? korvex::overlay::NodeOverlay(node) : nullptr;
        if (overlay == nullptr || !overlay->AcceptsKind(korvex::overlay::kOverlayKindString))
            return;
        SendFrameworkEvent(EventSourceDialogs,
                           korvex::framework::menu::ResetScreenMessage(static_cast<BehaviourStringOverlay*>(overlay)));
    }

    void LoadGameData(faFramework_LoadGameData&) override
    {
        if (CUser* user = FrameworkActingUser())
            SendFrameworkEvent(EventSourceMainMenus, LoadGameRequest(user, 0, 0));
    }

    void ChangeStorageDevice(faFramework_ChangeStorageDevice&) override
    {
        if (CUser* user = FrameworkActingUser())
            SendFrameworkEvent(EventSourceMainMenus, ChangeStorageDeviceRequest(user));
    }

    void ToggleAutoSave(faFramework_ToggleAutoSave& action) override
    {
        CUser* user = FrameworkActingUser();
        if (user == nullptr)
            return;
        auto* item = ItemOfClass<MenuItem_StateItem>(ResolveParam(action, action.params.itemNode), kStateItemClass);
        if (item != nullptr)
            SendFrameworkEvent(EventSourceMainMenus, SetAutoSave(user, item->GetState() ? 1 : 0));
    }

    void SetControllerMap(faFramework_SetControllerMap& action) override
    {
        CUserLocal* user = BoundUser(FrameworkActingUser());
        if (user != nullptr)
            SendFrameworkEvent(EventSourcePads, SetControllerMapMessage(user->controllerA->pad, action.params.map));
    }

    void SetControllerMapItem(faFramework_SetControllerMapItem& action) override
    {
        CUserLocal* user = BoundUser(FrameworkActingUser());
        if (user == nullptr)
            return;
        CQWorldNode* node = ResolveParam(action, action.params.pageNode);
        MenuPage* page = node != nullptr ? AsMenuPage(node->GetBehaviour(kBehaviourKindOverlaySet)) : nullptr;
        if (page == nullptr)
            return;
        MenuItem* item = page->GetItem(uint32_t(CurrentMapRow(*user)));
        if (item != nullptr)
            page->SetHighlightedItem(item, user, kMapItemHighlightKind);
    }

    void ValidateControllerSetUp(faFramework_ValidateControllerSetUp& action) override
    {
        if (GetFrameworkEventSource(EventSourcePads) == nullptr)
            return;
        CUser* user = nullptr;
        const int32_t index = action.params.userIndex;
        UserList* locals = UserManager::GetLocalUsers(GetUserSystem());
        if (index >= 0 && locals != nullptr && uint32_t(index) < locals->Count())
            user = (*locals)[uint32_t(index)];
        SendFrameworkEvent(EventSourcePads, ValidateControllerSetUpMessage(user, action.params.required));
    }

    // Only the four default levels exist: another channel would name a fifth.
    void AlterVolume(faFramework_Audio_AlterVolume& action) override
    {
        const int32_t channel = action.params.channel;
        if (channel < 0 || channel >= kDefaultLevelCount)
            return;
        auto* item = ItemOfClass<MenuItem_ValueItem>(ResolveParam(action, action.params.itemNode), kValueItemClass);
        if (item != nullptr)
            SendFrameworkEvent(EventSourceColours, SetDefaultColourChannelMessage(channel, item->GetValue()));
    }
};

class FeatureFunctionFacts final : public FeatureFunctionHooks {
public:
    int32_t FrameworkStage() override
    {
        return GetFrameworkStage(dynamic_cast<FrameworkFlowSystem*>(GetFrameworkSystem(kSystemFlow)));
    }

    bool IsPaused() override
    {
        auto* game = dynamic_cast<GameFlowSystem*>(GetFrameworkSystem(kSystemGame));
        return game != nullptr && game->PauseWatcher() != nullptr && game->GetPauseState().paused == 1;
    }

    bool IsOnlineGameQuickMatch() override
    {
        int32_t matchType = -1;
        return GetOnlineLayerPort().GetOnlineGameMatchType(&matchType) && matchType == 0;
    }

    bool IsStateItemSet(ffFramework_IsStateItemSet& function) override
    {
        auto* item = ItemOfClass<MenuItem_StateItem>(ResolveParam(function, function.params.itemNode), kStateItemClass);
        return item != nullptr && item->GetState();
    }

    bool IsHandleEnabled(ffFramework_MenuComponent_Handle_IsHandleEnabled& function) override
    {
        auto* handle = ComponentOfClass<MenuComponent_Handle>(ResolveParam(function, function.params.handleNode),
                                                              kMenuComponentHandleClass);
        return handle != nullptr && handle->IsEnabled();
    }

    bool IsTriggerEnabled(ffFramework_MenuComponent_Handle_IsTriggerEnabled& function) override
    {
        CQWorldNode* handleNode = ResolveParam(function, function.params.handleNode);
        CQWorldNode* triggerNode = ResolveParam(function, function.params.triggerNode);
        // A destination is a plain overlay of its designer class; the handle must be a component.
        BehaviourOverlay* destination = triggerNode != nullptr && triggerNode->IsOfClass(kTriggerDestinationClass, 0)
                                            ? korvex::overlay::NodeOverlay(triggerNode)
                                            : nullptr;
        if (destination == nullptr)
            return false;
        if (auto* trigger = ComponentOfClass<MenuComponent_TriggerHandle>(handleNode, kTriggerHandleClass))
            return trigger->IsTriggerEnabled(destination);
        if (auto* freeForm = ComponentOfClass<MenuComponent_FreeFormHandle>(handleNode, kFreeFormHandleClass))
            return freeForm->IsTriggerEnabled(destination);
        return false;
    }

    bool CanUserAccessLeaderboards(CUser* user, int32_t show) override { return ::CanUserAccessLeaderboards(user, show); }
    bool CanUserAccessAchievements(CUser* user) override { return ::CanUserAccessAchievements(user); }
};

ServiceActionWork g_serviceActions;
FeatureFunctionFacts g_featureFunctions;

} // namespace

ServiceActionHooks* ServiceActionPorts()
{
    return &g_serviceActions;
}

FeatureFunctionHooks* FeatureFunctionPorts()
{
    return &g_featureFunctions;
}

void InstallServiceFeaturePorts()
{
    SetServiceActionHooks(&g_serviceActions);
    SetFeatureFunctionHooks(&g_featureFunctions);
}

void RemoveServiceFeaturePorts()
{
    SetServiceActionHooks(nullptr);
    SetFeatureFunctionHooks(nullptr);
}
