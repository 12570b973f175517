#include "engine/render/shared_render_states.h"

#include "display/states/render_state_names.h"
#include "display/states/render_states.h"

namespace {

constexpr int kDepthFunctionLess = 3;

bdRenderStateBlock g_layeredBlock{};
bool g_layeredBlockReady = false;
bool g_layeredFilled = false;

} // namespace

void InitLayeredPlaneStateBlock()
{
    bdInitRenderStateBlock(&g_layeredBlock);
    bdRenderStateBlockSet(&g_layeredBlock, kRsLighting, 0, 0);
    bdRenderStateBlockSet(&g_layeredBlock, kRsDepthCompare, kDepthFunctionLess, 0);
    bdRenderStateBlockSet(&g_layeredBlock, kRsAlphaBlend, 1, 0);
    bdRenderStateBlockSet(&g_layeredBlock, kRsDepthWrite, 1, 0);
    bdRenderStateBlockSet(&g_layeredBlock, kRsCullMode, 0, 0);
    g_layeredBlockReady = true;
    g_layeredFilled = true;
}

bdRenderStateBlock* LayeredPlaneStateBlock()
{
    if (!g_layeredBlockReady) {
        bdInitRenderStateBlock(&g_layeredBlock);
        g_layeredBlockReady = true;
    }
    return &g_layeredBlock;
}

bool LayeredPlaneStateBlockFilled()
{
    return g_layeredFilled;
}
