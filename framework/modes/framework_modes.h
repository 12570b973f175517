#pragma once
// The framework's cast of modes on the engine's mode stack, each a framework mode with its own
// world from the framework world folder:
// - BootLoad runs the boot (its boot system) from the game's start-up until the first
// - Global creates the event sources, the system registry and the long-lived systems when its
// - Menu owns the main menu system;
// - Transition holds the transitions (until the transition system exists, only its world);
// - FrontEnd, GameLevel and Game come and go with the mode changes and hand their menu pages to
// and the shutdown mode, a plain engine mode that takes every framework mode down in order and
// then itself. The modes are created by class name through the mode stack; the game registers
// classes derived from Global, FrontEnd, GameLevel and Game under the same names.

#include "engine/core/mode.h"
#include "framework/base/framework_mode.h"
#include "framework/base/framework_system.h"

#include <cstdint>

class CMessageDispatcher;
class Delegate;
class TransitionSystem;

namespace korvex::framework::mode {

// The engine callback mask (input 1, update 2, render 8, and 0x80) and the mask of callbacks
// withheld from the modes after a mode.
constexpr uint32_t kFrameworkGlobalCallbacks = 139;  // input, update, render, 0x80
constexpr uint32_t kFrameworkContentCallbacks = 138;  // update, render, 0x80
constexpr uint32_t kFrameworkGameOverLevelCallbacks = 130;  // update, 0x80
constexpr uint32_t kWithholdRender = 8;
// The callbacks the Transition mode takes while a transition runs: update and render.
constexpr uint32_t kTransitionRunningCallbacks = 2 | 8;
constexpr uint32_t kAllMaskBits = 0xffffffffu;

// The designer-data field of the FrontEnd, GameLevel and Game settings that hands the mode's
// menu pages to the main menu system (default true).
constexpr uint32_t kAddsMenuPagesField = 0x3e1a034e;

class BootLoad : public FrameworkModeInstance<BootLoad> {
public:
    static constexpr const char* kClassName = "korvex::framework::mode::BootLoad";

    BootLoad();
    // Deletes the boot system.
    ~BootLoad() override;

    // Once the base answers true: the boot system, made and initialised with the sectors.
    bool Activate(bool wait) override;
    // The framework mode's update (the world's running passes only once the mode is ready),
    // the cursor layer's pointer visibility, then the boot system's update.
    void Update() override;
    // The framework mode's handling, then the boot system's share.
    void PackageCallback(int event, const ModePackageEventData* data) override;
};

class Global : public FrameworkModeInstance<Global> {
public:
    static constexpr const char* kClassName = "korvex::framework::mode::Global";

    Global();
    // The nine systems in deletion order, the eighteen event sources, then the registry stops.
    ~Global() override;

    // At the loaded stage of the main sector: the event sources, the registry, the nine systems
    // in creation order.
    int SetSectorStage(int stage, CQSector* sector) override;
    // Once the base answers true: the nine systems initialised in their own order.
    bool Activate(bool wait) override;
    // The framework mode's update, then the registry's.
    void Update() override;
    // Activated and ready, and the flow system (when there is one) ready.
    bool IsActivated() override;

    FrameworkSystemRegistry& Registry() { return registry_; }

private:
    FrameworkSystemRegistry registry_;
};

class Menu : public FrameworkModeInstance<Menu> {
public:
    static constexpr const char* kClassName = "korvex::framework::mode::Menu";

    Menu();
    // Deletes the main menu system.
    ~Menu() override;

    // Once the base answers true: the main menu system, made and initialised with the sectors.
    bool Activate(bool wait) override;
};

// The Transition mode holds the transitions: it makes the transition system when its main
// sector has loaded, initialises it once ready and passes its package events on. It is updated
// and rendered only while a transition runs, and while the screen is covered it withholds the
// render callback from the modes ordered after it.
class Transition : public FrameworkModeInstance<Transition> {
public:
    static constexpr const char* kClassName = "korvex::framework::mode::Transition";
    static constexpr uint32_t kListenerHandlers = 10;

    Transition();
    // Takes the listener off EventSourceTransitions and deletes it; deletes the transition system.
    ~Transition() override;

    // At the loaded stage of the main sector: a new transition system replaces the one held.
    // When the mode is ready already (its main sector loaded again), the new one is
    // initialised and bound at once.
    int SetSectorStage(int stage, CQSector* sector) override;
    // Once the base answers true: the listener on EventSourceTransitions with the four
    // handlers, then the transition system initialised with the sectors.
    bool Activate(bool wait) override;
    // The framework mode's handling, then the transition system's.
    void PackageCallback(int event, const ModePackageEventData* data) override;

