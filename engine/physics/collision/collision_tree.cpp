#include "engine/physics/collision/collision_tree.h"

#include "engine/physics/collision/collision_node_calls.h"
#include "engine/physics/collision/collision_pairs.h"
#include "engine/physics/collision/collision_refit.h"
#include "engine/physics/collision/collision_tree_detail.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>
#include <new>

using namespace coll_tree_detail;

namespace {

inline float Min(float a, float b)
{
    return b < a ? b : a;
}
inline float Max(float a, float b)
{
    return b > a ? b : a;
}

constexpr uint32_t kAllWords = 0xFFFFFFFF;
constexpr uint32_t kRuleCategoryMask = kCollWordStatic | kCollWordDynamic;
constexpr uint32_t kRuleIgnoreMask = kCollWordStatic | kCollWordAsleep | kCollWordParkedStatic;
constexpr char kTag[] = "CollTree";

void MakeEmptyRing(const collNodeRef& head)
{
    Next(head) = head;
    Prev(head) = head;
}

// Links the node after `after` in its ring. Both by value: a caller may pass a link field that
// the linking rewrites.
void LinkAfter(const collNodeRef node, const collNodeRef after)
{
    const collNodeRef next = Next(after);
    Prev(node) = after;
    Next(node) = next;
    Prev(next) = node;
    Next(after) = node;
}

// Joins the node's neighbours; its own links are left as they are.
void JoinNeighbours(const collNodeRef node)
{
    const collNodeRef next = Next(node);
    const collNodeRef prev = Prev(node);
    Next(prev) = next;
    Prev(next) = prev;
}

// Awake nodes go first after the head, sleeping ones last before it.
void LinkByState(const collNodeRef node, const collNodeRef head)
{
    if (collNodeIsAsleep(node))
        LinkAfter(node, Prev(head));
    else
        LinkAfter(node, head);
}

void AddToAncestors(const collNodeRef& from, int32_t count)
{
    for (collNodeRef at = from; !IsNull(at); at = Parent(at))
        collNodeSetCount(at, Count(at) + count);
}

// The parent takes in the node's bounds without a refit: constant time, and never shrinking. A
// node with no object below it has no bounds worth taking (the refit passes it over too).
void MergeBounds(const collNodeRef& parent, const collNodeRef& node, bool parentWasEmpty)
{
    if (Count(node) == 0)
        return;
    CollAABox* parentBox = collNodeGetBox(parent);
    const CollAABox* nodeBox = collNodeGetBox(node);
    Vector3& parentCentre = Centre(parent);
    const Vector3& nodeCentre = Centre(node);
    if (parentWasEmpty) {
        if (parentBox && nodeBox)
            *parentBox = *nodeBox;
        parentCentre = nodeCentre;
        SweepEnd(parent) = {nodeCentre.x + Motion(parent).x, nodeCentre.y + Motion(parent).y,
                            nodeCentre.z + Motion(parent).z, SweepEnd(parent).w};
        Radius(parent) = Radius(node);
        return;
    }
    if (parentBox && nodeBox) {
        parentBox->min = {Min(parentBox->min.x, nodeBox->min.x), Min(parentBox->min.y, nodeBox->min.y),
                          Min(parentBox->min.z, nodeBox->min.z), parentBox->min.w};
        parentBox->max = {Max(parentBox->max.x, nodeBox->max.x), Max(parentBox->max.y, nodeBox->max.y),
                          Max(parentBox->max.z, nodeBox->max.z), parentBox->max.w};
    }
    const float dx = nodeCentre.x - parentCentre.x;
    const float dy = nodeCentre.y - parentCentre.y;
    const float dz = nodeCentre.z - parentCentre.z;
    const float reach = std::sqrt(dx * dx + dy * dy + dz * dz) + Radius(node);
    if (reach > Radius(parent))
        Radius(parent) = reach;
}

// Gives the parent a ring for its children: its spare head, or a new one it keeps.
bool GiveChildRing(const collNodeRef& parent)
{
    collNodeRef head = kCollNullNode;
    if (Kind(parent) & kCollNodeHasSpareHead) {
        head = collNodeFromHandle(SpareHead(parent));
    } else {
        if (!collNodeInit(&head, 0, nullptr, nullptr, kTag))
            return false;
        SpareHead(parent) = head.handle;
        Kind(parent) |= kCollNodeHasSpareHead;
    }
    MakeEmptyRing(head);
    ChildRing(parent) = head;
    return true;
}

// The parent's children are counted first, so that a child re-filed to either end of the ring
// while the scan runs is still met once and the scan still ends.
int32_t RingLength(const collNodeRef& head)
{
    int32_t n = 0;
    for (collNodeRef at = Next(head); !Same(at, head); at = Next(at))
        ++n;
    return n;
}

struct WalkContext {
    CollTree* tree;
    CollTreeVisit visit;
    void* argument;
};

void WalkAdapter(collTree*, const collNodeRef& node, uintptr_t user)
{
    auto* context = reinterpret_cast<WalkContext*>(user);
    context->visit(context->tree, node, context->argument);
}

void ForgetTreeAndChildren(CollTree*, const collNodeRef& node, void*)
{
    TreeOf(node) = nullptr;
    ChildRing(node) = kCollNullNode;
}

// A stale reference is reported under the operation's name.
bool Usable(const collNodeRef& node, const char* operation)
{
    if (collNodeInUse(node))
        return true;
    if (IsNull(node))
        bkMessage("%s: no node given; refused\n", operation);
    else
        bkMessage("%s: node %08x is not in use; ignored\n", operation, node.handle);
    return false;
}

void ReleaseOwn(collNodeRef* node)
{
    if (!IsNull(*node))
        collNodeRelease(node, kTag);
}

} // namespace

