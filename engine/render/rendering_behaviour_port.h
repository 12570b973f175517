#pragma once
// The rendering behaviours' draws as the world frame reaches them: a node's render-state block
// is applied here. Shadow-map projectors and environment maps still draw nothing (the base's
// answer, said once in the debug log).

#include "engine/world/render_behaviour_stand_in.h"

class RenderingBehaviourPort : public RenderBehaviourPort {
public:
    // The block is the node's render-state block instance.
    void ApplyRenderStateOverride(CQWorldNode* node, void* block) override;
};
