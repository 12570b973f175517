#pragma once
// The collision tree of a simulation world: collision nodes (engine/collision/collision_node.h)
// linked into rings of siblings under group nodes, with each group's object count, bounds and
// flag words summarising its children so that a search can pass a whole subtree over on one
// test. Every ring is closed by a head node of the same pool; awake nodes stand before sleeping
// ones in every ring. The refit and its deferral are in collision_refit.h.

#include "engine/collision/collision_node.h"
#include "engine/collision/collision_walk.h"
#include "platform/kernel/memory/memory.h"

#include <cstdint>

// Kind flag bits of a node.
constexpr uint32_t kCollNodeIsDynamic = 0x1;
constexpr uint32_t kCollNodeIsSwept = 0x2;            // its motion widens its parent's box
constexpr uint32_t kCollNodeNoInnerPairs = 0x4;
constexpr uint32_t kCollNodeNeverPaired = 0x80;
constexpr uint32_t kCollNodeIsGroup = 0x10;           // made without an object
constexpr uint32_t kCollNodeRefitsBounds = 0x40;      // refit computes its bounds from its children
constexpr uint32_t kCollNodeWantsBox = 0x400;
constexpr uint32_t kCollNodeRefitsWords = 0x800;      // refit summarises its words from its children
constexpr uint32_t kCollNodeHasObjects = 0x8000;      // object count >= 1
constexpr uint32_t kCollNodeManyObjects = 0x10000;    // object count >= 2
constexpr uint32_t kCollNodeHasPlane = 0x20000;
constexpr uint32_t kCollNodeHasBox = 0x40000;
constexpr uint32_t kCollNodeIsMoving = 0x80000;
constexpr uint32_t kCollNodeHasSpareHead = 0x100000;  // the spare ring head field is valid
constexpr uint32_t kCollNodeIsReinitialised = 0x80000000;

// Flag word bits (category word, ignore word).
constexpr uint32_t kCollWordStatic = 0x1;
constexpr uint32_t kCollWordDynamic = 0x2;
constexpr uint32_t kCollWordAsleep = 0x10;            // asleep when set in both words
constexpr uint32_t kCollWordParkedStatic = 0x40;      // ignore word: own ignores-static while static

constexpr float kCollUnbounded = 1e18f;               // radius of a node without bounds (a plane)
constexpr uint32_t kCollReservedGroupKind = 0x84;
constexpr uint32_t kCollTreeNoSweeps = 0x2;           // option: refit and pair search ignore motion

struct CollPairKeptOrders;

struct alignas(128) CollTree {
    uint32_t options;
    collTree rings;          // root ring head, and the reserved group the walks pass over
    int32_t nodeCount;       // nodes inserted and not removed
    collNodeRef detached;    // head of the ring of removed nodes not yet released
    CollTree* queueLink;     // next tree waiting for a refit; null when last or not queued
    int32_t ownRecord;       // the record was allocated by collTreeCreate
    CollPairKeptOrders* keptOrders;  // the pair search's sorted rings, kept between passes (null: none yet)
};

// Makes a tree in the record given or in a new one (128-byte aligned, from the parameters given
// or the "Collision" category). Null, with nothing held, when the record or one of the tree's
// three own nodes cannot be had.
CollTree* collTreeCreate(CollTree* record, uint32_t options, const AllocParams* params);
// Detaches every node (their creators release them later), releases the tree's own nodes,
// takes the tree out of the refit queue and frees a record collTreeCreate allocated.
void collTreeDestroy(CollTree* tree);
// Puts a node that is in no tree under the parent (null: the top level). A null tree does
// nothing; a null or stale node or parent is refused with a message.
void collTreeInsert(CollTree* tree, collNodeRef node, collNodeRef parent, int refit);
// Takes the node out: its children move to its parent, its objects leave its ancestors, and it
// waits in the detached ring remembering its parent.
void collTreeRemove(CollTree* tree, collNodeRef node);
// Moves a node of a tree, with its subtree, under another parent of the same tree.
void collTreeUpdate(collNodeRef node, collNodeRef parent, int refit);

using CollTreeVisit = void (*)(CollTree* tree, const collNodeRef& node, void* argument);
// Calls visit for the nodes of the tree, children before their parent; kindMask non-zero: only
// nodes sharing a kind bit with it. skipSleeping passes over sleeping nodes and the reserved
// group, skipEmpty over nodes with no object below them, each with its subtree.
void collTreeWalk(CollTree* tree, CollTreeVisit visit, void* argument, uint32_t kindMask, int skipSleeping,
                  int skipEmpty);

// Operations that relink take their references by value: a caller may pass a link field of a
// node that the operation rewrites. Init returns 1, or 0 with a message when the pool has no node (nothing
// touched then).
int collNodeInit(collNodeRef* node, uint32_t kind, void* object, CollAABox* box, const char* tag);
void collNodeRelease(collNodeRef* node, const char* tag);
void collNodeFree(collNodeRef* node, const char* tag);
void collNodeSetBounds(const collNodeRef& node, float radius, CollAABox* box, void* plane);
void collNodeSetFlags(collNodeRef node, uint32_t mask1, uint32_t value1, uint32_t mask2, uint32_t value2,
                      int refitParent, int toChildren);
void collNodeSetKindFlags(const collNodeRef& node, uint32_t mask, uint32_t values);
bool collNodeIsAsleep(const collNodeRef& node);
// Ring linking with counts and bounds; 0 when the parent needed a ring head and the pool had
// none (the node is then left unlinked).
int collNodeLink(CollTree* tree, collNodeRef node, collNodeRef parent, int refit, int counts);
void collNodeUnlink(CollTree* tree, collNodeRef node, int refit, int counts);
void collNodeSetCount(const collNodeRef& node, int32_t count);
