// The grid and tree walks of a mesh, the per-triangle step they end in, and the pruning of
// contacts that repeat a neighbouring triangle's feature.

#include "engine/collision/mesh.h"

#include "platform/kernel/base/byte_order.h"

#include <cmath>
#include <cstring>

namespace {

// Pending branches of a tree walk; the reader refuses deeper trees.
constexpr int kWalkStack = 258;

bool AlreadyHit(const CollMeshQuery* query, uint32_t triangle)
{
    for (int32_t i = 0; i < query->count; ++i)
        if (query->contacts[i].triangleB == triangle)
            return true;
    return false;
}

struct Pending {
    uint16_t index;
    bool leaf;
    AABox box;
};

// Walks the subtree of `start` depth first, first child before second, as the recursion the
// tree's layout implies.
void WalkNode(const CollMesh* mesh, uint16_t start, const AABox& startBox, CollMeshBoxFilter filter, CollPairTest test,
              CollMeshQuery* query)
{
    // A tree over n triangles has n - 1 nodes: over a lone triangle it has none, and the
    // triangle itself stands where the walk would start.
    if (mesh->triangleCount == 1 && start == 1) {
        collMeshTestTriangle(mesh, 0, test, query);
        return;
    }
    const uint32_t lastNode = mesh->triangleCount >= 2 ? mesh->triangleCount - 1u : 0u;
    const AABox queryBox = {query->boxMin, query->boxMax};
    Pending stack[kWalkStack];
    int top = 0;
    stack[top++] = {start, false, startBox};
    while (top > 0) {
        const Pending p = stack[--top];
        if (p.leaf) {
            collMeshTestTriangle(mesh, p.index, test, query);
            continue;
        }
        if (p.index == 0 || p.index > lastNode)
            continue;
        const CollMeshTreeNode& node = mesh->nodes[p.index];
        AABox boxes[2];
        collMeshTreeChildBoxes(node, p.box, &boxes[0], &boxes[1]);
        bool visit[2];
        for (int side = 0; side < 2; ++side)
            visit[side] = bAABoxOverlap(boxes[side], queryBox) && !(filter && filter(boxes[side], query));
        const bool firstLeaf = (node.flags & kCollTreeFirstLeaf) != 0;
        const bool secondLeaf = (node.flags & kCollTreeSecondLeaf) != 0;
        if (visit[0] && !firstLeaf && node.child[0] == 0)
            visit[1] = false;  // a missing first child ends the node
        if (visit[1] && (secondLeaf || node.child[1] != 0) && top < kWalkStack)
            stack[top++] = {node.child[1], secondLeaf, boxes[1]};
        if (visit[0] && (firstLeaf || node.child[0] != 0) && top < kWalkStack)
            stack[top++] = {node.child[0], firstLeaf, boxes[0]};
    }
}

void PruneAfterWalk(const CollMesh* mesh, CollMeshQuery* query)
{
    if (query->count != 0)
        collMeshPruneContacts(mesh, query->contacts, &query->count, query->maximum);
}

bool VertexOf(const CollMeshTriangle& t, uint16_t vertex)
{
    return t.corner[0] == vertex || t.corner[1] == vertex || t.corner[2] == vertex;
}

// Whether a contact's corner or edge on its triangle belongs to another triangle.
bool FeatureIn(const CollMesh* mesh, const CollContact& c, uint32_t other)
{
    if (c.triangleB >= mesh->triangleCount || other >= mesh->triangleCount)
        return false;
    const CollMeshTriangle& own = mesh->triangles[c.triangleB];
    const CollMeshTriangle& them = mesh->triangles[other];
    const uint16_t f = c.featureB;
    if (f >= kCollFeatureCorner0 && f <= kCollFeatureCorner2)
        return VertexOf(them, own.corner[f - kCollFeatureCorner0]);
    if (f >= kCollFeatureEdge01 && f <= kCollFeatureEdge20) {
        const int a = f - kCollFeatureEdge01;
        return VertexOf(them, own.corner[a]) && VertexOf(them, own.corner[(a + 1) % 3]);
    }
    return false;
}

// Where a new contact goes among `count` sorted ones.
int32_t InsertAt(const CollContact* contacts, int32_t count, const CollContact& added, uint32_t flags)
{
    if (flags & kCollPairFraction) {
        for (int32_t i = 0; i < count; ++i)
            if (contacts[i].fraction > added.fraction ||
                (contacts[i].fraction == added.fraction && contacts[i].depth < added.depth))
                return i;
        return count;
    }
    if (flags & kCollPairDepth) {
        for (int32_t i = 0; i < count; ++i)
            if (contacts[i].depth < added.depth)
                return i;
    }
    return count;
}

} // namespace

