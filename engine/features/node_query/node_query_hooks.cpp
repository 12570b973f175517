#include "engine/features/node_query/node_query_hooks.h"

#include "engine/core/port_slot.h"

namespace {

constinit HookSlot<NodeQueryPhysicsPort> g_port;

} // namespace

NodeQueryPhysicsPort& GetNodeQueryPhysicsPort()
{
    return g_port.Get();
}

NodeQueryPhysicsPort* SetNodeQueryPhysicsPort(NodeQueryPhysicsPort* port)
{
    return g_port.Set(port);
}
