#include "engine/core/render_port.h"

#include "platform/kernel/log/messages.h"

namespace {

RenderPort g_fallback;
RenderPort* g_port = &g_fallback;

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
    return *g_port;
}

RenderPort* SetRenderPort(RenderPort* port)
{
    RenderPort* previous = g_port;
    g_port = port != nullptr ? port : &g_fallback;
    return previous;
}
