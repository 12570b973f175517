#include "engine/world/node_sector_port.h"

#include "engine/world/world_node.h"

namespace {

// Without a world there is no delete queue: a node given up is released at once.
class NoSectors : public NodeSectorPort {
public:
    void QueueDelete(CQWorldNode* node) override
    {
        if (node)
            node->Release();
    }
};

NoSectors g_fallback;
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
