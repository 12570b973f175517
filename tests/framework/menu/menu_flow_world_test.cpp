// The menu flow actions as designers store them: a framework world whose menu sector holds two
// pages, the first page's item with an accept list of one stored faFramework_MenuPage_MoveToPageByID
// and the second page's item with one faFramework_MenuPage_MoveToPage of flow slot 0, read by the
// real world reader through the framework's action table. An accept on each moves the loaded set
// on and back; without the menu layer's hooks the same accept leaves the set where it is.

#include "../modes/framework_world_session.h"

#include "engine/designer/feature_registry.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/overlays/overlay_set.h"
#include "engine/world/sector.h"
#include "framework/actions/menu_default_actions.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_features.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_mode.h"
#include "framework/base/menu_flow_hooks.h"
#include "framework/menu/menu_flow_actions.h"
#include "framework/menu/menu_input_router.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_page_navigator.h"
#include "framework/menu/menu_system.h"
#include "framework/modes/framework_modes.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/fake_input.h"
#include "support/logging_behaviour.h"
#include "support/menu_fixture.h"
#include "support/menu_test_features.h"
#include "support/test_ticks.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace korvex::framework::menu;
using test_support::DesignerValue;
using test_support::FrameworkNodeRecord;
using test_support::FrameworkSectorRecord;
using test_support::FrameworkWorldRecord;
using test_support::StoredActionRecord;
using test_support::WordValue;

constexpr int32_t kFlowMainPage = 20;
constexpr int32_t kFlowOptionsPage = 21;

class FlowWorldMode : public FrameworkMode {
public:
    explicit FlowWorldMode(const char* world) : FrameworkMode(0, "FlowWorldMode")
    {
        SetWorldName(world, GetFrameworkWorldPath(), 0);
    }
};

// An item's accept slot holding its own list of one stored framework action.
std::vector<DesignerValue> FlowAcceptList(StoredActionRecord action)
{
    korvex::framework::actions::MenuSlotKeys accept{};
    korvex::framework::actions::GetMenuSlotKeys(korvex::framework::actions::MenuSlotKind::Item, 0, &accept);
    DesignerValue list;
    list.key = accept.list;
    list.type = kPropActionList;
    list.actions = {action};
    return {WordValue(accept.useOwn, kPropByteBool, 1), list};
}

// The page move of the designer: its target word, its source node (the acting node, scope 6)
// and its force flag.
StoredActionRecord FlowPageMove(uint32_t nameHash, int32_t target)
{
    StoredActionRecord action;
    action.nameHash = nameHash;
    action.moduleKey = kFeatureModuleFrameworkActions;
    action.valueCount = 4;
    action.values = [target](test_support::DesignerDataWriter& data) {
        data.Int(target).Hash(kOwnNodeNameHash).Int(kOwnNodeScope).Int(0);
    };
    return action;
}

FrameworkNodeRecord FlowPageNode(const std::string& name, int32_t id, std::vector<FrameworkNodeRecord> items)
{
    FrameworkNodeRecord page = test_support::MenuPageNodeRecord(name, std::move(items));
    page.kind = "overlayset";
    page.className = MenuPage::kClassName;
    page.behaviourData = [](test_support::DesignerDataWriter& data) {
        test_support::WriteOverlaySetData(data, test_support::OverlayRecord{});
    };
    page.allocationFlag = 1;
    page.data.values.push_back(WordValue(kPageIdKey, kPropEnum, id));
    return page;
}

FrameworkWorldRecord FlowWorld()
{
    FrameworkWorldRecord world = test_support::MenuWorldRecord("w_FlowSet", {});
    FrameworkSectorRecord menus;
    menus.name = "Menus";
    menus.data.className = "Framework_Menu_Sector";
    FrameworkNodeRecord properties;
    properties.name = "Properties";
    properties.data.className = "Framework_Menu_Properties";
    menus.nodes.push_back(properties);
    menus.nodes.push_back(FlowPageNode(
        "Main", kFlowMainPage,
        {test_support::MenuItemNodeRecord(
            "Play", 100.0f, 60.0f,
            FlowAcceptList(FlowPageMove(faFramework_MenuPage_MoveToPageByID::kNameHash, kFlowOptionsPage)))}));
    const StoredActionRecord back = FlowPageMove(faFramework_MenuPage_MoveToPage::kNameHash, 0);
    menus.nodes.push_back(FlowPageNode(
        "Options", kFlowOptionsPage, {test_support::MenuItemNodeRecord("Back", 100.0f, 60.0f, FlowAcceptList(back))}));
    world.sectors.push_back(menus);
    return world;
}

