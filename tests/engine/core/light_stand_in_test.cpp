// The stand-in for the light system: until they are built each of its calls does nothing, and says so
// once, and only once, in the debug log.

#include "engine/core/light_stand_in.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LightPortStandIn, EachCallSaysOnceThatItDidNothing)
{
    LightPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 2; ++round) {
        standIn.InitLight({}, {});
        standIn.DeleteLight({});
        standIn.SetLightActive({}, {});
        standIn.SetAmbientLight({}, {}, {});
        standIn.SetShadowLight({});
    }
    EXPECT_EQ(messages.Messages(), (std::vector<std::string>{
        "LightPort::InitLight: the light system is not built; nothing done\n",
        "LightPort::DeleteLight: the light system is not built; nothing done\n",
        "LightPort::SetLightActive: the light system is not built; nothing done\n",
        "LightPort::SetAmbientLight: the light system is not built; nothing done\n",
        "LightPort::SetShadowLight: the light system is not built; nothing done\n",
    }));
}

} // namespace
