#include "support/counted_entity_data.h"

namespace test_support {

CQEntityClass* MakeCountedDataClass(const char* className, uint32_t typeHash, CQResource* handle)
{
    constexpr uint32_t kAlignment = 8;
    auto* made = static_cast<CountedDataClass*>(
        CreateEntityClassOf<CountedDataClass>(nullptr, kAlignment, uint32_t(sizeof(CountedDataClass))));
    made->flags |= CQEntityClass::kFlagShared;
    made->className = className;
    made->typeHash = typeHash;
    if (handle != nullptr)
        made->BindResource(handle);
    return made;
}

} // namespace test_support
