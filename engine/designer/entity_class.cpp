#include "engine/designer/entity_class.h"

#include <cstring>

#include "engine/core/world_hooks.h"
#include "engine/designer/entity_class_resource.h"
#include "engine/designer/typed_values.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/property_types.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/resource.h"
#include "engine/resources/resource_manager.h"
#include "maths/hash_map.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr char kBaseClassName[] = "CQEntityClass";
constexpr uint32_t kBaseAlignment = 4;
constexpr const char* kAllocFile = "Unknown";

// The type index never holds fewer entries than this, and stays at most three quarters full.
constexpr int32_t kMinimumIndexCapacity = 1024;
constexpr int32_t kIndexGrowthNumerator = 4;
constexpr int32_t kIndexGrowthDenominator = 3;
constexpr uint32_t kMaxModules = 64;
constexpr uint32_t kModuleShift = 16;
constexpr uint32_t kDescriptorMask = 0xFFFF;

// Register modes of an entity-class resource handle.
constexpr int kRegisterInPackage = 1;
constexpr int32_t kNoPackage = -1;

struct TypeModule {
    TypeDescriptor* table;
    FieldDescriptor* fields;
};

// Index entries are {class-name hash, descriptor | module << 16}: two 32-bit words.
static_assert(sizeof(CQHashMap<uint32_t>::Entry) == 8);

struct TypeSchema {
    CQHashMap<uint32_t> index;
    TypeModule modules[kMaxModules];
    uint32_t moduleCount;
};

TypeSchema g_schema;

const AttributeTable kNoTable = {};

uint32_t BaseTypeHash()
{
    static const uint32_t hash = HashName(kBaseClassName);
    return hash;
}

TypeDescriptor MakeBaseDescriptor()
{
    TypeDescriptor descriptor{};
    descriptor.factory = CreateEntityClassOf<CQEntityClass>;
    descriptor.alignment = kBaseAlignment;
    descriptor.className = kBaseClassName;
    return descriptor;
}

template <class Apply>
void ForEachOf(CQEntityClass* instance, Apply apply)
{
    PropertyRef ref = PropertyRef::Init();
    for (uint32_t index = 0; instance->GetProperty(index, &ref) != 0; ++index) {
        apply(ref);
        ref = PropertyRef::Init();
    }
}

} // namespace

CQEntityClass::CQEntityClass() : className(kBaseClassName), typeHash(BaseTypeHash()) {}

CQEntityClass::~CQEntityClass()
{
    // However often it was activated, everything acquired goes with the instance.
    if (activationCount != 0) {
        activationCount = 1;
        flags |= kFlagActive;
        CQEntityClass::Deactivate();
    }
    if (resource != nullptr)
        resource->Release();
    resource = nullptr;
    attributes = AttributeTable{};
}

const AttributeTable& CQEntityClass::LiveTable() const
{
    if (resource == nullptr)
        return attributes;
    // The resource may have been unbound (its package went) since the instance was bound: its
    // entries are then gone, and the instance has no properties.
    const EntityClassResource* record = EntityClassResourceOf(resource);
    if (record == nullptr || record->table.entries != attributes.entries)
        return kNoTable;
    return attributes;
}

template <class Apply>
void CQEntityClass::ForEachProperty(Apply apply)
{
    ForEachOf(this, apply);
}

int CQEntityClass::FindProperty(uint32_t nameHash, PropertyRef* out)
{
    return LiveTable().Find(out, nameHash, Attributes());
}

int CQEntityClass::GetProperty(uint32_t index, PropertyRef* out)
{
    return LiveTable().GetByIndex(out, index, Attributes());
}

uint32_t CQEntityClass::ClassFlags() const
{
    const EntityClassResource* record = EntityClassResourceOf(resource);
    return record != nullptr && record->table.entries == attributes.entries ? record->classFlags : 0;
}

void CQEntityClass::AddRef()
{
    if (refCount == kPinnedRefCount) {
        bkMessage("CQEntityClass::AddRef: %s has %u references; it stays until the program ends\n", className,
                  unsigned(kPinnedRefCount));
        return;
    }
    ++refCount;
}

