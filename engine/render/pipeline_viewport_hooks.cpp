#include "engine/render/pipeline_viewport_hooks.h"

#include "engine/core/port_slot.h"

namespace {

constinit HookSlot<PipelineViewportPort> g_port;

} // namespace

PipelineViewportPort& GetPipelineViewportPort()
{
    return g_port.Get();
}

PipelineViewportPort* SetPipelineViewportPort(PipelineViewportPort* port)
{
    return g_port.Set(port);
}
