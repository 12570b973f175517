#include "framework/base/framework_fields.h"

#include "engine/core/node_reference.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"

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

int FrameworkNodeFieldReference(CQEntityClass* record, uint32_t fieldKey, CQNodeReference* out)
{
    *out = CQNodeReference{};
    out->handle = kNoNodeHandle;
    const uint8_t* field = FindFrameworkField(record, fieldKey);
    if (field == nullptr)
        return 0;
    NodeValue value{};
    std::memcpy(&value, field, sizeof value);
    out->nameHash = value.nameHash;
    out->scope = uint32_t(value.scope);
    return 1;
}

CQWorldNode* ResolveFrameworkNodeField(CQEntityClass* record, uint32_t fieldKey, CQWorldNode* context)
{
    CQNodeReference reference{};
    if (FrameworkNodeFieldReference(record, fieldKey, &reference) == 0 || reference.nameHash == 0)
        return nullptr;
    return reference.Resolve(context);
}
