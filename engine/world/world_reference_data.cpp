#include "engine/world/world_reference_data.h"

#include "engine/designer/entity_class.h"
#include "engine/resources/package_handler.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

using Map = CQHashMap<WorldReferenceData::Entry>;

constexpr int kDataNameLength = 160;

uint32_t DataNameHash(const char* name, uint32_t reference)
{
    char text[kDataNameLength];
    bkSnprintf(text, int(sizeof text), "refdata_%s_0x%08x", name, unsigned(reference));
    return HashName(text);
}

} // namespace

WorldReferenceData::~WorldReferenceData()
{
    Release(nullptr);
}

int WorldReferenceData::Reserve(uint32_t expectedEntries)
{
    const uint32_t capacity = expectedEntries + (expectedEntries + 2) / 3;
    Map fresh;
    if (fresh.Rebuild(capacity, nullptr, &map_) == nullptr)
        return 0;
    if (map_.entries != nullptr)
        bkFree(map_.entries, 1);
    map_ = fresh;
    return 1;
}

const WorldReferenceData::Entry* WorldReferenceData::FindEntry(uint32_t classHash)
{
    Map::Cursor cursor = Map::CursorFor(&map_, classHash);
    return Map::Find(cursor);
}

void WorldReferenceData::Register(const char* name, uint32_t reference)
{
    const uint32_t classHash = HashName(name);
    TypeDescriptor* descriptor = FindTypeDescriptor(classHash, nullptr);
    Map::Cursor cursor = Map::CursorFor(&map_, classHash);
    const Entry* entry = Map::Find(cursor);
    if (entry != nullptr && entry->reference == reference)
        return;
    if (entry == nullptr && descriptor != nullptr && descriptor->resourceHash == reference)
        return;
    const uint32_t dataName = DataNameHash(name, reference);
    if (descriptor == nullptr || descriptor->resourceHash != 0) {
        if (entry == nullptr && map_.count >= map_.capacity) {
            // Instances of the class then come from the descriptor's data alone, or none.
            ++dropped;
            bkMessage("WorldReferenceData::Register: the map is full (%u entries); \"%s\" is not kept\n",
                      unsigned(map_.capacity), name);
            return;
        }
        if (entry != nullptr && entry->shared != nullptr)
            entry->shared->Release();
        Map::Insert(cursor, Entry{reference, dataName, nullptr});
        return;
    }
    const uint32_t before = bound_.Count();
    bound_.PushBack(Bound{classHash, reference});
    if (bound_.Count() == before) {
        // Unrecorded, the binding could not be undone when this store goes.
        bkMessage("WorldReferenceData::Register: no memory to bind \"%s\"; it is not kept\n", name);
        ++dropped;
        return;
    }
    descriptor->resourceHash = reference;
    descriptor->sharedInstance = nullptr;
}

CQEntityClass* WorldReferenceData::MakeInstance(uint32_t nameHash, bool shared)
{
    const TypeDescriptor* descriptor = FindTypeDescriptor(nameHash, nullptr);
    Map::Cursor cursor = Map::CursorFor(&map_, nameHash);
    Entry* entry = Map::Find(cursor);
    if (entry == nullptr && descriptor == nullptr)
        return nullptr;
    const TypeDescriptor* maker = descriptor != nullptr ? descriptor : &EntityClassBaseDescriptor();
    const uint32_t reference = entry != nullptr ? entry->reference : descriptor->resourceHash;
    CQEntityClass** sharedWord =
        entry != nullptr ? &entry->shared : &const_cast<TypeDescriptor*>(descriptor)->sharedInstance;
    if (shared && *sharedWord != nullptr) {
        (*sharedWord)->AddRef();
        return *sharedWord;
    }
    CQEntityClass* instance = CreateEntityClassInstanceFromResource(maker, reference, package, 1, nullptr);
    if (instance == nullptr)
        return nullptr;
    if (descriptor == nullptr)
        instance->typeHash = nameHash;
    if (!shared) {
        instance->flags &= ~(CQEntityClass::kFlagShared | CQEntityClass::kFlagSharedPair);
        return instance;
    }
    instance->flags |= CQEntityClass::kFlagShared | CQEntityClass::kFlagSharedPair;
    *sharedWord = instance;  // the store's reference
    instance->AddRef();      // the caller's
    return instance;
}

CQEntityClass* WorldReferenceData::GetInstance(uint32_t nameHash)
{
    return MakeInstance(nameHash, true);
}

CQEntityClass* WorldReferenceData::CreateInstance(uint32_t nameHash, CQMode_World*)
{
    return MakeInstance(nameHash, false);
}

void WorldReferenceData::Release(void* owner)
{
    Map::Cursor cursor{};
    for (Map::Begin(cursor, &map_); !Map::AtEnd(cursor); Map::Next(cursor)) {
        Entry& entry = map_.entries[cursor.slot].value;
        if (entry.shared != nullptr) {
            entry.shared->Release();
            entry.shared = nullptr;
        }
    }
    if (map_.entries != nullptr)
        bkFree(map_.entries, 1);
    map_ = Map{};
    // A descriptor is looked up again: its module may have been forgotten since.
    for (uint32_t i = 0; i < bound_.Count(); ++i) {
        TypeDescriptor* descriptor = FindTypeDescriptor(bound_[i].classHash, nullptr);
        if (descriptor == nullptr || descriptor->resourceHash != bound_[i].reference)
            continue;
        CQEntityClass* shared = descriptor->sharedInstance;
        descriptor->sharedInstance = nullptr;
        descriptor->resourceHash = 0;
        if (shared != nullptr)
            shared->Release();
    }
    bound_.Reserve(0);
    if (package != nullptr && owner != nullptr && g_packageHandler != nullptr) {
        package->flags |= kRecReleaseWhenUnused;
        g_packageHandler->RequestPackageRecord(package, 0, static_cast<PackageOwner*>(owner), 1, nullptr);
    }
    package = nullptr;
}

WorldReferenceData& GlobalReferenceData()
{
    // Never destroyed: its map is the memory system's, which may be gone at exit.
    static WorldReferenceData* data = new WorldReferenceData;
    return *data;
}
