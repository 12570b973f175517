#include "support/actor_mesh_writer.h"

#include <cstring>

#include "platform/kernel/base/byte_order.h"

namespace test_support {

namespace {

// Offsets as the mesh step reads them.
constexpr size_t kHeaderPartsPerLevel = 50;
constexpr size_t kHeaderLevelCount = 51;
constexpr size_t kHeaderLevelTable = 52;
constexpr size_t kHeaderFlags = 60;
constexpr uint32_t kSoftSkinFlag = 0x1;
constexpr size_t kNodeMeshBlock = 160;
constexpr size_t kSkinPartSize = 100;
constexpr size_t kMeshPartSize = 112;
constexpr size_t kMeshRecordSize = 252;
constexpr size_t kGroupSize = 48;
constexpr size_t kSkinBatchSize = 84;
constexpr size_t kMeshBatchSize = 24;
constexpr size_t kShadowBatchSize = 76;
constexpr size_t kMorphHeader = 64;
constexpr size_t kMorphVertexSize = 48;
constexpr size_t kPatchSize = 64;
// Shadow vertex sizes of formats 33 (skinned) and 32 (rigid).
constexpr size_t kSkinShadowStride = 72;
constexpr size_t kRigidShadowStride = 24;

class Writer {
public:
    std::vector<uint8_t>& b;
    ActorMeshLayout& layout;

    uint32_t Reserve(size_t size)
    {
        const size_t at = (b.size() + 15) / 16 * 16;
        b.resize(at + size, 0);
        return uint32_t(at);
    }
    void U8(size_t at, uint8_t v) { b[at] = v; }
    void U16(size_t at, uint16_t v) { bkWriteU16(b.data(), at, v); }
    void U32(size_t at, uint32_t v) { bkWriteU32(b.data(), at, v); }
    uint32_t Bytes(const std::vector<uint8_t>& bytes)
    {
        if (bytes.empty())
            return 0;
        const uint32_t at = Reserve(bytes.size());
        std::memcpy(b.data() + at, bytes.data(), bytes.size());
        return at;
    }
    uint32_t Indices(const std::vector<uint16_t>& indices)
    {
        if (indices.empty())
            return 0;
        const uint32_t at = Reserve(indices.size() * 2);
        for (size_t i = 0; i < indices.size(); ++i)
            U16(at + 2 * i, indices[i]);
        return at;
    }

    uint32_t Morph(const MeshMorphDesc& m)
    {
        const uint32_t at = Reserve(kMorphHeader + size_t(m.targets + 1) * m.vertices * kMorphVertexSize);
        U32(at + 0, m.targets);
        U32(at + 4, m.vertices);
        U32(at + 8, m.flags);
        U32(at + 12, 0xAAAAAAAA);  // a stale stamp the step must not trust
        if (m.weightTrack) {
            const uint32_t track = Reserve(16);
            U32(at + 16, track);
        }
        layout.morphs.push_back(at);
        return at;
    }

    uint32_t Patches(const std::vector<MeshPatchDesc>& patches)
    {
        if (patches.empty())
            return 0;
        const uint32_t list = Reserve(8);
        const uint32_t array = Reserve(patches.size() * kPatchSize);
        U32(list + 0, uint32_t(patches.size()));
        U32(list + 4, array);
        layout.patchLists.push_back(list);
        for (size_t i = 0; i < patches.size(); ++i) {
            const MeshPatchDesc& p = patches[i];
            const uint32_t at = array + uint32_t(i * kPatchSize);
            layout.patches.push_back(at);
            U32(at + 0, p.kind);
            U32(at + 40, p.degree);
            U32(at + 8, p.width);
            U32(at + 12, p.height);
            U32(at + 16, uint32_t(p.format));
            const uint32_t indices = Indices(p.indices);
            const uint32_t vertices = Bytes(p.vertices);
            U32(at + 20, indices);
            U32(at + 24, vertices);
            U32(at + 48, p.texture);
        }
        return list;
    }

