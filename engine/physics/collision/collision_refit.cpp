#include "engine/physics/collision/collision_refit.h"

#include "engine/core/package_registration.h"
#include "engine/physics/collision/collision_tree_detail.h"

#include <cmath>
#include <xmmintrin.h>

using namespace coll_tree_detail;

namespace {

inline float Max(float a, float b)
{
    return b > a ? b : a;
}

// Process-wide: only the package handler, on the main thread, defers and flushes.
CollTree* g_queueHead = nullptr;
CollTree* g_queueTail = nullptr;

constexpr uint32_t kEmptyCategory = 0x11;
constexpr uint32_t kEmptyIgnore = 0xFFFFFFFF;
constexpr uint32_t kAllWords = 0xFFFFFFFF;

// Stores a group's summary words. A pass refits every awake group and its words seldom change:
// equal words leave nothing to set and nothing to re-file, so the store is passed over.
inline void StoreWords(const collNodeRef& node, uint32_t category, uint32_t ignore)
{
    const uint32_t* words = Words(node);
    if (words[0] == category && words[1] == ignore)
        return;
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
    // Children first: most nodes a pass meets are leaves.
    return !IsNull(ChildRing(node)) && !(Words(node)[0] & kCollWordAsleep) && (kind & kCollNodeHasObjects) &&
           node.handle != tree->rings.excluded.handle;
}

// One pass over the children: the AND of their words, their boxes and their sweeps. With
// `descend`, each awake child group is refitted first, in the same pass (the awake refit).
template <bool descend>
void Summarise(CollTree* tree, const collNodeRef& node, bool words, bool bounds)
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
    // The corners in registers across the loop, a lane each for x, y and z (lane w is not
    // meaningful): minps and maxps choose lane by lane as Min and Max do, so the bits are those
    // of the component-wise form.
    bool first = true;
    __m128 lo = _mm_setzero_ps();
    __m128 hi = _mm_setzero_ps();
    const collNodeRef head = ChildRing(node);
    for (collNodeRef at = Next(head); !Same(at, head);) {
        const collNodeRef child = at;
        collNodeBlock* const block = child.block;
        const uint16_t slot = Slot(child);
        at = block->nextSibling[slot];  // read first: a refitted child may be re-filed to the ring's end
        const uint32_t kind = block->kindFlags[slot];
        if (!(kind & kCollNodeHasObjects))
            continue;
        if (descend && Descends(tree, child, kind))
            RefitAwakeNode(tree, child);
        if (words) {
            const uint32_t* w = block->stateFlags[slot];
            category &= w[0];
            ignore &= w[1];
        }
        if (!bounds)
            continue;
        __m128 low, high;
        if (const CollAABox* b = BoxOf(child)) {
            low = _mm_loadu_ps(&b->min.x);
            high = _mm_loadu_ps(&b->max.x);
        } else {
            const float r = block->radius[slot];
            if (r == kCollUnbounded)
                continue;
            const __m128 c = _mm_loadu_ps(&block->startPosition[slot].x);
            low = _mm_sub_ps(c, _mm_set1_ps(r));
            high = _mm_add_ps(c, _mm_set1_ps(r));
        }
        if (first) {
            first = false;
            lo = low, hi = high;
        } else {
            // Min(lo, low) is low < lo ? low : lo, which is minps(low, lo); likewise Max.
            lo = _mm_min_ps(low, lo);
            hi = _mm_max_ps(high, hi);
        }
        if (sweeps && (kind & kCollNodeIsSwept)) {
            // Widened after the box is grown by this child: the order of children does not
            // matter, since growing and widening both only enlarge the box. A lane moving up
            // widens the top, any other the bottom.
            const __m128 m = _mm_loadu_ps(&block->displacement[slot].x);
            const __m128 up = _mm_cmpgt_ps(m, _mm_setzero_ps());
            const __m128 top = _mm_max_ps(_mm_add_ps(high, m), hi);
            const __m128 bottom = _mm_min_ps(_mm_add_ps(low, m), lo);
            hi = _mm_or_ps(_mm_and_ps(up, top), _mm_andnot_ps(up, hi));
            lo = _mm_or_ps(_mm_and_ps(up, lo), _mm_andnot_ps(up, bottom));
        }
    }
    if (words)
        StoreWords(node, category, ignore);
    if (!bounds)
        return;
    if (!first) {
        alignas(16) float l[4], h[4];
        _mm_store_ps(l, lo);
        _mm_store_ps(h, hi);
        box->min.x = l[0], box->min.y = l[1], box->min.z = l[2];
        box->max.x = h[0], box->max.y = h[1], box->max.z = h[2];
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
    Summarise<true>(tree, node, (kind & kCollNodeRefitsWords) != 0, (kind & kCollNodeRefitsBounds) != 0);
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

// Each queued tree refitted whole, once.
void RefitQueuedTrees()
{
    while (CollTree* tree = g_queueHead) {
        g_queueHead = tree->queueLink;
        if (!g_queueHead)
            g_queueTail = nullptr;
        tree->queueLink = nullptr;
        collTreeWalk(tree, RefitVisit, nullptr, 0, 0, 0);
    }
}

} // namespace

bool collRefitsDeferred()
{
    return PackageRegistrationOpen();
}

void collDeferRefits()
{
    BeginPackageRegistration();
}

void collQueueRefit(CollTree* tree)
{
    if (!tree || tree == g_queueTail || tree->queueLink)
        return;
    if (PackageRegistrationOpen())
        FinishWhenPackageRegistrationEnds(RefitQueuedTrees);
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
    // Trees queued while the window was open are refitted as it closes; any queued outside it
    // are refitted here.
    EndPackageRegistration();
    RefitQueuedTrees();
}

void collTreeRefitAwake(CollTree* tree)
{
    if (!tree)
        return;
    if (PackageRegistrationOpen()) {
        collQueueRefit(tree);
        return;
    }
    RefitAwakeRing(tree, tree->rings.root);
}

void collTreeRefit(CollTree* tree, collNodeRef node, int mode)
{
    if (!tree || IsNull(node))
        return;
    if (PackageRegistrationOpen()) {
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
        Summarise<false>(tree, node, words, bounds);
    }
    if (mode & kCollRefitClimb) {
        const collNodeRef parent = Parent(node);
        if (!IsNull(parent) && BoxOf(parent))
            collTreeRefit(tree, parent, mode & ~kCollRefitChildren);
    }
}

namespace coll_refit_detail {

void StoreOnPlane(const collNodeRef& node, __m128 centre, __m128 motion)
{
    if (const auto* n = static_cast<const float*>(collNodeGetShapeData(node))) {
        alignas(16) float c[4];
        _mm_store_ps(c, centre);
        const float d = n[0] * c[0] + n[1] * c[1] + n[2] * c[2];
        c[0] = c[0] - d * n[0];
        c[1] = c[1] - d * n[1];
        c[2] = c[2] - d * n[2];
        centre = _mm_load_ps(c);
    }
    StoreCentreAndEnd(node.block, Slot(node), centre, motion);
}

} // namespace coll_refit_detail
