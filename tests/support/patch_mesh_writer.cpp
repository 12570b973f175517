#include "support/patch_mesh_writer.h"

#include "platform/kernel/base/byte_order.h"

namespace test_support {

namespace {

constexpr size_t kRecordSize = 64;

} // namespace

Bytes PatchMeshData(const StoredPatchMesh& mesh)
{
    const size_t indexAt = mesh.indices.empty() ? 0 : kRecordSize;
    size_t controlAt = kRecordSize + mesh.indices.size() * 2;
    controlAt = (controlAt + 3) & ~size_t(3);
    Bytes bytes(controlAt + mesh.controls.size() * kStoredPatchControlSize, 0);
    PutU32(bytes, 0, mesh.kind);
    PutU32(bytes, 4, mesh.flags);
    PutU32(bytes, 8, mesh.width);
    PutU32(bytes, 12, mesh.height);
    PutU32(bytes, 16, mesh.vertexKind);
    PutU32(bytes, 20, uint32_t(indexAt));
    PutU32(bytes, 24, uint32_t(controlAt));
    PutU32(bytes, 32, mesh.clamp);
    PutU32(bytes, 36, mesh.stripCount);
    PutU32(bytes, 40, mesh.degree);
    for (size_t i = 0; i < 4; ++i)
        bytes[44 + i] = mesh.levels[i];
    PutU32(bytes, 48, mesh.textureHash);
    for (size_t i = 0; i < mesh.indices.size(); ++i) {
        bytes[kRecordSize + 2 * i] = uint8_t(mesh.indices[i] & 0xFF);
        bytes[kRecordSize + 2 * i + 1] = uint8_t(mesh.indices[i] >> 8);
    }
    for (size_t i = 0; i < mesh.controls.size(); ++i) {
        const StoredPatchControl& c = mesh.controls[i];
        const size_t at = controlAt + i * kStoredPatchControlSize;
        bkWriteF32(bytes.data(), at + 0, c.x);
        bkWriteF32(bytes.data(), at + 4, c.y);
        bkWriteF32(bytes.data(), at + 8, c.z);
        bkWriteF32(bytes.data(), at + 12, c.nx);
        bkWriteF32(bytes.data(), at + 16, c.ny);
        bkWriteF32(bytes.data(), at + 20, c.nz);
        PutU32(bytes, at + 24, c.colour);
        bkWriteF32(bytes.data(), at + 28, c.u);
        bkWriteF32(bytes.data(), at + 32, c.v);
    }
    return bytes;
}

std::vector<StoredPatchControl> PatchControlGrid(uint32_t width, uint32_t height, uint32_t colour,
                                                 float (*lift)(uint32_t column, uint32_t row))
{
    std::vector<StoredPatchControl> controls;
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            StoredPatchControl p{};
            p.x = float(c);
            p.y = float(r);
            p.z = lift != nullptr ? lift(c, r) : 0.0f;
            p.nz = 1.0f;
            p.colour = colour;
            p.u = float(c);
            p.v = float(r);
            controls.push_back(p);
        }
    }
    return controls;
}

} // namespace test_support
