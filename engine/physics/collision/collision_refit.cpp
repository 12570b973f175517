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
bool ChildExtent(const collNodeRef& child, Vector3* low, Vector3* high)
{
    if (const CollAABox* box = collNodeGetBox(child)) {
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

void Grow(CollAABox* box, const Vector3& low, const Vector3& high)
{
    box->min.x = Min(box->min.x, low.x);
    box->min.y = Min(box->min.y, low.y);
    box->min.z = Min(box->min.z, low.z);
    box->max.x = Max(box->max.x, high.x);
    box->max.y = Max(box->max.y, high.y);
    box->max.z = Max(box->max.z, high.z);
}

void StoreWords(CollTree* tree, const collNodeRef& node, uint32_t category, uint32_t ignore)
{
    if (TreeOf(node))
        collNodeSetFlags(node, kAllWords, category, kAllWords, ignore, 0, 0);
    else
        collNodeSetFlagWords(node, kAllWords, category, kAllWords, ignore);
    (void)tree;
}

void SummariseWords(CollTree* tree, const collNodeRef& node)
{
    uint32_t category = kAllWords;
    uint32_t ignore = kAllWords;
    const collNodeRef head = ChildRing(node);
    for (collNodeRef at = Next(head); !Same(at, head); at = Next(at)) {
        if (!(Kind(at) & kCollNodeHasObjects))
            continue;
        category &= Words(at)[0];
        ignore &= Words(at)[1];
    }
    StoreWords(tree, node, category, ignore);
}

void SummariseBounds(const CollTree* tree, const collNodeRef& node)
{
    CollAABox scratch;
    CollAABox* box = collNodeGetBox(node);
    if (!box) {
        // Only the centre and radius of a node without a box change.
        const Vector3& c = Centre(node);
        const float r = Radius(node);
        scratch.min = {c.x - r, c.y - r, c.z - r, 1.0f};
        scratch.max = {c.x + r, c.y + r, c.z + r, 1.0f};
        box = &scratch;
    }
    const collNodeRef head = ChildRing(node);
    bool first = true;
    for (collNodeRef at = Next(head); !Same(at, head); at = Next(at)) {
        Vector3 low, high;
        if (!(Kind(at) & kCollNodeHasObjects) || !ChildExtent(at, &low, &high))
            continue;
        if (first) {
            box->min = low;
            box->max = high;
            first = false;
        } else {
            Grow(box, low, high);
        }
    }
    if (!(tree->options & kCollTreeNoSweeps)) {
        for (collNodeRef at = Next(head); !Same(at, head); at = Next(at)) {
            const uint32_t kind = Kind(at);
            Vector3 low, high;
            if ((kind & (kCollNodeHasObjects | kCollNodeIsSwept)) != (kCollNodeHasObjects | kCollNodeIsSwept) ||
                !ChildExtent(at, &low, &high))
                continue;
            const Vector3& m = Motion(at);
            const float motion[3] = {m.x, m.y, m.z};
            const float lows[3] = {low.x, low.y, low.z};
            const float highs[3] = {high.x, high.y, high.z};
            float* mins[3] = {&box->min.x, &box->min.y, &box->min.z};
            float* maxs[3] = {&box->max.x, &box->max.y, &box->max.z};
            for (int axis = 0; axis < 3; ++axis) {
                if (motion[axis] > 0.0f)
                    *maxs[axis] = Max(*maxs[axis], highs[axis] + motion[axis]);
                else
                    *mins[axis] = Min(*mins[axis], lows[axis] + motion[axis]);
            }
        }
    }
    const float hx = (box->max.x - box->min.x) * 0.5f;
    const float hy = (box->max.y - box->min.y) * 0.5f;
    const float hz = (box->max.z - box->min.z) * 0.5f;
    collNodeSetPosition(node, {box->min.x + hx, box->min.y + hy, box->min.z + hz, 1.0f});
    Radius(node) = Max(hx, Max(hy, hz)) * kCollCubeDiagonal;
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
    collTreeWalk(tree, RefitVisit, nullptr, 0, 1, 1);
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
    if (CollAABox* box = collNodeGetBox(node))
        __builtin_prefetch(box, 1);
    const bool bounds = (mode & kCollRefitBounds) && (kind & kCollNodeRefitsBounds);
    const bool words = (mode & kCollRefitWords) && (kind & kCollNodeRefitsWords);
    if (!(kind & kCollNodeHasObjects)) {
        if (bounds) {
            if (CollAABox* box = collNodeGetBox(node)) {
                box->min = {0.0f, 0.0f, 0.0f, 1.0f};
                box->max = {0.0f, 0.0f, 0.0f, 1.0f};
            }
            Radius(node) = 0.0f;
        }
        if (words)
            StoreWords(tree, node, kEmptyCategory, kEmptyIgnore);
    } else if (!IsNull(ChildRing(node))) {
        if (words)
            SummariseWords(tree, node);
        if (bounds)
            SummariseBounds(tree, node);
    }
    if (mode & kCollRefitClimb) {
        const collNodeRef parent = Parent(node);
        if (!IsNull(parent) && collNodeGetBox(parent))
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
    if (const auto* n = static_cast<const float*>(collNodeGetShapeData(node))) {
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
