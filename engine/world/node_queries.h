#pragma once
// Searches over world nodes by where they sit (below a node, in a sector, in a world) and by
// what they are (entity class, behaviour kind, overlay): single-result searches, visitors that
// call a function on every match, and the gatherer that fills a list of at most 1000 nodes.

#include "engine/world/node_behaviour_block.h"

#include <cstdint>

class CQBehaviour;
struct EntityDataObject;
class CQMode_World;
class CQSector;
class CQWorldNode;

// The kind value that names no behaviour kind.
constexpr uint8_t kNoBehaviourKind = kEmptyBehaviourEntry;

// Visitor: (sector or null, node or null, user data) → 0 stops the visit.
using NodeVisitor = int (*)(CQSector* sector, CQWorldNode* node, void* data);

constexpr int32_t kGatheredNodesMax = 1000;
struct GatheredNodes {
    CQWorldNode* nodes[kGatheredNodesMax];
    int32_t count = 0;
};

// The overlay behaviour of the node that accepts the overlay kind. The menus own overlays;
// until they are built into the world the answer comes through an installed finder (none:
// no node has one).
using NodeOverlayFinder = CQBehaviour* (*)(CQWorldNode* node, int overlayKind);
NodeOverlayFinder SetNodeOverlayFinder(NodeOverlayFinder finder);
CQBehaviour* FindNodeOverlay(CQWorldNode* node, int overlayKind);

// Single-result searches: the children ring of `start`, or, without a start node or when it
// has no children, the sector's top-level ring; recursive searches each node's subtree right
// after the node, depth first.
CQWorldNode* FindNodeWithBehaviourInSubtree(CQSector* sector, CQWorldNode* start, int kind, int recursive,
                                            int includeStart);
CQBehaviour* FindOverlayInSubtree(CQSector* sector, CQWorldNode* start, int overlayKind, int recursive,
                                  int includeStart);
CQWorldNode* FindNodeInSubtree(CQSector* sector, CQWorldNode* start, uint32_t classHash, int exact, int recursive);
CQBehaviour* FindOverlayOfClassInSubtree(CQSector* sector, CQWorldNode* start, uint32_t classHash, int exact,
                                         int recursive);
bool IsNodeDescendantOf(const CQWorldNode* node, const CQWorldNode* other);
CQWorldNode* FindAncestorNode(const CQWorldNode* node, uint32_t classHash, int exact);

// Visitors: 1 when the whole scope was visited, 0 when the function stopped it or the scope
// or function is missing. Every match counts (when count is given) before the call.
int VisitSubtreeNodesOfClass(NodeVisitor visit, void* data, CQWorldNode* node, uint32_t classHash, int exact,
                             int32_t* count);
int VisitSectorNodesOfClass(NodeVisitor visit, void* data, CQSector* sector, uint32_t classHash, int exact,
                            int32_t* count);
int VisitWorldNodesOfClass(NodeVisitor visit, void* data, CQMode_World* world, uint32_t classHash, int exact,
                           int32_t* count);
int VisitSubtreeNodesWithKind(NodeVisitor visit, void* data, CQWorldNode* node, int kind, int32_t* count);
int VisitSectorNodesWithKind(NodeVisitor visit, void* data, CQSector* sector, int kind, int32_t* count);
int VisitWorldNodesWithKind(NodeVisitor visit, void* data, CQMode_World* world, int kind, int32_t* count);

// What the gatherer is given: the list and the class hash (0: any node).
struct GatherNodesData {
    GatheredNodes* list;
    uint32_t classHash;
};
int GatherNodeVisitor(CQSector* sector, CQWorldNode* node, void* data);
// The first scope given (world, sector, node) by class hash, else (kind not 50) by kind;
// the list is not emptied first. The list's count.
int32_t GatherNodes(GatheredNodes* list, CQMode_World* world, CQSector* sector, CQWorldNode* node,
                    uint32_t classHash, int kind);

// {key, value} pairs sorted by key (unsigned, ascending).
struct HashPair {
    uint32_t key;
    uint32_t value;
};
const HashPair* BinarySearchPairs(uint32_t key, const HashPair* table, int32_t count);

// Designer data's reference to a world object by name: resolved in the current world's
// object table and cached; an object not found (or no current world) is looked up again on
// the next call.
struct WorldObjectReference {
    uint32_t nameHash = 0;
    uint32_t word = 0;
    EntityDataObject* object = nullptr;

    EntityDataObject* Resolve();
};
