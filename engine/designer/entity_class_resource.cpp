#include "engine/designer/entity_class_resource.h"

#include <cstring>

#include "engine/designer/entity_class.h"
#include "engine/registry/resource_creator.h"
#include "engine/resources/resource.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

namespace {

constexpr const char* kWho = "LoadEntityClassResource";

// Bytes of a value range by the field's type; a range of a type the reflection code does not
// read still has to lie inside the record.
constexpr uint32_t kScalarRangeSize = 16;    // minimum, maximum, default, step
constexpr uint32_t kByteRangeSize = 4;
constexpr uint32_t kVectorRangeSize = 20;    // minimum, maximum, default x, y, z
constexpr uint32_t kColourRangeSize = 4;
constexpr uint32_t kOtherRangeSize = 4;

uint32_t RangeSize(uint32_t typeIndex)
{
    switch (typeIndex) {
    case kPropAsset:
        return kRefdCreatorSize;
    case kPropFloat:
    case kPropInt32:
    case kPropUInt32:
        return kScalarRangeSize;
    case kPropInt8:
    case kPropUInt8:
        return kByteRangeSize;
    case kPropVector3:
        return kVectorRangeSize;
    case kPropColour:
        return kColourRangeSize;
    default:
        return kOtherRangeSize;
    }
}

// A field of these types owns what its value points at, whatever the class flags say.
bool OwnsMemory(uint32_t typeIndex, uint32_t flags)
{
    switch (typeIndex) {
    case kPropEntityClass:
    case kPropActionList:
    case kPropExpression:
    case kPropScriptContainer:
    case kPropDataTable:
    case kPropTransform:
        return true;
    case kPropAsset:
        return (flags & kAttrFlag80) != 0 && (flags & kAttrFlag40) == 0;
    default:
        return false;
    }
}

bool IsPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Header words of a record that passed its checks.
struct RecordShape {
    uint32_t classFlags;
    uint32_t classHash;
    uint32_t count;
    uint32_t entriesAt;
    uint32_t slotsAt;
    uint32_t slotCount;
    uint32_t creatorCount;  // Asset entries with a creator record
    bool copyBytes;         // other ranges point into a copy of the record
};

// Everything the record claims is checked against its size before any of it is used.
bool CheckRecord(const uint8_t* bytes, uint32_t size, uint32_t nameHash, RecordShape* shape)
{
    if (bytes == nullptr || size < kRefdHeaderSize) {
        bkMessage("%s: %08x has no header in %u bytes\n", kWho, nameHash, size);
        return false;
    }
    *shape = RecordShape{};
    shape->classFlags = bkReadU32(bytes, kRefdClassFlags);
    shape->classHash = bkReadU32(bytes, kRefdClassHash);
    shape->count = bkReadU32(bytes, kRefdEntryCount);
    shape->entriesAt = bkReadU32(bytes, kRefdEntries);
    shape->slotsAt = bkReadU32(bytes, kRefdSlots);
    shape->slotCount = bkReadU32(bytes, kRefdSlotCount);
    if (shape->count == 0) {
        shape->slotCount = 0;  // nothing to find
        return true;
    }
    // Offsets and counts are formed in 64 bits so that no product wraps.
    if (shape->entriesAt == 0 || uint64_t(shape->entriesAt) + uint64_t(shape->count) * kRefdEntrySize > size) {
        bkMessage("%s: %08x claims %u entries at %u in %u bytes\n", kWho, nameHash, shape->count, shape->entriesAt,
                  size);
        return false;
    }
    if (!IsPowerOfTwo(shape->slotCount)) {
        bkMessage("%s: %08x has %u slots, not a power of two\n", kWho, nameHash, shape->slotCount);
        return false;
    }
    if (shape->slotsAt == 0 || uint64_t(shape->slotsAt) + uint64_t(shape->slotCount) * kRefdSlotSize > size) {
        bkMessage("%s: %08x claims %u slots at %u in %u bytes\n", kWho, nameHash, shape->slotCount, shape->slotsAt,
                  size);
        return false;
    }
    for (uint32_t slot = 0; slot < shape->slotCount; ++slot) {
        const auto index = int16_t(bkReadU16(bytes, shape->slotsAt + slot * kRefdSlotSize));
        if (index != kEmptySlot && (index < 0 || uint32_t(index) >= shape->count)) {
            bkMessage("%s: slot %u of %08x names entry %d of %u\n", kWho, slot, nameHash, index, shape->count);
            return false;
        }
    }
    for (uint32_t i = 0; i < shape->count; ++i) {
        const uint32_t at = shape->entriesAt + i * kRefdEntrySize;
        const uint32_t type = bytes[at + kRefdEntryType];
        const uint32_t bit = bytes[at + kRefdEntryBit];
        const uint32_t flags = bkReadU32(bytes, at + kRefdEntryFlags);
        const uint32_t range = bkReadU32(bytes, at + kRefdEntryRange);
        const uint32_t offset = bkReadU16(bytes, at + kRefdEntryOffset);
        // The binding places every field (the class's own at the class's offsets, the rest
        // after its block); a stored place could lay a designer value over the class's own
        // fields, pointers among them.
        if (offset != kUnplacedOffset) {
            bkMessage("%s: entry %u of %08x is stored placed at %u\n", kWho, i, nameHash, offset);
            return false;
        }
        if (type >= kPropertyTypeCount) {
            bkMessage("%s: entry %u of %08x has type %u\n", kWho, i, nameHash, type);
            return false;
        }
        if (bit >= kBitsInWord && bit != kWholeValueBit) {
            bkMessage("%s: entry %u of %08x names bit %u\n", kWho, i, nameHash, bit);
            return false;
        }
        if (type == kPropAsset && (flags & kAttrFlag40) != 0 && (flags & kAttrFlag80) != 0) {
            bkMessage("%s: entry %u of %08x is an Asset of two forms\n", kWho, i, nameHash);
            return false;
        }
        if (range != 0 && uint64_t(range) + RangeSize(type) > size) {
            bkMessage("%s: the range of entry %u of %08x lies outside its %u bytes\n", kWho, i, nameHash, size);
            return false;
        }
        if (range != 0) {
            if (type == kPropAsset)
                ++shape->creatorCount;
            else
                shape->copyBytes = true;
        }
    }
    return true;
}

// Every field, compiled or laid out, must lie whole and aligned inside the block.
bool CheckPlacement(const AttributeTableBuilder& builder, uint32_t nameHash)
{
    for (uint32_t i = 0; i < builder.count; ++i) {
        const AttributeEntry& entry = builder.entries[i];
        const uint32_t room = PropertyValueRoom(builder.types, entry.typeIndex, entry.flags, entry.count);
        const uint32_t alignment = builder.types[entry.typeIndex].alignment;
        if (uint32_t(entry.offset) + room > builder.size || (alignment > 1 && entry.offset % alignment != 0)) {
            bkMessage("%s: field %08x of %08x at %u does not fit its %u-byte block\n", kWho, entry.nameHash, nameHash,
                      entry.offset, builder.size);
            return false;
        }
    }
    return true;
}

} // namespace

