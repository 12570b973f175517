// The framework modes on the real mode stack, loading the framework's worlds: what each mode
// creates, initialises, updates and deletes, and in which order; the main menus' pages; the
// settings-record mend; the boot mode's gate on its world; the shutdown's order. Systems of
// subsystems not in the program are test systems that log their calls.

#include "framework_world_session.h"

#include "engine/core/application.h"
#include "engine/core/mode_stack.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/property_types.h"
#include "engine/world/sector.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_services.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/main_menu_stand_in.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/flow_systems.h"
#include "framework/modes/mode_systems.h"
#include "framework/registration/framework_registration.h"
#include "framework/registration/main_menu_bindings.h"
#include "framework/transitions/transition_system.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace korvex::framework::mode;
using test_support::FrameworkWorldRecord;

std::vector<std::string>* g_log = nullptr;
bool g_logUpdates = false;
bool g_holdFlow = false;

void Log(const std::string& line)
{
    if (g_log != nullptr)
        g_log->push_back(line);
}

// A system of a kind, logging its life: "create Flow", "init Flow", "delete Flow" (and
// "update Flow" while updates are logged).
class LoggedSystem : public FrameworkSystem {
public:
    LoggedSystem(FrameworkMode* owner, FrameworkSystemKind kind) : FrameworkSystem(owner), kind_(kind)
    {
        sourcesAtCreation = GetFrameworkEventSource(EventSourceSystems) != nullptr &&
                            GetFrameworkEventSource(EventSourceTransitions) != nullptr;
        Log(std::string("create ") + Name());
    }
    ~LoggedSystem() override
    {
        Log(std::string("delete ") + Name() + (GetFrameworkEventSource(EventSourceSystems) != nullptr ? "" : " late"));
    }
    void Initialise(CQSector* mainSector, FrameworkSectorList* sectorList) override
    {
        FrameworkSystem::Initialise(mainSector, sectorList);
        initMain = mainSector;
        initCount = sectorList->count;
        initSettings = sectorList->settings;
        Log(std::string("init ") + Name());
    }
    void Update() override
    {
        ++updates;
        if (g_logUpdates)
            Log(std::string("update ") + Name());
    }
    int IsReady() override { return kind_ == kSystemFlow && g_holdFlow ? 0 : FrameworkSystem::IsReady(); }

    const char* Name() const
    {
        // Without the "System" ending: "Flow", "GameSave", ...
        static const char* const kNames[] = {"Boot",     "Flow",          "Strings",  "DefaultColour", "GameSave",
                                             "StateReporter", "Online",   "User",     "ScreenDialog",  "ModeChange",
                                             "MainMenu", "FrontEnd",      "Game"};
        return kNames[kind_];
    }

    bool sourcesAtCreation = false;
    CQSector* initMain = nullptr;
    uint32_t initCount = 0;
    CQEntityClass* initSettings = nullptr;
    int updates = 0;

private:
    FrameworkSystemKind kind_;
};

template <FrameworkSystemKind Kind>
FrameworkSystem* CreateLogged(FrameworkMode* owner)
{
    return new (GetFrameworkSystemAllocId(Kind)) LoggedSystem(owner, Kind);
}

LoggedSystem* Logged(FrameworkSystemKind kind)
{
    return static_cast<LoggedSystem*>(GetFrameworkSystem(kind));
}

// The kinds that are test systems here; FrontEnd and Game keep their own systems.
constexpr FrameworkSystemCreator kLoggedCreators[] = {
    &CreateLogged<kSystemBoot>,          &CreateLogged<kSystemFlow>,   &CreateLogged<kSystemStrings>,
    &CreateLogged<kSystemDefaultColour>, &CreateLogged<kSystemGameSave>, &CreateLogged<kSystemStateReporter>,
    &CreateLogged<kSystemOnline>,        &CreateLogged<kSystemUser>,   &CreateLogged<kSystemScreenDialog>,
    &CreateLogged<kSystemModeChange>,    &CreateLogged<kSystemMainMenu>,
};

// The main menu system's menus as the modes meet them.
class FakeMainMenus : public MainMenuPort {
public:
    struct Added {
        FrameworkSystem* mainMenus;
        uint32_t count;
        CQEntityClass* settings;
    };

    bool HasMenuSystem(FrameworkSystem*) override { return hasMenuSystem; }
    void AddPages(FrameworkSystem* mainMenus, FrameworkSectorList* list) override
    {
        added.push_back(Added{mainMenus, list->count, list->settings});
    }
    void RemovePages(FrameworkSystem*, FrameworkMode* mode) override { removed.push_back(mode); }
    bool CanNavigate(FrameworkSystem*) override { return navigable; }

