// The menu core's stand-in: until the menu core installs its port, it builds no menu system,
// updates and deletes nothing, and each of its calls says so once, and only once, in the debug
// log.

#include "framework/menu/menu_system_stand_in.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MenuSystemStandIn, EachCallSaysOnceThatTheMenuCoreIsNotBuilt)
{
    MenuSystemPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(standIn.Create(nullptr, nullptr, nullptr, 8, "Main Menus", 50), nullptr);
        standIn.Update(nullptr);
        standIn.Destroy(nullptr);
    }
    EXPECT_EQ(messages.Messages(), (std::vector<std::string>{
                                       "MenuSystemPort::Create: the menu core is not built; no menu system built\n",
                                       "MenuSystemPort::Update: the menu core is not built; no menu system updated\n",
                                       "MenuSystemPort::Destroy: the menu core is not built; no menu system deleted\n",
                                   }));
}

} // namespace
