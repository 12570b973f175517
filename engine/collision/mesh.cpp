#include "engine/collision/mesh.h"

#include "engine/collision/pair_table.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kViewAlignment = 16;
// Part rings nest no deeper than this; an actor's node tree is far shallower.
constexpr int kMaxPartDepth = 64;
// The walks keep their pending branches on a stack of this depth.
constexpr int kMaxTreeDepth = 256;
constexpr uint64_t kMaxCells = 1u << 24;
// A stored normal is a unit vector, or zero for a triangle of no area; this leaves room for
// the rounding of a normalised float vector.
constexpr float kMostNormalLengthSquared = 1.001f;

bool Finite(float value)
{
    return std::isfinite(value);
}

struct Reader {
    const uint8_t* bytes;
    size_t size;
    const AllocParams* params;
    uint32_t* parts;  // record offsets of the parts in the order they were met
    int32_t partCount;
    int32_t partCapacity;

    bool Refuse(const char* why, uint32_t offset) const
    {
        bkMessage("collMeshRead: %s (record at %u)\n", why, unsigned(offset));
        return false;
    }

    // A block of `length` bytes at a stored offset, naturally aligned for its elements.
    bool Inside(uint32_t offset, uint64_t length, uint32_t alignment) const
    {
        if (offset == 0 || offset > size || length > size - offset)
            return false;
        return (reinterpret_cast<uintptr_t>(bytes + offset) & (alignment - 1)) == 0;
    }

    // The bytes from `offset` to the next block the record names (or the resource's end): the
    // room a block of unstated length may use.
    uint64_t Extent(uint32_t record, uint32_t offset) const
    {
        uint64_t end = size;
        for (size_t slot : {128u, 132u, 136u, 140u, 176u}) {
            const uint32_t other = bkReadU32(bytes, record + slot);
            if (other > offset && other < end)
                end = other;
        }
        if (record > offset && record < end)
            end = record;
        return end - offset;
    }

    bool CheckGrid(uint32_t record) const
    {
        uint64_t cells = 1;
        for (int axis = 0; axis < 3; ++axis) {
            const int32_t n = int32_t(bkReadU32(bytes, record + 144 + 4 * axis));
            const float s = bkReadF32(bytes, record + 160 + 4 * axis);
            if (n < 1 || !Finite(s) || s < 0.0f)
                return Refuse("grid counts or cell sizes out of range", record);
            cells *= uint64_t(n);
            if (cells > kMaxCells)
                return Refuse("grid counts or cell sizes out of range", record);
        }
        const uint32_t at = bkReadU32(bytes, record + 140);
        if (!Inside(at, cells * kCollMeshCellSize, 4))
            return Refuse("grid cells outside the resource", record);
        for (uint64_t c = 0; c < cells; ++c) {
            const size_t cell = at + size_t(c) * kCollMeshCellSize;
            const int32_t entries = int32_t(bkReadU32(bytes, cell + 4));
            if (entries < 0)
                return Refuse("a grid cell's entry count is negative", record);
            if (entries > 0 && !Inside(bkReadU32(bytes, cell + 8), uint64_t(entries) * 2, 2))
                return Refuse("a grid cell's entries lie outside the resource", record);
        }
        return true;
    }

