#include "support/entity_class_support.h"

#include <new>

#include "engine/resources/resource.h"
#include "platform/kernel/base/name_hash.h"

namespace test_support {

CQEntityClass* NewRegisteredInstance(const char* className)
{
    const TypeDescriptor* descriptor = FindTypeDescriptor(HashName(className), nullptr);
    if (descriptor == nullptr) {
        ADD_FAILURE() << className << " is not registered";
        return nullptr;
    }
    return CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
}

TestEntityClassResource::TestEntityClassResource(const std::vector<uint8_t>& bytes, uint32_t nameHash)
    : record_(MakeEntityClassResource(bytes.data(), uint32_t(bytes.size()), nameHash, PropertyTypes.data()))
{
    if (record_ != nullptr) {
        // As the kernel registers it.
        record_->header.typeIndex = kResourceREFD;
        record_->header.nameHash = nameHash;
    }
}

TestEntityClassResource::~TestEntityClassResource()
{
    if (record_ != nullptr)
        bkFreeResource(&record_->header);
}

CQResource* TestEntityClassResource::NewHandle()
{
    auto* handle = new CQGenericResource(kAnyPackage, record_ != nullptr ? record_->header.nameHash : 0u,
                                         int16_t(kResourceREFD));
    handle->data = record_ != nullptr ? &record_->header : nullptr;
    return handle;
}

CQEntityClass* TestEntityClassResource::NewInstance(const TypeDescriptor& descriptor)
{
    CQResource* handle = NewHandle();
    CQEntityClass* instance = CreateEntityClassInstance(&descriptor, handle, 1, nullptr);
    if (instance == nullptr)
        handle->Release();
    return instance;
}

void TestEntityClassResource::Unbind(CQResource* handle)
{
    static_cast<CQGenericResource*>(handle)->data = nullptr;
}

} // namespace test_support
