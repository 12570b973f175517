#include "engine/resources/string_table_data.h"

#include <cstring>

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

namespace {

bool WideTextInside(const uint8_t* bytes, uint32_t size, uint32_t offset)
{
    if (offset % 2 != 0 || offset >= size)
        return false;
    for (uint32_t at = offset; at + 1 < size; at += 2) {
        if (bytes[at] == 0 && bytes[at + 1] == 0)
            return true;
    }
    return false;
}

bool TextInside(const uint8_t* bytes, uint32_t size, uint32_t offset)
{
    return offset < size && std::memchr(bytes + offset, 0, size - offset) != nullptr;
}

// Room for the record behind the live struct, aligned for 16-bit text.
size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace

const char16_t* StringTableText(const StringTableData* table, const uint8_t* entry)
{
    return reinterpret_cast<const char16_t*>(table->bytes + bkReadU32(entry, kStringEntryText));
}

const char* StringTableLabel(const StringTableData* table, const uint8_t* entry)
{
    return reinterpret_cast<const char*>(table->bytes + bkReadU32(entry, kStringEntryLabel));
}

uint32_t StringTableTextLength(const StringTableData* table, const uint8_t* entry)
{
    const char16_t* text = StringTableText(table, entry);
    uint32_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

bool IsStringEscape(uint32_t character)
{
    return character >= kStringEscapeFirst && character <= kStringEscapeLast;
}

const uint8_t* StringTableEscape(const StringTableData* table, const uint8_t* entry, uint32_t index)
{
    if (table == nullptr || entry == nullptr)
        return nullptr;
    const uint32_t offset = bkReadU32(entry, kStringEntryEscapes);
    const uint32_t count = bkReadU32(entry, kStringEntryEscapeCount);
    // A table that does not lie wholly inside the record counts as none.
    if (offset == 0 || count == 0 || index >= count || offset >= table->size ||
        uint64_t(count) * kStringEscapeSize > table->size - offset)
        return nullptr;
    return table->bytes + offset + size_t(index) * kStringEscapeSize;
}

bkResource* FixupStringTableResource(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kStringTableHeader) {
        bkMessage("FixupStringTableResource: %08x is too short\n", nameHash);
        return nullptr;
    }
    const uint32_t count = bkReadU32(bytes, 0);
    if (count > (dataSize - kStringTableHeader) / kStringEntrySize) {
        bkMessage("FixupStringTableResource: %08x claims %u entries in %u bytes\n", nameHash, count, dataSize);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + kStringTableHeader + i * kStringEntrySize;
        if (!WideTextInside(bytes, dataSize, bkReadU32(entry, kStringEntryText)) ||
            !TextInside(bytes, dataSize, bkReadU32(entry, kStringEntryLabel))) {
            bkMessage("FixupStringTableResource: entry %u of %08x lies outside its data\n", i, nameHash);
            return nullptr;
        }
    }
    const size_t indexSlots = size_t(count) * 2;
    const size_t indexAt = AlignUp(sizeof(StringTableData), alignof(const uint8_t*));
    const size_t bytesAt = AlignUp(indexAt + indexSlots * sizeof(const uint8_t*), alignof(char16_t) * 8);
    auto* table = reinterpret_cast<StringTableData*>(bkAllocateResource(bytesAt + dataSize));
    if (table == nullptr) {
        bkMessage("FixupStringTableResource: no memory for %08x\n", nameHash);
        return nullptr;
    }
    auto* block = reinterpret_cast<uint8_t*>(table);
    table->count = count;
    table->size = dataSize;
    table->index = reinterpret_cast<const uint8_t**>(block + indexAt);
    table->bytes = block + bytesAt;
    std::memcpy(table->bytes, bytes, dataSize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = table->bytes + kStringTableHeader + i * kStringEntrySize;
        size_t slot = bkReadU32(entry, kStringEntryId) % indexSlots;
        while (table->index[slot] != nullptr)
            slot = (slot + 1) % indexSlots;
        table->index[slot] = entry;
    }
    table->table.entries = table->bytes + kStringTableHeader;
    table->table.count = count;
    table->table.index = table->index;
    return &table->header;
}

int ReleaseStringTableResource(bkResource*)
{
    return 1;  // the index and the copy live in the resource's own block
}
