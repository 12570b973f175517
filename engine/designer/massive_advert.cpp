#include "engine/designer/massive_advert.h"

#include <cstring>
#include <new>

#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class_resource.h"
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

MassiveAdvertData* CreateMassiveAdvertData(const CQEntityClass* layout)
{
    const uint32_t index = MassiveAdvertIndex();
    const TypeDescriptor& descriptor = PreparedEngineCatalogue().descriptors[index];
    // The values are read and resolved through the instance's table, which a stored class may
    // lay out past the catalogue's block: the block holds the larger of the two.
    uint32_t size = descriptor.size;
    uint32_t alignment = descriptor.alignment;
    const uint32_t extent = EntityData::ValuesExtent(layout);
    if (extent > size)
        size = extent;
    if (const EntityClassResource* record = layout != nullptr ? EntityClassResourceOf(layout->resource) : nullptr) {
        if (record->alignment > alignment)
            alignment = record->alignment;
    }
    void* block = bkAlloc(sizeof(MassiveAdvertData) + size, &MemoryCategoryTable[kMemCategoryDefault],
                          kAllocKindObject, alignment, kAllocFile, 0);
    if (block == nullptr)
        return nullptr;
    auto* data = new (block) MassiveAdvertData();
    // Fields beyond the catalogue's have no defaults here: they start empty, never as the
    // heap's leftovers (which freeing owned values would take for pointers).
    std::memset(data->Values(), 0, size);
    data->InitDefaults();
    return data;
}
