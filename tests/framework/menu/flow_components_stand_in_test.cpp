// The menu-page layer's stand-in for the flow's components: until that layer installs its port,
// it makes no event monitor or leaderboard companion, and each of its calls
// says so once, and only once, in the debug log.

#include "framework/menu/flow_components_stand_in.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FlowComponentsStandIn, EachCallSaysOnceThatTheMenuPageLayerIsNotBuilt)
{
    FlowComponentsPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(standIn.CreateEventMonitor(nullptr), nullptr);
        EXPECT_EQ(standIn.CreateLeaderboardCompanion(nullptr), nullptr);
    }
    EXPECT_EQ(messages.Messages(),
              (std::vector<std::string>{
                  "FlowComponentsPort::CreateEventMonitor: the menu-page layer is not built; no flow event monitor "
                  "made\n",
                  "FlowComponentsPort::CreateLeaderboardCompanion: the menu-page layer is not built; no leaderboard "
                  "companion made\n",
              }));
}

} // namespace
