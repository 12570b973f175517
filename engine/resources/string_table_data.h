#pragma once
// The packed layout of string tables ("STAB") and the live record their fix-up makes.
// Every offset and count read from a package is checked against the record's size before
// it is used.
//
// String table record: u32 entry count, then count entries of 24 bytes {u32 0, u32 text
// offset, u32 0, u32 label offset, u32 id, u32 0}; texts are zero-terminated UTF-16LE at
// even offsets, labels zero-terminated bytes; offsets count from the record's start.

#include <cstdint>

#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/base/string_lib.h"

constexpr uint32_t kStringEntrySize = 24;
constexpr uint32_t kStringEntryText = 4;
constexpr uint32_t kStringEntryLabel = 12;
constexpr uint32_t kStringEntryId = 16;
constexpr uint32_t kStringTableHeader = 4;
// bkFindById walks the entries as they are stored.
static_assert(kStringEntrySize == kIdIndexEntrySize && kStringEntryId == kIdIndexIdOffset);

struct StringTableData {
    bkResource header;
    uint32_t count;
    uint8_t* bytes;            // the record's own copy; entries start at byte 4
    const uint8_t** index;     // 2 x count slots
    IdIndexTable table;
};
const char16_t* StringTableText(const StringTableData* table, const uint8_t* entry);
const char* StringTableLabel(const StringTableData* table, const uint8_t* entry);

bkResource* FixupStringTableResource(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                                     void* data, uint32_t dataSize);
int ReleaseStringTableResource(bkResource* resource);
