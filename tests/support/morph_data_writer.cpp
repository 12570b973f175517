#include "support/morph_data_writer.h"

#include "platform/kernel/base/byte_order.h"

namespace test_support {

std::vector<uint8_t> WriteMorphData(const MorphDataDesc& desc)
{
    const size_t targets = desc.blocks.empty() ? 0 : desc.blocks.size() - 1;
    const size_t n = desc.blocks.empty() ? 0 : desc.blocks[0].size();
    std::vector<uint8_t> out(64 + (targets + 1) * n * 48, 0);
    bkWriteU32(out.data(), 0, uint32_t(targets));
    bkWriteU32(out.data(), 4, uint32_t(n));
    bkWriteU32(out.data(), 8, desc.flags);
    for (size_t b = 0; b < desc.blocks.size(); ++b) {
        for (size_t v = 0; v < n && v < desc.blocks[b].size(); ++v) {
            const MorphVertexDesc& r = desc.blocks[b][v];
            const size_t at = 64 + (b * n + v) * 48;
            for (int c = 0; c < 3; ++c) {
                bkWriteF32(out.data(), at + size_t(4 * c), r.position[size_t(c)]);
                bkWriteF32(out.data(), at + 16 + size_t(4 * c), r.normal[size_t(c)]);
            }
            bkWriteU32(out.data(), at + 12, uint32_t(r.vertex));
        }
    }
    return out;
}

} // namespace test_support
