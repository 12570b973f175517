#include "engine/core/light_stand_in.h"

#include "engine/core/port_slot.h"

namespace {

constinit PortSlot<LightPort> g_port;

} // namespace

LightPort& GetLightPort()
{
    return g_port.Get();
}

LightPort* SetLightPort(LightPort* port)
{
    return g_port.Set(port);
}
