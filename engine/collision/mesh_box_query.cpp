// Reading placed triangles and extents of a mesh, and the box query that collects the
// triangles overlapping a box (the particles' nearby triangles).

#include "engine/collision/mesh_resource.h"

#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/byte_order.h"

#include <cmath>
#include <cstring>

namespace {

// A turned box stays tight only for rotations that map axes onto axes: no element of the
// rotation may lie between these magnitudes.
constexpr float kAxisAlignedLow = 9.9999997e-05f;
constexpr float kAxisAlignedHigh = 0.99989998f;
// Pending branches of a tree walk; the reader refuses deeper trees.
constexpr int kWalkStack = 258;

Vector3 Placed(const Matrix44& m, const Vector3& p)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 1.0f};
}

// The box of a triangle's local corners.
AABox TriangleBox(const CollMesh* mesh, uint32_t index)
{
    CollTriangle t;
    collMeshTriangleLocal(mesh, index, &t);
    AABox box = {t.vertex[0], t.vertex[0]};
    for (int i = 1; i < 3; ++i) {
        const Vector3& v = t.vertex[i];
        box.min = {std::fmin(box.min.x, v.x), std::fmin(box.min.y, v.y), std::fmin(box.min.z, v.z), 1.0f};
        box.max = {std::fmax(box.max.x, v.x), std::fmax(box.max.y, v.y), std::fmax(box.max.z, v.z), 1.0f};
    }
    return box;
}

// Appends a triangle to the query; 1 when the maximum is reached.
int Collect(const CollMesh* mesh, uint32_t index, const AABox& box, CollMeshBoxQueryRecord* query, bool checkDuplicates)
{
    CollTriangle triangle;
    if (!collMeshTriangle(mesh, index, &triangle, nullptr, nullptr, 1))
        return 0;
    if (checkDuplicates) {
        for (int32_t i = 0; i < query->count; ++i) {
            const bool same = query->indices ? query->indices[i] == index
                                             : std::memcmp(&query->triangles[i], &triangle, sizeof(CollTriangle)) == 0;
            if (same)
                return 0;
        }
    }
    query->triangles[query->count] = triangle;
    if (query->indices)
        query->indices[query->count] = uint16_t(index);
    if (query->boxes)
        query->boxes[query->count] = box;
    ++query->count;
    return query->count >= query->maximum ? 1 : 0;
}

} // namespace

int32_t collMeshExtent(float* minimum, float* maximum, const CollMesh* mesh, const Vector3& direction)
{
    Vector3 d = direction;
    if (mesh->flags & kCollMeshRotated) {
        const Quaternion& q = mesh->orientation;
        bQuatRotateVector(&d, Quaternion{-q.x, -q.y, -q.z, q.w}, direction);
    }
    int32_t best = -1;
    float lo = 0.0f, hi = 0.0f;
    for (uint32_t i = 0; i < mesh->vertexCount; ++i) {
        const float* v = mesh->vertices + size_t(i) * 3;
        const float p = v[0] * d.x + v[1] * d.y + v[2] * d.z;
        if (best < 0) {
            lo = hi = p;
            best = int32_t(i);
            continue;
        }
        lo = std::fmin(lo, p);
        if (p > hi) {
            hi = p;
            best = int32_t(i);
        }
    }
    if (mesh->flags & kCollMeshTranslated) {
        const Vector3& t = mesh->translation;
        const float shift = t.x * direction.x + t.y * direction.y + t.z * direction.z;
        lo += shift;
        hi += shift;
    }
    *minimum = lo;
    *maximum = hi;
    return best;
}

int collMeshTriangle(const CollMesh* mesh, uint32_t index, CollTriangle* triangle, uint32_t* material,
                     uint32_t* flags, int placed)
{
    if (index >= mesh->triangleCount || !collMeshTriangleUsable(mesh, index))
        return 0;
    const CollMeshTriangle& stored = mesh->triangles[index];
    if (material)
        *material = uint32_t(stored.material);
    if (flags)
        *flags = uint32_t(stored.flagByte) << 24;
    if (!triangle)
        return 1;
    collMeshTriangleLocal(mesh, index, triangle);
    if (placed == 1 && (mesh->flags & (kCollMeshTranslated | kCollMeshRotated))) {
        for (Vector3& v : triangle->vertex)
            v = Placed(mesh->localToParent, v);
        if (mesh->flags & kCollMeshRotated) {
            Vector3 n;
            bMatrixRotateVector(&n, mesh->localToParent, triangle->normal);
            triangle->normal = {n.x, n.y, n.z, triangle->normal.w};
        }
    }
    return 1;
}

