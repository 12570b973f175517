#pragma once
// The menu item and component actions' work, done by the menu layer: lock an item, set a state
// item's state, a value item's value, a single-index item's index (set, or stepped up or down),
// enable or disable a trigger or free-form handle's destination and a slot-list handle's slot,
// reset a handle found on the node or above it, and drive a leaderboard display (its board and
// filter, its next or previous board, filter or page, the selected row's profile for the acting
// user). Each checks the designer class of the node
// it names (derived classes accepted) and that its behaviour is of the matching kind of item or
// handle; a node that does not match makes the action do nothing.

class MenuItemActionHooks;

// The hooks that the framework's action table calls through; installed with the menu ports.
MenuItemActionHooks* MenuItemActionWork();
