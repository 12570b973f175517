#pragma once
// Entity classes for tests without packages: an entity-class resource made from REFD bytes
// with the program's property types, and handles bound to it as a package would bind them.

#include <cstdint>
#include <cstring>
#include <ios>
#include <vector>

#include <gtest/gtest.h>

#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/entity_class_resource.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"

struct ResourceCreatorRecord;

namespace test_support {

// A new instance of the registered class of that name with its defaults, for the caller to
// release; null, with a test failure, when no such class is registered.
CQEntityClass* NewRegisteredInstance(const char* className);

// A value written into an instance at its field's place in this program's catalogue layout.
template <class T>
void PutCatalogueValue(CQEntityClass* instance, uint32_t key, const T& value)
{
    const int32_t at = EngineCatalogueFieldOffset(instance->typeHash, key, kNativePointerWidth);
    ASSERT_GE(at, 0) << std::hex << key;
    std::memcpy(instance->Attributes() + at, &value, sizeof value);
}

class TestEntityClassResource {
public:
    explicit TestEntityClassResource(const std::vector<uint8_t>& bytes, uint32_t nameHash = 0x7e57c1a5);
    ~TestEntityClassResource();
    TestEntityClassResource(const TestEntityClassResource&) = delete;
    TestEntityClassResource& operator=(const TestEntityClassResource&) = delete;

    const EntityClassResource* Record() const { return record_; }
    // A new handle of type 10 bound to the record, holding one reference for the caller.
    CQResource* NewHandle();
    // An instance of the descriptor's class bound to a new handle; zero-filled with defaults.
    CQEntityClass* NewInstance(const TypeDescriptor& descriptor);
    // Unbinds the handle, as when the package that held the resource goes.
    static void Unbind(CQResource* handle);

private:
    EntityClassResource* record_;
};

// A resource type whose handles count themselves, to show which handles a class keeps and
// lets go of: Create is its creator, live the handles made and not yet deleted.
template <int16_t kType>
struct CountingResource {
    static inline int live = 0;

    class Handle : public CQGenericResource {
    public:
        Handle(int32_t package, uint32_t hash) : CQGenericResource(package, hash, kType) { ++live; }
        ~Handle() override { --live; }
    };

    static CQResource* Create(const ResourceCreatorRecord*, int32_t packageId, uint32_t nameHash)
    {
        return new Handle(packageId, nameHash);
    }
};

} // namespace test_support
