#pragma once
// The collision nodes' operations that the simulation's tree owns, in one table the bodies,
// systems and simulation behaviours call through.

#include "engine/collision/collision_node.h"
#include "maths/maths_types.h"

#include <cstdint>

// The node and tree operations of the simulation. The table may be replaced as a whole (tests
// record through it); the defaults are the tree's own operations.
struct CollNodeCalls {
    // Creates the node when *handle is null; a pooled empty box when none is given and the kind
    // flags have 0x40 or 0x400; clears the node's arrays and links; records the owner (the
    // leaf's object); the kind flags given plus 0x8000 with an owner or 0x10 without, plus
    // 0x800. 0 when no node could be made (nothing is touched then).
    int (*init)(collNodeRef* handle, uint32_t kindFlags, void* owner, CollAABox* box, int ignored, const char* name,
                int flag);
    // Takes the node out of its tree, returns a pooled box, the item pair and the slot; the
    // handle becomes null.
    void (*release)(collNodeRef* handle, const char* name, int flag);
    void (*setBounds)(const collNodeRef& node, float radius, CollAABox* box, void* shapeData);
    void (*setFlags)(const collNodeRef& node, uint32_t mask1, uint32_t value1, uint32_t mask2, uint32_t value2,
                     int refitParent, int updateGroup);
    void (*setKindFlags)(const collNodeRef& node, uint32_t mask, uint32_t values);
    void (*setMotion)(const collNodeRef& node, const Vector3& position, const Vector3& displacement, float sweep);
    void (*treeInsert)(void* tree, const collNodeRef& node, const collNodeRef& parent, int mode);
    // The node's children move to its parent; the third argument is not read.
    void (*treeRemove)(void* tree, const collNodeRef& node, int keepChildren);
    void (*treeRefit)(void* tree, const collNodeRef& node, int mode);
    // Moves the node (with its children) under another parent of the same tree.
    void (*treeUpdate)(const collNodeRef& node, const collNodeRef& parent, int flag);
};

// The table in use. Setting null restores the defaults; returns the previous table.
const CollNodeCalls& collGetNodeCalls();
const CollNodeCalls* collSetNodeCalls(const CollNodeCalls* calls);
const CollNodeCalls& collDefaultNodeCalls();
