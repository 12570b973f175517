// The node cache of a tree mesh: up to four subtrees that hold every triangle a box inside the
// cache box can touch, refined in passes as a body's box moves, so that consecutive walks need
// not start from the root.

#include "engine/collision/mesh.h"

#include "platform/kernel/base/frame_state.h"

#include <cmath>

namespace {

using Entry = CollMeshCacheEntryRecord<CollPtr>;

constexpr float kRestartMargin = 10000.0f;

float& At(Vector3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}
float At(const Vector3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

bool Strict(const Vector3& aMin, const Vector3& aMax, const AABox& b)
{
    return bAABoxOverlap(AABox{aMin, aMax}, b) != 0;
}

// Keeps the cache box on the side of the removed box R on which the box B lies, on the first
// axis that separates them.
void Narrow(CollMeshNodeCache* cache, const Vector3& rMin, const Vector3& rMax, const AABox& b)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (At(b.min, axis) >= At(rMax, axis)) {
            At(cache->boxMin, axis) = std::fmax(At(cache->boxMin, axis), At(rMax, axis));
            return;
        }
        if (At(b.max, axis) <= At(rMin, axis)) {
            At(cache->boxMax, axis) = std::fmin(At(cache->boxMax, axis), At(rMin, axis));
            return;
        }
    }
}

void Remove(CollMeshNodeCache* cache, int32_t at)
{
    for (int32_t i = at; i + 1 < cache->count; ++i)
        cache->entries[i] = cache->entries[i + 1];
    --cache->count;
}

void SetChild(Entry* e, const CollMesh* mesh, const CollMeshTreeNode& node, int side, const AABox& box, uint8_t depth)
{
    const bool leaf = (node.flags & (side == 0 ? kCollTreeFirstLeaf : kCollTreeSecondLeaf)) != 0;
    e->node = nullptr;
    if (leaf)
        e->triangle = node.child[side];
    else
        e->node = mesh->nodes + node.child[side];
    e->flags = leaf ? kCollCacheLeaf : 0u;
    e->depth = depth;
    e->boxMin = box.min;
    e->boxMax = box.max;
}

} // namespace

AABox collMeshBoxToLocal(const CollMesh* mesh, const AABox& box)
{
    if (mesh->flags & kCollMeshRotated) {
        AABox out;
        bAABoxTransform(&out, box, mesh->localToParent, mesh->parentToLocal);
        return out;
    }
    if (mesh->flags & kCollMeshTranslated) {
        const Vector3& t = mesh->translation;
        return {{box.min.x - t.x, box.min.y - t.y, box.min.z - t.z, box.min.w},
                {box.max.x - t.x, box.max.y - t.y, box.max.z - t.z, box.max.w}};
    }
    return box;
}

int32_t collMeshBuildNodeCache(const CollMesh* mesh, const AABox& given, CollMeshNodeCache* cache, int leafParents)
{
    cache->frame = bkGetFrameCounter();
    const AABox box = collMeshBoxToLocal(mesh, given);
    const bool inside = bAABoxContains(box, AABox{cache->boxMin, cache->boxMax}) != 0;
    if (cache->mesh == mesh && inside && cache->count >= 0 && cache->count <= kCollCacheEntries) {
        for (int32_t i = 0; i < cache->count; ++i)
            cache->entries[i].flags &= ~kCollCacheKept;
    } else {
        Entry& root = cache->entries[0];
        root.node = mesh->nodes ? mesh->nodes + 1 : nullptr;
        root.depth = 0;
        root.flags = 0;
        root.boxMin = {mesh->boxMin[0], mesh->boxMin[1], mesh->boxMin[2], 1.0f};
        root.boxMax = {mesh->boxMax[0], mesh->boxMax[1], mesh->boxMax[2], 1.0f};
        cache->boxMin = {root.boxMin.x - kRestartMargin, root.boxMin.y - kRestartMargin, root.boxMin.z - kRestartMargin,
                         1.0f};
        cache->boxMax = {root.boxMax.x + kRestartMargin, root.boxMax.y + kRestartMargin, root.boxMax.z + kRestartMargin,
                         1.0f};
        cache->count = 1;
    }
    const uint32_t lastNode = mesh->triangleCount >= 2 ? mesh->triangleCount - 1u : 0u;

    for (bool changed = true; changed;) {
        changed = false;
        int32_t end = cache->count;
        for (int32_t i = 0; i < end && i < cache->count;) {
            Entry& e = cache->entries[i];
            const bool full = cache->count >= kCollCacheEntries;
            if (e.flags & kCollCacheLeaf) {
                if (!(e.flags & kCollCacheKept)) {
                    if (Strict(e.boxMin, e.boxMax, box)) {
                        e.flags |= kCollCacheKept;
                    } else {
                        Narrow(cache, e.boxMin, e.boxMax, box);
                        Remove(cache, i);
                        --end;
                        changed = changed || full;
                        continue;
                    }
                }
                ++i;
                continue;
            }
            const uint32_t index = mesh->nodes && e.node ? uint32_t(e.node - mesh->nodes) : 0u;
            if (index == 0 || index > lastNode) {
                Remove(cache, i);  // no node: nothing below it
                --end;
                changed = changed || full;
                continue;
            }
            const CollMeshTreeNode& node = *e.node;
            if ((full && (e.flags & kCollCacheKept)) ||
                (leafParents && (node.flags & (kCollTreeFirstLeaf | kCollTreeSecondLeaf)))) {
                ++i;
                continue;
            }
            AABox boxes[2];
            const AABox own = {e.boxMin, e.boxMax};
            collMeshTreeChildBoxes(node, own, &boxes[0], &boxes[1]);
            bool exists[2];
            for (int side = 0; side < 2; ++side)
                exists[side] = (node.flags & (side == 0 ? kCollTreeFirstLeaf : kCollTreeSecondLeaf)) ||
                               node.child[side] != 0;
            if (!exists[0] && !(node.flags & kCollTreeFirstLeaf))
                exists[1] = false;  // a missing first child ends the node, as in the walk
            bool overlaps[2];
            for (int side = 0; side < 2; ++side) {
                overlaps[side] = exists[side] && Strict(boxes[side].min, boxes[side].max, box);
                if (exists[side] && !overlaps[side])
                    Narrow(cache, boxes[side].min, boxes[side].max, box);
            }
            if (!overlaps[0] && !overlaps[1]) {
                Remove(cache, i);
                --end;
                changed = changed || full;
                continue;
            }
            if (overlaps[0] && overlaps[1] && full) {
                e.flags |= kCollCacheKept;
                ++i;
                continue;
            }
            changed = true;
            const uint8_t depth = uint8_t(e.depth + 1);
            if (overlaps[0]) {
                SetChild(&e, mesh, node, 0, boxes[0], depth);
                if (overlaps[1]) {
                    SetChild(&cache->entries[cache->count], mesh, node, 1, boxes[1], depth);
                    ++cache->count;
                }
            } else {
                SetChild(&e, mesh, node, 1, boxes[1], depth);
            }
            ++i;
        }
    }
    cache->mesh = mesh;
    return cache->count;
}