    // Node 1 must reach each node once at most; the depth of the deepest chain is returned.
    bool CheckTree(uint32_t record, uint16_t triangles, uint16_t* depthOut) const
    {
        *depthOut = 0;
        if (triangles < 2)
            return true;
        const uint32_t at = bkReadU32(bytes, record + 140);
        if (!Inside(at, uint64_t(triangles) * sizeof(CollMeshTreeNode), 2))
            return Refuse("tree nodes outside the resource", record);
        const size_t words = (size_t(triangles) + 31) / 32;
        auto* seen = static_cast<uint32_t*>(bkAlloc(words * 4, params, kAllocKindRaw, 4, __FILE__, __LINE__));
        if (!seen)
            return Refuse("no memory to check the tree", record);
        std::memset(seen, 0, words * 4);
        struct Pending {
            uint16_t node;
            uint16_t depth;
        };
        Pending stack[kMaxTreeDepth + 2];
        int top = 0;
        stack[top++] = {1, 1};
        bool ok = true;
        const char* why = nullptr;
        while (top > 0 && ok) {
            const Pending p = stack[--top];
            if (seen[p.node / 32] & (1u << (p.node % 32))) {
                ok = false;
                why = "tree links do not form a tree";
                break;
            }
            seen[p.node / 32] |= 1u << (p.node % 32);
            if (p.depth > *depthOut)
                *depthOut = p.depth;
            const uint8_t* node = bytes + at + size_t(p.node) * sizeof(CollMeshTreeNode);
            for (int side = 1; side >= 0; --side) {
                const uint16_t child = bkReadU16(node, 8 + 2 * side);
                const bool leaf = (node[0] & (side == 0 ? kCollTreeFirstLeaf : kCollTreeSecondLeaf)) != 0;
                if (leaf) {
                    if (child >= triangles) {
                        ok = false;
                        why = "a tree leaf names no triangle";
                    }
                    continue;
                }
                if (child == 0)
                    continue;
                if (child > triangles - 1) {
                    ok = false;
                    why = "a tree link names no node";
                } else if (p.depth >= kMaxTreeDepth) {
                    ok = false;
                    why = "the tree is too deep";
                } else {
                    stack[top++] = {child, uint16_t(p.depth + 1)};
                }
            }
        }
        bkFree(seen, 1);
        return ok ? true : Refuse(why, record);
    }

    // The tests take a triangle's corners and stored normal as they are, so a float that is
    // not finite, a normal far longer than a unit vector, or a corner far outside the mesh's
    // own box (bytes of another block read as vertices, where edge lengths squared overflow)
    // would carry overflow into every contact with it: such a triangle refuses the mesh. Only
    // triangles the walks may test (corners and normal inside their blocks) are looked at; a
    // corner may lie outside the box by as much as the box is wide, and one unit more.
    bool CheckTriangleValues(uint32_t record, uint32_t vertexCount, uint16_t triangles) const
    {
        const uint32_t normals = bkReadU32(bytes, record + 132);
        if (triangles == 0 || vertexCount == 0 || normals == 0)
            return true;
        const uint8_t* vertexBytes = bytes + bkReadU32(bytes, record + 128);
        const uint8_t* triangleBytes = bytes + bkReadU32(bytes, record + 136);
        const uint64_t normalCount = Extent(record, normals) / 12;
        const auto finite = [](const uint8_t* at) {
            return Finite(bkReadF32(at, 0)) && Finite(bkReadF32(at, 4)) && Finite(bkReadF32(at, 8));
        };
        // The box is finite and ordered (checked before); its reach is widened in double so
        // that a box near the float range does not overflow.
        double low[3], high[3];
        for (int axis = 0; axis < 3; ++axis) {
            const double min = bkReadF32(bytes, record + 4 * axis), max = bkReadF32(bytes, record + 16 + 4 * axis);
            const double margin = (max - min) + 1.0;
            low[axis] = min - margin;
            high[axis] = max + margin;
        }
        const auto near = [&](const uint8_t* at) {
            for (int axis = 0; axis < 3; ++axis) {
                const double v = bkReadF32(at, 4 * size_t(axis));
                if (v < low[axis] || v > high[axis])
                    return false;
            }
            return true;
        };
        for (uint32_t i = 0; i < triangles; ++i) {
            const uint8_t* t = triangleBytes + 16 * size_t(i);
            const uint16_t corner[3] = {bkReadU16(t, 0), bkReadU16(t, 2), bkReadU16(t, 4)};
            const uint16_t normal = bkReadU16(t, 6);
            if (corner[0] >= vertexCount || corner[1] >= vertexCount || corner[2] >= vertexCount ||
                normal >= normalCount)
                continue;
            for (uint16_t c : corner) {
                if (!finite(vertexBytes + 12 * size_t(c)))
                    return Refuse("a triangle's corner is not finite", record);
                if (!near(vertexBytes + 12 * size_t(c)))
                    return Refuse("a triangle's corner lies far outside the mesh's box", record);
            }
            const uint8_t* n = bytes + normals + 12 * size_t(normal);
            if (!finite(n))
                return Refuse("a triangle's normal is not finite", record);
            const float x = bkReadF32(n, 0), y = bkReadF32(n, 4), z = bkReadF32(n, 8);
            // Each square alone first: their sum may overflow.
            if (std::fabs(x) > 2.0f || std::fabs(y) > 2.0f || std::fabs(z) > 2.0f ||
                x * x + y * y + z * z > kMostNormalLengthSquared)
                return Refuse("a triangle's normal is longer than a unit vector", record);
        }
        return true;
    }

