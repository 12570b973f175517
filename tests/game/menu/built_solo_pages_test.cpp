// The solo pages of the menus world the build writes from content/worlds/w_MenuWendral.world,
// loaded from the built packages by the real world loader with the program's classes: each page
// is found under its id with its class; the world selection page's tables hold the default
// arena as level row 0 of world 1, open in a new save, with its thresholds and board; and
// accepting it on the level selection page asks for level 0 with the arena's world name.

#include "game/menu/level_selection_page.h"
#include "game/menu/world_selection_page.h"

#include "../../engine/world/world_modes_fixture.h"
#include "engine/designer/engine_type_module.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/startup/resource_types.h"
#include "engine/world/world_creation.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "maths/transform.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_schema.h"
#include "framework/base/game_flow_requests.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/engine_features.h"
#include "framework/base/framework_features.h"
#include "game/startup/game_features.h"
#include "framework/base/framework_system.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_messages.h"
#include "framework/base/service_actions.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/modes/flow_systems.h"
#include "framework/users/users.h"
#include "game/menu/game_pages_seam.h"
#include "framework/registration/framework_registration.h"
#include "framework/registration/menu_ports.h"
#include "game/menu/information_pages.h"
#include "game/menu/solo_progress.h"
#include "game/menu/solo_score_page.h"
#include "game/modes/solo_modes.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_globals.h"
#include "game/world/game_registration.h"
#include "game/world/game_save_block.h"
#include "game/world/level_list.h"
#include "game/world/world_table.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/events.h"
#include "support/case_names.h"
#include "support/fake_input.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/test_ticks.h"
#include "platform/kernel/base/timers.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using korvex::framework::menu::MenuItem;
using korvex::framework::menu::MenuPage;

constexpr char kBuiltMenuWorld[] = "w_MenuWendral";
constexpr char kDefaultArenaWorld[] = "w_DefaultArena";
constexpr int32_t kBuiltPagesHeap = kFrameworkAllocMainMenu;
// The pad's accept button as the menus' router reads it.
constexpr int kBuiltAcceptButton = 0;
constexpr int kBuiltVerticalChannel = 2;

test_support::Bytes BuiltPackageBytes(const std::string& name)
{
    const std::string text = test_support::ReadFileBytes(test_support::ProgramFolder() + "\\packages\\" + name + ".pc");
    return test_support::Bytes(text.begin(), text.end());
}

// What the level selection page's accept asked of the front end.
int g_builtStartRequests = 0;

