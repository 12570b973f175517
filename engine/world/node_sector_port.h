#pragma once
// What a world node's life cycle asks of the node operations that build on it: attachments,
// pool starts and the action list. The fallback runs the node's own operations; tests install
// a recorder in their place. Sectors, worlds and the hierarchy the node calls directly.

#include <cstdint>

class CQActionListEntry;
class CQMode_World;
class CQWorldNode;

class NodeSectorPort {
public:
    virtual ~NodeSectorPort() = default;

    // Attachments: resolved by name at stage 0; detached both ways (the node's own and the
    // nodes attached to it).
    virtual void ResolveAttachment(CQWorldNode* node);
    virtual void DetachFromNode(CQWorldNode* node);
    // The node's action list (its action-list behaviour's), or null; destroyed with the node.
    virtual CQActionListEntry* ActionListOf(CQWorldNode* node);
    virtual void DestroyActionList(CQWorldNode* node);
    // Stage 9 of a renderable node with pool info: its node pool and pool reference start.
    virtual void RunPoolStage(CQWorldNode* node, CQMode_World* world, int stage);
};

NodeSectorPort& GetNodeSectorPort();
// Installs a port (null restores the fallback); returns the previous one.
NodeSectorPort* SetNodeSectorPort(NodeSectorPort* port);