    // The blocks of one record; a part must be a grid or a tree itself.
    bool CheckRecord(uint32_t record, bool isPart, uint16_t* depth) const
    {
        const uint16_t form = bkReadU16(bytes, record + 12);
        if (form > kCollMeshParts || (isPart && form == kCollMeshParts))
            return Refuse("unknown index form", record);
        for (int i = 0; i < 6; ++i)
            if (!Finite(bkReadF32(bytes, record + (i < 3 ? 0 : 4) + 4 * i)))
                return Refuse("the box is not finite", record);
        for (int i = 0; i < 3; ++i)
            if (bkReadF32(bytes, record + 4 * i) > bkReadF32(bytes, record + 16 + 4 * i))
                return Refuse("the box minimum lies above its maximum", record);
        if (form == kCollMeshParts)
            return true;
        const uint32_t vertexCount = bkReadU32(bytes, record + 184);
        const uint16_t triangles = bkReadU16(bytes, record + 188);
        if (vertexCount > 0 && !Inside(bkReadU32(bytes, record + 128), uint64_t(vertexCount) * 12, 4))
            return Refuse("vertices outside the resource", record);
        if (triangles > 0 && !Inside(bkReadU32(bytes, record + 136), uint64_t(triangles) * 16, 4))
            return Refuse("triangles outside the resource", record);
        const uint32_t normals = bkReadU32(bytes, record + 132);
        if (normals != 0 && !Inside(normals, 0, 4))
            return Refuse("normals outside the resource", record);
        const uint32_t attributes = bkReadU32(bytes, record + 176);
        if (attributes != 0 && !Inside(attributes, 0, 1))
            return Refuse("attributes outside the resource", record);
        if (!CheckTriangleValues(record, vertexCount, triangles))
            return false;
        if (form == kCollMeshGrid)
            return CheckGrid(record);
        return CheckTree(record, triangles, depth);
    }

    bool Seen(uint32_t record) const
    {
        for (int32_t i = 0; i < partCount; ++i)
            if (parts[i] == record)
                return true;
        return false;
    }

    bool RecordInside(uint32_t record) const
    {
        return record != 0 && Inside(record, kCollMeshStoredSize, 4);
    }

    bool GatherRing(uint32_t first, int depth)
    {
        if (depth > kMaxPartDepth)
            return Refuse("part rings nest too deeply", first);
        uint32_t at = first;
        do {
            if (!RecordInside(at))
                return Refuse("a part lies outside the resource", at);
            if (Seen(at) || partCount >= partCapacity)
                return Refuse("part links do not form rings", at);
            parts[partCount++] = at;
            uint16_t depthUnused = 0;
            if (!CheckRecord(at, true, &depthUnused))
                return false;
            const uint32_t child = bkReadU32(bytes, at + 380);
            if (child != 0 && !GatherRing(child, depth + 1))
                return false;
            at = bkReadU32(bytes, at + 368);
        } while (at != first);
        return true;
    }

    const void* Resolve(uint32_t offset) const
    {
        return offset != 0 && offset < size ? bytes + offset : nullptr;
    }

