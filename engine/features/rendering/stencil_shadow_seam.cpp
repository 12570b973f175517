#include "engine/features/rendering/stencil_shadow_seam.h"

#include "engine/animation/actor_draw.h"
#include "engine/animation/stencil_shadows.h"
#include "engine/core/port_slot.h"

namespace {

constinit SeamSlot<StencilShadowPort> g_port;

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
    bSetShadowExtrusionX(value);
}

void StencilShadowPort::SetExtrudeY(float value)
{
    bSetShadowExtrusionY(value);
}

void GetStencilShadowExtrude(float out[2])
{
    bGetShadowExtrusion(out);
}

StencilShadowPort& GetStencilShadowPort()
{
    return g_port.Get();
}

StencilShadowPort* SetStencilShadowPort(StencilShadowPort* port)
{
    return g_port.Set(port);
}
