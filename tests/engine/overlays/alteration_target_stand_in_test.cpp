// The stand-in for the lights: until they are built each of its calls does nothing, and says so
// once, and only once, in the debug log.

#include "engine/overlays/alteration_target_stand_in.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AlterationTargetPortStandIn, EachCallSaysOnceThatItDidNothing)
{
    AlterationTargetPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 2; ++round) {
        standIn.LightChannelsOf({});
    }
    EXPECT_EQ(messages.Messages(), (std::vector<std::string>{
        "AlterationTargetPort::LightChannelsOf: the lighting code is not built; nothing answered\n",
    }));
}

} // namespace
