// The stand-in for the behaviour system: until they are built each of its calls does nothing, and says so
// once, and only once, in the debug log.

#include "engine/designer/behaviour_stand_in.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BehaviourPortStandIn, EachCallSaysOnceThatItDidNothing)
{
    BehaviourPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 2; ++round) {
        standIn.NotifyBehaviour({}, {}, {});
        standIn.ActivateBehaviour({}, {}, {}, {});
        standIn.DeactivateBehaviour({});
        standIn.CloneBehaviour({}, {}, {});
        standIn.DestroyBehaviour({});
        standIn.SetBehaviourNode({}, {});
        standIn.BehaviourNode({});
    }
    EXPECT_EQ(messages.Messages(), (std::vector<std::string>{
        "BehaviourPort::NotifyBehaviour: the designer values' behaviour port is not built; nothing done\n",
        "BehaviourPort::ActivateBehaviour: the designer values' behaviour port is not built; nothing done\n",
        "BehaviourPort::DeactivateBehaviour: the designer values' behaviour port is not built; nothing done\n",
        "BehaviourPort::CloneBehaviour: the designer values' behaviour port is not built; nothing answered\n",
        "BehaviourPort::DestroyBehaviour: the designer values' behaviour port is not built; nothing done\n",
        "BehaviourPort::SetBehaviourNode: the designer values' behaviour port is not built; nothing done\n",
        "BehaviourPort::BehaviourNode: the designer values' behaviour port is not built; nothing answered\n",
    }));
}

} // namespace
