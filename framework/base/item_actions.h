#pragma once
// The menu item and component actions: each names one item or component node, checks its
// designer class (derived classes accepted) and calls one operation of the node's item or
// component behaviour (a leaderboard display's too); nothing is posted and no state is kept. Their table rows live in the
// framework's base, below the items and handles they drive, so the menu layer does their work
// through the hooks declared here; until it fills them every one of these actions does nothing.

#include <cstdint>

#include "engine/core/port_slot.h"
#include "framework/base/framework_features.h"

// An item node and one flag: the lock of SetLockedState, the state of SetState.
struct ItemFlagActionParams {
    NodeValue itemNode;  // MenuItemNode 0x0b060d7d
    uint8_t flag;        // Locked 0x0cb94dac [1], or State 0x8965760c [0]
};
struct ItemValueActionParams {
    NodeValue itemNode;  // MenuItemNode
    float value;         // Value 0x6d76d26c [0; 0..1]
};
// A single-index item and an index or a step.
struct IndexItemActionParams {
    NodeValue indexItemNode;  // IndexItemNode 0x8320fdf5
    uint8_t amount;           // Index 0x0482573a [0], IncrementStep 0x20066fb6 [1] or Step 0x2c9bcd37 [1]
};
struct HandleTriggerActionParams {
    NodeValue handleNode;   // HandleNode 0x9d32c1ff
    NodeValue triggerNode;  // TriggerNode 0x6ff18069
};
struct ResetHandleActionParams {
    NodeValue resetHandleNode;  // ResetHandleNode 0x7ba06a6d, the acting node unless named
};
struct HandleSlotActionParams {
    NodeValue handleNode;  // HandleNode
    NodeValue slotNode;    // SlotNode 0xeecfca67
    uint16_t slotNumber;   // SlotNumber 0xdd0efee9, used when SlotNode names no node
};

// The node a parameter names, seen from the action's node: scope 6 is that node itself, and
// what a scope relative to the acting node found for one run is looked up again on the next,
// which may act for another node.
CQWorldNode* ResolveActionParam(CQFunctionActionParms& action, NodeValue& value);

// The leaderboard display's actions: its node (a node-reference node leads on to the node it
// designates) and the board and filter, a direction, or a row that is not read.
struct LeaderboardPropertiesActionParams {
    NodeValue displayNode;  // LeaderboardDisplayNode 0xbb93057d
    int32_t board;          // Board 0xb56c95b2 [0], a designer board id
    int32_t filter;         // Filter 0x29e63b4c [1]
};
struct LeaderboardStepActionParams {
    NodeValue displayNode;  // DisplayNode 0x9e13e8e6
    uint8_t forward;        // Forward 0x682a84aa [1], passed to the display as it is
};
struct LeaderboardRowActionParams {
    NodeValue displayNode;  // DisplayNode
    int8_t row;             // Row 0xd28e349b [0; 0..127], not read
};

#define FRAMEWORK_ITEM_ACTION(ClassName, Params, Hash)                                  \
    class ClassName : public FrameworkActionClass<ClassName, Params, Hash> {           \
    public:                                                                            \
        static constexpr char kName[] = #ClassName;                                    \
        static void SetDefaults(Params* p);                                            \
    };

FRAMEWORK_ITEM_ACTION(faFramework_MenuItem_SetLockedState, ItemFlagActionParams, 0x0b94c9d1)
FRAMEWORK_ITEM_ACTION(faFramework_MenuItem_StateItem_SetState, ItemFlagActionParams, 0x8e2e6b2e)
FRAMEWORK_ITEM_ACTION(faFramework_MenuItem_ValueItem_SetValue, ItemValueActionParams, 0xe330c108)
FRAMEWORK_ITEM_ACTION(faFramework_MenuItem_SingleIndexItem_SetIndex, IndexItemActionParams, 0x91cd4cdc)
FRAMEWORK_ITEM_ACTION(faFramework_MenuItem_SingleIndexItem_IncrementIndex, IndexItemActionParams, 0xed341126)
FRAMEWORK_ITEM_ACTION(faFramework_MenuItem_SingleIndexItem_DecrementIndex, IndexItemActionParams, 0xe1a9b3a7)
FRAMEWORK_ITEM_ACTION(faFramework_MenuComponent_Handle_EnableTrigger, HandleTriggerActionParams, 0x0454bf9c)
FRAMEWORK_ITEM_ACTION(faFramework_MenuComponent_Handle_DisableTrigger, HandleTriggerActionParams, 0xa4cb9463)
FRAMEWORK_ITEM_ACTION(faFramework_MenuComponent_Handle_ResetHandle, ResetHandleActionParams, 0x8db4b006)
FRAMEWORK_ITEM_ACTION(faFramework_MenuComponent_SlotListHandle_EnableSlot, HandleSlotActionParams, 0x2aadd3dc)
FRAMEWORK_ITEM_ACTION(faFramework_MenuComponent_SlotListHandle_DisableSlot, HandleSlotActionParams, 0x55092b34)
FRAMEWORK_ITEM_ACTION(faFramework_MenuComponent_LeaderboardDisplay_SetProperties, LeaderboardPropertiesActionParams,
                      0x7d2d102a)
