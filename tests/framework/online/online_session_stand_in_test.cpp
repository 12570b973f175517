// The online session system's stand-in: until the composition root installs the port, no
// session is set up, updated or ended, none is in progress, and each of its calls says so once,
// and only once, in the debug log.

#include "framework/online/online_session_stand_in.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OnlineSessionStandIn, EachCallSaysOnceThatTheSessionSystemIsNotBuilt)
{
    OnlineSessionPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 3; ++round) {
        standIn.Initialise(nullptr, nullptr, nullptr);
        standIn.Update(nullptr);
        standIn.Shutdown(nullptr);
        EXPECT_FALSE(standIn.IsSessionInProgress(nullptr));
        EXPECT_EQ(standIn.SessionIdentity(nullptr), 0u);
    }
    const std::string prefix = ": the online session system is not built; ";
    EXPECT_EQ(messages.Messages(),
              (std::vector<std::string>{
                  "OnlineSessionPort::Initialise" + prefix + "no session set up\n",
                  "OnlineSessionPort::Update" + prefix + "no session updated\n",
                  "OnlineSessionPort::Shutdown" + prefix + "no session ended\n",
                  "OnlineSessionPort::IsSessionInProgress" + prefix + "no session is in progress\n",
                  "OnlineSessionPort::SessionIdentity" + prefix + "the session identity is 0\n",
              }));
}

} // namespace
