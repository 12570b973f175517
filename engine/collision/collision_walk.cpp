#include "engine/collision/collision_walk.h"

namespace {

const collNodeRef& NextOf(const collNodeRef& node)
{
    return node.block->nextSibling[collHandleSlot(node.handle)];
}

template <bool Mask, bool Skip, bool KindBit>
void WalkRing(collTree* tree, const collNodeRef& head, collWalkCallback callback, uintptr_t user, uint32_t mask)
{
    if (head.handle == kCollNoNode || !head.block)
        return;
    collNodeRef node = NextOf(head);
    while (node.handle != head.handle) {
        const uint16_t slot = collHandleSlot(node.handle);
        collNodeBlock* block = node.block;
        const uint32_t kind = block->kindFlags[slot];
        const bool leftOut =
            (KindBit && !(kind & kCollNodeKindWalked)) ||
            (Skip && ((block->stateFlags[slot][0] & kCollNodeStateSkipped) || node.handle == tree->excluded.handle));
        if (leftOut) {
            node = block->nextSibling[slot];
            continue;
        }
        const collNodeRef children = block->childHead[slot];
        if (children.handle != kCollNoNode)
            WalkRing<Mask, Skip, KindBit>(tree, children, callback, user, mask);
        // The callback may unlink the node, so its successor is read first.
        const collNodeRef next = block->nextSibling[slot];
        if (!Mask || (kind & mask))
            callback(tree, node, user);
        node = next;
    }
}

} // namespace

void collWalkNodes(collTree* tree, const collNodeRef& head, collWalkCallback callback, uintptr_t user,
                   uint32_t mask, int skipFlagged, int kindBit)
{
    // One instance per combination, so no option is tested per node unless asked for.
    const int variant = (mask ? 4 : 0) | (skipFlagged ? 2 : 0) | (kindBit ? 1 : 0);
    switch (variant) {
    case 7: WalkRing<true, true, true>(tree, head, callback, user, mask); break;
    case 6: WalkRing<true, true, false>(tree, head, callback, user, mask); break;
    case 5: WalkRing<true, false, true>(tree, head, callback, user, mask); break;
    case 4: WalkRing<true, false, false>(tree, head, callback, user, mask); break;
    case 3: WalkRing<false, true, true>(tree, head, callback, user, mask); break;
    case 2: WalkRing<false, true, false>(tree, head, callback, user, mask); break;
    case 1: WalkRing<false, false, true>(tree, head, callback, user, mask); break;
    default: WalkRing<false, false, false>(tree, head, callback, user, mask); break;
    }
}

void collWalkTree(collTree* tree, collWalkCallback callback, uintptr_t user, uint32_t mask, int skipFlagged,
                  int kindBit)
{
    collWalkNodes(tree, tree->root, callback, user, mask, skipFlagged, kindBit);
}

void collSwapNodeRefs(collNodeRef* a, collNodeRef* b)
{
    const collNodeRef held = *a;
    *a = *b;
    *b = held;
}
