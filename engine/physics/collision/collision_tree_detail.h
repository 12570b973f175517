#pragma once
// Field access of one node for the tree and refit code: each reads one array of the node's page.

#include "engine/collision/collision_node.h"

namespace coll_tree_detail {

inline uint16_t Slot(const collNodeRef& node)
{
    return collHandleSlot(node.handle);
}
inline bool IsNull(const collNodeRef& node)
{
    return node.handle == kCollNoNode;
}
// References name the same node when their handles agree; the page pointer only saves a lookup.
inline bool Same(const collNodeRef& a, const collNodeRef& b)
{
    return a.handle == b.handle;
}
inline collNodeRef& Next(const collNodeRef& n)
{
    return n.block->nextSibling[Slot(n)];
}
inline collNodeRef& Prev(const collNodeRef& n)
{
    return n.block->prevSibling[Slot(n)];
}
inline collNodeRef& Parent(const collNodeRef& n)
{
    return n.block->parent[Slot(n)];
}
inline collNodeRef& ChildRing(const collNodeRef& n)
{
    return n.block->childHead[Slot(n)];
}
inline collNodeRef& Target(const collNodeRef& n)
{
    return n.block->target[Slot(n)];
}
inline uint32_t* Words(const collNodeRef& n)
{
    return n.block->stateFlags[Slot(n)];
}
inline uint32_t& Kind(const collNodeRef& n)
{
    return n.block->kindFlags[Slot(n)];
}
inline int32_t& Count(const collNodeRef& n)
{
    return n.block->objectCount[Slot(n)];
}
inline float& Radius(const collNodeRef& n)
{
    return n.block->radius[Slot(n)];
}
inline void*& TreeOf(const collNodeRef& n)
{
    return n.block->tree[Slot(n)];
}
inline void*& Item(const collNodeRef& n)
{
    return n.block->item[Slot(n)];
}
inline void*& Object(const collNodeRef& n)
{
    return n.block->owner[Slot(n)];
}
inline uint32_t& SpareHead(const collNodeRef& n)
{
    return n.block->spareHead[Slot(n)];
}
inline Vector3& Motion(const collNodeRef& n)
{
    return n.block->displacement[Slot(n)];
}
inline Vector3& Centre(const collNodeRef& n)
{
    return n.block->startPosition[Slot(n)];
}
inline Vector3& SweepEnd(const collNodeRef& n)
{
    return n.block->endPosition[Slot(n)];
}

// The node's box without a call: the refit reads it for every child.
inline CollAABox* BoxOf(const collNodeRef& n)
{
    const uint32_t kind = n.block->kindFlags[Slot(n)];
    if (!(kind & kCollNodeKindBox))
        return nullptr;
    void* item = n.block->item[Slot(n)];
    return (kind & kCollNodeKindShapeData) ? static_cast<CollNodeItemPair*>(item)->box : static_cast<CollAABox*>(item);
}

} // namespace coll_tree_detail
