#include "engine/core/media_port.h"

namespace {

MediaPort g_fallback;
MediaPort* g_port = &g_fallback;

} // namespace

MediaPort& GetMediaPort()
{
    return *g_port;
}

MediaPort* SetMediaPort(MediaPort* port)
{
    MediaPort* previous = g_port;
    g_port = port != nullptr ? port : &g_fallback;
    return previous;
}
