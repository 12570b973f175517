#include "framework/base/framework_schema.h"

#include <cstddef>
#include <cstring>

#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "platform/kernel/base/name_hash.h"

namespace {

// The designer tools gave every descriptor alignment 4; the header's pointers ask for more
// at a wider width.
constexpr uint16_t kLeastAlignment = 4;
constexpr uint16_t kDescriptorAlignment =
    kNativePointerWidth > kLeastAlignment ? uint16_t(kNativePointerWidth) : kLeastAlignment;
// Longer chains of bases than this are a loop in the registered modules.
constexpr uint32_t kLongestChain = 64;
// Every Asset default holds no handle and asks for its resource in this lookup mode.
constexpr int32_t kDefaultAssetLookup = 4;

// A String buffer or an Asset's name buffer: a bounded copy, terminated within the buffer.
void CopyText(uint8_t* at, const char* text, uint32_t room)
{
    std::memset(at, 0, room);
    for (uint32_t i = 0; text != nullptr && i + 1 < room && text[i] != 0; ++i)
        at[i] = uint8_t(text[i]);
}

void WriteWord(uint8_t* at, uint32_t word)
{
    std::memcpy(at, &word, sizeof(word));
}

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
    for (uint32_t c = 0; c < schema.classCount; ++c) {
        schema.classHashes[c] = HashName(schema.classes[c].name);
        const char* runtime = schema.classes[c].runtimeClass;
        schema.runtimeHashes[c] = runtime != nullptr ? HashName(runtime) : 0;
    }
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

void WriteFrameworkDefault(uint8_t* at, const FixedField& field)
{
    const CatalogueValue& value = field.value;
    switch (field.typeIndex) {
    case kPropFloat:
        std::memcpy(at, &value.floats[0], sizeof(float));
        break;
    case kPropByteBool:
        *at = value.integer != 0 ? 1 : 0;
        break;
    case kPropInt8:
    case kPropUInt8:
        *at = uint8_t(value.integer);
        break;
    case kPropInt16:
    case kPropUInt16: {
        const auto half = uint16_t(value.integer);
        std::memcpy(at, &half, sizeof(half));
        break;
    }
    case kPropString:
        CopyText(at, value.text, field.count);
        break;
    case kPropColour:
        std::memcpy(at, value.bytes, sizeof(value.bytes));
        break;
    case kPropNode: {
        // A node the program names by text is stored as the text's hash.
        const uint32_t name = value.text != nullptr ? HashName(value.text) : uint32_t(value.integer);
        const NodeValue node{name, int32_t(value.words[0]), nullptr};
        std::memcpy(at, &node, sizeof(node));
        break;
    }
    case kPropAsset: {
        const uint32_t name = value.text != nullptr ? HashName(value.text) : uint32_t(value.integer);
        const AssetValue asset{name, nullptr, kDefaultAssetLookup};
        std::memcpy(at, &asset, sizeof(asset));
        if (field.written == kFixedDefaultWithName)
            CopyText(at + AssetLayout(kNativePointerWidth, kAssetFlagName).name, value.text, kNameTextLength);
        break;
    }
    case kPropAssetAttribute: {
        const AssetAttributeValue attribute{uint32_t(value.integer), value.words[0]};
        std::memcpy(at, &attribute, sizeof(attribute));
        break;
    }
    case kPropExpression:
        // The rest of a condition tree stays as allocated (cleared when the block was).
        WriteWord(at + offsetof(ConditionTreeValue, childCount), 0);
        break;
    case kPropActionList:
    case kPropPointer:
        std::memset(at, 0, PropertyTypes[field.typeIndex].size);
        break;
    default:
        // Whole words: numbers, enumerations and hashes.
        WriteWord(at, uint32_t(value.integer));
        break;
    }
}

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
    instance->layoutHash = schema.classes[classIndex].identification;
    instance->companionClassHash = schema.runtimeHashes[classIndex];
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

void FrameworkResetFields(CQEntityClass* instance, uint32_t classIndex)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    const FixedClass& entry = schema.classes[classIndex];
    uint8_t* block = instance->Attributes();
    if (entry.base >= 0) {
        FrameworkResetFields(instance, uint32_t(entry.base));
    } else if (entry.base == kFixedBaseExternal) {
        // A base of the engine's catalogue writes its own defaults, laid out as ours begin.
        const int32_t base = EngineCatalogueIndex(HashName(entry.externalBase));
        if (base >= 0)
            WriteCatalogueBlockDefaults(block, uint32_t(base));
    }
    for (uint32_t f = entry.firstField; f < uint32_t(entry.firstField) + entry.fieldCount; ++f) {
        const FixedField& field = schema.fields[f];
        if (field.written != kFixedDefaultNone)
            WriteFrameworkDefault(block + FixedOffset(field, kNativePointerWidth), field);
    }
    for (uint32_t r = entry.firstReset; r < uint32_t(entry.firstReset) + entry.resetCount; ++r) {
        const FixedField& reset = schema.resets[r];
        WriteFrameworkDefault(block + FixedOffset(reset, kNativePointerWidth), reset);
    }
}

void* AllocFrameworkInstance(uint32_t classIndex, const AllocParams* params, uint32_t alignment, uint32_t totalSize)
{
    const uint32_t own = uint32_t(sizeof(CQEntityClass)) + FrameworkBlockSize(classIndex);
    const uint32_t size = totalSize > own ? totalSize : own;
    auto* block = static_cast<uint8_t*>(EntityClassAlloc(size, alignment, params));
    if (block != nullptr && size > totalSize)
        std::memset(block + totalSize, 0, size - totalSize);
    return block;
}
