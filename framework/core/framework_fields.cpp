#include "framework/core/framework_fields.h"

#include "engine/registry/entity_class.h"

uint8_t* FindFrameworkField(CQEntityClass* record, uint32_t fieldKey)
{
    if (record == nullptr)
        return nullptr;
    FieldDescriptor* fields = nullptr;
    // The class's own fields first, then each base's: a derived class never repeats a base's key.
    for (const TypeDescriptor* d = FindTypeDescriptor(record->typeHash, &fields); d != nullptr;
         d = d->parentHash != 0 ? FindTypeDescriptor(d->parentHash, &fields) : nullptr) {
        for (uint32_t f = d->firstField; f < uint32_t(d->firstField) + d->fieldCount; ++f)
            if (fields[f].nameHash == fieldKey)
                return record->Attributes() + fields[f].offset;
    }
    return nullptr;
}
