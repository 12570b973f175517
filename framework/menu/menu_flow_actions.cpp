#include "framework/menu/menu_flow_actions.h"

#include "engine/designer/action_list.h"
#include "engine/designer/condition_tree.h"
#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/framework_messages.h"
#include "framework/base/menu_flow_hooks.h"
#include "framework/input/cursor_regions.h"
#include "framework/menu/menu_component.h"
#include "framework/menu/menu_display_records.h"
#include "framework/menu/menu_highlight.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_user_hooks.h"
#include "maths/dispatcher.h"

namespace korvex::framework::menu {
namespace {

// Scopes from here on are relative to the referring node: what they found for one run says
// nothing of the next, which may act for another node.
constexpr int32_t kFirstRelativeScope = kOwnNodeScope;


// The node a parameter names, seen from the action's node; scope 6 is that node itself.
CQWorldNode* ResolveParam(CQFunctionActionParms& action, NodeValue& value)
{
    if (value.scope == kOwnNodeScope)
        return FeatureActionNode(&action);
    if (value.scope >= kFirstRelativeScope)
        ForgetNodeValueHandle(&value);
    return ResolveFeatureNode(&action, &value);
}

CQBehaviour* OverlayOf(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->GetBehaviour(kBehaviourKindOverlay) : nullptr;
}

MenuItem* ItemOfNode(CQWorldNode* node)
{
    return NodeIsOfClass(node, kMenuItemClass) ? AsMenuItem(OverlayOf(node)) : nullptr;
}

MenuPage* PageOfNode(CQWorldNode* node)
{
    if (!NodeIsOfClass(node, kMenuPageClass))
        return nullptr;
    return AsMenuPage(node->GetBehaviour(kBehaviourKindOverlaySet));
}

// The first of the classes the node is of decides; the component class is tried only when
// asked for.
MenuSystem* MenuSystemOf(CQWorldNode* node, bool components)
{
    if (node == nullptr || node->IsNone())
        return nullptr;
    if (components && NodeIsOfClass(node, kMenuComponentClass)) {
        MenuComponent* component = AsMenuComponent(OverlayOf(node));
        return component != nullptr ? component->menuSystem : nullptr;
    }
    if (NodeIsOfClass(node, kMenuItemClass)) {
        MenuItem* item = AsMenuItem(OverlayOf(node));
        return item != nullptr ? item->menuSystem : nullptr;
    }
    if (MenuPage* page = PageOfNode(node))
        return page->menuSystem;
    return nullptr;
}

// A menu system without an event source hears nothing: such a system counts as none.
MenuSystem* WithSource(MenuSystem* system)
{
    return system != nullptr && system->EventSource() != nullptr ? system : nullptr;
}

void Post(MenuSystem* system, const Delegate& message)
{
    system->EventSource()->Broadcast(&message, 1);
}

// The page moves' menu system: the source node's (item or page), else the action's own node's.
MenuSystem* PageMoveSystem(CQFunctionActionParms& action, NodeValue& source)
{
    MenuSystem* system = MenuSystemOf(ResolveParam(action, source), false);
    if (system == nullptr)
        system = MenuSystemOf(FeatureActionNode(&action), false);
    system = WithSource(system);
    if (system == nullptr)
        return nullptr;
    MenuPage* current = system->GetCurrentPage();
    if (current != nullptr && current->State() == MenuPage::kStateEntered)
        return nullptr;
    return system;
}

// The item on a page, or null when the node is no item or its item has no page.
struct PlacedItem {
    MenuItem* item = nullptr;
    MenuPage* page = nullptr;
};
PlacedItem PlaceOf(CQWorldNode* node)
{
    PlacedItem placed;
    placed.item = ItemOfNode(node);
    if (placed.item != nullptr)
        placed.page = FindOwningMenuPage(placed.item);
    if (placed.page == nullptr)
        placed.item = nullptr;
    return placed;
}

class MenuFlowActions final : public MenuFlowHooks {
public:
    void StartMenuSystem(faFramework_Menu_StartMenuSystem& action) override
    {
        MenuSystem* system = WithSource(MenuSystemOf(ResolveParam(action, action.params.menuNode), true));
        if (system != nullptr && system->IsStopped())
            Post(system, MoveToPageMessage(action.params.startPage, MenuActingUser(), 0));
    }

