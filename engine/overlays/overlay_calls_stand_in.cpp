#include "engine/overlays/overlay_calls_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit PortSlot<OverlayCallsPort> g_port;

} // namespace

OverlayCallsPort& GetOverlayCallsPort()
{
    return g_port.Get();
}

OverlayCallsPort* SetOverlayCallsPort(OverlayCallsPort* port)
{
    return g_port.Set(port);
}
