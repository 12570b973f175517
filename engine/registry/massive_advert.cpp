#include "engine/registry/massive_advert.h"

#include <new>

#include "engine/registry/catalogue.h"
#include "engine/registry/typed_values.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr char kClassName[] = "MassiveAdvert";
constexpr const char* kAllocFile = "Unknown";

uint32_t MassiveAdvertIndex()
{
    static const uint32_t index = uint32_t(EngineCatalogueIndex(HashName(kClassName)));
    return index;
}

// Applies `apply` to every value of the entity class's table, in this object's values.
template <class Apply>
void ForEachValue(EntityDataObject* object, CQEntityClass* entityClass, Apply apply)
{
    if (entityClass == nullptr || (entityClass->ClassFlags() & kClassAcquires) == 0)
        return;
    const AttributeTable& table = entityClass->LiveTable();
    PropertyRef ref = PropertyRef::Init();
    for (uint32_t index = 0; table.GetByIndex(&ref, index, object->Values()) != 0; ++index) {
        apply(ref);
        ref = PropertyRef::Init();
    }
}

} // namespace

void EntityDataValues::Acquire(CQEntityClass* entityClass, CQMode_World* world, int32_t packageIdA,
                               int32_t packageIdB)
{
    ForEachValue(this, entityClass,
                 [&](PropertyRef& ref) { AcquirePropertyValue(&ref, world, packageIdA, packageIdB); });
}

void EntityDataValues::Release(CQEntityClass* entityClass)
{
    ForEachValue(this, entityClass, [](PropertyRef& ref) { ReleasePropertyValue(&ref); });
}

uint32_t EntityDataValues::GetClassHash(uint32_t* out) const
{
    *out = 0;
    return 0;
}

int EntityDataValues::IsDerivedFrom(uint32_t) const
{
    return 0;
}

void MassiveAdvertData::InitDefaults()
{
    WriteCatalogueBlockDefaults(Values(), MassiveAdvertIndex());
}

uint32_t MassiveAdvertData::GetClassHash(uint32_t* out) const
{
    *out = CatalogueTypeHash(MassiveAdvertIndex());
    return *out;
}

MassiveAdvertData* CreateMassiveAdvertData()
{
    const uint32_t index = MassiveAdvertIndex();
    const TypeDescriptor& descriptor = PreparedEngineCatalogue().descriptors[index];
    void* block = bkAlloc(sizeof(MassiveAdvertData) + descriptor.size, &MemoryCategoryTable[kMemCategoryDefault],
                          kAllocKindObject, descriptor.alignment, kAllocFile, 0);
    if (block == nullptr)
        return nullptr;
    auto* data = new (block) MassiveAdvertData();
    data->InitDefaults();
    return data;
}
