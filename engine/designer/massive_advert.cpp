#include "engine/designer/massive_advert.h"

#include <new>

#include "engine/designer/catalogue.h"
#include "engine/designer/typed_values.h"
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

} // namespace

void EntityDataValues::Acquire(CQEntityClass* entityClass, CQMode_World* world, int32_t packageIdA,
                               int32_t packageIdB)
{
    EntityData::Acquire(this, entityClass, world, packageIdA, packageIdB);
}

void EntityDataValues::Release(CQEntityClass* entityClass)
{
    EntityData::Release(this, entityClass);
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
