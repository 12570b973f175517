#pragma once
// MassiveAdvert: the engine catalogue class whose values can also be held by an entity-data
// object (a vtable, one word, then the values in the class's layout) instead of an instance.

#include <cstdint>

#include "engine/designer/entity_class.h"

class CQMode_World;

// The operations every entity-data object that holds catalogue values offers, in slot order
// after the destructor. The base form knows no class: it answers hash 0.
class EntityDataValues : public EntityDataObject {
public:
    virtual void InitDefaults() = 0;
    // Acquire and release what the values name, when the entity class's values are acquired.
    virtual void Acquire(CQEntityClass* entityClass, CQMode_World* world, int32_t packageIdA, int32_t packageIdB);
    virtual void Release(CQEntityClass* entityClass);
    // Writes the class's type hash to `out` and returns it.
    virtual uint32_t GetClassHash(uint32_t* out) const;
    virtual int IsDerivedFrom(uint32_t typeHash) const;
};

class MassiveAdvertData final : public EntityDataValues {
public:
    // The defaults of MassiveAdvert.
    void InitDefaults() override;
    uint32_t GetClassHash(uint32_t* out) const override;
};
// The values start right after the vtable and the word.
static_assert(sizeof(MassiveAdvertData) == sizeof(EntityDataObject));

// A new data object with MassiveAdvert's defaults (default heap), or null when the heap has no
// room; delete ends it. Given the instance whose values it will hold, its block also holds
// every value that instance's resource lays out beyond the catalogue's (zeroed).
MassiveAdvertData* CreateMassiveAdvertData(const CQEntityClass* layout = nullptr);

// The catalogue's MassiveAdvert class, made over its generated class.
template <class Generated>
class MassiveAdvert : public Generated {
public:
    void* CreateEntityData() override { return static_cast<EntityDataObject*>(CreateMassiveAdvertData(this)); }
};
