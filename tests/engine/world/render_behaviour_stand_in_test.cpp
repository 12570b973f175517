// The port's fallback for the lighting and rendering behaviours: a projector's and a block's calls do nothing and say so
// once, and only once, in the debug log; an environment map's call does nothing and says nothing (only the installed
// port's behaviours make environment maps).

#include "engine/world/render_behaviour_stand_in.h"

#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RenderBehaviourPortStandIn, EachCallSaysOnceThatItDidNothing)
{
    RenderBehaviourPort standIn;
    test_support::MessageCapture messages;
    for (int round = 0; round < 2; ++round) {
        standIn.RenderShadowProjector({}, {});
        standIn.RenderEnvironmentMap({}, {});
        standIn.ApplyRenderStateOverride({}, {});
    }
    EXPECT_EQ(messages.Messages(), (std::vector<std::string>{
        "RenderBehaviourPort::RenderShadowProjector: the rendering-behaviour code is not built; nothing done\n",
        "RenderBehaviourPort::ApplyRenderStateOverride: the rendering-behaviour code is not built; nothing done\n",
    }));
}

} // namespace