    void Groups(uint32_t part, const MeshPartDesc& d, bool skinned)
    {
        const size_t batchSize = skinned ? kSkinBatchSize : kMeshBatchSize;
        size_t batchCount = 0;
        for (const MeshGroupDesc& g : d.groups)
            batchCount += g.batches.size();
        const uint32_t groups = d.groups.empty() ? 0 : Reserve(d.groups.size() * kGroupSize);
        const uint32_t batches = batchCount == 0 ? 0 : Reserve(batchCount * batchSize);
        U32(part + 8, uint32_t(d.groups.size()));
        U32(part + 12, groups);
        U32(part + 16, batches);
        for (int s = 0; s < 3; ++s)
            U32(part + 20 + 4 * size_t(s), d.setCounts[size_t(s)]);
        size_t batch = 0;
        for (size_t g = 0; g < d.groups.size(); ++g) {
            const MeshGroupDesc& gd = d.groups[g];
            const uint32_t at = groups + uint32_t(g * kGroupSize);
            layout.groups.push_back(at);
            U16(at + 8, uint16_t(gd.batches.size()));
            U8(at + 10, uint8_t(gd.textures.size()));
            U8(at + 11, gd.flags);
            U32(at + 12, gd.material);
            if (!gd.textures.empty()) {
                const uint32_t names = Reserve(4 * gd.textures.size());
                for (size_t t = 0; t < gd.textures.size(); ++t)
                    U32(names + 4 * t, gd.textures[t]);
                U32(at + 16, names);
                layout.textureTables.push_back(names);
            }
            for (const MeshBatchDesc& bd : gd.batches) {
                const uint32_t bat = batches + uint32_t(batch++ * batchSize);
                layout.batches.push_back(bat);
                U8(bat + 1, bd.flags);
                if (skinned) {
                    U8(bat + 0, bd.type);
                    U16(bat + 2, bd.vertexCount);
                    U8(bat + 4, uint8_t(bd.bones.size()));
                    U16(bat + 6, bd.primitiveCount);
                    for (size_t i = 0; i < bd.bones.size() && i < 60; ++i)
                        U8(bat + 8 + i, bd.bones[i]);
                    U32(bat + 68, bd.start);
                    U16(bat + 72, bd.lowest);
                } else {
                    U8(bat + 0, bd.type);
                    U16(bat + 2, bd.vertexCount);
                    U16(bat + 4, bd.primitiveCount);
                    U32(bat + 8, bd.start);
                    U16(bat + 12, bd.lowest);
                }
            }
        }
    }

    uint32_t Shadow(const MeshShadowDesc& s, bool skinned)
    {
        const uint32_t at = Reserve(skinned ? 20 : 16);
        layout.shadows.push_back(at);
        const size_t stride = skinned ? kSkinShadowStride : kRigidShadowStride;
        std::vector<uint16_t> indices(s.indexCount);
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = uint16_t(i % (s.vertexCount == 0 ? 1 : s.vertexCount));
        U32(at + 0, Bytes(PatternBytes(s.vertexCount, stride, 0x40)));
        U32(at + 4, Indices(indices));
        U32(at + 8, s.vertexCount);
        U32(at + 12, s.indexCount);
        if (skinned && s.batchCount != 0) {
            const uint32_t batches = Reserve(4 + s.batchCount * kShadowBatchSize);
            U32(batches, s.batchCount);
            U32(at + 16, batches);
        }
        return at;
    }