EntityClassResource* MakeEntityClassResource(const void* data, uint32_t dataSize, uint32_t nameHash,
                                             const PropertyType* types)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    RecordShape shape;
    if (!CheckRecord(bytes, dataSize, nameHash, &shape))
        return nullptr;

    // One block: the live record, its entries, slots and creator records, and the copy of the
    // bytes that ranges point into (the package's memory may go while another package shares
    // the resource).
    const size_t entriesAt = AlignUp(sizeof(EntityClassResource), alignof(AttributeEntry));
    const size_t slotsAt = AlignUp(entriesAt + size_t(shape.count) * sizeof(AttributeEntry), alignof(int16_t));
    const size_t creatorsAt =
        AlignUp(slotsAt + size_t(shape.slotCount) * sizeof(int16_t), alignof(ResourceCreatorRecord));
    const size_t copyAt = creatorsAt + size_t(shape.creatorCount) * sizeof(ResourceCreatorRecord);
    const size_t total = copyAt + (shape.copyBytes ? dataSize : 0);
    auto* record = reinterpret_cast<EntityClassResource*>(bkAllocateResource(total));
    if (record == nullptr) {
        bkMessage("%s: no memory for %08x\n", kWho, nameHash);
        return nullptr;
    }
    uint8_t* block = reinterpret_cast<uint8_t*>(record);
    auto* entries = reinterpret_cast<AttributeEntry*>(block + entriesAt);
    auto* slots = reinterpret_cast<int16_t*>(block + slotsAt);
    auto* creators = reinterpret_cast<ResourceCreatorRecord*>(block + creatorsAt);
    uint8_t* copy = block + copyAt;
    if (shape.copyBytes)
        std::memcpy(copy, bytes, dataSize);

    for (uint32_t slot = 0; slot < shape.slotCount; ++slot)
        slots[slot] = int16_t(bkReadU16(bytes, shape.slotsAt + slot * kRefdSlotSize));
    uint32_t creatorCount = 0;
    uint32_t classFlags = shape.classFlags;
    for (uint32_t i = 0; i < shape.count; ++i) {
        const uint32_t at = shape.entriesAt + i * kRefdEntrySize;
        AttributeEntry& entry = entries[i];
        entry.nameHash = bkReadU32(bytes, at + kRefdEntryHash);
        entry.offset = bkReadU16(bytes, at + kRefdEntryOffset);
        entry.typeIndex = bytes[at + kRefdEntryType];
        entry.flags = bkReadU32(bytes, at + kRefdEntryFlags);
        entry.count = bytes[at + kRefdEntryCountByte];
        entry.bitNumber = bytes[at + kRefdEntryBit];
        // Values that own memory are freed with their instance even where the stored flags
        // forget to say so: otherwise what designer data made them hold would be lost.
        if (OwnsMemory(entry.typeIndex, entry.flags))
            classFlags |= kClassOwnsMemory;
        const uint32_t range = bkReadU32(bytes, at + kRefdEntryRange);
        entry.range = nullptr;
        if (range == 0)
            continue;
        if (entry.typeIndex != kPropAsset) {
            entry.range = copy + range;
            continue;
        }
        ResourceCreatorRecord& creator = creators[creatorCount++];
        creator.type = bkReadU32(bytes, range + kRefdCreatorType);
        creator.secondType = bkReadU32(bytes, range + kRefdCreatorSecondType);
        creator.creatorHash = bkReadU32(bytes, range + kRefdCreatorHash);
        creator.creationFlags = bkReadU32(bytes, range + kRefdCreatorFlags);
        creator.packageMode = int32_t(bkReadU32(bytes, range + kRefdCreatorMode));
        creator.creator = nullptr;
        SetAssetAttributeDefaults(&creator);
        entry.range = &creator;
    }

    FieldDescriptor* fields = nullptr;
    const TypeDescriptor* descriptor = FindTypeDescriptorOrBase(shape.classHash, &fields);
    AttributeTableBuilder builder;
    builder.Init(entries, shape.count, slots, shape.slotCount, types, descriptor->size, descriptor->alignment);
    if (BuildAttributeTable(&builder, descriptor, fields) == 0 || !CheckPlacement(builder, nameHash)) {
        bkFreeResource(&record->header);
        return nullptr;
    }
    record->classFlags = classFlags;
    record->classHash = shape.classHash;
    record->size = builder.size;
    record->alignment = builder.alignment;
    record->table = builder.Table();
    return record;
}

bkResource* LoadEntityClassResource(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    EntityClassResource* record = MakeEntityClassResource(data, dataSize, nameHash, PropertyTypes.data());
    return record != nullptr ? &record->header : nullptr;
}

int ReleaseEntityClassResource(bkResource*)
{
    return 1;
}

const EntityClassResource* EntityClassResourceOf(const CQResource* handle)
{
    if (handle == nullptr || handle->type != kResourceREFD)
        return nullptr;
    const auto* data = static_cast<const bkResource*>(handle->GetData());
    if (data == nullptr || data->typeIndex != kResourceREFD)
        return nullptr;
    return reinterpret_cast<const EntityClassResource*>(data);
}
