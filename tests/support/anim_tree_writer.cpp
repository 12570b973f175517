#include "support/anim_tree_writer.h"

#include "engine/animation/anim_graph_resources.h"
#include "support/package_writer.h"

namespace test_support {

std::vector<uint8_t> WriteAnimTree(const AnimTreeDesc& desc, AnimTreeLayout* layout)
{
    AnimTreeLayout placed;
    uint32_t at = kAnimTreeHeaderBytes + desc.gap;
    for (int b = 0; b < kAnimTreeBlocks; ++b) {
        if (desc.counts[b] == 0 && !desc.present[b])
            continue;
        placed.blockOffsets[b] = at;
        at += desc.counts[b] * kAnimTreeEntryBytes[b];
    }
    std::vector<uint8_t> bytes(at, 0);
    for (uint32_t i = 0; i < kAnimTreeBlockOffsets; ++i)
        bytes[i] = uint8_t(0xA0 + i);  // a lead-in the handlers must not read
    for (int b = 0; b < kAnimTreeBlocks; ++b) {
        PutU32(bytes, kAnimTreeBlockOffsets + 4u * uint32_t(b), placed.blockOffsets[b]);
        PutU32(bytes, kAnimTreeBlockCounts + 4u * uint32_t(b), desc.counts[b]);
        for (uint32_t e = 0; e < desc.counts[b]; ++e) {
            const uint32_t entry = placed.blockOffsets[b] + e * kAnimTreeEntryBytes[b];
            for (uint32_t k = 4; k < kAnimTreeEntryBytes[b]; ++k)
                bytes[entry + k] = uint8_t(b + 1);
            PutU32(bytes, entry, uint32_t(b) << 24 | e);
        }
    }
    placed.size = at;
    if (layout != nullptr)
        *layout = placed;
    return bytes;
}

AnimTreeDesc RandomAnimTree(std::mt19937& random)
{
    AnimTreeDesc desc;
    for (int b = 0; b < kAnimTreeBlocks; ++b) {
        desc.counts[b] = random() % 4;
        desc.present[b] = random() % 2 == 0;
    }
    desc.gap = (random() % 3) * 4;
    return desc;
}

std::vector<uint32_t> AnimTreeWordFields()
{
    std::vector<uint32_t> fields;
    for (uint32_t i = 0; i < 2 * kAnimTreeBlocks; ++i)
        fields.push_back(kAnimTreeBlockOffsets + 4 * i);
    return fields;
}

} // namespace test_support
