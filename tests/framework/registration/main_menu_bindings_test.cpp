// The main menus' bindings on a real "Main Menus" set built through the installed ports: the
// auto-save state item (id 8) and the default colour's value items (ids 1 to 4) follow their
// services when the menus start, after a load and on a colour notice, an equal value is not set
// again, a derived designer class is bound and a plain item is not, item 8 is locked while
// storage is missing, the pause state follows the stage and online play (through the Menu mode's
// withheld callbacks or a message, as the project says), a transition's start closes the menus
// and the shutdown notice drops the menu system.

#include "framework/registration/main_menu_bindings.h"

#include "engine/world/behaviour_entity_class.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_mode.h"
#include "framework/base/framework_services.h"
#include "framework/base/framework_settings.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_messages.h"
#include "framework/menu/menu_value_items.h"
#include "framework/modes/default_colour.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/mode_systems.h"
#include "framework/online/online_system.h"
#include "framework/registration/menu_ports.h"
#include "framework/users/game_save_system.h"
#include "maths/dispatcher.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/online_layer_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace korvex::framework::menu;

constexpr uint32_t kBindingsPageId = 12;

class BindingsProbeMode : public FrameworkModeInstance<BindingsProbeMode> {
public:
    BindingsProbeMode() : FrameworkModeInstance<BindingsProbeMode>(0, "BindingsProbe") {}
};

// What the main menus' listener makes of the services' answers and what it posts: the
// auto-save answer given on EventSourceMainMenus, and the requests seen on the menus' and
// suspend channels.
struct BindingsServices {
    static void OnAutoSave(const Delegate* message, void* context)
    {
        auto* self = static_cast<BindingsServices*>(context);
        ++self->autoSaveAsked;
        *static_cast<const IsAutoSaveOn*>(message)->answer = self->autoSave;
    }
    static void OnClose(const Delegate* message, void* context)
    {
        static_cast<BindingsServices*>(context)->closes.push_back(
            static_cast<const CloseMenusRequest*>(message)->closeAll);
    }
    static void OnPause(const Delegate* message, void* context)
    {
        static_cast<BindingsServices*>(context)->pauses.push_back(
            static_cast<const MenuPauseStateMessage*>(message)->state);
    }
    static void OnValue(const Delegate* message, void* context)
    {
        static_cast<BindingsServices*>(context)->valueChanges.push_back(
            static_cast<const MenuItemValueChangedMessage*>(message)->item);
    }

    int32_t autoSave = 0;
    int autoSaveAsked = 0;
    std::vector<int32_t> closes;
    std::vector<int32_t> pauses;
    std::vector<const MenuItem*> valueChanges;
};

constexpr int32_t kBindingsSources[] = {EventSourceMainMenus, EventSourceDialogs,     EventSourceFlow,
                                        EventSourceMenuSystems, EventSourceColours,   EventSourceTransitions,
                                        EventSourceMenuPages,  EventSourceSuspend,   EventSourceUsers,
                                        EventSourceOnline,     EventSourceSpare};

class MainMenuBindingsTest : public ::testing::Test {
protected:
    MainMenuBindingsTest()
    {
        InstallMenuPorts();
        savedProject_ = GetFrameworkProjectValues();
        for (int32_t source : kBindingsSources)
            if (GetFrameworkEventSource(source) == nullptr) {
                CreateFrameworkEventSource(source);
                made_.push_back(source);
            }
        colours_.emplace(nullptr);
        services_ = new CMessageDispatcher(8, nullptr, 0);
        services_->AddHandler(IsAutoSaveOn::TypeId(), &BindingsServices::OnAutoSave, &seen);
        services_->AddHandler(CloseMenusRequest::TypeId(), &BindingsServices::OnClose, &seen);
        services_->AddHandler(MenuPauseStateMessage::TypeId(), &BindingsServices::OnPause, &seen);
        services_->AddHandler(MenuItemValueChangedMessage::TypeId(), &BindingsServices::OnValue, &seen);
        for (int32_t source : {EventSourceMainMenus, EventSourceMenuSystems, EventSourceSuspend})
            AddFrameworkEventListener(source, services_, 0);

        sectorRecord_ = test_support::NewFrameworkDataRecord("Framework_Menu_Sector");
        scene.Sector()->entityInstance = sectorRecord_;
        scene.Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
        pageNode_ = scene.Page("Page");
        page_ = new MenuPage(pageNode_);
        pageNode_->AddBehaviour(page_);
        test_support::MenuScene::Set<uint32_t>(pageNode_->EntityInstance(), kPageIdKey, kBindingsPageId);
    }
    ~MainMenuBindingsTest() override
    {
        // The menu system goes with the shutdown notice, not with the main menu system.
        if (mainMenus.has_value())
            mainMenus->DestroyMenus();
        mainMenus.reset();
        mode_.reset();
        for (int32_t source : {EventSourceMainMenus, EventSourceMenuSystems, EventSourceSuspend})
            RemoveFrameworkEventListener(source, services_);
        delete services_;
        colours_.reset();
        DeleteHeldSystem(kSystemOnline);
        DeleteHeldSystem(kSystemFlow);
        scene.Sector()->entityInstance = nullptr;
        sectorRecord_->Release();
        for (int32_t source : made_)
            DestroyFrameworkEventSource(source);
        GetFrameworkProjectValues() = savedProject_;
        RemoveMenuPorts();
    }

