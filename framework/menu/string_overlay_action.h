#pragma once
// The string change of menu lists, done by the menu layer: the main menus' request queue fades
// a string overlay to an entry of a string table found by name, unless the overlay shows that
// entry already and no update is forced.

class StringOverlayHooks;

// The hooks that the framework's action table calls through; installed with the menu ports.
StringOverlayHooks* StringOverlayActionWork();
