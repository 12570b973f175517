#pragma once
// The packed layout of string tables ("STAB") and the live record their fix-up makes.
// Every offset and count read from a package is checked against the record's size before
// it is used.
//
// String table record: u32 entry count, then count entries of 24 bytes {u32 escape table
// offset, u32 text offset, u32 escape count, u32 label offset, u32 id, u32 0}; texts are
// zero-terminated UTF-16LE at even offsets, labels zero-terminated bytes, escape tables runs
// of 12-byte records; offsets count from the record's start. Text characters 0xE000 to 0xE100
// are escapes: character - 0xE000 indexes the entry's escape table.

#include <cstdint>

#include "display/text/font.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/base/string_lib.h"

constexpr uint32_t kStringEntrySize = 24;
constexpr uint32_t kStringEntryEscapes = 0;
constexpr uint32_t kStringEntryEscapeCount = 8;
constexpr uint32_t kStringEntryText = 4;
constexpr uint32_t kStringEntryLabel = 12;
constexpr uint32_t kStringEntryId = 16;
constexpr uint32_t kStringTableHeader = 4;
// Escape records: a kind byte, then arguments by kind (kind 0: an image's texture name hash in
// the second word; kind 6: the inserted text's maximum length and its argument's length as
// u16s in the second word, the variable's name hash in the third; effects: bytes 4 to 10).
constexpr uint32_t kStringEscapeSize = 12;
constexpr uint16_t kStringEscapeFirst = kPrivateUseFirst;
constexpr uint16_t kStringEscapeLast = kPrivateUseLast;
// bkFindById walks the entries as they are stored.
static_assert(kStringEntrySize == kIdIndexEntrySize && kStringEntryId == kIdIndexIdOffset);

struct StringTableData {
    bkResource header;
    uint32_t count;
    uint8_t* bytes;            // the record's own copy; entries start at byte 4
    const uint8_t** index;     // 2 x count slots
    IdIndexTable table;
    uint32_t size;             // bytes of the record
};
const char16_t* StringTableText(const StringTableData* table, const uint8_t* entry);
const char* StringTableLabel(const StringTableData* table, const uint8_t* entry);
// The entry's text length in units (its terminator not counted).
uint32_t StringTableTextLength(const StringTableData* table, const uint8_t* entry);
// The escape record of an escape character (kStringEscapeFirst + index) of the entry, or null
// when the entry has no table, the index lies past it or the table lies outside the record.
const uint8_t* StringTableEscape(const StringTableData* table, const uint8_t* entry, uint32_t index);
bool IsStringEscape(uint32_t character);

bkResource* FixupStringTableResource(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                                     void* data, uint32_t dataSize);
int ReleaseStringTableResource(bkResource* resource);
