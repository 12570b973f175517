#include "framework/core/framework_schema.h"

#include "engine/registry/property_types.h"
#include "platform/kernel/base/name_hash.h"

namespace {

// The designer tools gave every descriptor alignment 4; the header's pointers ask for more
// at a wider width.
constexpr uint16_t kLeastAlignment = 4;
constexpr uint16_t kDescriptorAlignment =
    kNativePointerWidth > kLeastAlignment ? uint16_t(kNativePointerWidth) : kLeastAlignment;
// Longer chains of bases than this are a loop in the registered modules.
constexpr uint32_t kLongestChain = 64;

void PrepareTable(const FixedTable& table)
{
    for (uint32_t e = 0; e < table.entryCount; ++e) {
        const FixedField& entry = table.entries[e];
        if (entry.count == 0) {
            // A gap keeps the entries after it where they are listed; nothing finds it.
            table.propertyEntries[e] = PropertyEntry{0, 0, 0, kPropFloat, 0, 0};
            continue;
        }
        const auto size = uint16_t(PropertyTypes[entry.typeIndex].size * entry.count);
        table.propertyEntries[e] = PropertyEntry{entry.key, FixedOffset(entry, kNativePointerWidth), size,
                                                 entry.typeIndex, 0, entry.record};
        // The designer ranges are not part of the schema: records carry none.
        table.records[entry.record] = AttributeRecord{kWholeValueMask, entry.count, kAttrStatic, nullptr};
    }
    *table.table = PropertyTable{table.slots, 0, table.propertyEntries, table.records, table.slotCount - 1};
    for (uint32_t v = 0; v < table.viewCount; ++v) {
        const FixedView& view = table.views[v];
        table.propertyViews[v] = PropertyView{table.table, view.first, view.end};
        table.viewHashes[v] = HashName(view.className);
    }
}

void Prepare(const FixedSchema& schema)
{
    for (uint32_t c = 0; c < schema.classCount; ++c)
        schema.classHashes[c] = HashName(schema.classes[c].name);
    for (uint32_t f = 0; f < schema.fieldCount; ++f) {
        const FixedField& field = schema.fields[f];
        schema.fieldDescriptors[f] = FieldDescriptor{field.key, field.typeIndex, FixedOffset(field, kNativePointerWidth)};
    }
    for (uint32_t c = 0; c < schema.classCount; ++c) {
        const FixedClass& entry = schema.classes[c];
        TypeDescriptor& descriptor = schema.descriptors[c];
        descriptor = TypeDescriptor{};
        descriptor.factory = entry.factory;
        descriptor.size = FixedSize(entry, kNativePointerWidth);
        descriptor.alignment = kDescriptorAlignment;
        descriptor.className = entry.name;
        descriptor.firstField = entry.firstField;
        descriptor.fieldCount = entry.fieldCount;
        if (entry.base >= 0)
            descriptor.parentHash = schema.classHashes[entry.base];
        else if (entry.base == kFixedBaseExternal)
            descriptor.parentHash = HashName(entry.externalBase);
    }
    for (uint32_t t = 0; t < schema.tableCount; ++t)
        PrepareTable(schema.tables[t]);
}

} // namespace

const FixedSchema& PreparedFrameworkSchema()
{
    static const bool prepared = (Prepare(kFrameworkSchema), true);
    (void)prepared;
    return kFrameworkSchema;
}

void RegisterFrameworkTypeModule()
{
    RegisterTypeModule(FrameworkTypeCount(), FrameworkTypeDescriptors(), FrameworkFieldDescriptors());
}

uint32_t FrameworkTypeCount()
{
    return PreparedFrameworkSchema().classCount;
}

TypeDescriptor* FrameworkTypeDescriptors()
{
    return PreparedFrameworkSchema().descriptors;
}

FieldDescriptor* FrameworkFieldDescriptors()
{
    return PreparedFrameworkSchema().fieldDescriptors;
}

const PropertyView* FindFrameworkView(uint32_t classHash)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    for (uint32_t t = 0; t < schema.tableCount; ++t) {
        const FixedTable& table = schema.tables[t];
        for (uint32_t v = 0; v < table.viewCount; ++v) {
            if (table.viewHashes[v] == classHash)
                return &table.propertyViews[v];
        }
    }
    return nullptr;
}

void SetFrameworkIdentity(CQEntityClass* instance, uint32_t classIndex)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    instance->className = schema.classes[classIndex].name;
    instance->flags = 0;
    instance->layoutHash = 0;
    instance->companionClassHash = 0;
    instance->typeHash = schema.classHashes[classIndex];
}

int FrameworkIsDerivedFrom(uint32_t classIndex, uint32_t typeHash)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    int32_t base = schema.classes[classIndex].base;
    uint32_t index = classIndex;
    while (base >= 0) {
        if (schema.classHashes[base] == typeHash)
            return 1;
        index = uint32_t(base);
        base = schema.classes[index].base;
    }
    if (base != kFixedBaseExternal)
        return 0;
    // Above the schema the chain goes on through the modules registered with the type index.
    uint32_t hash = HashName(schema.classes[index].externalBase);
    for (uint32_t step = 0; hash != 0 && step < kLongestChain; ++step) {
        if (hash == typeHash)
            return 1;
        const TypeDescriptor* descriptor = FindTypeDescriptor(hash, nullptr);
        if (descriptor == nullptr)
            return 0;
        hash = descriptor->parentHash;
    }
    return 0;
}

uint32_t FrameworkBlockSize(uint32_t classIndex)
{
    return FixedSize(PreparedFrameworkSchema().classes[classIndex], kNativePointerWidth);
}
