#include "engine/core/interface_variables.h"

#include "engine/core/boot_settings.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

CQInterfaceVariables* g_interfaceVariables = nullptr;

namespace {

constexpr int kTextCapacity = 512;
constexpr int kNumberCapacity = 64;
constexpr uint32_t kFloatStrideFloats = 2;  // kind 7 keeps one float per 8 bytes
constexpr uint32_t kWordBits = 32;

wchar_t g_textBuffer[kTextCapacity];

bool IsFloatKind(uint32_t kind)
{
    return kind == kIvarFloat || kind == kIvarFloatStride8;
}

// A float read as an integer: truncated, NaN as 0, the rest held inside the integer range.
int32_t FloatToInt(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

float ElementAsFloat(const InterfaceVariable* entry, uint32_t element)
{
    const float* values = static_cast<const float*>(entry->value);
    return entry->kind == kIvarFloatStride8 ? values[element * kFloatStrideFloats] : values[element];
}

// The element to read, or -1 when it reads as 0.
int64_t ElementIndex(const InterfaceVariable* entry, int element)
{
    if (entry == nullptr || entry->value == nullptr)
        return -1;
    const int64_t index = element == -1 ? int64_t(entry->currentElement) : int64_t(element);
    if (index < 0 || index >= int64_t(entry->elementCount))
        return -1;
    return index;
}

} // namespace

CQInterfaceVariables::CQInterfaceVariables() : entries_(nullptr), capacity_(0), count_(0)
{
    const int capacity = BootSettingInt("interfacevariables");
    if (capacity <= 0)
        return;
    entries_ = new (std::nothrow) InterfaceVariable[size_t(capacity)];
    if (entries_ == nullptr) {
        bkMessage("CQInterfaceVariables: no memory for %d variables\n", capacity);
        return;
    }
    capacity_ = capacity;
}

CQInterfaceVariables::~CQInterfaceVariables()
{
    for (int i = 0; i < count_; ++i) {
        if (entries_[i].textResource != nullptr)
            entries_[i].textResource->Release();
    }
    delete[] entries_;
}

int CQInterfaceVariables::IndexOf(uint32_t nameHash) const
{
    int low = 0;
    int high = count_ - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const uint32_t hash = entries_[middle].nameHash;
        if (hash == nameHash)
            return middle;
        if (hash > nameHash)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}

int CQInterfaceVariables::Add(const char* name, void* value, uint32_t kind, uint32_t minimum, uint32_t maximum,
                              uint32_t defaultValue, uint32_t elementCount)
{
    if (name == nullptr || count_ >= capacity_)
        return 0;
    const uint32_t hash = HashName(name);
    if (IndexOf(hash) >= 0)
        return 0;
    InterfaceVariable& entry = entries_[count_++];
    entry = InterfaceVariable{};
    entry.value = value;
    entry.minimum = minimum;
    entry.maximum = maximum;
    entry.defaultValue = defaultValue;
    entry.elementCount = elementCount;
    entry.nameHash = hash;
    entry.kind = kind;
    std::sort(entries_, entries_ + count_,
              [](const InterfaceVariable& a, const InterfaceVariable& b) { return a.nameHash < b.nameHash; });
    return 1;
}

int CQInterfaceVariables::Register(const char* name, float* value, float minimum, float maximum, float defaultValue,
                                   uint32_t elementCount)
{
    return Add(name, value, kIvarFloat, std::bit_cast<uint32_t>(minimum), std::bit_cast<uint32_t>(maximum),
               std::bit_cast<uint32_t>(defaultValue), elementCount);
}

int CQInterfaceVariables::RegisterInt(const char* name, int32_t* value, int32_t minimum, int32_t maximum,
                                      int32_t defaultValue, uint32_t elementCount)
{
    return Add(name, value, kIvarInt, uint32_t(minimum), uint32_t(maximum), uint32_t(defaultValue), elementCount);
}

int CQInterfaceVariables::RegisterKind3(const char* name, int32_t* value, int32_t minimum, int32_t maximum,
                                        int32_t defaultValue, uint32_t elementCount)
{
    return Add(name, value, kIvarIntKind3, uint32_t(minimum), uint32_t(maximum), uint32_t(defaultValue),
               elementCount);
}

int CQInterfaceVariables::Remove(const char* name)
{
    if (name == nullptr)
        return 0;
    const int index = IndexOf(HashName(name));
    if (index < 0)
        return 0;
    InterfaceVariable& entry = entries_[index];
    entry.textMap = nullptr;
    entry.textMapCount = 0;
    if (entry.textResource != nullptr)
        entry.textResource->Release();
    entry = entries_[--count_];
    std::sort(entries_, entries_ + count_,
              [](const InterfaceVariable& a, const InterfaceVariable& b) { return a.nameHash < b.nameHash; });
    return 1;
}

int CQInterfaceVariables::Mark(uint32_t nameHash, uint32_t mark)
{
    const int index = IndexOf(nameHash);
    if (index < 0)
        return 0;
    entries_[index].mark = mark;
    return 1;
}

int CQInterfaceVariables::Lookup(InterfaceVariable* entry) const
{
    if (entry == nullptr || entry->nameHash == 0 || count_ == 0)
        return 0;
    const int index = IndexOf(entry->nameHash);
    if (index < 0)
        return 0;
    *entry = entries_[index];
    return 1;
}

int32_t InterfaceVariableAsInt(const InterfaceVariable* entry, int element)
{
    const int64_t index = ElementIndex(entry, element);
    if (index < 0)
        return 0;
    const uint32_t i = uint32_t(index);
    switch (entry->kind) {
    case kIvarBytes:
        return static_cast<const uint8_t*>(entry->value)[i];
    case kIvarFlags:
        return static_cast<const int32_t*>(entry->value)[i] != 0 ? 1 : 0;
    case kIvarInt:
    case kIvarIntKind3:
    case kIvarIntKind6:
        return static_cast<const int32_t*>(entry->value)[i];
    case kIvarBitField: {
        const uint32_t word = static_cast<const uint32_t*>(entry->value)[0];
        const uint32_t position = entry->minimum;
        const uint32_t width = entry->maximum;
        if (position >= kWordBits || width == 0)
            return 0;
        const uint32_t shifted = word >> position;
        return int32_t(width >= kWordBits ? shifted : shifted & ((1u << width) - 1));
    }
    case kIvarFloat:
    case kIvarFloatStride8:
        return FloatToInt(ElementAsFloat(entry, i));
    default:
        return 0;
    }
}

const wchar_t* InterfaceVariableText(const InterfaceVariable* entry)
{
    if (entry == nullptr || entry->textResource == nullptr)
        return nullptr;
    const int32_t value = InterfaceVariableAsInt(entry, -1);
    for (uint32_t i = 0; i < entry->textMapCount && entry->textMap != nullptr; ++i) {
        if (entry->textMap[i].value != value)
            continue;
        const wchar_t* text = entry->textResource->FindText(entry->textMap[i].stringId);
        if (text == nullptr)
            return nullptr;
        bkWideStrCopyN(g_textBuffer, text, kTextCapacity);
        return g_textBuffer;
    }
    return nullptr;
}

int InterfaceVariableAsText(wchar_t* out, const InterfaceVariable* entry, int capacity, const char* numberFormat)
{
    if (out == nullptr || capacity <= 0)
        return 0;
    if (const wchar_t* text = InterfaceVariableText(entry)) {
        bkWideStrCopyN(out, text, std::min(capacity, kTextCapacity));
        return bkWideStrLen(out);
    }
    char number[kNumberCapacity];
    if (entry != nullptr && IsFloatKind(entry->kind)) {
        const int64_t index = ElementIndex(entry, -1);
        const double value = index >= 0 ? double(ElementAsFloat(entry, uint32_t(index))) : 0.0;
        bkSnprintf(number, kNumberCapacity, numberFormat != nullptr ? numberFormat : "%g", value);
    } else {
        bkSnprintf(number, kNumberCapacity, numberFormat != nullptr ? numberFormat : "%d",
                   InterfaceVariableAsInt(entry, -1));
    }
    bkNarrowToWideN(out, number, capacity);
    return bkWideStrLen(out);
}