    uint32_t Part(const MeshPartDesc& d, bool skinned)
    {
        const uint32_t at = Reserve(skinned ? kSkinPartSize : kMeshPartSize);
        U32(at + 0, d.vertexCount);
        const uint32_t vertices = Bytes(d.vertices);
        const uint32_t indices = Indices(d.indices);
        if (vertices != 0)
            layout.vertexData.push_back(vertices);
        if (indices != 0)
            layout.indexData.push_back(indices);
        U32(at + 4, vertices);
        Groups(at, d, skinned);
        U32(at + 96, d.formatHash);
        if (skinned) {
            U32(at + 52, d.flags);
            U32(at + 80, uint32_t(d.indices.size()));
            U32(at + 84, indices);
            if (d.hasMorph)
                U32(at + 64, Morph(d.morph));
            U32(at + 68, Patches(d.patches));
            if (d.hasShadow)
                U32(at + 88, Shadow(d.shadow, true));
            if (d.hasExtra) {
                const uint32_t extra = Reserve(32);
                for (int i = 0; i < 4; ++i)
                    U32(extra + 16 + 4 * size_t(i), Reserve(4));
                U32(at + 92, extra);
            }
        } else {
            U32(at + 64, d.flags);
            U32(at + 68, uint32_t(d.indices.size()));
            U32(at + 72, indices);
            if (d.hasShadow)
                U32(at + 76, Shadow(d.shadow, false));
            U8(at + 100, d.drawKind);
        }
        return at;
    }
};

} // namespace

std::vector<uint8_t> PatternBytes(size_t count, size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(count * size);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

std::vector<uint8_t> WriteActorMeshData(const ActorDataDesc& actor, const ActorMeshDesc& meshes, ActorMeshLayout* out)
{
    ActorDataLayout actorLayout;
    std::vector<uint8_t> bytes = WriteActorData(actor, &actorLayout);
    ActorMeshLayout local;
    ActorMeshLayout& layout = out != nullptr ? *out : local;
    layout = ActorMeshLayout{};
    Writer w{bytes, layout};

    if (!meshes.skinParts.empty()) {
        for (const MeshPartDesc& part : meshes.skinParts)
            layout.skinParts.push_back(w.Part(part, true));
        const size_t levels = meshes.skinLevels.empty() ? meshes.skinParts.size() : meshes.skinLevels.size();
        const uint32_t table = w.Reserve(4 * levels);
        for (size_t i = 0; i < levels; ++i) {
            const int part = meshes.skinLevels.empty() ? int(i) : meshes.skinLevels[i];
            w.U32(table + 4 * i, part >= 0 ? layout.skinParts[size_t(part)] : 0);
        }
        layout.skinList = table;
        w.U8(kHeaderPartsPerLevel, meshes.partsPerLevel);
        w.U8(kHeaderLevelCount, uint8_t(levels));
        w.U32(kHeaderLevelTable, table);
        w.U32(kHeaderFlags, bkReadU32(bytes.data(), kHeaderFlags) | kSoftSkinFlag);
    }

    for (const NodeMeshDesc& m : meshes.meshes) {
        uint32_t mesh = 0;
        if (m.sameAsNode >= 0) {
            mesh = layout.meshes[size_t(m.sameAsNode)];
        } else {
            mesh = w.Reserve(kMeshRecordSize);
            std::vector<uint32_t> parts;
            for (const MeshPartDesc& part : m.parts) {
                parts.push_back(w.Part(part, false));
                layout.meshParts.push_back(parts.back());
            }
            const uint32_t levels = w.Reserve(4 * m.levelCount);
            for (uint32_t level = 0; level < m.levelCount; ++level) {
                const uint32_t table = w.Reserve(4 * m.partsPerLevel);
                bool any = false;
                for (uint32_t p = 0; p < m.partsPerLevel; ++p) {
                    const size_t slot = size_t(level) * m.partsPerLevel + p;
                    const int part = m.slots.empty() ? int(slot) : m.slots[slot];
                    if (part >= 0 && size_t(part) < parts.size()) {
                        w.U32(table + 4 * p, parts[size_t(part)]);
                        any = true;
                    }
                }
                w.U32(levels + 4 * level, any ? table : 0);
            }
            w.U32(mesh + 176, levels);
            w.U32(mesh + 180, m.partsPerLevel);
            w.U32(mesh + 184, m.levelCount);
            if (m.hasMorph)
                w.U32(mesh + 244, w.Morph(m.morph));
            w.U32(mesh + 248, w.Patches(m.patches));
        }
        layout.meshes.push_back(mesh);
        w.U32(actorLayout.nodes[size_t(m.node)] + kNodeMeshBlock, mesh);
    }
    return bytes;
}

} // namespace test_support
