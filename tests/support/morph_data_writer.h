#pragma once
// Writes morph data records: target count, vertex count, flags, then from byte 64 a base
// block and one block per target of 48-byte vertex records (position, vertex index, normal).

#include <array>
#include <cstdint>
#include <vector>

namespace test_support {

struct MorphVertexDesc {
    std::array<float, 3> position = {0.0f, 0.0f, 0.0f};
    int32_t vertex = 0;
    std::array<float, 3> normal = {0.0f, 0.0f, 0.0f};
};

struct MorphDataDesc {
    uint32_t flags = 0;
    // blocks[0] the base values; blocks[t] target t; every block has the same vertex count.
    std::vector<std::vector<MorphVertexDesc>> blocks;
};

std::vector<uint8_t> WriteMorphData(const MorphDataDesc& desc);

} // namespace test_support
