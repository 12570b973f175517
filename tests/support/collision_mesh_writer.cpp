#include "support/collision_mesh_writer.h"

#include "engine/collision/mesh.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "platform/kernel/base/byte_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace test_support {

MeshBytes::MeshBytes(const std::vector<uint8_t>& bytes)
    : words_((bytes.size() + 15) / 16), size_(bytes.size())
{
    if (!bytes.empty())
        std::memcpy(words_.data(), bytes.data(), bytes.size());
}

namespace {

struct Box {
    float lo[3], hi[3];
};

class Buffer {
public:
    uint32_t Reserve(size_t bytes)
    {
        Align();
        const uint32_t at = uint32_t(data.size());
        data.resize(data.size() + bytes, 0);
        return at;
    }
    void Align()
    {
        while (data.size() % 16)
            data.push_back(0);
    }
    void U16(size_t at, uint16_t v) { bkWriteU16(data.data(), at, v); }
    void U32(size_t at, uint32_t v) { bkWriteU32(data.data(), at, v); }
    void F32(size_t at, float v) { bkWriteF32(data.data(), at, v); }
    void Bytes(size_t at, const void* src, size_t n) { std::memcpy(data.data() + at, src, n); }

    std::vector<uint8_t> data;
};

Box TriangleBox(const CollisionMeshDesc& d, size_t t)
{
    Box b;
    for (int axis = 0; axis < 3; ++axis) {
        b.lo[axis] = INFINITY;
        b.hi[axis] = -INFINITY;
    }
    for (uint16_t c : d.triangles[t].corner) {
        const Vector3& v = d.vertices[c];
        const float p[3] = {v.x, v.y, v.z};
        for (int axis = 0; axis < 3; ++axis) {
            b.lo[axis] = std::min(b.lo[axis], p[axis]);
            b.hi[axis] = std::max(b.hi[axis], p[axis]);
        }
    }
    return b;
}

Box Union(const CollisionMeshDesc& d, const std::vector<uint16_t>& list)
{
    Box b = TriangleBox(d, list[0]);
    for (uint16_t t : list) {
        const Box o = TriangleBox(d, t);
        for (int axis = 0; axis < 3; ++axis) {
            b.lo[axis] = std::min(b.lo[axis], o.lo[axis]);
            b.hi[axis] = std::max(b.hi[axis], o.hi[axis]);
        }
    }
    return b;
}

std::vector<MeshCellDesc> BuildGrid(const CollisionMeshDesc& d)
{
    const int32_t nx = d.cellCount[0], ny = d.cellCount[1], nz = d.cellCount[2];
    std::vector<MeshCellDesc> cells(size_t(nx) * size_t(ny) * size_t(nz));
    for (size_t t = 0; t < d.triangles.size(); ++t) {
        const Box b = TriangleBox(d, t);
        int32_t from[3], to[3];
        for (int axis = 0; axis < 3; ++axis) {
            const int32_t n = d.cellCount[axis];
            const float s = d.cellSize[axis];
            if (s == 0.0f) {
                from[axis] = 0;
                to[axis] = 0;
                continue;
            }
            const auto index = [&](float p) {
                const float f = std::floor((p - d.boxMin[axis]) / s);
                return int32_t(std::clamp(f, 0.0f, float(n - 1)));
            };
            from[axis] = index(b.lo[axis]);
            to[axis] = index(b.hi[axis]);
        }
        for (int32_t ix = from[0]; ix <= to[0]; ++ix)
            for (int32_t iy = from[1]; iy <= to[1]; ++iy)
                for (int32_t iz = from[2]; iz <= to[2]; ++iz)
                    cells[size_t(ix) * size_t(ny * nz) + size_t(iy) * size_t(nz) + size_t(iz)].offsets.push_back(
                        uint16_t(t));
    }
    return cells;
}

// Builds the subtree over `list` (two or more triangles) as node `index`, inside `box` (the
// box the walk will decode for it); nodes are appended depth first.
void BuildNode(const CollisionMeshDesc& d, std::vector<uint16_t> list, const Box& box, uint16_t index,
               std::vector<MeshTreeNodeDesc>* nodes, uint16_t* next)
{
    const Box all = Union(d, list);
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (all.hi[a] - all.lo[a] > all.hi[axis] - all.lo[axis])
            axis = a;
    std::sort(list.begin(), list.end(), [&](uint16_t a, uint16_t b) {
        const Box ba = TriangleBox(d, a), bb = TriangleBox(d, b);
        return ba.lo[axis] + ba.hi[axis] < bb.lo[axis] + bb.hi[axis];
    });
    const size_t half = list.size() / 2;
    const std::vector<uint16_t> halves[2] = {std::vector<uint16_t>(list.begin(), list.begin() + half),
                                             std::vector<uint16_t>(list.begin() + half, list.end())};
    const Box tight[2] = {Union(d, halves[0]), Union(d, halves[1])};

    MeshTreeNodeDesc node;
    for (int a = 0; a < 3; ++a) {
        const float m = box.lo[a], M = box.hi[a], e = M - m;
        // The child with the higher minimum carries the minimum; the lower maximum the maximum.
        const int minChild = tight[0].lo[a] >= tight[1].lo[a] ? 0 : 1;
        const int maxChild = tight[0].hi[a] <= tight[1].hi[a] ? 0 : 1;
        if (minChild == 0)
            node.flags |= uint8_t(1u << (2 * a));
        if (maxChild == 0)
            node.flags |= uint8_t(1u << (2 * a + 1));
        int q = 0, qMax = 0;
        if (e > 0.0f) {
            q = std::clamp(int(std::floor((tight[minChild].lo[a] - m) / e * 255.0f)), 0, 255);
            while (q > 0 && m + (float(q) * kCollTreeQuantum) * e > tight[minChild].lo[a])
                --q;
            qMax = std::clamp(int(std::floor((M - tight[maxChild].hi[a]) / e * 255.0f)), 0, 255);
            while (qMax > 0 && M - (float(qMax) * kCollTreeQuantum) * e < tight[maxChild].hi[a])
                --qMax;
        }
        node.q[a] = uint8_t(q);
        node.q[3 + a] = uint8_t(qMax);
    }
    CollMeshTreeNode stored = {};
    stored.flags = node.flags;
    std::memcpy(stored.q, node.q, 6);
    const AABox parent = {{box.lo[0], box.lo[1], box.lo[2], 1.0f}, {box.hi[0], box.hi[1], box.hi[2], 1.0f}};
    AABox decoded[2];
    collMeshTreeChildBoxes(stored, parent, &decoded[0], &decoded[1]);
    for (int side = 0; side < 2; ++side) {
        if (halves[side].size() == 1) {
            node.flags |= side == 0 ? kCollTreeFirstLeaf : kCollTreeSecondLeaf;
            node.child[side] = halves[side][0];
        } else {
            node.child[side] = (*next)++;
        }
    }
    (*nodes)[index] = node;
    for (int side = 0; side < 2; ++side) {
        if (halves[side].size() == 1)
            continue;
        const Box childBox = {{decoded[side].min.x, decoded[side].min.y, decoded[side].min.z},
                              {decoded[side].max.x, decoded[side].max.y, decoded[side].max.z}};
        BuildNode(d, halves[side], childBox, node.child[side], nodes, next);
    }
}

std::vector<MeshTreeNodeDesc> BuildTree(const CollisionMeshDesc& d, const Box& box)
{
    std::vector<MeshTreeNodeDesc> nodes(d.triangles.size());
    if (d.triangles.size() < 2)
        return nodes;
    std::vector<uint16_t> list(d.triangles.size());
    std::iota(list.begin(), list.end(), uint16_t(0));
    uint16_t next = 2;
    BuildNode(d, list, box, 1, &nodes, &next);
    return nodes;
}

uint32_t WriteRecord(Buffer& out, const CollisionMeshDesc& d, CollisionMeshLayout* layout, bool top);

// Writes a ring of part records and returns the first's offset.
uint32_t WriteRing(Buffer& out, const std::vector<CollisionMeshDesc>& ring, CollisionMeshLayout* layout)
{
    std::vector<uint32_t> records;
    for (const CollisionMeshDesc& part : ring) {
        const uint32_t at = WriteRecord(out, part, nullptr, false);
        if (layout)
            layout->parts.push_back(at);
        records.push_back(at);
        if (!part.parts.empty())
            out.U32(at + 380, WriteRing(out, part.parts, layout));
    }
    for (size_t i = 0; i < records.size(); ++i)
        out.U32(records[i] + 368, records[(i + 1) % records.size()]);
    return records.empty() ? 0 : records[0];
}

uint32_t WriteRecord(Buffer& out, const CollisionMeshDesc& d, CollisionMeshLayout* layout, bool top)
{
    const uint32_t record = out.Reserve(kCollMeshStoredSize);
    Box box;
    for (int a = 0; a < 3; ++a) {
        box.lo[a] = d.boxMin[a];
        box.hi[a] = d.boxMax[a];
    }
    if (d.boxFromVertices && !d.vertices.empty()) {
        for (int a = 0; a < 3; ++a) {
            box.lo[a] = INFINITY;
            box.hi[a] = -INFINITY;
        }
        for (const Vector3& v : d.vertices) {
            const float p[3] = {v.x, v.y, v.z};
            for (int a = 0; a < 3; ++a) {
                box.lo[a] = std::min(box.lo[a], p[a]);
                box.hi[a] = std::max(box.hi[a], p[a]);
            }
        }
    }
    for (int a = 0; a < 3; ++a) {
        out.F32(record + 4 * a, box.lo[a]);
        out.F32(record + 16 + 4 * a, box.hi[a]);
        out.U32(record + 144 + 4 * a, uint32_t(d.cellCount[a]));
        out.F32(record + 160 + 4 * a, d.cellSize[a]);
        out.F32(record + 288 + 4 * a, d.centroid[a]);
    }
    out.U16(record + 12, d.form);
    out.U32(record + 28, d.flags);
    Matrix44 toParent;
    bQuatToMatrix(&toParent, d.orientation);
    toParent.m[3][0] = d.translation.x;
    toParent.m[3][1] = d.translation.y;
    toParent.m[3][2] = d.translation.z;
    Matrix44 toLocal;
    bMatrixInverseAffine(&toLocal, toParent);
    out.Bytes(record + 32, &d.translation, 16);
    out.Bytes(record + 48, &d.orientation, 16);
    out.Bytes(record + 64, &toLocal, 64);
    out.Bytes(record + 192, &toParent, 64);
    out.F32(record + 172, d.volume);
    out.U32(record + 184, uint32_t(d.vertices.size()));
    out.U16(record + 188, uint16_t(d.triangles.size()));

    if (d.form == kCollMeshParts) {
        if (!d.parts.empty())
            out.U32(record + 140, WriteRing(out, d.parts, top ? layout : nullptr));
        return record;
    }
    if (!d.vertices.empty()) {
        const uint32_t at = out.Reserve(d.vertices.size() * 12);
        for (size_t i = 0; i < d.vertices.size(); ++i) {
            out.F32(at + 12 * i, d.vertices[i].x);
            out.F32(at + 12 * i + 4, d.vertices[i].y);
            out.F32(at + 12 * i + 8, d.vertices[i].z);
        }
        out.U32(record + 128, at);
        if (layout)
            layout->vertices = at;
    }
    std::vector<Vector3> normals = d.normals;
    if (normals.empty()) {
        for (const MeshTriangleDesc& t : d.triangles) {
            const Vector3& a = d.vertices[t.corner[0]];
            const Vector3& b = d.vertices[t.corner[1]];
            const Vector3& c = d.vertices[t.corner[2]];
            const float e0[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
            const float e1[3] = {c.x - b.x, c.y - b.y, c.z - b.z};
            float n[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2], e0[0] * e1[1] - e0[1] * e1[0]};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len > 0.0f)
                for (float& v : n)
                    v /= len;
            normals.push_back({n[0], n[1], n[2], 1.0f});
        }
    }
    if (!normals.empty()) {
        const uint32_t at = out.Reserve(normals.size() * 12);
        for (size_t i = 0; i < normals.size(); ++i) {
            out.F32(at + 12 * i, normals[i].x);
            out.F32(at + 12 * i + 4, normals[i].y);
            out.F32(at + 12 * i + 8, normals[i].z);
        }
        out.U32(record + 132, at);
        if (layout)
            layout->normals = at;
    }
    if (!d.triangles.empty()) {
        const uint32_t at = out.Reserve(d.triangles.size() * 16);
        for (size_t i = 0; i < d.triangles.size(); ++i) {
            const MeshTriangleDesc& t = d.triangles[i];
            const size_t p = at + 16 * i;
            out.U16(p, t.corner[0]);
            out.U16(p + 2, t.corner[1]);
            out.U16(p + 4, t.corner[2]);
            out.U16(p + 6, d.normals.empty() ? uint16_t(i) : t.normal);
            out.U32(p + 8, uint32_t(t.material));
            out.U16(p + 12, t.attribute);
            out.data[p + 14] = t.flagByte;
        }
        out.U32(record + 136, at);
        if (layout)
            layout->triangles = at;
    }
    if (!d.attributes.empty()) {
        const uint32_t at = out.Reserve(d.attributes.size());
        out.Bytes(at, d.attributes.data(), d.attributes.size());
        out.U32(record + 176, at);
        if (layout)
            layout->attributes = at;
    }
    if (d.form == kCollMeshGrid) {
        CollisionMeshDesc withBox = d;
        for (int a = 0; a < 3; ++a)
            withBox.boxMin[a] = box.lo[a];
        const std::vector<MeshCellDesc> cells = d.cells.empty() ? BuildGrid(withBox) : d.cells;
        const uint32_t at = out.Reserve(cells.size() * kCollMeshCellSize);
        out.U32(record + 140, at);
        if (layout)
            layout->index = at;
        for (size_t c = 0; c < cells.size(); ++c) {
            const size_t p = at + kCollMeshCellSize * c;
            out.U32(p, cells[c].base);
            out.U32(p + 4, uint32_t(cells[c].offsets.size()));
            uint32_t entries = 0;
            if (!cells[c].offsets.empty()) {
                entries = out.Reserve(cells[c].offsets.size() * 2);
                for (size_t j = 0; j < cells[c].offsets.size(); ++j)
                    out.U16(entries + 2 * j, cells[c].offsets[j]);
                out.U32(p + 8, entries);
            }
            if (layout)
                layout->cellEntries.push_back(entries);
        }
    } else {
        const std::vector<MeshTreeNodeDesc> nodes = d.nodes.empty() ? BuildTree(d, box) : d.nodes;
        if (!nodes.empty()) {
            const uint32_t at = out.Reserve(nodes.size() * sizeof(CollMeshTreeNode));
            for (size_t i = 0; i < nodes.size(); ++i) {
                const size_t p = at + 12 * i;
                out.data[p] = nodes[i].flags;
                std::memcpy(&out.data[p + 2], nodes[i].q, 6);
                out.U16(p + 8, nodes[i].child[0]);
                out.U16(p + 10, nodes[i].child[1]);
            }
            out.U32(record + 140, at);
            if (layout)
                layout->index = at;
        }
    }
    return record;
}

} // namespace