    void Fill(CollMesh* view, uint32_t record, uint16_t depth) const
    {
        std::memset(static_cast<void*>(view), 0, sizeof(CollMesh));
        for (int i = 0; i < 3; ++i) {
            view->boxMin[i] = bkReadF32(bytes, record + 4 * i);
            view->boxMax[i] = bkReadF32(bytes, record + 16 + 4 * i);
            view->cellCount[i] = int32_t(bkReadU32(bytes, record + 144 + 4 * i));
            view->cellSize[i] = bkReadF32(bytes, record + 160 + 4 * i);
            view->centroid[i] = bkReadF32(bytes, record + 288 + 4 * i);
        }
        view->form = bkReadU16(bytes, record + 12);
        view->flags = bkReadU32(bytes, record + 28);
        std::memcpy(&view->translation, bytes + record + 32, 16);
        std::memcpy(&view->orientation, bytes + record + 48, 16);
        std::memcpy(&view->parentToLocal, bytes + record + 64, 64);
        std::memcpy(&view->localToParent, bytes + record + 192, 64);
        view->volume = bkReadF32(bytes, record + 172);
        view->vertexCount = bkReadU32(bytes, record + 184);
        view->triangleCount = bkReadU16(bytes, record + 188);
        view->placedCopies = bkReadU16(bytes, record + 190);
        view->resource = bytes;
        view->resourceSize = uint32_t(size);
        view->treeDepth = depth;
        const Vector3 origin = {0.0f, 0.0f, 0.0f, 1.0f};
        Matrix44 identity;
        bMatrixTranslation(&identity, origin);
        view->previous = identity;
        if (view->form == kCollMeshParts) {
            view->translation = origin;
            return;
        }
        view->vertices = view->vertexCount ? reinterpret_cast<const float*>(bytes + bkReadU32(bytes, record + 128))
                                           : nullptr;
        view->triangles = view->triangleCount
                              ? reinterpret_cast<const CollMeshTriangle*>(bytes + bkReadU32(bytes, record + 136))
                              : nullptr;
        const uint32_t normals = bkReadU32(bytes, record + 132);
        if (normals != 0) {
            view->normals = reinterpret_cast<const float*>(bytes + normals);
            view->normalCount = uint32_t(Extent(record, normals) / 12);
        }
        const uint32_t attributes = bkReadU32(bytes, record + 176);
        if (attributes != 0) {
            view->attributes = bytes + attributes;
            view->attributeCount = uint32_t(Extent(record, attributes) / kCollMeshAttributeSize);
        }
        const uint32_t index = bkReadU32(bytes, record + 140);
        if (view->form == kCollMeshGrid)
            view->cells = bytes + index;
        else
            view->nodes = view->triangleCount >= 2 ? reinterpret_cast<const CollMeshTreeNode*>(bytes + index)
                                                   : nullptr;
        view->link1 = Resolve(bkReadU32(bytes, record + 372));
        view->link2 = Resolve(bkReadU32(bytes, record + 376));
    }

    CollMesh* ViewOf(CollMesh* views, uint32_t record) const
    {
        for (int32_t i = 0; i < partCount; ++i)
            if (parts[i] == record)
                return &views[1 + i];
        return nullptr;
    }
};

} // namespace

CollMesh* collMeshRead(const void* resource, size_t size, size_t recordOffset, const AllocParams* params)
{
    const AllocParams use = params ? *params : MemoryCategoryTable[kMemCategoryCollisionGeometry];
    Reader reader{static_cast<const uint8_t*>(resource), size, &use, nullptr, 0, 0};
    if (!resource || size > 0xFFFFFFFFu || recordOffset > size || size - recordOffset < kCollMeshStoredSize ||
        (reinterpret_cast<uintptr_t>(reader.bytes + recordOffset) & 3) != 0) {
        bkMessage("collMeshRead: the record lies outside the resource\n");
        return nullptr;
    }
    const uint32_t record = uint32_t(recordOffset);
    uint16_t depth = 0;
    if (!reader.CheckRecord(record, false, &depth))
        return nullptr;
    const bool parts = bkReadU16(reader.bytes, record + 12) == kCollMeshParts;
    const uint32_t first = parts ? bkReadU32(reader.bytes, record + 140) : 0;
    if (first != 0) {
        reader.partCapacity = int32_t(size / kCollMeshStoredSize);
        reader.parts = static_cast<uint32_t*>(
            bkAlloc(size_t(reader.partCapacity) * 4, &use, kAllocKindRaw, 4, __FILE__, __LINE__));
        if (!reader.parts) {
            bkMessage("collMeshRead: no memory for the parts\n");
            return nullptr;
        }
        if (!reader.GatherRing(first, 1)) {
            bkFree(reader.parts, 1);
            return nullptr;
        }
    }
    auto* views = static_cast<CollMesh*>(bkAlloc(sizeof(CollMesh) * size_t(1 + reader.partCount), &use,
                                                  kAllocKindRaw, kViewAlignment, __FILE__, __LINE__));
    if (!views) {
        bkFree(reader.parts, 1);
        bkMessage("collMeshRead: no memory for the mesh\n");
        return nullptr;
    }
    reader.Fill(&views[0], record, depth);
    for (int32_t i = 0; i < reader.partCount; ++i) {
        const uint32_t at = reader.parts[i];
        uint16_t partDepth = 0;
        reader.CheckRecord(at, true, &partDepth);  // checked before; this only gives the depth
        reader.Fill(&views[1 + i], at, partDepth);
    }
    for (int32_t i = 0; i < reader.partCount; ++i) {
        const uint32_t at = reader.parts[i];
        views[1 + i].nextPart = reader.ViewOf(views, bkReadU32(reader.bytes, at + 368));
        const uint32_t child = bkReadU32(reader.bytes, at + 380);
        views[1 + i].firstChild = child ? reader.ViewOf(views, child) : nullptr;
    }
    if (parts)
        views[0].firstPart = reader.partCount ? &views[1] : nullptr;
    bkFree(reader.parts, 1);
    return &views[0];
}

