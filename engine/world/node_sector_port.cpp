#include "engine/world/node_sector_port.h"

#include "engine/features/core/action_list.h"
#include "engine/world/world_node.h"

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

CQActionListEntry* NodeSectorPort::ActionListOf(CQWorldNode* node)
{
    return node != nullptr ? node->GetActionList() : nullptr;
}

void NodeSectorPort::DestroyActionList(CQWorldNode* node)
{
    if (node == nullptr)
        return;
    if (CQActionListEntry* list = node->GetActionList()) {
        node->SetActionList(nullptr);
        ::DestroyActionList(list);
    }
}
