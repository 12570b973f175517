#include "engine/designer/engine_type_module.h"

#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"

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