void collMeshRelease(CollMesh* mesh)
{
    if (mesh)
        bkFree(mesh, 1);
}

bool collMeshTriangleUsable(const CollMesh* mesh, uint32_t triangle)
{
    if (triangle >= mesh->triangleCount)
        return false;
    const CollMeshTriangle& t = mesh->triangles[triangle];
    return t.corner[0] < mesh->vertexCount && t.corner[1] < mesh->vertexCount && t.corner[2] < mesh->vertexCount &&
           t.normal < mesh->normalCount;
}

void collMeshTriangleLocal(const CollMesh* mesh, uint32_t triangle, CollTriangle* out)
{
    const CollMeshTriangle& t = mesh->triangles[triangle];
    for (int i = 0; i < 3; ++i) {
        const float* v = mesh->vertices + size_t(t.corner[i]) * 3;
        out->vertex[i] = {v[0], v[1], v[2], 1.0f};
    }
    const float* n = mesh->normals + size_t(t.normal) * 3;
    out->normal = {n[0], n[1], n[2], 1.0f};
}

const void* collMeshTriangleAttributes(const CollMesh* mesh, uint32_t triangle)
{
    if (!mesh->attributes)
        return nullptr;
    const uint16_t index = mesh->triangles[triangle].attribute;
    return index < mesh->attributeCount ? mesh->attributes + size_t(index) * kCollMeshAttributeSize : nullptr;
}

void collMeshSweptBounds(const void* data, AABox* box, const Vector3* displacement)
{
    const auto* mesh = static_cast<const CollMesh*>(data);
    const float* lo = mesh->boxMin;
    const float* hi = mesh->boxMax;
    const float r = std::fmax(std::sqrt(lo[0] * lo[0] + lo[1] * lo[1] + lo[2] * lo[2]),
                              std::sqrt(hi[0] * hi[0] + hi[1] * hi[1] + hi[2] * hi[2]));
    const Vector3& t = mesh->translation;
    box->min = {t.x - r, t.y - r, t.z - r, 1.0f};
    box->max = {t.x + r, t.y + r, t.z + r, 1.0f};
    collBoxSweep(box, displacement);
}

void collMeshBounds(const void* data, AABox* box)
{
    const auto* mesh = static_cast<const CollMesh*>(data);
    const float* lo = mesh->boxMin;
    const float* hi = mesh->boxMax;
    if (mesh->flags & kCollMeshRotated) {
        Matrix44 turn;
        bQuatToMatrix(&turn, mesh->orientation);
        for (int corner = 0; corner < 8; ++corner) {
            const Vector3 p = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2],
                               1.0f};
            Vector3 q;
            bMatrixRotateVector(&q, turn, p);
            q = {q.x + mesh->translation.x, q.y + mesh->translation.y, q.z + mesh->translation.z, 1.0f};
            if (corner == 0) {
                box->min = q;
                box->max = q;
                continue;
            }
            box->min = {std::fmin(box->min.x, q.x), std::fmin(box->min.y, q.y), std::fmin(box->min.z, q.z), 1.0f};
            box->max = {std::fmax(box->max.x, q.x), std::fmax(box->max.y, q.y), std::fmax(box->max.z, q.z), 1.0f};
        }
        return;
    }
    // The stored corners sit with the form word and the flags in their fourth floats.
    const auto* words = reinterpret_cast<const uint8_t*>(mesh);
    std::memcpy(&box->min, words + offsetof(CollMesh, boxMin), 16);
    std::memcpy(&box->max, words + offsetof(CollMesh, boxMax), 16);
    if (mesh->flags & kCollMeshTranslated) {
        const Vector3& t = mesh->translation;
        box->min.x += t.x;
        box->min.y += t.y;
        box->min.z += t.z;
        box->max.x += t.x;
        box->max.y += t.y;
        box->max.z += t.z;
    }
}
