#include "game/menu/game_pages_seam.h"

#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"

namespace {

korvex::framework::menu::MenuPage* MainMenusPage(uint32_t pageId)
{
    MainMenuSystem* main = MainMenuSystem::Instance();
    MenuSystem* menus = main != nullptr ? main->Menus() : nullptr;
    return menus != nullptr ? menus->FindPageById(pageId) : nullptr;
}

GamePageFinder g_finder = &MainMenusPage;

} // namespace

GamePageFinder SetGamePageFinder(GamePageFinder finder)
{
    const GamePageFinder previous = g_finder;
    g_finder = finder != nullptr ? finder : &MainMenusPage;
    return previous == &MainMenusPage ? nullptr : previous;
}

korvex::framework::menu::MenuPage* FindGamePage(MenuSystem* own, uint32_t pageId)
{
    if (own != nullptr)
        if (korvex::framework::menu::MenuPage* page = own->FindPageById(pageId))
            return page;
    return g_finder(pageId);
}
