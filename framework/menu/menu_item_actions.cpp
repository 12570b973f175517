#include "framework/menu/menu_item_actions.h"

#include "engine/features/feature_nodes.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/base/item_actions.h"
#include "engine/world/behaviour_entity_class.h"
#include "framework/menu/leaderboard_display.h"
#include "framework/menu/menu_component.h"
#include "framework/menu/menu_flow_actions.h"
#include "framework/menu/menu_handles.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_single_index_item.h"
#include "framework/menu/menu_value_items.h"

namespace korvex::framework::menu {
namespace {

using korvex::overlay::BehaviourOverlay;

constexpr uint32_t kTriggerHandleDesignerClass = kTriggerHandleClass;
constexpr int kNonExactClass = 0;

// The node's behaviour of kind 23 when the node is of the designer class (or derived from it)
// and the behaviour is of the C++ class (or derived from it); null otherwise.
template <class Behaviour>
Behaviour* BehaviourOfClass(CQWorldNode* node, uint32_t designerClass)
{
    if (node == nullptr || node->IsNone() || !node->IsOfClass(designerClass, kNonExactClass))
        return nullptr;
    CQBehaviour* behaviour = node->GetBehaviour(kBehaviourKindOverlay);
    return behaviour != nullptr && behaviour->IsA(Behaviour::GetTypeId()) ? static_cast<Behaviour*>(behaviour)
                                                                          : nullptr;
}

// The leaderboard display a reference names: the behaviour of kind 23 on its node, or on the
// node a node-reference behaviour there designates, when its designer data is of the display
// class (or derived from it) and it is a display.
LeaderboardDisplayControl* DisplayOf(CQFunctionActionParms& action, NodeValue& reference)
{
    // What a scope relative to the acting node found for one run says nothing of the next.
    if (reference.scope > kOwnNodeScope)
        ForgetNodeValueHandle(&reference);
    CQBehaviour* behaviour = FindNodeValueBehaviour(&reference, kBehaviourKindOverlay, FeatureActionNode(&action));
    if (!IsBehaviourOfEntityClass(behaviour, kLeaderboardDisplayClass, kNonExactClass, 1))
        return nullptr;
    return AsLeaderboardDisplay(behaviour);
}

class MenuItemActions final : public MenuItemActionHooks {
public:
    void SetLockedState(CQFunctionActionParms& action, ItemFlagActionParams& p) override
    {
        if (auto* item = BehaviourOfClass<MenuItem>(ResolveActionParam(action, p.itemNode), kMenuItemClass))
            item->SetLockedState(p.flag != 0 ? 1 : 0);
    }

    void SetState(CQFunctionActionParms& action, ItemFlagActionParams& p) override
    {
        if (auto* item = BehaviourOfClass<MenuItem_StateItem>(ResolveActionParam(action, p.itemNode), kStateItemClass))
            item->SetState(p.flag != 0, false);
    }

    void SetValue(CQFunctionActionParms& action, ItemValueActionParams& p) override
    {
        if (auto* item = BehaviourOfClass<MenuItem_ValueItem>(ResolveActionParam(action, p.itemNode), kValueItemClass))
            item->SetValue(p.value);
    }

    void ChangeIndex(CQFunctionActionParms& action, IndexItemActionParams& p, IndexItemOperation operation) override
    {
        auto* item =
            BehaviourOfClass<MenuItem_SingleIndexItem>(ResolveActionParam(action, p.indexItemNode), kSingleIndexItemClass);
        if (item == nullptr)
            return;
        switch (operation) {
        case IndexItemOperation::Set:
            item->SetIndex(p.amount);
            break;
        case IndexItemOperation::Increment:
            item->IncrementIndex(p.amount);
            break;
        case IndexItemOperation::Decrement:
            item->DecrementIndex(p.amount);
            break;
        }
    }

    void SetTriggerEnabled(CQFunctionActionParms& action, HandleTriggerActionParams& p, bool enable) override
    {
        CQWorldNode* handleNode = ResolveActionParam(action, p.handleNode);
        CQWorldNode* triggerNode = ResolveActionParam(action, p.triggerNode);
        BehaviourOverlay* destination = BehaviourOfClass<BehaviourOverlay>(triggerNode, kTriggerDestinationClass);
        if (destination == nullptr)
            return;
        // A destination that the handle does not know is left alone by both handles.
        if (auto* trigger = BehaviourOfClass<MenuComponent_TriggerHandle>(handleNode, kTriggerHandleDesignerClass)) {
            trigger->EnableTrigger(destination, enable);
            return;
        }
        if (auto* freeForm = BehaviourOfClass<MenuComponent_FreeFormHandle>(handleNode, kFreeFormHandleClass))
            freeForm->EnableTrigger(destination, enable);
    }

    void ResetHandle(CQFunctionActionParms& action, ResetHandleActionParams& p) override
    {
        CQWorldNode* node = ResolveActionParam(action, p.resetHandleNode);
        if (node == nullptr || node->IsNone())
            return;
        auto* handle = BehaviourOfClass<MenuComponent_Handle>(node, kMenuComponentHandleClass);
        if (handle == nullptr)
            handle = BehaviourOfClass<MenuComponent_Handle>(
                FindAncestorNode(node, kMenuComponentHandleClass, kNonExactClass), kMenuComponentHandleClass);
        if (handle != nullptr)
            handle->Reset(false, false);
    }

    void SetSlotEnabled(CQFunctionActionParms& action, HandleSlotActionParams& p, bool enable) override
    {
        auto* handle =
            BehaviourOfClass<MenuComponent_SlotListHandle>(ResolveActionParam(action, p.handleNode), kSlotListHandleClass);
        if (handle == nullptr)
            return;
        // Only an empty reference means the number: a name that finds no node, or a node of
        // another class, is no slot, and the number (0 unless set) is not used in its place.
        if (p.slotNode.nameHash == 0 && p.slotNode.scope != kOwnNodeScope) {
            handle->SetSlotEnabled(p.slotNumber, enable);
            return;
        }
        if (auto* slot = BehaviourOfClass<BehaviourOverlay>(ResolveActionParam(action, p.slotNode), kHandleSlotClass))
            handle->SetSlotEnabledByNode(slot, enable);
    }

    void SetLeaderboardProperties(CQFunctionActionParms& action, LeaderboardPropertiesActionParams& p) override
    {
        if (LeaderboardDisplayControl* display = DisplayOf(action, p.displayNode))
            display->SetProperties(p.board, p.filter);
    }

    void StepLeaderboard(CQFunctionActionParms& action, LeaderboardStepActionParams& p, LeaderboardStep step) override
    {
        LeaderboardDisplayControl* display = DisplayOf(action, p.displayNode);
        if (display == nullptr)
            return;
        switch (step) {
        case LeaderboardStep::Board:
            display->ChangeBoard(p.forward);
            break;
        case LeaderboardStep::Filter:
            display->ChangeFilter(p.forward);
            break;
        case LeaderboardStep::Page:
            display->ChangePage(p.forward);
            break;
        }
    }

    // Only for the acting user, as the controller whose profile is shown; the row is not read.
    void ShowLeaderboardGamerCard(CQFunctionActionParms& action, LeaderboardRowActionParams& p) override
    {
        CUser* user = MenuActingUser();
        if (user == nullptr)
            return;
        if (LeaderboardDisplayControl* display = DisplayOf(action, p.displayNode))
            display->ShowSelectedGamerCard(user);
    }
};

MenuItemActions g_itemActions;

} // namespace
} // namespace korvex::framework::menu

MenuItemActionHooks* MenuItemActionWork()
{
    return &korvex::framework::menu::g_itemActions;
}
