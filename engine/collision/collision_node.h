#pragma once
// Collision nodes and their pools. Every object that takes part in collision owns one node.
// Nodes live in pages of the paged pool "CollisionNode": one cleared block per page holding a
// header of 17 pointers to parallel per-slot arrays, and the arrays behind it. A node is named
// by a 32-bit handle (page in the low 16 bits, slot in the high 16 bits) together with its
// page block. Boxes that nodes point at come from the paged pool "CollisionAABox".
//
// The node tree (insertion, removal, refit) and node initialisation and release belong to the
// simulation (engine/physics/collision/), which its callers reach through one table of calls
// (collision_node_calls.h).

#include "engine/collision/shape.h"
#include "maths/maths_types.h"
#include "platform/kernel/memory/paged_pool.h"

#include <cstddef>
#include <cstdint>

struct collNodeBlock;

struct collNodeRef {
    uint32_t handle;  // kCollNoNode for none
    collNodeBlock* block;
};
static_assert(sizeof(collNodeRef) == 16 && offsetof(collNodeRef, block) == 8);

// What the bodies call a node's handle: the handle word and its page block.
using CollNodeHandle = collNodeRef;

constexpr uint32_t kCollNoNode = 0xFFFFFFFF;
constexpr collNodeRef kCollNullNode = {kCollNoNode, nullptr};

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
inline bool collNodeExists(const collNodeRef& node)
{
    return node.handle != kCollNoNode && node.block != nullptr;
}

// Kind flag bits.
constexpr uint32_t kCollNodeKindNoOwner = 0x10;
constexpr uint32_t kCollNodeKindPooledBox = 0x440;  // with no box given, init takes a pooled one
constexpr uint32_t kCollNodeKindInitialised = 0x800;
constexpr uint32_t kCollNodeKindWalked = 0x8000;    // also: the node has an owner
constexpr uint32_t kCollNodeKindShapeData = 0x20000;
constexpr uint32_t kCollNodeKindBox = 0x40000;
constexpr uint32_t kCollNodeKindFastMover = 0x80000;

// Bit of both state flag words: the node is left out of filtered walks (a sleeping body).
constexpr uint32_t kCollNodeStateSkipped = 0x10;

// The header of a page: one pointer per per-slot array, in this order. The node tree
// (engine/physics/collision/collision_tree.h) gives the links and counts their meaning.
struct collNodeBlock {
    Vector3* displacement;      // 0: motion over the step, its length in w
    Vector3* startPosition;     // 1: bounding-sphere centre
    Vector3* endPosition;       // 2: centre plus motion
    collNodeRef* parent;        // 3: kept while the node is detached
    collNodeRef* target;        // 4: a node this one refers to
    collNodeRef* nextSibling;   // 5
    collNodeRef* prevSibling;   // 6
    collNodeRef* childHead;     // 7: head node of the ring of children; kCollNoNode without
    uint32_t (*stateFlags)[2];  // 8: categories, ignored categories
    uint32_t* kindFlags;        // 9
    int32_t* objectCount;       // 10: objects in the node's subtree, its own included
    float* radius;              // 11
    void** creator;             // 12: what made the node; the tree never reads it
    void** tree;                // 13: the tree the node is in, or null
    void** item;                // 14: the box, the shape data, or a CollNodeItemPair of both
    void** owner;               // 15: the leaf's object (a body); null for a group
    uint32_t* spareHead;        // 16: handle of the ring head kept for the children
};
constexpr int kCollNodeArrayCount = 17;
static_assert(sizeof(collNodeBlock) == kCollNodeArrayCount * sizeof(void*));

// Width of one entry of array `index` with pointers of `pointerWidth` bytes: 16 for the
// vectors, a handle word and a page pointer for the links, pointers for arrays 12-15.
constexpr size_t collNodeEntryWidth(int index, size_t pointerWidth)
{
    if (index < 3)
        return 16;
    if (index < 8)
        return pointerWidth == 4 ? 8 : 2 * pointerWidth;
    if (index == 8)
        return 8;
    if (index >= 12 && index <= 15)
        return pointerWidth;
    return 4;
}
static_assert(collNodeEntryWidth(3, sizeof(void*)) == sizeof(collNodeRef));
static_assert(collNodeEntryWidth(12, sizeof(void*)) == sizeof(void*));
static_assert(collNodeEntryWidth(13, sizeof(void*)) == sizeof(void*));
static_assert(collNodeEntryWidth(8, sizeof(void*)) == sizeof(uint32_t[2]));

