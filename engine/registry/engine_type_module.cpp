#include "engine/registry/engine_type_module.h"

#include "engine/registry/catalogue.h"
#include "engine/registry/entity_class.h"

uint32_t EngineTypeCount()
{
    return PreparedEngineCatalogue().classCount;
}

TypeDescriptor* EngineTypeDescriptors()
{
    return PreparedEngineCatalogue().descriptors;
}

FieldDescriptor* EngineFieldDescriptors()
{
    return PreparedEngineCatalogue().fieldDescriptors;
}

void RegisterEngineTypeModule(TypeDescriptor* table, FieldDescriptor* fields)
{
    RegisterTypeModule(EngineTypeCount(), table, fields);
}
