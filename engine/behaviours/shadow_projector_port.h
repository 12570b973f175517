#pragma once
// The rendering behaviours' port with the shadow-map projectors filled in: a projector draws
// its casters into the target of the buffer the world lent it (its texture and projection are
// what lit draws read afterwards); an environment map renders its next cube faces;
// render-state blocks as the render layer applies them.

#include "engine/render/rendering_behaviour_port.h"

class ShadowProjectorRenderingPort : public RenderingBehaviourPort {
public:
    void RenderShadowProjector(CQMode_World* world, CQBehaviourShadowMapProjector* projector) override;
    void RenderEnvironmentMap(CQMode_World* world, CQBehaviour* environmentMap) override;
};
