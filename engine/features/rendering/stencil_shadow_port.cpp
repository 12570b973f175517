#include "engine/features/rendering/stencil_shadow_port.h"

#include "engine/animation/actor_draw.h"
#include "engine/core/port_slot.h"

namespace {

// The actor library's extrusion before any feature sets one.
constexpr float kDefaultExtrudeX = 8000.0f;
constexpr float kDefaultExtrudeY = 0.0f;

float g_extrude[2] = {kDefaultExtrudeX, kDefaultExtrudeY};

constinit PortSlot<StencilShadowPort> g_port;

} // namespace

int StencilShadowPort::Begin()
{
    return bBeginStencilShadows();
}

void StencilShadowPort::BeginVolumes()
{
    bBeginShadowVolumes();
}

int StencilShadowPort::DrawShade(int alpha)
{
    return bEndShadowVolumes(alpha);
}

void StencilShadowPort::End()
{
    bEndStencilShadows();
}

void StencilShadowPort::SetExtrudeX(float value)
{
    g_extrude[0] = value;
}

void StencilShadowPort::SetExtrudeY(float value)
{
    g_extrude[1] = value;
}

void GetStencilShadowExtrude(float out[2])
{
    out[0] = g_extrude[0];
    out[1] = g_extrude[1];
}

StencilShadowPort& GetStencilShadowPort()
{
    return g_port.Get();
}

StencilShadowPort* SetStencilShadowPort(StencilShadowPort* port)
{
    return g_port.Set(port);
}