void CQEntityClass::Release()
{
    // A pinned count no longer tells how many hold the instance: it is never freed.
    if (refCount == 0 || refCount == kPinnedRefCount || --refCount != 0)
        return;
    if ((flags & kFlagActive) != 0)
        Deactivate();
    ReleaseOwnedData();
    const bool owned = (flags & kFlagMemoryNotOwned) == 0;
    this->~CQEntityClass();
    if (owned)
        bkFree(this, 1);
}

void CQEntityClass::BindResource(CQResource* handle)
{
    if (resource != nullptr && resource != handle)
        resource->Release();
    resource = handle;
    const EntityClassResource* record = EntityClassResourceOf(handle);
    attributes = record != nullptr ? record->table : AttributeTable{};
}

CQEntityClass* CQEntityClass::Clone(const AllocParams* params)
{
    const TypeDescriptor* descriptor = FindTypeDescriptorOrBase(typeHash, nullptr);
    if (resource != nullptr)
        resource->AddRef();  // the clone's
    CQEntityClass* clone = CreateEntityClassInstance(descriptor, resource, 1, params);
    if (clone == nullptr) {
        if (resource != nullptr)
            resource->Release();
        return nullptr;
    }
    clone->attributes = attributes;
    return clone;
}

void CQEntityClass::ResolveReferences(CQMode_World* world, CQWorldNode* node, uint32_t pass)
{
    if ((ClassFlags() & kClassResolves) == 0)
        return;
    ForEachProperty([&](PropertyRef& ref) { ResolvePropertyValue(&ref, world, node, pass); });
}

void CQEntityClass::Activate(CQMode_World* world, int32_t packageIdA, int32_t packageIdB)
{
    if (++activationCount != 1)
        return;
    flags |= kFlagActive;
    if ((ClassFlags() & kClassAcquires) == 0)
        return;
    ForEachProperty([&](PropertyRef& ref) { AcquirePropertyValue(&ref, world, packageIdA, packageIdB); });
}

void CQEntityClass::Deactivate()
{
    if ((flags & kFlagActive) == 0)
        return;
    if (--activationCount != 0)
        return;
    flags &= ~kFlagActive;
    if ((ClassFlags() & kClassAcquires) == 0)
        return;
    // Qualified: the destructor runs this too, when only the base's part is left.
    ForEachOf(this, [](PropertyRef& ref) { ReleasePropertyValue(&ref); });
}

int CQEntityClass::IsDerivedFrom(uint32_t) const
{
    return 0;
}

void CQEntityClass::InitDefaults(const AllocParams*) {}

CQEntityClass* CQEntityClass::CopyFrom(CQEntityClass* source, CQEntityClass* destination, CQSector* sector,
                                       CQWorldNode* node, const AllocParams* params)
{
    if (destination == nullptr)
        destination = this;
    if (source == nullptr || source == destination)
        return destination;
    const uint32_t savedActivations = destination->activationCount;
    if ((ClassFlags() & kClassAcquires) != 0 && (destination->flags & kFlagActive) != 0) {
        destination->activationCount = 0;
        ForEachProperty([](PropertyRef& ref) { ReleasePropertyValue(&ref); });
    }
    // Only a zero-filled destination's old values are sound enough to let go of.
    const uint32_t releaseOld = (destination->flags & kFlagZeroFilled) != 0 ? 1 : 0;
    ForEachOf(source, [&](PropertyRef& from) {
        PropertyRef to = PropertyRef::Init();
        if (destination->FindProperty(from.nameHash, &to) != 0)
            CopyPropertyValue(&from, &to, source->activationCount, savedActivations, sector, node, releaseOld,
                              params);
    });
    destination->activationCount = savedActivations;
    return destination;
}

void CQEntityClass::Interpolate(CQEntityClass* a, CQEntityClass* b, float t)
{
    if (CanInterpolate() == 0 || a == nullptr || b == nullptr)
        return;
    ForEachProperty([&](PropertyRef& ref) {
        PropertyRef fromA = PropertyRef::Init();
        PropertyRef fromB = PropertyRef::Init();
        if (a->FindProperty(ref.nameHash, &fromA) != 0 && b->FindProperty(ref.nameHash, &fromB) != 0)
            InterpolatePropertyValue(&ref, &fromA, &fromB, t);
    });
}

