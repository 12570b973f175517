#pragma once
// What the menu flow actions ask of the menu layer above the framework's base: the work of
// each action, given its entry (its parameters and the context it runs in). The actions'
// table rows live here, below the menus, the action-list runner and the highlights they drive,
// so the menu layer fills these hooks; until it does every flow action does nothing.

#include "engine/core/port_slot.h"
#include "framework/base/framework_features.h"

class MenuFlowHooks {
public:
    virtual ~MenuFlowHooks() = default;

    virtual void StartMenuSystem(faFramework_Menu_StartMenuSystem& /*action*/) {}
    virtual void StopMenuSystem(faFramework_Menu_StopMenuSystem& /*action*/) {}
    virtual void ResetMenuSystem(faFramework_Menu_ResetMenuSystem& /*action*/) {}
    virtual void MoveToPage(faFramework_MenuPage_MoveToPage& /*action*/) {}
    virtual void MoveToPageById(faFramework_MenuPage_MoveToPageByID& /*action*/) {}
    virtual void MoveSelection(faFramework_MenuItem_MoveSelection& /*action*/) {}
    virtual void SelectItem(faFramework_MenuItem_SelectItem& /*action*/) {}
    virtual void InsertItem(faFramework_MenuItem_InsertItem& /*action*/) {}
    virtual void RemoveItem(faFramework_MenuItem_RemoveItem& /*action*/) {}
    virtual void ReplaceItem(faFramework_MenuItem_ReplaceItem& /*action*/) {}
    virtual void AlterMenuFlow(faFramework_Menu_AlterMenuFlow& /*action*/) {}
    virtual void AlterButtonDisplay(faFramework_Menu_AlterButtonDisplay& /*action*/) {}
    virtual void MoveHighlight(faFramework_Menu_MoveHighlight& /*action*/) {}
    virtual void EvaluateExpression(faFramework_EvaluateExpression& /*action*/) {}
};

MenuFlowHooks& GetMenuFlowHooks();
// Installs the hooks (null puts the fallback back); answers the previous ones.
MenuFlowHooks* SetMenuFlowHooks(MenuFlowHooks* hooks);

// The execute function of a flow action's table row: the hook's operation for the entry.
template <class Action, void (MenuFlowHooks::*Operation)(Action&)>
int ExecuteMenuFlowAction(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        (GetMenuFlowHooks().*Operation)(*static_cast<Action*>(entry));
    return 0;
}
