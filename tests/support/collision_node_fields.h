#pragma once
// A collision node's fields read straight from its page block, for the tree and pair tests
// that check what the tree stored.

#include "engine/collision/collision_node.h"

#include <cstdint>
#include <vector>

namespace test_support {

constexpr uint32_t kGroupKind = 0x440;  // bounds from children, wants a box
constexpr uint32_t kSwept = 0x2;
// A group's radius is its largest half side times this: the sphere about the cube.
constexpr float kRootThree = 1.7320508f;

inline uint16_t S(const collNodeRef& n)
{
    return collHandleSlot(n.handle);
}
inline bool IsNone(const collNodeRef& n)
{
    return n.handle == kCollNoNode;
}
inline uint32_t& KindOf(const collNodeRef& n)
{
    return n.block->kindFlags[S(n)];
}
inline uint32_t WordOf(const collNodeRef& n, int i)
{
    return n.block->stateFlags[S(n)][i];
}
inline void* TreeOfNode(const collNodeRef& n)
{
    return n.block->tree[S(n)];
}
inline const collNodeRef& RingOf(const collNodeRef& n)
{
    return n.block->childHead[S(n)];
}
inline float& RadiusOf(const collNodeRef& n)
{
    return n.block->radius[S(n)];
}

// Members of a ring in order, from the node after the head; a broken ring stops the count
// instead of looping for ever.
inline std::vector<collNodeRef> Members(const collNodeRef& head)
{
    std::vector<collNodeRef> out;
    if (IsNone(head))
        return out;
    for (collNodeRef at = head.block->nextSibling[S(head)]; at.handle != head.handle && out.size() < 100000;
         at = at.block->nextSibling[S(at)])
        out.push_back(at);
    return out;
}

} // namespace test_support
