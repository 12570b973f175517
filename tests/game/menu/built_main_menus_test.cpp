// "Main Menus" as the content build writes it (content/worlds/w_MenuWendral.world), loaded from
// the built packages by a framework mode with the program's classes, and run by a real menu
// system: a start at a page of the front end's road stacks the pages of that page's flow under
// it, in order, so that back leads along the road; and the button bar's slot shows the current
// page's prompt, its text from the menus' strings and its button's image.

#include "../../engine/world/world_modes_fixture.h"
#include "engine/animation/actor_asset_creators.h"
#include "engine/designer/engine_type_module.h"
#include "engine/behaviours/data_table_behaviour.h"
#include "engine/designer/entity_class.h"
#include "game/startup/game_features.h"
#include "framework/base/framework_features.h"
#include "engine/features/engine_features.h"
#include "engine/designer/feature_registry.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/texture_seam.h"
#include "engine/resources/string_table_data.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/resource_creator.h"
#include "engine/startup/resource_types.h"
#include "engine/core/mode_stack.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_mode.h"
#include "framework/base/framework_schema.h"
#include "framework/base/framework_settings.h"
#include "framework/base/framework_system.h"
#include "framework/menu/menu_button_bar.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_item_container.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system.h"
#include "framework/registration/framework_registration.h"
#include "framework/registration/menu_ports.h"
#include "framework/users/users.h"
#include "game/startup/game_project_settings.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_registration.h"
#include "display/device/display.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/base/timers.h"
#include "platform/app/display_flags.h"
#include "support/case_names.h"
#include "support/display_session.h"
#include "support/fake_input.h"
#include "support/package_writer.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/logging_behaviour.h"
#include "support/menu_fixture.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/test_ticks.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using korvex::framework::menu::MenuButtonBar;
using korvex::framework::menu::MenuPage;


constexpr char kMainMenusWorld[] = "w_MenuWendral";
constexpr float kMainMenusFrameSeconds = 0.05f;
constexpr int kMainMenusViewWidth = 320;
constexpr int kMainMenusViewHeight = 240;

// The mode the Menu mode is to this world: it loads it and owns its "ForOwnMode" sectors.
class MainMenusWorldMode : public FrameworkMode {
public:
    MainMenusWorldMode() : FrameworkMode(0, "MainMenusWorldMode") { SetWorldName(kMainMenusWorld, "", 0); }
};

