#include "engine/core/media_hooks.h"

#include "engine/core/port_slot.h"
#include "platform/kernel/base/lock.h"

namespace {

constinit HookSlot<MediaPort> g_port;

} // namespace

bkLock* MediaPort::AudioLock()
{
    static bkProcessLock lock;
    return &lock.lock;
}

MediaPort& GetMediaPort()
{
    return g_port.Get();
}

MediaPort* SetMediaPort(MediaPort* port)
{
    return g_port.Set(port);
}