void collNodeSetCount(const collNodeRef& node, int32_t count)
{
    const int32_t previous = Count(node);
    Count(node) = count;
    uint32_t& kind = Kind(node);
    if (count == 0)
        kind &= ~(kCollNodeHasObjects | kCollNodeManyObjects);
    else if (count == 1)
        kind = (kind | kCollNodeHasObjects) & ~kCollNodeManyObjects;
    else if (previous < 2)
        kind |= kCollNodeHasObjects | kCollNodeManyObjects;
}

bool collNodeIsAsleep(const collNodeRef& node)
{
    const uint32_t* words = Words(node);
    return (words[0] & words[1] & kCollWordAsleep) != 0;
}

int collNodeInit(collNodeRef* node, uint32_t kind, void* object, CollAABox* box, const char* tag)
{
    if (collNodeExists(*node)) {
        kind |= kCollNodeIsReinitialised;
    } else if (!collNodeCreate(node, tag, 0)) {
        bkMessage("collNodeInit: the pool CollisionNode has no node for %s\n", tag ? tag : "a node");
        return 0;
    }
    if (!box && (kind & (kCollNodeRefitsBounds | kCollNodeWantsBox)) && collGetBoxPool()) {
        int32_t page = -1, slot = -1;
        // A box the pool cannot give leaves the node without one: its refits use a scratch box.
        if (!collGetBoxPool()->Alloc(&page, &slot, &box))
            box = nullptr;
    }
    if (box)
        kind |= kCollNodeHasBox;
    const collNodeRef n = *node;
    Kind(n) = 0;
    Item(n) = nullptr;
    Prev(n) = kCollNullNode;
    Next(n) = kCollNullNode;
    ChildRing(n) = kCollNullNode;
    Parent(n) = kCollNullNode;
    Target(n) = kCollNullNode;
    n.block->creator[Slot(n)] = nullptr;
    TreeOf(n) = nullptr;
    Object(n) = object;
    Radius(n) = 0.0f;
    Words(n)[0] = 0;
    Words(n)[1] = 0;
    SpareHead(n) = kCollNoNode;
    collNodeSetBox(n, box);
    Centre(n) = {0.0f, 0.0f, 0.0f, 1.0f};
    Motion(n) = {0.0f, 0.0f, 0.0f, 0.0f};
    SweepEnd(n) = {0.0f, 0.0f, 0.0f, 1.0f};
    if (object) {
        Count(n) = 1;
        kind |= kCollNodeHasObjects;
    } else {
        Count(n) = 0;
        kind |= kCollNodeIsGroup;
    }
    kind |= kCollNodeRefitsWords;
    collNodeSetKindFlags(n, kAllWords, kind);
    return 1;
}

