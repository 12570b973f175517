#include "support/framework_data_record.h"

#include <gtest/gtest.h>

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "framework/base/framework_schema.h"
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

ScopedFrameworkTypes::ScopedFrameworkTypes()
{
    if (FindTypeDescriptor(HashName("Framework_MenuPage"), nullptr) != nullptr)
        return;
    registered_ = TypeIndexCapacity() == 0;
    if (!registered_) {
        ADD_FAILURE() << "the type index holds other modules but not the framework's";
        return;
    }
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    RegisterFrameworkTypeModule();
}

ScopedFrameworkTypes::~ScopedFrameworkTypes()
{
    if (registered_)
        ClearTypeModules();
}

} // namespace test_support