    template <class Item>
    Item* AddItem(const char* name, const char* designerClass, uint32_t id)
    {
        CQWorldNode* node = scene.Node(pageNode_, name, 0.0f, 50.0f * float(++itemCount_), designerClass);
        auto* item = new Item(node);
        test_support::MenuScene::PlaceItem(item, 0.0f, 50.0f * float(itemCount_), 100.0f, 40.0f);
        test_support::MenuScene::Set<int32_t>(node->EntityInstance(), kMenuItemIdKey, int32_t(id));
        item->Notify(nullptr, 0);  // the binding stage reads the id
        return item;
    }
    std::vector<MenuItem_ValueItem*> AddColourItems()
    {
        std::vector<MenuItem_ValueItem*> items;
        for (uint32_t i = 0; i < kColourItemCount; ++i)
            items.push_back(AddItem<MenuItem_ValueItem>(("Colour" + std::to_string(i)).c_str(),
                                                        "Framework_MenuItem_ValueItem", kFirstColourItemId + i));
        return items;
    }
    // The Menu mode's main menu system over the scene's page.
    void Build(bool withMode = false)
    {
        page_->Notify(nullptr, 0);
        if (withMode)
            mode_ = std::make_unique<BindingsProbeMode>();
        FrameworkSectorList list;
        list.sectors[list.count++] = scene.Sector();
        mainMenus.emplace(mode_.get());
        mainMenus->Initialise(nullptr, &list);
        ASSERT_NE(mainMenus->Menus(), nullptr);
    }
    void SetColour(float r, float g, float b, float a)
    {
        const float colour[4] = {r, g, b, a};
        SendFrameworkEvent(EventSourceColours, SetDefaultColourMessage(colour));
    }
    void EnterStage(int32_t stage)
    {
        if (GetFrameworkSystem(kSystemFlow) == nullptr)
            CreateHeldSystem(kSystemFlow, nullptr)->Initialise(nullptr, nullptr);
        SendFrameworkEvent(EventSourceFlow, FrameworkStageMessage(stage));
    }
    void GoOnline()
    {
        online.SetOnlinePlayEnabled(true);
        online.SetSession(1, 0);
        if (GetFrameworkSystem(kSystemOnline) == nullptr)
            CreateHeldSystem(kSystemOnline, nullptr)->Initialise(nullptr, nullptr);
    }
    void Post(int32_t source, const Delegate& message) { SendFrameworkEvent(source, message); }

    test_support::OnlineLayerRecorder online;
    test_support::MenuScene scene;
    BindingsServices seen;
    std::optional<MainMenuSystem> mainMenus;

private:
    FrameworkProjectValues savedProject_{};
    std::vector<int32_t> made_;
    std::optional<DefaultColourSystem> colours_;
    CMessageDispatcher* services_ = nullptr;
    CQEntityClass* sectorRecord_ = nullptr;
    CQWorldNode* pageNode_ = nullptr;
    MenuPage* page_ = nullptr;
    std::unique_ptr<BindingsProbeMode> mode_;
    int itemCount_ = 0;
};