class BuiltSoloPages : public WorldModesTest {
protected:
    void SetUp() override
    {
        WorldModesTest::SetUp();
        InstallEntityClassResourceHandlers();
        // The type modules and the behaviour classes as the world writer registered them when it
        // wrote the world, so that every node reads its render values and records as written.
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        RegisterFrameworkTypeModule();
        RegisterGameTypeModule();
        HashBehaviourKindTable();
        for (const ClassRows<BehaviourClassRow>& rows :
             {EngineBehaviourRows(), EffectBehaviourRows(), FrameworkMenuRows(), FrameworkOnlineMenuRows(),
              FrameworkOverlayRows(), FrameworkTransitionRows(), FrameworkScreenFadeRows(),
              FrameworkBootLoadStateRows(), GameBehaviourRows()})
            RegisterBehaviourRows(rows, "BuiltSoloPages");
        CreateFrameworkEventSources();
        RegisterGameEvents();
        g_builtStartRequests = 0;
        listener_.AddHandler(StartGameRequest::TypeId(), [](const Delegate*, void*) { ++g_builtStartRequests; },
                             nullptr);
        AddFrameworkEventListener(EventSourceMenuPages, &listener_, 0);
        std::memcpy(savedSlot_.data(), GameSaveSlot(0)->Bytes(), kGameSaveBlockSize);
        GameSaveSlot(0)->ResetToNewGame();
        savedWorld_ = SelectedSoloWorld();
        savedLevel_ = CurrentSoloLevel;
        std::memcpy(savedName_, NextWorldName, sizeof savedName_);
    }
    void TearDown() override
    {
        for (MenuPage* page : initialised_)
            page->Shutdown();
        GameLevelList().SetRows(nullptr);
        GameWorldTable().SetRows(nullptr);
        for (CQMode_World* world : textWorlds_)
            Remove(world);
        if (world_ != nullptr)
            Remove(world_);
        std::memcpy(GameSaveSlot(0)->Bytes(), savedSlot_.data(), kGameSaveBlockSize);
        SetSelectedSoloWorld(savedWorld_);
        CurrentSoloLevel = savedLevel_;
        std::memcpy(NextWorldName, savedName_, sizeof savedName_);
        RemoveFrameworkEventListener(EventSourceMenuPages, &listener_);
        DestroyFrameworkEventSources();
        UnregisterGameEvents();
        // The game's module would otherwise make later tests' plain records of its class names
        // into its own derived classes.
        ClearTypeModules();
        RemoveEntityClassResourceHandlers();
        WorldModesTest::TearDown();
    }
    // The built world's two packages under the names the loader is asked for, opened until the
    // world runs; the menus world is the fixture's own.
    CQMode_World* OpenBuilt(const std::string& world)
    {
        std::string lower = world;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& name :
             {test_support::WorldPackageName("", lower), test_support::WorldReferencePackageName("", lower)}) {
            test_support::Bytes bytes = BuiltPackageBytes(name);
            EXPECT_FALSE(bytes.empty()) << name << " was not built";
            loader_->files[name] = std::move(bytes);
        }
        test_support::MessageCapture messages;
        CQMode_World* opened = OpenWorld(nullptr, 0, lower.c_str(), nullptr, kWorldOpenBootSetting);
        if (opened == nullptr)
            return nullptr;
        const bool running = RunUntil([&] { return opened->LoadState() == kWorldLoadRunning; });
        if (!running) {
            for (const std::string& message : messages.Messages())
                ADD_FAILURE() << message;
            for (const std::string& asked : loader_->asked)
                ADD_FAILURE() << "asked for " << asked;
        }
        for (const std::string& message : messages.Messages())
            EXPECT_EQ(message.find("cannot hold"), std::string::npos) << world << ": " << message;
        // Removed at the end of the test (the menus world's own by the fixture's OpenBuiltWorld).
        textWorlds_.push_back(opened);
        return running ? opened : nullptr;
    }
    void OpenBuiltWorld()
    {
        world_ = OpenBuilt(kBuiltMenuWorld);
        ASSERT_NE(world_, nullptr);
        textWorlds_.pop_back();
    }
    // The page on the node of that name, or null.
    MenuPage* PageOn(const char* name) const
    {
        CQWorldNode* node = world_ != nullptr ? world_->FindNodeByHash(HashName(name)) : nullptr;
        return node != nullptr ? korvex::framework::menu::AsMenuPage(node->GetBehaviour(kBehaviourKindOverlaySet))
                               : nullptr;
    }
    // The page initialised as a menu system adds it, and entered.
    void InitAndEnter(MenuPage* page)
    {
        page->Init(nullptr, &runner_, &eventSource_, nullptr, kBuiltPagesHeap);
        page->ApplyDefaults(nullptr);
        initialised_.push_back(page);
        page->Enter(0);
    }

    CQMode_World* world_ = nullptr;
    std::vector<CQMode_World*> textWorlds_;
    test_support::OwnBehaviourTable behaviours_{1024};
    CMessageDispatcher listener_{4, GetFrameworkAllocParams(kBuiltPagesHeap), 0};
    CMessageBroadcaster eventSource_{8, *GetFrameworkAllocParams(kBuiltPagesHeap)};
    CActionListRunner runner_{kBuiltPagesHeap};
    std::vector<MenuPage*> initialised_;
    std::vector<uint8_t> savedSlot_ = std::vector<uint8_t>(kGameSaveBlockSize);
    int32_t savedWorld_ = 0;
    int32_t savedLevel_ = 0;
    char savedName_[kNextWorldNameLength] = {};
};

// Each page of the solo road under the id the code or the level's mode record finds it by.
struct BuiltPageCase {
    const char* name;
    const char* node;
    uint32_t pageId;
    uint32_t typeId;
};

