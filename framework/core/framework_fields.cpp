#include "framework/core/framework_fields.h"

#include "engine/registry/entity_class.h"
#include "engine/registry/value_layout.h"
#include "engine/world/node_reference.h"

#include <cstring>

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

CQWorldNode* ResolveFrameworkNodeField(CQEntityClass* record, uint32_t fieldKey, CQWorldNode* context)
{
    const uint8_t* field = FindFrameworkField(record, fieldKey);
    if (field == nullptr)
        return nullptr;
    NodeValue value{};
    std::memcpy(&value, field, sizeof value);
    if (value.nameHash == 0)
        return nullptr;
    CQNodeReference reference{};
    reference.nameHash = value.nameHash;
    reference.scope = uint32_t(value.scope);
    reference.handle = kNoNodeHandle;
    return reference.Resolve(context);
}
