#include "engine/world/render_behaviour_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit PortSlot<RenderBehaviourPort> g_port;

} // namespace

RenderBehaviourPort& GetRenderBehaviourPort()
{
    return g_port.Get();
}

RenderBehaviourPort* SetRenderBehaviourPort(RenderBehaviourPort* port)
{
    return g_port.Set(port);
}
