#include "framework/modes/framework_modes.h"

#include "engine/core/application.h"
#include "engine/core/mode_stack.h"
#include "engine/core/settings.h"
#include "engine/designer/entity_class.h"
#include "engine/world/sector.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/main_menu_stand_in.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/mode_systems.h"
#include "framework/transitions/transition.h"
#include "framework/transitions/transition_system.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstdio>

namespace korvex::framework::mode {

namespace {

// The world stage at which a framework mode's main sector counts as loaded.
constexpr int kLoadedStage = kWorldFirstStage;
constexpr char kFrameworkWorldPathKey[] = "frameworkworldpath";
constexpr char kDefaultFrameworkWorldPath[] = "packages";
// The mode name of the online layer's mode, which the shutdown takes down with the game modes.
constexpr char kOnlineModeName[] = "CQMode_Online";
// The engine mode's option word 1: Global and Menu keep their update below a mode that
// withholds it.
constexpr int32_t kOptionWord1 = kCallbackBelowExclusive;

// The game's buffer, and the terminated copy the GameLevel mode names its world from.
const char* g_selectedLevelBuffer = nullptr;
char g_selectedLevelWorld[kSelectedLevelWorldNameLength] = {};

// A world already named keeps its name.
void NameWorld(CQMode_World* mode, const char* name)
{
    if (mode->worldName[0] == 0)
        mode->SetWorldName(name, GetFrameworkWorldPath(), 0);
}

void SetMasks(CQMode* mode, uint32_t callbacks, uint32_t withheld)
{
    mode->SetCallbackMask(callbacks, kAllMaskBits);
    mode->SetExclusiveMask(withheld, kAllMaskBits);
}

// An empty value names no world: the mode would wait for ever for a world without a name.
const char* SettingOr(const char* key, const char* fallback)
{
    const char* value = GetSettingString(key, key, nullptr);
    return value != nullptr && value[0] != 0 ? value : fallback;
}

const char* GameLevelWorld()
{
    const char* selected = GetSelectedLevelWorldName();
    return SettingOr("gameLevelPackage", selected[0] != 0 ? selected : "w_GameLevel");
}

// The sectors with the settings of the main sector, as the content modes hand them on.
void CollectWithSettings(FrameworkMode* mode, FrameworkSectorList* list)
{
    mode->CollectSectors(list);
    list->settings = mode->MainSector() != nullptr ? mode->MainSector()->entityInstance : nullptr;
}

// The transitions' running game: a live Game mode whose game flow system is not leaving.
bool GameRunsAndStays()
{
    if (Game::Live() == nullptr)
        return false;
    const auto* game = dynamic_cast<const GameFlowSystem*>(GetFrameworkSystem(kSystemGame));
    return game == nullptr || !game->IsBusy();
}

void QueueRemoveLive(CQModeStack* stack, CQMode* mode)
{
    if (mode != nullptr)
        stack->QueueRemove(mode, 0);
}

CQMode* PushByClass(const char* className, const char* caller)
{
    if (g_modeStack == nullptr) {
        bkMessage("%s: there is no mode stack\n", caller);
        return nullptr;
    }
    return g_modeStack->PushMode(nullptr, className, kModePushAbove, 0);
}

} // namespace

BootLoad::BootLoad() : FrameworkModeInstance<BootLoad>(0, "BootLoad")
{
    NameWorld(this, "w_BootLoad");
}

BootLoad::~BootLoad()
{
    DeleteHeldSystemOf(kSystemBoot, this);
}

bool BootLoad::Activate(bool wait)
{
    if (!FrameworkModeInstance<BootLoad>::Activate(wait))
        return false;
    FrameworkSystem* boot = CreateHeldSystem(kSystemBoot, this);
    FrameworkSectorList sectors;
    CollectSectors(&sectors);
    if (boot != nullptr)
        boot->Initialise(MainSector(), &sectors);
    return true;
}

void BootLoad::Update()
{
    // The world loads as any world does, but its running passes wait until the mode is ready.
    const bool hold = !IsReady() && (worldFlags & kWorldUpdateHalted) == 0;
    if (hold)
        worldFlags |= kWorldUpdateHalted;
    FrameworkModeInstance<BootLoad>::Update();
    if (hold)
        worldFlags &= ~kWorldUpdateHalted;
    if (CursorVisibilityUpdate update = GetCursorVisibilityUpdate())
        update();
    if (FrameworkSystem* boot = GetFrameworkSystem(kSystemBoot))
        boot->Update();
}

void BootLoad::PackageCallback(int event, const ModePackageEventData* data)
{
    FrameworkModeInstance<BootLoad>::PackageCallback(event, data);
    FrameworkSystem* boot = GetFrameworkSystem(kSystemBoot);
    BootPackageEventHandler handler = GetBootPackageEventHandler();
    if (boot != nullptr && handler != nullptr)
        handler(boot, event, data);
}

Global::Global() : FrameworkModeInstance<Global>(0, "Global")
{
    NameWorld(this, "w_Global");
    SetMasks(this, kFrameworkGlobalCallbacks, 0);
    SetCallbackMode(kModeCallbackUpdate, kOptionWord1);
}

Global::~Global()
{
    for (FrameworkSystemKind kind : kGlobalDeletionOrder)
        DeleteHeldSystemOf(kind, this);
    DestroyFrameworkEventSources();
    registry_.Stop();
}

int Global::SetSectorStage(int stage, CQSector* sector)
{
    const int result = FrameworkModeInstance<Global>::SetSectorStage(stage, sector);
    if (stage != kLoadedStage || sector == nullptr || sector != MainSector())
        return result;
    CreateFrameworkEventSources();
    registry_.Start();
    for (FrameworkSystemKind kind : kGlobalCreationOrder)
        CreateHeldSystem(kind, this);
    return result;
}

bool Global::Activate(bool wait)
{
    if (!FrameworkModeInstance<Global>::Activate(wait))
        return false;
    // The sources and systems come with the main sector: a world without one has none, and
    // everything that talks through them stays silent.
    if (MainSector() == nullptr)
        bkMessage("Global::Activate: world \"%s\" has no main sector; the framework's event sources and systems "
                  "are not made\n",
                  worldName);
    FrameworkSectorList sectors;
    CollectSectors(&sectors);
    // A system whose allocation failed is not there to initialise.
    for (FrameworkSystemKind kind : kGlobalInitialiseOrder)
        if (FrameworkSystem* system = GetFrameworkSystem(kind))
            system->Initialise(MainSector(), &sectors);
    return true;
}

void Global::Update()
{
    FrameworkModeInstance<Global>::Update();
    registry_.Update();
}

bool Global::IsActivated()
{
    // Activation comes as the world file starts loading; the systems exist only once the main
    // sector has loaded and are initialised when the mode is ready, so both are waited for.
    if ((frameworkFlags & kFlagActivated) == 0 || (frameworkFlags & kFlagReady) == 0)
        return false;
    FrameworkSystem* flow = GetFrameworkSystem(kSystemFlow);
    return flow == nullptr || flow->IsReady() != 0;
}

Menu::Menu() : FrameworkModeInstance<Menu>(0, "Menu")
{
    NameWorld(this, SettingOr("menuPackage", "w_Menu"));
    SetMasks(this, kFrameworkContentCallbacks, 0);
    SetCallbackMode(kModeCallbackUpdate, kOptionWord1);
}

Menu::~Menu()
{
    DeleteHeldSystemOf(kSystemMainMenu, this);
}

bool Menu::Activate(bool wait)
{
    if (!FrameworkModeInstance<Menu>::Activate(wait))
        return false;
    FrameworkSystem* mainMenus = CreateHeldSystem(kSystemMainMenu, this);
    FrameworkSectorList sectors;
    CollectSectors(&sectors);
    if (mainMenus != nullptr)
        mainMenus->Initialise(MainSector(), &sectors);
    return true;
}

Transition::Transition() : FrameworkModeInstance<Transition>(0, "Transition")
{
    NameWorld(this, "w_Transition");
    SetMasks(this, kFrameworkContentCallbacks, 0);
}

Transition::~Transition()
{
    if (listener_ != nullptr) {
        RemoveFrameworkEventListener(EventSourceTransitions, listener_);
        delete listener_;
        listener_ = nullptr;
    }
    if (system_ != nullptr && GetTransitionSystem() == system_)
        SetTransitionSystem(nullptr);
    DeleteFrameworkObject(system_);
}

int Transition::SetSectorStage(int stage, CQSector* sector)
{
    const int result = FrameworkModeInstance<Transition>::SetSectorStage(stage, sector);
    if (stage != kLoadedStage || sector == nullptr || sector != MainSector())
        return result;
    TransitionSystem* fresh = new (kFrameworkAllocTransitions) TransitionSystem(this);
    if (fresh != nullptr)
        fresh->SetRunningGameTest(&GameRunsAndStays);
    ReplaceFrameworkObject(system_, fresh);
    SetTransitionSystem(system_);
    // Loaded again in a mode that is ready already: nothing would initialise the new system,
    // and every later request would be ignored.
    if (system_ != nullptr && (frameworkFlags & kFlagReady) != 0 && listener_ != nullptr)
        InitialiseSystem();
    return result;
}

bool Transition::Activate(bool wait)
{
    if (!FrameworkModeInstance<Transition>::Activate(wait))
        return false;
    if (listener_ == nullptr) {
        listener_ = new CMessageDispatcher(kListenerHandlers, GetFrameworkAllocParams(kFrameworkAllocTransitions), 0);
        AddFrameworkEventListener(EventSourceTransitions, listener_, 0);
        listener_->AddHandler(TransitionStartingMessage::TypeId(), &Transition::OnStarting, this);
        listener_->AddHandler(TransitionCoveredMessage::TypeId(), &Transition::OnCovered, this);
        listener_->AddHandler(TransitionFinishingMessage::TypeId(), &Transition::OnFinishing, this);
        listener_->AddHandler(TransitionIdleMessage::TypeId(), &Transition::OnIdle, this);
    }
    // The system comes with the main sector: without one every transition request goes
    // unanswered.
    if (system_ == nullptr)
        bkMessage("Transition::Activate: world \"%s\" has no main sector; no transition system is made, and "
                  "transition requests go unanswered\n",
                  worldName);
    InitialiseSystem();
    return true;
}

void Transition::InitialiseSystem()
{
    // Once only: a mode set up on both activation calls must not collect and subscribe twice.
    if (system_ == nullptr || system_->IsReady() != 0)
        return;
    FrameworkSectorList sectors;
    CollectSectors(&sectors);
    system_->Initialise(MainSector(), &sectors);
    // The boot's bind step may come before the mode is ready (it waits only for activation),
    // and a system made again later never hears it: bind now when the sources are there. The
    // bind step binds again, which only refreshes the sources.
    if (GetFrameworkEventSource(EventSourceTransitions) != nullptr)
        system_->BindTransitions();
}

void Transition::PackageCallback(int event, const ModePackageEventData* data)
{
    FrameworkModeInstance<Transition>::PackageCallback(event, data);
    if (system_ != nullptr)
        system_->OnPackageEvent(event, data != nullptr ? data->packageRecord : nullptr);
}

namespace {

void ReorderModes()
{
    if (g_modeStack != nullptr)
        g_modeStack->MarkOrderDirty();
}

} // namespace

void Transition::OnStarting(const Delegate*, void* context)
{
    auto* self = static_cast<Transition*>(context);
    self->SetCallbackMask(kTransitionRunningCallbacks, kTransitionRunningCallbacks);
    ReorderModes();
}

void Transition::OnCovered(const Delegate*, void* context)
{
    auto* self = static_cast<Transition*>(context);
    self->SetExclusiveMask(kWithholdRender, kAllMaskBits);
    ReorderModes();
}

void Transition::OnFinishing(const Delegate* message, void* context)
{
    auto* self = static_cast<Transition*>(context);
    const auto* finishing = static_cast<const TransitionFinishingMessage*>(message);
    if (finishing->transition == nullptr || finishing->transition->IsIdleOrFinishing())
        self->SetExclusiveMask(0, kAllMaskBits);
    ReorderModes();
}

void Transition::OnIdle(const Delegate*, void* context)
{
    auto* self = static_cast<Transition*>(context);
    self->SetCallbackMask(0, kTransitionRunningCallbacks);
    ReorderModes();
}

template <class Mode>
bool ContentMode<Mode>::CanTakeInput()
{
    FrameworkSystem* mainMenus = GetMainMenusWithMenuSystem();
    return mainMenus == nullptr || GetMainMenuPort().CanNavigate(mainMenus);
}

template <class Mode>
void ContentMode<Mode>::OnUnloadStage(int stage)
{
    FrameworkModeInstance<Mode>::OnUnloadStage(stage);
    if (stage != kWorldUnloadFirstStage)
        return;
    if (FrameworkSystem* mainMenus = GetMainMenusWithMenuSystem())
        GetMainMenuPort().RemovePages(mainMenus, this);
}

template class ContentMode<FrontEnd>;
template class ContentMode<GameLevel>;
template class ContentMode<Game>;

FrontEnd::FrontEnd() : ContentMode<FrontEnd>(0, "FrontEnd")
{
    NameWorld(this, SettingOr("frontendPackage", "w_FrontEnd"));
    SetMasks(this, kFrameworkContentCallbacks, kWithholdRender);
}

FrontEnd::~FrontEnd()
{
    DeleteHeldSystemOf(kSystemFrontEnd, this);
}

bool FrontEnd::Activate(bool wait)
{
    if (!ContentMode<FrontEnd>::Activate(wait))
        return false;
    AttachMenus();
    return true;
}

void FrontEnd::Update()
{
    ContentMode<FrontEnd>::Update();
    AttachMenus();
}

void FrontEnd::AttachMenus()
{
    // Activation comes as the world file starts loading, before its sectors exist: the pages
    // and settings are there once the mode is ready too.
    if ((frameworkFlags & kFlagActivated) == 0 || (frameworkFlags & kFlagReady) == 0 ||
        GetFrameworkSystem(kSystemFrontEnd) != nullptr)
        return;
    FrameworkSystem* mainMenus = GetMainMenusWithMenuSystem();
    if (mainMenus == nullptr)
        return;
    FrameworkSystem* system = CreateHeldSystem(kSystemFrontEnd, this);
    FrameworkSectorList sectors;
    CollectWithSettings(this, &sectors);
    if (system != nullptr)
        system->Initialise(MainSector(), &sectors);
    if (ReadAddsMenuPages(this, "Framework_FrontEnd_Mode", "FrontEnd::AttachMenus"))
        GetMainMenuPort().AddPages(mainMenus, &sectors);
}

GameLevel::GameLevel() : ContentMode<GameLevel>(0, "GameLevel")
{
    NameWorld(this, GameLevelWorld());
    // Its world's flag bit 17 is left clear: that bit halts a world's running step, and a level
    // whose world never runs stands still and, its camera never set, draws nothing.
    SetMasks(this, kFrameworkGlobalCallbacks, kWithholdRender);
}

bool GameLevel::Activate(bool wait)
{
    if (!ContentMode<GameLevel>::Activate(wait))
        return false;
    FrameworkSystem* mainMenus = GetMainMenusWithMenuSystem();
    if (mainMenus != nullptr && ReadAddsMenuPages(this, "Framework_GameLevel_Mode", "GameLevel::Activate")) {
        FrameworkSectorList sectors;
        CollectWithSettings(this, &sectors);
        GetMainMenuPort().AddPages(mainMenus, &sectors);
    }
    return true;
}

Game::Game() : ContentMode<Game>(0, "Game")
{
    NameWorld(this, SettingOr("gamePackage", "w_GameCommon"));
    if ((GetFrameworkProjectFlags() & kProjectFlagSeparateGameLevel) != 0)
        SetCallbackMask(kFrameworkGameOverLevelCallbacks, kAllMaskBits);
    else
        SetMasks(this, kFrameworkContentCallbacks, kWithholdRender);
}

Game::~Game()
{
    DeleteHeldSystemOf(kSystemGame, this);
}

bool Game::Activate(bool wait)
{
    if (!ContentMode<Game>::Activate(wait))
        return false;
    FrameworkSystem* system = CreateHeldSystem(kSystemGame, this);
    FrameworkSectorList sectors;
    CollectWithSettings(this, &sectors);
    if (system != nullptr)
        system->Initialise(MainSector(), &sectors);
    FrameworkSystem* mainMenus = GetMainMenusWithMenuSystem();
    if (mainMenus != nullptr && ReadAddsMenuPages(this, "Framework_Game_Mode", "Game::Activate"))
        GetMainMenuPort().AddPages(mainMenus, &sectors);
    return true;
}

ShutdownMode::ShutdownMode() : CQMode("ShutdownMode")
{
    modeFlags = (modeFlags | kSetModeFlags) & ~kClearedModeFlags;
    // The engine mode has no callbacks of its own: the shutdown runs from its update.
    SetCallbackMask(kModeKindBit(kModeCallbackUpdate), kModeKindBit(kModeCallbackUpdate));
    if (g_application != nullptr)
        ++g_application->pendingQuit;
}

ShutdownMode::~ShutdownMode()
{
    if (g_application != nullptr)
        --g_application->pendingQuit;
}

void ShutdownMode::Update()
{
    CQMode::Update();
    SendFrameworkEvent(EventSourceMenuSystems, menu::CloseMenusRequest(1));
    CQModeStack* modes = stack != nullptr ? stack : g_modeStack;
    if (modes == nullptr)
        return;
    QueueRemoveLive(modes, GameLevel::Live());
    QueueRemoveLive(modes, Game::Live());
    if (modes->FindMode(kOnlineModeName, 0, 1) != nullptr)
        modes->QueueRemoveByName(kOnlineModeName, 0);
    if (modes->QueuedCount() > 0)
        return;
    PostFrameworkShutdownRequest();
    QueueRemoveLive(modes, Transition::Live());
    QueueRemoveLive(modes, Menu::Live());
    QueueRemoveLive(modes, FrontEnd::Live());
    QueueRemoveLive(modes, Global::Live());
    QueueRemoveLive(modes, BootLoad::Live());
    modes->QueueRemove(this, 0);
}

} // namespace korvex::framework::mode