void collNodeSetKindFlags(const collNodeRef& node, uint32_t mask, uint32_t values)
{
    if (mask & kCollNodeIsDynamic) {
        // The words follow the dynamic bit even when it does not change: a static node parks
        // its own ignores-static setting in 0x40 while it ignores static nodes itself.
        const uint32_t category = Words(node)[0];
        const uint32_t ignore = Words(node)[1];
        uint32_t newCategory, newIgnore;
        if (values & kCollNodeIsDynamic) {
            newCategory = (category & ~kCollWordStatic) | kCollWordDynamic;
            newIgnore = (ignore & ~(kCollWordAsleep | kCollWordParkedStatic | kCollWordStatic)) |
                        ((ignore & kCollWordParkedStatic) ? kCollWordStatic : 0);
        } else {
            newCategory = (category | kCollWordStatic) & ~kCollWordDynamic;
            newIgnore = (ignore & ~kCollWordParkedStatic) | kCollWordStatic | kCollWordAsleep |
                        ((ignore & kCollWordStatic) ? kCollWordParkedStatic : 0);
        }
        if (TreeOf(node))
            collNodeSetFlags(node, kRuleCategoryMask, newCategory, kRuleIgnoreMask, newIgnore, 1, 0);
        else
            collNodeSetFlagWords(node, kRuleCategoryMask, newCategory, kRuleIgnoreMask, newIgnore);
    }
    Kind(node) = (Kind(node) & ~mask) | (values & mask);
}

void collNodeSetFlags(const collNodeRef node, uint32_t mask1, uint32_t value1, uint32_t mask2, uint32_t value2,
                      int refitParent, int toChildren)
{
    if (!Usable(node, "collNodeSetFlags"))
        return;
    const bool wasAsleep = collNodeIsAsleep(node);
    collNodeSetFlagWords(node, mask1, value1, mask2, value2);
    auto* tree = static_cast<CollTree*>(TreeOf(node));
    if (!tree)
        return;
    const collNodeRef parent = Parent(node);
    if (((mask1 | mask2) & kCollWordAsleep) && collNodeIsAsleep(node) != wasAsleep) {
        // Only its place in the ring changes: its bounds are in its parent's already, and a
        // merge here would grow the parent without its ancestors following.
        JoinNeighbours(node);
        LinkByState(node, IsNull(parent) ? tree->rings.root : ChildRing(parent));
    }
    if (refitParent && !IsNull(parent))
        collTreeRefit(tree, parent, kCollRefitWords | kCollRefitClimb);
    if (toChildren && !IsNull(ChildRing(node))) {
        const collNodeRef head = ChildRing(node);
        collNodeRef child = Next(head);
        for (int32_t n = RingLength(head); n > 0; --n) {
            const collNodeRef next = Next(child);
            if (TreeOf(child))
                collNodeSetFlags(child, mask1, value1, mask2, value2, 0, 1);
            else
                collNodeSetFlagWords(child, mask1, value1, mask2, value2);
            child = next;
        }
    }
}

void collNodeSetBounds(const collNodeRef& node, float radius, CollAABox* box, void* plane)
{
    Radius(node) = radius;
    collNodeSetBox(node, box);
    collNodeSetShapeData(node, plane);
}

int collNodeLink(CollTree* tree, const collNodeRef node, const collNodeRef parent, int refit, int counts)
{
    if (IsNull(parent)) {
        LinkByState(node, tree->rings.root);
        Parent(node) = kCollNullNode;
        return 1;
    }
    const bool parentWasEmpty = Count(parent) == 0;
    if (IsNull(ChildRing(parent)) && !GiveChildRing(parent))
        return 0;
    LinkByState(node, ChildRing(parent));
    Parent(node) = parent;
    if (counts && Count(node) != 0)
        AddToAncestors(parent, Count(node));
    if (refit && !collRefitsDeferred()) {
        collTreeRefit(tree, parent, kCollRefitBounds | kCollRefitWords | kCollRefitClimb);
        return 1;
    }
    if (collRefitsDeferred())
        collQueueRefit(tree);
    MergeBounds(parent, node, parentWasEmpty);
    return 1;
}

void collNodeUnlink(CollTree* tree, const collNodeRef node, int refit, int counts)
{
    const collNodeRef parent = Parent(node);
    if (!IsNull(parent) && Same(Next(node), Prev(node)) && Same(Next(node), ChildRing(parent)))
        ChildRing(parent) = kCollNullNode;  // the head stays the parent's spare
    JoinNeighbours(node);
    if (counts && Count(node) != 0)
        AddToAncestors(parent, -Count(node));
    if (refit && !IsNull(parent))
        collTreeRefit(tree, parent, kCollRefitBounds | kCollRefitWords | kCollRefitClimb);
}