float collAxis(const Vector3& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

bool collBoxesTouch(const AABox& a, const AABox& b)
{
    return a.min.x <= b.max.x && a.min.y <= b.max.y && a.min.z <= b.max.z && b.min.x <= a.max.x &&
           b.min.y <= a.max.y && b.min.z <= a.max.z;
}

AABox collMeshLocalBox(const CollMesh* mesh)
{
    return {{mesh->boxMin[0], mesh->boxMin[1], mesh->boxMin[2], 1.0f},
            {mesh->boxMax[0], mesh->boxMax[1], mesh->boxMax[2], 1.0f}};
}

int32_t collMeshCellIndex(float position, int32_t count)
{
    const float f = std::floor(position);
    if (!(f > 0.0f))
        return 0;
    return f >= float(count) ? count : int32_t(f);
}

void collMeshTreeChildBoxes(const CollMeshTreeNode& node, const AABox& box, AABox* first, AABox* second)
{
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    float out[2][2][3];  // [child][min, max][axis]
    for (int axis = 0; axis < 3; ++axis) {
        const float e = hi[axis] - lo[axis];
        const int minChild = (node.flags >> (2 * axis)) & 1 ? 0 : 1;
        const int maxChild = (node.flags >> (2 * axis + 1)) & 1 ? 0 : 1;
        out[0][0][axis] = out[1][0][axis] = lo[axis];
        out[0][1][axis] = out[1][1][axis] = hi[axis];
        out[minChild][0][axis] = lo[axis] + (float(node.q[axis]) * kCollTreeQuantum) * e;
        out[maxChild][1][axis] = hi[axis] - (float(node.q[3 + axis]) * kCollTreeQuantum) * e;
    }
    AABox* boxes[2] = {first, second};
    for (int c = 0; c < 2; ++c) {
        boxes[c]->min = {out[c][0][0], out[c][0][1], out[c][0][2], 1.0f};
        boxes[c]->max = {out[c][1][0], out[c][1][1], out[c][1][2], 1.0f};
    }
}

void collMeshWalkGrid(const CollMesh* mesh, CollPairTest test, CollMeshQuery* query)
{
    const AABox box = collMeshLocalBox(mesh);
    if (!collBoxesTouch(box, AABox{query->boxMin, query->boxMax}))
        return;
    int32_t first[3], end[3];
    for (int axis = 0; axis < 3; ++axis) {
        const int32_t n = mesh->cellCount[axis];
        const float s = mesh->cellSize[axis];
        if (s != 0.0f) {
            const float lo = collAxis(box.min, axis);
            // The last cell reaches the box maximum, past its nominal size.
            first[axis] = collMeshCellIndex((collAxis(query->boxMin, axis) - lo) / s, n - 1);
            const int32_t last = collMeshCellIndex((collAxis(query->boxMax, axis) - lo) / s, n);
            end[axis] = last >= n ? n : last + 1;
        } else {
            first[axis] = 0;
            end[axis] = n < 1 ? n : 1;
        }
    }
    query->count = 0;
    const int32_t ny = mesh->cellCount[1], nz = mesh->cellCount[2];
    float cellLo[3], cellHi[3];
    for (int32_t ix = first[0]; ix < end[0]; ++ix) {
        for (int32_t iy = first[1]; iy < end[1]; ++iy) {
            for (int32_t iz = first[2]; iz < end[2]; ++iz) {
                const int32_t at[3] = {ix, iy, iz};
                for (int axis = 0; axis < 3; ++axis) {
                    const float lo = mesh->boxMin[axis], s = mesh->cellSize[axis];
                    cellLo[axis] = lo + float(at[axis]) * s;
                    cellHi[axis] = at[axis] == mesh->cellCount[axis] - 1 ? mesh->boxMax[axis]
                                                                         : lo + float(at[axis] + 1) * s;
                }
                const Vector3 cMin = {cellLo[0], cellLo[1], cellLo[2], 1.0f};
                const Vector3 cMax = {cellHi[0], cellHi[1], cellHi[2], 1.0f};
                if (!collBoxesTouch(AABox{cMin, cMax}, AABox{query->boxMin, query->boxMax}))
                    continue;
                const uint8_t* cell =
                    mesh->cells + (size_t(ix) * size_t(ny * nz) + size_t(iy) * size_t(nz) + size_t(iz)) * kCollMeshCellSize;
                const uint32_t base = bkReadU32(cell, 0);
                const int32_t entries = int32_t(bkReadU32(cell, 4));
                const uint8_t* offsets = entries > 0 ? mesh->resource + bkReadU32(cell, 8) : nullptr;
                for (int32_t j = 0; j < entries; ++j) {
                    const uint32_t t = (base + bkReadU16(offsets, size_t(j) * 2)) & 0xFFFFu;
                    if (!AlreadyHit(query, t))
                        collMeshTestTriangle(mesh, t, test, query);
                }
            }
        }
    }
}

int collMeshWalkTree(const CollMesh* mesh, CollMeshBoxFilter filter, CollPairTest test, CollMeshQuery* query)
{
    const CollMeshNodeCache* cache = query->nodeCache;
    // A cache made for another mesh names that mesh's nodes: it is passed over.
    if (cache && cache->count > 0 && cache->mesh == mesh &&
        bAABoxContains(AABox{query->boxMin, query->boxMax}, AABox{cache->boxMin, cache->boxMax})) {
        const int32_t entries = cache->count < kCollCacheEntries ? cache->count : kCollCacheEntries;
        for (int32_t i = 0; i < entries; ++i) {
            const auto& e = cache->entries[i];
            if (e.flags & kCollCacheLeaf) {
                collMeshTestTriangle(mesh, e.triangle, test, query);
            } else if (mesh->nodes) {
                const AABox box = {e.boxMin, e.boxMax};
                WalkNode(mesh, uint16_t(e.node - mesh->nodes), box, filter, test, query);
            }
        }
        PruneAfterWalk(mesh, query);
        return 0;
    }
    const AABox box = collMeshLocalBox(mesh);
    if (!collBoxesTouch(box, AABox{query->boxMin, query->boxMax}))
        return 0;
    if (filter && filter(box, query))
        return 0;
    WalkNode(mesh, 1, box, filter, test, query);
    PruneAfterWalk(mesh, query);
    return 0;
}

void collMeshTestTriangle(const CollMesh* mesh, uint32_t triangle, CollPairTest test, CollMeshQuery* query)
{
    if (!collMeshTriangleUsable(mesh, triangle))
        return;
    // Cleared whole: the fields a triangle test leaves alone are copied into the caller's
    // records, which must not depend on what the stack held before.
    CollContact local[4];
    std::memset(static_cast<void*>(local), 0, sizeof local);
    CollTriangle tri;
    collMeshTriangleLocal(mesh, triangle, &tri);

    const Vector3& lo = query->boxMin;
    const Vector3& hi = query->boxMax;
    const float cx = (lo.x + hi.x) * 0.5f, cy = (lo.y + hi.y) * 0.5f, cz = (lo.z + hi.z) * 0.5f;
    const float hx = (hi.x - lo.x) * 0.5f, hy = (hi.y - lo.y) * 0.5f, hz = (hi.z - lo.z) * 0.5f;
    const Vector3& n = tri.normal;
    const float d = n.x * (cx - tri.vertex[0].x) + n.y * (cy - tri.vertex[0].y) + n.z * (cz - tri.vertex[0].z);
    const float r = std::fabs(n.x * hx) + std::fabs(n.y * hy) + std::fabs(n.z * hz);
    if (d + r < 0.0f || d - r > 0.0f)
        return;

    const CollMeshTriangle& stored = mesh->triangles[triangle];
    uint32_t flags = (query->flags & 0x00FFFFFFu) | (uint32_t(stored.flagByte) << 24);
    if (query->flags & kCollPairBothSides)
        flags &= ~kCollPairOneSided;
    int32_t found = test(query->shape, &tri, query->displacement, flags, local, 4, nullptr);
    found = found < 0 ? 0 : (found > 4 ? 4 : found);

    const void* attributes = collMeshTriangleAttributes(mesh, triangle);
    for (int32_t k = 0; k < found; ++k) {
        CollContact& c = local[k];
        c.meshB = mesh;
        c.triangleB = uint16_t(triangle);
        c.materialB = stored.material;
        c.attributesB = attributes;
        if ((flags & kCollPairOneSided) && !(query->displacement && c.fraction > 0.0f)) {
            const float along = c.normal.x * n.x + c.normal.y * n.y + c.normal.z * n.z;
            if (along < 0.0f) {
                c.normal.x -= 2.0f * along * n.x;
                c.normal.y -= 2.0f * along * n.y;
                c.normal.z -= 2.0f * along * n.z;
            }
        }
        const int32_t count = query->count;
        const int32_t maximum = query->maximum;
        const int32_t at = InsertAt(query->contacts, count, c, query->flags);
        if (at < count) {
            const int32_t last = count < maximum ? count : maximum - 1;
            for (int32_t i = last; i > at; --i)
                query->contacts[i] = query->contacts[i - 1];
            query->contacts[at] = c;
            if (count < maximum)
                query->count = count + 1;
        } else if (count < maximum) {
            query->contacts[count] = c;
            query->count = count + 1;
        }
        if (query->count >= maximum)
            collMeshPruneContacts(mesh, query->contacts, &query->count, 1);
    }
}

int32_t collMeshPruneContacts(const CollMesh* mesh, CollContact* contacts, int32_t* count, int32_t most)
{
    const int32_t n = *count;
    const int32_t k = most < n - 1 ? most : n - 1;
    if (k <= 0)
        return 0;
    int32_t marked = 0;
    auto mark = [&](CollContact& c) {
        if (!(c.contactFlags & kCollContactRedundant)) {
            c.contactFlags |= kCollContactRedundant;
            ++marked;
        }
    };
    for (int32_t i = 0; i < n && marked < k; ++i) {
        for (int32_t j = i + 1; j < n && marked < k; ++j) {
            if (contacts[i].featureB == 0 && contacts[j].featureB == 0)
                continue;
            if (FeatureIn(mesh, contacts[i], contacts[j].triangleB))
                mark(contacts[i]);
            else if (FeatureIn(mesh, contacts[j], contacts[i].triangleB))
                mark(contacts[j]);
        }
    }
    int32_t removed = 0;
    int32_t remaining = n;
    for (int32_t i = n - 1; i >= 0 && removed < marked; --i) {
        if (!(contacts[i].contactFlags & kCollContactRedundant))
            continue;
        for (int32_t j = i; j + 1 < remaining; ++j)
            contacts[j] = contacts[j + 1];
        --remaining;
        ++removed;
    }
    *count = remaining;
    return removed;
}