class BuiltMainMenus : public WorldModesTest {
protected:
    void SetUp() override
    {
        WorldModesTest::SetUp();
        InstallEntityClassResourceHandlers();
        // The creators make the handles of the worlds' assets (the button images' textures),
        // as the world system's start makes them in the program.
        CreateAssetCreatorRegistry();
        RegisterEngineAssetCreators();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        RegisterFrameworkTypeModule();
        RegisterGameTypeModule();
        HashBehaviourKindTable();
        for (const ClassRows<BehaviourClassRow>& rows :
             {EngineBehaviourRows(), EffectBehaviourRows(), FrameworkMenuRows(), FrameworkOnlineMenuRows(),
              FrameworkOverlayRows(), FrameworkTransitionRows(), FrameworkScreenFadeRows(),
              FrameworkBootLoadStateRows(), GameBehaviourRows()})
            RegisterBehaviourRows(rows, "BuiltMainMenus");
        CreateFrameworkEventSources();
        RegisterGameEvents();
        InstallMenuPorts();
        savedBarEnabled_ = ButtonBarEnabled();
        ButtonBarEnabled() = 1;  // as the game sets it while it registers its classes
        user_.BindInput(&pad_, nullptr, nullptr);
        inputs_.Add({&user_, &pad_, nullptr});
        // The string tables are found under the language the game runs in.
        savedLanguage_ = bkGetLanguage();
        bkSetLanguage(kGameDefaultLanguage);
    }
    void TearDown() override
    {
        bkSetLanguage(savedLanguage_);
        system_.reset();
        if (ownClock_)
            bSetTickSource(nullptr, 0);
        if (mode_ != nullptr)
            Remove(mode_);
        ButtonBarEnabled() = savedBarEnabled_;
        RemoveMenuPorts();
        DestroyFrameworkEventSources();
        UnregisterGameEvents();
        // The game's module would otherwise make later tests' plain records of its class names
        // into its own derived classes.
        ClearTypeModules();
        RemoveEntityClassResourceHandlers();
        DeleteAssetCreatorRegistry();
        WorldModesTest::TearDown();
    }
    // The built world's two packages, the mode that loads them run until ready, and the set
    // built over the mode's sectors on the test's clock (50 ms a frame).
    void LoadAndBuild()
    {
        for (const std::string& name : {test_support::WorldPackageName("", "w_menuwendral"),
                                        test_support::WorldReferencePackageName("", "w_menuwendral")}) {
            const std::string text =
                test_support::ReadFileBytes(test_support::ProgramFolder() + "\\packages\\" + name + ".pc");
            ASSERT_FALSE(text.empty()) << name << " was not built";
            loader_->files[name] = test_support::Bytes(text.begin(), text.end());
        }
        mode_ = new MainMenusWorldMode();
        bool inserted = false;
        modeStack_->Insert(nullptr, mode_, kModePushAbove, 0, &inserted);
        ASSERT_TRUE(inserted);
        const bool ready = RunUntil([&] { return mode_->IsReady(); }, 200);
        if (!ready)
            for (const std::string& asked : loader_->asked)
                ADD_FAILURE() << "asked for " << asked;
        ASSERT_TRUE(ready);
        test_support::g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
        ownClock_ = true;
        mode_->CollectSectors(&list_);
        system_ = std::make_unique<MenuSystem>(mode_, &list_, &events_, kFrameworkAllocMainMenu, "Main Menus", 50);
        ASSERT_TRUE(system_->IsStarted()) << "the set's properties were found";
    }
    void MenuFrame()
    {
        test_support::g_testTicks += 50;
        RunUntil([] { return false; }, 1);
        if (MenuButtonBar* bar = system_->ButtonBar())
            for (uint32_t s = 0; s < korvex::framework::menu::kButtonBarSlots; ++s)
                for (korvex::overlay::BehaviourOverlay* overlay : {bar->SlotAt(s).text, bar->SlotAt(s).image})
                    if (overlay != nullptr)
                        AdvanceOverlayChannels(&overlay->channels, kMainMenusFrameSeconds);
        system_->Update(&inputs_, 1);
    }
    // Frames until the page of that id is current and the set can move on, at most 100.
    bool SettleOn(uint32_t id)
    {
        for (int i = 0; i < 100; ++i) {
            MenuPage* top = system_->GetCurrentPage();
            if (top != nullptr && top->PageId() == id && top->State() == MenuPage::kStateCurrent &&
                system_->CanNavigate())
                return true;
            MenuFrame();
        }
        return false;
    }
    void StartAt(int32_t id)
    {
        const MoveToPageMessage start(id, &user_, 0);
        events_.Broadcast(&start, 1);
    }
    std::vector<uint32_t> StackIds() const
    {
        std::vector<uint32_t> ids;
        const auto* navigator = system_->Navigator();
        for (uint32_t i = 0; navigator != nullptr && i < navigator->StackCount(); ++i)
            ids.push_back(navigator->StackAt(i)->PageId());
        return ids;
    }

    test_support::OwnBehaviourTable behaviours_{1024};
    MainMenusWorldMode* mode_ = nullptr;
    FrameworkSectorList list_;
    CMessageBroadcaster events_{8, *GetFrameworkAllocParams(kFrameworkAllocMainMenu)};
    std::unique_ptr<MenuSystem> system_;
    test_support::FakeController pad_;
    korvex::framework::user::CUserLocal user_;
    korvex::framework::menu::MenuInputSet inputs_;
    uint8_t savedBarEnabled_ = 0;
    int savedLanguage_ = 0;
    bool ownClock_ = false;
};

// A start at a page of the road: the stack from the bottom up, and where back from it leads.
struct MainMenusFlowCase {
    const char* name;
    int32_t start;
    std::vector<uint32_t> stack;
};

void PrintTo(const MainMenusFlowCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuiltMainMenusFlows : public BuiltMainMenus, public ::testing::WithParamInterface<MainMenusFlowCase> {};

TEST_P(BuiltMainMenusFlows, AStartAtThePageStacksItsFlowUnderIt)
{
    const MainMenusFlowCase& c = GetParam();
    LoadAndBuild();
    if (HasFatalFailure())
        return;
    StartAt(c.start);
    ASSERT_TRUE(SettleOn(uint32_t(c.start)));
    EXPECT_EQ(StackIds(), c.stack);
    MenuPage* back = system_->ResolveFlowTarget(0, &user_);
    if (c.stack.size() < 2) {
        EXPECT_EQ(back, nullptr) << "nothing below the first page of the road";
        return;
    }
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->PageId(), c.stack[c.stack.size() - 2]) << "back leads to the page below";
}