void PrintTo(const BuiltPageCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuiltSoloPageIds : public BuiltSoloPages, public ::testing::WithParamInterface<BuiltPageCase> {};

TEST_P(BuiltSoloPageIds, ThePageLoadsUnderItsIdWithItsClass)
{
    const BuiltPageCase& c = GetParam();
    OpenBuiltWorld();
    if (HasFatalFailure())
        return;
    MenuPage* page = PageOn(c.node);
    ASSERT_NE(page, nullptr) << c.node << " carries no menu page";
    EXPECT_EQ(page->PageId(), c.pageId);
    EXPECT_TRUE(page->IsA(c.typeId));
    // The menu system gathers a sector's pages by their records' kind.
    ASSERT_NE(page->node->EntityInstance(), nullptr);
    EXPECT_TRUE(page->node->EntityInstance()->IsKindOf(HashName("Framework_MenuPage")));
}

const BuiltPageCase kBuiltPageCases[] = {
    {"WorldSelection", "WorldSelectionPage", kWorldSelectionPageId, CWendral_MenuPage_WorldLevelSelection::GetTypeId()},
    {"LevelSelection", "LevelSelectionPage", kLevelSelectionPageId, CWendral_MenuPage_LevelSelection::GetTypeId()},
    {"Objective", "ObjectivePage", kObjectivePageId, CWendral_MenuPage_ObjectifDescription::GetTypeId()},
    {"SoloScore", "SoloScorePage", 60, CWendral_MenuPage_SoloScore::GetTypeId()},
    {"SoloRetry", "SoloRetryPage", 61, MenuPage::GetTypeId()},
};
INSTANTIATE_TEST_SUITE_P(Pages, BuiltSoloPageIds, ::testing::ValuesIn(kBuiltPageCases),
                         test_support::CaseNameFrom(&BuiltPageCase::name));

// The world selection page hands its tables to the game: level row 0 is the arena of world 1
// (world row 1, the first listed), open in a new save, with falling thresholds and board 3.
TEST_F(BuiltSoloPages, TheWorldPagesTablesHoldTheArenaAsLevelZeroOfWorldOne)
{
    OpenBuiltWorld();
    if (HasFatalFailure())
        return;
    MenuPage* worlds = PageOn("WorldSelectionPage");
    ASSERT_NE(worlds, nullptr);
    InitAndEnter(worlds);
    const LevelList& levels = GameLevelList();
    ASSERT_GE(levels.Count(), 1);
    ASSERT_NE(levels.Row(0), nullptr);
    char name[kLevelWorldNameLength + 1] = {};
    levels.WorldName(0, name, sizeof name);
    EXPECT_STREQ(name, kDefaultArenaWorld);
    EXPECT_EQ(levels.WorldNumber(0), 1);
    EXPECT_EQ(levels.BoardIndex(0), 3);
    EXPECT_TRUE(levels.InSequence(0));
    EXPECT_GT(levels.DiamondScore(0), levels.GoldScore(0));
    EXPECT_GT(levels.GoldScore(0), levels.SilverScore(0));
    EXPECT_GT(levels.SilverScore(0), 0u);
    EXPECT_FALSE(GameSaveSlot(0)->LevelLocked(0)) << "open in a new save";
    const WorldTable& table = GameWorldTable();
    ASSERT_GE(table.Count(), 2);
    EXPECT_EQ(table.WorldNumber(1), 1);
    EXPECT_EQ(table.HelmetsNeeded(1), 0);
    EXPECT_FALSE(GameSaveSlot(0)->WorldLocked(1)) << "world 1 open in a new save";
    EXPECT_EQ(SelectedSoloWorld(), 1) << "the page chose the first listed world";
    const WorldLevels listed = CollectWorldLevels(levels, 1);
    ASSERT_GE(listed.count, 1);
    EXPECT_EQ(listed.master[0], 0);
}

// Accepting the first icon of the level selection page, after the world page, starts level 0:
// the arena's name is the next world, the start is asked of the front end and logged.
TEST_F(BuiltSoloPages, AcceptOnTheLevelPageAsksForLevelZeroInTheArena)
{
    OpenBuiltWorld();
    if (HasFatalFailure())
        return;
    MenuPage* worlds = PageOn("WorldSelectionPage");
    auto* levels = static_cast<CWendral_MenuPage_LevelSelection*>(PageOn("LevelSelectionPage"));
    ASSERT_NE(worlds, nullptr);
    ASSERT_NE(levels, nullptr);
    ASSERT_TRUE(levels->IsA(CWendral_MenuPage_LevelSelection::GetTypeId()));
    InitAndEnter(worlds);
    InitAndEnter(levels);
    ASSERT_EQ(levels->Levels().count, 1) << "world 1 lists the arena alone";
    EXPECT_NE(levels->Icon(0), nullptr) << "the icon template is the first icon";
    NextWorldName[0] = 0;
    CurrentSoloLevel = -1;
    test_support::MessageCapture messages;
    levels->HandleInput(nullptr, kLevelInputAccept, 1.0f);
    EXPECT_TRUE(messages.Has(std::string("Changing world to ") + kDefaultArenaWorld));
    EXPECT_STREQ(NextWorldName, kDefaultArenaWorld);
    EXPECT_EQ(CurrentSoloLevel, 0);
    EXPECT_EQ(g_builtStartRequests, 1);
}

// Worlds the program loads together each keep their own records: the menus world's sectors
// read theirs, not the Global world's, though both were written by the same tool.
TEST_F(BuiltSoloPages, TheMenusWorldKeepsItsOwnRecordsBesideTheGlobalWorld)
{
    CQMode_World* global = OpenBuilt("w_Global");
    ASSERT_NE(global, nullptr);
    OpenBuiltWorld();
    if (HasFatalFailure())
        return;
    const struct {
        CQMode_World* world;
        const char* sector;
        const char* className;
    } expected[] = {{global, "World", "Framework_Global_Mode"},
                    {world_, "World", "Framework_Menu_Mode"},
                    {world_, "SoloPages", "Framework_Menu_Sector"}};
    for (const auto& e : expected) {
        CQSector* sector = e.world->FindSectorByName(e.sector);
        ASSERT_NE(sector, nullptr) << e.className;
        ASSERT_NE(sector->entityInstance, nullptr) << e.className;
        EXPECT_TRUE(sector->entityInstance->IsKindOf(HashName(e.className))) << e.className;
    }
}

// The Menu mode's one set: a menu system made over every sector of the built menus world holds
// the main menus' pages and the solo pages together, each under its id.
TEST_F(BuiltSoloPages, OneMenuSystemOverTheMenusWorldHoldsEveryPage)
{
    OpenBuiltWorld();
    if (HasFatalFailure())
        return;
    FrameworkSectorList sectors;
    for (uint32_t s = 0; s < world_->SectorCount() && sectors.count < FrameworkSectorList::kCapacity; ++s)
        sectors.sectors[sectors.count++] = world_->SectorAt(s);
    test_support::MessageCapture messages;
    {
        MenuSystem menus(nullptr, &sectors, &eventSource_, kBuiltPagesHeap, "Main Menus", 50);
        for (uint32_t id : {2u, 3u, 19u, 23u, kWorldSelectionPageId, kLevelSelectionPageId, kObjectivePageId, 60u,
                            61u})
            EXPECT_NE(menus.FindPageById(id), nullptr) << "page " << id;
    }
    for (const std::string& message : messages.Messages())
        EXPECT_EQ(message.find("MenuSystem"), std::string::npos) << message;
}

// The built set's menu system, for the game's features that look the level selection page up.
MenuSystem* g_builtMenus = nullptr;
int g_builtNextLevelRequests = 0;
int g_builtExitGameRequests = 0;
int g_builtPauseCloseRequests = 0;

korvex::framework::menu::MenuPage* BuiltMenusPage(uint32_t pageId)
{
    return g_builtMenus != nullptr ? g_builtMenus->FindPageById(pageId) : nullptr;
}

// The score and retry pages' items on a running menu system over the built world, accepted with
// the pad: the first highlighted on entry, the second once the highlight is moved to it.
struct BuiltSoloItemCase {
    const char* name;
    uint32_t pageId;
    const char* item;
    bool first;
    int nextLevelRequests;
    int exitGameRequests;
};

void PrintTo(const BuiltSoloItemCase& c, std::ostream* os)
{
    *os << c.name;
}

// A running menu system over the built world, with the pad and the requests counted.
class BuiltSoloMenus : public BuiltSoloPages {
protected:
    void SetUp() override
    {
        BuiltSoloPages::SetUp();
        // The items' accept lists name the framework's and the game's features: the loader
        // keeps a list only when its features are registered.
        ownsFeatures_ = FeatureActionRegistry() == nullptr;
        if (ownsFeatures_) {
            CreateFeatureRegistries();
            RegisterEngineFeatureTables();
            RegisterFrameworkFeatureActions();
            RegisterFrameworkFeatureFunctions();
            ASSERT_TRUE(RegisterGameFeatureTables());
        }
        g_builtNextLevelRequests = 0;
        g_builtExitGameRequests = 0;
        suspend_.AddHandler(NextLevelRequest::TypeId(), [](const Delegate*, void*) { ++g_builtNextLevelRequests; },
                            nullptr);
        suspend_.AddHandler(ExitGameMessage::TypeId(), [](const Delegate*, void*) { ++g_builtExitGameRequests; },
                            nullptr);
        g_builtPauseCloseRequests = 0;
        suspend_.AddHandler(
            PauseMenuRequestMessage::TypeId(),
            [](const Delegate* message, void*) {
                g_builtPauseCloseRequests += static_cast<const PauseMenuRequestMessage*>(message)->open == 0 ? 1 : 0;
            },
            nullptr);
        AddFrameworkEventListener(EventSourceSuspend, &suspend_, 0);
        // The menu set's flow actions (moving the highlight among them) reach it through the
        // ports the program installs.
        InstallMenuPorts();
        savedFinder_ = SetGamePageFinder(&BuiltMenusPage);
        savedEntryPage_ = FrontEndEntryPage;
        savedReturnPage_ = FlowReturnPage();
        user_.BindInput(&pad_, nullptr, nullptr);
        inputs_.Add({&user_, &pad_, nullptr});
        test_support::g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
    }
    void TearDown() override
    {
        menus_.reset();
        g_builtMenus = nullptr;
        bSetTickSource(nullptr, 0);
        FrontEndEntryPage = savedEntryPage_;
        FlowReturnPage() = savedReturnPage_;
        SetGamePageFinder(savedFinder_);
        RemoveMenuPorts();
        RemoveFrameworkEventListener(EventSourceSuspend, &suspend_);
        if (ownsFeatures_)
            DeleteFeatureRegistries();
        BuiltSoloPages::TearDown();
    }
    void BuildMenus()
    {
        for (uint32_t s = 0; s < world_->SectorCount() && sectors_.count < FrameworkSectorList::kCapacity; ++s)
            sectors_.sectors[sectors_.count++] = world_->SectorAt(s);
        menus_ = std::make_unique<MenuSystem>(nullptr, &sectors_, &eventSource_, kBuiltPagesHeap, "Main Menus", 50);
        g_builtMenus = menus_.get();
    }
    // A frame of the engine's time, then one of the menu system.
    void MenuFrame()
    {
        test_support::g_testTicks += 50;
        menus_->Update(&inputs_, 1);
    }
    bool SettleOn(uint32_t id)
    {
        for (int i = 0; i < 100; ++i) {
            MenuPage* top = menus_->GetCurrentPage();
            if (top != nullptr && top->State() == MenuPage::kStateCurrent && menus_->CanNavigate() &&
                top->PageId() == id)
                return true;
            MenuFrame();
        }
        return false;
    }
    // The vertical channel held one frame to a side (down above 0, up below), then let go.
    void PressVertical(float value)
    {
        pad_.HoldValue(kBuiltVerticalChannel, value);
        MenuFrame();
        pad_.HoldValue(kBuiltVerticalChannel, 0.0f);
        for (int i = 0; i < 4; ++i)
            MenuFrame();
    }
    // A button held one frame, then let go.
    void PressChannel(int channel)
    {
        pad_.Hold(channel, true);
        MenuFrame();
        pad_.Hold(channel, false);
        for (int i = 0; i < 4; ++i)
            MenuFrame();
    }
    void PressAccept() { PressChannel(kBuiltAcceptButton); }
    // The built menus on a page with the named item highlighted, the second reached the way a
    // player reaches it (one press down); over a paused game the menus ignore channel 0 first,
    // as the pause watcher asks as it opens the page. Null, with a failure, when a step fails.
    MenuPage* OpenOnItem(uint32_t pageId, const char* itemName, bool first, bool paused)
    {
        OpenBuiltWorld();
        if (HasFatalFailure())
            return nullptr;
        BuildMenus();
        MenuPage* page = menus_->IsStarted() ? menus_->FindPageById(pageId) : nullptr;
        if (page == nullptr) {
            ADD_FAILURE() << "no started menus with page " << pageId;
            return nullptr;
        }
        const MoveToPageMessage open(int32_t(pageId), &user_, 0);
        eventSource_.Broadcast(&open, 1);
        if (paused) {
            const korvex::framework::menu::MenuInputFilterMessage ignore(0, 1);
            eventSource_.Broadcast(&ignore, 1);
        }
        MenuItem* item = korvex::framework::menu::NodeMenuItem(world_->FindNodeByHash(HashName(itemName)));
        if (!SettleOn(pageId) || item == nullptr) {
            ADD_FAILURE() << "page " << pageId << " not current, or no item " << itemName;
            return nullptr;
        }
        if (!first) {
            EXPECT_NE(page->GetHighlightedItem(&user_), item);
            PressVertical(1.0f);
        }
        if (page->GetHighlightedItem(&user_) != item) {
            ADD_FAILURE() << itemName << " is not highlighted";
            return nullptr;
        }
        return page;
    }

    bool ownsFeatures_ = false;
    CMessageDispatcher suspend_{4, GetFrameworkAllocParams(kBuiltPagesHeap), 0};
    GamePageFinder savedFinder_ = nullptr;
    int32_t savedEntryPage_ = 0;
    int32_t savedReturnPage_ = 0;
    FrameworkSectorList sectors_;
    std::unique_ptr<MenuSystem> menus_;
    test_support::FakeController pad_;
    korvex::framework::user::CUserLocal user_;
    korvex::framework::menu::MenuInputSet inputs_;
};

class BuiltSoloItems : public BuiltSoloMenus, public ::testing::WithParamInterface<BuiltSoloItemCase> {};

TEST_P(BuiltSoloItems, AcceptOnTheItemPostsItsRequest)
{
    const BuiltSoloItemCase& c = GetParam();
    ASSERT_NE(OpenOnItem(c.pageId, c.item, c.first, false), nullptr);
    FrontEndEntryPage = -1;
    PressAccept();
    EXPECT_EQ(g_builtNextLevelRequests, c.nextLevelRequests);
    EXPECT_EQ(g_builtExitGameRequests, c.exitGameRequests);
    EXPECT_EQ(FrontEndEntryPage, c.exitGameRequests != 0 ? int32_t(kLevelSelectionPageId) : -1)
        << "the way back lands on the level selection page";
}

// Down from the first item highlights the second, down again keeps it there or wraps to the
// first, and up from the second comes back to the first; nothing is accepted on the way.
struct BuiltSoloVerticalCase {
    const char* name;
    uint32_t pageId;
    const char* firstItem;
    const char* secondItem;
};

void PrintTo(const BuiltSoloVerticalCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuiltSoloVerticalCases : public BuiltSoloMenus,
                               public ::testing::WithParamInterface<BuiltSoloVerticalCase> {};

TEST_P(BuiltSoloVerticalCases, UpAndDownMoveTheHighlightBetweenRetryAndExit)
{
    const BuiltSoloVerticalCase& c = GetParam();
    OpenBuiltWorld();
    if (HasFatalFailure())
        return;
    BuildMenus();
    ASSERT_TRUE(menus_->IsStarted());
    MenuPage* page = menus_->FindPageById(c.pageId);
    ASSERT_NE(page, nullptr);
    const MoveToPageMessage open(int32_t(c.pageId), &user_, 0);
    eventSource_.Broadcast(&open, 1);
    ASSERT_TRUE(SettleOn(c.pageId));
    MenuItem* first = korvex::framework::menu::NodeMenuItem(world_->FindNodeByHash(HashName(c.firstItem)));
    MenuItem* second = korvex::framework::menu::NodeMenuItem(world_->FindNodeByHash(HashName(c.secondItem)));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(page->GetHighlightedItem(&user_), first) << "the first item is highlighted on entry";
    PressVertical(1.0f);
    EXPECT_EQ(page->GetHighlightedItem(&user_), second) << "down";
    PressVertical(-1.0f);
    EXPECT_EQ(page->GetHighlightedItem(&user_), first) << "up";
    PressVertical(-1.0f);
    EXPECT_EQ(page->GetHighlightedItem(&user_), second) << "up from the top wraps to the bottom";
    PressVertical(1.0f);
    EXPECT_EQ(page->GetHighlightedItem(&user_), first) << "down from the bottom wraps to the top";
    EXPECT_EQ(menus_->GetCurrentPage(), page) << "moving the highlight leaves the page where it is";
    EXPECT_EQ(g_builtNextLevelRequests, 0);
    EXPECT_EQ(g_builtExitGameRequests, 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, BuiltSoloVerticalCases,
                         ::testing::Values(BuiltSoloVerticalCase{"ScorePage", 60, "ScoreRetry", "ScoreExit"},
                                           BuiltSoloVerticalCase{"RetryPage", 61, "RetryAgain", "RetryExit"}),
                         test_support::CaseNameFrom(&BuiltSoloVerticalCase::name));

// The front end's other pages of items: down walks their items in order and wraps from the
// last to the first, up walks back, the highlight bar going with the highlight; the page stays
// current and nothing is accepted.
struct BuiltMenuWalkCase {
    const char* name;
    uint32_t pageId;
    std::vector<const char*> items;
};

void PrintTo(const BuiltMenuWalkCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuiltMenuWalks : public BuiltSoloMenus, public ::testing::WithParamInterface<BuiltMenuWalkCase> {};

TEST_P(BuiltMenuWalks, DownWalksTheItemsInOrderAndWrapsAndUpWalksBack)
{
    const BuiltMenuWalkCase& c = GetParam();
    OpenBuiltWorld();
    if (HasFatalFailure())
        return;
    BuildMenus();
    ASSERT_TRUE(menus_->IsStarted());
    MenuPage* page = menus_->FindPageById(c.pageId);
    ASSERT_NE(page, nullptr);
    std::vector<MenuItem*> items;
    for (const char* name : c.items) {
        items.push_back(korvex::framework::menu::NodeMenuItem(world_->FindNodeByHash(HashName(name))));
        ASSERT_NE(items.back(), nullptr) << name;
    }
    // The common highlight bar rides on the highlighted item: its node's parent is the item's.
    CQWorldNode* bar = world_->FindNodeByHash(HashName("HighlightBar"));
    ASSERT_NE(bar, nullptr);
    const MoveToPageMessage open(int32_t(c.pageId), &user_, 0);
    eventSource_.Broadcast(&open, 1);
    ASSERT_TRUE(SettleOn(c.pageId));
    ASSERT_EQ(page->GetHighlightedItem(&user_), items[0]) << "the first item is highlighted on entry";
    EXPECT_EQ(bar->Parent().Resolve(), items[0]->node) << "the bar on " << c.items[0];
    const size_t n = items.size();
    for (size_t i = 1; i <= n; ++i) {
        PressVertical(1.0f);
        EXPECT_EQ(page->GetHighlightedItem(&user_), items[i % n]) << "down to " << c.items[i % n];
        EXPECT_EQ(bar->Parent().Resolve(), items[i % n]->node) << "the bar down to " << c.items[i % n];
    }
    for (size_t i = n; i >= 1; --i) {
        PressVertical(-1.0f);
        EXPECT_EQ(page->GetHighlightedItem(&user_), items[i - 1]) << "up to " << c.items[i - 1];
        EXPECT_EQ(bar->Parent().Resolve(), items[i - 1]->node) << "the bar up to " << c.items[i - 1];
    }
    EXPECT_EQ(menus_->GetCurrentPage(), page) << "moving the highlight leaves the page where it is";
    EXPECT_EQ(g_builtNextLevelRequests, 0);
    EXPECT_EQ(g_builtExitGameRequests, 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, BuiltMenuWalks,
                         ::testing::Values(BuiltMenuWalkCase{"MainMenu", 3,
                                                             {"MainPlay", "MainHowToPlay", "MainExit", "MainPlayOnline"}},
                                           BuiltMenuWalkCase{"PauseMenu", 19, {"PauseResume", "PauseExit"}}),
                         test_support::CaseNameFrom(&BuiltMenuWalkCase::name));

const BuiltSoloItemCase kBuiltSoloItemCases[] = {
    {"RetryPageRetries", 61, "RetryAgain", true, 1, 0},
    {"RetryPageExits", 61, "RetryExit", false, 0, 1},
    {"ScorePageRetries", 60, "ScoreRetry", true, 1, 0},
    {"ScorePageExits", 60, "ScoreExit", false, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Items, BuiltSoloItems, ::testing::ValuesIn(kBuiltSoloItemCases),
                         test_support::CaseNameFrom(&BuiltSoloItemCase::name));

// The score and retry pages open over a paused game, whose menus ignore channel 0 (the pause
// watcher's filter): there channel 4 (Return or the pad's start, as the built controllers bind
// it) presses the highlighted item, and channel 0 presses nothing.
constexpr int kBuiltPausedPressChannel = 4;

class BuiltSoloItemsPaused : public BuiltSoloMenus, public ::testing::WithParamInterface<BuiltSoloItemCase> {};

TEST_P(BuiltSoloItemsPaused, OverAPausedGameChannelFourPressesTheItemAndChannelZeroNothing)
{
    const BuiltSoloItemCase& c = GetParam();
    ASSERT_NE(OpenOnItem(c.pageId, c.item, c.first, true), nullptr);
    FrontEndEntryPage = -1;
    PressAccept();
    EXPECT_EQ(g_builtNextLevelRequests, 0) << "channel 0 is ignored while paused";
    EXPECT_EQ(g_builtExitGameRequests, 0) << "channel 0 is ignored while paused";
    PressChannel(kBuiltPausedPressChannel);
    EXPECT_EQ(g_builtNextLevelRequests, c.nextLevelRequests);
    EXPECT_EQ(g_builtExitGameRequests, c.exitGameRequests);
    EXPECT_EQ(FrontEndEntryPage, c.exitGameRequests != 0 ? int32_t(kLevelSelectionPageId) : -1)
        << "the way back lands on the level selection page";
    if (c.exitGameRequests != 0) {
        EXPECT_EQ(FlowReturnPage(), int32_t(kLevelSelectionPageId)) << "the front end opens it when it is shown";
    }
}

INSTANTIATE_TEST_SUITE_P(Items, BuiltSoloItemsPaused, ::testing::ValuesIn(kBuiltSoloItemCases),
                         test_support::CaseNameFrom(&BuiltSoloItemCase::name));

// The pause menu's items while the game is paused: the pause makes the menus ignore channel 0
// (Space, an item's accept slot), so its items take Return (channel 4, their press slot):
// resume asks for the pause to close, exit for the game to end, and Space does nothing.
struct BuiltPauseItemCase {
    const char* name;
    const char* item;
    bool first;
    int closeRequests;
    int exitGameRequests;
};

void PrintTo(const BuiltPauseItemCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuiltPauseItems : public BuiltSoloMenus, public ::testing::WithParamInterface<BuiltPauseItemCase> {};

TEST_P(BuiltPauseItems, WhileThePauseIgnoresChannelZeroReturnAcceptsTheItem)
{
    const BuiltPauseItemCase& c = GetParam();
    ASSERT_NE(OpenOnItem(kPauseMenuPageId, c.item, c.first, true), nullptr);
    PressAccept();
    EXPECT_EQ(g_builtPauseCloseRequests, 0) << "Space is ignored while paused";
    EXPECT_EQ(g_builtExitGameRequests, 0) << "Space is ignored while paused";
    PressChannel(kBuiltPausedPressChannel);
    EXPECT_EQ(g_builtPauseCloseRequests, c.closeRequests);
    EXPECT_EQ(g_builtExitGameRequests, c.exitGameRequests);
}

INSTANTIATE_TEST_SUITE_P(Items, BuiltPauseItems,
                         ::testing::Values(BuiltPauseItemCase{"ResumeClosesThePause", "PauseResume", true, 1, 0},
                                           BuiltPauseItemCase{"ExitEndsTheGame", "PauseExit", false, 0, 1}),
                         test_support::CaseNameFrom(&BuiltPauseItemCase::name));

// Where each solo page puts its overlays on the world's screen. A page's set fits its own size to
// the screen about its centre (y up), so an overlay whose place (its own and its parents' up to
// and with the page's node) lies outside half that size either way is off the screen; a page's
// title stands in the upper half, as every page's does.
struct BuiltPagePlaceCase {
    const char* name;
    const char* page;
    const char* title;
};

void PrintTo(const BuiltPagePlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

// The node's place summed up to and with `top`.
Vector3 BuiltPlaceOnPage(CQWorldNode* node, const CQWorldNode* top)
{
    Vector3 sum{0.0f, 0.0f, 0.0f, 0.0f};
    for (CQWorldNode* at = node; at != nullptr; at = at->Parent().Resolve()) {
        if (const Transform* t = at->TransformField()) {
            sum.x += t->position.x;
            sum.y += t->position.y;
        }
        if (at == top)
            break;
    }
    return sum;
}

// Every overlay below `node`, each before its children.
void BuiltCollectOverlays(CQWorldNode* node, std::vector<CQWorldNode*>* out)
{
    // The children form a ring from the first.
    CQWorldNode* first = node->FirstChild().Resolve();
    CQWorldNode* child = first;
    while (child != nullptr) {
        if (korvex::overlay::NodeOverlay(child) != nullptr)
            out->push_back(child);
        BuiltCollectOverlays(child, out);
        child = child->NextSibling().Resolve();
        if (child == first)
            break;
    }
}

class BuiltSoloPagePlaces : public BuiltSoloPages, public ::testing::WithParamInterface<BuiltPagePlaceCase> {};

TEST_P(BuiltSoloPagePlaces, EveryOverlayLiesOnTheScreenWithTheTitleInTheUpperHalf)
{
    const BuiltPagePlaceCase& c = GetParam();
    OpenBuiltWorld();
    if (HasFatalFailure())
        return;
    MenuPage* page = PageOn(c.page);
    ASSERT_NE(page, nullptr) << c.page << " carries no menu page";
    ASSERT_NE(page->rootOverlay, nullptr);
    const float halfWidth = page->rootOverlay->width * 0.5f;
    const float halfHeight = page->rootOverlay->height * 0.5f;
    ASSERT_GT(halfWidth, 0.0f);
    ASSERT_GT(halfHeight, 0.0f);
    std::vector<CQWorldNode*> overlays;
    BuiltCollectOverlays(page->node, &overlays);
    ASSERT_FALSE(overlays.empty());
    bool titleSeen = false;
    for (CQWorldNode* overlay : overlays) {
        const Vector3 at = BuiltPlaceOnPage(overlay, page->node);
        const testing::Message name = testing::Message() << "overlay 0x" << std::hex << overlay->NameHash() << std::dec;
        EXPECT_LE(std::fabs(at.x), halfWidth) << name << " at x " << at.x << " of a page " << 2 * halfWidth << " wide";
        EXPECT_LE(std::fabs(at.y), halfHeight) << name << " at y " << at.y << " of a page " << 2 * halfHeight << " high";
        if (overlay->NameHash() == HashName(c.title)) {
            titleSeen = true;
            EXPECT_GT(at.y, 0.0f) << "the title at y " << at.y;
        }
    }
    EXPECT_TRUE(titleSeen) << c.title << " is not an overlay of the page";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BuiltSoloPagePlaces,
    ::testing::Values(BuiltPagePlaceCase{"WorldSelection", "WorldSelectionPage", "WorldSelectionTitle"},
                      BuiltPagePlaceCase{"LevelSelection", "LevelSelectionPage", "LevelSelectionTitle"},
                      BuiltPagePlaceCase{"Objective", "ObjectivePage", "ObjectiveTitle"},
                      BuiltPagePlaceCase{"SoloScore", "SoloScorePage", "SoloScoreText"},
                      BuiltPagePlaceCase{"SoloRetry", "SoloRetryPage", "SoloRetryText"}),
    test_support::CaseNameFrom(&BuiltPagePlaceCase::name));

} // namespace
} // namespace resource_tests