void collTreeInsert(CollTree* tree, const collNodeRef node, const collNodeRef parent, int refit)
{
    if (!tree)
        return;
    if (!Usable(node, "collTreeInsert"))
        return;
    if (TreeOf(node)) {
        // A second insertion would count the node twice and link it into two rings.
        bkMessage("collTreeInsert: node %08x is in a tree already; refused\n", node.handle);
        return;
    }
    if (!IsNull(parent) && (!Usable(parent, "collTreeInsert") || TreeOf(parent) != tree)) {
        bkMessage("collTreeInsert: the parent of node %08x is not in this tree; refused\n", node.handle);
        return;
    }
    if (!IsNull(Next(node))) {
        JoinNeighbours(node);
        Next(node) = kCollNullNode;
        Prev(node) = kCollNullNode;
    }
    TreeOf(node) = tree;
    ++tree->nodeCount;
    if (!collNodeLink(tree, node, parent, refit, 1)) {
        bkMessage("collTreeInsert: no ring head for the children of %08x; node %08x goes on the top level\n",
                  parent.handle, node.handle);
        collNodeLink(tree, node, kCollNullNode, refit, 1);
    }
    ChildRing(node) = kCollNullNode;
}

void collTreeRemove(CollTree* tree, const collNodeRef node)
{
    if (!tree || !Usable(node, "collTreeRemove"))
        return;
    if (TreeOf(node) != tree) {
        bkMessage("collTreeRemove: node %08x is not in this tree; ignored\n", node.handle);
        return;
    }
    const collNodeRef parent = Parent(node);
    while (!IsNull(ChildRing(node))) {
        const collNodeRef child = Next(ChildRing(node));
        collNodeUnlink(tree, child, 0, 0);
        if (!collNodeLink(tree, child, parent, 0, 0))
            collNodeLink(tree, child, kCollNullNode, 0, 0);  // never lose a child for want of a head
        collNodeSetCount(node, Count(node) - Count(child));
    }
    collNodeUnlink(tree, node, 1, 1);

    const collNodeRef detached = tree->detached;
    for (collNodeRef at = Next(detached); !Same(at, detached); at = Next(at))
        if (Same(Parent(at), node))
            Parent(at) = kCollNullNode;
    const collNodeRef reservedRing = ChildRing(tree->rings.excluded);
    if (!IsNull(reservedRing))
        for (collNodeRef at = Next(reservedRing); !Same(at, reservedRing); at = Next(at))
            if (Same(Target(at), node))
                Target(at) = kCollNullNode;

    ChildRing(node) = kCollNullNode;
    LinkAfter(node, detached);
    TreeOf(node) = nullptr;
    --tree->nodeCount;
}

void collTreeUpdate(const collNodeRef node, const collNodeRef parent, int refit)
{
    if (!Usable(node, "collTreeUpdate"))
        return;
    auto* tree = static_cast<CollTree*>(TreeOf(node));
    if (!tree) {
        bkMessage("collTreeUpdate: node %08x is in no tree; ignored\n", node.handle);
        return;
    }
    if (!IsNull(parent) && (!Usable(parent, "collTreeUpdate") || TreeOf(parent) != tree)) {
        bkMessage("collTreeUpdate: the new parent of node %08x is not in its tree; ignored\n", node.handle);
        return;
    }
    collNodeUnlink(tree, node, refit, 1);
    if (!collNodeLink(tree, node, parent, refit, 1)) {
        bkMessage("collTreeUpdate: no ring head for the children of %08x; node %08x goes on the top level\n",
                  parent.handle, node.handle);
        collNodeLink(tree, node, kCollNullNode, refit, 1);
    }
}

void collNodeFree(collNodeRef* node, const char* tag)
{
    if (!collNodeExists(*node))
        return;
    const collNodeRef n = *node;
    if (Kind(n) & kCollNodeHasSpareHead) {
        collNodeRef head = collNodeFromHandle(SpareHead(n));
        Kind(n) &= ~kCollNodeHasSpareHead;
        if (collNodeExists(head))
            collNodeRelease(&head, tag);
    }
    Kind(n) = 0;
    if (collGetNodePool())
        collGetNodePool()->Free(collHandlePage(n.handle), Slot(n));
    *node = kCollNullNode;
}

