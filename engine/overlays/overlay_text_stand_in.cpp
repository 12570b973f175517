#include "engine/overlays/overlay_text_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit StandInSlot<OverlayTextPort> g_port;

} // namespace

void OverlayTextPort::ShowInteger(CQBehaviour* /*overlay*/, int32_t /*value*/)
{
    showInteger_.Tell("OverlayTextPort::ShowInteger", "the string overlay", "nothing done");
}

void OverlayTextPort::ShowNumber(CQBehaviour* /*overlay*/, float /*value*/, int32_t /*decimals*/)
{
    showNumber_.Tell("OverlayTextPort::ShowNumber", "the string overlay", "nothing done");
}

OverlayTextPort& GetOverlayTextPort()
{
    return g_port.Get();
}

OverlayTextPort* SetOverlayTextPort(OverlayTextPort* port)
{
    return g_port.Set(port);
}
