#include "engine/core/media_port.h"

#include "engine/core/port_slot.h"

namespace {

constinit PortSlot<MediaPort> g_port;

} // namespace

MediaPort& GetMediaPort()
{
    return g_port.Get();
}

MediaPort* SetMediaPort(MediaPort* port)
{
    return g_port.Set(port);
}