void CQEntityClass::ReleaseOwnedData()
{
    if ((ClassFlags() & kClassOwnsMemory) == 0)
        return;
    ForEachProperty([](PropertyRef& ref) { FreePropertyValue(&ref); });
}

uint32_t CQEntityClass::GetInstanceSize() const
{
    return sizeof(CQEntityClass);
}

int CQEntityClass::Read(CQDataReader* reader)
{
    const AttributeTable& table = LiveTable();
    return ReadAttributes(reader, &table, Attributes());
}

int ReadAttributes(CQDataReader* reader, const AttributeTable* table, void* block)
{
    const bool valuesOnly = (reader->flags & CQDataReader::kFlagHashedNames) != 0;
    PropertyRef ref = PropertyRef::Init();
    for (uint32_t index = 0; table->GetByIndex(&ref, index, block) != 0; ++index) {
        if ((ref.flags & kAttrNotRead) == 0) {
            if (!valuesOnly && ref.type.typeHash != kTypeBitfield) {
                reader->Skip();  // the field's name
                reader->Skip();  // its type
            }
            ReadPropertyValue(reader, &ref);
        }
        ref = PropertyRef::Init();
    }
    if (!valuesOnly)
        reader->Skip();
    return 0;
}

void* EntityClassAlloc(uint32_t size, uint32_t alignment, const AllocParams* params)
{
    const AllocParams* use = params != nullptr ? params : &MemoryCategoryTable[kMemCategoryDefault];
    return bkAlloc(size, use, kAllocKindObject, alignment, kAllocFile, 0);
}

const TypeDescriptor& EntityClassBaseDescriptor()
{
    static const TypeDescriptor descriptor = MakeBaseDescriptor();
    return descriptor;
}

const TypeDescriptor* FindTypeDescriptorOrBase(uint32_t classHash, FieldDescriptor** fields)
{
    if (const TypeDescriptor* found = FindTypeDescriptor(classHash, fields))
        return found;
    if (fields != nullptr)
        *fields = nullptr;
    return &EntityClassBaseDescriptor();
}

void RegisterTypeModule(uint32_t count, TypeDescriptor* table, FieldDescriptor* fields)
{
    // From here on a user-properties entry can be made into an instance.
    InstallUserPropertiesReader();
    if (g_schema.moduleCount >= kMaxModules) {
        bkMessage("RegisterTypeModule: the schema holds %u modules already\n", kMaxModules);
        return;
    }
    // Signed arithmetic with truncating division, as the index has always been sized.
    int32_t needed = (int32_t(g_schema.index.count) + int32_t(count)) * kIndexGrowthNumerator /
                     kIndexGrowthDenominator;
    if (needed < kMinimumIndexCapacity)
        needed = kMinimumIndexCapacity;
    if (uint32_t(needed) > g_schema.index.capacity) {
        CQHashMap<uint32_t> grown;
        if (grown.Rebuild(uint32_t(needed), nullptr, &g_schema.index) == nullptr)
            return;  // the memory manager reported it; the old index stays usable
        bkFree(g_schema.index.entries, 1);
        g_schema.index = grown;
    }
    const uint32_t module = g_schema.moduleCount;
    for (uint32_t i = 0; i < count; ++i) {
        auto cursor = CQHashMap<uint32_t>::CursorFor(&g_schema.index, HashName(table[i].className));
        CQHashMap<uint32_t>::Insert(cursor, i | module << kModuleShift);
    }
    g_schema.modules[module] = TypeModule{table, fields};
    ++g_schema.moduleCount;
}

TypeDescriptor* FindTypeDescriptor(uint32_t classHash, FieldDescriptor** fields)
{
    if (classHash == 0)
        return nullptr;
    auto cursor = CQHashMap<uint32_t>::CursorFor(&g_schema.index, classHash);
    const uint32_t* value = CQHashMap<uint32_t>::Find(cursor);
    if (value == nullptr)
        return nullptr;
    const TypeModule& module = g_schema.modules[*value >> kModuleShift];
    if (fields != nullptr)
        *fields = module.fields;
    return module.table + (*value & kDescriptorMask);
}