    TransitionSystem* System() const { return system_; }
    CMessageDispatcher* Listener() const { return listener_; }

private:
    static void OnStarting(const Delegate* message, void* context);
    static void OnCovered(const Delegate* message, void* context);
    static void OnFinishing(const Delegate* message, void* context);
    static void OnIdle(const Delegate* message, void* context);
    void InitialiseSystem();

    CMessageDispatcher* listener_ = nullptr;
    TransitionSystem* system_ = nullptr;
};

// What FrontEnd, GameLevel and Game share: their input follows the main menus' navigation, and
// the pages they added go when their world releases its pipeline for good (unload stage -2).
template <class Mode>
class ContentMode : public FrameworkModeInstance<Mode> {
public:
    using FrameworkModeInstance<Mode>::FrameworkModeInstance;

    // The main menu system's CanNavigate; true without a main menu system.
    bool CanTakeInput() override;
    void OnUnloadStage(int stage) override;
};

class FrontEnd : public ContentMode<FrontEnd> {
public:
    static constexpr const char* kClassName = "korvex::framework::mode::FrontEnd";

    FrontEnd();
    // Deletes the front-end system.
    ~FrontEnd() override;

    bool Activate(bool wait) override;
    // The framework mode's update, then AttachMenus.
    void Update() override;
    // Once activated and ready, with no front-end system yet and the main menus' menu system
    // there: the front-end system, made and initialised with the sectors and settings, then the
    // mode's menu pages when its settings ask for them.
    void AttachMenus();
};

class GameLevel : public ContentMode<GameLevel> {
public:
    static constexpr const char* kClassName = "korvex::framework::mode::GameLevel";

    GameLevel();

    // Once the base answers true: the mode's menu pages when the main menus have their menu
    // system and the settings ask for them.
    bool Activate(bool wait) override;
};

class Game : public ContentMode<Game> {
public:
    static constexpr const char* kClassName = "korvex::framework::mode::Game";

    Game();
    // Deletes the game system.
    ~Game() override;

    // Once the base answers true: the game system, made and initialised with the sectors and
    // settings, then the mode's menu pages when the main menus have their menu system and the
    // settings ask for them.
    bool Activate(bool wait) override;
};

// Takes the framework down: each frame it stops the menu systems and queues the removal of the
// game modes; on the first frame without queued actions it sends the shutdown notice and queues
// the removal of the other framework modes and of itself. While it lives the application core
// counts one pending quit, so the main loop runs until it has gone.
class ShutdownMode : public CQMode {
public:
    static constexpr const char* kClassName = "korvex::framework::mode::ShutdownMode";
    static constexpr uint32_t kSetModeFlags = 0x2;
    static constexpr uint32_t kClearedModeFlags = 0x1 | 0x8 | 0x80 | 0x100;

    ShutdownMode();
    ~ShutdownMode() override;

    void Update() override;
};

} // namespace korvex::framework::mode

// The menu-pages switch of the mode's settings: the record of the named class on its main
// sector. A main sector without such a record reads the switch's default (true) and says so in
// one message starting with the caller's name.
bool ReadAddsMenuPages(FrameworkMode* mode, const char* settingsClass, const char* caller);

// Whether a request for a transition type would be answered: a transition of that type is
// there; the Transition mode is still loading (its system not made or not initialised yet); or
// nobody would ever answer (no Transition mode, its world stopped loading, or no transition of
// that type among the collected ones).
enum class TransitionAvailability { kAvailable, kPending, kMissing };
TransitionAvailability FindTransitionAvailability(int32_t transitionType);

// The folder of the framework's worlds: the setting "frameworkworldpath", else "packages".
const char* GetFrameworkWorldPath();

// Pushes the BootLoad mode on top of the mode stack (the game's start-up calls it last).
CQMode* StartBootLoadMode();
// Pushes the shutdown mode on top of the mode stack; answers it (null when none was made).
CQMode* PushShutdownMode();

// The game's selected level world: the GameLevel mode loads it when the setting
// "gameLevelPackage" is absent and the name is not empty. The game registers the buffer it
// fills before a change to the game (kSelectedLevelWorldNameLength bytes); the framework reads
// at most kSelectedLevelWorldNameLength - 1 characters of it. Null: no level is selected.
constexpr int kSelectedLevelWorldNameLength = 64;
void SetSelectedLevelWorldBuffer(const char* buffer);
// The selected name as the GameLevel mode reads it, terminated; "" when none.
const char* GetSelectedLevelWorldName();