TEST_F(MainMenuBindingsTest, StartedMenusTakeTheAutoSaveSettingAndTheColourWhereItDiffers)
{
    auto* autoSave = AddItem<MenuItem_StateItem>("AutoSave", "Framework_MenuItem_StateItem", kAutoSaveItemId);
    std::vector<MenuItem_ValueItem*> colour = AddColourItems();
    Build();
    ASSERT_NE(colour[1]->Model(), nullptr) << "the set initialised its items";
    SetColour(0.25f, colour[1]->GetValue(), 0.75f, 1.0f);
    seen.valueChanges.clear();
    ASSERT_FALSE(autoSave->GetState());

    seen.autoSave = 1;
    Post(EventSourceMenuSystems, MenuStartedNotice());
    EXPECT_EQ(seen.autoSaveAsked, 1);
    EXPECT_TRUE(autoSave->GetState());
    const float expected[4] = {0.25f, colour[1]->GetValue(), 0.75f, 1.0f};
    for (uint32_t i = 0; i < kColourItemCount; ++i)
        EXPECT_FLOAT_EQ(colour[i]->GetValue(), expected[i]) << "channel " << i;
    EXPECT_TRUE(seen.valueChanges.empty()) << "the colour notice had already set them: nothing changes again";

    // A colour notice changes only the channels that differ, and never asks for the setting.
    SetColour(0.25f, 0.125f, 0.75f, 0.5f);
    EXPECT_EQ(seen.autoSaveAsked, 1);
    EXPECT_EQ(seen.valueChanges, (std::vector<const MenuItem*>{colour[1], colour[3]}));
    EXPECT_FLOAT_EQ(colour[1]->GetValue(), 0.125f);
    EXPECT_FLOAT_EQ(colour[3]->GetValue(), 0.5f);

    // A finished load synchronises the state item again; a failed one or a save does not.
    seen.autoSave = 0;
    SaveOperationReport report;
    report.kind = kSaveOperationSave;
    Post(EventSourceMainMenus, SaveOperationDone(&report));
    report.kind = kSaveOperationLoad;
    report.outcome = kSaveOutcomeFailed;
    Post(EventSourceMainMenus, SaveOperationDone(&report));
    EXPECT_EQ(seen.autoSaveAsked, 1);
    EXPECT_TRUE(autoSave->GetState());
    report.outcome = kSaveOutcomeDone;
    Post(EventSourceMainMenus, SaveOperationDone(&report));
    EXPECT_EQ(seen.autoSaveAsked, 2);
    EXPECT_FALSE(autoSave->GetState());
}

struct BoundClassCase {
    const char* name;
    const char* designerClass;
    bool bound;
};

void PrintTo(const BoundClassCase& c, std::ostream* os)
{
    *os << c.name;
}

class MainMenuBoundClasses : public MainMenuBindingsTest, public ::testing::WithParamInterface<BoundClassCase> {};

TEST_P(MainMenuBoundClasses, ItemEightIsBoundByItsDesignerClassDerivedClassesIncluded)
{
    const BoundClassCase& c = GetParam();
    auto* item = AddItem<MenuItem_StateItem>("AutoSave", c.designerClass, kAutoSaveItemId);
    Build();
    seen.autoSave = 1;
    Post(EventSourceMenuSystems, MenuStartedNotice());
    EXPECT_EQ(item->GetState(), c.bound);
    EXPECT_EQ(seen.autoSaveAsked, c.bound ? 1 : 0);
    Post(EventSourceMainMenus, StorageStateChanged(nullptr, 0));
    EXPECT_EQ(item->IsLocked(), c.bound) << "only a bound item is locked";
}

INSTANTIATE_TEST_SUITE_P(
    Classes, MainMenuBoundClasses,
    ::testing::Values(BoundClassCase{"state_item", "Framework_MenuItem_StateItem", true},
                      BoundClassCase{"check_box_derived_from_it", "Framework_MenuItem_CheckBox", true},
                      BoundClassCase{"plain_item", "Framework_MenuItem", false},
                      BoundClassCase{"value_item", "Framework_MenuItem_ValueItem", false}),
    [](const ::testing::TestParamInfo<BoundClassCase>& info) { return std::string(info.param.name); });

TEST_F(MainMenuBindingsTest, StorageLocksItemEightWhileMissingAndOtherStatesLeaveIt)
{
    auto* item = AddItem<MenuItem_StateItem>("AutoSave", "Framework_MenuItem_StateItem", kAutoSaveItemId);
    Build();
    ASSERT_FALSE(item->IsLocked());
    const struct {
        int32_t state;
        bool locked;
    } steps[] = {{0, true}, {2, true}, {1, false}, {-1, false}, {0, true}};
    for (const auto& step : steps) {
        Post(EventSourceMainMenus, StorageStateChanged(nullptr, step.state));
        EXPECT_EQ(item->IsLocked(), step.locked) << "after state " << step.state;
    }
}

struct PauseCase {
    const char* name;
    int32_t stage;  // -1: no flow system
    bool online;
    bool throughMode;  // the project's option 0x4
    bool pauses;
};

void PrintTo(const PauseCase& c, std::ostream* os)
{
    *os << c.name;
}

class MainMenuPausing : public MainMenuBindingsTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(MainMenuPausing, MenusPauseOnlyAnOfflineGameAndSayItOnce)
{
    const PauseCase& c = GetParam();
    GetFrameworkProjectValues().flags = c.throughMode ? kProjectFlagMenusPauseModes : 0;
    Build(true);
    if (c.stage >= 0)
        EnterStage(c.stage);
    if (c.online)
        GoOnline();
    CQMode* mode = mainMenus->Owner();
    ASSERT_NE(mode, nullptr);
    const uint32_t withheldBefore = mode->exclusiveKinds;

