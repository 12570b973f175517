#pragma once
// Stored material appearance files (type 36), laid out byte by byte as a package holds them:
// the 72-byte head, the texture references, the groups and their entries, and a further table.

#include <cstdint>
#include <vector>

namespace test_support {

struct StoredAppearanceEntry {
    uint32_t first = 0;
    uint32_t secondOffset = 0;  // from the file's start; 0 puts it at the further table
};

struct StoredAppearance {
    uint32_t materialHash = 0;
    std::vector<uint32_t> textures;  // name hashes
    std::vector<std::vector<StoredAppearanceEntry>> groups;
    std::vector<uint8_t> table;      // the further table's bytes; none: offset 0
};

// The bytes, and where each part went (for tests that damage a field).
struct AppearanceBytes {
    std::vector<uint8_t> bytes;
    uint32_t tableAt = 0;
    uint32_t texturesAt = 0;
    uint32_t groupsAt = 0;
    std::vector<uint32_t> entriesAt;  // per group
};
AppearanceBytes WriteAppearance(const StoredAppearance& appearance);

} // namespace test_support
