#include "engine/objects/sim_designer_fields.h"

#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "platform/kernel/base/name_hash.h"

const uint8_t* SimDesignerField(CQEntityClass* description, uint32_t key)
{
    if (description == nullptr)
        return nullptr;
    const int32_t offset = EngineCatalogueFieldOffset(description->typeHash, key, uint32_t(sizeof(void*)));
    return offset >= 0 ? description->Attributes() + offset : nullptr;
}

bool SimDesignerIsA(CQEntityClass* description, const char* className)
{
    return description != nullptr && description->IsKindOf(HashName(className));
}
