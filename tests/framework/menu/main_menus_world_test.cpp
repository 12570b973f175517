// "Main Menus" of the Menu mode with the menu core's ports installed: the Menu mode loads a
// world whose menu sector holds the set's properties and a page of items, its main menu system
// builds the real menu system of the set at priority 50 on the menu-systems source, and a request
// for the page there starts the set and makes the page current with its first item highlighted.

#include "../modes/framework_world_session.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_set.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/property_types.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_item.h"
#include "framework/menu/menu_page.h"
#include "framework/menu/menu_system.h"
#include "framework/modes/framework_modes.h"
#include "framework/overlays/menu_system_registry.h"
#include "framework/registration/framework_registration.h"
#include "framework/registration/menu_ports.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/timers.h"
#include "support/logging_behaviour.h"
#include "support/menu_fixture.h"
#include "support/test_ticks.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace resource_tests {
namespace {

using namespace korvex::framework::menu;
using korvex::framework::mode::Menu;
using test_support::FrameworkNodeRecord;
using test_support::FrameworkSectorRecord;
using test_support::FrameworkWorldRecord;
using test_support::WordValue;

constexpr int32_t kTitlePageId = 20;

FrameworkWorldRecord MenuModeWorldWithASet()
{
    FrameworkWorldRecord world = test_support::MenuWorld();
    FrameworkSectorRecord menus;
    menus.name = "Menus";
    menus.data.className = "Framework_Menu_Sector";
    FrameworkNodeRecord properties;
    properties.name = "Properties";
    properties.data.className = "Framework_Menu_Properties";
    menus.nodes.push_back(properties);
    FrameworkNodeRecord page = test_support::MenuPageNodeRecord(
        "Title", {test_support::MenuItemNodeRecord("Start", 100.0f, 60.0f, {}),
                  test_support::MenuItemNodeRecord("Settings", 100.0f, -60.0f, {})});
    page.kind = "overlayset";
    page.className = MenuPage::kClassName;
    page.allocationFlag = 1;
    page.behaviourData = [](test_support::DesignerDataWriter& data) {
        test_support::WriteOverlaySetData(data, test_support::OverlayRecord{});
    };
    page.data.values.push_back(WordValue(kPageIdKey, kPropEnum, kTitlePageId));
    menus.nodes.push_back(page);
    world.sectors.push_back(menus);
    return world;
}

class MainMenusWorldTest : public FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        RegisterModeRows(FrameworkModeRows(), "MainMenusWorldTest");
        HashBehaviourKindTable();
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlay>(korvex::overlay::BehaviourOverlay::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlaySet>(korvex::overlay::BehaviourOverlaySet::kClassName,
                                                                     0);
        RegisterBehaviourClass<MenuItem>(MenuItem::kClassName, 0);
        RegisterBehaviourClass<MenuPage>(MenuPage::kClassName, 0);
        madeSources_ = GetFrameworkEventSource(EventSourceMenuSystems) == nullptr;
        if (madeSources_)
            CreateFrameworkEventSources();
        InstallMenuPorts();
    }
    void TearDown() override
    {
        if (MainMenuSystem* mainMenus = MainMenuSystem::Instance())
            mainMenus->DestroyMenus();
        if (ownClock_)
            bSetTickSource(nullptr, 0);
        FrameworkWorldsTest::TearDown();
        DeleteHeldSystem(kSystemMainMenu);
        RemoveMenuPorts();
        if (madeSources_)
            DestroyFrameworkEventSources();
    }

    test_support::OwnBehaviourTable behaviours_{64};
    bool madeSources_ = false;
    bool ownClock_ = false;
};

TEST_F(MainMenusWorldTest, TheMenuModeBuildsItsSetAndARequestShowsTheFirstPage)
{
    AddWorlds({MenuModeWorldWithASet()});
    auto* menu = new Menu();
    Push(menu);
    ASSERT_TRUE(RunUntil([&] { return menu->IsReady(); })) << "load state " << menu->LoadState();
    MainMenuSystem* mainMenus = MainMenuSystem::Instance();
    ASSERT_NE(mainMenus, nullptr);
    MenuSystem* menus = mainMenus->Menus();
    ASSERT_NE(menus, nullptr) << "built through the menu core's port";
    ASSERT_TRUE(menus->IsStarted());
    EXPECT_EQ(menus->Priority(), MainMenuSystem::kMenuPriority);
    EXPECT_EQ(menus->EventSource(), GetFrameworkEventSource(EventSourceMenuSystems));
    MenuPage* title = menus->FindPageById(kTitlePageId);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(MenuSystemRegistry::Get(), nullptr);

    test_support::g_testTicks = 1;
    bSetTickSource(&test_support::TestTicks, 1000);
    ownClock_ = true;
    SendFrameworkEvent(EventSourceMenuSystems, MoveToPageMessage(kTitlePageId, nullptr, 0));
    EXPECT_FALSE(menus->IsStopped());
    for (int i = 0; i < 40 && !(title->State() == MenuPage::kStateCurrent && menus->CanNavigate()); ++i) {
        test_support::g_testTicks += 50;
        Frame();
        mainMenus->Update();
    }
    ASSERT_EQ(title->State(), MenuPage::kStateCurrent);
    EXPECT_EQ(menus->GetCurrentPage(), title);
    MenuItem* start = NodeMenuItem(menu->FindNodeByHash(HashName("Start")));
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->IsSelected()) << "the first item is highlighted";
}

} // namespace
} // namespace resource_tests
