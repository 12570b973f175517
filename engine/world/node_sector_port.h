#pragma once
// What a world node asks of its sector and world, and of the node operations that build on
// the node (deletion queue, hierarchy, attachments, show and enable). Those parts install
// their own answers; until then the fallback keeps a node out of any sector and world: it
// files nothing, queues nothing and answers "none".

#include <cstdint>

class CQBehaviour;
class CQMode_World;
class CQSector;
class CQWorldNode;

class NodeSectorPort {
public:
    virtual ~NodeSectorPort() = default;

    // The world that owns the sector, or null.
    virtual CQMode_World* SectorWorld(CQSector* /*sector*/) { return nullptr; }
    // Package id of the sector, and of the world's first sector.
    virtual int32_t SectorPackageId(CQSector* /*sector*/) { return -1; }
    virtual int32_t FirstSectorPackageId(CQMode_World* /*world*/) { return -1; }

    // The sector's per-kind behaviour lists.
    virtual void AddBehaviour(CQSector* /*sector*/, CQBehaviour* /*behaviour*/) {}
    virtual void RemoveBehaviourFromKindList(CQSector* /*sector*/, CQBehaviour* /*behaviour*/) {}
    // The sector's node lists: which list holds the node, the dirty mask, re-filing.
    virtual int ListIndexOfNode(CQSector* /*sector*/, CQWorldNode* /*node*/) { return 0; }
    virtual void MarkListDirty(CQSector* /*sector*/, int /*list*/) {}
    virtual void MarkWorldForResort(CQMode_World* /*world*/) {}
    virtual void Refile(CQSector* /*sector*/, CQWorldNode* /*node*/, int /*mode*/) {}

    // Node operations of the life cycle, hierarchy and attachments.
    virtual void QueueDelete(CQWorldNode* /*node*/) {}
    virtual void DetachFromNode(CQWorldNode* /*node*/) {}
    // Out of the name tree, the sibling ring and the sector.
    virtual void Unlink(CQWorldNode* /*node*/) {}
    virtual void DestroyActionList(CQWorldNode* /*node*/) {}
    virtual void Show(CQWorldNode* /*node*/, int /*show*/) {}
    virtual void Enable(CQWorldNode* /*node*/, int /*enable*/) {}
};

NodeSectorPort& GetNodeSectorPort();
// Installs a port (null restores the fallback); returns the previous one.
NodeSectorPort* SetNodeSectorPort(NodeSectorPort* port);
