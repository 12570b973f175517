#pragma once
// The packed layout of user-properties tables ("USER", resource type 26) and the live record
// their fix-up makes: a package's designer property sets keyed by asset name hash.
//
// Record bytes, little-endian, offsets from the record's start:
//   0  u32 use count (0 in the file; the live record keeps its own)
//   4  u32 entry count
//   8  u32 offset of the entries
//   entries, 8 bytes each: {u32 asset name hash (0: unused), u32 offset of the entry's
//   designer data}; the designer data is text that runs to the end of the record.

#include <cstdint>

#include "platform/kernel/files/resource_registry.h"

class CQEntityClass;

constexpr uint32_t kUserPropertiesEntryCount = 4;
constexpr uint32_t kUserPropertiesEntriesOffset = 8;
constexpr uint32_t kUserPropertiesHeaderSize = 12;
constexpr uint32_t kUserPropertiesEntryHash = 0;
constexpr uint32_t kUserPropertiesEntryData = 4;
constexpr uint32_t kUserPropertiesEntrySize = 8;

struct UserPropertiesEntry {
    uint32_t nameHash;        // 0: unused
    CQEntityClass* instance;  // from the first binding until the last unload
    const char* data;         // the designer data, kept so that a later binding can read it again
    uint32_t dataSize;        // to the end of the record
};
static_assert(sizeof(UserPropertiesEntry) == 32);

struct UserPropertiesData {
    bkResource header;
    uint32_t useCount;  // bound handles, over every package that shares the table
    uint32_t entryCount;
    UserPropertiesEntry* entries;
};

// A resource holding the entries and its own copy of their designer data, or null (with a
// message) for a record that does not hold its entries and their data.
bkResource* FixupUserPropertiesResource(Package* package, const char* loadEvent, uint32_t nameHash,
                                        int* registerFlag, void* data, uint32_t dataSize);
int ReleaseUserPropertiesResource(bkResource* resource);
