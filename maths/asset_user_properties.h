#pragma once
// The per-package table of designer property sets keyed by asset name hash. A package may
// carry one user-properties resource; every handle of the package binds to it, the first
// binding turns each entry's designer data into an entity-class instance, and the last
// unload releases the instances again.

#include <cstdint>

#include "maths/resource_handle_stub.h"
#include "platform/kernel/files/resource_registry.h"

class CQEntityClass;
struct Package;

// Record bytes: u32 use count (0 in the file), u32 entry count, u32 offset of the entries;
// each entry {u32 asset name hash (0: unused), u32 offset of its designer data}; offsets
// from the record's start.
constexpr uint32_t kUserPropertiesUseCount = 0;
constexpr uint32_t kUserPropertiesEntryCount = 4;
constexpr uint32_t kUserPropertiesEntriesOffset = 8;
constexpr uint32_t kUserPropertiesHeaderSize = 12;
constexpr uint32_t kUserPropertiesEntryHash = 0;
constexpr uint32_t kUserPropertiesEntryData = 4;
constexpr uint32_t kUserPropertiesEntrySize = 8;

struct UserPropertiesEntry {
    uint32_t nameHash;
    CQEntityClass* instance;  // from the first binding until the last unload
    const char* data;         // text designer data, kept so that a later binding can read it again
    uint32_t dataSize;        // to the end of the record
};

// The live user-properties resource.
struct UserPropertiesData {
    bkResource base;
    uint32_t useCount;  // bound handles
    uint32_t entryCount;
    UserPropertiesEntry* entries;
};

// Fix-up handler of the user-properties type: a resource holding the entries and its own
// copy of their designer data, or null (with a message) for a record that does not hold
// its entries and their data.
bkResource* bFixupUserPropertiesResource(Package* package, const char* loadEvent, uint32_t nameHash,
                                         int* registerFlag, void* data, uint32_t dataSize);

// HashName("Asset user properties table"), computed once.
uint32_t AssetUserPropertiesNameHash();

class AssetUserPropertiesTable : public CQResource {
public:
    explicit AssetUserPropertiesTable(int32_t packageId);

    void* GetData() override { return table_; }
    // Binds to the table in the current language; 0 when there is none.
    int Fixup(void* packageData) override;
    // Lets go of the table; the last bound handle releases the instances.
    void Unload() override;
    CQResource* Clone() override { return nullptr; }

    UserPropertiesData* Table() const { return table_; }

private:
    UserPropertiesData* table_ = nullptr;
};
