#include "support/mesh_record_builder.h"

#include "display/resources/buffers.h"
#include "display/vertex/vertex_format.h"

#include <algorithm>

namespace test_support {

struct MeshRecordBuilder::Storage {
    bdVertexBuffer vertexBuffer{};
    bdVertexBuffer bareVertexBuffer{};  // no device buffer
    bdVertexBuffer formatless{};        // no vertex format
    bdIndexBuffer indexBuffer{};
    bdVertexFormat format{};
    std::deque<std::vector<bdMeshStreamEntry>> streams;
    std::deque<std::vector<bdMeshPart>> parts;
    std::deque<std::vector<bdTexture*>> textures;
    std::deque<std::vector<bdMeshGroup>> groups;
    std::deque<std::vector<bdMeshEntry>> entries;
    std::deque<std::vector<bdMeshPartLods>> partLods;
    std::deque<std::vector<RenderCommand*>> caches;
    std::deque<bdMeshResource> resources;
    std::deque<bdMesh> meshes;
};

namespace {
// Device addresses no test dereferences: the records are never played.
IDirect3DVertexBuffer9* const kFakeVertexDevice = reinterpret_cast<IDirect3DVertexBuffer9*>(0x7E570000);
IDirect3DIndexBuffer9* const kFakeIndexDevice = reinterpret_cast<IDirect3DIndexBuffer9*>(0x7E580000);
} // namespace

MeshRecordBuilder::MeshRecordBuilder() : storage_(std::make_unique<Storage>())
{
    Storage& s = *storage_;
    s.vertexBuffer.device[0] = kFakeVertexDevice;
    s.vertexBuffer.format = &s.format;
    s.vertexBuffer.stride = 24;
    s.bareVertexBuffer.format = &s.format;
    s.formatless.device[0] = kFakeVertexDevice;
    s.indexBuffer.device[0] = kFakeIndexDevice;
    s.indexBuffer.indexSize = 2;
}

MeshRecordBuilder::~MeshRecordBuilder() = default;

bdVertexBuffer* MeshRecordBuilder::VertexBuffer()
{
    return &storage_->vertexBuffer;
}

bdIndexBuffer* MeshRecordBuilder::IndexBuffer()
{
    return &storage_->indexBuffer;
}

bdVertexFormat* MeshRecordBuilder::Format()
{
    return &storage_->format;
}

const bdMeshGroup* MeshRecordBuilder::Group(const MeshRecordGroup& desc)
{
    return MakeEntry({desc}).groups;
}

bdMeshEntry MeshRecordBuilder::MakeEntry(const MeshRecordLevel& lod)
{
    Storage& s = *storage_;
    std::vector<bdMeshGroup> groups;
    for (const MeshRecordGroup& d : lod) {
        std::vector<bdMeshStreamEntry>& streams = s.streams.emplace_back();
        for (const MeshRecordStream& st : d.streams) {
            bdMeshStreamEntry e{};
            e.batchType = st.batchType;
            e.flags = st.flags;
            e.primitiveCount = st.primitives;
            e.indexCount = st.indices;
            e.source = st.source;
            streams.push_back(e);
        }
        std::vector<bdMeshPart>& parts = s.parts.emplace_back();
        bdMeshGroup g{};
        for (const MeshRecordPart& pd : d.parts) {
            std::vector<bdTexture*>& textures = s.textures.emplace_back(pd.textures);
            bdMeshPart p{};
            p.firstStreamEntry = pd.first;
            p.streamEntryCount = pd.count;
            p.binding.material = pd.material;
            p.binding.textureCount = uint32_t(textures.size());
            p.binding.textures = textures.empty() ? nullptr : textures.data();
            parts.push_back(p);
            ++g.partCounts[std::clamp(pd.slot, 0, kMeshSlots - 1)];
        }
        if (d.vertexBuffer)
            g.vertexBuffer = !d.deviceBuffer ? &s.bareVertexBuffer : !d.format ? &s.formatless : &s.vertexBuffer;
        g.indexBuffer = d.indexBuffer ? &s.indexBuffer : nullptr;
        g.streamEntries = streams.data();
        g.streamEntryCount = uint32_t(streams.size());
        g.parts = parts.data();
        g.flags = d.flags;
        g.vertexKind = d.vertexKind;
        groups.push_back(g);
    }
    std::vector<bdMeshGroup>& stored = s.groups.emplace_back(std::move(groups));
    bdMeshEntry entry{};
    entry.groups = stored.data();
    entry.groupCount = uint8_t(stored.size());
    return entry;
}

bdMesh* MeshRecordBuilder::EntryMesh(const std::vector<MeshRecordLevel>& lods, uint32_t resourceFlags, const char* name)
{
    Storage& s = *storage_;
    std::vector<bdMeshEntry>& entries = s.entries.emplace_back();
    for (const MeshRecordLevel& lod : lods)
        entries.push_back(MakeEntry(lod));
    bdMeshResource& resource = s.resources.emplace_back();
    resource.flags = resourceFlags;
    resource.name = name;
    bdMesh& mesh = s.meshes.emplace_back();
    mesh = bdMesh{};
    mesh.flags = kMeshEntryPerLod;
    mesh.lodCount = uint8_t(lods.size());
    mesh.entries = entries.data();
    mesh.batchCache = s.caches.emplace_back(lods.size(), nullptr).data();
    mesh.resource = &resource;
    return &mesh;
}

bdMesh* MeshRecordBuilder::PartMesh(const std::vector<std::vector<MeshRecordLevel>>& parts, uint32_t resourceFlags,
                                    const char* name)
{
    Storage& s = *storage_;
    std::vector<bdMeshPartLods>& lods = s.partLods.emplace_back();
    size_t levels = 0;
    for (const std::vector<MeshRecordLevel>& part : parts) {
        std::vector<bdMeshEntry>& entries = s.entries.emplace_back();
        for (const MeshRecordLevel& lod : part)
            entries.push_back(MakeEntry(lod));
        bdMeshPartLods p{};
        p.entries = entries.data();
        p.lodCount = uint8_t(entries.size());
        lods.push_back(p);
        levels = std::max(levels, part.size());
    }
    bdMeshResource& resource = s.resources.emplace_back();
    resource.flags = resourceFlags;
    resource.name = name;
    bdMesh& mesh = s.meshes.emplace_back();
    mesh = bdMesh{};
    mesh.lodCount = uint8_t(levels);
    mesh.partCount = uint16_t(lods.size());
    mesh.parts = lods.data();
    mesh.batchCache = s.caches.emplace_back(levels, nullptr).data();
    mesh.resource = &resource;
    return &mesh;
}

} // namespace test_support
