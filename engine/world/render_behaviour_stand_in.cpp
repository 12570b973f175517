#include "engine/world/render_behaviour_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit StandInSlot<RenderBehaviourPort> g_port;

} // namespace

void RenderBehaviourPort::RenderShadowProjector(CQMode_World* /*world*/, CQBehaviourShadowMapProjector* /*projector*/)
{
    renderShadowProjector_.Tell("RenderBehaviourPort::RenderShadowProjector", "the rendering-behaviour code",
                                "nothing done");
}

void RenderBehaviourPort::RenderEnvironmentMap(CQMode_World* /*world*/, CQBehaviour* /*environmentMap*/) {}

void RenderBehaviourPort::ApplyRenderStateOverride(CQWorldNode* /*node*/, void* /*block*/)
{
    applyRenderStateOverride_.Tell("RenderBehaviourPort::ApplyRenderStateOverride", "the rendering-behaviour code",
                                   "nothing done");
}

RenderBehaviourPort& GetRenderBehaviourPort()
{
    return g_port.Get();
}

RenderBehaviourPort* SetRenderBehaviourPort(RenderBehaviourPort* port)
{
    return g_port.Set(port);
}
