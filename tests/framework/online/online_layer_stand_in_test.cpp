// The online layer's stand-in: until the online layer installs its port, nobody is signed in,
// no achievement is unlocked, nothing else is done, and each of its calls says so once, and only
// once, in the debug log.

#include "framework/online/online_layer_stand_in.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OnlineLayerStandIn, EachCallSaysOnceThatTheOnlineLayerIsNotBuilt)
{
    OnlineLayerPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(standIn.GetSignInState(), kSignInNone);
        EXPECT_EQ(standIn.GetAchievementState(7, 2), 0);
        standIn.UnlockAchievement(0, 2);
        standIn.SetAchievementCallback(nullptr, nullptr);
        EXPECT_FALSE(standIn.IsPlayerAvailable(7));
        EXPECT_FALSE(standIn.HasAchievement(2));
    }
    EXPECT_EQ(messages.Messages(),
              (std::vector<std::string>{
                  "OnlineLayerPort::GetSignInState: the online layer is not built; nobody is signed in\n",
                  "OnlineLayerPort::GetAchievementState: the online layer is not built; no achievement is unlocked\n",
                  "OnlineLayerPort::UnlockAchievement: the online layer is not built; no achievement unlocked\n",
                  "OnlineLayerPort::SetAchievementCallback: the online layer is not built; no achievement events "
                  "come\n",
                  "OnlineLayerPort::IsPlayerAvailable: the online layer is not built; no player's statistics are "
                  "there\n",
                  "OnlineLayerPort::HasAchievement: the online layer is not built; there are no achievements\n",
              }));
}

} // namespace
