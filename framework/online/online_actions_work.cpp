#include "framework/online/online_actions_work.h"

#include "engine/features/feature_nodes.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/acting_user.h"
#include "framework/base/framework_events.h"
#include "framework/input/cursor_regions.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/online/online_layer_stand_in.h"
#include "framework/online/online_messages.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/online/online_system.h"
#include "platform/kernel/log/messages.h"

namespace {

using korvex::framework::menu::AsMenuItem;
using korvex::framework::menu::kSingleIndexItemClass;
using korvex::framework::menu::MenuItem;
using korvex::framework::menu::MenuItem_SingleIndexItem;

constexpr int32_t kJoinState = 10;
constexpr int32_t kJoinSubState = 55;
constexpr int32_t kPrivateSlotsSetting = 5;

// A node parameter seen from the action's node; what was found for one run says nothing of the
// next, which may act for another node.
CQWorldNode* ParamNode(CQFunctionActionParms& entry, NodeValue& value)
{
    if (value.scope == kOwnNodeScope)
        return FeatureActionNode(&entry);
    if (value.scope >= kOwnNodeScope)
        ForgetNodeValueHandle(&value);
    return ResolveFeatureNode(&entry, &value);
}

template <class Action>
Action& As(CQFunctionActionParms& entry)
{
    return static_cast<Action&>(entry);
}

} // namespace

bool OnlineActionController(CUser* user, int32_t* controller)
{
    FlowUserHooks& users = GetFlowUserHooks();
    if (user == nullptr || !users.IsSignedIn(user))
        return false;
    *controller = users.PadIndex(user);
    return true;
}

bool OnlineActionItemIndex(CQWorldNode* node, bool needsSource, uint32_t* index)
{
    if (node == nullptr || node->IsNone() || !NodeIsOfClass(node, kSingleIndexItemClass))
        return false;
    MenuItem* item = AsMenuItem(node->GetBehaviour(kBehaviourKindOverlay));
    if (item == nullptr || !item->IsA(MenuItem_SingleIndexItem::GetTypeId()))
        return false;
    const auto* single = static_cast<const MenuItem_SingleIndexItem*>(item);
    if (needsSource && !single->Source().IsSet())
        return false;
    *index = single->GetIndex();
    return true;
}

int32_t OnlineReadyMatchEntry(int32_t n)
{
    return OnlineMatchList(GetOnlineLayerPort().GetStateBlock()).GetReadyIndex(n);
}

void OnlineActionsWork::Run(OnlineAction action, CQFunctionActionParms& entry)
{
    OnlineLayerPort& online = GetOnlineLayerPort();
    CUser* user = FrameworkActingUser();
    int32_t pad = 0;
    // Whether the acting user's profile answers for a pad.
    const bool present = OnlineActionController(user, &pad);

    switch (action) {
    case OnlineAction::StartOnlineMenus:
        if (user != nullptr && source_ != nullptr)
            if (OnlineSystem* system = source_())
                system->StartOnlineMenus(user);
        return;
    case OnlineAction::PrimarySelect:
        if (present)
            online.MenuPrimarySelect(pad);
        return;
    case OnlineAction::PrimaryCancel:
        if (present) {
            online.SetCancellingController(pad);
            online.MenuPrimaryCancel(pad);
        }
        return;
    case OnlineAction::SecondarySelect:
        if (present)
            online.MenuSecondarySelect(pad);
        return;
    case OnlineAction::SecondaryCancel:
        if (present)
            online.MenuSecondaryCancel(pad);
        return;
    case OnlineAction::ErrorAccept:
        online.MenuErrorAccept();
        return;
    case OnlineAction::ErrorCancel:
        online.MenuErrorCancel();
        return;
    case OnlineAction::StartQuickMatch:
        if (present)
            online.StartQuickMatch(pad, 0);
        return;
    case OnlineAction::StartCustomMatch:
        if (present)
            online.StartCustomMatch(pad);
        return;
    case OnlineAction::StartCreateMatch:
        if (present)
            online.StartCreateMatch(pad);
        return;
    case OnlineAction::ShowFriendsList:
    case OnlineAction::ShowCommunity:
        if (present)
            online.ShowInviteOverlay(pad);
        return;
    case OnlineAction::ShowAchievements:
        if (AreAchievementsEnabled() && present)
            online.ShowAchievements(pad);
        return;
    case OnlineAction::ShowGamerCard:
    case OnlineAction::ReviewGamer:
    case OnlineAction::SendInvitation:
        // The platform has no such pages: the slot is read but nothing opens.
        if (present)
            online.ShowGamerCard();
        return;
    case OnlineAction::ShowGamerCardFromIndex: {
        uint32_t index = 0;
        auto& from = As<faFramework_Online_ShowGamerCard_FromIndex>(entry);
        if (present && OnlineActionItemIndex(ParamNode(entry, from.params.listItemNode), true, &index) &&
            OnlineReadyMatchEntry(int32_t(index)) != -1)
            online.ShowGamerCard();
        return;
    }
    case OnlineAction::JoinGameFromIndex: {
        int32_t state = 0;
        int32_t subState = 0;
        if (!online.GetSessionState(&state, &subState) || state != kJoinState || subState != kJoinSubState)
            return;
        uint32_t index = 0;
        auto& join = As<faFramework_Online_JoinGame_FromIndex>(entry);
        if (!OnlineActionItemIndex(ParamNode(entry, join.params.listItemNode), true, &index))
            return;
        const int32_t match = OnlineReadyMatchEntry(int32_t(index));
        online.SetJoinIndex(match);
        if (match != -1)
            online.JoinGameFromIndex(match);
        return;
    }
    case OnlineAction::SetPrivateSlots: {
        uint32_t index = 0;
        auto& slots = As<faFramework_Online_SetPrivateSlots>(entry);
        if (OnlineActionItemIndex(ParamNode(entry, slots.params.privateSlotsItemNode), false, &index))
            online.SetSessionSetting(kPrivateSlotsSetting, int32_t(index));
        return;
    }
    case OnlineAction::RefreshMatchList:
        SendFrameworkEvent(EventSourceSpare, RefreshMatchListMessage());
        return;
    case OnlineAction::KickUserFromLobby:
        SendFrameworkEvent(EventSourceSpare,
                           KickUserMessage(As<faFramework_Online_KickUserFromLobby>(entry).params.lobbySlot));
        return;
    case OnlineAction::SetMatchType:
    case OnlineAction::AcceptInvitation:
        return;
    }
}

namespace {

OnlineActionsWork g_work{nullptr};

} // namespace

void InstallOnlineActions(OnlineActionsWork::SystemSource source)
{
    g_work.SetSource(source);
    SetOnlineActionHooks(&g_work);
}

void RemoveOnlineActions()
{
    SetOnlineActionHooks(nullptr);
    g_work.SetSource(nullptr);
}
