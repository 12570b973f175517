#include "engine/world/node_sector_port.h"

#include "engine/designer/action_list.h"
#include "engine/world/node_pools.h"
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

void NodeSectorPort::RunPoolStage(CQWorldNode* node, CQMode_World* /*world*/, int /*stage*/)
{
    korvex::engine::BehaviourPoolInfo* info = FindPoolInfo(node);
    if (info == nullptr)
        return;
    if (NodePoolObject* pool = info->NodePool())
        pool->Start();
    if (NodePoolObject* reference = info->PoolReference())
        reference->Start();
}

void NodeSectorPort::ResolveAttachment(CQWorldNode* node)
{
    if (node != nullptr)
        node->ResolveAttachment();
}

void NodeSectorPort::DetachFromNode(CQWorldNode* node)
{
    if (node == nullptr)
        return;
    node->DetachFromNode();
    node->DetachAttached();
}
