#pragma once
// Looks into the framework's designer-data classes for tests: a class's place in the prepared
// schema, a field's offset at the program's width, and a fresh instance reset over poison.

#include <cstdint>
#include <cstring>

#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_schema.h"
#include "platform/kernel/base/name_hash.h"

namespace framework_data_probe {

constexpr bool kWide = kNativePointerWidth == 8;
// The header as the designer tools laid it out for 4-byte pointers.
constexpr uint32_t kHeaderAtWidthFour = 56;
constexpr uint8_t kPoison = 0xcd;
constexpr int32_t kAssetLookupFlags = 4;
constexpr uint32_t kFrameworkStrings = 0xa3199c66;  // "Framework_Strings"

inline int32_t ClassIndex(const char* className)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    for (uint32_t i = 0; i < schema.classCount; ++i) {
        if (std::strcmp(schema.classes[i].name, className) == 0)
            return int32_t(i);
    }
    return -1;
}

// Where the class's field with the key lies in its block at the program's width, own or
// inherited; -1 without one.
inline int32_t FieldOffset(const char* className, uint32_t key)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    for (int32_t c = ClassIndex(className); c >= 0; c = schema.classes[c].base) {
        const FixedClass& entry = schema.classes[c];
        for (uint32_t f = entry.firstField; f < uint32_t(entry.firstField) + entry.fieldCount; ++f) {
            if (schema.fields[f].key == key)
                return FixedOffset(schema.fields[f], kNativePointerWidth);
        }
    }
    return -1;
}

inline uint32_t OwnSize(const char* className)
{
    return uint32_t(sizeof(CQEntityClass)) + FindFrameworkDataClass(HashName(className))->size;
}

// The value of type T at the offset in the instance's block.
template <class T>
T ValueAt(const CQEntityClass* instance, int32_t offset)
{
    T value{};
    std::memcpy(&value, const_cast<CQEntityClass*>(instance)->Attributes() + offset, sizeof value);
    return value;
}

// A new instance whose block holds nothing but poison, then the reset's defaults.
inline CQEntityClass* PoisonedThenReset(const char* className)
{
    const TypeDescriptor* descriptor = FindFrameworkDataClass(HashName(className));
    if (descriptor == nullptr)
        return nullptr;
    CQEntityClass* instance = descriptor->factory(nullptr, alignof(CQEntityClass), OwnSize(className));
    if (instance == nullptr)
        return nullptr;
    std::memset(instance->Attributes(), kPoison, descriptor->size);
    instance->InitDefaults(nullptr);
    return instance;
}

} // namespace framework_data_probe