// Both items of a node with shape data and a box: shape data first, box second.
struct CollNodeItemPair {
    void* shapeData;
    CollAABox* box;
};

// Page contents of the "CollisionNode" pool. A slot handed out has no kind flags, no links
// and no children.
struct collNodeEntries {
    using Entry = collNodeBlock;
    static constexpr size_t kEntrySize = 0;  // nodes are named by handle, not by address

    static void* MakeBlock(uint16_t count, const AllocParams& params);
    static void FreeBlock(void* block);
    static collNodeBlock* Construct(void* block, uint16_t slot);
    static void Destroy(void*, uint16_t) {}
};

using collNodePool = bkPagedPool<collNodeEntries>;

// Bytes of one page of n entries (header and arrays, each array 16-byte aligned).
size_t collNodePageBytes(uint16_t entries);

// Entries of the "CollisionAABox" pool: a fresh box is empty.
constexpr float kCollEmptyBoxLimit = 1.1342745e38f;
struct collBoxEntries {
    using Entry = CollAABox;
    static constexpr size_t kEntrySize = sizeof(CollAABox);

    static void* MakeBlock(uint16_t count, const AllocParams& params);
    static void FreeBlock(void* block);
    static CollAABox* Construct(void* block, uint16_t slot);
    static void Destroy(void*, uint16_t) {}
};
using collBoxPool = bkPagedPool<collBoxEntries>;

// Start-up sizes of both pools, and the limits boot settings are held to.
constexpr int kCollNodeDefaultPages = 100;
constexpr int kCollNodeDefaultEntries = 128;
constexpr int kCollNodeDefaultPrealloc = 0;
constexpr int kCollNodeDefaultDeleteEmpty = 1;
constexpr int kCollNodeMaxEntries = 65535;
constexpr int kCollNodeMaxPages = 65535;

// Makes both pools (or configures them again): named, with the parameters given or those of
// the "Collision" category, releasing empty pages when asked, taking the entries per page
// only while no page has contents, and reserving the pages (the preallocated ones with
// contents). Values out of range are refused with a message and the defaults stand.
void collCreateNodePools(int pages, int entriesPerPage, int preallocatedPages, int deleteWhenEmpty,
                         const AllocParams* params);
// Destroys both pools, running the clean-up of the entries still used.
void collDestroyNodePools();
// Null before collCreateNodePools and after collDestroyNodePools.
collNodePool* collGetNodePool();
collBoxPool* collGetBoxPool();

// The page builder: one cleared block of the header and the 17 arrays of n entries, with the
// parameters given or those of the default heap's current category. 0 when the allocation
// fails. The block is returned through *contents.
int collNodePageContents(void** contents, uint16_t entries, const AllocParams* params);
// Clears a slot's kind flags (and its links) as the pool hands it out.
void collNodeClearSlot(collNodeBlock* block, uint16_t slot);

// Takes a slot from "CollisionNode" under the pool's lock. 1 with the handle filled; 0 with
// the null handle when the pool cannot give one (callers must refuse then).
int collNodeCreate(collNodeRef* handle, const char* name, int flag);

// The node of a handle word (as the simulation's calls hand them out) with its page block
// found in the pool; the null handle for -1, without a pool, or for a page the pool lacks.
collNodeRef collNodeFromHandle(uint32_t handle);
// Whether the node's slot is handed out by the pool and its page block is the one given: a
// reference kept after its node was freed fails this (handles carry no generation).
bool collNodeInUse(const collNodeRef& node);

// Word 1 := (word 1 and not mask 1) or (mask 1 and value 1); the same for word 2. Returns the
// new second word.
uint32_t collNodeSetFlagWords(const collNodeRef& node, uint32_t mask1, uint32_t value1, uint32_t mask2,
                              uint32_t value2);
// Clears the displacement and the fast-mover bit; a node with shape data (a plane) stores the
// point of its plane through the origin nearest to the position. The end position follows.
void collNodeSetPosition(const collNodeRef& node, const Vector3& position);

CollAABox* collNodeGetBox(const collNodeRef& node);
void* collNodeGetShapeData(const collNodeRef& node);
// Sets or clears (null) one of the two items; with both, they share an item pair. 0 when the
// pair cannot be allocated (nothing changed).
int collNodeSetBox(const collNodeRef& node, CollAABox* box);
int collNodeSetShapeData(const collNodeRef& node, void* shapeData);

// Slot accessors.
inline uint32_t& collNodeKind(const collNodeRef& node)
{
    return node.block->kindFlags[collHandleSlot(node.handle)];
}

