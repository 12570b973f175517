#include "support/framework_data_record.h"

#include <gtest/gtest.h>

#include "engine/designer/entity_class.h"
#include "framework/base/framework_data_module.h"
#include "platform/kernel/base/name_hash.h"

namespace test_support {

CQEntityClass* NewFrameworkDataRecord(const char* className)
{
    const TypeDescriptor* d = FindFrameworkDataClass(HashName(className));
    if (d == nullptr) {
        ADD_FAILURE() << "no class " << className;
        return nullptr;
    }
    CQEntityClass* e = d->factory(nullptr, alignof(CQEntityClass), uint32_t(sizeof(CQEntityClass) + d->size));
    e->InitDefaults(nullptr);
    return e;
}

} // namespace test_support
