#include "engine/world/node_sector_port.h"

namespace {

NodeSectorPort g_fallback;
NodeSectorPort* g_port = &g_fallback;

} // namespace

NodeSectorPort& GetNodeSectorPort()
{
    return *g_port;
}

NodeSectorPort* SetNodeSectorPort(NodeSectorPort* port)
{
    NodeSectorPort* previous = g_port;
    g_port = port != nullptr ? port : &g_fallback;
    return previous;
}