using namespace korvex::framework::mode;

bool ReadAddsMenuPages(FrameworkMode* mode, const char* settingsClass, const char* caller)
{
    CQSector* main = mode->MainSector();
    CQEntityClass* record = main != nullptr ? main->entityInstance : nullptr;
    if (record != nullptr && record->IsKindOf(HashName(settingsClass)))
        if (const uint8_t* value = FindFrameworkField(record, kAddsMenuPagesField))
            return *value != 0;
    bkMessage("%s: the main sector of \"%s\" carries no %s record; its menu pages are added\n", caller,
              mode->worldName, settingsClass);
    return true;
}

const char* GetFrameworkWorldPath()
{
    return GetSettingString(kFrameworkWorldPathKey, kFrameworkWorldPathKey, kDefaultFrameworkWorldPath);
}

TransitionAvailability FindTransitionAvailability(int32_t transitionType)
{
    Transition* mode = Transition::Live();
    if (mode == nullptr || mode->LoadState() == kWorldLoadStopped)
        return TransitionAvailability::kMissing;
    TransitionSystem* system = GetTransitionSystem();
    if (system == nullptr || system->IsReady() != 1)
        return TransitionAvailability::kPending;
    return system->HasTransitionOfType(transitionType) ? TransitionAvailability::kAvailable
                                                       : TransitionAvailability::kMissing;
}

CQMode* StartBootLoadMode()
{
    return PushByClass(BootLoad::kClassName, "StartBootLoadMode");
}

CQMode* PushShutdownMode()
{
    return PushByClass(ShutdownMode::kClassName, "PushShutdownMode");
}

void SetSelectedLevelWorldBuffer(const char* buffer)
{
    g_selectedLevelBuffer = buffer;
}

const char* GetSelectedLevelWorldName()
{
    // The game's buffer need not be terminated: read it up to its last byte only.
    int length = 0;
    if (g_selectedLevelBuffer != nullptr)
        while (length < kSelectedLevelWorldNameLength - 1 && g_selectedLevelBuffer[length] != 0)
            ++length;
    for (int i = 0; i < length; ++i)
        g_selectedLevelWorld[i] = g_selectedLevelBuffer[i];
    g_selectedLevelWorld[length] = 0;
    return g_selectedLevelWorld;
}
