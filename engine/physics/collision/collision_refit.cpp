#include "engine/physics/collision/collision_refit.h"

#include "engine/physics/collision/collision_tree_detail.h"

#include <cmath>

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

// Process-wide: only the package handler, on the main thread, defers and flushes.
bool g_deferred = false;
CollTree* g_queueHead = nullptr;
CollTree* g_queueTail = nullptr;

constexpr uint32_t kEmptyCategory = 0x11;
constexpr uint32_t kEmptyIgnore = 0xFFFFFFFF;
constexpr uint32_t kAllWords = 0xFFFFFFFF;

// A child's extent: its box, or centre +- radius; false for an unbounded child (a plane).
inline bool ChildExtent(const collNodeRef& child, Vector3* low, Vector3* high)
{
    if (const CollAABox* box = BoxOf(child)) {
        *low = box->min;
        *high = box->max;
        return true;
    }
    const float r = Radius(child);
    if (r == kCollUnbounded)
        return false;
    const Vector3& c = Centre(child);
    *low = {c.x - r, c.y - r, c.z - r, 1.0f};
    *high = {c.x + r, c.y + r, c.z + r, 1.0f};
    return true;
}

void StoreWords(const collNodeRef& node, uint32_t category, uint32_t ignore)
{
    if (TreeOf(node))
        collNodeSetFlags(node, kAllWords, category, kAllWords, ignore, 0, 0);
    else
        collNodeSetFlagWords(node, kAllWords, category, kAllWords, ignore);
}

void RefitAwakeNode(CollTree* tree, const collNodeRef& node);

// Whether the awake refit descends into the node: awake (by its category word, as the walks
// tell it), something below it, not the reserved group, and children of its own.
inline bool Descends(const CollTree* tree, const collNodeRef& node, uint32_t kind)
{
    return !(Words(node)[0] & kCollWordAsleep) && (kind & kCollNodeHasObjects) &&
           node.handle != tree->rings.excluded.handle && !IsNull(ChildRing(node));
}

// One pass over the children: the AND of their words, their boxes and their sweeps. With
// `descend`, each awake child group is refitted first, in the same pass (the awake refit).
void Summarise(CollTree* tree, const collNodeRef& node, bool words, bool bounds, bool descend)
{
    uint32_t category = kAllWords;
    uint32_t ignore = kAllWords;
    CollAABox scratch;
    CollAABox* box = nullptr;
    if (bounds) {
        box = BoxOf(node);
        if (!box) {
            // Only the centre and radius of a node without a box change.
            const Vector3& c = Centre(node);
            const float r = Radius(node);
            scratch.min = {c.x - r, c.y - r, c.z - r, 1.0f};
            scratch.max = {c.x + r, c.y + r, c.z + r, 1.0f};
            box = &scratch;
        }
    }
    const bool sweeps = !(tree->options & kCollTreeNoSweeps);
    bool first = true;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    const collNodeRef head = ChildRing(node);
    for (collNodeRef at = Next(head); !Same(at, head);) {
        const collNodeRef child = at;
        at = Next(at);  // read first: a refitted child may be re-filed to the ring's end
        const uint32_t kind = Kind(child);
        if (!(kind & kCollNodeHasObjects))
            continue;
        if (descend && Descends(tree, child, kind))
            RefitAwakeNode(tree, child);
        if (words) {
            const uint32_t* w = Words(child);
            category &= w[0];
            ignore &= w[1];
        }
        Vector3 low, high;
        if (!bounds || !ChildExtent(child, &low, &high))
            continue;
        if (first) {
            lo[0] = low.x, lo[1] = low.y, lo[2] = low.z;
            hi[0] = high.x, hi[1] = high.y, hi[2] = high.z;
            first = false;
        } else {
            lo[0] = Min(lo[0], low.x), lo[1] = Min(lo[1], low.y), lo[2] = Min(lo[2], low.z);
            hi[0] = Max(hi[0], high.x), hi[1] = Max(hi[1], high.y), hi[2] = Max(hi[2], high.z);
        }
        if (sweeps && (kind & kCollNodeIsSwept)) {
            // Widened after the box is grown by this child: the order of children does not
            // matter, since growing and widening both only enlarge the box.
            const Vector3& m = Motion(child);
            const float motion[3] = {m.x, m.y, m.z};
            const float lows[3] = {low.x, low.y, low.z};
            const float highs[3] = {high.x, high.y, high.z};
            for (int axis = 0; axis < 3; ++axis) {
                if (motion[axis] > 0.0f)
                    hi[axis] = Max(hi[axis], highs[axis] + motion[axis]);
                else
                    lo[axis] = Min(lo[axis], lows[axis] + motion[axis]);
            }
        }
    }
    if (words)
        StoreWords(node, category, ignore);
    if (!bounds)
        return;
    if (!first) {
        box->min.x = lo[0], box->min.y = lo[1], box->min.z = lo[2];
        box->max.x = hi[0], box->max.y = hi[1], box->max.z = hi[2];
    }
    const float hx = (box->max.x - box->min.x) * 0.5f;
    const float hy = (box->max.y - box->min.y) * 0.5f;
    const float hz = (box->max.z - box->min.z) * 0.5f;
    collNodeSetPosition(node, {box->min.x + hx, box->min.y + hy, box->min.z + hz, 1.0f});
    Radius(node) = Max(hx, Max(hy, hz)) * kCollCubeDiagonal;
}

