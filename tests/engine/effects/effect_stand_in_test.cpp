// The stand-in for the effects: until they are built each of its calls does nothing, and says so
// once, and only once, in the debug log.

#include "engine/effects/effect_stand_in.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(EffectPortStandIn, EachCallSaysOnceThatItDidNothing)
{
    EffectPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 2; ++round) {
        standIn.SetStartTimeOffset({}, {});
    }
    EXPECT_EQ(messages.Messages(), (std::vector<std::string>{
        "EffectPort::SetStartTimeOffset: the effect system is not built; nothing done\n",
    }));
}

} // namespace
