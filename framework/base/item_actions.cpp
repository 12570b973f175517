#include "framework/base/item_actions.h"

#include "engine/features/feature_nodes.h"

namespace {

constinit HookSlot<MenuItemActionHooks> g_hooks;

constexpr NodeValue kNoItemNode{0, 0, nullptr};

} // namespace

CQWorldNode* ResolveActionParam(CQFunctionActionParms& action, NodeValue& value)
{
    if (value.scope == kOwnNodeScope)
        return FeatureActionNode(&action);
    if (value.scope > kOwnNodeScope)
        ForgetNodeValueHandle(&value);
    return ResolveFeatureNode(&action, &value);
}

MenuItemActionHooks& GetMenuItemActionHooks()
{
    return g_hooks.Get();
}

MenuItemActionHooks* SetMenuItemActionHooks(MenuItemActionHooks* hooks)
{
    return g_hooks.Set(hooks);
}

void faFramework_MenuItem_SetLockedState::SetDefaults(ItemFlagActionParams* p)
{
    *p = ItemFlagActionParams{kNoItemNode, 1};
}

void faFramework_MenuItem_StateItem_SetState::SetDefaults(ItemFlagActionParams* p)
{
    *p = ItemFlagActionParams{kNoItemNode, 0};
}

void faFramework_MenuItem_ValueItem_SetValue::SetDefaults(ItemValueActionParams* p)
{
    *p = ItemValueActionParams{kNoItemNode, 0.0f};
}

void faFramework_MenuItem_SingleIndexItem_SetIndex::SetDefaults(IndexItemActionParams* p)
{
    *p = IndexItemActionParams{kNoItemNode, 0};
}

void faFramework_MenuItem_SingleIndexItem_IncrementIndex::SetDefaults(IndexItemActionParams* p)
{
    *p = IndexItemActionParams{kNoItemNode, 1};
}

void faFramework_MenuItem_SingleIndexItem_DecrementIndex::SetDefaults(IndexItemActionParams* p)
{
    *p = IndexItemActionParams{kNoItemNode, 1};
}

void faFramework_MenuComponent_Handle_EnableTrigger::SetDefaults(HandleTriggerActionParams* p)
{
    *p = HandleTriggerActionParams{kNoItemNode, kNoItemNode};
}

void faFramework_MenuComponent_Handle_DisableTrigger::SetDefaults(HandleTriggerActionParams* p)
{
    *p = HandleTriggerActionParams{kNoItemNode, kNoItemNode};
}

void faFramework_MenuComponent_Handle_ResetHandle::SetDefaults(ResetHandleActionParams* p)
{
    *p = ResetHandleActionParams{NodeValue{kOwnNodeNameHash, kOwnNodeScope, nullptr}};
}

void faFramework_MenuComponent_SlotListHandle_EnableSlot::SetDefaults(HandleSlotActionParams* p)
{
    *p = HandleSlotActionParams{kNoItemNode, kNoItemNode, 0};
}

void faFramework_MenuComponent_SlotListHandle_DisableSlot::SetDefaults(HandleSlotActionParams* p)
{
    *p = HandleSlotActionParams{kNoItemNode, kNoItemNode, 0};
}

int ExecuteSetLockedState(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        GetMenuItemActionHooks().SetLockedState(*entry,
                                                static_cast<faFramework_MenuItem_SetLockedState*>(entry)->params);
    return 0;
}

int ExecuteSetState(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        GetMenuItemActionHooks().SetState(*entry, static_cast<faFramework_MenuItem_StateItem_SetState*>(entry)->params);
    return 0;
}

int ExecuteSetValue(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        GetMenuItemActionHooks().SetValue(*entry, static_cast<faFramework_MenuItem_ValueItem_SetValue*>(entry)->params);
    return 0;
}

int ExecuteResetHandle(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        GetMenuItemActionHooks().ResetHandle(
            *entry, static_cast<faFramework_MenuComponent_Handle_ResetHandle*>(entry)->params);
    return 0;
}

void faFramework_MenuComponent_LeaderboardDisplay_SetProperties::SetDefaults(LeaderboardPropertiesActionParams* p)
{
    *p = LeaderboardPropertiesActionParams{kNoItemNode, 0, 1};
}

void faFramework_Leaderboard_ChangeBoard::SetDefaults(LeaderboardStepActionParams* p)
{
    *p = LeaderboardStepActionParams{kNoItemNode, 1};
}

void faFramework_Leaderboard_ChangeFilter::SetDefaults(LeaderboardStepActionParams* p)
{
    *p = LeaderboardStepActionParams{kNoItemNode, 1};
}

void faFramework_Leaderboard_ChangePage::SetDefaults(LeaderboardStepActionParams* p)
{
    *p = LeaderboardStepActionParams{kNoItemNode, 1};
}

void faFramework_Leaderboard_DisplayGamerCard::SetDefaults(LeaderboardRowActionParams* p)
{
    *p = LeaderboardRowActionParams{kNoItemNode, 0};
}

int ExecuteSetLeaderboardProperties(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        GetMenuItemActionHooks().SetLeaderboardProperties(
            *entry, static_cast<faFramework_MenuComponent_LeaderboardDisplay_SetProperties*>(entry)->params);
    return 0;
}

int ExecuteShowLeaderboardGamerCard(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        GetMenuItemActionHooks().ShowLeaderboardGamerCard(
            *entry, static_cast<faFramework_Leaderboard_DisplayGamerCard*>(entry)->params);
    return 0;
}
