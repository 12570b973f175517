#include "engine/render/rendering_behaviour_port.h"

#include "engine/render/render_state_block.h"

void RenderingBehaviourPort::ApplyRenderStateOverride(CQWorldNode* /*node*/, void* block)
{
    RenderStateBlock::Read(static_cast<CQEntityClass*>(block)).Apply();
}
