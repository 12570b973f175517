#include "engine/core/render_hooks.h"

#include "engine/core/port_slot.h"
#include "platform/kernel/log/messages.h"

namespace {

constinit HookSlot<RenderPort> g_port;

} // namespace

void RenderPort::InitDisplayOutput()
{
    if (toldNoOutput_)
        return;
    toldNoOutput_ = true;
    bkMessage("InitDisplayOutput: no render back end; no stereoscopic output\n");
}

RenderPort& GetRenderPort()
{
    return g_port.Get();
}

RenderPort* SetRenderPort(RenderPort* port)
{
    return g_port.Set(port);
}
