// The main menus' stand-in: until the menus install their port, each of its calls does nothing,
// answers that there is no menu system, and says so once, and only once, in the debug log.

#include "framework/menu/main_menu_stand_in.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MainMenuStandIn, EachCallSaysOnceThatTheMainMenuIsNotBuilt)
{
    MainMenuPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(standIn.HasMenuSystem(nullptr));
        standIn.AddPages(nullptr, nullptr);
        standIn.RemovePages(nullptr, nullptr);
        EXPECT_TRUE(standIn.CanNavigate(nullptr));
        standIn.SubscribeHandlers(nullptr, nullptr);
    }
    EXPECT_EQ(messages.Messages(),
              (std::vector<std::string>{
                  "MainMenuPort::HasMenuSystem: the main menu is not built; there is no menu system\n",
                  "MainMenuPort::AddPages: the main menu is not built; no menu pages added\n",
                  "MainMenuPort::RemovePages: the main menu is not built; no menu pages removed\n",
                  "MainMenuPort::CanNavigate: the main menu is not built; its menus count as navigable\n",
                  "MainMenuPort::SubscribeHandlers: the main menu is not built; no handlers subscribed\n",
              }));
}

} // namespace
