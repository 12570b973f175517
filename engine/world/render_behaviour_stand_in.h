#pragma once
// The rendering behaviours' own draws as the world's frame reaches them: a shadow-map
// projector renders its shadow map into the buffer the world lent it, and a dynamic
// environment map renders its view. The world decides when and in which order. Without the
// rendering behaviours' port nothing is drawn: a projector or a block says so once in the
// debug log; an environment map, which only the port's behaviours make, draws nothing.

#include "engine/core/port_slot.h"

#include <cstdint>

class CQBehaviour;
class CQBehaviourShadowMapProjector;
class CQMode_World;
class CQWorldNode;

// The dynamic-environment-map behaviours.
constexpr uint8_t kBehaviourKindEnvironmentMap = 12;

class RenderBehaviourPort {
public:
    virtual ~RenderBehaviourPort() = default;

    // The projector holds a buffer whose target is bound.
    virtual void RenderShadowProjector(CQMode_World* world, CQBehaviourShadowMapProjector* projector);
    virtual void RenderEnvironmentMap(CQMode_World* world, CQBehaviour* environmentMap);
    // Sets the render states the node's override block holds.
    virtual void ApplyRenderStateOverride(CQWorldNode* node, void* block);

private:
    // Each call says once that it did nothing.
    StandInNotice renderShadowProjector_;
    StandInNotice applyRenderStateOverride_;
};

RenderBehaviourPort& GetRenderBehaviourPort();
// Installs a port (null restores the fallback); returns the previous one.
RenderBehaviourPort* SetRenderBehaviourPort(RenderBehaviourPort* port);
