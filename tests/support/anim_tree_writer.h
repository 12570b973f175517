#pragma once
// Writes AnimTree ("ANMT") payloads: a 56-byte lead-in, the four block offsets and counts, then
// the blocks that are present, their entries filled with a recognisable byte pattern.

#include <cstdint>
#include <random>
#include <vector>

namespace test_support {

struct AnimTreeDesc {
    // Entries per block A-D; a block with no entries is written absent (offset 0) unless
    // `present` keeps it.
    uint32_t counts[4] = {0, 0, 0, 0};
    bool present[4] = {false, false, false, false};
    // Free bytes between the header and the first block (offsets must still be right).
    uint32_t gap = 0;
};

// Where the writer put each block (0 when absent).
struct AnimTreeLayout {
    uint32_t blockOffsets[4] = {0, 0, 0, 0};
    uint32_t size = 0;
};

// Entry e of block b starts with the word (b << 24 | e), the rest of it is the byte b + 1.
std::vector<uint8_t> WriteAnimTree(const AnimTreeDesc& desc, AnimTreeLayout* layout = nullptr);

// A random description for the bad-input tests: up to three entries per block, blocks present
// or absent, a gap of 0, 4 or 8 bytes.
AnimTreeDesc RandomAnimTree(std::mt19937& random);
// The offsets of the eight block offset and count words.
std::vector<uint32_t> AnimTreeWordFields();

} // namespace test_support
