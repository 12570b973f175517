#include "engine/designer/attribute_table.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/resource_creator.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr uint32_t kDescriptorTypeMask = 0xffff;
constexpr uint32_t kDescriptorOffsetShift = 16;
// The largest attribute block whose every field still has an offset below kUnplacedOffset.
constexpr uint32_t kMaxBlockSize = kUnplacedOffset;
// Class chains are never deeper; a longer walk means the descriptors name each other in a loop.
constexpr int kMaxAncestors = 64;

constexpr uint32_t RoundUp(uint32_t value, uint32_t alignment)
{
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

} // namespace

void AttributeTable::FillRef(PropertyRef* out, const AttributeEntry& entry, void* block) const
{
    out->nameHash = entry.nameHash;
    out->address = static_cast<uint8_t*>(block) + entry.offset;
    out->count = entry.count;
    out->range = entry.range;
    out->flags = entry.flags;
    out->mask = entry.bitNumber == kWholeValueBit ? kWholeValueMask : 1u << entry.bitNumber;
    out->indirect = 0;
    out->type = types[entry.typeIndex];
}

const AttributeEntry* AttributeTable::FindEntry(uint32_t nameHash) const
{
    if (count == 0 || slotCount == 0)
        return nullptr;
    const uint32_t mask = slotCount - 1;
    uint32_t slot = nameHash & mask;
    // One lap at most: a table with no empty slot answers "not found".
    for (uint32_t step = 0; step < slotCount; ++step) {
        const int16_t index = slots[slot];
        if (index == kEmptySlot)
            return nullptr;
        const AttributeEntry& entry = entries[uint16_t(index)];
        slot = (slot + 1) & mask;
        if (entry.nameHash == nameHash)
            return &entry;
    }
    return nullptr;
}

int AttributeTable::Find(PropertyRef* out, uint32_t nameHash, void* block) const
{
    const AttributeEntry* entry = FindEntry(nameHash);
    if (entry == nullptr)
        return 0;
    FillRef(out, *entry, block);
    return 1;
}

int AttributeTable::GetByIndex(PropertyRef* out, uint32_t index, void* block) const
{
    if (entries == nullptr || index >= count)
        return 0;
    FillRef(out, entries[index], block);
    return 1;
}

void AttributeTableBuilder::Init(AttributeEntry* tableEntries, uint32_t entryCount, const int16_t* tableSlots,
                                 uint32_t tableSlotCount, const PropertyType* typeTable, uint32_t blockSize,
                                 uint32_t blockAlignment)
{
    entries = tableEntries;
    count = entryCount;
    slots = tableSlots;
    slotCount = tableSlotCount;
    types = typeTable;
    size = blockSize;
    alignment = blockAlignment != 0 ? blockAlignment : 1;
    compiledSize = blockSize;
}

int AttributeTableBuilder::AddField(uint32_t nameHash, uint32_t descriptorWord)
{
    const AttributeEntry* found = Table().FindEntry(nameHash);
    const uint32_t typeIndex = descriptorWord & kDescriptorTypeMask;
    const uint32_t offset = descriptorWord >> kDescriptorOffsetShift;
    if (found == nullptr || found->typeIndex != typeIndex)
        return 0;
    // The compiled field is as long as the class made it: a designer form that needs more room
    // (an Asset with levels where the class has a plain one) stays out of the compiled block.
    if (offset + PropertyValueRoom(types, typeIndex, found->flags, found->count) > compiledSize)
        return 0;
    entries[found - entries].offset = uint16_t(offset);
    return 1;
}

int AttributeTableBuilder::Layout()
{
    uint32_t position = size;
    for (uint32_t i = 0; i < count; ++i) {
        AttributeEntry& entry = entries[i];
        if (entry.offset != kUnplacedOffset)
            continue;
        const PropertyType& type = types[entry.typeIndex];
        const uint32_t fieldAlignment = type.alignment != 0 ? type.alignment : 1;
        if (fieldAlignment > alignment)
            alignment = fieldAlignment;
        const uint32_t offset = RoundUp(position, fieldAlignment);
        const uint32_t room = PropertyValueRoom(types, entry.typeIndex, entry.flags, entry.count);
        if (offset + room > kMaxBlockSize) {
            bkMessage("AttributeTable::Layout: field %08x would lie past %u bytes\n", entry.nameHash, kMaxBlockSize);
            return 0;
        }
        entry.offset = uint16_t(offset);
        position = offset + room;
    }
    size = RoundUp(position, alignment);
    return 1;
}

int BuildAttributeTable(AttributeTableBuilder* builder, const TypeDescriptor* descriptor,
                        const FieldDescriptor* fields)
{
    const TypeDescriptor* current = descriptor;
    uint32_t classHash = current->className != nullptr ? HashName(current->className) : 0;
    for (int depth = 0; classHash != 0 && current != nullptr; ++depth) {
        if (depth == kMaxAncestors) {
            bkMessage("BuildAttributeTable: the ancestors of %s do not end\n", descriptor->className);
            return 0;
        }
        for (uint32_t i = 0; fields != nullptr && i < current->fieldCount; ++i) {
            const FieldDescriptor& field = fields[current->firstField + i];
            builder->AddField(field.nameHash,
                              uint32_t(field.typeIndex) | uint32_t(field.offset) << kDescriptorOffsetShift);
        }
        classHash = current->parentHash;
        FieldDescriptor* parentFields = nullptr;
        current = classHash != 0 ? FindTypeDescriptor(classHash, &parentFields) : nullptr;
        fields = parentFields;
    }
    return builder->Layout();
}

void SetAssetAttributeDefaults(ResourceCreatorRecord* record)
{
    record->creator = FindResourceType(record->creatorHash);
    uint32_t creationFlags = 0;
    int32_t packageMode = 0;
    if (record->creator == nullptr || !FindAssetCreatorDefaults(record->creator, &creationFlags, &packageMode))
        return;
    if (record->creationFlags == kCreatorUnset)
        record->creationFlags = creationFlags;
    if (uint32_t(record->packageMode) == kCreatorUnset)
        record->packageMode = packageMode;
}
