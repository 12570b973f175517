#include "engine/resources/user_properties_data.h"

#include <cstring>

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

bkResource* FixupUserPropertiesResource(Package*, const char*, uint32_t nameHash, int*, void* data,
                                        uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kUserPropertiesHeaderSize) {
        bkMessage("FixupUserPropertiesResource: %08x has no header in %u bytes\n", nameHash, dataSize);
        return nullptr;
    }
    const uint32_t count = bkReadU32(bytes, kUserPropertiesEntryCount);
    const uint32_t entriesAt = bkReadU32(bytes, kUserPropertiesEntriesOffset);
    // Both words come from the file: formed in 64 bits so that no count or offset wraps.
    if (uint64_t(entriesAt) + uint64_t(count) * kUserPropertiesEntrySize > dataSize) {
        bkMessage("FixupUserPropertiesResource: %08x claims %u entries at %u in %u bytes\n", nameHash, count,
                  entriesAt, dataSize);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t(entriesAt) + uint64_t(i) * kUserPropertiesEntrySize;
        if (bkReadU32(bytes, at + kUserPropertiesEntryHash) != 0 &&
            bkReadU32(bytes, at + kUserPropertiesEntryData) >= dataSize) {
            bkMessage("FixupUserPropertiesResource: entry %u of %08x lies outside its data\n", i, nameHash);
            return nullptr;
        }
    }

    // One block: the resource, its entries and its own copy of the record, which may outlive
    // the package memory it came from while another package shares the resource.
    const size_t entryBytes = sizeof(UserPropertiesEntry) * count;
    auto* table = reinterpret_cast<UserPropertiesData*>(
        bkAllocateResource(sizeof(UserPropertiesData) + entryBytes + dataSize));
    if (table == nullptr) {
        bkMessage("FixupUserPropertiesResource: no memory for %08x\n", nameHash);
        return nullptr;
    }
    auto* entries = reinterpret_cast<UserPropertiesEntry*>(table + 1);
    char* copy = reinterpret_cast<char*>(entries + count);
    std::memcpy(copy, bytes, dataSize);
    table->useCount = 0;
    table->entryCount = count;
    table->entries = count != 0 ? entries : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t(entriesAt) + uint64_t(i) * kUserPropertiesEntrySize;
        UserPropertiesEntry& entry = entries[i];
        entry.nameHash = bkReadU32(bytes, at + kUserPropertiesEntryHash);
        entry.instance = nullptr;
        entry.data = nullptr;
        entry.dataSize = 0;
        if (entry.nameHash != 0) {
            const uint32_t offset = bkReadU32(bytes, at + kUserPropertiesEntryData);
            entry.data = copy + offset;
            entry.dataSize = dataSize - offset;
        }
    }
    return &table->header;
}

int ReleaseUserPropertiesResource(bkResource*)
{
    return 1;  // the entries and the copy live in the resource's own block
}