class MenuFlowWorldTest : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        HashBehaviourKindTable();
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlay>(korvex::overlay::BehaviourOverlay::kClassName, 0);
        RegisterBehaviourClass<MenuItem>(MenuItem::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlaySet>(korvex::overlay::BehaviourOverlaySet::kClassName,
                                                                     0);
        RegisterBehaviourClass<MenuPage>(MenuPage::kClassName, 0);
        RegisterFrameworkFeatureActions();
        previousHooks_ = SetMenuFlowHooks(MenuFlowActionHooks());
        user_.BindInput(&pad_, nullptr, nullptr);
        inputs_.Add({&user_, &pad_, nullptr});
    }
    void TearDown() override
    {
        system_.reset();
        SetMenuFlowHooks(previousHooks_);
        bSetTickSource(nullptr, 0);
        FrameworkWorldsTest::TearDown();
    }
    void LoadAndBuild()
    {
        AddWorlds({FlowWorld()});
        auto* mode = new FlowWorldMode("w_FlowSet");
        Push(mode);
        ASSERT_TRUE(RunUntil([&] { return mode->IsReady(); })) << "load state " << mode->LoadState();
        test_support::g_testTicks = 1;
        bSetTickSource(&test_support::TestTicks, 1000);
        mode->CollectSectors(&list_);
        system_ = std::make_unique<MenuSystem>(mode, &list_, &events_, kFrameworkAllocMainMenu, "Main Menus", 50);
        ASSERT_TRUE(system_->IsStarted());
        const MoveToPageMessage start(kFlowMainPage, &user_, 0);
        events_.Broadcast(&start, 1);
        ASSERT_TRUE(SettleOn(kFlowMainPage));
    }
    void MenuFrame()
    {
        test_support::g_testTicks += 50;
        Frame();
        system_->Update(&inputs_, 1);
    }
    bool SettleOn(uint32_t id)
    {
        for (int i = 0; i < 100; ++i) {
            MenuPage* top = system_->GetCurrentPage();
            if (top != nullptr && top->State() == MenuPage::kStateCurrent && system_->CanNavigate() &&
                top->PageId() == id)
                return true;
            MenuFrame();
        }
        return false;
    }
    void Accept()
    {
        pad_.Hold(0, true);
        MenuFrame();
        pad_.Hold(0, false);
    }

    test_support::OwnBehaviourTable behaviours_{64};
    test_support::ScopedMenuTestFeatures features_;
    MenuFlowHooks* previousHooks_ = nullptr;
    FrameworkSectorList list_;
    CMessageBroadcaster events_{8, *GetFrameworkAllocParams(kFrameworkAllocMainMenu)};
    std::unique_ptr<MenuSystem> system_;
    test_support::FakeController pad_;
    korvex::framework::user::CUserLocal user_;
    MenuInputSet inputs_;
};

TEST_F(MenuFlowWorldTest, StoredPageMovesTakeTheLoadedSetToAPageByIdAndBack)
{
    LoadAndBuild();
    Accept();
    ASSERT_TRUE(SettleOn(kFlowOptionsPage)) << "Play's stored move by id";
    EXPECT_EQ(system_->Navigator()->StackCount(), 2u);
    Accept();
    ASSERT_TRUE(SettleOn(kFlowMainPage)) << "Back's flow slot 0 leads to the previous page";
    EXPECT_EQ(system_->Navigator()->StackCount(), 1u);
}

TEST_F(MenuFlowWorldTest, WithoutTheMenuLayerTheStoredMoveDoesNothing)
{
    LoadAndBuild();
    SetMenuFlowHooks(nullptr);
    Accept();
    for (int i = 0; i < 10; ++i)
        MenuFrame();
    ASSERT_NE(system_->GetCurrentPage(), nullptr);
    EXPECT_EQ(system_->GetCurrentPage()->PageId(), uint32_t(kFlowMainPage));
    EXPECT_EQ(system_->Navigator()->StackCount(), 1u);
}

} // namespace
} // namespace resource_tests