void ReleaseSharedInstances()
{
    CQHashMap<uint32_t>::Cursor cursor;
    for (CQHashMap<uint32_t>::Begin(cursor, &g_schema.index); !CQHashMap<uint32_t>::AtEnd(cursor);
         CQHashMap<uint32_t>::Next(cursor)) {
        const uint32_t value = CQHashMap<uint32_t>::EntryAt(cursor)->value;
        TypeDescriptor& descriptor = g_schema.modules[value >> kModuleShift].table[value & kDescriptorMask];
        if (descriptor.sharedInstance != nullptr) {
            CQEntityClass* instance = descriptor.sharedInstance;
            descriptor.sharedInstance = nullptr;
            instance->Release();
        }
    }
}

void ClearTypeModules()
{
    GetWorldPort().ReleaseReferenceData();
    ReleaseSharedInstances();
    bkFree(g_schema.index.entries, 1);
    g_schema.index = CQHashMap<uint32_t>{};
    g_schema.moduleCount = 0;
}

uint32_t TypeIndexCapacity()
{
    return g_schema.index.capacity;
}

CQEntityClass* CreateEntityClassInstance(const TypeDescriptor* descriptor, CQResource* resource, uint32_t zeroFill,
                                         const AllocParams* params)
{
    if (descriptor == nullptr || descriptor->factory == nullptr)
        return nullptr;
    uint32_t size = descriptor->size;
    uint32_t alignment = descriptor->alignment;
    // A record laid out for a class whose own block is smaller than this class's puts its extra
    // fields where this class keeps its own: binding it would read and write through them. The
    // instance keeps its defaults, and the reference it was given goes once it exists (without
    // an instance the caller keeps it, as always).
    CQResource* refused = nullptr;
    const EntityClassResource* laidOut = EntityClassResourceOf(resource);
    if (laidOut != nullptr && FindTypeDescriptorOrBase(laidOut->classHash, nullptr)->size < descriptor->size) {
        bkMessage("CreateEntityClassInstance: the record %08x is laid out for class %08x, which cannot hold %s; "
                  "the class defaults are kept\n",
                  laidOut->header.nameHash, laidOut->classHash,
                  descriptor->className != nullptr ? descriptor->className : "?");
        refused = resource;
        resource = nullptr;
    }
    if (const EntityClassResource* record = EntityClassResourceOf(resource)) {
        size = record->size;
        alignment = record->alignment;
    }
    // The header's own pointers need their alignment whatever the data asks.
    if (alignment < alignof(CQEntityClass))
        alignment = alignof(CQEntityClass);
    CQEntityClass* instance = descriptor->factory(params, alignment, uint32_t(sizeof(CQEntityClass)) + size);
    if (instance == nullptr)
        return nullptr;
    if (zeroFill == 1) {
        std::memset(instance->Attributes(), 0, size);
        instance->flags |= CQEntityClass::kFlagZeroFilled;
    }
    instance->InitDefaults(params);
    if (resource != nullptr)
        instance->BindResource(resource);
    if (refused != nullptr)
        refused->Release();
    return instance;
}

CQEntityClass* CreateEntityClassInstanceFromResource(const TypeDescriptor* descriptor, uint32_t resourceHash,
                                                     PackageRecord* package, uint32_t zeroFill,
                                                     const AllocParams* params)
{
    if (resourceHash == 0 || g_resourceManager == nullptr)
        return CreateEntityClassInstance(descriptor, nullptr, zeroFill, params);
    const int32_t packageId = package != nullptr ? int32_t(package->id) : kNoPackage;
    CQResource* handle = new (std::nothrow) CQGenericResource(packageId, resourceHash, kResourceREFD);
    if (handle == nullptr) {
        bkMessage("CreateEntityClassInstanceFromResource: no memory for the handle of %08x\n", resourceHash);
        return CreateEntityClassInstance(descriptor, nullptr, zeroFill, params);
    }
    handle = CQResource::Register(handle, packageId, uint32_t(packageId), kRegisterInPackage, 1, 1);
    if (handle == nullptr || handle->GetData() == nullptr) {
        if (handle != nullptr)
            handle->Release();
        return CreateEntityClassInstance(descriptor, nullptr, zeroFill, params);
    }
    CQEntityClass* instance = CreateEntityClassInstance(descriptor, handle, zeroFill, params);
    if (instance == nullptr)
        handle->Release();
    return instance;
}