const MainMenusFlowCase kMainMenusFlowCases[] = {
    {"Title", 2, {2}},
    {"MainMenu", 3, {2, 3}},
    {"HowToPlay", 23, {2, 3, 23}},
    {"WorldSelection", 43, {2, 3, 43}},
    {"LevelSelection", 54, {2, 3, 43, 54}},
};
INSTANTIATE_TEST_SUITE_P(Road, BuiltMainMenusFlows, ::testing::ValuesIn(kMainMenusFlowCases),
                         test_support::CaseNameFrom(&MainMenusFlowCase::name));

// The set with its lists running: they need the features, in registries of the test's own
// where none exist.
class BuiltMainMenusWithFeatures : public BuiltMainMenus {
protected:
    void SetUp() override
    {
        BuiltMainMenus::SetUp();
        ownsFeatures_ = FeatureActionRegistry() == nullptr;
        if (ownsFeatures_) {
            CreateFeatureRegistries();
            RegisterEngineFeatureTables();
            RegisterFrameworkFeatureActions();
            RegisterGameFeatureTables();
        }
    }
    void TearDown() override
    {
        BuiltMainMenus::TearDown();
        if (ownsFeatures_)
            DeleteFeatureRegistries();
    }
    bool ownsFeatures_ = false;
};

// Only the page on top of the road shows: each page is hidden when the set adds it, shown when
// entered and hidden again when it is covered, through its own lists naming its node.
class BuiltMainMenusShown : public BuiltMainMenusWithFeatures,
                            public ::testing::WithParamInterface<MainMenusFlowCase> {};

TEST_P(BuiltMainMenusShown, OnlyThePageOnTopOfTheRoadIsShown)
{
    const MainMenusFlowCase& c = GetParam();
    LoadAndBuild();
    if (HasFatalFailure())
        return;
    StartAt(c.start);
    ASSERT_TRUE(SettleOn(uint32_t(c.start)));
    ASSERT_GT(system_->PageCount(), 8u);
    for (uint32_t i = 0; i < system_->PageCount(); ++i) {
        const MenuPage* page = system_->PageAt(i);
        SCOPED_TRACE(page->PageId());
        EXPECT_EQ((page->node->Flags() & kNodeShown) != 0, page->PageId() == uint32_t(c.start));
    }
}

INSTANTIATE_TEST_SUITE_P(Road, BuiltMainMenusShown, ::testing::ValuesIn(kMainMenusFlowCases),
                         test_support::CaseNameFrom(&MainMenusFlowCase::name));

// The common highlight bar along a road of starts and stops, as the front end, a game's pause
// and the menus after a game go through them: it is drawn on the item the current page
// highlights whichever page it last rode on, and hidden once the menus stop. A page's own lists
// show and hide only its subtree, so the bar's own show and hide lists must act on its node.
constexpr int32_t kMainMenusStop = 0;  // in a road: the menus stop, as when a game starts

struct MainMenusHighlightCase {
    const char* name;
    std::vector<int32_t> road;  // page ids started in turn, or kMainMenusStop
    bool drawn;
};

void PrintTo(const MainMenusHighlightCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuiltMainMenusHighlight : public BuiltMainMenusWithFeatures,
                                public ::testing::WithParamInterface<MainMenusHighlightCase> {
protected:
    // Frames until the stopped set can start again, at most 100.
    bool StopAndSettle()
    {
        system_->Stop(1);
        for (int i = 0; i < 100; ++i) {
            if (system_->IsStopped() && system_->CanNavigate())
                return true;
            MenuFrame();
        }
        return false;
    }
};

TEST_P(BuiltMainMenusHighlight, TheBarIsDrawnOnTheCurrentPagesHighlightedItemAndHiddenOnceStopped)
{
    const MainMenusHighlightCase& c = GetParam();
    LoadAndBuild();
    if (HasFatalFailure())
        return;
    CQWorldNode* bar = mode_->FindNodeByHash(HashName("HighlightBar"));
    ASSERT_NE(bar, nullptr);
    for (int32_t step : c.road) {
        SCOPED_TRACE(step);
        if (step == kMainMenusStop) {
            ASSERT_TRUE(StopAndSettle());
            continue;
        }
        StartAt(step);
        ASSERT_TRUE(SettleOn(uint32_t(step)));
    }
    MenuFrame();
    if (!c.drawn) {
        EXPECT_EQ(bar->Flags() & kNodeShown, 0u) << "the bar is hidden";
        return;
    }
    MenuPage* page = system_->GetCurrentPage();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->Items(), nullptr);
    const korvex::framework::menu::MenuItem* item = page->Items()->Selected();
    ASSERT_NE(item, nullptr) << "the page highlights an item";
    EXPECT_EQ(bar->Parent().Resolve(), item->node) << "the bar rides on the highlighted item";
    // Drawn: the bar and every node from it up to the page's own are shown.
    for (CQWorldNode* at = bar; at != nullptr && at != page->node->Parent().Resolve(); at = at->Parent().Resolve())
        EXPECT_NE(at->Flags() & kNodeShown, 0u) << "node " << std::hex << at->NameHash() << " shown";
}

