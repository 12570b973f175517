#include "engine/designer/catalogue.h"

#include <cstring>

#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

namespace {

// The storage of an asset list: words behind its field that no field descriptor names.
constexpr uint32_t kAssetListStorageWords = 9;
constexpr uint32_t kWordSize = 4;
constexpr int32_t kNoBase = -1;
// An Asset default holds no handle and asks for its resource in this package mode.
constexpr int32_t kDefaultAssetPackageMode = 4;
constexpr uint32_t kLargestBlock = 0xFFFF;

constexpr auto kNoVisit = [](uint32_t, uint32_t) {};

// Lays out the class's attribute block, telling `visit` (own field's position in the table,
// offset) where each of its own fields lies; a BitfieldEntry lies in its Bitfield's word.
template <class Visit>
CatalogueShape LayOut(const CatalogueTables& tables, uint32_t index, const PropertyType* types, uint32_t width,
                      Visit visit)
{
    const CatalogueClass& entry = tables.classes[index];
    // The header's pointers set the least alignment, as they do for a compiled class.
    CatalogueShape base{0, width};
    if (entry.base != kNoBase)
        base = LayOut(tables, uint32_t(entry.base), types, width, kNoVisit);
    FieldPlacer placer;
    placer.at = base.size;
    placer.alignment = base.alignment;
    uint32_t flagWord = 0;
    for (uint32_t i = 0; i < entry.fieldCount; ++i) {
        const CatalogueField& field = tables.fields[entry.firstField + i];
        uint32_t offset = flagWord;
        if (field.typeIndex != kPropBitfieldEntry) {
            const PropertyType& type = types[field.typeIndex];
            offset = placer.Place(uint32_t(type.size) * field.count, type.alignment);
            if (field.typeIndex == kPropBitfield)
                flagWord = offset;
            if (field.typeIndex == kPropAssetList)
                placer.Place(kAssetListStorageWords * kWordSize, kWordSize);
        }
        visit(i, offset);
    }
    return CatalogueShape{placer.Size(), placer.alignment};
}

int32_t FindClass(const CatalogueTables& tables, uint32_t typeHash)
{
    for (uint32_t i = 0; i < tables.classCount; ++i) {
        if (tables.states[i].typeHash == typeHash)
            return int32_t(i);
    }
    return kNoBase;
}

// The offset in the class's block (its own fields, then its bases') of the key; -1 without.
int32_t FieldOffsetOf(const CatalogueTables& tables, uint32_t index, uint32_t key)
{
    for (int32_t owner = int32_t(index); owner != kNoBase; owner = tables.classes[owner].base) {
        const CatalogueClass& entry = tables.classes[owner];
        for (uint32_t i = 0; i < entry.fieldCount; ++i) {
            const FieldDescriptor& field = tables.fieldDescriptors[entry.firstField + i];
            if (field.nameHash == key)
                return field.offset;
        }
    }
    return -1;
}

void Prepare(const CatalogueTables& tables)
{
    for (uint32_t i = 0; i < tables.classCount; ++i) {
        const CatalogueClass& entry = tables.classes[i];
        CatalogueClassState& state = tables.states[i];
        state.typeHash = HashName(entry.name);
        state.companionHash = entry.companionName != nullptr ? HashName(entry.companionName) : entry.companionHash;
        // Bases stand above the classes derived from them.
        state.parentHash = entry.base != kNoBase ? tables.states[entry.base].typeHash : 0;
    }
    for (uint32_t i = 0; i < tables.classCount; ++i) {
        const CatalogueClass& entry = tables.classes[i];
        const CatalogueShape shape =
            LayOut(tables, i, PropertyTypes.data(), kNativePointerWidth, [&](uint32_t f, uint32_t offset) {
                const CatalogueField& field = tables.fields[entry.firstField + f];
                tables.fieldDescriptors[entry.firstField + f] =
                    FieldDescriptor{field.key, field.typeIndex, uint16_t(offset)};
            });
        if (shape.size > kLargestBlock)
            bkMessage("PreparedEngineCatalogue: the block of %s takes %u bytes\n", entry.name, shape.size);
        TypeDescriptor& descriptor = tables.descriptors[i];
        descriptor = TypeDescriptor{};
        descriptor.factory = entry.factory;
        descriptor.size = uint16_t(shape.size);
        descriptor.alignment = uint16_t(shape.alignment);
        descriptor.className = entry.name;
        descriptor.firstField = entry.firstField;
        descriptor.fieldCount = entry.fieldCount;
        descriptor.parentHash = tables.states[i].parentHash;
        for (uint32_t c = 0; c < entry.changedCount; ++c) {
            const uint32_t at = entry.firstChanged + c;
            const int32_t offset =
                entry.base != kNoBase ? FieldOffsetOf(tables, uint32_t(entry.base), tables.changed[at].key) : -1;
            tables.changedOffsets[at] = uint16_t(offset < 0 ? 0 : offset);
        }
    }
}

void WriteDefault(uint8_t* at, const CatalogueField& field)
{
    const CatalogueValue& value = field.value;
    switch (field.typeIndex) {
    case kPropFloat:
    case kPropSphere:
        std::memcpy(at, &value.floats[0], sizeof(float));
        break;
    case kPropVector3:
        std::memcpy(at, value.floats, sizeof(value.floats));
        break;
    case kPropByteBool:
        *at = value.integer != 0 ? 1 : 0;
        break;
    case kPropInt8:
    case kPropUInt8: {
        const auto byte = uint8_t(value.integer);
        *at = byte;
        break;
    }
    case kPropInt16:
    case kPropUInt16: {
        const auto half = uint16_t(value.integer);
        std::memcpy(at, &half, sizeof(half));
        break;
    }
    case kPropAssetList: {
        // The list's word and the storage behind it.
        std::memset(at, 0, (1 + kAssetListStorageWords) * kWordSize);
        const auto word = uint32_t(value.integer);
        std::memcpy(at, &word, sizeof(word));
        break;
    }
    case kPropString: {
        // Terminated within the buffer, whatever the text.
        std::memset(at, 0, field.count);
        for (uint32_t i = 0; value.text != nullptr && i + 1 < field.count && value.text[i] != 0; ++i)
            at[i] = uint8_t(value.text[i]);
        break;
    }
    case kPropColour:
        std::memcpy(at, value.bytes, sizeof(value.bytes));
        break;
    case kPropNode: {
        const NodeValue node{uint32_t(value.integer), int32_t(value.words[0]), nullptr};
        std::memcpy(at, &node, sizeof(node));
        break;
    }
    case kPropAsset: {
        // A default named by its resource's name takes the name's hash.
        const uint32_t name = value.text != nullptr ? HashName(value.text) : uint32_t(value.integer);
        const AssetValue asset{name, nullptr, kDefaultAssetPackageMode};
        std::memcpy(at, &asset, sizeof(asset));
        break;
    }
    case kPropAssetAttribute: {
        const uint32_t hashes[2] = {uint32_t(value.integer), value.words[0]};
        std::memcpy(at, hashes, sizeof(hashes));
        break;
    }
    case kPropQuaternion:
    case kPropCylinder:
    case kPropBox:
    case kPropPlane: {
        // Word by word: a word without a default keeps what the block holds.
        const uint32_t words = PropertyTypes[field.typeIndex].size / kWordSize;
        for (uint32_t i = 0; i < words && i < kCatalogueMaxWords; ++i) {
            if ((value.wordMask & (1u << i)) != 0)
                std::memcpy(at + i * kWordSize, &value.words[i], kWordSize);
        }
        break;
    }
    case kPropEntityClass: {
        const EntityClassValue instance{0, nullptr};
        std::memcpy(at, &instance, sizeof(instance));
        break;
    }
    case kPropAssetAttributeStr:
    case kPropActionList:
    case kPropScriptContainer:
    case kPropDataTable:
    case kPropTransform:
    case kPropPointer:
        std::memset(at, 0, PropertyTypes[field.typeIndex].size);
        break;
    case kPropBitfieldEntry:
        break;  // a bit of the word before it, which has its own default
    default: {
        // Whole words: numbers, enumerations, flag words and hashes.
        const auto word = uint32_t(value.integer);
        std::memcpy(at, &word, sizeof(word));
        break;
    }
    }
}

void WriteOwnDefaults(const CatalogueTables& tables, uint8_t* block, uint32_t index)
{
    const CatalogueClass& entry = tables.classes[index];
    for (uint32_t i = 0; i < entry.fieldCount; ++i) {
        const CatalogueField& field = tables.fields[entry.firstField + i];
        if (field.written != 0)
            WriteDefault(block + tables.fieldDescriptors[entry.firstField + i].offset, field);
    }
    for (uint32_t i = 0; i < entry.changedCount; ++i) {
        const uint32_t at = entry.firstChanged + i;
        WriteDefault(block + tables.changedOffsets[at], tables.changed[at]);
    }
}

} // namespace