CQEntityClass* CloneEntityClassInstance(CQEntityClass* instance, CQSector* sector, CQWorldNode* node,
                                        const AllocParams* params)
{
    if (instance == nullptr)
        return nullptr;
    if ((instance->flags & CQEntityClass::kFlagShared) != 0) {
        instance->AddRef();
        return instance;
    }
    CQEntityClass* clone = instance->Clone(params);
    if (clone == nullptr)
        return nullptr;
    clone->InitDefaults(params);
    clone->CopyFrom(instance, nullptr, sector, node, params);
    return clone;
}

CQEntityClass* CloneEntityClassInstanceShallow(CQEntityClass* instance, const AllocParams* params)
{
    if (instance == nullptr)
        return nullptr;
    if ((instance->flags & CQEntityClass::kFlagShared) != 0) {
        instance->AddRef();
        return instance;
    }
    CQEntityClass* clone = instance->Clone(params);
    if (clone != nullptr)
        clone->InitDefaults(params);
    return clone;
}

CQEntityClassList::~CQEntityClassList()
{
    for (uint32_t i = 0; i < count; ++i) {
        if (instances[i] != nullptr)
            instances[i]->Release();
    }
    bkFree(instances, 1);
}

void CQEntityClassList::Read(CQDataReader* reader)
{
    const int32_t given = reader->ReadInt();
    if (given <= 0)
        return;
    // Every record takes at least a byte of the data: a count it cannot hold is cut to it.
    const auto room = uint32_t(reader->end - reader->cursor);
    const uint32_t wanted = uint32_t(given) < room ? uint32_t(given) : room;
    instances = static_cast<CQEntityClass**>(
        bkAlloc(size_t(wanted) * sizeof(CQEntityClass*), &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw, 0,
                nullptr, 0));
    if (instances == nullptr) {
        bkMessage("CQEntityClassList::Read: no memory for %u instances\n", wanted);
        reader->status = CQDataReader::kStatusRanOut;
        return;
    }
    for (count = 0; count < wanted && !reader->RanOut(); ++count)
        instances[count] = reader->ReadEntityInstance(reader->owner, 1, 0, nullptr);
}

void CQEntityClassList::ResolveAll(CQMode_World* world, CQWorldNode* node, uint32_t pass)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (instances[i] != nullptr)
            instances[i]->ResolveReferences(world, node, pass);
    }
}

void CQEntityClassList::ActivateAll(CQMode_World* world, int32_t packageIdA, int32_t packageIdB)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (instances[i] != nullptr)
            instances[i]->Activate(world, packageIdA, packageIdB);
    }
}

void CQEntityClassList::DeactivateAll()
{
    for (uint32_t i = 0; i < count; ++i) {
        if (instances[i] != nullptr)
            instances[i]->Deactivate();
    }
}

void CQEntityClassList::CopyTo(CQEntityClassList* list, const AllocParams* params)
{
    list->count = 0;
    list->instances = nullptr;
    if (count == 0)
        return;
    const AllocParams* use = params != nullptr ? params : &MemoryCategoryTable[kMemCategoryDefault];
    list->instances =
        static_cast<CQEntityClass**>(bkAlloc(size_t(count) * sizeof(CQEntityClass*), use, kAllocKindRaw, 0, nullptr, 0));
    if (list->instances == nullptr) {
        bkMessage("CQEntityClassList::CopyTo: no memory for %u instances\n", count);
        return;
    }
    list->count = count;
    for (uint32_t i = 0; i < count; ++i) {
        list->instances[i] = instances[i];
        if (instances[i] != nullptr)
            instances[i]->AddRef();
    }
}

