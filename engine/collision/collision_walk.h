#pragma once
// Walks of the collision node hierarchy. Nodes live in the paged "CollisionNode" pool, whose
// page blocks keep per-slot arrays; a node is referred to by a 32-bit handle (page in the low
// 16 bits, slot in the high 16 bits) together with its page block. Nodes are linked into
// rings of siblings: a ring head is a node whose next sibling is the first node of the ring,
// and the last node's next sibling is the head again.
//
// Every walk is post-order: a node's callback runs after all callbacks of its subtree.

#include "platform/kernel/memory/paged_pool.h"

#include <cstddef>
#include <cstdint>

struct collNodeBlock;

struct collNodeRef {
    uint32_t handle;  // kCollNoNode for none
    collNodeBlock* block;
};
static_assert(sizeof(collNodeRef) == 16 && offsetof(collNodeRef, block) == 8);

constexpr uint32_t kCollNoNode = 0xFFFFFFFF;

// Bit of a node's first state flag word: the node is left out of filtered walks.
constexpr uint32_t kCollNodeStateSkipped = 0x10;
// Kind flag bit that the kind-bit walks require.
constexpr uint32_t kCollNodeKindWalked = 0x8000;

constexpr int kCollHandleSlotShift = 16;
constexpr uint32_t kCollHandlePageMask = 0xFFFF;

inline uint32_t collMakeHandle(uint16_t page, uint16_t slot)
{
    return uint32_t(page) | (uint32_t(slot) << kCollHandleSlotShift);
}
inline uint16_t collHandlePage(uint32_t handle)
{
    return uint16_t(handle & kCollHandlePageMask);
}
inline uint16_t collHandleSlot(uint32_t handle)
{
    return uint16_t(handle >> kCollHandleSlotShift);
}

// The per-slot arrays of a collision node page that the walks read.
struct collNodeBlock {
    collNodeRef* nextSibling;
    collNodeRef* childHead;      // handle kCollNoNode without children
    uint32_t (*stateFlags)[2];
    uint32_t* kindFlags;
};

// Page contents of the "CollisionNode" pool: one block of parallel arrays per page. A new
// node has no sibling, no children and no flags.
struct collNodeEntries {
    using Entry = collNodeBlock;
    static constexpr size_t kEntrySize = 0;  // nodes are named by handle, not by address

    static void* MakeBlock(uint16_t count, const AllocParams& params);
    static void FreeBlock(void* block);
    static collNodeBlock* Construct(void* block, uint16_t slot);
    static void Destroy(void*, uint16_t) {}
};

using collNodePool = bkPagedPool<collNodeEntries>;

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
