#include "engine/overlays/overlay_text_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit PortSlot<OverlayTextPort> g_port;

} // namespace

OverlayTextPort& GetOverlayTextPort()
{
    return g_port.Get();
}

OverlayTextPort* SetOverlayTextPort(OverlayTextPort* port)
{
    return g_port.Set(port);
}