namespace EntityData {

uint32_t ValuesExtent(const CQEntityClass* entityClass)
{
    if (entityClass == nullptr)
        return 0;
    const AttributeTable& table = entityClass->LiveTable();
    uint32_t extent = 0;
    for (uint32_t i = 0; i < table.count; ++i) {
        const AttributeEntry& entry = table.entries[i];
        if (entry.offset == kUnplacedOffset)
            continue;
        const uint32_t end =
            uint32_t(entry.offset) + PropertyValueRoom(table.types, entry.typeIndex, entry.flags, entry.count);
        if (end > extent)
            extent = end;
    }
    return extent;
}

EntityDataObject* CreateFor(CQEntityClass* entityClass, CQMode_World* world)
{
    if (entityClass == nullptr)
        return nullptr;
    auto* object = static_cast<EntityDataObject*>(CreateEntityData(entityClass->typeHash, world, nullptr, nullptr, nullptr));
    if (object == nullptr)
        object = static_cast<EntityDataObject*>(entityClass->CreateEntityData());
    if (object == nullptr)
        return nullptr;
    // The maker knows its own class's block, but the values are laid out by the class's
    // resource, which may hold fields the maker never heard of. A block the heap cannot size
    // (not one of its own) is taken as its maker made it.
    const uint32_t needed = uint32_t(sizeof(EntityDataObject)) + ValuesExtent(entityClass);
    const uint32_t usable = bkGetBlockSize(object, 1);
    if (usable != 0 && usable < needed) {
        bkMessage("EntityData::CreateFor: the data object of %s holds %u bytes, but its values need %u; "
                  "it is not used\n",
                  entityClass->className != nullptr ? entityClass->className : "?", usable, needed);
        delete object;
        return nullptr;
    }
    return object;
}

int ReadValues(EntityDataObject* object, CQEntityClass* entityClass, CQDataReader* reader)
{
    const AttributeTable& table = entityClass->LiveTable();
    return ReadAttributes(reader, &table, object->Values());
}

void Resolve(EntityDataObject* object, CQEntityClass* entityClass, CQMode_World* world, CQWorldNode* node,
             uint32_t pass)
{
    WorldPort& worlds = GetWorldPort();
    if (pass == 0) {
        CQWorldNode* found = worlds.FindNodeByHash(world, uint32_t(object->nodeWord));
        object->nodeWord = reinterpret_cast<uintptr_t>(found);
        if (found != nullptr)
            worlds.OfferEntityData(world, found, object, pass);
    }
    if ((entityClass->ClassFlags() & kClassResolves) == 0)
        return;
    const AttributeTable& table = entityClass->LiveTable();
    PropertyRef ref = PropertyRef::Init();
    for (uint32_t index = 0; table.GetByIndex(&ref, index, object->Values()) != 0; ++index) {
        ResolvePropertyValue(&ref, world, node, pass);
        ref = PropertyRef::Init();
    }
}

namespace {

// Applies `apply` to each of the object's values when the class has the flag.
template <class Apply>
void ForEachValueOfClassWith(uint32_t classFlag, EntityDataObject* object, CQEntityClass* entityClass, Apply apply)
{
    if (object == nullptr || entityClass == nullptr || (entityClass->ClassFlags() & classFlag) == 0)
        return;
    const AttributeTable& table = entityClass->LiveTable();
    PropertyRef ref = PropertyRef::Init();
    for (uint32_t index = 0; table.GetByIndex(&ref, index, object->Values()) != 0; ++index) {
        apply(ref);
        ref = PropertyRef::Init();
    }
}

} // namespace

void Acquire(EntityDataObject* object, CQEntityClass* entityClass, CQMode_World* world, int32_t packageIdA,
             int32_t packageIdB)
{
    ForEachValueOfClassWith(kClassAcquires, object, entityClass,
                            [&](PropertyRef& ref) { AcquirePropertyValue(&ref, world, packageIdA, packageIdB); });
}

void Release(EntityDataObject* object, CQEntityClass* entityClass)
{
    ForEachValueOfClassWith(kClassAcquires, object, entityClass, [](PropertyRef& ref) { ReleasePropertyValue(&ref); });
}

void FreeOwnedValues(EntityDataObject* object, CQEntityClass* entityClass)
{
    ForEachValueOfClassWith(kClassOwnsMemory, object, entityClass, [](PropertyRef& ref) { FreePropertyValue(&ref); });
}

} // namespace EntityData
