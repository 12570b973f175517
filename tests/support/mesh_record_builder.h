#pragma once
// Mesh records as the render back end reads them, built from short descriptions: per level
// an entry of groups (entry meshes) or per part its own levels (part meshes); each group with
// its stream entries and the parts of stage slots 0 to 2. Buffers and the vertex format are
// stand-ins with made-up device addresses: the records are compiled into batches, never drawn.

#include "engine/render/mesh_record.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct bdMaterial;
struct bdVertexFormat;
struct bdTexture;

namespace test_support {

struct MeshRecordStream {
    uint8_t batchType = 4;        // 1 to 6 draw (4: a triangle list)
    uint8_t flags = 0;            // kStreamEntryWrapU, kStreamEntryWrapV
    uint16_t primitives = 2;
    uint32_t indices = 6;
    const bdMeshVertexSource* source = nullptr;
};

struct MeshRecordPart {
    int slot = 0;
    uint16_t first = 0;
    uint16_t count = 1;
    bdMaterial* material = nullptr;
    std::vector<bdTexture*> textures = {};
};

struct MeshRecordGroup {
    std::vector<MeshRecordStream> streams;
    std::vector<MeshRecordPart> parts;  // in slot order
    int8_t vertexKind = 0;
    uint32_t flags = 0;
    bool vertexBuffer = true;
    bool indexBuffer = true;
    bool deviceBuffer = true;
    bool format = true;
};

using MeshRecordLevel = std::vector<MeshRecordGroup>;

class MeshRecordBuilder {
public:
    MeshRecordBuilder();
    ~MeshRecordBuilder();
    MeshRecordBuilder(const MeshRecordBuilder&) = delete;
    MeshRecordBuilder& operator=(const MeshRecordBuilder&) = delete;

    // A mesh with flag bit 0: one entry a level.
    bdMesh* EntryMesh(const std::vector<MeshRecordLevel>& lods, uint32_t resourceFlags, const char* name = "mesh");
    // A mesh of parts, each with its own levels; the mesh has as many levels as its longest part.
    bdMesh* PartMesh(const std::vector<std::vector<MeshRecordLevel>>& parts, uint32_t resourceFlags,
                     const char* name = "mesh");
    // A group's records, for calling the group builders directly.
    const bdMeshGroup* Group(const MeshRecordGroup& desc);

    bdVertexBuffer* VertexBuffer();
    bdIndexBuffer* IndexBuffer();
    bdVertexFormat* Format();

private:
    bdMeshEntry MakeEntry(const MeshRecordLevel& lod);
    struct Storage;
    std::unique_ptr<Storage> storage_;
};

} // namespace test_support