    void StopMenuSystem(faFramework_Menu_StopMenuSystem& action) override
    {
        MenuSystem* system = WithSource(MenuSystemOf(ResolveParam(action, action.params.menuNode), true));
        if (system != nullptr && !system->IsStopped())
            Post(system, CloseMenusRequest(action.params.closeAll));
    }

    void ResetMenuSystem(faFramework_Menu_ResetMenuSystem& action) override
    {
        MenuSystem* system = WithSource(MenuSystemOf(ResolveParam(action, action.params.menuNode), true));
        if (system != nullptr && !system->IsStopped())
            Post(system, MenuResetMessage(action.params.startPage));
    }

    void MoveToPage(faFramework_MenuPage_MoveToPage& action) override
    {
        MenuSystem* system = PageMoveSystem(action, action.params.sourceNode);
        if (system == nullptr)
            return;
        CUser* user = MenuActingUser();
        MenuPage* target = system->ResolveFlowTarget(action.params.target, user);
        if (target != nullptr)
            Post(system, MoveToPageMessage(int32_t(target->PageId()), user, action.params.force));
    }

    void MoveToPageById(faFramework_MenuPage_MoveToPageByID& action) override
    {
        MenuSystem* system = PageMoveSystem(action, action.params.sourceNode);
        if (system == nullptr || system->FindPageById(uint32_t(action.params.target)) == nullptr)
            return;
        Post(system, MoveToPageMessage(action.params.target, MenuActingUser(), action.params.force));
    }

    void MoveSelection(faFramework_MenuItem_MoveSelection& action) override
    {
        CUser* user = MenuActingUser();
        if (user == nullptr)
            return;
        MenuSystem* system = WithSource(MenuSystemOf(ResolveParam(action, action.params.sourceNode), false));
        if (system != nullptr)
            Post(system, MenuMoveSelectionMessage(action.params.direction, user));
    }

    void SelectItem(faFramework_MenuItem_SelectItem& action) override
    {
        MenuItem* item = AsMenuItem(
            FindNodeValueBehaviour(&action.params.itemNode, kBehaviourKindOverlay, FeatureActionNode(&action)));
        if (item == nullptr)
            return;
        CQEntityClass* data = item->Data();
        if (data == nullptr || !data->IsKindOf(kMenuItemClass))
            return;
        if (MenuSystem* system = WithSource(item->menuSystem))
            Post(system, MenuSelectItemMessage(item, nullptr));
    }

    void InsertItem(faFramework_MenuItem_InsertItem& action) override
    {
        CQWorldNode* inserted = ResolveParam(action, action.params.insertedNode);
        if (inserted == nullptr)
            return;
        CQWorldNode* anchorNode = ResolveParam(action, action.params.anchorNode);
        const PlacedItem item = PlaceOf(inserted);
        if (item.item == nullptr)
            return;
        PlacedItem anchor;
        if (anchorNode != nullptr) {
            anchor = PlaceOf(anchorNode);
            if (anchor.item == nullptr || anchor.page != item.page)
                return;
        }
        if (MenuSystem* system = WithSource(item.page->menuSystem))
            Post(system, MenuInsertItemMessage(item.page, item.item, anchor.item, action.params.direction,
                                               action.params.relayout));
    }

    void RemoveItem(faFramework_MenuItem_RemoveItem& action) override
    {
        const PlacedItem item = PlaceOf(ResolveParam(action, action.params.itemNode));
        if (item.item == nullptr)
            return;
        if (MenuSystem* system = WithSource(item.page->menuSystem))
            Post(system, MenuRemoveItemMessage(item.page, item.item, action.params.relayout));
    }

    void ReplaceItem(faFramework_MenuItem_ReplaceItem& action) override
    {
        const PlacedItem replaced = PlaceOf(ResolveParam(action, action.params.replacedNode));
        const PlacedItem replacement = PlaceOf(ResolveParam(action, action.params.replacementNode));
        if (replaced.item == nullptr || replacement.item == nullptr || replaced.page != replacement.page)
            return;
        if (MenuSystem* system = WithSource(replaced.page->menuSystem))
            Post(system, MenuReplaceItemMessage(replaced.page, replaced.item, replacement.item));
    }

