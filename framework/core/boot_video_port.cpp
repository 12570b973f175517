#include "framework/core/boot_video_port.h"

#include "engine/core/port_slot.h"

namespace {

constinit PortSlot<BootVideoPort> g_port;

} // namespace

BootVideoPort& GetBootVideoPort()
{
    return g_port.Get();
}

BootVideoPort* SetBootVideoPort(BootVideoPort* port)
{
    return g_port.Set(port);
}