const MainMenusHighlightCase kMainMenusHighlightCases[] = {
    {"MainMenu", {3}, true},
    {"StoppedFromTheMainMenu", {3, kMainMenusStop}, false},
    {"PauseOverAGame", {3, 54, kMainMenusStop, 19}, true},
    {"RetryAfterALostLevel", {3, 54, kMainMenusStop, 19, kMainMenusStop, 61}, true},
    {"MainMenuAfterAGame", {3, 54, kMainMenusStop, 19, kMainMenusStop, 61, kMainMenusStop, 54, 3}, true},
};
INSTANTIATE_TEST_SUITE_P(Road, BuiltMainMenusHighlight, ::testing::ValuesIn(kMainMenusHighlightCases),
                         test_support::CaseNameFrom(&MainMenusHighlightCase::name));

// The current page's prompt in the bar's slot: its text and its button's image.
struct MainMenusPromptCase {
    const char* name;
    int32_t page;
    const char* prompt;  // the prompt's name in the menus' strings
    const char16_t* text;
    uint32_t image;
    const char* texture;  // the image's texture in the menus world
};

void PrintTo(const MainMenusPromptCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuiltMainMenusPrompts : public BuiltMainMenus, public ::testing::WithParamInterface<MainMenusPromptCase> {
protected:
    // Frames until the bar's queue is empty (its fades done), at most 40.
    bool DrainBar(MenuButtonBar* bar)
    {
        const auto idle = [bar] {
            const auto& queue = bar->Requests();
            return queue.Fades().Count() == 0 && queue.TextRequests().Count() == 0 &&
                   queue.TextureRequests().Count() == 0;
        };
        for (int i = 0; i < 40 && !idle(); ++i)
            MenuFrame();
        return idle();
    }
    // The texture name hash the image list gives the index, 0 for none.
    uint32_t ListedTexture(uint32_t index) const
    {
        CQWorldNode* list = mode_->FindNodeByHash(HashName("ButtonImages"));
        auto* table = list != nullptr ? static_cast<CQBehaviourDataTable*>(list->GetBehaviour(kBehaviourKindDataTable))
                                      : nullptr;
        for (uint32_t r = 0; table != nullptr && r < table->RowCount(); ++r) {
            CQEntityClass* row = table->RowAt(r);
            if (row == nullptr ||
                FrameworkFieldOr<uint32_t>(row, korvex::framework::menu::kMenuButtonImageIndexKey, 18) != index)
                continue;
            const auto* asset = reinterpret_cast<const AssetValue*>(
                FindFrameworkField(row, korvex::framework::menu::kMenuButtonImageTextureKey));
            return asset != nullptr ? asset->nameHash : 0;
        }
        return 0;
    }
};

// The page's prompt reaches the slot: the bar's entry names the menus' strings, the prompt and
// the image; the built table holds the prompt's words under that id, and the image list names
// the texture of the image's index.
TEST_P(BuiltMainMenusPrompts, TheSlotTakesThePagesPromptAndImage)
{
    const MainMenusPromptCase& c = GetParam();
    LoadAndBuild();
    if (HasFatalFailure())
        return;
    MenuButtonBar* bar = system_->ButtonBar();
    ASSERT_NE(bar, nullptr) << "the set has a button bar";
    ASSERT_NE(bar->SlotAt(0).text, nullptr);
    ASSERT_NE(bar->SlotAt(0).image, nullptr);
    EXPECT_EQ(bar->SlotAt(0).text->node, mode_->FindNodeByHash(HashName("ButtonText0")));
    EXPECT_EQ(bar->SlotAt(0).image->node, mode_->FindNodeByHash(HashName("ButtonImage0")));
    StartAt(c.page);
    ASSERT_TRUE(SettleOn(uint32_t(c.page)));
    EXPECT_TRUE(DrainBar(bar));
    const korvex::framework::menu::MenuButtonEntry& entry = bar->EntryAt(0);
    EXPECT_EQ(entry.tableHash, HashName("MenuWendral_Strings"));
    EXPECT_EQ(entry.stringId, HashName(c.prompt));
    EXPECT_EQ(entry.image, c.image);
    for (uint32_t s = 1; s < korvex::framework::menu::kButtonBarSlots; ++s)
        EXPECT_EQ(bar->EntryAt(s).tableHash, 0u) << "slot " << s << " unused";

    const auto* strings = reinterpret_cast<const StringTableData*>(
        bkFindResource(bkHashNameInLanguage(HashName("MenuWendral_Strings")), kResourceTypeStringTable, 0));
    ASSERT_NE(strings, nullptr) << "the menus' strings are in the world's package";
    const uint8_t* words = bkFindById(&strings->table, entry.stringId, 0);
    ASSERT_NE(words, nullptr) << c.prompt;
    EXPECT_EQ(std::u16string(StringTableText(strings, words)), std::u16string(c.text));
    EXPECT_EQ(ListedTexture(entry.image), HashName(c.texture));
}

// What the slot's text overlay holds: the prompt's words, fetched at run time from the table
// the world names.
TEST_P(BuiltMainMenusPrompts, TheSlotsTextOverlayHoldsThePromptsWords)
{
    const MainMenusPromptCase& c = GetParam();
    LoadAndBuild();
    if (HasFatalFailure())
        return;
    MenuButtonBar* bar = system_->ButtonBar();
    ASSERT_NE(bar, nullptr);
    auto* text = static_cast<korvex::overlay::BehaviourStringOverlay*>(bar->SlotAt(0).text);
    ASSERT_NE(text, nullptr);
    StartAt(c.page);
    ASSERT_TRUE(SettleOn(uint32_t(c.page)));
    EXPECT_TRUE(DrainBar(bar));
    // The overlay fetches its words from the bound table as it is drawn.
    EXPECT_TRUE(text->RefreshText()) << "the table is bound and holds the prompt";
    ASSERT_NE(text->Text(), nullptr);
    EXPECT_EQ(std::u16string(text->Text()), std::u16string(c.text));
}

// What the slot's image overlay holds: the texture the image list names, made on the device
// from the world's reference package.
TEST_P(BuiltMainMenusPrompts, TheSlotsImageOverlayHoldsThePromptsImage)
{
    const MainMenusPromptCase& c = GetParam();
    test_support::RunWithDisplay(
        [&](HWND) {
            test_support::DisplayResourceHandlers handlers;
            // The display's own textures, in place of the fixture's services that find none.
            TexturePort* services = SetTexturePort(nullptr);
            ASSERT_EQ(bdOpenDisplay(kMainMenusViewWidth, kMainMenusViewHeight, 32, 24, kDisplayFlagWindowed), 1);
            LoadAndBuild();
            if (!HasFatalFailure()) {
                MenuButtonBar* bar = system_->ButtonBar();
                ASSERT_NE(bar, nullptr);
                auto* image = static_cast<korvex::overlay::BehaviourTextureOverlay*>(bar->SlotAt(0).image);
                ASSERT_NE(image, nullptr);
                StartAt(c.page);
                ASSERT_TRUE(SettleOn(uint32_t(c.page)));
                EXPECT_TRUE(DrainBar(bar));
                ASSERT_NE(image->texture, nullptr);
                EXPECT_EQ(image->texture->nameHash, HashName(c.texture));
                EXPECT_FALSE(image->texture->IsMissing()) << "bound to the package's texture";
            }
            // The worlds leave while the device that holds their textures is open.
            system_.reset();
            if (mode_ != nullptr)
                Remove(mode_);
            mode_ = nullptr;
            SetTexturePort(services);
        },
        test_support::DisplayEvents::kCallers);
}

const MainMenusPromptCase kMainMenusPromptCases[] = {
    {"Title", 2, "PromptStart", u"START", 0, "button_accept"},
    {"MainMenu", 3, "PromptSelect", u"SELECT", 0, "button_accept"},
    {"HowToPlay", 23, "PromptBack", u"BACK", 1, "button_back"},
    {"Pause", 19, "PromptSelect", u"SELECT", 0, "button_accept"},
};
INSTANTIATE_TEST_SUITE_P(Pages, BuiltMainMenusPrompts, ::testing::ValuesIn(kMainMenusPromptCases),
                         test_support::CaseNameFrom(&MainMenusPromptCase::name));

} // namespace
} // namespace resource_tests
