#pragma once
// Entity-data objects that count how many are alive, and the entity class that makes them:
// a test sees each one freed, and through a field the class's resource lays out, what its
// values held.

#include <cstdint>

#include "engine/designer/entity_class.h"

class CQResource;

namespace test_support {

// Room for a few values after the base, where a class with no compiled fields places them.
struct CountedEntityData : EntityDataObject {
    CountedEntityData() { ++live; }
    ~CountedEntityData() override { --live; }
    alignas(8) uint8_t room[32] = {};
    static inline int live = 0;
};

// Its objects are counted data objects. The class's own values follow its header with the same
// room as the objects', since the bound resource's table is walked over the instance too (its
// owned values are freed at its last release).
class CountedDataClass : public CQEntityClass {
public:
    void* CreateEntityData() override { return static_cast<EntityDataObject*>(new CountedEntityData()); }
    alignas(8) uint8_t room[32] = {};
};

// A shared instance of the counted class under the type hash, bound to the handle when one is
// given (its class flags and table are then the resource's); the caller holds one reference.
CQEntityClass* MakeCountedDataClass(const char* className, uint32_t typeHash, CQResource* handle = nullptr);

} // namespace test_support