// A node of the awake refit: mode 3, its awake child groups refitted first in the same pass.
void RefitAwakeNode(CollTree* tree, const collNodeRef& node)
{
    const uint32_t kind = Kind(node);
    if (CollAABox* box = BoxOf(node))
        __builtin_prefetch(box, 1);
    Summarise(tree, node, (kind & kCollNodeRefitsWords) != 0, (kind & kCollNodeRefitsBounds) != 0, true);
}

// The top level of the awake refit, scanned up to its first sleeper (awake nodes stand first).
void RefitAwakeRing(CollTree* tree, const collNodeRef& head)
{
    for (collNodeRef at = Next(head); !Same(at, head);) {
        const collNodeRef node = at;
        at = Next(at);
        const uint32_t* w = Words(node);
        if ((w[0] & w[1] & kCollWordAsleep) != 0)
            break;  // asleep: so is every node after it
        if (Descends(tree, node, Kind(node)))
            RefitAwakeNode(tree, node);
    }
}

void RefitVisit(CollTree* tree, const collNodeRef& node, void*)
{
    collTreeRefit(tree, node, kCollRefitBounds | kCollRefitWords);
}

} // namespace

bool collRefitsDeferred()
{
    return g_deferred;
}

void collDeferRefits()
{
    g_deferred = true;
}

void collQueueRefit(CollTree* tree)
{
    if (!tree || tree == g_queueTail || tree->queueLink)
        return;
    if (g_queueTail)
        g_queueTail->queueLink = tree;
    else
        g_queueHead = tree;
    g_queueTail = tree;
}

void collUnqueueRefit(CollTree* tree)
{
    CollTree* previous = nullptr;
    for (CollTree* at = g_queueHead; at; previous = at, at = at->queueLink) {
        if (at != tree)
            continue;
        if (previous)
            previous->queueLink = at->queueLink;
        else
            g_queueHead = at->queueLink;
        if (g_queueTail == at)
            g_queueTail = previous;
        at->queueLink = nullptr;
        return;
    }
}

void collFlushRefits()
{
    g_deferred = false;
    while (CollTree* tree = g_queueHead) {
        g_queueHead = tree->queueLink;
        if (!g_queueHead)
            g_queueTail = nullptr;
        tree->queueLink = nullptr;
        collTreeWalk(tree, RefitVisit, nullptr, 0, 0, 0);
    }
}

void collTreeRefitAwake(CollTree* tree)
{
    if (!tree)
        return;
    if (g_deferred) {
        collQueueRefit(tree);
        return;
    }
    RefitAwakeRing(tree, tree->rings.root);
}

void collTreeRefit(CollTree* tree, collNodeRef node, int mode)
{
    if (!tree || IsNull(node))
        return;
    if (g_deferred) {
        collQueueRefit(tree);
        return;
    }
    if ((mode & kCollRefitChildren) && !IsNull(ChildRing(node))) {
        // Counted first: a child's words may re-file it to either end of the ring.
        const collNodeRef head = ChildRing(node);
        int32_t n = 0;
        for (collNodeRef at = Next(head); !Same(at, head); at = Next(at))
            ++n;
        collNodeRef child = Next(head);
        for (; n > 0; --n) {
            const collNodeRef next = Next(child);
            collTreeRefit(tree, child, mode & ~kCollRefitClimb);
            child = next;
        }
    }
    const uint32_t kind = Kind(node);
    if (CollAABox* box = BoxOf(node))
        __builtin_prefetch(box, 1);
    const bool bounds = (mode & kCollRefitBounds) && (kind & kCollNodeRefitsBounds);
    const bool words = (mode & kCollRefitWords) && (kind & kCollNodeRefitsWords);
    if (!(kind & kCollNodeHasObjects)) {
        if (bounds) {
            if (CollAABox* box = BoxOf(node)) {
                box->min = {0.0f, 0.0f, 0.0f, 1.0f};
                box->max = {0.0f, 0.0f, 0.0f, 1.0f};
            }
            Radius(node) = 0.0f;
        }
        if (words)
            StoreWords(node, kEmptyCategory, kEmptyIgnore);
    } else if (!IsNull(ChildRing(node)) && (words || bounds)) {
        Summarise(tree, node, words, bounds, false);
    }
    if (mode & kCollRefitClimb) {
        const collNodeRef parent = Parent(node);
        if (!IsNull(parent) && BoxOf(parent))
            collTreeRefit(tree, parent, mode & ~kCollRefitChildren);
    }
}

void collNodeSetMotion(const collNodeRef& node, const Vector3& position, const Vector3& motion, float length)
{
    Motion(node) = {motion.x, motion.y, motion.z, length};
    if (length >= kCollMovingLength)
        Kind(node) |= kCollNodeIsMoving;
    else
        Kind(node) &= ~kCollNodeIsMoving;
    Vector3& centre = Centre(node);
    centre = position;
    const auto* n = (Kind(node) & kCollNodeHasPlane) ? static_cast<const float*>(collNodeGetShapeData(node)) : nullptr;
    if (n) {
        const float d = n[0] * position.x + n[1] * position.y + n[2] * position.z;
        centre.x = position.x - d * n[0];
        centre.y = position.y - d * n[1];
        centre.z = position.z - d * n[2];
    }
    Vector3& end = SweepEnd(node);
    end.x = centre.x + motion.x;
    end.y = centre.y + motion.y;
    end.z = centre.z + motion.z;
}
