#include "engine/registry/engine_type_module.h"

#include "engine/registry/entity_class.h"

namespace {

constexpr uint32_t kEngineTypeCount = 0;

} // namespace

uint32_t EngineTypeCount()
{
    return kEngineTypeCount;
}

TypeDescriptor* EngineTypeDescriptors()
{
    return nullptr;
}

FieldDescriptor* EngineFieldDescriptors()
{
    return nullptr;
}

void RegisterEngineTypeModule(TypeDescriptor* table, FieldDescriptor* fields)
{
    RegisterTypeModule(kEngineTypeCount, table, fields);
}