std::vector<uint8_t> WriteCollisionMesh(const CollisionMeshDesc& desc, CollisionMeshLayout* layout)
{
    return WriteCollisionMeshAt(desc, 0, layout);
}

std::vector<uint8_t> WriteCollisionMeshAt(const CollisionMeshDesc& desc, uint32_t at, CollisionMeshLayout* layout)
{
    Buffer out;
    out.data.resize(at, 0);
    WriteRecord(out, desc, layout, true);
    out.Align();
    return out.data;
}

std::vector<uint8_t> CollisionMeshResourceInside(const CollisionMeshDesc& desc, CollisionMeshLayout* layout)
{
    return WriteCollisionMeshAt(desc, kMeshResourceBody, layout);
}

std::vector<uint8_t> CollisionMeshResourceApart(uint32_t identifier, uint64_t position, uint32_t storedSize,
                                                uint32_t dataSize, uint32_t kind)
{
    constexpr size_t kRequestSize = 40;
    std::vector<uint8_t> bytes(kMeshResourceBody + kRequestSize, 0);
    uint8_t* b = bytes.data();
    b[7] = 0x1;
    bkWriteU32(b, 8, identifier);
    bkWriteU32(b, kMeshResourceBody + 0, uint32_t(position));
    bkWriteU32(b, kMeshResourceBody + 4, uint32_t(position >> 32));
    bkWriteU32(b, kMeshResourceBody + 16, storedSize);
    bkWriteU32(b, kMeshResourceBody + 24, dataSize);
    bkWriteU32(b, kMeshResourceBody + 28, kind);
    return bytes;
}