FRAMEWORK_ITEM_ACTION(faFramework_Leaderboard_ChangeBoard, LeaderboardStepActionParams, 0x85faac38)
FRAMEWORK_ITEM_ACTION(faFramework_Leaderboard_ChangeFilter, LeaderboardStepActionParams, 0x3ca58803)
FRAMEWORK_ITEM_ACTION(faFramework_Leaderboard_ChangePage, LeaderboardStepActionParams, 0x185bc219)
FRAMEWORK_ITEM_ACTION(faFramework_Leaderboard_DisplayGamerCard, LeaderboardRowActionParams, 0xaca1febc)

#undef FRAMEWORK_ITEM_ACTION

// The index actions' three operations.
enum class IndexItemOperation : uint8_t { Set, Increment, Decrement };
// What a leaderboard step changes.
enum class LeaderboardStep : uint8_t { Board, Filter, Page };

class MenuItemActionHooks {
public:
    virtual ~MenuItemActionHooks() = default;

    virtual void SetLockedState(CQFunctionActionParms& /*action*/, ItemFlagActionParams& /*p*/) {}
    virtual void SetState(CQFunctionActionParms& /*action*/, ItemFlagActionParams& /*p*/) {}
    virtual void SetValue(CQFunctionActionParms& /*action*/, ItemValueActionParams& /*p*/) {}
    virtual void ChangeIndex(CQFunctionActionParms& /*action*/, IndexItemActionParams& /*p*/,
                             IndexItemOperation /*operation*/)
    {
    }
    virtual void SetTriggerEnabled(CQFunctionActionParms& /*action*/, HandleTriggerActionParams& /*p*/,
                                   bool /*enable*/)
    {
    }
    virtual void ResetHandle(CQFunctionActionParms& /*action*/, ResetHandleActionParams& /*p*/) {}
    virtual void SetSlotEnabled(CQFunctionActionParms& /*action*/, HandleSlotActionParams& /*p*/, bool /*enable*/)
    {
    }
    virtual void SetLeaderboardProperties(CQFunctionActionParms& /*action*/, LeaderboardPropertiesActionParams& /*p*/)
    {
    }
    virtual void StepLeaderboard(CQFunctionActionParms& /*action*/, LeaderboardStepActionParams& /*p*/,
                                 LeaderboardStep /*step*/)
    {
    }
    virtual void ShowLeaderboardGamerCard(CQFunctionActionParms& /*action*/, LeaderboardRowActionParams& /*p*/) {}
};

MenuItemActionHooks& GetMenuItemActionHooks();
// Installs the hooks (null puts the fallback back); answers the previous ones.
MenuItemActionHooks* SetMenuItemActionHooks(MenuItemActionHooks* hooks);

// The execute functions of the rows.
int ExecuteSetLockedState(CQFunctionActionParms* entry);
int ExecuteSetState(CQFunctionActionParms* entry);
int ExecuteSetValue(CQFunctionActionParms* entry);
template <class Action, IndexItemOperation Operation>
int ExecuteChangeIndex(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        GetMenuItemActionHooks().ChangeIndex(*entry, static_cast<Action*>(entry)->params, Operation);
    return 0;
}
template <class Action, bool Enable>
int ExecuteSetTriggerEnabled(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        GetMenuItemActionHooks().SetTriggerEnabled(*entry, static_cast<Action*>(entry)->params, Enable);
    return 0;
}
int ExecuteResetHandle(CQFunctionActionParms* entry);
int ExecuteSetLeaderboardProperties(CQFunctionActionParms* entry);
template <class Action, LeaderboardStep Step>
int ExecuteStepLeaderboard(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        GetMenuItemActionHooks().StepLeaderboard(*entry, static_cast<Action*>(entry)->params, Step);
    return 0;
}
int ExecuteShowLeaderboardGamerCard(CQFunctionActionParms* entry);
template <class Action, bool Enable>
int ExecuteSetSlotEnabled(CQFunctionActionParms* entry)
{
    if (entry != nullptr)
        GetMenuItemActionHooks().SetSlotEnabled(*entry, static_cast<Action*>(entry)->params, Enable);
    return 0;
}
