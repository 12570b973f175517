// The menu core's ports as the program installs them: the menu system port builds a real menu
// system for a set (one without properties declines), updates and deletes it; the main menus'
// page calls reach it; the user hooks take only local users as controllers; removing the ports
// puts the stand-ins back.

#include "framework/registration/menu_ports.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_system.h"
#include "framework/menu/main_menu_stand_in.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_system.h"
#include "framework/menu/menu_system_stand_in.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/users/users.h"
#include "maths/dispatcher.h"
#include "support/framework_data_record.h"
#include "support/menu_fixture.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

namespace {

class MenuPortsTest : public ::testing::Test {
protected:
    MenuPortsTest() { InstallMenuPorts(); }
    ~MenuPortsTest() override { RemoveMenuPorts(); }
};

TEST_F(MenuPortsTest, TheMenuSystemPortBuildsUpdatesAndDeletesARealMenuSystem)
{
    test_support::MenuScene scene;
    CQEntityClass* sectorRecord = test_support::NewFrameworkDataRecord("Framework_Menu_Sector");
    scene.Sector()->entityInstance = sectorRecord;
    scene.Node(nullptr, "Properties", 0.0f, 0.0f, "Framework_Menu_Properties");
    FrameworkSectorList list;
    list.sectors[list.count++] = scene.Sector();
    test_support::MessageCapture messages;
    MenuSystem* system = GetMenuSystemPort().Create(nullptr, &list, &scene.eventSource, kFrameworkAllocMainMenu,
                                                    "Main Menus", 50);
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->IsStarted());
    EXPECT_EQ(system->Priority(), 50);
    EXPECT_EQ(system->EventSource(), &scene.eventSource);
    GetMenuSystemPort().Update(system);  // no user system: an empty input set
    EXPECT_TRUE(system->IsStopped());
    GetMenuSystemPort().Destroy(system);
    EXPECT_EQ(messages.CountStartingWith("MenuSystemPort::"), 0) << "no stand-in answered";
    scene.Sector()->entityInstance = nullptr;
    sectorRecord->Release();
}

TEST_F(MenuPortsTest, TheHooksTakeOnlyLocalUsersAsControllers)
{
    korvex::framework::user::CUserLocal local;
    korvex::framework::user::CUserOnline online;
    EXPECT_EQ(GetMenuUserHooks().ValidOrNull(&local), &local);
    EXPECT_EQ(GetMenuUserHooks().ValidOrNull(&online), nullptr);
    EXPECT_EQ(GetMenuUserHooks().ValidOrNull(nullptr), nullptr);
    EXPECT_EQ(GetMenuUserHooks().FrameworkStage(), kFrameworkStageBoot) << "no flow system";
    EXPECT_FALSE(GetMenuUserHooks().IsGlobalMonitorBusy()) << "no global monitor";
    EXPECT_TRUE(GetMainMenuPort().CanNavigate(nullptr)) << "no main menus: nothing holds them back";
    EXPECT_FALSE(GetMainMenuPort().HasMenuSystem(nullptr));
}

// "Main Menus" built from sectors without a menu set declines, and then never holds back the
// input of the modes that ask whether the menus can navigate.
TEST_F(MenuPortsTest, ADeclinedMainMenuSetNeverHoldsTheModesBack)
{
    MainMenuSystem mainMenus(nullptr);
    FrameworkSectorList sectors;
    mainMenus.Initialise(nullptr, &sectors);
    ASSERT_NE(mainMenus.Menus(), nullptr);
    EXPECT_FALSE(mainMenus.Menus()->IsStarted());
    EXPECT_TRUE(GetMainMenuPort().HasMenuSystem(&mainMenus));
    EXPECT_FALSE(mainMenus.Menus()->CanNavigate());
    EXPECT_TRUE(GetMainMenuPort().CanNavigate(&mainMenus));
    GetMainMenuPort().AddPages(&mainMenus, &sectors);
    EXPECT_EQ(mainMenus.Menus()->PageCount(), 0u);
    mainMenus.DestroyMenus();
    EXPECT_EQ(mainMenus.Menus(), nullptr);
}

TEST(MenuPortsRemoved, TheStandInsComeBack)
{
    InstallMenuPorts();
    RemoveMenuPorts();
    EXPECT_EQ(GetMenuSystemPort().Create(nullptr, nullptr, nullptr, kFrameworkAllocMainMenu, "Main Menus", 50),
              nullptr);
    korvex::framework::user::CUserOnline online;
    EXPECT_EQ(GetMenuUserHooks().ValidOrNull(&online), &online) << "the fallback takes every user";
}

} // namespace