const CatalogueTables& PreparedEngineCatalogue()
{
    static const bool prepared = (Prepare(kEngineCatalogue), true);
    (void)prepared;
    return kEngineCatalogue;
}

int32_t EngineCatalogueIndex(uint32_t classHash)
{
    return FindClass(PreparedEngineCatalogue(), classHash);
}

CatalogueShape EngineCatalogueShape(uint32_t classHash, uint32_t pointerWidth)
{
    const CatalogueTables& tables = PreparedEngineCatalogue();
    const int32_t index = FindClass(tables, classHash);
    if (index == kNoBase)
        return CatalogueShape{0, 0};
    const PropertyTypeTable types = BuildPropertyTypes(pointerWidth);
    return LayOut(tables, uint32_t(index), types.data(), pointerWidth, kNoVisit);
}

int32_t EngineCatalogueFieldOffset(uint32_t classHash, uint32_t key, uint32_t pointerWidth)
{
    const CatalogueTables& tables = PreparedEngineCatalogue();
    const PropertyTypeTable types = BuildPropertyTypes(pointerWidth);
    int32_t found = -1;
    for (int32_t owner = FindClass(tables, classHash); owner != kNoBase && found < 0;
         owner = tables.classes[owner].base) {
        const CatalogueClass& entry = tables.classes[owner];
        LayOut(tables, uint32_t(owner), types.data(), pointerWidth, [&](uint32_t i, uint32_t offset) {
            if (tables.fields[entry.firstField + i].key == key)
                found = int32_t(offset);
        });
    }
    return found;
}

