// The designer-data reader's entity-class instance records: an instance found or made through
// the world's reference store (else the store of readers without a world), its values read
// when the record carries them.

#include "engine/registry/data_reader.h"

#include <cstring>

#include "engine/designer/entity_class.h"
#include "engine/registry/reference_store.h"
#include "engine/resources/resource.h"
#include "engine/resources/small_resources.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr char kNoEntityClass[] = "<noentclass>";
constexpr size_t kNameLength = 64;

// Record modes whose values follow.
constexpr int32_t kModeNewInstance = 1;
constexpr int32_t kModeSharedInstance = 2;

bool IsNoEntityClass(const char* name)
{
    return std::strcmp(name, kNoEntityClass) == 0;
}

WorldReferenceStore* g_globalStore = nullptr;
WorldReferenceStoreLookup g_storeOfWorld = nullptr;

// The designer data's flag word that marks names stored as hashes.
constexpr int32_t kHashedNamesFormat = 2;

// The engine's shared reader of designer data.
CQDataReader& SharedReader()
{
    static CQDataReader reader;
    return reader;
}

// The instance a user-properties entry's text designer data describes: a version, a flag word,
// then the instance record.
CQEntityClass* ReadUserPropertiesEntry(const char* data, uint32_t size)
{
    CQDataReader& reader = SharedReader();
    reader.Start(data, size);
    reader.flags &= uint16_t(~CQDataReader::kFlagBinary);
    reader.line = 0;
    reader.version = int16_t(reader.ReadInt());
    if (reader.ReadInt() == kHashedNamesFormat)
        reader.flags |= CQDataReader::kFlagHashedNames;
    else
        reader.flags &= uint16_t(~CQDataReader::kFlagHashedNames);
    return reader.ReadEntityInstance(nullptr, 1, 0, nullptr);
}

void ReleaseUserPropertiesInstance(CQEntityClass* instance)
{
    instance->Release();
}

} // namespace

void InstallUserPropertiesReader()
{
    SetUserPropertiesInstanceHooks({ReadUserPropertiesEntry, ReleaseUserPropertiesInstance});
}

WorldReferenceStore* SetGlobalReferenceStore(WorldReferenceStore* store)
{
    WorldReferenceStore* previous = g_globalStore;
    g_globalStore = store;
    InstallUserPropertiesReader();
    return previous;
}

WorldReferenceStore* GetGlobalReferenceStore()
{
    return g_globalStore;
}

void SetWorldReferenceStoreLookup(WorldReferenceStoreLookup lookup)
{
    g_storeOfWorld = lookup;
    InstallUserPropertiesReader();
}

uint32_t ReferenceWordOf(const CQEntityClass* instance)
{
    return instance->resource != nullptr ? instance->resource->nameHash : 0;
}

CQEntityClass* CQDataReader::ReadEntityInstance(void* worldOwner, int readValues, int forceLookup,
                                                CQEntityClass* existing)
{
    char name[kNameLength];
    ReadString(name, sizeof(name));
    if (IsNoEntityClass(name))
        return existing;
    const int32_t mode = ReadInt();
    const uint32_t creationClass = ReadHash();
    ReadHash();
    const uint32_t reference = ReadHash();  // the entity-class resource of the class's fields
    int32_t valueCount = ReadInt();
    if (valueCount < 0)
        valueCount = 0;
    const bool withValues = readValues != 0 && (mode == kModeNewInstance || mode == kModeSharedInstance);
    if (RanOut())
        return existing;

    WorldReferenceStore* const own = worldOwner != nullptr && g_storeOfWorld != nullptr ? g_storeOfWorld(worldOwner) : nullptr;
    WorldReferenceStore* store = own != nullptr ? own : g_globalStore;
    CQEntityClass* instance = existing;
    if (instance == nullptr) {
        if (store != nullptr) {
            store->Register(name, reference);
            instance = mode == kModeNewInstance && !forceLookup ? store->CreateInstance(HashName(name), static_cast<CQMode_World*>(worldOwner))
                                                                : store->GetInstance(HashName(name));
        } else {
            // Without a store the name is the class's, and every mode makes a fresh instance.
            const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(name), nullptr);
            if (descriptor != nullptr)
                instance = CreateEntityClassInstanceFromResource(descriptor, reference, nullptr, 1, nullptr);
        }
        if (instance == nullptr) {
            ++missing;
            SkipValues(valueCount);
            return nullptr;
        }
    } else if (withValues && store != nullptr && ReferenceWordOf(instance) != reference) {
        ++missing;
        SkipValues(valueCount);
        return instance;
    }
    instance->companionClassHash = creationClass;
    // A record that carries no values leaves the instance's alone: its table would read the
    // next record's values.
    if (withValues && valueCount > 0 && instance->LiveTable().count != 0) {
        if (nesting >= kMaxNesting) {
            bkMessage("CQDataReader::ReadEntityInstance: records nest deeper than %d; reading stops\n", kMaxNesting);
            status = kStatusRanOut;
            return instance;
        }
        ++nesting;
        if (instance->Read(this) == 0)
            instance->flags |= CQEntityClass::kFlagRead;
        --nesting;
        instance->flags |= CQEntityClass::kFlagZeroFilled;
        return instance;
    }
    // Skipped whole, so the stream stays aligned whatever became of the instance.
    SkipValues(valueCount);
    if (withValues)
        instance->flags |= CQEntityClass::kFlagZeroFilled;
    return instance;
}
