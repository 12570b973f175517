#include "media/video/video_display_port.h"

#include "platform/kernel/log/messages.h"

namespace {

const bdVideoDisplayPort* g_port = nullptr;
// The missing port is said once: a player retried every frame would fill the log.
bool g_missingSaid = false;

} // namespace

const bdVideoDisplayPort* bdVideoSetDisplayPort(const bdVideoDisplayPort* port)
{
    const bdVideoDisplayPort* previous = g_port;
    g_port = port;
    if (port != nullptr)
        g_missingSaid = false;
    return previous;
}

const bdVideoDisplayPort* bdVideoGetDisplayPort()
{
    return g_port;
}

const bdVideoDisplayPort* bdVideoDisplayPortFor(const char* caller)
{
    if (g_port == nullptr && !g_missingSaid) {
        g_missingSaid = true;
        bkMessage("%s: no display port, the video cannot be drawn\n", caller);
    }
    return g_port;
}
