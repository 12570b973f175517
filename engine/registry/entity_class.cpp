#include "engine/registry/entity_class.h"

#include <cstring>

#include "maths/hash_map.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/base/name_hash.h"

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

} // namespace

CQEntityClass::CQEntityClass() : className(kBaseClassName), typeHash(BaseTypeHash()) {}

CQEntityClass::~CQEntityClass()
{
    // However often it was activated, everything acquired goes with the instance.
    if (activationCount != 0) {
        activationCount = 1;
        CQEntityClass::Deactivate();
    }
    resource = nullptr;
}

void CQEntityClass::Release()
{
    if (refCount == 0 || --refCount != 0)
        return;
    if ((flags & kFlagActive) != 0)
        Deactivate();
    ReleaseOwnedData();
    const bool owned = (flags & kFlagMemoryNotOwned) == 0;
    this->~CQEntityClass();
    if (owned)
        bkFree(this, 1);
}

void CQEntityClass::Activate(void*, int32_t, int32_t)
{
    if (++activationCount == 1)
        flags |= kFlagActive;
}

void CQEntityClass::Deactivate()
{
    if ((flags & kFlagActive) == 0)
        return;
    if (--activationCount == 0)
        flags &= ~kFlagActive;
}

int CQEntityClass::IsDerivedFrom(uint32_t) const
{
    return 0;
}

void CQEntityClass::InitDefaults(const AllocParams*) {}

void CQEntityClass::ReleaseOwnedData() {}

uint32_t CQEntityClass::GetInstanceSize() const
{
    return sizeof(CQEntityClass);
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

void RegisterTypeModule(uint32_t count, TypeDescriptor* table, FieldDescriptor* fields)
{
    if (g_schema.moduleCount >= kMaxModules)
        return;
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

void ClearTypeModules()
{
    bkFree(g_schema.index.entries, 1);
    g_schema.index = CQHashMap<uint32_t>{};
    g_schema.moduleCount = 0;
}

uint32_t TypeIndexCapacity()
{
    return g_schema.index.capacity;
}

CQEntityClass* CreateEntityClassInstance(const TypeDescriptor* descriptor, CQResource*, uint32_t zeroFill,
                                         const AllocParams* params)
{
    if (descriptor == nullptr || descriptor->factory == nullptr)
        return nullptr;
    CQEntityClass* instance =
        descriptor->factory(params, descriptor->alignment, uint32_t(sizeof(CQEntityClass)) + descriptor->size);
    if (instance == nullptr)
        return nullptr;
    if (zeroFill == 1) {
        std::memset(instance->Attributes(), 0, descriptor->size);
        instance->flags |= CQEntityClass::kFlagZeroFilled;
    }
    instance->InitDefaults(params);
    return instance;
}
