#include "support/rigid_model_scope.h"

#include "display/vertex/vertex_format.h"
#include "engine/animation/actor_data.h"
#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_mesh_fixup.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/memory_system.h"

#include <cstring>

namespace test_support {

namespace {

constexpr uint32_t kRigidModelHash = 0x5EED0F02;
constexpr uint32_t kUnloadedTextureHash = 0x5EED0F03;
constexpr uint8_t kTriangleList = 4;

// Scopes may overlap and end in any order: the first to begin keeps the services it found, and
// the last to end puts them back. Each scope putting back what it found would leave the mesh
// step installed when two end in the order they began.
int g_liveScopes = 0;
ActorMeshServices g_servicesBefore{};

} // namespace

struct RigidModelScope::Saved {
    bdVertexFormat* format = nullptr;
};

MeshPartDesc BoxMeshPart(const std::array<float, 3>& min, const std::array<float, 3>& max, uint32_t colour)
{
    MeshPartDesc part;
    part.formatHash = kRigidModelFormatHash;
    part.vertexCount = 8;
    part.vertices.resize(8 * kRigidModelVertexSize);
    for (uint32_t v = 0; v < 8; ++v) {
        uint8_t* at = part.vertices.data() + v * kRigidModelVertexSize;
        const float position[3] = {(v & 1) != 0 ? max[0] : min[0], (v & 2) != 0 ? max[1] : min[1],
                                   (v & 4) != 0 ? max[2] : min[2]};
        for (int i = 0; i < 3; ++i)
            bkWriteF32(at, size_t(4 * i), position[i]);
        bkWriteF32(at, 20, -1.0f);  // normal (0, 0, -1)
        bkWriteU32(at, 24, colour);
    }
    // Two triangles a face, both windings, so that no face is culled whichever way it looks.
    const uint16_t faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        for (const uint16_t tri : {f[0], f[1], f[2], f[0], f[2], f[3]})
            part.indices.push_back(tri);
        for (const uint16_t tri : {f[0], f[2], f[1], f[0], f[3], f[2]})
            part.indices.push_back(tri);
    }
    MeshGroupDesc group;
    group.textures = {kUnloadedTextureHash};
    MeshBatchDesc batch;
    batch.type = kTriangleList;
    batch.vertexCount = 8;
    batch.primitiveCount = uint16_t(part.indices.size() / 3);
    batch.start = 0;
    group.batches = {batch};
    part.groups = {group};
    part.setCounts = {1, 0, 0};
    return part;
}

ActorDataDesc SingleMeshActor(const std::array<float, 6>& bounds)
{
    ActorDataDesc desc;
    desc.bounds = bounds;
    desc.nodes.resize(1);
    desc.nodes[0].name = "model";
    desc.nodes[0].kind = 2;
    return desc;
}

RigidModelScope::RigidModelScope(const ActorDataDesc& actor, const ActorMeshDesc& meshes)
    : saved_(std::make_unique<Saved>())
{
    EnsureMemorySystem();
    if (g_liveScopes++ == 0) {
        g_servicesBefore = bGetActorMeshServices();
        bSetActorMeshServices(nullptr);
        bInstallActorMeshFixup();
    }
    bClearEventNodeTable();
    saved_->format = bdCreateVertexFormatResource(bdGetBuiltInVertexDesc(0), 0, 0, nullptr);
    if (saved_->format != nullptr) {
        saved_->format->header.nameHash = kRigidModelFormatHash;
        saved_->format->header.typeIndex = kResourceVTXD;
        bkAddResource(&saved_->format->header);
    }
    bytes_ = WriteActorMeshData(actor, meshes);
    bkResource* r = bFixupActor(nullptr, nullptr, kRigidModelHash, nullptr, bytes_.data(), uint32_t(bytes_.size()));
    data_ = r != nullptr ? bActorDataOf(r) : nullptr;
}

RigidModelScope::~RigidModelScope()
{
    if (instance_ != nullptr) {
        instance_->flags &= ~kResBound;
        delete instance_;
    }
    if (data_ != nullptr) {
        bReleaseActor(&data_->header);
        bkFreeResource(&data_->header);
    }
    if (saved_->format != nullptr)
        bkReleaseResource(&saved_->format->header);
    if (--g_liveScopes == 0)
        bSetActorMeshServices(&g_servicesBefore);
    bClearEventNodeTable();
}

CQActorInstance* RigidModelScope::Instance()
{
    if (instance_ == nullptr && data_ != nullptr) {
        instance_ = new CQActorInstance(0, kRigidModelHash, 0, 0, kOptMeshesSupplied | kOptNoActor);
        instance_->meshes[0] = data_;
        instance_->levelCount = 1;
        instance_->currentLevel = 0;
        instance_->flags |= kResBound;
    }
    return instance_;
}

} // namespace test_support
