// The stand-in for the player's animation tree: until they are built each of its calls does nothing, and says so
// once, and only once, in the debug log.

#include "engine/behaviours/player_animation_seam.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PlayerAnimationPortStandIn, EachCallSaysOnceThatItDidNothing)
{
    PlayerAnimationPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 2; ++round) {
        standIn.AddAnimGroup({}, {});
        standIn.AddAnimLeaf({}, {}, {});
        standIn.RemoveNode({}, {});
        standIn.OtherTopLevelNode({}, {});
        standIn.SetNodeBlend({}, {}, {}, {}, {});
        standIn.RootMotion({}, {}, {});
        standIn.RootTurn({}, {});
    }
    EXPECT_EQ(messages.Messages(), (std::vector<std::string>{
        "PlayerAnimationPort::AddAnimGroup: the player's animation tree is not built; nothing answered\n",
        "PlayerAnimationPort::AddAnimLeaf: the player's animation tree is not built; nothing answered\n",
        "PlayerAnimationPort::RemoveNode: the player's animation tree is not built; nothing answered\n",
        "PlayerAnimationPort::OtherTopLevelNode: the player's animation tree is not built; nothing answered\n",
        "PlayerAnimationPort::SetNodeBlend: the player's animation tree is not built; nothing done\n",
        "PlayerAnimationPort::RootMotion: the player's animation tree is not built; nothing answered\n",
        "PlayerAnimationPort::RootTurn: the player's animation tree is not built; nothing answered\n",
    }));
}

} // namespace
