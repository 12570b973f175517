// The layered reflection planes' shared block, filled through the render port at start: applied
// over states set otherwise it turns lighting off, depth compare to less, blending and depth
// write on and culling off, and leaves the stencil states as they were.

#include "engine/render/shared_render_states.h"

#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "engine/render/display_output_port.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SharedStateWant {
    int state;
    int before;
    int after;
};

TEST(LayeredPlaneStateBlock, ThePortFillsTheBlockThePlanesApply)
{
    const std::vector<SharedStateWant> wants = {{kRsLighting, 1, 0},     {kRsDepthCompare, 1, 3},
                                                {kRsAlphaBlend, 0, 1},   {kRsDepthWrite, 0, 1},
                                                {kRsCullMode, 2, 0},     {kRsStencilMode, 1, 1}};
    // The block sets every state it holds: all of them go back afterwards.
    bdSavedRenderStates saved;
    bdSaveRenderStates(&saved);
    DisplayOutputPort port;
    port.InitSharedRenderStateBlock();
    EXPECT_TRUE(LayeredPlaneStateBlockFilled());
    for (const SharedStateWant& w : wants)
        bdSetRenderState(w.state, w.before, 0);
    bdApplyRenderStateBlock(LayeredPlaneStateBlock());
    for (const SharedStateWant& w : wants)
        EXPECT_EQ(bdGetRenderState(w.state), w.after) << "state " << w.state;
    bdRestoreRenderStates(&saved);
}

} // namespace
