#pragma once
// The Menu mode's main menu system: owns the menu system of the set "Main Menus", to which the
// FrontEnd, GameLevel and Game modes add their pages, its listener on the framework sources
// the main menus follow, and the menus' deferred request queue. The menus themselves are the
// menu core's, reached through MenuSystemPort and MainMenuPort.

#include "framework/base/framework_system.h"
#include "framework/menu/menu_request_queue.h"

#include <cstdint>

class CMessageDispatcher;
class MenuSystem;

class MainMenuSystem : public FrameworkSystem {
public:
    static constexpr uint32_t kHandlerCapacity = 10;
    static constexpr uint32_t kRequestCapacity = 10;
    static constexpr int32_t kMenuPriority = 50;
    static constexpr const char* kMenuSetName = "Main Menus";

    explicit MainMenuSystem(FrameworkMode* owner);
    // Takes the listener off its sources (each when it exists) and frees the queue; the menu
    // system goes with the shutdown notice, as the menu core decides.
    ~MainMenuSystem() override;

    // Ready; the listener on the main-menus, dialogs, flow, menu-systems, colours and
    // transitions sources with the main menus' handlers; then the menu system of "Main Menus"
    // at priority 50 on EventSourceMenuSystems.
    void Initialise(CQSector* mainSector, FrameworkSectorList* sectorList) override;
    // The queued text and texture changes, then the menu system with the local users.
    void Update() override;

    // The main menu system while one exists (there is one Menu mode), else null.
    static MainMenuSystem* Instance();

    MenuSystem* Menus() const { return menuSystem_; }
    // The menu system goes (what the shutdown notice does); nothing without one.
    void DestroyMenus();
    CMessageDispatcher* Listener() const { return listener_; }
    MenuRequestQueue& Requests() { return requests_; }
    // Bit 0: the menus pause the game (kept by the main menu bindings).
    static constexpr uint8_t kFlagPausing = 0x1;
    uint8_t& Flags() { return state_; }

private:
    MenuSystem* menuSystem_ = nullptr;
    CMessageDispatcher* listener_ = nullptr;
    MenuRequestQueue requests_;
    uint8_t state_ = 0;
};
