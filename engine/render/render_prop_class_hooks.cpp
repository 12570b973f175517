#include "engine/render/render_prop_class_hooks.h"

#include "engine/core/port_slot.h"

namespace {

constinit HookSlot<RenderPropClassPort> g_port;

} // namespace

RenderPropClassPort& GetRenderPropClassPort()
{
    return g_port.Get();
}

RenderPropClassPort* SetRenderPropClassPort(RenderPropClassPort* port)
{
    return g_port.Set(port);
}
