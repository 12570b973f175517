#pragma once
// The menu flow actions' work, done by the menu layer: start, stop and reset a menu system,
// move to a page by flow slot or by id, move and set the selection, insert, remove and replace
// items, redirect an item's or a page's flow and button style, move a highlight and branch on a
// condition. Each finds the menu system of the node it names (a component's, an item's or a
// page's) and, apart from the flow and style edits, the highlight move and the branch, posts
// the request on that menu system's event source. The acting user is the valid user of the
// runner whose step runs now.

class CUser;
class MenuFlowHooks;

// The hooks that the framework's action table calls through; installed with the menu ports.
MenuFlowHooks* MenuFlowActionHooks();

// The valid user of the action-list runner whose step runs now; null outside any step.
CUser* MenuActingUser();
