#include "game/world/designer_values.h"

#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "engine/world/behaviour.h"

#include <cstring>

namespace {

bool CopyIfType(const PropertyRef& ref, uint32_t typeHash, void* out, size_t size)
{
    if (ref.address == nullptr || ref.indirect != 0 || ref.type.typeHash != typeHash || ref.type.size < size)
        return false;
    std::memcpy(out, ref.address, size);
    return true;
}

} // namespace

CQEntityClass* DesignerRecordOf(const CQBehaviour* behaviour, uint32_t classHash)
{
    if (behaviour == nullptr)
        return nullptr;
    CQEntityClass* record = behaviour->GetEntityInstance(true);
    return record != nullptr && record->IsKindOf(classHash) ? record : nullptr;
}

bool ReadDesignerField(CQEntityClass* record, uint32_t fieldHash, uint32_t typeHash, void* out, size_t size)
{
    if (record == nullptr || out == nullptr)
        return false;
    PropertyRef ref = PropertyRef::Init();
    return record->FindProperty(fieldHash, &ref) != 0 && CopyIfType(ref, typeHash, out, size);
}

bool ReadDesignerValueAt(CQEntityClass* record, uint32_t place, uint32_t typeHash, void* out, size_t size)
{
    if (record == nullptr || out == nullptr)
        return false;
    PropertyRef ref = PropertyRef::Init();
    return record->GetProperty(place, &ref) != 0 && CopyIfType(ref, typeHash, out, size);
}

bool ReadFirstDesignerValueOfType(CQEntityClass* record, uint32_t typeHash, void* out, size_t size)
{
    if (record == nullptr || out == nullptr)
        return false;
    const uint32_t count = record->LiveTable().count;
    for (uint32_t place = 0; place < count; ++place) {
        PropertyRef ref = PropertyRef::Init();
        if (record->GetProperty(place, &ref) != 0 && ref.type.typeHash == typeHash)
            return CopyIfType(ref, typeHash, out, size);
    }
    return false;
}

bool ReadDesignerString(CQEntityClass* record, uint32_t fieldHash, char* out, size_t capacity)
{
    if (out == nullptr || capacity == 0)
        return false;
    out[0] = 0;
    PropertyRef ref = PropertyRef::Init();
    if (record == nullptr || record->FindProperty(fieldHash, &ref) == 0 || ref.address == nullptr ||
        ref.indirect != 0 || ref.type.typeHash != kTypeString)
        return false;
    // The buffer's length is its element count; the text stops at its terminator or its end.
    const size_t held = size_t(ref.count > 0 ? ref.count : 1) * ref.type.size;
    const auto* text = static_cast<const char*>(ref.address);
    size_t n = 0;
    while (n + 1 < capacity && n < held && text[n] != 0) {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
    return true;
}

uint32_t DesignerRecordExtent(CQEntityClass* record)
{
    if (record == nullptr)
        return 0;
    const AttributeTable& table = record->LiveTable();
    uint32_t extent = 0;
    for (uint32_t i = 0; i < table.count; ++i) {
        const AttributeEntry& entry = table.entries[i];
        if (entry.offset == kUnplacedOffset || table.types == nullptr)
            continue;
        const uint32_t elements = entry.count > 1 ? entry.count : 1;
        const uint32_t end = uint32_t(entry.offset) + uint32_t(table.types[entry.typeIndex].size) * elements;
        if (end > extent)
            extent = end;
    }
    return extent;
}

CQWorldNode* DesignerNodeOf(const void* nodeValue, CQWorldNode* context)
{
    if (nodeValue == nullptr)
        return nullptr;
    // Resolved on a copy: the record is the designer's, shared by every node of the class.
    NodeValue value;
    std::memcpy(&value, nodeValue, sizeof value);
    return ResolveNodeValue(&value, context);
}
