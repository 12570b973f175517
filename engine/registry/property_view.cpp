#include "engine/registry/property_view.h"

void PropertyView::FillRef(PropertyRef* out, const PropertyEntry& entry, void* block) const
{
    const AttributeRecord& record = table->records[entry.record];
    out->nameHash = entry.nameHash;
    out->address = static_cast<uint8_t*>(block) + entry.offset;
    out->count = record.count;
    out->range = record.range;
    out->flags = record.flags;
    out->mask = record.mask;
    out->indirect = 0;
    out->type = PropertyTypes[entry.typeIndex];
}

int PropertyView::Find(PropertyRef* out, uint32_t nameHash, void* block) const
{
    const uint32_t slotCount = table->mask + 1;
    uint32_t slot = nameHash & table->mask;
    for (uint32_t step = 0; step < slotCount; ++step) {
        const int16_t index = table->slots[slot];
        if (index == kEmptySlot)
            return 0;
        const uint32_t at = uint32_t(uint16_t(index));
        if (at >= first && at < end && table->entries[at].nameHash == nameHash) {
            FillRef(out, table->entries[at], block);
            return 1;
        }
        slot = (slot + 1) & table->mask;
    }
    return 0;
}

int PropertyView::GetByIndex(PropertyRef* out, uint32_t* index, void* block) const
{
    const uint32_t count = end - first;
    if (*index < count) {
        FillRef(out, table->entries[first + *index], block);
        return 1;
    }
    *index -= count;
    return 0;
}
