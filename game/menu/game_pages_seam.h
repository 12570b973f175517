#pragma once
// Where the running game finds the front end's pages by their designer page id: in the caller's
// own menu system first, else in the main menus (the set to which the FrontEnd, GameLevel and
// Game modes add their pages). Tests put a finder of their own in place; null restores the
// main menus.

#include <cstdint>

class MenuSystem;
namespace korvex::framework::menu {
class MenuPage;
}

using GamePageFinder = korvex::framework::menu::MenuPage* (*)(uint32_t pageId);
// Answers the finder it replaces (null: the main menus').
GamePageFinder SetGamePageFinder(GamePageFinder finder);
// The page with the id, or null.
korvex::framework::menu::MenuPage* FindGamePage(MenuSystem* own, uint32_t pageId);