    bool hasMenuSystem = true;
    bool navigable = true;
    std::vector<Added> added;
    std::vector<FrameworkMode*> removed;
};

// A framework mode of the game's kind, logging its destruction by mode name.
template <class Base>
class LoggedMode : public Base {
public:
    ~LoggedMode() override { Log(this->Name()); }
    int IsReadyToRemove(int argument) override { return holdRemoval ? 0 : Base::IsReadyToRemove(argument); }
    bool holdRemoval = false;
};

class OnlineMode : public CQMode {
public:
    OnlineMode() : CQMode("CQMode_Online") {}
    ~OnlineMode() override { Log("CQMode_Online"); }
};

class FrameworkModesOnStack : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        RegisterModeRows(FrameworkModeRows(), "FrameworkModesOnStack");
        g_log = &log_;
        g_logUpdates = false;
        g_holdFlow = false;
        for (int kind = 0; kind < int(std::size(kLoggedCreators)); ++kind)
            savedCreators_[kind] = SetFrameworkSystemCreator(FrameworkSystemKind(kind), kLoggedCreators[kind]);
        savedPort_ = SetMainMenuPort(&menus_);
        savedCursorUpdate_ = GetCursorVisibilityUpdate();
        savedBootHandler_ = GetBootPackageEventHandler();
    }
    void TearDown() override
    {
        FrameworkWorldsTest::TearDown();
        for (int kind = 0; kind < kFrameworkSystemKindCount; ++kind)
            DeleteHeldSystem(FrameworkSystemKind(kind));
        for (int kind = 0; kind < int(std::size(kLoggedCreators)); ++kind)
            SetFrameworkSystemCreator(FrameworkSystemKind(kind), savedCreators_[kind]);
        SetMainMenuPort(savedPort_);
        SetCursorVisibilityUpdate(savedCursorUpdate_);
        SetBootPackageEventHandler(savedBootHandler_);
        g_log = nullptr;
        g_holdFlow = false;
        g_logUpdates = false;
    }

    template <class Mode>
    Mode* PushReady(Mode* mode)
    {
        Push(mode);
        EXPECT_TRUE(RunUntil([&] { return mode->IsReady(); })) << mode->Name() << " load state " << mode->LoadState();
        return mode;
    }

    std::vector<std::string> Lines(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : log_)
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        return out;
    }

    std::vector<std::string> log_;
    FakeMainMenus menus_;
    FrameworkSystemCreator savedCreators_[std::size(kLoggedCreators)] = {};
    MainMenuPort* savedPort_ = nullptr;
    CursorVisibilityUpdate savedCursorUpdate_ = nullptr;
    BootPackageEventHandler savedBootHandler_ = nullptr;
};

std::vector<std::string> Prefixed(const char* prefix, const std::vector<const char*>& names)
{
    std::vector<std::string> out;
    for (const char* name : names)
        out.push_back(std::string(prefix) + name);
    return out;
}

const std::vector<const char*> kCreation = {"Flow",   "Strings", "DefaultColour", "GameSave",  "StateReporter",
                                            "Online", "User",    "ScreenDialog",  "ModeChange"};
const std::vector<const char*> kInitialisation = {"Flow",          "DefaultColour", "User",
                                                  "Online",        "StateReporter", "GameSave",
                                                  "ScreenDialog",  "Strings",       "ModeChange"};
const std::vector<const char*> kDeletion = {"GameSave",      "Online",  "StateReporter", "User",      "ScreenDialog",
                                            "DefaultColour", "Strings", "Flow",          "ModeChange"};