    Post(EventSourceMenuSystems, MenuStartedNotice());
    Post(EventSourceMenuSystems, MenuStartedNotice());
    EXPECT_EQ(mainMenus->Flags() & MainMenuSystem::kFlagPausing, c.pauses ? 1 : 0);
    const std::vector<int32_t> started = c.pauses && !c.throughMode ? std::vector<int32_t>{1} : std::vector<int32_t>{};
    EXPECT_EQ(seen.pauses, started) << "announced once, and only without the mode's mask";
    EXPECT_EQ(mode->exclusiveKinds, c.pauses && c.throughMode ? kMenuPauseWithheldKinds : withheldBefore);

    Post(EventSourceMenuSystems, MenuStoppedNotice());
    EXPECT_EQ(mainMenus->Flags() & MainMenuSystem::kFlagPausing, 0);
    const std::vector<int32_t> stopped =
        c.pauses && !c.throughMode ? std::vector<int32_t>{1, 0} : std::vector<int32_t>{};
    EXPECT_EQ(seen.pauses, stopped);
    EXPECT_EQ(mode->exclusiveKinds, c.pauses && c.throughMode ? 0u : withheldBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, MainMenuPausing,
    ::testing::Values(PauseCase{"offline_game_by_message", 2, false, false, true},
                      PauseCase{"offline_game_through_the_mode", 2, false, true, true},
                      PauseCase{"online_game_by_message", 2, true, false, false},
                      PauseCase{"online_game_through_the_mode", 2, true, true, false},
                      PauseCase{"front_end", 1, false, false, false},
                      PauseCase{"transition", 3, false, true, false},
                      PauseCase{"no_flow_system", -1, false, false, false}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.name); });

TEST_F(MainMenuBindingsTest, ATransitionsStartClosesTheMenusAndTheShutdownDropsThem)
{
    Build();
    Post(EventSourceTransitions, TransitionBeganMessage(nullptr));
    EXPECT_EQ(seen.closes, (std::vector<int32_t>{0}));
    Post(EventSourceFlow, FrameworkShutdownMessage());
    EXPECT_EQ(mainMenus->Menus(), nullptr);
    // Later notices find no menus and bind nothing.
    Post(EventSourceMenuSystems, MenuStartedNotice());
    EXPECT_EQ(seen.autoSaveAsked, 0);
}

} // namespace

namespace {

// The shared class test on designer records of the state item's family.
struct EntityClassCase {
    const char* name;
    const char* designerClass;  // null: a node without designer data
    uint32_t askedClass;
    int exact;
    bool answer;
};

void PrintTo(const EntityClassCase& c, std::ostream* os)
{
    *os << c.name;
}

class BehaviourEntityClassTest : public ::testing::TestWithParam<EntityClassCase> {};

TEST_P(BehaviourEntityClassTest, TheDesignerClassOrADerivedOneAnswersUnlessExact)
{
    const EntityClassCase& c = GetParam();
    test_support::MenuScene scene;
    CQWorldNode* node = scene.Node(nullptr, "Item", 0.0f, 0.0f, c.designerClass);
    auto* item = new korvex::framework::menu::MenuItem_StateItem(node);
    test_support::MenuScene::PlaceItem(item, 0.0f, 0.0f, 100.0f, 40.0f);
    EXPECT_EQ(IsBehaviourOfEntityClass(item, c.askedClass, c.exact, 1), c.answer);
    EXPECT_EQ(IsBehaviourOfEntityClass(item, c.askedClass, c.exact, 0), c.answer) << "no record carries a disabled word";
    EXPECT_FALSE(IsBehaviourOfEntityClass(nullptr, c.askedClass, c.exact, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Classes, BehaviourEntityClassTest,
    ::testing::Values(EntityClassCase{"same_class", "Framework_MenuItem_StateItem", kStateItemClass, 0, true},
                      EntityClassCase{"same_class_exact", "Framework_MenuItem_StateItem", kStateItemClass, 1, true},
                      EntityClassCase{"derived_class", "Framework_MenuItem_CheckBox", kStateItemClass, 0, true},
                      EntityClassCase{"derived_class_exact", "Framework_MenuItem_CheckBox", kStateItemClass, 1, false},
                      EntityClassCase{"two_levels_up", "Framework_MenuItem_CheckBox", kMenuItemClass, 0, true},
                      EntityClassCase{"base_is_not_derived", "Framework_MenuItem_StateItem", kCheckBoxClass, 0, false},
                      EntityClassCase{"sibling_class", "Framework_MenuItem_ValueItem", kStateItemClass, 0, false},
                      EntityClassCase{"no_designer_data", nullptr, kStateItemClass, 0, false}),
    [](const ::testing::TestParamInfo<EntityClassCase>& info) { return std::string(info.param.name); });

} // namespace
