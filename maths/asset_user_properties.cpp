#include "maths/asset_user_properties.h"

#include <cstring>

#include "engine/registry/entity_class.h"
#include "engine/behaviours/data_reader.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr char kTableName[] = "Asset user properties table";
// The designer data's flag word that marks names stored as hashes.
constexpr int32_t kHashedNamesFormat = 2;

uint32_t ReadU32(const uint8_t* bytes, uint64_t offset)
{
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

// The engine's shared reader for designer-data resources.
CQDataReader& SharedReader()
{
    static CQDataReader reader;
    return reader;
}

CQEntityClass* ReadEntry(const UserPropertiesEntry& entry)
{
    CQDataReader& reader = SharedReader();
    reader.Start(entry.data, entry.dataSize);
    reader.flags &= uint16_t(~CQDataReader::kFlagBinary);
    reader.line = 0;
    reader.version = int16_t(reader.ReadInt());
    if (reader.ReadInt() == kHashedNamesFormat)
        reader.flags |= CQDataReader::kFlagHashedNames;
    else
        reader.flags &= uint16_t(~CQDataReader::kFlagHashedNames);
    return reader.ReadEntityInstance(nullptr, 1, 0, nullptr);
}

} // namespace

bkResource* bFixupUserPropertiesResource(Package*, const char*, uint32_t, int*, void* data, uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kUserPropertiesHeaderSize) {
        bkMessage("bFixupUserPropertiesResource: record of %u bytes has no header\n", dataSize);
        return nullptr;
    }
    const uint32_t count = ReadU32(bytes, kUserPropertiesEntryCount);
    const uint32_t entriesAt = ReadU32(bytes, kUserPropertiesEntriesOffset);
    if (uint64_t(entriesAt) + uint64_t(count) * kUserPropertiesEntrySize > dataSize) {
        bkMessage("bFixupUserPropertiesResource: %u entries at %u lie outside the record of %u bytes\n", count,
                  entriesAt, dataSize);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t(entriesAt) + uint64_t(i) * kUserPropertiesEntrySize;
        if (ReadU32(bytes, at + kUserPropertiesEntryHash) != 0 &&
            ReadU32(bytes, at + kUserPropertiesEntryData) >= dataSize) {
            bkMessage("bFixupUserPropertiesResource: entry %u's data lies outside the record\n", i);
            return nullptr;
        }
    }

    // One block: the resource, its entries and its own copy of the record, which may outlive
    // the package memory it came from while another package shares the resource.
    const size_t entryBytes = sizeof(UserPropertiesEntry) * count;
    auto* table = reinterpret_cast<UserPropertiesData*>(
        bkAllocateResource(sizeof(UserPropertiesData) + entryBytes + dataSize));
    if (table == nullptr) {
        bkMessage("bFixupUserPropertiesResource: no memory for %u entries\n", count);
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
        entry.nameHash = ReadU32(bytes, at + kUserPropertiesEntryHash);
        entry.instance = nullptr;
        if (entry.nameHash != 0) {
            const uint32_t offset = ReadU32(bytes, at + kUserPropertiesEntryData);
            entry.data = copy + offset;
            entry.dataSize = dataSize - offset;
        } else {
            entry.data = nullptr;
            entry.dataSize = 0;
        }
    }
    return &table->base;
}

uint32_t AssetUserPropertiesNameHash()
{
    static const uint32_t hash = HashName(kTableName);
    return hash;
}

AssetUserPropertiesTable::AssetUserPropertiesTable(int32_t packageId)
    : CQResource(packageId, AssetUserPropertiesNameHash(), kResourceUSER)
{
}

int AssetUserPropertiesTable::Fixup(void* packageData)
{
    CQResource::Fixup(packageData);
    table_ = nullptr;
    if (NameHash() != 0)
        table_ = reinterpret_cast<UserPropertiesData*>(bkFindResource(NameHash(), kResourceUSER, bkGetLanguage()));
    if (table_ == nullptr)
        return 0;
    if (table_->useCount++ != 0)
        return 1;  // another handle prepared it
    for (uint32_t i = 0; i < table_->entryCount; ++i) {
        UserPropertiesEntry& entry = table_->entries[i];
        if (entry.nameHash != 0 && entry.data != nullptr)
            entry.instance = ReadEntry(entry);
    }
    return 1;
}

void AssetUserPropertiesTable::Unload()
{
    if (table_ == nullptr)
        return;
    if (table_->useCount != 0 && --table_->useCount == 0) {
        for (uint32_t i = 0; i < table_->entryCount; ++i) {
            UserPropertiesEntry& entry = table_->entries[i];
            if (entry.nameHash != 0 && entry.instance != nullptr) {
                entry.instance->Release();
                // Released: a later binding makes new instances from the data.
                entry.instance = nullptr;
            }
        }
    }
    // Unbound, so that a second unload cannot lower the shared count again.
    table_ = nullptr;
    CQResource::Unload();
}