void WriteCatalogueBlockDefaults(uint8_t* block, uint32_t classIndex)
{
    const CatalogueTables& tables = PreparedEngineCatalogue();
    const int32_t base = tables.classes[classIndex].base;
    if (base != kNoBase)
        WriteCatalogueBlockDefaults(block, uint32_t(base));
    WriteOwnDefaults(tables, block, classIndex);
}

uint32_t CatalogueBlockSize(uint32_t classIndex)
{
    return PreparedEngineCatalogue().descriptors[classIndex].size;
}

uint32_t CatalogueTypeHash(uint32_t classIndex)
{
    return PreparedEngineCatalogue().states[classIndex].typeHash;
}

void SetCatalogueIdentity(CQEntityClass* instance, uint32_t classIndex)
{
    const CatalogueTables& tables = PreparedEngineCatalogue();
    const CatalogueClass& entry = tables.classes[classIndex];
    instance->className = entry.name;
    instance->flags = 0;
    instance->layoutHash = entry.layoutHash;
    instance->companionClassHash = tables.states[classIndex].companionHash;
    instance->typeHash = tables.states[classIndex].typeHash;
}

int CatalogueIsDerivedFrom(uint32_t classIndex, uint32_t typeHash)
{
    const CatalogueTables& tables = PreparedEngineCatalogue();
    for (int32_t base = tables.classes[classIndex].base; base != kNoBase; base = tables.classes[base].base) {
        if (tables.states[base].typeHash == typeHash)
            return 1;
    }
    return 0;
}

void WriteCatalogueDefaults(CQEntityClass* instance, uint32_t classIndex)
{
    WriteOwnDefaults(PreparedEngineCatalogue(), instance->Attributes(), classIndex);
}

void* AllocCatalogueInstance(uint32_t classIndex, const AllocParams* params, uint32_t alignment, uint32_t totalSize)
{
    const TypeDescriptor& descriptor = PreparedEngineCatalogue().descriptors[classIndex];
    // A resource of another class may lay out fewer bytes than this class's defaults take.
    const uint32_t compiled = uint32_t(sizeof(CQEntityClass)) + descriptor.size;
    const uint32_t size = totalSize > compiled ? totalSize : compiled;
    if (alignment < descriptor.alignment)
        alignment = descriptor.alignment;
    const AllocParams* use = params != nullptr ? params : &MemoryCategoryTable[kMemCategoryEntityClass];
    auto* block = static_cast<uint8_t*>(EntityClassAlloc(size, alignment, use));
    if (block != nullptr && size > totalSize)
        std::memset(block + totalSize, 0, size - totalSize);
    return block;
}