CollisionMeshDesc MakeTriangleMesh(const std::vector<Vector3>& vertices,
                                   const std::vector<std::vector<uint16_t>>& triangles)
{
    CollisionMeshDesc d;
    d.vertices = vertices;
    for (const auto& corners : triangles) {
        MeshTriangleDesc t;
        for (int i = 0; i < 3; ++i)
            t.corner[i] = corners[size_t(i)];
        t.normal = uint16_t(d.triangles.size());
        d.triangles.push_back(t);
    }
    return d;
}

CollisionMeshDesc MakeArena(int side, float extent, uint32_t seed)
{
    CollisionMeshDesc d;
    const float step = extent / float(side);
    const float phase = float(seed % 97) * 0.1f;
    for (int z = 0; z <= side; ++z)
        for (int x = 0; x <= side; ++x) {
            const float px = float(x) * step, pz = float(z) * step;
            const float h = 20.0f * std::sin(px * 0.01f + phase) * std::cos(pz * 0.013f - phase);
            d.vertices.push_back({px, h, pz, 1.0f});
        }
    const auto at = [&](int x, int z) { return uint16_t(z * (side + 1) + x); };
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            // Wound so that the normals face up (+y).
            const uint16_t a = at(x, z), b = at(x + 1, z), c = at(x + 1, z + 1), e = at(x, z + 1);
            MeshTriangleDesc t0, t1;
            t0.corner[0] = a;
            t0.corner[1] = e;
            t0.corner[2] = c;
            t1.corner[0] = a;
            t1.corner[1] = c;
            t1.corner[2] = b;
            t0.material = int32_t(x);
            t1.material = int32_t(z);
            d.triangles.push_back(t0);
            d.triangles.push_back(t1);
        }
    return d;
}

} // namespace test_support
