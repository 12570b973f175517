// The stand-in for the string overlays: until they are built each of its calls does nothing, and says so
// once, and only once, in the debug log.

#include "engine/overlays/overlay_text_stand_in.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OverlayTextPortStandIn, EachCallSaysOnceThatItDidNothing)
{
    OverlayTextPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 2; ++round) {
        standIn.ShowInteger({}, {});
        standIn.ShowNumber({}, {}, {});
    }
    EXPECT_EQ(messages.Messages(), (std::vector<std::string>{
        "OverlayTextPort::ShowInteger: the string overlay is not built; nothing done\n",
        "OverlayTextPort::ShowNumber: the string overlay is not built; nothing done\n",
    }));
}

} // namespace