int32_t collMeshBoxQuery(const CollMesh* mesh, const AABox& box, CollTriangle* triangles, int32_t maximum,
                         uint16_t* indices, AABox* boxes, int boxInMeshAxes)
{
    if (!mesh || !triangles || maximum <= 0)
        return 0;
    AABox local = box;
    if (!boxInMeshAxes) {
        if (mesh->flags & kCollMeshTranslated) {
            const Vector3& t = mesh->translation;
            local.min = {local.min.x - t.x, local.min.y - t.y, local.min.z - t.z, local.min.w};
            local.max = {local.max.x - t.x, local.max.y - t.y, local.max.z - t.z, local.max.w};
        }
        if (mesh->flags & kCollMeshRotated) {
            const Vector3 h = {(local.max.x - local.min.x) * 0.5f, (local.max.y - local.min.y) * 0.5f,
                               (local.max.z - local.min.z) * 0.5f, 0.0f};
            const Vector3 c = {local.min.x + h.x, local.min.y + h.y, local.min.z + h.z, 1.0f};
            Matrix44 r;
            bQuatToMatrixTransposed(&r, mesh->orientation);
            bool aligned = true;
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column) {
                    const float e = std::fabs(r.m[row][column]);
                    if (e >= kAxisAlignedLow && e <= kAxisAlignedHigh)
                        aligned = false;
                }
            Vector3 centre, half;
            bMatrixRotateVector(&centre, r, c);
            if (aligned) {
                bMatrixRotateVector(&half, r, h);
                half = {std::fabs(half.x), std::fabs(half.y), std::fabs(half.z), 0.0f};
            } else {
                const float l = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
                half = {l, l, l, 0.0f};
            }
            local.min = {centre.x - half.x, centre.y - half.y, centre.z - half.z, 1.0f};
            local.max = {centre.x + half.x, centre.y + half.y, centre.z + half.z, 1.0f};
        }
    }
    CollMeshBoxQueryRecord query = {&local, maximum, triangles, indices, 0, boxes};
    if (mesh->form == kCollMeshGrid)
        collMeshBoxGrid(mesh, &query);
    else if (mesh->form == kCollMeshTree)
        collMeshBoxTree(mesh, &query);
    return query.count;
}

int collMeshBoxGrid(const CollMesh* mesh, CollMeshBoxQueryRecord* query)
{
    const AABox& q = *query->box;
    const AABox bounds = collMeshLocalBox(mesh);
    if (!collBoxesTouch(bounds, q) || !mesh->cells)
        return 0;
    int32_t first[3], end[3];
    for (int axis = 0; axis < 3; ++axis) {
        const int32_t n = mesh->cellCount[axis];
        const float s = mesh->cellSize[axis];
        if (s != 0.0f) {
            const float origin = collAxis(bounds.min, axis);
            // A box beyond the last cell's nominal size starts in the last cell, which reaches
            // the bounds maximum.
            first[axis] = collMeshCellIndex((collAxis(q.min, axis) - origin) / s, n - 1);
            const int32_t last = collMeshCellIndex((collAxis(q.max, axis) - origin) / s, n);
            end[axis] = last >= n ? n : last + 1;
        } else {
            first[axis] = 0;
            end[axis] = n < 1 ? n : 1;
        }
    }
    const int32_t ny = mesh->cellCount[1], nz = mesh->cellCount[2];
    for (int32_t ix = first[0]; ix < end[0]; ++ix)
        for (int32_t iy = first[1]; iy < end[1]; ++iy)
            for (int32_t iz = first[2]; iz < end[2]; ++iz) {
                const int32_t at[3] = {ix, iy, iz};
                float lo[3], hi[3];
                for (int axis = 0; axis < 3; ++axis) {
                    const float origin = mesh->boxMin[axis], s = mesh->cellSize[axis];
                    lo[axis] = origin + float(at[axis]) * s;
                    hi[axis] = at[axis] == mesh->cellCount[axis] - 1 ? mesh->boxMax[axis]
                                                                     : origin + float(at[axis] + 1) * s;
                }
                const AABox cellBox = {{lo[0], lo[1], lo[2], 1.0f}, {hi[0], hi[1], hi[2], 1.0f}};
                if (!collBoxesTouch(cellBox, q))
                    continue;
                const uint8_t* cell =
                    mesh->cells + (size_t(ix) * size_t(ny) * size_t(nz) + size_t(iy) * size_t(nz) + size_t(iz)) *
                                      kCollMeshCellSize;
                const uint32_t base = bkReadU32(cell, 0);
                const int32_t entries = int32_t(bkReadU32(cell, 4));
                const uint8_t* offsets = entries > 0 ? mesh->resource + bkReadU32(cell, 8) : nullptr;
                for (int32_t j = 0; j < entries; ++j) {
                    const uint32_t t = (base + bkReadU16(offsets, size_t(j) * 2)) & 0xFFFFu;
                    if (!collMeshTriangleUsable(mesh, t))
                        continue;
                    const AABox triangleBox = TriangleBox(mesh, t);
                    if (!collBoxesTouch(triangleBox, q))
                        continue;
                    if (Collect(mesh, t, triangleBox, query, true))
                        return 1;
                }
            }
    return 0;
}

int collMeshBoxTree(const CollMesh* mesh, CollMeshBoxQueryRecord* query)
{
    const AABox& q = *query->box;
    const AABox bounds = collMeshLocalBox(mesh);
    if (!collBoxesTouch(bounds, q) || !mesh->nodes || mesh->triangleCount < 2)
        return 0;
    const uint32_t lastNode = mesh->triangleCount - 1u;
    struct Pending {
        uint16_t index;
        bool leaf;
        AABox box;
    };
    Pending stack[kWalkStack];
    int top = 0;
    stack[top++] = {1, false, bounds};
    while (top > 0) {
        const Pending p = stack[--top];
        if (p.leaf) {
            // Leaves are collected as they come, without a duplicate check.
            if (collMeshTriangleUsable(mesh, p.index) && Collect(mesh, p.index, TriangleBox(mesh, p.index), query, false))
                return 1;
            continue;
        }
        if (p.index == 0 || p.index > lastNode)
            continue;
        const CollMeshTreeNode& node = mesh->nodes[p.index];
        AABox boxes[2];
        collMeshTreeChildBoxes(node, p.box, &boxes[0], &boxes[1]);
        const uint8_t leafBits[2] = {kCollTreeFirstLeaf, kCollTreeSecondLeaf};
        // The second child waits below the first, so the first (and its subtree) comes first.
        for (int side = 1; side >= 0; --side) {
            if (collBoxesTouch(boxes[side], q) && top < kWalkStack)
                stack[top++] = {node.child[side], (node.flags & leafBits[side]) != 0, boxes[side]};
        }
    }
    return 0;
}
