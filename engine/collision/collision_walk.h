#pragma once
// Walks of the collision node hierarchy. Nodes live in the paged "CollisionNode" pool, whose
// page blocks keep per-slot arrays; a node is referred to by a 32-bit handle (page in the low
// 16 bits, slot in the high 16 bits) together with its page block. Nodes are linked into
// rings of siblings: a ring head is a node whose next sibling is the first node of the ring,
// and the last node's next sibling is the head again.
//
// Every walk is post-order: a node's callback runs after all callbacks of its subtree.

#include "engine/collision/collision_node.h"

#include <cstdint>

// The tree a walk runs over: its root ring's head and one node left out of filtered walks.
struct collTree {
    collNodeRef root;
    collNodeRef excluded;
};

using collWalkCallback = void (*)(collTree* tree, const collNodeRef& node, uintptr_t user);

// Walks the ring below `head`. kindMask non-zero: only nodes sharing a kind bit with it are
// called back (their children are walked regardless). skipFlagged: nodes with the skipped
// state bit, and the tree's excluded node, are left out with their subtrees. kindBit: nodes
// without kCollNodeKindWalked are left out with their subtrees.
void collWalkNodes(collTree* tree, const collNodeRef& head, collWalkCallback callback, uintptr_t user,
                   uint32_t kindMask, int skipFlagged, int kindBit);
// The same, from the tree's root ring.
void collWalkTree(collTree* tree, collWalkCallback callback, uintptr_t user, uint32_t kindMask, int skipFlagged,
                  int kindBit);

void collSwapNodeRefs(collNodeRef* a, collNodeRef* b);
