#include "support/morph_data_writer.h"

#include <cstring>

namespace test_support {

namespace {

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int b = 0; b < 4; ++b)
        out[at + size_t(b)] = uint8_t(value >> (8 * b));
}

void PutF32(std::vector<uint8_t>& out, size_t at, float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    PutU32(out, at, word);
}

} // namespace

std::vector<uint8_t> WriteMorphData(const MorphDataDesc& desc)
{
    const size_t targets = desc.blocks.empty() ? 0 : desc.blocks.size() - 1;
    const size_t n = desc.blocks.empty() ? 0 : desc.blocks[0].size();
    std::vector<uint8_t> out(64 + (targets + 1) * n * 48, 0);
    PutU32(out, 0, uint32_t(targets));
    PutU32(out, 4, uint32_t(n));
    PutU32(out, 8, desc.flags);
    for (size_t b = 0; b < desc.blocks.size(); ++b) {
        for (size_t v = 0; v < n && v < desc.blocks[b].size(); ++v) {
            const MorphVertexDesc& r = desc.blocks[b][v];
            const size_t at = 64 + (b * n + v) * 48;
            for (int c = 0; c < 3; ++c) {
                PutF32(out, at + size_t(4 * c), r.position[size_t(c)]);
                PutF32(out, at + 16 + size_t(4 * c), r.normal[size_t(c)]);
            }
            PutU32(out, at + 12, uint32_t(r.vertex));
        }
    }
    return out;
}

} // namespace test_support