void collNodeRelease(collNodeRef* node, const char* tag)
{
    if (!collNodeExists(*node))
        return;
    if (!Usable(*node, "collNodeRelease"))
        return;
    const collNodeRef n = *node;
    if (void* tree = TreeOf(n))
        collGetNodeCalls().treeRemove(tree, n, 0);
    if (!IsNull(Next(n))) {
        if (!Same(Next(n), n))
            JoinNeighbours(n);
        Next(n) = kCollNullNode;
        Prev(n) = kCollNullNode;
    }
    if (CollAABox* box = collNodeGetBox(n)) {
        // A box the pool did not hand out (a body's own) lies outside its pages and stays.
        if (collGetBoxPool())
            collGetBoxPool()->FreeByPointer(&box);
        collNodeSetBox(n, nullptr);
    }
    collNodeSetShapeData(n, nullptr);
    collNodeFree(node, tag);
}

CollTree* collTreeCreate(CollTree* record, uint32_t options, const AllocParams* params)
{
    CollTree* tree = record;
    if (!tree) {
        const AllocParams& use = params ? *params : MemoryCategoryTable[kMemCategoryCollision];
        tree = static_cast<CollTree*>(
            bkAlloc(sizeof(CollTree), &use, kAllocKindRaw, alignof(CollTree), __FILE__, __LINE__));
        if (!tree) {
            bkMessage("collTreeCreate: no memory for a tree record\n");
            return nullptr;
        }
    }
    new (tree) CollTree{};
    tree->ownRecord = record ? 0 : 1;
    tree->rings.root = kCollNullNode;
    tree->rings.excluded = kCollNullNode;
    tree->detached = kCollNullNode;
    bool made = collNodeInit(&tree->rings.root, 0, nullptr, nullptr, kTag) != 0;
    if (made) {
        MakeEmptyRing(tree->rings.root);
        made = collNodeInit(&tree->rings.excluded, kCollReservedGroupKind, nullptr, nullptr, kTag) != 0;
    }
    if (made) {
        const collNodeRef reserved = tree->rings.excluded;
        Kind(reserved) &= ~kCollNodeRefitsWords;
        collNodeSetFlagWords(reserved, kAllWords, kAllWords, kAllWords, kAllWords);
        collTreeInsert(tree, reserved, kCollNullNode, 1);
        made = collNodeInit(&tree->detached, 0, nullptr, nullptr, kTag) != 0;
    }
    if (!made) {
        bkMessage("collTreeCreate: the pool CollisionNode has no node for the tree\n");
        // The reserved group leaves the half-made tree by hand: there is no detached ring yet.
        const collNodeRef reserved = tree->rings.excluded;
        if (!IsNull(reserved)) {
            TreeOf(reserved) = nullptr;
            Next(reserved) = kCollNullNode;
            Prev(reserved) = kCollNullNode;
            MakeEmptyRing(tree->rings.root);
        }
        ReleaseOwn(&tree->rings.excluded);
        ReleaseOwn(&tree->rings.root);
        if (!record)
            bkFree(tree, 1);
        return nullptr;
    }
    MakeEmptyRing(tree->detached);
    tree->options = options;
    return tree;
}

void collTreeDestroy(CollTree* tree)
{
    if (!tree)
        return;
    collUnqueueRefit(tree);
    collPairForgetKeptOrders(tree);
    const collNodeRef detached = tree->detached;
    for (collNodeRef at = Next(detached); !Same(at, detached);) {
        const collNodeRef next = Next(at);
        Parent(at) = kCollNullNode;
        Next(at) = kCollNullNode;
        ChildRing(at) = kCollNullNode;
        Prev(at) = kCollNullNode;
        Target(at) = kCollNullNode;
        TreeOf(at) = nullptr;
        at = next;
    }
    Next(detached) = kCollNullNode;
    Prev(detached) = kCollNullNode;
    collTreeWalk(tree, ForgetTreeAndChildren, nullptr, 0, 0, 0);
    // Each release leaves its ring consistent: the former top-level nodes stay a ring of their
    // own, which their creators' releases take apart.
    ReleaseOwn(&tree->rings.excluded);
    ReleaseOwn(&tree->detached);
    ReleaseOwn(&tree->rings.root);
    if (tree->ownRecord)
        bkFree(tree, 1);
}

void collTreeWalk(CollTree* tree, CollTreeVisit visit, void* argument, uint32_t kindMask, int skipSleeping,
                  int skipEmpty)
{
    WalkContext context{tree, visit, argument};
    collWalkNodes(&tree->rings, tree->rings.root, WalkAdapter, reinterpret_cast<uintptr_t>(&context), kindMask,
                  skipSleeping, skipEmpty);
}
