#include "engine/registry/property_ref.h"

namespace {

constexpr uint32_t kUnfilledFlags = 1;

} // namespace

PropertyRef PropertyRef::Init()
{
    PropertyRef ref{};
    ref.flags = kUnfilledFlags;
    ref.mask = kWholeValueMask;
    ref.type = PropertyType{0, kKindStructured, 0, 0};
    return ref;
}

void* PropertyRef::Element(uint32_t typeHash, uint32_t index) const
{
    if (type.typeHash != typeHash || index >= count || address == nullptr)
        return nullptr;
    if (indirect != 0)
        return static_cast<void**>(address)[index];
    return static_cast<uint8_t*>(address) + size_t(index) * type.size;
}

int PropertyObject::FindProperty(uint32_t nameHash, PropertyRef* out)
{
    return HasProperty(nameHash, out);
}

int PropertyObject::HasProperty(uint32_t nameHash, PropertyRef* out)
{
    for (uint32_t index = 0; GetProperty(index, out) != 0; ++index) {
        if (out->nameHash == nameHash)
            return 1;
    }
    return 0;
}

int PropertyObject::NextProperty(PropertyIterator* iterator)
{
    while (GetProperty(iterator->next++, &iterator->current) != 0) {
        if (iterator->typeFilter == 0 || iterator->typeFilter == iterator->current.type.typeHash)
            return 1;
    }
    return 0;
}

int PropertyBlock::GetProperty(uint32_t index, PropertyRef* out)
{
    return GetPropertyAt(&index, out);
}

int PropertyBlock::GetPropertyAt(uint32_t*, PropertyRef*)
{
    return 0;
}