    void AlterMenuFlow(faFramework_Menu_AlterMenuFlow& action) override
    {
        CQWorldNode* itemNode = ResolveParam(action, action.params.itemNode);
        CQWorldNode* pageNode = ResolveParam(action, action.params.pageNode);
        CQWorldNode* flowNode = ResolveParam(action, action.params.flowNode);
        // The flow words are read by their key: a style node of a class without them gives
        // nothing rather than whatever its first fields hold.
        const MenuFlowRecord* flow =
            flowNode != nullptr ? FindMenuFlowRecord(flowNode->EntityInstance()) : nullptr;
        if (flow == nullptr)
            return;
        if (itemNode != nullptr && !itemNode->IsNone()) {
            CQBehaviour* item = OverlayOf(itemNode);
            SetMenuFlow(item != nullptr ? item->GetEntityInstance(true) : itemNode->EntityInstance(), flow->target);
            return;
        }
        MenuPage* page = pageNode != nullptr && !pageNode->IsNone()
                             ? AsMenuPage(pageNode->GetBehaviour(kBehaviourKindOverlaySet))
                             : nullptr;
        if (page != nullptr && SetMenuFlow(page->GetEntityInstance(true), flow->target) != 0)
            page->OnMenuFlowChanged();
    }

    void AlterButtonDisplay(faFramework_Menu_AlterButtonDisplay& action) override
    {
        CQWorldNode* itemNode = ResolveParam(action, action.params.itemNode);
        CQWorldNode* pageNode = ResolveParam(action, action.params.pageNode);
        CQWorldNode* styleNode = ResolveParam(action, action.params.styleNode);
        const ButtonDisplayRecord* style =
            styleNode != nullptr ? FindButtonDisplayRecord(styleNode->EntityInstance()) : nullptr;
        if (style == nullptr)
            return;
        CQBehaviour* target = nullptr;
        MenuSystem* system = nullptr;
        if (MenuItem* item = AsMenuItem(OverlayOf(itemNode))) {
            target = item;
            system = item->menuSystem;
        } else if (pageNode != nullptr && !pageNode->IsNone()) {
            if (MenuPage* page = AsMenuPage(pageNode->GetBehaviour(kBehaviourKindOverlaySet))) {
                target = page;
                system = page->menuSystem;
            }
        }
        if (target == nullptr)
            return;
        CopyOverlayStyleSlots(target, style, action.params.notifyMenu != 0 ? 1 : 0,
                              system != nullptr ? system->EventSource() : nullptr, 0);
    }

    void MoveHighlight(faFramework_Menu_MoveHighlight& action) override
    {
        CQWorldNode* node = ResolveParam(action, action.params.highlightNode);
        if (!NodeIsOfClass(node, kMenuHighLightClass))
            return;
        CQBehaviour* behaviour = OverlayOf(node);
        if (behaviour != nullptr && behaviour->IsA(HighLight::GetTypeId()))
            static_cast<HighLight*>(behaviour)->UpdatePlacement(action.params.time, action.params.curve);
    }

    void EvaluateExpression(faFramework_EvaluateExpression& action) override
    {
        EvaluateExpressionActionParams& p = action.params;
        CQActionListEntry* list = EvaluateCondition(&p.expression, action.context) == 1 ? p.trueActions
                                                                                         : p.falseActions;
        if (list == nullptr)
            return;
        CActionListRunner* runner = CActionListRunner::Current();
        if (p.runImmediately != 0 || runner == nullptr) {
            ResetActionList(list);
            ExecuteActionList(list, action.context, 0);
            return;
        }
        const CQFrameworkActionContext context(runner, runner->ActingUser(), FeatureActionNode(&action), nullptr,
                                               nullptr);
        runner->Run(list, context, 0);
    }
};

MenuFlowActions g_actions;

} // namespace
} // namespace korvex::framework::menu

CUser* MenuActingUser()
{
    CActionListRunner* runner = CActionListRunner::Current();
    return runner != nullptr ? GetMenuUserHooks().ValidOrNull(runner->ActingUser()) : nullptr;
}

MenuFlowHooks* MenuFlowActionHooks()
{
    return &korvex::framework::menu::g_actions;
}
