#include "engine/core/light_port.h"

namespace {

LightPort g_fallback;
LightPort* g_port = &g_fallback;

} // namespace

LightPort& GetLightPort()
{
    return *g_port;
}

LightPort* SetLightPort(LightPort* port)
{
    LightPort* previous = g_port;
    g_port = port != nullptr ? port : &g_fallback;
    return previous;
}
