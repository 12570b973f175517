#include "engine/render/spatial_tree.h"

#include "engine/render/render_collection.h"
#include "maths/fast_maths.h"
#include "maths/frustum.h"
#include "maths/vector.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>
#include <new>

namespace {

constexpr int kOutside = 0;
constexpr int kInside = 1;

const AllocParams& TreeParams()
{
    return MemoryCategoryTable[kMemCategoryDefault];
}

float Axis(const Vector3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

void SetAxis(Vector3* v, int axis, float value)
{
    if (axis == 0)
        v->x = value;
    else if (axis == 1)
        v->y = value;
    else
        v->z = value;
}

void BoxCentreAndHalf(const AABox& box, Vector3* centre, Vector3* half)
{
    *half = {(box.max.x - box.min.x) * 0.5f, (box.max.y - box.min.y) * 0.5f, (box.max.z - box.min.z) * 0.5f, 0.0f};
    *centre = {box.min.x + half->x, box.min.y + half->y, box.min.z + half->z, 1.0f};
}

bool SameBox(const AABox& a, const AABox& b)
{
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

void Unlink(SpatialTreeItem* item)
{
    item->previous->next = item->next;
    item->next->previous = item->previous;
    item->next = item;
    item->previous = item;
}

bool RingEmpty(const SpatialTreeItem* sentinel)
{
    return sentinel->next == sentinel;
}

// Clears the node's bit of the bucket once its ring has no item left.
void ClearBitWhenEmpty(SpatialTreeNode* node, uint8_t bucket)
{
    if (RingEmpty(node->Sentinel(bucket)))
        node->bucketMask = uint16_t(node->bucketMask & ~(1u << bucket));
}

// Moves every item of `from` to the end of its bucket's ring at `to`.
void MoveItems(SpatialTreeNode* from, SpatialTreeNode* to)
{
    for (uint32_t b = 0; b < from->bucketCount; ++b) {
        SpatialTreeItem* sentinel = from->Sentinel(b);
        while (!RingEmpty(sentinel)) {
            SpatialTreeItem* item = sentinel->next;
            Unlink(item);
            item->node = to;
            SpatialTreeItem* ring = to->Sentinel(b);
            item->previous = ring->previous;
            item->next = ring;
            ring->previous->next = item;
            ring->previous = item;
            to->bucketMask = uint16_t(to->bucketMask | (1u << b));
        }
    }
    from->bucketMask = 0;
}

float ReferenceDistance(const ReferencePlane& reference, const Vector3& centre)
{
    const float d = centre.x * reference.plane.x + centre.y * reference.plane.y + centre.z * reference.plane.z +
                    reference.plane.w;
    return d > 0.0f ? d : 0.0f;
}

// The query's inner steps are forced inline: called once per item, their calls cost more than
// their work.
[[gnu::always_inline]] inline void Emit(const SpatialTreeItem* item, const ReferencePlane& reference,
                                        RenderRecordCollection* out)
{
    Vector3 centre;
    Vector3 half;
    BoxCentreAndHalf(item->box, &centre, &half);
    out->Append(item->bucket, item->payload, ReferenceDistance(reference, centre));
}

// Most items have no fade: they pass without the call.
inline bool FadePasses(const SpatialTreeItem& item, const ReferencePlane& reference)
{
    const uint32_t kind = item.fade.kind;
    return (kind != kDepthRangeProjectedSize && kind != kDepthRangeDistance) || SpatialTreeFadePasses(item, reference);
}

constexpr uint32_t kEveryFrustumPlane = 0x3F;

// The box against the frustum planes in the mask, by the frustum's own rule for each plane
// (outside when the centre's distance is below minus the box's radius along the normal): false
// when outside one, else the planes it still crosses in `crossing`. A box inside a plane keeps
// everything it holds inside it, so the boxes below need not test that plane again.
[[gnu::always_inline]] inline bool BoxInsidePlanes(const Frustum& frustum, const Vector3& centre,
                                                   const Vector3& half, uint32_t planes, uint32_t* crossing)
{
    uint32_t still = 0;
    for (uint32_t bits = planes; bits != 0; bits &= bits - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(bits));
        const Vector4& p = frustum.planes[i];
        const float r = std::fabs(p.x) * half.x + std::fabs(p.y) * half.y + std::fabs(p.z) * half.z;
        const float d = bPlaneDistance(p, centre);
        if (d < -r)
            return false;
        if (d < r)
            still |= 1u << i;
    }
    *crossing = still;
    return true;
}

// Visits the rings of the buckets in mask, lowest bucket first.
template <class Visit>
[[gnu::always_inline]] inline void ForEachItem(const SpatialTreeNode* node, uint32_t bucketMask, Visit visit)
{
    uint32_t bits = bucketMask & node->bucketMask;
    while (bits != 0) {
        const uint32_t b = uint32_t(__builtin_ctz(bits));
        bits &= bits - 1;
        const SpatialTreeItem* sentinel = node->Sentinel(b);
        for (const SpatialTreeItem* item = sentinel->next; item != sentinel; item = item->next)
            visit(item);
    }
}

} // namespace

AABox SpatialTreeEmptyBox()
{
    AABox box;
    box.min = {kSpatialTreeEmptyBound, kSpatialTreeEmptyBound, kSpatialTreeEmptyBound, 0.0f};
    box.max = {-kSpatialTreeEmptyBound, -kSpatialTreeEmptyBound, -kSpatialTreeEmptyBound, 0.0f};
    return box;
}

bool SpatialTreeBoxInverted(const AABox& box)
{
    return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
}

void SpatialTreeFreeItem(SpatialTreeItem* item)
{
    bkFree(item, 0);
}

void DepthRange::Set(float rangeStart, float rangeEnd)
{
    start = rangeStart;
    inverseSpan = rangeStart == rangeEnd ? kDepthRangeEmptySpan : 1.0f / (rangeEnd - rangeStart);
    kind = rangeStart > 0.0f ? kDepthRangeProjectedSize : kDepthRangeNone;
}

bool DepthRange::Passes(float measure) const
{
    if (kind == kDepthRangeNone)
        return true;
    float t = inverseSpan * (measure - start);
    if (t < 0.0f)
        t = 0.0f;
    return t < 1.0f;
}

bool SpatialTreeFadePasses(const SpatialTreeItem& item, const ReferencePlane& reference)
{
    const DepthRange& fade = item.fade;
    if (fade.kind != kDepthRangeProjectedSize && fade.kind != kDepthRangeDistance)
        return true;
    Vector3 centre;
    Vector3 half;
    BoxCentreAndHalf(item.box, &centre, &half);
    // Correctly rounded roots, not the estimates: an item exactly at the end of its range must
    // fade out, and the estimates land a unit in the last place short of it.
    const float distance = std::sqrt(bVectorDistanceSquared(centre, reference.viewer));
    if (fade.kind == kDepthRangeDistance)
        return fade.Passes(distance);
    // A viewer at the centre sees the item at any size: never faded by size.
    if (distance <= 0.0f)
        return true;
    const float radius = std::sqrt(bVectorLengthSquared(half));
    return fade.Passes(reference.projectionScale * radius / distance);
}

SpatialTreeNode::SpatialTreeNode(SpatialTreeRelease releaseItem, uint8_t buckets, SpatialTreeNode* parentNode)
    : parent(parentNode), release(releaseItem), box(SpatialTreeEmptyBox())
{
    if (buckets > kSpatialTreeMaxBuckets) {
        bkMessage("SpatialTreeNode: %u buckets, more than a bucket mask holds\n", unsigned(buckets));
        return;
    }
    if (buckets == 0)
        return;
    void* block = bkAlloc(sizeof(SpatialTreeItem) * buckets, &TreeParams(), kAllocKindRaw, kSpatialTreeItemAlignment,
                          __FILE__, __LINE__);
    if (block == nullptr) {
        bkMessage("SpatialTreeNode: no room for %u buckets; the node takes no items\n", unsigned(buckets));
        return;
    }
    rings = static_cast<SpatialTreeItem*>(block);
    for (uint32_t b = 0; b < buckets; ++b) {
        SpatialTreeItem* sentinel = new (&rings[b]) SpatialTreeItem;
        sentinel->box = SpatialTreeEmptyBox();
        sentinel->next = sentinel;
        sentinel->previous = sentinel;
        sentinel->payload = sentinel;
    }
    bucketCount = buckets;
}

SpatialTreeNode::~SpatialTreeNode()
{
    Destroy();
}

uint32_t SpatialTreeNode::ItemCount() const
{
    uint32_t count = 0;
    ForEachItem(this, 0xFFFFu, [&count](const SpatialTreeItem*) { ++count; });
    return count;
}

void SpatialTreeNode::LinkLast(SpatialTreeItem* item)
{
    SpatialTreeItem* ring = &rings[item->bucket];
    item->previous = ring->previous;
    item->next = ring;
    ring->previous->next = item;
    ring->previous = item;
    item->node = this;
    bucketMask = uint16_t(bucketMask | (1u << item->bucket));
}

void SpatialTreeNode::Insert(SpatialTreeItem** handle, void* payload, const AABox& itemBox, uint8_t bucket,
                             uint8_t itemMask)
{
    if (handle == nullptr || *handle != nullptr)
        return;
    if (bucket >= bucketCount) {
        bkMessage("SpatialTreeNode::Insert: bucket %u, the tree has %u\n", unsigned(bucket), unsigned(bucketCount));
        return;
    }
    void* block = bkAlloc(sizeof(SpatialTreeItem), &TreeParams(), kAllocKindRaw, kSpatialTreeItemAlignment, __FILE__,
                          __LINE__);
    if (block == nullptr) {
        bkMessage("SpatialTreeNode::Insert: no room for an item; it is not in the tree\n");
        return;
    }
    SpatialTreeItem* item = new (block) SpatialTreeItem;
    item->box = itemBox;
    item->bucket = bucket;
    item->itemMask = itemMask;
    item->payload = payload;
    item->handle = handle;
    *handle = item;
    LinkLast(item);
    SpatialTreePlace(item);
}

void SpatialTreePlace(SpatialTreeItem* item)
{
    SpatialTreeNode* node = item->node;
    bool descended = false;
    for (;;) {
        if (node->lower != nullptr && bAABoxContains(item->box, node->lower->box)) {
            node = node->lower;
            descended = true;
            continue;
        }
        if (node->upper != nullptr && bAABoxContains(item->box, node->upper->box)) {
            node = node->upper;
            descended = true;
            continue;
        }
        if (descended || node->parent == nullptr || bAABoxContains(item->box, node->box))
            break;
        node = node->parent;
    }
    SpatialTreeNode* old = item->node;
    if (node == old)
        return;
    Unlink(item);
    node->LinkLast(item);
    ClearBitWhenEmpty(old, item->bucket);
}

void SpatialTreeItem::SetBox(SpatialTreeItem* item, const AABox& newBox)
{
    if (item == nullptr || SameBox(item->box, newBox))
        return;
    item->box = newBox;
    SpatialTreePlace(item);
}

void SpatialTreeItem::Remove(SpatialTreeItem** handle)
{
    if (handle == nullptr || *handle == nullptr)
        return;
    SpatialTreeItem* item = *handle;
    SpatialTreeNode* node = item->node;
    Unlink(item);
    ClearBitWhenEmpty(node, item->bucket);
    *handle = nullptr;
    item->handle = nullptr;
    item->node = nullptr;
    if (node->release != nullptr)
        node->release(item);
}

void SpatialTreeNode::FreeChildren()
{
    // One block holds both children, the lower one first when there are two.
    SpatialTreeNode* block = lower != nullptr ? lower : upper;
    if (lower != nullptr)
        lower->~SpatialTreeNode();
    if (upper != nullptr)
        upper->~SpatialTreeNode();
    lower = nullptr;
    upper = nullptr;
    if (block != nullptr)
        bkFree(block, 0);
}

void SpatialTreeNode::Collapse()
{
    if (lower != nullptr)
        lower->Collapse();
    if (upper != nullptr)
        upper->Collapse();
    FreeChildren();
    if (parent != nullptr)
        MoveItems(this, parent);
}

void SpatialTreeNode::Destroy()
{
    Collapse();
    for (uint32_t b = 0; b < bucketCount; ++b) {
        SpatialTreeItem* sentinel = &rings[b];
        while (!RingEmpty(sentinel)) {
            SpatialTreeItem* item = sentinel->next;
            Unlink(item);
            if (item->handle != nullptr)
                *item->handle = nullptr;
            item->handle = nullptr;
            item->node = nullptr;
            if (release != nullptr)
                release(item);
        }
    }
    bucketMask = 0;
    if (rings != nullptr)
        bkFree(rings, 0);
    rings = nullptr;
    bucketCount = 0;
}

void SpatialTreeNode::Rebuild(uint32_t minimum)
{
    Collapse();
    Split(minimum);
}

void SpatialTreeNode::Split(uint32_t minimum)
{
    AABox bounds = SpatialTreeEmptyBox();
    uint32_t n = 0;
    ForEachItem(this, 0xFFFFu, [&](const SpatialTreeItem* item) {
        bounds.min.x = std::fmin(bounds.min.x, item->box.min.x);
        bounds.min.y = std::fmin(bounds.min.y, item->box.min.y);
        bounds.min.z = std::fmin(bounds.min.z, item->box.min.z);
        bounds.max.x = std::fmax(bounds.max.x, item->box.max.x);
        bounds.max.y = std::fmax(bounds.max.y, item->box.max.y);
        bounds.max.z = std::fmax(bounds.max.z, item->box.max.z);
        ++n;
    });
    box = bounds;
    if (n < minimum || n == 0)
        return;

    Vector3 centre;
    Vector3 half;
    BoxCentreAndHalf(box, &centre, &half);
    int bestAxis = 0;
    float bestScore = 0.0f;
    uint32_t counts[3][3] = {};  // per axis: lower, upper, straddling
    for (int axis = 0; axis < 3; ++axis) {
        const float c = Axis(centre, axis);
        ForEachItem(this, 0xFFFFu, [&](const SpatialTreeItem* item) {
            if (c <= Axis(item->box.min, axis))
                ++counts[axis][1];
            else if (c >= Axis(item->box.max, axis))
                ++counts[axis][0];
            else
                ++counts[axis][2];
        });
        const float score = bFastSinPositive(kPi * float(counts[axis][0]) / float(n)) +
                            bFastSinPositive(kPi * float(counts[axis][1]) / float(n));
        if (score > bestScore) {
            bestScore = score;
            bestAxis = axis;
        }
    }
    const uint32_t lowerCount = counts[bestAxis][0];
    const uint32_t upperCount = counts[bestAxis][1];
    const uint32_t straddling = counts[bestAxis][2];
    if (int(lowerCount != 0) + int(upperCount != 0) + int(straddling != 0) < 2)
        return;

    const uint32_t children = uint32_t(lowerCount != 0) + uint32_t(upperCount != 0);
    void* block = bkAlloc(sizeof(SpatialTreeNode) * children, &TreeParams(), kAllocKindRaw, alignof(SpatialTreeNode),
                          __FILE__, __LINE__);
    if (block == nullptr) {
        bkMessage("SpatialTreeNode::Rebuild: no room for child nodes; %u items stay at one node\n", n);
        return;
    }
    const float c = Axis(centre, bestAxis);
    auto* slot = static_cast<SpatialTreeNode*>(block);
    if (lowerCount != 0) {
        lower = new (slot++) SpatialTreeNode(release, bucketCount, this);
        lower->box = box;
        SetAxis(&lower->box.max, bestAxis, c);
    }
    if (upperCount != 0) {
        upper = new (slot) SpatialTreeNode(release, bucketCount, this);
        upper->box = box;
        SetAxis(&upper->box.min, bestAxis, c);
    }
    if ((lower != nullptr && lower->bucketCount != bucketCount) ||
        (upper != nullptr && upper->bucketCount != bucketCount)) {
        // A child without its rings could not hold the items it would get.
        bkMessage("SpatialTreeNode::Rebuild: no room for a child's buckets; %u items stay at one node\n", n);
        FreeChildren();
        return;
    }
    for (uint32_t b = 0; b < bucketCount; ++b) {
        SpatialTreeItem* sentinel = &rings[b];
        SpatialTreeItem* item = sentinel->next;
        while (item != sentinel) {
            SpatialTreeItem* following = item->next;
            SpatialTreeNode* to = nullptr;
            if (c <= Axis(item->box.min, bestAxis))
                to = upper;
            else if (c >= Axis(item->box.max, bestAxis))
                to = lower;
            if (to != nullptr) {
                Unlink(item);
                to->LinkLast(item);
            }
            item = following;
        }
        ClearBitWhenEmpty(this, uint8_t(b));
    }
    if (lower != nullptr)
        lower->Split(minimum);
    if (upper != nullptr)
        upper->Split(minimum);
}

// Inline too: the query calls it at every node it visits.
[[gnu::always_inline]] inline void SpatialTreeNode::TestItems(const Frustum& frustum, uint32_t planes,
                                                              const ReferencePlane& reference,
                                                              RenderRecordCollection* out, uint32_t bucketMask,
                                                              uint32_t itemMask) const
{
    ForEachItem(this, bucketMask, [&](const SpatialTreeItem* item) {
        if ((itemMask & item->itemMask) == 0)
            return;
        if (planes != 0) {
            Vector3 centre;
            Vector3 half;
            BoxCentreAndHalf(item->box, &centre, &half);
            uint32_t crossing = 0;
            if (!BoxInsidePlanes(frustum, centre, half, planes, &crossing))
                return;
        }
        if (!FadePasses(*item, reference))
            return;
        Emit(item, reference, out);
    });
}

void SpatialTreeNode::EmitSubtree(const ReferencePlane& reference, RenderRecordCollection* out, uint32_t bucketMask,
                                  uint32_t itemMask) const
{
    // Each node's items, then its upper subtree, then its lower one: a call only where there are
    // both.
    const SpatialTreeNode* node = this;
    while (node != nullptr) {
        ForEachItem(node, bucketMask, [&](const SpatialTreeItem* item) {
            if ((itemMask & item->itemMask) != 0 && FadePasses(*item, reference))
                Emit(item, reference, out);
        });
        if (node->upper != nullptr && node->lower != nullptr) {
            node->upper->EmitSubtree(reference, out, bucketMask, itemMask);
            node = node->lower;
        } else {
            node = node->upper != nullptr ? node->upper : node->lower;
        }
    }
}

void SpatialTreeNode::QueryNode(const Frustum& frustum, const ReferencePlane& reference, RenderRecordCollection* out,
                                uint32_t bucketMask, uint32_t itemMask, uint32_t planes) const
{
    const SpatialTreeNode* node = this;
    while (node != nullptr) {
        Vector3 centre;
        Vector3 half;
        BoxCentreAndHalf(node->box, &centre, &half);
        uint32_t crossing = 0;
        if (!BoxInsidePlanes(frustum, centre, half, planes, &crossing)) {
            // Items may lie outside the root's box (moved there after the last rebuild).
            if (node->parent == nullptr)
                node->TestItems(frustum, kEveryFrustumPlane, reference, out, bucketMask, itemMask);
            return;
        }
        if (crossing == 0) {
            node->EmitSubtree(reference, out, bucketMask, itemMask);
            return;
        }
        // The root's own items are tested against every plane: they need not lie in its box.
        node->TestItems(frustum, node->parent == nullptr ? kEveryFrustumPlane : crossing, reference, out, bucketMask,
                        itemMask);
        if (node->upper != nullptr && node->lower != nullptr) {
            node->upper->QueryNode(frustum, reference, out, bucketMask, itemMask, crossing);
            node = node->lower;
        } else {
            node = node->upper != nullptr ? node->upper : node->lower;
        }
        planes = crossing;
    }
}

void SpatialTreeNode::Query(const Frustum& frustum, const ReferencePlane& reference, RenderRecordCollection* out,
                            uint32_t bucketMask, uint32_t itemMask) const
{
    if (out == nullptr)
        return;
    if (SpatialTreeBoxInverted(box)) {
        // A root never rebuilt since its items came in has no box yet: its items are still
        // tested one by one, as those outside a built root's box are.
        TestItems(frustum, kEveryFrustumPlane, reference, out, bucketMask, itemMask);
        return;
    }
    QueryNode(frustum, reference, out, bucketMask, itemMask, kEveryFrustumPlane);
}
