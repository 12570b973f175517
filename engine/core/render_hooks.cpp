#include "engine/core/render_hooks.h"

#include "engine/core/application.h"
#include "engine/core/port_slot.h"
#include "platform/kernel/log/messages.h"

namespace {

constinit HookSlot<RenderPort> g_port;

constexpr int k2DVertexFormat = 1;
constexpr int k3DVertexFormat = 0;

} // namespace

void RenderPort::InitDisplayOutput()
{
    if (toldNoOutput_)
        return;
    toldNoOutput_ = true;
    bkMessage("InitDisplayOutput: no render back end; no stereoscopic output\n");
}

void RenderPort::InitVertexArrays(int verts2d, int verts3d)
{
    if (g_application == nullptr)
        return;
    // A negative count from the settings is no array.
    if (g_application->vertexArrays[0].Init(k2DVertexFormat, uint32_t(verts2d > 0 ? verts2d : 0)) == 0)
        bkMessage("InitVertexArrays: no memory for %d 2D vertices\n", verts2d);
    if (g_application->vertexArrays[1].Init(k3DVertexFormat, uint32_t(verts3d > 0 ? verts3d : 0)) == 0)
        bkMessage("InitVertexArrays: no memory for %d 3D vertices\n", verts3d);
}

void RenderPort::ResetVertexArrays()
{
    if (g_application == nullptr)
        return;
    for (DynamicVertexArray& array : g_application->vertexArrays)
        array.Reset();
}

RenderPort& GetRenderPort()
{
    return g_port.Get();
}

RenderPort* SetRenderPort(RenderPort* port)
{
    return g_port.Set(port);
}