TEST_F(FrameworkModesOnStack, GlobalMakesSourcesAndSystemsWhenLoadedAndInitialisesThemWhenReady)
{
    AddWorlds({test_support::GlobalWorld()});
    auto* global = new Global();
    Push(global);
    EXPECT_EQ(GetFrameworkEventSource(EventSourceSystems), nullptr) << "nothing before the world has loaded";
    ASSERT_TRUE(RunUntil([&] { return global->IsReady(); }));

    std::vector<std::string> expected = Prefixed("create ", kCreation);
    const std::vector<std::string> inits = Prefixed("init ", kInitialisation);
    expected.insert(expected.end(), inits.begin(), inits.end());
    EXPECT_EQ(log_, expected);
    for (int32_t source = EventSourceSystems; source <= EventSourceTransitions; ++source)
        EXPECT_NE(GetFrameworkEventSource(source), nullptr) << "source " << source;
    // Every system was made after the sources, so the registry holds all nine in creation order.
    ASSERT_EQ(global->Registry().Count(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        LoggedSystem* system = Logged(kGlobalCreationOrder[i]);
        ASSERT_NE(system, nullptr);
        EXPECT_TRUE(system->sourcesAtCreation) << system->Name();
        EXPECT_EQ(global->Registry().At(i), system) << system->Name();
        EXPECT_EQ(system->Owner(), global);
        EXPECT_EQ(system->initMain, global->MainSector());
        EXPECT_EQ(system->initCount, 1u);
    }

    // Each frame the registry updates them in creation order.
    log_.clear();
    g_logUpdates = true;
    Frame();
    EXPECT_EQ(log_, Prefixed("update ", kCreation));
}

TEST_F(FrameworkModesOnStack, GlobalMakesItsSystemsOnceForTheMainSectorOnly)
{
    FrameworkWorldRecord world = test_support::GlobalWorld();
    test_support::FrameworkSectorRecord second;
    second.name = "Second";
    second.data.className = "Framework_Global_Mode";
    world.sectors.push_back(second);
    AddWorlds({world});
    auto* global = PushReady(new Global());
    ASSERT_EQ(global->SectorCount(), 2u);
    EXPECT_EQ(Lines("create ").size(), 9u) << "ten stages of two sectors";
    EXPECT_EQ(Logged(kSystemFlow)->initCount, 2u);
    EXPECT_EQ(Lines("delete ").size(), 0u);
}

TEST_F(FrameworkModesOnStack, GlobalCountsAsActivatedOnlyOnceItsFlowSystemIsReady)
{
    AddWorlds({test_support::GlobalWorld()});
    g_holdFlow = true;
    auto* global = PushReady(new Global());
    EXPECT_TRUE((global->frameworkFlags & FrameworkMode::kFlagActivated) != 0);
    EXPECT_FALSE(global->IsActivated());
    Frame();
    EXPECT_FALSE(global->IsActivated());
    g_holdFlow = false;
    EXPECT_TRUE(global->IsActivated());
}

TEST_F(FrameworkModesOnStack, GlobalWithoutAFlowSystemCountsAsActivatedWhenActivated)
{
    SetFrameworkSystemCreator(kSystemFlow, [](FrameworkMode*) -> FrameworkSystem* { return nullptr; });
    AddWorlds({test_support::GlobalWorld()});
    auto* global = new Global();
    Push(global);
    EXPECT_FALSE(global->IsActivated()) << "not activated before its world resource";
    // Activated as its world file starts loading, but its systems come with its loaded sectors.
    ASSERT_TRUE(RunUntil([&] { return (global->frameworkFlags & FrameworkMode::kFlagActivated) != 0; }));
    ASSERT_FALSE(global->IsReady());
    EXPECT_FALSE(global->IsActivated());
    ASSERT_TRUE(RunUntil([&] { return global->IsReady(); }));
    EXPECT_EQ(GetFrameworkSystem(kSystemFlow), nullptr);
    EXPECT_TRUE(global->IsActivated());
    EXPECT_EQ(Lines("init ").size(), 8u) << "the missing system is passed over";
}

// A Global world without sectors makes no sources and no systems, and says so once it is ready.
TEST_F(FrameworkModesOnStack, GlobalWithoutAMainSectorSaysItsSystemsAreNotMade)
{
    FrameworkWorldRecord world = test_support::GlobalWorld();
    world.sectors.clear();
    AddWorlds({world});
    test_support::MessageCapture messages;
    auto* global = PushReady(new Global());
    EXPECT_EQ(global->MainSector(), nullptr);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(GetFrameworkEventSource(EventSourceSystems), nullptr);
    EXPECT_EQ(messages.CountStartingWith("Global::Activate:"), 1);
}

// A Transition world without sectors has no transition system to answer requests: the mode
// says so once it is ready; with its main sector it has one and says nothing.
TEST_F(FrameworkModesOnStack, TransitionWithoutAMainSectorSaysItHasNoTransitionSystem)
{
    for (const bool withSector : {false, true}) {
        SCOPED_TRACE(withSector ? "main sector" : "no sectors");
        FrameworkWorldRecord world = test_support::TransitionWorld();
        if (!withSector)
            world.sectors.clear();
        AddWorlds({world});
        test_support::MessageCapture messages;
        auto* transition = PushReady(new Transition());
        EXPECT_EQ(transition->MainSector() != nullptr, withSector);
        EXPECT_EQ(GetTransitionSystem() != nullptr, withSector);
        EXPECT_EQ(messages.CountStartingWith("Transition::Activate:"), withSector ? 0 : 1);
        Remove(transition);
        EXPECT_EQ(GetTransitionSystem(), nullptr);
    }
}

TEST_F(FrameworkModesOnStack, GlobalDeletesItsSystemsInOrderThenItsSources)
{
    AddWorlds({test_support::GlobalWorld()});
    auto* global = PushReady(new Global());
    log_.clear();
    Remove(global);
    // Every system goes while the sources still exist; then the sources go.
    EXPECT_EQ(log_, Prefixed("delete ", kDeletion));
    for (int32_t source = EventSourceSystems; source <= EventSourceTransitions; ++source)
        EXPECT_EQ(GetFrameworkEventSource(source), nullptr) << "source " << source;
    for (FrameworkSystemKind kind : kGlobalCreationOrder)
        EXPECT_EQ(GetFrameworkSystem(kind), nullptr);
    EXPECT_EQ(Global::Live(), nullptr);
}

TEST_F(FrameworkModesOnStack, MenuOwnsTheMainMenuSystem)
{
    AddWorlds({test_support::MenuWorld()});
    auto* menu = PushReady(new Menu());
    EXPECT_EQ(log_, (std::vector<std::string>{"create MainMenu", "init MainMenu"}));
    EXPECT_EQ(Logged(kSystemMainMenu)->Owner(), menu);
    EXPECT_EQ(Logged(kSystemMainMenu)->initMain, menu->MainSector());
    Remove(menu);
    EXPECT_EQ(log_.back(), "delete MainMenu late");
    EXPECT_EQ(GetFrameworkSystem(kSystemMainMenu), nullptr);
}

// A held system is replaced by making the new one first, then deleting the old; a creation that
// fails still lets the old one go and leaves the kind empty.
TEST_F(FrameworkModesOnStack, ReplacingAHeldSystemMakesTheNewOneFirst)
{
    FrameworkSystem* first = CreateHeldSystem(kSystemStrings, nullptr);
    FrameworkSystem* second = CreateHeldSystem(kSystemStrings, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(GetFrameworkSystem(kSystemStrings), second);
    EXPECT_EQ(log_, (std::vector<std::string>{"create Strings", "create Strings", "delete Strings late"}));

    SetFrameworkSystemCreator(kSystemStrings, [](FrameworkMode*) -> FrameworkSystem* { return nullptr; });
    EXPECT_EQ(CreateHeldSystem(kSystemStrings, nullptr), nullptr);
    EXPECT_EQ(GetFrameworkSystem(kSystemStrings), nullptr);
    EXPECT_EQ(log_.size(), 4u);
    EXPECT_EQ(log_.back(), "delete Strings late");
}

// The front end attaches its menus on the first update at which the main menus have their
// menu system, however late that is.
TEST_F(FrameworkModesOnStack, FrontEndAttachesOnceTheMainMenusHaveTheirMenuSystem)
{
    AddWorlds({test_support::FrontEndWorld()});
    menus_.hasMenuSystem = false;
    auto* frontEnd = PushReady(new FrontEnd());
    Frame();
    EXPECT_EQ(GetFrameworkSystem(kSystemFrontEnd), nullptr) << "no main menu system";

    FrameworkSystem* mainMenus = CreateHeldSystem(kSystemMainMenu, nullptr);
    Frame();
    EXPECT_EQ(GetFrameworkSystem(kSystemFrontEnd), nullptr) << "main menus without their menu system";
    EXPECT_TRUE(menus_.added.empty());

    menus_.hasMenuSystem = true;
    Frame();
    FrameworkSystem* system = GetFrameworkSystem(kSystemFrontEnd);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->Owner(), frontEnd);
    EXPECT_EQ(system->IsReady(), 1);
    ASSERT_EQ(menus_.added.size(), 1u);
    EXPECT_EQ(menus_.added[0].mainMenus, mainMenus);
    EXPECT_EQ(menus_.added[0].count, 1u);
    EXPECT_EQ(menus_.added[0].settings, frontEnd->MainSector()->entityInstance);
    Frame();
    EXPECT_EQ(menus_.added.size(), 1u) << "attached once";
    EXPECT_EQ(GetFrameworkSystem(kSystemFrontEnd), system);
}

// The same with the Menu mode itself: the front end is ready before the Menu mode is pushed, and
// attaches on the first update after the Menu mode has made the main menus.
TEST_F(FrameworkModesOnStack, FrontEndReadyBeforeTheMenuModeAttachesRightAfterIt)
{
    AddWorlds({test_support::FrontEndWorld(), test_support::MenuWorld()});
    auto* frontEnd = PushReady(new FrontEnd());
    Frame();
    EXPECT_EQ(GetFrameworkSystem(kSystemFrontEnd), nullptr) << "no main menus yet";
    auto* menu = new Menu();
    Push(menu);
    ASSERT_TRUE(RunUntil([&] { return GetFrameworkSystem(kSystemMainMenu) != nullptr; }));
    if (GetFrameworkSystem(kSystemFrontEnd) == nullptr)
        Frame();
    ASSERT_NE(GetFrameworkSystem(kSystemFrontEnd), nullptr);
    EXPECT_EQ(GetFrameworkSystem(kSystemFrontEnd)->Owner(), frontEnd);
    ASSERT_EQ(menus_.added.size(), 1u);
    EXPECT_EQ(menus_.added[0].mainMenus, GetFrameworkSystem(kSystemMainMenu));
    EXPECT_EQ(GetFrameworkSystem(kSystemMainMenu)->Owner(), menu);
}

TEST_F(FrameworkModesOnStack, ContentModesFollowTheMenusNavigationForInput)
{
    AddWorlds({test_support::FrontEndWorld(), test_support::GameLevelWorld(), test_support::GameCommonWorld()});
    FrameworkMode* modes[] = {PushReady(new FrontEnd()), PushReady(new GameLevel()), PushReady(new Game())};
    menus_.navigable = false;
    for (FrameworkMode* mode : modes)
        EXPECT_TRUE(mode->CanTakeInput()) << mode->Name() << ": without main menus";
    CreateHeldSystem(kSystemMainMenu, nullptr);
    for (FrameworkMode* mode : modes)
        EXPECT_FALSE(mode->CanTakeInput()) << mode->Name();
    menus_.navigable = true;
    for (FrameworkMode* mode : modes)
        EXPECT_TRUE(mode->CanTakeInput()) << mode->Name();
}

// The menu pages each content mode hands on, by what its main sector carries; a sector without
// the record (or with another class's) reads the default, true, and says so once.
enum class Record { Default, SwitchedOff, None, OtherClass };

struct PagesCase {
    const char* label;
    int mode;  // 0 FrontEnd, 1 GameLevel, 2 Game
    Record record;
    size_t pages;
    int messages;
};

void PrintTo(const PagesCase& c, std::ostream* os)
{
    *os << c.label;
}

class MenuPagesBySettings : public FrameworkModesOnStack, public ::testing::WithParamInterface<PagesCase> {};

TEST_P(MenuPagesBySettings, AddsPagesAsTheRecordSays)
{
    const PagesCase& c = GetParam();
    FrameworkWorldRecord (*worlds[])() = {&test_support::FrontEndWorld, &test_support::GameLevelWorld,
                                          &test_support::GameCommonWorld};
    const char* callers[] = {"FrontEnd::AttachMenus:", "GameLevel::Activate:", "Game::Activate:"};
    FrameworkWorldRecord world = worlds[c.mode]();
    test_support::DesignerRecord& data = world.sectors[0].data;
    if (c.record == Record::SwitchedOff) {
        test_support::DesignerValue off;
        off.key = test_support::kAddsMenuPagesKey;
        off.type = kPropByteBool;
        off.intValue = 0;
        data.values.push_back(off);
    } else if (c.record == Record::None) {
        data.className.clear();
    } else if (c.record == Record::OtherClass) {
        data.className = "Framework_Menu_Mode";
    }
    AddWorlds({world});
    CreateHeldSystem(kSystemMainMenu, nullptr);
    test_support::MessageCapture messages;
    FrameworkMode* mode = c.mode == 0   ? PushReady<FrameworkMode>(new FrontEnd())
                          : c.mode == 1 ? PushReady<FrameworkMode>(new GameLevel())
                                        : PushReady<FrameworkMode>(new Game());
    Frame();
    EXPECT_EQ(menus_.added.size(), c.pages);
    EXPECT_EQ(messages.CountStartingWith(callers[c.mode]), c.messages);
    if (!menus_.added.empty()) {
        EXPECT_EQ(menus_.added[0].settings, mode->MainSector()->entityInstance);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FrameworkModes, MenuPagesBySettings,
    ::testing::Values(PagesCase{"FrontEndDefault", 0, Record::Default, 1, 0},
                      PagesCase{"FrontEndSwitchedOff", 0, Record::SwitchedOff, 0, 0},
                      PagesCase{"FrontEndWithoutRecord", 0, Record::None, 1, 1},
                      PagesCase{"FrontEndOtherClass", 0, Record::OtherClass, 1, 1},
                      PagesCase{"GameLevelDefault", 1, Record::Default, 1, 0},
                      PagesCase{"GameLevelSwitchedOff", 1, Record::SwitchedOff, 0, 0},
                      PagesCase{"GameLevelWithoutRecord", 1, Record::None, 1, 1},
                      PagesCase{"GameDefault", 2, Record::Default, 1, 0},
                      PagesCase{"GameSwitchedOff", 2, Record::SwitchedOff, 0, 0},
                      PagesCase{"GameWithoutRecord", 2, Record::None, 1, 1},
                      PagesCase{"GameOtherClass", 2, Record::OtherClass, 1, 1}),
    test_support::CaseNameFrom(&PagesCase::label));

TEST_F(FrameworkModesOnStack, ContentModesGiveBackTheirPagesAndSystemsWhenTheyGo)
{
    AddWorlds({test_support::FrontEndWorld(), test_support::GameCommonWorld(), test_support::GameLevelWorld()});
    CreateHeldSystem(kSystemMainMenu, nullptr);
    auto* frontEnd = PushReady(new FrontEnd());
    auto* game = PushReady(new Game());
    auto* level = PushReady(new GameLevel());
    Frame();
    ASSERT_NE(GetFrameworkSystem(kSystemFrontEnd), nullptr);
    ASSERT_NE(GetFrameworkSystem(kSystemGame), nullptr);
    EXPECT_EQ(menus_.added.size(), 3u);

    Remove(game);
    EXPECT_EQ(menus_.removed, (std::vector<FrameworkMode*>{game}));
    EXPECT_EQ(GetFrameworkSystem(kSystemGame), nullptr);
    EXPECT_NE(GetFrameworkSystem(kSystemFrontEnd), nullptr);
    Remove(level);
    Remove(frontEnd);
    EXPECT_EQ(menus_.removed, (std::vector<FrameworkMode*>{game, level, frontEnd}));
    EXPECT_EQ(GetFrameworkSystem(kSystemFrontEnd), nullptr);
}

TEST_F(FrameworkModesOnStack, FrontEndAndGameSystemsAnnounceTheirStages)
{
    AddWorlds({test_support::FrontEndWorld(), test_support::GameCommonWorld()});
    CreateFrameworkEventSources();
    FrameworkStageTracker tracker;
    CreateHeldSystem(kSystemMainMenu, nullptr);
    EXPECT_EQ(tracker.Stage(), kFrameworkStageBoot);
    PushReady(new FrontEnd());
    Frame();
    EXPECT_EQ(tracker.Stage(), kFrameworkStageFrontEnd);
    auto* game = PushReady(new Game());
    EXPECT_EQ(tracker.Stage(), kFrameworkStageInGame);
    auto* system = static_cast<GameFlowSystem*>(GetFrameworkSystem(kSystemGame));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->Owner(), game);
    EXPECT_FALSE(system->IsBusy());
}

int g_cursorUpdates = 0;
struct PackageSeen {
    FrameworkSystem* boot = nullptr;
    int event = -1;
    const ModePackageEventData* data = nullptr;
} g_packageSeen;

TEST_F(FrameworkModesOnStack, BootLoadOwnsTheBootSystemAndStepsItEachFrame)
{
    g_cursorUpdates = 0;
    g_packageSeen = PackageSeen{};
    SetCursorVisibilityUpdate([] { ++g_cursorUpdates; });
    SetBootPackageEventHandler([](FrameworkSystem* boot, int event, const ModePackageEventData* data) {
        g_packageSeen = PackageSeen{boot, event, data};
    });
    AddWorlds({test_support::BootLoadWorld()});
    auto* boot = new BootLoad();
    Push(boot);
    Frame();
    EXPECT_EQ(GetFrameworkSystem(kSystemBoot), nullptr) << "made once the mode is ready";
    ASSERT_TRUE(RunUntil([&] { return boot->IsReady(); }));
    EXPECT_EQ(log_, (std::vector<std::string>{"create Boot", "init Boot"}));
    LoggedSystem* system = Logged(kSystemBoot);
    EXPECT_EQ(system->initMain, boot->MainSector());

    const int updates = system->updates;
    const int cursor = g_cursorUpdates;
    Frame();
    Frame();
    EXPECT_EQ(system->updates, updates + 2);
    EXPECT_EQ(g_cursorUpdates, cursor + 2);

    ModePackageEventData data{};
    boot->PackageCallback(3, &data);
    EXPECT_EQ(g_packageSeen.boot, system);
    EXPECT_EQ(g_packageSeen.event, 3);
    EXPECT_EQ(g_packageSeen.data, &data);

    Remove(boot);
    EXPECT_EQ(log_.back(), "delete Boot late");
    EXPECT_EQ(GetFrameworkSystem(kSystemBoot), nullptr);
}

// The boot world's running passes wait for the mode to be ready; the flag that holds them is
// the mode's own only for the length of the update.
class CountingBootLoad : public BootLoad {
public:
    void BeginSectorUpdate() override
    {
        ++begun;
        BootLoad::BeginSectorUpdate();
    }
    int begun = 0;
};

TEST_F(FrameworkModesOnStack, BootLoadWorldRunsOnlyOnceTheModeIsReady)
{
    auto* boot = new CountingBootLoad();
    boot->SetLoadState(kWorldLoadRunning);
    boot->Update();
    EXPECT_EQ(boot->begun, 0);
    EXPECT_EQ(boot->worldFlags & kWorldUpdateHalted, 0u);
    boot->frameworkFlags |= FrameworkMode::kFlagReady;
    boot->Update();
    EXPECT_EQ(boot->begun, 1);
    // A world halted by someone else stays halted.
    boot->worldFlags |= kWorldUpdateHalted;
    boot->Update();
    EXPECT_EQ(boot->begun, 1);
    EXPECT_NE(boot->worldFlags & kWorldUpdateHalted, 0u);
    boot->SetLoadState(kWorldLoadWaiting);
    boot->Release();
}

// A game level's world runs its passes once it runs: a level world that skipped them would never
// set its camera, move its players or play its lists.
class CountingGameLevel : public GameLevel {
public:
    void BeginSectorUpdate() override
    {
        ++begun;
        GameLevel::BeginSectorUpdate();
    }
    int begun = 0;
};

TEST_F(FrameworkModesOnStack, GameLevelWorldRunsItsPassesOnceItRuns)
{
    auto* level = new CountingGameLevel();
    level->SetLoadState(kWorldLoadRunning);
    level->Update();
    level->Update();
    EXPECT_EQ(level->begun, 2);
    level->SetLoadState(kWorldLoadWaiting);
    level->Release();
}

// The whole framework goes in order: first the game modes (and the online mode), then, once
// nothing is queued, the shutdown notice and Transition, Menu, FrontEnd, Global, BootLoad and the
// shutdown mode itself.
class ShutdownOnStack : public FrameworkModesOnStack {
protected:
    void SetUp() override
    {
        FrameworkModesOnStack::SetUp();
        savedApp_ = g_application;
        g_application = &app_;
        AddWorlds(test_support::StandardFrameworkWorlds());
        // Bottom to top as the boot and a change to the game leave them.
        frontEnd_ = PushReady(new LoggedMode<FrontEnd>());
        boot_ = PushReady(new LoggedMode<BootLoad>());
        level_ = PushReady(new LoggedMode<GameLevel>());
        game_ = PushReady(new LoggedMode<Game>());
        transition_ = PushReady(new LoggedMode<Transition>());
        menu_ = PushReady(new LoggedMode<Menu>());
        global_ = PushReady(new LoggedMode<Global>());
        listener_.AddHandler(korvex::framework::menu::CloseMenusRequest::TypeId(), &OnStop, nullptr);
        listener_.AddHandler(FrameworkShutdownMessage::TypeId(), &OnShutdown, nullptr);
        AddFrameworkEventListener(EventSourceMenuSystems, &listener_, 0);
        AddFrameworkEventListener(EventSourceFlow, &listener_, 0);
        log_.clear();
    }
    void TearDown() override
    {
        RemoveFrameworkEventListener(EventSourceMenuSystems, &listener_);
        RemoveFrameworkEventListener(EventSourceFlow, &listener_);
        FrameworkModesOnStack::TearDown();
        g_application = savedApp_;
    }
    static void OnStop(const Delegate* message, void*)
    {
        Log("stop " + std::to_string(static_cast<const korvex::framework::menu::CloseMenusRequest*>(message)->closeAll));
    }
    static void OnShutdown(const Delegate*, void*) { Log("shutdown notice"); }

    // Only the modes' and the notices' lines.
    std::vector<std::string> ModeLines() const
    {
        std::vector<std::string> out;
        for (const std::string& line : log_)
            if (line.compare(0, 7, "delete ") != 0)
                out.push_back(line);
        return out;
    }

    CQApplication app_;
    CQApplication* savedApp_ = nullptr;
    CMessageDispatcher listener_{2, nullptr, 0};
    LoggedMode<FrontEnd>* frontEnd_ = nullptr;
    LoggedMode<BootLoad>* boot_ = nullptr;
    LoggedMode<GameLevel>* level_ = nullptr;
    LoggedMode<Game>* game_ = nullptr;
    LoggedMode<Transition>* transition_ = nullptr;
    LoggedMode<Menu>* menu_ = nullptr;
    LoggedMode<Global>* global_ = nullptr;
};

TEST_F(ShutdownOnStack, TakesTheGameModesFirstThenTheRestInOrderThenItself)
{
    auto* online = new OnlineMode();
    Push(online);
    ASSERT_NE(PushShutdownMode(), nullptr);
    EXPECT_EQ(app_.pendingQuit, 1);
    ASSERT_TRUE(RunUntil([&] { return app_.pendingQuit == 0; }, 10));
    const std::vector<std::string> expected = {
        "stop 1",     "GameLevel", "Game",     "CQMode_Online", "stop 1", "shutdown notice",
        "Transition", "Menu",      "FrontEnd", "Global",        "BootLoad"};
    EXPECT_EQ(ModeLines(), expected);
    EXPECT_TRUE(StackNames().empty());
    for (FrameworkMode* live : std::initializer_list<FrameworkMode*>{
             BootLoad::Live(), Global::Live(), Menu::Live(), Transition::Live(), FrontEnd::Live(), GameLevel::Live(),
             Game::Live()})
        EXPECT_EQ(live, nullptr);
}

TEST_F(ShutdownOnStack, WaitsWhileAnyActionIsQueuedResendingItsStop)
{
    game_->holdRemoval = true;
    ASSERT_NE(PushShutdownMode(), nullptr);
    Frame();
    ASSERT_TRUE(log_.empty()) << "the frame that pushes it";
    for (int frame = 0; frame < 4; ++frame)
        Frame();
    // Each frame re-sends the stop; GameLevel went at once, Game waits, so nothing else goes.
    EXPECT_EQ(ModeLines(), (std::vector<std::string>{"stop 1", "GameLevel", "stop 1", "stop 1", "stop 1"}));
    EXPECT_TRUE(OnStack(transition_));
    EXPECT_TRUE(OnStack(global_));
    EXPECT_EQ(app_.pendingQuit, 1);

    game_->holdRemoval = false;
    log_.clear();
    ASSERT_TRUE(RunUntil([&] { return app_.pendingQuit == 0; }, 10));
    const std::vector<std::string> expected = {"stop 1",     "Game", "stop 1",   "shutdown notice", "Transition",
                                               "Menu",       "FrontEnd", "Global", "BootLoad"};
    EXPECT_EQ(ModeLines(), expected);
}

// While the menus pause an offline game the Menu mode withholds the update from the modes below
// it: the game's modes stand still, drawn as before, while Global (which steps the flow and the
// pause watcher) and the Menu mode itself go on; once the menus let go every mode updates again.
class MenusPauseOnStack : public ShutdownOnStack {};

TEST_F(MenusPauseOnStack, TheMenusPauseHoldsTheGameModesUpdateAndNotGlobalsOrTheMenusOwn)
{
    const auto updates = [](const CQMode* mode) {
        return (mode->runningKinds & kModeKindBit(kModeCallbackUpdate)) != 0;
    };
    const auto draws = [](const CQMode* mode) {
        return (mode->runningKinds & kModeKindBit(kModeCallbackRender)) != 0;
    };
    const std::vector<const CQMode*> modes = {level_, game_, transition_, menu_, global_};
    const std::vector<const CQMode*> running = {level_, game_, menu_, global_};
    Frame();
    for (const CQMode* mode : running)
        EXPECT_TRUE(updates(mode)) << mode->Name() << " before the pause";
    std::vector<bool> drawn;
    for (const CQMode* mode : modes)
        drawn.push_back(draws(mode));

    menu_->SetExclusiveMask(korvex::framework::menu::kMenuPauseWithheldKinds, kAllMaskBits);
    Frame();
    EXPECT_FALSE(updates(level_));
    EXPECT_FALSE(updates(game_));
    size_t i = 0;
    for (const CQMode* mode : modes)
        EXPECT_EQ(draws(mode), drawn[i++]) << mode->Name() << ": the pause changes only the update";
    EXPECT_TRUE(updates(menu_));
    EXPECT_TRUE(updates(global_));

    menu_->SetExclusiveMask(0, kAllMaskBits);
    Frame();
    for (const CQMode* mode : running)
        EXPECT_TRUE(updates(mode)) << mode->Name() << " after the pause";
}

} // namespace
} // namespace resource_tests
