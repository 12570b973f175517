#pragma once
// The main menus' handlers on the main menu system's listener: the auto-save state item (id 8,
// locked while storage is missing) and the default colour's value items (ids 1 to 4) follow
// their services, the menus pause an offline game while they run, a transition's start closes
// them and the framework's shutdown drops their menu system.

#include "maths/typed_message.h"

#include <cstdint>

class CMessageDispatcher;
class MainMenuSystem;

// On EventSourceSuspend, when the project does not pause through the Menu mode: the menus now
// pause the game (1) or no longer do (0).
class MenuPauseStateMessage : public TypedDelegate<MenuPauseStateMessage> {
public:
    explicit MenuPauseStateMessage(int32_t s = 0) : state(s) {}
    int32_t state;
};

namespace korvex::framework::menu {

constexpr uint32_t kAutoSaveItemId = 8;
constexpr uint32_t kFirstColourItemId = 1;
constexpr uint32_t kColourItemCount = 4;
// The Menu mode's withheld callbacks while its menus pause the game: the modes after it get no
// update.
constexpr uint32_t kMenuPauseWithheldKinds = 0x2;

// Adds the seven handlers (nothing without both).
void SubscribeMainMenuBindings(MainMenuSystem* mainMenus, CMessageDispatcher* listener);

// Items 1 to 4 take the default colour's channels where they differ; with stateItem, item 8
// takes the auto-save setting first.
void SynchroniseMainMenuItems(MainMenuSystem* mainMenus, int stateItem);

// Pausing (check 1, in a game, not online) or not; a change is kept in the system's flags and
// applied through the Menu mode's withheld callbacks when the project says so, else posted.
void UpdateMainMenuPauseState(MainMenuSystem* mainMenus, int check);

} // namespace korvex::framework::menu
