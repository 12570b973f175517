#pragma once
// A room's spatial tree: a binary tree of axis-aligned boxes whose nodes keep their items in
// one intrusive ring per render bucket, so moving an item between nodes allocates nothing and a
// query skips empty buckets through the node's bucket mask. Render props put themselves and
// their shadow casters in; every frame the render world and the shadow-map streams query the
// trees of the loaded rooms for render records.

#include "maths/box.h"
#include "maths/maths_types.h"

#include <cstdint>

class RenderRecordCollection;
struct Frustum;
class SpatialTreeNode;
struct SpatialTreeItem;

// Bucket masks are 16 bits wide.
constexpr uint32_t kSpatialTreeMaxBuckets = 16;
// Items are allocated at this alignment.
constexpr uint32_t kSpatialTreeItemAlignment = 16;
// Rooms rebuild their tree with this minimum when their sector is fixed up.
constexpr uint32_t kSpatialTreeRoomMinimum = 8;
// The inverted box of a sentinel and of an empty node.
constexpr float kSpatialTreeEmptyBound = 3.4028235e38f;

// Fade and draw-range kinds.
constexpr uint32_t kDepthRangeNone = 0;
constexpr uint32_t kDepthRangeProjectedSize = 1;
constexpr uint32_t kDepthRangeDistance = 2;
// The inverse span of an empty range: the test value stays below 1 for any measure greater
// than the start minus 100000.
constexpr float kDepthRangeEmptySpan = -0.00001f;

// A fade record of a tree item, and the draw range of a render prop's part.
struct DepthRange {
    float start = 0.0f;
    float inverseSpan = 0.0f;
    uint32_t kind = kDepthRangeNone;

    // Start and the inverse span; the projected-size kind when start is above 0, else none.
    void Set(float rangeStart, float rangeEnd);
    // Whether a thing of this measure (projected size or distance, by kind) is still drawn:
    // max(0, inverse span x (measure - start)) below 1. The none kind always passes.
    bool Passes(float measure) const;
};

// What a query measures distances and sizes against.
struct ReferencePlane {
    Vector4 plane;       // normal x, y, z and offset w: distance = centre . normal + w
    Vector3 viewer;      // x, y, z
    float projectionScale;  // turns radius / distance into screen size
};

using SpatialTreeRelease = void (*)(SpatialTreeItem* item);
// The rooms' release callback: items go back to the memory manager.
void SpatialTreeFreeItem(SpatialTreeItem* item);

struct SpatialTreeItem {
    AABox box;
    DepthRange fade;
    SpatialTreeItem* next = nullptr;
    SpatialTreeItem* previous = nullptr;
    SpatialTreeNode* node = nullptr;
    uint8_t bucket = 0;
    uint8_t itemMask = 0;
    // What the query hands out; a sentinel's is the sentinel itself.
    void* payload = nullptr;
    // The inserter's slot, emptied whenever the tree lets go of the item, so the slot never
    // refers to a freed item (a room may go before the props in it).
    SpatialTreeItem** handle = nullptr;

    // Returns at once when both corners equal the current ones; else stores the box and places
    // the item again.
    static void SetBox(SpatialTreeItem* item, const AABox& box);
    // Unlinks the slot's item, hands it to its node's release callback and empties the slot;
    // nothing for an empty slot.
    static void Remove(SpatialTreeItem** handle);
    void SetFade(float start, float end) { fade.Set(start, end); }
};

class SpatialTreeNode {
public:
    // No children, an empty mask, an inverted box and one sentinel per bucket. A bucket count
    // above 16, or sentinels that cannot be had, give a node with no buckets: it takes no items.
    SpatialTreeNode(SpatialTreeRelease release, uint8_t bucketCount, SpatialTreeNode* parent);
    ~SpatialTreeNode();
    SpatialTreeNode(const SpatialTreeNode&) = delete;
    SpatialTreeNode& operator=(const SpatialTreeNode&) = delete;

    // On the root: nothing when the slot holds an item already; otherwise a new item at the end
    // of its bucket's ring here, stored in the slot, then placed. A bucket the tree does not
    // have, or an item that cannot be had, leaves the slot empty with a message.
    void Insert(SpatialTreeItem** handle, void* payload, const AABox& itemBox, uint8_t bucket, uint8_t itemMask);
    // Collapse, then split down to nodes of fewer than `minimum` items.
    void Rebuild(uint32_t minimum);
    // Every item of the subtree comes here and the children go; a node with a parent then
    // hands its items up to it.
    void Collapse();
    // Collapse, then every item goes to the release callback and the sentinels are freed.
    void Destroy();

    // Appends a render record per visible item of buckets in bucketMask whose item mask shares
    // a bit with itemMask, in the item's bucket of the collection.
    void Query(const Frustum& frustum, const ReferencePlane& reference, RenderRecordCollection* out,
               uint32_t bucketMask, uint32_t itemMask) const;

    // Items at this node (not its subtree).
    uint32_t ItemCount() const;
    SpatialTreeItem* Sentinel(uint32_t bucket) const { return bucket < bucketCount ? &rings[bucket] : nullptr; }

    SpatialTreeItem* rings = nullptr;
    SpatialTreeNode* upper = nullptr;
    SpatialTreeNode* lower = nullptr;
    SpatialTreeNode* parent = nullptr;
    SpatialTreeRelease release = nullptr;
    uint8_t bucketCount = 0;
    uint16_t bucketMask = 0;
    AABox box;

private:
    void Split(uint32_t minimum);
    void FreeChildren();
    void LinkLast(SpatialTreeItem* item);
    // planes: bit i set for each frustum plane the parent's box still crosses; the planes it
    // lies inside hold for everything below it.
    void QueryNode(const Frustum& frustum, const ReferencePlane& reference, RenderRecordCollection* out,
                   uint32_t bucketMask, uint32_t itemMask, uint32_t planes) const;
    void EmitSubtree(const ReferencePlane& reference, RenderRecordCollection* out, uint32_t bucketMask,
                     uint32_t itemMask) const;
    // Each item against the planes in the mask (none: every item passes the volume).
    void TestItems(const Frustum& frustum, uint32_t planes, const ReferencePlane& reference,
                   RenderRecordCollection* out, uint32_t bucketMask, uint32_t itemMask) const;

    friend struct SpatialTreeItem;
    friend void SpatialTreePlace(SpatialTreeItem* item);
};

// The box with no extent that every union starts from.
AABox SpatialTreeEmptyBox();
bool SpatialTreeBoxInverted(const AABox& box);
// Moves the item to the deepest node that contains its box, as the tree's placement does.
void SpatialTreePlace(SpatialTreeItem* item);
// Whether the item is not faded out for the viewer.
bool SpatialTreeFadePasses(const SpatialTreeItem& item, const ReferencePlane& reference);
