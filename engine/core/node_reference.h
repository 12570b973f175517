#pragma once
// A reference to a world node by name hash, with the checked handle of the node it last
// resolved to.
//
// The node types come from the world subsystem: a node exposes its sector slot, node index,
// serial and name hash, and the world answers ResolveNodeReference(reference, context) for
// its node type, found by argument-dependent lookup (for world nodes: Resolve).

#include <cstdint>

class CQBehaviour;
class CQMode_World;
class CQWorldNode;

// {page index, slot, the slot's serial when taken}; {255, 255, 0} is none.
struct CQCheckedNodeHandle {
    uint8_t sectorSlot;
    uint8_t nodeIndex;
    uint16_t serial;

    // True while the slot is in use and still has the handle's serial; otherwise the handle
    // becomes none.
    bool Validate();
    // The node's own object, or null when the handle no longer validates.
    CQWorldNode* GetNode();
};
static_assert(sizeof(CQCheckedNodeHandle) == 4);

constexpr uint8_t kNoNodeSlot = 0xFF;
constexpr CQCheckedNodeHandle kNoNodeHandle = {kNoNodeSlot, kNoNodeSlot, 0};

// The node's own handle, or the none handle for null.
template <class Node>
CQCheckedNodeHandle CheckedHandleOf(const Node* node)
{
    if (!node)
        return kNoNodeHandle;
    return CQCheckedNodeHandle{node->sectorSlot, node->nodeIndex, node->serial};
}

struct CQNodeReference {
    uint32_t nameHash;
    uint32_t scope;
    CQCheckedNodeHandle handle;

    // The cached node while it is still there; otherwise looked up by name in the context's
    // world (the current world without a context in a sector). Nothing is cached here, so a
    // node that does not exist resolves to null every time.
    CQWorldNode* Resolve(CQWorldNode* context);
    // The first behaviour of the kind on the node named, else on the node a node reference
    // placed there; null when neither has one.
    CQBehaviour* FindBehaviour(int kind, CQWorldNode* context);
    // As Resolve in the given world (none: null), caching what it finds.
    CQWorldNode* ResolveInWorld(CQWorldNode* context, CQMode_World* world);
    // Names the node (scope 0) and caches it; null names nothing.
    void SetFromNode(CQWorldNode* node);

    template <class Node>
    void Set(const Node* node)
    {
        nameHash = node ? node->NameHash() : 0;
        scope = 0;
        handle = CheckedHandleOf(node);
    }

    // Resolves the reference and caches the found node's handle (none when nothing was
    // found); the name hash and scope stay.
    template <class Node>
    Node* Refresh(Node* context)
    {
        Node* node = ResolveNodeReference(*this, context);
        handle = CheckedHandleOf(node);
        return node;
    }
};
// Records that embed a reference keep it at 12 bytes: no pointer joins it.
static_assert(sizeof(CQNodeReference) == 12);

// The world's answer for world nodes: CQNodeReference::Resolve.
CQWorldNode* ResolveNodeReference(const CQNodeReference& reference, CQWorldNode* context);
